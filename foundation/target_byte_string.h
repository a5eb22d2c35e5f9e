// Byte_String: a counted byte buffer for blocks of target memory and section
// data. The buffer is owned (a heap array) or wraps the caller's bytes, which
// are never freed and never grown.
#ifndef FOUNDATION_TARGET_BYTE_STRING_H
#define FOUNDATION_TARGET_BYTE_STRING_H

class EncodedString;

class Byte_String {
public:
    Byte_String();
    // An owned copy of n bytes from p; null p or n 0 gives no buffer.
    Byte_String(const char* p, unsigned n);
    // Wraps p without copying: length and capacity n.
    Byte_String(char* p, unsigned n, int wrap);
    // An owned copy of b's bytes (capacity = b's length).
    Byte_String(const Byte_String& b);
    // Takes b's buffer over, owned or wrapped; b is left without one.
    Byte_String(Byte_String&& b) noexcept;
    // An owned buffer of capacity n (none for 0), length 0.
    explicit Byte_String(unsigned n);
    // n bytes of value c.
    Byte_String(unsigned n, char c);
    ~Byte_String();

    // Null p changes nothing; otherwise the string becomes the n bytes at p.
    void assign(const char* p, unsigned n);
    // Length 0; an owned buffer is freed, a wrapped one stays.
    void clear();
    // Makes room for n bytes, keeping the contents; a wrapped buffer cannot
    // grow and stays as it is.
    void extend(unsigned n);
    // Writes n bytes from p at offset, extending the string when the write
    // reaches past its end; null p, n 0 or an offset beyond the length does
    // nothing.
    void overlay_with(const char* p, unsigned n, unsigned offset);
    void overlay_with(const Byte_String& b, unsigned offset);

    // Takes b's bytes (a wrapped buffer receives them in place); b without
    // a buffer leaves this string unchanged.
    Byte_String& operator=(const Byte_String& b);
    Byte_String& operator+=(const Byte_String& b);
    Byte_String operator+(const Byte_String& b) const;
    bool operator==(const Byte_String& b) const;
    bool operator!=(const Byte_String& b) const { return !(*this == b); }

    // The first 16 bytes in hexadecimal, then as characters.
    EncodedString diagFormat() const;

    char* data() { return data_; }
    const char* data() const { return data_; }
    unsigned length() const { return length_; }
    unsigned capacity() const { return capacity_; }
    bool is_wrapped() const { return wrapped_ != 0; }

private:
    // Copies the first length_ bytes into a new owned buffer of n bytes.
    void regrow(unsigned n);
    // Grows to hold `needed` bytes; false when a wrapped buffer is too small.
    bool makeRoom(unsigned long long needed);

    char* data_;         // null when there is no buffer
    unsigned capacity_;  // bytes available
    unsigned length_;    // bytes in use
    int wrapped_;        // non-zero: the caller's buffer
};

#endif
