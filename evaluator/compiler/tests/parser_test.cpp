// The parser over a scripted debuggee: the tree of each expression written
// out in full (operators, associativity, casts against parenthesised
// expressions, sizeof and typeid backing up, type-specifier orders,
// declarators, member names), the syntax errors and where they are
// reported (against the host C compiler's error column), names looked up
// once when the parser backs up, the depth bound and hostile inputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_parser.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

namespace {

using TD = EE_TypeDescriptor;
using world::World;

std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

// tree() indexes this by n->kind(), so the strings must stand in the numeric order of the unary
// kinds: index 10 is "++" and index 11 "post++". A kind added in the middle of the enumeration
// needs its string at the same place here.
const char* const kUnary[] = {"~", "!", "-", "+", "&", "*", "sizeof", "typeid", "creal", "cimag", "++", "post++",
                               "--", "post--"};
// Indexed by kind like kUnary. "cat" has no operator in the source: it joins two literals that
// stand side by side, so "1 2" comes out as "[cat 1 2]".
const char* const kBinary[] = {"||", "&&", "|", "^", "&", "==", "!=", ">=", "<=", ">", "<", "<<",
                               ">>", "+", "-", "*", "/", "%", "->*", ".*", "[]", "cat", "=", "*=", "/=", "%=", "+=",
                               "-=", ">>=", "<<=", "&=", "^=", "|=", ","};

// Every node with its children in brackets.
std::string tree(EE_Expression& e) {
    // Each as...() call gives null unless the node is of that kind, so the first match decides.
    // Names are printed by signature, which is why a member shows its class, as in "::S::m".
    if (EE_NameExpression* n = e.asNameExpression()) return str(n->name().signature());
    if (e.asThisExpression() != nullptr) return "this";
    if (EE_LiteralExpression* n = e.asLiteralExpression()) return str(n->value().signature());
    if (EE_UnaryExpression* n = e.asUnaryExpression())
        return std::string("[") + kUnary[n->kind()] + " " + tree(n->operand()) + "]";
    if (EE_BinaryExpression* n = e.asBinaryExpression())
        return std::string("[") + kBinary[n->kind()] + " " + tree(n->left()) + " " + tree(n->right()) + "]";
    if (EE_ConditionalExpression* n = e.asConditionalExpression())
        return "[?: " + tree(n->condition()) + " " + tree(n->second()) + " " + tree(n->third()) + "]";
    // The number after "cast" is the cast's kind: 0 for both (T)x and T(x), 1 for static_cast, 2
    // for reinterpret_cast and 3 for const_cast.
    if (EE_CastExpression* n = e.asCastExpression())
        return "[cast" + std::to_string(n->kind()) + " <" + str(n->typeDescriptor()->signature()) + "> " +
               tree(n->operand()) + "]";
    if (EE_SizeofTypeExpression* n = e.asSizeofTypeExpression()) return "[sizeof <" + str(n->measured().signature()) + ">]";
    if (EE_TypeidOfTypeExpression* n = e.asTypeidOfTypeExpression()) return "[typeid <" + str(n->type().signature()) + ">]";
    if (EE_MemberExpression* n = e.asMemberExpression())
        return std::string("[") + (n->kind() == EE_MemberExpression::k_dot ? "." : "->") + " " + tree(n->object()) +
               " " + str(n->member().signature()) + "]";
    if (EE_ParenthesesExpression* n = e.asParenthesesExpression()) return "(" + tree(n->inner()) + ")";
    if (e.asImaginaryExpression() != nullptr) return "__I";
    if (EE_FunctionCallExpression* n = e.asFunctionCallExpression()) {
        std::string s = "[call " + tree(n->function());
        // Arguments are printed in the order of their linked list, which holds the last one first:
        // "f(a, b)" gives "[call f b a]".
        for (EE_Parameter* p = n->arguments(); p != nullptr; p = p->next()) s += " " + tree(p->argument());
        return s + "]";
    }
    // Reached only by a node that answers null to all the questions above; no expected tree
    // contains it, so such a node fails its case.
    return "?";
}

class ParserTest : public ::testing::Test {
protected:
    ParserTest() {
        const ScopeItem* file = w.fileScope();
        const TypeItem* intType = w.predefined(t_signedInt);
        // f is a plain int like the others: the parser builds a call without asking whether its
        // operand is a function, so "f()" still gives "[call f]".
        for (const char* v : {"a", "b", "c", "d", "e", "i", "j", "x", "y", "z", "f", "g"}) w.variable(file, v, intType);
        const TypeItem* s = w.classType("S", file);
        // The typedef names are what make "(T)-1" a cast, while "(x)", with x a variable, stays a
        // parenthesised expression.
        w.typedefName(file, "T", intType);
        w.typedefName(file, "S", s);
        w.variable(World::of(s).scope, "m", intType);
        // x is a member of S as well as a variable, so "s.x + x" shows that the name after the dot
        // is looked up in S and the other one in the file scope.
        w.variable(World::of(s).scope, "x", intType);
        w.variable(file, "s", s);
        w.variable(file, "p", w.type(t_pointer, "S *", 4, s));
        w.variable(file, "r", w.type(t_reference, "S &", 4, s));
        w.variable(file, "ip", w.type(t_pointer, "int *", 4, intType));
    }

    // The tree, or "error KIND [rest of the text]".
    std::string parse(const std::string& text) {
        // The parser gets a pointer into this stored copy, not into the argument, and the position
        // of an error is read back as a pointer into the same characters.
        texts.push_back(text);
        // New services for each text, so that declarations and types found for one expression
        // cannot serve the next. They are a member of the fixture, so they outlive the parser
        // below; the world itself is shared by all the texts of a test.
        services.reset(new EE_VxruiServices(w.fileScope(), w.fileScope()));
        EE_Parser parser(*services);
        try {
            return tree(*parser.parseTheExpression(texts.back().c_str(), 0));
        } catch (const EE_ParseException& e) {
            // The position is printed as the text from there to its end: "a b" fails at b and
            // gives "error 4 [b]". A null position and one at the very end both print as "[]".
            return "error " + std::to_string(e.kind) + " [" + (e.position != nullptr ? e.position : "") + "]";
        } catch (const EE_Exception& e) {
            // Exceptions without a position leave only their code, under another word, so that
            // tests asking for the prefix "error" do not accept them.
            return "refused " + std::to_string(e.code());
        }
    }

    struct Case {
        const char* text;
        const char* tree;
    };
    void check(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(c.tree, parse(c.text));
        }
    }

    World w;
    std::vector<std::string> texts{};
    std::unique_ptr<EE_VxruiServices> services;
};


TEST_F(ParserTest, OperatorsAndAssociativity) {
    // Read the trees from the inside out. In the long mixed case << binds first and || last, so
    // "[<< a b]" is the innermost node. Subtraction groups to the left, but assignment, ?: and
    // also the comma group to the right: "a, b, c" is "[, a [, b c]]".
    check({{"a - b - c", "[- [- a b] c]"},
           {"a + b * c", "[+ a [* b c]]"},
           {"a * b + c % d", "[+ [* a b] [% c d]]"},
           {"a << b < c == d & e ^ f | g && i || j", "[|| [&& [| [^ [& [== [< [<< a b] c] d] e] f] g] i] j]"},
           {"a = b = c", "[= a [= b c]]"},
           {"a += b", "[+= a b]"},
           {"a ? b : c ? d : e", "[?: a b [?: c d e]]"},
           {"a ? b : c = d", "[?: a b [= c d]]"},
           {"a, b, c", "[, a [, b c]]"},
           {"-a * b", "[* [- a] b]"},
           {"!~-+*&a", "[! [~ [- [+ [* [& a]]]]]]"},
           {"++a--", "[++ [post-- a]]"},
           {"a[i][j]", "[[] [[] a i] j]"},
           {"f()", "[call f]"},
           {"f(a, b)", "[call f b a]"},
           {"s.m", "[. s ::S::m]"},
           {"p->m", "[-> p ::S::m]"},
           {"r.m", "[. r ::S::m]"},
           {"s.x + x", "[+ [. s ::S::x] x]"},
           {"\"ab\" \"cd\"", "[cat \"ab\" \"cd\"]"},
           {"1 2", "[cat 1 2]"},
           {"creal(a) + cimag(b)", "[+ [creal a] [cimag b]]"},
           {"this", "refused 2"},
           {"true || false", "[|| 1 0]"},
           {"__I", "__I"}});
}

TEST_F(ParserTest, CastsSizeofAndTypeid) {
    // Signatures are normalised, which is what the specifier cases rely on: "int unsigned long"
    // and "unsigned long" have one signature, and const is left out, so "const char * const"
    // prints as "char *". The parentheses of "sizeof (x)" remain a node of their own, while those
    // of "typeid(x + 1)" belong to the operator and vanish.
    check({{"(x)", "(x)"},
           {"(T)-1", "[cast0 <int> [- 1]]"},
           {"(T)(1)", "[cast0 <int> (1)]"},
           {"(int)x + 1", "[+ [cast0 <int> x] 1]"},
           {"sizeof (x)", "[sizeof (x)]"},
           {"sizeof (int)", "[sizeof <int>]"},
           {"sizeof x", "[sizeof x]"},
           {"sizeof sizeof x", "[sizeof [sizeof x]]"},
           {"typeid(int)", "[typeid <int>]"},
           {"typeid(x + 1)", "[typeid [+ x 1]]"},
           {"(unsigned long long int)x", "[cast0 <unsigned long long> x]"},
           {"(int unsigned long)x", "[cast0 <unsigned long> x]"},
           {"(double long)x", "[cast0 <long double> x]"},
           {"(long double)x", "[cast0 <long double> x]"},
           {"(signed char)x", "[cast0 <signed char> x]"},
           {"(char)x", "[cast0 <char> x]"},
           {"(short unsigned int)x", "[cast0 <unsigned short> x]"},
           {"(_Bool)x", "[cast0 <bool> x]"},
           {"(const char * const)x", "[cast0 <char *> x]"},
           {"(int **)x", "[cast0 <int **> x]"},
           {"(S *)p", "[cast0 <::S *> p]"},
           {"(struct S *)p", "[cast0 <::S *> p]"},
           {"(S &)s", "[cast0 <::S &> s]"},
           {"(int [3])ip", "[cast0 <int [3]> ip]"},
           {"(int *[3])ip", "[cast0 <int *[3]> ip]"},
           {"(int (*)[3])ip", "[cast0 <int (*)[3]> ip]"},
           {"(int [2][3])ip", "[cast0 <int [2][3]> ip]"},
           {"int(x)", "[cast0 <int> x]"},
           {"unsigned(x)", "[cast0 <unsigned int> x]"},
           {"signed(x)", "[cast0 <int> x]"},
           {"long(x)", "[cast0 <long> x]"},
           {"T(x)", "[cast0 <int> x]"},
           {"static_cast<int>(x)", "[cast1 <int> x]"},
           {"reinterpret_cast<int *>(x)", "[cast2 <int *> x]"},
           {"const_cast<int *>(ip)", "[cast3 <int *> ip]"}});
}

TEST_F(ParserTest, SyntaxErrors) {
    // Kind 4 stands for a token that does not fit. Kind 2 covers names that are not found, but
    // also the repeated const. Kinds 0 and 1 come from -> on an object that is no pointer and from
    // a dot on something that is no class; they print an empty rest. For three longs the rest
    // begins at the second one, not at the third.
    check({{"", "error 4 []"},
           {"a +", "error 4 []"},
           {"a + )", "error 4 [)]"},
           {"(a", "error 4 []"},
           {"a b", "error 4 [b]"},
           {"sizeof int", "error 4 []"},
           {"typeid x", "error 4 [x]"},
           {"(_Complex)z", "error 4 [_Complex)z]"},
           {"(long long long)x", "error 4 [long long)x]"},
           {"(short long)x", "error 4 [long)x]"},
           {"(signed unsigned)x", "error 4 [unsigned)x]"},
           {"(int [])ip", "error 4 [[])ip]"},
           {"(int)", "error 4 []"},
           {"static_cast<int> x", "error 4 [x]"},
           {"static_cast(x)", "error 4 [(x)]"},
           {"enum E x", "error 4 [enum E x]"},
           {"(const const int)x", "error 2 [const int)x]"},
           {"p.m", "error 1 []"},
           {"s->m", "error 0 []"},
           {"i.m", "error 1 []"},
           {"s.nothing", "error 2 [nothing]"},
           {"unknown + 1", "error 2 [unknown]"},
           {"a[]", "error 4 []]"},
           {"f(a,)", "error 4 [)]"}});
}

// The column the host C compiler reports for the same error, against ours.
TEST_F(ParserTest, ErrorPositionsAgreeWithTheCCompiler) {
    // An unset and an empty CC both fall back to cc. The probe below runs the compiler once and
    // skips the whole test if that fails, since there is nothing to compare with.
    const char* cc = std::getenv("CC");
    const std::string compiler = cc != nullptr && *cc != '\0' ? cc : "cc";
    if (std::system((compiler + " --version > /dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no C compiler";
    const char* texts[] = {"a + )", "a b", "(a", "a * / b", "f(a,)", "a[]", "a ? b c", "(int x)1", "a + + b )",
                           "a )", "a b c", "s.m a", "(a) b", "1 +* ) 2", "((a)", "a = = b", "a , , b",
                           "[a]", ")", "a : b"};
    const std::string prefix = "int a, b, f(int, int); struct { int m; } s; int t(void) { return ";
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string ours = parse(text);
        ASSERT_EQ(0u, ours.rfind("error 4 [", 0)) << ours;
        // Cuts out what stands between the brackets: 9 characters of "error 4 [" go at the front
        // and one "]" at the end. "error 4 [b]" has 11 characters, so one is kept, "b".
        const std::string rest = ours.substr(9, ours.size() - 10);
        // The process id keeps test processes running at the same time from overwriting each
        // other's source; within one run the file is written anew for each text.
        const std::string source = "/tmp/parser_test_" + std::to_string(getpid()) + ".c";
        std::FILE* f = std::fopen(source.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fprintf(f, "%s\n%s\n;}\n", prefix.c_str(), text);
        std::fclose(f);
        // Diagnostics go to stderr, hence the redirection into the pipe. Without the caret display
        // the output does not quote the source.
        const std::string command = compiler + " -fsyntax-only -fno-diagnostics-show-caret " + source + " 2>&1";
        std::FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, p);
        char line[512];
        std::string first;
        // Only the first error counts, as later ones may just follow from it. The loop still reads
        // to the end, so that the compiler can write all its output before pclose() waits for it.
        while (std::fgets(line, sizeof line, p) != nullptr)
            if (first.empty() && std::strstr(line, " error: ") != nullptr) first = line;
        pclose(p);
        std::remove(source.c_str());
        // "file:LINE:COLUMN: error: expected ... before 'TOKEN' token": an
        // error on the expression's line names the token ours starts at; one
        // on the next line is the end of the expression.
        ASSERT_NE(std::string::npos, first.find(source)) << first;
        const bool nextLine = first.find(source + ":3:") != std::string::npos;
        if (nextLine || first.find("before \xe2\x80\x98;\xe2\x80\x99") != std::string::npos) {
            EXPECT_EQ("", rest) << first;
            continue;
        }
        std::size_t open = first.find("before \xe2\x80\x98");
        // "before " has 7 bytes and the curly quote 3 more, hence 10; with a plain quote it is 7 +
        // 1 = 8. Which quotes appear depends on the compiler's locale.
        std::size_t skip = 10;
        if (open == std::string::npos) {
            open = first.find("before '");
            skip = 8;
        }
        ASSERT_NE(std::string::npos, open) << first;
        const std::size_t start = open + skip;
        std::size_t close = first.find("\xe2\x80\x99", start);
        if (close == std::string::npos) close = first.find('\'', start);
        const std::string token = first.substr(start, close - start);
        // Only a prefix is compared, because our rest runs on to the end of the text: for "a = =
        // b" the token is "=" and the rest "= b".
        EXPECT_EQ(0u, rest.rfind(token, 0)) << first << " ours: [" << rest << "]";
    }
}

TEST_F(ParserTest, BackingUpKeepsNamesAndStaysLinear) {
    // A type tried first, then the same tokens read as an expression: the
    // names found when first read serve again.
    EXPECT_EQ("[cast0 <int> [* x]]", parse("(T)*x"));
    EXPECT_EQ("[+ (x) 1]", parse("(x)+1"));
    // Attempts inside attempts: each backs up once, the time grows linearly.
    auto seconds = [&](const std::string& unit, int n) {
        // The text is built before the clock starts; the measured time includes the new services
        // that parse() makes. The units are never closed, so the answer is of no interest.
        std::string text;
        for (int i = 0; i < n; ++i) text += unit;
        const auto start = std::chrono::steady_clock::now();
        parse(text);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (const char* unit : {"(int[", "(T(", "sizeof(", "(S(", "typeid(int(", "(x)+"}) {
        SCOPED_TRACE(unit);
        const double small = seconds(unit, 200);
        const double large = seconds(unit, 20000);
        EXPECT_LT(large, 2.0);
        // The large text has 100 times as many units. Linear time stays near a factor of 100, well
        // below 400, while quadratic time would be near 10000. The added millisecond keeps a very
        // small first measurement from making the limit meaningless.
        EXPECT_LT(large, 400 * (small + 0.001));
    }
}

TEST_F(ParserTest, DepthIsBounded) {
    auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += open;
        text += inner;
        for (int i = 0; i < n; ++i) text += close;
        return text;
    };
    struct Hostile {
        const char* open;
        const char* inner;
        const char* close;
    };
    // Each shape drives a different way of nesting 100000 levels deep, and each must end in an
    // error, not in an exhausted stack. Chains such as "1+" matter as much as brackets: they build
    // a tree that is deep on the left, and tree() recurses down every level of it.
    const Hostile shapes[] = {{"(", "1", ")"},         {"1+", "1", ""},        {"1,", "1", ""},
                              {"a?", "1", ":1"},       {"a=", "1", ""},        {"sizeof ", "a", ""},
                              {"(int)", "1", ""},      {"-", "1", ""},         {"!", "1", ""},
                              {"a[", "1", "]"},        {"f(", "1", ")"},       {"(int", "", ")1"},
                              {"(int(", "*", "))1"},   {"(int*", "", ")1"},    {"a||", "1", ""},
                              {"ip[", "1", "]"},       {"s.m+", "1", ""},      {"sizeof(", "a", ")"},
                              {"typeid(", "a", ")"},   {"\"a\" ", "\"b\"", ""}, {"a.", "m", ""},
                              {"(int[", "1", "])1"},   {"creal(", "a", ")"},   {"a--", "", ""}};
    for (const Hostile& h : shapes) {
        SCOPED_TRACE(h.open);
        const std::string deep = parse(nested(h.open, h.inner, h.close, 100000));
        // Only the start of the answer is shown, since a tree accepted by mistake would be
        // enormous.
        EXPECT_EQ(0u, deep.rfind("error", 0)) << deep.substr(0, 80);
    }
    // Just under the bound parses, and analysis takes the tree.
    for (const Hostile& h : {Hostile{"(", "1", ")"}, Hostile{"-", "1", ""}, Hostile{"1+", "1", ""},
                             Hostile{"(int)", "1", ""}, Hostile{"a,", "1", ""}}) {
        SCOPED_TRACE(h.open);
        const std::string text = nested(h.open, h.inner, h.close, 200);
        texts.push_back(text);
        // Spelled out here and not left to parse(), because the tree has to stay alive with its
        // parser and services while the analysis runs on it.
        services.reset(new EE_VxruiServices(w.fileScope(), w.fileScope()));
        EE_Parser parser(*services);
        EE_Expression* e = parser.parseTheExpression(texts.back().c_str(), 0);
        ASSERT_NE(nullptr, e);
        EE_ExpressionEvaluator analysis(*services);
        EXPECT_NE(nullptr, analysis.analyze(*e).typeDescriptor());
    }
    // With the 200 levels above, this puts the bound for parentheses between 200 and 300.
    // Exceeding it is reported with the same kind as a syntax error, 4.
    EXPECT_EQ(0u, parse(nested("(", "1", ")", 300)).rfind("error 4", 0));
}

TEST_F(ParserTest, MalformedInputEndsInAnError) {
    // A numeral of a million digits may be accepted or refused; it only has to give some answer.
    // The unterminated string and character below must be errors.
    const std::string big(1 << 20, '7');
    EXPECT_NE("", parse(big));
    EXPECT_EQ(0u, parse("\"" + std::string(1 << 20, 'x')).rfind("error", 0));
    EXPECT_EQ(0u, parse("'abc").rfind("error", 0));
    EXPECT_EQ(0u, parse("%n%n%s%x").rfind("error", 0));
    // A fixed seed, so that with the same C library a failing text comes up again on the next run.
    std::srand(47);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int n = std::rand() % 40;
        // The values run from 1 to 255: a zero would end the text early, because the parser gets
        // it as a C string. Where char is signed, those from 128 up arrive as negative values,
        // which the scanner must cope with.
        for (int i = 0; i < n; ++i) text += static_cast<char>(1 + std::rand() % 255);
        parse(text);  // any answer, no crash
    }
}

}  // namespace
