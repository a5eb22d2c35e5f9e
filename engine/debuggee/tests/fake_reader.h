// A table-driven symbol reader for the debuggee model's tests: a module with
// sections, link and export symbols and compiled units given by the test,
// and counters of what the model asked.
#ifndef ENGINE_DEBUGGEE_TESTS_FAKE_READER_H
#define ENGINE_DEBUGGEE_TESTS_FAKE_READER_H

#include <deque>
#include <string>
#include <vector>

#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace toy {

// Declared ahead because units and readers refer back to their module, while the module holds both
// by value.
class Fake_Module;

// One unit: the sections and offsets it covers and its functions.
class Fake_Unit : public RDR_Compiled_Unit {
public:
    // A stretch of one section: begin is an offset in the section, not an address, and the end,
    // begin + size, is outside.
    struct Range {
        unsigned section;
        unsigned long long begin;
        unsigned long long size;
    };

    // Keeps a reference to the module, so the module has to outlive the unit; a unit made by
    // Fake_Module::unit lives inside it.
    Fake_Unit(const Fake_Module& module, const std::string& name) : module_(module), name_(EncodedString(name.c_str(), EncodedString::kUTF8)) {}

    // Used by holds(), and so by the reader's find_compiled_unit. It is separate from pieces,
    // which serves find_subsection: a test that needs both answers has to fill both.
    std::vector<Range> ranges;
    // Searched by the two function lookups; the records are not owned and usually come from
    // Fake_Module::symbol.
    std::vector<const RDR_Link_Symbol*> functions;
    // The unit's code pieces, its debug information and its reader (not owned).
    std::deque<RDR_Subsection> pieces;
    // The unit's own answer to has_debug_information; it does not follow the module's
    // debugInformation.
    bool debug = true;
    // The unit's global variables, first to last (not owned), and the
    // encoding of its names.
    List<const RDR_Link_Symbol*> globals;
    EncodedString::Encoding encoding = EncodedString::kUTF8;
    // Not owned. While it is null the stop finder has no line records to read and falls back to
    // the whole subsection or to none.
    RDR_Object_Module_Reader* objectReader = nullptr;
    // Mutable, because the lookups are const. Both counters rise on failed lookups too, so a test
    // can tell a remembered answer from a repeated question.
    mutable int functionLookups = 0;
    mutable int previousLookups = 0;

    // All four name calls give the full name from the constructor; no directory is cut off for the
    // base name.
    CUL_File_Name& base_name(CUL_File_Name& result) const override { return result = name_; }
    const CUL_File_Name& base_name() const override { return name_; }
    CUL_File_Name& name(CUL_File_Name& result) const override { return result = name_; }
    const CUL_File_Name& name() const override { return name_; }
    int has_debug_information() const override { return debug ? 1 : 0; }
    const RDR_Executable_Module_Reader& executable_module_reader() const override;
    RDR_Object_Module_Reader* object_module_reader() const override { return objectReader; }
    // Empty even when functions is filled: the functions can be reached only through the find
    // calls.
    const List<const RDR_Link_Symbol*>& function_entries(int) const override { return empty_; }
    const RDR_Link_Symbol* find_function_entry(unsigned int section, const Unsigned_Bits& offset, int) const override;
    // Forwards to the overload by number, so a call is counted once. The section must not be null,
    // unlike in find_subsection below.
    const RDR_Link_Symbol* find_function_entry(const RDR_Section* section, const Unsigned_Bits& offset,
                                               int all) const override {
        return find_function_entry(section->id, offset, all);
    }
    const RDR_Link_Symbol* find_previous_function_entry(unsigned int section, const Unsigned_Bits& offset,
                                                        int) const override;
    const List<const RDR_Link_Symbol*>& link_symbols() const override { return empty_; }
    void link_symbols(List<const RDR_Link_Symbol*>&, unsigned int) const override {}
    void find_link_symbols(List<const RDR_Link_Symbol*>&, const EncodedString&) const override {}
    const RDR_Link_Symbol* find_link_symbol(unsigned int, const Unsigned_Bits&) const override { return nullptr; }
    const List<const RDR_Link_Symbol*>& global_variables() const override { return globals; }
    // Stays empty however many pieces the test adds; they are reached through find_subsection.
    const List<const RDR_Subsection*>& subsections() const override { return noSubsections_; }
    // The piece of that section holding the offset.
    const RDR_Subsection* find_subsection(unsigned int section, const Unsigned_Bits& offset) const override;
    // A null section gives null instead of being read.
    const RDR_Subsection* find_subsection(const RDR_Section* section, const Unsigned_Bits& offset) const override {
        return section != nullptr ? find_subsection(section->id, offset) : nullptr;
    }
    // Units are equal only when they are the same object; two units with the same name differ.
    int operator==(const RDR_Compiled_Unit& other) const override { return this == &other; }
    int operator!=(const RDR_Compiled_Unit& other) const override { return this != &other; }
    EncodedString::Encoding symbolNameEncoding() const override { return encoding; }

    bool holds(unsigned section, unsigned long long offset) const;

private:
    const Fake_Module& module_;
    FileName name_;
    // A member rather than a local, because the calls above return a reference to it.
    List<const RDR_Link_Symbol*> empty_;
    List<const RDR_Subsection*> noSubsections_;
};

// The executable reader of a Fake_Module. Its lists are public so that the module's builder
// methods, and tests, can append to them; they hold plain pointers to records stored elsewhere.
// Queries without a table behind them give a fixed answer: null, zero or an empty list.
class Fake_Reader : public RDR_Executable_Module_Reader {
public:
    explicit Fake_Reader(const Fake_Module& module) : module_(module) {}

    const CUL_Relocatable_Location* entry_point() const override { return entry; }
    const RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit&) const override { return nullptr; }
    const RDR_Module& module() const override;
    int is_stripped() const override { return 0; }
    int is_shared_library() const override { return 0; }
    int is_64bit() const override;
    const List<const RDR_Compiled_Unit*>& compiled_units() const override { return units_; }
    const RDR_Compiled_Unit* find_compiled_unit(unsigned int section, const Unsigned_Bits& offset) const override;
    // Nothing here fills texts_, so the list is empty.
    const List<EncodedString*>& getMoravelData() const override { return texts_; }
    const RDR_Section* get_section(unsigned int id) const override;
    const List<const RDR_Section*>& sections() const override { return sections_; }
    const RDR_Section* default_data_section() const override { return nullptr; }
    const Unsigned_Bits* section_starting_address(const RDR_Section&) const override { return nullptr; }
    // Appends the links whose base name equals the name; the unnamed parameters play no part in
    // the match.
    void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name, unsigned int,
                           unsigned int, NameCompare) const override;
    void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name, unsigned int,
                           NameCompare) const override;
    const List<const RDR_Link_Symbol*>& publicDataSymbols() const override { return noLinks_; }
    const List<const RDR_Export_Symbol*>& export_symbols() const override { return exports_; }
    void find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name, unsigned int,
                             unsigned int) const override;
    void find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                             unsigned int) const override;
    // This call and the next leave the caller's list as it was, so a test cannot get a unit's
    // records this way.
    void subsections(List<const RDR_Subsection*>&, const RDR_Compiled_Unit&) const override {}
    void link_symbols(List<const RDR_Link_Symbol*>&, const RDR_Compiled_Unit&) const override {}
    int is_valid() const override { return 1; }
    const RDR_Symbol* globalDataSymbols() const override { return nullptr; }
    const RDR_Symbol* exportedDataSymbols() const override { return nullptr; }
    // Hands the same entry back, so resolving changes nothing.
    const SYMBOL_ENTRY* resolveSymbol(const SYMBOL_ENTRY& entry) const override { return &entry; }
    int emrSymbolEncoding() const override { return 1; }
    void setRdrSymbol(RDR_Link_Symbol&) const override {}
    // Returns a copy of whatever the test put into unread.
    std::vector<std::string> unread_information() const override { return unread; }

    std::vector<std::string> unread;  // what the reader did not read
    List<const RDR_Section*> sections_;
    List<const RDR_Compiled_Unit*> units_;
    List<const RDR_Link_Symbol*> links_;
    List<const RDR_Export_Symbol*> exports_;
    const CUL_Relocatable_Location* entry = nullptr;  // not owned
    // Rises with each find_compiled_unit call, found or not, which shows whether a caller looks
    // its unit up once or again and again.
    mutable int unitLookups = 0;

private:
    // Bound while the module is still being built, so the constructor only stores it; its members
    // are first read by later calls.
    const Fake_Module& module_;
    List<EncodedString*> texts_;
    List<const RDR_Link_Symbol*> noLinks_;
};

// A module of one file. Records live as long as the module.
class Fake_Module : public RDR_Module {
public:
    // The width set here is what is_64bit reports, and it gives each section a word size of 64 or
    // 32.
    explicit Fake_Module(const std::string& file, bool wide = false)
        : name_(EncodedString(file.c_str(), EncodedString::kUTF8)), wide_(wide), reader_(*this) {}
    ~Fake_Module() override = default;

    // A section: number, name, link-time address, size, flags.
    const RDR_Section& section(unsigned id, const char* name, unsigned long long address, unsigned long long size,
                               unsigned flags = RDR_Section::kCode);
    // A link symbol (and, with exported, only an export symbol for it); no
    // section when sectionId is negative.
    const RDR_Link_Symbol& symbol(const char* name, int sectionId, unsigned long long offset, bool exported = false);
    // A variable's record: its link name, its shown name, where it lies and
    // its size; in no list of the module.
    const RDR_Link_Symbol& variable(const char* linkName, const char* shownName, int sectionId,
                                    unsigned long long offset, unsigned long long size);
    // Adds an empty unit with this name to the reader's list. The returned reference stays valid
    // as more units are added, so the test can go on filling it.
    Fake_Unit& unit(const std::string& name);

    // The cast is needed because this method is const while the interface hands out a non-const
    // reader. With hasReader false the module acts as one without symbols.
    RDR_Executable_Module_Reader* executable_module_reader() const override {
        return hasReader ? const_cast<Fake_Reader*>(&reader_) : nullptr;
    }
    bool has_debug_information() const override { return debugInformation; }
    bool is_kernel_module() const override { return kernel; }
    bool is_nostep_module() const override { return nostep; }
    // Counts every query, even with nostepOffsets off. With it on, 0xff may be stepped and 0x100
    // may not, whatever the section.
    bool is_nostep_module(const Unsigned_Bits& offset, const RDR_Section&) const override {
        ++nostepOffsetQueries;
        return nostepOffsets && offset.value() >= 0x100;
    }
    const CUL_File_Name& name() const override { return name_; }
    // Only a count: reaching zero deletes nothing, as the test owns the module. A test can compare
    // it to see whether references were given back.
    void addReference() override { ++references; }
    void releaseReference() override { --references; }

    bool wide() const { return wide_; }

    // The flags from here on are set directly by a test and read at each call, so a change takes
    // effect at once, even after the module is loaded.
    bool hasReader = true;
    bool debugInformation = false;
    bool kernel = false;
    bool nostep = false;
    bool nostepOffsets = false;  // offsets from 0x100 on are no-step
    mutable int nostepOffsetQueries = 0;
    int references = 0;

private:
    FileName name_;
    bool wide_;
    Fake_Reader reader_;
    // Deques, because the reader's lists and the records hold pointers to these elements. A vector
    // would move them as it grows and leave those pointers dangling.
    std::deque<RDR_Section> sections_;
    std::deque<RDR_Link_Symbol> links_;
    std::deque<RDR_Export_Symbol> exports_;
    // The texts behind the section and symbol names; they live as long as the records that were
    // given them.
    std::deque<std::string> texts_;
    std::deque<Fake_Unit> units_;
};

}  // namespace toy

#endif
