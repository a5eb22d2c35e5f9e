/*
 * Builds the tables of a made-up module and answers symbol queries by walking them from first to
 * last. Fake_Module stores each record in a deque; section, symbol and unit also put its address
 * into a list of the module's reader, where the lookups find it. A section has to be added before
 * the symbols that lie in it, because a symbol looks up its section pointer while it is built. A
 * unit starts empty, and the test fills in its ranges, pieces and functions afterwards.
 */
#include "engine/debuggee/tests/fake_reader.h"

namespace toy {

// The lower bound is tested first because the subtraction is unsigned and would wrap below begin.
// Comparing the distance with the size also avoids an overflow of begin + size. With begin 0x100
// and size 0x20, 0x11f is inside and 0x120 is not.
bool Fake_Unit::holds(unsigned section, unsigned long long offset) const {
    for (const Range& range : ranges)
        if (range.section == section && offset >= range.begin && offset - range.begin < range.size) return true;
    return false;
}

// The first matching piece wins, and pieces without a section are passed over. The pointer leads
// into the unit's own deque, so it stays valid when the test appends more pieces.
const RDR_Subsection* Fake_Unit::find_subsection(unsigned int section, const Unsigned_Bits& offset) const {
    for (const RDR_Subsection& piece : pieces)
        if (piece.section != nullptr && piece.section->id == section && offset >= piece.offset &&
            offset < piece.offset + piece.size)
            return &piece;
    return nullptr;
}

// Needs the module's hasReader to be true, since the pointer is dereferenced at once.
const RDR_Executable_Module_Reader& Fake_Unit::executable_module_reader() const {
    return *module_.executable_module_reader();
}

// Counts the call even when nothing is found. A function covers its start up to, but not
// including, start + size: one of size 0x10 at 0x40 answers for 0x40 to 0x4f.
const RDR_Link_Symbol* Fake_Unit::find_function_entry(unsigned int section, const Unsigned_Bits& offset, int) const {
    ++functionLookups;
    for (const RDR_Link_Symbol* f : functions)
        if (f->section != nullptr && f->section->id == section && offset >= f->offset &&
            offset.value() - f->offset.value() < f->size.value())
            return f;
    return nullptr;
}

// Looks at starts only and ignores sizes. With functions of size 0x10 at 0x10 and 0x40, offset
// 0x38 gives the one at 0x10, although find_function_entry finds none there. Of two functions with
// the same start the earlier in the list stays.
const RDR_Link_Symbol* Fake_Unit::find_previous_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                               int) const {
    ++previousLookups;
    const RDR_Link_Symbol* best = nullptr;
    for (const RDR_Link_Symbol* f : functions)
        if (f->section != nullptr && f->section->id == section && f->offset <= offset &&
            (best == nullptr || f->offset > best->offset))
            best = f;
    return best;
}

const RDR_Module& Fake_Reader::module() const { return module_; }

int Fake_Reader::is_64bit() const { return module_.wide() ? 1 : 0; }

// The cast relies on units_ holding nothing but Fake_Unit objects, as Fake_Module::unit ensures
// for the units it adds. The first unit whose ranges hold the offset wins.
const RDR_Compiled_Unit* Fake_Reader::find_compiled_unit(unsigned int section, const Unsigned_Bits& offset) const {
    ++unitLookups;
    for (const RDR_Compiled_Unit* unit : units_)
        if (static_cast<const Fake_Unit*>(unit)->holds(section, offset.value())) return unit;
    return nullptr;
}

const RDR_Section* Fake_Reader::get_section(unsigned int id) const {
    for (const RDR_Section* section : sections_)
        if (section->id == id) return section;
    return nullptr;
}

// Compares the base name only; the case, section and compare arguments have no effect here.
// Matches are appended, and what the caller's list already holds stays.
void Fake_Reader::find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name, unsigned int,
                                    unsigned int, NameCompare) const {
    for (const RDR_Link_Symbol* link : links_)
        if (name == EncodedString(link->baseName.text(), EncodedString::kUTF8)) result.append(link);
}

void Fake_Reader::find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                                    unsigned int caseSensitive, NameCompare compare) const {
    find_link_symbols(result, name, caseSensitive, RDR_Section::kCode, compare);
}

// Searches only the export list, so a symbol made without the exported flag is not found here.
void Fake_Reader::find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                                      unsigned int, unsigned int) const {
    for (const RDR_Export_Symbol* symbol : exports_)
        if (name == EncodedString(symbol->name.text(), EncodedString::kUTF8)) result.append(symbol);
}

void Fake_Reader::find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                                      unsigned int caseSensitive) const {
    find_export_symbols(result, name, caseSensitive, RDR_Section::kCode);
}

// Growing a deque at its end does not move its elements, so the returned reference and the pointer
// in the reader's list stay valid as more sections are added.
const RDR_Section& Fake_Module::section(unsigned id, const char* name, unsigned long long address,
                                        unsigned long long size, unsigned flags) {
    texts_.emplace_back(name);
    sections_.emplace_back();
    RDR_Section& s = sections_.back();
    s.id = id;
    s.name.setText(texts_.back().c_str());
    s.wordSize = wide_ ? 64 : 32;
    s.size = size;
    s.baseOffset = 0;
    s.virtualAddress = address;
    s.fileOffset = 0;
    s.segment = nullptr;
    s.notLoaded = 0;
    s.flags = flags;
    reader_.sections_.append(&s);
    return s;
}

// All three names get the same text and the size is fixed at 0x10. A section number that was not
// added yet gives a null section, just as a negative one does.
const RDR_Link_Symbol& Fake_Module::symbol(const char* name, int sectionId, unsigned long long offset,
                                           bool exported) {
    texts_.emplace_back(name);
    links_.emplace_back();
    RDR_Link_Symbol& link = links_.back();
    link.name.setText(texts_.back().c_str());
    link.demangledName.setText(texts_.back().c_str());
    link.baseName.setText(texts_.back().c_str());
    link.size = 0x10;
    link.offset = offset;
    link.section = sectionId < 0 ? nullptr : reader_.get_section(static_cast<unsigned>(sectionId));
    link.symbol = nullptr;
    link.reader = &reader_;
    // An exported symbol goes into the export list alone, so find_link_symbols does not see it;
    // the link record is reached through linkSymbol.
    if (exported) {
        exports_.emplace_back();
        exports_.back().name.setText(texts_.back().c_str());
        exports_.back().linkSymbol = &link;
        reader_.exports_.append(&exports_.back());
    } else {
        reader_.links_.append(&link);
    }
    return link;
}

const RDR_Link_Symbol& Fake_Module::variable(const char* linkName, const char* shownName, int sectionId,
                                             unsigned long long offset, unsigned long long size) {
    texts_.emplace_back(linkName);
    // Taken before the second name is stored; the pointer survives because the deque does not move
    // its strings.
    const char* link = texts_.back().c_str();
    texts_.emplace_back(shownName);
    links_.emplace_back();
    RDR_Link_Symbol& record = links_.back();
    record.name.setText(link);
    record.demangledName.setText(texts_.back().c_str());
    record.baseName.setText(texts_.back().c_str());
    record.size = size;
    record.offset = offset;
    record.section = sectionId < 0 ? nullptr : reader_.get_section(static_cast<unsigned>(sectionId));
    record.symbol = nullptr;
    record.reader = &reader_;
    return record;
}

Fake_Unit& Fake_Module::unit(const std::string& name) {
    units_.emplace_back(*this, name);
    reader_.units_.append(&units_.back());
    return units_.back();
}

}  // namespace toy
