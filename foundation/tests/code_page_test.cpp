/*
 * Checks conversions between wide characters, UTF-8 and native code pages, mostly through tables
 * of input and expected output. UnicodeUtilities' two array functions and iconvDebug write into
 * areas sized by the caller, so their tests look at return counts, terminators and exact limits.
 * UTF8Converter and convertFromCP return string objects, which the str overloads turn into
 * std::string for comparison. Where iconv can judge a result, iconvAll supplies the expected
 * bytes. Code pages that iconv may lack are probed first and passed over when absent.
 */
#include "foundation/code_page.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The process-wide converter of this program is asked for a code page that
// iconv does not know, so it must fall back to the locale's code set. This
// runs before main, ahead of the first conversion.
const bool kCodePageNamed = setenv("VXR_DBG_CODEPAGE", "no-such-code-page", 1) == 0;

// iconv_open reports failure with this value, not with a null pointer. It must not be handed to
// iconv or iconv_close.
const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

// Code pages that glibc converts without gconv modules: always present.
const char* const kAscii = "ANSI_X3.4-1968";
// Big-endian with no byte order mark, so ucs4be can build the same bytes by hand.
const char* const kUcs4 = "UCS-4BE";

// True only if both directions open, since the tests that ask go to UTF-8 and back.
bool iconvKnows(const char* codePage)
{
    iconv_t a = iconv_open(codePage, "UTF-8");
    iconv_t b = iconv_open("UTF-8", codePage);
    const bool known = a != kClosed && b != kClosed;
    // One direction may have opened while the other failed, so each handle is tested by itself
    // before it is closed.
    if (a != kClosed)
        iconv_close(a);
    if (b != kClosed)
        iconv_close(b);
    return known;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// body itself.
#define SKIP_UNLESS_ICONV_KNOWS(cp)                                                        \
    if (!iconvKnows(cp))                                                                   \
    GTEST_SKIP() << "iconv has no conversion for " << (cp)                                 \
                 << " here (gconv modules missing)"

// Checks the zero byte just past the counted length, then copies by length, so a zero byte inside
// the text would show up in the comparison instead of cutting it short.
std::string str(const ByteString& b)
{
    EXPECT_EQ(static_cast<const unsigned char*>(b)[b.length()], 0) << "terminator missing";
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)),
                       b.length());
}

std::string str(const EncodedString& s)
{
    return std::string(static_cast<const char*>(s), s.length());
}

// The oracle: iconv itself, into an area large enough for anything.
std::string iconvAll(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, kClosed);
    // Eight output bytes per input byte plus 16 spare, so the single iconv call below has no need
    // to grow the area and retry.
    std::vector<char> out(in.size() * 8 + 16);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    // A null input makes iconv write whatever it still holds back. UTF-7 needs this: its last
    // base64 bits and closing "-" come out only here. Without the call the expected text would be
    // too short.
    iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    return std::string(out.data(), op);
}

// Spells each character as four bytes, highest first: U+20AC becomes 00 00 20 AC.
std::string ucs4be(const std::u32string& w)
{
    std::string b;
    for (char32_t c : w)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<char>((c >> shift) & 0xFF));
    return b;
}

// Decodes into room for outCount elements and hands the raw return value back through returned.
// That value counts the terminator, so one is taken off for the string; zero means failure and
// gives an empty string.
std::wstring wide(const char* utf8, unsigned outCount, unsigned* returned)
{
    // The spare element keeps the area non-empty even when outCount is 0.
    std::vector<wchar_t> out(outCount + 1, L'#');
    *returned = UnicodeUtilities::utf8toUnicode(utf8, out.data(), outCount);
    return *returned ? std::wstring(out.data(), *returned - 1) : std::wstring();
}

TEST(UnicodeUtilities, Utf8ToUnicodeDecodesAndMarksBadBytes)
{
    // Literals such as "a\xFF" "b" are split because a hex escape takes in every hex digit that
    // follows; unsplit, the b would become part of the escape.
    const struct {
        const char* in;
        std::wstring expected;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"a\xFF" "b", L"a.b"},                       // not a lead byte
        {"\x80", L"."},                              // lone continuation byte
        {"\xE2\x82\xAC", L"\x20AC"},
        {"\xF0\x90\x8D\x88", L"\x10348"},
        {"\xC3\xA9\xC3", L"\xE9."},                  // cut short by the terminator
        {"\xE2\x82" "a", L"..a"},                    // cut short: only the lead is used up
        {"\xC3\xC3\xA9", L".\xE9"},
        {"\xF8\x88\x80\x80\x80", L"\x200000"},       // five-byte form
        {"\xFC\x84\x80\x80\x80\x80", L"\x4000000"},  // six-byte form
        {"\xFD\xBF\xBF\xBF\xBF\xBF", L"\x7FFFFFFF"},
        {"\xFE\xFF", L".."},
    };
    // A bad byte yields one "." and decoding resumes at the very next byte. For E2 82 61 the lead
    // E2 fails because 61 is no continuation byte, 82 is then a stray continuation, and 61 decodes
    // as "a": "..a".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        unsigned n = 0;
        EXPECT_EQ(wide(c.in, 64, &n), c.expected);
        EXPECT_EQ(n, c.expected.size() + 1);
    }
    wchar_t one[1] = {L'#'};
    // Null input counts as empty text: just the terminator is written, and the result is 1.
    EXPECT_EQ(UnicodeUtilities::utf8toUnicode(nullptr, one, 1), 1u);
    EXPECT_EQ(one[0], L'\0');
}

// The result is all or nothing. Sizes count elements, not bytes, and include the terminator: "ab"
// needs 3, so 2 gives 0, while the three-byte euro sign needs only 2.
TEST(UnicodeUtilities, Utf8ToUnicodeNeedsRoomForTheTerminator)
{
    const struct {
        const char* in;
        unsigned outCount;
        unsigned expected;
    } cases[] = {
        {"a", 1, 0}, {"a", 2, 2}, {"ab", 2, 0}, {"ab", 3, 3}, {"", 1, 1}, {"", 0, 0},
        {"\xE2\x82\xAC", 2, 2}, {"\xE2\x82\xAC" "a", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " in " + std::to_string(c.outCount));
        // Exactly outCount elements: ASan sees any write beyond them.
        std::unique_ptr<wchar_t[]> out(new wchar_t[c.outCount ? c.outCount : 1]);
        // With a count of 0 the output pointer is null, so the function has to return before it
        // writes even a terminator.
        EXPECT_EQ(UnicodeUtilities::utf8toUnicode(c.in, c.outCount ? out.get() : nullptr,
                                                  c.outCount),
                  c.expected);
    }
}

// The rows sit on both sides of each length change: 7F/80, 7FF/800, FFFF/10000, 1FFFFF/200000 and
// 3FFFFFF/4000000 go from one byte up to six. 80000000 needs 32 bits, one more than the six-byte
// form holds, so it is dropped and its neighbours join up.
TEST(UnicodeUtilities, UnicodeToUtf8EncodesBySize)
{
    const struct {
        std::wstring in;
        const char* expected;
    } cases[] = {
        {L"", ""},
        {L"a", "a"},
        {L"\x7F\x80", "\x7F\xC2\x80"},
        {L"\x7FF\x800", "\xDF\xBF\xE0\xA0\x80"},
        {L"\x20AC", "\xE2\x82\xAC"},
        {L"\xFFFF\x10000", "\xEF\xBF\xBF\xF0\x90\x80\x80"},
        {L"\x10348", "\xF0\x90\x8D\x88"},
        {L"\x1FFFFF\x200000", "\xF7\xBF\xBF\xBF\xF8\x88\x80\x80\x80"},
        {L"\x3FFFFFF\x4000000", "\xFB\xBF\xBF\xBF\xBF\xFC\x84\x80\x80\x80\x80"},
        {L"\x7FFFFFFF", "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {std::wstring(L"a") + static_cast<wchar_t>(0x80000000u) + L"b", "ab"},  // skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[64];
        const unsigned n = UnicodeUtilities::unicodeToUTF8(c.in.c_str(), out, sizeof out);
        // The return value includes the terminator, hence strlen plus one.
        EXPECT_EQ(n, std::strlen(c.expected) + 1);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

// Here the size is in bytes: U+20AC takes three plus the terminator, so 4 is just enough and 3
// gives 0.
TEST(UnicodeUtilities, UnicodeToUtf8NeedsRoomForTheTerminator)
{
    const struct {
        const wchar_t* in;
        unsigned outSize;
        unsigned expected;
    } cases[] = {
        {L"ab", 3, 3}, {L"ab", 2, 0}, {L"\x20AC", 4, 4}, {L"\x20AC", 3, 0},
        {L"", 1, 1},   {L"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outSize);
        std::unique_ptr<char[]> out(new char[c.outSize ? c.outSize : 1]);
        EXPECT_EQ(UnicodeUtilities::unicodeToUTF8(c.in, out.get(), c.outSize), c.expected);
    }
}

TEST(UnicodeUtilities, RoundTripsAgreeWithIconv)
{
    // Boundaries of every sequence length, then random code points; iconv's
    // UCS-4 decoder and encoder are the independent judge up to U+10FFFF.
    std::vector<char32_t> points = {0x1,    0x7F,    0x80,     0x7FF,    0x800,
                                    0xFFFD, 0xFFFF,  0x10000,  0x10FFFF, 0x110000,
                                    0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::uint32_t> any(1, 0x10FFFF);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t c = any(random);
        // Surrogates have no valid UTF-8 form, so iconv could not serve as judge for them.
        if (c < 0xD800 || c > 0xDFFF)
            points.push_back(c);
    }
    for (char32_t c : points) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        const wchar_t in[2] = {static_cast<wchar_t>(c), L'\0'};
        // The longest form is six bytes plus the terminator, which leaves one byte spare.
        char utf8[8];
        ASSERT_NE(UnicodeUtilities::unicodeToUTF8(in, utf8, sizeof utf8), 0u);
        // Beyond this limit only the round trip through both functions is checked.
        if (c <= 0x10FFFF) {
            EXPECT_EQ(std::string(utf8), iconvAll("UTF-8", kUcs4, ucs4be({c})));
        }
        unsigned n = 0;
        EXPECT_EQ(wide(utf8, 4, &n), std::wstring(1, static_cast<wchar_t>(c)));
    }
}

// Each input byte that cannot be converted costs one "?", and the text after it still converts.
// The "?" is a single raw byte whatever the target: a, FF, b to UCS-4BE gives 4 + 1 + 4 = 9 bytes,
// not 12.
TEST(IconvDebug, UnconvertibleBytesBecomeQuestionMarks)
{
    const struct {
        const char* to;
        const char* from;
        std::string in;
        std::string expected;
    } cases[] = {
        {"UTF-8", kAscii, "a\xE9" "b", "a?b"},
        {"UTF-8", kAscii, "\xFF\xFF", "??"},
        {kAscii, "UTF-8", "abc", "abc"},
        {kAscii, "UTF-8", "a\xC3\xA9" "b", "a??b"},             // one per byte of the sequence
        {kUcs4, "UTF-8", "a\xE2\x82", ucs4be({U'a'}) + "??"},   // incomplete at the end
        {kUcs4, "UTF-8", "a\xFF" "b", ucs4be({U'a'}) + "?" + ucs4be({U'b'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + c.in);
        iconv_t cd = iconv_open(c.to, c.from);
        ASSERT_NE(cd, kClosed);
        std::vector<char> out(c.in.size() * 6 + 1, '#');
        // The count leaves the terminator out, unlike that of the UnicodeUtilities functions, so
        // out[n] is the zero byte itself.
        const size_t n = iconvDebug(cd, c.in.data(), c.in.size(), out.data(), out.size());
        iconv_close(cd);
        EXPECT_EQ(std::string(out.data(), n), c.expected);
        EXPECT_EQ(out[n], '\0');
    }
}

// One byte is kept for the terminator, and only whole characters go into the rest. With size 8,
// seven bytes are usable: one UCS-4 character fits and the second, ending at byte 8, does not.
TEST(IconvDebug, StopsCleanlyWhenTheOutputAreaIsFull)
{
    const struct {
        const char* to;
        std::string in;
        size_t outSize;
        std::string expected;
    } cases[] = {
        {kUcs4, "abc", 9, ucs4be({U'a', U'b'})},   // 12 bytes needed, room for 8
        {kUcs4, "abc", 8, ucs4be({U'a'})},         // no partial character
        {kUcs4, "abc", 13, ucs4be({U'a', U'b', U'c'})},
        {kUcs4, "abc", 1, ""},
        {kAscii, "\xFF\xFF\xFF", 3, "??"},         // no room for a third "?"
        {kAscii, "abc", 3, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.to) + " size " + std::to_string(c.outSize));
        iconv_t cd = iconv_open(c.to, "UTF-8");
        ASSERT_NE(cd, kClosed);
        // Exactly outSize bytes: ASan reports any write beyond the area.
        std::unique_ptr<char[]> out(new char[c.outSize]);
        const size_t n = iconvDebug(cd, c.in.data(), c.in.size(), out.get(), c.outSize);
        EXPECT_EQ(std::string(out.get(), n), c.expected);
        EXPECT_EQ(out[n], '\0');
        // The handle is usable again after a conversion that stopped early.
        char again[16];
        const size_t m = iconvDebug(cd, "a", 1, again, sizeof again);
        EXPECT_EQ(std::string(again, m), iconvAll(c.to, "UTF-8", "a"));
        iconv_close(cd);
    }
    iconv_t cd = iconv_open(kAscii, "UTF-8");
    char untouched = '#';
    // A size of zero leaves no room even for the terminator, so the area must stay as it was.
    EXPECT_EQ(iconvDebug(cd, "abc", 3, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
    iconv_close(cd);
}

TEST(UTF8Converter, WithoutHandlesAsciiStandsIn)
{
    UTF8Converter none("no-such-code-page");
    EXPECT_STREQ(none.codePageName(), "no-such-code-page");
    const struct {
        std::string in;
        std::string fromUtf8;
        std::string toUtf8;
    } cases[] = {
        {"", "", ""},
        {"abc", "abc", "abc"},
        {"a\xC3\xA9", "a?", "a??"},
        {"a\xE9", "a?", "a?"},
        {"\xE2\x82\xAC!", "?!", "??" "?!"},
        {std::string("a\0b", 3), "a", "a"},  // up to the first zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The full size is passed, 3 for the row with the zero byte, so it is the converter that
        // stops at that byte.
        const unsigned n = static_cast<unsigned>(c.in.size());
        EXPECT_EQ(str(none.convertFromUTF8(c.in.data(), n)), c.fromUtf8);
        EXPECT_EQ(str(none.convertToUTF8(c.in.data(), n)), c.toUtf8);
    }
}

TEST(UTF8Converter, AsciiCodePage)
{
    UTF8Converter ascii(kAscii);
    EXPECT_EQ(str(ascii.convertFromUTF8("a\xC3\xA9", 3)), "a??");
    EXPECT_EQ(str(ascii.convertToUTF8("a\xE9" "b", 3)), "a?b");
    EXPECT_EQ(str(ascii.convertFromUTF8("plain", 5)), "plain");
}

TEST(UTF8Converter, Latin1CodePage)
{
    SKIP_UNLESS_ICONV_KNOWS("ISO-8859-1");
    UTF8Converter latin1("ISO-8859-1");
    EXPECT_EQ(str(latin1.convertFromUTF8("a\xC3\xA9", 3)), "a\xE9");
    EXPECT_EQ(str(latin1.convertToUTF8("a\xE9", 2)), "a\xC3\xA9");
    // Every Latin-1 byte goes to UTF-8 and back.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // The 127 ASCII bytes stay single and the 128 others double, so 255 bytes grow to 383.
    const std::string utf8 = str(latin1.convertToUTF8(all.data(), 255));
    EXPECT_EQ(utf8, iconvAll("UTF-8", "ISO-8859-1", all));
    EXPECT_EQ(str(latin1.convertFromUTF8(utf8.data(), static_cast<unsigned>(utf8.size()))), all);
}

TEST(UTF8Converter, NativeTextLongerThanItsUtf8IsNotCut)
{
    // UTF-7 and GB18030 need more bytes than UTF-8 for some text, beyond
    // the first output area of n + 1 bytes.
    const struct {
        const char* codePage;
        std::string utf8;
    } cases[] = {
        {"UTF-7", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"UTF-7", "a\xE2\x82\xAC" "b\xE2\x82\xAC" "c"},
        {"GB18030", "\xC3\x80\xC3\x81\xC3\x82"},
    };
    bool ran = false;
    for (const auto& c : cases) {
        // Each row is probed by itself, so one missing code page does not hide the others.
        if (!iconvKnows(c.codePage))
            continue;
        ran = true;
        SCOPED_TRACE(c.codePage);
        UTF8Converter cp(c.codePage);
        const std::string native =
            str(cp.convertFromUTF8(c.utf8.data(), static_cast<unsigned>(c.utf8.size())));
        const std::string expected = iconvAll(c.codePage, "UTF-8", c.utf8);
        // Guards the test data: a row that fitted the first area would prove nothing. Three U+00E9
        // take 6 bytes in UTF-8 but 10 in UTF-7: "+", eight base64 characters and "-".
        EXPECT_GT(expected.size(), c.utf8.size() + 1);
        EXPECT_EQ(native, expected);
        EXPECT_EQ(str(cp.convertToUTF8(native.data(), static_cast<unsigned>(native.size()))),
                  c.utf8);
    }
    if (!ran)
        GTEST_SKIP() << "iconv has neither UTF-7 nor GB18030 here (gconv modules missing)";
}

// Depends on the variable set during static initialization. If setenv had failed, the fallback
// would not be what is tested, so the test stops at once.
TEST(UTF8Converter, ProcessConverterFallsBackToTheLocaleCodeSet)
{
    ASSERT_TRUE(kCodePageNamed);
    // The named code page is unknown, so both handles come from the locale.
    EXPECT_STREQ(EncodedString::nativeCodepage(), nl_langinfo(CODESET));
    EXPECT_EQ(UTF8Converter::instance(), UTF8Converter::instance());
    EXPECT_EQ(str(UTF8Converter::instance()->convertToUTF8("abc", 3)), "abc");
}

// An iconv handle carries conversion state, so calls that overlapped on one handle could mix up
// their texts. Each direction runs 500 times in each of four threads, and any cross-talk shows as
// a wrong string.
TEST(UTF8Converter, SharedHandlesServeManyThreads)
{
    // One converter, both directions, from several threads at once.
    static UTF8Converter ascii(kAscii);
    std::string native, utf8, nativeBack, utf8Back;
    for (int i = 0; i < 20; ++i) {
        native += "caf\xE9 cr\xE8me ";
        utf8 += "caf\xC3\xA9 cr\xC3\xA8me ";
        utf8Back += "caf? cr?me ";
        nativeBack += "caf?? cr??me ";
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so the counts
    // need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (str(ascii.convertToUTF8(native.data(), unsigned(native.size()))) != utf8Back)
                    ++failures[t];
                if (str(ascii.convertFromUTF8(utf8.data(), unsigned(utf8.size()))) != nativeBack)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// A page named UTF-8 passes the bytes through without checking them: the lone E9 is not valid
// UTF-8 and still comes back as it was.
TEST(ConvertFromCP, NamedCodePages)
{
    const std::string text = "a\xE9";
    EXPECT_EQ(str(UnicodeUtilities::convertFromCP(text.c_str(), "UTF-8")), text);  // unchanged
    // Without a usable name the text is taken as native.
    const EncodedString native(text.c_str(), EncodedString::kNative);
    // The cast gives the list one element type; a bare nullptr would keep it from being deduced.
    for (const char* cp : {static_cast<const char*>(nullptr), "", "no-such-code-page"}) {
        SCOPED_TRACE(cp ? cp : "(null)");
        EXPECT_EQ(UnicodeUtilities::convertFromCP(text.c_str(), cp), native);
    }
    EXPECT_EQ(str(UnicodeUtilities::convertFromCP(text.c_str(), kAscii)), "a?");
    EXPECT_EQ(str(UnicodeUtilities::convertFromCP("", kAscii)), "");
}

TEST(ConvertFromCP, Latin1)
{
    SKIP_UNLESS_ICONV_KNOWS("ISO-8859-1");
    EXPECT_EQ(str(UnicodeUtilities::convertFromCP("a\xE9", "ISO-8859-1")), "a\xC3\xA9");
}

}  // namespace
