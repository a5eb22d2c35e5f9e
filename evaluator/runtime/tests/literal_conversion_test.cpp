// Literal conversion: escapes narrow and wide (values as powerpc-linux-gnu-gcc
// compiles the same character literals, run under qemu-ppc), string texts in
// the three output forms, integer literals in 32- and 64-bit contexts, the
// digit table.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/types/type_item.h"

namespace {

// Returns the code of the InvalidOp that f throws, or 0 when f returns normally. An exception of
// another type is not caught here and fails the test.
int raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const InvalidOp& e) {
        return e.code();
    }
    return 0;
}

// The conversion functions take no handle; they read settings such as _addr32 and _wcharType from
// the current one. The fixture therefore makes state_ current, and a test changes its fields to
// choose a context.
class LiteralConversionTest : public testing::Test {
protected:
    void SetUp() override {
        // Decoding of multibyte characters follows LC_CTYPE, which is process-wide, so each test
        // starts from the C locale.
        std::setlocale(LC_CTYPE, "C");
        HandleState::makeCurrent(&state_);
    }
    void TearDown() override {
        // state_ is destroyed with the fixture after this, so the current handle must stop
        // pointing to it first.
        HandleState::makeCurrent(nullptr);
        std::setlocale(LC_CTYPE, "C");
    }
    // True when the UTF-8 locale loads (the emulated target's C library may
    // have none).
    static bool utf8() { return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr; }

    // Built anew for each test, so settings made by one test end with it.
    HandleState state_;
};

// The length comes from the ByteString, so zero bytes in the four-byte forms are kept.
std::vector<unsigned char> bytesOf(const ByteString& b) {
    const unsigned char* p = b;
    return std::vector<unsigned char>(p, p + b.length());
}

// The size is passed along, so the text is not cut at an embedded zero byte.
ByteString bs(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

// An octal escape takes at most three digits, so \1012 reads \101 and leaves the 2. A hex escape
// takes all the digits that follow and keeps the low 8 bits: \x141 gives 0x41, which is 65. An 8
// is no octal digit, so \8 stands for the character itself.
TEST_F(LiteralConversionTest, NarrowCharacters) {
    // Values from gcc: printf("%u", (unsigned char)'\n') and so on.
    const struct {
        std::string text;
        // Number of bytes used up, or 0 when no character could be read; the value is compared
        // just in the first case.
        int consumed;
        unsigned value;
    } cases[] = {
        {"\\n", 2, 10},  {"\\t", 2, 9},    {"\\v", 2, 11},   {"\\b", 2, 8},     {"\\r", 2, 13},
        {"\\f", 2, 12},  {"\\a", 2, 7},    {"\\\\", 2, 92},  {"\\?", 2, 63},    {"\\'", 2, 39},
        {"\\\"", 2, 34}, {"\\101", 4, 65}, {"\\0", 2, 0},    {"\\7", 2, 7},     {"\\377", 4, 255},
        {"\\x41", 4, 65}, {"\\x7f", 4, 127}, {"\\xff", 4, 255}, {"A", 1, 65},
        // Beyond what C accepts: the reader's own answers.
        {"\\q", 2, 'q'}, {"\\1012", 4, 65}, {"\\8", 2, 56}, {"\\x141", 5, 65}, {"\\x0000041", 9, 65},
        {"\\xg", 2, 0},  {"\\x", 0, 0},      {"\\", 0, 0},  {"", 0, 0},       {"\xc3", 1, 0xc3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 0xEE shows that a result of 0, as for \0, was really written.
        unsigned char v = 0xEE;
        EXPECT_EQ(c.consumed, convertChar(c.text.data(), static_cast<unsigned>(c.text.size()), v));
        if (c.consumed > 0) {
            EXPECT_EQ(c.value, v);
        }
    }
    unsigned char v = 0;
    // A null pointer gives 0 even though the count claims three bytes.
    EXPECT_EQ(0, convertChar(nullptr, 3, v));
    // The byte count bounds the octal digits and the escape.
    EXPECT_EQ(2, convertChar("\\101", 2, v));
    EXPECT_EQ(1u, v);
    // With one byte allowed, the reader sees a lone backslash, which is no character.
    EXPECT_EQ(0, convertChar("\\n", 1, v));
}

// The wide reader keeps up to 64 bits where the narrow one keeps 8. It also differs on \xg: it
// consumes nothing, while the narrow reader takes two bytes and yields 0.
TEST_F(LiteralConversionTest, WideCharacters) {
    // L'\x141' is 321 and L'\x12345678' 305419896 from gcc.
    const struct {
        std::string text;
        int consumed;
        unsigned long long value;
    } cases[] = {
        {"\\x141", 5, 321},
        {"\\x12345678", 10, 305419896},
        {"\\x123456789abcdef01", 19, 0x23456789abcdef01ull},  // no limit: the high digits wrap out
        {"\\377", 4, 255},
        {"\\n", 2, 10},
        {"\\q", 2, 'q'},
        {"A", 1, 65},
        {"\\x", 0, 0},
        {"\\xg", 0, 0},
        {"\\", 0, 0},
        {"\xc3", 0, 0},  // no character in the C locale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The type of this variable selects the wide overload of convertChar.
        std::uint64_t w = 0xEE;
        EXPECT_EQ(c.consumed, convertChar(c.text.data(), static_cast<unsigned>(c.text.size()), w));
        if (c.consumed > 0) {
            EXPECT_EQ(c.value, w);
        }
    }
}

TEST_F(LiteralConversionTest, MultibyteCharactersInUtf8) {
    // utf8() does more than ask: it switches LC_CTYPE, and the rest of this test depends on that
    // until TearDown restores the C locale.
    if (!utf8()) GTEST_SKIP() << "no C.UTF-8 locale in this C library";
    unsigned char c = 0;
    EXPECT_EQ(0, convertChar("\xc3\xa9", 2, c));  // a multibyte character is no narrow one
    std::uint64_t w = 0;
    // c3 a9 carries the bits 00011 and 101001, which join to 0xe9.
    EXPECT_EQ(2, convertChar("\xc3\xa9", 2, w));
    EXPECT_EQ(0xe9u, w);
    // Four bytes are offered but three are consumed, so the exclamation mark is left for the next
    // call.
    EXPECT_EQ(3, convertChar("\xe2\x82\xac!", 4, w));
    EXPECT_EQ(0x20acu, w);
    EXPECT_EQ(0, convertChar("\xc3", 1, w));  // cut short
    EXPECT_EQ((std::vector<unsigned char>{0xc3, 0xa9, 'A'}), bytesOf(convertString(bs("\xc3\xa9\\x41"), WCHAR_MULTIBYTE)));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0x20, 0xac}), bytesOf(convertString(bs("\xe2\x82\xac"), WCHAR_FOUR_BYTES)));
    // A byte that starts no character is skipped, one at a time.
    EXPECT_EQ((std::vector<unsigned char>{'a', 'b'}), bytesOf(convertString(bs("a\xa9\xff" "b"), WCHAR_MULTIBYTE)));
}

// Each character is read as a wide value and then written in the chosen form. \x123456789 has 36
// bits, so four bytes keep 0x23456789. The row ending in a lone backslash shows that an unfinished
// escape adds nothing to the output.
TEST_F(LiteralConversionTest, Strings) {
    const struct {
        std::string text;
        WCHAR_TYPE kind;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"a\\tb", WCHAR_MULTIBYTE, {97, 9, 98}},
        {"a\\tb", WCHAR_FOUR_BYTES, {0, 0, 0, 97, 0, 0, 0, 9, 0, 0, 0, 98}},
        {"", WCHAR_MULTIBYTE, {}},
        {"\\x41\\x42", WCHAR_MULTIBYTE, {'A', 'B'}},
        // A wide value no multibyte form has: its low 8 bits.
        {"\\x4142", WCHAR_MULTIBYTE, {0x42}},
        {"\\x4142", WCHAR_FOUR_BYTES, {0, 0, 0x41, 0x42}},
        {"\\x123456789", WCHAR_FOUR_BYTES, {0x23, 0x45, 0x67, 0x89}},
        // Bytes that start no character are skipped.
        {"a\xc3" "b\\", WCHAR_MULTIBYTE, {'a', 'b'}},
        {"\\0\\101", WCHAR_MULTIBYTE, {0, 65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.bytes, bytesOf(convertString(bs(c.text), c.kind)));
    }
    // A kind outside the enumeration gives an empty string and raises nothing.
    EXPECT_EQ(0u, convertString(bs("abc"), static_cast<WCHAR_TYPE>(7)).length());
}

TEST_F(LiteralConversionTest, WideStringsTakeTheWidthOfWcharT) {
    // No unit names wchar_t here: the 4-byte type, big-endian.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 97, 0, 0, 0, 9, 0, 0, 0, 98}),
              bytesOf(convertString(bs("a\\tb"), WCHAR_DEBUGGEE)));
    // The value has 36 bits; the leading 9 falls away and the low 32 bits remain.
    EXPECT_EQ((std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78}),
              bytesOf(convertString(bs("\\x912345678"), WCHAR_DEBUGGEE)));
    // A unit whose wchar_t has 2 bytes: the low 16 bits of each character.
    static const TypeItem twoBytes(149u);
    // The type item is static because state_ keeps a pointer to it and outlives the test body's
    // locals.
    state_._wcharType = &twoBytes;
    EXPECT_EQ((std::vector<unsigned char>{0, 97, 0x56, 0x78}), bytesOf(convertString(bs("a\\x12345678"), WCHAR_DEBUGGEE)));
}

TEST_F(LiteralConversionTest, IntegerLiterals) {
    // Values as C computes them ((unsigned long long)-42 is 18446744073709551574);
    // the sizes follow the cut-offs at 2147483646 and 4294967294.
    const struct {
        std::string text;
        // Decides what an L suffix means: 4 bytes when 1, 8 bytes when 0.
        int addr32;
        // A negative literal comes back as its 64-bit two's complement even when its size is 4:
        // -42 is 2^64 - 42.
        unsigned long long value;
        // The suffix affects the size near the limits: with _addr32 set, 2147483647 gets 8 bytes
        // but 2147483647L gets 4, and 4294967295u gets 8 but 4294967295UL gets 4.
        int isSigned, size;
    } cases[] = {
        {"42", 1, 42, 1, 4},
        {"0x2A", 1, 42, 1, 4},
        {"0X2a", 1, 42, 1, 4},
        {"052", 1, 42, 1, 4},
        {"0", 1, 0, 1, 4},
        {"-42", 1, 18446744073709551574ull, 1, 4},
        {"+42", 1, 42, 1, 4},
        {"- 42", 1, 18446744073709551574ull, 1, 4},
        {"42u", 1, 42, 0, 4},
        {"42U", 1, 42, 0, 4},
        {"42UL", 1, 42, 0, 4},
        {"42LU", 1, 42, 0, 4},
        {"42LL", 1, 42, 1, 8},
        {"42lll", 1, 42, 1, 8},
        {"42L", 0, 42, 1, 8},
        {"42UL", 0, 42, 0, 8},
        {"2147483646", 1, 2147483646, 1, 4},
        {"2147483647", 1, 2147483647, 1, 8},
        {"4294967294u", 1, 4294967294u, 0, 4},
        {"4294967295u", 1, 4294967295u, 0, 8},
        {"4294967296", 1, 4294967296ull, 1, 8},
        {"4294967296u", 1, 4294967296ull, 0, 8},
        {"2147483647L", 1, 2147483647, 1, 4},
        {"4294967295UL", 1, 4294967295u, 0, 4},
        {"0xFFFFFFFFFFFFFFFF", 1, 18446744073709551615ull, 1, 8},
        {"18446744073709551615", 1, 18446744073709551615ull, 1, 8},
        {"18446744073709551616", 1, 0, 1, 4},  // wraps modulo 2^64, undetected
        {"-9223372036854775807", 1, 9223372036854775809ull, 1, 8},
        {" \t42 \n", 1, 42, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.addr32 ? " in 32 bits" : " in 64 bits"));
        state_._addr32 = c.addr32;
        // Both outputs start at -1, a value no row expects, so one left unset is noticed.
        int isSigned = -1, size = -1;
        EXPECT_EQ(c.value, readIntegralValue(c.text.data(), static_cast<int>(c.text.size()), isSigned, size));
        EXPECT_EQ(c.isSigned, isSigned);
        EXPECT_EQ(c.size, size);
    }
}

// These fail for different reasons: no digits after a sign or prefix, a digit outside the base as
// in 08, text after the number, or a value too large for a 4-byte L. The two texts with a zero
// byte are built with an explicit length, so that the byte reaches the reader.
TEST_F(LiteralConversionTest, MalformedIntegerLiterals) {
    const struct {
        std::string text;
        int addr32;
    } cases[] = {
        {"", 1},      {"   ", 1},         {"-", 1},    {"0x", 1},   {"08", 1},   {"42 L", 1},
        {"42Z", 1},   {"4294967296L", 1}, {"2147483648L", 1}, {"4294967296UL", 1}, {"x42", 1},
        {"42 43", 1}, {std::string("4\0" "2", 3), 1}, {std::string("42\0", 3), 1}, {"--42", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        state_._addr32 = c.addr32;
        int isSigned = 0, size = 0;
        EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([&] {
                      readIntegralValue(c.text.data(), static_cast<int>(c.text.size()), isSigned, size);
                  }));
    }
    // 2147483648L is fine where L means 8 bytes.
    state_._addr32 = 0;
    int isSigned = 0, size = 0;
    // The count 11 covers the ten digits and the L; the value is one too large for a signed 4-byte
    // type.
    EXPECT_EQ(2147483648u, readIntegralValue("2147483648L", 11, isSigned, size));
    EXPECT_EQ(8, size);
}

// The readers move p past the digits they accept and stop at the first other character or at the
// end pointer. Finding no digit at all is an error.
TEST_F(LiteralConversionTest, DigitReadersAndTable) {
    const char text[] = "777z";
    const char* p = text;
    EXPECT_EQ(0777u, readOctValue(p, text + 4));
    EXPECT_EQ(text + 3, p);
    p = text;
    // The end pointer stops the reading after two digits although a third 7 follows.
    EXPECT_EQ(77u, readDecValue(p, text + 2));
    EXPECT_EQ(text + 2, p);
    p = text + 3;
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([&] { readHexValue(p, text + 4); }));
    p = text + 4;
    // An empty range raises just like a range that starts with a wrong character.
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([&] { readHexValue(p, text + 4); }));

    const DigitConvert& d = DigitConvert::instance();
    std::uint64_t acc = 1;
    EXPECT_FALSE(d.appendOct('8', acc));
    // A refused digit leaves the accumulator as it was.
    EXPECT_EQ(1u, acc);
    EXPECT_TRUE(d.appendHex('F', acc));
    // Appending multiplies by the base and adds the digit: 1 * 16 + 15 = 31.
    EXPECT_EQ(31u, acc);
    EXPECT_FALSE(d.appendDec('a', acc));
    const unsigned char h1[] = "7f", h2[] = "7g", h3[] = "A0";
    EXPECT_EQ(127, d.convertHex(h1));
    EXPECT_EQ(0xA0, d.convertHex(h3));
    // convertHex gets no length and reads a pair of digits, so 7f is 7 * 16 + 15 = 127. A bad
    // digit raises RTRC_Other here, not the RTRC_ParserError of the readers above.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { d.convertHex(h2); }));
}

}  // namespace
