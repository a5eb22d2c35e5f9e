/*
 * Implements a counted, NUL-terminated byte string that keeps short text in a buffer inside the
 * object and longer text in a block obtained through its arena pointer. Construction and
 * assignment go through setText and the stream-style operators through append; both end by setting
 * the length and writing the terminator. Because the length is stored, text may hold NUL bytes,
 * though the overloads taking a plain char pointer stop at the first one. Slicing and case
 * conversion return new strings and leave the source alone.
 */
#include "evaluator/compiler/ee_string.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Rounds a length up to a capacity step: inline, 235, 491, 747 and so on. Past the inline size the
// result is always above the length, so 234 gives 235, 235 gives 491, and 491 gives (491 + 21) /
// 256 = 2 steps, or 747. The terminator is not counted; callers allocate one byte more.
unsigned int EE_String::capacityFor(unsigned int length) {
    if (length <= kInlineCapacity) return kInlineCapacity;
    if (length < 235) return 235;
    return 235 + 256 * ((length + 21) / 256);
}

EE_String::~EE_String() { release(); }

// Falls back to the inline buffer but leaves length_ and the inline bytes as they are, so the
// caller must set the length and terminator afterwards.
void EE_String::release() {
    if (text_ != inline_) deleteMemory(arena_, text_);
    text_ = inline_;
    capacity_ = kInlineCapacity;
}

void EE_String::construct(const char* text, EE_StorageArena* arena) {
    construct(text, text != nullptr ? static_cast<unsigned int>(std::strlen(text)) : 0u, arena);
}

// Sets the fields by hand before setText, whose release compares text_ with inline_. An earlier
// buffer is not freed here, so the object must not own one. Null text gives an empty string
// whatever the length.
void EE_String::construct(const char* text, unsigned int length, EE_StorageArena* arena) {
    arena_ = arena;
    text_ = inline_;
    capacity_ = kInlineCapacity;
    length_ = 0;
    inline_[0] = '\0';
    if (text == nullptr) length = 0;
    setText(text, length, capacityFor(length));
}

void EE_String::construct(const EE_String& other, EE_StorageArena* arena) {
    arena_ = arena;
    text_ = inline_;
    capacity_ = kInlineCapacity;
    length_ = 0;
    inline_[0] = '\0';
    // Passing the other string's capacity gives a long copy the same room to grow; short text goes
    // inline regardless.
    setText(other.text_, other.length_, other.capacity_);
}

void EE_String::construct(const char* a, const char* b, EE_StorageArena* arena) {
    construct(a, arena);
    if (b != nullptr) append(b, static_cast<unsigned int>(std::strlen(b)));
}

// Replaces the text: inline when short, the buffer when it fits, else a new
// buffer of capacityIfNew.
void EE_String::setText(const char* bytes, unsigned int n, unsigned int capacityIfNew) {
    if (n <= kInlineCapacity) {
        if (bytes != inline_) {
            // Copied before release, since bytes may point into the block about to be freed.
            if (n != 0) std::memmove(inline_, bytes, n);
            release();
        }
    } else if (capacityFor(n) > capacity_ || text_ == inline_) {
        if (capacityIfNew < n) capacityIfNew = capacityFor(n);
        char* buffer = static_cast<char*>(newMemory(arena_, capacityIfNew + 1));
        std::memcpy(buffer, bytes, n);
        release();
        text_ = buffer;
        capacity_ = capacityIfNew;
    } else if (bytes != text_) {
        // The existing block is reused and never shrunk here; memmove allows bytes to overlap it.
        std::memmove(text_, bytes, n);
    }
    length_ = n;
    text_[n] = '\0';
}

EE_String& EE_String::operator=(const char* text) {
    if (text == text_) return *this;
    const unsigned int n = text != nullptr ? static_cast<unsigned int>(std::strlen(text)) : 0u;
    // The range includes the terminator, which yields an empty string. For "abcdef", assigning
    // text_ + 2 leaves "cdef".
    if (text != nullptr && text >= text_ && text <= text_ + length_) {
        // A tail of this string's own text.
        const EE_String copy(text, n);
        setText(copy.text_, n, capacityFor(n));
        return *this;
    }
    setText(text, n, capacityFor(n));
    return *this;
}

EE_String& EE_String::operator=(const EE_String& other) {
    if (this == &other) return *this;
    setText(other.text_, other.length_, other.capacity_);
    return *this;
}

void EE_String::append(const char* bytes, unsigned int n) {
    if (n == 0) return;
    const unsigned int total = length_ + n;
    // Beyond 235 the capacity grows by 256 at a time, so appending single characters reallocates
    // once per 256 of them.
    if (capacityFor(total) > capacity_) {
        const unsigned int capacity = capacityFor(total);
        char* buffer = static_cast<char*>(newMemory(arena_, capacity + 1));
        std::memcpy(buffer, text_, length_);
        std::memcpy(buffer + length_, bytes, n);
        // The old block is freed after both copies, as it holds the existing text and possibly
        // bytes too.
        release();
        text_ = buffer;
        capacity_ = capacity;
    } else {
        std::memmove(text_ + length_, bytes, n);
    }
    length_ = total;
    text_[total] = '\0';
}

EE_String EE_String::subString(unsigned int start, unsigned int count) const {
    if (start >= length_ || count == 0) return EE_String();
    // Comparing the remainder with count avoids overflow in start + count. With length 10, start 7
    // and count 5, n is 3.
    const unsigned int n = length_ - start < count ? length_ - start : count;
    return EE_String(text_ + start, n);
}

EE_String EE_String::take(int n) const {
    // Subtracting in unsigned arithmetic gives the magnitude even for the lowest int. A negative n
    // counts from the end: take(-3) of "abcdef" is "def".
    const unsigned int k = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    if (k >= length_) return *this;
    return n < 0 ? EE_String(text_ + (length_ - k), k) : EE_String(text_, k);
}

EE_String EE_String::drop(int n) const {
    const unsigned int k = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    if (k >= length_) return EE_String();
    // A negative n removes from the end: drop(-2) of "abcdef" is "abcd", while drop(2) is "cdef".
    return n < 0 ? EE_String(text_, length_ - k) : EE_String(text_ + k, length_ - k);
}

EE_String EE_String::toLower() const {
    EE_String out(*this);
    for (unsigned int i = 0; i < out.length_; ++i) out.text_[i] = lower(out.text_[i]);
    return out;
}

EE_String EE_String::toUpper() const {
    EE_String out(*this);
    for (unsigned int i = 0; i < out.length_; ++i) out.text_[i] = upper(out.text_[i]);
    return out;
}

EE_String& operator<<(EE_String& s, const EE_String& t) {
    if (&s == &t) {
        const EE_String copy(t);
        s.append(copy.text(), copy.length());
        return s;
    }
    s.append(t.text(), t.length());
    return s;
}

EE_String& operator<<(EE_String& s, const char* t) {
    if (t != nullptr) s.append(t, static_cast<unsigned int>(std::strlen(t)));
    return s;
}

EE_String& operator<<(EE_String& s, char c) {
    s.append(&c, 1);
    return s;
}

EE_String& operator<<(EE_String& s, int v) {
    addSignedToString<int>(s, v);
    return s;
}

EE_String& operator<<(EE_String& s, long v) {
    addSignedToString<long>(s, v);
    return s;
}

EE_String& operator<<(EE_String& s, long long v) {
    addSignedToString<long long>(s, v);
    return s;
}

EE_String& operator<<(EE_String& s, unsigned int v) {
    addUnsignedToString<unsigned int>(s, v);
    return s;
}

EE_String& operator<<(EE_String& s, unsigned long v) {
    addUnsignedToString<unsigned long>(s, v);
    return s;
}

EE_String& operator<<(EE_String& s, unsigned long long v) {
    addUnsignedToString<unsigned long long>(s, v);
    return s;
}

EE_String& operator<<(EE_String& s, float v) { return s << static_cast<double>(v); }

EE_String& operator<<(EE_String& s, double v) {
    char buffer[64];
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06; the result fits the buffer,
    // so n is the number of characters written.
    const int n = std::snprintf(buffer, sizeof buffer, "%g", v);
    if (n > 0) s.append(buffer, static_cast<unsigned int>(n));
    return s;
}

EE_String& operator<<(EE_String& s, long double v) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%Lg", v);
    if (n > 0) s.append(buffer, static_cast<unsigned int>(n));
    return s;
}

EE_String& operator<<(EE_String& s, const void* p) {
    char buffer[24];
    // Lowercase hex without prefix or padding.
    const int n = std::snprintf(buffer, sizeof buffer, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    if (n > 0) s.append(buffer, static_cast<unsigned int>(n));
    return s;
}

namespace {

// Orders by unsigned byte value over the common length, then puts the shorter first, so "ab"
// precedes "abc". Embedded NULs take part.
int compareBytes(const EE_String& a, const EE_String& b) {
    const unsigned int n = a.length() < b.length() ? a.length() : b.length();
    const int c = n != 0 ? std::memcmp(a.text(), b.text(), n) : 0;
    if (c != 0) return c;
    return a.length() < b.length() ? -1 : a.length() > b.length() ? 1 : 0;
}

}  // namespace

bool operator<(const EE_String& a, const EE_String& b) { return compareBytes(a, b) < 0; }
bool operator>(const EE_String& a, const EE_String& b) { return compareBytes(a, b) > 0; }

// Folds ASCII letters only and compares at most n bytes, treating null b as empty. "ABC" against
// "abd" is 0 for n = 2 and -1 for n = 3.
int strnicmp(const EE_String& a, const char* b, unsigned int n) {
    const char* p = a.text();
    const char* q = b != nullptr ? b : "";
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(lower(p[i]));
        const unsigned char y = static_cast<unsigned char>(lower(q[i]));
        if (x != y) return x < y ? -1 : 1;
        // Both strings end here; without this return the loop would read past the terminators.
        if (x == '\0') return 0;
    }
    return 0;
}

// The largest unsigned limit leaves a difference or the terminator to end the comparison.
int stricmp(const EE_String& a, const char* b) { return strnicmp(a, b, 0xffffffffu); }

std::ostream& operator<<(std::ostream& out, const EE_String& s) {
    for (unsigned int i = 0; i < s.length(); ++i) {
        // An embedded NUL is printed as a visible backslash and zero.
        if (s.text()[i] == '\0') out << "\\0";
        else out << s.text()[i];
    }
    return out;
}
