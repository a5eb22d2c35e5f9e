/*
 * Checks an unsigned 64-bit value built from two 32-bit words, together with the functions that
 * turn it into hexadecimal or decimal text and read it back. The format tests run each row against
 * both string classes, and the two str() helpers bring either one to std::string so that a single
 * expected text serves both. Parsing is checked from EncodedString only.
 */
#include "foundation/unsigned_bits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"

namespace {

std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// Positions in a CharString count from 1, so the loop includes length(). Narrowing to char loses
// nothing for the ASCII digits expected here.
std::string str(const CharString& s) {
    std::string out;
    for (unsigned i = 1; i <= s.length(); ++i) out += static_cast<char>(s[i]);
    return out;
}

TEST(UnsignedBits, WordsAndValue) {
    const Unsigned_Bits v(0x0123456789ABCDEFull);
    EXPECT_EQ(v.high(), 0x01234567u);
    EXPECT_EQ(v.low(), 0x89ABCDEFu);
    EXPECT_EQ(v.value(), 0x0123456789ABCDEFull);
    EXPECT_EQ(Unsigned_Bits(0x01234567u, 0x89ABCDEFu), v);
    EXPECT_EQ(Unsigned_Bits().value(), 0u);

    // Stored high word first, in the host's word order.
    static_assert(sizeof(Unsigned_Bits) == 8, "two 32-bit words");
    std::uint32_t words[2];
    std::memcpy(words, &v, sizeof words);
    EXPECT_EQ(words[0], 0x01234567u);
    EXPECT_EQ(words[1], 0x89ABCDEFu);
}

TEST(UnsignedBits, ArithmeticAndOrderAreUnsigned64Bit) {
    Unsigned_Bits a(0xFFFFFFFFu);
    a += 1;  // carries into the high word
    EXPECT_EQ(a.high(), 1u);
    EXPECT_EQ(a.low(), 0u);
    // Borrows back across the words: 0x100000000 - 2 is 0xFFFFFFFE.
    a -= 2;
    EXPECT_EQ(a.value(), 0xFFFFFFFEull);
    // Both ends wrap modulo 2^64 instead of saturating.
    EXPECT_EQ((Unsigned_Bits(~0ull) + 1).value(), 0u);
    EXPECT_EQ((Unsigned_Bits(0) - 1).value(), ~0ull);
    EXPECT_EQ((Unsigned_Bits(0x100000000ull) - Unsigned_Bits(1)).value(), 0xFFFFFFFFull);

    // Order follows the whole 64-bit value, not the low word.
    EXPECT_LT(Unsigned_Bits(0xFFFFFFFFu), Unsigned_Bits(0x100000000ull));
    // In a signed comparison the left value would be negative and therefore the smaller one.
    EXPECT_GT(Unsigned_Bits(0x8000000000000000ull), Unsigned_Bits(0x7FFFFFFFFFFFFFFFull));
    EXPECT_LE(Unsigned_Bits(5), Unsigned_Bits(5));
    EXPECT_GE(Unsigned_Bits(5), Unsigned_Bits(5));
    EXPECT_NE(Unsigned_Bits(1, 0), Unsigned_Bits(0, 1));
    EXPECT_TRUE(0 == Unsigned_Bits(0));
}

TEST(UnsignedBits, FormatHex) {
    struct Case {
        unsigned long long value;
        unsigned size;
        const char* text;
    };
    // The size is not a digit count: 8 gives all sixteen digits, while 4, 2 and 0 each give the
    // low eight.
    const Case cases[] = {
        {0x1F, 8, "000000000000001F"},
        {0x1F, 4, "0000001F"},
        {0xABCDEF0123456789ull, 8, "ABCDEF0123456789"},
        {0xABCDEF0123456789ull, 4, "23456789"},  // low 32 bits only
        {0xABCDEF0123456789ull, 2, "23456789"},
        {0xABCDEF0123456789ull, 0, "23456789"},
        {~0ull, 8, "FFFFFFFFFFFFFFFF"},
        {0, 8, "0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The old text must be replaced, not appended to.
        EncodedString e(L"stale");
        formatHex(c.value, e, c.size);
        EXPECT_EQ(str(e), c.text);
        CharString w(L"stale");
        formatHex(c.value, w, c.size);
        EXPECT_EQ(str(w), c.text);
    }
}

TEST(UnsignedBits, FormatDecimal) {
    struct Case {
        unsigned long long value;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {42, "42"}, {~0ull, "18446744073709551615"}};
    for (const Case& c : cases) {
        EncodedString e;
        formatDecimal(c.value, e);
        EXPECT_EQ(str(e), c.text);
        CharString w;
        formatDecimal(c.value, w);
        EXPECT_EQ(str(w), c.text);
    }
}

TEST(UnsignedBits, Parse) {
    struct Case {
        const char* text;
        int base;
        int result;
        unsigned long long value;  // 7 when left unchanged
    };
    // A result of 1 does not mean that digits were found: "xyz" gives 1 with value 0. A minus sign
    // negates modulo 2^64, so "-1" gives the same value as an overflow.
    const Case cases[] = {
        {"1f", 16, 1, 31},
        {"1f", 10, 1, 1},                // text after the number is ignored
        {"0x1F", 16, 1, 31},
        {"0x1F", 0, 1, 31},
        {"  42", 10, 1, 42},
        {"ffffffffffffffff", 16, 1, ~0ull},
        {"18446744073709551616", 10, 1, ~0ull},  // overflow: the largest value
        {"-1", 10, 1, ~0ull},
        {"", 10, 1, 0},                  // no digits: 0, no error
        {"xyz", 16, 1, 0},
        {"0", 10, 1, 0},
        {"12", 1, 0, 7},                 // bad base: error, unchanged
        {"12", 37, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        // No successful row yields 7, so finding it afterwards shows that a bad base left the
        // value alone.
        Unsigned_Bits v(7);
        errno = ERANGE;  // a stale error must not count
        EXPECT_EQ(parseUnsignedBits(v, EncodedString(c.text, EncodedString::kUTF8), c.base), c.result);
        EXPECT_EQ(v.value(), c.value);
    }
}

}  // namespace
