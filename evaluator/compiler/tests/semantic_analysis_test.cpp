// Semantic analysis over a scripted debuggee: the type of each expression
// and the conversions put into its tree, the refusals and their codes, the
// side-effect checks, and integral constant folding against the values the
// target's C compiler computes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/ee_token.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/preprocessor.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

namespace {

using TD = EE_TypeDescriptor;
using U = EE_UnaryExpression;
using B = EE_BinaryExpression;
using X = EE_Expression;
using EV = EE_ExpressionEvaluator;
using world::World;

std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

class SemanticAnalysisTest : public ::testing::Test {
protected:
    SemanticAnalysisTest() {
        const ScopeItem* file = w.fileScope();
        auto var = [&](const char* name, const TypeItem* type) { w.variable(file, name, type); };
        for (const auto& v : std::initializer_list<std::pair<const char*, TypeKind>>{
                 {"b", t_bool},           {"c", t_char},           {"s", t_signedShortInt},
                 {"us", t_unsignedShortInt}, {"i", t_signedInt},   {"u", t_unsignedInt},
                 {"ll", t_signedLongLongInt}, {"ull", t_unsignedLongLongInt}, {"f", t_float},
                 {"d", t_double},         {"ld", t_longDouble},    {"cf", t_complexFloat},
                 {"cd", t_complexDouble}, {"cld", t_complexLongDouble}, {"wc", t_wchar_t}}) {
            var(v.first, w.predefined(v.second));
        }
        // The run time classifies a debuggee's int and unsigned int long.
        var("li", w.predefined(t_signedLongInt));
        var("lu", w.predefined(t_unsignedLongInt));
        // A long twice their size, as in a 64-bit debuggee.
        var("l8", w.type(t_signedLongInt, "long", 8));
        var("lu8", w.type(t_unsignedLongInt, "unsigned long", 8));
        var("e", w.type(t_enum, "E", 4, w.predefined(t_unsignedChar)));
        const TypeItem* intType = w.predefined(t_signedInt);
        const TypeItem* pointer = w.type(t_pointer, "int *", 4, intType);
        var("p", pointer);
        var("q", pointer);
        var("vp", w.type(t_pointer, "void *", 4, w.predefined(t_void)));
        var("a", w.type(t_array, "int [3]", 12, intType));
        var("r", w.type(t_reference, "int &", 4, intType));
        const TypeItem* s1 = w.classType("S", file);
        classS = s1;
        w.variable(World::of(s1).scope, "x", intType);
        w.variable(World::of(s1).scope, "arr", w.type(t_array, "int [2]", 8, intType));
        method = w.memberFunction(file, s1);
        var("st", s1);
        var("sp", w.type(t_pointer, "S *", 4, s1));
        var("st2", s1);
        const TypeItem* fn = w.function(intType, {intType, w.predefined(t_double)});
        var("fn", fn);
        const TypeItem* fe = w.function(intType, {intType});
        World::of(fe).function.flag = 1;
        var("fe", fe);
        // A function taking a pointer to a function like fn, and one unlike it.
        var("takes", w.function(intType, {w.type(t_pointer, "int (*)(int, double)", 4, fn)}));
        var("other", w.function(intType, {w.predefined(t_double), intType}));
    }

    X& name(const char* n) {
        EE_String text(n);
        EE_Name* found = services.lookup(text, nullptr, 0);
        if (found == nullptr) throw std::string("no name ") + n;
        return services.createNameExpression(*found);
    }
    X& lit(const char* text) {
        texts.emplace_back(text);
        std::vector<EE_Token> tokens(std::strlen(text) + 1);
        unsigned count = 0;
        Preprocessor(services, texts.back().c_str()).preprocess(tokens.data(), count);
        return services.createLiteralExpression(*services.findOrCreateLiteralValue(tokens[0]));
    }
    X& un(U::Kind k, X& x) { return services.createUnaryExpression(k, x); }
    X& bin(B::Kind k, X& l, X& r) { return services.createBinaryExpression(k, l, r); }
    X& cast(TD& t, X& x) { return services.createCastExpression(EE_CastExpression::k_cCast, t, x); }
    X& paren(X& x) { return services.createParenthesesExpression(x); }
    X& cond(X& c, X& x, X& y) { return services.createConditionalExpression(c, x, y); }
    X& call(X& f, std::initializer_list<X*> arguments) {
        EE_Parameter* list = nullptr;  // last argument first
        for (X* a : arguments) list = &services.createParameter(*a, list);
        return services.createFunctionCallExpression(f, list);
    }
    TD& type(TypeKind k) { return services.findOrCreatePredefinedTypeDescriptor(
                                 EE_VxruiTypeDescriptorTable::typeDescriptorKind(k), 0); }

    // "TYPE : TREE", or the refusal.
    std::string analyzed(const std::function<X&()>& build, EV::LoadContext context = EV::c_wholeValue) {
        try {
            X& tree = build();
            X& result = evaluator.analyze(tree, context);
            if (!result.isAnalyzed()) return "not analysed";
            TD* t = result.typeDescriptor();
            return (t != nullptr ? str(t->signature()) : std::string("untyped")) + " : " + str(result.signature(1));
        } catch (const EE_Exception& e) {
            return "code " + std::to_string(e.code()) + (e.node() != nullptr ? " at " + str(e.node()->signature(1)) : "");
        } catch (const EE_ParseException& e) {
            return "parse " + std::to_string(e.kind);
        }
    }
    std::string folded(const std::function<X&()>& build) {
        try {
            return std::to_string(services.computeIntegralConstant(build()));
        } catch (const EE_Exception& e) {
            return "code " + std::to_string(e.code());
        }
    }

    // A member of S, as the parser binds it after . or ->.
    EE_Name& member(EE_VxruiServices& in, const char* n) {
        EE_String text(n);
        EE_Name* found = in.lookup(text, &in.findOrCreateDeclarationStore(World::of(classS).scope), 0);
        if (found == nullptr) throw std::string("no member ") + n;
        return *found;
    }
    X& dot(X& object, const char* n) { return services.createMemberExpression(EE_MemberExpression::k_dot, object, member(services, n)); }
    X& arrow(X& object, const char* n) {
        return services.createMemberExpression(EE_MemberExpression::k_arrow, object, member(services, n));
    }

    World w;
    const TypeItem* classS = nullptr;
    const ScopeItem* method = nullptr;
    EE_VxruiServices services{w.fileScope(), w.fileScope()};
    EV evaluator{services};
    std::vector<std::string> texts;
};

struct Case {
    const char* what;
    std::function<X&()> build;
    const char* expected;
};

TEST_F(SemanticAnalysisTest, TypesAndConversions) {
    auto n = [&](const char* s) -> X& { return name(s); };
    auto l = [&](const char* s) -> X& { return lit(s); };
    const Case cases[] = {
        // Literals: integers are long long, an unsuffixed floating literal long double.
        {"1 + 2", [&]() -> X& { return bin(B::k_add, l("1"), l("2")); }, "long long : 1+2"},
        {"1u", [&]() -> X& { return l("1u"); }, "unsigned long long : 1u"},
        {"2.0", [&]() -> X& { return l("2.0"); }, "long double : 2.0"},
        {"'a'", [&]() -> X& { return l("'a'"); }, "char : "},
        {"\"ab\"", [&]() -> X& { return l("\"ab\""); }, "char * : \"ab\""},
        // Promotion: the small integers to int, an enumeration to its own
        // underlying type and no further.
        {"us + us", [&]() -> X& { return bin(B::k_add, n("us"), n("us")); },
         "int : (int) (us)+(int) (us)"},
        {"e + i", [&]() -> X& { return bin(B::k_add, n("e"), n("i")); },
         "unsigned char : (unsigned char) (e)+i"},
        {"-c", [&]() -> X& { return un(U::k_negate, n("c")); }, "int : -(int) (c)"},
        {"~s", [&]() -> X& { return un(U::k_complement, n("s")); }, "int : ~(int) (s)"},
        {"!d", [&]() -> X& { return un(U::k_not, n("d")); }, "bool : !d"},
        // The usual arithmetic conversions.
        {"i + u", [&]() -> X& { return bin(B::k_add, n("i"), n("u")); }, "unsigned int : (unsigned int) (i)+u"},
        {"i + lu", [&]() -> X& { return bin(B::k_add, n("i"), n("lu")); },
         "unsigned long : (unsigned long) (i)+lu"},
        {"u + li: long as int", [&]() -> X& { return bin(B::k_add, n("u"), n("li")); },
         "unsigned long : (unsigned long) (u)+(unsigned long) (li)"},
        {"i + ll", [&]() -> X& { return bin(B::k_add, n("i"), n("ll")); }, "long long : (long long) (i)+ll"},
        {"ll + ull", [&]() -> X& { return bin(B::k_add, n("ll"), n("ull")); },
         "unsigned long long : (unsigned long long) (ll)+ull"},
        {"ull * f", [&]() -> X& { return bin(B::k_multiply, n("ull"), n("f")); }, "float : (float) (ull)*f"},
        {"f / d", [&]() -> X& { return bin(B::k_divide, n("f"), n("d")); }, "double : (double) (f)/d"},
        {"c ? 1 : 2.0", [&]() -> X& { return cond(n("c"), l("1"), l("2.0")); },
         "long double : (bool) ((int) (c)) ? (long double) (1) : 2.0"},
        // Complex operands.
        {"d + cf", [&]() -> X& { return bin(B::k_add, n("d"), n("cf")); },
         "complex double : (complex double) (d)+(complex double) (cf)"},
        {"i + cf", [&]() -> X& { return bin(B::k_add, n("i"), n("cf")); },
         "complex float : (complex float) (i)+cf"},
        {"cf * d keeps the imaginary part", [&]() -> X& { return bin(B::k_multiply, n("cf"), n("d")); },
         "complex double : (complex double) (cf)*(complex double) (d)"},
        {"cd + f", [&]() -> X& { return bin(B::k_add, n("cd"), n("f")); }, "complex double : cd+(complex double) (f)"},
        {"__I * 2.0", [&]() -> X& { return bin(B::k_multiply, services.createImaginaryExpression(), l("2.0")); },
         "complex long double : (complex long double) (__I)*(complex long double) (2.0)"},
        {"creal(cd)", [&]() -> X& { return un(U::k_creal, n("cd")); }, "double : creal(cd)"},
        {"cimag(cf)", [&]() -> X& { return un(U::k_cimag, n("cf")); }, "float : cimag(cf)"},
        {"cf == cd", [&]() -> X& { return bin(B::k_equal, n("cf"), n("cd")); },
         "bool : (complex double) (cf)==cd"},
        // Pointers.
        {"p + 1", [&]() -> X& { return bin(B::k_add, n("p"), l("1")); }, "int * : p+1"},
        {"1 + p", [&]() -> X& { return bin(B::k_add, l("1"), n("p")); }, "int * : p+1"},
        {"p + c", [&]() -> X& { return bin(B::k_add, n("p"), n("c")); }, "int * : p+(int) (c)"},
        {"p - q", [&]() -> X& { return bin(B::k_subtract, n("p"), n("q")); }, "int : p-q"},
        {"p == 0", [&]() -> X& { return bin(B::k_equal, n("p"), l("0")); }, "bool : p==(int *) (0)"},
        {"p < vp", [&]() -> X& { return bin(B::k_less, n("p"), n("vp")); }, "bool : (void *) (p)<(int *) (vp)"},
        {"p && i", [&]() -> X& { return bin(B::k_logicalAnd, n("p"), n("i")); }, "bool : p&&(bool) (i)"},
        {"*p", [&]() -> X& { return un(U::k_dereference, n("p")); }, "int : *(p)"},
        {"a[1]", [&]() -> X& { return bin(B::k_subscript, n("a"), l("1")); }, "int : a[1]"},
        {"1[a]", [&]() -> X& { return bin(B::k_subscript, l("1"), n("a")); }, "int : a[1]"},
        {"c ? p : 0", [&]() -> X& { return cond(n("c"), n("p"), l("0")); },
         "int * : (bool) ((int) (c)) ? p : (int *) (0)"},
        // Arrays decay as operands, not at the top.
        {"a", [&]() -> X& { return n("a"); }, "int [3] : a"},
        {"a + 1", [&]() -> X& { return bin(B::k_add, n("a"), l("1")); }, "int * : a+1"},
        {"&a", [&]() -> X& { return un(U::k_addressOf, n("a")); }, "int * : (int *) (a)"},
        {"&i", [&]() -> X& { return un(U::k_addressOf, n("i")); }, "int * : &i"},
        {"&r", [&]() -> X& { return un(U::k_addressOf, n("r")); }, "int * : &r"},
        {"r", [&]() -> X& { return n("r"); }, "int & : r"},
        {"r + 1", [&]() -> X& { return bin(B::k_add, n("r"), l("1")); }, "long long : (long long) (r)+1"},
        // sizeof.
        {"sizeof a", [&]() -> X& { return un(U::k_sizeof, paren(n("a"))); }, "unsigned int : sizeof(a)"},
        {"sizeof(int)", [&]() -> X& { return services.createSizeofTypeExpression(type(t_signedInt)); },
         "unsigned int : sizeof(int)"},
        // Side effects only where they cannot change what is tested.
        {"i || u++", [&]() -> X& { return bin(B::k_logicalOr, n("i"), un(U::k_postIncrement, n("u"))); },
         "bool : (bool) (i)||(bool) (u++)"},
        {"++i", [&]() -> X& { return un(U::k_preIncrement, n("i")); }, "int : ++i"},
        {"i = 2", [&]() -> X& { return bin(B::k_assign, paren(n("i")), l("2")); }, "int : i2"},
        {"i, d", [&]() -> X& { return bin(B::k_comma, n("i"), n("d")); }, "double : id"},
        {"\"a\" \"b\"", [&]() -> X& { return bin(B::k_concatenate, l("\"a\""), l("\"b\"")); },
         "char * : \"a\"\"b\""},
        // Calls: arguments converted to their parameters; the function's type.
        // (Argument lists are written out last argument first.)
        {"fn(c, 1)", [&]() -> X& { return call(n("fn"), {&n("c"), &l("1")}); },
         "int : fn((double) (1), (int) (c))"},
        {"fe(1, c, f)", [&]() -> X& { return call(n("fe"), {&l("1"), &n("c"), &n("f")}); },
         "int : fe(f, (int) (c), (int) (1))"},
        {"takes(fn)", [&]() -> X& { return call(n("takes"), {&n("fn")}); }, "int : takes(fn)"},
        {"fn(1, 2) + c", [&]() -> X& { return bin(B::k_add, call(n("fn"), {&l("1"), &l("2")}), n("c")); },
         "int : fn((double) (2), (int) (1))+(int) (c)"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.expected, analyzed(k.build)) << k.what;
}

TEST_F(SemanticAnalysisTest, MixedSignednessConvertsToUnsigned) {
    auto n = [&](const char* s) -> X& { return name(s); };
    const Case cases[] = {
        // Debuggee int against unsigned int: both reach analysis as the long kinds.
        {"li < lu", [&]() -> X& { return bin(B::k_less, n("li"), n("lu")); }, "bool : (unsigned long) (li)<lu"},
        {"lu < li", [&]() -> X& { return bin(B::k_less, n("lu"), n("li")); }, "bool : lu<(unsigned long) (li)"},
        {"li * lu", [&]() -> X& { return bin(B::k_multiply, n("li"), n("lu")); },
         "unsigned long : (unsigned long) (li)*lu"},
        // Other equal ranks, as the table has them.
        {"i < u", [&]() -> X& { return bin(B::k_less, n("i"), n("u")); }, "bool : (unsigned int) (i)<u"},
        {"ll < ull", [&]() -> X& { return bin(B::k_less, n("ll"), n("ull")); },
         "bool : (unsigned long long) (ll)<ull"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.expected, analyzed(k.build)) << k.what;
    // The converted operand has the unsigned operand's type, 4 bytes here.
    X& tree = bin(B::k_less, name("li"), name("lu"));
    EE_BinaryExpression& compared = *evaluator.analyze(tree).asBinaryExpression();
    EXPECT_EQ(compared.right().typeDescriptor(), compared.left().typeDescriptor());
}

TEST_F(SemanticAnalysisTest, MembersThisAndCasts) {
    TD& s = services.findOrCreateTypeDescriptor(classS);
    TD& intType = type(t_signedInt);
    const Case cases[] = {
        {"st.x", [&]() -> X& { return dot(name("st"), "x"); }, "int : (st).::S::x"},
        {"sp->x", [&]() -> X& { return arrow(name("sp"), "x"); }, "int : sp->::S::x"},
        {"st.arr", [&]() -> X& { return dot(name("st"), "arr"); }, "int [2] : (st).::S::arr"},
        {"st.arr + 1", [&]() -> X& { return bin(B::k_add, dot(name("st"), "arr"), lit("1")); },
         "int * : (st).::S::arr+1"},
        {"&st.arr", [&]() -> X& { return un(U::k_addressOf, dot(name("st"), "arr")); }, "int * : (int *) ((st).::S::arr)"},
        {"&st.x", [&]() -> X& { return un(U::k_addressOf, dot(name("st"), "x")); }, "int * : &(st).::S::x"},
        {"1 .x", [&]() -> X& { return dot(lit("1"), "x"); }, "code 2 at 1"},
        {"(S) st", [&]() -> X& { return cast(s, name("st")); }, "::S : (::S) (st)"},
        {"(S) 1", [&]() -> X& { return cast(s, lit("1")); }, "code 2 at 1"},
        {"(int) d", [&]() -> X& { return cast(intType, name("d")); }, "int : (int) (d)"},
        {"(int) a", [&]() -> X& { return cast(intType, name("a")); }, "int : (int) (a)"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.expected, analyzed(k.build)) << k.what;

    // Inside a member function of S: this, and members without an object.
    EE_VxruiServices inside(method, w.fileScope());
    EV ev(inside);
    auto there = [&](X& tree, EV::LoadContext context = EV::c_wholeValue) -> std::string {
        try {
            X& result = ev.analyze(tree, context);
            return str(result.typeDescriptor()->signature()) + " : " + str(result.signature(1));
        } catch (const EE_Exception& e) {
            return "code " + std::to_string(e.code());
        }
    };
    EXPECT_EQ("::S * : this", there(inside.createThisExpression()));
    EXPECT_EQ("::S * : this", there(inside.createThisExpression(), EV::c_value));
    EXPECT_EQ("code 2", there(inside.createUnaryExpression(U::k_addressOf, inside.createThisExpression())));
    EXPECT_EQ("int : this->::S::x",
              there(inside.createMemberExpression(EE_MemberExpression::k_arrow, inside.createThisExpression(),
                                                  member(inside, "x"))));
    EE_String x("x");
    EE_Name& bare = *inside.lookup(x, nullptr, 0);
    ASSERT_NE(nullptr, bare.memberLookupChain());
    X& name = inside.createNameExpression(bare);
    // The class where the lookup started has its type.
    EE_Declaration& owner = *bare.memberLookupChain()->store->name()->declaration();
    EXPECT_EQ("int : ::S::x", there(name));
    ASSERT_NE(nullptr, owner.typeDescriptor());
    EXPECT_EQ(TD::k_class, owner.typeDescriptor()->kind());
}

// A long larger than the unsigned long it meets, as a 64-bit debuggee's
// long against its unsigned int: the unsigned side converts.  The first
// long descriptor of a build decides the size of long.
TEST_F(SemanticAnalysisTest, LargerSignedSideTakesTheUnsigned) {
    EXPECT_EQ("bool : l8<(long) (lu)", analyzed([&]() -> X& { return bin(B::k_less, name("l8"), name("lu")); }));
    EXPECT_EQ(8u, services.sizeOfLongInt());
    EXPECT_EQ("long : (long) (lu)+l8", analyzed([&]() -> X& { return bin(B::k_add, name("lu"), name("l8")); }));
    // A shift promotes each operand alone; the left one types the result.
    EXPECT_EQ("int : (int) (c)<<ull", analyzed([&]() -> X& { return bin(B::k_shiftLeft, name("c"), name("ull")); }));
    EXPECT_EQ("unsigned long long : ull>>(int) (s)",
              analyzed([&]() -> X& { return bin(B::k_shiftRight, name("ull"), name("s")); }));
    // Long no longer as int: an unsigned int meets a long that holds it.
    EXPECT_EQ("long : (long) (u)+l8", analyzed([&]() -> X& { return bin(B::k_add, name("u"), name("l8")); }));
}

// A long long against a 64-bit debuggee's 8-byte unsigned long: neither
// holds the other's values, so both become unsigned long long, as in C
// (the 4-byte unsigned long of a 32-bit debuggee, which converts to long
// long, is in the probe's fixtures at both widths).
TEST_F(SemanticAnalysisTest, LongLongAgainstAnEightByteUnsignedLong) {
    EXPECT_EQ("bool : (unsigned long long) (ll)<(unsigned long long) (lu8)",
              analyzed([&]() -> X& { return bin(B::k_less, name("ll"), name("lu8")); }));
    EXPECT_EQ("unsigned long long : (unsigned long long) (lu8)+(unsigned long long) (ll)",
              analyzed([&]() -> X& { return bin(B::k_add, name("lu8"), name("ll")); }));
}

TEST_F(SemanticAnalysisTest, Refusals) {
    auto n = [&](const char* s) -> X& { return name(s); };
    auto l = [&](const char* s) -> X& { return lit(s); };
    const Case cases[] = {
        {"1 - p", [&]() -> X& { return bin(B::k_subtract, l("1"), n("p")); }, "code 0 at p"},
        {"p - d", [&]() -> X& { return bin(B::k_subtract, n("p"), n("d")); }, "code 0 at d"},
        {"p * 2", [&]() -> X& { return bin(B::k_multiply, n("p"), l("2")); }, "code 1 at p*2"},
        {"p << 1", [&]() -> X& { return bin(B::k_shiftLeft, n("p"), l("1")); }, "code 1 at p<<1"},
        {"cf < cd", [&]() -> X& { return bin(B::k_less, n("cf"), n("cd")); }, "code 2 at cf<cd"},
        {"d % 2", [&]() -> X& { return bin(B::k_remainder, n("d"), l("2")); }, "code 2 at d%2"},
        {"~d", [&]() -> X& { return un(U::k_complement, n("d")); }, "code 2 at ~d"},
        {"creal(d)", [&]() -> X& { return un(U::k_creal, n("d")); }, "code 2 at creal(d)"},
        {"d[1]", [&]() -> X& { return bin(B::k_subscript, n("d"), l("1")); }, "code 2 at d[1]"},
        {"a[d]", [&]() -> X& { return bin(B::k_subscript, n("a"), n("d")); }, "code 2 at a[d]"},
        {"\"a\" L\"b\"", [&]() -> X& { return bin(B::k_concatenate, l("\"a\""), l("L\"b\"")); },
         "code 2 at \"a\"L\"b\""},
        {"i++ || u", [&]() -> X& { return bin(B::k_logicalOr, un(U::k_postIncrement, n("i")), n("u")); },
         "code 2 at (bool) (i++)||(bool) (u)"},
        {"(i = 1) && u", [&]() -> X& { return bin(B::k_logicalAnd, paren(bin(B::k_assign, n("i"), l("1"))), n("u")); },
         "code 2 at (bool) ((i1))&&(bool) (u)"},
        {"i++ ? c : d", [&]() -> X& { return cond(un(U::k_postIncrement, n("i")), n("c"), n("d")); },
         "code 2 at (bool) (i++) ? c : d"},
        {"c ? st : st2", [&]() -> X& { return cond(n("c"), n("st"), n("st2")); }, "code 0 at st"},
        {"st + 1", [&]() -> X& { return bin(B::k_add, n("st"), l("1")); }, "code 0 at st"},
        {"!st", [&]() -> X& { return un(U::k_not, n("st")); }, "code 0 at st"},
        {"fn(1)", [&]() -> X& { return call(n("fn"), {&l("1")}); }, "code 0 at fn(1)"},
        {"fn(1, 2, 3)", [&]() -> X& { return call(n("fn"), {&l("1"), &l("2"), &l("3")}); },
         "code 0 at fn(3, 2, 1)"},
        {"fe()", [&]() -> X& { return call(n("fe"), {}); }, "code 0 at fe()"},
        {"takes(other)", [&]() -> X& { return call(n("takes"), {&n("other")}); }, "code 0 at other"},
        {"i(1)", [&]() -> X& { return call(n("i"), {&l("1")}); }, "code 3 at i(1)"},
        {"typeid(int)", [&]() -> X& { return services.createTypeidOfTypeExpression(type(t_signedInt)); },
         "code 3 at typeid(int)"},
        {"typeid(i)", [&]() -> X& { return un(U::k_typeid, n("i")); }, "code 3 at typeid(i)"},
        {"*i", [&]() -> X& { return un(U::k_dereference, n("i")); }, "parse 0"},
        {"*st", [&]() -> X& { return un(U::k_dereference, n("st")); }, "parse 0"},
        {"p ->* i", [&]() -> X& { return bin(B::k_arrowStar, n("p"), n("i")); }, "code 3 at p->*i"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.expected, analyzed(k.build)) << k.what;

    // Value-only constructs where an object is wanted.
    const Case addresses[] = {
        {"&1", [&]() -> X& { return un(U::k_addressOf, l("1")); }, "code 2 at 1"},
        {"&(i + 1)", [&]() -> X& { return un(U::k_addressOf, paren(bin(B::k_add, n("i"), l("1")))); },
         "code 2 at i+1"},
        {"&__I", [&]() -> X& { return un(U::k_addressOf, services.createImaginaryExpression()); }, "code 2 at __I"},
        {"&(i < 1)", [&]() -> X& { return un(U::k_addressOf, bin(B::k_less, n("i"), l("1"))); }, "code 2 at i<1"},
        {"&&i", [&]() -> X& { return un(U::k_addressOf, un(U::k_addressOf, n("i"))); }, "code 2 at &i"},
        {"&sizeof(int)", [&]() -> X& { return un(U::k_addressOf, services.createSizeofTypeExpression(type(t_signedInt))); },
         "code 2 at sizeof(int)"},
    };
    for (const Case& k : addresses) EXPECT_EQ(k.expected, analyzed(k.build)) << k.what;
    // The address of a dereference is the pointer itself, not a pointer to it.
    EXPECT_EQ("int * : &*(p)", analyzed([&]() -> X& { return un(U::k_addressOf, un(U::k_dereference, name("p"))); }));
}

TEST_F(SemanticAnalysisTest, NodesAnalysedOnceAndSideEffectSwitch) {
    X& tree = bin(B::k_add, name("us"), lit("1"));
    X& once = evaluator.analyze(tree);
    EXPECT_EQ(&tree, &once);
    const std::string first = str(once.signature(1));
    EXPECT_EQ(&once, &evaluator.analyze(once));
    EXPECT_EQ(first, str(once.signature(1)));  // no second conversion

    EXPECT_EQ(0, evaluator.hasSideEffects(tree));
    EXPECT_EQ(1, evaluator.hasSideEffects(bin(B::k_add, lit("1"), un(U::k_preDecrement, name("i")))));
    EXPECT_EQ(1, evaluator.hasSideEffects(call(name("fn"), {&bin(B::k_orAssign, name("i"), lit("1")), &lit("2")})));

    // With the environment's top bit set the condition's checks are off.
    w.environment = 0x80000000u;
    EXPECT_EQ("bool : (bool) (i++)||(bool) (u)",
              analyzed([&]() -> X& { return bin(B::k_logicalOr, un(U::k_postIncrement, name("i")), name("u")); }));
}

// Folding: the expected values are what powerpc-linux-gnu-gcc computes for
// the same expressions in long long under qemu-ppc.
TEST_F(SemanticAnalysisTest, IntegralConstantFolding) {
    auto l = [&](const char* s) -> X& { return lit(s); };
    auto b = [&](B::Kind k, const char* x, const char* y) -> X& { return bin(k, lit(x), lit(y)); };
    const Case cases[] = {
        {"-2", [&]() -> X& { return un(U::k_negate, l("2")); }, "-2"},
        {"10 / 3", [&]() -> X& { return b(B::k_divide, "10", "3"); }, "3"},
        {"-7 / 2", [&]() -> X& { return bin(B::k_divide, un(U::k_negate, l("7")), l("2")); }, "-3"},
        {"-7 % 2", [&]() -> X& { return bin(B::k_remainder, un(U::k_negate, l("7")), l("2")); }, "-1"},
        {"7 % -2", [&]() -> X& { return bin(B::k_remainder, l("7"), un(U::k_negate, l("2"))); }, "1"},
        {"~5", [&]() -> X& { return un(U::k_complement, l("5")); }, "-6"},
        {"!0", [&]() -> X& { return un(U::k_not, l("0")); }, "1"},
        {"!7", [&]() -> X& { return un(U::k_not, l("7")); }, "0"},
        {"+9", [&]() -> X& { return un(U::k_plus, l("9")); }, "9"},
        {"12 | 3", [&]() -> X& { return b(B::k_bitOr, "12", "3"); }, "15"},
        {"12 ^ 10", [&]() -> X& { return b(B::k_bitXor, "12", "10"); }, "6"},
        {"12 & 10", [&]() -> X& { return b(B::k_bitAnd, "12", "10"); }, "8"},
        {"1 << 62", [&]() -> X& { return b(B::k_shiftLeft, "1", "62"); }, "4611686018427387904"},
        {"1 << 63", [&]() -> X& { return b(B::k_shiftLeft, "1", "63"); }, "-9223372036854775808"},
        {"-8 >> 1", [&]() -> X& { return bin(B::k_shiftRight, un(U::k_negate, l("8")), l("1")); }, "-4"},
        {"-1 >> 63", [&]() -> X& { return bin(B::k_shiftRight, un(U::k_negate, l("1")), l("63")); }, "-1"},
        {"1000000 >> 3", [&]() -> X& { return b(B::k_shiftRight, "1000000", "3"); }, "125000"},
        {"9223372036854775807 + 1", [&]() -> X& { return b(B::k_add, "9223372036854775807", "1"); },
         "-9223372036854775808"},
        {"3 - 5", [&]() -> X& { return b(B::k_subtract, "3", "5"); }, "-2"},
        {"4294967296 * 4294967297", [&]() -> X& { return b(B::k_multiply, "4294967296", "4294967297"); },
         "4294967296"},
        // Each value at its C type: an unsigned operand compares, divides
        // and shifts as unsigned, a cast cuts to its type.
        {"-1 < 1u", [&]() -> X& { return bin(B::k_less, un(U::k_negate, l("1")), l("1u")); }, "0"},
        {"-1 / 2u", [&]() -> X& { return bin(B::k_divide, un(U::k_negate, l("1")), l("2u")); }, "9223372036854775807"},
        {"(unsigned) -1 >> 28", [&]() -> X& { return bin(B::k_shiftRight, cast(type(t_unsignedInt), un(U::k_negate, l("1"))), l("28")); }, "15"},
        {"(signed char) 200", [&]() -> X& { return cast(type(t_signedChar), l("200")); }, "-56"},
        {"(unsigned short) -1", [&]() -> X& { return cast(type(t_unsignedShortInt), un(U::k_negate, l("1"))); }, "65535"},
        {"(bool) 5", [&]() -> X& { return cast(type(t_bool), l("5")); }, "1"},
        {"(int) 1 << 32", [&]() -> X& { return bin(B::k_shiftLeft, cast(type(t_signedInt), l("1")), l("32")); }, "code 2"},
        {"(char) 1 << 31", [&]() -> X& { return bin(B::k_shiftLeft, cast(type(t_char), l("1")), l("31")); }, "-2147483648"},
        {"3 >= 3", [&]() -> X& { return b(B::k_greaterOrEqual, "3", "3"); }, "1"},
        {"3 <= 2", [&]() -> X& { return b(B::k_lessOrEqual, "3", "2"); }, "0"},
        {"3 > 2", [&]() -> X& { return b(B::k_greater, "3", "2"); }, "1"},
        {"3 == 4", [&]() -> X& { return b(B::k_equal, "3", "4"); }, "0"},
        {"3 != 4", [&]() -> X& { return b(B::k_notEqual, "3", "4"); }, "1"},
        {"2 && 3", [&]() -> X& { return b(B::k_logicalAnd, "2", "3"); }, "1"},
        {"0 || 0", [&]() -> X& { return b(B::k_logicalOr, "0", "0"); }, "0"},
        {"0 && 1 / 0", [&]() -> X& { return bin(B::k_logicalAnd, l("0"), b(B::k_divide, "1", "0")); }, "0"},
        {"1 || 1 % 0", [&]() -> X& { return bin(B::k_logicalOr, l("1"), b(B::k_remainder, "1", "0")); }, "1"},
        // The reading of the literals: decimal digits up to the first other character.
        {"0x10", [&]() -> X& { return l("0x10"); }, "0"},
        {"'7'", [&]() -> X& { return l("'7'"); }, "7"},
        {"'a'", [&]() -> X& { return l("'a'"); }, "0"},
        {"2.5", [&]() -> X& { return l("2.5"); }, "0"},
        {"\"12\"", [&]() -> X& { return l("\"12\""); }, "0"},
        {"12u", [&]() -> X& { return l("12u"); }, "12"},
        {"(3)", [&]() -> X& { return paren(l("3")); }, "3"},
        {"(char) 300", [&]() -> X& { return cast(type(t_char), l("300")); }, "44"},
        {"sizeof(double) * 2", [&]() -> X& {
             return bin(B::k_multiply, services.createSizeofTypeExpression(type(t_double)), l("2")); }, "16"},
        {"sizeof i", [&]() -> X& { return un(U::k_sizeof, name("i")); }, "0"},
        {"i++", [&]() -> X& { return un(U::k_postIncrement, name("i")); }, "0"},
        {"1, 2", [&]() -> X& { return b(B::k_comma, "1", "2"); }, "0"},
        // No value.
        {"1 / 0", [&]() -> X& { return b(B::k_divide, "1", "0"); }, "code 2"},
        {"1 % 0", [&]() -> X& { return b(B::k_remainder, "1", "0"); }, "code 2"},
        {"1 << 64", [&]() -> X& { return b(B::k_shiftLeft, "1", "64"); }, "code 2"},
        {"1 >> 99", [&]() -> X& { return b(B::k_shiftRight, "1", "99"); }, "code 2"},
        {"1 << -1", [&]() -> X& { return bin(B::k_shiftLeft, l("1"), un(U::k_negate, l("1"))); }, "code 2"},
        {"&i", [&]() -> X& { return un(U::k_addressOf, name("i")); }, "code 2"},
        {"*p", [&]() -> X& { return un(U::k_dereference, name("p")); }, "code 2"},
        {"creal(cf)", [&]() -> X& { return un(U::k_creal, name("cf")); }, "code 2"},
        {"i", [&]() -> X& { return name("i"); }, "code 3"},
        {"1 ? 2 : 3", [&]() -> X& { return cond(l("1"), l("2"), l("3")); }, "code 3"},
        {"__I", [&]() -> X& { return services.createImaginaryExpression(); }, "code 3"},
        // The one quotient beyond the range (undefined in C) wraps instead of trapping.
        {"(-9223372036854775807 - 1) / -1", [&]() -> X& {
             return bin(B::k_divide, bin(B::k_subtract, un(U::k_negate, l("9223372036854775807")), l("1")),
                        un(U::k_negate, l("1")));
         }, "-9223372036854775808"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.expected, folded(k.build)) << k.what;
}

// An array bound in a type name folds through the services.
TEST_F(SemanticAnalysisTest, ArrayBoundsFold) {
    X& bound = bin(B::k_multiply, lit("2"), services.createSizeofTypeExpression(type(t_signedShortInt)));
    TD& array = services.findOrCreateArrayTypeDescriptor(type(t_signedInt), bound);
    EXPECT_EQ(TD::k_array, array.kind());
    EXPECT_EQ(4, array.bound());
    EXPECT_EQ(16u, services.sizeOf(array));
    X& unknown = bin(B::k_add, lit("1"), name("i"));
    try {
        services.findOrCreateArrayTypeDescriptor(type(t_signedInt), unknown);
        ADD_FAILURE() << "a bound with a variable folded";
    } catch (const EE_Exception& e) {
        EXPECT_EQ(3, e.code());
    }
}

}  // namespace

namespace {

// Random trees over the fixture's names: analysis and folding either give a
// typed node and a value or refuse with their exceptions, never anything else.
TEST_F(SemanticAnalysisTest, RandomTreesAreTypedOrRefused) {
    std::mt19937 random(47);
    const char* const names[] = {"b", "c", "us", "i", "u", "li", "lu", "ll", "ull", "f", "d", "ld", "cf", "cd",
                                 "wc", "e", "p", "q", "vp", "a", "r", "st", "sp", "fn", "fe", "takes"};
    const char* const literals[] = {"0", "1", "7u", "2.5", "'x'", "\"s\"", "L\"w\"", "L'w'", "0x10"};
    const TypeKind casts[] = {t_bool, t_char, t_signedInt, t_unsignedLongInt, t_double, t_complexFloat, t_void};
    std::function<X&(int)> tree = [&](int depth) -> X& {
        const unsigned pick = depth <= 0 ? random() % 2 : random() % 9;
        switch (pick) {
        case 0:
            return name(names[random() % (sizeof names / sizeof *names)]);
        case 1:
            return lit(literals[random() % (sizeof literals / sizeof *literals)]);
        case 2:
            return un(static_cast<U::Kind>(random() % 14), tree(depth - 1));
        case 3:
        case 4:
            return bin(static_cast<B::Kind>(random() % 34), tree(depth - 1), tree(depth - 1));
        case 5:
            return cond(tree(depth - 1), tree(depth - 1), tree(depth - 1));
        case 6:
            return cast(type(casts[random() % (sizeof casts / sizeof *casts)]), tree(depth - 1));
        case 7:
            return random() % 2 ? paren(tree(depth - 1)) : services.createImaginaryExpression();
        default: {
            EE_Parameter* list = nullptr;
            for (unsigned n = random() % 3; n > 0; --n) list = &services.createParameter(tree(depth - 1), list);
            return services.createFunctionCallExpression(name(random() % 2 ? "fn" : "fe"), list);
        }
        }
    };
    unsigned typed = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        X& root = tree(1 + round % 5);
        try {
            services.computeIntegralConstant(root);
        } catch (const EE_Exception&) {
        }
        const EV::LoadContext context = static_cast<EV::LoadContext>(random() % 3);
        try {
            X& result = evaluator.analyze(root, context);
            EXPECT_TRUE(result.isAnalyzed());
            EXPECT_NE(nullptr, result.typeDescriptor()) << str(result.signature(1));
            ++typed;
        } catch (const EE_Exception&) {
            ++refused;
        } catch (const EE_ParseException&) {
            ++refused;
        }
    }
    EXPECT_GT(typed, 100u);
    EXPECT_GT(refused, 100u);
}

}  // namespace
