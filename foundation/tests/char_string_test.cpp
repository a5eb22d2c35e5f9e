/*
 * Tests CharString, a counted and zero-terminated wide string with positions counted from 1, from
 * construction through text conversion and number parsing to token splitting and quoting. Most
 * tests walk a table of cases; wstr() and str() turn results into standard strings by length, and
 * wstr() checks the terminator on the way. The tests of native text rely on the code page variable
 * set during static initialisation, before any conversion has run. Methods that edit in place get
 * a fresh string per case.
 */
#include "foundation/char_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Native text of this program is ASCII, which iconv always has, so the
// native paths give the same results in every build. This runs before main,
// ahead of the first conversion.
const bool kCodePageNamed = setenv("VXR_DBG_CODEPAGE", "ANSI_X3.4-1968", 1) == 0;

// Copying by length keeps embedded zero characters, so a string cut short at one would not pass as
// equal.
std::wstring wstr(const CharString& s)
{
    const wchar_t* d = s;
    EXPECT_EQ(d[s.length()], L'\0') << "terminator missing";
    return std::wstring(d, s.length());
}

std::string str(const EncodedString& s)
{
    return std::string(static_cast<const char*>(s), s.length());
}

TEST(CharString, Construction)
{
    // The cast picks the pointer constructor for a null argument; the result is an empty string.
    EXPECT_EQ(wstr(CharString(static_cast<const wchar_t*>(nullptr))), L"");
    EXPECT_EQ(wstr(CharString(L'x', 0)), L"");
    // A negative count behaves as 0.
    EXPECT_EQ(wstr(CharString(L'x', -3)), L"");
    EXPECT_EQ(wstr(CharString(L'x', 3)), L"xxx");
    EXPECT_EQ(wstr(CharString(L"abcdef", 4u)), L"abcd");
    // With an explicit count the zero character is an ordinary one, so the length is 5 and not 2.
    EXPECT_EQ(CharString(L"ab\0cd", 5u).length(), 5u);
    const CharString abc(L"abc");
    // Position 2 leaves "bc"; position 4 is one past the end and gives an empty string.
    EXPECT_EQ(wstr(CharString(abc, 2)), L"bc");
    EXPECT_EQ(wstr(CharString(abc, 4)), L"");
    // Four characters from position 2: two exist, and the pad character fills the other two.
    EXPECT_EQ(wstr(CharString(abc, 2, 4, L'*')), L"bc**");
    // A 15-character string fits a pool block, a 16-character one does not.
    EXPECT_EQ(wstr(CharString(L'w', 15)), std::wstring(15, L'w'));
    // Both sides of the pool limit must give the same result, as their buffers come from different
    // places.
    EXPECT_EQ(wstr(CharString(L'w', 16)), std::wstring(16, L'w'));
}

TEST(CharString, CopiesAreDeepAndTransfersEmptyTheSource)
{
    CharString a(L"original");
    CharString b(a);
    b[1] = L'O';
    EXPECT_EQ(wstr(a), L"original");
    CharString c;
    c = a;
    // upper() works in place, so a shared buffer would show up as a change in a.
    c.upper();
    EXPECT_EQ(wstr(a), L"original");
    c = L"other";
    EXPECT_EQ(wstr(c), L"other");
    c = static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(c.length(), 0u);

    // Noted before the move, to prove that the buffer is handed over and not copied.
    const wchar_t* block = a;
    CharString moved(std::move(a));
    EXPECT_EQ(static_cast<const wchar_t*>(moved), block);
    EXPECT_EQ(a.length(), 0u);
    // A moved-from string still yields a readable terminator, not a null pointer.
    EXPECT_EQ(*static_cast<const wchar_t*>(a), L'\0');
}

TEST(CharString, OperatorsConcatenateAndCompare)
{
    const CharString ab(L"ab");
    EXPECT_EQ(wstr(ab + CharString(L"cd")), L"abcd");
    CharString s(L"x");
    s += ab;
    // Appending a string to itself must read the old characters correctly even if the buffer is
    // replaced: "xab" becomes "xabxab".
    s += s;
    EXPECT_EQ(wstr(s), L"xabxab");
    EXPECT_TRUE(ab != CharString(L"ac"));
    EXPECT_FALSE(ab != CharString(L"ab"));
    EXPECT_TRUE(ab == CharString(L"ab"));
    EXPECT_FALSE(ab == CharString(L"abc"));
    // The last argument is the position where the search starts, and one match is replaced: from 1
    // the first b changes and the second stays, from 3 the b at position 4 is the one found.
    EXPECT_EQ(wstr(CharString(L"abcb").change(L"b", L"xyz", 1)), L"axyzcb");
    EXPECT_EQ(wstr(CharString(L"abcb").change(L"b", L"xyz", 3)), L"abcxyz");
}

TEST(CharString, Utf8RoundTrips)
{
    // The cases cover sequences of one to six bytes. The five- and six-byte ones, 0x200000 and
    // 0x7FFFFFFF, lie beyond Unicode's last code point 0x10FFFF but must still survive the round
    // trip.
    const struct {
        std::string utf8;
        std::wstring text;
    } cases[] = {
        {"", L""},
        {"plain ascii", L"plain ascii"},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88", L"a\xE9\x20AC\x10348"},
        {"\xF8\x88\x80\x80\x80\xFD\xBF\xBF\xBF\xBF\xBF", L"\x200000\x7FFFFFFF"},
        {std::string(100, 'z') + "\xC3\xA9", std::wstring(100, L'z') + L"\xE9"},  // heap area
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        CharString w;
        w.loadFrom(c.utf8.c_str(), EncodedString::kUTF8);
        EXPECT_EQ(wstr(w), c.text);
        EXPECT_EQ(str(w.encoded()), c.utf8);
        // The EncodedString constructor must give the same bytes as encoded().
        EXPECT_EQ(str(EncodedString(w)), c.utf8);
    }
}

TEST(CharString, InvalidUtf8BecomesFullStops)
{
    // Each undecodable byte becomes one full stop: the cut-off pair E2 82 gives two, and x is read
    // normally after it. Valid sequences before a bad byte still decode. The way back yields the
    // full stops, not the original bytes.
    const struct {
        const char* utf8;
        std::wstring text;
        const char* back;
    } cases[] = {
        {"a\xFF" "b", L"a.b", "a.b"},
        {"\xC3", L".", "."},
        {"\xE2\x82" "x", L"..x", "..x"},
        {"\x80\x80", L"..", ".."},
        {"\xC3\xA9\xA9", L"\xE9.", "\xC3\xA9."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        CharString w;
        EXPECT_EQ(wstr(w.loadFrom(c.utf8, EncodedString::kUTF8)), c.text);
        EXPECT_EQ(str(w.encoded()), c.back);
    }
}

TEST(CharString, LoadFromNativeAndUnknownText)
{
    // Without the ASCII code page the native results below would depend on the host's settings.
    ASSERT_TRUE(kCodePageNamed);
    CharString w(L"old contents");
    // Byte E9 is not ASCII, so the native conversion puts a question mark in its place.
    EXPECT_EQ(wstr(w.loadFrom("a\xE9", EncodedString::kNative)), L"a?");
    // Text of unknown encoding is taken as UTF-8 when it is valid: C3 A9 on the next line becomes
    // one character. A lone E9 is not valid, and the question mark, not a full stop, shows that
    // the native path was used.
    EXPECT_EQ(wstr(w.loadFrom("a\xE9", EncodedString::kUnknown)), L"a?");
    EXPECT_EQ(wstr(w.loadFrom("a\xC3\xA9", EncodedString::kUnknown)), L"a\xE9");
    EXPECT_EQ(wstr(w.loadFrom(nullptr, EncodedString::kUTF8)), L"");
    // Filled again so that the next line shows that loading empty text clears old contents.
    w = L"x";
    EXPECT_EQ(wstr(w.loadFrom("", EncodedString::kNative)), L"");
}

TEST(CharString, EncodedStopsAtTheFirstZeroCharacter)
{
    // The string is 5 characters long, but its encoded form ends before the zero.
    EXPECT_EQ(str(CharString(L"ab\0cd", 5u).encoded()), "ab");
    // Characters with the top bit set have no UTF-8 form and are left out.
    const wchar_t odd[] = {L'a', static_cast<wchar_t>(0x80000001u), L'b', L'\0'};
    EXPECT_EQ(str(CharString(odd).encoded()), "ab");
}

TEST(CharString, MakeFromNumeric)
{
    CharString s(L"old");
    EXPECT_EQ(wstr(s.makeFromNumeric(18446744073709551615ull)), L"18446744073709551615");
    // The lowest long long is spelled as a subtraction because its magnitude, 9223372036854775808,
    // is no valid long long literal.
    EXPECT_EQ(wstr(s.makeFromNumeric(-9223372036854775807ll - 1)), L"-9223372036854775808");
    EXPECT_EQ(wstr(s.makeFromNumeric(0ll)), L"0");
}

TEST(CharString, AsValueReadsAWholeDecimalNumber)
{
    // Leading blanks or tabs and one sign are accepted; anything after the digits, even a blank,
    // makes the whole text fail. So do values one past either int limit, and digits outside ASCII.
    const struct {
        const wchar_t* text;
        bool ok;
        int value;
    } ints[] = {
        {L"42", true, 42},          {L"42x", false, 0},        {L"", false, 0},
        {L"x42", false, 0},         {L" 42", true, 42},        {L"\t+7", true, 7},
        {L"-5", true, -5},          {L"42 ", false, 0},        {L"0x10", false, 0},
        {L"- 5", false, 0},         {L"+", false, 0},          {L"2147483647", true, 2147483647},
        {L"-2147483648", true, -2147483647 - 1},               {L"2147483648", false, 0},
        {L"-2147483649", false, 0}, {L"\xFF14\xFF12", false, 0},  // full-width digits
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(str(CharString(c.text).encoded()));
        // The start value differs from every expected one, so a success that stores nothing is
        // noticed. After a failure v is not checked.
        int v = 12345;
        EXPECT_EQ(CharString(c.text).asValue(v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }

    // For unsigned targets a minus sign is no error: -1 wraps to 4294967295. One above that limit
    // is refused.
    const struct {
        const wchar_t* text;
        bool ok;
        unsigned value;
    } unsigneds[] = {
        {L"7", true, 7},
        {L"4294967295", true, 4294967295u},
        {L"4294967296", false, 0},
        {L"-1", true, 4294967295u},  // a minus sign negates, as scanf does
        {L"abc", false, 0},
    };
    for (const auto& c : unsigneds) {
        unsigned v = 0;
        EXPECT_EQ(CharString(c.text).asValue(v), c.ok) << str(CharString(c.text).encoded());
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }

    // The same edges for the 64-bit types: each limit is read exactly, and one above the maximum
    // is refused.
    long long ll = 0;
    EXPECT_TRUE(CharString(L"9223372036854775807").asValue(ll));
    EXPECT_EQ(ll, 9223372036854775807ll);
    EXPECT_TRUE(CharString(L"-9223372036854775808").asValue(ll));
    EXPECT_EQ(ll, -9223372036854775807ll - 1);
    EXPECT_FALSE(CharString(L"9223372036854775808").asValue(ll));
    unsigned long long ull = 0;
    EXPECT_TRUE(CharString(L"18446744073709551615").asValue(ull));
    EXPECT_EQ(ull, 18446744073709551615ull);
    EXPECT_FALSE(CharString(L"18446744073709551616").asValue(ull));
}

TEST(CharString, D2xGivesUpperCaseHex)
{
    // Text that is not a whole int comes back unchanged, such as "12 " with its trailing blank or
    // 4294967296, which is too large. Negative numbers show their 32-bit two's complement, so -1
    // gives eight Fs.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"255", L"FF"},       {L"4096", L"1000"},           {L"0", L"0"},
        {L"abc", L"abc"},      {L"", L""},                   {L"-1", L"FFFFFFFF"},
        {L"12 ", L"12 "},      {L"2147483647", L"7FFFFFFF"}, {L"4294967296", L"4294967296"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wstr(CharString(c.in).d2x()), c.out) << str(CharString(c.in).encoded());
}

TEST(CharString, GetEnvVar)
{
    ASSERT_EQ(setenv("VXR_TEST_CHAR_STRING", "value \xE9", 1), 0);
    // Makes sure the name is unset even if the environment of the test run defines it.
    unsetenv("VXR_TEST_CHAR_STRING_UNSET");
    CharString s(L"old");
    EXPECT_EQ(wstr(s.getEnvVar("VXR_TEST_CHAR_STRING")), L"value ?");  // ASCII native text
    // An unset variable must clear the value of the call before, so "value ?" may not linger.
    EXPECT_EQ(wstr(s.getEnvVar("VXR_TEST_CHAR_STRING_UNSET")), L"");
    // The name may be narrow, wide or a CharString, and all three forms must find the same
    // variable.
    EXPECT_EQ(wstr(s.getEnvVar(L"VXR_TEST_CHAR_STRING")), L"value ?");
    EXPECT_EQ(wstr(s.getEnvVar(CharString(L"VXR_TEST_CHAR_STRING_UNSET"))), L"");
    EXPECT_EQ(wstr(s.getEnvVar(CharString(L"VXR_TEST_CHAR_STRING"))), L"value ?");
}

TEST(CharString, DigitClasses)
{
    // A text belongs to a class when it is not empty and all its characters fit, so "101" is in
    // all three and "102" is not binary. Full-width digits count for none.
    const struct {
        const wchar_t* text;
        bool digits, hex, binary;
    } cases[] = {
        {L"", false, false, false},    {L"0123456789", true, true, false},
        {L"1aF", false, true, false},  {L"101", true, true, true},
        {L"102", true, true, false},   {L"12 ", false, false, false},
        {L"g", false, false, false},   {L"\xFF11", false, false, false},  // full-width 1
    };
    for (const auto& c : cases) {
        const CharString s(c.text);
        SCOPED_TRACE(str(s.encoded()));
        EXPECT_EQ(s.isDigits(), c.digits);
        EXPECT_EQ(s.isHexDigits(), c.hex);
        EXPECT_EQ(s.isBinaryDigits(), c.binary);
    }
}

TEST(CharString, CaseFoldingTouchesOnlyAsciiLetters)
{
    // The characters @ [ ` { sit directly beside the letter ranges in ASCII, so a bound that is
    // off by one would change them. Accented letters stay as they are in both directions.
    const struct {
        const wchar_t* in;
        const wchar_t* upper;
        const wchar_t* lower;
    } cases[] = {
        {L"a\xE9" L"1", L"A\xE9" L"1", L"a\xE9" L"1"},
        {L"\xC0" L"Bc", L"\xC0" L"BC", L"\xC0" L"bc"},
        {L"@[`{zZaA", L"@[`{ZZAA", L"@[`{zzaa"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        CharString u(c.in), l(c.in);
        EXPECT_EQ(wstr(u.upper()), c.upper);
        EXPECT_EQ(wstr(l.lower()), c.lower);
    }
}

TEST(CharString, MatchLength)
{
    // Counts the equal characters at the start, with 0 ignoring ASCII case and 1 comparing
    // exactly: "Hello" and "help" share 3 or, because of the H, 0. The pair [ and { differs by
    // 0x20 just as upper and lower case do, so folding by that bit alone would wrongly match them.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        unsigned loose, exact;
    } cases[] = {
        {L"Hello", L"help", 3, 0}, {L"ABC", L"abd", 2, 0}, {L"abc", L"abc", 3, 3},
        {L"ab", L"abc", 2, 2},     {L"", L"abc", 0, 0},    {L"abc", L"", 0, 0},
        {L"[", L"{", 0, 0},        {L"\xE9", L"\xC9", 0, 0}, {L"x1y", L"X1Z", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(CharString(c.a).encoded()) + " / " + str(CharString(c.b).encoded()));
        EXPECT_EQ(CharString(c.a).matchLength(CharString(c.b), 0), c.loose);
        EXPECT_EQ(CharString(c.a).matchLength(CharString(c.b), 1), c.exact);
    }
}

TEST(CharString, Strip)
{
    // The last case starts with 21 characters and ends with 11, which crosses the pool limit of
    // 15, so the shortened string must still be released correctly.
    const struct {
        const wchar_t* in;
        wchar_t c;
        const wchar_t* leading;
        const wchar_t* trailing;
    } cases[] = {
        {L"ab  ", L' ', L"ab  ", L"ab"},
        {L"xxx", L'x', L"", L""},
        {L"xxaxx", L'x', L"axx", L"xxa"},
        {L"", L'x', L"", L""},
        {L"a", L'x', L"a", L"a"},
        {L"xxxxxxxxxxyxxxxxxxxxx", L'x', L"yxxxxxxxxxx",
         L"xxxxxxxxxxy"},  // from the heap, shortened into a pool class
    };
    for (const auto& c : cases) {
        CharString l(c.in), t(c.in);
        EXPECT_EQ(wstr(l.stripLeading(c.c)), c.leading);
        EXPECT_EQ(wstr(t.stripTrailing(c.c)), c.trailing);
        // The shortened buffers are used and released as any other.
        l += CharString(L"!");
        // Using both results makes each buffer grow again after it was shortened.
        t += l;
    }
    CharString all(L"xxx");
    all.stripLeading(L'x');
    // A string stripped to nothing must point to the same empty buffer as a default-constructed
    // one.
    EXPECT_EQ(static_cast<const wchar_t*>(all), static_cast<const wchar_t*>(CharString()));
}

// Calls firstToken (or firstQuotedToken) until the string is empty.
template <typename Take>
std::vector<std::wstring> tokens(const wchar_t* text, Take take, std::wstring* restAfterFirst)
{
    // A working copy, because each take() removes its token from the string.
    CharString s(text);
    std::vector<std::wstring> out;
    // Called once before the loop, so that an empty text also yields its one empty token.
    out.push_back(wstr(take(s)));
    *restAfterFirst = wstr(s);
    // Ends after 100 rounds if take() ever fails to shorten the string.
    for (int guard = 0; s.length() != 0 && guard < 100; ++guard)
        out.push_back(wstr(take(s)));
    return out;
}

TEST(CharString, FirstToken)
{
    // Leading delimiters are skipped, but those after the token stay in the rest, unlike
    // ByteString's firstToken: "two words" leaves " words". So "end  " leaves two blanks, and the
    // second call gives an empty token.
    const struct {
        const wchar_t* text;
        const wchar_t* delims;
        std::wstring rest;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"two words", L" ", L" words", {L"two", L"words"}},
        {L"   ", L" ", L"", {L""}},
        {L"", L" ", L"", {L""}},
        {L"  lead", L" ", L"", {L"lead"}},
        {L",a,,b;c", L",;", L",,b;c", {L"a", L"b", L"c"}},
        {L"a b", L"", L"", {L"a b"}},
        {L"end  ", L" ", L"  ", {L"end", L""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(CharString(c.text).encoded()));
        std::wstring rest;
        const auto got = tokens(c.text, [&](CharString& s) { return s.firstToken(c.delims); },
                                &rest);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(got, c.tokens);
    }
}

TEST(CharString, FirstQuotedToken)
{
    // Quotes hold a token together and stay in it: "b c" is returned with both quote characters. A
    // backslash is dropped before a quote or another backslash and kept before anything else. A
    // quote that is never closed runs to the end of the text. A single delimiter at the very end
    // is consumed, so no empty token follows.
    const struct {
        const wchar_t* text;
        std::wstring rest;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"a \"b c\" d", L" \"b c\" d", {L"a", L"\"b c\"", L"d"}},
        {L"\\\"x", L"", {L"\"x"}},                    // escaped quote: the quote alone
        {L"a\\zb", L"", {L"a\\zb"}},                  // other escapes stay
        {L"\"a\\\\b\"", L"", {L"\"a\\b\""}},          // escaped backslash
        {L"\"un closed", L"", {L"\"un closed"}},
        {L"a ", L"", {L"a"}},                         // delimiter at the very end
        {L"  ", L"", {L""}},
        {L"", L"", {L""}},
        {L"x\\", L"", {L"x\\"}},                      // backslash at the end
        {L"one\\ two", L" two", {L"one\\", L"two"}},  // a backslash does not escape a blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(CharString(c.text).encoded()));
        std::wstring rest;
        const auto got =
            tokens(c.text, [](CharString& s) { return s.firstQuotedToken(L" "); }, &rest);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(got, c.tokens);
    }
}

TEST(CharString, MakeTokenQuotesWhenNeeded)
{
    // makeToken adds quotes when the text holds a blank, quote, backslash or one of the other
    // special characters shown; makeQuotedToken adds them in every case. Inside the quotes, each
    // double quote and backslash gets a backslash in front. Empty text shows the difference: one
    // returns it bare, the other as a pair of quotes.
    const struct {
        const wchar_t* in;
        const wchar_t* token;
        const wchar_t* quoted;
    } cases[] = {
        {L"abc", L"abc", L"\"abc\""},
        {L"a b", L"\"a b\"", L"\"a b\""},
        {L"", L"", L"\"\""},
        {L"a\"b", L"\"a\\\"b\"", L"\"a\\\"b\""},
        {L"c:\\x", L"\"c:\\\\x\"", L"\"c:\\\\x\""},
        {L"*", L"\"*\"", L"\"*\""},
        {L"it's", L"\"it's\"", L"\"it's\""},
        {L"a|b<c>?", L"\"a|b<c>?\"", L"\"a|b<c>?\""},
        {L"\xE9t\xE9", L"\xE9t\xE9", L"\"\xE9t\xE9\""},
    };
    for (const auto& c : cases) {
        const CharString s(c.in);
        SCOPED_TRACE(str(s.encoded()));
        EXPECT_EQ(wstr(s.makeToken()), c.token);
        EXPECT_EQ(wstr(s.makeQuotedToken()), c.quoted);
    }
    // The argument replaces the default set of characters: with "-" given, a hyphen calls for
    // quotes and a blank no longer does.
    EXPECT_EQ(wstr(CharString(L"a-b").makeToken(L"-")), L"\"a-b\"");
    EXPECT_EQ(wstr(CharString(L"a b").makeToken(L"-")), L"a b");
    // A quoted token reads back as itself with its quotes.
    const CharString tricky(L"say \"hi\\there\"");
    // The blank before next comes after the closing quote, so it is the one that ends the token,
    // not the blank inside.
    CharString line = tricky.makeToken() + CharString(L" next");
    // Reading removes the backslashes that makeToken put in but keeps the outer quotes, so the
    // result is the original text between two quote characters.
    EXPECT_EQ(wstr(line.firstQuotedToken(L" ")), L"\"say \"hi\\there\"\"");
}

}  // namespace
