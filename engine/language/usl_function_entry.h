// USL_Function_Entry: one function or entry point of a compiled unit, with
// its location and the location and range of its prolog.
#ifndef ENGINE_LANGUAGE_USL_FUNCTION_ENTRY_H
#define ENGINE_LANGUAGE_USL_FUNCTION_ENTRY_H

#include "foundation/relocatable_location.h"

class RDR_Link_Symbol;
class USL_Compiled_Unit;

class USL_Function_Entry {
public:
    USL_Function_Entry(USL_Compiled_Unit& unit, const RDR_Link_Symbol& record);
    virtual ~USL_Function_Entry();
    USL_Function_Entry(const USL_Function_Entry&) = delete;
    USL_Function_Entry& operator=(const USL_Function_Entry&) = delete;

    // Entries compare by identity.
    virtual int operator!=(const USL_Function_Entry& other) const { return this != &other; }

    // The entry's start; owned by the entry.
    const CUL_Relocatable_Location& location();
    // The first address after the prolog and the prolog itself; the start
    // and an empty range when the reader knows no prolog of this entry.
    const CUL_Relocatable_Location& after_prolog_location();
    const CUL_Relocatable_Range& prolog_range();

    USL_Compiled_Unit& unit() const { return *unit_; }
    const RDR_Link_Symbol& reader_record() const { return *record_; }

private:
    void makeProlog();

    USL_Compiled_Unit* unit_;
    const RDR_Link_Symbol* record_;
    CUL_Relocatable_Location* location_;
    CUL_Relocatable_Location* afterProlog_;
    CUL_Relocatable_Range* prologRange_;
};

#endif
