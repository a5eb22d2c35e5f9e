// The unit reader's operations that reach its line-number information and
// its ELF unit.
#include "foundation/critical_section.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_line_number_info.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/elf_compiled_unit.h"
#include "symbols/elf/elf_executable_module_reader.h"

// Makes the line reader on first use and keeps it in lineInfo_. The accessors below call this
// before they use the pointer, so it is non-null even for a unit without line information, whose
// reader gets a null section.
void DWARF_OMR::build_line_number_info() const {
    if (lineInfo_ != nullptr) return;
    // A unit without DW_AT_stmt_list has no program: offset 0 would be
    // another unit's.
    const File_Debug_Section* section = hasLineInfo_ != 0 ? lineSection_ : nullptr;
    lineInfo_ = new (static_cast<const RDR_Object_Module_Reader&>(*this))
        DWARF_LineNumberInfo(section, stmtList_, addressBits_ / 8u, lowPc_, compDir_, *this);
}

// Clearing the pointer lets the next accessor build a new reader. The lists returned by reference
// come from the deleted object, so callers must not hold one across this call.
void DWARF_OMR::__release_line_info() {
    delete lineInfo_;
    lineInfo_ = nullptr;
}

const List<const RDR_Source_File*>& DWARF_OMR::__source_files() const {
    build_line_number_info();
    return lineInfo_->sourceFiles();
}

const List<const RDR_File_Inclusion*>& DWARF_OMR::__file_inclusions() const {
    build_line_number_info();
    return lineInfo_->fileInclusions();
}

const List<RDR_Source_Line*>& DWARF_OMR::__source_lines() const {
    build_line_number_info();
    return lineInfo_->sourceLines();
}

void DWARF_OMR::__subsections_from_line_info(List<const RDR_Subsection*>& out) {
    build_line_number_info();
    const List<const RDR_Subsection*>& found = lineInfo_->subsections();
    // The caller's list is replaced here, while __add_line_subsections_outside_range adds to what
    // the list already holds.
    out.removeAll();
    out.appendItems(found);
}

// Appends the parts of the line sequences that lie outside the half-open range from lowPc_ to
// highPc_. With a range of 0x1000 to 0x2000, a sequence from 0xf00 to 0x2100 adds 0xf00 to 0x1000
// and 0x2000 to 0x2100.
void DWARF_OMR::__add_line_subsections_outside_range(List<const RDR_Subsection*>& out) {
    build_line_number_info();
    // The rows are not wanted yet: only the sequences' ranges.
    const List<const RDR_Subsection*>& found = lineInfo_->sequenceRanges();
    unsigned int added = 0;
    for (const RDR_Subsection* s : found) {
        // Code only: a discarded copy's rows, near address 0, may fall in
        // the headers of a shared library.
        if (s == nullptr || s->section == nullptr || s->size.value() == 0 ||
            (s->section->flags & RDR_Section::kCode) == 0)
            continue;
        const unsigned long long base = s->section->virtualAddress.value();
        const unsigned long long start = base + s->offset.value();
        const unsigned long long end = start + s->size.value();
        // A sequence wholly outside is appended as the same record, not a new one; touching the
        // range at either end counts as outside.
        if (end <= lowPc_ || start >= highPc_) {
            out.append(s);
            ++added;
            continue;
        }
        // A sequence that runs over an end of the range: what lies outside.
        const unsigned long long sides[2][2] = {{start, lowPc_}, {highPc_, end}};
        for (const auto& side : sides) {
            // An empty or reversed side means the sequence does not cross that end, so one that
            // lies inside the range adds nothing.
            if (side[0] >= side[1]) continue;
            RDR_Subsection* rest = new (static_cast<const RDR_Object_Module_Reader&>(*this)) RDR_Subsection();
            rest->name.setString(static_cast<const RDR_Object_Module_Reader&>(*this), ".");
            rest->section = s->section;
            // Subsection offsets count from the section's virtual address, so the base added above
            // is taken off again.
            rest->offset = Unsigned_Bits(side[0] - base);
            rest->size = Unsigned_Bits(side[1] - side[0]);
            out.append(rest);
            ++added;
        }
    }
    if (added != 0)
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "%u subsections outside the high/low address added from line number information", added);
}

// Hands the symbol to the unit under its module mutex. A unit that is not an ELF_Compiled_Unit is
// left unchanged.
void DWARF_OMR::__add_link_symbol(const RDR_Section* section, ByteString& name, Unsigned_Bits offset,
                                  unsigned int size) {
    ELF_Compiled_Unit* unit = const_cast<ELF_Compiled_Unit*>(dynamic_cast<const ELF_Compiled_Unit*>(&unit_));
    if (unit == nullptr) return;
    CUL_Section_Hold lock(unit->getModuleMutex());
    unit->__add_link_symbol(static_cast<const unsigned char*>(name), section, offset.low(), size);
}

void DWARF_OMR::__build_symbols_and_subsections(int what) {
    if (infoSection_ != nullptr) {
        // The returned symbol is dropped: the call is made for its effect. Bit 0 of what counts
        // only when there is no info section.
        __first_symbol_entry();
    } else if ((what & 1) != 0) {
        CUL_Section_Hold lock(moduleReader_->getModuleMutex());
        moduleReader_->__add_symbols(unit_);
    }
}
