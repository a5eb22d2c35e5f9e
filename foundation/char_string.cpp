/*
 * Handles wide text: conversion to and from byte encodings and numbers, ASCII tests and case
 * mapping, and splitting into tokens. UTF-8 is the meeting point: loadFrom brings other encodings
 * to it before widening, while asValue and d2x go through encoded before readNumber parses. The
 * token methods take text off the front of *this, so repeated calls walk through it; each builds
 * its token before *this is replaced, because the source characters lie in that buffer.
 */
#include "foundation/char_string.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <type_traits>

#include "foundation/code_page.h"

namespace {

// Work areas of up to this many elements live on the stack.
constexpr std::size_t kLocalArea = 256;

// A zero character is never in the list, and a null list matches nothing, so scanning with null
// delimiters runs to the end of the text.
bool inList(wchar_t c, const wchar_t* list)
{
    if (!list || c == L'\0')
        return false;
    for (; *list; ++list)
        if (*list == c)
            return true;
    return false;
}

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

wchar_t asciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number that fills the whole text, with the blanks and the sign
// that scanf accepts in front; false when out of range for V.
template <typename V>
bool readNumber(const char* text, V& v)
{
    // Every failure returns before v is assigned, so the caller's value survives. Trailing blanks
    // count as failure: " 5" is read, "5 " is not.
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would itself skip blanks and take a sign; this check keeps "+-5" and "- 5" out.
    if (*p < '0' || *p > '9')
        return false;
    char* end = nullptr;
    // strtoull sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    if constexpr (std::numeric_limits<V>::is_signed) {
        using U = typename std::make_unsigned<V>::type;
        // The negative range reaches one further: for a 32-bit int the limit is 2147483647, or
        // 2147483648 after a minus sign.
        const U limit = static_cast<U>(std::numeric_limits<V>::max()) + (negative ? 1u : 0u);
        if (magnitude > limit)
            return false;
        const U bits = negative ? static_cast<U>(0u - static_cast<U>(magnitude))
                                : static_cast<U>(magnitude);
        // Negating in the unsigned type and copying the bits avoids signed overflow for the
        // smallest value: "-2147483648" gives bits 0x80000000.
        std::memcpy(&v, &bits, sizeof v);
    } else {
        // The magnitude is tested without its sign, so for 32 bits "-1" passes and becomes
        // 4294967295, while "-4294967296" fails.
        if (magnitude > std::numeric_limits<V>::max())
            return false;
        // Like scanf, a minus sign negates an unsigned number.
        v = negative ? static_cast<V>(0u - static_cast<V>(magnitude)) : static_cast<V>(magnitude);
    }
    return true;
}

}  // namespace

CharString::CharString(const wchar_t* w)
    : StringBuffer<wchar_t>(w, w ? static_cast<unsigned>(std::wcslen(w)) : 0)
{
}

CharString::CharString(wchar_t c, int n)
{
    // A zero or negative count gives an empty string; cast to unsigned, a negative one would ask
    // for a huge buffer.
    if (n <= 0)
        return;
    makeBuffer(static_cast<unsigned>(n));
    for (unsigned i = 0; i < length_; ++i)
        data_[i] = c;
}

CharString::CharString(const wchar_t* p, unsigned n) : StringBuffer<wchar_t>(p, n) {}

CharString::CharString(const StringBuffer<wchar_t>& s, unsigned start)
    : StringBuffer<wchar_t>(s, start)
{
}

CharString::CharString(const StringBuffer<wchar_t>& s, unsigned start, unsigned count,
                       wchar_t pad)
    : StringBuffer<wchar_t>(s, start, count, pad)
{
}

CharString::CharString(const CharString& s)
    : StringBuffer<wchar_t>(static_cast<const StringBuffer<wchar_t>&>(s))
{
}

CharString::CharString(CharString&& s) noexcept
    : StringBuffer<wchar_t>(static_cast<StringBuffer<wchar_t>&&>(s))
{
}

CharString& CharString::operator=(const CharString& s)
{
    StringBuffer<wchar_t>::operator=(s);
    return *this;
}

CharString& CharString::operator=(CharString&& s) noexcept
{
    StringBuffer<wchar_t>::operator=(static_cast<StringBuffer<wchar_t>&&>(s));
    return *this;
}

CharString& CharString::operator=(const wchar_t* w)
{
    return *this = CharString(w);
}

CharString CharString::operator+(const CharString& s) const
{
    CharString result(*this);
    result += s;
    return result;
}

CharString& CharString::operator+=(const CharString& s)
{
    StringBuffer<wchar_t>::operator+=(s);
    return *this;
}

bool CharString::operator==(const CharString& s) const
{
    return StringBuffer<wchar_t>::operator==(s);
}

bool CharString::operator!=(const CharString& s) const
{
    return !(*this == s);
}

EncodedString CharString::encoded() const
{
    const std::size_t count = std::wcslen(data_);  // up to the first zero character
    // Allows six bytes a character plus the terminator, so up to 42 characters (253 bytes) fit the
    // stack area and 43 (259) go to the heap.
    const std::size_t size = 6 * count + 1;
    char local[kLocalArea];
    // Declared outside the if, so the block lives until the result has been built from area.
    std::unique_ptr<char[]> heap;
    char* area = local;
    if (size > kLocalArea) {
        heap.reset(new char[size]);
        area = heap.get();
    }
    // A return of 0 is treated as a failed conversion and yields empty text.
    if (UnicodeUtilities::unicodeToUTF8(data_, area, static_cast<unsigned>(size)) == 0)
        area[0] = '\0';
    return EncodedString(area, EncodedString::kUTF8);
}

// Replaces the contents with the decoded text. Null, empty or unconvertible text leaves the string
// empty, so old contents never remain.
CharString& CharString::loadFrom(const char* text, EncodedString::Encoding e)
{
    if (!text || !*text) {
        deleteBuffer();
        return *this;
    }
    // Must outlive the if, because utf8 points into it until the conversion below.
    EncodedString converted;
    const char* utf8 = text;
    if (e != EncodedString::kUTF8) {
        converted = EncodedString(text, e);
        utf8 = converted;
    }
    // UTF-8 uses at least one byte a character, so the byte count plus the terminator is enough
    // room for the wide text.
    const std::size_t count = std::strlen(utf8) + 1;
    wchar_t local[kLocalArea];
    std::unique_ptr<wchar_t[]> heap;
    wchar_t* area = local;
    if (count > kLocalArea) {
        heap.reset(new wchar_t[count]);
        area = heap.get();
    }
    // The count includes the terminator, hence n - 1 below; 0 means failure.
    const unsigned n = UnicodeUtilities::utf8toUnicode(utf8, area, static_cast<unsigned>(count));
    *this = n ? CharString(area, n - 1) : CharString();
    return *this;
}

CharString& CharString::makeFromNumeric(unsigned long long v)
{
    // The longest 64-bit value takes 20 characters, sign included, so 32 leaves room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "%llu", v);
    return loadFrom(text, EncodedString::kUTF8);
}

CharString& CharString::makeFromNumeric(long long v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld", v);
    return loadFrom(text, EncodedString::kUTF8);
}

bool CharString::asValue(unsigned int& v) const
{
    return length_ != 0 && readNumber(encoded(), v);
}

bool CharString::asValue(int& v) const
{
    return length_ != 0 && readNumber(encoded(), v);
}

bool CharString::asValue(long long& v) const
{
    return length_ != 0 && readNumber(encoded(), v);
}

bool CharString::asValue(unsigned long long& v) const
{
    return length_ != 0 && readNumber(encoded(), v);
}

// Reads the text as a signed 32-bit decimal and writes its bits in hexadecimal: "255" gives "FF",
// "-1" gives "FFFFFFFF". Text that is no number or out of range comes back unchanged.
CharString CharString::d2x() const
{
    std::int32_t v;
    if (length_ == 0 || !readNumber(static_cast<const char*>(encoded()), v))
        return *this;
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(v)));
    return CharString().loadFrom(text, EncodedString::kUTF8);
}

CharString& CharString::getEnvVar(const char* name)
{
    // An unset variable and a null name both reach loadFrom as null, which empties the string.
    return loadFrom(name ? std::getenv(name) : nullptr, EncodedString::kNative);
}

CharString& CharString::getEnvVar(const CharString& name)
{
    return getEnvVar(static_cast<const char*>(name.encoded()));
}

CharString& CharString::getEnvVar(const wchar_t* name)
{
    return getEnvVar(CharString(name));
}

bool CharString::isDigits() const
{
    // Without this check the loop would find nothing wrong and accept an empty string.
    if (length_ == 0)
        return false;
    for (unsigned i = 0; i < length_; ++i)
        if (data_[i] < L'0' || data_[i] > L'9')
            return false;
    return true;
}

bool CharString::isBinaryDigits() const
{
    if (length_ == 0)
        return false;
    for (unsigned i = 0; i < length_; ++i)
        if (data_[i] != L'0' && data_[i] != L'1')
            return false;
    return true;
}

bool CharString::isHexDigits() const
{
    if (length_ == 0)
        return false;
    for (unsigned i = 0; i < length_; ++i)
        if (!inList(data_[i], L"0123456789ABCDEFabcdef"))
            return false;
    return true;
}

// Changes ASCII letters in place; accented and other letters stay as they are, whatever the
// locale.
CharString& CharString::upper()
{
    for (unsigned i = 0; i < length_; ++i)
        if (data_[i] >= L'a' && data_[i] <= L'z')
            data_[i] = static_cast<wchar_t>(data_[i] - L'a' + L'A');
    return *this;
}

CharString& CharString::lower()
{
    for (unsigned i = 0; i < length_; ++i)
        data_[i] = asciiLower(data_[i]);
    return *this;
}

// Returns how many leading characters agree, at most the shorter length. A nonzero exact makes
// case count: "Query" against "QUIT" gives 1 with it and 2 without.
unsigned CharString::matchLength(const CharString& other, int exact) const
{
    const unsigned n = length_ < other.length_ ? length_ : other.length_;
    unsigned i = 0;
    for (; i < n; ++i) {
        const wchar_t a = data_[i];
        const wchar_t b = other.data_[i];
        if (a == b)
            continue;
        if (exact || !isAsciiLetter(a) || asciiLower(a) != asciiLower(b))
            break;
    }
    return i;
}

CharString& CharString::stripLeading(wchar_t c)
{
    stripLeadingUnits(c);
    return *this;
}

CharString& CharString::stripTrailing(wchar_t c)
{
    stripTrailingUnits(c);
    return *this;
}

CharString& CharString::change(const CharString& from, const CharString& to, unsigned start)
{
    StringBuffer<wchar_t>::change(from, to, start);
    return *this;
}

// Drops delimiters in front of the token but leaves those after it for the next call: "a b" split
// at blanks gives "a" and leaves " b". Null delims return the whole text.
CharString CharString::firstToken(const wchar_t* delims)
{
    unsigned begin = 0;
    while (begin < length_ && inList(data_[begin], delims))
        ++begin;
    unsigned end = begin;
    while (end < length_ && !inList(data_[end], delims))
        ++end;
    CharString token(data_ + begin, end - begin);
    *this = CharString(data_ + end, length_ - end);
    return token;
}

// Delimiters inside double quotes do not end the token, and the quotes stay in it: split at
// blanks, "a b" c with its quotes gives the quoted part and leaves a blank and c. An unclosed
// quote runs to the end of the text.
CharString CharString::firstQuotedToken(const wchar_t* delims)
{
    unsigned i = 0;
    while (i < length_ && inList(data_[i], delims))
        ++i;
    if (i == length_) {
        deleteBuffer();
        return CharString();
    }
    CharString token;
    token.makeBuffer(length_ - i);  // the token is never longer than the rest
    unsigned k = 0;
    bool quoted = false;
    for (; i < length_; ++i) {
        const wchar_t c = data_[i];
        if (!quoted && inList(c, delims))
            break;
        // A backslash before a quote or another backslash is dropped and the next character taken
        // literally, so an escaped quote does not toggle quoted. Before anything else the
        // backslash is kept.
        if (c == L'\\' && i + 1 < length_ && (data_[i + 1] == L'"' || data_[i + 1] == L'\\')) {
            token.data_[k++] = data_[++i];
            continue;
        }
        if (c == L'"')
            quoted = !quoted;
        token.data_[k++] = c;
    }
    // Cuts the buffer down to the k characters written, since dropped backslashes or a remainder
    // leave it too long.
    token = CharString(token.data_, k);
    // A single delimiter left at the end is dropped, so a loop that runs until the string is empty
    // gets no extra empty token.
    if (i + 1 < length_)
        *this = CharString(data_ + i, length_ - i);
    else
        deleteBuffer();
    return token;
}

CharString CharString::makeQuotedToken() const
{
    // Counting first gives the exact size: three characters with one quote among them need 3 + 1 +
    // 2 = 6.
    unsigned escapes = 0;
    for (unsigned i = 0; i < length_; ++i)
        if (data_[i] == L'"' || data_[i] == L'\\')
            ++escapes;
    CharString quoted;
    quoted.makeBuffer(length_ + escapes + 2);
    unsigned k = 0;
    quoted.data_[k++] = L'"';
    for (unsigned i = 0; i < length_; ++i) {
        if (data_[i] == L'"' || data_[i] == L'\\')
            quoted.data_[k++] = L'\\';
        quoted.data_[k++] = data_[i];
    }
    // Here k is the last index, as the buffer was sized for exactly this character.
    quoted.data_[k] = L'"';
    return quoted;
}

// Quotes only when a listed character occurs. An empty string contains none, so it comes back
// empty and without quotes.
CharString CharString::makeToken(const wchar_t* specials) const
{
    for (unsigned i = 0; i < length_; ++i)
        if (inList(data_[i], specials))
            return makeQuotedToken();
    return *this;
}

CharString CharString::makeToken() const
{
    return makeToken(L" \"'\\*?<>|");
}
