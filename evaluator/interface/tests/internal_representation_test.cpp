// Expression handles: the current handle never dangles, reset restores the
// handle that was current, the run-time calls run on the current handle's
// stack, and the extended error text.
#include <gtest/gtest.h>

#include <string>

#include "evaluator/interface/internal_representation.h"
#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/runtime/stack_item.h"

namespace {

CONTEXT_INFO* const kContext = reinterpret_cast<CONTEXT_INFO*>(0x40);

EXPR_INT_REP* rep(InternalRepresentation* r) { return reinterpret_cast<EXPR_INT_REP*>(r); }

TEST(InternalRepresentation, CurrentHandleNeverDangles) {
    InternalRepresentation* a = new InternalRepresentation(1, reinterpret_cast<const unsigned char*>("a"));
    InternalRepresentation b(2, nullptr);
    EXPECT_EQ(0u, b._expression.length());
    EXPECT_EQ(1, a->_state._addr32);
    EXPECT_EQ(nullptr, a->makeCurrent(kContext));
    EXPECT_EQ(a, InternalRepresentation::current());
    EXPECT_EQ(&a->_state, HandleState::current());
    EXPECT_EQ(kContext, context_start());
    // A null context keeps the one recorded.
    EXPECT_EQ(a, a->makeCurrent(nullptr));
    EXPECT_EQ(kContext, context_start());
    // Resetting another handle leaves this one current.
    b.reset();
    EXPECT_EQ(a, InternalRepresentation::current());
    _TYPE_INDEX index(reinterpret_cast<RDR_Debug_Type_Table*>(0x80), 3);
    static TYPE_ENTRY entry{};
    a->_state._typeCache.add(index, &entry);
    EXPECT_EQ(&entry, a->_state._typeCache.find(index));
    delete a;
    EXPECT_EQ(nullptr, InternalRepresentation::current());
    EXPECT_EQ(nullptr, HandleState::current());
    EXPECT_EQ(nullptr, context_start());
    // Freeing a handle that is not current changes nothing.
    b.makeCurrent(nullptr);
    InternalRepresentation* c = new InternalRepresentation(1, nullptr);
    DbgFreeExprIntRep(rep(c));
    EXPECT_EQ(&b, InternalRepresentation::current());
    DbgFreeExprIntRep(nullptr);
}

// The run-time calls reach the current handle's own stack; a reset empties it.
TEST(InternalRepresentation, TheCallsRunOnTheCurrentHandlesStack) {
    InternalRepresentation a(1, nullptr);
    InternalRepresentation b(1, nullptr);
    a.makeCurrent(kContext);
    genLoadIntegralConstant(5, nullptr, 1, 4);
    genLoadIntegralConstant(0, nullptr, 1, 4);
    genFalseJump(3);
    b.makeCurrent(nullptr);
    EXPECT_EQ(nullptr, b._stack.top());
    genLoadIntegralConstant(1, nullptr, 1, 4);
    EXPECT_NE(nullptr, b._stack.top());
    EXPECT_EQ(&a._stack, a._state._stack);
    EXPECT_TRUE(a._stack.skipping());
    ASSERT_NE(nullptr, a._stack.top());
    EXPECT_EQ(5, a._stack.top()->asSigned());
    a.reset();
    EXPECT_EQ(nullptr, a._stack.top());
    EXPECT_FALSE(a._stack.skipping());
    EXPECT_EQ(&b, InternalRepresentation::current());
}

TEST(InternalRepresentation, ExtendedErrorText) {
    InternalRepresentation r(2, reinterpret_cast<const unsigned char*>("x +"));
    r._message = Message(1, "+", nullptr);
    EXPECT_STREQ("  >> x +\n\nSyntax error at '+'.", reinterpret_cast<const char*>(DbgExtendedErrorInfo(rep(&r), nullptr)));
    r._message = Message(2);
    EXPECT_STREQ("  >> x +\n\nSyntax error: the expression is incomplete.",
                 reinterpret_cast<const char*>(DbgExtendedErrorInfo(rep(&r), "en_US")));
    // A locale that is no plain name keeps the current catalog.
    DbgExtendedErrorInfo(rep(&r), "../../tmp/x");
    EXPECT_EQ("en_US", std::string(static_cast<const char*>(Message::locale())));
    DbgResetExprIntRep(rep(&r));
    EXPECT_EQ(2, r._language);
    EXPECT_EQ(3u, r._expression.length());
    EXPECT_EQ(2, r._message.id());
    EXPECT_EQ(nullptr, DbgExtendedErrorInfo(nullptr, "de_DE"));
    EXPECT_EQ("en_US", std::string(static_cast<const char*>(Message::locale())));
}

}  // namespace
