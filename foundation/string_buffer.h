// StringBuffer<T>: the counted, always terminated array of T under every
// string type (T = char, unsigned char, wchar_t). Blocks of up to 64 bytes
// come from the string pools. Positions are 1-based; 0 means none.
#ifndef FOUNDATION_STRING_BUFFER_H
#define FOUNDATION_STRING_BUFFER_H

template <typename T>
class StringBuffer {
public:
    // Argument of lastIndexOf and friends that searches from the end, and of
    // remove() that removes up to the end.
    static constexpr unsigned kToEnd = 0xFFFFFFFFu;

    StringBuffer();
    // Copy of n elements from p; they need not be terminated.
    StringBuffer(const T* p, unsigned n);
    // Copy of s from position start to its end; empty when start is beyond it.
    StringBuffer(const StringBuffer& s, unsigned start);
    // Exactly count elements: those of s from position start as far as s
    // reaches, the rest pad.
    StringBuffer(const StringBuffer& s, unsigned start, unsigned count, T pad);
    // Deep copy.
    StringBuffer(const StringBuffer& s);
    // Takes over the buffer of s without copying; s is left empty.
    StringBuffer(StringBuffer& s) noexcept;
    StringBuffer(StringBuffer&& s) noexcept;
    virtual ~StringBuffer();

    // Deep copy; assigning an object to itself does nothing.
    StringBuffer& operator=(const StringBuffer& s);
    // Takes over the buffer of s; s is left empty.
    StringBuffer& operator=(StringBuffer&& s) noexcept;
    StringBuffer& operator+=(const StringBuffer& s);

    bool operator==(const StringBuffer& s) const;
    bool operator!=(const StringBuffer& s) const;
    // Compare the leading elements that both have, as unsigned values; when
    // one is a prefix of the other both are false.
    bool operator<(const StringBuffer& s) const;
    bool operator>(const StringBuffer& s) const;

    // The element at the 1-based position i (no bounds check).
    T& operator[](unsigned i) { return data_[i - 1]; }
    T& operator[](int i) { return data_[i - 1]; }
    const T& operator[](unsigned i) const { return data_[i - 1]; }
    const T& operator[](int i) const { return data_[i - 1]; }

    operator const T*() const { return data_; }
    operator T*() { return data_; }
    unsigned length() const { return length_; }

    // char, unsigned char: sum of the big-endian 32-bit words of the bytes
    // (the last word padded with zeros); wchar_t: sum of the characters.
    unsigned hashValue() const;

    // Searches from position start (0 counts as 1); the result is a position
    // or 0 when there is none.
    unsigned indexOf(T c, unsigned start = 1) const;
    unsigned indexOfAnyBut(T c, unsigned start = 1) const;
    // An empty s is found at start as long as that is at most length() + 1.
    unsigned indexOf(const StringBuffer& s, unsigned start = 1) const;
    // Search down from min(start, length()) to position 1; start 0 gives 0.
    unsigned lastIndexOf(T c, unsigned start = kToEnd) const;
    unsigned lastIndexOfAnyBut(T c, unsigned start = kToEnd) const;
    // Non-overlapping occurrences of s beginning at or after start; an empty
    // s counts 0.
    unsigned occurrencesOf(const StringBuffer& s, unsigned start = 1) const;

    // Replaces the first occurrence of from at or after start by to.
    StringBuffer& change(const StringBuffer& from, const StringBuffer& to, unsigned start = 1);
    // Removes count elements from position start; kToEnd, or a count that
    // reaches the end, cuts the text to start - 1 elements. start 0 or
    // beyond the length does nothing.
    StringBuffer& remove(unsigned start, unsigned count = kToEnd);
    // Puts width - length() copies of pad in front; never shortens.
    StringBuffer& rightJustify(unsigned width, T pad);

    // Returns a non-empty block to the pools.
    void deleteBuffer();
    // Makes the buffer exactly n elements long. A buffer that has that length
    // already is kept with its contents; otherwise a new block is taken with
    // only the terminator set.
    void makeBuffer(unsigned n);

protected:
    // Puts the buffer of s in this one, which must hold no block, and leaves s
    // empty.
    void takeOver(StringBuffer& s) noexcept;
    // Remove every leading / trailing element equal to c, in place; stripping
    // everything gives the block back.
    void stripLeadingUnits(T c);
    void stripTrailingUnits(T c);

    T* data_;          // never null; data_[length_] is 0
    unsigned length_;  // elements, terminator not counted

private:
    static T empty_;   // the shared element of every empty buffer
};

extern template class StringBuffer<char>;
extern template class StringBuffer<unsigned char>;
extern template class StringBuffer<wchar_t>;

#endif
