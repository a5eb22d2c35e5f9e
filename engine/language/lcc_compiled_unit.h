// LCC_Compiled_Unit: the language view of one compiled unit of the symbol
// reader: its source files, the mapping between code locations and source
// lines in both directions, and its scopes and classes.
#ifndef ENGINE_LANGUAGE_LCC_COMPILED_UNIT_H
#define ENGINE_LANGUAGE_LCC_COMPILED_UNIT_H

#include "engine/language/lcc_file_inclusion.h"
#include "foundation/list.h"
#include "foundation/pool.h"
#include "foundation/relocatable_location.h"

class LCC_Class;
class LCC_Expanded_Source_Location;
class LCC_Expression_Evaluator;
class LCC_Scope;
class LCCI_Symbol;
class RDR_Compiled_Unit;
class RDR_Link_Symbol;
class RDR_Module;
class RDR_Object_Module_Reader;
class RDR_Source_Relative_Location;
class _TYPE_INDEX;

class LCC_Compiled_Unit {
public:
    // Takes its own reference to module.
    LCC_Compiled_Unit(const RDR_Module& module, const RDR_Compiled_Unit& unit);
    ~LCC_Compiled_Unit();
    LCC_Compiled_Unit(const LCC_Compiled_Unit&) = delete;
    LCC_Compiled_Unit& operator=(const LCC_Compiled_Unit&) = delete;

    // Root first, then depth first in the reader's order; records never move.
    const List<LCC_File_Inclusion>& file_inclusions();
    // The root file, or null when the reader names none.
    const LCC_File_Inclusion* primary_file();
    // The position of the whole unit: no name, no reader record.
    const LCC_File_Inclusion& unit_inclusion();
    // The reader's language; 0 without debug information.
    int language() const;
    // The expression evaluator of that language; null without an
    // object-module reader or an evaluator.
    LCC_Expression_Evaluator* evaluator() const;

    // The outermost scope, made on first use.
    LCC_Scope* root_scope();
    // The scopes of the unit's functions in tree order, found once.
    const List<LCC_Scope*>& functions();
    // The namespace or namespace alias of that number, the scopes read as
    // far as needed; null when none.
    LCCI_Symbol* find_scope_record(int number);
    // The namespaces and aliases met so far while scopes are read.
    List<LCCI_Symbol*>& scope_records() { return scopeRecords_; }
    // The classes of the unit's scopes' tags; every class, nested ones after
    // them; the class of a type index, or null.
    const List<LCC_Class*>& top_level_classes();
    const List<LCC_Class*>& classes();
    LCC_Class* class_of_type(const _TYPE_INDEX& type);

    // The reader's place of a location: 1, or 0 for an unknown section.
    int relative_location(RDR_Source_Relative_Location& out, const CUL_Relocatable_Location& location) const;
    // The reader's function record that holds the location, or null.
    const RDR_Link_Symbol* function_record_at(const CUL_Relocatable_Location& location) const;

    // The reader's lines of a file, a repeat of the line before dropped.
    void lines_of_file(List<int>& out, const LCC_File_Inclusion& inclusion) const;
    // The first of those lines, in their order, that is not below line;
    // false when there is none.
    bool first_line_from(const LCC_File_Inclusion& inclusion, int line, int& out) const;
    // Address to line: the first answer, or every answer. New positions,
    // the caller's; an ambiguous answer of lines_at is pinned to the start
    // of the function that holds the location.
    LCC_Expanded_Source_Location* line_at(const CUL_Relocatable_Location& location);
    void lines_at(List<LCC_Expanded_Source_Location*>& out, const CUL_Relocatable_Location& location);
    // Line to addresses: where the line's code begins, each after its
    // function's prolog when skip_prolog is non-zero. New locations.
    void locations_for_line(List<CUL_Relocatable_Location*>& out, LCC_Expanded_Source_Location& position,
                            int skip_prolog);
    // Line to one address, after the prolog, or null when the line has no
    // code or is ambiguous; a skipped prolog moves the position to the
    // line of the address answered.
    CUL_Relocatable_Location* location_of_line(LCC_Expanded_Source_Location& position);
    // Line to the address ranges of its code. New ranges.
    void line_ranges(List<CUL_Relocatable_Range*>& out, LCC_Expanded_Source_Location& position);

    const RDR_Compiled_Unit& reader_unit() const { return *readerUnit_; }
    const RDR_Module& reader_module() const { return *readerModule_; }
    Pool& pool() const { return pool_; }

private:
    static constexpr unsigned kRootScopeMade = 1;
    static constexpr unsigned kAllInclusionsRead = 4;
    static constexpr unsigned kPrimaryFileRead = 8;

    // A file's lines as lines_of_file answers them, read once.
    struct FileLines {
        const class RDR_File_Inclusion* record;
        int* lines;  // in the pool
        unsigned count;
        bool ascending;
    };
    const FileLines* linesOf(const LCC_File_Inclusion& inclusion) const;

    void readInclusions(int mode);
    void addChildren(const List<const class RDR_File_Inclusion*>& all, const LCC_File_Inclusion* parent,
                     unsigned depth);
    const LCC_File_Inclusion* inclusionOf(const class RDR_File_Inclusion* record);
    RDR_Object_Module_Reader* objectReader() const;
    // The function filter of a pinned position.
    bool inFunction(const RDR_Link_Symbol* function, const class RDR_Section* section,
                    const Unsigned_Bits& offset) const;
    // The reader closes each sequence of rows with a row on its last byte,
    // which is no place where code begins.
    bool isSequenceEnd(const class RDR_Section* section, const Unsigned_Bits& offset) const;
    const RDR_Link_Symbol* pinnedFunction(const LCC_Expanded_Source_Location& position) const;

    List<LCC_Class*>* classes_;
    List<LCCI_Symbol*> scopeRecords_;
    LCC_Scope* rootScope_;
    List<LCC_File_Inclusion> fileInclusions_;
    const RDR_Compiled_Unit* readerUnit_;
    const RDR_Module* readerModule_;
    List<LCC_Class*>* topLevelClasses_;
    unsigned flags_;
    LCC_File_Inclusion primaryFile_;
    LCC_File_Inclusion* unitInclusion_;
    mutable Pool pool_;
    mutable List<FileLines> fileLines_;
    List<LCC_Scope*> functionScopes_;
    bool functionsFound_ = false;
};

#endif
