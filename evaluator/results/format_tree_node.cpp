// The value texts of result-tree nodes.
#include "evaluator/results/format_tree_node.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "foundation/encoded_string.h"
#include "foundation/target_bytes.h"

namespace {

// Turns the bytes behind a result-tree node into C-like text in a requested representation.
// FormatValue() loads the node if needed and calls format(), which chooses a path by data type:
// predefined number, bit field, enumeration or address. Bit fields and enumerations end in the
// same number formatters as plain primitives. A helper that cannot serve a representation throws
// InvalidOp, which FormatValue() turns into status 41.
const char* const kFormat = "ByteString FormatTreeNode::format(int) const";

// The longest string read from the debuggee for the String form.
const unsigned kStringBytes = 2000;

ByteString text(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the length the whole text would need, so a result of 128 or more is cut to the
// 127 characters stored. A negative result gives an empty string.
std::string printed(const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1 : 0);
}

// Being noreturn, it lets the formatters end in this call without a return value.
[[noreturn]] void badFormat(unsigned line) {
    throw InvalidOp(InvalidOp::RTRC_InvalidFormat, "FormatTreeNode::format", line);
}

// Wide text to the engine's native encoding.
ByteString native(const std::wstring& w) { return EncodedString(w.c_str()).convertToNative(); }

std::string narrow(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// The escape of a character value into buffer (at least 5 wide characters).
void escape(unsigned long long c, wchar_t* buffer) {
    // Indexed by character values 0 to 13. The null entries, 0 to 6, have no letter escape and go
    // on to the hexadecimal form.
    static const char* const table[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        "\\a",   "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r"};
    const char* fixed = nullptr;
    if (c < 14) fixed = table[c];
    if (c == 34) fixed = "\\\"";
    if (c == 39) fixed = "\\'";
    if (c == 63) fixed = "\\?";
    if (c == 92) fixed = "\\\\";
    if (fixed != nullptr) {
        std::size_t i = 0;
        for (; fixed[i] != '\0'; ++i) buffer[i] = static_cast<wchar_t>(fixed[i]);
        buffer[i] = L'\0';
    } else if (c < 32) {
        // Two digits are enough below 32: 27 takes digits[1] and digits[11], giving \x1b.
        static const char digits[] = "0123456789abcdef";
        buffer[0] = L'\\';
        buffer[1] = L'x';
        buffer[2] = static_cast<wchar_t>(digits[c >> 4]);
        buffer[3] = static_cast<wchar_t>(digits[c & 15]);
        buffer[4] = L'\0';
    } else {
        buffer[0] = static_cast<wchar_t>(static_cast<std::uint32_t>(c));
        buffer[1] = L'\0';
    }
}

bool isHexEscape(const wchar_t* chunk) { return chunk[0] == L'\\' && chunk[1] == L'x'; }
bool isHexDigit(unsigned long long c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string character(const wchar_t* escaped, bool wide) {
    std::wstring w = wide ? L"L'" : L"'";
    w += escaped;
    w += L"'";
    return narrow(native(w));
}

std::string boolean(unsigned long long value) {
    if (value == 0) return "false";
    if (value == 1) return "true";
    return printed("?? /* %u */", static_cast<unsigned>(value));
}

// Shared by the S and U formatters. The value arrives twice: value keeps its sign for the decimal
// form, hexValue is the unsigned pattern at the type's own width for the other forms. A signed
// char of -1 thus gives -1 in decimal but 0xff in hexadecimal. A representation outside the switch
// ends in badFormat().
template <class T>
ByteString integer(T value, int rep, const char* decimal, const char* hex, unsigned long long hexValue, int charWidth,
                   bool hasBoolean) {
    switch (rep) {
        case 1: return text(printed(hex, hexValue));
        case 2: return text(printed(decimal, value));
        case 5: {
            const unsigned long long bits = hexValue;
            if (charWidth == 1) return text(character(FormatTreeNode::formatSBCSchar(static_cast<unsigned char>(bits)), false));
            return text(character(FormatTreeNode::formatDBCSchar(bits), true));
        }
        case 17:
            if (hasBoolean) return text(boolean(hexValue));
            break;
        default: break;
    }
    badFormat(__LINE__);
}

// Goes through an integer in target byte order and memcpy, so the bytes need no double alignment.
double doubleAt(const unsigned char* p) {
    const std::uint64_t bits = target_bytes::readU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float floatAt(const unsigned char* p) {
    const std::uint32_t bits = target_bytes::readU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Allocated once and never destroyed, so text handed out by FormatValue() stays readable even
// during static destruction.
ByteString& lastText() {
    static ByteString* kept = new ByteString();
    return *kept;
}

}  // namespace

// Loads from the result, then from the parent if the node is still not loaded. No value, or an
// InvalidOp from format(), gives 41 and an empty string. A missing data type is thrown to the
// caller, since that check stands before the try block.
unsigned short FormatTreeNode::FormatValue(int rep, StackItem& result, const char*& out) const {
    FormatTreeNode* self = const_cast<FormatTreeNode*>(this);
    if (!has(isLoaded)) {
        self->loadResult(result);
        if (!has(isLoaded) && parent_ != nullptr) self->loadFromParent();
    }
    if (!has(isLoaded)) {
        out = "";
        return 41;
    }
    if (type_.index().isEmpty()) {
        SVC::fTrace("FormatTreeNode::FormatValue", __LINE__, "Bad data type");
        throw InvalidOp(InvalidOp::RTRC_Other, "FormatTreeNode::FormatValue", __LINE__);
    }
    ByteString t;
    try {
        t = format(rep);
    } catch (const InvalidOp&) {
        out = "";
        return 41;
    }
    if (has(isRegisterVariable)) t = ByteString("(register) ", 11) + t;
    // The local text dies on return, so the pointer handed out is taken from the shared copy.
    lastText() = t;
    out = reinterpret_cast<const char*>(static_cast<const unsigned char*>(lastText()));
    if (out == nullptr) out = "";
    return 38;
}

unsigned FormatTreeNode::addressWidth() const {
    // An address the evaluator holds has the host's width.
    return has(inEvaluatorMemory) ? static_cast<unsigned>(sizeof(void*)) : TypeItem::pointerSize();
}

const unsigned char* FormatTreeNode::data(unsigned n) const {
    const unsigned char* p = evaluationBuffer();
    if (!fitsBuffer(p, n)) throw InvalidOp(InvalidOp::RTRC_Other, "FormatTreeNode::data", __LINE__);
    return p;
}

// Predefined types are tested first because they need no type entry. Pointers and arrays are both
// read as a stored address and differ only in where the target type comes from.
ByteString FormatTreeNode::format(int rep) const {
    setInternalRepresentation();
    const TypeItem* t = typeOfDataItem();
    const TYPE_ENTRY* entry = t->typeEntry();
    ByteString answer;
    if (t->predefinedOrUnresolved()) {
        answer = formatPrimitive(rep, t->index().code);
    } else if (t->index().isEmpty() || entry == nullptr) {
        badFormat(__LINE__);
    } else if (entry->NodeType == TE_BITSTRING) {
        answer = formatBitstring(rep);
    } else if (entry->NodeType == TE_ENUM) {
        answer = formatEnum(rep);
    } else if (entry->NodeType == TE_POINTER || entry->NodeType == TE_ARRAY) {
        const TypeItem target(entry->NodeType == TE_POINTER ? entry->pointer.type : entry->array.type);
        const unsigned n = addressWidth();
        DebuggeeAddress address(data(n), static_cast<int>(n));
        answer = formatAddress(address, rep, target);
    } else {
        SVC::fTrace(kFormat, __LINE__, "Cannot format type %d", static_cast<int>(entry->NodeType));
        badFormat(__LINE__);
    }
    if (SVC::tracing()) {
        const ByteString id = debugNodeIdentifier();
        SVC::fTrace(kFormat, __LINE__, "Formatted value of node %s is %s",
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(id)),
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(answer)));
    }
    return answer;
}

// The type number fixes how many bytes are read and which formatter gets them; numbers of equal
// size and signedness share one. A number that is neither listed nor a pointer gives an empty
// text, not an exception.
ByteString FormatTreeNode::formatPrimitive(int rep, unsigned int number) const {
    switch (number) {
        case 128: return formatS1(target_bytes::readS8(data(1)), rep);
        case 129: return formatS2(target_bytes::readS16(data(2)), rep);
        case 130: return formatS4(target_bytes::readS32(data(4)), rep);
        case 132: case 144: case 148: return formatU1(target_bytes::readU8(data(1)), rep);
        case 133: case 145: case 149: return formatU2(target_bytes::readU16(data(2)), rep);
        case 134: case 146: case 150: return formatU4(target_bytes::readU32(data(4)), rep);
        case 136: {
            float f = floatAt(data(4));
            return formatF(f, rep);
        }
        case 137: {
            double d = doubleAt(data(8));
            return formatD(d, rep);
        }
        case 138: return formatLD(data(TypeItem::predefinedSize(138)), rep);
        case 140: {
            const unsigned char* p = data(8);
            return formatComplexF(ComplexF{floatAt(p), floatAt(p + 4)}, rep);
        }
        case 141: {
            const unsigned char* p = data(16);
            return formatComplexD(ComplexD{doubleAt(p), doubleAt(p + 8)}, rep);
        }
        case 142: {
            // Each part is a long double of 16 bytes.
            const unsigned char* p = data(32);
            return formatComplexLD(ComplexLD{doubleAt(p), doubleAt(p + 16)}, rep);
        }
        case 155: return formatS8(target_bytes::readS64(data(8)), rep);
        case 156: case 157: return formatU8(target_bytes::readU64(data(8)), rep);
        default: break;
    }
    const TypeItem* t = typeOfDataItem();
    t->setTypeFlags();
    if (t->flags().isPointer) {
        const unsigned n = addressWidth();
        DebuggeeAddress address(data(n), static_cast<int>(n));
        // Clearing the pointer bit leaves the number of the type pointed to, which decides whether
        // the string form is possible.
        return formatAddress(address, rep, TypeItem(number & ~static_cast<unsigned>(TE_Primitive::kPointer)));
    }
    return ByteString();
}

// Cuts the field out of a 32-bit word, its offset counted from the most significant bit, and
// formats it as the smallest integer that holds its width. A 12-bit field thus gets four
// hexadecimal digits.
ByteString FormatTreeNode::formatBitstring(int rep) const {
    const TYPE_ENTRY* entry = typeOfDataItem()->typeEntry();
    if (entry == nullptr || entry->NodeType != TE_BITSTRING)
        throw InvalidOp(InvalidOp::RTRC_Other, "FormatTreeNode::formatBitstring", __LINE__);
    const unsigned w = entry->bitstring.numBits.low, o = entry->bitstring.offset;
    // These limits keep the shifts below defined: with w at least 1, neither the offset nor 32 - w
    // can reach 32.
    if (w < 1 || w > 32 || w + o > 32)
        throw InvalidOp(InvalidOp::RTRC_NotSupported, "FormatTreeNode::formatBitstring", __LINE__);
    // The field's bytes, the rest of the word zero: the word may reach past
    // the holder's data.
    const unsigned needed = (w + o + 7) / 8;
    const unsigned char* p = data(needed);
    unsigned char word[4] = {};
    const unsigned char* end = evaluationBufferEnd();
    // data() checked the needed bytes only, so the copy stops at the holder's end or after four
    // bytes.
    const std::size_t present = static_cast<std::size_t>(end - p) < 4 ? static_cast<std::size_t>(end - p) : 4;
    std::memcpy(word, p, present);
    const std::uint32_t x = target_bytes::readU32(word);
    // The left shift drops the bits before the field, the right shift those after it. With w = 3,
    // o = 2 and x = 0x28000000, they give 0xA0000000 and then 5.
    std::uint32_t u = (x << o) >> (32 - w);
    // A one-bit field counts as unsigned whatever its flag says, so a set bit shows as 1, not -1.
    const bool isSigned = w > 1 && (entry->bitstring.flags & TNbitstring::kSigned) != 0;
    // Extends the sign: 5 in three bits has its top bit set, and adding the bits 0xFFFFFFF8 gives
    // -3. A 32-bit field needs no extension, and shifting by 32 would be undefined.
    if (isSigned && (u >> (w - 1)) != 0 && w < 32) u |= ~0u << w;
    if (w <= 8)
        return isSigned ? formatS1(static_cast<signed char>(u), rep) : formatU1(static_cast<unsigned char>(u), rep);
    if (w <= 16)
        return isSigned ? formatS2(static_cast<short>(u), rep) : formatU2(static_cast<unsigned short>(u), rep);
    return isSigned ? formatS4(static_cast<int>(u), rep) : formatU4(u, rep);
}

ByteString FormatTreeNode::formatEnum(int rep) const {
    const TYPE_ENTRY* entry = typeOfDataItem()->typeEntry();
    if (entry == nullptr || entry->NodeType != TE_ENUM || entry->enumType.type.table != nullptr)
        throw InvalidOp(InvalidOp::RTRC_Other, "FormatTreeNode::formatEnum", __LINE__);
    const unsigned number = entry->enumType.type.code;
    ByteString answer = formatPrimitive(rep, number);
    unsigned width = 0;
    switch (number) {
        case 128: case 132: case 144: case 148: width = 1; break;
        case 129: case 133: case 145: case 149: width = 2; break;
        case 130: case 134: case 146: width = 4; break;
        case 155: case 156: case 157: width = 8; break;
        default: return answer;
    }
    const std::uint64_t value = target_bytes::readUnsigned(data(width), width);
    const TYPE_ENTRY* list = TypeItem::rawEntry(entry->enumType.ndxList);
    if (list == nullptr || list->NodeType != TE_LIST || list->list.kind != TNlist::kIndexList) return answer;
    unsigned guard = 0;
    // The counter ends the walk after 1000000 entries, even if the list loops back on itself.
    for (const TN_INDEXLIST* e = list->list.first.indexes; e != nullptr && guard < 1000000; e = e->next, ++guard) {
        // The value comes in two 32-bit halves: high 1 and low 2 make 0x100000002. The first match
        // wins when names share a value.
        const std::uint64_t v = (static_cast<std::uint64_t>(e->valueHigh) << 32) | e->value.low;
        if (v != value) continue;
        const char* name = e->name != nullptr ? e->name : "";
        return answer + ByteString("  /* ", 5, name, static_cast<unsigned>(std::strlen(name)), " */", 3);
    }
    return answer;
}

// Hexadecimal is padded to two digits per address byte: 0x1000 in four bytes gives 0x00001000, and
// 4096 in decimal.
ByteString FormatTreeNode::formatAddress(DebuggeeAddress& address, int rep) const {
    const int digits = static_cast<int>(address.bytes()) * 2;
    if (rep == 9) return text(printed("0x%*.*llx", digits, digits, address.addr()));
    if (rep == 10) return text(printed("%llu", address.addr()));
    badFormat(__LINE__);
}

// Adds the string form for pointers to characters. The plain address forms are handled first, so
// they work for any target, while the string form refuses targets other than the four character
// types below. A null address gives NULL instead of a read.
ByteString FormatTreeNode::formatAddress(DebuggeeAddress& address, int rep, const TypeItem& target) const {
    if (rep == 9 || rep == 10) return formatAddress(address, rep);
    if (rep != 6) badFormat(__LINE__);
    target.typeEntry();
    const bool predefined = target.index().isPredefined();
    const unsigned number = target.index().code;
    const bool narrowChars = predefined && (number == 128 || number == 132);
    const bool wideChars = predefined && (number == 149 || number == 150);
    if (!narrowChars && !wideChars) badFormat(__LINE__);
    const unsigned size = wideChars ? target.typeSize() : 1u;
    // The address is a host pointer here, so the text is used in place with the length the node
    // reports, not searched for a terminator.
    if (has(inEvaluatorMemory)) {
        const void* p = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address.addr()));
        if (p == nullptr) return ByteString("NULL", 4);
        const unsigned length = dataLength();
        return narrowChars ? formatString(static_cast<const char*>(p), length) : formatWchar(p, size, length);
    }
    if (address.addr() == 0) return ByteString("NULL", 4);
    // Room for the terminators after the bytes read.
    std::vector<unsigned char> buffer(kStringBytes + 16, 0);
    // A short read is accepted, since a string may end just before unreadable memory; only zero
    // bytes count as failure.
    const unsigned got = SVC::Expr2ReadMemory(context_start(), address.eeAddr(), kStringBytes, buffer.data());
    if (got == 0) throw InvalidOp(InvalidOp::RTRC_ReadMemoryFailed, "FormatTreeNode::formatAddress", __LINE__);
    const unsigned n = got < kStringBytes ? got : kStringBytes;
    if (narrowChars) {
        // Keeps strlen inside the buffer when no terminator was read; the spare bytes make index
        // 2000 valid.
        buffer[n] = 0;
        const char* s = reinterpret_cast<const char*>(buffer.data());
        return formatString(s, static_cast<unsigned>(std::strlen(s)));
    }
    unsigned bytes = 0;
    // Stops at the first character whose bytes are all zero. For size 2 and bytes 00 41 00 00 it
    // ends with bytes at 2; the single zero in 00 41 does not stop it.
    while (bytes + size <= n) {
        bool zero = true;
        for (unsigned i = 0; i < size; ++i) zero = zero && buffer[bytes + i] == 0;
        if (zero) break;
        bytes += size;
    }
    return formatWchar(buffer.data(), size, bytes);
}

ByteString FormatTreeNode::formatS1(signed char value, int rep) {
    return integer(static_cast<int>(value), rep, "%d", "0x%2.2llx", static_cast<unsigned char>(value), 1, true);
}
ByteString FormatTreeNode::formatU1(unsigned char value, int rep) {
    return integer(static_cast<unsigned>(value), rep, "%u", "0x%2.2llx", value, 1, true);
}
ByteString FormatTreeNode::formatS2(short value, int rep) {
    return integer(static_cast<int>(value), rep, "%hd", "0x%4.4llx", static_cast<unsigned short>(value), 2, true);
}
ByteString FormatTreeNode::formatU2(unsigned short value, int rep) {
    return integer(static_cast<unsigned>(value), rep, "%u", "0x%4.4llx", value, 2, true);
}
ByteString FormatTreeNode::formatS4(int value, int rep) {
    return integer(value, rep, "%d", "0x%8.8llx", static_cast<unsigned>(value), 4, true);
}
ByteString FormatTreeNode::formatU4(unsigned int value, int rep) {
    return integer(value, rep, "%u", "0x%8.8llx", value, 4, true);
}
ByteString FormatTreeNode::formatS8(long long value, int rep) {
    return integer(value, rep, "%lld", "0x%16.16llx", static_cast<unsigned long long>(value), 8, true);
}
// Passes false for hasBoolean, so representation 17 is refused here, unlike in the other integer
// formatters.
ByteString FormatTreeNode::formatU8(unsigned long long value, int rep) {
    return integer(value, rep, "%llu", "0x%16.16llx", value, 8, false);
}

// The bits are written back in target byte order, so the hexadecimal form shows them as the
// debuggee stores them.
ByteString FormatTreeNode::formatF(float& value, int rep) {
    unsigned char bytes[4];
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    target_bytes::writeU32(bytes, bits);
    if (rep == 1) return formatFloatAsHex(4, bytes);
    if (rep == 8) return formatFloatAsFloat(7, value);
    badFormat(__LINE__);
}

ByteString FormatTreeNode::formatD(double& value, int rep) {
    unsigned char bytes[8];
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    target_bytes::writeU64(bytes, bits);
    if (rep == 1) return formatFloatAsHex(8, bytes);
    if (rep == 8) return formatFloatAsFloat(16, value);
    badFormat(__LINE__);
}

// Takes raw bytes: the hexadecimal form shows all of them, the floating-point form is built from
// the first double.
ByteString FormatTreeNode::formatLD(const void* bytes, int rep) {
    if (rep == 1) return formatFloatAsHex(static_cast<int>(TypeItem::predefinedSize(138)), bytes);
    if (rep == 8) return formatFloatAsFloat(16, doubleAt(static_cast<const unsigned char*>(bytes)));
    badFormat(__LINE__);
}

namespace {
// Complex values have the floating-point form only. Parts 1.5 and 2 give 1.5 + 2.0 * __I.
template <class C>
ByteString complexText(const C& value, int rep, int digits) {
    if (rep != 8) badFormat(__LINE__);
    return FormatTreeNode::formatFloatAsFloat(digits, value.real) + ByteString(" + ", 3) +
           FormatTreeNode::formatFloatAsFloat(digits, value.imaginary) + ByteString(" * __I", 6);
}
}  // namespace

ByteString FormatTreeNode::formatComplexF(const ComplexF& value, int rep) { return complexText(value, rep, 7); }
ByteString FormatTreeNode::formatComplexD(const ComplexD& value, int rep) { return complexText(value, rep, 16); }
ByteString FormatTreeNode::formatComplexLD(const ComplexLD& value, int rep) { return complexText(value, rep, 16); }

// Prints in E notation first, because the exponent after rounding decides the final form. Trailing
// zeros are removed, but one digit stays after the point. With 7 digits, 100000 has exponent 5 and
// gives 100000.0, while 1000000 has exponent 6 and gives 1.0E+06.
ByteString FormatTreeNode::formatFloatAsFloat(int digits, long double value) {
    std::string b = printed("%.*LE", digits, value);
    const std::size_t e = b.find('E');
    // Infinity and NaN print without an E and are returned as they are.
    if (e == std::string::npos) return text(b);
    const int exponent = std::atoi(b.c_str() + e + 1);
    if (exponent >= -4 && exponent <= 5 && exponent < digits) {
        // Fewer decimals for a larger exponent keep the count of significant digits: 1234.5 with 7
        // digits has exponent 3 and gets 4 decimals.
        b = printed("%.*Lf", digits - exponent, value);
        while (!b.empty() && b.back() == '0') b.pop_back();
        if (!b.empty() && b.back() == '.') b += '0';
        return text(b);
    }
    std::string mantissa = b.substr(0, e);
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa += '0';
    return text(mantissa + b.substr(e));
}

ByteString FormatTreeNode::formatFloatAsHex(int size, const void* bytes) {
    std::string s = "0x";
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < size; ++i) s += printed("%2.2X", p[i]);
    return text(s);
}

char* FormatTreeNode::formatBoolean(char* buffer, int value) {
    const std::string s = boolean(static_cast<unsigned>(value));
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return buffer;
}

const wchar_t* FormatTreeNode::formatSBCSchar(unsigned char c) {
    static wchar_t buffer[8];
    escape(c, buffer);
    return buffer;
}

const wchar_t* FormatTreeNode::formatDBCSchar(unsigned long long c) {
    static wchar_t buffer[8];
    // The escape table holds values below 128 only; any other value is the
    // character of its low 32 bits.
    if (c < 128) {
        escape(c, buffer);
    } else {
        buffer[0] = static_cast<wchar_t>(static_cast<std::uint32_t>(c));
        buffer[1] = L'\0';
    }
    return buffer;
}

// Decodes and escapes one multibyte character at a time. A C hexadecimal escape takes in every hex
// digit after it, so the literal is closed and reopened before such a digit: byte 1 followed by A
// gives "\x01" "A".
ByteString FormatTreeNode::formatString(const char* s, unsigned int length) {
    std::wstring w;
    w.reserve(4u * length + 3u);
    w += L'"';
    bool afterHex = false;
    // Resets the decoder's shift state, so an earlier conversion cannot affect this string.
    std::mbtowc(nullptr, nullptr, 0);
    for (unsigned i = 0; i < length;) {
        const unsigned char byte = static_cast<unsigned char>(s[i]);
        if (afterHex && isHexDigit(byte)) w += L"\" \"";
        wchar_t c = 0;
        const int n = std::mbtowc(&c, s + i, length - i);
        const wchar_t* chunk;
        if (n > 0) {
            chunk = formatDBCSchar(static_cast<unsigned long long>(static_cast<long long>(c)));
            i += static_cast<unsigned>(n);
        } else {
            // After an invalid sequence the decoder is reset and the byte is shown by itself. A
            // zero byte also comes here, with n equal to 0, and must advance i or the loop would
            // not end.
            if (n < 0) std::mbtowc(nullptr, nullptr, 0);
            chunk = formatSBCSchar(byte);
            ++i;
        }
        afterHex = isHexEscape(chunk);
        w += chunk;
    }
    w += L'"';
    return native(w);
}

// byteCount counts bytes, not characters, and an incomplete character at the end is left out.
ByteString FormatTreeNode::formatWchar(const void* p, unsigned int charSize, unsigned int byteCount) {
    if (charSize != 2 && charSize != 4 && charSize != 8)
        throw InvalidOp(InvalidOp::RTRC_Other, "FormatTreeNode::formatWchar", __LINE__);
    std::wstring w = L"L\"";
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    bool afterHex = false;
    for (unsigned i = 0; i + charSize <= byteCount; i += charSize) {
        const unsigned long long value = target_bytes::readUnsigned(bytes + i, charSize);
        const wchar_t* chunk = formatDBCSchar(value);
        // Only a one-character chunk can be a bare hex digit, since an escape starts with a
        // backslash. The reopened literal needs its own L.
        if (afterHex && chunk[1] == L'\0' && isHexDigit(static_cast<unsigned long long>(chunk[0]))) w += L"\" L\"";
        afterHex = isHexEscape(chunk);
        w += chunk;
    }
    w += L'"';
    return native(w);
}
