// The unit reader's operations on its symbol tree, made on first use on
// the module's heap.
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/dwarf_symbol_tree.h"

RDR_Symbol* DWARF_OMR::__first_symbol_entry() const {
    if (symbolTree_ == nullptr) symbolTree_ = new (*this) DWARF_OMRsymtree(const_cast<DWARF_OMR&>(*this));
    return const_cast<RDR_Symbol*>(symbolTree_->rootSymbol());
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
