/*
 * Turns big-endian PowerPC code bytes into instruction objects that answer questions about text,
 * control flow and branch targets. The disassembler cuts the bytes into 4-byte words; each
 * instruction looks up its decode-table row once, on construction, and keeps the row's flags. The
 * later queries combine those flags with bits of the word itself. Full text, branch target and
 * target expression are built on first request and cached in the instruction.
 */
#include "ppc/disassembler.h"

#include <cstdio>
#include <cstring>

#include "foundation/target_bytes.h"
#include "ppc/hsl_register.h"
#include "ppc/instruction_format.h"
#include "ppc/instruction_map.h"
#include "ppc/machine_expression.h"
#include "ppc/processor.h"

namespace {

constexpr unsigned kTextSize = 256;
constexpr unsigned kMnemonicWidth = 8;

// Clamps at zero because the subtraction is unsigned: length 4 with offset 8 would otherwise give
// 4294967292 bytes.
unsigned rangeAfter(unsigned length, unsigned offset) { return length > offset ? length - offset : 0; }

}  // namespace

HSL_Disassembler& IHSL_Disassembler::instance() {
    static PowerPCdisasm* const disassembler = new PowerPCdisasm();
    return *disassembler;
}

PowerPCdisasm::PowerPCdisasm() : IHSL_Disassembler("PowerPC", 4, 0) { fixedLength_ = true; }

// The address belongs to the byte at offset, not to the start of the buffer. The unnamed
// parameters have no effect, as each word is decoded on its own.
void PowerPCdisasm::disassemble(List<HSL_Instruction*>& out, const Byte_String& bytes,
                                const Unsigned_Bits& address, unsigned, unsigned offset, Mode,
                                Optimization, const HSL_Instruction*, int addressSize) const {
    unsigned n = rangeAfter(bytes.length(), offset);
    if (n < 1) return;
    out.extend(n / 4 + (n % 4 != 0));
    const char* p = bytes.data() + offset;
    unsigned long long at = address.value();
    // With n = 10 this takes the words at 0 and 4 and leaves at advanced by 8, which is the
    // address of the part word.
    for (unsigned i = 0; i + 4 <= n; i += 4, at += 4) {
        HSL_Instruction* instruction = new PowerPCInstruction(p + i, at, addressSize);
        out.append(instruction);
    }
    // The constructor reads four bytes, so decoding the tail in place would run past the end of
    // the buffer.
    if (n % 4 != 0) {
        static const char kZeroWord[4] = {0, 0, 0, 0};
        HSL_Instruction* instruction = new PowerPCInstruction(kZeroWord, at, addressSize);
        out.append(instruction);
    }
}

HSL_Instruction_Map* PowerPCdisasm::make_instruction_map(const Byte_String& bytes,
                                                         const Unsigned_Bits& address,
                                                         unsigned offset, Mode mode) const {
    return new PowerPCInstMap(address, rangeAfter(bytes.length(), offset), mode);
}

HSL_Instruction_Map* PowerPCdisasm::make_instruction_map(unsigned length,
                                                         const Unsigned_Bits& address,
                                                         unsigned offset, Mode mode) const {
    return new PowerPCInstMap(address, rangeAfter(length, offset), mode);
}

// Members are initialised in declaration order: row_ needs word_, and flags_ needs row_. The
// lookup uses the addressSize parameter because addressSize_ is set only after row_. An unknown
// word leaves row_ null and flags_ equal to kFlagInvalid.
PowerPCInstruction::PowerPCInstruction(const char* bytes, Unsigned_Bits address, int addressSize)
    : address_(address),
      word_(target_bytes::readU32(bytes)),
      row_(findTable(word_, addressSize == 8)),
      addressSize_(addressSize),
      transferLocation_(nullptr),
      transferExpression_(nullptr),
      flags_(instructionFlags(row_)) {
    std::memcpy(bytes_, bytes, sizeof bytes_);
}

PowerPCInstruction::~PowerPCInstruction() {
    delete transferLocation_;
    delete transferExpression_;
}

EncodedString& PowerPCInstruction::hex_values(EncodedString& out) const {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", word_);
    return out = EncodedString(text, EncodedString::kUTF8);
}

// Appends to out, whereas mnemonic() and operand() replace its contents. The padding keeps the
// cached text from ever being empty, so length 0 reliably means not built yet.
EncodedString& PowerPCInstruction::instruction(EncodedString& out) const {
    if (text_.length() == 0) {
        // Room for a full mnemonic buffer followed by a full operand buffer.
        char text[2 * kTextSize];
        // The leading :: is needed, since the member functions of the same name hide the global
        // formatters.
        int n = ::mnemonic(word_, row_, text);
        while (n < static_cast<int>(kMnemonicWidth)) text[n++] = ' ';
        text[n++] = ' ';
        ::operand(row_, text + n, word_, address_.value(), addressSize_ == 8);
        text_ = EncodedString(text, EncodedString::kUnknown);
    }
    out += text_;
    return out;
}

EncodedString& PowerPCInstruction::mnemonic(EncodedString& out) const {
    char text[kTextSize];
    ::mnemonic(word_, row_, text);
    return out = EncodedString(text, EncodedString::kUnknown);
}

EncodedString& PowerPCInstruction::operand(EncodedString& out) const {
    char text[kTextSize];
    ::operand(row_, text, word_, address_.value(), addressSize_ == 8);
    return out = EncodedString(text, EncodedString::kUnknown);
}

// For branch rows this is the exact opposite of is_call(): with kFlagLinkCall, link bit 0 makes a
// branch and 1 a call.
bool PowerPCInstruction::is_branch() const {
    return anyBranch() && !(flags_ & kFlagCall) && (!(flags_ & kFlagLinkCall) || !linkBit());
}

bool PowerPCInstruction::is_call() const {
    return anyBranch() && ((flags_ & kFlagCall) || ((flags_ & kFlagLinkCall) && linkBit()));
}

// A plain jump through CTR or LR yields false here.
bool PowerPCInstruction::is_indirect_branch() const {
    return (flags_ & (kFlagBranchCTR | kFlagBranchLR)) &&
           ((flags_ & kFlagCall) || ((flags_ & kFlagLinkCall) && linkBit()));
}

bool PowerPCInstruction::is_epilog_instruction() const {
    unsigned upper = word_ >> 16;
    return upper == 0x3821 || upper == 0x9421;
}

// Null unless the target is encoded in the word. The instruction owns the result, so the pointer
// dies with it.
const Unsigned_Bits* PowerPCInstruction::transfer_location() const {
    if (!(flags_ & (kFlagBranch24 | kFlagBranch14))) return nullptr;
    if (!transferLocation_) {
        long long displacement;
        if (flags_ & kFlagBranch24) {
            unsigned v = word_ & 0x03FFFFFC;
            // Sign extension: 0x03FFFFFC becomes -4.
            displacement = v & 0x02000000 ? static_cast<long long>(v) - 0x04000000 : v;
        } else {
            unsigned v = word_ & 0xFFFC;
            displacement = v & 0x8000 ? static_cast<long long>(v) - 0x10000 : v;
        }
        unsigned long long target = static_cast<unsigned long long>(displacement);
        // A set bit 2 marks an absolute target, so the instruction's own address is left out.
        if (!(word_ & 2)) target += address_.value();
        // Wraps as 32-bit code does: address 0 with displacement -4 gives 0xFFFFFFFC.
        if (addressSize_ == 4) target &= 0xFFFFFFFFull;
        transferLocation_ = new Unsigned_Bits(target);
    }
    return transferLocation_;
}

const HSL_Machine_Expression* PowerPCInstruction::transfer_location_expression() const {
    if (!(flags_ & (kFlagBranchCTR | kFlagBranchLR))) return nullptr;
    if (!transferExpression_) {
        static const EncodedString kCTR(L"CTR");
        static const EncodedString kLR(L"LR");
        const HSL_Processor& processor = IHSL_Processor::instance(addressSize_ == 4 ? 4 : 8);
        const HSL_Register* reg = processor.find_register((flags_ & kFlagBranchCTR) ? kCTR : kLR);
        // Nothing is cached here, so the next call repeats the lookup.
        if (!reg) return nullptr;
        IHSL_Machine_Expression* expression = new IHSL_Machine_Expression();
        expression->op_push(*reg);
        // The expression starts from CTR before the instruction runs, so the decrement must be
        // part of it: CTR 0x1004 gives 0x1003, then 0x1000 after the mask.
        if ((flags_ & kFlagBranchCTR) && !(word_ & 0x00800000)) {
            // BO asks for CTR to be decremented first.
            expression->op_push(Unsigned_Bits(1ull));
            expression->op_subtract();
        }
        // The processor ignores the low two bits of the register when it branches.
        expression->op_push(Unsigned_Bits(0xFFFFFFFFFFFFFFFCull));
        expression->op_and();
        transferExpression_ = expression;
    }
    return transferExpression_;
}
