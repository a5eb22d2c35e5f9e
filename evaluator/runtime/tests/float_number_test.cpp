// FloatNumber: texts read with strtod and rounded to single precision as
// powerpc-linux-gnu-gcc's (float) conversion rounds them under qemu-ppc,
// stored bytes in the debuggee's order, the compatibility rule, relations
// with NaN, clamped integer conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "evaluator/runtime/float_number.h"

namespace {

// Bit patterns tell -0.0 from 0.0 and one NaN from another, which == cannot. Copying the bytes
// avoids reading a double through an integer pointer, which the aliasing rules forbid.
std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// Fills from the last byte back, so be(0x3f800000, 4) is 3f 80 00 00. Counting i from n down to 1
// keeps the unsigned index from wrapping below zero; bytes of v beyond n are dropped.
std::vector<unsigned char> be(unsigned long long v, unsigned n) {
    std::vector<unsigned char> b(n);
    for (unsigned i = n; i > 0; --i, v >>= 8) b[i - 1] = static_cast<unsigned char>(v);
    return b;
}

// Several rows sit at rounding limits. 1 + 2^-24 is halfway between two floats and goes to the
// even one, 0x3f800000, while 1 + 3 * 2^-24 goes up to 0x3f800002. The double 0x47effffff0000000
// is halfway between the largest float and 2^128 and becomes infinity. 7e-46 lies just under half
// the smallest subnormal and becomes 0.
TEST(FloatNumberTest, TextsAndSinglePrecisionRounding) {
    // From a C program: strtod(text), then (float) of it, printed as bits.
    const struct {
        const char* text;
        unsigned long long doubleBits;
        unsigned floatBits;
    } cases[] = {
        {"1.0", 0x3ff0000000000000ull, 0x3f800000u},
        {"0.1", 0x3fb999999999999aull, 0x3dcccccdu},
        {"3.4028234663852886e38", 0x47efffffe0000000ull, 0x7f7fffffu},
        {"3.4028235677973362e38", 0x47efffffefffffffull, 0x7f7fffffu},
        {"3.4028235677973366e38", 0x47effffff0000000ull, 0x7f800000u},
        {"1e39", 0x48078287f49c4a1dull, 0x7f800000u},
        {"-1e39", 0xc8078287f49c4a1dull, 0xff800000u},
        {"1.4e-45", 0x369ff868bf4d956aull, 0x00000001u},
        {"7e-46", 0x368ff868bf4d956aull, 0x00000000u},
        {"7.1e-46", 0x369036aa2680f22cull, 0x00000001u},
        {"1.0000000596046448", 0x3ff0000010000000ull, 0x3f800000u},
        {"1.0000001788139343", 0x3ff0000030000000ull, 0x3f800002u},
        {"2.5", 0x4004000000000000ull, 0x40200000u},
        {"-0.0", 0x8000000000000000ull, 0x80000000u},
        {"1e-320", 0x00000000000007e8ull, 0x00000000u},
        {"inf", 0x7ff0000000000000ull, 0x7f800000u},
        {"  123456789.123456789", 0x419d6f34547e6b75ull, 0x4ceb79a3u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FloatNumber n(c.text);
        EXPECT_EQ(FloatNumber::native, n.numberFormat());
        EXPECT_TRUE(n.universal());
        EXPECT_EQ(c.doubleBits, bitsOf(n.value()));
        unsigned char out[8];
        // Formatting at 4 bytes must not round the number itself: the 8-byte form taken next still
        // has to show all the double's bits.
        n.format(FloatNumber::native, out, 4);
        EXPECT_EQ(be(c.floatBits, 4), std::vector<unsigned char>(out, out + 4));
        n.format(FloatNumber::native, out, 8);
        EXPECT_EQ(be(c.doubleBits, 8), std::vector<unsigned char>(out, out + 8));
        // Back from the bytes: the same double, not universal.
        const FloatNumber back(out, 8, FloatNumber::native);
        EXPECT_EQ(c.doubleBits, bitsOf(back.value()));
        EXPECT_FALSE(back.universal());
    }
    // The whole text must be used. In "1.5f", "1.5 " and "1e" strtod stops early and leaves a
    // character over, and in the others it finds no number. Leading blanks, by contrast, are
    // accepted in the table above.
    for (const char* bad : {"", "1.5f", "1.5 ", "x", "1e", "--1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FloatNumber::invalid, FloatNumber(bad).numberFormat());
    }
}

TEST(FloatNumberTest, TextsIgnoreTheNumericLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8"};
    const char* set = nullptr;
    for (const char* n : names) {
        // setlocale returns null and changes nothing when a locale is missing, so the next name
        // can be tried at once.
        if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    }
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
    // Must be built while the other locale is in force. Plain strtod would then expect a comma,
    // stop at the point and read 2.
    const FloatNumber n("2.5");
    // The locale belongs to the whole process, so it is put back before the checks and does not
    // reach later tests.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FloatNumber::native, n.numberFormat());
    EXPECT_EQ(2.5, n.value());
}

TEST(FloatNumberTest, StoredBytes) {
    const unsigned char f[] = {0x3f, 0xc0, 0x00, 0x00};  // 1.5f
    const unsigned char d[] = {0xc0, 0x04, 0, 0, 0, 0, 0, 0};  // -2.5
    // A long double of the target: 1 + 2^-60 as the pair (1.0, 2^-60).
    const unsigned char ld[] = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0x3c, 0x30, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(1.5, FloatNumber(f, 4, FloatNumber::native).value());
    EXPECT_EQ(-2.5, FloatNumber(d, 8, FloatNumber::ieee).value());
    EXPECT_EQ(FloatNumber::ieee, FloatNumber(d, 8, FloatNumber::ieee).numberFormat());
    // 1 + 2^-60 needs more than the 53 bits of a double, so adding the pair rounds to 1.0.
    EXPECT_EQ(1.0, FloatNumber(ld, 16, FloatNumber::native).value());
    EXPECT_EQ(1.0, FloatNumber::convertIEEEld(ld));
    // Two bytes are no supported width: the number becomes invalid and reads as 0.0, and nothing
    // is thrown.
    const FloatNumber odd(d, 2, FloatNumber::native);
    EXPECT_EQ(FloatNumber::invalid, odd.numberFormat());
    EXPECT_EQ(0.0, odd.value());

    unsigned char out[16];
    // The 0xAA filling makes a byte that format leaves unwritten show up in the comparison.
    std::memset(out, 0xAA, sizeof out);
    FloatNumber(-2.5).format(FloatNumber::native, out, 16);
    EXPECT_EQ(std::vector<unsigned char>({0xc0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              std::vector<unsigned char>(out, out + 16));
    std::memset(out, 0xAA, sizeof out);
    // The number is native, so asking for ieee bytes yields zeros of the requested length, not a
    // conversion.
    FloatNumber(-2.5).format(FloatNumber::ieee, out, 8);
    EXPECT_EQ(std::vector<unsigned char>(8, 0), std::vector<unsigned char>(out, out + 8));
    std::memset(out, 0xAA, sizeof out);
    // An unsupported width is also filled with zeros, and the check of out[3] shows that writing
    // stops at the requested length.
    FloatNumber(-2.5).format(FloatNumber::native, out, 3);
    EXPECT_EQ(std::vector<unsigned char>(3, 0), std::vector<unsigned char>(out, out + 3));
    EXPECT_EQ(0xAA, out[3]);
}

TEST(FloatNumberTest, CompatibilityRule) {
    const unsigned char d[] = {0x40, 0x04, 0, 0, 0, 0, 0, 0};  // 2.5
    // stored and ieee have the same bytes and differ just in their format tag, so a refused
    // operation between them is due to the tag.
    const FloatNumber stored(d, 8, FloatNumber::native);
    const FloatNumber ieee(d, 8, FloatNumber::ieee);
    const FloatNumber invalidNumber;
    // A universal right side combines with any format.
    EXPECT_EQ(5.0, (ieee + FloatNumber(2.5)).value());
    // The result takes the left side's format.
    EXPECT_EQ(FloatNumber::ieee, (ieee + FloatNumber(2.5)).numberFormat());
    EXPECT_TRUE(ieee == FloatNumber(2.5));
    EXPECT_EQ(5.0, (stored + stored).value());
    // A non-universal right side of another format spoils the left side.
    const FloatNumber spoiled = stored + ieee;
    EXPECT_EQ(FloatNumber::invalid, spoiled.numberFormat());
    EXPECT_EQ(0.0, spoiled.value());
    EXPECT_FALSE(spoiled.universal());
    // Both hold 2.5, and both == and != are false. Code must therefore not derive one relation by
    // negating the other when formats may differ.
    EXPECT_FALSE(stored == ieee);
    EXPECT_FALSE(stored != ieee);
    EXPECT_FALSE(stored < ieee);
    EXPECT_FALSE(stored >= ieee);
    EXPECT_FALSE(invalidNumber == stored);
    // Only the right side's flag counts: unequal values, yet != is false.
    EXPECT_FALSE(FloatNumber(3.0) != ieee);
    EXPECT_TRUE(ieee != FloatNumber(3.0));
    // A universal left side does not help: the product is invalid because the right side is
    // neither universal nor native.
    EXPECT_EQ(FloatNumber::invalid, (FloatNumber(2.5) * ieee).numberFormat());
    EXPECT_EQ(-2.5, (-stored).value());
    EXPECT_EQ(FloatNumber::native, (-stored).numberFormat());
    EXPECT_FALSE((-stored).universal());
}

TEST(FloatNumberTest, RelationsAndNaN) {
    const FloatNumber nan(std::nan(""));
    const FloatNumber one(1.0), two(2.0);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_FALSE(nan < one);
    // With a NaN, >= is false as well as <, so it cannot be implemented as the negation of <.
    EXPECT_FALSE(nan >= one);
    EXPECT_TRUE(one < two);
    EXPECT_TRUE(one <= one);
    EXPECT_TRUE(two > one);
    EXPECT_TRUE(FloatNumber(-0.0) == FloatNumber::zero());
    EXPECT_TRUE(!FloatNumber(-0.0));
    // The ! operator tests for zero of either sign, and a NaN is not zero.
    EXPECT_FALSE(!nan);
    EXPECT_EQ(FloatNumber::native, FloatNumber::zero().numberFormat());
    EXPECT_TRUE(FloatNumber::zero().universal());
    EXPECT_EQ(&FloatNumber::zero(), &FloatNumber::zero());
    // A NaN an operation makes is the target's positive default NaN on every
    // host; one carried from an operand keeps its sign.
    const FloatNumber inf(INFINITY);
    // x86 hosts set the sign bit in the NaN they make for an invalid operation
    // (0xfff8000000000000), so the raw host result would differ from the expected pattern.
    EXPECT_EQ(0x7ff8000000000000ull, bitsOf((inf - inf).value()));
    EXPECT_EQ(0x7ff8000000000000ull, bitsOf((inf * FloatNumber(0.0)).value()));
    EXPECT_EQ(0x7ff8000000000000ull, bitsOf((FloatNumber(0.0) / FloatNumber(-0.0)).value()));
    EXPECT_EQ(0xfff8000000000000ull, bitsOf((-FloatNumber(std::nan("")) + one).value()));
}

// Conversion truncates toward zero, clamps to the integer type's range and turns NaN into 0. 2^63
// shows the two ranges apart: it clamps to INT64_MAX as signed but is exact as unsigned.
// 18446744073709549568 is 2^64 - 2048, the largest double below 2^64, and must not clamp.
TEST(FloatNumberTest, IntegerConversions) {
    const struct {
        double value;
        long long asSigned;
        unsigned long long asUnsigned;
    } cases[] = {
        {-3.9, -3, 0},
        {3.9, 3, 3},
        {-0.5, 0, 0},
        {1e30, INT64_MAX, UINT64_MAX},
        {-1e30, INT64_MIN, 0},
        {0x1p63, INT64_MAX, 0x8000000000000000ull},
        {-0x1p63, INT64_MIN, 0},
        {0x1p64, INT64_MAX, UINT64_MAX},
        {18446744073709549568.0, INT64_MAX, 18446744073709549568ull},
        {std::nan(""), 0, 0},
        {INFINITY, INT64_MAX, UINT64_MAX},
        {-INFINITY, INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.asSigned, static_cast<long long>(FloatNumber(c.value)));
        EXPECT_EQ(c.asUnsigned, static_cast<unsigned long long>(FloatNumber(c.value)));
    }
    // Integers beyond 53 bits round to nearest.
    EXPECT_EQ(9007199254740992.0, FloatNumber(9007199254740993ll).value());
    // 2^64 - 1 rounds up to 2^64, which is itself outside the unsigned range; converting it back
    // relies on the clamp.
    EXPECT_EQ(18446744073709551616.0, FloatNumber(18446744073709551615ull).value());
    EXPECT_EQ(-9223372036854775808.0, FloatNumber(static_cast<long long>(INT64_MIN)).value());
}

}  // namespace
