// The runtime stack over real items: ownership, skipping toward labels,
// relations as 1-byte booleans (!= asked of the right operand), register
// flags carried into results, conversions to bit fields and arrays, pointer
// differences, constant and literal loads, indirect loads, the operations
// the byte code does not support.
#include <gtest/gtest.h>

#include <memory>

#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item_address.h"
#include "evaluator/runtime/stack_item_complex.h"
#include "evaluator/runtime/stack_item_float.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/runtime/stack_item_string.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using scripted::script;

// Calls the methods of a RuntimeStack directly, without placing it in the current handle. The
// items still need state_, which each constructor receives.
class RuntimeStackTest : public TypesTest {
protected:
    void SetUp() override {
        TypesTest::SetUp();
        script() = scripted::Script();
    }
    // Frees what a test left on the stack, then the scopes, before the base class takes its own
    // state down.
    void TearDown() override {
        stack.popAll();
        while (state_._scopes != nullptr) delete state_._scopes;
        TypesTest::TearDown();
    }
    // Pops the result and answers it.
    std::unique_ptr<StackItem> result() { return std::unique_ptr<StackItem>(stack.pop()); }
    RuntimeStack stack;
    // Holds the type records, such as bit fields and arrays, that a test adds.
    TypeRecords unit{0};
};

TEST_F(RuntimeStackTest, OwnershipAndEmptiness) {
    EXPECT_EQ(InvalidOp::RTRC_Empty_Stack, raised([&] { stack.pop(); }));
    EXPECT_EQ(InvalidOp::RTRC_Empty_Stack, raised([&] { stack.genAdd(); }));
    EXPECT_EQ(InvalidOp::RTRC_Empty_Stack, raised([&] { stack.genConvert(TypeItem(130u)); }));
    StackItemS4* a = new StackItemS4(state_, 1);
    // From here the stack owns the item; the test must not delete it.
    stack.push(a);
    StackItemS4 other(state_, 2);
    other.setNext(a);
    // An item already linked to another is refused, since pushing it would overwrite the link.
    EXPECT_EQ(InvalidOp::RTRC_StackPush, raised([&] { stack.push(&other); }));
    // Unlinked again, so that the local item no longer points at one the stack owns.
    other.setNext(nullptr);
    stack.genDupValue();
    // The duplicate is an object of its own, and the addition below uses both: 1 + 1 = 2.
    EXPECT_NE(a, stack.top());
    stack.genAdd();
    EXPECT_EQ(2, stack.top()->asSigned());
    stack.popAll();
    EXPECT_EQ(nullptr, stack.top());
}

TEST_F(RuntimeStackTest, SkippingTowardALabel) {
    // 0 && x: the false jump pops the zero and everything up to label 1 does nothing.
    stack.genLoadIntegralConstant(0, 1, 4);
    // The question pops the zero itself, so the stack is already empty when the jump starts.
    if (stack.ValueOnStackIsZero()) stack.genJump(1);
    EXPECT_TRUE(stack.skipping());
    EXPECT_EQ(nullptr, stack.top());
    stack.genLoadIntegralConstant(5, 1, 4);
    stack.genJump(2);  // a jump while skipping changes nothing
    EXPECT_EQ(1u, stack.skipLabel());
    stack.genLabel(2);  // another label is ignored
    EXPECT_TRUE(stack.skipping());
    // When running, the call and the store would fail with RTRC_NotSupported and the addition with
    // RTRC_Empty_Stack. Their silence shows that nothing is executed.
    stack.genCall(0);
    stack.genStore();
    stack.genLoadIndirect(0, TypeItem(130u));
    stack.genAdd();
    stack.genConvert(TypeItem(137u));
    EXPECT_FALSE(stack.ValueOnStackIsZero());
    EXPECT_EQ(nullptr, stack.top());
    stack.genLabel(1);
    EXPECT_FALSE(stack.skipping());
    stack.genLabel(7);  // a label no jump named
    EXPECT_FALSE(stack.skipping());
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { stack.genCall(2); }));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { stack.genStore(); }));
    // Emptying the stack also ends skipping, without label 3 ever being passed, so an abandoned
    // expression does not silence the next one.
    stack.genJump(3);
    stack.popAll();
    EXPECT_FALSE(stack.skipping());
}

TEST_F(RuntimeStackTest, RelationsPushBooleans) {
    // Only the right side's universal flag counts: 2.0 (universal) against
    // an ieee 3.0 answers != true only when the right operand asks.
    const unsigned char three[] = {0x40, 0x08, 0, 0, 0, 0, 0, 0};
    stack.push(new StackItemD(state_, FloatNumber(2.0)));
    stack.push(new StackItemD(state_, FloatNumber(three, 8, FloatNumber::ieee)));
    stack.genNE();
    std::unique_ptr<StackItem> ne = result();
    // Relations give a 1-byte boolean whatever the operands were, here two doubles.
    EXPECT_NE(nullptr, dynamic_cast<StackItemB1*>(ne.get()));
    EXPECT_EQ(1u, ne->size());
    EXPECT_EQ(1u, ne->asUnsigned());
    EXPECT_EQ(nullptr, stack.top());
    stack.push(new StackItemD(state_, FloatNumber(three, 8, FloatNumber::ieee)));
    stack.push(new StackItemD(state_, FloatNumber(2.0)));
    stack.genNE();  // asked of the universal 2.0 against the ieee 3.0: false
    EXPECT_EQ(0u, result()->asUnsigned());

    // Each operand carries a different flag, and the result must have both.
    StackItemS4* l = new StackItemS4(state_, 3);
    l->setReadFromRegister();
    StackItemS4* r = new StackItemS4(state_, 4);
    r->setFromRegisterVariable();
    stack.push(l);
    stack.push(r);
    stack.genLT();
    std::unique_ptr<StackItem> lt = result();
    EXPECT_EQ(1u, lt->asUnsigned());
    EXPECT_TRUE(lt->readFromRegister());
    EXPECT_TRUE(lt->fromRegisterVariable());

    StackItemS4* zero = new StackItemS4(state_, 0);
    // An operation with one operand keeps the flag too, although its result is a new item of
    // another class.
    zero->setReadFromRegister();
    stack.push(zero);
    stack.genNot();
    std::unique_ptr<StackItem> notZero = result();
    EXPECT_NE(nullptr, dynamic_cast<StackItemB1*>(notZero.get()));
    EXPECT_EQ(1u, notZero->asUnsigned());
    EXPECT_TRUE(notZero->readFromRegister());
}

TEST_F(RuntimeStackTest, ArithmeticCarriesFlagsAndFailuresDeleteTheRightOperand) {
    stack.push(new StackItemS4(state_, 7));
    StackItemS4* r = new StackItemS4(state_, 0);
    r->setReadFromRegister();
    stack.push(r);
    // The right operand is gone after the failure but the left one stays, so the stack holds just
    // the 7 and can be used again below.
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { stack.genDivide(); }));
    EXPECT_EQ(7, stack.top()->asSigned());
    EXPECT_EQ(nullptr, stack.top()->next());
    StackItemS4* two = new StackItemS4(state_, 2);
    two->setFromRegisterVariable();
    stack.push(two);
    stack.genMult();
    std::unique_ptr<StackItem> product = result();
    EXPECT_EQ(14, product->asSigned());
    EXPECT_TRUE(product->fromRegisterVariable());
}

TEST_F(RuntimeStackTest, Conversions) {
    // int to a 1-bit signed bit field: to unsigned char, then signed char.
    TYPE_ENTRY one(TE_BITSTRING);
    one.bitstring.flags = TNbitstring::kSigned;
    one.bitstring.numBits.low = 1;
    const TypeItem bit1(unit.add(1, one));
    // Traced: 0x1FF keeps its low byte 0xFF, and as a signed char that is -1. The value is cut to
    // the byte, not to the single bit.
    stack.genLoadIntegralConstant(0x1FF, 1, 4);
    stack.genConvert(bit1);
    std::unique_ptr<StackItem> b = result();
    EXPECT_EQ(128u, b->type().index().code);
    EXPECT_EQ(-1, b->asSigned());
    TYPE_ENTRY wide(TE_BITSTRING);
    // One bit more than the widest field a conversion accepts in this test fails without touching
    // the operand.
    wide.bitstring.numBits.low = 33;
    const TypeItem bit33(unit.add(2, wide));
    stack.genLoadIntegralConstant(1, 1, 4);
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { stack.genConvert(bit33); }));
    EXPECT_EQ(1, stack.top()->asSigned());  // the value stays
    stack.popAll();

    // An array value takes another array type and keeps its value.
    const TypeItem ints3(unit.array(3, TypeRecords::pre(130), 12));
    const TypeItem ints4(unit.array(4, TypeRecords::pre(130), 16));
    stack.push(new StackItemArray(state_, ints3, DebuggeeAddress(0x500u)));
    stack.genConvert(ints4);
    // An array's value is its address, so changing the type from 3 to 4 elements leaves 0x500 as
    // it is.
    EXPECT_EQ(0x500u, stack.top()->asUnsigned());
    EXPECT_TRUE(stack.top()->type() == ints4);
    stack.popAll();

    // -3.9 to int and unsigned; flags carried.
    StackItemD* d = new StackItemD(state_, -3.9);
    d->setReadFromRegister();
    stack.push(d);
    stack.genConvert(TypeItem(130u));
    // Truncated toward zero, as in C; rounding would give -4.
    EXPECT_EQ(-3, stack.top()->asSigned());
    EXPECT_TRUE(stack.top()->readFromRegister());
    stack.popAll();
}

TEST_F(RuntimeStackTest, PointerDifferenceIsAnInt) {
    const TypeItem intPointer = *CreatedPointerTypeItem::findPointerType(TypeItem(130u));
    stack.push(new StackItemAddress(state_, intPointer, DebuggeeAddress(0x1010u)));
    stack.push(new StackItemAddress(state_, intPointer, DebuggeeAddress(0x1000u)));
    // The difference is in bytes: 0x1010 - 0x1000 = 16, not 4 elements. Any division by the
    // element size is left to the caller.
    stack.genPointerSubtract();
    std::unique_ptr<StackItem> diff = result();
    EXPECT_NE(nullptr, dynamic_cast<StackItemS4*>(diff.get()));
    EXPECT_EQ(16, diff->asSigned());
    stack.push(new StackItemAddress(state_, intPointer, DebuggeeAddress(0x1010u)));
    stack.genLoadIntegralConstant(4, 1, 4);
    // Pointer minus integer is not scaled either, 0x1010 - 4 = 0x100C, and the result remains a
    // pointer.
    stack.genPointerSubtract();
    std::unique_ptr<StackItem> p = result();
    EXPECT_NE(nullptr, dynamic_cast<StackItemAddress*>(p.get()));
    EXPECT_EQ(0x100Cu, p->asUnsigned());
}

TEST_F(RuntimeStackTest, ConstantsAndLiterals) {
    stack.genLoadIntegralValue("42");
    std::unique_ptr<StackItem> v = result();
    // A literal given as text becomes an 8-byte signed value, even when it would fit into an int.
    EXPECT_NE(nullptr, dynamic_cast<StackItemS8*>(v.get()));
    EXPECT_EQ(42, v->asSigned());
    // The stack's own method reports a parser error for an empty text; genLoadIntegralValue() as a
    // free function refuses it earlier with RTRC_Other.
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([&] { stack.genLoadIntegralValue(""); }));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { stack.genLoadIntegralConstant(1, 1, 3); }));
    // Cut to the requested single byte: 0x1FF becomes 0xFF.
    stack.genLoadIntegralConstant(0x1FF, 0, 1);
    EXPECT_EQ(0xFFu, result()->asUnsigned());

    const struct {
        const char* text;
        double value;  // 0 with error: fails
        int error;
    } reals[] = {
        {"1.5f", 1.5, 0}, {"2.5L", 2.5, 0}, {" 0.25", 0.25, 0}, {"0f", 0, 0}, {"3.4e38F", 3.4e38, 0},
        {"1e39f", 0, InvalidOp::RTRC_ParserError}, {"1e-39f", 0, InvalidOp::RTRC_ParserError},
        {"1.5q", 0, InvalidOp::RTRC_ParserError}, {"1.5fx", 0, InvalidOp::RTRC_ParserError},
        {"x", 0, InvalidOp::RTRC_ParserError}, {"", 0, InvalidOp::RTRC_Other},
    };
    // The suffixes f, F and L and a leading blank are accepted, other trailing characters are not.
    // With an f the value must also fit a float: 1e39 is too large and 1e-39 too small, while
    // 3.4e38 is just below the limit.
    for (const auto& r : reals) {
        SCOPED_TRACE(r.text);
        if (r.error != 0) {
            EXPECT_EQ(r.error, raised([&] { stack.genLoadRealValue(r.text); }));
            EXPECT_EQ(nullptr, stack.top());
            continue;
        }
        stack.genLoadRealValue(r.text);
        std::unique_ptr<StackItem> d = result();
        EXPECT_NE(nullptr, dynamic_cast<StackItemD*>(d.get()));
        // The suffix only limits the range. The value stays a double and is not rounded to float,
        // so 3.4e38F equals the double 3.4e38 exactly.
        EXPECT_EQ(r.value, d->asLongDouble().value());
    }
    stack.genLoadRealConstant(0.1, 4);
    std::unique_ptr<StackItem> f = result();
    EXPECT_EQ(4u, f->size());
    // A constant loaded with size 4 is rounded to float, so it is compared with 0.1f and not with
    // 0.1.
    EXPECT_EQ(static_cast<double>(0.1f), f->asLongDouble().value());
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { stack.genLoadRealConstant(1, 16); }));

    stack.genLoadI(4);
    std::unique_ptr<StackItem> i = result();
    EXPECT_EQ(140u, i->type().index().code);
    EXPECT_EQ(1.0, i->imaginaryPart().value());
    EXPECT_EQ(0.0, i->realPart().value());
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { stack.genLoadI(2); }));

    // Needs more than 16 bits, so a 2-byte wchar_t would give 0x2345.
    stack.genLoadWChar(0x12345);  // no unit names wchar_t: 4 bytes
    std::unique_ptr<StackItem> w = result();
    EXPECT_EQ(150u, w->type().index().code);
    EXPECT_EQ(0x12345u, w->asUnsigned());

    stack.genLoadNULL();
    EXPECT_NE(nullptr, dynamic_cast<StackItemNull*>(result().get()));

    // A literal, indexed and loaded from debugger memory; its duplicate
    // still lives there.
    stack.genString("ab\\n", 4);
    stack.genDupValue();
    EXPECT_TRUE(stack.top()->inDebuggerAddressSpace());
    // Removes the duplicate so that the index below applies to the original literal.
    delete stack.pop();
    stack.genLoadIntegralConstant(2, 1, 4);
    // With an element size of 1 the address moves by 2 * 1, onto the newline, whose value is 10.
    stack.genIndex(1);
    stack.genLoadIndirect(0, TypeItem(132u));
    EXPECT_EQ(10u, result()->asUnsigned());
}

TEST_F(RuntimeStackTest, IndirectLoadsFromTheDebuggee) {
    scripted::poke(0x800, {0, 0, 0, 0x2A});
    const TypeItem intPointer = *CreatedPointerTypeItem::findPointerType(TypeItem(130u));
    // The offset of the load is added to the pointer: 0x7FC + 4 = 0x800, where 0x2A = 42 was
    // poked.
    StackItemAddress* p = new StackItemAddress(state_, intPointer, DebuggeeAddress(0x7FCu));
    p->setReadFromRegister();
    stack.push(p);
    stack.genLoadIndirect(4, TypeItem(130u));
    std::unique_ptr<StackItem> v = result();
    EXPECT_EQ(42, v->asSigned());
    EXPECT_EQ(0x800u, v->location().address().addr());
    // A value reached through a pointer that came from a register keeps that mark.
    EXPECT_TRUE(v->readFromRegister());
    // An unreadable address fails and leaves nothing.
    stack.push(new StackItemAddress(state_, intPointer, DebuggeeAddress(0x900u)));
    // Accepts any failure code. The pointer is used up by the attempt, and a failed read does not
    // count as storage that is not allocated.
    EXPECT_NE(0, raised([&] { stack.genLoadIndirect(0, TypeItem(130u)); }));
    EXPECT_EQ(nullptr, stack.top());
    EXPECT_FALSE(stack.notAllocated());
}

TEST_F(RuntimeStackTest, RealAndImaginaryParts) {
    stack.push(new StackItemComplexD(state_, ComplexD{1.5, -2.0}));
    // Taking a part uses up the complex value, so a copy is needed to ask for both.
    stack.genDupValue();
    stack.genImaginaryPart();
    EXPECT_EQ(-2.0, result()->asLongDouble().value());
    stack.genRealPart();
    std::unique_ptr<StackItem> re = result();
    EXPECT_EQ(138u, re->type().index().code);
    EXPECT_EQ(1.5, re->asLongDouble().value());
    // A pointer has no real part. Unlike the refused conversion to a bit field, which leaves its
    // value in place, this failure removes the operand.
    stack.push(new StackItemAddress(state_, TypeItem(0xA2u), DebuggeeAddress(0x10u)));
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { stack.genRealPart(); }));
    EXPECT_EQ(nullptr, stack.top());
}

}  // namespace
