/*
 * Builds machine expressions step by step and evaluates them as a stack machine. A Build function
 * pushes constants or registers and adds operations; evaluate() then runs the steps against a
 * MemoryImageContext, which supplies register values and memory, and returns the top of the stack.
 * Errors come at two times: a step that cannot work is refused while building, and a read that
 * fails throws while evaluating. Copies are checked to be independent of the expression they came
 * from.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/cul_exception.h"
#include "ppc/machine_expression.h"
#include "ppc/cpu_probe.h"
#include "ppc/processor_powerpc.h"
#include "memory_image_context.h"

namespace {

using Build = std::function<void(IHSL_Machine_Expression&, const HSL_Processor&)>;

// The name must be one that this processor has, because the result of the lookup is dereferenced
// at once.
const HSL_Register& reg(const HSL_Processor& p, const char* name) {
    return *p.find_register(EncodedString(name, EncodedString::kUTF8));
}

TEST(MachineExpression, Evaluates) {
    PowerPCProcessor processor(32, 0);
    MemoryImageContext thread;
    thread.setRegister(PowerPCProcessor::kLR, 0x10000123);
    thread.setRegister(PowerPCProcessor::kCTR, 0x10000040);
    // The bytes are read as big-endian: two bytes at 0x2002 are 0x5678, and adding 1 gives 0x5679.
    thread.map(0x2000, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});

    // The top entry is the right operand, so pushing 5, then 3, and subtracting gives 2.
    // Arithmetic is 64 bits wide even for this 32-bit processor: 3 - 5 is 0xFFFFFFFFFFFFFFFE. A
    // shift takes its count from the low 32 bits, so 0x100000004 shifts by 4, and a count of 64
    // gives 0, where a plain C++ shift would be undefined.
    struct Case {
        const char* what;
        Build build;
        unsigned long long value;
    } cases[] = {
        {"5 - 3", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(5ull); e.op_push(3ull); e.op_subtract(); }, 2},
        {"3 - 5 wraps", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(3ull); e.op_push(5ull); e.op_subtract(); }, 0xFFFFFFFFFFFFFFFEull},
        {"max + 2 wraps", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(~0ull); e.op_push(2ull); e.op_add(); }, 1},
        {"0x100 >> 4", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x100ull); e.op_push(4ull); e.op_shift_right(); }, 0x10},
        {"shift is logical", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x8000000000000000ull); e.op_push(63ull); e.op_shift_right(); }, 1},
        {"shift uses the low word", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x100ull); e.op_push(0x100000004ull); e.op_shift_right(); }, 0x10},
        {"shift of 64 or more", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x100ull); e.op_push(64ull); e.op_shift_right(); }, 0},
        {"LR & ~3", [](IHSL_Machine_Expression& e, const HSL_Processor& p) { e.op_push(reg(p, "LR")); e.op_push(0xFFFFFFFFFFFFFFFCull); e.op_and(); }, 0x10000120},
        {"(CTR - 1) & ~3", [](IHSL_Machine_Expression& e, const HSL_Processor& p) { e.op_push(reg(p, "CTR")); e.op_push(1ull); e.op_subtract(); e.op_push(0xFFFFFFFFFFFFFFFCull); e.op_and(); }, 0x1000003C},
        {"dereference 4", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x2000ull); e.op_dereference(4); }, 0x12345678},
        {"dereference 8", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x2000ull); e.op_dereference(8); }, 0x123456789ABCDEF0ull},
        {"dereference 2 + 1", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x2002ull); e.op_dereference(2); e.op_push(1ull); e.op_add(); }, 0x5679},
        {"dereference 1", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x2007ull); e.op_dereference(1); }, 0xF0},
        {"top after several", [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(1ull); e.op_push(2ull); e.op_push(3ull); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Steps accumulate in an expression, so each case needs a new one.
        IHSL_Machine_Expression e;
        c.build(e, processor);
        // Entries below the top are ignored: pushing 1, 2 and 3 evaluates to 3.
        EXPECT_EQ(e.evaluate(thread).value(), c.value);
    }
}

TEST(MachineExpression, CopiesOwnTheirOperations) {
    PowerPCProcessor processor(64, 0);
    MemoryImageContext thread;
    thread.setRegister(PowerPCProcessor::kLR, 0x123456789ABCDEF3ull);
    auto original = std::make_unique<IHSL_Machine_Expression>();
    original->op_push(reg(processor, "LR"));
    original->op_push(0xFFFFFFFFFFFFFFFCull);
    original->op_and();
    IHSL_Machine_Expression copy(*original);
    IHSL_Machine_Expression assigned;
    // Gives the target a step of its own, which the assignment must drop. If it stayed, the final
    // stack size below would be 2 instead of 1.
    assigned.op_push(7ull);
    assigned = *original;
    IHSL_Machine_Expression& same = assigned;
    // Self-assignment through a reference. An assignment that cleared its own steps before copying
    // would lose them here.
    assigned = same;
    original.reset();  // the copies must not share operations with it
    EXPECT_EQ(copy.evaluate(thread).value(), 0x123456789ABCDEF0ull);
    EXPECT_EQ(assigned.evaluate(thread).value(), 0x123456789ABCDEF0ull);
    EXPECT_EQ(assigned.final_stack_size(), 1);
}

TEST(MachineExpression, MisuseAndFailedReadsThrow) {
    // Asks for the vector registers because the last refused case looks up V0.
    PowerPCProcessor processor(32, PowerPCproctype::kVector);
    MemoryImageContext thread;
    thread.map(0x3000, 2);

    // Each of these throws while it is being built; nothing is evaluated. Binary operations need
    // two entries and a dereference needs one. The counts 3 and 16 are refused even though 0x3000
    // is mapped, so the count is the cause and not the address.
    const Build refused[] = {
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_add(); },
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(1ull); e.op_subtract(); },
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(1ull); e.op_and(); },
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_shift_right(); },
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_dereference(4); },
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x3000ull); e.op_dereference(3); },
        [](IHSL_Machine_Expression& e, const HSL_Processor&) { e.op_push(0x3000ull); e.op_dereference(16); },
        [](IHSL_Machine_Expression& e, const HSL_Processor& p) { e.op_push(reg(p, "V0")); },
    };
    for (const Build& build : refused) {
        IHSL_Machine_Expression e;
        EXPECT_THROW(build(e, processor), CUL_Exception);
    }

    // A refused step leaves what was built usable.
    IHSL_Machine_Expression e;
    e.op_push(9ull);
    EXPECT_THROW(e.op_add(), CUL_Exception);
    // The refused op_add took nothing off the stack: the 9 is still its one entry.
    EXPECT_EQ(e.final_stack_size(), 1);
    EXPECT_EQ(e.evaluate(thread).value(), 9u);

    IHSL_Machine_Expression empty;
    // An expression without steps can be built, but it has no top entry to return.
    EXPECT_THROW(empty.evaluate(thread), CUL_Exception);

    // Only 0x3000 and 0x3001 are mapped. The first two reads start inside and run past the end,
    // the third begins one byte too early and the last is wholly outside. A partly successful read
    // must throw too, not give a value from the bytes it got.
    struct Read {
        unsigned long long address;
        unsigned count;
    } shortReads[] = {{0x3000, 4}, {0x3001, 2}, {0x2FFF, 1}, {0x4000, 8}};
    for (const Read& r : shortReads) {
        IHSL_Machine_Expression d;
        d.op_push(r.address);
        d.op_dereference(r.count);
        EXPECT_THROW(d.evaluate(thread), CUL_Exception) << std::hex << r.address;
    }
    // The largest read that fits the two mapped bytes, which are zero-filled.
    IHSL_Machine_Expression whole;
    whole.op_push(0x3000ull);
    whole.op_dereference(2);
    EXPECT_EQ(whole.evaluate(thread).value(), 0u);
}

}  // namespace
