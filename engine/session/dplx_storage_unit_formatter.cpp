#include "engine/session/dplx_storage_unit_formatter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/target_bytes.h"

namespace {

// The widest field of any class.
constexpr unsigned kMaxWidth = 28;
constexpr char kHexDigits[] = "0123456789ABCDEF";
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

    DisplayTables() {
        for (unsigned b = 0; b < 256; ++b) {
            ascii[b] = b >= 32 && b <= 127 ? static_cast<char>(b) : '.';
            asciiToEbcdic[b] = b >= 32 && b <= 127 ? kEbcdic1047[b - 32] : 0;
        }
        ascii[0] = ' ';
        std::memset(ebcdic, '.', sizeof ebcdic);
        for (unsigned b = 0; b < 256; ++b) ebcdic[asciiToEbcdic[b]] = ascii[b];
        ebcdic[0] = ' ';
    }
};

const DisplayTables& tables() {
    static const DisplayTables built;
    return built;
}

// A field as the C library reads it: terminated, without the blanks that
// follow its last other character.
class Field {
public:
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
    const unsigned n = length < 0 ? 0u : static_cast<unsigned>(length);
    for (unsigned i = 0; i < width; ++i) out[i] = i < n ? text[i] : ' ';
}

// The value of a 64-bit field that the C library has read as one number:
// false when it lies outside the 64-bit range.
bool inRange64(const char* text, bool isSigned) {
    errno = 0;
    if (isSigned)
        (void)std::strtoll(text, nullptr, 10);
    else
        (void)std::strtoull(text, nullptr, 10);
    return errno != ERANGE;
}

double doubleAt(const unsigned char* unit) {
    const std::uint64_t bits = target_bytes::readU64(unit);
    double v;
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

unsigned DPLX_Storage_Unit_Formatter::unitCount(const char*) { return 1; }

void DPLX_Storage_Unit_Formatter::formatLine(ByteString& out, const List<unsigned char*>& units) {
    std::string line(static_cast<std::size_t>(units.count()) * width, kMissingUnit);
    for (unsigned k = 0; k < units.count(); ++k)
        if (units[k] != nullptr) format(&line[static_cast<std::size_t>(k) * width], units[k]);
    out = ByteString(line.data(), static_cast<unsigned>(line.size()));
}

int DPLX_Storage_Unit_Formatter::parseLine(const List<unsigned char*>& units, const char* text) {
    const std::size_t n = units.count();
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    std::string scratch(n * width, '0');
    std::string field(width, ' ');
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t start = k * width;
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

// ---- bytes and characters ----

DPLX_Hex_Byte_Formatter::DPLX_Hex_Byte_Formatter() : DPLX_Storage_Unit_Formatter(2, 1) {}

unsigned DPLX_Hex_Byte_Formatter::unitCount(const char* text) {
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    return length % 2 == 0 ? static_cast<unsigned>(length / 2) : 0;
}

void DPLX_Hex_Byte_Formatter::format(char* out, const unsigned char* unit) {
    out[0] = kHexDigits[unit[0] >> 4];
    out[1] = kHexDigits[unit[0] & 0x0F];
}

int DPLX_Hex_Byte_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%2x%c", &v, &extra) != 1) return 1;
    unit[0] = static_cast<unsigned char>(v & 0xFF);
    return 0;
}

DPLX_Ascii_Char_Formatter::DPLX_Ascii_Char_Formatter() : DPLX_Storage_Unit_Formatter(1, 1) {}

unsigned DPLX_Ascii_Char_Formatter::unitCount(const char* text) {
    return text == nullptr ? 0 : static_cast<unsigned>(std::strlen(text));
}

void DPLX_Ascii_Char_Formatter::format(char* out, const unsigned char* unit) {
    out[0] = asciiDisplayTable()[unit[0]];
}

int DPLX_Ascii_Char_Formatter::parse(unsigned char* unit, const char* field) {
    if (field[0] != '\0') unit[0] = static_cast<unsigned char>(field[0]);
    return 0;
}

DPLX_Ebcdic_Char_Formatter::DPLX_Ebcdic_Char_Formatter() : DPLX_Storage_Unit_Formatter(1, 1) {}

unsigned DPLX_Ebcdic_Char_Formatter::unitCount(const char* text) {
    return text == nullptr ? 0 : static_cast<unsigned>(std::strlen(text));
}

void DPLX_Ebcdic_Char_Formatter::format(char* out, const unsigned char* unit) {
    out[0] = ebcdicDisplayTable()[unit[0]];
}

int DPLX_Ebcdic_Char_Formatter::parse(unsigned char* unit, const char* field) {
    if (field[0] != '\0') unit[0] = asciiToEbcdicTable()[static_cast<unsigned char>(field[0])];
    return 0;
}

// ---- 16-bit integers ----

DPLX_Int16_Formatter::DPLX_Int16_Formatter() : DPLX_Storage_Unit_Formatter(6, 2) {}

void DPLX_Int16_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%+5.5d", int{target_bytes::readS16(unit)}));
}

int DPLX_Int16_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    int v;
    char extra;
    if (std::sscanf(f.text(), "%6d%c", &v, &extra) != 1 || v < -32768 || v > 32767) return 1;
    target_bytes::writeS16(unit, static_cast<std::int16_t>(v));
    return 0;
}

DPLX_UInt16_Formatter::DPLX_UInt16_Formatter() : DPLX_Storage_Unit_Formatter(5, 2) {}

void DPLX_UInt16_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%5.5u", unsigned{target_bytes::readU16(unit)}));
}

int DPLX_UInt16_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%5u%c", &v, &extra) != 1 || v > 65535) return 1;
    target_bytes::writeU16(unit, static_cast<std::uint16_t>(v));
    return 0;
}

DPLX_Hex16_Formatter::DPLX_Hex16_Formatter() : DPLX_Storage_Unit_Formatter(4, 2) {}

void DPLX_Hex16_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%4.4X", unsigned{target_bytes::readU16(unit)}));
}

int DPLX_Hex16_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%4x%c", &v, &extra) != 1) return 1;
    target_bytes::writeU16(unit, static_cast<std::uint16_t>(v));
    return 0;
}

// ---- 32-bit integers ----

DPLX_Int32_Formatter::DPLX_Int32_Formatter() : DPLX_Storage_Unit_Formatter(11, 4) {}

void DPLX_Int32_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%+10.10" PRId32, target_bytes::readS32(unit)));
}

int DPLX_Int32_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    // Eleven characters can hold more than 32 bits: read wider, then refuse
    // what the unit cannot hold.
    long long v;
    char extra;
    if (std::sscanf(f.text(), "%11lld%c", &v, &extra) != 1 || v < INT32_MIN || v > INT32_MAX) return 1;
    target_bytes::writeS32(unit, static_cast<std::int32_t>(v));
    return 0;
}

DPLX_UInt32_Formatter::DPLX_UInt32_Formatter() : DPLX_Storage_Unit_Formatter(10, 4) {}

void DPLX_UInt32_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%10.10" PRIu32, target_bytes::readU32(unit)));
}

int DPLX_UInt32_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned long long v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%10llu%c", &v, &extra) != 1 || v > UINT32_MAX) return 1;
    target_bytes::writeU32(unit, static_cast<std::uint32_t>(v));
    return 0;
}

DPLX_Hex32_Formatter::DPLX_Hex32_Formatter() : DPLX_Storage_Unit_Formatter(8, 4) {}

void DPLX_Hex32_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%8.8" PRIX32, target_bytes::readU32(unit)));
}

int DPLX_Hex32_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%8x%c", &v, &extra) != 1) return 1;
    target_bytes::writeU32(unit, static_cast<std::uint32_t>(v));
    return 0;
}

// ---- floating point ----

DPLX_Float32_Formatter::DPLX_Float32_Formatter() : DPLX_Storage_Unit_Formatter(16, 4) {}

void DPLX_Float32_Formatter::format(char* out, const unsigned char* unit) {
    const std::uint32_t bits = target_bytes::readU32(unit);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    char text[64];
    put(out, width, text, std::snprintf(text, sizeof text, "%-+16.8e", static_cast<double>(v)));
}

int DPLX_Float32_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    double v;
    char extra;
    if (std::sscanf(f.text(), "%16lE%c", &v, &extra) != 1) return 1;
    const float single = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    target_bytes::writeU32(unit, bits);
    return 0;
}

DPLX_Float64_Formatter::DPLX_Float64_Formatter() : DPLX_Storage_Unit_Formatter(24, 8) {}

void DPLX_Float64_Formatter::format(char* out, const unsigned char* unit) {
    char text[64];
    put(out, width, text, std::snprintf(text, sizeof text, "%-+24.16le", doubleAt(unit)));
}

int DPLX_Float64_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    double v;
    char extra;
    if (std::sscanf(f.text(), "%24lE%c", &v, &extra) != 1) return 1;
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
    putDouble(unit, std::strtod(f.text(), nullptr));
    std::memset(unit + 8, 0, 8);
    return 0;
}

// ---- 64-bit integers ----

DPLX_Int64_Formatter::DPLX_Int64_Formatter() : DPLX_Storage_Unit_Formatter(20, 8) {}

void DPLX_Int64_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%+19.19" PRId64, target_bytes::readS64(unit)));
}

int DPLX_Int64_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    long long v;
    char extra;
    if (std::sscanf(f.text(), "%20lld%c", &v, &extra) != 1 || !inRange64(f.text(), true)) return 1;
    target_bytes::writeS64(unit, v);
    return 0;
}

DPLX_UInt64_Formatter::DPLX_UInt64_Formatter() : DPLX_Storage_Unit_Formatter(20, 8) {}

void DPLX_UInt64_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%20.20" PRIu64, target_bytes::readU64(unit)));
}

int DPLX_UInt64_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned long long v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%20llu%c", &v, &extra) != 1 || !inRange64(f.text(), false))
        return 1;
    target_bytes::writeU64(unit, v);
    return 0;
}

DPLX_Hex64_Formatter::DPLX_Hex64_Formatter() : DPLX_Storage_Unit_Formatter(16, 8) {}

void DPLX_Hex64_Formatter::format(char* out, const unsigned char* unit) {
    char text[32];
    put(out, width, text, std::snprintf(text, sizeof text, "%16.16" PRIX64, target_bytes::readU64(unit)));
}

int DPLX_Hex64_Formatter::parse(unsigned char* unit, const char* field) {
    const Field f(field, width);
    unsigned long long v;
    char extra;
    if (f.hasSign() || std::sscanf(f.text(), "%16llx%c", &v, &extra) != 1) return 1;
    target_bytes::writeU64(unit, v);
    return 0;
}
