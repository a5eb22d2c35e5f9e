// Validation, test and evaluation through the entry points over a scripted
// engine: a bare unit context where every name search finds nothing.
// Constant expressions run on the real run time and are compared with what
// the compiler that builds this test computes (so the target build checks
// them on PowerPC); the codes and messages of each kind of failure.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/validation_entry.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/services/tests/scripted_engine.h"
#include "evaluator/types/tests/scope_engine.h"
#include "evaluator/types/type_item.h"

namespace {

using scripted::script;

CONTEXT_INFO* const kContext = reinterpret_cast<CONTEXT_INFO*>(0x1000);
const std::uint16_t kNotFound = 8;

class ValidationEntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DBG2_SERVICE_FUNCTIONS& t = scripted::table();
        ASSERT_EQ(1, DbgInitialize(&t));
    }
    static void TearDownTestSuite() { DbgTerminateRunTime(); }

    ValidationEntryTest() {
        script().traceOn = 0;
        script().word = 1;  // a unit's context of a 32-bit process
        script().rc[17] = kNotFound;
        script().rc[18] = kNotFound;
        script().rc[19] = kNotFound;
        script().rc[28] = kNotFound;
        script().rc[31] = kNotFound;
    }
    ~ValidationEntryTest() override {
        for (EXPR_INT_REP* h : handles) DbgFreeExprIntRep(h);
    }

    EXPR_INT_REP* handle(const std::string& text, unsigned language = 2) {
        EXPR_INT_REP* h = nullptr;
        EXPECT_EQ(0, DbgBuildExprIntRep(reinterpret_cast<unsigned char*>(const_cast<char*>(text.c_str())), kContext,
                                        language, 0, &h));
        handles.push_back(h);
        return h;
    }
    // The validation code and the message part of the extended error text.
    std::string check(const std::string& text, unsigned language = 2) {
        EXPR_INT_REP* h = handle(text, language);
        TYPE_RESULT_INFO* result = nullptr;
        const UBYTE2 rc = DbgValidateExpr(h, kContext, &result);
        std::string message = "-";
        if (rc != 2) {
            const std::string all = reinterpret_cast<const char*>(DbgExtendedErrorInfo(h, nullptr));
            message = all.substr(all.find("\n\n") + 2);
        } else {
            lastType = reinterpret_cast<StackItem*>(result)->type().demangledTypeName();
        }
        DbgFreeTypeResultInfo(result);
        return std::to_string(rc) + " " + message;
    }
    // The validated type's name, or the validation code.
    std::string typeOf(const std::string& text) {
        const std::string c = check(text);
        return c == "2 -" ? lastType : c;
    }
    UBYTE2 test(const std::string& text) {
        EXPR_INT_REP* h = handle(text);
        TYPE_RESULT_INFO* result = nullptr;
        const UBYTE2 rc = DbgValidateExpr(h, kContext, &result);
        if (rc != 2) return 1000 + rc;
        const UBYTE2 answer = DbgTestExpr(h, kContext);
        DbgFreeTypeResultInfo(result);
        return answer;
    }
    // The evaluation code; the value's item in value (freed with the test).
    UBYTE2 evaluate(const std::string& text, StackItem** value = nullptr) {
        EXPR_INT_REP* h = handle(text);
        TYPE_RESULT_INFO* result = nullptr;
        const UBYTE2 rc = DbgValidateExpr(h, kContext, &result);
        if (rc != 2) return 1000 + rc;
        EVAL_RESULT_INFO* item = nullptr;
        UBYTE1* source = nullptr;
        const UBYTE2 answer = DbgEvaluateExpr(h, kContext, &item, &source);
        EXPECT_STREQ(text.c_str(), reinterpret_cast<const char*>(source));
        // Freed in either order: the handle forgets its validation result.
        DbgFreeTypeResultInfo(result);
        if (value != nullptr) *value = reinterpret_cast<StackItem*>(item);
        items.push_back(reinterpret_cast<StackItem*>(item));
        return answer;
    }

    void TearDown() override {
        for (StackItem* i : items) DbgFreeEvalResultInfo(reinterpret_cast<EVAL_RESULT_INFO*>(i));
    }

    std::vector<EXPR_INT_REP*> handles;
    std::vector<StackItem*> items;
    std::string lastType;
};

struct Constant {
    const char* text;
    long long value;
    bool isUnsigned;
};
#define S(e) Constant{#e, static_cast<long long>(e), false}
#define UN(e) Constant{#e, static_cast<long long>(e), true}

// Each "(E) == V" tests true, V as this compiler computes E.
TEST_F(ValidationEntryTest, ConstantExpressionsAgreeWithTheCompiler) {
    const Constant cases[] = {
        S(1 + 2 * 3),   S(7 / 2),        S(-7 / 2),       S(-7 % 3),          S(1 << 10),          S(-16 >> 2),
        S(~5),          S(!0),           S(!7),           S(3 ^ 5),           S(6 & 3),            S(6 | 3),
        S(1 < 2),       S(2 <= 1),       S(3 == 3),       S(3 != 3),          S(0 && 1 / 0),       S(1 || 1 / 0),
        S(1 ? 5 : 6),   S(0 ? 5 : 6),    S((1, 2)),       S((char)300),       S((signed char)200), S((short)70000),
        S((unsigned char)-1), S((int)3.99), S((int)-3.99), S((long long)1e18), S('a'),            S('a' + 1),
        S((bool)0.5),   S(0.5 && 1),     S((bool)2),      S(-1 < 1u),         UN((unsigned)-1 + (unsigned)0),         UN((unsigned)-2 / 2),
        UN((unsigned)0xFFFFFFFF + (unsigned)1), S(2147483647 + 1LL), UN(~0ull >> 1), S(010 + 0x10), S((int)(2.5 * 4)),
        S((unsigned short)65535 + 1), S((char)'a' == 97), S(10 - 3 - 2), S(2 * 3 % 4), S(1.5 < 2),
        S(sizeof(int)), S(sizeof(char)), S(sizeof(short)), S(sizeof(long long)), S(sizeof(double)),
        // A shift promotes its operands one by one: the left one's type is the result's.
        Constant{"(signed char)-1 << 3u", -8, false}, S((unsigned char)200 >> 1ull), S((short)-64 >> 2u), UN((unsigned)1 << 31),
        S((long long)1 << 40), S(-1 >> 1u),
        S((signed char)-1 < 0), S(-(unsigned char)1), S(+(short)-3), S((int)(1.0 / 4 * 8)),
    };
    for (const Constant& c : cases) {
        SCOPED_TRACE(c.text);
        char value[64];
        if (c.isUnsigned) std::snprintf(value, sizeof value, "%lluu", static_cast<unsigned long long>(c.value));
        else std::snprintf(value, sizeof value, "(%lld)", c.value);
        EXPECT_EQ(8, test(std::string("(") + c.text + ") == " + value)) << value;
        StackItem* v = nullptr;
        ASSERT_EQ(32, evaluate(c.text, &v));
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(c.value, c.isUnsigned ? static_cast<long long>(v->asUnsigned()) : static_cast<long long>(v->asSigned()));
    }
}

TEST_F(ValidationEntryTest, TypesOfConstants) {
    const std::pair<const char*, const char*> cases[] = {
        // The run time's names; char is unsigned on PowerPC.
        {"1", "long long"},          {"1u", "unsigned long long"}, {"1.5", "long double"},  {"1 < 2", "boolean"},
        {"!1", "boolean"},           {"1 && 2", "boolean"},        {"(char)1", "unsigned char"},
        {"(short)1 + (short)1", "int"}, {"(signed char)1", "signed char"}, {"'a'", "unsigned char"},
        {"(float)1", "float"},       {"sizeof(int)", "unsigned int"},
        // A pointer to an array of three int, and an array of three pointers.
        {"(int (*)[3])0", "int[3]*"}, {"(int *[3])0", "int*[3]"}, {"\"ab\"", "unsigned char*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, typeOf(c.first));
    }
}

TEST_F(ValidationEntryTest, CodesAndMessages) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 +", "3 Syntax error: the expression is incomplete."},
        {"1 + )", "3 Syntax error at ')'."},
        {"(1 2 +", "3 Syntax error: the expression is incomplete."},
        {"1 ? 2", "3 Syntax error: the expression is incomplete."},
        {"1 2 3 )", "3 Syntax error at ')'."},
        {"nothing", "6 Cannot find the symbol 'nothing'."},
        {"(void)0", "7 An expression may not return a value of type void."},
        {"*1", "3 Syntax error: the expression is not a pointer."},
        {"typeid(1)", "3 Unsupported operator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string got = check(c.first);
        EXPECT_EQ(c.second, got);
    }
    // A literal too long for one instruction is a literal error; a huge or
    // deep text is refused quickly.
    EXPECT_EQ("3", check(std::string(5000, '7')).substr(0, 1));
    EXPECT_EQ("3", check("\"" + std::string(5000, 'x') + "\"").substr(0, 1));
    EXPECT_EQ("3", check(std::string(100000, '(') + "1" + std::string(100000, ')')).substr(0, 1));
    EXPECT_EQ("3", check("'ab").substr(0, 1));
    // A language that is neither C nor C++.
    EXPECT_EQ("7", check("1", 3).substr(0, 1));
    // A null context leaves the handle's message as it was.
    EXPR_INT_REP* h = handle("1");
    TYPE_RESULT_INFO* result = nullptr;
    EXPECT_EQ(7, DbgValidateExpr(h, nullptr, &result));
    EXPECT_EQ(nullptr, result);
    EXPECT_EQ(7, DbgValidateExpr(h, kContext, nullptr));
    // Test and evaluation of a handle never validated fail.
    EXPECT_EQ(11, DbgTestExpr(h, kContext));
    EVAL_RESULT_INFO* item = nullptr;
    UBYTE1* text = nullptr;
    EXPECT_EQ(33, DbgEvaluateExpr(h, kContext, &item, &text));
    EXPECT_EQ(nullptr, item);
    EXPECT_EQ(33, DbgEvaluateExpr(h, kContext, nullptr, &text));
    EXPECT_EQ(11, DbgTestExpr(nullptr, kContext));
}

TEST_F(ValidationEntryTest, TestAndEvaluationCodes) {
    EXPECT_EQ(9, test("0"));
    EXPECT_EQ(8, test("1"));
    EXPECT_EQ(12, test("1 / (1 - 1)"));
    EXPECT_EQ(35, evaluate("1 / (1 - 1)"));
    EXPECT_EQ(35, evaluate("5 % (2 - 2)"));
    // Folding a division by zero refuses at validation, as does a shift by
    // the whole width.
    EXPECT_EQ(1003, evaluate("(int [1 / 0])0"));
    EXPECT_EQ(1003, evaluate("(int [(int)1 << 40])0"));
    // No array of a negative size; the bound folds at its C type.
    EXPECT_EQ(1003, evaluate("(int [-1])0"));
    EXPECT_EQ("int[2]", typeOf("*(int (*)[(unsigned char)258])0"));
    // An assignment compiles, and its store is refused when it runs.
    EXPECT_EQ(34, evaluate("*(int *)0 = 1"));
    EXPECT_EQ(10, test("*(int *)0 = 1"));
    // A compound assignment reads the target first: address 0 cannot be read.
    EXPECT_EQ(11, test("*(int *)0 += 1"));
    // Increments never store: ++ gives the value plus one.
    StackItem* v = nullptr;
    ASSERT_EQ(32, evaluate("++(int)4", &v));
    EXPECT_EQ(5, v->asSigned());
}

TEST_F(ValidationEntryTest, ValidatingTwiceAndFreeingInEitherOrder) {
    EXPR_INT_REP* h = handle("2 + 3");
    TYPE_RESULT_INFO* first = nullptr;
    TYPE_RESULT_INFO* second = nullptr;
    ASSERT_EQ(2, DbgValidateExpr(h, kContext, &first));
    ASSERT_EQ(2, DbgValidateExpr(h, kContext, &second));
    DbgFreeTypeResultInfo(second);  // the handle's own result freed first
    EXPECT_EQ(11, DbgTestExpr(h, kContext));
    DbgFreeTypeResultInfo(first);
    ASSERT_EQ(2, DbgValidateExpr(h, kContext, &first));
    EXPECT_EQ(8, DbgTestExpr(h, kContext));
    EXPR_INT_REP* other = handle("1");
    TYPE_RESULT_INFO* kept = nullptr;
    ASSERT_EQ(2, DbgValidateExpr(other, kContext, &kept));
    DbgFreeExprIntRep(other);  // the handle first, then its result
    handles.pop_back();
    DbgFreeTypeResultInfo(kept);
    DbgFreeTypeResultInfo(first);
}

// A value of another type than the validated one: an unsuffixed floating
// literal is long double at analysis and double at run time, so its value
// is converted, and with tracing on the four warning lines say so.
TEST_F(ValidationEntryTest, AValueOfAnotherTypeIsConvertedToTheValidatedOne) {
    const auto warnings = [] {
        std::vector<std::string> found;
        for (const std::string& line : script().lines)
            for (const char* mark : {"*** WARNING ***", "Expression = ", "Validation result type = ",
                                     "Evaluation result type = "})
                if (line.find("DbgEvaluateExpr(2") != std::string::npos && line.find(mark) != std::string::npos)
                    found.push_back(line.substr(line.find("DbgEvaluateExpr(2")));
        return found;
    };
    script().traceOn = 1;
    script().lines.clear();
    StackItem* v = nullptr;
    ASSERT_EQ(32, evaluate("1.5 * 3", &v));
    EXPECT_EQ(std::string("long double"), v->type().demangledTypeName());
    EXPECT_EQ(16u, v->size());
    const std::vector<std::string> expected = {
        "DbgEvaluateExpr(230): *** WARNING *** Type of result from evaluation does not match type of result from "
        "validation",
        "DbgEvaluateExpr(232): Expression = 1.5 * 3",
        "DbgEvaluateExpr(234): Validation result type = \"long double\" = [138]",
        "DbgEvaluateExpr(236): Evaluation result type = \"double\" = [137]"};
    EXPECT_EQ(expected, warnings()) << ::testing::PrintToString(script().lines);
    EXPECT_EQ(8, test("(1.5 * 3) == 4.5"));
    // A value of the validated type is handed out as it is, without a word.
    script().lines.clear();
    ASSERT_EQ(32, evaluate("(double)1.5", &v));
    EXPECT_EQ(std::string("double"), v->type().demangledTypeName());
    EXPECT_TRUE(warnings().empty());
    script().traceOn = 0;
}

// The unit U holds the function F, stopped in its frame; its automatic
// "gone" lies in no frame, the static "partial" has no location.
class ValidationEntryFramesTest : public ValidationEntryTest {
protected:
    ValidationEntryFramesTest() : saved_(SVC::_serviceFunctions) {
        Contexts::install();
        Contexts& c = Contexts::the();
        c.type = {{kContext, 2}, {U, 1}};
        c.up = {{kContext, {U, 1}}};
        c.frames = {Contexts::frame(kContext, 0x1000)};
        SYMBOL_ENTRY& here = Contexts::declare("here", SE_AUTO, kContext, kContext);
        here.body.autoVariable.frameOffsetLow = 8;
        here.body.autoVariable.type = _TYPE_INDEX(nullptr, 130);
        Contexts::declare("gone", SE_AUTO, kContext, nullptr).body.autoVariable.type = _TYPE_INDEX(nullptr, 130);
        SYMBOL_ENTRY& partial = Contexts::declare("partial", SE_STATIC, U, nullptr);
        partial.flags = SYMBOL_ENTRY::kNoLocation;
        partial.body.staticVariable.type = _TYPE_INDEX(nullptr, 130);
        scripted::poke(0x1008, {0, 0, 0, 42});
    }
    ~ValidationEntryFramesTest() override {
        script().memory.clear();
        SVC::_serviceFunctions = saved_;
    }

    CONTEXT_INFO* const U = Contexts::at(5);

private:
    DBG2_SERVICE_FUNCTIONS saved_;
};

TEST_F(ValidationEntryFramesTest, StorageNotAllocatedAndIncompleteSymbols) {
    StackItem* v = nullptr;
    ASSERT_EQ(32, evaluate("here + 1", &v));
    EXPECT_EQ(43, v->asSigned());
    EXPECT_EQ(8, test("here"));
    // An automatic of no frame: a null value handed out with 36, test 13;
    // whatever the expression does with it.
    for (const char* text : {"gone", "gone + 1", "here + gone", "-gone * 2", "gone / 0"}) {
        SCOPED_TRACE(text);
        v = nullptr;
        ASSERT_EQ(36, evaluate(text, &v));
        ASSERT_NE(nullptr, v);
        EXPECT_NE(nullptr, dynamic_cast<StackItemNull*>(v));
        EXPECT_EQ(0u, v->size());
        EXPECT_EQ(13, test(text));
    }
    // Division by zero before the load: 35, nothing handed out.
    v = reinterpret_cast<StackItem*>(1);
    EXPECT_EQ(35, evaluate("here / 0 + gone", &v));
    EXPECT_EQ(nullptr, v);
    // The flag lasts one evaluation: the next one of the handle answers its own code.
    EXPR_INT_REP* h = handle("here");
    TYPE_RESULT_INFO* result = nullptr;
    ASSERT_EQ(2, DbgValidateExpr(h, kContext, &result));
    EXPR_INT_REP* g = handle("gone");
    TYPE_RESULT_INFO* other = nullptr;
    ASSERT_EQ(2, DbgValidateExpr(g, kContext, &other));
    EXPECT_EQ(13, DbgTestExpr(g, kContext));
    EXPECT_EQ(8, DbgTestExpr(h, kContext));
    EXPECT_EQ(13, DbgTestExpr(g, kContext));
    EXPECT_EQ(8, DbgTestExpr(h, kContext));
    DbgFreeTypeResultInfo(result);
    DbgFreeTypeResultInfo(other);
    // A static without a location: 73 to evaluate, 11 to test.
    v = reinterpret_cast<StackItem*>(1);
    EXPECT_EQ(73, evaluate("partial", &v));
    EXPECT_EQ(nullptr, v);
    EXPECT_EQ(73, evaluate("partial + here", &v));
    EXPECT_EQ(11, test("partial"));
}

}  // namespace
