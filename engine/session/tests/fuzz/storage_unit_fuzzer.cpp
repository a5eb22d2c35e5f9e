// Random fields and lines into every storage unit formatter. Input: one byte
// choosing the class, one byte of line shape (unit count in the low three
// bits, missing units in the high five), then the field or line text. A
// field is exactly `width` bytes; a refused parse must leave its units
// alone, a formatted unit must be exactly `width` characters, and an
// integer unit read from its own text must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/dplx_storage_unit_formatter.h"

namespace {

constexpr unsigned kClasses = 17;

DPLX_Storage_Unit_Formatter* make(unsigned which, bool& integer) {
    integer = true;
    switch (which % kClasses) {
        case 0: return new DPLX_Hex_Byte_Formatter;
        case 1: integer = false; return new DPLX_Ascii_Char_Formatter;
        case 2: integer = false; return new DPLX_Ebcdic_Char_Formatter;
        case 3: return new DPLX_Int16_Formatter;
        case 4: return new DPLX_UInt16_Formatter;
        case 5: return new DPLX_Hex16_Formatter;
        case 6: return new DPLX_Int32_Formatter;
        case 7: return new DPLX_UInt32_Formatter;
        case 8: return new DPLX_Hex32_Formatter;
        case 9: return new DPLX_Flat32_Formatter;
        case 10: integer = false; return new DPLX_Float32_Formatter;
        case 11: integer = false; return new DPLX_Float64_Formatter;
        case 12: integer = false; return new DPLX_Extended_Float_Formatter;
        case 13: return new DPLX_Int64_Formatter;
        case 14: return new DPLX_UInt64_Formatter;
        case 15: return new DPLX_Hex64_Formatter;
        default: return new DPLX_Flat64_Formatter;
    }
}

void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    bool integer;
    std::unique_ptr<DPLX_Storage_Unit_Formatter> f(make(data[0], integer));
    const unsigned shape = data[1];
    const std::uint8_t* rest = data + 2;
    const std::size_t restSize = size - 2;
    const unsigned width = f->width;

    // One field: exactly width bytes in a buffer of their own.
    std::unique_ptr<char[]> field(new char[width]);
    for (unsigned i = 0; i < width; ++i) field[i] = i < restSize ? static_cast<char>(rest[i]) : ' ';
    unsigned char unit[16];
    std::memset(unit, 0xA5, sizeof unit);
    if (f->parse(unit, field.get()) != 0) {
        for (unsigned char b : unit) check(b == 0xA5);
    } else if (integer) {
        std::vector<char> text(width + 1, '#');
        f->format(text.data(), unit);
        check(text[width] == '#');
        unsigned char again[16];
        std::memcpy(again, unit, sizeof again);
        check(f->parse(again, text.data()) == 0);
        check(std::memcmp(again, unit, f->size) == 0);
    }
    // The field's bytes as a unit.
    std::vector<char> shown(width + 1, '#');
    unsigned char raw[16] = {};
    std::memcpy(raw, rest, restSize < sizeof raw ? restSize : sizeof raw);
    f->format(shown.data(), raw);
    check(shown[width] == '#');

    // A line of up to 7 units, some missing; the text is the rest.
    const unsigned count = shape & 7;
    std::vector<std::vector<unsigned char>> storage(count, std::vector<unsigned char>(f->size, 0x5A));
    List<unsigned char*> units;
    for (unsigned k = 0; k < count; ++k) units.append(k < 5 && (shape >> (3 + k)) & 1 ? nullptr : storage[k].data());
    const std::string text(reinterpret_cast<const char*>(rest), restSize);
    (void)f->unitCount(text.c_str());
    const auto before = storage;
    if (f->parseLine(units, text.c_str()) != 0) check(storage == before);
    ByteString line;
    f->formatLine(line, units);
    check(line.length() == count * width);
    return 0;
}
