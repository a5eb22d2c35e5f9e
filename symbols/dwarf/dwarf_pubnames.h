// DWARF_Pubnames: the public names of one DWARF unit in ".debug_pubnames",
// turned into the unit's link symbols of public functions and variables.
#ifndef SYMBOLS_DWARF_DWARF_PUBNAMES_H
#define SYMBOLS_DWARF_DWARF_PUBNAMES_H

#include "foundation/list.h"
#include "symbols/dwarf/dwarf_entry.h"

class DWARF_OMR;
class RDR_Link_Symbol;

// One public name: the named entry's offset from the unit's header and the
// name in the section's buffer.
struct DWARF_Pubname {
    unsigned long long offset;
    const char* name;
};

class DWARF_Pubnames {
public:
    DWARF_Pubnames(DWARF_OMR& reader, unsigned long long unitOffset);
    DWARF_Pubnames(const DWARF_Pubnames&) = delete;
    DWARF_Pubnames& operator=(const DWARF_Pubnames&) = delete;

    // The unit's names in section order, read on the first call.
    const List<DWARF_Pubname>& pubnames() const;
    // Appends the public variables' and functions' link symbols; the count
    // the two lists then hold, or 0 when the unit has no public names.
    int buildPublicSymbols(List<const RDR_Link_Symbol*>& variables, List<const RDR_Link_Symbol*>& functions,
                           const DebugInfo* unitStart) const;

private:
    DWARF_OMR& reader_;
    mutable List<DWARF_Pubname> names_;
    mutable unsigned long long unitOffset_;  // all ones once the names are read
};

#endif
