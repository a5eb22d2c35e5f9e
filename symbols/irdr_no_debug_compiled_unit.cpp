/*
 * Presents code without debug information as a compiled unit, so that callers can treat it like
 * the others. Name and subsections are fixed at construction, while the link symbols are picked
 * from the module's export links on first request and kept. There is no object module reader
 * behind the unit, so callers must expect null from it.
 */
#include "symbols/irdr_no_debug_compiled_unit.h"

#include "foundation/critical_section.h"
#include "symbols/irdr_executable_module_reader.h"

IRDR_No_Debug_Compiled_Unit::IRDR_No_Debug_Compiled_Unit(const IRDR_Executable_Module_Reader& reader,
                                                         const CUL_File_Name& name,
                                                         const List<const RDR_Subsection*>& subsections)
    : IRDR_Compiled_Unit(reader), linkSymbolsBuilt_(0), name_(name), subsections_(subsections) {}

IRDR_No_Debug_Compiled_Unit::~IRDR_No_Debug_Compiled_Unit() = default;

const CUL_File_Name& IRDR_No_Debug_Compiled_Unit::__base_name() const { return name_; }

CUL_File_Name& IRDR_No_Debug_Compiled_Unit::__base_name(CUL_File_Name& result) const {
    result = __base_name();
    return result;
}

const CUL_File_Name& IRDR_No_Debug_Compiled_Unit::__name() const { return name_; }

CUL_File_Name& IRDR_No_Debug_Compiled_Unit::__name(CUL_File_Name& result) const {
    result = name_;
    return result;
}

// The `__` query needs the reader's mutex, which is held only for that call; the results go into a
// local list and are filtered afterwards.
const List<const RDR_Link_Symbol*>& IRDR_No_Debug_Compiled_Unit::__link_symbols() const {
    if (linkSymbolsBuilt_) return linkSymbols_;
    linkSymbolsBuilt_ = 1;
    List<const RDR_Link_Symbol*> placed;
    {
        CUL_Section_Hold lock(reader_.getModuleMutex());
        reader_.__placed_export_links(placed);
    }
    // A lone unit takes all placed links without a range test, including any that lie outside its
    // subsections.
    if (reader_.compiled_units().count() == 1) {
        linkSymbols_.appendItems(placed);
        return linkSymbols_;
    }
    // With several units, a link is kept only if one of this unit's subsections contains its
    // section and offset.
    for (const RDR_Link_Symbol* link : placed)
        if (find_subsection(link->section, link->offset) != nullptr) linkSymbols_.append(link);
    return linkSymbols_;
}

// Overriding one overload hides the others of that name in this class, so this one is declared too
// and passes straight to the base.
void IRDR_No_Debug_Compiled_Unit::__link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const {
    IRDR_Compiled_Unit::__link_symbols(result, mask);
}

int IRDR_No_Debug_Compiled_Unit::__has_debug_information() const { return 0; }

RDR_Object_Module_Reader* IRDR_No_Debug_Compiled_Unit::__object_module_reader() const { return nullptr; }

const List<const RDR_Subsection*>& IRDR_No_Debug_Compiled_Unit::__subsections() const { return subsections_; }
