/*
 * Checks how text enters and leaves EncodedString: native, UTF-8 and wide input, validity,
 * numbers, splitting, comparison, copies and moves. The native code page holds for the whole
 * process and is named through an environment variable during static initialisation, ahead of the
 * first conversion. As iconv may lack ISO-8859-1, tests that touch native text ask latin1Available
 * and choose between two expected results. The str helpers copy by length, so zero bytes take part
 * in the comparisons.
 */
#include "foundation/encoded_string.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <langinfo.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/char_string.h"

namespace {

// Native text of this program is Latin-1 where iconv has it; elsewhere (no
// gconv modules) the converter falls back to the locale's code set, ASCII.
// This runs before main, ahead of the first conversion.
const bool kCodePageNamed = setenv("VXR_DBG_CODEPAGE", "ISO-8859-1", 1) == 0;

// Tries both directions, since the tests convert to and from native text.
bool latin1Available()
{
    // iconv_open reports failure with this value and not with null.
    const iconv_t closed = reinterpret_cast<iconv_t>(-1);
    iconv_t a = iconv_open("ISO-8859-1", "UTF-8");
    iconv_t b = iconv_open("UTF-8", "ISO-8859-1");
    const bool known = a != closed && b != closed;
    // The two are closed separately, because one may have opened when the other failed, and
    // iconv_close must not get the failure value.
    if (a != closed)
        iconv_close(a);
    if (b != closed)
        iconv_close(b);
    return known;
}

std::string str(const EncodedString& s)
{
    const char* d = s;
    // The byte just past the text must be zero for callers that use the object as a C string.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(d[s.length()], '\0') << "terminator missing";
    return std::string(d, s.length());
}

std::string str(const ByteString& b)
{
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)),
                       b.length());
}

// Passing the size keeps zero bytes, which the tests with "a\0b" depend on.
ByteString bytes(const std::string& s)
{
    return ByteString(s.data(), static_cast<unsigned>(s.size()));
}

TEST(EncodedString, NativeCodePageIsNamedByTheEnvironment)
{
    ASSERT_TRUE(kCodePageNamed);
    if (latin1Available())
        EXPECT_STREQ(EncodedString::nativeCodepage(), "ISO-8859-1");
    else
        EXPECT_STREQ(EncodedString::nativeCodepage(), nl_langinfo(CODESET));
}

TEST(EncodedString, EncodingOfTheInputDecidesTheConversion)
{
    const bool latin1 = latin1Available();
    // Input marked kUTF8 is kept even when it is not valid; kUnknown keeps valid UTF-8 and takes
    // the rest as native. Marked kNative, the bytes C3 A9 are two Latin-1 letters and become C3 83
    // and C2 A9, while with ASCII each of them turns into a '?'.
    const struct {
        std::string in;
        EncodedString::Encoding e;
        std::string latin1;  // expected with Latin-1 as the native code page
        std::string ascii;   // expected with ASCII
    } cases[] = {
        {"plain", EncodedString::kNative, "plain", "plain"},
        {"a\xE9", EncodedString::kUTF8, "a\xE9", "a\xE9"},                    // kept as given
        {"a\xC3\xA9", EncodedString::kUnknown, "a\xC3\xA9", "a\xC3\xA9"},     // valid: kept
        {"a\xE9", EncodedString::kUnknown, "a\xC3\xA9", "a?"},                // invalid: native
        {"a\xC3\xA9", EncodedString::kNative, "a\xC3\x83\xC2\xA9", "a??"},
        {"", EncodedString::kNative, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " as " + std::to_string(c.e));
        const std::string& expected = latin1 ? c.latin1 : c.ascii;
        EXPECT_EQ(str(EncodedString(c.in.c_str(), c.e)), expected);
        // The overloads for char, unsigned char, signed char and ByteString must agree on each
        // row.
        EXPECT_EQ(str(EncodedString(reinterpret_cast<const unsigned char*>(c.in.c_str()), c.e)),
                  expected);
        EXPECT_EQ(str(EncodedString(reinterpret_cast<const signed char*>(c.in.c_str()), c.e)),
                  expected);
        EXPECT_EQ(str(EncodedString(bytes(c.in), c.e)), expected);
    }
    // A null pointer gives empty text. The cast selects the char overload, as a bare nullptr would
    // fit several.
    EXPECT_EQ(EncodedString(static_cast<const char*>(nullptr), EncodedString::kNative).length(),
              0u);
}

TEST(EncodedString, ByteStringInputKeepsZeroBytes)
{
    // The length 3 is needed, since a std::string made from the literal alone would stop at the
    // zero byte.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(str(EncodedString(bytes(withZero), EncodedString::kUTF8)), withZero);
    EXPECT_EQ(str(EncodedString(bytes(withZero), EncodedString::kUnknown)), withZero);
}

TEST(EncodedString, ConvertGivesNativeOrUtf8Bytes)
{
    const EncodedString cafe("caf\xC3\xA9", EncodedString::kUTF8);
    // The é is two bytes in UTF-8, and without Latin-1 each byte becomes its own '?', hence two of
    // them.
    const std::string native = latin1Available() ? "caf\xE9" : "caf??";
    EXPECT_EQ(str(cafe.convert(EncodedString::kNative)), native);
    EXPECT_EQ(str(cafe.convertToNative()), native);
    EXPECT_EQ(str(cafe.convert(EncodedString::kUTF8)), "caf\xC3\xA9");
    EXPECT_EQ(str(cafe.convert(EncodedString::kUnknown)), "caf\xC3\xA9");
    EXPECT_EQ(str(EncodedString().convertToNative()), "");
    // The round trip needs Latin-1, because a '?' no longer tells which letter it replaced.
    if (latin1Available()) {
        // Native text comes back the same after a trip through UTF-8.
        EncodedString back(cafe.convertToNative(), EncodedString::kNative);
        EXPECT_EQ(back, cafe);
    }
}

TEST(EncodedString, ConvertToUtf8TakesTheBytesAsNative)
{
    // kUTF8 stores the lone E9 unchanged. The conversion then reads it as native text, so Latin-1
    // gives C3 A9 and ASCII gives '?'.
    EncodedString s("a\xE9", EncodedString::kUTF8);
    s.convertToUTF8();
    EXPECT_EQ(str(s), latin1Available() ? "a\xC3\xA9" : "a?");
}

// The lead byte sets how many continuation bytes must follow: E2 asks for two, so E2 82 AC passes
// and E2 82 fails. The literal with C3 and A is split in two because a hex escape would swallow
// the A as another digit.
TEST(EncodedString, IsValidChecksLeadAndContinuationBytes)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3", false},
        {"\x80", false},
        {"\xFE", false},
        {"\xFF", false},
        {"\xE2\x82\xAC", true},
        {"\xE2\x82", false},                     // cut off at the end
        {"\xC3" "A", false},                     // no continuation byte
        {"a\xC3\xA9z", true},
        {"\xF0\x90\x8D\x88", true},
        {"\xF8\x88\x80\x80\x80", true},          // five-byte form
        {"\xFC\x84\x80\x80\x80\x80", true},      // six-byte form
        {"\xFC\x84\x80\x80\x80", false},
        {"\xC0\x80", true},                      // overlong: not rejected
        {"\xED\xA0\x80", true},                  // surrogate: not rejected
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // kUTF8 stores the bytes unconverted, so isValid sees the row as written; kUnknown would
        // first convert the invalid ones.
        EXPECT_EQ(EncodedString(bytes(c.bytes), EncodedString::kUTF8).isValid(), c.valid);
    }
}

TEST(EncodedString, Numbers)
{
    EXPECT_EQ(str(EncodedString::number(-5)), "-5");
    EXPECT_EQ(str(EncodedString::number(INT_MIN)), "-2147483648");
    EXPECT_EQ(str(EncodedString::number(4294967295u)), "4294967295");
    EXPECT_EQ(str(EncodedString::number(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(str(EncodedString::number(LLONG_MIN)), "-9223372036854775808");
    // Floating values come out in the short style of printf's %g: no trailing zeros for 1.5, and
    // an exponent for 1e20.
    EXPECT_EQ(str(EncodedString::number(1.5)), "1.5");
    EXPECT_EQ(str(EncodedString::number(1.5f)), "1.5");
    EXPECT_EQ(str(EncodedString::number(1e20)), "1e+20");
    EXPECT_EQ(str(EncodedString::number(0.25L)), "0.25");
}

// The cut falls at the first match, so "x.y.z" gives "x" and "y.z". Without a match the whole text
// counts as before and nothing as after. splitAt returns the part before and leaves the part after
// in the object.
TEST(EncodedString, PiecesAroundAByte)
{
    const struct {
        const char* text;
        const char* after;
        const char* before;
        const char* left;  // what splitAt leaves in the object
    } cases[] = {
        {"x.y.z", "y.z", "x", "y.z"},
        {"xyz", "", "xyz", ""},
        {".x", "x", "", "x"},
        {"x.", "", "x", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const EncodedString s(c.text, EncodedString::kUTF8);
        EXPECT_EQ(str(s.allAfter('.')), c.after);
        EXPECT_EQ(str(s.allBefore('.')), c.before);
        // splitAt changes its object, so it works on a copy.
        EncodedString split(s);
        EXPECT_EQ(str(split.splitAt('.')), c.before);
        EXPECT_EQ(str(split), c.left);
    }
    // Bytes above 0x7F are found as well.
    const EncodedString latin("a\xC3\xA9" "b", EncodedString::kUTF8);
    // The search goes by bytes and not by letters: A9 is the second byte of é, so the cut falls
    // inside that letter.
    EXPECT_EQ(str(latin.allAfter(0xA9)), "b");
}

// The prefix is removed when at least one digit follows and the rest is hex throughout: "0x1F"
// becomes "1F", but "0x" and "0x1G" stay whole.
TEST(EncodedString, StripHexPrefix)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0x1F", "1F"}, {"0X1f", "1f"}, {"0x", "0x"},     {"0x1G", "0x1G"},
        {"x1F", "x1F"}, {"0x0", "0"},   {"00x1", "00x1"}, {"0xabcdefABCDEF0123456789", "abcdefABCDEF0123456789"},
    };
    for (const auto& c : cases) {
        EncodedString s(c.in, EncodedString::kUTF8);
        EXPECT_EQ(str(s.stripHexPrefix()), c.out) << c.in;
    }
    EncodedString zero(bytes(std::string("0x1\0", 4)), EncodedString::kUTF8);
    EXPECT_EQ(zero.stripHexPrefix().length(), 4u);  // a zero byte is no hex digit
}

// The third argument of compare asks for an exact match with 1 and ignores ASCII case with 0; a
// true result means equal.
TEST(EncodedString, CompareExactOrIgnoringAsciiCase)
{
    const struct {
        const char* a;
        const char* b;
        bool exact;
        bool ignoringCase;
    } cases[] = {
        {"ABC", "abc", false, true},
        {"AB1", "ab1", false, true},
        {"abc", "abc", true, true},
        {"ab", "abc", false, false},
        {"abc", "ab", false, false},
        {"[", "{", false, false},  // differ like letters by case, but are not letters
        {"@", "`", false, false},
        {"\xC3\xA9", "\xC3\x89", false, false},  // é and É: only ASCII folds
        {"", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const EncodedString a(c.a, EncodedString::kUTF8);
        const EncodedString b(c.b, EncodedString::kUTF8);
        EXPECT_EQ(compare(a, b, 1), c.exact);
        EXPECT_EQ(compare(a, b, 0), c.ignoringCase);
        EXPECT_EQ(compare(c.a, b, 1), c.exact);
        EXPECT_EQ(compare(c.a, b, 0), c.ignoringCase);
        EXPECT_EQ(compareCaseInsensitive(a, b), c.ignoringCase);
        EXPECT_EQ(compareCaseInsensitive(c.a, b), c.ignoringCase);
        EXPECT_EQ(a == b, c.exact);
        EXPECT_EQ(a != b, !c.exact);
    }
    // A null C string compares as empty text.
    EXPECT_TRUE(compareCaseInsensitive(nullptr, EncodedString()));
    EXPECT_FALSE(compareCaseInsensitive(nullptr, EncodedString("a", EncodedString::kUTF8)));
    // The object has two bytes, so it differs from "a" although a C string scan would stop at the
    // same place.
    const EncodedString withZero(bytes(std::string("a\0", 2)), EncodedString::kUTF8);
    EXPECT_FALSE(compareCaseInsensitive("a", withZero));
}

TEST(EncodedString, CopiesAreDeepAndTransfersEmptyTheSource)
{
    EncodedString a("a rather longer text than sixty-four bytes, so from the heap....",
                    EncodedString::kUTF8);
    EncodedString b(a);
    // The subscript counts from 1: a[1] is the first byte, 'a', and a[2] is the blank after it.
    b[1] = 'A';
    EXPECT_EQ(a[1], 'a');
    EncodedString c;
    c = a;
    c[2] = '_';
    EXPECT_EQ(a[2], ' ');

    // The address is kept to show that both moves hand over the same block instead of copying it.
    const char* block = a;
    EncodedString moved(std::move(a));
    EXPECT_EQ(static_cast<const char*>(moved), block);
    // The source of a move stays usable as an empty, terminated text.
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(*static_cast<const char*>(a), '\0');
    EncodedString target("x", EncodedString::kUTF8);
    target = std::move(moved);
    EXPECT_EQ(static_cast<const char*>(target), block);
    EXPECT_EQ(moved.length(), 0u);
}

TEST(EncodedString, WideTextEntersAsUtf8)
{
    // The four characters take one, two, three and four bytes, ten in all. The last, U+10348, fits
    // one wchar_t because that type has 32 bits on Linux.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88";
    EXPECT_EQ(str(EncodedString(L"a\xE9\x20AC\x10348")), utf8);
    EXPECT_EQ(str(EncodedString(CharString(L"a\xE9\x20AC\x10348"))), utf8);
    EncodedString s;
    s = L"\x20AC";
    EXPECT_EQ(str(s), "\xE2\x82\xAC");
    s = CharString(L"x");
    EXPECT_EQ(str(s), "x");
    s += CharString(L"\xE9");
    EXPECT_EQ(str(s), "x\xC3\xA9");
    s += EncodedString("!", EncodedString::kUTF8);
    EXPECT_EQ(str(s), "x\xC3\xA9!");
    // Unlike +=, the plain + builds a new object and leaves s as it was, which the next check
    // confirms.
    EXPECT_EQ(str(s + EncodedString("?", EncodedString::kUTF8)), "x\xC3\xA9!?");
    EXPECT_EQ(str(s), "x\xC3\xA9!");
    EXPECT_EQ(str(EncodedString(static_cast<const wchar_t*>(nullptr))), "");
}

}  // namespace
