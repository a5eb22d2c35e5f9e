/*
 * Answers questions about a compiled unit by address and by name, from lists that the concrete
 * units supply. A public call takes the module's mutex and goes to its twin, and the mutex has to
 * be recursive because __function_entries comes back through the public object_module_reader.
 * Function entries come from the per-unit reader when it has some, else from the unit's code link
 * symbols, which are kept in functionEntries_. The search for the entry holding an offset uses an
 * index brought up to date before each search, while the other searches walk their list.
 */
#include "symbols/irdr_compiled_unit.h"

#include <cstring>

#include "symbols/irdr_executable_module_reader.h"
#include "foundation/critical_section.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/irdr_module.h"

namespace {

// The cast is to a reference, so a module that is no IRDR_Module throws std::bad_cast and the unit
// is not made.
const IRDR_Module& implementationOf(const RDR_Module& module) { return dynamic_cast<const IRDR_Module&>(module); }

}  // namespace

// The unit keeps the reader, its module and the mutex by reference or pointer and frees none of
// them, so they must outlive it.
IRDR_Compiled_Unit::IRDR_Compiled_Unit(const IRDR_Executable_Module_Reader& reader)
    : moduleMutex_(&reader.getModuleMutex()),
      symbolNameEncoding_(EncodedString::kNative),
      reader_(reader),
      module_(implementationOf(reader.module())),
      globalVariablesBuilt_(0) {}

IRDR_Compiled_Unit::~IRDR_Compiled_Unit() = default;

// Taken when the unit is made: a first use from two threads at once would
// race on it.
CUL_Critical_Section& IRDR_Compiled_Unit::getModuleMutex() const { return *moduleMutex_; }

// Public operations: the mutex around the twin.

CUL_File_Name& IRDR_Compiled_Unit::base_name(CUL_File_Name& result) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __base_name(result);
}

// The lock ends with the call but the caller goes on using the reference, so a twin must answer
// with an object that stays in place, not with a temporary.
const CUL_File_Name& IRDR_Compiled_Unit::base_name() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __base_name();
}

CUL_File_Name& IRDR_Compiled_Unit::name(CUL_File_Name& result) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __name(result);
}

const CUL_File_Name& IRDR_Compiled_Unit::name() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __name();
}

int IRDR_Compiled_Unit::has_debug_information() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __has_debug_information();
}

const RDR_Executable_Module_Reader& IRDR_Compiled_Unit::executable_module_reader() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __executable_module_reader();
}

RDR_Object_Module_Reader* IRDR_Compiled_Unit::object_module_reader() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __object_module_reader();
}

const List<const RDR_Link_Symbol*>& IRDR_Compiled_Unit::function_entries(int all) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __function_entries(all);
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::find_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                               int all) const {
    // The search is const yet may fill functionEntries_ and rebuild an index, both mutable; the
    // lock keeps two threads from doing so at once.
    CUL_Section_Hold lock(getModuleMutex());
    return __find_function_entry(section, offset, all);
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::find_function_entry(const RDR_Section* section,
                                                               const Unsigned_Bits& offset, int all) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __find_function_entry(section, offset, all);
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::find_previous_function_entry(unsigned int section,
                                                                        const Unsigned_Bits& offset, int all) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __find_previous_function_entry(section, offset, all);
}

const List<const RDR_Link_Symbol*>& IRDR_Compiled_Unit::link_symbols() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __link_symbols();
}

void IRDR_Compiled_Unit::link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const {
    CUL_Section_Hold lock(getModuleMutex());
    __link_symbols(result, mask);
}

void IRDR_Compiled_Unit::find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name) const {
    CUL_Section_Hold lock(getModuleMutex());
    __find_link_symbols(result, name);
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::find_link_symbol(unsigned int section, const Unsigned_Bits& offset) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __find_link_symbol(section, offset);
}

const List<const RDR_Link_Symbol*>& IRDR_Compiled_Unit::global_variables() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __global_variables();
}

const List<const RDR_Subsection*>& IRDR_Compiled_Unit::subsections() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __subsections();
}

const RDR_Subsection* IRDR_Compiled_Unit::find_subsection(unsigned int section, const Unsigned_Bits& offset) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __find_subsection(section, offset);
}

const RDR_Subsection* IRDR_Compiled_Unit::find_subsection(const RDR_Section* section,
                                                          const Unsigned_Bits& offset) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __find_subsection(section, offset);
}

int IRDR_Compiled_Unit::operator==(const RDR_Compiled_Unit& other) const {
    CUL_Section_Hold lock(getModuleMutex());
    // Just this unit's module is locked; the twin compares addresses and reads nothing from the
    // other unit.
    return __operator_TSTEQL(other);
}

int IRDR_Compiled_Unit::operator!=(const RDR_Compiled_Unit& other) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __operator_NOTEQL(other);
}

EncodedString::Encoding IRDR_Compiled_Unit::symbolNameEncoding() const { return symbolNameEncoding_; }

// Twins.

int IRDR_Compiled_Unit::__remove_object_module_reader() const { return 1; }

const RDR_Executable_Module_Reader& IRDR_Compiled_Unit::__executable_module_reader() const { return reader_; }

const List<const RDR_Link_Symbol*>& IRDR_Compiled_Unit::__function_entries(int all) const {
    // The per-unit reader's functions first, when it has any.
    const IRDR_Object_Module_Reader* omr = dynamic_cast<const IRDR_Object_Module_Reader*>(object_module_reader());
    // The cast gives null both for a unit without a reader and for a reader of another type;
    // either way the link symbols below are used.
    if (omr != nullptr) {
        if (all == 0) {
            // The reader's own mutex is held while its twin is asked and its count is read. An
            // empty list is not returned but leads on to the link symbols.
            CUL_Section_Hold lock(omr->getModuleMutex());
            const List<const RDR_Link_Symbol*>& entries = omr->__function_entries();
            if (entries.count() != 0) return entries;
        } else {
            const List<const RDR_Link_Symbol*>& entries = omr->allFunctions();
            if (entries.count() != 0) return entries;
        }
    }
    // An empty list doubles as the mark for not yet gathered, so a unit without code symbols is
    // scanned again on each call, which appends nothing. Once filled, the list is not gathered
    // anew, and it is the same for every value of all.
    if (functionEntries_.count() == 0) __link_symbols(functionEntries_, RDR_Section::kCode);
    return functionEntries_;
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::__find_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                                 int all) const {
    // The two kinds of request can give different lists, and with a single index, alternating
    // between them would sort again at each switch. The test matches the one in
    // __function_entries, where 0 stands apart from all other values.
    IRDR_Function_Entry_Index& index = entryIndex_[all != 0 ? 1 : 0];
    // Needed before each search, as the list may be another one than last time: a reader that had
    // no entries at first and has some later replaces functionEntries_ as the source.
    index.use(__function_entries(all));
    return index.find(section, offset);
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::__find_function_entry(const RDR_Section* section,
                                                                 const Unsigned_Bits& offset, int all) const {
    // From here on the section counts by its id alone, unlike in the subsection search by pointer,
    // which compares the section objects.
    if (section == nullptr) return nullptr;
    return __find_function_entry(section->id, offset, all);
}

// Gives the entry with the greatest start at or below the offset, whatever its size. With entries
// at 0x10 of size 4 and at 0x40, offset 0x30 gives the one at 0x10, where __find_function_entry
// gives null.
const RDR_Link_Symbol* IRDR_Compiled_Unit::__find_previous_function_entry(unsigned int section,
                                                                          const Unsigned_Bits& offset,
                                                                          int all) const {
    const List<const RDR_Link_Symbol*>& entries = __function_entries(all);
    const RDR_Link_Symbol* kept = nullptr;
    for (unsigned i = entries.count(); i > 0; --i) {
        const RDR_Link_Symbol* entry = entries[i - 1];
        if (entry == nullptr || entry->section == nullptr || entry->section->id != section) continue;
        // Since the walk runs from the end and equal starts replace the one kept, the earliest in
        // the list wins among entries with the same start. __find_function_entry prefers the
        // latest.
        if (entry->offset <= offset && (kept == nullptr || entry->offset >= kept->offset)) kept = entry;
    }
    return kept;
}

void IRDR_Compiled_Unit::__link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const {
    // One flag in common with the mask is enough, and a mask of 0 selects nothing. Symbols without
    // a section are left out, and what result held before stays in front.
    for (const RDR_Link_Symbol* symbol : __link_symbols())
        if (symbol != nullptr && symbol->section != nullptr && (symbol->section->flags & mask) != 0)
            result.append(symbol);
}

void IRDR_Compiled_Unit::__find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name) const {
    // UTF-8 names compare with the UTF-8 text, others with the text in the
    // unit's encoding.
    const ByteString text = name.convert(symbolNameEncoding_);
    // The pointer is taken from text, which therefore has to live until the loop is done.
    const char* wanted = reinterpret_cast<const char*>(static_cast<const unsigned char*>(text));
    const List<const RDR_Link_Symbol*>& symbols = __link_symbols();
    // Matches are appended from the end of the list to its start: if symbols 0 and 3 bear the
    // name, 3 comes before 0.
    for (unsigned i = symbols.count(); i > 0; --i) {
        const RDR_Link_Symbol* symbol = symbols[i - 1];
        if (symbol != nullptr && std::strcmp(symbol->baseName, wanted) == 0) result.append(symbol);
    }
}

const RDR_Link_Symbol* IRDR_Compiled_Unit::__find_link_symbol(unsigned int section, const Unsigned_Bits& offset) const {
    // Only an exact start counts, and the first match in the list wins. A symbol at 0x20 of size 8
    // is found for 0x20 but not for 0x24.
    for (const RDR_Link_Symbol* symbol : __link_symbols())
        if (symbol != nullptr && symbol->offset == offset && symbol->section != nullptr && symbol->section->id == section)
            return symbol;
    return nullptr;
}

// Hands out the list as it stands, without looking at globalVariablesBuilt_ or filling anything.
const List<const RDR_Link_Symbol*>& IRDR_Compiled_Unit::__global_variables() const { return globalVariables_; }

const RDR_Subsection* IRDR_Compiled_Unit::__find_subsection(unsigned int section, const Unsigned_Bits& offset) const {
    for (const RDR_Subsection* subsection : __subsections()) {
        if (subsection == nullptr || subsection->section == nullptr || subsection->section->id != section) continue;
        // A subsection at 0x100 of size 0x20 holds 0x11f but not 0x120, and one of size 0 holds
        // nothing. The first comparison must come first, or the subtraction could go below zero.
        // Where subsections overlap, the first in the list is taken.
        if (subsection->offset <= offset && offset - subsection->offset < subsection->size) return subsection;
    }
    return nullptr;
}

const RDR_Subsection* IRDR_Compiled_Unit::__find_subsection(const RDR_Section* section,
                                                            const Unsigned_Bits& offset) const {
    for (const RDR_Subsection* subsection : __subsections()) {
        // Compares the section objects themselves, so another object with the same id does not
        // match. A null section finds nothing, because subsections without a section are skipped
        // first.
        if (subsection == nullptr || subsection->section == nullptr || subsection->section != section) continue;
        if (subsection->offset <= offset && offset - subsection->offset < subsection->size) return subsection;
    }
    return nullptr;
}

// Units are equal only when they are the same object; two units made separately differ even if
// their contents agree.
int IRDR_Compiled_Unit::__operator_TSTEQL(const RDR_Compiled_Unit& other) const { return &other == this ? 1 : 0; }

int IRDR_Compiled_Unit::__operator_NOTEQL(const RDR_Compiled_Unit& other) const { return &other != this ? 1 : 0; }
