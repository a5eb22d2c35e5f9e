// The per-unit dumps: for each compiled unit with debug information, its
// symbol tree, types, line numbers (by line and by section offset) and
// source files, as the options word selects.
#ifndef TOOLS_SYMLIST_UNIT_DUMP_H
#define TOOLS_SYMLIST_UNIT_DUMP_H

class RDR_Compiled_Unit;
class RDR_Module;
class RDR_Object_Module_Reader;
class RDR_Symbol;
class SYMBOL_ENTRY;
struct DumpOptions;

namespace symlist {

// Every unit of the module, numbered from 1 over all units; with -o only
// those whose root name is the argument's.
void dumpUnits(const RDR_Module& module, const DumpOptions& options);

// "SYMBOLS (nnn)": the unit's symbol tree depth first; feeds the symbol
// statistics.
void dumpSymbols(int unitNumber, const RDR_Object_Module_Reader& reader);
// One symbol line with its further lines; node may be null (a base
// symbol), a negative level prints blanks in the level column.
void printSymbolLine(const RDR_Object_Module_Reader& reader, const RDR_Symbol* node, const SYMBOL_ENTRY* entry,
                     int level);
// "LINE NUMBERS (nnn)", by file inclusion and line, or by subsection and
// offset; every line outside the unit's subsections goes to the error list.
void dumpLinesByNumber(int unitNumber, const RDR_Compiled_Unit& unit, const RDR_Object_Module_Reader& reader);
void dumpLinesByOffset(int unitNumber, const RDR_Compiled_Unit& unit, const RDR_Object_Module_Reader& reader);
// "SOURCE FILES (nnn)".
void dumpSourceFiles(int unitNumber, const RDR_Object_Module_Reader& reader);

}  // namespace symlist

#endif
