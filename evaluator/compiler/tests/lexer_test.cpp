// The scanner's tokens and errors (operators, numbers, characters, strings,
// keywords, identifiers), its keyword table, and the lexer's names over a
// scripted debuggee: qualified names, errors naming what is not found, and
// tokens that keep their names when the parser backs up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/lexer.h"
#include "evaluator/compiler/preprocessor.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

namespace {

using K = EE_Token;
using TD = EE_TypeDescriptor;
using world::World;

// Copies by length, so the text need not end in a NUL.
std::string str(const EE_String& s) { return std::string(s.text(), s.length()); }

// A debuggee with a global g and two classes: D, which holds m and a nested Inner with i, and its
// base B, which holds b. scan runs the preprocessor alone; lex puts a Lexer on top of it, which
// looks up the names. Both turn an exception into a line of text, so a table can hold successes
// and errors alike.
class LexerTest : public ::testing::Test {
protected:
    LexerTest() {
        const TypeItem* intType = w.predefined(t_signedInt);
        d = w.classType("D", w.fileScope());
        b = w.classType("B", w.fileScope());
        // Makes B a base of D, without which D::b would not be found.
        w.derive(d, {b});
        w.typedefName(w.fileScope(), "D", d);
        w.variable(scopeOf(b), "b", intType);
        w.variable(scopeOf(d), "m", intType);
        inner = w.classType("Inner", scopeOf(d));
        w.typedefName(scopeOf(d), "Inner", inner);
        w.variable(scopeOf(inner), "i", intType);
        w.typedefName(scopeOf(d), "D", d);  // the class's own name inside it
        w.variable(w.fileScope(), "g", intType);
    }
    static const ScopeItem* scopeOf(const TypeItem* t) { return World::of(t).scope; }

    // The pre-tokens as "kind spelling" texts, or the error as "error kind [position]".
    std::vector<std::string> scan(const std::string& text) {
        // Kept in the fixture because tokens hold pointers to their spelling and are read after
        // scan has returned, when the argument may be gone. Only the last text's pointers may be
        // used: growing the vector can move the earlier strings.
        texts.push_back(text);
        const char* t = texts.back().c_str();
        // Each token takes at least one character, and the end token adds one more, so this is
        // room enough. Assigning also wipes what the previous scan left.
        tokens.assign(text.size() + 1, EE_Token());
        std::vector<std::string> out;
        unsigned count = 0;
        try {
            Preprocessor(services, t).preprocess(tokens.data(), count);
        } catch (const EE_ParseException& e) {
            // The position prints as the rest of the text from there on: "a;b" gives [;b]. Tokens
            // read before the error are not in the result, though they stay in the fixture's
            // array.
            return {"error " + std::to_string(e.kind) + " [" + e.position + "]"};
        }
        // The count includes the end token, which is why expected lists close with "75 " and an
        // empty spelling.
        for (unsigned i = 0; i < count; ++i) {
            out.push_back(std::to_string(tokens[i].kind) + " " + std::string(tokens[i].spelling, tokens[i].length));
        }
        return out;
    }
    // The literal type of the first token.
    TD* typeOfFirst(const std::string& text) {
        // The result is dropped; the type is read from the token array that scan filled.
        scan(text);
        return tokens[0].literalType;
    }
    // The lexer's tokens up to the end, or the error.
    std::vector<std::string> lex(const std::string& text) {
        const std::vector<std::string> scanned = scan(text);
        // There is always a last line, either the end token's or the error's. After an error there
        // is no complete token list to give to a Lexer.
        if (scanned.back().compare(0, 6, "error ") == 0) return scanned;
        unsigned count = 0;
        for (; count < tokens.size() && tokens[count].kind != K::k_end; ++count) {
        }
        // The count passed on includes the end token, hence the + 1.
        lexer.reset(new Lexer(tokens.data(), services, count + 1, 0));
        std::vector<std::string> out;
        try {
            // Tokens are named as they are reached, so an error comes after the lines already
            // collected: "g + D::Inner::nothing" yields g and + first. The end token stops the
            // loop and gets no line.
            for (EE_Token* t = &lexer->firstToken(); t->kind != K::k_end; lexer->advance(), t = &lexer->currentToken()) {
                std::string line = std::to_string(t->kind) + " " + std::string(t->spelling, t->length);
                if (t->name != nullptr) line += " = " + str(t->name->signature());
                out.push_back(line);
            }
        } catch (const EE_ParseException& e) {
            out.push_back("error " + std::to_string(e.kind) + " [" + e.position + "]");
        }
        return out;
    }

    // Members are initialised in the order declared, and services takes its scopes from w, so w
    // must stay in front of it.
    World w;
    EE_VxruiServices services{w.fileScope(), w.fileScope()};
    const TypeItem* d;
    const TypeItem* b;
    const TypeItem* inner;
    std::vector<std::string> texts{};
    std::vector<EE_Token> tokens;
    // Refers to tokens and services, so it is declared last and destroyed first.
    std::unique_ptr<Lexer> lexer;
};

using Tokens = std::vector<std::string>;

// Every operator once, set apart by spaces, and then run together, where the longest one must win:
// "x+++y" reads as ++ and +, "a->-b" as -> and -.
TEST_F(LexerTest, OperatorsLongestFirst) {
    const Tokens all = scan("! != % %= & && &= * *= + ++ += - -> -- -= / /= : :: < << <<= <= = == > >> >>= >= ^ ^= "
                            "| || |= ( ) , ? [ ] ~ .");
    const Tokens expected{"40 !",  "47 !=", "35 %",   "67 %=",  "37 &",  "50 &&",  "72 &=", "33 *",  "65 *=", "31 +",
                          "62 ++", "68 +=", "32 -",   "54 ->",  "63 --", "69 -=",  "34 /",  "66 /=", "61 :",  "80 ::",
                          "41 <",  "44 <<", "71 <<=", "48 <=",  "64 =",  "46 ==",  "42 >",  "45 >>", "70 >>=", "49 >=",
                          "36 ^",  "73 ^=", "38 |",   "51 ||",  "74 |=", "56 (",   "57 )",  "43 ,",  "60 ?",  "58 [",
                          "59 ]",  "39 ~",  "55 .",   "75 "};
    EXPECT_EQ(expected, all);
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // Blanks and tabs are skipped, but a newline is refused. $, @ and # may stand in identifiers.
    const Case cases[] = {
        {" \t  ", {"75 "}},
        {"", {"75 "}},
        {"a<<=b", {"79 a", "71 <<=", "79 b", "75 "}},
        {"a->-b", {"79 a", "54 ->", "32 -", "79 b", "75 "}},
        {"x+++y", {"79 x", "62 ++", "31 +", "79 y", "75 "}},
        {"a>>=b>>c", {"79 a", "70 >>=", "79 b", "45 >>", "79 c", "75 "}},
        {"$x a@b #n _1", {"79 $x", "79 a@b", "79 #n", "79 _1", "75 "}},
        {"{", {"error 4 [{]"}},
        {"a;b", {"error 4 [;b]"}},
        {"a\\b", {"error 4 [\\b]"}},
        {"a\nb", {"error 4 [\nb]"}},
        {"a \x80", {"error 4 [\x80]"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.tokens, scan(c.text)) << c.text;
}

// An integer is signed long long whatever its size suffix, and unsigned long long once a u is
// present. A number with a point or exponent is long double unless it ends in f.
TEST_F(LexerTest, NumbersAndTheirTypes) {
    struct Case {
        const char* text;
        Tokens tokens;
        // Null in the rows that end in an error, where no type is checked. The others compare
        // addresses, so the token must hold the very descriptor that services returns.
        TD* type;
    };
    TD* ll = &services.signedLongLongIntTypeDescriptor();
    TD* ull = &services.unsignedLongLongIntTypeDescriptor();
    TD* ld = &services.longDoubleTypeDescriptor();
    TD* f = &services.floatTypeDescriptor();
    // A number ends where its form ends, and the rest starts a new token: "08" is 0 and 8, as 8 is
    // no octal digit, and "1lul" leaves an l over. "012.5" is one real number despite its leading
    // zero. An exponent or 0x with no digit after it is an error at the place where the digit was
    // due.
    const Case cases[] = {
        {"12", {"0 12", "75 "}, ll},
        {".5", {"0 .5", "75 "}, ld},
        {"1.", {"0 1.", "75 "}, ld},
        {"1e5", {"0 1e5", "75 "}, ld},
        {"1.5e-3f", {"0 1.5e-3f", "75 "}, f},
        {"2.0L", {"0 2.0L", "75 "}, ld},
        {"3E+2F", {"0 3E+2F", "75 "}, f},
        {"0x1FuLL", {"0 0x1FuLL", "75 "}, ull},
        {"0XaBl", {"0 0XaBl", "75 "}, ll},
        {"0777", {"0 0777", "75 "}, ll},
        {"0777 + s.a", {"0 0777", "31 +", "79 s", "55 .", "79 a", "75 "}, ll},
        {"012.5", {"0 012.5", "75 "}, ld},
        {"0.5", {"0 0.5", "75 "}, ld},
        {"000", {"0 000", "75 "}, ll},
        {"08", {"0 0", "0 8", "75 "}, ll},
        {"0e5", {"0 0", "79 e5", "75 "}, ll},
        {"12abc", {"0 12", "79 abc", "75 "}, ll},
        {"1u", {"0 1u", "75 "}, ull},
        {"1ULl", {"0 1ULl", "75 "}, ull},
        {"1lu", {"0 1lu", "75 "}, ull},
        {"1LL", {"0 1LL", "75 "}, ll},
        {"1lul", {"0 1lu", "79 l", "75 "}, ull},
        {"1.f5", {"0 1.f", "0 5", "75 "}, f},
        {"1e", {"error 4 []"}, nullptr},
        {"1e+", {"error 4 []"}, nullptr},
        {"1e+x", {"error 4 [x]"}, nullptr},
        {"0x", {"error 4 []"}, nullptr},
        {"0xg", {"error 4 [g]"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.tokens, scan(c.text));
        if (c.type != nullptr) {
            EXPECT_EQ(c.type, tokens[0].literalType);
        }
    }
}

TEST_F(LexerTest, CharactersAndStrings) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // Error 3 is for a count of characters other than one and points at the start of the literal,
    // with its L if there is one. Error 4 is for a broken form and points where reading stopped:
    // the end of the text if the quote is not closed, or the letter after the backslash. An octal
    // escape takes three digits at most, so '\1014' holds two characters.
    const Case cases[] = {
        {"'a'", {"0 'a'", "75 "}},
        {"'\\n'", {"0 '\\n'", "75 "}},
        {"'\\101'", {"0 '\\101'", "75 "}},
        {"'\\1014'", {"error 3 ['\\1014']"}},
        {"'\\x41'", {"0 '\\x41'", "75 "}},
        {"'\\''", {"0 '\\''", "75 "}},
        {"''", {"error 3 ['']"}},
        {"'ab'+1", {"error 3 ['ab'+1]"}},
        {"L'x'", {"0 L'x'", "75 "}},
        {"L'xy'", {"error 3 [L'xy']"}},
        {"\"ab\" \"\"", {"0 \"ab\"", "0 \"\"", "75 "}},
        {"\"a\\\"b\"", {"0 \"a\\\"b\"", "75 "}},
        {"L\"ab\"", {"0 L\"ab\"", "75 "}},
        {"L Lx", {"79 L", "79 Lx", "75 "}},
        {"\"abc", {"error 4 []"}},
        {"'a", {"error 4 []"}},
        {"\"a\\", {"error 4 []"}},
        {"\"a\\qb\"", {"error 4 [qb\"]"}},
        {"'\\x'", {"error 4 [']"}},
        {"L'\\z'", {"error 4 [z']"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.tokens, scan(c.text)) << c.text;
    EXPECT_EQ(&services.charTypeDescriptor(), typeOfFirst("'a'"));
    EXPECT_EQ(&services.wchar_tTypeDescriptor(), typeOfFirst("L'a'"));
    EXPECT_EQ(&services.pointerToCharTypeDescriptor(), typeOfFirst("\"a\""));
    EXPECT_EQ(&services.pointerToWchartTypeDescriptor(), typeOfFirst("L\"a\""));
    // Bytes that form no character in the locale count one each.
    EXPECT_EQ((Tokens{"error 3 [L'\xff\xfe']"}), scan("L'\xff\xfe'"));
    // One such byte is thus a valid character, while the two above are one too many.
    EXPECT_EQ((Tokens{"0 L'\xff'", "75 "}), scan("L'\xff'"));
    // A token records what was consumed, also when scanning it failed.
    scan("'ab'");
    // Both quotes and the two letters between them.
    EXPECT_EQ(4u, tokens[0].length);
}

// Walks over all 126 entries: each states its own length, is found at its own address, and scans
// to its kind if supported or to an error if not.
TEST_F(LexerTest, KeywordTable) {
    unsigned supported = 0;
    for (unsigned i = 0; i < 126; ++i) {
        const Preprocessor::Keyword& k = Preprocessor::keywords[i];
        SCOPED_TRACE(k.text);
        EXPECT_EQ(std::strlen(k.text), k.length);
        if (i > 0) {
            // Strictly ascending by character code, which also rules out duplicates. A new keyword
            // has to go in at its sorted place.
            EXPECT_LT(std::string(Preprocessor::keywords[i - 1].text), std::string(k.text));
        }
        EXPECT_EQ(&k, Preprocessor::findKeyword(k.text, k.length));
        // Supported keywords have the kinds 1 to 30. The others share 81 and stop the scan with
        // error 2 at the keyword itself.
        if (k.supported) {
            ++supported;
            EXPECT_GE(k.kind, 1u);
            EXPECT_LE(k.kind, 30u);
            EXPECT_EQ(std::to_string(k.kind) + " " + k.text, scan(k.text).at(0));
        } else {
            EXPECT_EQ(81u, k.kind);
            EXPECT_EQ("error 2 [" + std::string(k.text) + " + 1]", scan(std::string(k.text) + " + 1").at(0));
        }
    }
    EXPECT_EQ(30u, supported);
    // The length has to match as well: neither the front part of "int" nor a longer word may find
    // it.
    EXPECT_EQ(nullptr, Preprocessor::findKeyword("in", 2));
    EXPECT_EQ(nullptr, Preprocessor::findKeyword("ints", 4));
    // The keyword kinds of the table, in their order.
    const char* kinds[] = {"bool",   "_Bool",       "char",   "cimag",  "class",       "_Complex", "const",
                           "const_cast", "creal",   "double", "enum",   "false",       "float",    "_Imaginary",
                           "__I",    "int",         "long",   "reinterpret_cast", "short", "signed", "sizeof",
                           "static_cast", "struct", "this",   "true",   "typeid",      "union",    "unsigned",
                           "void",   "wchar_t"};
    // Place k in the list stands for kind k + 1, so "bool" is 1 and "wchar_t" is 30.
    for (unsigned k = 0; k < 30; ++k) EXPECT_EQ(k + 1, Preprocessor::findKeyword(kinds[k], std::strlen(kinds[k]))->kind);
    EXPECT_EQ(&services.boolTypeDescriptor(), typeOfFirst("true"));
    EXPECT_EQ(&services.boolTypeDescriptor(), typeOfFirst("false"));
    // Only literals get a type here; a keyword that names a type has none.
    EXPECT_EQ(nullptr, typeOfFirst("int"));
    // Keywords match as whole words and by case; the rest stay identifiers.
    EXPECT_EQ((Tokens{"79 Bool", "79 intx", "79 _bool", "75 "}), scan("Bool intx _bool"));
}

// The lexer turns the scanner's identifier, kind 79, into 76 for a type and 77 for a variable or
// member. A qualified name becomes one token that keeps the spelling of its first part, so D::m
// prints as "77 D = ::D::m".
TEST_F(LexerTest, NamesAndQualifiedNames) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // An inherited member's signature shows both classes. D::D::D::m works through the class's own
    // name inside it. Errors point at the part that failed: in "g::b" at g, which is no class, and
    // in "D::+" at the +.
    const Case cases[] = {
        {"g+D::m", {"77 g = g", "31 +", "77 D = ::D::m"}},
        {"D", {"76 D = D"}},
        {"D::b", {"77 D = ::D::::B::b"}},
        {"D::Inner::i", {"77 D = ::D::Inner::i"}},
        {"D::D::D::m", {"77 D = ::D::m"}},
        {"(D)g", {"56 (", "76 D = D", "57 )", "77 g = g"}},
        {"::g", {"error 2 [g]"}},
        {"g::b", {"error 2 [g]"}},
        {"D::nothing", {"error 2 [nothing]"}},
        {"D::+", {"error 2 [+]"}},
        {"D::", {"error 2 []"}},
        {"nothing + 1", {"error 2 [nothing]"}},
        {"g + D::Inner::nothing", {"77 g = g", "31 +", "error 2 [nothing]"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.tokens, lex(c.text)) << c.text;

    // A member through a base carries the chain from the class to the base.
    lex("D::b");
    // The lexer that lex left behind is still in the fixture, and firstToken goes back to the
    // start.
    EE_Name* name = lexer->firstToken().name;
    ASSERT_NE(nullptr, name);
    std::vector<EE_DeclarationStore*> chain;
    for (EE_MemberLookupChainComponent* c = name->memberLookupChain(); c != nullptr; c = c->next) chain.push_back(c->store);
    // The stores are compared by address, so findOrCreate must return the ones that the lookup
    // used. D comes first, then its base B.
    EXPECT_EQ((std::vector<EE_DeclarationStore*>{&services.findOrCreateDeclarationStore(scopeOf(d)),
                                                 &services.findOrCreateDeclarationStore(scopeOf(b))}),
              chain);

    // A qualification as long as the text allows is resolved without recursing.
    std::string longName;
    // 20,000 qualifiers, each of which leads back to D, so the result is the same as for D::m.
    for (int i = 0; i < 20000; ++i) longName += "D::";
    EXPECT_EQ((Tokens{"77 D = ::D::m"}), lex(longName + "m"));
}

// Names are looked up when a token is first read, in the store current at that moment, and then
// stay with the token. The test changes the store in between, so a second lookup would show.
TEST_F(LexerTest, BackingUpKeepsTheNamesFirstRead) {
    // m is D's member only while D's store is current.
    scan("m + m");
    // Four tokens: m, +, m and the end.
    lexer.reset(new Lexer(tokens.data(), services, 4, 0));
    // Returns the store it replaces, which is kept so that it can be put back below.
    EE_DeclarationStore& previous = services.setCurrentStore(services.findOrCreateDeclarationStore(scopeOf(d)));
    EE_Token& m = lexer->firstToken();
    ASSERT_NE(nullptr, m.name);
    EXPECT_EQ("::D::m", str(m.name->signature()));
    // From here on m can no longer be found, so a name on the first token can only be the stored
    // one.
    services.setCurrentStore(previous);
    // Backed up to the first token, then forward again: the same token and name.
    lexer->setCurrentToken(m);
    // The same object and not a copy, so references to tokens hold while the parser moves back and
    // forth.
    EXPECT_EQ(&m, &lexer->currentToken());
    lexer->advance();
    EXPECT_EQ(K::k_plus, lexer->currentToken().kind);
    lexer->setCurrentToken(m);
    // Still D's member, although the global store is current.
    EXPECT_EQ("::D::m", str(lexer->currentToken().name->signature()));
    lexer->advance();
    try {
        lexer->advance();  // read now, in the global store: m is not there
        FAIL() << "the second m resolved";
    } catch (const EE_ParseException& e) {
        EXPECT_EQ(2u, e.kind);
        EXPECT_STREQ("m", e.position);
    }
    // The end token is the last: nothing is read past it.
    lex("g");
    // lex has already read up to the end, so this returns to the start before stepping forward.
    lexer->firstToken();
    lexer->advance();
    EXPECT_EQ(K::k_end, lexer->currentToken().kind);
    lexer->advance();
    EXPECT_EQ(K::k_end, lexer->currentToken().kind);
}

// Random bytes and format-like texts end in tokens or a parse error.
TEST_F(LexerTest, ArbitraryTextEndsInTokensOrAnError) {
    // A fixed seed, so each run tries the same texts and a failure can be repeated.
    std::mt19937 random(47);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = static_cast<int>(random() % 24);
        for (int i = 0; i < n; ++i) {
            // Odd rounds draw from characters that matter to the scanner, to get past the first
            // token more often. Even rounds draw any byte from 1 to 255; zero is left out because
            // it would end the C string early.
            const char* alphabet = round % 2 ? "%n%s'\\\"L0x9e.+-:<>=&|g D" : nullptr;
            text += alphabet != nullptr ? alphabet[random() % std::strlen(alphabet)]
                                        : static_cast<char>(1 + random() % 255);
        }
        const Tokens out = lex(text);
        // An error is a valid outcome, and there is nothing more to check. An empty list is fine
        // too, as it means the text held only blanks or nothing.
        if (!out.empty() && out.back().compare(0, 6, "error ") == 0) continue;
        // Kind 81 marks an unsupported keyword, which must end in an error and not come out as a
        // token.
        for (const std::string& t : out) EXPECT_NE(0, t.compare(0, 3, "81 ")) << text;
    }
}

}  // namespace
