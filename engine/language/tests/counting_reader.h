// A real symbol-reader module seen through wrappers that pass every call on
// and count the compiled units' subsection look-ups, so that tests can tell
// when the language services ask the reader and when they answer from what
// they keep.
#ifndef ENGINE_LANGUAGE_TESTS_COUNTING_READER_H
#define ENGINE_LANGUAGE_TESTS_COUNTING_READER_H

#include <algorithm>
#include <deque>
#include <vector>

#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"

namespace counting_reader {

// A unit's debug-information reader that gives a file's rows in address
// order (the real one gives them in line order).
class ObjectReader : public RDR_Object_Module_Reader {
public:
    // Only the reference is kept, so the real reader must outlive this object.
    explicit ObjectReader(RDR_Object_Module_Reader& real) : real_(real) {}

    RDR_Symbol* first_symbol_entry() const override { return real_.first_symbol_entry(); }
    RDR_Symbol* global_variables() const override { return real_.global_variables(); }
    const List<const RDR_Source_File*>& source_files() const override { return real_.source_files(); }
    const RDR_File_Inclusion* root_file_inclusion() const override { return real_.root_file_inclusion(); }
    const List<const RDR_File_Inclusion*>& file_inclusions() const override { return real_.file_inclusions(); }
    void file_inclusions(List<const RDR_File_Inclusion*>& r, const RDR_Source_File& f) const override {
        real_.file_inclusions(r, f);
    }
    int has_executable_lines(const RDR_File_Inclusion& i) const override { return real_.has_executable_lines(i); }
    unsigned int last_executable_line(const RDR_File_Inclusion& i) const override {
        return real_.last_executable_line(i);
    }
    // Builds the file's rows from the unit's code ranges instead of forwarding: the ranges are
    // sorted by address, the real reader is asked for the rows of each, and those belonging to the
    // wanted inclusion are kept. A row that lies in none of the unit's subsections is therefore
    // not reported.
    void line_number_info(List<const RDR_Source_Line*>& result, const RDR_File_Inclusion& inclusion) const override {
        // Sorting needs a copy, since the unit's own list is const and its order is what other
        // callers see. Only pointers are copied; the subsections stay the unit's.
        std::vector<const RDR_Subsection*> codeRanges(real_.compiled_unit().subsections().begin(),
                                                  real_.compiled_unit().subsections().end());
        // Section id decides first and offset only within one section. Ranges 2:0x10, 1:0x200 and
        // 1:0x40 come out as 1:0x40, 1:0x200, 2:0x10.
        std::stable_sort(codeRanges.begin(), codeRanges.end(), [](const RDR_Subsection* a, const RDR_Subsection* b) {
            return a->section->id != b->section->id ? a->section->id < b->section->id : a->offset < b->offset;
        });
        // Only the ranges are ordered here; inside one range the rows keep the order in which the
        // real reader gives them.
        for (const RDR_Subsection* codeRange : codeRanges) {
            // A fresh list for each range keeps rows of earlier ranges from passing through the
            // filter again and being appended twice.
            List<const RDR_Source_Line*> rows;
            real_.line_number_info(rows, *codeRange);
            // Inclusions are matched by address, not by content, so the caller has to pass the
            // very object the rows point to; an equal copy would select nothing.
            for (const RDR_Source_Line* row : rows)
                if (row->_file_location._file_inclusion == &inclusion) result.append(row);
        }
    }
    // The rows of a single subsection are forwarded unchanged; the per-file overload above is
    // built on the real reader's version of this call.
    void line_number_info(List<const RDR_Source_Line*>& r, const RDR_Subsection& s) const override {
        real_.line_number_info(r, s);
    }
    void source_line_entry_points(List<const RDR_Source_Relative_Location*>& r,
                                  const RDR_Source_File_Location& l) const override {
        real_.source_line_entry_points(r, l);
    }
    void source_line_ranges(List<RDR_Source_Range*>& r, const RDR_Source_File_Location& l) const override {
        real_.source_line_ranges(r, l);
    }
    void source_location_ranges(List<RDR_Source_Range*>& r, const RDR_Source_Relative_Location& l) const override {
        real_.source_location_ranges(r, l);
    }
    RDR_Source_Range* nosource_location_range(const RDR_Source_Relative_Location& l) const override {
        return real_.nosource_location_range(l);
    }
    void map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>& r,
                                        const RDR_Source_Relative_Location& l) const override {
        real_.map_relative_loc_to_source_loc(r, l);
    }
    int location_is_in_prolog(RDR_Source_Range& r, const RDR_Source_Relative_Location& l) const override {
        return real_.location_is_in_prolog(r, l);
    }
    RDR_Debug_Type* type_entry(unsigned int i) const override { return real_.type_entry(i); }
    RDR_Debug_Type_Table* debug_type_table() const override { return real_.debug_type_table(); }
    // Gives the real unit, not the wrapping Unit, so subsection look-ups made through this result
    // are not counted.
    const RDR_Compiled_Unit& compiled_unit() const override { return real_.compiled_unit(); }
    int has_file_inclusion_relationship() const override { return real_.has_file_inclusion_relationship(); }
    RDR_Language language() const override { return real_.language(); }
    ByteString debug_version_name() const override { return real_.debug_version_name(); }
    void demangle_name(const char* n, ByteString& f, ByteString& b) const override { real_.demangle_name(n, f, b); }
    int is_compiler_generated_name(const EncodedString& n) const override {
        return real_.is_compiler_generated_name(n);
    }
    int read_public_symbols(List<const RDR_Link_Symbol*>& r, const List<const RDR_Section*>& s) override {
        return real_.read_public_symbols(r, s);
    }
    RDR_Debug_Type* lookup_missing_type(unsigned int i) override { return real_.lookup_missing_type(i); }

private:
    // Not const, because read_public_symbols and lookup_missing_type are non-const calls on the
    // real reader.
    RDR_Object_Module_Reader& real_;
};

// Stands in for one real unit. Apart from the counted subsection look-ups, it differs from the
// real unit in its identity, in the module reader it names, and in what the two public switches
// below replace.
class Unit : public RDR_Compiled_Unit {
public:
    // All three arguments are held by reference and must outlive the unit. The counter belongs to
    // the caller and is shared by the units of one Reader, so it gives a total and not a figure
    // per unit.
    Unit(const RDR_Compiled_Unit& real, const RDR_Executable_Module_Reader& reader, int& lookups)
        : real_(real), reader_(reader), lookups_(lookups) {}

    CUL_File_Name& base_name(CUL_File_Name& r) const override { return real_.base_name(r); }
    const CUL_File_Name& base_name() const override { return real_.base_name(); }
    CUL_File_Name& name(CUL_File_Name& r) const override { return real_.name(r); }
    const CUL_File_Name& name() const override { return real_.name(); }
    int has_debug_information() const override { return real_.has_debug_information(); }
    // Leads back to the wrapping reader, so that code going from a unit to its module and on to
    // other units stays among the wrappers and keeps being counted.
    const RDR_Executable_Module_Reader& executable_module_reader() const override { return reader_; }
    RDR_Object_Module_Reader* object_module_reader() const override {
        return objectReader != nullptr ? objectReader : real_.object_module_reader();
    }
    // With hideFunctions set, the result is a member list and not a temporary, because callers
    // receive a reference that must stay valid after the return.
    const List<const RDR_Link_Symbol*>& function_entries(int all) const override {
        return hideFunctions ? none_ : real_.function_entries(all);
    }
    // The hideFunctions switch does not reach the look-ups by address: a function missing from the
    // list can still be found here.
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
    // Counted before the real unit is asked, so a look-up that finds nothing counts as well. The
    // call goes to the real unit, so one request adds exactly one even if that unit uses its other
    // overload internally.
    const RDR_Subsection* find_subsection(unsigned int s, const Unsigned_Bits& o) const override {
        ++lookups_;
        return real_.find_subsection(s, o);
    }
    const RDR_Subsection* find_subsection(const RDR_Section* s, const Unsigned_Bits& o) const override {
        ++lookups_;
        return real_.find_subsection(s, o);
    }
    // Equality is identity of the wrapper: a Unit equals itself and differs from the real unit it
    // wraps, so the two kinds must not be mixed in comparisons.
    int operator==(const RDR_Compiled_Unit& other) const override { return this == &other; }
    int operator!=(const RDR_Compiled_Unit& other) const override { return this != &other; }
    EncodedString::Encoding symbolNameEncoding() const override { return real_.symbolNameEncoding(); }

    // The unit then lists no functions.
    bool hideFunctions = false;
    // Answered in place of the real reader when set (not owned).
    RDR_Object_Module_Reader* objectReader = nullptr;

private:
    // Nothing is ever appended to it; it serves as the empty answer of function_entries.
    List<const RDR_Link_Symbol*> none_;
    const RDR_Compiled_Unit& real_;
    const RDR_Executable_Module_Reader& reader_;
    // Being a reference, it can be incremented from the const look-up methods. It is a plain int
    // without locking, so counted look-ups have to come from one thread at a time.
    int& lookups_;
};

// Puts a Unit in front of each unit of the real reader and translates at the border: real units
// coming out are exchanged for their wrappers, and wrappers going in for their real units.
class Reader : public RDR_Executable_Module_Reader {
public:
    Reader(const RDR_Module& module, const RDR_Executable_Module_Reader& real, int& lookups)
        : module_(module), real_(real) {
        // The wrappers are made in the order of the real list, so units_[i] always wraps
        // real_.compiled_units()[i]. find_compiled_unit and realOf rely on this pairing by index.
        for (const RDR_Compiled_Unit* u : real.compiled_units()) {
            // The reader passes itself on while still under construction, which works because
            // Unit's constructor only stores the reference and calls nothing on it.
            wrapped_.emplace_back(*u, *this, lookups);
            units_.append(&wrapped_.back());
        }
    }

    const CUL_Relocatable_Location* entry_point() const override { return real_.entry_point(); }
    // The real reader is asked about its own unit, so the wrapper is translated first; with
    // hideMain set it is not asked at all.
    const RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit& unit) const override {
        return hideMain ? nullptr : real_.main_link_symbol(realOf(unit));
    }
    // Gives the wrapping module, so that going from reader to module and back does not leave the
    // wrappers.
    const RDR_Module& module() const override { return module_; }
    int is_stripped() const override { return real_.is_stripped(); }
    int is_shared_library() const override { return real_.is_shared_library(); }
    int is_64bit() const override { return real_.is_64bit(); }
    const List<const RDR_Compiled_Unit*>& compiled_units() const override { return units_; }
    const RDR_Compiled_Unit* find_compiled_unit(unsigned int s, const Unsigned_Bits& o) const override {
        // The search runs inside the real reader on real units, so any subsection look-ups it
        // makes there leave the counter alone.
        const RDR_Compiled_Unit* found = real_.find_compiled_unit(s, o);
        // Exchanges the real unit for the wrapper at the same index: if the real reader finds its
        // third unit, the loop stops at i = 2 and returns units_[2]. When nothing was found, no
        // entry matches and the result is null.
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

    // Every unit's rows of a file in address order.
    void rows_in_address_order() {
        // Call this before the code under test fetches a unit's object reader, since a pointer
        // obtained earlier still leads to the real one. A second call wraps the wrappers again,
        // which adds work but gives the same order.
        for (Unit& unit : wrapped_) {
            RDR_Object_Module_Reader* real = unit.object_module_reader();
            // A unit without an object reader keeps answering null instead of getting a wrapper
            // around nothing.
            if (real == nullptr) continue;
            objectReaders_.emplace_back(*real);
            unit.objectReader = &objectReaders_.back();
        }
    }

    // A program without main: no main link symbol and no unit's functions.
    void hide_main() {
        // Both switches are needed: the first removes the direct answer for main, the second stops
        // a caller from finding it by walking the units' function lists. Nothing here sets them
        // back.
        hideMain = true;
        for (Unit& unit : wrapped_) unit.hideFunctions = true;
    }

private:
    bool hideMain = false;
    // Finds the real unit behind a wrapper by its index, comparing addresses: &unit == units_[1]
    // yields the real reader's unit 1.
    const RDR_Compiled_Unit& realOf(const RDR_Compiled_Unit& unit) const {
        for (unsigned i = 0; i < units_.count(); ++i)
            if (units_[i] == &unit) return *real_.compiled_units()[i];
        // A unit that is not one of the wrappers, such as a real one, is passed through as it is.
        return unit;
    }

    const RDR_Module& module_;
    const RDR_Executable_Module_Reader& real_;
    // A deque, because units_ holds pointers to its elements: appending at the end does not move
    // existing elements, as a growing vector would. The same holds for objectReaders_, whose
    // elements the units point to.
    std::deque<Unit> wrapped_;
    std::deque<ObjectReader> objectReaders_;
    List<const RDR_Compiled_Unit*> units_;
};

// The module: its name and references are the real module's.
class Module : public RDR_Module {
public:
    // The real module must already have an executable reader, since the pointer is dereferenced
    // here without a test. Reader receives this module before it is fully built and only stores
    // the reference.
    Module(RDR_Module& real, int& lookups) : real_(real), reader_(*this, *real.executable_module_reader(), lookups) {}
    ~Module() override = default;

    // The interface wants a non-const pointer from a const method, hence the cast. The reader is a
    // member of this module, so the pointer is valid only as long as the module lives.
    RDR_Executable_Module_Reader* executable_module_reader() const override {
        return const_cast<Reader*>(&reader_);
    }
    const CUL_File_Name& name() const override { return real_.name(); }
    // Counted in this object alone; the call is not passed on to the real module.
    void addReference() override { ++references; }
    // Reaching zero deletes nothing; the lifetime stays with whoever created the module.
    void releaseReference() override { --references; }

    // Public so that a test can read the balance: it is back at 0 when each addReference has had
    // its releaseReference, and below 0 after one release too many.
    int references = 0;

private:
    RDR_Module& real_;
    Reader reader_;
};

}  // namespace counting_reader

#endif
