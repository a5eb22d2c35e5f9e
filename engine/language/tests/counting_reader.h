// A real symbol-reader module seen through wrappers that pass every call on
// and count the compiled units' subsection look-ups, so that tests can tell
// when the language services ask the reader and when they answer from what
// they keep.
#ifndef ENGINE_LANGUAGE_TESTS_COUNTING_READER_H
#define ENGINE_LANGUAGE_TESTS_COUNTING_READER_H

#include <deque>

#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace counting_reader {

class Unit : public RDR_Compiled_Unit {
public:
    Unit(const RDR_Compiled_Unit& real, const RDR_Executable_Module_Reader& reader, int& lookups)
        : real_(real), reader_(reader), lookups_(lookups) {}

    CUL_File_Name& base_name(CUL_File_Name& r) const override { return real_.base_name(r); }
    const CUL_File_Name& base_name() const override { return real_.base_name(); }
    CUL_File_Name& name(CUL_File_Name& r) const override { return real_.name(r); }
    const CUL_File_Name& name() const override { return real_.name(); }
    int has_debug_information() const override { return real_.has_debug_information(); }
    const RDR_Executable_Module_Reader& executable_module_reader() const override { return reader_; }
    RDR_Object_Module_Reader* object_module_reader() const override { return real_.object_module_reader(); }
    const List<const RDR_Link_Symbol*>& function_entries(int all) const override {
        return hideFunctions ? none_ : real_.function_entries(all);
    }
    const RDR_Link_Symbol* find_function_entry(unsigned int s, const Unsigned_Bits& o, int all) const override {
        return real_.find_function_entry(s, o, all);
    }
    const RDR_Link_Symbol* find_function_entry(const RDR_Section* s, const Unsigned_Bits& o, int all) const override {
        return real_.find_function_entry(s, o, all);
    }
    const RDR_Link_Symbol* find_previous_function_entry(unsigned int s, const Unsigned_Bits& o,
                                                        int all) const override {
        return real_.find_previous_function_entry(s, o, all);
    }
    const List<const RDR_Link_Symbol*>& link_symbols() const override { return real_.link_symbols(); }
    void link_symbols(List<const RDR_Link_Symbol*>& r, unsigned int mask) const override {
        real_.link_symbols(r, mask);
    }
    void find_link_symbols(List<const RDR_Link_Symbol*>& r, const EncodedString& n) const override {
        real_.find_link_symbols(r, n);
    }
    const RDR_Link_Symbol* find_link_symbol(unsigned int s, const Unsigned_Bits& o) const override {
        return real_.find_link_symbol(s, o);
    }
    const List<const RDR_Link_Symbol*>& global_variables() const override { return real_.global_variables(); }
    const List<const RDR_Subsection*>& subsections() const override { return real_.subsections(); }
    const RDR_Subsection* find_subsection(unsigned int s, const Unsigned_Bits& o) const override {
        ++lookups_;
        return real_.find_subsection(s, o);
    }
    const RDR_Subsection* find_subsection(const RDR_Section* s, const Unsigned_Bits& o) const override {
        ++lookups_;
        return real_.find_subsection(s, o);
    }
    int operator==(const RDR_Compiled_Unit& other) const override { return this == &other; }
    int operator!=(const RDR_Compiled_Unit& other) const override { return this != &other; }
    EncodedString::Encoding symbolNameEncoding() const override { return real_.symbolNameEncoding(); }

    // The unit then lists no functions.
    bool hideFunctions = false;

private:
    List<const RDR_Link_Symbol*> none_;
    const RDR_Compiled_Unit& real_;
    const RDR_Executable_Module_Reader& reader_;
    int& lookups_;
};

class Reader : public RDR_Executable_Module_Reader {
public:
    Reader(const RDR_Module& module, const RDR_Executable_Module_Reader& real, int& lookups)
        : module_(module), real_(real) {
        for (const RDR_Compiled_Unit* u : real.compiled_units()) {
            wrapped_.emplace_back(*u, *this, lookups);
            units_.append(&wrapped_.back());
        }
    }

    const CUL_Relocatable_Location* entry_point() const override { return real_.entry_point(); }
    const RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit& unit) const override {
        return hideMain ? nullptr : real_.main_link_symbol(realOf(unit));
    }
    const RDR_Module& module() const override { return module_; }
    int is_stripped() const override { return real_.is_stripped(); }
    int is_shared_library() const override { return real_.is_shared_library(); }
    int is_64bit() const override { return real_.is_64bit(); }
    const List<const RDR_Compiled_Unit*>& compiled_units() const override { return units_; }
    const RDR_Compiled_Unit* find_compiled_unit(unsigned int s, const Unsigned_Bits& o) const override {
        const RDR_Compiled_Unit* found = real_.find_compiled_unit(s, o);
        for (unsigned i = 0; i < units_.count(); ++i)
            if (real_.compiled_units()[i] == found) return units_[i];
        return nullptr;
    }
    const List<EncodedString*>& getMoravelData() const override { return real_.getMoravelData(); }
    const RDR_Section* get_section(unsigned int id) const override { return real_.get_section(id); }
    const List<const RDR_Section*>& sections() const override { return real_.sections(); }
    const RDR_Section* default_data_section() const override { return real_.default_data_section(); }
    const Unsigned_Bits* section_starting_address(const RDR_Section& s) const override {
        return real_.section_starting_address(s);
    }
    void find_link_symbols(List<const RDR_Link_Symbol*>& r, const EncodedString& n, unsigned int c, unsigned int m,
                           NameCompare k) const override {
        real_.find_link_symbols(r, n, c, m, k);
    }
    void find_link_symbols(List<const RDR_Link_Symbol*>& r, const EncodedString& n, unsigned int c,
                           NameCompare k) const override {
        real_.find_link_symbols(r, n, c, k);
    }
    const List<const RDR_Link_Symbol*>& publicDataSymbols() const override { return real_.publicDataSymbols(); }
    const List<const RDR_Export_Symbol*>& export_symbols() const override { return real_.export_symbols(); }
    void find_export_symbols(List<const RDR_Export_Symbol*>& r, const EncodedString& n, unsigned int c,
                             unsigned int m) const override {
        real_.find_export_symbols(r, n, c, m);
    }
    void find_export_symbols(List<const RDR_Export_Symbol*>& r, const EncodedString& n,
                             unsigned int c) const override {
        real_.find_export_symbols(r, n, c);
    }
    void subsections(List<const RDR_Subsection*>& r, const RDR_Compiled_Unit& u) const override {
        real_.subsections(r, realOf(u));
    }
    void link_symbols(List<const RDR_Link_Symbol*>& r, const RDR_Compiled_Unit& u) const override {
        real_.link_symbols(r, realOf(u));
    }
    int is_valid() const override { return real_.is_valid(); }
    const RDR_Symbol* globalDataSymbols() const override { return real_.globalDataSymbols(); }
    const RDR_Symbol* exportedDataSymbols() const override { return real_.exportedDataSymbols(); }
    const SYMBOL_ENTRY* resolveSymbol(const SYMBOL_ENTRY& e) const override { return real_.resolveSymbol(e); }
    int emrSymbolEncoding() const override { return real_.emrSymbolEncoding(); }
    void setRdrSymbol(RDR_Link_Symbol& s) const override { real_.setRdrSymbol(s); }

    // A program without main: no main link symbol and no unit's functions.
    void hide_main() {
        hideMain = true;
        for (Unit& unit : wrapped_) unit.hideFunctions = true;
    }

private:
    bool hideMain = false;
    const RDR_Compiled_Unit& realOf(const RDR_Compiled_Unit& unit) const {
        for (unsigned i = 0; i < units_.count(); ++i)
            if (units_[i] == &unit) return *real_.compiled_units()[i];
        return unit;
    }

    const RDR_Module& module_;
    const RDR_Executable_Module_Reader& real_;
    std::deque<Unit> wrapped_;
    List<const RDR_Compiled_Unit*> units_;
};

// The module: its name and references are the real module's.
class Module : public RDR_Module {
public:
    Module(RDR_Module& real, int& lookups) : real_(real), reader_(*this, *real.executable_module_reader(), lookups) {}
    ~Module() override = default;

    RDR_Executable_Module_Reader* executable_module_reader() const override {
        return const_cast<Reader*>(&reader_);
    }
    const CUL_File_Name& name() const override { return real_.name(); }
    void addReference() override { ++references; }
    void releaseReference() override { --references; }

    int references = 0;

private:
    RDR_Module& real_;
    Reader reader_;
};

}  // namespace counting_reader

#endif
