// The unit reader's operations on its symbol tree, made on first use on
// the module's heap.
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/dwarf_symbol_tree.h"

#include "foundation/critical_section.h"

RDR_Symbol* DWARF_OMR::__first_symbol_entry() const {
    if (symbolTree_ == nullptr) symbolTree_ = new (*this) DWARF_OMRsymtree(const_cast<DWARF_OMR&>(*this));
    return const_cast<RDR_Symbol*>(symbolTree_->rootSymbol());
}

const SYMBOL_ENTRY* DWARF_OMR::symbol_entry_at(const SYMBOL_ENTRY& entry, const Unsigned_Bits& address) const {
    CUL_Section_Hold lock(getModuleMutex());
    __first_symbol_entry();
    return symbolTree_->entryAt(entry, address.value());
}

RDR_Symbol* DWARF_OMR::__first_function_symbol() const {
    if (symbolTree_ == nullptr) symbolTree_ = new (*this) DWARF_OMRsymtree(const_cast<DWARF_OMR&>(*this));
    return symbolTree_->firstFunction();
}

void DWARF_OMR::__release_symbol_tree() {
    // The memory stays with the module; the tree's own lists are freed.
    if (symbolTree_ != nullptr) symbolTree_->~DWARF_OMRsymtree();
    symbolTree_ = nullptr;
}
