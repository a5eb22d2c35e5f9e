/*
 * Ties a symbol reader's module to the address where it sits in a debuggee, and turns sections,
 * relocatable locations and function names into absolute addresses. A module is built first, then
 * given its sections through add_section, which also sets the back pointer the sections need for
 * their answers. Questions about debug information, kernel and no-step code go from section to
 * module to reader, and the section remembers the module-wide answers. A module may have no
 * reader, in which case lookups give null, zero or an empty name.
 */
#include "engine/debuggee/loaded_module.h"

#include "engine/debuggee/address_space.h"
#include "foundation/debugger_settings.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

constexpr unsigned kInitialSections = 2;

bool settingOn(DebuggerSettings::Index index) { return DebuggerSettings::instance()->number(index) != 0; }

// The result also serves as a disassembler mode in longjmp_routine.cpp, which casts the enum's
// number: a 64-bit section gives 3, an unlisted word size gives 0.
Loaded_Section::Width widthOf(unsigned bits) {
    switch (bits) {
        case 16:
            return Loaded_Section::kWidth16;
        case 32:
            return Loaded_Section::kWidth32;
        case 64:
            return Loaded_Section::kWidth64;
        default:
            return Loaded_Section::kNoWidth;
    }
}

// A section number that no section has: the symbol has none.
constexpr long long kNoSection = -1;

// Widened to long long, so that -1 stays apart from every unsigned section number; in 32 unsigned
// bits it would turn into 4294967295.
long long sectionNumberOf(const RDR_Link_Symbol& symbol) {
    return symbol.section != nullptr ? static_cast<long long>(symbol.section->id) : kNoSection;
}

const CUL_File_Name& noName() {
    // Static, because file_name hands out a reference that must outlive the call.
    static const CUL_File_Name empty;
    return empty;
}

}  // namespace

// With a load address of 0x10000000 and a virtualAddress of 0x200, the section begins at
// 0x10000200. The module stays null until add_section, and the record must outlive the section,
// which keeps a pointer to it.
Loaded_Section::Loaded_Section(DSL_Address_Space& space, const Unsigned_Bits& loadAddress, const RDR_Section& record)
    : module_(nullptr),
      name_(record.name.text(), EncodedString::kUTF8),
      range_(Absolute_Location(space, loadAddress + record.virtualAddress), record.size),
      record_(&record),
      width_(widthOf(record.wordSize)) {}

Loaded_Section::~Loaded_Section() {
    if (Address_Space* common = dynamic_cast<Address_Space*>(&address_space())) common->forget_section(this);
}

unsigned int Loaded_Section::section_number() const { return record_->id; }

int Loaded_Section::reader_flag() const { return (record_->flags & RDR_Section::kCode) != 0; }

int Loaded_Section::has_debug_information() const {
    if (!debugKnown_) {
        // The first answer is remembered, even one given while the module is null, so the question
        // belongs after add_section.
        debugPresent_ = module_ != nullptr && module_->has_debug_information() != 0;
        debugKnown_ = true;
    }
    return debugPresent_;
}

const RDR_Compiled_Unit* Loaded_Section::find_symbol(const Unsigned_Bits& offset) const {
    const RDR_Module* reader = module_ != nullptr ? module_->reader_module() : nullptr;
    const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
    if (executable == nullptr) return nullptr;
    return executable->find_compiled_unit(section_number(), offset);
}

void Loaded_Section::classify() const {
    if (Loaded_Module* common = dynamic_cast<Loaded_Module*>(module_)) common->classify();
}

bool Loaded_Section::trap_forbidden() const {
    if (!trapKnown_) {
        classify();
        const Loaded_Module* common = dynamic_cast<const Loaded_Module*>(module_);
        trapForbidden_ = common != nullptr && common->is_kernel_module();
        trapKnown_ = true;
    }
    return trapForbidden_;
}

int Loaded_Section::no_step(const Unsigned_Bits& address) const {
    // Read on each call, ahead of the remembered answer, so turning the setting on takes effect at
    // once.
    if (settingOn(DebuggerSettings::kNOSTEP_OVERRIDE)) return 0;
    if (!noStepKnown_) {
        classify();
        const Loaded_Module* common = dynamic_cast<const Loaded_Module*>(module_);
        noStep_ = common != nullptr && common->is_nostep_module();
        noStepKnown_ = true;
    }
    if (noStep_) return 1;
    const RDR_Module* reader = module_ != nullptr ? module_->reader_module() : nullptr;
    if (reader == nullptr) return 0;
    // The reader is asked about an offset into the section, not an address: 0x10000240 in a
    // section that begins at 0x10000200 becomes 0x40. This also covers modules with debug
    // information, which classify leaves unmarked.
    return reader->is_nostep_module(address - begin().address(), *record_) ? 1 : 0;
}

Loaded_Module::Loaded_Module(Address_Space& space, const RDR_Module_Reference& module, int mainProgram,
                             const Unsigned_Bits& loadAddress)
    : space_(&space),
      loadAddress_(loadAddress),
      mainProgram_(mainProgram),
      reader_(module.isNull() ? nullptr : static_cast<const RDR_Module*>(module.get())->clone()),
      sections_(kInitialSections) {
    // What the symbol reader could not read in the module, once per load.
    const RDR_Executable_Module_Reader* executable = reader_ != nullptr ? reader_->executable_module_reader() : nullptr;
    if (executable == nullptr) return;
    for (const std::string& text : executable->unread_information())
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Symbol reader: %s", text.c_str());
}

Loaded_Module::~Loaded_Module() {
    // Sections go before the reader, since each one points to a record that the reader holds.
    for (unsigned i = sections_.count(); i-- > 0;) delete sections_[i];
    sections_.removeAll();
    if (reader_ != nullptr) reader_->destroy();
}

DSL_Address_Space& Loaded_Module::address_space() const { return *space_; }

DSL_Loaded_Section* Loaded_Module::section(unsigned int number) const {
    for (unsigned i = sections_.count(); i-- > 0;)
        if (sections_[i]->section_number() == number) return sections_[i];
    return nullptr;
}

DSL_Loaded_Section* Loaded_Module::section(const RDR_Section& record) const { return section(record.id); }

int Loaded_Module::has_debug_information() const {
    return reader_ != nullptr && reader_->has_debug_information() ? 1 : 0;
}

DSL_Absolute_Location* Loaded_Module::absolute_location(const CUL_Relocatable_Location& location) const {
    if (location.module() != file_name()) return nullptr;
    DSL_Loaded_Section* holder = section(location.section());
    if (holder == nullptr) return nullptr;
    // begin() refers to the section's own start, so the offset is added to a clone; adding in
    // place would move the section. The caller owns the result.
    DSL_Absolute_Location* result = holder->begin().clone();
    *result += location.offset();
    return result;
}

DSL_Address_Range* Loaded_Module::absolute_range(const CUL_Relocatable_Range& range) const {
    DSL_Absolute_Location* begin = absolute_location(range.location());
    if (begin == nullptr) return nullptr;
    DSL_Address_Range* result = space_->make_range(*begin, range.size());
    delete begin;
    return result;
}

const CUL_File_Name& Loaded_Module::file_name() const { return reader_ != nullptr ? reader_->name() : noName(); }

void Loaded_Module::add_section(Loaded_Section* section) {
    sections_.append(section);
    section->set_module(*this);
}

void Loaded_Module::classify() {
    if (classified_) return;
    classified_ = true;
    // A module with debug information is not marked as kernel or no-step, whatever the reader
    // would say. The settings below are read once, so a later change does not alter the marks.
    if (reader_ == nullptr || reader_->has_debug_information()) return;
    kernel_ = !settingOn(DebuggerSettings::kKERNEL_OVERRIDE) && reader_->is_kernel_module();
    noStep_ = !settingOn(DebuggerSettings::kNOSTEP_OVERRIDE) && reader_->is_nostep_module();
}

unsigned int Loaded_Module::find_function_locations(const EncodedString& name, List<DSL_Absolute_Location*>& out) {
    const RDR_Executable_Module_Reader* executable = reader_ != nullptr ? reader_->executable_module_reader() : nullptr;
    if (executable == nullptr) return 0;
    List<const RDR_Link_Symbol*> symbols;
    executable->find_link_symbols(symbols, name, 1, RDR_Executable_Module_Reader::kCompareBaseName);
    // Export symbols are a fallback, used only when no link symbol matches; those that lead to no
    // link symbol are dropped.
    if (symbols.count() == 0) {
        List<const RDR_Export_Symbol*> exports;
        executable->find_export_symbols(exports, name, 1);
        for (unsigned i = exports.count(); i-- > 0;)
            if (exports[i]->linkSymbol != nullptr) symbols.append(exports[i]->linkSymbol);
    }
    if (symbols.count() == 0) return 0;

    List<bool> matched;
    for (unsigned i = 0; i < symbols.count(); ++i) matched.append(false);
    unsigned found = 0;
    for (unsigned s = sections_.count(); s-- > 0;) {
        DSL_Loaded_Section& section = *sections_[s];
        for (unsigned i = symbols.count(); i-- > 0;) {
            // Each symbol is used at most once, and one whose section is not in the module stays
            // out of the count. A symbol at offset 0x80 in a section that begins at 0x10000200
            // gives 0x10000280.
            if (matched[i] || sectionNumberOf(*symbols[i]) != static_cast<long long>(section.section_number()))
                continue;
            matched[i] = true;
            out.append(space_->make_location(section.begin().address() + symbols[i]->offset));
            ++found;
        }
    }
    return found;
}
