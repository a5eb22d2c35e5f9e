// IRDR_Compiled_Unit: the generic compiled unit every concrete unit derives
// from: the locked public operations, the function entries with their
// fall-back to the unit's code link symbols, and the searches by address and
// by name. Concrete units supply names, link symbols, subsections and the
// per-unit reader through the protected twins.
//
// Lock rule: every public operation but symbolNameEncoding takes the
// module's recursive mutex and calls its `__` twin.
#ifndef SYMBOLS_IRDR_COMPILED_UNIT_H
#define SYMBOLS_IRDR_COMPILED_UNIT_H

#include "foundation/critical_section.h"
#include "symbols/function_entry_index.h"
#include "symbols/rdr_compiled_unit.h"

class IRDR_Executable_Module_Reader;
class IRDR_Module;

class IRDR_Compiled_Unit : public RDR_Compiled_Unit {
public:
    CUL_File_Name& base_name(CUL_File_Name& result) const override;
    const CUL_File_Name& base_name() const override;
    CUL_File_Name& name(CUL_File_Name& result) const override;
    const CUL_File_Name& name() const override;
    int has_debug_information() const override;
    const RDR_Executable_Module_Reader& executable_module_reader() const override;
    RDR_Object_Module_Reader* object_module_reader() const override;
    const List<const RDR_Link_Symbol*>& function_entries(int all) const override;
    const RDR_Link_Symbol* find_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                               int all) const override;
    const RDR_Link_Symbol* find_function_entry(const RDR_Section* section, const Unsigned_Bits& offset,
                                               int all) const override;
    const RDR_Link_Symbol* find_previous_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                        int all) const override;
    const List<const RDR_Link_Symbol*>& link_symbols() const override;
    void link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const override;
    void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name) const override;
    const RDR_Link_Symbol* find_link_symbol(unsigned int section, const Unsigned_Bits& offset) const override;
    const List<const RDR_Link_Symbol*>& global_variables() const override;
    const List<const RDR_Subsection*>& subsections() const override;
    const RDR_Subsection* find_subsection(unsigned int section, const Unsigned_Bits& offset) const override;
    const RDR_Subsection* find_subsection(const RDR_Section* section, const Unsigned_Bits& offset) const override;
    int operator==(const RDR_Compiled_Unit& other) const override;
    int operator!=(const RDR_Compiled_Unit& other) const override;
    EncodedString::Encoding symbolNameEncoding() const override;

    // The module's mutex, asked from the reader when the unit is made.
    CUL_Critical_Section& getModuleMutex() const;
    const IRDR_Module& implementationModule() const { return module_; }

protected:
    explicit IRDR_Compiled_Unit(const IRDR_Executable_Module_Reader& reader);
    ~IRDR_Compiled_Unit() override;
    IRDR_Compiled_Unit(const IRDR_Compiled_Unit&) = delete;
    IRDR_Compiled_Unit& operator=(const IRDR_Compiled_Unit&) = delete;

    // The twins, in slot order; the pure ones are the concrete unit's.
    virtual int __remove_object_module_reader() const;
    virtual const CUL_File_Name& __base_name() const = 0;
    virtual CUL_File_Name& __base_name(CUL_File_Name& result) const = 0;
    virtual const CUL_File_Name& __name() const = 0;
    virtual CUL_File_Name& __name(CUL_File_Name& result) const = 0;
    virtual const RDR_Executable_Module_Reader& __executable_module_reader() const;
    virtual const List<const RDR_Link_Symbol*>& __function_entries(int all) const;
    virtual const RDR_Link_Symbol* __find_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                         int all) const;
    virtual const RDR_Link_Symbol* __find_function_entry(const RDR_Section* section, const Unsigned_Bits& offset,
                                                         int all) const;
    virtual const RDR_Link_Symbol* __find_previous_function_entry(unsigned int section,
                                                                  const Unsigned_Bits& offset, int all) const;
    // Every link symbol of the unit.
    virtual const List<const RDR_Link_Symbol*>& __link_symbols() const = 0;
    virtual void __link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const;
    virtual void __find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name) const;
    virtual const RDR_Link_Symbol* __find_link_symbol(unsigned int section, const Unsigned_Bits& offset) const;
    virtual const List<const RDR_Link_Symbol*>& __global_variables() const;
    virtual const RDR_Subsection* __find_subsection(unsigned int section, const Unsigned_Bits& offset) const;
    virtual const RDR_Subsection* __find_subsection(const RDR_Section* section, const Unsigned_Bits& offset) const;
    virtual int __operator_TSTEQL(const RDR_Compiled_Unit& other) const;
    virtual int __operator_NOTEQL(const RDR_Compiled_Unit& other) const;
    virtual int __has_debug_information() const = 0;
    virtual RDR_Object_Module_Reader* __object_module_reader() const = 0;
    virtual const List<const RDR_Subsection*>& __subsections() const = 0;

    mutable CUL_Critical_Section* moduleMutex_;
    EncodedString::Encoding symbolNameEncoding_;  // native when made
    const IRDR_Executable_Module_Reader& reader_;
    const IRDR_Module& module_;
    mutable List<const RDR_Link_Symbol*> functionEntries_;
    mutable List<const RDR_Link_Symbol*> globalVariables_;  // filled by concrete units
    mutable unsigned globalVariablesBuilt_ : 1;
    mutable IRDR_Function_Entry_Index entryIndex_[2];  // for all = 0 and for the other values
};

#endif
