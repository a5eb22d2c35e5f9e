// The plain records through which the symbol reader reports a unit's source
// files, file inclusions, line-table rows, places and address ranges. Hosts
// read their fields directly. Files, inclusions and rows live in the
// module's pool; range records are on the ordinary heap and belong to the
// caller, who deletes each one.
#ifndef SYMBOLS_RDR_SOURCE_LINE_H
#define SYMBOLS_RDR_SOURCE_LINE_H

#include "foundation/unsigned_bits.h"
#include "symbols/module_heap.h"

class RDR_Section;

// One source file of a unit.
class RDR_Source_File {
public:
    RDR_String _name;  // the path as the line-number program built it
};

// One inclusion of a source file in a unit.
class RDR_File_Inclusion {
public:
    RDR_Source_File* _source_file;
    const RDR_File_Inclusion* _included_from;  // null for a top-level file
};

// A place in the source.
class RDR_Source_File_Location {
public:
    const RDR_File_Inclusion* _file_inclusion;
    unsigned int _line_number;
};

// A place in the code.
class RDR_Source_Relative_Location {
public:
    const RDR_Section* _section;
    Unsigned_Bits _offset;  // from the section's start
};

// One row of a unit's line table.
class RDR_Source_Line {
public:
    RDR_Source_File_Location _file_location;
    RDR_Source_Relative_Location _relative_location;
};

// An address range.
class RDR_Source_Range {
public:
    const RDR_Section* _section;
    Unsigned_Bits _offset;  // start in the section
    Unsigned_Bits _length;  // in bytes
};

#endif
