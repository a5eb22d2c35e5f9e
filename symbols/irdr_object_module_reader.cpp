/*
 * Answers questions about one compiled unit's symbols, source lines and types. The public
 * operations take the module mutex and call a `__` twin; the generic twins near the end work by
 * walking the symbol tree and looking up types, and subclasses can override the virtual ones.
 * Function and global variable lists are built on demand, allocated through this reader and kept
 * for later calls. Some twins call public operations again while the mutex is held, so it has to
 * be recursive.
 */
#include "symbols/irdr_object_module_reader.h"

#include "foundation/trace.h"
#include "symbols/irdr_compiled_unit.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/irdr_symbol.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

// Guards prologOf: only entries of these kinds have a body that it can read.
bool isFunctionKind(unsigned int kind) {
    return kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_MEMBER_FUNCTION || kind == SE_NAMESPACE_PROC;
}

// The start, prolog length and section of a function entry.
struct Prolog {
    // Matched against RDR_Section::id.
    unsigned int section;
    Unsigned_Bits start;
    // Counted from start; with 0 no address lies in the prolog.
    unsigned long long length;
};

// Member functions keep section and prolog length in a different body from the other function
// kinds, so the kind must be tested before either is read. Call it only for entries that
// isFunctionKind accepts.
Prolog prologOf(const SYMBOL_ENTRY& e) {
    if (e.kind == SE_MEMBER_FUNCTION)
        return Prolog{e.body.memberFunction.section, e.address(), e.body.memberFunction.prologLength};
    return Prolog{e.body.procedure.section, e.address(), e.body.procedure.prologLength};
}

}  // namespace

IRDR_Object_Module_Reader::IRDR_Object_Module_Reader(const RDR_Compiled_Unit& unit)
    : demangler_(unit.executable_module_reader().module()),
      fileInclusionTable_(nullptr),
      lineTable_(nullptr),
      lineCount_(0),
      subsectionCount_(0),
      subsectionTable_(nullptr),
      unit_(unit),
      globalVariablesBuilt_(0),
      globalVariables_(nullptr),
      allSymbolInfoBuilt_(0),
      moduleMutex_(nullptr) {}

// The lists free their item blocks; what they point to is in the pool.
IRDR_Object_Module_Reader::~IRDR_Object_Module_Reader() = default;

// Finds the mutex on first use and remembers its address. Two threads may both do the search, but
// they arrive at the same mutex and store the same pointer, so no lock is needed around it.
CUL_Critical_Section& IRDR_Object_Module_Reader::getModuleMutex() const {
    CUL_Critical_Section* mutex = __atomic_load_n(&moduleMutex_, __ATOMIC_ACQUIRE);
    if (mutex == nullptr) {
        // The unit's own accessor is preferred; a unit of another class leads to its executable
        // reader instead. That second cast is to a reference, so a reader of the wrong class
        // throws std::bad_cast rather than giving null.
        const IRDR_Compiled_Unit* unit = dynamic_cast<const IRDR_Compiled_Unit*>(&unit_);
        mutex = unit != nullptr ? &unit->getModuleMutex()
                                : &dynamic_cast<const IRDR_Executable_Module_Reader&>(unit_.executable_module_reader())
                                       .getModuleMutex();
        // The release store pairs with the acquire load above, so a thread that sees the pointer
        // also sees what was written before it was stored.
        __atomic_store_n(&moduleMutex_, mutex, __ATOMIC_RELEASE);
    }
    return *mutex;
}

// Locked public operations.

RDR_Symbol* IRDR_Object_Module_Reader::first_symbol_entry() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __first_symbol_entry();
}

RDR_Symbol* IRDR_Object_Module_Reader::global_variables() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __global_variables();
}

// The lock ends before the caller walks the list, so it protects the making of the list and not
// its later use.
const List<const RDR_Source_File*>& IRDR_Object_Module_Reader::source_files() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __source_files();
}

const RDR_File_Inclusion* IRDR_Object_Module_Reader::root_file_inclusion() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __root_file_inclusion();
}

const List<const RDR_File_Inclusion*>& IRDR_Object_Module_Reader::file_inclusions() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __file_inclusions();
}

void IRDR_Object_Module_Reader::file_inclusions(List<const RDR_File_Inclusion*>& result,
                                                const RDR_Source_File& file) const {
    CUL_Section_Hold lock(getModuleMutex());
    __file_inclusions(result, file);
}

int IRDR_Object_Module_Reader::has_executable_lines(const RDR_File_Inclusion& inclusion) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __has_executable_lines(inclusion);
}

unsigned int IRDR_Object_Module_Reader::last_executable_line(const RDR_File_Inclusion& inclusion) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __last_executable_line(inclusion);
}

void IRDR_Object_Module_Reader::line_number_info(List<const RDR_Source_Line*>& result,
                                                 const RDR_File_Inclusion& inclusion) const {
    CUL_Section_Hold lock(getModuleMutex());
    __line_number_info(result, inclusion);
}

void IRDR_Object_Module_Reader::line_number_info(List<const RDR_Source_Line*>& result,
                                                 const RDR_Subsection& subsection) const {
    CUL_Section_Hold lock(getModuleMutex());
    __line_number_info(result, subsection);
}

void IRDR_Object_Module_Reader::source_line_entry_points(List<const RDR_Source_Relative_Location*>& result,
                                                         const RDR_Source_File_Location& location) const {
    CUL_Section_Hold lock(getModuleMutex());
    __source_line_entry_points(result, location);
}

void IRDR_Object_Module_Reader::source_line_ranges(List<RDR_Source_Range*>& result,
                                                   const RDR_Source_File_Location& location) const {
    CUL_Section_Hold lock(getModuleMutex());
    __source_line_ranges(result, location);
}

void IRDR_Object_Module_Reader::source_location_ranges(List<RDR_Source_Range*>& result,
                                                       const RDR_Source_Relative_Location& location) const {
    CUL_Section_Hold lock(getModuleMutex());
    __source_location_ranges(result, location);
}

RDR_Source_Range* IRDR_Object_Module_Reader::nosource_location_range(
    const RDR_Source_Relative_Location& location) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __nosource_location_range(location);
}

void IRDR_Object_Module_Reader::map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>& result,
                                                               const RDR_Source_Relative_Location& location) const {
    CUL_Section_Hold lock(getModuleMutex());
    __map_relative_loc_to_source_loc(result, location);
}

// Read range only after a return of 1; the generic twin also writes to it while it is still
// searching.
int IRDR_Object_Module_Reader::location_is_in_prolog(RDR_Source_Range& range,
                                                     const RDR_Source_Relative_Location& location) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __location_is_in_prolog(range, location);
}

RDR_Debug_Type* IRDR_Object_Module_Reader::type_entry(unsigned int index) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __type_entry(index);
}

RDR_Debug_Type_Table* IRDR_Object_Module_Reader::debug_type_table() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __debug_type_table();
}

const RDR_Compiled_Unit& IRDR_Object_Module_Reader::compiled_unit() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __compiled_unit();
}

int IRDR_Object_Module_Reader::has_file_inclusion_relationship() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __has_file_inclusion_relationship();
}

RDR_Language IRDR_Object_Module_Reader::language() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __language();
}

ByteString IRDR_Object_Module_Reader::debug_version_name() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __debug_version_name();
}

// The demangler is shared by all callers of this reader and carries the language as state, so
// setting the language and demangling must happen under one hold of the mutex. language() takes
// that mutex a second time.
void IRDR_Object_Module_Reader::demangle_name(const char* name, ByteString& full, ByteString& base) const {
    CUL_Section_Hold lock(getModuleMutex());
    const_cast<IRDR_Demangler&>(demangler_).setLanguage(language());
    demangler_.demangleName(name, full, base);
}

int IRDR_Object_Module_Reader::is_compiler_generated_name(const EncodedString& name) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __is_compiler_generated_name(name);
}

int IRDR_Object_Module_Reader::read_public_symbols(List<const RDR_Link_Symbol*>& result,
                                                   const List<const RDR_Section*>& sections) {
    CUL_Section_Hold lock(getModuleMutex());
    return __read_public_symbols(result, sections);
}

RDR_Debug_Type* IRDR_Object_Module_Reader::lookup_missing_type(unsigned int index) {
    CUL_Section_Hold lock(getModuleMutex());
    return __lookup_missing_type(index);
}

// Generic twins.

const List<const RDR_Link_Symbol*>& IRDR_Object_Module_Reader::allFunctions() const {
    // A non-empty list serves as the sign that it was built. A unit without functions therefore
    // walks its symbols again on each call.
    if (allFunctions_.count() != 0) return allFunctions_;
    RDR_Symbol* first = __first_function_symbol();
    if (first == nullptr) return allFunctions_;
    const List<const RDR_Section*>& sections = unit_.executable_module_reader().sections();
    for (const RDR_Symbol* s = first; s != nullptr; s = s->next_function_symbol()) {
        const SYMBOL_ENTRY* e = s->symbol_entry();
        if (e == nullptr || !isFunctionKind(e->kind)) continue;
        // The section stays null when no section has the entry's id, and the link symbol is made
        // all the same, so users of the list must allow for that.
        const RDR_Section* section = find_section(sections, prologOf(*e).section);
        allFunctions_.append(new (*this) IRDR_Link_Symbol(unit_, s, section));
    }
    return allFunctions_;
}

// Visits the whole symbol tree depth first and does nothing with the nodes themselves; any effect
// comes from the accessors it calls. For A with children B and C, followed by a sibling D, the
// order is A, B, C, D.
void IRDR_Object_Module_Reader::__build_all_symbol_info() {
    if (allSymbolInfoBuilt_) return;
    const RDR_Symbol* node = __first_symbol_entry();
    while (node != nullptr) {
        // Children come before siblings, so a node's subtree is finished before the walk moves on.
        const RDR_Symbol* child = node->first_child();
        if (child != nullptr) {
            node = child;
            continue;
        }
        while (node != nullptr && node->next_sibling() == nullptr) node = node->parent();
        // The climb stopped at the nearest node, this one or an ancestor, that has a sibling. A
        // null node means the root level is used up, which ends the outer loop.
        if (node != nullptr) node = node->next_sibling();
    }
    allSymbolInfoBuilt_ = 1;
}

int IRDR_Object_Module_Reader::__is_64bit() const { return 0; }

// The default starts at the first symbol of whatever kind, which is why allFunctions still tests
// each entry's kind.
RDR_Symbol* IRDR_Object_Module_Reader::__first_function_symbol() const { return __first_symbol_entry(); }

// Looks for a function whose prolog covers the location and returns 1 with its range, or 0. A
// location without a section cannot match and leaves range untouched.
int IRDR_Object_Module_Reader::__location_is_in_prolog(RDR_Source_Range& range,
                                                       const RDR_Source_Relative_Location& location) const {
    if (location._section == nullptr) return 0;
    for (const RDR_Symbol* s = __first_symbol_entry(); s != nullptr; s = s->get_next_symbol()) {
        const SYMBOL_ENTRY* e = s->symbol_entry();
        if (e == nullptr || !isFunctionKind(e->kind)) continue;
        const Prolog p = prologOf(*e);
        // Written for each function examined, before the test. After a return of 0, range holds
        // the last function's start and length, with its section not set here.
        range._offset = p.start;
        range._length = p.length;
        // Start is compared first so that the subtraction cannot wrap below zero. The end is
        // exclusive: with start 0x1000 and length 8, 0x1007 is inside and 0x1008 is not.
        if (p.section == location._section->id && p.start <= location._offset &&
            location._offset.value() - p.start.value() < p.length) {
            range._section = location._section;
            return 1;
        }
    }
    return 0;
}

const RDR_Compiled_Unit& IRDR_Object_Module_Reader::__compiled_unit() const { return unit_; }

// The default adds nothing to the list and reports 0; a subclass that has public symbols overrides
// it.
int IRDR_Object_Module_Reader::__read_public_symbols(List<const RDR_Link_Symbol*>&, const List<const RDR_Section*>&) {
    return 0;
}

RDR_Debug_Type* IRDR_Object_Module_Reader::__lookup_missing_type(unsigned int) { return nullptr; }

// Null entries are skipped and the first match wins; an unknown id gives null, which callers must
// handle.
const RDR_Section* IRDR_Object_Module_Reader::find_section(const List<const RDR_Section*>& sections,
                                                           unsigned int id) const {
    for (const RDR_Section* section : sections)
        if (section != nullptr && section->id == id) return section;
    return nullptr;
}

// Makes a chain of new link symbols for the unit's variables and returns its head, or null if
// there are none. A null result is remembered as well, so the search is not repeated.
RDR_Symbol* IRDR_Object_Module_Reader::__global_variables() const {
    if (globalVariablesBuilt_) return globalVariables_;
    IRDR_SymbolEntry* first = nullptr;
    // Follows siblings only, so statics nested inside functions or blocks are not collected.
    for (const RDR_Symbol* s = first_symbol_entry(); s != nullptr; s = s->next_sibling()) {
        const SYMBOL_ENTRY* e = s->symbol_entry();
        if (e == nullptr || (e->kind != SE_STATIC && e->kind != SE_PUBLIC)) continue;
        const _TYPE_INDEX& type = e->body.staticVariable.type;
        // Without a table the code alone decides: 0 is traced and skipped, while any other code is
        // accepted with no lookup.
        if (type.table == nullptr) {
            if (type.code == 0) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Error: discovered invalid type for symbol %s.",
                         e->name != nullptr ? e->name : "");
                continue;
            }
        } else {
            const RDR_Debug_Type_Table* table = __debug_type_table();
            const RDR_Debug_Type* debugType = table != nullptr ? table->get_type(type.code) : nullptr;
            const TYPE_ENTRY* record = debugType != nullptr ? debugType->type_entry() : nullptr;
            if (record == nullptr) continue;
            // An entry whose type is a function or an entry point names code, not a variable, and
            // is left out.
            const unsigned int node = record->NodeType;
            if (node == TE_ENTRY || node == TE_FUNCTION || node == TE_MEMBERFUNCTION || node == TE_PROCEDURE) continue;
        }
        // A new node is made because chaining the original entries together would alter the
        // sibling links of the symbol tree being walked.
        IRDR_Symbol_LinkSymbol* link = new (*this) IRDR_Symbol_LinkSymbol(0, SE_EXPORT_SYMBOL, &unit_, e);
        link->setName(*this, e->name);
        if (first == nullptr)
            first = link;
        else
            first->add_sibling(*link);
    }
    // The flag follows the pointer and both are set after the loop, so an exception during the
    // walk leaves the list unbuilt and the next call starts over.
    globalVariables_ = first;
    globalVariablesBuilt_ = 1;
    return globalVariables_;
}

// Files are matched by address, not by name, so the caller must pass the very object that the
// inclusions refer to. Matches are added to what result already holds.
void IRDR_Object_Module_Reader::__file_inclusions(List<const RDR_File_Inclusion*>& result,
                                                  const RDR_Source_File& file) const {
    for (const RDR_File_Inclusion* inclusion : file_inclusions())
        if (inclusion != nullptr && inclusion->_source_file == &file) result.append(inclusion);
}

// Judges by leading underscores according to the unit's language. `__x` counts in C, C++ and
// COBOL, `_x` only in COBOL, and in other languages no name does. Null and empty names give 0.
int IRDR_Object_Module_Reader::__is_compiler_generated_name(const EncodedString& name) const {
    const char* text = name;
    if (text == nullptr || text[0] == '\0') return 0;
    switch (language()) {
        case RDR_C:
        case RDR_CPlusPlus:
            return text[0] == '_' && text[1] == '_';
        case RDR_COBOL:
            return text[0] == '_';
        default:
            return 0;
    }
}

// Appends one constant symbol per enumerator to the chain ending at last, and moves last to the
// new end so that the caller can go on from there. With a null last the first constant starts a
// chain, but only its end is handed back.
void IRDR_Object_Module_Reader::buildEnumConstants(const TNenum& enumRecord, _TYPE_INDEX typeIndex,
                                                   IRDR_SymbolEntry*& last) {
    // The mark in the type record keeps a second symbol of the same enum type from adding the
    // constants twice. It is set before the list is looked up, so an enum whose list cannot be
    // found is not tried again.
    if ((enumRecord.word & TNenum::kConstantsMade) != 0) return;
    const_cast<TNenum&>(enumRecord).word |= TNenum::kConstantsMade;
    // The list is asked of the table its index names: a reader may keep
    // it under an index of its own making, which only the table knows.
    const RDR_Debug_Type_Table* table = enumRecord.ndxList.table;
    const RDR_Debug_Type* listType =
        table != nullptr ? table->get_type(enumRecord.ndxList.code) : __type_entry(enumRecord.ndxList.code);
    const TYPE_ENTRY* record = listType != nullptr ? listType->type_entry() : nullptr;
    // The cells below are read through the index list member, so the record must be a list of
    // exactly that kind; anything else adds no constants.
    if (record == nullptr || record->NodeType != TE_LIST || record->list.kind != TNlist::kIndexList) return;
    for (const _TN_INDEXLIST* cell = record->list.first.indexes; cell != nullptr; cell = cell->next) {
        IRDR_Symbol_EnumConst* constant = new (*this) IRDR_Symbol_EnumConst(0);
        constant->setName(*this, cell->name);
        constant->entry().body.enumConst.type = typeIndex;
        // Points into the type record's own list, so the constant depends on that record staying
        // in memory.
        constant->entry().body.enumConst.enumerator = cell;
        if (last != nullptr) last->add_sibling(*constant);
        last = constant;
    }
}
