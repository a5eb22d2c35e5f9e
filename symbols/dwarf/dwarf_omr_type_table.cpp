#include "symbols/dwarf/dwarf_omr_type_table.h"

#include "symbols/dwarf/dwarf_omr.h"

DWARF_OMRtypeTable::DWARF_OMRtypeTable(DWARF_OMR& reader)
    : Debug_Type_Table(reader), omr_(reader), maxTypeIndex_(0) {}

DWARF_OMRtypeTable::~DWARF_OMRtypeTable() = default;

unsigned int DWARF_OMRtypeTable::get_max_type_index() const { return maxTypeIndex_; }

RDR_Debug_Type* DWARF_OMRtypeTable::createMissingType(unsigned int) { return nullptr; }
