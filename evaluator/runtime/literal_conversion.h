// Literal conversion: character literals with their escapes (narrow and
// wide), string literal texts into the bytes a string value holds, integer
// literals with base prefixes and suffixes, and the digit table under them.
#ifndef EVALUATOR_RUNTIME_LITERAL_CONVERSION_H
#define EVALUATOR_RUNTIME_LITERAL_CONVERSION_H

#include <cstdint>

#include "foundation/byte_string.h"

// The output form of convertString: multibyte text, 4 bytes a character, or
// the width of the current expression's wchar_t (big-endian).
enum WCHAR_TYPE { WCHAR_MULTIBYTE = 0, WCHAR_FOUR_BYTES = 1, WCHAR_DEBUGGEE = 2 };

// One entry per 8-bit code: the digit's value and its classes.
class DigitConvert {
public:
    enum Class : unsigned char { octal = 1, decimal = 2, hexadecimal = 4 };

    static DigitConvert& instance();

    // When c is a digit of the class: acc = acc * base + its value
    // (wrapping at 64 bits) and true; else false and acc unchanged.
    bool appendOct(unsigned char c, std::uint64_t& acc) const;
    bool appendDec(unsigned char c, std::uint64_t& acc) const;
    bool appendHex(unsigned char c, std::uint64_t& acc) const;
    bool is(unsigned char c, Class k) const { return (classes_[c] & k) != 0; }
    // The byte the two hexadecimal digits p[0] p[1] spell; RTRC_Other when
    // either is no hexadecimal digit.
    unsigned char convertHex(const unsigned char* p) const;

private:
    DigitConvert();
    unsigned char values_[256];
    unsigned char classes_[256];
};

// One character or escape from the first n bytes of s; the number of bytes
// consumed, 0 when there is no character.
int convertChar(const char* s, unsigned n, unsigned char& c);
int convertChar(const char* s, unsigned n, std::uint64_t& w);

// The bytes of a string literal's text; bytes that start no character are
// skipped (traced).
ByteString convertString(const ByteString& text, WCHAR_TYPE kind);

// An integer literal of length bytes: its value (negated in two's
// complement after a '-'), signedness (1 or 0) and size (4 or 8). Malformed
// text raises RTRC_ParserError.
std::uint64_t readIntegralValue(const char* text, int length, int& isSigned, int& size);

// Digits of one class from p (left on the first byte that is not one);
// RTRC_ParserError when there is none.
std::uint64_t readDecValue(const char*& p, const char* end);
std::uint64_t readHexValue(const char*& p, const char* end);
std::uint64_t readOctValue(const char*& p, const char* end);

#endif
