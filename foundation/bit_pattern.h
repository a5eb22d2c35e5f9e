// Bit_Pattern: a register or storage value of any number of bits, held as
// bytes in target order (most significant first) whatever the host.
#ifndef FOUNDATION_BIT_PATTERN_H
#define FOUNDATION_BIT_PATTERN_H

class CharString;
class EncodedString;

class Bit_Pattern {
public:
    // A pattern that holds no block yet; allocate() gives it one.
    Bit_Pattern();
    // A pattern of `bits` bits with the value of the hexadecimal text (an
    // optional 0x prefix, blanks ignored). Text that does not fit in the
    // bits or holds a non-digit gives an invalid pattern: bit count 0 and
    // one zero byte.
    Bit_Pattern(unsigned bits, const char* hexText);
    Bit_Pattern(const Bit_Pattern& other);
    // Takes the block over; other is left without one.
    Bit_Pattern(Bit_Pattern&& other) noexcept;
    ~Bit_Pattern();

    // Sets the bit count and takes a zeroed block of the byte count (one
    // byte for 0 bits).
    void allocate(unsigned bits);
    // Sets the bit count; a block of a new byte count does not keep the value.
    void reallocate(unsigned bits);
    Bit_Pattern& operator=(const Bit_Pattern& other);

    // The bytes as one big-endian number; the byte count must be 1, 2, 4 or
    // 8, any other gives 0.
    operator unsigned long long() const;

    // Two upper-case hexadecimal digits per byte, most significant first.
    void format(CharString& s) const;
    void format(EncodedString& s) const;

    bool is_zero() const;
    bool is_non_zero() const { return !is_zero(); }

    // Equal bit counts and equal bytes.
    bool operator==(const Bit_Pattern& other) const;
    bool operator!=(const Bit_Pattern& other) const { return !(*this == other); }

    unsigned bit_count() const { return bitCount_; }
    unsigned byte_count() const { return byteCount_; }
    unsigned char* bytes() { return bytes_; }
    const unsigned char* bytes() const { return bytes_; }

private:
    static unsigned bytesFor(unsigned bits) { return bits == 0 ? 1 : bits / 8 + (bits % 8 != 0); }
    void release();
    bool parse(const char* hexText);

    unsigned char* bytes_;  // byteCount_ bytes from the string pools, or null
    unsigned bitCount_;     // 0: empty or invalid
    unsigned byteCount_;    // (bitCount_ + 7) / 8, 1 for 0 bits; 0 without a block
};

#endif
