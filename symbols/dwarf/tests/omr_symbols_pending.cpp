// Test-only: the unit reader's operations that reach the symbol tree, which
// is not part of these tests. Linked only while the tree's code is absent.
#include "symbols/dwarf/dwarf_omr.h"

RDR_Symbol* DWARF_OMR::__first_symbol_entry() const { return nullptr; }
RDR_Symbol* DWARF_OMR::__first_function_symbol() const { return nullptr; }
void DWARF_OMR::__release_symbol_tree() {}
