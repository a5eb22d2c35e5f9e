// Readers shared by the command printers: text references, and the lists
// that stand in place for one item and behind an offset table otherwise.
#ifndef TOOLS_PKTVIEW_LISTED_ITEMS_H
#define TOOLS_PKTVIEW_LISTED_ITEMS_H

#include "foundation/encoded_string.h"
#include "tools/pktview/dplx_rdr_packet.h"

// An offset word and the text with a 2-byte length there (offset 0: empty);
// the read index stays behind the word.
inline EncodedString readTextRef(DPLX_Command_StringRO& packet) {
    const unsigned at = static_cast<unsigned>(packet.read_integer());
    return at == 0 ? EncodedString() : packet.read_std_string(at, DPLX_Command_StringRO::kLength16);
}

// A single-or-table list: with a count of 1 the item stands in place;
// otherwise count offset words follow, and each item is visited at its
// offset with the read index put back behind the word. Every item costs at
// least its offset word, so a count larger than the packet ends in the
// reader's buffer error.
template <typename Visit>
void forEachListed(DPLX_Command_StringRO& packet, unsigned count, Visit visit) {
    if (count == 1) {
        visit();
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned at = static_cast<unsigned>(packet.read_integer());
        const unsigned next = packet._buffer_index;
        packet._buffer_index = at;
        visit();
        packet._buffer_index = next;
    }
}

#endif
