// Conversions between the native code page and UTF-8 (iconv), and between
// UTF-8 and wide text.
#ifndef FOUNDATION_CODE_PAGE_H
#define FOUNDATION_CODE_PAGE_H

#include <cstddef>
#include <iconv.h>
#include <string>

#include "foundation/byte_string.h"
#include "foundation/critical_section.h"
#include "foundation/encoded_string.h"

// Converts between UTF-8 and one code page. The process-wide converter uses
// the native code page: VXR_DBG_CODEPAGE, else the locale's code set. Each
// iconv handle keeps conversion state and is used under its own lock.
class UTF8Converter {
public:
    static UTF8Converter* instance();

    // Handles for the named code page only; a name iconv does not know
    // leaves them closed, which selects the ASCII fallbacks.
    explicit UTF8Converter(const char* codePageName);
    ~UTF8Converter();
    UTF8Converter(const UTF8Converter&) = delete;
    UTF8Converter& operator=(const UTF8Converter&) = delete;

    ByteString convertFromUTF8(const char* p, unsigned n) const;
    ByteString convertToUTF8(const char* p, unsigned n) const;
    const char* codePageName() const { return codePage.c_str(); }

private:
    UTF8Converter();
    bool open(const char* name);
    void close();

    iconv_t toNative;
    iconv_t toUTF8;
    std::string codePage;  // kept as a copy: the locale's text may change
    mutable UNIX_Critical_Section toNativeLock;
    mutable UNIX_Critical_Section toUTF8Lock;
};

class UnicodeUtilities {
public:
    // Decodes terminated UTF-8 into at most outCount wide characters,
    // terminator included; a byte that starts no complete sequence becomes
    // '.'. Returns the count written, terminator included, or 0 when they
    // do not fit.
    static unsigned utf8toUnicode(const char* in, wchar_t* out, unsigned outCount);
    // Encodes terminated wide text into at most outSize bytes, terminator
    // included; negative values are skipped. Returns the count of bytes
    // written, terminator included, or 0 when they do not fit.
    static unsigned unicodeToUTF8(const wchar_t* in, char* out, unsigned outSize);
    static EncodedString convertFromCP(const char* text, const char* codePage);
};

// Converts inLen bytes with cd into out (outSize bytes, terminator included).
// A byte that cannot be converted becomes "?"; the conversion stops when the
// output area is full. Returns the bytes written, terminator not counted.
size_t iconvDebug(iconv_t cd, const char* in, size_t inLen, char* out, size_t outSize);

#endif
