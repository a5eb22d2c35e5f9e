// IRDR_No_Debug_Compiled_Unit: a compiled unit for the code of one section
// that no unit with debug information covers: a name, the uncovered ranges
// as subsections, and the module's export symbols that lie in them as its
// link symbols.
#ifndef SYMBOLS_IRDR_NO_DEBUG_COMPILED_UNIT_H
#define SYMBOLS_IRDR_NO_DEBUG_COMPILED_UNIT_H

#include "symbols/irdr_compiled_unit.h"

class IRDR_No_Debug_Compiled_Unit : public IRDR_Compiled_Unit {
public:
    IRDR_No_Debug_Compiled_Unit(const IRDR_Executable_Module_Reader& reader, const CUL_File_Name& name,
                                const List<const RDR_Subsection*>& subsections);
    ~IRDR_No_Debug_Compiled_Unit() override;

protected:
    const CUL_File_Name& __base_name() const override;
    CUL_File_Name& __base_name(CUL_File_Name& result) const override;
    const CUL_File_Name& __name() const override;
    CUL_File_Name& __name(CUL_File_Name& result) const override;
    // Built once: every export symbol when the module has this one unit,
    // else those that lie in the unit's subsections, in export order.
    const List<const RDR_Link_Symbol*>& __link_symbols() const override;
    void __link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const override;
    int __has_debug_information() const override;
    RDR_Object_Module_Reader* __object_module_reader() const override;
    const List<const RDR_Subsection*>& __subsections() const override;

private:
    mutable List<const RDR_Link_Symbol*> linkSymbols_;
    mutable unsigned int linkSymbolsBuilt_;
    CUL_File_Name name_;
    List<const RDR_Subsection*> subsections_;
};

#endif
