/*
 * Tests Bit_Pattern, a number of a given bit width kept in whole bytes, most significant first,
 * through parsing, conversion, formatting, allocation, copying and moving. Small helpers turn a
 * pattern into a byte vector or a string, so that expectations compare plain values. Two empty
 * states run through the cases and must be kept apart: refused text gives 0 bits with one zero
 * byte, while a default-constructed pattern has 0 bits and no bytes.
 */
#include "foundation/bit_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The vector takes its size from byte_count(), so comparing it checks the number of bytes as well
// as their values.
Bytes bytesOf(const Bit_Pattern& p) { return Bytes(p.bytes(), p.bytes() + p.byte_count()); }

// Passing the length keeps a stray zero character visible in the comparison instead of ending the
// text there.
std::string hexOf(const Bit_Pattern& p) {
    EncodedString e;
    p.format(e);
    return std::string(static_cast<const char*>(e), e.length());
}

std::string wideHexOf(const Bit_Pattern& p) {
    CharString w;
    p.format(w);
    std::string out;
    // CharString counts its characters from 1, hence the bounds. Narrowing loses nothing for
    // hexadecimal digits.
    for (unsigned i = 1; i <= w.length(); ++i) out += static_cast<char>(w[i]);
    return out;
}

struct ParseCase {
    unsigned bits;
    const char* text;
    unsigned bitCount;  // 0: invalid
    Bytes bytes;
};

TEST(BitPattern, ParsesHexText) {
    // What counts is the value, not the number of digits: "00001" fits in 16 bits, while "1FFF"
    // needs 13 and is refused for 12. Accepted values are right-aligned in the bytes, so 12 bits
    // of "FFF" become 0F FF. Empty or null text is a valid zero.
    const ParseCase cases[] = {
        {32, "0x1234", 32, {0x00, 0x00, 0x12, 0x34}},
        {32, "12 34", 32, {0x00, 0x00, 0x12, 0x34}},
        {32, "0X 12 34 ", 32, {0x00, 0x00, 0x12, 0x34}},
        {16, "00001", 16, {0x00, 0x01}},
        {16, "", 16, {0x00, 0x00}},
        {16, "0x", 16, {0x00, 0x00}},
        {16, "000", 16, {0x00, 0x00}},
        {16, nullptr, 16, {0x00, 0x00}},
        {16, "aBcD", 16, {0xAB, 0xCD}},
        {8, "123", 0, {0x00}},       // too long
        {12, "FFF", 12, {0x0F, 0xFF}},
        {12, "1FFF", 0, {0x00}},
        {6, "3F", 6, {0x3F}},
        {6, "7F", 0, {0x00}},
        {1, "1", 1, {0x01}},
        {1, "2", 0, {0x00}},
        {3, "7", 3, {0x07}},
        {3, "8", 0, {0x00}},
        {5, "1F", 5, {0x1F}},
        {5, "2F", 0, {0x00}},
        {16, "1G", 0, {0x00}},
        {16, "G1", 0, {0x00}},
        {16, "-1", 0, {0x00}},
        {16, "1\t2", 0, {0x00}},     // only blanks are removed
        {80, "0x0102030405060708FF", 80, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF}},
        {0, "1234", 0, {0x00}},
        {0, "zz", 0, {0x00}},
    };
    for (const ParseCase& c : cases) {
        // The null case needs its own label, as appending a null char pointer to a std::string is
        // undefined.
        SCOPED_TRACE(std::to_string(c.bits) + " bits from " + (c.text ? c.text : "null"));
        const Bit_Pattern p(c.bits, c.text);
        EXPECT_EQ(p.bit_count(), c.bitCount);
        EXPECT_EQ(bytesOf(p), c.bytes);
    }
}

// The text fits exactly when its value fits in the bits: checked against
// the C library's own hexadecimal text for every width up to 64 bits.
TEST(BitPattern, FitsExactlyTheValuesOfItsWidth) {
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937_64 random(12345);
    for (unsigned bits = 1; bits <= 64; ++bits) {
        // Shifting a 64-bit number by 64 is undefined, so that width takes all ones directly. For
        // 12 bits the result is 0xFFF.
        const unsigned long long top = bits == 64 ? ~0ull : (1ull << bits) - 1;
        // The edges of the width: for 4 bits these are 0, 1, 15, 7 and 8, the last being the
        // lowest value that uses the top bit.
        std::vector<unsigned long long> values = {0, 1, top, top >> 1, (top >> 1) + 1};
        for (int i = 0; i < 20; ++i) values.push_back(random() & top);
        for (unsigned long long v : values) {
            char text[32];
            std::snprintf(text, sizeof text, "%llx", v);
            SCOPED_TRACE(std::to_string(bits) + " bits from " + text);
            const Bit_Pattern p(bits, text);
            ASSERT_EQ(p.bit_count(), bits);
            unsigned long long read = 0;
            // Puts the number together from the bytes, so the check does not lean on the class's
            // own conversion.
            for (unsigned i = 0; i < p.byte_count(); ++i) read = read << 8 | p.bytes()[i];
            EXPECT_EQ(read, v);
        }
        // top + 1 is the smallest value that must be refused, for 4 bits the text "10". At 64 bits
        // it would wrap to 0, so that width is left out.
        if (bits < 64) {
            char text[32];
            std::snprintf(text, sizeof text, "%llx", top + 1);
            SCOPED_TRACE(std::to_string(bits) + " bits from " + text);
            EXPECT_EQ(Bit_Pattern(bits, text).bit_count(), 0u);
        }
    }
}

// The byte count decides, not the bit count: 12 bits occupy two bytes and convert, 24 bits occupy
// three and give 0.
TEST(BitPattern, NumericValueOfOneTwoFourOrEightBytes) {
    struct Case {
        unsigned bits;
        const char* text;
        unsigned long long value;
    };
    const Case cases[] = {
        {8, "9C", 0x9C},
        {16, "1234", 0x1234},
        {12, "ABC", 0xABC},
        {32, "DEADBEEF", 0xDEADBEEF},
        {64, "0123456789ABCDEF", 0x0123456789ABCDEFull},
        {64, "FFFFFFFFFFFFFFFF", ~0ull},
        {24, "123456", 0},        // three bytes: not convertible
        {40, "FFFFFFFFFF", 0},
        {72, "1", 0},
        {0, "", 0x00},            // an invalid pattern holds one zero byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Bit_Pattern p(c.bits, c.text);
        EXPECT_EQ(static_cast<unsigned long long>(p), c.value);
    }
    EXPECT_EQ(static_cast<unsigned long long>(Bit_Pattern()), 0u);
}

// Each byte gives two digits whatever the width, so 4 bits still print as "00". Both format
// overloads must agree.
TEST(BitPattern, FormatsUpperCaseDigitsPerByte) {
    struct Case {
        unsigned bits;
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {16, "aff", "0AFF"},
        {16, "0aFf", "0AFF"},
        {4, "0", "00"},
        {0, "", "00"},
        {40, "123456789a", "123456789A"},
    };
    for (const Case& c : cases) {
        const Bit_Pattern p(c.bits, c.text);
        EXPECT_EQ(hexOf(p), c.hex);
        EXPECT_EQ(wideHexOf(p), c.hex);
    }
    // No bytes, so no digits, unlike the "00" of the refused pattern above.
    EXPECT_EQ(hexOf(Bit_Pattern()), "");
}

TEST(BitPattern, ZeroTests) {
    EXPECT_TRUE(Bit_Pattern(32, "0").is_zero());
    EXPECT_FALSE(Bit_Pattern(32, "0").is_non_zero());
    EXPECT_TRUE(Bit_Pattern(32, "100").is_non_zero());
    // 72 bits make nine bytes, so a zero test that stopped after eight would fail here.
    EXPECT_TRUE(Bit_Pattern(72, "1").is_non_zero());  // only the last byte set
    EXPECT_TRUE(Bit_Pattern(8, "zz").is_zero());
}

TEST(BitPattern, AllocateAndReallocate) {
    Bit_Pattern p;
    EXPECT_EQ(p.bit_count(), 0u);
    EXPECT_EQ(p.byte_count(), 0u);
    // 20 bits round up to three bytes, which start out zeroed.
    p.allocate(20);
    EXPECT_EQ(p.bit_count(), 20u);
    EXPECT_EQ(bytesOf(p), (Bytes{0, 0, 0}));
    p.bytes()[2] = 0x55;
    p.reallocate(24);  // same byte count: the block and its value stay
    EXPECT_EQ(p.bit_count(), 24u);
    EXPECT_EQ(bytesOf(p), (Bytes{0, 0, 0x55}));
    // Only the sizes are checked after this change of byte count; whether the old value survives
    // is left open.
    p.reallocate(64);
    EXPECT_EQ(p.bit_count(), 64u);
    EXPECT_EQ(p.byte_count(), 8u);
    // Width 0 still keeps one byte, whereas the default-constructed pattern above had none.
    p.reallocate(0);
    EXPECT_EQ(p.bit_count(), 0u);
    EXPECT_EQ(p.byte_count(), 1u);
    p.allocate(200);  // a heap-sized block replaces the pooled one
    EXPECT_EQ(p.byte_count(), 25u);
    p.allocate(1000);
    EXPECT_EQ(p.byte_count(), 125u);
    // The larger block must come zeroed too.
    EXPECT_TRUE(p.is_zero());
}

TEST(BitPattern, CopyAndAssign) {
    const Bit_Pattern a(40, "0102030405");
    Bit_Pattern b(a);
    EXPECT_EQ(bytesOf(b), bytesOf(a));
    EXPECT_EQ(b.bit_count(), 40u);
    EXPECT_EQ(b, a);
    b.bytes()[0] = 9;  // a deep copy
    EXPECT_EQ(a.bytes()[0], 1);
    EXPECT_NE(b, a);

    Bit_Pattern c(8, "FF");
    c = a;
    EXPECT_EQ(c, a);
    Bit_Pattern& alias = c;
    // Self-assignment through a reference: freeing the block before copying from it would lose the
    // value.
    c = alias;
    EXPECT_EQ(c, a);
    Bit_Pattern big(512, "1");
    // The byte count must follow the source down from 64 to 1.
    big = Bit_Pattern(8, "7");
    EXPECT_EQ(big.byte_count(), 1u);
    EXPECT_EQ(static_cast<unsigned long long>(big), 7u);

    Bit_Pattern d(8, "FF");
    d = Bit_Pattern();  // from a pattern without a block: invalid, zero byte
    EXPECT_EQ(d.bit_count(), 0u);
    EXPECT_EQ(bytesOf(d), (Bytes{0}));
    // Equal although d holds one zero byte and the other pattern none: with 0 bits on both sides
    // the bytes make no difference.
    EXPECT_EQ(d, Bit_Pattern());
    const Bit_Pattern none;
    // Copy construction keeps the state without bytes, while the assignment above turned it into
    // one zero byte.
    const Bit_Pattern copyOfNone(none);
    EXPECT_EQ(copyOfNone.byte_count(), 0u);
}

TEST(BitPattern, MoveConstructionTakesTheBlockOver) {
    Bit_Pattern a(32, "DEADBEEF");
    // Noted before the move, so the test can tell a handed-over block from an equal copy.
    const unsigned char* block = a.bytes();
    Bit_Pattern b(std::move(a));
    EXPECT_EQ(b.bytes(), block);
    EXPECT_EQ(static_cast<unsigned long long>(b), 0xDEADBEEFu);
    EXPECT_EQ(a.byte_count(), 0u);
    EXPECT_EQ(a.bytes(), nullptr);

    a = b;  // a moved-from pattern takes a value again
    EXPECT_EQ(a, b);
    // b still owns that block, so finding the same address in a would mean that the two share it.
    EXPECT_NE(a.bytes(), block);
}

TEST(BitPattern, EqualityNeedsEqualBitCounts) {
    EXPECT_EQ(Bit_Pattern(16, "12"), Bit_Pattern(16, "0012"));
    EXPECT_NE(Bit_Pattern(16, "12"), Bit_Pattern(15, "12"));
    EXPECT_NE(Bit_Pattern(16, "12"), Bit_Pattern(16, "13"));
    // Both are refused or empty patterns of 0 bits, so the widths asked for no longer matter.
    EXPECT_EQ(Bit_Pattern(8, "123"), Bit_Pattern(0, ""));
}

}  // namespace
