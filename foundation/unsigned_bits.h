// Unsigned_Bits: a 64-bit target address or value, whatever the width of the
// debuggee or the host; with its hexadecimal and decimal text forms.
#ifndef FOUNDATION_UNSIGNED_BITS_H
#define FOUNDATION_UNSIGNED_BITS_H

#include <cstdint>

class CharString;
class EncodedString;

class Unsigned_Bits {
public:
    Unsigned_Bits() : high_(0), low_(0) {}
    Unsigned_Bits(unsigned long long v)
        : high_(static_cast<std::uint32_t>(v >> 32)), low_(static_cast<std::uint32_t>(v)) {}
    Unsigned_Bits(std::uint32_t high, std::uint32_t low) : high_(high), low_(low) {}

    unsigned long long value() const { return (static_cast<unsigned long long>(high_) << 32) | low_; }
    std::uint32_t high() const { return high_; }
    std::uint32_t low() const { return low_; }

    // Unsigned 64-bit arithmetic, wrapping at 2^64.
    Unsigned_Bits& operator+=(const Unsigned_Bits& v) { return *this = value() + v.value(); }
    Unsigned_Bits& operator-=(const Unsigned_Bits& v) { return *this = value() - v.value(); }

private:
    std::uint32_t high_;  // stored high word first
    std::uint32_t low_;
};

inline Unsigned_Bits operator+(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() + b.value(); }
inline Unsigned_Bits operator-(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() - b.value(); }
inline bool operator==(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() == b.value(); }
inline bool operator!=(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() != b.value(); }
inline bool operator<(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() < b.value(); }
inline bool operator>(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() > b.value(); }
inline bool operator<=(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() <= b.value(); }
inline bool operator>=(const Unsigned_Bits& a, const Unsigned_Bits& b) { return a.value() >= b.value(); }

// Upper-case hexadecimal without prefix: 16 digits for size 8, otherwise the
// 8 digits of the low 32 bits.
void formatHex(const Unsigned_Bits& v, EncodedString& s, unsigned size);
void formatHex(const Unsigned_Bits& v, CharString& s, unsigned size);
// Decimal text.
void formatDecimal(const Unsigned_Bits& v, EncodedString& s);
void formatDecimal(const Unsigned_Bits& v, CharString& s);
// Reads text with the C library's unsigned 64-bit conversion in base (text
// after the number is ignored; overflow gives the largest value). Returns 0,
// leaving v unchanged, only when the result is 0 and the conversion reported
// an error; otherwise stores the result and returns 1.
int parseUnsignedBits(Unsigned_Bits& v, const EncodedString& text, int base);

#endif
