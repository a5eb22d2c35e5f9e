// Console lines split into tokens: delimiters, quoted strings, escapes,
// comments, reads past the end, joins, malformed UTF-8, and texts quoted
// by CharString::makeToken read back to the same words.
#include "engine/console/dplx_remote_command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

const wchar_t kConsoleDelimiters[] = L" \t\r\n";
constexpr wchar_t kComment = L'#';

// The length is passed on its own, so the bytes need no terminator and malformed UTF-8 reaches the
// parser unchanged.
EncodedString es(const std::string& s) { return EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8); }
std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }
std::string str(const CharString& c) { return str(EncodedString(c)); }

// One token as the parser must store it: the delimiters skipped before it, the characters as
// typed, and the text nextToken returns. For "a b" in quotes, raw keeps the quotes and text drops
// them.
struct Expected {
    std::string separator, raw, text;
    // Compared with Token::quoted: 1 only for a token that is a quoted string as a whole, 0 for
    // one that merely contains quotes.
    int quoted;
};

// Checks one line against its whole token list. The tokens are looked at directly first and then
// read through nextToken, so the stored fields and the reading position are tested together.
void expectTokens(const std::string& line, const std::vector<Expected>& expected) {
    DPLX_RemoteCommandLine l(es(line), kConsoleDelimiters, kComment);
    // An assertion, because the loop indexes tokens by the expected count. It leaves only this
    // helper, so the caller still goes on to its next line.
    ASSERT_EQ(l.tokenCount(), expected.size()) << line;
    EXPECT_EQ(str(l.text), line);
    for (unsigned i = 0; i < expected.size(); ++i) {
        const DPLX_RemoteCommandLine::Token& t = *l.tokens[i];
        EXPECT_EQ(str(t.separator), expected[i].separator) << line << " token " << i;
        EXPECT_EQ(str(t.raw), expected[i].raw) << line << " token " << i;
        EXPECT_EQ(t.quoted, expected[i].quoted) << line << " token " << i;
        // Checked before the read: token i is returned while next is i, and the read raises it to
        // i + 1.
        EXPECT_EQ(l.next, i);
        EXPECT_EQ(str(l.nextToken()), expected[i].text) << line << " token " << i;
    }
}

TEST(RemoteCommandLine, SplitsAtDelimitersAndKeepsThem) {
    expectTokens("stop  at\tmain", {{"", "stop", "stop", 0}, {"  ", "at", "at", 0}, {"\t", "main", "main", 0}});
    // The blanks after "go" belong to no token. Only the token count shows that they make no empty
    // last one.
    expectTokens("  \r\n go  ", {{"  \r\n ", "go", "go", 0}});
    expectTokens("", {});
    expectTokens(" \t ", {});
}

TEST(RemoteCommandLine, QuotedStrings) {
    struct Case {
        const char* line;
        std::vector<Expected> tokens;
    } cases[] = {
        {"set expression \"a b\" to 3",
         {{"", "set", "set", 0}, {" ", "expression", "expression", 0}, {" ", "\"a b\"", "a b", 1},
          {" ", "to", "to", 0}, {" ", "3", "3", 0}}},
        {"\"a\\\"b\"", {{"", "\"a\\\"b\"", "a\"b", 1}}},
        {"\"back\\\\\" x", {{"", "\"back\\\\\"", "back\\", 1}, {" ", "x", "x", 0}}},
        // No closing quote: one is added to the raw text.
        {"\"abc", {{"", "\"abc\"", "abc", 1}}},
        {"echo \"a b  ", {{"", "echo", "echo", 0}, {" ", "\"a b  \"", "a b  ", 1}}},
        {"\"\"", {{"", "\"\"", "", 1}}},
        // A closing quote with more after it: an ordinary token with its quotes.
        {"\"a b\"c d", {{"", "\"a b\"c", "\"a b\"c", 0}, {" ", "d", "d", 0}}},
        {"\"a\"#", {{"", "\"a\"#", "\"a\"#", 0}}},
        // A quote inside an ordinary token groups blanks as well.
        {"ab\"c d\"e", {{"", "ab\"c d\"e", "ab\"c d\"e", 0}}},
        // A quote as the last character opens no quoted string.
        {"\"", {{"", "\"", "\"", 0}}},
        {"go \"", {{"", "go", "go", 0}, {" ", "\"", "\"", 0}}},
        // An unclosed quote ending in a backslash keeps the backslash.
        {"\"abc\\", {{"", "\"abc\\\"", "abc\\", 1}}},
        {"\"\\", {{"", "\"\\\"", "\\", 1}}},
    };
    for (const Case& c : cases) expectTokens(c.line, c.tokens);
}

TEST(RemoteCommandLine, BackslashesAndComments) {
    struct Case {
        const char* line;
        std::vector<Expected> tokens;
    } cases[] = {
        {"go # run on", {{"", "go", "go", 0}}},
        {"go#x", {{"", "go#x", "go#x", 0}}},
        {"# all comment", {}},
        {"  #", {}},
        {"stop \"#1\" # c", {{"", "stop", "stop", 0}, {" ", "\"#1\"", "#1", 1}}},
        {"echo abc\\", {{"", "echo", "echo", 0}, {" ", "abc\\", "abc\\", 0}}},
        // An escaped delimiter or quote stays in the token as typed.
        {"a\\ b c", {{"", "a\\ b", "a\\ b", 0}, {" ", "c", "c", 0}}},
        {"a\\\"b c\"", {{"", "a\\\"b", "a\\\"b", 0}, {" ", "c\"", "c\"", 0}}},
        {"\\\\\\", {{"", "\\\\\\", "\\\\\\", 0}}},
    };
    for (const Case& c : cases) expectTokens(c.line, c.tokens);
}

TEST(RemoteCommandLine, OtherDelimitersAndStops) {
    // The comment character counts at the start of a token, after whatever delimiter is in use.
    // Here "#12" follows a colon, so it is dropped and two tokens remain.
    DPLX_RemoteCommandLine l(es("mod.so:part.c:#12"), L":", L'#');
    ASSERT_EQ(l.tokenCount(), 2u);
    EXPECT_EQ(str(l.nextToken()), "mod.so");
    EXPECT_EQ(str(l.nextToken()), "part.c");
    const CharString wide(L"a;b;;c");
    // This line is parsed from a CharString and with 0 as the comment character.
    DPLX_RemoteCommandLine w(wide, L";", 0);
    ASSERT_EQ(w.tokenCount(), 3u);
    // Two delimiters in a row form one separator of two characters; they don't enclose an empty
    // token.
    EXPECT_EQ(str(w.tokens[2]->separator), ";;");
}

TEST(RemoteCommandLine, ReadsPastTheEndGiveEmptyTextsAndRaiseNext) {
    DPLX_RemoteCommandLine l(es("go"), kConsoleDelimiters, kComment);
    EXPECT_EQ(str(l.nextToken()), "go");
    // Reading "go" left next at 1, so the four reads past the end leave it at 2, 3, 4 and 5.
    for (unsigned i = 2; i < 6; ++i) {
        EXPECT_EQ(str(l.nextToken()), "");
        EXPECT_EQ(l.next, i);
    }
    // A parser puts a token back by lowering next.
    l.next = 0;
    EXPECT_EQ(str(l.nextToken()), "go");
    DPLX_RemoteCommandLine empty;
    EXPECT_EQ(empty.tokenCount(), 0u);
    EXPECT_EQ(str(empty.nextToken()), "");
    EXPECT_EQ(empty.next, 1u);
}

TEST(RemoteCommandLine, ParseAndClearStartAgain) {
    DPLX_RemoteCommandLine l(es("a b c"), kConsoleDelimiters, kComment);
    // Moves next to 1, so that the check for 0 after parse shows a real reset.
    l.nextToken();
    l.parse(es("x"), kConsoleDelimiters, kComment);
    EXPECT_EQ(l.tokenCount(), 1u);
    EXPECT_EQ(l.next, 0u);
    EXPECT_EQ(str(l.text), "x");
    l.clear();
    EXPECT_EQ(l.tokenCount(), 0u);
    EXPECT_EQ(l.next, 0u);
}

TEST(RemoteCommandLine, JoinsStretchesWithTheirSeparators) {
    DPLX_RemoteCommandLine l(es("input hello  world"), kConsoleDelimiters, kComment);
    struct Case {
        // Both indexes are inclusive. The result runs from the separator before the first token to
        // the separator after the last, so {1, 1} gives " hello  " with one blank before and two
        // behind.
        int first, last;
        const char* text;
    } cases[] = {
        {1, 0x7FFFFFFF, " hello  world"},
        {0, 0, "input "},
        {0, -1, ""},
        {1, 1, " hello  "},
        {0, 2, "input hello  world"},
        {2, 1, "  "},       // nothing of the stretch; the separator after it
        {3, 9, ""},
        {-1, 5, ""},        // a negative index is never below the count
        {INT_MIN, INT_MAX, ""},
        {INT_MAX, INT_MAX, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(str(l.join(c.first, c.last)), c.text) << c.first << ".." << c.last;

    DPLX_RemoteCommandLine quoted(es("  set \"a\\\"b\"  x"), kConsoleDelimiters, kComment);
    // The stretch is joined from the raw texts: quotes and the escaping backslash stay, where
    // nextToken would give a"b.
    EXPECT_EQ(str(quoted.join(0, 1)), "  set \"a\\\"b\"  ");
}

TEST(RemoteCommandLine, MalformedUtf8IsReadWithinTheLine) {
    struct Case {
        std::string line;
        // Each byte that forms no complete character reads as one dot: the two bytes E2 82 give
        // "..", and a complete euro sign followed by a lone E2 gives the sign and one dot. Some
        // literals are split because a hex escape would otherwise take in a following letter such
        // as b or e.
        std::vector<std::string> texts;
    } cases[] = {
        {"\xC3", {"."}},
        {"go \xE2\x82", {"go", ".."}},
        {"a\xFF" "b \x80", {"a.b", "."}},
        {"\"\xF0\x9F\x98", {"..."}},
        {"stop at \"gr\xC3\xBC\xC3\x9F" "e\"", {"stop", "at", "gr\xC3\xBC\xC3\x9F" "e"}},
        {"\xE2\x82\xAC \xE2\x82\xAC\xE2", {"\xE2\x82\xAC", "\xE2\x82\xAC."}},
    };
    for (const Case& c : cases) {
        DPLX_RemoteCommandLine l(es(c.line), kConsoleDelimiters, kComment);
        ASSERT_EQ(l.tokenCount(), c.texts.size()) << c.line;
        for (const std::string& t : c.texts) EXPECT_EQ(str(l.nextToken()), t) << c.line;
    }
}

// What the echo builders write with makeToken reads back to the same words.
TEST(RemoteCommandLine, TokensMadeByMakeTokenReadBack) {
    // Words that need quoting or escaping stand beside words that need neither, including lone
    // quotes, trailing backslashes and outer blanks.
    const std::vector<std::string> words = {
        "plain", "a b", "say \"hi\"", "back\\slash", "*", "?x", "<in>", "out>", "a|b", "it's", "\"", "\\",
        "\\\"", "trailing\\", "  both ends  ", "x#y", "gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5", "\"\"",
    };
    CharString line(L"stop");
    for (const std::string& w : words) {
        CharString word;
        word.loadFrom(w.c_str(), EncodedString::kUTF8);
        // One blank separates the words; blanks belonging to a word must be protected by makeToken
        // or the count below would be too high.
        line += CharString(L" ") + word.makeToken();
    }
    DPLX_RemoteCommandLine l(line, kConsoleDelimiters, kComment);
    // One more than the words, for the leading "stop".
    ASSERT_EQ(l.tokenCount(), words.size() + 1) << str(line);
    EXPECT_EQ(str(l.nextToken()), "stop");
    for (const std::string& w : words) EXPECT_EQ(str(l.nextToken()), w) << str(line);
}

}  // namespace
