// String items: literals in the evaluator's memory at host-wide addresses,
// positions moved by pointer arithmetic and checked, copies in their own
// text, concatenation of adjacent literals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_string.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using scripted::script;

class StringItemTest : public TypesTest {
protected:
    void SetUp() override {
        TypesTest::SetUp();
        script() = scripted::Script();
    }
    // The scopes the handle made to find wchar_t.
    void TearDown() override {
        while (state_._scopes != nullptr) delete state_._scopes;
        // The base comes last because the loop above still works on state_. That loop ends only
        // because deleting a scope takes it off the handle's list.
        TypesTest::TearDown();
    }
    // The text is passed as spelled in the source, with its escapes undecoded and the length given
    // explicitly.
    StackItemString literal(const std::string& text, bool wide = false) {
        return StackItemString(state_, ByteString(text.data(), static_cast<unsigned>(text.size())), wide);
    }
    // The character the item's address points at.
    static char at(const StackItem& item) { return *reinterpret_cast<const char*>(static_cast<std::uintptr_t>(item.asUnsigned())); }
};

TEST_F(StringItemTest, ALiteralIsAPointerIntoEvaluatorMemory) {
    // Four source characters, a, backslash, t and b, become three once the escape is decoded.
    StackItemString s = literal("a\\tb");
    EXPECT_EQ(3u, s.length());
    EXPECT_EQ(0, std::memcmp(s.text(), "a\tb", 4));  // the terminator included
    EXPECT_TRUE(s.inDebuggerAddressSpace());
    EXPECT_TRUE(s.isAddress());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.text()), s.asUnsigned());
    // Host-wide: never cut to 32 bits on a 64-bit host.
    EXPECT_EQ(8 * sizeof(void*), s.address().bits());
    EXPECT_EQ(t_pointer, s.type().kind());
    EXPECT_TRUE(s.type().dereference() == TypeItem(132u));
    EXPECT_EQ(3u, s.stringLength());
    // The item holds its own text, so it can't be filled from a debuggee location.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { s.load(DebuggeeLocation(DebuggeeAddress(0x100u))); }));
}

TEST_F(StringItemTest, PositionsStayWithinTheLiteral) {
    StackItemString s = literal("abcd");
    // Position 0 + 4 equals the length and is allowed; one more step would be 5, past the
    // terminator. stringLength() counts from the position: 4 - 4 is 0.
    s.genPointerAdd(StackItemS4(state_, 4));  // the terminator: still valid
    EXPECT_EQ(0u, s.stringLength());
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { s.genPointerAdd(StackItemS4(state_, 1)); }));
    StackItemString t = literal("abcd");
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { t.genIndex(StackItemS4(state_, 5), 1); }));
    // Each bound is tried on a fresh literal, so the position before the step is known to be 0.
    StackItemString u = literal("abcd");
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { u.genPointerSubtract(StackItemS4(state_, 1)); }));
    StackItemString v = literal("abcd");
    // Index 2 times element size 1 moves to 'c' and leaves 4 - 2 = 2 characters.
    v.genIndex(StackItemS4(state_, 2), 1);
    EXPECT_EQ('c', at(v));
    EXPECT_EQ(2u, v.stringLength());
    // Debuggee pointers take no part.
    const StackItemAddress debuggee(state_, TypeItem(0xA2u), DebuggeeAddress(0x1000u));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { v.genPointerAdd(debuggee); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { v.genAdd(debuggee); }));
    // An integer offset is accepted by genPointerAdd() only; plain addition refuses it, with a
    // different code from the one for a debuggee pointer.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { v.genAdd(StackItemS4(state_, 1)); }));
}

TEST_F(StringItemTest, ACopyPointsIntoItsOwnText) {
    StackItemString s = literal("xyz");
    s.genPointerAdd(StackItemS4(state_, 2));
    std::unique_ptr<StackItem> copy(s.clone());
    EXPECT_EQ('z', at(*copy));
    // The address differs but the offset of 2 is carried over. A copied address would dangle once
    // the original was gone.
    EXPECT_NE(s.asUnsigned(), copy->asUnsigned());
    EXPECT_TRUE(copy->inDebuggerAddressSpace());
    EXPECT_EQ(1u, copy->stringLength());
}

TEST_F(StringItemTest, Concatenation) {
    StackItemString ab = literal("ab");
    ab.genPointerAdd(StackItemS4(state_, 1));
    // The position survives the append: it stays at 1, on 'b', with 4 - 1 = 3 characters left,
    // even if the text has moved.
    ab.genConcatenate(literal("cd"));
    EXPECT_EQ(4u, ab.length());
    EXPECT_EQ(0, std::memcmp(ab.text(), "abcd", 5));
    EXPECT_EQ('b', at(ab));
    EXPECT_EQ(3u, ab.stringLength());
    const StackItemAddress debuggee(state_, TypeItem(0xA2u), DebuggeeAddress(0x1000u));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { ab.genConcatenate(debuggee); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { ab.genConcatenate(StackItemS4(state_, 1)); }));
    // Narrow and wide literals don't mix, which is reported as a parser error and not as a wrong
    // operand.
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([&] { ab.genConcatenate(literal("w", true)); }));
}

TEST_F(StringItemTest, WideLiteralsInTheWidthOfWcharT) {
    StackItemString w = literal("a\\x263A", true);
    // No unit names wchar_t: 4 bytes a character, big-endian, and a 4-byte terminator.
    EXPECT_EQ(8u, w.length());
    // Lengths are in bytes: two characters make 8, and the comparison covers 12 to take in the
    // 4-byte terminator.
    EXPECT_EQ(0, std::memcmp(w.text(), "\0\0\0a\0\0\x26\x3A\0\0\0\0", 12));
    w.genIndex(StackItemS4(state_, 1), 4);
    EXPECT_EQ(4u, w.stringLength());
    w.genConcatenate(literal("b", true));
    EXPECT_EQ(12u, w.length());
    // The position stays at byte 4 after the append, so 12 - 4 = 8 bytes remain.
    EXPECT_EQ(8u, w.stringLength());
}

}  // namespace
