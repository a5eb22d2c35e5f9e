// Value texts of result-tree nodes: every predefined type in every
// representation against the C library's printf (PowerPC's own under
// qemu-ppc in the target build), floating texts read back with strtod,
// characters, strings, bit fields, enumerations and pointers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "evaluator/results/tests/results_fixture.h"
#include "evaluator/runtime/stack_item_string.h"
#include "foundation/target_bytes.h"

namespace {

using scripted::poke;
using scripted::script;

// Checks the texts that result-tree roots give for single values: scalars, strings, bit fields,
// enumerations and pointers. A test writes a value's bytes into scripted memory, loads a StackItem
// from them and lets a RootTreeNode format it in a numbered representation. show() returns the
// text, or the return code as digits, so an expected "41" means the value has no text in that
// form. Expected texts come from printed(), which runs the C library's printf, from escaped(), or
// from tables. A second group, built only for big-endian PowerPC, takes its bytes from real
// objects of the running program.
std::string printed(const char* format, unsigned long long value, bool isSigned, unsigned size) {
    char buffer[64];
    if (isSigned) {
        // Moves the value's sign bit up to bit 63 and shifts back as a signed number, which copies
        // the sign downwards. For size 1, 0xff goes up by 56 bits and comes back as -1; for size 8
        // the shift is 0 and the value is unchanged.
        const long long v = static_cast<long long>(value << (64 - 8 * size)) >> (64 - 8 * size);
        // snprintf trusts the format about its argument's type, so each branch casts to the type
        // its format reads; a mismatch is undefined behaviour.
        if (size == 8)
            std::snprintf(buffer, sizeof buffer, format, v);
        else if (size == 2 && std::strcmp(format, "%hd") == 0)
            std::snprintf(buffer, sizeof buffer, format, static_cast<short>(v));
        else
            std::snprintf(buffer, sizeof buffer, format, static_cast<int>(v));
    } else if (size == 8) {
        std::snprintf(buffer, sizeof buffer, format, value);
    } else {
        // The cast keeps the low 32 bits. The boolean check below relies on this when it passes
        // size 4 for an 8-byte value.
        std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
    }
    return buffer;
}

// Gives the value as the debuggee stores it, most significant byte first: be(0x2000, 4) is 00 00
// 20 00.
std::vector<unsigned char> be(unsigned long long value, unsigned size) {
    std::vector<unsigned char> bytes(size);
    target_bytes::writeUnsigned(bytes.data(), size, value);
    return bytes;
}

// The C escape of a character below 128, written out independently.
std::string escaped(unsigned c) {
    // Codes 7 to 13 have letter escapes of their own, so the hexadecimal branch below must come
    // after this switch.
    switch (c) {
        case 7: return "\\a";
        case 8: return "\\b";
        case 9: return "\\t";
        case 10: return "\\n";
        case 11: return "\\v";
        case 12: return "\\f";
        case 13: return "\\r";
        case '"': return "\\\"";
        case '\'': return "\\'";
        case '?': return "\\?";
        case '\\': return "\\\\";
        default: break;
    }
    // The remaining control characters take two lower-case digits: 0x1b becomes \x1b and 0 becomes
    // \x00. Code 127 is not caught here and stays a raw character.
    if (c < 32) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", c);
        return b;
    }
    return std::string(1, static_cast<char>(c));
}

// Adds nothing to ResultsTest but a name for the group. The inherited SetUp replaces the whole
// script before each test, so memory poked by one test is gone in the next.
class FormatTest : public ResultsTest {};

// Runs each type number over edge values and random ones, and compares four representations (1
// hexadecimal, 2 decimal, 5 character, 17 boolean) with independently built texts. The listed
// others must give none.
TEST_F(FormatTest, IntegralTypesInEveryRepresentationMatchPrintf) {
    // The formats depend on size and sign. The last two flags pick the L prefix of the character
    // form and tell whether representation 17 has a text; types 156 and 157 have none.
    const struct {
        unsigned number, size;
        bool isSigned;
        const char *hex, *decimal;
        bool character, wideCharacter, boolean;
    } types[] = {
        {128, 1, true, "0x%2.2x", "%d", true, false, true},
        {132, 1, false, "0x%2.2x", "%u", true, false, true},
        {148, 1, false, "0x%2.2x", "%u", true, false, true},
        {144, 1, false, "0x%2.2x", "%u", true, false, true},
        {129, 2, true, "0x%4.4x", "%hd", true, true, true},
        {133, 2, false, "0x%4.4x", "%u", true, true, true},
        {145, 2, false, "0x%4.4x", "%u", true, true, true},
        {149, 2, false, "0x%4.4x", "%u", true, true, true},
        {130, 4, true, "0x%8.8x", "%d", true, true, true},
        {134, 4, false, "0x%8.8x", "%u", true, true, true},
        {146, 4, false, "0x%8.8x", "%u", true, true, true},
        {150, 4, false, "0x%8.8x", "%u", true, true, true},
        {155, 8, true, "0x%16.16llx", "%lld", true, true, true},
        {156, 8, false, "0x%16.16llx", "%llu", true, true, false},
        {157, 8, false, "0x%16.16llx", "%llu", true, true, false},
    };
    // The fixed seed makes the same values come up in every run, so a failure can be repeated.
    std::mt19937_64 random(48);
    for (const auto& t : types) {
        std::vector<unsigned long long> values = {0, 1, 2, 7, 9, 10, 0x1b, 'A', '"', '\\', '?', 0x7f, 0x80, 0xff};
        // Size 8 is a case of its own because shifting a 64-bit number by 64 is undefined.
        const unsigned long long mask = t.size == 8 ? ~0ull : (1ull << (8 * t.size)) - 1;
        // These three are the edges of the range. For one byte they are 0xff, 0x7f and 0x80: all
        // bits set, the largest signed value and the smallest signed value.
        values.push_back(mask);
        values.push_back(mask >> 1);
        values.push_back((mask >> 1) + 1);
        for (int i = 0; i < 12; ++i) values.push_back(random() & mask);
        for (unsigned long long raw : values) {
            // The fixed values can be wider than the type, so they are cut here; a value that
            // appears twice after this does no harm.
            const unsigned long long v = raw & mask;
            SCOPED_TRACE(testing::Message() << "type " << t.number << " value " << v);
            const TypeItem type(t.number);
            const unsigned long long unsignedBits = t.size == 8 ? v : v & mask;
            EXPECT_EQ(printed(t.hex, unsignedBits, false, t.size), show(type, be(v, t.size), 1));
            EXPECT_EQ(printed(t.decimal, v, t.isSigned, t.size), show(type, be(v, t.size), 2));
            // escaped() covers codes below 128 only, so larger values are left out of the
            // character check.
            if (v < 128) {
                const std::string quote = t.wideCharacter ? "L'" : "'";
                EXPECT_EQ(quote + escaped(static_cast<unsigned>(v)) + "'", show(type, be(v, t.size), 5));
            }
            if (t.boolean) {
                const std::string b = v == 0 ? "false" : v == 1 ? "true" : printed("?? /* %u */", v, false, 4);
                EXPECT_EQ(b, show(type, be(v, t.size), 17));
            } else {
                EXPECT_EQ("41", show(type, be(v, t.size), 17));
            }
            // Representations 1, 2, 5 and 17 are checked above; 13 and 14 are in neither group.
            for (int rep : {0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 15, 16, 18, 19, 20})
                EXPECT_EQ("41", show(type, be(v, t.size), rep)) << "rep " << rep;
        }
    }
}

// Copies the bits instead of casting a pointer, because reading an integer object through a double
// pointer breaks the aliasing rules.
double asDouble(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST_F(FormatTest, FloatingTexts) {
    // The table holds both sides of the change of form: 123456.0 stays positional, while 1e6 and
    // 1e-5 take an exponent of two digits. Whole numbers keep ".0", and 0.1 shows 17 significant
    // digits.
    const struct {
        double value;
        const char* text;
    } doubles[] = {
        {0.0, "0.0"},
        {1e6, "1.0E+06"},
        {1e-5, "1.0000000000000001E-05"},
        {0.1, "0.10000000000000001"},
        {123456.0, "123456.0"},
        {-2.5, "-2.5"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {HUGE_VAL, "INF"},
        {-HUGE_VAL, "-INF"},
    };
    for (const auto& c : doubles) {
        double d = c.value;
        EXPECT_EQ(c.text, str(FormatTreeNode::formatD(d, 8))) << c.value;
        // The same value goes through the whole path a second time, as bytes in scripted memory,
        // so the direct formatter call and the root must agree.
        std::uint64_t bits;
        std::memcpy(&bits, &c.value, sizeof bits);
        EXPECT_EQ(c.text, show(TypeItem(137u), be(bits, 8), 8));
    }
    // A float needs fewer digits than a double: 0.1f gives "0.1", where the double 0.1 shows 17
    // digits.
    const struct {
        float value;
        const char* text;
    } floats[] = {{0.1f, "0.1"}, {3.14159265f, "3.1415927"}, {0.0f, "0.0"}, {1e7f, "1.0E+07"}};
    for (const auto& c : floats) {
        float f = c.value;
        EXPECT_EQ(c.text, str(FormatTreeNode::formatF(f, 8))) << c.value;
    }
    // Hexadecimal: the bytes in memory order.
    EXPECT_EQ("0x3FF0000000000000", show(TypeItem(137u), be(0x3FF0000000000000ull, 8), 1));
    EXPECT_EQ("0x3F800000", show(TypeItem(136u), be(0x3F800000u, 4), 1));
    // Floating types have no decimal integer form.
    EXPECT_EQ("41", show(TypeItem(137u), be(0, 8), 2));
    // long double: 16 bytes shown whole (the run time's item holds a double:
    // its low half is zero), its floating form from the first double.
    std::vector<unsigned char> ld = be(0x3FF8000000000000ull, 8);
    const std::vector<unsigned char> low = be(0, 8);
    // The halves are joined to 16 bytes, so the hexadecimal text below has 32 digits.
    ld.insert(ld.end(), low.begin(), low.end());
    EXPECT_EQ("0x3FF80000000000000000000000000000", show(TypeItem(138u), ld, 1));
    EXPECT_EQ("1.5", show(TypeItem(138u), ld, 8));
    // Complex: real and imaginary parts; long double parts 16 bytes apart.
    std::vector<unsigned char> cf = be(0x3FC00000u, 4), im = be(0xC0000000u, 4);
    // The parts are 1.5f (0x3FC00000) and -2.0f (0xC0000000), one directly after the other. The
    // imaginary part keeps its sign behind the fixed plus, which gives "1.5 + -2.0 * __I".
    cf.insert(cf.end(), im.begin(), im.end());
    EXPECT_EQ("1.5 + -2.0 * __I", show(TypeItem(140u), cf, 8));
    EXPECT_EQ("41", show(TypeItem(140u), cf, 1));
    std::vector<unsigned char> cd = be(0x3FF8000000000000ull, 8), cdi = be(0xC000000000000000ull, 8);
    cd.insert(cd.end(), cdi.begin(), cdi.end());
    EXPECT_EQ("1.5 + -2.0 * __I", show(TypeItem(141u), cd, 8));
    // Two long double parts of 16 bytes each, so the imaginary part starts at byte 16. The second
    // double of the real part is 2^-54, less than half of the last place of 1.5 (2^-53), and
    // leaves the text at 1.5.
    std::vector<unsigned char> cl(32, 0);
    target_bytes::writeU64(cl.data(), 0x3FF8000000000000ull);
    target_bytes::writeU64(cl.data() + 8, 0x3C90000000000000ull);
    target_bytes::writeU64(cl.data() + 16, 0xC000000000000000ull);
    EXPECT_EQ("1.5 + -2.0 * __I", show(TypeItem(142u), cl, 8));
}

TEST_F(FormatTest, FloatingTextsReadBackToTheSameBits) {
    std::mt19937_64 random(4848);
    int checked = 0;
    while (checked < 400) {
        const std::uint64_t bits = random();
        const double d = asDouble(bits);
        // Infinities and NaNs are skipped before the count goes up, so exactly 400 finite values
        // are checked.
        if (!std::isfinite(d)) continue;
        ++checked;
        const std::string text = show(TypeItem(137u), be(bits, 8), 8);
        const double back = std::strtod(text.c_str(), nullptr);
        std::uint64_t backBits;
        // Comparing bits instead of values also tells -0.0 from 0.0, which compare equal as
        // numbers.
        std::memcpy(&backBits, &back, sizeof backBits);
        EXPECT_EQ(bits, backBits) << text;
    }
    // Seven digits do not always name a float: the nearest or its neighbour.
    for (int i = 0; i < 400; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        // In this loop a skipped value uses up one of the 400 turns.
        if (!std::isfinite(f)) continue;
        const std::string text = show(TypeItem(136u), be(bits, 4), 8);
        const float back = std::strtof(text.c_str(), nullptr);
        // nextafter moves one float from the value read back towards the original; arriving there
        // means the two are neighbours.
        EXPECT_TRUE(back == f || std::nextafter(back, f) == f) << text;
    }
}

TEST_F(FormatTest, CharacterForms) {
    EXPECT_EQ("'A'", show(TypeItem(128u), {'A'}, 5));
    EXPECT_EQ("'\\a'", show(TypeItem(128u), {7}, 5));
    EXPECT_EQ("'\\x1b'", show(TypeItem(128u), {0x1b}, 5));
    EXPECT_EQ("0x41", show(TypeItem(128u), {'A'}, 1));
    EXPECT_EQ("65", show(TypeItem(128u), {'A'}, 2));
    // The same byte 0xff is -1 in decimal, where type 128 is signed, but 0xff in hexadecimal,
    // without the sign copied into further digits.
    EXPECT_EQ("-1", show(TypeItem(128u), {0xff}, 2));
    EXPECT_EQ("0xff", show(TypeItem(128u), {0xff}, 1));
    // Type 150 holds four bytes and type 149 two, and both take the L prefix.
    EXPECT_EQ("L'A'", show(TypeItem(150u), {0, 0, 0, 'A'}, 5));
    EXPECT_EQ("L'\\n'", show(TypeItem(149u), {0, 10}, 5));
    EXPECT_EQ("?? /* 2 */", show(TypeItem(144u), {2}, 17));
    char buffer[32];
    // 300 does not fit the single byte of type 144, so the formatter is called directly.
    EXPECT_STREQ("?? /* 300 */", FormatTreeNode::formatBoolean(buffer, 300));
    // A value with its high word set is the character of its low 32 bits.
    EXPECT_EQ(L'A', FormatTreeNode::formatDBCSchar(0x100000041ull)[0]);
}

// show() places the pointer's own bytes at 0x1000; representation 6 then follows the pointer to
// the text poked at its target address.
TEST_F(FormatTest, StringsThroughPointers) {
    const TypeItem charPointer(128u | TE_Primitive::kPointer);
    // A hexadecimal escape in C takes in every hex digit after it, so "\x01" followed by '2' must
    // be closed and reopened: "\x01" "23". The letter g is no hex digit and needs no break.
    const struct {
        std::vector<unsigned char> bytes;
        const char* text;
    } cases[] = {
        {{'a', '\t', 'b', 0}, "\"a\\tb\""},
        {{1, '2', '3', 0}, "\"\\x01\" \"23\""},
        {{1, 'g', 0}, "\"\\x01g\""},
        {{0}, "\"\""},
        {{'"', '\\', '?', 0}, "\"\\\"\\\\\\?\""},
    };
    for (const auto& c : cases) {
        // Clears the previous case, so that no bytes of a longer string remain behind a shorter
        // one.
        script().memory.clear();
        poke(0x2000, c.bytes);
        EXPECT_EQ(c.text, show(charPointer, be(0x2000, 4), 6));
    }
    // A null pointer gives NULL without quotes, which keeps it apart from the empty string "".
    EXPECT_EQ("NULL", show(charPointer, be(0, 4), 6));
    EXPECT_EQ("0x00002000", show(charPointer, be(0x2000, 4), 9));
    EXPECT_EQ("8192", show(charPointer, be(0x2000, 4), 10));
    // Nothing readable at the target: no text.
    script().memory.clear();
    EXPECT_EQ("41", show(charPointer, be(0x3000, 4), 6));
    // Longer than 2000 bytes: cut at 2000 without a mark.
    script().memory.clear();
    poke(0x4000, std::vector<unsigned char>(2500, 'x'));
    poke(0x4000 + 2500, {0});
    EXPECT_EQ("\"" + std::string(2000, 'x') + "\"", show(charPointer, be(0x4000, 4), 6));
    // Wide strings of 4- and 2-byte characters; the digit after an escape.
    const TypeItem widePointer(150u | TE_Primitive::kPointer);
    script().memory.clear();
    // The characters are h, 1, 2 and the terminator in four bytes each. The 2 would extend the
    // escape, so the literal is reopened, and the new piece needs an L of its own.
    poke(0x5000, {0, 0, 0, 'h', 0, 0, 0, 1, 0, 0, 0, '2', 0, 0, 0, 0});
    EXPECT_EQ("L\"h\\x01\" L\"2\"", show(widePointer, be(0x5000, 4), 6));
    const TypeItem shortWidePointer(149u | TE_Primitive::kPointer);
    poke(0x6000, {0, 'o', 0, 'k', 0, 0});
    EXPECT_EQ("L\"ok\"", show(shortWidePointer, be(0x6000, 4), 6));
    // A string that fills the whole read still ends inside the buffer.
    script().memory.clear();
    // 2000 bytes without a terminator make 500 wide characters of 0x41414141, so only the read
    // limit ends the string.
    poke(0x7000, std::vector<unsigned char>(2000, 0x41));
    // Makes the item and root itself because only the return code is of interest here; the text is
    // not compared.
    EXPECT_EQ(38, [&] {
        std::unique_ptr<StackItem> r = item(widePointer, be(0x7000, 4));
        RootTreeNode root(widePointer, state_);
        const char* text = nullptr;
        return static_cast<int>(root.FormatValue(6, *r, text));
    }());
    // Other pointers have no string form; 64-bit pointers show 16 digits.
    EXPECT_EQ("41", show(TypeItem(130u | TE_Primitive::kPointer), be(0x2000, 4), 6));
    // Comes last because the pointers above are given as 4 bytes. From here be() must supply 8.
    width64();
    EXPECT_EQ("0x0000000000002000", show(charPointer, be(0x2000, 8), 9));
}

TEST_F(FormatTest, StringLiteralsHeldByTheEvaluator) {
    const char* text = nullptr;
    // The text sits in the item itself, so nothing is poked into memory. The explicit length of 3
    // leaves out the terminator.
    std::unique_ptr<StackItem> literal(new StackItemString(state_, ByteString("a\nb", 3), false));
    RootTreeNode root(literal->type(), state_);
    ASSERT_EQ(38, root.FormatValue(6, *literal, text));
    EXPECT_STREQ("\"a\\nb\"", text);
    // The length counts the bytes held, not the characters of the escaped text: a, newline and b
    // are 3.
    EXPECT_EQ(3u, root.dataLength());
    // Split in the source for the same reason as in the output: "\x012" would be read as one
    // escape.
    std::unique_ptr<StackItem> wide(new StackItemString(state_, ByteString("w\x01" "2", 3), true));
    RootTreeNode wideRoot(wide->type(), state_);
    ASSERT_EQ(38, wideRoot.FormatValue(6, *wide, text));
    EXPECT_STREQ("L\"w\\x01\" L\"2\"", text);
    EXPECT_EQ("41", show(wideRoot, *wide, 1));
    EXPECT_EQ(38, wideRoot.FormatValue(9, *wide, text));
}

TEST_F(FormatTest, BitFieldsEnumsAndRecords) {
    // Offsets count from the most significant bit of the first byte. 0xE0 begins with 111, which
    // is -1 signed and 7 unsigned. Width 12 at offset 4 in 0A BC skips the first four bits and
    // leaves 0xABC, or 2748. A signed field of one bit shows 1, not -1.
    const struct {
        unsigned width, offset, flags;
        std::vector<unsigned char> bytes;
        const char* decimal;
    } fields[] = {
        {3, 0, TNbitstring::kSigned, {0xE0, 0, 0, 0}, "-1"},
        {3, 0, 0, {0xE0, 0, 0, 0}, "7"},
        {1, 7, TNbitstring::kSigned, {0x01, 0, 0, 0}, "1"},
        {12, 4, 0, {0x0A, 0xBC, 0, 0}, "2748"},
        {20, 4, TNbitstring::kSigned, {0x0F, 0xFF, 0xFF, 0}, "-1"},
        {32, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
    };
    // Each record is added under a number of its own; the enumeration and the structure below
    // start at 50 and 60, clear of this run.
    unsigned code = 10;
    for (const auto& f : fields) {
        const TypeItem t(unit.bitstring(code++, f.width, static_cast<unsigned char>(f.offset), f.flags));
        EXPECT_EQ(f.decimal, show(t, f.bytes, 2)) << f.width << " bits at " << f.offset;
    }
    // Twelve bits need three digits, yet the text is padded to four.
    EXPECT_EQ("0x0fff", show(TypeItem(unit.bitstring(code++, 12, 0, 0)), {0xFF, 0xF0, 0, 0}, 1));
    // Twenty bits from offset 16 end at bit 36, past a 32-bit word, and have no text although five
    // bytes are given.
    EXPECT_EQ("41", show(TypeItem(unit.bitstring(code++, 20, 16, 0)), {0, 0, 0, 0, 0}, 2));

    // An enumeration: the enumerator's name after its value.
    static TN_INDEXLIST blue{"BLUE", {2, 0}, nullptr, 0, 0};
    // The enumerators form a linked list from GREEN to BLUE, so blue has to be defined first.
    static TN_INDEXLIST green{"GREEN", {1, 0}, &blue, 0, 0};
    TYPE_ENTRY list(TE_LIST);
    list.list.kind = TNlist::kIndexList;
    list.list.first.indexes = &green;
    const _TYPE_INDEX listIndex = unit.add(50, list);
    TYPE_ENTRY colour(TE_ENUM);
    // The underlying type 130 gives the enumeration its four bytes and its number formats.
    colour.enumType.type = TypeRecords::pre(130);
    colour.enumType.ndxList = listIndex;
    const TypeItem colourType(unit.add(51, colour));
    EXPECT_EQ("2  /* BLUE */", show(colourType, {0, 0, 0, 2}, 2));
    EXPECT_EQ("0x00000001  /* GREEN */", show(colourType, {0, 0, 0, 1}, 1));
    // No enumerator has the value 7, so the number stands alone.
    EXPECT_EQ("7", show(colourType, {0, 0, 0, 7}, 2));

    // Structures have no value text.
    const TypeItem s(unit.classType(60, "pair", 8, unit.typeList(61, {}), true, 0));
    EXPECT_EQ("41", show(s, std::vector<unsigned char>(8, 0), 2));
}

TEST_F(FormatTest, RegisterVariablesAndUnloadedNodes) {
    std::unique_ptr<StackItem> result = item(TypeItem(130u), {0, 0, 0, 5});
    result->setFromRegisterVariable();
    RootTreeNode root(TypeItem(130u), state_);
    EXPECT_EQ("(register) 5", show(root, *result, 2));
    // An empty result type fails the root's load.
    RootTreeNode empty(TypeItem(), state_);
    // The load raises an error instead of returning a code, so raised() runs the call and hands
    // back the reason.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { show(empty, *result, 2); }));
}

}  // namespace

#if defined(__powerpc__) && !defined(__LITTLE_ENDIAN__)
namespace {

// The objects of this very program, laid out by the debuggee's compiler, in
// scripted memory at their own addresses: the texts equal printf's.
class CompilerObjectsTest : public ResultsTest {
protected:
    // Copies the object's bytes into scripted memory under its real address and formats them as
    // the given type. The size comes from T, so the caller must pass a type record that fits the
    // object.
    template <class T>
    std::string of(const T& object, const TypeItem& type, int rep) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&object);
        const auto at = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p));
        std::unique_ptr<StackItem> result = item(type, std::vector<unsigned char>(p, p + sizeof(T)), at);
        RootTreeNode root(type, state_);
        return show(root, *result, rep);
    }
    // Formats like printf into a string; texts over 127 characters would be cut.
    static std::string c(const char* format, ...) {
        char b[128];
        va_list args;
        va_start(args, format);
        std::vsnprintf(b, sizeof b, format, args);
        va_end(args);
        return b;
    }
};

// The widths add up to 32 bits: a and b fill the first byte and c takes the other three.
struct Fields {
    unsigned a : 3;
    int b : 5;
    unsigned c : 24;
};

TEST_F(CompilerObjectsTest, ScalarsStringsAndBitFields) {
    const signed char sc = -100;
    const short s = -12345;
    const int i = -123456789;
    const unsigned u = 4000000000u;
    const long long ll = -1234567890123456789ll;
    const unsigned long long ull = 18000000000000000000ull;
    const float f = 3.14159265f;
    const double d = 0.1;
    const bool yes = true;
    EXPECT_EQ(c("%d", sc), of(sc, TypeItem(128u), 2));
    // Without the cast sc would be promoted to int and print as 0xffffff9c; the expected text is
    // 0x9c.
    EXPECT_EQ(c("0x%2.2x", static_cast<unsigned char>(sc)), of(sc, TypeItem(128u), 1));
    EXPECT_EQ(c("%hd", s), of(s, TypeItem(129u), 2));
    EXPECT_EQ(c("0x%4.4x", static_cast<unsigned short>(s)), of(s, TypeItem(129u), 1));
    EXPECT_EQ(c("%d", i), of(i, TypeItem(130u), 2));
    EXPECT_EQ(c("0x%8.8x", static_cast<unsigned>(i)), of(i, TypeItem(130u), 1));
    EXPECT_EQ(c("%u", u), of(u, TypeItem(134u), 2));
    EXPECT_EQ(c("%lld", ll), of(ll, TypeItem(155u), 2));
    EXPECT_EQ(c("0x%16.16llx", static_cast<unsigned long long>(ll)), of(ll, TypeItem(155u), 1));
    EXPECT_EQ(c("%llu", ull), of(ull, TypeItem(156u), 2));
    EXPECT_EQ("3.1415927", of(f, TypeItem(136u), 8));
    EXPECT_EQ("0.10000000000000001", of(d, TypeItem(137u), 8));
    EXPECT_EQ("0x3FB999999999999A", of(d, TypeItem(137u), 1));
    EXPECT_EQ("true", of(yes, TypeItem(144u), 17));

    // Strings the program holds, read through pointers to them.
    static const char text[] = "a\tb\x01" "23";
    static const wchar_t wide[] = L"wide\x01" L"2";
    // sizeof counts the terminator too, so the string read from scripted memory has its end.
    scripted::poke(reinterpret_cast<std::uintptr_t>(text), std::vector<unsigned char>(text, text + sizeof text));
    const unsigned char* w = reinterpret_cast<const unsigned char*>(wide);
    scripted::poke(reinterpret_cast<std::uintptr_t>(wide), std::vector<unsigned char>(w, w + sizeof wide));
    // The pointer variable is itself the object given to of(): its bytes go to its own address,
    // while the text was poked separately at the address it holds.
    const char* textPointer = text;
    const wchar_t* widePointer = wide;
    EXPECT_EQ("\"a\\tb\\x01\" \"23\"", of(textPointer, TypeItem(128u | TE_Primitive::kPointer), 6));
    EXPECT_EQ("L\"wide\\x01\" L\"2\"", of(widePointer, TypeItem(150u | TE_Primitive::kPointer), 6));
    EXPECT_EQ(c("0x%8.8x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(text))),
              of(textPointer, TypeItem(128u | TE_Primitive::kPointer), 9));

    // Bit fields as the compiler packs them, from the most significant bit.
    const Fields fields = {5, -7, 0xABCDEF};
    const TypeItem fa(unit.bitstring(70, 3, 0, 0)), fb(unit.bitstring(71, 5, 3, TNbitstring::kSigned)),
        fc(unit.bitstring(72, 24, 0, 0));
    // *fp is a single byte, so of() copies only the first one. It holds 101 for a and 11001 for b,
    // together 0xB9.
    const unsigned char* fp = reinterpret_cast<const unsigned char*>(&fields);
    EXPECT_EQ(c("%u", fields.a), of(*fp, fa, 2));
    EXPECT_EQ(c("%d", fields.b), of(*fp, fb, 2));
    // c begins on a byte boundary, so its three bytes are copied out and described by fc as 24
    // bits at offset 0.
    const unsigned char rest[3] = {fp[1], fp[2], fp[3]};
    EXPECT_EQ(c("%u", fields.c), of(rest, fc, 2));
}

}  // namespace
#endif
