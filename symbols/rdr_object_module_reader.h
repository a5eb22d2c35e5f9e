// RDR_Object_Module_Reader: the per-unit reader of debug information as
// hosts see it: the unit's symbol tree and global variables, its source
// files, line tables and the mapping between source lines and code, the
// prolog test, its types and its language. Operations that answer several
// results append them to the caller's list and never clear it.
#ifndef SYMBOLS_RDR_OBJECT_MODULE_READER_H
#define SYMBOLS_RDR_OBJECT_MODULE_READER_H

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"
#include "symbols/rdr_language.h"
#include "symbols/rdr_source_line.h"

class RDR_Compiled_Unit;
class RDR_Debug_Type;
class RDR_Debug_Type_Table;
class RDR_Link_Symbol;
class RDR_Section;
class RDR_Subsection;
class RDR_Symbol;
class SYMBOL_ENTRY;

class RDR_Object_Module_Reader {
public:
    // Readers are made in their module's pool; delete runs the destructor
    // and leaves the memory to the pool. The unit deletes its reader.
    virtual ~RDR_Object_Module_Reader() = default;
    static void operator delete(void*) noexcept {}

    virtual RDR_Symbol* first_symbol_entry() const = 0;
    // The unit's global variables as a chain of link-symbol nodes.
    virtual RDR_Symbol* global_variables() const = 0;
    virtual const List<const RDR_Source_File*>& source_files() const = 0;
    // The topmost includer of the primary source file, or null.
    virtual const RDR_File_Inclusion* root_file_inclusion() const = 0;
    virtual const List<const RDR_File_Inclusion*>& file_inclusions() const = 0;
    // The inclusions of that very file.
    virtual void file_inclusions(List<const RDR_File_Inclusion*>& result, const RDR_Source_File& file) const = 0;
    virtual int has_executable_lines(const RDR_File_Inclusion& inclusion) const = 0;
    // The highest line with code; 0 when none.
    virtual unsigned int last_executable_line(const RDR_File_Inclusion& inclusion) const = 0;
    // The rows of an inclusion in line order.
    virtual void line_number_info(List<const RDR_Source_Line*>& result,
                                  const RDR_File_Inclusion& inclusion) const = 0;
    // The rows of a subsection in offset order.
    virtual void line_number_info(List<const RDR_Source_Line*>& result, const RDR_Subsection& subsection) const = 0;
    // The code places of a source line.
    virtual void source_line_entry_points(List<const RDR_Source_Relative_Location*>& result,
                                          const RDR_Source_File_Location& location) const = 0;
    // New ranges, owned by the caller: the code of a source line.
    virtual void source_line_ranges(List<RDR_Source_Range*>& result,
                                    const RDR_Source_File_Location& location) const = 0;
    // New ranges, owned by the caller: the rows' code at an address.
    virtual void source_location_ranges(List<RDR_Source_Range*>& result,
                                        const RDR_Source_Relative_Location& location) const = 0;
    virtual RDR_Source_Range* nosource_location_range(const RDR_Source_Relative_Location& location) const = 0;
    // The source places of an address.
    virtual void map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>& result,
                                                const RDR_Source_Relative_Location& location) const = 0;
    // 1 when the address lies in a function's prolog, range then being it.
    virtual int location_is_in_prolog(RDR_Source_Range& range, const RDR_Source_Relative_Location& location) const = 0;
    virtual RDR_Debug_Type* type_entry(unsigned int index) const = 0;
    virtual RDR_Debug_Type_Table* debug_type_table() const = 0;
    virtual const RDR_Compiled_Unit& compiled_unit() const = 0;
    virtual int has_file_inclusion_relationship() const = 0;
    virtual RDR_Language language() const = 0;
    virtual ByteString debug_version_name() const = 0;
    virtual void demangle_name(const char* name, ByteString& full, ByteString& base) const = 0;
    virtual int is_compiler_generated_name(const EncodedString& name) const = 0;
    virtual int read_public_symbols(List<const RDR_Link_Symbol*>& result, const List<const RDR_Section*>& sections) = 0;
    // Made when missing.
    virtual RDR_Debug_Type* lookup_missing_type(unsigned int index) = 0;
    // The record of one of the unit's parameters or locals at a code
    // address (the module's own): where its place depends on the address
    // (a location list), a record of its place there when the records can
    // hold it; else the record itself.
    virtual const SYMBOL_ENTRY* symbol_entry_at(const SYMBOL_ENTRY& entry, const Unsigned_Bits&) const {
        return &entry;
    }
};

#endif
