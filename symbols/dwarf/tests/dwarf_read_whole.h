// readWhole: asks the entry layer everything about one unit: its root,
// every entry in a linear read (merged, with its next sibling and type
// indexes) and the walk along siblings and children from the first child.
// Shared by the malformed-input tests and the fuzz target.
#ifndef SYMBOLS_DWARF_TESTS_DWARF_READ_WHOLE_H
#define SYMBOLS_DWARF_TESTS_DWARF_READ_WHOLE_H

#include <cstddef>
#include <vector>

#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr.h"

namespace dwarf_test {

// Entries read; a walk that is still going after limit steps stops there
// (a hang in the reader), and the result is then limit.
inline size_t readWhole(const DWARF_OMR* omr, size_t limit = 200000) {
    if (omr == nullptr || omr->unitStart() == nullptr) return 0;
    size_t steps = 0;
    const bool dwarf64 =
        omr->unitEnd() - omr->unitStart() >= 4 && target_bytes::readU32(omr->unitStart()) == 0xFFFFFFFFu;
    DWARF_Cursor cursor = omr->cursorAt(omr->unitStart() + (dwarf64 ? 23 : 11));
    while (!cursor.atEnd() && steps < limit) {
        DWARF_Entry e(*omr);
        const int got = e.gather(cursor);
        ++steps;
        if (got == 0 && e.broken()) break;
        if (got == 1) {
            DWARF_Entry merged = e;
            merged.merge();
            e.nextSibling();
            e.entryType();
            e.typeIndex();
        }
    }
    std::vector<const DebugInfo*> pending{omr->firstEntry()};
    while (!pending.empty() && steps < limit) {
        const DebugInfo* p = pending.back();
        pending.pop_back();
        if (p == nullptr) continue;
        DWARF_Entry e(*omr);
        if (e.gatherAt(p) == 0) continue;
        ++steps;
        pending.push_back(e.nextSibling());
        if (e.hasChildren) pending.push_back(e.firstChild());
    }
    return steps < limit ? steps : limit;
}

}  // namespace dwarf_test

#endif
