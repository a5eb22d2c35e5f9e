// The disassembler, its instructions (classification, texts, branch targets)
// and instruction maps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/bit_pattern.h"
#include "foundation/target_bytes.h"
#include "ppc/disassembler.h"
#include "ppc/hsl_machine_expression.h"
#include "ppc/hsl_machine_expression_context.h"
#include "ppc/hsl_register.h"
#include "ppc/instruction_map.h"

namespace {

std::string str(const EncodedString& s) { return static_cast<const char*>(s); }

// Registers by name; no memory.
class RegisterValues : public HSL_Machine_Expression_Context {
public:
    unsigned read_memory(Byte_String&, const Unsigned_Bits&, unsigned) const override { return 0; }
    Bit_Pattern read_register(const HSL_Register& reg) const override {
        Bit_Pattern value;
        // The pattern takes the register's own width in bits, so the same lr and ctr fill four
        // bytes for a 32-bit register and eight for a 64-bit one.
        value.allocate(reg.size());
        std::string name = static_cast<const char*>(reg.name());
        // A register other than LR and CTR reads as 0, so an expression built on the wrong
        // register gives a clearly different target.
        unsigned long long v = name == "LR" ? lr : name == "CTR" ? ctr : 0;
        target_bytes::writeUnsigned(value.bytes(), value.byte_count(), v);
        return value;
    }
    unsigned long long lr = 0, ctr = 0;
};

// Builds one instruction from a word written as a number; writeU32 puts it into target byte order
// first. The local array is gone when this returns, so the tests rely on the instruction holding
// its own copy of the bytes.
std::unique_ptr<PowerPCInstruction> make(unsigned word, unsigned long long address = 0x1000,
                                         int addressSize = 4) {
    char bytes[4];
    target_bytes::writeU32(bytes, word);
    return std::make_unique<PowerPCInstruction>(bytes, Unsigned_Bits(address), addressSize);
}

// Starts from an empty string because instruction() appends to what it is given.
std::string text(const PowerPCInstruction& i) {
    EncodedString s;
    i.instruction(s);
    return str(s);
}

// Frees the instructions that disassemble() puts in the list. Doing it in the destructor also
// covers a failed ASSERT, which returns from the test at once.
struct Owned {
    List<HSL_Instruction*> list;
    ~Owned() {
        for (HSL_Instruction* i : list) delete i;
    }
};

const HSL_Disassembler& disassembler() { return IHSL_Disassembler::instance(); }

TEST(Disassembler, SingletonAndFixedProperties) {
    EXPECT_EQ(&IHSL_Disassembler::instance(), &IHSL_Disassembler::instance());
    const HSL_Disassembler& d = disassembler();
    EXPECT_TRUE(d.is_fixed_instruction());
    EXPECT_EQ(d.maximum_instruction_length(), 4u);
    EXPECT_EQ(d.preread_length(Unsigned_Bits(0x1000ull)), 0u);
    EXPECT_EQ(d.postread_length(Unsigned_Bits(0x1000ull)), 0u);
    EncodedString name("x", EncodedString::kUTF8);
    EXPECT_EQ(str(d.name(name)), "PowerPC");
}

// Ten bytes make two whole words and a rest of two bytes. The rest still becomes an instruction of
// its own at base + 8, but an invalid one with the mnemonic "illegal".
TEST(Disassembler, WholeWordsAndATrailingPartWord) {
    // mflr r0; stwu r1,-16(r1); then two bytes
    const char bytes[] = {0x7C, 0x08, 0x02, static_cast<char>(0xA6), static_cast<char>(0x94),
                          0x21, static_cast<char>(0xFF), static_cast<char>(0xF0), 0x38, 0x60};
    Byte_String code(bytes, sizeof bytes);
    Owned out;
    disassembler().disassemble(out.list, code, Unsigned_Bits(0x10000000ull), 0, 0,
                               HSL_Disassembler::Mode(), HSL_Disassembler::Optimization(), nullptr, 4);
    ASSERT_EQ(out.list.count(), 3u);
    EXPECT_EQ(out.list[0]->address().value(), 0x10000000ull);
    EXPECT_EQ(out.list[2]->address().value(), 0x10000008ull);
    EncodedString s;
    EXPECT_EQ(str(out.list[0]->instruction(s)), "mfspr    r0,LR");
    // instruction() appends, so s has to be emptied before the next full text. hex_values() and
    // mnemonic() replace the contents, which is why the lines below reuse s as it stands.
    s = EncodedString();
    EXPECT_EQ(str(out.list[1]->instruction(s)), "stwu     r1,-16(r1)");
    EXPECT_EQ(str(out.list[1]->hex_values(s)), "9421FFF0");
    EXPECT_EQ(str(out.list[2]->mnemonic(s)), "illegal");
    EXPECT_FALSE(out.list[2]->is_valid());
    EXPECT_EQ(std::string(out.list[1]->bytes(), 4), std::string(bytes + 4, 4));

    // From an offset: the words after it, appended to what the list holds.
    disassembler().disassemble(out.list, code, Unsigned_Bits(0x2000ull), 0, 4,
                               HSL_Disassembler::Mode(), HSL_Disassembler::Optimization(), nullptr, 4);
    // Offset 4 leaves six bytes, so one whole word and one part word join the three entries
    // already there. The address passed in belongs to the first byte after the offset: stwu is at
    // 0x2000 and the part word at 0x2004.
    ASSERT_EQ(out.list.count(), 5u);
    EXPECT_EQ(str(out.list[3]->mnemonic(s)), "stwu");
    EXPECT_EQ(out.list[4]->address().value(), 0x2004ull);
}

TEST(Disassembler, NothingAtOrBeyondTheEnd) {
    const char bytes[8] = {};
    Byte_String code(bytes, sizeof bytes);
    Owned out;
    // Offset 8 is exactly the end. With 9 and 1000 an unsigned length minus offset would wrap to a
    // huge count, so the offset has to be compared with the length before it is subtracted.
    for (unsigned offset : {8u, 9u, 1000u})
        disassembler().disassemble(out.list, code, Unsigned_Bits(0ull), 0, offset,
                                   HSL_Disassembler::Mode(), HSL_Disassembler::Optimization(), nullptr, 4);
    disassembler().disassemble(out.list, Byte_String(), Unsigned_Bits(0ull), 0, 0,
                               HSL_Disassembler::Mode(), HSL_Disassembler::Optimization(), nullptr, 8);
    EXPECT_EQ(out.list.count(), 0u);
}

// The mnemonic is padded to eight columns and followed by one space, so operands begin at column
// nine: "add" gets six spaces. A nine-letter mnemonic such as "vcmpequb." still gets its space and
// pushes the operands one column right. Without operands the padding stays, as in "blr      ".
TEST(Instruction, FullTextPadsTheMnemonicAndIsKept) {
    auto add = make(0x7C632214);
    EXPECT_EQ(text(*add), "add      r3,r3,r4");
    EncodedString s("x:", EncodedString::kUTF8);
    add->instruction(s);
    EXPECT_EQ(str(s), "x:add      r3,r3,r4");  // appended
    EXPECT_EQ(text(*make(0x7FE00008)), "tw       31,r0,r0");
    EXPECT_EQ(text(*make(0x4E800020)), "blr      ");
    EXPECT_EQ(text(*make(0x7C6802A6)), "mfspr    r3,LR");
    EXPECT_EQ(text(*make(0x04000000)), "????     ");
    EXPECT_EQ(text(*make(0x10011406)), "vcmpequb. v0,v1,v2");
    // 64-bit operands only with address size 8
    EXPECT_EQ(text(*make(0x4BFFFFF0, 0x8, 4)), "b        0xFFFFFFF8");
    // The word holds a displacement of -16, so from address 8 the target is -8. It prints as
    // 0xFFFFFFF8 when cut to 32 bits and with all sixteen digits in 64-bit code.
    EXPECT_EQ(text(*make(0x4BFFFFF0, 0x8, 8)), "b        0xFFFFFFFFFFFFFFF8");
    // ld decodes only with address size 8; with 4 the same word prints like an unknown one.
    EXPECT_EQ(text(*make(0xE8610008, 0, 4)), "????     ");
    EXPECT_EQ(text(*make(0xE8610008, 0, 8)), "ld       r3,+8(r1)");
}

TEST(Instruction, HexValues) {
    EncodedString s;
    EXPECT_EQ(str(make(0x7C0802A6)->hex_values(s)), "7C0802A6");
    // Leading zeros are kept, so a small word also gives eight digits.
    EXPECT_EQ(str(make(0x00000010)->hex_values(s)), "00000010");
}

struct Classification {
    unsigned word;
    bool branch, call, fallThrough, trap, valid;
};

// The lowest bit of a branch word makes it a call instead of a branch: 0x48000010 is b, 0x48000011
// is bl, and no row expects both. Fall-through depends on the condition alone, so bl cannot fall
// through while beql can. Traps and invalid words do fall through.
TEST(Instruction, Classification) {
    const Classification cases[] = {
        {0x48000010, true, false, false, false, true},   // b
        {0x48000011, false, true, false, false, true},   // bl
        {0x41820010, true, false, true, false, true},    // beq
        {0x41820011, false, true, true, false, true},    // beql
        {0x4E800020, true, false, false, false, true},   // blr
        {0x4E800021, false, true, false, false, true},   // blrl
        {0x4E800420, true, false, false, false, true},   // bctr
        {0x4E800421, false, true, false, false, true},   // bctrl
        {0x4D820020, true, false, true, false, true},    // beqlr
        {0x7FE00008, false, false, true, true, true},    // tw (trap)
        {0x44000002, false, false, true, true, true},    // sc
        {0x7C632214, false, false, true, false, true},   // add
        {0x00000000, false, false, true, false, false},  // illegal
        {0x04000000, false, false, true, false, false},  // no row
    };
    for (const Classification& c : cases) {
        SCOPED_TRACE(c.word);
        auto i = make(c.word);
        EXPECT_EQ(i->is_branch(), c.branch);
        EXPECT_EQ(i->is_branch_transfer(), c.branch);
        EXPECT_EQ(i->is_call(), c.call);
        EXPECT_EQ(i->is_call_transfer(), c.call);
        EXPECT_EQ(i->can_fall_thru(), c.fallThrough);
        EXPECT_EQ(i->is_trap(), c.trap);
        EXPECT_EQ(i->is_valid(), c.valid);
        EXPECT_EQ(i->is_trap_valid(), c.valid);
        EXPECT_FALSE(i->is_prolog_instruction());
        EXPECT_FALSE(i->is_literal());
        // False even for blr and bctr, whose targets come from a register.
        EXPECT_FALSE(i->transfer_location_indirect());
        EXPECT_EQ(i->size(), 4u);
    }
    // Taking the target from a register is not enough here: bctrl and blrl also link and count as
    // indirect, while bctr does not. bl links but has a direct target, so it does not count
    // either.
    EXPECT_TRUE(make(0x4E800421)->is_indirect_branch());
    EXPECT_TRUE(make(0x4E800021)->is_indirect_branch());
    EXPECT_FALSE(make(0x4E800420)->is_indirect_branch());
    EXPECT_FALSE(make(0x48000011)->is_indirect_branch());
}

// Both accepted words change r1, the stack pointer. addi r3,r1,16 only reads it, and blr does not
// count although it returns.
TEST(Instruction, EpilogInstructions) {
    EXPECT_TRUE(make(0x38210010)->is_epilog_instruction());   // addi r1,r1,16
    EXPECT_TRUE(make(0x9421FFF0)->is_epilog_instruction());   // stwu r1,-16(r1)
    EXPECT_FALSE(make(0x38610010)->is_epilog_instruction());  // addi r3,r1,16
    EXPECT_FALSE(make(0x4E800020)->is_epilog_instruction());
}

// The target is the sign-extended displacement plus the instruction's address, or the displacement
// alone if the absolute bit (value 2) is set. 0x4182FFF8 holds -8, so at 0x100 it goes to 0xF8;
// 0x4182800A holds 0x8008 and goes to 0xFFFF8008 from any address. Address size 4 cuts the sum to
// 32 bits: 0xFFFFFFF8 + 0x10 becomes 8.
TEST(Instruction, DirectBranchTargets) {
    struct Case {
        unsigned word;
        unsigned long long address;
        int size;
        bool has;
        unsigned long long target;
    } const cases[] = {
        {0x4BFFFFF0, 0x1000, 4, true, 0xFF0},                  // b back
        {0x4BFFFFF2, 0x1000, 4, true, 0xFFFFFFF0},             // ba: the displacement
        {0x4BFFFFF2, 0x1000, 8, true, 0xFFFFFFFFFFFFFFF0ull},  // ba in 64-bit code
        {0x48000010, 0xFFFFFFF8, 4, true, 0x8},                // carries above 32 bits: cut
        {0x48000010, 0xFFFFFFF8, 8, true, 0x100000008ull},
        {0x4182FFF8, 0x100, 4, true, 0xF8},                    // beq back
        {0x4182800A, 0x100, 4, true, 0xFFFF8008},              // beqa: the displacement
        {0x48000011, 0x1000, 4, true, 0x1010},                 // bl
        {0x7C632214, 0x1000, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        auto i = make(c.word, c.address, c.size);
        const Unsigned_Bits* target = i->transfer_location();
        // Null means that there is no direct target, as for add. A mismatch ends the whole test,
        // not just this case.
        ASSERT_EQ(target != nullptr, c.has);
        if (target) {
            EXPECT_EQ(target->value(), c.target);
            EXPECT_EQ(i->transfer_location(), target);  // computed once
        }
        // Direct targets never come as expressions; an expression is for targets that need
        // register values.
        EXPECT_EQ(i->transfer_location_expression(), nullptr);
    }
}

TEST(Instruction, RegisterBranchTargetsAsExpressions) {
    RegisterValues registers;
    // The low two bits are set on purpose for the mask: 0x10000123 AND ~3 is 0x10000120.
    registers.lr = 0x10000123;
    registers.ctr = 0x20000002;
    for (int size : {4, 8}) {
        SCOPED_TRACE(size);
        auto blr = make(0x4E800020, 0x1000, size);
        const HSL_Machine_Expression* e = blr->transfer_location_expression();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->evaluate(registers).value(), 0x10000120ull);
        // The instruction keeps the expression and hands out the same pointer again, so callers
        // must not delete it or use it after the instruction is gone.
        EXPECT_EQ(blr->transfer_location_expression(), e);
        EXPECT_EQ(blr->transfer_location(), nullptr);
        // bctr (BO 20: no decrement)
        EXPECT_EQ(make(0x4E800420, 0, size)->transfer_location_expression()->evaluate(registers).value(),
                  0x20000000ull);
        // a decrementing form (BO 16): (CTR - 1) AND ~3
        EXPECT_EQ(make(0x4E000420, 0, size)->transfer_location_expression()->evaluate(registers).value(),
                  0x20000000ull);
        // At 0x20000002 the decrement does not show, since 0x20000001 and 0x20000002 both mask to
        // 0x20000000. At 0x20000004 it does: the decrementing form gives 0x20000003 AND ~3 =
        // 0x20000000, the plain one 0x20000004.
        registers.ctr = 0x20000004;
        EXPECT_EQ(make(0x4E000420, 0, size)->transfer_location_expression()->evaluate(registers).value(),
                  0x20000000ull);
        EXPECT_EQ(make(0x4E800420, 0, size)->transfer_location_expression()->evaluate(registers).value(),
                  0x20000004ull);
        // Put back for the next pass of the loop, whose first checks expect this value.
        registers.ctr = 0x20000002;
        EXPECT_EQ(make(0x48000010, 0, size)->transfer_location_expression(), nullptr);
    }
}

TEST(InstructionMap, AddressesAndIndexes) {
    const char bytes[10] = {};
    std::unique_ptr<HSL_Instruction_Map> map(disassembler().make_instruction_map(
        Byte_String(bytes, sizeof bytes), Unsigned_Bits(0x1000ull), 0, HSL_Disassembler::Mode(2)));
    ASSERT_NE(map, nullptr);
    // Ten bytes are two words and a part word, and the part word counts as an instruction. size()
    // stays at the true ten bytes.
    EXPECT_EQ(map->instruction_count(), 3u);
    EXPECT_EQ(map->size(), 10u);
    EXPECT_EQ(map->max_instruction_size(), 4u);
    EXPECT_EQ(map->mode(), HSL_Disassembler::Mode(2));
    EXPECT_EQ(map->start_address().value(), 0x1000ull);
    CUL_Status::Code status;
    EXPECT_EQ(map->address(status, 2).value(), 0x1008ull);
    EXPECT_EQ(status, 0);
    // Index 3 is one past the last instruction. Zero is also a possible result of a good call, so
    // the status has to be read to tell failure from success: 1 for a bad index, 6 for an address
    // outside the range.
    EXPECT_EQ(map->address(status, 3).value(), 0ull);
    EXPECT_EQ(status, 1);
    // An address inside an instruction finds that instruction: offset 9 divided by 4 is index 2.
    EXPECT_EQ(map->index(status, Unsigned_Bits(0x1009ull)), 2u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(map->index(status, Unsigned_Bits(0x100Aull)), 0u);
    EXPECT_EQ(status, 6);
    EXPECT_EQ(map->index(status, Unsigned_Bits(0xFFFull)), 0u);
    EXPECT_EQ(status, 6);
    EXPECT_TRUE(map->contains(Unsigned_Bits(0x1000ull)));
    EXPECT_FALSE(map->contains(Unsigned_Bits(0x100Aull)));

    List<unsigned> offsets;
    // The two numbers act as a half-open index range: 1 to 1 is empty, and 0 to 9 is cut to the
    // three instructions. A range that starts past the last one adds nothing and leaves earlier
    // entries in the list.
    map->offset_list(offsets, 1, 1);
    EXPECT_EQ(offsets.count(), 0u);
    map->offset_list(offsets, 0, 9);
    ASSERT_EQ(offsets.count(), 3u);
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[1], 4u);
    EXPECT_EQ(offsets[2], 8u);
    map->offset_list(offsets, 3, 9);
    EXPECT_EQ(offsets.count(), 3u);

    std::unique_ptr<HSL_Instruction_Map> copy(map->clone());
    EXPECT_EQ(copy->size(), 10u);
    EXPECT_EQ(copy->start_address().value(), 0x1000ull);
    EXPECT_EQ(copy->mode(), HSL_Disassembler::Mode(2));
}

TEST(InstructionMap, RangesFromLengthAndAtTheTopOfTheAddressSpace) {
    std::unique_ptr<HSL_Instruction_Map> map(disassembler().make_instruction_map(
        20u, Unsigned_Bits(0xFFFFFFFFFFFFFFF0ull), 4, HSL_Disassembler::Mode()));
    // Length 20 less offset 4 leaves 16 bytes, and the last of them is the highest address there
    // is. Start plus size wraps to 0 here, so a range check against that end address would reject
    // every address.
    EXPECT_EQ(map->size(), 16u);
    EXPECT_TRUE(map->contains(Unsigned_Bits(0xFFFFFFFFFFFFFFFFull)));
    CUL_Status::Code status;
    EXPECT_EQ(map->index(status, Unsigned_Bits(0xFFFFFFFFFFFFFFFCull)), 3u);
    EXPECT_EQ(status, 0);
    // An offset beyond the length gives an empty range, not a huge one.
    std::unique_ptr<HSL_Instruction_Map> empty(disassembler().make_instruction_map(
        4u, Unsigned_Bits(0x1000ull), 8, HSL_Disassembler::Mode()));
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->instruction_count(), 0u);
    EXPECT_FALSE(empty->contains(Unsigned_Bits(0x1000ull)));
}

}  // namespace
