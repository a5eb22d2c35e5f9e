// The storage unit formatters: texts of units in the debuggee's byte order,
// fields read back into units, lines with missing units, and the character
// tables (EBCDIC against the platform converter's code page 1047).
#include "engine/session/dplx_storage_unit_formatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Formatter = DPLX_Storage_Unit_Formatter;

// One formatter class, made fresh for each use.
struct Kind {
    const char* name;
    // Returns a bare pointer that the caller owns. The tests put it into a unique_ptr at once.
    std::function<Formatter*()> make;
};

// Each instance wraps one concrete class behind the base pointer, so the tests can pick a class by
// name at run time. The assertion gives a readable message for a class that needs constructor
// arguments.
template <typename T>
Kind kind(const char* name) {
    static_assert(std::is_default_constructible<T>::value, "formatters are default-constructible");
    return {name, [] { return new T; }};
}

const std::vector<Kind>& kinds() {
    // Built once and kept for the life of the program, so the references handed out by kindNamed
    // stay valid.
    static const std::vector<Kind> all = {
        kind<DPLX_Hex_Byte_Formatter>("hex byte"),     kind<DPLX_Ascii_Char_Formatter>("ascii"),
        kind<DPLX_Ebcdic_Char_Formatter>("ebcdic"),    kind<DPLX_Int16_Formatter>("int16"),
        kind<DPLX_UInt16_Formatter>("uint16"),         kind<DPLX_Hex16_Formatter>("hex16"),
        kind<DPLX_Int32_Formatter>("int32"),           kind<DPLX_UInt32_Formatter>("uint32"),
        kind<DPLX_Hex32_Formatter>("hex32"),           kind<DPLX_Flat32_Formatter>("flat32"),
        kind<DPLX_Float32_Formatter>("float32"),       kind<DPLX_Float64_Formatter>("float64"),
        kind<DPLX_Extended_Float_Formatter>("extended"), kind<DPLX_Int64_Formatter>("int64"),
        kind<DPLX_UInt64_Formatter>("uint64"),         kind<DPLX_Hex64_Formatter>("hex64"),
        kind<DPLX_Flat64_Formatter>("flat64"),
    };
    return all;
}

// A name that matches nothing records a failure and yields the first kind. The caller still gets a
// usable reference, and the test goes on to report its other cases.
const Kind& kindNamed(const std::string& name) {
    for (const Kind& k : kinds())
        if (name == k.name) return k;
    ADD_FAILURE() << "no formatter " << name;
    return kinds()[0];
}

// Formats one unit and returns exactly width characters. The unit must hold at least the
// formatter's size in bytes, since format gets a bare pointer without a length.
std::string formatted(const std::string& name, const Bytes& unit) {
    std::unique_ptr<Formatter> f(kindNamed(name).make());
    // Guard bytes on either side catch writes beyond the width.
    std::string out(f->width + 2, '#');
    // The text starts at index 1, which leaves one guard at index 0 and the other at width + 1.
    f->format(&out[1], unit.data());
    EXPECT_EQ(out.front(), '#');
    EXPECT_EQ(out.back(), '#');
    return out.substr(1, f->width);
}

// Parses the text, blank-padded to the width as a line's field is; the unit
// starts as 0xEE bytes, so that untouched bytes show.
int parsed(const std::string& name, const std::string& text, Bytes& unit) {
    std::unique_ptr<Formatter> f(kindNamed(name).make());
    std::string field = text;
    // resize also cuts a text longer than the field. " 1  " given to the two-character hex byte
    // arrives as " 1".
    field.resize(f->width, ' ');
    // Exactly width bytes: anything read beyond them is an over-read.
    std::unique_ptr<char[]> exact(new char[f->width]);
    std::memcpy(exact.get(), field.data(), f->width);
    // Sixteen bytes hold the largest unit, that of the extended class. For smaller units the rest
    // keeps the filler and shows writes past the size.
    unit.assign(16, 0xEE);
    // Returns the formatter's own code: 0 when the field was read, 1 when it was refused.
    return f->parse(unit.data(), exact.get());
}

// The first n bytes of a unit. n must not exceed the length of the unit.
Bytes head(const Bytes& unit, std::size_t n) { return Bytes(unit.begin(), unit.begin() + n); }

// The width is the longest text a unit can need. int32 takes a sign and 10 digits, so 11, and
// uint32 takes 10 digits without a sign. int64 and uint64 both come to 20, the first as a sign and
// 19 digits, the second as 20 digits. Hexadecimal fields take two digits a byte.
TEST(StorageUnitFormatter, WidthsAndUnitSizes) {
    struct Case {
        const char* name;
        unsigned width, size;
    } cases[] = {
        {"hex byte", 2, 1}, {"ascii", 1, 1},     {"ebcdic", 1, 1},   {"int16", 6, 2},    {"uint16", 5, 2},
        {"hex16", 4, 2},    {"int32", 11, 4},    {"uint32", 10, 4},  {"hex32", 8, 4},    {"flat32", 8, 4},
        {"float32", 16, 4}, {"float64", 24, 8},  {"extended", 28, 16}, {"int64", 20, 8}, {"uint64", 20, 8},
        {"hex64", 16, 8},   {"flat64", 16, 8},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Formatter> f(kindNamed(c.name).make());
        EXPECT_EQ(f->width, c.width) << c.name;
        EXPECT_EQ(f->size, c.size) << c.name;
    }
}

// unitCount tells how many units a typed text covers. Hexadecimal bytes need two digits each, so
// four digits give 2, while three give 0 rather than 1. Character classes count one unit a
// character. The int32 and float64 classes give 1 even for an empty or an overlong text.
TEST(StorageUnitFormatter, UnitCounts) {
    DPLX_Hex_Byte_Formatter hex;
    DPLX_Ascii_Char_Formatter ascii;
    DPLX_Ebcdic_Char_Formatter ebcdic;
    DPLX_Int32_Formatter int32;
    DPLX_Float64_Formatter float64;
    EXPECT_EQ(hex.unitCount("4142"), 2u);
    EXPECT_EQ(hex.unitCount("414"), 0u);
    EXPECT_EQ(hex.unitCount(""), 0u);
    EXPECT_EQ(ascii.unitCount("abc"), 3u);
    EXPECT_EQ(ebcdic.unitCount("abcd"), 4u);
    EXPECT_EQ(int32.unitCount("12345678901234"), 1u);
    EXPECT_EQ(float64.unitCount(""), 1u);
}

// Texts of units given as big-endian bytes: the same on every host.
TEST(StorageUnitFormatter, FormatsUnitsInTheDebuggeesByteOrder) {
    // Units are spelled byte by byte, highest first: {0x01, 0x02} is 1 * 256 + 2 = 258. The
    // extended rows show that the text comes from the first eight bytes, read as a double. In the
    // first of them the other eight are all 0xFF and the text is still 1.5.
    struct Case {
        const char* name;
        Bytes unit;
        const char* text;
    } cases[] = {
        {"hex byte", {0x00}, "00"},
        {"hex byte", {0xA7}, "A7"},
        {"int16", {0x00, 0x01}, "+00001"},
        {"int16", {0x80, 0x00}, "-32768"},
        {"int16", {0x7F, 0xFF}, "+32767"},
        {"uint16", {0xFF, 0xFF}, "65535"},
        {"uint16", {0x01, 0x02}, "00258"},
        {"hex16", {0xBE, 0xEF}, "BEEF"},
        {"int32", {0xFF, 0xFF, 0xFF, 0xFE}, "-0000000002"},
        {"int32", {0x7F, 0xFF, 0xFF, 0xFF}, "+2147483647"},
        {"uint32", {0x80, 0x00, 0x00, 0x00}, "2147483648"},
        {"uint32", {0x00, 0x00, 0x01, 0x00}, "0000000256"},
        {"hex32", {0x12, 0x34, 0xAB, 0xCD}, "1234ABCD"},
        {"flat32", {0x00, 0x00, 0x0F, 0x00}, "00000F00"},
        {"float32", {0x3F, 0x80, 0x00, 0x00}, "+1.00000000e+00 "},
        {"float32", {0xC0, 0x49, 0x0F, 0xDB}, "-3.14159274e+00 "},
        {"float64", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, "+1.0000000000000000e+00 "},
        {"float64", {0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "+1.7976931348623157e+308"},
        {"extended", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "+1.5000000000000000000E+00  "},
        {"extended", {0xBF, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0},
         "-1.0000000000000000555E-01  "},
        {"int64", {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808"},
        {"int64", {0, 0, 0, 0, 0, 0, 0, 0x2A}, "+0000000000000000042"},
        {"uint64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
        {"hex64", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789ABCDEF"},
        {"flat64", {0, 0, 0, 0, 0x10, 0, 0, 0}, "0000000010000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.name, c.unit), c.text) << c.name;
}

// The table covers both edges of each range and the texts just past them. "+32768" is one too many
// for int16, and "  -5" gives 0xFFFB after its leading blanks. For uint32 even "-0" is refused,
// because the sign counts and not the value. For float32, 16777217 is 2^24 + 1, which a float
// cannot hold, so it is stored as 16777216.
TEST(StorageUnitFormatter, ParsesFieldsIntoUnits) {
    struct Case {
        const char* name;
        const char* field;
        Bytes unit;  // empty: refused, and the unit untouched
    } cases[] = {
        {"hex byte", "41", {0x41}},
        {"hex byte", "fe", {0xFE}},
        {"hex byte", "4", {0x04}},
        {"hex byte", "4x", {}},
        {"hex byte", "-1", {}},
        {"hex byte", "+1", {}},
        {"int16", "-32768", {0x80, 0x00}},
        {"int16", "+32768", {}},
        {"int16", "32767", {0x7F, 0xFF}},
        {"int16", "-32769", {}},
        {"int16", "  -5", {0xFF, 0xFB}},
        {"uint16", "65535", {0xFF, 0xFF}},
        {"uint16", "65536", {}},
        {"uint16", "-1", {}},
        {"uint16", "+1", {}},
        {"uint16", "1-", {}},
        {"hex16", "beef", {0xBE, 0xEF}},
        {"hex16", "-1", {}},
        {"hex16", "1+2", {}},
        {"int32", "12x", {}},
        {"int32", "-2147483648", {0x80, 0, 0, 0}},
        {"int32", "2147483647", {0x7F, 0xFF, 0xFF, 0xFF}},
        {"int32", "+1", {0, 0, 0, 1}},
        // Out of the unit's range: refused, never clamped or wrapped.
        {"int32", "2147483648", {}},
        {"int32", "-2147483649", {}},
        {"int32", "99999999999", {}},
        {"uint32", "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint32", "4294967296", {}},
        {"uint32", "9999999999", {}},
        {"uint32", "-0", {}},
        {"hex32", "DEADbeef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"hex32", "-DEADBEE", {}},
        {"flat32", "1000", {0, 0, 0x10, 0}},
        {"flat32", "+1000", {}},
        {"int64", "-9223372036854775808", {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"int64", "9223372036854775807", {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int64", "9223372036854775808", {}},
        {"int64", "-9223372036854775809", {}},
        {"uint64", "18446744073709551615", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint64", "18446744073709551616", {}},
        {"uint64", "99999999999999999999", {}},
        {"uint64", "1+", {}},
        {"hex64", "0123456789abcdef", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"hex64", "-1", {}},
        {"flat64", "ffffffffffffffff", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Single precision: the value read is rounded to the nearest float.
        {"float32", "0.1", {0x3D, 0xCC, 0xCC, 0xCD}},
        {"float32", "16777217", {0x4B, 0x80, 0x00, 0x00}},
        {"float32", "-2.5e-3", {0xBB, 0x23, 0xD7, 0x0A}},
        {"float32", "1.0f", {}},
        {"float64", "0.1", {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
        {"float64", "-1.5E+300", {0xFE, 0x41, 0xEB, 0x2D, 0x66, 0x00, 0x58, 0x35}},
        {"float64", "1.5 2", {}},
        {"float64", "x", {}},
        // Blank or empty fields hold no number.
        {"int32", "", {}},
        {"float64", "", {}},
        {"hex64", "", {}},
    };
    for (const Case& c : cases) {
        Bytes unit;
        const int rc = parsed(c.name, c.field, unit);
        std::unique_ptr<Formatter> f(kindNamed(c.name).make());
        // An empty expected unit marks a field that must be refused. The code is then 1 and all
        // sixteen bytes must still be the filler, so a parser may not write before it has accepted
        // the field.
        if (c.unit.empty()) {
            EXPECT_EQ(rc, 1) << c.name << " \"" << c.field << '"';
            EXPECT_EQ(unit, Bytes(16, 0xEE)) << c.name << " \"" << c.field << '"';
        } else {
            EXPECT_EQ(rc, 0) << c.name << " \"" << c.field << '"';
            EXPECT_EQ(head(unit, f->size), c.unit) << c.name << " \"" << c.field << '"';
            // The bytes after the unit must be untouched. For int16 that is 14 bytes of filler.
            EXPECT_EQ(Bytes(unit.begin() + f->size, unit.end()), Bytes(16 - f->size, 0xEE)) << c.name;
        }
    }
}

// Signs need a test of their own because conversion functions such as strtoul accept them and turn
// "-1" into a large unsigned value.
TEST(StorageUnitFormatter, ASignAnywhereFailsEveryUnsignedAndHexadecimalClass) {
    for (const char* name : {"hex byte", "uint16", "hex16", "uint32", "hex32", "flat32", "uint64", "hex64",
                             "flat64"}) {
        std::unique_ptr<Formatter> f(kindNamed(name).make());
        for (char sign : {'+', '-'}) {
            for (unsigned at = 0; at < f->width; ++at) {
                // The field is full of ones, which is in range for every class listed: 11111 fits
                // uint16 and twenty ones fit uint64. The sign put in is therefore the only reason
                // for a refusal.
                std::string field(f->width, '1');
                field[at] = sign;
                Bytes unit;
                EXPECT_EQ(parsed(name, field, unit), 1) << name << " " << field;
            }
        }
    }
}

// A number followed only by blanks in its field is read; a blank field is not.
TEST(StorageUnitFormatter, ANumberFollowedByBlanksParses) {
    for (const Kind& k : kinds()) {
        const std::string name = k.name;
        // The character classes take "1" as a character and a blank as a character too, so the
        // rules for numbers do not apply to them.
        if (name == "ascii" || name == "ebcdic") continue;
        Bytes unit;
        EXPECT_EQ(parsed(name, "1", unit), 0) << name;
        EXPECT_EQ(parsed(name, " 1  ", unit), 0) << name;
        // The extended class accepts any field, so the refusals below leave it out.
        if (name != "extended") {
            EXPECT_EQ(parsed(name, "", unit), 1) << name;
            // A hex byte field has two characters, so "1 1" would be cut to "1 ", which is a valid
            // number. The other classes see the second digit after the blank and refuse it.
            if (name != "hex byte") {
                EXPECT_EQ(parsed(name, "1 1", unit), 1) << name;
            }
        }
    }
}

// This class reads the number at the start of the field and ignores what follows. A field without
// a number gives zero. The code is 0 in each case, so a caller cannot tell a mistyped field from a
// typed zero by the code.
TEST(StorageUnitFormatter, ExtendedFieldsAlwaysParse) {
    struct Case {
        const char* field;
        Bytes first8;
    } cases[] = {
        {"1.5", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"not a number", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"-0.1 and more", {0xBF, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
    };
    for (const Case& c : cases) {
        Bytes unit;
        EXPECT_EQ(parsed("extended", c.field, unit), 0) << c.field;
        EXPECT_EQ(head(unit, 8), c.first8) << c.field;
        // The low half of the 16-byte unit: zero, never the scratch filler.
        EXPECT_EQ(Bytes(unit.begin() + 8, unit.end()), Bytes(8, 0)) << c.field;
    }
}

// Every value formatted and read back gives the same bytes.
TEST(StorageUnitFormatter, FormattedTextsReadBackToTheirUnits) {
    // Numbers only: for the floating-point classes none of these is a NaN.
    const std::vector<Bytes> numbers = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x80, 0, 0, 0, 0, 0, 0, 0},
        {0x3F, 0x80, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78},
        {0x41, 0x20, 0x7E, 0x30, 0xC1, 0xF0, 0x40, 0x81},
        {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01},
        {0x7F, 0x7F, 0xFF, 0xFF, 0x7F, 0xEF, 0xFF, 0xFF},
        {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF},
    };
    // The two patterns added here are NaNs when read as a float or a double, and the text of a NaN
    // need not give back its exact bits. For integers they are ordinary values, and for the
    // unsigned classes the first is the largest one.
    std::vector<Bytes> integers = numbers;
    integers.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    integers.push_back({0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF});
    // The extended class is left out: its unit takes 16 bytes and these patterns have eight.
    for (const char* name : {"hex byte", "int16", "uint16", "hex16", "int32", "uint32", "hex32", "flat32",
                             "float32", "float64", "int64", "uint64", "hex64", "flat64"}) {
        std::unique_ptr<Formatter> f(kindNamed(name).make());
        // Matches float32 and float64. flat32 and flat64 do not begin with "float" and get the
        // integer patterns.
        const bool floating = std::string(name).find("float") == 0;
        for (const Bytes& u : floating ? numbers : integers) {
            // A formatter uses the first size bytes of the pattern, so int16 sees two of the
            // eight. The pattern 0x80 followed by zeros is minus zero for the floating-point
            // classes, and its sign has to survive in the text.
            const std::string text = formatted(name, u);
            Bytes back;
            // Stops the test on a refusal, because the bytes of a refused field are just the
            // filler and comparing them would say nothing.
            ASSERT_EQ(parsed(name, text, back), 0) << name << " \"" << text << '"';
            EXPECT_EQ(head(back, f->size), head(u, f->size)) << name << " \"" << text << '"';
        }
    }
}

TEST(StorageUnitFormatter, CharacterColumns) {
    struct Case {
        unsigned char byte;
        char ascii;
    } cases[] = {{0, ' '}, {1, '.'}, {31, '.'}, {32, ' '}, {65, 'A'}, {126, '~'},
                 {127, '\x7F'}, {128, '.'}, {200, '.'}, {255, '.'}};
    // Byte 0 shows as a blank, 32 to 127 as themselves and the rest as a dot. That includes 127,
    // which goes out as the raw character.
    for (const Case& c : cases) EXPECT_EQ(formatted("ascii", {c.byte}), std::string(1, c.ascii)) << int{c.byte};

    EXPECT_EQ(formatted("ebcdic", {0xC1}), "A");
    EXPECT_EQ(formatted("ebcdic", {0x81}), "a");
    EXPECT_EQ(formatted("ebcdic", {0xF0}), "0");
    EXPECT_EQ(formatted("ebcdic", {0x40}), " ");
    EXPECT_EQ(formatted("ebcdic", {0x07}), "\x7F");
    EXPECT_EQ(formatted("ebcdic", {0x00}), " ");
    EXPECT_EQ(formatted("ebcdic", {0x41}), ".");
    EXPECT_EQ(formatted("ebcdic", {0xFF}), ".");

    Bytes unit;
    EXPECT_EQ(parsed("ebcdic", "A", unit), 0);
    EXPECT_EQ(unit[0], 0xC1);
    // Characters outside 32 to 127 have no code to store. They are not refused: the unit becomes 0
    // and the code is still 0.
    for (char typed : {'\x01', '\x1F', '\x80', '\xC8', '\xFF'}) {
        EXPECT_EQ(parsed("ebcdic", std::string(1, typed), unit), 0);
        EXPECT_EQ(unit[0], 0) << int{static_cast<unsigned char>(typed)};
    }
    // The ASCII column stores the byte as typed, even one that it would show as a dot.
    EXPECT_EQ(parsed("ascii", "\xC8", unit), 0);
    EXPECT_EQ(unit[0], 0xC8);

    // An empty field leaves the unit alone.
    for (const char* name : {"ascii", "ebcdic"}) {
        std::unique_ptr<Formatter> f(kindNamed(name).make());
        unsigned char u = 0x5A;
        // The one-character field holds just the terminator. Parsing it succeeds, so the code does
        // not tell whether the unit was written.
        const char empty[1] = {'\0'};
        EXPECT_EQ(f->parse(&u, empty), 0) << name;
        EXPECT_EQ(u, 0x5A) << name;
    }
}

// The code page 1047 codes as the platform's converter gives them at build
// time for the characters 32 to 127.
TEST(StorageUnitFormatter, EbcdicTablesFollowCodePage1047) {
    std::ifstream in(VXR_FIXTURE_DIR "/ebcdic1047.bin", std::ios::binary);
    const std::string oracle((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 127 - 32 + 1 = 96 bytes, one for each character. The check must stop the test, because the
    // loop below indexes the text with b - 32.
    ASSERT_EQ(oracle.size(), 96u) << "converter output " VXR_FIXTURE_DIR "/ebcdic1047.bin";
    const unsigned char* toEbcdic = Formatter::asciiToEbcdicTable();
    const char* ascii = Formatter::asciiDisplayTable();
    const char* ebcdic = Formatter::ebcdicDisplayTable();
    // The inverse of the converter's table, filled while the first loop checks the forward one and
    // used by the second loop. -1 marks a code to which no character maps.
    std::vector<int> shown(256, -1);  // the ASCII character each code shows, by the oracle
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned expected = b >= 32 && b <= 127 ? static_cast<unsigned char>(oracle[b - 32]) : 0;
        EXPECT_EQ(toEbcdic[b], expected) << b;
        // The conditions nest to the right: 0 is a blank, 32 to 127 the character itself, and
        // everything else a dot.
        EXPECT_EQ(ascii[b], b == 0 ? ' ' : b >= 32 && b <= 127 ? static_cast<char>(b) : '.') << b;
        if (b >= 32 && b <= 127) shown[expected] = static_cast<int>(b);
    }
    for (unsigned code = 0; code < 256; ++code) {
        // Code 0 is decided first and shows a blank. Other codes show the character that maps to
        // them, or a dot if there is none.
        const char expected = code == 0 ? ' ' : shown[code] >= 0 ? static_cast<char>(shown[code]) : '.';
        EXPECT_EQ(ebcdic[code], expected) << code;
    }
    // Typing each character stores its code; its code shows it again.
    DPLX_Ebcdic_Char_Formatter f;
    for (unsigned b = 32; b <= 127; ++b) {
        unsigned char unit = 0;
        // A single character without a terminator is a full field here, as the width is 1.
        const char field = static_cast<char>(b);
        ASSERT_EQ(f.parse(&unit, &field), 0);
        char out = 0;
        f.format(&out, &unit);
        EXPECT_EQ(out, static_cast<char>(b)) << b;
    }
}

// A line of four hexadecimal bytes whose third cannot be read.
TEST(StorageUnitFormatter, LinesWithAMissingUnit) {
    unsigned char a = 0x41, b = 0x42, d = 0x44;
    List<unsigned char*> units;
    // The list holds addresses, so parseLine writes straight into a, b and d. The null pointer
    // stands for the unit that could not be read.
    units.append(&a);
    units.append(&b);
    units.append(nullptr);
    units.append(&d);
    DPLX_Hex_Byte_Formatter hex;
    ByteString out;
    hex.formatLine(out, units);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(out)), out.length()),
              "4142??44");

    struct Case {
        const char* text;
        int rc;
        Bytes after;  // a, b, d
    } cases[] = {
        {"0102??03", 0, {0x01, 0x02, 0x03}},
        {"4142??44", 0, {0x41, 0x42, 0x44}},
        {"0102?003", 1, {0x41, 0x42, 0x44}},
        {"010200003", 1, {0x41, 0x42, 0x44}},
        {"0102", 1, {0x41, 0x42, 0x44}},    // the missing unit's field is blank
        {"0102??0z", 1, {0x41, 0x42, 0x44}},  // the last field fails: nothing written
        {"0g02??03", 1, {0x41, 0x42, 0x44}},
    };
    for (const Case& c : cases) {
        // Put back before each case, since an accepted line changes them and a refused one must be
        // seen to leave them alone.
        a = 0x41, b = 0x42, d = 0x44;
        EXPECT_EQ(hex.parseLine(units, c.text), c.rc) << c.text;
        EXPECT_EQ(Bytes({a, b, d}), c.after) << c.text;
    }

    // Wider units show width "?" characters.
    unsigned char word[4] = {0, 0, 0x30, 0x39};
    List<unsigned char*> two;
    two.append(nullptr);
    two.append(word);
    DPLX_Int32_Formatter int32;
    int32.formatLine(out, two);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(out)), out.length()),
              "???????????+0000012345");
    EXPECT_EQ(int32.parseLine(two, "???????????" "-1"), 0);
    EXPECT_EQ(Bytes(word, word + 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(int32.parseLine(two, "??????????? 7"), 0);
    EXPECT_EQ(Bytes(word, word + 4), Bytes({0, 0, 0, 7}));
    // The first eleven characters are ten question marks and a blank, which is not the full mark
    // of a missing unit. The line is refused and the word keeps its 7.
    EXPECT_EQ(int32.parseLine(two, "?????????? ?5"), 1);
    EXPECT_EQ(Bytes(word, word + 4), Bytes({0, 0, 0, 7}));

    List<unsigned char*> none;
    // out still holds the int32 line, so the length of 0 also shows that formatLine replaces the
    // old text instead of adding to it.
    hex.formatLine(out, none);
    EXPECT_EQ(out.length(), 0u);
    // A line without units has nothing to read, and an empty text for it is accepted.
    EXPECT_EQ(hex.parseLine(none, ""), 0);
}

// parseLine takes a text of any length, unlike parse, which gets a field of full width. "12" is
// padded on the right, and blanks beyond the field are dropped, as in "-32768    " for the six
// characters of int16.
TEST(StorageUnitFormatter, LineTextsPadShortFieldsAndRefuseTextBeyondThem) {
    unsigned char unit[8] = {};
    List<unsigned char*> one;
    one.append(unit);
    struct Case {
        const char* name;
        const char* text;
        int rc;
        Bytes bytes;
    } cases[] = {
        {"int32", "12", 0, {0, 0, 0, 12}},
        {"int32", "12x", 1, {}},
        {"uint16", "7   ", 0, {0, 7}},
        // The float text as formatted, its trailing blank removed.
        {"float32", "+1.00000000e+00", 0, {0x3F, 0x80, 0, 0}},
        // A text longer than the field would lose its tail.
        {"uint32", "12345678901", 1, {}},
        {"float64", "1.23456789012345678901234e+30", 1, {}},
        {"int16", "-32768    ", 0, {0x80, 0x00}},
    };
    for (const Case& c : cases) {
        // The filler lets a refused line show that nothing was written. It covers eight bytes, the
        // largest unit in this table.
        std::memset(unit, 0xEE, sizeof unit);
        std::unique_ptr<Formatter> f(kindNamed(c.name).make());
        // Cutting "12345678901" to the ten characters of uint32 would leave 1234567890, a valid
        // but different number. The long float64 text would lose its exponent in the same way.
        // Both have to be refused.
        EXPECT_EQ(f->parseLine(one, c.text), c.rc) << c.name << " " << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(Bytes(unit, unit + f->size), c.bytes) << c.name << " " << c.text;
        } else {
            EXPECT_EQ(Bytes(unit, unit + 8), Bytes(8, 0xEE)) << c.name << " " << c.text;
        }
    }

    // Character columns: one unit a character, each written only when all parse.
    unsigned char chars[3] = {0, 0, 0};
    List<unsigned char*> three;
    // Taken by reference, so the list points into chars and not at a loop copy.
    for (unsigned char& ch : chars) three.append(&ch);
    DPLX_Ebcdic_Char_Formatter ebcdic;
    EXPECT_EQ(ebcdic.parseLine(three, "Ab1"), 0);
    // In code page 1047 "A" is 0xC1, "b" is 0x82 and "1" is 0xF1. Formatting the same units gives
    // the typed text back.
    EXPECT_EQ(Bytes(chars, chars + 3), Bytes({0xC1, 0x82, 0xF1}));
    ByteString out;
    ebcdic.formatLine(out, three);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(out)), out.length()), "Ab1");
}

// The extended unit is 16 bytes, but its value fills only the first eight. A line parse that
// copied just those would leave 0xEE in the second half. The value 2 is 0x40 followed by zeros as
// a double, and the rest must be zero too.
TEST(StorageUnitFormatter, ExtendedLineParseWritesTheWholeUnit) {
    unsigned char unit[16];
    std::memset(unit, 0xEE, sizeof unit);
    List<unsigned char*> one;
    one.append(unit);
    DPLX_Extended_Float_Formatter extended;
    EXPECT_EQ(extended.parseLine(one, "2"), 0);
    EXPECT_EQ(Bytes(unit, unit + 16), Bytes({0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
