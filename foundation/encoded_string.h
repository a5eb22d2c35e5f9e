// EncodedString: the 8-bit text type of most interfaces. Its text is always
// UTF-8; native code-page input is converted when it enters.
#ifndef FOUNDATION_ENCODED_STRING_H
#define FOUNDATION_ENCODED_STRING_H

#include "foundation/byte_string.h"
#include "foundation/string_buffer.h"

class CharString;

class EncodedString : public StringBuffer<char> {
public:
    // What the text handed to a constructor is.
    enum Encoding {
        kNative = 0,   // native code page: converted to UTF-8
        kUTF8 = 1,     // UTF-8: stored unchanged
        kUnknown = 2,  // kept when well-formed UTF-8, else taken as native
    };

    EncodedString() = default;
    EncodedString(const char* s, Encoding e);
    EncodedString(const signed char* s, Encoding e);
    EncodedString(const unsigned char* s, Encoding e);
    EncodedString(const ByteString& b, Encoding e);  // zero bytes included
    EncodedString(const EncodedString& s);
    EncodedString(EncodedString&& s) noexcept;  // takes the buffer over; s is left empty
    EncodedString(const CharString& c);
    EncodedString(const wchar_t* w);
    ~EncodedString() override = default;

    EncodedString& operator=(const EncodedString& s);
    EncodedString& operator=(EncodedString&& s) noexcept;
    EncodedString& operator=(const CharString& c);
    EncodedString& operator=(const wchar_t* w);
    EncodedString& operator+=(const EncodedString& s);
    EncodedString& operator+=(const CharString& c);
    EncodedString operator+(const EncodedString& s) const;
    bool operator==(const EncodedString& s) const;
    bool operator!=(const EncodedString& s) const;

    // The text in encoding e: native for kNative, else the UTF-8 bytes.
    ByteString convert(Encoding e) const;
    ByteString convertToNative() const;
    // Takes the current bytes as native text and replaces them by UTF-8.
    void convertToUTF8();
    static const char* nativeCodepage();
    // Well-formed UTF-8 by lead and continuation bytes (overlong forms,
    // surrogates and values above U+10FFFF are not rejected).
    bool isValid() const;

    static EncodedString number(unsigned int v);
    static EncodedString number(unsigned long long v);
    static EncodedString number(int v);
    static EncodedString number(long long v);
    static EncodedString number(float v);
    static EncodedString number(double v);
    static EncodedString number(long double v);

    // Pieces around the first occurrence of the byte c.
    EncodedString allAfter(unsigned char c) const;
    EncodedString allBefore(unsigned char c) const;
    EncodedString splitAt(unsigned char c);
    EncodedString& stripHexPrefix();

private:
    static EncodedString bytes(const char* p, unsigned n);  // copied as they are
    void applyEncoding(Encoding e);
};

bool compare(const EncodedString& a, const EncodedString& b, int exact);
bool compare(const char* s, const EncodedString& b, int exact);
// Equal up to the case of ASCII letters; all other bytes must be equal.
bool compareCaseInsensitive(const EncodedString& a, const EncodedString& b);
bool compareCaseInsensitive(const char* s, const EncodedString& b);

#endif
