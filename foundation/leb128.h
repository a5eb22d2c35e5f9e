// ULEB128 and SLEB128: one LEB128 number (seven bits a byte, lowest group
// first) read at a byte cursor, which is left after the number's last byte.
// The bounded forms never read at or past their end; debug data read from
// files goes through them only.
#ifndef FOUNDATION_LEB128_H
#define FOUNDATION_LEB128_H

#include <cstdint>

#include "foundation/unsigned_bits.h"

class ULEB128 {
public:
    // Unbounded: the bytes are trusted to hold a whole number.
    explicit ULEB128(const unsigned char*& cursor);
    // Bounded by end: a number that does not end before end leaves cursor at
    // end and complete() false; its value is the bits read.
    ULEB128(const unsigned char*& cursor, const unsigned char* end);

    // The value as 64 bits; bits beyond the 64th are lost.
    unsigned long long value() const { return bits_.value(); }
    operator unsigned long long() const { return bits_.value(); }
    const Unsigned_Bits& bits() const { return bits_; }
    bool complete() const { return complete_; }

private:
    Unsigned_Bits bits_;
    bool complete_;
};

class SLEB128 {
public:
    explicit SLEB128(const unsigned char*& cursor);
    // Bounded as ULEB128's.
    SLEB128(const unsigned char*& cursor, const unsigned char* end);

    // Sign-extended to 64 bits when bit 6 of the last byte is set and fewer
    // than 64 bits were read.
    long long value() const;
    operator long long() const { return value(); }
    const Unsigned_Bits& bits() const { return bits_; }
    bool complete() const { return complete_; }

private:
    Unsigned_Bits bits_;
    bool complete_;
};

#endif
