// USL_Compiled_Unit: one compiled unit of a module, with its functions and
// further entry points (made on first use) and its line view.
#ifndef ENGINE_LANGUAGE_USL_COMPILED_UNIT_H
#define ENGINE_LANGUAGE_USL_COMPILED_UNIT_H

#include "engine/language/lcc_compiled_unit.h"
#include "foundation/list.h"
#include "foundation/relocatable_location.h"

class EPI_Unit_Code_Info;
class RDR_Compiled_Unit;
class USL_Function_Entry;
class USL_Module;

class USL_Compiled_Unit {
public:
    // part is the code information's record of the unit, possibly null.
    USL_Compiled_Unit(USL_Module& module, const RDR_Compiled_Unit& unit, EPI_Unit_Code_Info* part);
    ~USL_Compiled_Unit();
    USL_Compiled_Unit(const USL_Compiled_Unit&) = delete;
    USL_Compiled_Unit& operator=(const USL_Compiled_Unit&) = delete;

    const List<LCC_File_Inclusion>& file_inclusions() { return lccUnit_->file_inclusions(); }
    // The functions (true), or the entry points that start where no
    // function starts (false).
    List<USL_Function_Entry*>& entries(bool functions);
    // The function whose range holds the location, or null.
    USL_Function_Entry* function_entry_at(const CUL_Relocatable_Location& location);

    USL_Module& module() const { return *module_; }
    const RDR_Compiled_Unit& reader_unit() const { return *readerUnit_; }
    LCC_Compiled_Unit& lcc_unit() const { return *lccUnit_; }
    EPI_Unit_Code_Info* part_record() const { return part_; }

private:
    USL_Module* module_;
    EPI_Unit_Code_Info* part_;
    const RDR_Compiled_Unit* readerUnit_;
    LCC_Compiled_Unit* lccUnit_;
    List<USL_Function_Entry*> functions_;
    List<USL_Function_Entry*> furtherEntries_;
    bool functionsBuilt_;
    bool furtherEntriesBuilt_;
};

#endif
