// DWARF_OMRtypeTable: the type table of one DWARF unit, whose type numbers
// are entry offsets in the unit. Its builders are not here yet: it answers
// no type of its own.
#ifndef SYMBOLS_DWARF_DWARF_OMR_TYPE_TABLE_H
#define SYMBOLS_DWARF_DWARF_OMR_TYPE_TABLE_H

#include "symbols/debug_type_table.h"

class DWARF_OMR;

class DWARF_OMRtypeTable : public Debug_Type_Table {
public:
    explicit DWARF_OMRtypeTable(DWARF_OMR& reader);
    ~DWARF_OMRtypeTable() override;

    // The unit's length in bytes, set by the unit reader.
    unsigned int get_max_type_index() const override;
    void set_max_type_index(unsigned int index) { maxTypeIndex_ = index; }

    // The type at an entry offset, built when missing; null (no builder).
    RDR_Debug_Type* createMissingType(unsigned int index);

private:
    DWARF_OMR& omr_;
    unsigned int maxTypeIndex_;
};

#endif
