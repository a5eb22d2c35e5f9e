/*
 * Answers a module's questions about its compiled units, sections, link symbols, exports and
 * global class tags. Public operations mostly take the module mutex and call a twin whose name
 * starts with two underscores; twins call each other with the mutex already held. The unit list is
 * built on first request: units with debug information come first, then default units for the code
 * ranges those leave uncovered. Address and name look-ups walk that list, and the class tags are
 * derived from the link symbols of its C++ units. Built results stay in members, so later calls
 * reuse them.
 */
#include "symbols/irdr_executable_module_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/assertion.h"
#include "foundation/search_array.h"
#include "foundation/trace.h"
#include "foundation/critical_section.h"
#include "symbols/irdr_module.h"
#include "symbols/irdr_no_debug_compiled_unit.h"
#include "symbols/irdr_symbol.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

const char kEnter[] = "Enter";
const char kExit[] = "Exit";

// Traces the entry and the exit of an operation.
class EntryTrace {
public:
    explicit EntryTrace(const char* where) : where_(where) { traceENTRY(where_, __LINE__, "%s", kEnter); }
    ~EntryTrace() { traceENTRY(where_, __LINE__, "%s", kExit); }
    EntryTrace(const EntryTrace&) = delete;
    EntryTrace& operator=(const EntryTrace&) = delete;

private:
    const char* where_;
};

// A subsection in the gap sort: the array owns these, not the units'
// records they point at.
struct SortedSubsection {
    // Not const, because the gap pass enlarges the size of the record it points at.
    RDR_Subsection* subsection;
};

// By section record (its address), then by offset.
int compareSubsections(const SortedSubsection& a, const SortedSubsection& b) {
    // Addresses give no meaningful order between sections, but they bring the subsections of one
    // section together in one run. The binary search in build_section_gap_info() uses the same key
    // and relies on that run.
    const std::uintptr_t sa = reinterpret_cast<std::uintptr_t>(a.subsection->section);
    const std::uintptr_t sb = reinterpret_cast<std::uintptr_t>(b.subsection->section);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (a.subsection->offset != b.subsection->offset) return a.subsection->offset < b.subsection->offset ? -1 : 1;
    return 0;
}

// Puts the new range at the head, so ranges added in rising order are chained in falling order.
// Adding the gaps at 0 and then at 60 gives the chain 60, 0.
void addRange(SECTION_GAP* node, const Unsigned_Bits& start, const Unsigned_Bits& size) {
    SECTION_GAP_RANGE* range = new SECTION_GAP_RANGE{start, size, node->ranges};
    node->ranges = range;
}

// Forces the conversion to a character pointer. An argument passed through the "..." of a trace
// call would not be converted to fit its %s.
const char* textOf(const EncodedString& text) { return text; }

}  // namespace

// Link symbols.

IRDR_Link_Symbol::IRDR_Link_Symbol(const RDR_Executable_Module_Reader& owner, const RDR_String& name,
                                   const RDR_String& demangledName, const RDR_String& baseName,
                                   const RDR_Section* section, const Unsigned_Bits& offset,
                                   const Unsigned_Bits& size) {
    // The parameters hide the members of the same name, hence this-> on the left. symbol stays
    // null until setRdrSymbol() finds the matching entry.
    this->name = name;
    this->demangledName = demangledName;
    this->baseName = baseName;
    this->size = size;
    this->offset = offset;
    this->section = section;
    symbol = nullptr;
    reader = &owner;
}

IRDR_Link_Symbol::IRDR_Link_Symbol(const RDR_Compiled_Unit& unit, const ByteString& name,
                                   const ByteString& demangledName, const ByteString& baseName,
                                   const RDR_Section* section, const Unsigned_Bits& offset,
                                   const Unsigned_Bits& size) {
    // Here the texts are set through the unit, and the reader comes from the unit too, so the
    // caller passes no owner.
    this->name.setString(unit, name);
    this->demangledName.setString(unit, demangledName);
    this->baseName.setString(unit, baseName);
    this->size = size;
    this->offset = offset;
    this->section = section;
    symbol = nullptr;
    reader = &unit.executable_module_reader();
}

IRDR_Link_Symbol::IRDR_Link_Symbol(const RDR_Compiled_Unit& unit, const ByteString& name,
                                   const RDR_Section* section, const Unsigned_Bits& offset,
                                   const Unsigned_Bits& size) {
    this->name.setString(unit, name);
    // Without a demangled form the three names are the same. buildGlobalClassTags() takes a
    // demangled name equal to the linkage name as a sign that there is no class to extract, and
    // skips the symbol.
    demangledName = this->name;
    baseName = this->name;
    this->size = size;
    this->offset = offset;
    this->section = section;
    symbol = nullptr;
    reader = &unit.executable_module_reader();
}

IRDR_Link_Symbol::IRDR_Link_Symbol(const RDR_Compiled_Unit& unit, const RDR_Symbol* node, const RDR_Section* section) {
    // Set before the entry is looked at, so that a null node or a node without an entry still
    // leaves a complete record, with zero size and offset and no names set here.
    size = 0;
    offset = 0;
    this->section = section;
    symbol = node;
    reader = &unit.executable_module_reader();
    const SYMBOL_ENTRY* e = node != nullptr ? node->symbol_entry() : nullptr;
    if (e == nullptr) return;
    baseName.setText(e->name);
    switch (e->kind) {
        case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC:
            offset = e->address();
            // The entry keeps the size as a high and a low half, which are joined here.
            size = Unsigned_Bits(e->body.procedure.sizeHigh, e->body.procedure.sizeLow);
            name.setText(e->body.procedure.linkageName);
            demangledName.setText(e->body.procedure.demangledName);
            break;
        case SE_MEMBER_FUNCTION:
            offset = e->address();
            size = Unsigned_Bits(e->body.memberFunction.sizeHigh, e->body.memberFunction.sizeLow);
            name.setText(e->body.memberFunction.linkageName);
            demangledName.setText(e->body.memberFunction.demangledName);
            break;
        // No size is taken for variables, so it stays at the 0 set above.
        case SE_STATIC: case SE_PUBLIC:
            offset = e->address();
            name.setText(e->body.staticVariable.linkageName);
            demangledName.setText(e->body.staticVariable.demangledName);
            break;
        // Other kinds keep the base name alone, with offset and size 0.
        default:
            break;
    }
}

// The reader.

IRDR_Executable_Module_Reader::IRDR_Executable_Module_Reader(const IRDR_Module& module)
    : module_(&module),
      entryPoint_(nullptr),
      debugInformationState_(0),
      globalClassTags_(nullptr),
      exportedDataSymbols_(nullptr),
      symbolNameEncoding_(EncodedString::kUnknown),
      moduleMutex_(&module.getModuleMutex()),
      publicDataSymbolsCollected_(0),
      globalClassTagsBuilt_(0),
      valid_(1),
      is64bit_(0) {}

IRDR_Executable_Module_Reader::~IRDR_Executable_Module_Reader() {
    // The default units are also listed in compiledUnits_, so they are deleted through this list
    // alone; going through both would delete them twice. Units that came from
    // debug_compiled_units() are not deleted here.
    for (unsigned i = defaultCompiledUnits_.count(); i > 0; --i) delete defaultCompiledUnits_[i - 1];
    delete entryPoint_;
    for (unsigned i = compilerStrings_.count(); i > 0; --i) delete compilerStrings_[i - 1];
}

// Taken when the reader is made: a first use from two threads at once would
// race on it.
CUL_Critical_Section& IRDR_Executable_Module_Reader::getModuleMutex() const { return *moduleMutex_; }

// Public operations: the mutex around the twin.

const CUL_Relocatable_Location* IRDR_Executable_Module_Reader::entry_point() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __entry_point();
}

const RDR_Link_Symbol* IRDR_Executable_Module_Reader::main_link_symbol(const RDR_Compiled_Unit& unit) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __main_link_symbol(unit);
}

const RDR_Module& IRDR_Executable_Module_Reader::module() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __module();
}

int IRDR_Executable_Module_Reader::is_stripped() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __is_stripped();
}

int IRDR_Executable_Module_Reader::is_shared_library() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __is_shared_library();
}

// Reads a plain field without taking the mutex and has no twin; is_valid() and emrSymbolEncoding()
// do the same.
int IRDR_Executable_Module_Reader::is_64bit() const { return is64bit_; }

const List<const RDR_Compiled_Unit*>& IRDR_Executable_Module_Reader::compiled_units() const {
    // The first call may build the whole list under this lock. The caller receives a reference to
    // the list itself, not a copy, and the lock is released on return.
    CUL_Section_Hold lock(getModuleMutex());
    return __compiled_units();
}

const RDR_Compiled_Unit* IRDR_Executable_Module_Reader::find_compiled_unit(unsigned int section,
                                                                           const Unsigned_Bits& offset) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __find_compiled_unit(section, offset);
}

const List<EncodedString*>& IRDR_Executable_Module_Reader::getMoravelData() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __getMoravelData();
}

const RDR_Section* IRDR_Executable_Module_Reader::get_section(unsigned int id) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __get_section(id);
}

const List<const RDR_Section*>& IRDR_Executable_Module_Reader::sections() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __sections();
}

const RDR_Section* IRDR_Executable_Module_Reader::default_data_section() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __default_data_section();
}

const Unsigned_Bits* IRDR_Executable_Module_Reader::section_starting_address(const RDR_Section& section) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __section_starting_address(section);
}

void IRDR_Executable_Module_Reader::find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                                                      unsigned int caseSensitive, unsigned int sectionMask,
                                                      NameCompare nameCompare) const {
    CUL_Section_Hold lock(getModuleMutex());
    __find_link_symbols(result, name, caseSensitive, sectionMask, nameCompare);
}

void IRDR_Executable_Module_Reader::find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                                                      unsigned int caseSensitive, NameCompare nameCompare) const {
    // This form looks in code sections only, so a data symbol of the same name is not found. The
    // form it calls takes the mutex.
    find_link_symbols(result, name, caseSensitive, RDR_Section::kCode, nameCompare);
}

const List<const RDR_Link_Symbol*>& IRDR_Executable_Module_Reader::publicDataSymbols() const {
    CUL_Section_Hold lock(getModuleMutex());
    // is_stripped() and compiled_units() lock the mutex again while it is held here, so the mutex
    // must let its owning thread enter more than once.
    const int stripped = is_stripped();
    if (!publicDataSymbolsCollected_ || stripped) {
        // A stripped module collects again: afresh, not once more on top.
        if (stripped) publicDataSymbols_.removeAll();
        const List<const RDR_Compiled_Unit*>& units = compiled_units();
        // Units are taken from the last to the first, so the variables of the last unit lead the
        // list.
        for (unsigned i = units.count(); i > 0; --i) {
            const RDR_Compiled_Unit* unit = units[i - 1];
            if (unit == nullptr || !unit->has_debug_information()) continue;
            publicDataSymbols_.appendItems(unit->global_variables());
        }
        // A flag, not the list's count, marks the work as done; an unstripped module without
        // global variables is then not walked again on each call.
        publicDataSymbolsCollected_ = 1;
    }
    return publicDataSymbols_;
}

const List<const RDR_Export_Symbol*>& IRDR_Executable_Module_Reader::export_symbols() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __export_symbols();
}

void IRDR_Executable_Module_Reader::find_export_symbols(List<const RDR_Export_Symbol*>& result,
                                                        const EncodedString& name, unsigned int caseSensitive,
                                                        unsigned int sectionMask) const {
    CUL_Section_Hold lock(getModuleMutex());
    __find_export_symbols(result, name, caseSensitive, sectionMask);
}

void IRDR_Executable_Module_Reader::find_export_symbols(List<const RDR_Export_Symbol*>& result,
                                                        const EncodedString& name,
                                                        unsigned int caseSensitive) const {
    // As with link symbols, the form without a mask means code sections.
    find_export_symbols(result, name, caseSensitive, RDR_Section::kCode);
}

void IRDR_Executable_Module_Reader::subsections(List<const RDR_Subsection*>& result,
                                                const RDR_Compiled_Unit& unit) const {
    CUL_Section_Hold lock(getModuleMutex());
    __subsections(result, unit);
}

void IRDR_Executable_Module_Reader::link_symbols(List<const RDR_Link_Symbol*>& result,
                                                 const RDR_Compiled_Unit& unit) const {
    CUL_Section_Hold lock(getModuleMutex());
    __link_symbols(result, unit);
}

int IRDR_Executable_Module_Reader::is_valid() const { return valid_; }

const RDR_Symbol* IRDR_Executable_Module_Reader::globalDataSymbols() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __globalDataSymbols();
}

const RDR_Symbol* IRDR_Executable_Module_Reader::exportedDataSymbols() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __exportedDataSymbols();
}

const SYMBOL_ENTRY* IRDR_Executable_Module_Reader::resolveSymbol(const SYMBOL_ENTRY& entry) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __resolveSymbol(entry);
}

int IRDR_Executable_Module_Reader::emrSymbolEncoding() const { return static_cast<int>(symbolNameEncoding_); }

void IRDR_Executable_Module_Reader::setRdrSymbol(RDR_Link_Symbol& linkSymbol) const {
    // A link symbol without a section gets the id 0xFFFFFFFF, so no unit is found unless a section
    // bears that number.
    const unsigned int id = linkSymbol.section == nullptr ? 0xFFFFFFFFu : linkSymbol.section->id;
    const RDR_Compiled_Unit* unit = find_compiled_unit(id, linkSymbol.offset);
    if (unit == nullptr) return;
    const RDR_Object_Module_Reader* omr = unit->object_module_reader();
    if (omr == nullptr) return;
    // Follows next_sibling() from the first entry and does not descend into children. The first
    // entry at the address wins.
    for (const RDR_Symbol* s = omr->first_symbol_entry(); s != nullptr; s = s->next_sibling()) {
        const SYMBOL_ENTRY* e = s->symbol_entry();
        // Offsets count from the start of a section, so the section id has to match too: offset 64
        // in section 1 and offset 64 in section 2 are different places. Without a match
        // linkSymbol.symbol keeps its value.
        if (e != nullptr && e->hasAddress() && e->sectionId() == id && e->address() == linkSymbol.offset) {
            linkSymbol.symbol = s;
            return;
        }
    }
}

std::vector<std::string> IRDR_Executable_Module_Reader::unread_information() const {
    CUL_Section_Hold lock(getModuleMutex());
    // Called for its effect: building the units first lets the copy below include whatever
    // noteUnread() recorded on the way. The copy is made under the lock, so the caller's vector
    // does not change afterwards.
    __compiled_units();
    return unread_;
}

void IRDR_Executable_Module_Reader::noteUnread(const char* format, ...) const {
    // vsnprintf cuts longer messages to 1023 characters and a terminator. The comparison below
    // sees the cut text, so two messages that differ only beyond that point count as one.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Taken after the formatting, which touches no shared state. A caller may already hold the
    // mutex, in which case this enters it again.
    CUL_Section_Hold lock(getModuleMutex());
    // A message already noted is neither stored nor traced a second time, so a repeated attempt
    // does not flood the error trace.
    for (const std::string& known : unread_)
        if (known == text) return;
    unread_.emplace_back(text);
    traceError(__PRETTY_FUNCTION__, __LINE__, "%s", text);
}

// Twins.

int IRDR_Executable_Module_Reader::__has_debug_information() const {
    EntryTrace trace(__PRETTY_FUNCTION__);
    // The state is 0 while unknown, 1 when no unit has debug information and 2 when at least one
    // has. Both answers are kept, so the units are walked for this only once.
    if (debugInformationState_ == 1) return 0;
    if (debugInformationState_ == 2) return 1;
    const List<const RDR_Compiled_Unit*>& units = __compiled_units();
    for (unsigned i = units.count(); i > 0; --i) {
        if (units[i - 1] != nullptr && units[i - 1]->has_debug_information()) {
            debugInformationState_ = 2;
            return 1;
        }
    }
    debugInformationState_ = 1;
    return 0;
}

_TYPE_INDEX IRDR_Executable_Module_Reader::__getClassType(const ByteString&) const { return _TYPE_INDEX(nullptr, 151); }

const RDR_Link_Symbol* IRDR_Executable_Module_Reader::__main_link_symbol(const RDR_Compiled_Unit& unit) const {
    List<const RDR_Link_Symbol*> code;
    // The linkage name has to be exactly "main", in that case. The walk runs backwards, so the
    // last of several matches is returned, and null when the unit has none.
    unit.link_symbols(code, RDR_Section::kCode);
    for (unsigned i = code.count(); i > 0; --i) {
        const RDR_Link_Symbol* symbol = code[i - 1];
        if (symbol != nullptr && std::strcmp(symbol->name, "main") == 0) return symbol;
    }
    return nullptr;
}

// While this answers 1, buildGlobalClassTags() makes no tags, and publicDataSymbols() collects its
// list anew on each call.
int IRDR_Executable_Module_Reader::__is_stripped() const { return 1; }

int IRDR_Executable_Module_Reader::__is_shared_library() const { return 0; }

const List<const RDR_Compiled_Unit*>& IRDR_Executable_Module_Reader::__compiled_units() const {
    // A filled list is the mark that building is done. While it is still empty, as for a module
    // that gave no units, each call goes through the building again.
    if (compiledUnits_.count() != 0) return compiledUnits_;
    const char* name = module_->nameText();
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Building compiled units for %s", name);
    // May be a reference to compiledUnits_ itself when debug_compiled_units() fills that list
    // directly. The address test below then prevents the list from being appended to itself, which
    // would enter each unit twice.
    const List<const RDR_Compiled_Unit*>& debugUnits = debug_compiled_units();
    SECTION_GAP* gaps = nullptr;
    bool makeGaps = true;
    if (debugUnits.count() == 0) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Building default compiled unit for %s", name);
        // With no debug units, each code section counts as one gap from end to end and becomes a
        // default unit.
        gaps = build_section_code_info();
    } else {
        if (&debugUnits != &compiledUnits_) compiledUnits_.appendItems(debugUnits);
        if (!debug_compiled_units_gaps_possible()) {
            // gaps is still null on this path, which free_section_gap_info() accepts.
            makeGaps = false;
        } else {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Building compiled units for the gaps in %s", name);
            // This can also enlarge subsections of the units already listed, because small holes
            // are given to the subsection before them.
            build_section_gap_info(gaps, compiledUnits_);
        }
    }
    if (makeGaps) {
        // Remembers where the new units start, since defaultCompiledUnits_ may hold some from an
        // earlier call. Only those from here on are added, after the debug units, so an address
        // look-up meets the debug units first.
        const unsigned first = defaultCompiledUnits_.count();
        build_default_compiled_units(gaps);
        for (unsigned i = first; i < defaultCompiledUnits_.count(); ++i) compiledUnits_.append(defaultCompiledUnits_[i]);
    }
    // The default units have copied start and size out of the ranges by now, so nothing refers to
    // the gap nodes any more.
    free_section_gap_info(gaps);
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "%d compile units in module %s", static_cast<int>(compiledUnits_.count()),
             name);
    return compiledUnits_;
}

const RDR_Section* IRDR_Executable_Module_Reader::__get_section(unsigned int id) const {
    const List<const RDR_Section*>& all = __sections();
    // Tries the common layout first, where section ids count from 1 in list order: id 3 is
    // expected at index 2. The test for 0 keeps id - 1 from wrapping, and the id is still
    // compared, so any other layout falls through to the search.
    if (id != 0 && id <= all.count() && all[id - 1] != nullptr && all[id - 1]->id == id) return all[id - 1];
    for (const RDR_Section* section : all)
        if (section != nullptr && section->id == id) return section;
    return nullptr;
}

const List<const RDR_Section*>& IRDR_Executable_Module_Reader::__sections() const { return sections_; }

const RDR_Section* IRDR_Executable_Module_Reader::__default_data_section() const {
    for (const RDR_Section* section : __sections())
        if (section != nullptr && (section->flags & RDR_Section::kData) != 0) return section;
    return nullptr;
}

const Unsigned_Bits* IRDR_Executable_Module_Reader::__section_starting_address(const RDR_Section&) const {
    return nullptr;
}

const List<const RDR_Export_Symbol*>& IRDR_Executable_Module_Reader::__export_symbols() const {
    // The result is a reference, so the empty list has to outlive the call.
    static const List<const RDR_Export_Symbol*> none;
    return none;
}

void IRDR_Executable_Module_Reader::__placed_export_links(List<const RDR_Link_Symbol*>& result) const {
    const List<const RDR_Export_Symbol*>& exports = __export_symbols();
    result.extend(exports.count());
    // An export without a link symbol has no place in the module and is passed over, so result can
    // gain fewer entries than there are exports.
    for (const RDR_Export_Symbol* e : exports)
        if (e != nullptr && e->linkSymbol != nullptr) result.append(e->linkSymbol);
}

void IRDR_Executable_Module_Reader::__subsections(List<const RDR_Subsection*>&, const RDR_Compiled_Unit&) const {}

void IRDR_Executable_Module_Reader::__link_symbols(List<const RDR_Link_Symbol*>&, const RDR_Compiled_Unit&) const {}

const RDR_Symbol* IRDR_Executable_Module_Reader::__globalDataSymbols() const {
    // The tags are built on first use. The answer is the head of a sibling chain, or null when
    // there is no tag.
    buildGlobalClassTags();
    return globalClassTags_;
}

const SYMBOL_ENTRY* IRDR_Executable_Module_Reader::__resolveSymbol(const SYMBOL_ENTRY& entry) const {
    // Link and export symbols are placeholders for an entry in some unit; an entry of another kind
    // is already the real one and is its own answer.
    if (entry.kind != SE_LINK_SYMBOL && entry.kind != SE_EXPORT_SYMBOL) return &entry;
    if (entry.name == nullptr) return nullptr;
    // An earlier success is remembered in the placeholder itself, which saves the walk below.
    if (entry.body.linkSymbol.resolved != nullptr) return entry.body.linkSymbol.resolved;
    const RDR_Compiled_Unit* unit = entry.body.linkSymbol.unit;
    if (unit == nullptr) {
        CUL_assert(__FILE__, __LINE__, "cu");
        return nullptr;
    }
    const RDR_Object_Module_Reader* omr = unit->object_module_reader();
    if (omr == nullptr) return nullptr;
    const char* unitName = textOf(unit->name().text());
    for (const RDR_Symbol* s = omr->first_symbol_entry(); s != nullptr; s = s->next_sibling()) {
        const SYMBOL_ENTRY* e = s->symbol_entry();
        if (e == nullptr) continue;
        bool match = false;
        switch (e->kind) {
            case SE_STATIC: case SE_PUBLIC: {
                const char* linkage = e->body.staticVariable.linkageName;
                // A variable is accepted by its linkage name or by its plain name. Tags are
                // treated alike below, with the qualified name in place of the linkage name.
                match = (linkage != nullptr && std::strcmp(linkage, entry.name) == 0) ||
                        (e->name != nullptr && std::strcmp(e->name, entry.name) == 0);
                break;
            }
            case SE_TAG: {
                const char* qualified = e->body.tag.qualifiedName;
                match = (qualified != nullptr && std::strcmp(qualified, entry.name) == 0) ||
                        (e->name != nullptr && std::strcmp(e->name, entry.name) == 0);
                break;
            }
            // These do not count even when the name agrees: another placeholder would itself still
            // need resolving, and a member function is not a tag or static symbol.
            case SE_MEMBER_FUNCTION: case SE_LINK_SYMBOL: case SE_EXPORT_SYMBOL:
                break;
            default:
                // An entry of another kind with the wanted name ends the search at once, even if a
                // tag or static symbol with that name follows it in the chain.
                if (e->name != nullptr && std::strcmp(e->name, entry.name) == 0) {
                    traceError(__PRETTY_FUNCTION__, __LINE__, "Name %s is not tag or static symbol in module %s, cu %s",
                               entry.name, module_->nameText(), unitName);
                    return nullptr;
                }
                break;
        }
        if (match) {
            // The entry is const to the caller, but its resolved field serves as a cache written
            // under the mutex. A failed search is not recorded, so the next call repeats it.
            const_cast<SYMBOL_ENTRY&>(entry).body.linkSymbol.resolved = e;
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Symbol %s lookup found in compile unit %s", entry.name, unitName);
            return e;
        }
    }
    traceError(__PRETTY_FUNCTION__, __LINE__, "Unable to locate symbol in module %s, cu %s, with name %s",
               module_->nameText(), unitName, entry.name);
    return nullptr;
}

// An answer of 0 makes __compiled_units() keep the debug units alone and leave uncovered code
// without a unit.
int IRDR_Executable_Module_Reader::debug_compiled_units_gaps_possible() const { return 1; }

const List<const RDR_Compiled_Unit*>& IRDR_Executable_Module_Reader::debug_compiled_units() const {
    static const List<const RDR_Compiled_Unit*> none;
    return none;
}

void IRDR_Executable_Module_Reader::addGlobalTagSymbol(const RDR_Compiled_Unit& unit, const char* name) const {
    // One node per class name is enough: a class with ten member functions arrives here ten times
    // and is added at the first.
    if (name != nullptr && globalClassTagIndex_.count(name) != 0) return;
    // The node is a placeholder that carries its unit, so that __resolveSymbol() can later look up
    // the real tag in that unit by name.
    IRDR_Symbol_LinkSymbol* node = new (*this) IRDR_Symbol_LinkSymbol(0, SE_EXPORT_SYMBOL, &unit);
    node->setName(*this, name);
    const bool first = globalClassTags_ == nullptr;
    if (first)
        globalClassTags_ = node;
    else
        static_cast<IRDR_SymbolEntry*>(globalClassTags_)->add_sibling(*node);
    // A node goes right after the head: it comes first in the chain for its
    // name unless the head has that name.
    const SYMBOL_ENTRY* e = node->symbol_entry();
    // The index key is a view of the node's own text. The name argument would not do, since
    // buildGlobalClassTags() passes text from a temporary that ends with its loop pass.
    if (e == nullptr || e->name == nullptr) return;
    auto [at, added] = globalClassTagIndex_.emplace(std::string_view(e->name), node);
    if (added) return;
    // Once this is set, __findGlobalClassTag() stops using the index and leaves its callers to
    // walk the chain.
    globalClassTagNamesRepeat_ = true;
    if (at->second != globalClassTags_) at->second = node;
}

bool IRDR_Executable_Module_Reader::__findGlobalClassTag(const char* name, const RDR_Symbol*& tag) const {
    // The walk goes over what the hook answers; the index holds the tags'
    // own chain only.
    const RDR_Symbol* walked = __globalDataSymbols();
    // When the result is false, tag is the head of a chain the caller still has to walk. When it
    // is true, tag is the final answer, and null then means that there is no such tag.
    tag = walked;
    // The index can answer only for a real name, with no repeated names, and when the chain handed
    // out is the one it was built from.
    if (name == nullptr || globalClassTagNamesRepeat_ || walked != globalClassTags_) return false;
    tag = nullptr;
    const auto at = globalClassTagIndex_.find(name);
    if (at != globalClassTagIndex_.end()) tag = at->second;
    return true;
}

bool IRDR_Executable_Module_Reader::findGlobalClassTag(const char* name, const RDR_Symbol*& tag) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __findGlobalClassTag(name, tag);
}

void IRDR_Executable_Module_Reader::buildGlobalClassTags() const {
    EntryTrace trace(__PRETTY_FUNCTION__);
    CUL_Section_Hold lock(getModuleMutex());
    if (globalClassTagsBuilt_) return;
    // __has_debug_information() may build the units here. A module without debug information, or a
    // stripped one, is marked as built with no tags, so later calls return early.
    if (!__has_debug_information() || is_stripped()) {
        globalClassTagsBuilt_ = 1;
        return;
    }
    // Set before the work starts, so that a request for the tags made from inside the work below
    // returns at once and does not start a second build.
    globalClassTagsBuilt_ = 1;
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Building global class tags for module %s", module_->nameText());
    const List<const RDR_Compiled_Unit*>& units = __compiled_units();
    // Runs from the last unit to the first. As addGlobalTagSymbol() keeps the first node for a
    // name, a class seen in several units is tied to the last of them.
    for (unsigned i = units.count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = units[i - 1];
        if (unit == nullptr) continue;
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Building global class tags for module %s, cu %s", module_->nameText(),
                 textOf(unit->name().text()));
        const RDR_Object_Module_Reader* omr = unit->object_module_reader();
        // The class name is read from a demangled C++ function name, so units of other languages
        // have nothing to offer.
        if (omr == nullptr || omr->language() != RDR_CPlusPlus) continue;
        List<const RDR_Link_Symbol*> symbols;
        __link_symbols(symbols, *unit);
        for (unsigned j = symbols.count(); j > 0; --j) {
            const RDR_Link_Symbol* symbol = symbols[j - 1];
            // Skips symbols with no demangled name and those whose demangled name is just the
            // linkage name, such as plain C functions.
            if (symbol == nullptr || symbol->demangledName.text()[0] == '\0' ||
                std::strcmp(symbol->demangledName, symbol->name) == 0)
                continue;
            ByteString className;
            if (globalClassTagName(symbol->demangledName, className))
                addGlobalTagSymbol(*unit, reinterpret_cast<const char*>(static_cast<const unsigned char*>(className)));
        }
    }
}

// Cuts the class out of a demangled member function name, working from the end to the front. "void
// ns::Box::set(int)" gives "ns::Box". On false className is empty.
bool IRDR_Executable_Module_Reader::globalClassTagName(const char* demangledName, ByteString& className) {
    className = ByteString();
    if (demangledName == nullptr) return false;
    const char* begin = demangledName;
    const char* end = demangledName + std::strlen(demangledName);
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    // The name has to end with a parameter list. "Box::count" does not end in ')' and is refused.
    if (end == begin || end[-1] != ')') return false;
    // The "(" that opens the parameter list.
    const char* p = end - 1;
    // Brackets are counted because parameters can contain their own. In "A::f(void (*)(int))" the
    // depth runs 1, 2, 1, 2, 1 from the right and reaches 0 at the bracket after f.
    int depth = 0;
    for (;;) {
        if (*p == ')') ++depth;
        else if (*p == '(' && --depth == 0) break;
        // The front was reached with a bracket still open, so there is no parameter list to
        // remove.
        if (p == begin) return false;
        --p;
    }
    // The "::" before the function name.
    const char* colon = p;
    while (colon > begin && colon[-1] != ':') --colon;
    // The scan stopped just after the nearest ':' or at the front. A free function such as
    // "f(int)" stops at the front and is refused, and so is a single ':'.
    if (colon - begin < 2 || colon[-2] != ':') return false;
    const char* classEnd = colon - 2;
    // "::f()" names a global function, with no class before the colons.
    if (classEnd == begin) return false;
    // A trailing template argument list is kept whole.
    const char* plainEnd = classEnd;
    // Arguments may contain blanks and nested lists, so the matching '<' is found by counting. In
    // "Map<K, List<V> >::find()" the depth goes 1, 2, 1, 0 and stops right after Map.
    if (classEnd[-1] == '>') {
        const char* q = classEnd - 1;
        int angles = 0;
        for (;;) {
            if (*q == '>') ++angles;
            else if (*q == '<' && --angles == 0) break;
            if (q == begin) return false;
            --q;
        }
        // The blank search below ends here, so blanks inside the arguments cannot be taken for the
        // end of a return type.
        plainEnd = q;
    }
    // A blank outside the template arguments ends a return type.
    const char* classBegin = begin;
    // The last blank decides. In "static int Box<a b>::get()" the search covers "static int Box"
    // and starts the class at "Box", which gives "Box<a b>".
    for (const char* r = begin; r < plainEnd; ++r)
        if (*r == ' ') classBegin = r + 1;
    // A blank directly before the colons leaves no class name.
    if (classBegin == classEnd) return false;
    className = ByteString(classBegin, static_cast<unsigned>(classEnd - classBegin));
    return true;
}

// Gaps.

SECTION_GAP* IRDR_Executable_Module_Reader::build_section_code_info() const {
    SECTION_GAP* first = nullptr;
    // Points at the link to be filled next, so nodes are added at the end and the list keeps the
    // order of the sections.
    SECTION_GAP** last = &first;
    for (const RDR_Section* section : __sections()) {
        if (section == nullptr || (section->flags & RDR_Section::kCode) == 0) continue;
        SECTION_GAP* node = new SECTION_GAP{section, nullptr, nullptr};
        // Each code section begins as one range from offset 0 over its full size;
        // build_section_gap_info() later cuts that range down.
        addRange(node, Unsigned_Bits(0), section->size);
        *last = node;
        last = &node->next;
    }
    return first;
}

void IRDR_Executable_Module_Reader::build_section_gap_info(SECTION_GAP*& gaps,
                                                           const List<const RDR_Compiled_Unit*>& units) const {
    // An upper bound for the array: null subsections are counted here but not added.
    unsigned total = 0;
    for (const RDR_Compiled_Unit* unit : units)
        if (unit != nullptr) total += unit->subsections().count();
    SearchArray<SortedSubsection> sorted(total, compareSubsections);
    for (const RDR_Compiled_Unit* unit : units) {
        if (unit == nullptr) continue;
        for (const RDR_Subsection* subsection : unit->subsections()) {
            // The units' own records: holes and tails join their sizes.
            if (subsection != nullptr)
                sorted.addElement(new SortedSubsection{const_cast<RDR_Subsection*>(subsection)});
        }
    }
    // Holes and tails smaller than this are given to the subsection before them. Were it 8, a
    // section of 100 with subsections 10 to 30 and 34 to 60 would end with the ranges 0 to 10 and
    // 60 to 100, and the first subsection would grow by 4 to close the hole at 30.
    const Unsigned_Bits minimum(kMinimumGap);
    SECTION_GAP* code = build_section_code_info();
    while (code != nullptr) {
        // The node leaves the code list before it is judged; code moves on first, because the
        // node's next link is reused for the result list.
        SECTION_GAP* node = code;
        code = code->next;
        node->next = nullptr;
        const RDR_Section* section = node->section;
        // The section's first subsection.
        unsigned at = 0;
        {
            // Finds the first entry whose section address is not below the key. That is the
            // section's first subsection if it has one, otherwise a neighbour's entry or the end
            // of the array.
            unsigned lo = 0;
            unsigned hi = sorted.count();
            const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(section);
            while (lo < hi) {
                const unsigned mid = lo + (hi - lo) / 2;
                if (reinterpret_cast<std::uintptr_t>(sorted[mid]->subsection->section) < key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            at = lo;
        }
        // The end has to be tested before the entry is read. A section that no unit touches keeps
        // its whole range as the gap.
        if (at == sorted.count() || sorted[at]->subsection->section != section) {
            node->next = gaps;
            gaps = node;
            continue;
        }
        // The whole-section range of the code node is replaced by the gaps.
        SECTION_GAP_RANGE* whole = node->ranges;
        node->ranges = nullptr;
        // From here on gapStart is the lowest offset not yet covered, and it only moves up as the
        // subsections pass in offset order.
        Unsigned_Bits gapStart = whole->start;
        const Unsigned_Bits gapEnd = whole->start + whole->size;
        delete whole;
        for (unsigned k = at; k < sorted.count() && sorted[k]->subsection->section == section; ++k) {
            RDR_Subsection* current = sorted[k]->subsection;
            if (gapStart < current->offset) {
                // A subsection past the section's end bounds the gap there.
                const Unsigned_Bits stop = current->offset < gapEnd ? current->offset : gapEnd;
                // A space before the first subsection becomes a range whatever its size, as there
                // is no earlier subsection to take it.
                if (gapStart < stop) addRange(node, gapStart, stop - gapStart);
            }
            // A size that wraps covers the rest of the section; overlapping
            // subsections never move the gap backwards.
            Unsigned_Bits currentEnd = current->offset + current->size;
            if (currentEnd < current->offset) currentEnd = Unsigned_Bits(~0ull);
            // With subsections 0 to 50 and 10 to 20, the second leaves gapStart at 50, so no false
            // gap opens at 20.
            if (gapStart < currentEnd) gapStart = currentEnd;
            const bool hasNext = k + 1 < sorted.count() && sorted[k + 1]->subsection->section == section;
            if (hasNext) {
                const RDR_Subsection* next = sorted[k + 1]->subsection;
                // The first test keeps the unsigned subtraction from wrapping when the next
                // subsection starts inside covered ground.
                if (gapStart < next->offset && next->offset - gapStart < minimum) {
                    // Changes the unit's own record, so __find_compiled_unit() later assigns
                    // addresses in the small hole to this unit.
                    current->size += next->offset - gapStart;
                    gapStart = next->offset;
                }
            } else if (gapStart < gapEnd && gapEnd - gapStart < minimum) {
                current->size += gapEnd - gapStart;
                gapStart = gapEnd;
            }
        }
        // What is left after the last subsection is at least the minimum, as a shorter tail was
        // absorbed in the loop.
        if (gapStart < gapEnd) addRange(node, gapStart, gapEnd - gapStart);
        // A fully covered section yields no node. The others go to the head of the list, so they
        // come out in the reverse of the section order.
        if (node->ranges != nullptr) {
            node->next = gaps;
            gaps = node;
        } else {
            delete node;
        }
    }
}

void IRDR_Executable_Module_Reader::build_default_compiled_units(SECTION_GAP* gaps) const {
    const CUL_File_Name base = module_->base_name();
    for (SECTION_GAP* node = gaps; node != nullptr; node = node->next) {
        const RDR_Section* section = node->section;
        // Sixteen characters hold a 32-bit number of up to ten digits with its terminator.
        char id[16];
        std::snprintf(id, sizeof id, "%u", section->id);
        // Joins base name, section name and section id, as in "prog-.text-1"; the id keeps units
        // apart when two sections share a name. The section name is marked as native and the added
        // parts as UTF-8, so each piece carries its own encoding into the join.
        const EncodedString unitName = base.text() + EncodedString("-", EncodedString::kUTF8) +
                                       EncodedString(section->name.text(), EncodedString::kNative) +
                                       EncodedString("-", EncodedString::kUTF8) +
                                       EncodedString(id, EncodedString::kUTF8);
        List<const RDR_Subsection*> ranges;
        // Numbering restarts for each section and follows the chain, where ranges from
        // build_section_gap_info() stand highest first. With gaps at 0 and 60, the one at 60 is
        // named 1.
        int counter = 1;
        for (SECTION_GAP_RANGE* range = node->ranges; range != nullptr; range = range->next) {
            char ordinal[16];
            std::snprintf(ordinal, sizeof ordinal, "%d", counter++);
            // Copies the range's values and keeps no pointer to it, which lets the caller free the
            // gap list afterwards.
            RDR_Subsection* subsection = new (*this) RDR_Subsection;
            subsection->name.setString(*this, ordinal);
            subsection->offset = range->start;
            subsection->section = section;
            subsection->size = range->size;
            ranges.append(subsection);
        }
        const RDR_Compiled_Unit* unit =
            new (*this) IRDR_No_Debug_Compiled_Unit(*this, CUL_File_Name(unitName), ranges);
        // The unit is entered in this list only; __compiled_units() then adds it to the complete
        // one.
        defaultCompiledUnits_.append(unit);
    }
}

void IRDR_Executable_Module_Reader::free_section_gap_info(SECTION_GAP* gaps) {
    // The first pass deletes the ranges and leaves the nodes linked for the second. In both, the
    // next link is read before its holder is deleted. A null list does nothing.
    for (SECTION_GAP* node = gaps; node != nullptr; node = node->next) {
        for (SECTION_GAP_RANGE* range = node->ranges; range != nullptr;) {
            SECTION_GAP_RANGE* next = range->next;
            delete range;
            range = next;
        }
    }
    while (gaps != nullptr) {
        SECTION_GAP* next = gaps->next;
        delete gaps;
        gaps = next;
    }
}

// Look-ups.

const RDR_Compiled_Unit* IRDR_Executable_Module_Reader::__find_compiled_unit(unsigned int section,
                                                                             const Unsigned_Bits& offset) const {
    EntryTrace trace(__PRETTY_FUNCTION__);
    // Returns the first unit that covers the offset, so where units overlap their order in the
    // list decides.
    for (const RDR_Compiled_Unit* unit : __compiled_units()) {
        if (unit == nullptr) continue;
        for (const RDR_Subsection* subsection : unit->subsections()) {
            if (subsection == nullptr || subsection->section == nullptr || subsection->section->id != section) continue;
            // The first test keeps the subtraction from wrapping, and comparing the distance with
            // the size avoids a sum that could overflow. Offset 64 with size 16 covers 64 to 79
            // but not 80, and a subsection of size 0 covers nothing.
            if (subsection->offset <= offset && offset - subsection->offset < subsection->size) return unit;
        }
    }
    return nullptr;
}

void IRDR_Executable_Module_Reader::__find_link_symbols(List<const RDR_Link_Symbol*>& result,
                                                        const EncodedString& name, unsigned int caseSensitive,
                                                        unsigned int sectionMask, NameCompare nameCompare) const {
    EntryTrace trace(__PRETTY_FUNCTION__);
    // Reduces any non-zero request to 1, so compare() receives a plain 0 or 1.
    const int exact = caseSensitive != 0;
    for (const RDR_Compiled_Unit* unit : __compiled_units()) {
        if (unit == nullptr) continue;
        const List<const RDR_Link_Symbol*>& symbols = unit->link_symbols();
        // Units are taken in list order, but the symbols of each from last to first, and result
        // keeps that order.
        for (unsigned i = symbols.count(); i > 0; --i) {
            const RDR_Link_Symbol* symbol = symbols[i - 1];
            // One flag shared with the mask is enough. A symbol without a section has no flags to
            // test and is left out.
            if (symbol == nullptr || symbol->section == nullptr || (symbol->section->flags & sectionMask) == 0) continue;
            // nameCompare is a set of bits, so several names can be tried in one call. The tests
            // form one condition, and a symbol that matches under two names is still added once.
            if (((nameCompare & kCompareBaseName) != 0 && compare(symbol->baseName, name, exact)) ||
                ((nameCompare & kCompareDemangledName) != 0 && compare(symbol->demangledName, name, exact)) ||
                ((nameCompare & kCompareLinkageName) != 0 && compare(symbol->name, name, exact)))
                result.append(symbol);
        }
    }
}

void IRDR_Executable_Module_Reader::__find_export_symbols(List<const RDR_Export_Symbol*>& result,
                                                          const EncodedString& name, unsigned int caseSensitive,
                                                          unsigned int sectionMask) const {
    const int exact = caseSensitive != 0;
    for (const RDR_Export_Symbol* symbol : __export_symbols()) {
        // The export's own record gives no section; the mask is tested on that of its link symbol,
        // so an export lacking either is left out.
        if (symbol == nullptr || symbol->linkSymbol == nullptr || symbol->linkSymbol->section == nullptr) continue;
        if ((symbol->linkSymbol->section->flags & sectionMask) == 0) continue;
        // Exports are compared by this one name, with no choice between base, demangled and
        // linkage names.
        if (compare(symbol->name, name, exact)) result.append(symbol);
    }
}

const RDR_Module& IRDR_Executable_Module_Reader::__module() const { return *module_; }

const CUL_Relocatable_Location* IRDR_Executable_Module_Reader::__entry_point() const { return entryPoint_; }

const RDR_Symbol* IRDR_Executable_Module_Reader::__exportedDataSymbols() const { return exportedDataSymbols_; }

const List<EncodedString*>& IRDR_Executable_Module_Reader::__getMoravelData() const { return compilerStrings_; }
