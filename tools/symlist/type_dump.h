// The TYPES dump of one compiled unit, the record printer of one type, and
// the type-name text that the symbol dumps print in their type column.
#ifndef TOOLS_SYMLIST_TYPE_DUMP_H
#define TOOLS_SYMLIST_TYPE_DUMP_H

#include "symbols/rdr_type_index.h"

class RDR_Object_Module_Reader;

namespace symlist {

// "TYPES (nnn)" with the unit's number (from 1 over all units): every type
// of the unit's table that its symbols use, directly or through other
// types, in ascending number order; updates the type statistics.
void dumpTypes(int unitNumber, const RDR_Object_Module_Reader& reader);

// One record of the unit's table; further lines start with indent blanks.
// 1 printed; 0 when the type is missing ("Type %d missing in CU %s" is
// then added to the error list).
int printTypeRecord(const RDR_Object_Module_Reader& reader, unsigned int number, int indent);

// The type column text of a type index: the number in the unit's own table
// ("**(n)" when the table lacks it), "n/CU u" for another unit's table, or
// the primitive's name ("SBYTE4", "REAL64"..., "*" appended for a pointer to
// it). A ring of 5 results: at most 5 may be used together.
const char* typeNameText(const RDR_Object_Module_Reader& reader, const _TYPE_INDEX& type);

}  // namespace symlist

#endif
