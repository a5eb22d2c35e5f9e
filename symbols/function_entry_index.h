// IRDR_Function_Entry_Index: a unit's function entries sorted by section and
// start, to find the entry holding an offset in logarithmic time with the
// answer of a walk from the list's last entry to its first.
#ifndef SYMBOLS_FUNCTION_ENTRY_INDEX_H
#define SYMBOLS_FUNCTION_ENTRY_INDEX_H

#include <vector>

#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class RDR_Link_Symbol;

class IRDR_Function_Entry_Index {
public:
    // Makes the index for entries unless it was made for that very list at
    // its present count and item array (the lists are only ever appended to).
    void use(const List<const RDR_Link_Symbol*>& entries);
    // The entry latest in the list whose section has that id and that holds
    // offset (its start, or start < offset < start + size); null for none.
    const RDR_Link_Symbol* find(unsigned int section, const Unsigned_Bits& offset) const;

private:
    struct Item {
        unsigned section;
        unsigned long long start;
        unsigned long long reach;  // the greatest last offset of this item and the ones before it in the section
        unsigned position;         // index in the list
        const RDR_Link_Symbol* entry;
    };
    std::vector<Item> items_;
    const List<const RDR_Link_Symbol*>* list_ = nullptr;
    unsigned count_ = 0;
    const RDR_Link_Symbol* const* array_ = nullptr;
};

#endif
