/*
 * Character escapes and integer literals in expression text become values or target bytes, with a
 * shared table classifying the digits. convertString walks its text with the wide convertChar,
 * which passes escapes other than hexadecimal to the narrow one, and encodes each value in the
 * requested kind. readIntegralValue takes blanks, sign, prefix, digits and suffix in that order
 * and leaves the digits to the three readers. The convertChar functions report failure by
 * returning 0, the number readers by throwing InvalidOp.
 */
#include "evaluator/runtime/literal_conversion.h"

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/type_item.h"
#include "foundation/target_bytes.h"

// Classes are bit sets: '7' is octal, decimal and hexadecimal, '9' lacks octal. A byte that is no
// digit keeps class 0, which is what tells it from '0', since both have the value 0.
DigitConvert::DigitConvert() {
    for (unsigned i = 0; i < 256; ++i) {
        values_[i] = 0;
        classes_[i] = 0;
    }
    for (unsigned i = 0; i < 10; ++i) {
        values_['0' + i] = static_cast<unsigned char>(i);
        classes_['0' + i] = static_cast<unsigned char>(decimal | hexadecimal | (i < 8 ? octal : 0));
    }
    for (unsigned i = 0; i < 6; ++i) {
        values_['a' + i] = values_['A' + i] = static_cast<unsigned char>(10 + i);
        classes_['a' + i] = classes_['A' + i] = hexadecimal;
    }
}

// Allocated on first use and not deleted, so the table stays usable while static objects are being
// destroyed.
DigitConvert& DigitConvert::instance() {
    static DigitConvert* table = new DigitConvert;
    return *table;
}

// A false return leaves acc untouched and ends the caller's digit loop. The accumulation is modulo
// 2^64 in all three append methods.
bool DigitConvert::appendOct(unsigned char c, std::uint64_t& acc) const {
    if (!is(c, octal)) return false;
    acc = acc * 8u + values_[c];
    return true;
}

bool DigitConvert::appendDec(unsigned char c, std::uint64_t& acc) const {
    if (!is(c, decimal)) return false;
    acc = acc * 10u + values_[c];
    return true;
}

bool DigitConvert::appendHex(unsigned char c, std::uint64_t& acc) const {
    if (!is(c, hexadecimal)) return false;
    acc = acc * 16u + values_[c];
    return true;
}

unsigned char DigitConvert::convertHex(const unsigned char* p) const {
    // The second byte is read only when the first is a digit, so a text ending in a zero byte is
    // not overrun. "4A" gives 4 * 16 + 10 = 74.
    if (!is(p[0], hexadecimal) || !is(p[1], hexadecimal)) {
        throw InvalidOp(InvalidOp::RTRC_Other, "DigitConvert::convertHex", __LINE__);
    }
    return static_cast<unsigned char>(values_[p[0]] * 16u + values_[p[1]]);
}

namespace {

// The value of a simple escape letter, or -1.
int simpleEscape(unsigned char c) {
    switch (c) {
        case '"': return 34;
        case '\'': return 39;
        case '?': return 63;
        case '\\': return 92;
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return -1;
    }
}

// Hexadecimal digits from s[from] on within n bytes into acc; the count taken.
unsigned hexDigits(const char* s, unsigned from, unsigned n, std::uint64_t& acc) {
    const DigitConvert& d = DigitConvert::instance();
    unsigned taken = 0;
    while (from + taken < n && d.appendHex(static_cast<unsigned char>(s[from + taken]), acc)) ++taken;
    return taken;
}

std::uint64_t wideValue(wchar_t w) {
    // Going through the signed type extends the sign of a negative wchar_t to all 64 bits.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(w));
}

// The caller passes its own __LINE__, so the exception tells which check failed.
[[noreturn]] void parserError(unsigned line) {
    throw InvalidOp(InvalidOp::RTRC_ParserError, "readIntegralValue", line);
}

// Leaves p on the first character not taken, where readIntegralValue looks for a suffix. At least
// one digit is required, so "0x" followed by nothing or by "g" throws.
std::uint64_t readDigits(const char*& p, const char* end, DigitConvert::Class k, const char* where) {
    if (p >= end) throw InvalidOp(InvalidOp::RTRC_ParserError, where, __LINE__);
    const DigitConvert& d = DigitConvert::instance();
    std::uint64_t acc = 0;
    const char* start = p;
    while (p < end && *p != '\0') {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool taken = k == DigitConvert::octal     ? d.appendOct(c, acc)
                           : k == DigitConvert::decimal ? d.appendDec(c, acc)
                                                        : d.appendHex(c, acc);
        if (!taken) break;
        ++p;
    }
    if (p == start) throw InvalidOp(InvalidOp::RTRC_ParserError, where, __LINE__);
    return acc;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// Returns the number of bytes consumed, or 0 with c unset when there is no input, a leading zero
// byte, a multibyte character or an unfinished escape.
int convertChar(const char* s, unsigned n, unsigned char& c) {
    if (n == 0 || s == nullptr || s[0] == '\0') return 0;
    // A multibyte character does not fit in c. mblen gives -1 for an invalid sequence, whose first
    // byte is then taken as it stands.
    if (std::mblen(s, n) > 1) return 0;
    if (s[0] != '\\') {
        c = static_cast<unsigned char>(s[0]);
        return 1;
    }
    if (n == 1) return 0;
    const unsigned char e = static_cast<unsigned char>(s[1]);
    const int simple = simpleEscape(e);
    if (simple >= 0) {
        c = static_cast<unsigned char>(simple);
        return 2;
    }
    const DigitConvert& d = DigitConvert::instance();
    if (d.is(e, DigitConvert::octal)) {
        std::uint64_t acc = 0;
        unsigned taken = 0;
        while (taken < 3 && 1 + taken < n && d.appendOct(static_cast<unsigned char>(s[1 + taken]), acc)) ++taken;
        // At most three digits are taken and the low 8 bits kept: \101 gives 65 and uses four
        // bytes, \400 gives 0.
        c = static_cast<unsigned char>(acc);
        return static_cast<int>(1 + taken);
    }
    if (e == 'x') {
        if (n <= 2) return 0;
        std::uint64_t acc = 0;
        // All the hexadecimal digits that follow are taken, not just two, and the low byte is
        // kept: \x141 gives 0x41 and uses five bytes.
        const unsigned taken = hexDigits(s, 2, n, acc);
        c = static_cast<unsigned char>(acc);
        return static_cast<int>(2 + taken);
    }
    // An escape letter with no meaning of its own stands for itself, so \q gives 'q'.
    c = e;
    return 2;
}

int convertChar(const char* s, unsigned n, std::uint64_t& w) {
    if (n == 0 || s == nullptr || s[0] == '\0') return 0;
    // Both multibyte characters and invalid sequences come here, and mbtowc tells them apart. An
    // invalid byte is thus refused, where the narrow version would take it.
    if (std::mblen(s, n) != 1) {
        wchar_t wc = 0;
        const int used = std::mbtowc(&wc, s, n);
        if (used < 1) return 0;
        w = wideValue(wc);
        return used;
    }
    if (s[0] != '\\') {
        wchar_t wc = 0;
        if (std::mbtowc(&wc, s, 1) != 1) return 0;
        w = wideValue(wc);
        return 1;
    }
    // Handled here because the narrow version would cut the value to a byte: \x263A must give
    // 0x263A, not 0x3A. Without any digit the escape is refused.
    if (n >= 2 && s[1] == 'x') {
        std::uint64_t acc = 0;
        const unsigned taken = hexDigits(s, 2, n, acc);
        if (taken == 0) return 0;
        w = acc;
        return static_cast<int>(2 + taken);
    }
    unsigned char c = 0;
    const int used = convertChar(s, n, c);
    if (used > 0) w = c;
    return used;
}

ByteString convertString(const ByteString& text, WCHAR_TYPE kind) {
    std::string out;
    const char* s = reinterpret_cast<const char*>(static_cast<const unsigned char*>(text));
    unsigned left = text.length();
    while (left > 0) {
        std::uint64_t w = 0;
        const int used = convertChar(s, left, w);
        // Input that cannot be converted costs one byte and the walk goes on, so bad text shortens
        // the result instead of raising an error.
        if (used <= 0) {
            if (SVC::tracing()) {
                SVC::fTrace("convertString", __LINE__, "Invalid character detected in string; character value = 0x%x",
                            static_cast<unsigned>(static_cast<unsigned char>(*s)));
            }
            ++s;
            --left;
            continue;
        }
        unsigned char bytes[8];
        switch (kind) {
            case WCHAR_MULTIBYTE: {
                char mb[MB_LEN_MAX];
                // Resets the shift state, so that each character is encoded independently of the
                // one before.
                std::wctomb(nullptr, 0);
                const int n = std::wctomb(mb, static_cast<wchar_t>(w));
                if (n > 0) {
                    out.append(mb, static_cast<unsigned>(n));
                } else {
                    // A value the locale cannot encode is kept as its low byte.
                    out.push_back(static_cast<char>(w & 0xFF));
                }
                break;
            }
            case WCHAR_FOUR_BYTES:
                target_bytes::writeU32(bytes, static_cast<std::uint32_t>(w));
                out.append(reinterpret_cast<const char*>(bytes), 4);
                break;
            case WCHAR_DEBUGGEE: {
                // The width is that of the debuggee's wide character type, not the host's wchar_t.
                // With any width but 2, 4 or 8 the character is consumed and adds nothing.
                const unsigned width = TypeItem::wcharType()->typeSize();
                if (width == 2 || width == 4 || width == 8) {
                    target_bytes::writeUnsigned(bytes, width, w);
                    out.append(reinterpret_cast<const char*>(bytes), width);
                }
                break;
            }
        }
        s += used;
        left -= static_cast<unsigned>(used);
    }
    return ByteString(out.data(), static_cast<unsigned>(out.size()));
}

std::uint64_t readDecValue(const char*& p, const char* end) {
    return readDigits(p, end, DigitConvert::decimal, "readDecValue");
}

std::uint64_t readHexValue(const char*& p, const char* end) {
    return readDigits(p, end, DigitConvert::hexadecimal, "readHexValue");
}

std::uint64_t readOctValue(const char*& p, const char* end) {
    return readDigits(p, end, DigitConvert::octal, "readOctValue");
}

// Returns the value as a 64-bit pattern, with signedness and byte size in isSigned and size.
// "0x1Ful" gives 31, isSigned 0 and size 4 in a 32-bit context, 8 otherwise.
std::uint64_t readIntegralValue(const char* text, int length, int& isSigned, int& size) {
    if (text == nullptr || length <= 0) parserError(__LINE__);
    const char* p = text;
    const char* end = text + length;
    while (p < end && blank(*p)) ++p;
    if (p == end) parserError(__LINE__);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // A plus may follow a minus, so "-+5" is -5. "+-5" throws, because the decimal reader then
    // meets the minus.
    if (p < end && *p == '+') ++p;
    while (p < end && blank(*p)) ++p;
    if (p == end) parserError(__LINE__);
    isSigned = 1;
    size = 0;
    std::uint64_t magnitude = 0;
    if (*p != '0') {
        magnitude = readDecValue(p, end);
    } else if (p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        magnitude = readHexValue(p, end);
    } else {
        // A lone "0" is read here as an octal digit. "09" stops after the 0, and the suffix loop
        // rejects the 9.
        magnitude = readOctValue(p, end);
    }
    const HandleState* handle = HandleState::current();
    const bool context32 = handle == nullptr || handle->_addr32 != 0;
    for (; p < end && !blank(*p); ++p) {
        if (*p == 'u' || *p == 'U') {
            isSigned = 0;
        } else if (*p == 'l' || *p == 'L') {
            // In a 32-bit context each L adds 4 bytes up to 8, so "5L" has size 4 and "5LL" size
            // 8. In a 64-bit context a single L already means 8.
            size = context32 ? (size + 4 > 8 ? 8 : size + 4) : 8;
        } else {
            parserError(__LINE__);
        }
    }
    while (p < end && blank(*p)) ++p;
    if (p != end) parserError(__LINE__);
    // Size 0 means no L was seen, so the size follows from the magnitude, taken before the minus
    // is applied: 5000000000 gets 8.
    if (size == 0) {
        if (magnitude >= (std::uint64_t(1) << 32)) {
            size = 8;
        } else {
            size = magnitude <= (isSigned ? 2147483646u : 4294967294u) ? 4 : 8;
        }
    } else if (size == 4 && magnitude >= (isSigned ? 2147483648u : 4294967296u)) {
        // A single L in a 32-bit context fixes the size at 4, so a magnitude that does not fit is
        // an error, not a reason to widen: "4294967296UL" throws.
        parserError(__LINE__);
    }
    // Unsigned subtraction gives the two's complement in all 64 bits, whatever size says: "-1"
    // returns all ones even with size 4.
    return negative ? 0 - magnitude : magnitude;
}
