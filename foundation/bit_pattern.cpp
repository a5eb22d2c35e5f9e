/*
 * Keeps a bit string in a pooled block of whole bytes, right-aligned, so that spare bits are the
 * high bits of the first byte. Text passes through parse into a zeroed block from allocate; the
 * format methods and the integer conversion read the bytes back. A block returns to the pool with
 * the byte count it was taken with, so bytes_ and byteCount_ must change together.
 */
#include "foundation/bit_pattern.h"
#include "foundation/assertion.h"

#include <cstring>
#include <string>

#include "foundation/char_string.h"
#include "foundation/encoded_string.h"
#include "foundation/string_pool.h"
#include "foundation/target_bytes.h"

namespace {

// Values of the hexadecimal digits, 0xFF for every other byte.
struct DigitTable {
    unsigned char value[256];
    constexpr DigitTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = 0xFF;
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
        for (int i = 0; i < 6; ++i) {
            value['A' + i] = static_cast<unsigned char>(10 + i);
            value['a' + i] = static_cast<unsigned char>(10 + i);
        }
    }
};
constexpr DigitTable kDigits;

// The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
unsigned digitValue(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

// Bits that a digit value needs: 0 for 0, 1 for 1, 2 for 2-3, 3 for 4-7, 4 for 8-15.
unsigned bitsNeeded(unsigned digit) {
    unsigned n = 0;
    for (; digit != 0; digit >>= 1) ++n;
    return n;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

Bit_Pattern::Bit_Pattern() : bytes_(nullptr), bitCount_(0), byteCount_(0) {}

Bit_Pattern::Bit_Pattern(unsigned bits, const char* hexText) : Bit_Pattern() {
    allocate(bits);
    if (bitCount_ == 0) return;
    if (!parse(hexText)) {
        // A block that is already one byte long is kept by reallocate with its contents, so the
        // zero is written explicitly.
        reallocate(0);
        bytes_[0] = 0;
    }
}

Bit_Pattern::Bit_Pattern(const Bit_Pattern& other) : Bit_Pattern() {
    if (other.bytes_) *this = other;
}

Bit_Pattern::Bit_Pattern(Bit_Pattern&& other) noexcept
    : bytes_(other.bytes_), bitCount_(other.bitCount_), byteCount_(other.byteCount_) {
    // Without this both destructors would give the same block back to the pool.
    other.bytes_ = nullptr;
    other.bitCount_ = 0;
    other.byteCount_ = 0;
}

Bit_Pattern::~Bit_Pattern() { release(); }

void Bit_Pattern::release() {
    if (bytes_) StringPoolManager::instance()->freeBuffer(bytes_, byteCount_);
    bytes_ = nullptr;
    byteCount_ = 0;
}

void Bit_Pattern::allocate(unsigned bits) {
    release();
    const unsigned count = bytesFor(bits);
    bytes_ = static_cast<unsigned char*>(StringPoolManager::instance()->getBuffer(count));
    std::memset(bytes_, 0, count);
    byteCount_ = count;
    bitCount_ = bits;
}

// Keeps the block and its bytes when the byte count is unchanged: 12 to 16 bits stays at 2 bytes,
// while 12 to 17 takes a zeroed block of 3.
void Bit_Pattern::reallocate(unsigned bits) {
    if (!bytes_ || bytesFor(bits) != byteCount_) {
        allocate(bits);
        return;
    }
    bitCount_ = bits;
}

Bit_Pattern& Bit_Pattern::operator=(const Bit_Pattern& other) {
    if (this == &other) return *this;
    // A source without a block has 0 bits and yields a one-byte block here, which the memset
    // clears. The copy constructor skips the assignment in that case, so its copy has no block
    // either.
    reallocate(other.bitCount_);
    if (other.bytes_)
        std::memcpy(bytes_, other.bytes_, byteCount_);
    else
        std::memset(bytes_, 0, byteCount_);
    return *this;
}

// Needs a zeroed block, because bytes in front of the last digit pair are not written. After a
// false return some bytes may already be filled, so the caller must discard the value. Null or
// blank text succeeds and leaves zero.
bool Bit_Pattern::parse(const char* hexText) {
    const char* p = hexText ? hexText : "";
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;

    std::string digits;
    for (; *p; ++p)
        if (*p != ' ') digits += *p;
    // Leading zeros must not count against the width: "0001" fits in 1 bit. One digit is kept, so
    // "000" is still a digit to check.
    std::size_t first = 0;
    while (digits.size() - first > 1 && digits[first] == '0') ++first;

    const unsigned long long d = digits.size() - first;
    const unsigned long long room = 2ull * byteCount_;
    // With r bits in the first byte, the leading digit decides the fit. For 9 bits, r is 1 and
    // room is 4: "1FF" fits, "2FF" needs 2 bits and fails. For 13 bits, r is 5, so a fourth digit
    // may use 1 bit: "1FFF" fits, "2000" does not.
    const unsigned r = bitCount_ % 8;
    if (d > room) return false;
    if (r != 0 && d != 0) {
        const unsigned lead = digitValue(digits[first]);
        if (lead == 0xFF) return false;
        if (r <= 4) {
            if (d == room || (d == room - 1 && bitsNeeded(lead) > r)) return false;
        } else if (d == room && bitsNeeded(lead) > r - 4) {
            return false;
        }
    }

    // Pairs of digits from the end, one byte each, filled from the last byte.
    std::size_t k = digits.size();
    unsigned char* out = bytes_ + byteCount_;
    while (k > first) {
        const unsigned low = digitValue(digits[--k]);
        // An odd digit count leaves the first digit without a partner, so "ABC" becomes the bytes
        // 0A BC.
        const unsigned high = k > first ? digitValue(digits[--k]) : 0;
        if (low == 0xFF || high == 0xFF) return false;
        *--out = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

Bit_Pattern::operator unsigned long long() const {
    switch (byteCount_) {
        case 1:
        case 2:
        case 4:
        case 8:
            return target_bytes::readUnsigned(bytes_, byteCount_);
        default:
            // CUL_assert only traces, so control goes on to the return. A 24-bit pattern, with 3
            // bytes, and one without a block both come here.
            CUL_assert("quen/src/cul/culbp", 152, "!\"Byte count not 1, 2, 4, or 8\"");
            return 0;
    }
}

void Bit_Pattern::format(EncodedString& s) const {
    std::string text;
    text.reserve(2 * byteCount_);
    for (unsigned i = 0; i < byteCount_; ++i) {
        text += kHexDigits[bytes_[i] >> 4];
        text += kHexDigits[bytes_[i] & 0xF];
    }
    s = EncodedString(text.c_str(), EncodedString::kUTF8);
}

void Bit_Pattern::format(CharString& s) const {
    std::wstring text;
    text.reserve(2 * byteCount_);
    for (unsigned i = 0; i < byteCount_; ++i) {
        text += static_cast<wchar_t>(kHexDigits[bytes_[i] >> 4]);
        text += static_cast<wchar_t>(kHexDigits[bytes_[i] & 0xF]);
    }
    s = CharString(text.data(), static_cast<unsigned>(text.size()));
}

bool Bit_Pattern::is_zero() const {
    for (unsigned i = 0; i < byteCount_; ++i)
        if (bytes_[i] != 0) return false;
    return true;
}

bool Bit_Pattern::operator==(const Bit_Pattern& other) const {
    // Width is part of the value: 8 bits of 01 differ from 16 bits of 0001.
    if (bitCount_ != other.bitCount_) return false;
    if (byteCount_ == other.byteCount_)
        return byteCount_ == 0 || std::memcmp(bytes_, other.bytes_, byteCount_) == 0;
    // Only a pattern without a block and an empty one get here: 0 bits each.
    return is_zero() && other.is_zero();
}
