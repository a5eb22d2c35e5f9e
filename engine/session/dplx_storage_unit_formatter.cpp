/*
 * Converts storage units between the debuggee's bytes and text columns of fixed width. formatLine
 * and parseLine walk a line of units and leave each one to the virtual format and parse, so a
 * class describes one unit and the base does the slicing. parseLine works in two passes: it parses
 * into a scratch buffer and copies to the units after the whole text has been accepted. Integers
 * and floating-point numbers go through the C library's printing and reading, characters through
 * tables that are built once.
 */
#include "engine/session/dplx_storage_unit_formatter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/target_bytes.h"

namespace {

// The widest field of any class.
constexpr unsigned kMaxWidth = 28;
constexpr char kMissingUnit = '?';

// EBCDIC code page 1047 codes of the ASCII characters 32 to 127.
constexpr unsigned char kEbcdic1047[96] = {
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
};

struct DisplayTables {
    char ascii[256];
    unsigned char asciiToEbcdic[256];
    char ebcdic[256];

    // The ebcdic table is the reverse of asciiToEbcdic, so the forward table must be filled first.
    // For 'A', 65 - 32 = 33 selects 0xC1, and ebcdic[0xC1] becomes 'A'.
    DisplayTables() {
        for (unsigned b = 0; b < 256; ++b) {
            ascii[b] = b >= 32 && b <= 127 ? static_cast<char>(b) : '.';
            asciiToEbcdic[b] = b >= 32 && b <= 127 ? kEbcdic1047[b - 32] : 0;
        }
        ascii[0] = ' ';
        std::memset(ebcdic, '.', sizeof ebcdic);
        for (unsigned b = 0; b < 256; ++b) ebcdic[asciiToEbcdic[b]] = ascii[b];
        // Bytes outside 32 to 127 have code 0, so the loop above wrote entry 0 many times and left
        // a dot there; a zero byte is to show as a blank.
        ebcdic[0] = ' ';
    }
};

const DisplayTables& tables() {
    // A function-local static is built once, on the first call, even when several threads make
    // that call together.
    static const DisplayTables built;
    return built;
}

// A field as the C library reads it: terminated, without the blanks that
// follow its last other character.
class Field {
public:
    // Copying ends at the terminator, at width or at kMaxWidth, whichever comes first; the array
    // has one more byte for the terminator. Trailing blanks must go because the readers put a %c
    // after the number to detect leftovers, and a blank would match it.
    Field(const char* field, unsigned width) {
        unsigned n = 0;
        while (n < width && n < kMaxWidth && field[n] != '\0') {
            text_[n] = field[n];
            ++n;
        }
        while (n > 0 && text_[n - 1] == ' ') --n;
        text_[n] = '\0';
    }
    const char* text() const { return text_; }
    bool hasSign() const { return std::strpbrk(text_, "+-") != nullptr; }

private:
    char text_[kMaxWidth + 1];
};

// Exactly width characters of a formatted text at out.
void put(char* out, unsigned width, const char* text, int length) {
    // A negative length, which is how the printing function reports failure, gives a field of
    // blanks. A longer text is cut at width, so the neighbouring column stays untouched.
    const unsigned n = length < 0 ? 0u : static_cast<unsigned>(length);
    for (unsigned i = 0; i < width; ++i) out[i] = i < n ? text[i] : ' ';
}

// Whether the number the C library has read from the text lies within 64
// bits (its reading then clamps the value).
bool inRange64(const char* text, int base, bool isSigned) {
    // The library sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look out of range.
    errno = 0;
    if (isSigned)
        (void)std::strtoll(text, nullptr, base);
    else
        (void)std::strtoull(text, nullptr, base);
    return errno != ERANGE;
}

unsigned long long unsignedValue(const unsigned char* unit, unsigned size) {
    return target_bytes::readUnsigned(unit, size);
}

// The value is sign-extended to 64 bits: the two bytes FF FE give -2. Sizes other than 1, 2 and 4
// are read as 8 bytes.
long long signedValue(const unsigned char* unit, unsigned size) {
    switch (size) {
        case 1: return target_bytes::readS8(unit);
        case 2: return target_bytes::readS16(unit);
        case 4: return target_bytes::readS32(unit);
        default: return target_bytes::readS64(unit);
    }
}

unsigned textLength(const char* text) { return text == nullptr ? 0 : static_cast<unsigned>(std::strlen(text)); }

// One floating-point number alone in the field.
bool readDouble(const Field& f, double& v) {
    char extra;
    // The count is 1 when a number was read and nothing follows it. "1.5x" gives 2 because %c
    // takes the x, and an empty field gives EOF.
    return std::sscanf(f.text(), "%lE%c", &v, &extra) == 1;
}

double doubleAt(const unsigned char* unit) {
    const std::uint64_t bits = target_bytes::readU64(unit);
    double v;
    // The bits are copied because reading them through a cast pointer would break the aliasing
    // rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void putDouble(unsigned char* unit, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    target_bytes::writeU64(unit, bits);
}

}  // namespace

// ---- base ----

DPLX_Storage_Unit_Formatter::DPLX_Storage_Unit_Formatter(unsigned width, unsigned size)
    : width(width), size(size) {}

DPLX_Storage_Unit_Formatter::~DPLX_Storage_Unit_Formatter() = default;

// A class that does not override this takes the text as one unit, whatever it holds, even null.
unsigned DPLX_Storage_Unit_Formatter::unitCount(const char*) { return 1; }

void DPLX_Storage_Unit_Formatter::formatLine(ByteString& out, const List<unsigned char*>& units) {
    // Prefilling leaves null units with nothing to do. Since format writes width characters and no
    // terminator, the next field stays intact.
    std::string line(static_cast<std::size_t>(units.count()) * width, kMissingUnit);
    for (unsigned k = 0; k < units.count(); ++k)
        if (units[k] != nullptr) format(&line[static_cast<std::size_t>(k) * width], units[k]);
    out = ByteString(line.data(), static_cast<unsigned>(line.size()));
}

int DPLX_Storage_Unit_Formatter::parseLine(const List<unsigned char*>& units, const char* text) {
    const std::size_t n = units.count();
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    // Unit k is parsed at scratch[k * width], not at k * size. That gives it enough room because
    // size is at most width in these classes, for example 16 bytes in 28 characters; a new class
    // must keep to that.
    std::string scratch(n * width, '0');
    std::string field(width, ' ');
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t start = k * width;
        // A text that ends early is filled up with blanks. Reading two hexadecimal bytes from "C1"
        // therefore fails, because the second field holds no number.
        for (std::size_t i = 0; i < width; ++i) field[i] = start + i < length ? text[start + i] : ' ';
        if (units[k] != nullptr) {
            if (parse(reinterpret_cast<unsigned char*>(&scratch[start]), field.data()) != 0) return 1;
        } else if (field.find_first_not_of(kMissingUnit) != std::string::npos) {
            return 1;
        }
    }
    // A text longer than its fields holds more than the units can take.
    for (std::size_t i = n * width; i < length; ++i)
        if (text[i] != ' ') return 1;
    for (std::size_t k = 0; k < n; ++k)
        if (units[k] != nullptr) std::memcpy(units[k], &scratch[k * width], size);
    return 0;
}

const char* DPLX_Storage_Unit_Formatter::asciiDisplayTable() { return tables().ascii; }

const char* DPLX_Storage_Unit_Formatter::ebcdicDisplayTable() { return tables().ebcdic; }

const unsigned char* DPLX_Storage_Unit_Formatter::asciiToEbcdicTable() { return tables().asciiToEbcdic; }

// ---- integers ----

DPLX_Integer_Formatter::DPLX_Integer_Formatter(unsigned width, unsigned size, Kind kind)
    : DPLX_Storage_Unit_Formatter(width, size), kind_(kind) {}

void DPLX_Integer_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    const int digits = static_cast<int>(width);
    int n;
    // The precision gives the leading zeros, and the sign is not counted in it: 42 in a signed
    // field of 6 characters has precision 5 and prints as +00042.
    if (kind_ == kSigned)
        n = std::snprintf(text, sizeof text, "%+.*lld", digits - 1, signedValue(unit, size));
    else if (kind_ == kUnsigned)
        n = std::snprintf(text, sizeof text, "%.*llu", digits, unsignedValue(unit, size));
    else
        n = std::snprintf(text, sizeof text, "%.*llX", digits, unsignedValue(unit, size));
    put(out, width, text, n);
}

int DPLX_Integer_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    const unsigned bits = 8 * size;
    char extra;
    std::uint64_t value;
    if (kind_ == kSigned) {
        long long v;
        if (std::sscanf(f.text(), "%lld%c", &v, &extra) != 1 || !inRange64(f.text(), 10, true)) return 1;
        // Shifting 1 by 63 would overflow a signed 64-bit value, so the full size takes its limit
        // directly. Two bytes give a max of 32767 and a lowest value of -max - 1 = -32768.
        const long long max = bits >= 64 ? LLONG_MAX : (1LL << (bits - 1)) - 1;
        if (v > max || v < -max - 1) return 1;
        value = static_cast<std::uint64_t>(v);
    } else {
        unsigned long long v;
        const int base = kind_ == kHex ? 16 : 10;
        // The C library accepts a minus sign for unsigned numbers and wraps the value, so -1 would
        // turn into the largest one.
        if (f.hasSign()) return 1;
        const int converted = base == 16 ? std::sscanf(f.text(), "%llx%c", &v, &extra)
                                         : std::sscanf(f.text(), "%llu%c", &v, &extra);
        if (converted != 1 || !inRange64(f.text(), base, false)) return 1;
        // A shift by 64 is undefined, hence the test of bits first. 70000 in a 2-byte unit leaves
        // 70000 >> 16 = 1 and is refused.
        if (bits < 64 && v >> bits != 0) return 1;
        value = v;
    }
    target_bytes::writeUnsigned(unit, size, value);
    return 0;
}

unsigned DPLX_Hex_Byte_Formatter::unitCount(const char* text) {
    const unsigned length = textLength(text);
    return length % 2 == 0 ? length / 2 : 0;
}

// ---- characters ----

DPLX_Ascii_Char_Formatter::DPLX_Ascii_Char_Formatter() : DPLX_Storage_Unit_Formatter(1, 1) {}

unsigned DPLX_Ascii_Char_Formatter::unitCount(const char* text) { return textLength(text); }

void DPLX_Ascii_Char_Formatter::format(char* out, const unsigned char* unit) {
    out[0] = asciiDisplayTable()[unit[0]];
}

int DPLX_Ascii_Char_Formatter::parse(unsigned char* unit, const char* field) {
    if (field[0] != '\0') unit[0] = static_cast<unsigned char>(field[0]);
    return 0;
}

DPLX_Ebcdic_Char_Formatter::DPLX_Ebcdic_Char_Formatter() : DPLX_Storage_Unit_Formatter(1, 1) {}

unsigned DPLX_Ebcdic_Char_Formatter::unitCount(const char* text) { return textLength(text); }

void DPLX_Ebcdic_Char_Formatter::format(char* out, const unsigned char* unit) {
    out[0] = ebcdicDisplayTable()[unit[0]];
}

int DPLX_Ebcdic_Char_Formatter::parse(unsigned char* unit, const char* field) {
    // The cast keeps a character above 127 from becoming a negative index; such a character gets
    // code 0.
    if (field[0] != '\0') unit[0] = asciiToEbcdicTable()[static_cast<unsigned char>(field[0])];
    return 0;
}

// ---- floating point ----

DPLX_Float32_Formatter::DPLX_Float32_Formatter() : DPLX_Storage_Unit_Formatter(16, 4) {}

void DPLX_Float32_Formatter::format(char* out, const unsigned char* unit) {
    const std::uint32_t bits = target_bytes::readU32(unit);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    char text[64];
    // Eight decimals make nine significant digits, enough to read the same float back. 1.5 prints
    // as +1.50000000e+00, which is 15 characters, and one blank fills the field.
    put(out, width, text, std::snprintf(text, sizeof text, "%-+16.8e", static_cast<double>(v)));
}

int DPLX_Float32_Formatter::parse(unsigned char* unit, const char* field) {
    double v;
    if (!readDouble(Field(field, width), v)) return 1;
    const float single = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    target_bytes::writeU32(unit, bits);
    return 0;
}

DPLX_Float64_Formatter::DPLX_Float64_Formatter() : DPLX_Storage_Unit_Formatter(24, 8) {}

void DPLX_Float64_Formatter::format(char* out, const unsigned char* unit) {
    char text[64];
    // Seventeen significant digits are enough to restore a double; with a three-digit exponent the
    // text fills all 24 characters.
    put(out, width, text, std::snprintf(text, sizeof text, "%-+24.16le", doubleAt(unit)));
}

int DPLX_Float64_Formatter::parse(unsigned char* unit, const char* field) {
    double v;
    if (!readDouble(Field(field, width), v)) return 1;
    putDouble(unit, v);
    return 0;
}

DPLX_Extended_Float_Formatter::DPLX_Extended_Float_Formatter() : DPLX_Storage_Unit_Formatter(28, 16) {}

void DPLX_Extended_Float_Formatter::format(char* out, const unsigned char* unit) {
    char text[64];
    // The double is widened first: the conversion reads a long double.
    const long double v = doubleAt(unit);
    put(out, width, text, std::snprintf(text, sizeof text, "%-+28.19LE", v));
}

int DPLX_Extended_Float_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    // Unlike readDouble, strtod accepts leftovers: "1.5abc" is stored as 1.5.
    putDouble(unit, std::strtod(f.text(), nullptr));
    std::memset(unit + 8, 0, 8);
    return 0;
}
