/*
 * Converts text between a code page and UTF-8 with iconv, and between UTF-8 and 32-bit wide text
 * by its own bit arithmetic. UTF8Converter keeps one handle for each direction; its two convert
 * methods run convertBytes() under that handle's lock, or an ASCII substitute when the handle is
 * closed. iconvDebug() runs the same loop on a handle the caller owns, which convertFromCP() opens
 * and closes within one call. Converted text is taken from a terminated area up to its first zero
 * byte.
 */
#include "foundation/code_page.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <memory>

namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

// The conversion loop behind iconvDebug. The handle starts from its initial
// state and is brought back to it at the end. *complete (when given) tells
// whether all input was used before the output area ran out.
size_t convertBytes(iconv_t cd, const char* in, size_t inLen, char* out, size_t outSize,
                    bool* complete)
{
    if (complete)
        *complete = inLen == 0;
    if (outSize == 0)
        return 0;
    char* inPtr = const_cast<char*>(in);  // iconv does not write the input
    size_t inLeft = inLen;
    char* outPtr = out;
    size_t outLeft = outSize - 1;  // the terminator always fits
    // A run that ended on a full area skips the closing reset below, so each run has to clear
    // leftover shift state itself.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool full = false;
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        // The room is tested as well as errno, because the "?" written below needs one byte.
        if (errno == E2BIG || outLeft == 0) {
            full = true;
            break;
        }
        // A byte that cannot be converted, or a sequence cut off at the end.
        *outPtr++ = '?';
        --outLeft;
        ++inPtr;
        --inLeft;
    }
    if (!full && iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
        full = true;  // no room for the sequence that ends a shift state
    *outPtr = '\0';
    if (complete)
        *complete = !full && inLeft == 0;
    return static_cast<size_t>(outPtr - out);
}

ByteString upToFirstZero(const char* area)
{
    return ByteString(area, static_cast<unsigned>(std::strlen(area)));
}

}  // namespace

size_t iconvDebug(iconv_t cd, const char* in, size_t inLen, char* out, size_t outSize)
{
    return convertBytes(cd, in, inLen, out, outSize, nullptr);
}

UTF8Converter* UTF8Converter::instance()
{
    static UTF8Converter* const converter = new UTF8Converter();
    return converter;
}

// The code set is read once, on the first call of instance(), so a setlocale() made later does not
// change the converter. An environment name that fails to open in either direction falls through
// to the locale's.
UTF8Converter::UTF8Converter() : toNative(kClosed), toUTF8(kClosed)
{
    const char* name = std::getenv("VXR_DBG_CODEPAGE");
    if (name && *name && open(name))
        return;
    open(nl_langinfo(CODESET));
}

UTF8Converter::UTF8Converter(const char* codePageName) : toNative(kClosed), toUTF8(kClosed)
{
    open(codePageName ? codePageName : "");
}

UTF8Converter::~UTF8Converter() { close(); }

// iconv_open takes the target first and the source second. Either handle may stay closed while the
// other is open, so each convert method tests its own.
bool UTF8Converter::open(const char* name)
{
    close();
    codePage = name;
    toNative = iconv_open(name, "UTF-8");
    toUTF8 = iconv_open("UTF-8", name);
    return toNative != kClosed && toUTF8 != kClosed;
}

void UTF8Converter::close()
{
    if (toNative != kClosed)
        iconv_close(toNative);
    if (toUTF8 != kClosed)
        iconv_close(toUTF8);
    toNative = kClosed;
    toUTF8 = kClosed;
}

ByteString UTF8Converter::convertFromUTF8(const char* p, unsigned n) const
{
    if (n == 0)
        return ByteString();
    if (toNative == kClosed) {
        // ASCII stands in for the code page: one "?" per non-ASCII character.
        std::unique_ptr<char[]> area(new char[n + 1]);
        unsigned k = 0;
        // A UTF-8 lead byte gives the "?" and its continuation bytes are dropped: C3 A9 becomes a
        // single "?".
        for (unsigned i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(p[i]);
            if (b < 0x80)
                area[k++] = static_cast<char>(b);
            else if ((b & 0xC0) == 0xC0)
                area[k++] = '?';
        }
        area[k] = '\0';
        return upToFirstZero(area.get());
    }
    // A code page can need more bytes than UTF-8 for the same text: start
    // with n + 1 bytes and widen the area while the output does not fit.
    size_t size = static_cast<size_t>(n) + 1;
    // The cap ends the retries, and text that still does not fit is then cut. For n = 10 the sizes
    // tried are 11, 44 and 176, each time converting again from the start of p.
    const size_t largest = 16 * static_cast<size_t>(n) + 16;
    for (;;) {
        std::unique_ptr<char[]> area(new char[size]);
        bool complete;
        {
            // Held for the whole run, since the handle's shift state must not mix with another
            // thread's text.
            CUL_Section_Hold guard(toNativeLock);
            convertBytes(toNative, p, n, area.get(), size, &complete);
        }
        if (complete || size >= largest)
            return upToFirstZero(area.get());
        size = size * 4 < largest ? size * 4 : largest;
    }
}

ByteString UTF8Converter::convertToUTF8(const char* p, unsigned n) const
{
    if (n == 0)
        return ByteString();
    // Six bytes for each input byte plus the terminator; this area is allocated once and not
    // widened.
    const size_t size = 6 * static_cast<size_t>(n) + 1;
    std::unique_ptr<char[]> area(new char[size]);
    if (toUTF8 == kClosed) {
        unsigned k = 0;
        for (unsigned i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(p[i]);
            area[k++] = b < 0x80 ? static_cast<char>(b) : '?';
        }
        area[k] = '\0';
    } else {
        CUL_Section_Hold guard(toUTF8Lock);
        convertBytes(toUTF8, p, n, area.get(), size, nullptr);
    }
    return upToFirstZero(area.get());
}

unsigned UnicodeUtilities::utf8toUnicode(const char* in, wchar_t* out, unsigned outCount)
{
    if (outCount == 0)
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in ? in : "");
    unsigned k = 0;
    while (*s) {
        // One place is kept for the terminator. When 0 is returned here, out holds a partial text
        // without a terminator.
        if (k >= outCount - 1)
            return 0;
        unsigned char lead = *s;
        unsigned follow;
        unsigned long value;
        if (lead < 0x80) {
            out[k++] = static_cast<wchar_t>(lead);
            ++s;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3;
            value = lead & 0x07;
        } else if ((lead & 0xFC) == 0xF8) {
            follow = 4;
            value = lead & 0x03;
        } else if ((lead & 0xFE) == 0xFC) {
            follow = 5;
            value = lead & 0x01;
        } else {
            out[k++] = L'.';
            ++s;
            continue;
        }
        // Each continuation byte adds six bits: E2 82 AC starts with value 2, then 2 * 64 + 2 =
        // 0x82, then 0x82 * 64 + 0x2C = 0x20AC.
        unsigned i = 1;
        // The terminator is no continuation byte, so this never reads past it.
        for (; i <= follow && (s[i] & 0xC0) == 0x80; ++i)
            value = value * 64 + (s[i] & 0x3F);
        // Only the lead byte is given up, so the byte that broke the sequence is decoded afresh:
        // E2 41 gives ".A".
        if (i <= follow) {
            out[k++] = L'.';
            ++s;
        } else {
            out[k++] = static_cast<wchar_t>(value);
            s += follow + 1;
        }
    }
    out[k++] = L'\0';
    return k;
}

unsigned UnicodeUtilities::unicodeToUTF8(const wchar_t* in, char* out, unsigned outSize)
{
    if (outSize == 0)
        return 0;
    unsigned k = 0;
    for (const wchar_t* w = in ? in : L""; *w; ++w) {
        // Going through unsigned int keeps a negative character at 32 bits, so the test of bit 31
        // finds it.
        const unsigned long v = static_cast<unsigned long>(static_cast<unsigned int>(*w));
        if (v & 0x80000000UL)
            continue;
        unsigned count;
        unsigned char lead;
        if (v < 0x80) {
            count = 1;
            lead = 0x00;
        } else if (v < 0x800) {
            count = 2;
            lead = 0xC0;
        } else if (v < 0x10000) {
            count = 3;
            lead = 0xE0;
        } else if (v < 0x200000) {
            count = 4;
            lead = 0xF0;
        } else if (v < 0x4000000) {
            count = 5;
            lead = 0xF8;
        } else {
            count = 6;
            lead = 0xFC;
        }
        if (k + count > outSize - 1)
            return 0;
        // Fills from the last byte back, six bits at a time: 0x20AC with count 3 gives AC, then
        // 82, and the lead becomes E0 | 2 = E2.
        for (unsigned i = count - 1; i > 0; --i)
            out[k + i] = static_cast<char>(0x80 | ((v >> (6 * (count - 1 - i))) & 0x3F));
        out[k] = static_cast<char>(lead | (v >> (6 * (count - 1))));
        k += count;
    }
    out[k++] = '\0';
    return k;
}

// Null or empty arguments and a code page unknown to iconv fall back to reading the text as
// native. The handle belongs to this call alone, so no lock is needed.
EncodedString UnicodeUtilities::convertFromCP(const char* text, const char* codePage)
{
    if (!text || !*text || !codePage || !*codePage)
        return EncodedString(text, EncodedString::kNative);
    if (std::strcmp(codePage, "UTF-8") == 0)
        return EncodedString(text, EncodedString::kUTF8);
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == kClosed)
        return EncodedString(text, EncodedString::kNative);
    const size_t n = std::strlen(text);
    const size_t size = 6 * n + 1;
    std::unique_ptr<char[]> area(new char[size]);
    iconvDebug(cd, text, n, area.get(), size);
    iconv_close(cd);
    return EncodedString(area.get(), EncodedString::kUTF8);
}
