// CharString: wide text (one 32-bit code point per character) with tokens,
// quoting, numbers in text and ASCII case folding.
#ifndef FOUNDATION_CHAR_STRING_H
#define FOUNDATION_CHAR_STRING_H

#include "foundation/encoded_string.h"
#include "foundation/string_buffer.h"

class CharString : public StringBuffer<wchar_t> {
public:
    CharString() = default;
    CharString(const wchar_t* w);  // null gives an empty string
    CharString(wchar_t c, int n);  // n copies of c; none when n <= 0
    CharString(const wchar_t* p, unsigned n);
    CharString(const StringBuffer<wchar_t>& s, unsigned start);
    CharString(const StringBuffer<wchar_t>& s, unsigned start, unsigned count, wchar_t pad);
    CharString(const CharString& s);
    CharString(CharString&& s) noexcept;  // takes the buffer over; s is left empty
    ~CharString() override = default;

    CharString& operator=(const CharString& s);
    CharString& operator=(CharString&& s) noexcept;
    CharString& operator=(const wchar_t* w);
    CharString operator+(const CharString& s) const;
    CharString& operator+=(const CharString& s);
    bool operator==(const CharString& s) const;
    bool operator!=(const CharString& s) const;

    // The characters up to the first zero character, as UTF-8.
    EncodedString encoded() const;
    // Replaces the contents by the characters of the 8-bit text.
    CharString& loadFrom(const char* text, EncodedString::Encoding e);
    CharString& makeFromNumeric(unsigned long long v);
    CharString& makeFromNumeric(long long v);

    // A decimal number that fills the whole text (blanks and a sign may
    // precede it); false when there is none or it is out of range.
    bool asValue(unsigned int& v) const;
    bool asValue(int& v) const;
    bool asValue(long long& v) const;
    bool asValue(unsigned long long& v) const;
    // A 32-bit decimal number in upper-case hexadecimal digits, else a copy.
    CharString d2x() const;
    // The value of an environment variable (native text); empty when unset.
    CharString& getEnvVar(const char* name);
    CharString& getEnvVar(const CharString& name);
    CharString& getEnvVar(const wchar_t* name);

    bool isDigits() const;
    bool isBinaryDigits() const;
    bool isHexDigits() const;
    // ASCII letters only; other characters stay.
    CharString& upper();
    CharString& lower();
    // Leading positions where both agree; with exact 0 ASCII letters agree
    // in either case.
    unsigned matchLength(const CharString& other, int exact) const;
    CharString& stripLeading(wchar_t c);
    CharString& stripTrailing(wchar_t c);
    CharString& change(const CharString& from, const CharString& to, unsigned start);

    // Removes the first token and returns it; the string then begins with
    // the delimiter that ended the token.
    CharString firstToken(const wchar_t* delims);
    // The same, with double quotes (kept in the token) and backslash escapes
    // of double quote and backslash.
    CharString firstQuotedToken(const wchar_t* delims);
    CharString makeQuotedToken() const;
    // Quoted when any of the specials occurs in the text.
    CharString makeToken(const wchar_t* specials) const;
    CharString makeToken() const;
};

#endif
