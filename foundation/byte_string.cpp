/*
 * Builds raw byte strings from memory ranges and splits or trims them. The three-range constructor
 * does the joining for operator+ and the copying for firstToken, which makes both the token and
 * the rest with it. Most other members forward to the buffer base class and exist to give back the
 * derived type. Lengths are explicit, so zero bytes are ordinary content.
 */
#include "foundation/byte_string.h"

#include <cstring>
#include <new>

ByteString::ByteString(const void* a, unsigned na, const void* b, unsigned nb, const void* c,
                       unsigned nc)
{
    const void* ranges[3] = {a, b, c};
    const unsigned lengths[3] = {na, nb, nc};
    unsigned total = 0;
    unsigned used = 0;
    // Lengths are added before anything is allocated, and a sum above 0xFFFFFFFF throws instead of
    // wrapping to a block too small for the copies.
    for (; used < 3 && ranges[used]; ++used) {
        if (lengths[used] > 0xFFFFFFFFu - total)
            throw std::bad_alloc();
        total += lengths[used];
    }
    makeBuffer(total);
    unsigned at = 0;
    for (unsigned i = 0; i < used; ++i) {
        if (lengths[i])
            std::memcpy(data_ + at, ranges[i], lengths[i]);
        at += lengths[i];
    }
}

ByteString::ByteString(const StringBuffer<unsigned char>& s, unsigned start)
    : StringBuffer<unsigned char>(s, start)
{
}

ByteString::ByteString(const StringBuffer<unsigned char>& s, unsigned start, unsigned count,
                       unsigned char pad)
    : StringBuffer<unsigned char>(s, start, count, pad)
{
}

ByteString::ByteString(const ByteString& s)
    : StringBuffer<unsigned char>(static_cast<const StringBuffer<unsigned char>&>(s))
{
}

// The named parameter s is an lvalue, so the cast is needed to select the base class's move
// constructor.
ByteString::ByteString(ByteString&& s) noexcept
    : StringBuffer<unsigned char>(static_cast<StringBuffer<unsigned char>&&>(s))
{
}

ByteString& ByteString::operator=(const ByteString& s)
{
    StringBuffer<unsigned char>::operator=(s);
    return *this;
}

ByteString& ByteString::operator=(ByteString&& s) noexcept
{
    StringBuffer<unsigned char>::operator=(static_cast<StringBuffer<unsigned char>&&>(s));
    return *this;
}

ByteString ByteString::operator+(const ByteString& s) const
{
    return ByteString(data_, length_, s.data_, s.length_);
}

namespace {

bool isDelimiter(unsigned char b, const char* delims, std::size_t count)
{
    // The count leaves out the terminator of delims, so a zero byte in the data is not a
    // delimiter.
    return count != 0 && std::memchr(delims, b, count) != nullptr;
}

}  // namespace

// With delimiters " ,", the text " ab, cd" gives "ab" and leaves "cd". Null or empty delims make
// the whole string the token and leave nothing. A string of delimiters alone gives an empty token
// and ends up empty.
ByteString ByteString::firstToken(const char* delims)
{
    const std::size_t count = delims ? std::strlen(delims) : 0;
    unsigned begin = 0;
    while (begin < length_ && isDelimiter(data_[begin], delims, count))
        ++begin;
    unsigned end = begin;
    while (end < length_ && !isDelimiter(data_[end], delims, count))
        ++end;
    // Must be copied out before *this is replaced, since its bytes lie in the current buffer.
    ByteString token(data_ + begin, end - begin);
    unsigned next = end;
    while (next < length_ && isDelimiter(data_[next], delims, count))
        ++next;
    *this = ByteString(data_ + next, length_ - next);
    return token;
}

ByteString& ByteString::stripLeading(char c)
{
    // The cast makes a negative char match its byte value, such as -1 for 0xFF.
    stripLeadingUnits(static_cast<unsigned char>(c));
    return *this;
}

ByteString& ByteString::stripTrailing(char c)
{
    stripTrailingUnits(static_cast<unsigned char>(c));
    return *this;
}
