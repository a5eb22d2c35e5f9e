// LCC_File_Inclusion: one source file of a compiled unit as the language
// services see it: its name, the file that includes it and the symbol
// reader's inclusion record behind it.
#ifndef ENGINE_LANGUAGE_LCC_FILE_INCLUSION_H
#define ENGINE_LANGUAGE_LCC_FILE_INCLUSION_H

#include "foundation/file_name.h"

class LCC_Compiled_Unit;
class RDR_File_Inclusion;

class LCC_File_Inclusion {
public:
    // name is the reader's text (not copied); parent is null for the root.
    LCC_File_Inclusion(LCC_Compiled_Unit* unit, const char* name, const LCC_File_Inclusion* parent, int line,
                       const RDR_File_Inclusion* record)
        : unit_(unit), name_(name), parent_(parent), line_(line), record_(record) {}

    // The name, in the unit's symbol-name encoding; empty without one.
    CUL_File_Name& file_name(CUL_File_Name& out) const;
    // The reader's answers for this file; 0 without a reader.
    int has_line_info() const;
    int last_line() const;

    LCC_Compiled_Unit* unit() const { return unit_; }
    const char* name() const { return name_; }
    const LCC_File_Inclusion* parent() const { return parent_; }
    int line() const { return line_; }
    const RDR_File_Inclusion* reader_record() const { return record_; }

private:
    LCC_Compiled_Unit* unit_;
    const char* name_;
    const LCC_File_Inclusion* parent_;
    int line_;
    const RDR_File_Inclusion* record_;  // null for the whole unit
};

#endif
