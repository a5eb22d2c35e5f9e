/*
 * Turns 64-bit values into text and back. Both string types share the same two formatters, which
 * write into a stack buffer before the string is filled from it.
 */
#include "foundation/unsigned_bits.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"

namespace {

// Longest text: 20 decimal digits of 2^64 - 1.
using NumberText = char[24];

// For the value 0x1000000FF, size 8 gives 00000001000000FF and size 4 gives 000000FF, dropping the
// high word.
void hexText(const Unsigned_Bits& v, unsigned size, NumberText& out) {
    if (size == 8)
        std::snprintf(out, sizeof out, "%016llX", v.value());
    else
        std::snprintf(out, sizeof out, "%08X", static_cast<unsigned>(v.low()));
}

void decimalText(const Unsigned_Bits& v, NumberText& out) {
    std::snprintf(out, sizeof out, "%llu", v.value());
}

}  // namespace

void formatHex(const Unsigned_Bits& v, EncodedString& s, unsigned size) {
    NumberText text;
    hexText(v, size, text);
    s = EncodedString(text, EncodedString::kUTF8);
}

void formatHex(const Unsigned_Bits& v, CharString& s, unsigned size) {
    NumberText text;
    hexText(v, size, text);
    s.loadFrom(text, EncodedString::kUTF8);
}

void formatDecimal(const Unsigned_Bits& v, EncodedString& s) {
    NumberText text;
    decimalText(v, text);
    s = EncodedString(text, EncodedString::kUTF8);
}

void formatDecimal(const Unsigned_Bits& v, CharString& s) {
    NumberText text;
    decimalText(v, text);
    s.loadFrom(text, EncodedString::kUTF8);
}

int parseUnsignedBits(Unsigned_Bits& v, const EncodedString& text, int base) {
    // strtoull leaves errno alone on success, so an old error would make a valid "0" look like a
    // failure.
    errno = 0;
    const unsigned long long result = std::strtoull(static_cast<const char*>(text), nullptr, base);
    // Overflow sets errno too, but its result is not 0, so it is stored.
    if (result == 0 && errno != 0) return 0;
    v = result;
    return 1;
}
