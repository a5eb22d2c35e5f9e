/*
 * Formats the text fragments that the dumps share and writes headings, rules and addresses to
 * standard output. Address layout follows is64Bit, so the flag has to be set before the first
 * address is printed. The name and text helpers turn null or empty input into a printable string,
 * so their results can go straight to %s.
 */
#include "tools/symlist/dump_format.h"

#include <cstdio>
#include <string>

namespace symlist {

bool is64Bit = false;

Statistics& statistics() {
    static Statistics s;
    return s;
}

void printHeader(const char* title) {
    std::printf("\n\n%*sDSECT: %s\n", 3, "", title);
    printRule(76);
    std::printf("\n");
}

// A negative count becomes 0, since std::string would take it as a huge length.
void printRule(int n) { std::printf("   %s\n", std::string(n > 0 ? n : 0, '-').c_str()); }

// The field is two wider than the digits, so adjacent addresses stay apart without a separator.
void printAddress(const Unsigned_Bits& value) {
    if (is64Bit)
        std::printf("%*.16llX", 18, value.value());
    else
        std::printf("%*.8X", 10, value.low());
}

const char* nameOrNoName(const char* t) { return t != nullptr && *t != 0 ? t : "<NoName>"; }

const char* text(const EncodedString& s) {
    const char* p = s;
    return s.length() != 0 && p != nullptr ? p : "";
}

const char* text(const ByteString& s) {
    const unsigned char* p = s;
    return s.length() != 0 && p != nullptr ? reinterpret_cast<const char*>(p) : "";
}

// One printf may use up to five results; a sixth call overwrites the first. With all 64 bits set,
// mode 0 gives "-1" and mode 1 gives "18446744073709551615".
const char* numberText(unsigned long long value, int mode) {
    static std::string ring[5];
    static unsigned next = 0;
    char buffer[32];
    if (mode == 0)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    else if (mode == 1)
        std::snprintf(buffer, sizeof buffer, "%llu", value);
    else
        std::snprintf(buffer, sizeof buffer, "????");
    std::string& slot = ring[next];
    next = (next + 1) % 5;
    slot = buffer;
    return slot.c_str();
}

}  // namespace symlist
