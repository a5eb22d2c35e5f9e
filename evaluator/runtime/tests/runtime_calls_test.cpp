// The run-time calls over the current handle's stack: the operand checks
// (also while skipping) with their trace texts, the conditional jumps that
// pop only when running, pops, character literals; and the symbol loads of
// the stack: statics, enumeration constants, the imaginary unit, register
// variables, addresses, member offsets and members, "this", storage that is
// not allocated, and all of them inert while skipping.
#include <gtest/gtest.h>

#include <deque>
#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/tests/scope_engine.h"
#include "evaluator/types/tests/type_records.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using scripted::script;
using R = TypeRecords;

// Runs the free gen* functions, which find their stack through the current handle, against a small
// program of nested contexts. SetUp puts the member stack into state_, so a test can call
// genLoad() and then look at stack directly.
class RuntimeCallsTest : public TypesTest {
protected:
    // The script is reset before the service functions are initialized and the contexts installed,
    // so that nothing from an earlier test remains in it.
    void SetUp() override {
        TypesTest::SetUp();
        script() = scripted::Script();
        SVC::InitializeServiceFunctions(&SVC::_serviceFunctions);  // tracing on
        Contexts::install();
        // The unit U holds the member function F, which holds the block B.
        Contexts& c = Contexts::the();
        c.type = {{U, 1}, {F, 2}, {B, 2}};
        // The way outwards is B to F to U; scope searches and the lookup of "this" follow it.
        c.up = {{F, {U, 1}}, {B, {F, 0}}};
        // Only B has a symbol record here. Tests that need F give it one themselves, as a plain
        // block or as a member function.
        block_->kind = SE_BLOCK;
        c.block = {{B, &*block_}};
        c.frames = {Contexts::frame(B, 0x1000)};
        state_._context = B;
        state_._stack = &stack;
    }
    // The items are popped and the handle's pointer cleared while the stack still exists. The loop
    // over the scopes relies on each deletion moving state_._scopes on to the next one.
    void TearDown() override {
        stack.popAll();
        state_._stack = nullptr;
        while (state_._scopes != nullptr) delete state_._scopes;
        TypesTest::TearDown();
    }
    // A static of that type at 0x10000000 + offset.
    SYMBOL_ENTRY& declareStatic(const char* name, unsigned type, unsigned offset) {
        // The address is the scripted section base plus the offset: 0x10 gives 0x10000010, which
        // is where a test must poke the bytes. The base is shared by all statics, and a caller may
        // replace the type afterwards through the returned record.
        SYMBOL_ENTRY& s = Contexts::declare(name, SE_STATIC, U, nullptr);
        s.body.staticVariable.section = 3;
        s.body.staticVariable.addressLow = offset;
        s.body.staticVariable.type = _TYPE_INDEX(nullptr, type);
        script().address.bits = 32;
        script().address.value32 = 0x10000000;
        return s;
    }
    // Looks in the file scope and creates that scope on first use. The new scope is not held here;
    // TearDown deletes it through state_._scopes.
    SymbolItem* variable(const char* name) {
        SymbolItem* s = ScopeItem::fileScope() != nullptr ? ScopeItem::fileScope()->findVariable(name, 1)
                                                          : (new ScopeItem(U, 1))->findVariable(name, 1);
        EXPECT_NE(nullptr, s) << name;
        return s;
    }
    // Matches part of any line since the last clear, so a text traced by an earlier call in the
    // same test also counts.
    bool traced(const std::string& text) const {
        for (const std::string& line : script().lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The caller owns the popped item, and an item that is not popped is freed by TearDown.
    std::unique_ptr<StackItem> result() { return std::unique_ptr<StackItem>(stack.pop()); }
    // Walks the links from the top down and leaves the stack unchanged, which lets tests check
    // that a failed call pushed and popped nothing.
    unsigned depth() const {
        unsigned n = 0;
        for (const StackItem* i = stack.top(); i != nullptr; i = i->next()) ++n;
        return n;
    }

    // Handles used as keys into the scripted tables: the unit, the member function and the block
    // inside it.
    CONTEXT_INFO* const U = Contexts::at(0);
    CONTEXT_INFO* const F = Contexts::at(1);
    CONTEXT_INFO* const B = Contexts::at(3);
    RuntimeStack stack;
    // The records behind the contexts. They are members so that they outlive the pointers kept in
    // the tables during a test.
    scripted::SymbolRecord block_, method_;
};

// Every rejected operand fails with RTRC_Other and its text, running or
// skipping, and leaves the stack as it was.
TEST_F(RuntimeCallsTest, OperandChecksRunAlsoWhileSkipping) {
    // A type item that holds no type; it is rejected with another text than a null pointer.
    const TypeItem empty;
    // Lets the genLoadBaseAddress case pass the check of its first operand, so that the failure
    // must come from the second.
    const TypeItem valid(130u);
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {"genJump(-1)", [] { genJump(0xFFFFFFFFu); }, "jump tag may not be -1"},
        {"genLabel(-1)", [] { genLabel(0xFFFFFFFFu); }, "jump tag may not be -1"},
        {"genTrueJump(-1)", [] { genTrueJump(0xFFFFFFFFu); }, "jump tag may not be -1"},
        {"genFalseJump(-1)", [] { genFalseJump(0xFFFFFFFFu); }, "jump tag may not be -1"},
        {"genConvert(null)", [] { genConvert(nullptr); }, "null type"},
        {"genConvert(empty)", [&] { genConvert(&empty); }, "invalid type"},
        {"genLoadIndirect(empty)", [&] { genLoadIndirect(0, &empty); }, "invalid type"},
        {"genLoadBaseAddress(valid, null)", [&] { genLoadBaseAddress(&valid, nullptr); }, "null type"},
        {"genLoadIntegralValue(\"\")", [] { genLoadIntegralValue(""); }, "empty string"},
        {"genLoadIntegralValue(null)", [] { genLoadIntegralValue(nullptr); }, "null string"},
        {"genLoadRealValue(\"\")", [] { genLoadRealValue(""); }, "empty string"},
        {"genLoadChar(null)", [] { genLoadChar(nullptr, 1); }, "null string"},
        {"genLoadWChar(null)", [] { genLoadWChar(nullptr, 1); }, "null pointer"},
        {"genString(null)", [] { genString(nullptr, 0); }, "null string"},
        {"genWideString(null)", [] { genWideString(nullptr, 0); }, "null pointer"},
        {"genLoad(null)", [] { genLoad(nullptr); }, "null symbol"},
        {"genLoadAddress(null)", [] { genLoadAddress(nullptr); }, "null symbol"},
        {"genLoadMemberOffset(null)", [] { genLoadMemberOffset(nullptr); }, "null symbol"},
        {"genLoadMemberSym(null)", [] { genLoadMemberSym(nullptr); }, "null symbol"},
        {"genStoreMember(null)", [] { genStoreMember(nullptr); }, "null symbol"},
    };
    for (bool skipping : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (skipping ? " skipping" : " running"));
            stack.popAll();
            // A marker item: a call that popped or pushed before failing would change the depth
            // from 1.
            genLoadIntegralConstant(7, nullptr, 1, 4);
            // The label 3 is never reached within a case, so skipping lasts until popAll() in the
            // next round.
            if (skipping) genJump(3);
            // Cleared so that the text found below belongs to this case and not to the one before
            // it.
            script().lines.clear();
            EXPECT_EQ(InvalidOp::RTRC_Other, raised(c.call));
            EXPECT_TRUE(traced(std::string("veraduv interface error - ") + c.text));
            EXPECT_EQ(1u, depth());
            // A rejected jump must not start skipping, and a rejected label must not end it.
            EXPECT_EQ(skipping, stack.skipping());
        }
    }
    // Without a stack in the current handle nothing runs.
    state_._stack = nullptr;
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { genAdd(); }));
}

TEST_F(RuntimeCallsTest, ConditionalJumpsPopOnlyWhenRunning) {
    struct Case {
        bool trueJump;
        unsigned value;
        bool skips;
    };
    // A true jump is taken on a value other than zero and a false jump on zero, so 5 and 0 give
    // opposite results for the two.
    const Case cases[] = {{true, 5, true}, {true, 0, false}, {false, 0, true}, {false, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trueJump ? "true" : "false") + " jump over " + std::to_string(c.value));
        stack.popAll();
        genLoadIntegralConstant(c.value, nullptr, 1, 4);
        c.trueJump ? genTrueJump(9) : genFalseJump(9);
        // The condition is popped whether or not the jump is taken.
        EXPECT_EQ(0u, depth());
        EXPECT_EQ(c.skips, stack.skipping());
        if (c.skips) EXPECT_EQ(9u, stack.skipLabel());
    }
    // While skipping the conditions stay where they are and so does the label.
    stack.popAll();
    // Two zeros, so that each of the conditional jumps and the pop would have something to remove
    // if it ran.
    genLoadIntegralConstant(0, nullptr, 1, 4);
    genLoadIntegralConstant(0, nullptr, 1, 4);
    genJump(4);
    genTrueJump(5);
    genFalseJump(6);
    genPop();
    EXPECT_EQ(2u, depth());
    // The first jump decides where skipping ends; the tags 5 and 6 of the later ones are not taken
    // over.
    EXPECT_EQ(4u, stack.skipLabel());
    // While skipping the answer is 0 although the top value is zero, so code that branches on it
    // does not start another jump.
    EXPECT_EQ(0, ValueOnStackIsZero());
    genLabel(4);
    EXPECT_FALSE(stack.skipping());
    // Running again, the same question answers 1 and pops the zero. That is why a single genPop()
    // is enough to empty a stack of two.
    EXPECT_EQ(1, ValueOnStackIsZero());
    genPop();
    EXPECT_EQ(0u, depth());
    EXPECT_EQ(InvalidOp::RTRC_Empty_Stack, raised([] { genPop(); }));
    // The jump to 6 was made only while skipping, so the calls are traced even when they have no
    // effect.
    EXPECT_TRUE(traced("Tag = 6"));
}

// Values are C's for the same character literals.
TEST_F(RuntimeCallsTest, CharacterLiterals) {
    // A length of 0 with a text that is not empty is accepted and the whole text is used. The code
    // is the expected failure, 0 for none.
    struct Case {
        const char* text;
        unsigned length;
        int code;
        unsigned value;
    };
    const Case cases[] = {
        {"\\n", 2, 0, 10},    {"A", 0, 0, 65},     {"\\101", 4, 0, 65},
        {"\\x41", 4, 0, 65},  {"\\377", 4, 0, 255}, {"\\0", 0, 0, 0},
        {"ab", 2, InvalidOp::RTRC_InvalidString, 0}, {"", 0, InvalidOp::RTRC_InvalidString, 0},
        {"a\\n", 0, InvalidOp::RTRC_InvalidString, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stack.popAll();
        // raised() answers 0 when the call returns normally, so one comparison covers both the
        // good and the bad rows.
        EXPECT_EQ(c.code, raised([&] { genLoadChar(c.text, c.length); }));
        // A rejected literal pushes nothing.
        if (c.code != 0) {
            EXPECT_EQ(0u, depth());
            continue;
        }
        std::unique_ptr<StackItem> v = result();
        EXPECT_EQ(1u, v->size());
        // The value has the unsigned 1-byte type, so octal 377 is 3*64 + 7*8 + 7 = 255 and not -1.
        EXPECT_EQ(132u, v->type().index().code);
        EXPECT_EQ(c.value, v->asUnsigned());
    }
    // A wide literal takes all four digits of \x1234, more than one byte could hold. Two
    // characters or none are refused as in the narrow case.
    for (const Case& c : {Case{"A", 0, 0, 65}, Case{"\\x1234", 0, 0, 0x1234}, Case{"ab", 0, InvalidOp::RTRC_InvalidString, 0},
                          Case{"", 0, InvalidOp::RTRC_InvalidString, 0}}) {
        SCOPED_TRACE(std::string("wide ") + c.text);
        stack.popAll();
        EXPECT_EQ(c.code, raised([&] { genLoadWChar(c.text, c.length); }));
        if (c.code == 0) EXPECT_EQ(c.value, result()->asUnsigned());
    }
}

TEST_F(RuntimeCallsTest, LoadsOfStaticsConstantsAndTheImaginaryUnit) {
    // The debuggee's bytes are big-endian: the first four are -2 as an int, the next two 0x1234 as
    // a short at 0x10000014.
    scripted::poke(0x10000010, {0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34});
    declareStatic("number", 130, 0x10);
    declareStatic("half", 129, 0x14);
    TypeRecords u(1);
    TYPE_ENTRY en(TE_ENUM);
    en.enumType.type = R::pre(130);
    // The enumerator carries its value 7 itself, so loading it reads no debuggee memory.
    TN_INDEXLIST seven{"seven", {7, 0}, nullptr, 0, 1};
    SYMBOL_ENTRY& e = Contexts::declare("seven", SE_ENUM_CONST, U, nullptr);
    e.body.enumConst.type = u.add(1, en);
    e.body.enumConst.enumerator = &seven;

    genLoad(variable("number"));
    std::unique_ptr<StackItem> n = result();
    EXPECT_EQ(-2, n->asSigned());
    // The loaded value remembers where it came from.
    EXPECT_EQ(0x10000010u, n->location().address().addr());
    EXPECT_FALSE(n->fromRegisterVariable());
    EXPECT_TRUE(traced("Loading symbol number"));
    EXPECT_TRUE(traced("genLoad(number) from location"));
    genLoad(variable("half"));
    EXPECT_EQ(0x1234, result()->asSigned());

    genLoad(variable("seven"));
    std::unique_ptr<StackItem> c = result();
    EXPECT_EQ(7, c->asSigned());
    // The size comes from the underlying type of the enumeration, code 130, a 4-byte int.
    EXPECT_EQ(4u, c->size());

    // No test declares I; the lookup still finds a symbol, and loading it gives the complex value
    // 0 + 1i.
    genLoad(variable("I"));
    std::unique_ptr<StackItem> i = result();
    EXPECT_EQ(140u, i->type().index().code);
    EXPECT_EQ(0.0, i->realPart().value());
    EXPECT_EQ(1.0, i->imaginaryPart().value());

    // The address of a static, typed as a pointer to its type.
    genLoadAddress(variable("number"));
    std::unique_ptr<StackItem> a = result();
    EXPECT_EQ(0x10000010u, a->asUnsigned());
    EXPECT_EQ(t_pointer, a->type().kind());
    EXPECT_TRUE(a->type().dereference() == TypeItem(130u));
    // Taking the address and loading through it must give the same -2 as the direct load. The type
    // is borrowed from n, which therefore has to stay alive until here.
    genLoadAddress(variable("number"));
    genLoadIndirect(0, &n->type());
    EXPECT_EQ(-2, result()->asSigned());
    // Stores are refused before any operand is looked for: the stack is empty, yet the code is not
    // RTRC_Empty_Stack.
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { genStoreMember(variable("number")); }));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([] { genStore(); }));
    EXPECT_EQ(0u, depth());
}

TEST_F(RuntimeCallsTest, RegisterVariablesAndRegisters) {
    // Lets the engine translate the name r4 in the symbol record into register id 4.
    Contexts::the().registers = {{"r4", 4}};
    // The fourth argument ties the variable to the frame of B, the one frame SetUp provides.
    SYMBOL_ENTRY& r = Contexts::declare("counter", SE_REGISTER, B, B);
    r.body.registerVariable.registerName = "r4";
    r.body.registerVariable.type = _TYPE_INDEX(nullptr, 134);
    // Big-endian again: 0x01 * 256 + 0x02 = 0x102.
    script().registerBytes = {0, 0, 0x01, 0x02};
    SymbolItem* counter = (new ScopeItem(B, 0))->findVariable("counter", 1);
    ASSERT_NE(nullptr, counter);
    genLoad(counter);
    std::unique_ptr<StackItem> v = result();
    EXPECT_EQ(0x102u, v->asUnsigned());
    EXPECT_TRUE(v->fromRegisterVariable());
    // Two separate marks: the value belongs to a register variable, and it was read from a
    // register. Here both apply.
    EXPECT_TRUE(v->readFromRegister());
    // A register has no address.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { genLoadAddress(counter); }));
    // The register looked up by its own name is refused just like the variable that lives in it.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { genLoadAddress(variable("r4")); }));
    EXPECT_EQ(0u, depth());
}

TEST_F(RuntimeCallsTest, NotAllocatedStaysSetAndSkippingLoadsNothing) {
    Contexts::declare("gone", SE_AUTO, B, nullptr);  // of no frame
    SymbolItem* gone = (new ScopeItem(B, 0))->findVariable("gone", 1);
    ASSERT_NE(nullptr, gone);
    // Skipped: nothing is asked, nothing fails.
    genLoadIntegralConstant(0, nullptr, 1, 4);
    genFalseJump(2);
    genLoad(gone);
    genLoadAddress(gone);
    genLoadMemberOffset(gone);
    genLoadThis();
    // This one would fail with RTRC_NotSupported if it ran, and the loads of gone with
    // RTRC_NotAllocated, so reaching the label shows that all are inert.
    genStoreMember(gone);
    genLabel(2);
    EXPECT_EQ(0u, depth());
    EXPECT_FALSE(stack.notAllocated());

    EXPECT_EQ(InvalidOp::RTRC_NotAllocated, raised([&] { genLoad(gone); }));
    // The failure is also kept as a flag on the stack, so it can still be asked for after the
    // exception is gone.
    EXPECT_TRUE(stack.notAllocated());
    EXPECT_EQ(0u, depth());
    // A later failure of another kind leaves the flag set until the stack is emptied.
    EXPECT_EQ(InvalidOp::RTRC_Empty_Stack, raised([] { genAdd(); }));
    EXPECT_EQ(InvalidOp::RTRC_NotAllocated, raised([&] { genLoadAddress(gone); }));
    EXPECT_TRUE(stack.notAllocated());
    // Clears the flag even though there is no item left to pop.
    stack.popAll();
    EXPECT_FALSE(stack.notAllocated());
}

TEST_F(RuntimeCallsTest, MembersByOffsetAndThroughTheirObject) {
    // struct P { int x; short y; } at 0x10000020, its y at offset 4.
    TypeRecords u(1);
    // A record of 8 bytes whose last two are padding; the members get their own record numbers, 3
    // and 4.
    const _TYPE_INDEX p =
        u.classType(1, "P", 8, u.typeList(2, {u.member(3, "x", R::pre(130), 0), u.member(4, "y", R::pre(129), 4)}), true, 2);
    // x is 5 and y is 0xFFF9, which is -7 as a 2-byte signed value.
    scripted::poke(0x10000020, {0, 0, 0, 5, 0xFF, 0xF9});
    // The type 0 is only a filler and is replaced on the next line by the record built above.
    SYMBOL_ENTRY& s = declareStatic("point", 0, 0x20);
    s.body.staticVariable.type = p;
    genLoadAddress(variable("point"));
    ScopeItem* members = ScopeItem::getClassScope(TypeItem(p), nullptr);
    ASSERT_NE(nullptr, members);
    SymbolItem* y = members->findVariable("y", 1);
    ASSERT_NE(nullptr, y);
    // Takes the object's address from the stack, adds the member's offset and reads there:
    // 0x10000020 + 4 = 0x10000024.
    genLoadMemberSym(y);
    EXPECT_EQ(-7, result()->asSigned());
    ASSERT_NE(nullptr, symInfo(y));
    EXPECT_EQ(4u, symInfo(y)->offset);
    EXPECT_EQ(2u, symInfo(y)->size);
    // A null symbol gets a null answer here instead of a failure.
    EXPECT_EQ(nullptr, symInfo(nullptr));
    const ClassInfoBlock* info = typeClassInfo(&members->type());
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1u, info->isClass);
    // An unknown name gives null and a trace line, while a null scope is an error.
    EXPECT_EQ(nullptr, findNamedType("Q", members));
    EXPECT_TRUE(traced("Cannot find type Q in scope"));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { findNamedType("Q", nullptr); }));
    EXPECT_EQ(InvalidOp::RTRC_FIXME, raised([&] { scopeDefiningType(&members->type()); }));

    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        // The width of the debuggee's addresses decides the size of the pushed offset: 4 bytes
        // when the flag is 1, 8 when it is 0. The value is 4 both times.
        state_._addr32 = wide ? 0 : 1;
        genLoadMemberOffset(y);
        std::unique_ptr<StackItem> offset = result();
        EXPECT_EQ(4, offset->asSigned());
        EXPECT_EQ(wide ? 8u : 4u, offset->size());
    }
    state_._addr32 = 1;
    // A symbol of a file scope is no member.
    genLoadAddress(variable("point"));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { genLoadMemberSym(variable("point")); }));
    EXPECT_TRUE(traced("veraduv interface error - invalid symbol"));
}

TEST_F(RuntimeCallsTest, ThisOfTheEnclosingMemberFunction) {
    // Outside any member function there is no "this".
    Contexts::the().block[F] = &*block_;
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([] { genLoadThis(); }));
    // Without a current context the answer is the same error.
    state_._context = nullptr;
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([] { genLoadThis(); }));
    while (state_._scopes != nullptr) delete state_._scopes;
    // The scopes made so far were built while F was a block, so they are dropped before F changes.
    // This pointer is cleared too, or it would still name a deleted scope.
    state_._fileScope = nullptr;

    // F is a member function of class S; its "this" lies at frame - 8.
    TypeRecords u(1);
    const _TYPE_INDEX fn = u.function(20, R::pre(151));
    TYPE_ENTRY f(TE_MEMBERFUNCTION);
    f.memberfunction.fcnInfo = fn;
    f.memberfunction.name = "f";
    // Building the member list also adds f as record 21, so this line must come before u.at(21) is
    // used below.
    const _TYPE_INDEX cls = u.classType(10, "S", 4, u.typeList(11, {u.member(12, "a", R::pre(130), 0), u.add(21, f)}), false, 2);
    method_->kind = SE_MEMBER_FUNCTION;
    method_->body.memberFunction.classType = cls;
    method_->body.memberFunction.type = u.at(21);
    // Replaces the block record of F; the class and the function type now come from method_.
    Contexts::the().block[F] = &*method_;
    SYMBOL_ENTRY& self = Contexts::declare("this", SE_AUTO, F, B);
    // The frame base is 0x1000, so "this" is read at 0xFF8, where the bytes poked below give
    // 0x4000.
    self.body.autoVariable.frameOffsetLow = -8;
    self.body.autoVariable.type = _TYPE_INDEX(nullptr, 134);
    scripted::poke(0x1000 - 8, {0x00, 0x00, 0x40, 0x00});
    // The context is the block inside F, so finding "this" takes a step outwards to the function.
    state_._context = B;
    genLoadThis();
    EXPECT_EQ(0x4000u, result()->asUnsigned());
}

TEST_F(RuntimeCallsTest, TypeQueries) {
    const TypeItem* const i = findPredefinedType(t_signedInt);
    const TypeItem* const u = findPredefinedType(t_unsignedInt);
    ASSERT_NE(nullptr, i);
    ASSERT_NE(nullptr, u);
    const TypeItem copy(130u);
    const TypeItem empty;
    EXPECT_STREQ("int", typeName(i));
    // typeKind and typeName fail on a null or empty type, while sizeOfType below answers 0 for
    // both.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { typeKind(nullptr); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { typeName(&empty); }));
    struct Same {
        const TypeItem* a;
        const TypeItem* b;
        int same;
    };
    // Types are compared by content, so a separate item for code 130 equals the predefined int. A
    // null or empty type equals nothing, not even itself.
    for (const Same& c : {Same{i, i, 1}, Same{i, &copy, 1}, Same{i, u, 0}, Same{i, nullptr, 0}, Same{nullptr, nullptr, 0},
                          Same{&empty, &empty, 0}}) {
        EXPECT_EQ(c.same, isSameType(c.a, c.b));
    }
    EXPECT_EQ(4u, sizeOfType(i));
    EXPECT_EQ(0u, sizeOfType(nullptr));
    EXPECT_EQ(0u, sizeOfType(&empty));
    EXPECT_EQ(nullptr, reduceType(nullptr));

    const TypeItem* p = createPointerTo(i);
    EXPECT_EQ(t_pointer, typeKind(p));
    EXPECT_EQ(1, isSameType(i, typePointedTo(p)));
    // A pointer also has an element type, the one it points to.
    EXPECT_EQ(1, isSameType(i, typeOfArrayElement(p)));
    const TypeItem* a = createArrayOf(u, 3);
    // Three elements of 4 bytes each.
    EXPECT_EQ(12u, sizeOfType(a));
    EXPECT_EQ(t_array, typeKind(a));
    EXPECT_EQ(1, isSameType(u, typeOfArrayElement(a)));
    EXPECT_EQ(1, isSameType(i, typeReferredTo(createReferenceTo(i))));
    // ptrdiff_t and size_t in every context.
    for (bool wide : {false, true}) {
        // The codes stay the same whether addresses have 32 or 64 bits.
        state_._addr32 = wide ? 0 : 1;
        EXPECT_EQ(130u, typePtrdiffT()->index().code);
        EXPECT_EQ(134u, typeSizeT()->index().code);
    }
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { createPointerTo(nullptr); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { typeEnumInfo(i); }));
    EXPECT_TRUE(traced("veraduv interface error - type not enum"));
    TypeRecords records(1);
    struct Bounds {
        unsigned lowHigh, highHigh;
        std::uint16_t flags;
    };
    // In these rows the bit 0x8000 is missing only where both high words are 1; with a low bound's
    // high word of 1 alone it stays set.
    for (const Bounds& b : {Bounds{0, 0, 0xC000}, Bounds{1, 0, 0xC000}, Bounds{1, 1, 0x4000}}) {
        TYPE_ENTRY en(TE_ENUM);
        en.enumType.type = R::pre(130);
        en.enumType.minNdxHigh = b.lowHigh;
        en.enumType.maxNdxHigh = b.highHigh;
        // The record numbers come to 40, 42 and 43, so no row overwrites the record of another.
        const TypeItem e(records.add(static_cast<unsigned>(40 + b.lowHigh * 2 + b.highHigh), en));
        const EnumInfoBlock* info = typeEnumInfo(&e);
        EXPECT_EQ(4u, info->size);
        EXPECT_EQ(b.flags, info->flags);
    }
    // Basic types are defined by the file.
    EXPECT_EQ(1, scopeIsFile(scopeDefiningType(i)));
    // Null is the answer for a type that is no class as well as for a null type.
    EXPECT_EQ(nullptr, typeClassInfo(i));
    EXPECT_EQ(nullptr, typeClassInfo(nullptr));
    EXPECT_EQ(nullptr, typeFunctionInfo(nullptr));
}

TEST_F(RuntimeCallsTest, ScopeAndSymbolQueries) {
    declareStatic("total", 130, 0x10);
    // F needs a record because the walk outwards from B passes through it.
    Contexts::the().block[F] = &*block_;
    const ScopeItem* block = new ScopeItem(B, 0);
    EXPECT_EQ(1, scopeIsBlock(block));
    EXPECT_EQ(0, scopeIsClass(block));
    EXPECT_EQ(0, scopeIsMemberFunc(block));
    EXPECT_EQ(nullptr, scopeType(block));
    // A block owns no class scope, and here that is an error, whereas scopeType() above just
    // answers null.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { memberFuncOwningClassScope(block); }));
    EXPECT_TRUE(traced("veraduv interface error - invalid scope"));
    // The null scope answers no to every question.
    EXPECT_EQ(0, scopeIsBlock(nullptr) + scopeIsClass(nullptr) + scopeIsFile(nullptr) + scopeIsMemberFunc(nullptr));
    EXPECT_EQ(nullptr, scopeContainer(nullptr));
    EXPECT_EQ(nullptr, scopeClassName(nullptr));

    // Searched outwards from the block to the file.
    const SymbolItem* total = symFindVar("total", block);
    ASSERT_NE(nullptr, total);
    EXPECT_STREQ("total", symName(total));
    EXPECT_EQ(block, symScope(total));  // the engine searched outwards for the block
    EXPECT_EQ(block, scopeClass(total));
    // Two steps out: from B to F, and from F to the unit.
    EXPECT_EQ(1, scopeIsFile(scopeContainer(scopeContainer(block))));
    EXPECT_EQ(1, scopeIsFile(scopeFilescope()));
    EXPECT_EQ(130u, symType(total)->index().code);
    EXPECT_EQ(nullptr, symFindVar("nowhere", block));
    EXPECT_TRUE(traced("Cannot find variable nowhere in scope"));
    // Without a scope to start from nothing is found, although total exists in the unit. An empty
    // name, by contrast, is an error.
    EXPECT_EQ(nullptr, symFindVar("total", nullptr));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { symFindVar("", block); }));
    // An empty string and not a null pointer, so the result can be printed as it is.
    EXPECT_STREQ("", symName(nullptr));
    EXPECT_EQ(nullptr, symType(nullptr));
    EXPECT_EQ(nullptr, symScope(nullptr));
}

TEST_F(RuntimeCallsTest, NumbersWideCharactersAndTheEnvironment) {
    bool isSigned = false;
    int size = 0;
    // The second argument is the length of the text. The sign and the size come back through the
    // pointers, and both of those must be given.
    EXPECT_EQ(42u, evaluateNumber("42", 2, &isSigned, &size));
    EXPECT_TRUE(isSigned);
    EXPECT_EQ(4, size);
    // Past the 4-byte range: a signed 8-byte value, as C's long long.
    EXPECT_EQ(4294967295u, evaluateNumber("4294967295", 10, &isSigned, &size));
    EXPECT_TRUE(isSigned);
    EXPECT_EQ(8, size);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { evaluateNumber("1", 1, nullptr, &size); }));
    // Starts at 7 so that the 0 below must have been written by the call.
    unsigned word = 7;
    debuggerEnvironment(&word);
    EXPECT_EQ(0u, word);
    EXPECT_EQ(1, isTraceEnabled());

    // Copied into a string because a later setlocale() may overwrite the text it returned.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    // Ends only the rest of this test; the number checks above have already run.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale here";
    const TypeItem narrow(133u);
    struct Case {
        const TypeItem* wchar;
        unsigned bytes;
        std::uint64_t value;
    };
    const TypeItem wide(130u);
    const char* const grin = "\xF0\x9F\x98\x80";  // U+1F600
    // A 2-byte wchar_t keeps the low 16 bits, so 0x1F600 becomes 0xF600; a 4-byte one holds the
    // whole code point. The result 4 is the number of bytes read from the text in both cases.
    for (const Case& c : {Case{&narrow, 2, 0xF600}, Case{&wide, 4, 0x1F600}}) {
        state_._wcharType = c.wchar;
        unsigned char out[8] = {};
        EXPECT_EQ(4, MBtowc(out, grin, 4));
        std::uint64_t got = 0;
        // Read back at the width that was written, in the host's byte order, so the comparison
        // does not depend on that order.
        if (c.bytes == 2) {
            std::uint16_t v;
            std::memcpy(&v, out, 2);
            got = v;
        } else {
            std::uint32_t v;
            std::memcpy(&v, out, 4);
            got = v;
        }
        EXPECT_EQ(c.value, got);
    }
    unsigned char untouched[4] = {9, 9, 9, 9};
    // 0xFF cannot begin a UTF-8 character: the answer is -1 and the output keeps its old bytes.
    EXPECT_EQ(-1, MBtowc(untouched, "\xFF", 1));
    EXPECT_EQ(9, untouched[0]);
    // Points at a local type item until here, so it must be cleared before the test returns.
    state_._wcharType = nullptr;
    std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
