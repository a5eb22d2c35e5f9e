// The result tree of a validated handle through the entries, with the real
// compiler over a scripted engine (a bare unit context, debuggee memory in
// the script): the root entry, updates whose texts are compiled as C++,
// the tree read again after each evaluation, and the result's address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/result_entries.h"
#include "evaluator/interface/validation_entry.h"
#include "evaluator/results/update_tree_node.h"
#include "evaluator/services/tests/scripted_engine.h"
#include "foundation/target_bytes.h"

namespace {

using scripted::poke;
using scripted::script;

CONTEXT_INFO* const kContext = reinterpret_cast<CONTEXT_INFO*>(0x1000);
const std::uint16_t kNotFound = 8;

UBYTE1* u(const std::string& s) { return reinterpret_cast<UBYTE1*>(const_cast<char*>(s.c_str())); }

class TreeEntriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(1, DbgInitialize(&scripted::table())); }
    static void TearDownTestSuite() { DbgTerminateRunTime(); }

    TreeEntriesTest() {
        script() = scripted::Script();
        script().traceOn = 0;
        script().word = 1;  // a unit's context of a 32-bit process
        for (unsigned slot : {17u, 18u, 19u, 28u, 31u}) script().rc[slot] = kNotFound;
    }
    ~TreeEntriesTest() override {
        for (EVAL_RESULT_INFO* r : results) DbgFreeEvalResultInfo(r);
        for (TYPE_RESULT_INFO* t : types) DbgFreeTypeResultInfo(t);
        for (EXPR_INT_REP* h : handles) DbgFreeExprIntRep(h);
    }

    EXPR_INT_REP* handle(const std::string& text) {
        EXPR_INT_REP* h = nullptr;
        EXPECT_EQ(0, DbgBuildExprIntRep(u(text), kContext, 2, 0, &h));
        handles.push_back(h);
        return h;
    }
    // The handle of the text, validated; its validation result in type.
    EXPR_INT_REP* validated(const std::string& text, TYPE_RESULT_INFO** type = nullptr) {
        EXPR_INT_REP* h = handle(text);
        TYPE_RESULT_INFO* t = nullptr;
        EXPECT_EQ(2, DbgValidateExpr(h, kContext, &t)) << text;
        types.push_back(t);
        if (type != nullptr) *type = t;
        return h;
    }
    EVAL_RESULT_INFO* evaluate(EXPR_INT_REP* h) {
        EVAL_RESULT_INFO* r = nullptr;
        UBYTE1* text = nullptr;
        EXPECT_EQ(32, DbgEvaluateExpr(h, kContext, &r, &text));
        results.push_back(r);
        return r;
    }
    // The root of the validated text, evaluated; its result in result.
    TREE_NODE_INFO* root(const std::string& text, EXPR_INT_REP** h, EVAL_RESULT_INFO** result) {
        TYPE_RESULT_INFO* type = nullptr;
        *h = validated(text, &type);
        TREE_NODE_INFO* node = nullptr;
        EXPECT_EQ(14, DbgBuildRootNodeInfo(type, &node));
        *result = evaluate(*h);
        // The engine shows a node before it changes it: the root takes the
        // result's location then.
        shown(node, *result, 2);
        return node;
    }
    static std::string shown(TREE_NODE_INFO* node, EVAL_RESULT_INFO* result, unsigned short rep) {
        UBYTE1* text = nullptr;
        const UBYTE2 rc = DbgFormatTreeValue(node, rep, result, &text);
        return rc == 38 ? std::string(reinterpret_cast<const char*>(text)) : "rc " + std::to_string(rc);
    }
    static std::vector<unsigned char> memory(std::uint64_t at, unsigned n) {
        std::vector<unsigned char> b;
        for (unsigned i = 0; i < n; ++i) b.push_back(script().memory[at + i]);
        return b;
    }
    static UBYTE2 set(TREE_NODE_INFO* node, EVAL_RESULT_INFO* result, const std::string& value, unsigned short rep) {
        std::string copy(value);
        return DbgUpdateTreeValue(kContext, result, node, rep, u(copy));
    }

    std::vector<EXPR_INT_REP*> handles;
    std::vector<TYPE_RESULT_INFO*> types;
    std::vector<EVAL_RESULT_INFO*> results;
};

TEST_F(TreeEntriesTest, TheRootIsTheHandlesOneNode) {
    poke(0x1000, {0, 0, 0, 5});
    TYPE_RESULT_INFO* type = nullptr;
    EXPR_INT_REP* h = validated("*(int*)0x1000", &type);
    TREE_NODE_INFO* first = nullptr;
    TREE_NODE_INFO* second = nullptr;
    ASSERT_EQ(14, DbgBuildRootNodeInfo(type, &first));
    ASSERT_EQ(14, DbgBuildRootNodeInfo(type, &second));
    EXPECT_EQ(first, second);
    EXPECT_NE(nullptr, first);
    // Made while no handle is current: the root reads through its own.
    DbgFreeExprIntRep(handles.back());
    handles.pop_back();
    h = validated("*(int*)0x1000", &type);
    HandleState::makeCurrent(nullptr);
    ASSERT_EQ(14, DbgBuildRootNodeInfo(type, &first));
    EXPECT_EQ("5", shown(first, evaluate(h), 2));
    TREE_NODE_INFO* none = nullptr;
    EXPECT_EQ(15, DbgBuildRootNodeInfo(nullptr, &none));
    EXPECT_EQ(15, DbgBuildRootNodeInfo(type, nullptr));
    EXPECT_EQ(nullptr, none);
    // A result its handle no longer holds (validated again) has no root.
    TYPE_RESULT_INFO* again = nullptr;
    ASSERT_EQ(2, DbgValidateExpr(h, kContext, &again));
    types.push_back(again);
    EXPECT_EQ(15, DbgBuildRootNodeInfo(type, &none));
    ASSERT_EQ(14, DbgBuildRootNodeInfo(again, &none));
    // An item that never was a validation result.
    EVAL_RESULT_INFO* value = evaluate(h);
    EXPECT_EQ(15, DbgBuildRootNodeInfo(reinterpret_cast<TYPE_RESULT_INFO*>(value), &none));
}

// Each text compiled as C++ in the node's context, its value converted to
// the node's type and written big-endian.
TEST_F(TreeEntriesTest, UpdatesCompileTheirTexts) {
    struct Case {
        const char* node;
        const char* text;
        unsigned short rep;
        UBYTE2 rc;
        std::vector<unsigned char> bytes;  // at 0x1000 afterwards
        const char* shown;                 // decimal, after evaluating again
    } cases[] = {
        {"*(int*)0x1000", "0x10", 2, 46, {0, 0, 0, 16}, "16"},
        {"*(int*)0x1000", "2 * 3 + (1 << 4)", 2, 46, {0, 0, 0, 22}, "22"},
        {"*(int*)0x1000", "-2", 2, 46, {0xff, 0xff, 0xff, 0xfe}, "-2"},
        {"*(int*)0x1000", "'a'", 2, 46, {0, 0, 0, 97}, "97"},
        {"*(int*)0x1000", "sizeof(double)", 2, 46, {0, 0, 0, 8}, "8"},
        {"*(unsigned short*)0x1000", "65537", 2, 46, {0, 1, 9, 9}, "1"},
        {"*(char*)0x1000", "300", 2, 46, {44, 9, 9, 9}, "44"},
        {"*(bool*)0x1000", "true", 17, 46, {1, 9, 9, 9}, "1"},
        {"*(bool*)0x1000", "false", 17, 46, {0, 9, 9, 9}, "0"},
        {"*(float*)0x1000", "1.5", 2, 46, {0x3f, 0xc0, 0, 0}, nullptr},
        {"*(float*)0x1000", "3 / 2", 2, 46, {0x3f, 0x80, 0, 0}, nullptr},
        // Texts that do not compile or evaluate: nothing written.
        {"*(int*)0x1000", "nosuchname", 2, 47, {9, 9, 9, 9}, nullptr},
        {"*(int*)0x1000", "1 +", 2, 47, {9, 9, 9, 9}, nullptr},
        {"*(int*)0x1000", "1 / 0", 2, 47, {9, 9, 9, 9}, nullptr},
        {"*(bool*)0x1000", "TRUE", 17, 47, {9, 9, 9, 9}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " = " + c.text);
        poke(0x1000, {9, 9, 9, 9});
        EXPR_INT_REP* h = nullptr;
        EVAL_RESULT_INFO* result = nullptr;
        TREE_NODE_INFO* node = root(c.node, &h, &result);
        const unsigned writes = script().calls[10];
        EXPECT_EQ(c.rc, set(node, result, c.text, c.rep));
        EXPECT_EQ(c.bytes, memory(0x1000, 4));
        EXPECT_EQ(c.rc == 46 ? writes + 1 : writes, script().calls[10]);
        if (c.shown != nullptr) EXPECT_EQ(c.shown, shown(node, evaluate(h), 2));
    }
}

TEST_F(TreeEntriesTest, StringsGoIntoArraysAndPointerTargets) {
    poke(0x1000, {'z', 'z', 'z', 'z', 'z', 'z'});
    EXPR_INT_REP* h = nullptr;
    EVAL_RESULT_INFO* result = nullptr;
    // A pointer to the array: its target takes the string, the pointer stays.
    TREE_NODE_INFO* p = root("(char*)0x1000", &h, &result);
    EXPECT_EQ(66, set(p, result, "\"hi\"", 2));
    EXPECT_EQ(66, set(p, result, "5", 6));
    EXPECT_EQ(46, set(p, result, "\"hi\"", 6));
    EXPECT_EQ((std::vector<unsigned char>{'h', 'i', 0, 'z', 'z', 'z'}), memory(0x1000, 6));
    EXPECT_EQ(46, set(p, result, "\"a\" \"bc\"", 6));
    EXPECT_EQ((std::vector<unsigned char>{'a', 'b', 'c', 0, 'z', 'z'}), memory(0x1000, 6));
}

TEST_F(TreeEntriesTest, EachEvaluationReadsTheTreeAgain) {
    // A pointer's target holds its own copy, read when the node loads.
    poke(0x1000, {0, 0, 0x20, 0});
    poke(0x2000, {0, 0, 0, 5});
    EXPR_INT_REP* h = nullptr;
    EVAL_RESULT_INFO* result = nullptr;
    TREE_NODE_INFO* p = root("*(int**)0x1000", &h, &result);
    UBYTE4 count = 0;
    ASSERT_EQ(18, DbgQueryStructInfo(nullptr, p, &count));
    ASSERT_EQ(2u, count);
    TREE_NODE_INFO* target = nullptr;
    UBYTE1* name = nullptr;
    ASSERT_EQ(24, Dbg2QueryStructElementInfo(nullptr, p, 2, &target, &name));
    EXPECT_STREQ("*(*(int**)0x1000)", reinterpret_cast<const char*>(name));
    EXPECT_EQ("5", shown(target, result, 2));
    poke(0x2000, {0, 0, 0, 6});
    EXPECT_EQ("6", shown(target, evaluate(h), 2));
    // Formatting alone reads nothing again.
    poke(0x2000, {0, 0, 0, 7});
    EXPECT_EQ("6", shown(target, result, 2));
    EXPECT_EQ("7", shown(target, evaluate(h), 2));
}

TEST_F(TreeEntriesTest, ResultAddresses) {
    poke(0x1000, {0, 0, 0x20, 0});
    EE_ADDR a{};
    EXPECT_EQ(63, Dbg2ResultAddress(nullptr, kContext, &a));
    EXPECT_EQ(0, DbgResultAddressPossible(nullptr, kContext));
    EXPR_INT_REP* never = handle("(int*)0x1000");
    EXPECT_EQ(63, Dbg2ResultAddress(never, kContext, &a));
    EXPECT_EQ(0, DbgResultAddressPossible(never, kContext));

    EXPR_INT_REP* p = validated("*(int**)0x1000");
    EXPECT_EQ(1, DbgResultAddressPossible(p, kContext));
    ASSERT_EQ(61, Dbg2ResultAddress(p, kContext, &a));
    EXPECT_EQ(32u, a.bits);
    EXPECT_EQ(0x2000u, a.value32);
    EXPECT_EQ(1, DbgResultAddressPossible(validated("(char*)0x1234 + 1"), kContext));
    ASSERT_EQ(61, Dbg2ResultAddress(validated("(char*)0x1234 + 1"), kContext, &a));
    EXPECT_EQ(0x1235u, a.value32);
    // A floating value is no address; a division by zero answers 64; a read
    // that fails is a failed evaluation, 63.
    EXPECT_EQ(0, DbgResultAddressPossible(validated("1.5"), kContext));
    EXPECT_EQ(64, Dbg2ResultAddress(validated("*(int*)0x1000 / 0"), kContext, &a));
    EXPECT_EQ(63, Dbg2ResultAddress(validated("*(int**)0x5000"), kContext, &a));
}

TEST_F(TreeEntriesTest, ResultAddressOfAReferenceIsItsTarget) {
    // A reference held at 0x1000 to an int* at 0x2000 that points to 0x3000.
    poke(0x1000, {0, 0, 0x20, 0});
    poke(0x2000, {0, 0, 0x30, 0});
    EXPR_INT_REP* r = validated("*(int*&*)0x1000");
    EXPECT_EQ(1, DbgResultAddressPossible(r, kContext));
    EE_ADDR a{};
    ASSERT_EQ(61, Dbg2ResultAddress(r, kContext, &a));
    EXPECT_EQ(0x3000u, a.value32);
}

// With no handle current the reference's target cannot be made: no address,
// and nothing thrown to the engine.
TEST_F(TreeEntriesTest, ResultAddressPossibleWithoutACurrentHandle) {
    poke(0x1000, {0, 0, 0x20, 0});
    EXPR_INT_REP* r = validated("*(int*&*)0x1000");
    HandleState::makeCurrent(nullptr);
    EXPECT_EQ(0, DbgResultAddressPossible(r, kContext));
}

}  // namespace
