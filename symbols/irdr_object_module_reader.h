// IRDR_Object_Module_Reader: the generic per-unit reader: the locked public
// operations, the line tables over the concrete reader's rows, the list of
// all functions, the global-variable chain, the prolog test and the walk
// that builds every symbol node. The concrete reader supplies the symbol
// tree, source files, rows, subsections, types and language.
//
// Lock rule: every public operation but allFunctions takes the module's
// recursive mutex and calls its `__` twin; the twins expect it held.
#ifndef SYMBOLS_IRDR_OBJECT_MODULE_READER_H
#define SYMBOLS_IRDR_OBJECT_MODULE_READER_H

#include "foundation/critical_section.h"
#include "symbols/irdr_demangler.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_type_index.h"

class IRDR_SymbolEntry;
struct TNenum;

// One node of the line table per row.
struct LINE_INFO {
    RDR_Source_Line* line;
    LINE_INFO* next_by_offset;  // same subsection, offset order
    LINE_INFO* next_by_line;  // same file inclusion, line order
};

// The rows of one subsection in offset order.
struct SUBSECTION_INFO {
    const RDR_Subsection* subsection;
    LINE_INFO* first;
    LINE_INFO* last;
    LINE_INFO* cursor;  // where the last look-up by address started its answer
};

// The rows of one file inclusion in line order.
struct FILE_INCLUSION_INFO {
    const RDR_File_Inclusion* inclusion;
    LINE_INFO* first;
    LINE_INFO* last;
    LINE_INFO* cursor;  // where the last look-up by line started its answer
    FILE_INCLUSION_INFO* next;
};

class IRDR_Object_Module_Reader : public RDR_Object_Module_Reader {
public:
    ~IRDR_Object_Module_Reader() override;
    IRDR_Object_Module_Reader(const IRDR_Object_Module_Reader&) = delete;
    IRDR_Object_Module_Reader& operator=(const IRDR_Object_Module_Reader&) = delete;

    RDR_Symbol* first_symbol_entry() const override;
    RDR_Symbol* global_variables() const override;
    const List<const RDR_Source_File*>& source_files() const override;
    const RDR_File_Inclusion* root_file_inclusion() const override;
    const List<const RDR_File_Inclusion*>& file_inclusions() const override;
    void file_inclusions(List<const RDR_File_Inclusion*>& result, const RDR_Source_File& file) const override;
    int has_executable_lines(const RDR_File_Inclusion& inclusion) const override;
    unsigned int last_executable_line(const RDR_File_Inclusion& inclusion) const override;
    void line_number_info(List<const RDR_Source_Line*>& result, const RDR_File_Inclusion& inclusion) const override;
    void line_number_info(List<const RDR_Source_Line*>& result, const RDR_Subsection& subsection) const override;
    void source_line_entry_points(List<const RDR_Source_Relative_Location*>& result,
                                  const RDR_Source_File_Location& location) const override;
    void source_line_ranges(List<RDR_Source_Range*>& result, const RDR_Source_File_Location& location) const override;
    void source_location_ranges(List<RDR_Source_Range*>& result,
                                const RDR_Source_Relative_Location& location) const override;
    RDR_Source_Range* nosource_location_range(const RDR_Source_Relative_Location& location) const override;
    void map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>& result,
                                        const RDR_Source_Relative_Location& location) const override;
    int location_is_in_prolog(RDR_Source_Range& range, const RDR_Source_Relative_Location& location) const override;
    RDR_Debug_Type* type_entry(unsigned int index) const override;
    RDR_Debug_Type_Table* debug_type_table() const override;
    const RDR_Compiled_Unit& compiled_unit() const override;
    int has_file_inclusion_relationship() const override;
    RDR_Language language() const override;
    ByteString debug_version_name() const override;
    void demangle_name(const char* name, ByteString& full, ByteString& base) const override;
    int is_compiler_generated_name(const EncodedString& name) const override;
    int read_public_symbols(List<const RDR_Link_Symbol*>& result, const List<const RDR_Section*>& sections) override;
    RDR_Debug_Type* lookup_missing_type(unsigned int index) override;

    // Every function of the symbol tree as link symbols; no lock (callers
    // hold the mutex). An empty list is built again on the next call.
    virtual const List<const RDR_Link_Symbol*>& allFunctions() const;
    virtual const List<const RDR_Link_Symbol*>& __function_entries() const = 0;
    // The children of a node, built by the concrete reader.
    virtual RDR_Symbol* __first_child(const RDR_Symbol& node, unsigned int offset) const = 0;
    // Once: asks every node for its first child, so every node exists.
    virtual void __build_all_symbol_info();
    virtual int __is_64bit() const;
    virtual RDR_Symbol* __first_symbol_entry() const = 0;
    virtual RDR_Symbol* __first_function_symbol() const;
    virtual const List<const RDR_Source_File*>& __source_files() const = 0;
    virtual const RDR_File_Inclusion* __root_file_inclusion() const;
    // The first item is the unit's primary source file.
    virtual const List<const RDR_File_Inclusion*>& __file_inclusions() const = 0;
    virtual int __has_executable_lines(const RDR_File_Inclusion& inclusion) const;
    virtual unsigned int __last_executable_line(const RDR_File_Inclusion& inclusion) const;
    virtual void __line_number_info(List<const RDR_Source_Line*>& result, const RDR_File_Inclusion& inclusion) const;
    virtual void __line_number_info(List<const RDR_Source_Line*>& result, const RDR_Subsection& subsection) const;
    virtual void __source_line_entry_points(List<const RDR_Source_Relative_Location*>& result,
                                            const RDR_Source_File_Location& location) const;
    virtual void __source_line_ranges(List<RDR_Source_Range*>& result, const RDR_Source_File_Location& location) const;
    virtual void __source_location_ranges(List<RDR_Source_Range*>& result,
                                          const RDR_Source_Relative_Location& location) const;
    virtual RDR_Source_Range* __nosource_location_range(const RDR_Source_Relative_Location& location) const;
    virtual void __map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>& result,
                                                  const RDR_Source_Relative_Location& location) const;
    virtual int __location_is_in_prolog(RDR_Source_Range& range, const RDR_Source_Relative_Location& location) const;
    virtual RDR_Debug_Type* __type_entry(unsigned int index) const = 0;
    virtual RDR_Debug_Type_Table* __debug_type_table() const = 0;
    virtual const RDR_Compiled_Unit& __compiled_unit() const;
    virtual int __has_file_inclusion_relationship() const = 0;
    virtual RDR_Language __language() const = 0;
    virtual ByteString __debug_version_name() const = 0;
    virtual int __read_public_symbols(List<const RDR_Link_Symbol*>& result, const List<const RDR_Section*>& sections);
    virtual RDR_Debug_Type* __lookup_missing_type(unsigned int index);
    // Every row of the unit, in any order; the concrete reader locks.
    virtual const List<RDR_Source_Line*>& source_lines() const = 0;
    virtual const List<const RDR_Subsection*>& subsections() const = 0;

    // The module's mutex, asked from the unit once.
    CUL_Critical_Section& getModuleMutex() const;
    // The first section of the list with that id, or null.
    const RDR_Section* find_section(const List<const RDR_Section*>& sections, unsigned int id) const;
    RDR_Symbol* __global_variables() const;
    void __file_inclusions(List<const RDR_File_Inclusion*>& result, const RDR_Source_File& file) const;
    int __is_compiler_generated_name(const EncodedString& name) const;
    // Once per enum record (its top bit): one constant node per enumerator
    // after last, which ends on the final one.
    void buildEnumConstants(const TNenum& enumRecord, _TYPE_INDEX typeIndex, IRDR_SymbolEntry*& last);

    // The line tables.
    void build_line_table() const;
    void build_offset_sort_table() const;
    void build_file_inclusion_sort_table() const;
    SUBSECTION_INFO* find_subsection_info(const RDR_Section* section, const Unsigned_Bits& offset) const;
    SUBSECTION_INFO* find_subsection_info(const RDR_Subsection* subsection) const;
    FILE_INCLUSION_INFO* find_file_inclusion_info(const RDR_File_Inclusion* inclusion) const;
    void find_source_lines(List<LINE_INFO*>& result, const RDR_File_Inclusion* inclusion, unsigned int line) const;
    void find_source_lines(List<LINE_INFO*>& result, const RDR_Section* section, const Unsigned_Bits& offset) const;
    Unsigned_Bits find_line_span(LINE_INFO* node) const;

protected:
    explicit IRDR_Object_Module_Reader(const RDR_Compiled_Unit& unit);

    IRDR_Demangler demangler_;
    mutable FILE_INCLUSION_INFO* fileInclusionTable_;
    List<const RDR_Link_Symbol*> publicEntries_;  // filled by the concrete reader
    mutable List<const RDR_Link_Symbol*> allFunctions_;
    mutable LINE_INFO* lineTable_;
    mutable unsigned int lineCount_;
    mutable unsigned int subsectionCount_;
    mutable SUBSECTION_INFO* subsectionTable_;
    const RDR_Compiled_Unit& unit_;
    mutable unsigned int globalVariablesBuilt_;
    mutable RDR_Symbol* globalVariables_;
    unsigned int allSymbolInfoBuilt_;
    mutable CUL_Critical_Section* moduleMutex_;
};

#endif
