/*
 * Checks how a register context is carried through the instructions of a function's entry and exit
 * code. doEpilogInstruction executes an instruction forwards, up to the return, while
 * undoPrologInstruction reverses one and recovers saved registers from the stack. Most cases are
 * table rows: a fresh Thread supplies registers and memory, prepare adjusts the context, snapshot
 * records it, the instruction is applied, and check compares all 106 entries with the recorded
 * state plus the listed changes. Stack bytes are computed from their addresses, so an expected
 * value can be derived from the address it should be loaded from. The last tests cover entry
 * sizes, bit patterns, copying and integer reads.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppc/cpu_probe.h"
#include "ppc/processor_powerpc.h"
#include "ppc/register_context_powerpc.h"
#include "memory_image_context.h"
#include "word_instruction.h"

namespace {

// Instruction encoders.
unsigned dForm(unsigned op, unsigned rt, unsigned ra, int d) {
    // The mask keeps a negative displacement out of the upper fields: -16 becomes 0xFFF0, so
    // dForm(37, 1, 1, -16) is 0x9421FFF0.
    return op << 26 | rt << 21 | ra << 16 | (static_cast<unsigned>(d) & 0xFFFF);
}
// The two low bits hold xo instead of displacement bits, so ds must be a multiple of 4. For -112
// with xo 1 the low half is 0xFF90 | 1 = 0xFF91.
unsigned dsForm(unsigned op, unsigned rt, unsigned ra, int ds, unsigned xo) {
    return op << 26 | rt << 21 | ra << 16 | (static_cast<unsigned>(ds) & 0xFFFC) | xo;
}
// The source comes first and the target second, the reverse of assembler order for a logical
// instruction: mr r1,r11 is xForm(11, 1, 11, 444). Setting rc gives the recording form, such as
// or. with its dot.
unsigned xForm(unsigned rs, unsigned ra, unsigned rb, unsigned xo, unsigned rc = 0) {
    return 31u << 26 | rs << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
}
// The two five-bit halves of the register number are stored swapped. Number 8 (LR) puts 8 in the
// upper field and 0 in the lower one; number 256 puts 0 in the upper and 8 in the lower.
unsigned sprForm(unsigned xo, unsigned rs, unsigned spr) {
    return 31u << 26 | rs << 21 | (spr & 31) << 16 | ((spr >> 5) & 31) << 11 | xo << 1;
}
// bo says how the branch is decided, bi which condition bit it tests, bh is a hint and lk saves a
// return address. The plain blr is bo 20 with the rest 0.
unsigned bclr(unsigned bo, unsigned bi, unsigned bh = 0, unsigned lk = 0) {
    return 19u << 26 | bo << 21 | bi << 16 | bh << 11 | 16u << 1 | lk;
}
unsigned mtspr(unsigned spr, unsigned rs) { return sprForm(467, rs, spr); }
unsigned mfspr(unsigned rd, unsigned spr) { return sprForm(339, rd, spr); }

// The rule tables build most of their words with these encoders, so the encoders are first checked
// against fixed words. An error in one would otherwise make a rule test run a different
// instruction than its label says.
TEST(RegisterContextEncoders, MatchKnownWords) {
    EXPECT_EQ(bclr(20, 0), 0x4E800020u);                 // blr
    EXPECT_EQ(mfspr(0, 8), 0x7C0802A6u);                 // mflr r0
    EXPECT_EQ(mtspr(8, 0), 0x7C0803A6u);                 // mtlr r0
    EXPECT_EQ(dForm(37, 1, 1, -16), 0x9421FFF0u);        // stwu r1,-16(r1)
    EXPECT_EQ(xForm(11, 1, 11, 444), 0x7D615B78u);       // mr r1,r11
    EXPECT_EQ(dsForm(62, 1, 1, -112, 1), 0xF821FF91u);   // stdu r1,-112(r1)
    EXPECT_EQ(dForm(47, 29, 1, -12), 0xBFA1FFF4u);       // stmw r29,-12(r1)
}

// The stack pointer lies in the middle of the mapped stack, leaving 0x2000 bytes on either side
// for offsets.
constexpr unsigned long long kSP = 0x7FFF1000;
constexpr unsigned long long kIARStart = 0x10000010;
constexpr unsigned kIAR = PowerPCProcessor::kIAR;
constexpr unsigned kCR = PowerPCProcessor::kCR;
constexpr unsigned kLR = PowerPCProcessor::kLR;
constexpr unsigned kCTR = PowerPCProcessor::kCTR;
constexpr unsigned kXER = PowerPCProcessor::kXER;
// Floating point registers follow the 32 general ones in id order, so f31 is id 63.
constexpr unsigned FPR(unsigned n) { return 32 + n; }

// The byte that the stack image holds at an address.
unsigned char stackByte(unsigned long long a) { return static_cast<unsigned char>(a * 131 + 7); }
// Joins n bytes with the lowest address as the most significant. At kSP the bytes are 0x07, 0x8A,
// 0x0D and 0x90, so stackValue(kSP, 4) is 0x078A0D90. n may be at most 8.
unsigned long long stackValue(unsigned long long a, unsigned n) {
    unsigned long long v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 8 | stackByte(a + i);
    return v;
}
// Gives the bits of the double equal to a single-precision value, as a floating point register
// holds it after a single load. The copies through memcpy reinterpret the bits without breaking
// aliasing rules. The bits 0x3FC00000 (1.5) become 0x3FF8000000000000.
unsigned long long toDouble(unsigned long long single) {
    const std::uint32_t bits = static_cast<std::uint32_t>(single);
    float f;
    std::memcpy(&f, &bits, 4);
    const double d = f;
    unsigned long long r;
    std::memcpy(&r, &d, 8);
    return r;
}

struct Thread : MemoryImageContext {
    Thread() {
        // Maps 0x7FFEF000 up to, but not including, 0x7FFF3000. Small addresses such as 0x120 stay
        // unmapped, and the unreadable-memory rows depend on that.
        std::vector<unsigned char> stack(0x4000);
        for (unsigned i = 0; i < stack.size(); ++i) stack[i] = stackByte(kSP - 0x2000 + i);
        map(kSP - 0x2000, stack);
        // Gives each register a distinct value that the tables use directly: r4 is 0x440, r9 is
        // 0x940 and r12 is 0xC40.
        for (unsigned i = 0; i < 32; ++i) setRegister(i, 0x100 * i + 0x40);
        // Must come after the loop, which would otherwise leave 0x140 in r1.
        setRegister(1, kSP);
        setRegister(kIAR, kIARStart);
        // The two low bits are set on purpose, so that a return has to clear them to reach an
        // instruction address.
        setRegister(kLR, 0x10000457);
        setRegister(kCR, 0x22004000);
        setRegister(kCTR, 0x40);
    }
};

struct Reg {
    unsigned id;
    bool valid;
    unsigned long long value;
};
Reg V(unsigned id, unsigned long long value) { return {id, true, value}; }
Reg I(unsigned id) { return {id, false, 0}; }

// One instruction with its starting state and its whole expected effect. The change of IAR is not
// listed in a row, because check adds it.
struct RuleCase {
    std::string what;
    unsigned bits;
    unsigned word;
    std::vector<Reg> before;  // applied to the fresh context
    std::vector<Reg> after;   // the changes the rule makes; all else stays
    int result;               // epilog result; -1 for an undone prolog instruction
    // When set, after is not looked at: every register and both frame flags must have become
    // invalid.
    bool invalidatesAll;
};

// Covers all 106 ids, not just the 72 registers of a processor without the vector unit, so a stray
// change to another entry is noticed too.
struct Snapshot {
    bool valid[106];
    unsigned long long value[106];
};

// The returned context keeps a pointer to the thread, so the thread must outlive it.
std::unique_ptr<HSL_Register_Context> prepare(const RuleCase& c, const Thread& thread,
                                              PowerPCProcessor& processor) {
    std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(thread));
    for (const Reg& r : c.before) {
        if (r.valid) {
            context->setRegister(r.id, r.value);
        } else {
            context->invalidateRegister(r.id);
        }
    }
    // A new context starts with both flags false. Raising them here makes it visible whether an
    // instruction clears them or leaves them alone.
    context->returnAddressValid = true;
    context->stackPointerValid = true;
    return context;
}

// Builds the complete expected state from the earlier one and compares every entry, so an unlisted
// side effect fails as surely as a missing change. iarChange is 4 for an executed instruction and
// -4 for an undone one.
void check(const RuleCase& c, const HSL_Register_Context& context, const Snapshot& before,
           long long iarChange) {
    if (c.invalidatesAll) {
        for (unsigned id = 0; id < 106; ++id) {
            EXPECT_FALSE(context.isRegisterValid(id)) << id;
            EXPECT_EQ(context.registerValue(id), 0u) << id;
        }
        EXPECT_FALSE(context.returnAddressValid);
        EXPECT_FALSE(context.stackPointerValid);
        EXPECT_EQ(context.registerSize(1u), c.bits);  // sizes stay
        return;
    }
    Snapshot expected = before;
    // An unknown IAR stays unknown rather than being counted from 0. The cast makes -4 wrap, which
    // subtracts in unsigned arithmetic: 0x10000010 becomes 0x1000000C.
    if (before.valid[kIAR]) expected.value[kIAR] = before.value[kIAR] + static_cast<unsigned long long>(iarChange);
    for (const Reg& r : c.after) {
        expected.valid[r.id] = r.valid;
        // Invalidating a register must also clear its value, so an old value cannot be read by
        // mistake.
        expected.value[r.id] = r.valid ? r.value : 0;
    }
    for (unsigned id = 0; id < 106; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(context.isRegisterValid(id), expected.valid[id]);
        EXPECT_EQ(context.registerValue(id), expected.value[id]);
    }
}

// Has to be taken after prepare and before the instruction, since check treats it as the starting
// point.
Snapshot snapshot(const HSL_Register_Context& context) {
    Snapshot s;
    for (unsigned id = 0; id < 106; ++id) {
        s.valid[id] = context.isRegisterValid(id);
        s.value[id] = context.registerValue(id);
    }
    return s;
}

// A result of 0 means the instruction was carried out and 2 that it could not be followed, in
// which case nothing in the context may be relied on any more. Result 1, the return, has its own
// test below.
TEST(RegisterContext, EpilogRules) {
    const unsigned long long r1 = kSP;
    // Base register 0 stands for the number zero, not r0, so li r3,5 works while r0 is invalid. An
    // invalid source makes the target invalid but does not end the walk. A load from unmapped
    // memory counts as a valid 0. Immediates are sign-extended to 64 bits even on a 32-bit
    // processor, which is why li r3,-1 expects ~0ull. Conditional, linking or hinted returns, and
    // a return with unknown LR, invalidate everything.
    const std::vector<RuleCase> cases = {
        {"addi r1,r1,32", 32, dForm(14, 1, 1, 32), {}, {V(1, r1 + 32)}, 0, false},
        {"addi r1,r1,-16", 32, dForm(14, 1, 1, -16), {}, {V(1, r1 - 16)}, 0, false},
        {"an unknown IAR stays unknown", 32, dForm(14, 1, 1, 16), {I(kIAR)}, {V(1, r1 + 16)}, 0, false},
        {"li r3,-1", 32, dForm(14, 3, 0, -1), {}, {V(3, ~0ull)}, 0, false},
        {"li r3,5 with r0 invalid", 32, dForm(14, 3, 0, 5), {I(0)}, {V(3, 5)}, 0, false},
        {"addi r3,r4,8, r4 invalid", 32, dForm(14, 3, 4, 8), {I(4)}, {I(3)}, 0, false},
        {"lwz r0,36(r1)", 32, dForm(32, 0, 1, 36), {}, {V(0, stackValue(r1 + 36, 4))}, 0, false},
        {"lwz r31,-4(r11)", 32, dForm(32, 31, 11, -4), {V(11, r1 + 64)}, {V(31, stackValue(r1 + 60, 4))}, 0, false},
        {"lwz r1,0(r1)", 32, dForm(32, 1, 1, 0), {}, {V(1, stackValue(r1, 4))}, 0, false},
        {"lwz from unreadable memory is a valid 0", 32, dForm(32, 0, 1, 36), {V(1, 0x100)}, {V(0, 0)}, 0, false},
        {"lwz r5,0x20(0)", 32, dForm(32, 5, 0, 0x20), {I(0)}, {V(5, 0)}, 0, false},
        {"lwz r0,4(r11), r11 invalid", 32, dForm(32, 0, 11, 4), {I(11)}, {I(0)}, 0, false},
        {"mtlr r0", 32, mtspr(8, 0), {V(0, 0x10000aa8)}, {V(kLR, 0x10000aa8)}, 0, false},
        {"mtctr r9", 32, mtspr(9, 9), {}, {V(kCTR, 0x940)}, 0, false},
        {"mtxer r12", 32, mtspr(1, 12), {}, {V(kXER, 0xC40)}, 0, false},
        {"mtlr r0, r0 invalid", 32, mtspr(8, 0), {I(0)}, {I(kLR)}, 0, false},
        {"mtspr VRSAVE", 32, mtspr(256, 0), {}, {}, 2, true},
        {"mtspr 40 (high half set)", 32, mtspr(40, 0), {}, {}, 2, true},
        {"mr r1,r11", 32, xForm(11, 1, 11, 444), {V(11, 0x7FFF2000)}, {V(1, 0x7FFF2000)}, 0, false},
        {"or r3,r4,r5", 32, xForm(4, 3, 5, 444), {}, {V(3, 0x440 | 0x540)}, 0, false},
        {"or. r3,r4,r4", 32, xForm(4, 3, 4, 444, 1), {}, {V(3, 0x440), I(kCR)}, 0, false},
        {"or r3,r4,r5, r5 invalid", 32, xForm(4, 3, 5, 444), {I(5)}, {I(3)}, 0, false},
        {"add r3,r4,r5", 32, xForm(3, 4, 5, 266), {}, {}, 2, true},
        {"stw in an epilog", 32, dForm(36, 0, 1, 4), {}, {}, 2, true},
        {"cmpwi", 32, dForm(11, 0, 3, 0), {}, {}, 2, true},
        {"bctr", 32, 0x4E800420, {}, {}, 2, true},
        {"ld r0,16(r1)", 64, dsForm(58, 0, 1, 16, 0), {}, {V(0, stackValue(r1 + 16, 8))}, 0, false},
        {"ld r31,-8(r0 base)", 64, dsForm(58, 31, 0, 0x40, 0), {}, {V(31, 0)}, 0, false},
        {"ldu", 64, dsForm(58, 0, 1, 16, 1), {}, {}, 2, true},
        {"lwa", 64, dsForm(58, 0, 1, 16, 2), {}, {}, 2, true},
        {"blrl", 32, bclr(20, 0, 0, 1), {}, {}, 2, true},
        {"bnelr", 32, bclr(4, 2), {}, {}, 2, true},
        {"bdnzlr", 32, bclr(16, 0), {}, {}, 2, true},
        {"blr with a hint", 32, bclr(20, 0, 1), {}, {}, 2, true},
        {"blr with a condition bit", 32, bclr(20, 1), {}, {}, 2, true},
        {"blr, LR invalid", 32, bclr(20, 0), {I(kLR)}, {}, 2, true},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Thread and processor are made anew for each row, so no row sees another's changes, and
        // they are declared before the context so that they are destroyed after it.
        Thread thread;
        PowerPCProcessor processor(c.bits, 0);
        std::unique_ptr<HSL_Register_Context> context = prepare(c, thread, processor);
        const Snapshot before = snapshot(*context);
        EXPECT_EQ(context->doEpilogInstruction(WordInstruction(c.word)), c.result);
        // Executing moves IAR forward by one four-byte instruction.
        check(c, *context, before, 4);
        EXPECT_EQ(context->returnAddressValid, !c.invalidatesAll);  // untouched unless invalidated
    }
}

// A return sets both the return address and IAR to LR with its two low bits cleared, in place of
// the usual step of 4. On a 32-bit processor the upper word is dropped first.
TEST(RegisterContext, ReturnLeavesTheFrame) {
    struct Case {
        unsigned bits;
        unsigned word;
        unsigned long long lr;
        // For example, 0x10000457 gives 0x10000454, and 0x110000458 on a 32-bit processor gives
        // 0x10000458.
        unsigned long long target;
    } cases[] = {
        {32, bclr(20, 0), 0x10000457, 0x10000454},
        {32, bclr(20, 0), 0x110000458, 0x10000458},  // a 32-bit LR keeps its low word
        {32, bclr(21, 0), 0x10000400, 0x10000400},   // ignored BO bits
        {32, bclr(31, 0), 0x10000400, 0x10000400},
        {64, bclr(20, 0), 0x1234567890000457, 0x1234567890000454},
    };
    for (const Case& c : cases) {
        Thread thread;
        PowerPCProcessor processor(c.bits, 0);
        std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(thread));
        // Replaces the LR that the thread supplied, and must come before the return is executed.
        context->setRegister(kLR, c.lr);
        EXPECT_EQ(context->doEpilogInstruction(WordInstruction(c.word)), 1);
        EXPECT_TRUE(context->returnAddressValid);
        EXPECT_EQ(context->returnAddress.value(), c.target);
        EXPECT_EQ(context->registerValue(kIAR), c.target);
        EXPECT_TRUE(context->isRegisterValid(kIAR));
    }
}

// Undoing a store reads the register back from the slot it was saved in. Undoing a computation is
// possible only when the old value can be worked out from the new one; otherwise the target
// becomes invalid. An instruction with no rule invalidates everything.
TEST(RegisterContext, PrologRules) {
    const unsigned long long r1 = kSP;
    // A store with update has already moved its base, so the slot is at the base itself: stwu
    // r3,-16(r4) reloads r3 from r4 and then adds 16 to r4. When both are r1, the loaded value is
    // the old stack pointer and no addition follows. stmw r30,8(r30) must keep its original base
    // while r30 is being reloaded. mflr r0 moves r0 back into LR and loses r0, whose earlier value
    // is gone. addi r1,r1,-32 is reversed by adding 32, but addi r3,r4,5 cannot restore r3.
    const std::vector<RuleCase> cases = {
        {"stwu r1,-48(r1)", 32, dForm(37, 1, 1, -48), {}, {V(1, stackValue(r1, 4))}, -1, false},
        {"stwu r1, r1 invalid", 32, dForm(37, 1, 1, -48), {I(1)}, {I(1)}, -1, false},
        {"stwu r3,-16(r4)", 32, dForm(37, 3, 4, -16), {V(4, r1)}, {V(3, stackValue(r1, 4)), V(4, r1 + 16)}, -1, false},
        {"stw r0,36(r1)", 32, dForm(36, 0, 1, 36), {}, {V(0, stackValue(r1 + 36, 4))}, -1, false},
        {"stw r31,-4(r11)", 32, dForm(36, 31, 11, -4), {V(11, r1 + 8)}, {V(31, stackValue(r1 + 4, 4))}, -1, false},
        {"stw r0,4(r11), r11 invalid", 32, dForm(36, 0, 11, 4), {I(11)}, {I(0)}, -1, false},
        {"stw r5,0x20(0) unreadable", 32, dForm(36, 5, 0, 0x20), {I(0)}, {V(5, 0)}, -1, false},
        {"stmw r29,-12(r1)", 32, dForm(47, 29, 1, -12), {},
         {V(29, stackValue(r1 - 12, 4)), V(30, stackValue(r1 - 8, 4)), V(31, stackValue(r1 - 4, 4))}, -1, false},
        {"stmw r30,8(r30)", 32, dForm(47, 30, 30, 8), {V(30, r1)},
         {V(30, stackValue(r1 + 8, 4)), V(31, stackValue(r1 + 12, 4))}, -1, false},
        {"stmw r29, r1 invalid", 32, dForm(47, 29, 1, -12), {I(1)}, {I(29), I(30), I(31)}, -1, false},
        {"stfd f31,-8(r1)", 32, dForm(54, 31, 1, -8), {}, {V(FPR(31), stackValue(r1 - 8, 8))}, -1, false},
        {"stfdu f31,-8(r1)", 32, dForm(55, 31, 1, -8), {}, {V(FPR(31), stackValue(r1, 8)), V(1, r1 + 8)}, -1, false},
        {"stfdu, r1 invalid", 32, dForm(55, 31, 1, -8), {I(1)}, {I(FPR(31))}, -1, false},
        {"stfs f1,8(r1)", 32, dForm(52, 1, 1, 8), {}, {V(FPR(1), toDouble(stackValue(r1 + 8, 4)))}, -1, false},
        {"stfsu f2,-4(r1)", 32, dForm(53, 2, 1, -4), {}, {V(FPR(2), toDouble(stackValue(r1, 4))), V(1, r1 + 4)}, -1, false},
        {"stfs f1,0(0) unreadable", 32, dForm(52, 1, 0, 0), {I(0)}, {V(FPR(1), 0)}, -1, false},
        {"std r31,-8(r1)", 64, dsForm(62, 31, 1, -8, 0), {}, {V(31, stackValue(r1 - 8, 8))}, -1, false},
        {"stdu r1,-112(r1)", 64, dsForm(62, 1, 1, -112, 1), {}, {V(1, stackValue(r1, 8))}, -1, false},
        {"stdu r3,-16(r4)", 64, dsForm(62, 3, 4, -16, 1), {V(4, r1)}, {V(3, stackValue(r1, 8)), V(4, r1 + 16)}, -1, false},
        {"std low bits 2", 64, dsForm(62, 1, 1, -112, 2), {}, {}, -1, true},
        {"stwux r1,r1,r0", 32, xForm(1, 1, 0, 183), {V(0, 0xFFFF0000)}, {V(1, stackValue(r1, 4))}, -1, false},
        {"stwux r3,r1,r0", 32, xForm(3, 1, 0, 183), {V(0, -32ull)}, {V(3, stackValue(r1, 4)), V(1, r1 + 32)}, -1, false},
        {"stwux r3,r1,r0, r0 invalid", 32, xForm(3, 1, 0, 183), {I(0)}, {V(3, stackValue(r1, 4)), I(1)}, -1, false},
        {"stwux, r1 invalid", 32, xForm(3, 1, 0, 183), {I(1)}, {I(3)}, -1, false},
        {"stdux r1,r1,r0", 64, xForm(1, 1, 0, 181), {}, {V(1, stackValue(r1, 8))}, -1, false},
        {"stfsx f1,r3,r4", 32, xForm(1, 3, 4, 663), {V(3, r1), V(4, 12)}, {V(FPR(1), toDouble(stackValue(r1 + 12, 4)))}, -1, false},
        {"stfsx f1,0,r4", 32, xForm(1, 0, 4, 663), {V(4, r1), I(0)}, {V(FPR(1), toDouble(stackValue(r1, 4)))}, -1, false},
        {"stfsx, rB invalid", 32, xForm(1, 3, 4, 663), {I(4)}, {I(FPR(1))}, -1, false},
        {"stfsux f1,r3,r4", 32, xForm(1, 3, 4, 695), {V(3, r1), V(4, -8ull)}, {V(FPR(1), toDouble(stackValue(r1, 4))), V(3, r1 + 8)}, -1, false},
        {"stfdx f1,r3,r4", 32, xForm(1, 3, 4, 727), {V(3, r1), V(4, 16)}, {V(FPR(1), stackValue(r1 + 16, 8))}, -1, false},
        {"stfdx, r3 invalid", 32, xForm(1, 3, 4, 727), {I(3)}, {I(FPR(1))}, -1, false},
        {"stfdux f1,r3,r4", 32, xForm(1, 3, 4, 759), {V(3, r1), V(4, -8ull)}, {V(FPR(1), stackValue(r1, 8)), V(3, r1 + 8)}, -1, false},
        {"stfdux, r4 invalid", 32, xForm(1, 3, 4, 759), {V(3, r1), I(4)}, {V(FPR(1), stackValue(r1, 8)), I(3)}, -1, false},
        {"mflr r0 puts r0 back into LR", 32, mfspr(0, 8), {V(0, 0x10000aa8)}, {V(kLR, 0x10000aa8), I(0)}, -1, false},
        {"mflr r0, r0 invalid", 32, mfspr(0, 8), {I(0)}, {I(0)}, -1, false},
        {"mfctr r12", 32, mfspr(12, 9), {}, {V(kCTR, 0xC40), I(12)}, -1, false},
        {"mfspr r0,VRSAVE", 32, mfspr(0, 256), {}, {I(0)}, -1, false},
        {"mr r31,r1", 32, xForm(1, 31, 1, 444), {}, {I(31)}, -1, false},
        {"or. r31,r1,r1", 32, xForm(1, 31, 1, 444, 1), {}, {I(31), I(kCR)}, -1, false},
        {"addi r1,r1,-32", 32, dForm(14, 1, 1, -32), {}, {V(1, r1 + 32)}, -1, false},
        {"an unknown IAR stays unknown", 32, dForm(14, 1, 1, -32), {I(kIAR)}, {V(1, r1 + 32)}, -1, false},
        {"addi r1, r1 invalid", 32, dForm(14, 1, 1, -32), {I(1)}, {}, -1, false},
        {"addi r3,r4,5", 32, dForm(14, 3, 4, 5), {}, {I(3)}, -1, false},
        {"li r0,5", 32, dForm(14, 0, 0, 5), {}, {I(0)}, -1, false},
        {"addis r1,r1,-1", 32, dForm(15, 1, 1, -1), {}, {V(1, r1 + 0x10000)}, -1, false},
        {"lis r0,-1", 32, dForm(15, 0, 0, -1), {}, {I(0)}, -1, false},
        {"addic r1,r1,-16", 32, dForm(12, 1, 1, -16), {}, {V(1, r1 + 16), I(kXER)}, -1, false},
        {"addic r3,r4,1", 32, dForm(12, 3, 4, 1), {}, {I(3), I(kXER)}, -1, false},
        {"nop", 32, dForm(24, 0, 0, 0), {}, {I(0)}, -1, false},
        {"lwz in a prolog", 32, dForm(32, 9, 3, 0), {}, {}, -1, true},
        {"mfcr r12", 32, xForm(12, 0, 0, 19), {}, {}, -1, true},
        {"bl", 32, 0x48000001, {}, {}, -1, true},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Thread thread;
        PowerPCProcessor processor(c.bits, 0);
        std::unique_ptr<HSL_Register_Context> context = prepare(c, thread, processor);
        const Snapshot before = snapshot(*context);
        // The method returns the context it was called on, not a copy, so the change is made in
        // place.
        EXPECT_EQ(&context->undoPrologInstruction(WordInstruction(c.word)), context.get());
        // Undoing moves IAR back by one instruction.
        check(c, *context, before, -4);
        EXPECT_EQ(context->returnAddressValid, !c.invalidatesAll);
    }
}

TEST(RegisterContext, SingleToDoubleOfKnownValues) {
    Thread thread;
    // The bytes are big-endian: 0x3FC00000 at 0x5000 and 0xC1200000 at 0x5004.
    thread.map(0x5000, {0x3F, 0xC0, 0x00, 0x00, 0xC1, 0x20, 0x00, 0x00});  // 1.5f, -10.0f
    PowerPCProcessor processor(32, 0);
    std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(thread));
    context->setRegister(3, 0x5000ull);
    // Opcode 52 is stfs; undoing it loads four bytes and widens them, here into f1 from offset 0
    // and then into f2 from offset 4.
    context->undoPrologInstruction(WordInstruction(dForm(52, 1, 3, 0)));
    context->undoPrologInstruction(WordInstruction(dForm(52, 2, 3, 4)));
    EXPECT_EQ(context->registerValue(FPR(1)), 0x3FF8000000000000ull);
    EXPECT_EQ(context->registerValue(FPR(2)), 0xC024000000000000ull);
}

TEST(RegisterContext, EntriesAndPatterns) {
    Thread thread;
    PowerPCProcessor processor(32, PowerPCproctype::kVector);
    std::unique_ptr<HSL_Register_Context> owned(processor.createRegisterContext(thread));
    // static_cast does no check at run time, so this relies on the processor creating a
    // PowerPC_Register_Context.
    PowerPC_Register_Context& context = static_cast<PowerPC_Register_Context&>(*owned);

    // Floating point registers are not loaded at the start, and an entry that was not loaded has
    // size 0.
    EXPECT_EQ(context.registerSize(FPR(0)), 0u);
    EXPECT_EQ(context.registerSize(*processor.find_register(3u)), 32u);
    Bit_Pattern r3 = context.readRegister(3u);
    ASSERT_EQ(r3.bit_count(), 32u);
    EXPECT_EQ(static_cast<unsigned long long>(r3), 0x340u);
    // r3 holds 0x340, so its four bytes are 00 00 03 40 and index 2 is 0x03.
    EXPECT_EQ(r3.bytes()[2], 0x03);  // big-endian bytes

    EXPECT_EQ(context.setRegister(33u, 0x4000000000000000ull), 0);
    EXPECT_TRUE(context.isRegisterValid(33u));
    EXPECT_EQ(context.registerValue(33u), 0x4000000000000000ull);
    // Setting a value makes the entry valid but does not give it a size, so the value can be read
    // as a number while the bit pattern comes back empty.
    EXPECT_EQ(context.readRegister(33u).bit_count(), 0u);

    // A wider value keeps its bits but reads back at the entry's size.
    context.setRegister(5u, 0x123456789ull);
    EXPECT_EQ(context.registerValue(5u), 0x123456789ull);
    // The number needs 33 bits; the 32-bit pattern drops the top one and leaves 0x23456789.
    EXPECT_EQ(static_cast<unsigned long long>(context.readRegister(5u)), 0x23456789u);

    // Only the first and last bytes are written. The expected 0xDE000001 therefore also requires
    // allocate to zero the two between them.
    Bit_Pattern pattern;
    pattern.allocate(32);
    pattern.bytes()[0] = 0xDE;
    pattern.bytes()[3] = 0x01;
    EXPECT_EQ(context.setRegister(*processor.find_register(6u), pattern), 0);
    EXPECT_EQ(context.registerValue(6u), 0xDE000001u);

    // Id 105 is the last valid one. For 106 the conversion gives -1, the changing calls return 1
    // for failure, and the reading calls return false, 0 or an empty pattern.
    EXPECT_EQ(context.convertIdtoReg(105), 105);
    EXPECT_EQ(context.convertIdtoReg(106), -1);
    EXPECT_EQ(context.setRegister(106u, 1ull), 1);
    EXPECT_EQ(context.invalidateRegister(106u), 1);
    EXPECT_FALSE(context.isRegisterValid(106u));
    EXPECT_EQ(context.registerValue(106u), 0u);
    EXPECT_EQ(context.registerSize(106u), 0u);
    EXPECT_EQ(context.readRegister(106u).bit_count(), 0u);

    // 128-bit registers and null are never loaded.
    EXPECT_EQ(context.initializeRegister(nullptr), 1);
    EXPECT_EQ(context.initializeRegister(processor.find_register(PowerPCProcessor::kV0)), 1);
    // VRSAVE belongs to the vector group too, but is 32 bits wide and can be loaded.
    EXPECT_EQ(context.initializeRegister(processor.find_register(PowerPCProcessor::kVRSAVE)), 0);
    EXPECT_TRUE(context.isRegisterValid(PowerPCProcessor::kVRSAVE));

    // Raised first so that the clearing by invalidateAll can be seen.
    context.returnAddressValid = true;
    context.stackPointerValid = true;
    EXPECT_EQ(context.invalidateAll(), 0);
    EXPECT_FALSE(context.returnAddressValid);
    EXPECT_FALSE(context.stackPointerValid);
    EXPECT_FALSE(context.isRegisterValid(3u));
    // The size outlives the value, so setting r3 again is enough to make its 32-bit pattern
    // readable.
    EXPECT_EQ(context.registerSize(3u), 32u);
    EXPECT_EQ(context.setRegister(3u, 7ull), 0);  // refilled after invalidation
    EXPECT_EQ(static_cast<unsigned long long>(context.readRegister(3u)), 7u);
}

// Cloning and assigning both copy the register entries, the two addresses and the pointer to the
// live context, but treat the validity flags differently: a clone starts with both false, while
// the target of an assignment keeps its own.
TEST(RegisterContext, CopiesAndAssignments) {
    Thread thread;
    Thread other;
    PowerPCProcessor processor(32, 0);
    std::unique_ptr<HSL_Register_Context> a(processor.createRegisterContext(thread));
    a->returnAddress = 0x1111;
    a->stackPointer = 0x2222;
    a->returnAddressValid = true;
    a->stackPointerValid = true;
    a->setRegister(7u, 0x77ull);

    std::unique_ptr<HSL_Register_Context> copy(a->clone());
    EXPECT_EQ(copy->returnAddress.value(), 0x1111u);
    EXPECT_EQ(copy->stackPointer.value(), 0x2222u);
    EXPECT_FALSE(copy->returnAddressValid);
    EXPECT_FALSE(copy->stackPointerValid);
    EXPECT_EQ(copy->registerValue(7u), 0x77u);
    EXPECT_EQ(copy->context, a->context);
    // The copy owns its entries, so changing r7 in it must leave 0x77 in the original.
    copy->setRegister(7u, 0x78ull);
    EXPECT_EQ(a->registerValue(7u), 0x77u);

    std::unique_ptr<HSL_Register_Context> b(processor.createRegisterContext(other));
    // The flags are set to different values because the source has both true: copying them would
    // turn the second one true, and clearing them would turn the first one false.
    b->returnAddressValid = true;
    b->stackPointerValid = false;
    // The casts select the assignment of the IHSL_Register_Context part from a base reference.
    static_cast<IHSL_Register_Context&>(*b) = static_cast<const HSL_Register_Context&>(*a);
    EXPECT_EQ(b->registerValue(7u), 0x77u);
    EXPECT_EQ(b->returnAddress.value(), 0x1111u);
    EXPECT_EQ(b->stackPointer.value(), 0x2222u);
    // The target was created from the other thread, so this shows that it now refers to the
    // source's thread.
    EXPECT_EQ(b->context, a->context);
    EXPECT_TRUE(b->returnAddressValid);
    EXPECT_FALSE(b->stackPointerValid);
}

// Sizes of 1, 2, 4 and 8 bytes are read with the lowest address as the most significant byte.
// Other sizes give 0, and so does a read that is not wholly inside mapped memory, so a 0 alone
// does not tell a failure from a stored zero.
TEST(RegisterContext, ReadIntegerIsBigEndianAndWhole) {
    Thread thread;
    thread.map(0x6000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    PowerPCProcessor processor(32, 0);
    std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(thread));
    EXPECT_EQ(context->readInteger(0x6000ull, 1), 0x01u);
    EXPECT_EQ(context->readInteger(0x6000ull, 2), 0x0102u);
    EXPECT_EQ(context->readInteger(0x6000ull, 4), 0x01020304u);
    EXPECT_EQ(context->readInteger(0x6000ull, 8), 0x0102030405060708ull);
    EXPECT_EQ(context->readInteger(0x6000ull, 3), 0u);
    EXPECT_EQ(context->readInteger(0x6000ull, 0), 0u);
    EXPECT_EQ(context->readInteger(0x6004ull, 8), 0u);  // only four bytes there
    // The first byte, at 0x5FFF, is unmapped although the second is readable; no partial value may
    // be returned.
    EXPECT_EQ(context->readInteger(0x5FFFull, 2), 0u);
}

}  // namespace
