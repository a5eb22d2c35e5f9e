// Names of the protocol's vocabulary for the packet-log reader: commands,
// return codes, change types, stop reasons, languages, storage styles,
// platforms and the change flags of a reply; sameFileName compares file
// names by base name.
#ifndef TOOLS_PKTVIEW_VOCABULARY_H
#define TOOLS_PKTVIEW_VOCABULARY_H

#include <ostream>
#include <string>

#include "foundation/encoded_string.h"

// A text written whole, embedded zero bytes included.
struct Shown {
    const EncodedString& text;
};
inline std::ostream& operator<<(std::ostream& out, Shown t) {
    return out.write(static_cast<const char*>(t.text), static_cast<std::streamsize>(t.text.length()));
}

EncodedString changeTypeName(unsigned code);
EncodedString commandName(unsigned code);
EncodedString returnCodeName(unsigned code);
EncodedString stopReasonName(unsigned code);
std::ostream& languageName(unsigned code, std::ostream& out);
// Storage unit and address styles; "Unknown(n)!!!" for a code outside the table.
std::string unitStyleName(long style);
std::string addressStyleName(long style);

// The platform's name: the row of the low byte, refined by the byte above
// it where the row has a sub-table; null when no row matches.
const char* platformName(unsigned platform);

// Known change-flag bits of a reply.
constexpr unsigned kKnownChangeFlags = 0xF1D4C000u;
// "  Packets Expected: " and one line per set flag; throws the text
// "UNKNOWN CHANGE PACKET FLAG!" (const char*) after listing unknown bits.
std::ostream& printChangeFlags(std::ostream& out, unsigned flags);

// Equal texts, or equal base names under the file-name comparison that
// tolerates shared-library version suffixes.
bool sameFileName(const EncodedString& a, const EncodedString& b);

#endif
