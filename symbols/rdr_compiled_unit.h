// RDR_Compiled_Unit: what hosts see of one compilation unit of a module:
// its code ranges (subsections), functions, link symbols, global variables,
// names, and the per-unit reader of its debug information. A section
// argument given as a number is a section id; offsets are 64-bit offsets
// from the section's start.
#ifndef SYMBOLS_RDR_COMPILED_UNIT_H
#define SYMBOLS_RDR_COMPILED_UNIT_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class RDR_Executable_Module_Reader;
class RDR_Link_Symbol;
class RDR_Object_Module_Reader;
class RDR_Section;
class RDR_Subsection;

class RDR_Compiled_Unit {
public:
    // Units are made in their module's pool (new (reader) ...); delete runs
    // the destructor and leaves the memory to the pool. The reader that made
    // a unit deletes it.
    virtual ~RDR_Compiled_Unit() = default;
    static void operator delete(void*) noexcept {}

    virtual CUL_File_Name& base_name(CUL_File_Name& result) const = 0;
    virtual const CUL_File_Name& base_name() const = 0;
    virtual CUL_File_Name& name(CUL_File_Name& result) const = 0;
    virtual const CUL_File_Name& name() const = 0;
    virtual int has_debug_information() const = 0;
    virtual const RDR_Executable_Module_Reader& executable_module_reader() const = 0;
    // Null when the unit has no debug information reader.
    virtual RDR_Object_Module_Reader* object_module_reader() const = 0;
    // all 0: the unit's function entries; else every function of its symbol
    // tree.
    virtual const List<const RDR_Link_Symbol*>& function_entries(int all) const = 0;
    // The entry whose range holds the offset (the latest in the list when
    // several do), or null.
    virtual const RDR_Link_Symbol* find_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                       int all) const = 0;
    virtual const RDR_Link_Symbol* find_function_entry(const RDR_Section* section, const Unsigned_Bits& offset,
                                                       int all) const = 0;
    // The entry with the greatest start not above the offset, or null.
    virtual const RDR_Link_Symbol* find_previous_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                                int all) const = 0;
    virtual const List<const RDR_Link_Symbol*>& link_symbols() const = 0;
    // Appends the link symbols in sections whose flags share a bit with mask.
    virtual void link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const = 0;
    // Appends the link symbols of that base name, last first.
    virtual void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name) const = 0;
    // The first link symbol that starts exactly at the offset, or null.
    virtual const RDR_Link_Symbol* find_link_symbol(unsigned int section, const Unsigned_Bits& offset) const = 0;
    virtual const List<const RDR_Link_Symbol*>& global_variables() const = 0;
    virtual const List<const RDR_Subsection*>& subsections() const = 0;
    // The first subsection that holds the offset, or null.
    virtual const RDR_Subsection* find_subsection(unsigned int section, const Unsigned_Bits& offset) const = 0;
    virtual const RDR_Subsection* find_subsection(const RDR_Section* section, const Unsigned_Bits& offset) const = 0;
    // Units are equal only to themselves.
    virtual int operator==(const RDR_Compiled_Unit& other) const = 0;
    virtual int operator!=(const RDR_Compiled_Unit& other) const = 0;
    virtual EncodedString::Encoding symbolNameEncoding() const = 0;
};

#endif
