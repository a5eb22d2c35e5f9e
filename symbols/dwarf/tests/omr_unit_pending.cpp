// Test-only: the unit reader's operations that reach the line-number
// information and the ELF unit, which are not part of these tests. Linked
// only while their code is absent.
#include "symbols/dwarf/dwarf_omr.h"

namespace {
List<const RDR_Source_File*> noFiles;
List<const RDR_File_Inclusion*> noInclusions;
List<RDR_Source_Line*> noLines;
}  // namespace

const List<const RDR_Source_File*>& DWARF_OMR::__source_files() const { return noFiles; }
const List<const RDR_File_Inclusion*>& DWARF_OMR::__file_inclusions() const { return noInclusions; }
const List<RDR_Source_Line*>& DWARF_OMR::__source_lines() const { return noLines; }
void DWARF_OMR::build_line_number_info() const {}
void DWARF_OMR::__release_line_info() {}
void DWARF_OMR::__subsections_from_line_info(List<const RDR_Subsection*>&) {}
void DWARF_OMR::__add_link_symbol(const RDR_Section*, ByteString&, Unsigned_Bits, unsigned int) {}
void DWARF_OMR::__build_symbols_and_subsections(int) {}
