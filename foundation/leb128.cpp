/*
 * Decodes integers stored as seven-bit groups. One loop, readGroups, serves all four constructors:
 * it moves the caller's cursor and reports the bits, the shift after the last group, the last byte
 * and whether the number ended. The signed forms then use the shift and the last byte to extend
 * the sign.
 */
#include "foundation/leb128.h"

#include "foundation/target_bytes.h"

namespace {

// Reads groups while bit 7 is set and p is below end (null: no end); the
// shift past the last group, and whether the last byte was read.
unsigned long long readGroups(const unsigned char*& p, const unsigned char* end, unsigned& shift, bool& complete,
                              unsigned char& last) {
    unsigned long long v = 0;
    shift = 0;
    complete = false;
    last = 0;
    while (end == nullptr || p < end) {
        const unsigned char byte = target_bytes::readU8(p++);
        // Shifting by 64 or more is undefined, so later groups are consumed but dropped. The tenth
        // group, at shift 63, keeps only its lowest bit.
        if (shift < 64) v |= static_cast<unsigned long long>(byte & 0x7F) << shift;
        shift += 7;
        last = byte;
        if ((byte & 0x80) == 0) {
            complete = true;
            break;
        }
    }
    return v;
}

}  // namespace

ULEB128::ULEB128(const unsigned char*& cursor) : complete_(false) {
    unsigned shift;
    unsigned char last;
    bits_ = readGroups(cursor, nullptr, shift, complete_, last);
}

ULEB128::ULEB128(const unsigned char*& cursor, const unsigned char* end) : complete_(false) {
    unsigned shift;
    unsigned char last;
    // readGroups takes a null end as no limit, so it must be stopped here; the cursor then stays
    // where it was.
    if (cursor == nullptr || end == nullptr) return;
    bits_ = readGroups(cursor, end, shift, complete_, last);
}

namespace {

unsigned long long signExtend(unsigned long long v, unsigned shift, unsigned char last) {
    // The single byte 0x7F gives v = 127 and shift = 7; bit 6 is set, so bits 7 to 63 are filled
    // and the result is -1.
    if (shift < 64 && (last & 0x40) != 0) v |= ~0ull << shift;
    return v;
}

}  // namespace

SLEB128::SLEB128(const unsigned char*& cursor) : complete_(false) {
    unsigned shift;
    unsigned char last;
    const unsigned long long v = readGroups(cursor, nullptr, shift, complete_, last);
    bits_ = signExtend(v, shift, last);
}

SLEB128::SLEB128(const unsigned char*& cursor, const unsigned char* end) : complete_(false) {
    unsigned shift;
    unsigned char last;
    if (cursor == nullptr || end == nullptr) return;
    const unsigned long long v = readGroups(cursor, end, shift, complete_, last);
    // A number cut off by end has not reached its sign bit, so its bits stay unextended.
    bits_ = complete_ ? signExtend(v, shift, last) : Unsigned_Bits(v);
}

long long SLEB128::value() const { return target_bytes::toSigned64(bits_.value()); }
