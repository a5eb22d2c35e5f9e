// The output conventions every dump of the dumper shares: section headers,
// rules, the address format of the module's word size, name fallbacks, and
// the statistics that the per-unit dumps count.
#ifndef TOOLS_SYMLIST_DUMP_FORMAT_H
#define TOOLS_SYMLIST_DUMP_FORMAT_H

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"
#include "foundation/unsigned_bits.h"

namespace symlist {

// Set once the module is open: its first section's word size is 64.
extern bool is64Bit;

struct Statistics {
    int units = 0;
    int unitsWithSymbols = 0;
    int unitsWithTypes = 0;
    int totalSymbols = 0;
    int maxSymbols = 0;
    int totalTypes = 0;
    int maxTypes = 0;
};
Statistics& statistics();

// 18 for a 64-bit module, else 10.
inline int addressWidth() { return is64Bit ? 18 : 10; }
// "\n\n   DSECT: <title>\n", a rule of 76 dashes, "\n".
void printHeader(const char* title);
// Three blanks, n dashes, a new line.
void printRule(int n);
// The address in the module's format (all 64 bits or the low 32).
void printAddress(const Unsigned_Bits& value);
// A null or empty text becomes "<NoName>".
const char* nameOrNoName(const char* text);
// The bytes of a text, "" when it has none.
const char* text(const EncodedString& s);
const char* text(const ByteString& s);
// "%lld" (mode 0), "%llu" (mode 1) or "????"; a ring of 5 results.
const char* numberText(unsigned long long value, int mode);

}  // namespace symlist

#endif
