/*
 * Keeps text in blocks from StringPoolManager, sized by the current length. An empty buffer owns
 * no block: it points at the shared empty_ element, and a length_ of 0 means there is nothing to
 * free. makeBuffer and deleteBuffer take and return the blocks. Appending, replacing, removing and
 * justifying first move the text into a local `old`, then copy the pieces into a new block, and
 * `old` frees the previous one on return. The strip methods shorten in place instead.
 */
#include "foundation/string_buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/string_pool.h"

namespace {

// Bytes of a block for n elements and the terminator; a size that the pools'
// 32-bit interface cannot express is an exhausted heap.
template <typename T>
unsigned blockBytes(unsigned n) {
    // Computed in 64 bits because 32 would wrap: with 4-byte elements, n = 0x3FFFFFFF needs
    // 0x100000000 bytes, which would become 0.
    const std::uint64_t bytes = (std::uint64_t(n) + 1) * sizeof(T);
    if (bytes > 0xFFFFFFFFu) throw std::bad_alloc();
    return unsigned(bytes);
}

// Length of two pieces together, checked the same way.
inline unsigned sumLength(unsigned a, unsigned b) {
    // Tested by subtraction, since a + b could wrap before it was compared.
    if (b > 0xFFFFFFFFu - a) throw std::bad_alloc();
    return a + b;
}

// Plain char may be signed: byte 0xE9 would then be -23 and sort below 'a', while here it counts
// as 233.
template <typename T>
inline auto value(T c) {
    return static_cast<std::make_unsigned_t<T>>(c);
}

}  // namespace

template <typename T>
T StringBuffer<T>::empty_ = T();

template <typename T>
StringBuffer<T>::StringBuffer() : data_(&empty_), length_(0) {}

// Delegating first gives makeBuffer a valid empty object to work on, and the destructor runs if a
// later step throws. A null p gives an empty buffer whatever n is.
template <typename T>
StringBuffer<T>::StringBuffer(const T* p, unsigned n) : StringBuffer() {
    if (!p) return;
    makeBuffer(n);
    if (n) std::memcpy(data_, p, std::size_t(n) * sizeof(T));
}

// For "hello" and start 3, n is 5 - 2 = 3 and the result is "llo".
template <typename T>
StringBuffer<T>::StringBuffer(const StringBuffer& s, unsigned start) : StringBuffer() {
    if (start == 0) start = 1;
    if (start > s.length_) return;
    const unsigned n = s.length_ - (start - 1);
    makeBuffer(n);
    std::memcpy(data_, s.data_ + (start - 1), std::size_t(n) * sizeof(T));
}

// For "hello", start 4, count 4 and pad '.', two elements are copied and two filled, giving
// "lo..".
template <typename T>
StringBuffer<T>::StringBuffer(const StringBuffer& s, unsigned start, unsigned count, T pad)
    : StringBuffer() {
    if (start == 0) start = 1;
    makeBuffer(count);
    unsigned copied = 0;
    if (start <= s.length_) {
        copied = s.length_ - (start - 1);
        if (copied > count) copied = count;
        std::memcpy(data_, s.data_ + (start - 1), std::size_t(copied) * sizeof(T));
    }
    for (unsigned i = copied; i < count; ++i) data_[i] = pad;
}

template <typename T>
StringBuffer<T>::StringBuffer(const StringBuffer& s) : StringBuffer(s.data_, s.length_) {}

// Overload resolution picks this for a non-const lvalue, so `StringBuffer b(a)` empties a unless a
// is const. The editing methods rely on it when they write `old(*this)`.
template <typename T>
StringBuffer<T>::StringBuffer(StringBuffer& s) noexcept : StringBuffer() {
    takeOver(s);
}

template <typename T>
StringBuffer<T>::StringBuffer(StringBuffer&& s) noexcept : StringBuffer() {
    takeOver(s);
}

template <typename T>
StringBuffer<T>::~StringBuffer() {
    deleteBuffer();
}

template <typename T>
void StringBuffer<T>::takeOver(StringBuffer& s) noexcept {
    data_ = s.data_;
    length_ = s.length_;
    s.data_ = &empty_;
    s.length_ = 0;
}

template <typename T>
void StringBuffer<T>::deleteBuffer() {
    // The size comes from the present length, so a block stripped from 40 chars to 10 was taken as
    // 41 bytes but goes back as 11, to the 16-byte list.
    if (length_ != 0) StringPoolManager::instance()->freeBuffer(data_, blockBytes<T>(length_));
    data_ = &empty_;
    length_ = 0;
}

template <typename T>
void StringBuffer<T>::stripLeadingUnits(T c) {
    unsigned n = 0;
    while (n < length_ && data_[n] == c) ++n;
    if (n == 0) return;
    if (n == length_) {
        deleteBuffer();
        return;
    }
    // Shortened in place: the block goes back to the pools by its new size.
    std::memmove(data_, data_ + n, std::size_t(length_ - n) * sizeof(T));
    length_ -= n;
    data_[length_] = T();
}

template <typename T>
void StringBuffer<T>::stripTrailingUnits(T c) {
    unsigned n = length_;
    while (n > 0 && data_[n - 1] == c) --n;
    if (n == length_) return;
    if (n == 0) {
        deleteBuffer();
        return;
    }
    // The block is kept and only the terminator moves: "ab--" stripped of '-' becomes "ab" with a
    // length of 2.
    length_ = n;
    data_[length_] = T();
}

template <typename T>
void StringBuffer<T>::makeBuffer(unsigned n) {
    if (length_ == n) return;
    const unsigned bytes = n ? blockBytes<T>(n) : 0;  // may throw: check before freeing
    // The old block goes back first, so the pools can hand it out again at once. If getBuffer then
    // throws, the object is a valid empty buffer, but its former text is gone.
    deleteBuffer();
    if (n == 0) return;
    data_ = static_cast<T*>(StringPoolManager::instance()->getBuffer(bytes));
    data_[n] = T();
    length_ = n;
}

template <typename T>
StringBuffer<T>& StringBuffer<T>::operator=(const StringBuffer& s) {
    if (this == &s) return *this;
    // A block of equal length is reused and simply overwritten. Unlike construction, assignment
    // from a non-const lvalue copies and leaves s as it was.
    makeBuffer(s.length_);
    if (length_) std::memcpy(data_, s.data_, std::size_t(length_) * sizeof(T));
    return *this;
}

template <typename T>
StringBuffer<T>& StringBuffer<T>::operator=(StringBuffer&& s) noexcept {
    if (this != &s) {
        // takeOver overwrites data_ without freeing, so the present block must be returned before
        // it.
        deleteBuffer();
        takeOver(s);
    }
    return *this;
}

template <typename T>
StringBuffer<T>& StringBuffer<T>::operator+=(const StringBuffer& s) {
    if (s.length_ == 0) return *this;
    const T* src = s.data_;  // stays valid in `old` when s is this object
    const unsigned n = s.length_;
    // This moves the text out and leaves the object empty. The length of s had to be read above,
    // because it would now be 0 when s is this object.
    StringBuffer old(*this);
    makeBuffer(sumLength(old.length_, n));
    std::memcpy(data_, old.data_, std::size_t(old.length_) * sizeof(T));
    std::memcpy(data_ + old.length_, src, std::size_t(n) * sizeof(T));
    return *this;
}

template <typename T>
bool StringBuffer<T>::operator==(const StringBuffer& s) const {
    return length_ == s.length_ &&
           std::memcmp(data_, s.data_, std::size_t(length_) * sizeof(T)) == 0;
}

template <typename T>
bool StringBuffer<T>::operator!=(const StringBuffer& s) const {
    return !(*this == s);
}

template <typename T>
bool StringBuffer<T>::operator<(const StringBuffer& s) const {
    const unsigned n = length_ < s.length_ ? length_ : s.length_;
    for (unsigned i = 0; i < n; ++i)
        if (data_[i] != s.data_[i]) return value(data_[i]) < value(s.data_[i]);
    return false;
}

template <typename T>
bool StringBuffer<T>::operator>(const StringBuffer& s) const {
    return s < *this;
}

// For char, "abcde" gives 0x61626364 + 0x65000000 = 0xC6626364. Going through value() keeps a
// negative char from spreading its sign into the higher bytes.
template <typename T>
unsigned StringBuffer<T>::hashValue() const {
    std::uint32_t sum = 0;
    if constexpr (sizeof(T) == 1) {
        for (unsigned i = 0; i < length_; i += 4) {
            std::uint32_t word = 0;
            for (unsigned k = 0; k < 4; ++k) {
                const std::uint32_t byte = i + k < length_ ? value(data_[i + k]) : 0u;
                word |= byte << (24 - 8 * k);
            }
            sum += word;
        }
    } else {
        for (unsigned i = 0; i < length_; ++i) sum += std::uint32_t(value(data_[i]));
    }
    return sum;
}

template <typename T>
unsigned StringBuffer<T>::indexOf(T c, unsigned start) const {
    for (unsigned i = start ? start - 1 : 0; i < length_; ++i)
        if (data_[i] == c) return i + 1;
    return 0;
}

template <typename T>
unsigned StringBuffer<T>::indexOfAnyBut(T c, unsigned start) const {
    for (unsigned i = start ? start - 1 : 0; i < length_; ++i)
        if (data_[i] != c) return i + 1;
    return 0;
}

template <typename T>
unsigned StringBuffer<T>::indexOf(const StringBuffer& s, unsigned start) const {
    if (start == 0) start = 1;
    if (start > length_ + std::uint64_t(1)) return 0;
    if (s.length_ == 0) return start;
    // Keeps length_ - s.length_ in the loop bound from wrapping to a huge number.
    if (s.length_ > length_) return 0;
    const std::size_t bytes = std::size_t(s.length_) * sizeof(T);
    for (unsigned i = start - 1; i <= length_ - s.length_; ++i)
        if (std::memcmp(data_ + i, s.data_, bytes) == 0) return i + 1;
    return 0;
}

template <typename T>
unsigned StringBuffer<T>::lastIndexOf(T c, unsigned start) const {
    // The position is 1-based, so the unsigned counter stops at 0 without wrapping.
    for (unsigned p = start < length_ ? start : length_; p >= 1; --p)
        if (data_[p - 1] == c) return p;
    return 0;
}

template <typename T>
unsigned StringBuffer<T>::lastIndexOfAnyBut(T c, unsigned start) const {
    for (unsigned p = start < length_ ? start : length_; p >= 1; --p)
        if (data_[p - 1] != c) return p;
    return 0;
}

template <typename T>
unsigned StringBuffer<T>::occurrencesOf(const StringBuffer& s, unsigned start) const {
    if (start == 0) start = 1;
    if (s.length_ == 0 || start > length_ || s.length_ > length_) return 0;
    unsigned count = 0;
    // Each search resumes just behind the last match, so "aa" in "aaaa" is found at 1 and 3 and
    // counts 2.
    for (unsigned p = indexOf(s, start); p != 0; p = indexOf(s, p + s.length_)) ++count;
    return count;
}

// In "abcd", changing "bc" to "xyz" gives p = 2, head = 1, tailStart = 3 and tail = 1, so the new
// length is 1 + 3 + 1 = 5 and the text "axyzd". An empty `from` matches at start, which inserts
// `to` there.
template <typename T>
StringBuffer<T>& StringBuffer<T>::change(const StringBuffer& from, const StringBuffer& to,
                                         unsigned start) {
    if (start > length_) return *this;
    const unsigned p = indexOf(from, start);
    if (p == 0) return *this;
    // Pieces of `to` and of the old text stay valid in `old` while the new
    // text is built, also when `from` or `to` is this object.
    const T* toData = to.data_;
    const unsigned toLength = to.length_;
    const unsigned head = p - 1;
    const unsigned tailStart = head + from.length_;
    StringBuffer old(*this);
    const unsigned tail = old.length_ - tailStart;
    makeBuffer(sumLength(sumLength(head, toLength), tail));
    std::memcpy(data_, old.data_, std::size_t(head) * sizeof(T));
    std::memcpy(data_ + head, toData, std::size_t(toLength) * sizeof(T));
    std::memcpy(data_ + head + toLength, old.data_ + tailStart, std::size_t(tail) * sizeof(T));
    return *this;
}

template <typename T>
StringBuffer<T>& StringBuffer<T>::remove(unsigned start, unsigned count) {
    if (start == 0 || start > length_) return *this;
    // Signed 64-bit arithmetic lets a count past the end turn negative instead of wrapping. For
    // "abcde", start 2 and count 2, rest is 5 - 1 - 2 = 2: one head element and the last two are
    // kept, giving "ade".
    const std::int64_t rest = count == kToEnd
                                  ? -1
                                  : std::int64_t(length_) - (start - 1) - std::int64_t(count);
    StringBuffer old(*this);
    const unsigned head = start - 1;
    if (rest < 1) {
        makeBuffer(head);
        std::memcpy(data_, old.data_, std::size_t(head) * sizeof(T));
    } else {
        makeBuffer(old.length_ - count);
        std::memcpy(data_, old.data_, std::size_t(head) * sizeof(T));
        std::memcpy(data_ + head, old.data_ + (old.length_ - unsigned(rest)),
                    std::size_t(rest) * sizeof(T));
    }
    return *this;
}

// "ab" with width 5 and pad '*' has fill = 3 and becomes "***ab".
template <typename T>
StringBuffer<T>& StringBuffer<T>::rightJustify(unsigned width, T pad) {
    if (width <= length_) return *this;
    const unsigned fill = width - length_;
    StringBuffer old(*this);
    makeBuffer(width);
    for (unsigned i = 0; i < fill; ++i) data_[i] = pad;
    std::memcpy(data_ + fill, old.data_, std::size_t(old.length_) * sizeof(T));
    return *this;
}

// The member definitions are visible only here, so another element type needs its own
// instantiation in this place to link.
template class StringBuffer<char>;
template class StringBuffer<unsigned char>;
template class StringBuffer<wchar_t>;
