// ByteString: a string of raw bytes (converted text, packets, I/O data) on a
// pooled string buffer.
#ifndef FOUNDATION_BYTE_STRING_H
#define FOUNDATION_BYTE_STRING_H

#include "foundation/string_buffer.h"

class ByteString : public StringBuffer<unsigned char> {
public:
    ByteString() = default;
    // The concatenation of up to three ranges; copying stops at the first
    // null pointer, and neither that range nor any later one is counted.
    ByteString(const void* a, unsigned na, const void* b = nullptr, unsigned nb = 0,
               const void* c = nullptr, unsigned nc = 0);
    ByteString(const StringBuffer<unsigned char>& s, unsigned start);
    ByteString(const StringBuffer<unsigned char>& s, unsigned start, unsigned count,
               unsigned char pad);
    ByteString(const ByteString& s);
    ByteString(ByteString&& s) noexcept;  // takes the buffer over; s is left empty
    ~ByteString() override = default;

    ByteString& operator=(const ByteString& s);
    ByteString& operator=(ByteString&& s) noexcept;

    ByteString operator+(const ByteString& s) const;

    // Removes the first token and the delimiters around it and returns the
    // token; the delimiters are the bytes of the C text delims.
    ByteString firstToken(const char* delims);

    ByteString& stripLeading(char c);
    ByteString& stripTrailing(char c);
};

#endif
