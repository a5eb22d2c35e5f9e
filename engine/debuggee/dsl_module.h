// DSL_Loaded_Section and DSL_Loaded_Module: one module of the symbol reader
// loaded into a debuggee address space, and its sections placed at the
// module's load address. Both compare by identity.
#ifndef ENGINE_DEBUGGEE_DSL_MODULE_H
#define ENGINE_DEBUGGEE_DSL_MODULE_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class CUL_Relocatable_Location;
class CUL_Relocatable_Range;
class DSL_Absolute_Location;
class DSL_Address_Range;
class DSL_Address_Space;
class DSL_Loaded_Module;
class RDR_Compiled_Unit;
class RDR_Module;
class RDR_Section;

class DSL_Loaded_Section {
public:
    virtual DSL_Address_Space& address_space() const = 0;
    // The first address.
    virtual DSL_Absolute_Location& begin() const = 0;
    virtual DSL_Loaded_Module& module() const = 0;
    // The symbol reader's number of the section.
    virtual unsigned int section_number() const = 0;
    virtual const EncodedString& name() const = 0;
    // The code flag of the reader's section record.
    virtual int reader_flag() const = 0;
    // The module's answer, asked once.
    virtual int has_debug_information() const = 0;
    // The compiled unit that holds this offset of the section, or null.
    virtual const RDR_Compiled_Unit* find_symbol(const Unsigned_Bits& offset) const = 0;
    virtual int operator==(const DSL_Loaded_Section& other) const = 0;
    virtual int operator!=(const DSL_Loaded_Section& other) const = 0;
    virtual DSL_Address_Range& range() const = 0;
    virtual const RDR_Section& reader_section() const = 0;
    virtual const Unsigned_Bits& size() const = 0;
    virtual ~DSL_Loaded_Section() = default;
};

class DSL_Loaded_Module {
public:
    virtual DSL_Address_Space& address_space() const = 0;
    // The section of that number (the last added wins), or null.
    virtual DSL_Loaded_Section* section(unsigned int number) const = 0;
    virtual DSL_Loaded_Section* section(const RDR_Section& record) const = 0;
    virtual int has_debug_information() const = 0;
    virtual Unsigned_Bits load_address() const = 0;
    // Non-zero for the program itself, zero for a shared library.
    virtual int is_main_program() const = 0;
    virtual List<DSL_Loaded_Section*>& sections() = 0;
    // New objects owned by the caller, or null.
    virtual DSL_Absolute_Location* absolute_location(const CUL_Relocatable_Location& location) const = 0;
    virtual DSL_Address_Range* absolute_range(const CUL_Relocatable_Range& range) const = 0;
    virtual const CUL_File_Name& file_name() const = 0;
    virtual int operator==(const DSL_Loaded_Module& other) const = 0;
    virtual int operator!=(const DSL_Loaded_Module& other) const = 0;
    virtual const RDR_Module* reader_module() const = 0;
    virtual ~DSL_Loaded_Module() = default;
};

#endif
