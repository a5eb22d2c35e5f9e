/*
 * Decodes toy machine bytes into instruction objects. The disassembler walks a byte buffer and
 * builds one instruction at a time from the bytes that remain, and the size each instruction
 * settles on moves the walk forward. The size and validity helpers serve both the walk and the
 * instruction, so a new opcode has to be entered in both.
 */
#include "engine/debuggee/tests/toy_machine.h"

#include "ppc/hsl_machine_expression.h"

namespace toy {

namespace {

// Counts the opcode byte: 5 is the opcode plus a 32-bit address. Unknown opcodes give 1.
unsigned sizeOf(int op) {
    switch (op) {
        case Instruction::kNop2:
        case Instruction::kSet:
            return 2;
        case Instruction::kJmp:
        case Instruction::kBnz:
        case Instruction::kCall:
        case Instruction::kJmpStored:
        case Instruction::kJmpExpr:
        case Instruction::kLoadSp:
            return 5;
        default:
            return 1;
    }
}

bool known(int op) { return (op >= Instruction::kNop && op <= Instruction::kSet) || (op >= 0x10 && op <= 0x16); }

// A branch target that a register held: the constant of the instruction.
class Constant_Expression : public HSL_Machine_Expression {
public:
    explicit Constant_Expression(const Unsigned_Bits& value) : value_(value) {}
    Unsigned_Bits evaluate(const HSL_Machine_Expression_Context&) const override { return value_; }

private:
    Unsigned_Bits value_;
};

}  // namespace

const HSL_Machine_Expression* Instruction::transfer_location_expression() const {
    if (op_ != kJmpExpr || !hasTarget_) return nullptr;
    // Built on the first request and kept by the instruction, so the pointer lasts only as long as
    // the instruction does.
    if (expression_ == nullptr) expression_.reset(new Constant_Expression(target_));
    return expression_.get();
}

Instruction::Instruction(const Unsigned_Bits& address, const unsigned char* bytes, unsigned available)
    : address_(address), op_(bytes[0]) {
    size_ = sizeOf(op_);
    valid_ = known(op_) && size_ <= available;
    // Falling back to one byte keeps the copy below within the bytes given and lets the walk
    // advance. A call with 3 bytes left needs 5, so it becomes invalid with size 1.
    if (!valid_) size_ = 1;
    for (unsigned i = 0; i < size_; ++i) bytes_[i] = static_cast<char>(bytes[i]);
    if (valid_ && size_ == 5) {
        hasTarget_ = true;
        // The high byte comes first: 10 00 00 20 00 jumps to 0x2000.
        target_ = Unsigned_Bits((static_cast<unsigned long long>(bytes[1]) << 24) | (bytes[2] << 16) |
                                (bytes[3] << 8) | bytes[4]);
    }
}

void Disassembler::disassemble(List<HSL_Instruction*>& out, const Byte_String& bytes, const Unsigned_Bits& address,
                               unsigned limit, unsigned offset, Mode, Optimization,
                               const HSL_Instruction* previous, int) const {
    decodes.push_back({address.value(), bytes.length(), previous != nullptr});
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned end = bytes.length() < offset + limit ? bytes.length() : offset + limit;
    for (unsigned at = offset; at < end;) {
        // The address given belongs to the byte at offset, not to the start of the buffer: with
        // address 0x1000 and offset 4, the byte at index 6 gets 0x1002.
        auto* made = new Instruction(address + Unsigned_Bits(at - offset), data + at, end - at);
        out.append(made);
        // An instruction cut by the end of the bytes is the last one.
        if (known(data[at]) && sizeOf(data[at]) > end - at) break;
        at += made->size();
    }
}

Disassembler& disassembler() {
    static Disassembler one;
    return one;
}

}  // namespace toy
