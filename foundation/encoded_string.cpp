/*
 * Builds the UTF-8 text type on top of StringBuffer. The constructors that take an encoding store
 * the raw bytes first and then let applyEncoding decide whether UTF8Converter has to rewrite them,
 * while wide and CharString input arrives through CharString::encoded(). Pieces cut from an
 * existing text go through bytes(), which skips that step. The comparisons at the end work on
 * bytes and fold the case of ASCII letters only.
 */
#include "foundation/encoded_string.h"

#include <cstdio>
#include <cstring>

#include "foundation/char_string.h"
#include "foundation/code_page.h"

// A null s gives an empty text, since its length is taken as 0 without calling strlen.
EncodedString::EncodedString(const char* s, Encoding e)
    : StringBuffer<char>(s, s ? static_cast<unsigned>(std::strlen(s)) : 0)
{
    applyEncoding(e);
}

EncodedString::EncodedString(const signed char* s, Encoding e)
    : EncodedString(reinterpret_cast<const char*>(s), e)
{
}

EncodedString::EncodedString(const unsigned char* s, Encoding e)
    : EncodedString(reinterpret_cast<const char*>(s), e)
{
}

EncodedString::EncodedString(const ByteString& b, Encoding e)
    : StringBuffer<char>(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)),
                         b.length())
{
    applyEncoding(e);
}

EncodedString::EncodedString(const EncodedString& s)
    : StringBuffer<char>(static_cast<const StringBuffer<char>&>(s))
{
}

EncodedString::EncodedString(EncodedString&& s) noexcept
    : StringBuffer<char>(static_cast<StringBuffer<char>&&>(s))
{
}

EncodedString::EncodedString(const CharString& c) : EncodedString(c.encoded()) {}

EncodedString::EncodedString(const wchar_t* w) : EncodedString(CharString(w).encoded()) {}

EncodedString& EncodedString::operator=(const EncodedString& s)
{
    StringBuffer<char>::operator=(s);
    return *this;
}

EncodedString& EncodedString::operator=(EncodedString&& s) noexcept
{
    StringBuffer<char>::operator=(static_cast<StringBuffer<char>&&>(s));
    return *this;
}

EncodedString& EncodedString::operator=(const CharString& c)
{
    return *this = c.encoded();
}

EncodedString& EncodedString::operator=(const wchar_t* w)
{
    return *this = CharString(w).encoded();
}

EncodedString& EncodedString::operator+=(const EncodedString& s)
{
    StringBuffer<char>::operator+=(s);
    return *this;
}

EncodedString& EncodedString::operator+=(const CharString& c)
{
    return *this += c.encoded();
}

EncodedString EncodedString::operator+(const EncodedString& s) const
{
    EncodedString result(*this);
    result += s;
    return result;
}

bool EncodedString::operator==(const EncodedString& s) const
{
    return StringBuffer<char>::operator==(s);
}

bool EncodedString::operator!=(const EncodedString& s) const
{
    return !(*this == s);
}

// Assigns through the base class, so no encoding is checked or converted. The bytes must therefore
// already be UTF-8, as pieces of an existing text cut at an ASCII byte are.
EncodedString EncodedString::bytes(const char* p, unsigned n)
{
    EncodedString s;
    static_cast<StringBuffer<char>&>(s) = StringBuffer<char>(p, n);
    return s;
}

void EncodedString::applyEncoding(Encoding e)
{
    // kNative converts even when the bytes happen to be well-formed UTF-8; only kUnknown looks at
    // them first. Plain ASCII passes isValid() and so stays as it is.
    if (e == kUTF8 || (e == kUnknown && isValid()))
        return;
    convertToUTF8();
}

ByteString EncodedString::convert(Encoding e) const
{
    if (e == kNative)
        return convertToNative();
    return ByteString(data_, length_);
}

ByteString EncodedString::convertToNative() const
{
    return UTF8Converter::instance()->convertFromUTF8(data_, length_);
}

void EncodedString::convertToUTF8()
{
    // The result is held apart while this text is still being read. It must then be stored as
    // kUTF8: with kNative the constructor would call this method again without end.
    ByteString utf8 = UTF8Converter::instance()->convertToUTF8(data_, length_);
    *this = EncodedString(utf8, kUTF8);
}

const char* EncodedString::nativeCodepage()
{
    return UTF8Converter::instance()->codePageName();
}

bool EncodedString::isValid() const
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data_);
    unsigned i = 0;
    while (i < length_) {
        const unsigned char lead = s[i];
        unsigned follow;
        // The high bits of the lead byte give the number of continuation bytes. For 0xC3, masking
        // with 0xE0 leaves 0xC0, so one byte follows. The old five- and six-byte forms are
        // accepted too.
        if (lead < 0x80)
            follow = 0;
        else if ((lead & 0xE0) == 0xC0)
            follow = 1;
        else if ((lead & 0xF0) == 0xE0)
            follow = 2;
        else if ((lead & 0xF8) == 0xF0)
            follow = 3;
        else if ((lead & 0xFC) == 0xF8)
            follow = 4;
        else if ((lead & 0xFE) == 0xFC)
            follow = 5;
        else
            return false;  // 0x80 to 0xBF, 0xFE, 0xFF
        // As i is below length_, the subtraction cannot wrap. A lead 0xE2 at index 1 of 3 bytes
        // needs two more but has 3 - 1 - 1 = 1, so the text is cut short and the loop below must
        // not read on.
        if (follow > length_ - i - 1)
            return false;
        for (unsigned k = 1; k <= follow; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

namespace {

// The type V must match the conversion in format, because snprintf cannot check it. The longest
// 64-bit integer takes 20 characters and %g prints six significant digits by default, so 64 bytes
// are enough for the calls below.
template <typename V>
EncodedString formatted(const char* format, V v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return EncodedString(text, EncodedString::kUTF8);
}

}  // namespace

EncodedString EncodedString::number(unsigned int v) { return formatted("%u", v); }
EncodedString EncodedString::number(unsigned long long v) { return formatted("%llu", v); }
// Widened to long to match %ld.
EncodedString EncodedString::number(int v) { return formatted("%ld", static_cast<long>(v)); }
EncodedString EncodedString::number(long long v) { return formatted("%lld", v); }
// Six significant digits are kept: 1234567 becomes 1.23457e+06.
EncodedString EncodedString::number(float v) { return formatted("%g", static_cast<double>(v)); }
EncodedString EncodedString::number(double v) { return formatted("%g", v); }
EncodedString EncodedString::number(long double v) { return formatted("%Lg", v); }

EncodedString EncodedString::allAfter(unsigned char c) const
{
    // Positions count from 1 and 0 means not found, so data_ + p is the byte after the match: in
    // "a=b" the '=' is at 2 and the result is "b".
    const unsigned p = indexOf(static_cast<char>(c), 1);
    if (p == 0)
        return EncodedString();
    return bytes(data_ + p, length_ - p);
}

EncodedString EncodedString::allBefore(unsigned char c) const
{
    const unsigned p = indexOf(static_cast<char>(c), 1);
    // Without a match the whole text counts as lying before c, whereas allAfter returns an empty
    // one.
    if (p == 0)
        return *this;
    return bytes(data_, p - 1);
}

// Returns the part before c and keeps the part after it: "a,b,c" split at ',' returns "a" and
// leaves "b,c". Without a match the whole text is returned and this one is left empty, so repeated
// calls use up a separated list.
EncodedString EncodedString::splitAt(unsigned char c)
{
    const unsigned p = indexOf(static_cast<char>(c), 1);
    if (p == 0) {
        EncodedString all(std::move(*this));
        return all;
    }
    // Copied out first, because the next assignment replaces the buffer it is read from.
    EncodedString before = bytes(data_, p - 1);
    *this = bytes(data_ + p, length_ - p);
    return before;
}

// Turns "0x1F" into "1F". A bare "0x", or a rest with any character that is not a hex digit, such
// as "0x1G", leaves the text unchanged.
EncodedString& EncodedString::stripHexPrefix()
{
    if (length_ <= 2 || data_[0] != '0' || (data_[1] != 'x' && data_[1] != 'X'))
        return *this;
    for (unsigned i = 2; i < length_; ++i) {
        const char c = data_[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return *this;
    }
    *this = bytes(data_ + 2, length_ - 2);
    return *this;
}

bool compare(const EncodedString& a, const EncodedString& b, int exact)
{
    return exact ? a == b : compareCaseInsensitive(a, b);
}

// Here s is compared as UTF-8 without conversion. A null s equals an empty text in both modes.
bool compare(const char* s, const EncodedString& b, int exact)
{
    return exact ? EncodedString(s, EncodedString::kUTF8) == b : compareCaseInsensitive(s, b);
}

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes outside the ASCII alphabets must be equal.
bool sameIgnoringCase(const char* a, const char* b, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != b[i] && asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

}  // namespace

bool compareCaseInsensitive(const EncodedString& a, const EncodedString& b)
{
    // Lengths are compared first because sameIgnoringCase reads the same number of bytes from both
    // sides.
    return a.length() == b.length() &&
           sameIgnoringCase(static_cast<const char*>(a), static_cast<const char*>(b), a.length());
}

bool compareCaseInsensitive(const char* s, const EncodedString& b)
{
    const char* text = s ? s : "";
    return std::strlen(text) == b.length() &&
           sameIgnoringCase(text, static_cast<const char*>(b), b.length());
}
