/*
 * Stores counted bytes either in a heap array the object owns or in memory lent by the caller.
 * Growth after construction goes through extend, which has regrow replace an owned array and
 * refuses for a wrapped one. Appending and overlaying ask makeRoom first and give up unchanged
 * when it says no. Since regrow carries over just the first length_ bytes, length_ must be right
 * before any growth.
 */
#include "foundation/target_byte_string.h"
#include "foundation/assertion.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/encoded_string.h"

namespace {

// Upper limit for a length, tested in 64 bits before makeRoom narrows the value to unsigned.
const unsigned long long kMaxLength = 0xFFFFFFFFull;

}  // namespace

Byte_String::Byte_String() : data_(nullptr), capacity_(0), length_(0), wrapped_(0) {}

// The delegated default constructor has to run first: regrow deletes data_ and copies length_
// bytes, so both must already be null and 0.
Byte_String::Byte_String(const char* p, unsigned n) : Byte_String() {
    if (!p || n == 0) return;
    regrow(n);
    std::memcpy(data_, p, n);
    length_ = n;
}

// The unnamed int merely selects this overload; its value is not read. With a null p the string
// still counts as wrapped, with capacity 0, so it can never grow.
Byte_String::Byte_String(char* p, unsigned n, int) : Byte_String() {
    wrapped_ = 1;
    if (!p) return;  // nothing to wrap
    data_ = p;
    capacity_ = n;
    length_ = n;
}

Byte_String::Byte_String(const Byte_String& b) : Byte_String() {
    if (b.length_ == 0) return;
    regrow(b.length_);
    std::memcpy(data_, b.data_, b.length_);
    length_ = b.length_;
}

Byte_String::Byte_String(Byte_String&& b) noexcept
    : data_(b.data_), capacity_(b.capacity_), length_(b.length_), wrapped_(b.wrapped_) {
    // Without this both destructors would free the same array. Clearing wrapped_ as well leaves b
    // an ordinary empty string that can own a buffer again.
    b.data_ = nullptr;
    b.capacity_ = b.length_ = 0;
    b.wrapped_ = 0;
}

Byte_String::Byte_String(unsigned n) : Byte_String() {
    if (n != 0) regrow(n);
}

Byte_String::Byte_String(unsigned n, char c) : Byte_String() {
    if (n == 0) return;
    regrow(n);
    std::memset(data_, c, n);
    length_ = n;
}

Byte_String::~Byte_String() {
    if (!wrapped_) delete[] data_;
}

// Needs an owned buffer and n of at least length_. The old bytes are copied before their array is
// deleted, and length_ stays as it is.
void Byte_String::regrow(unsigned n) {
    char* grown = new char[n];
    if (length_ != 0) std::memcpy(grown, data_, length_);
    delete[] data_;
    data_ = grown;
    capacity_ = n;
}

// n is the total capacity wanted, not an increment.
void Byte_String::extend(unsigned n) {
    if (n <= capacity_) return;
    if (wrapped_) {
        CUL_assert("quen/src/cul/culbs", 151, "0");
        return;  // the caller's buffer is not ours to free or replace
    }
    regrow(n);
}

bool Byte_String::makeRoom(unsigned long long needed) {
    if (needed > kMaxLength) return false;
    extend(static_cast<unsigned>(needed));
    // extend returns nothing, so the capacity tells the outcome: a wrapped buffer of 8 asked for
    // 12 still has 8, which gives false.
    return needed <= capacity_;
}

void Byte_String::assign(const char* p, unsigned n) {
    if (!p) return;
    if (n > capacity_ && wrapped_) {
        extend(n);  // refused: the string stays as it was
        return;
    }
    // With the length at 0, regrow does not copy old bytes that are about to be replaced.
    length_ = 0;
    extend(n);
    // memmove, because p may point into this string's own buffer when no growth was needed.
    if (n != 0) std::memmove(data_, p, n);
    length_ = n;
}

void Byte_String::clear() {
    length_ = 0;
    if (wrapped_) return;
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
}

// With length 4, writing 5 bytes at offset 2 gives end 7 and length 7; writing 1 byte there gives
// end 3 and the length stays 4. An offset equal to the length appends.
void Byte_String::overlay_with(const char* p, unsigned n, unsigned offset) {
    if (!p || n == 0 || offset > length_) return;
    const unsigned long long end = static_cast<unsigned long long>(offset) + n;
    // Bytes taken from this string's own buffer must survive its growing.
    std::vector<char> saved;
    // std::less orders pointers into unrelated arrays consistently, which the built-in < does not
    // promise.
    std::less<const char*> before;
    if (end > capacity_ && data_ && !before(p, data_) && before(p, data_ + capacity_)) {
        saved.assign(p, p + n);
        p = saved.data();
    }
    if (end > length_ && !makeRoom(end)) return;
    std::memmove(data_ + offset, p, n);
    if (end > length_) length_ = static_cast<unsigned>(end);
}

void Byte_String::overlay_with(const Byte_String& b, unsigned offset) {
    if (!b.data_ || b.length_ == 0) return;
    overlay_with(b.data_, b.length_, offset);
}

Byte_String& Byte_String::operator=(const Byte_String& b) {
    if (this != &b) assign(b.data_, b.length_);
    return *this;
}

Byte_String& Byte_String::operator+=(const Byte_String& b) {
    if (b.length_ == 0) return *this;
    const unsigned added = b.length_;
    const unsigned long long total = static_cast<unsigned long long>(length_) + added;
    if (!makeRoom(total)) return *this;
    // b.data_ is read after makeRoom, so for s += s it already is the grown array.
    std::memmove(data_ + length_, b.data_, added);  // b may be this string
    length_ = static_cast<unsigned>(total);
    return *this;
}

Byte_String Byte_String::operator+(const Byte_String& b) const {
    // The copy is owned even when this string is wrapped, so the sum has room to grow.
    Byte_String sum(*this);
    sum += b;
    return sum;
}

// Capacity and ownership play no part: a wrapped and an owned string with the same bytes are
// equal. memcmp is skipped at length 0, where data_ may be null.
bool Byte_String::operator==(const Byte_String& b) const {
    return length_ == b.length_ && (length_ == 0 || std::memcmp(data_, b.data_, length_) == 0);
}

// Bytes C1 C2 00 41 01 give "c1c20041 01  ..": a blank after every fourth byte, two blanks before
// the characters, a full stop for 128 and above, and the end at the zero byte.
EncodedString Byte_String::diagFormat() const {
    const unsigned shown = length_ < 16 ? length_ : 16;
    std::string text;
    for (unsigned i = 0; i < shown; ++i) {
        if (i == 4 || i == 8 || i == 12) text += ' ';
        char digits[3];
        // The cast keeps a negative char from being widened to more than two digits, which would
        // not fit in digits.
        std::snprintf(digits, sizeof digits, "%2.2x", static_cast<unsigned char>(data_[i]));
        text += digits;
    }
    text += "  ";
    for (unsigned i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(data_[i]);
        text += c >= 128 ? '.' : static_cast<char>(c);
    }
    // Native text: a zero byte ends it.
    return EncodedString(text.c_str(), EncodedString::kNative);
}
