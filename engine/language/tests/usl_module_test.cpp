// Modules, compiled units and function entries over the real symbol reader
// plug-in and cross-compiled fixtures, against readelf's symbols, sections
// and rows and objdump's code labels.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "engine/debuggee/dsl_module.h"
#include "engine/language/tests/counting_reader.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/usl_process_double.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

using line_fixture::Function;
using line_fixture::Row;

// Opens one fixture file with the real reader, puts a USL_Module over it and sets readelf's rows
// and functions beside it as the expected answers. Programs and Libraries derive from it to run
// further tests on only some of the files.
class Modules : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        file = line_fixture::path(GetParam());
        module.reset(new line_fixture::Module(file));
        // The reader is used on the next line, so an unreadable fixture has to end the set-up
        // here.
        ASSERT_TRUE(module->valid()) << file;
        usl.reset(new USL_Module(module->module(), module->reader(), process));
        rows = line_fixture::rows(file);
        // The order by address is needed by secondRow, which takes the first higher address it
        // meets.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.address < b.address; });
        // The rows must be in place before this loop, since a function counts as having debug
        // information when a row begins exactly at its address.
        for (const Function& f : line_fixture::functions(file))
            if (hasRows(f)) debugFunctions.push_back(f);
        // With no such function the loops over them would pass without checking anything.
        ASSERT_FALSE(debugFunctions.empty());
    }

    bool hasRows(const Function& f) const {
        return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.address == f.address; });
    }
    // The address of the function's second row.
    unsigned long long secondRow(const Function& f) const {
        // Rows at the start address itself are skipped, however many there are: for a function at
        // 100 with rows 100, 100 and 108 the result is 108. It is 0 when no row lies higher.
        auto next = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.address > f.address; });
        return next != rows.end() ? next->address : 0;
    }
    // An unknown section gives an empty text, so a comparison with ".text" fails plainly instead
    // of following a null pointer.
    const std::string sectionName(const CUL_Relocatable_Location& l) const {
        const RDR_Section* s = module->reader().get_section(l.section());
        return s != nullptr ? s->name.text() : "";
    }

    std::string file;
    // The process and the module are declared before the USL_Module made over them, so they are
    // destroyed after it.
    USL_Process_Double process;
    std::unique_ptr<line_fixture::Module> module;
    std::unique_ptr<USL_Module> usl;
    std::vector<Row> rows;
    std::vector<Function> debugFunctions;
};

TEST_P(Modules, FunctionEntryOfEveryFunctionWithItsProlog) {
    // Only units made so far are searched.
    EXPECT_EQ(usl->function_entry_at(module->at(debugFunctions.front().address)), nullptr);
    for (const Function& f : debugFunctions) {
        SCOPED_TRACE(f.name);
        const CUL_Relocatable_Location start = module->at(f.address);
        EXPECT_EQ(sectionName(start), ".text");
        // Asking for the unit makes it, and function entries are searched only in units already
        // made, so this has to come before the entry is asked for.
        USL_Compiled_Unit* unit = usl->compiled_unit_at(start);
        ASSERT_NE(unit, nullptr);
        USL_Function_Entry* entry = usl->function_entry_at(start);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->location(), start);
        EXPECT_EQ(&entry->unit(), unit);
        EXPECT_EQ(entry->reader_record().size.value(), f.size);
        // The whole range and nothing after it.
        EXPECT_EQ(usl->function_entry_at(module->at(f.address + f.size - 4)), entry);
        // The end is exclusive: a function at 1000 of size 40 owns 1036 but not 1040. Another
        // function may begin right there, so the test asks only for a different answer, not for
        // null.
        EXPECT_NE(usl->function_entry_at(module->at(f.address + f.size)), entry);
        // Offsets are 64-bit: the same low word 4 GiB higher is no function's.
        const CUL_Relocatable_Location high(module->name(), start.section(), start.offset() + (1ull << 32));
        // An offset cut to 32 bits on the way would find the function again, so the entry, the
        // unit and the row lookups are each tried with the high one.
        EXPECT_EQ(usl->function_entry_at(high), nullptr);
        EXPECT_EQ(usl->compiled_unit_at(high), nullptr);
        EXPECT_EQ(unit->lcc_unit().line_at(high), nullptr);
        // The prolog ends at the function's second row.
        const unsigned long long second = secondRow(f);
        // A 0 would mean that no later row exists, and the unsigned subtraction below would then
        // wrap.
        ASSERT_NE(second, 0u);
        EXPECT_EQ(module->address(entry->after_prolog_location()), second);
        EXPECT_EQ(entry->prolog_range().location(), start);
        // The range runs from the function's start up to the second row, which is outside it:
        // start 1000 and second row 1012 give a size of 12.
        EXPECT_EQ(entry->prolog_range().size().value(), second - f.address);
        // The same object must come back each time, so a reference to it does not depend on which
        // call gave it.
        EXPECT_EQ(&entry->after_prolog_location(), &entry->after_prolog_location());
        EXPECT_FALSE(*entry != *entry);
    }
    // Another file's location is not this module's.
    const CUL_File_Name other(EncodedString("/no/such/module", EncodedString::kUTF8));
    // Section and offset are those of a real function and only the module name differs, so a
    // lookup that leaves out the name would wrongly succeed.
    const CUL_Relocatable_Location elsewhere(other, module->at(debugFunctions[0].address).section(),
                                             module->at(debugFunctions[0].address).offset());
    EXPECT_EQ(usl->function_entry_at(elsewhere), nullptr);
    EXPECT_EQ(usl->compiled_unit_at(elsewhere), nullptr);
}

TEST_P(Modules, UnitsAreMadeOnceAndCached) {
    const CUL_Relocatable_Location at = module->at(debugFunctions.front().address);
    USL_Compiled_Unit* unit = usl->compiled_unit_at(at);
    ASSERT_NE(unit, nullptr);
    const CUL_Relocatable_Location later = module->at(debugFunctions.front().address + 4);
    // Four bytes further on the answer has to be the same object, not an equal one made anew.
    EXPECT_EQ(usl->compiled_unit_at(later), unit);
    EXPECT_EQ(usl->compiled_unit_for(&unit->reader_unit()), unit);
    EXPECT_NE(unit->part_record(), nullptr);
    // The unit points to the module's own code record for it, as the equal pointers show.
    EXPECT_EQ(unit->part_record(), usl->code_info().unitInfo(&unit->reader_unit()));
    EXPECT_EQ(&unit->entries(true), &unit->entries(true));
    // This makes the units not asked for so far. They stand in the reader's order, one for each
    // reader unit, so an index means the same unit in both lists.
    const List<USL_Compiled_Unit*>& all = usl->compiled_units();
    ASSERT_EQ(all.count(), module->reader().compiled_units().count());
    for (unsigned i = 0; i < all.count(); ++i) {
        ASSERT_NE(all[i], nullptr);
        EXPECT_EQ(&all[i]->reader_unit(), module->reader().compiled_units()[i]);
    }
    // The unit made earlier by address has to be in the full list, or two objects would stand for
    // one reader unit.
    EXPECT_NE(std::find(all.begin(), all.end(), unit), all.end());
    // A null reader unit is allowed and gives null.
    EXPECT_EQ(usl->compiled_unit_for(nullptr), nullptr);
    // No loaded copy, no loaded data section.
    EXPECT_EQ(usl->loaded_data_section(), nullptr);
}

// entries(true) gives a unit's functions and entries(false) its further entries. An offset found
// in both would make one function appear twice, so the starts are collected first and the further
// entries are held against them.
TEST_P(Modules, FurtherEntriesHoldNoFunctionStart) {
    for (USL_Compiled_Unit* unit : usl->compiled_units()) {
        if (unit == nullptr) continue;
        // Made anew for each unit: the rule is checked within a unit, not across the module.
        std::set<unsigned long long> starts;
        for (USL_Function_Entry* f : unit->entries(true)) starts.insert(f->reader_record().offset.value());
        for (USL_Function_Entry* e : unit->entries(false))
            EXPECT_EQ(starts.count(e->reader_record().offset.value()), 0u) << e->reader_record().name.text();
        EXPECT_EQ(&unit->entries(false), &unit->entries(false));
    }
}

// Two programs and two shared libraries, each in both widths. Tests that need a main, or need its
// absence, are in the derived suites.
INSTANTIATE_TEST_SUITE_P(Fixtures, Modules,
                         testing::Values("usl_lines32", "usl_lines64", "usl_lib32.so", "usl_lib64.so"));

// Adds nothing to the fixture. A suite of its own lets the tests below run on the two programs
// alone, without repeating the tests of Modules.
class Programs : public Modules {};

// A run to main stops at main's code (the 64-bit symbol names the function
// descriptor in .opd) or after its prolog, at its second row.
TEST_P(Programs, StartLocationIsMainsCode) {
    auto main = std::find_if(debugFunctions.begin(), debugFunctions.end(),
                             [](const Function& f) { return f.name == "main"; });
    ASSERT_NE(main, debugFunctions.end());
    // The caller owns the location returned. Argument 0 asks for the first instruction of main,
    // and 1, further down, for the place after its prolog.
    std::unique_ptr<CUL_Relocatable_Location> atMain(usl->start_location(0));
    ASSERT_NE(atMain, nullptr);
    EXPECT_EQ(sectionName(*atMain), ".text");
    EXPECT_EQ(module->address(*atMain), main->address);
    EXPECT_EQ(atMain->module(), module->name());
    std::unique_ptr<CUL_Relocatable_Location> body(usl->start_location(1));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(sectionName(*body), ".text");
    EXPECT_EQ(module->address(*body), secondRow(*main));
    // The comma makes the unit first and drops that result; the entry lookup by itself would
    // search only the units that exist already.
    USL_Function_Entry* entry = (usl->compiled_unit_at(*body), usl->function_entry_at(*body));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*body, entry->after_prolog_location());
}

// Every sized function of readelf -s, with debug information or not: a
// function entry, when there is one, is that function. (A 64-bit unit
// without debug information lists no functions: their symbols name
// descriptors.)
TEST_P(Programs, FunctionEntryOfEverySymbol) {
    // In the 32-bit program each sized function must have a unit and an entry. In the 64-bit one
    // either may be missing, and the function is then passed over.
    const bool narrow = std::string(GetParam()) == "usl_lines32";
    for (const Function& f : line_fixture::functions(file)) {
        SCOPED_TRACE(f.name);
        const CUL_Relocatable_Location start = module->at(f.address);
        if (usl->compiled_unit_at(start) == nullptr) {
            EXPECT_FALSE(narrow);
            continue;
        }
        USL_Function_Entry* entry = usl->function_entry_at(start);
        if (entry == nullptr) {
            EXPECT_FALSE(narrow);
            continue;
        }
        // Start and size together show that the entry is the function itself and not a neighbour
        // whose range reaches over the address.
        EXPECT_EQ(entry->location(), start);
        EXPECT_EQ(entry->reader_record().size.value(), f.size);
    }
}

// The functions of a unit without debug information have no known prolog.
TEST_P(Programs, EntriesWithoutDebugInformationHaveNoProlog) {
    // Counts the entries checked, so that the 32-bit run cannot pass by finding none.
    unsigned seen = 0;
    for (USL_Compiled_Unit* unit : usl->compiled_units()) {
        // A unit without an object module reader is one without debug information; the others have
        // rows and are covered by the prolog test above.
        if (unit == nullptr || unit->reader_unit().object_module_reader() != nullptr) continue;
        for (USL_Function_Entry* entry : unit->entries(true)) {
            // With no rows to tell where the prolog ends, the place after it is the function's
            // start and its range is empty, so a stop placed there lands on the first instruction.
            EXPECT_EQ(entry->after_prolog_location(), entry->location()) << entry->reader_record().name.text();
            EXPECT_EQ(entry->prolog_range().location(), entry->location());
            EXPECT_EQ(entry->prolog_range().size().value(), 0u);
            ++seen;
        }
    }
    // nodebug_twice at least; a 64-bit unit without debug information lists
    // no functions, whose symbols name descriptors.
    if (std::string(GetParam()) == "usl_lines32") {
        EXPECT_GT(seen, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, Programs, testing::Values("usl_lines32", "usl_lines64"));

class Libraries : public Modules {};

// A library has no main: its start is the reader's entry point, if any.
TEST_P(Libraries, StartLocationIsTheEntryPoint) {
    // Even with 1, which asks for the place after the prolog, the entry point comes back
    // unchanged.
    std::unique_ptr<CUL_Relocatable_Location> start(usl->start_location(1));
    const CUL_Relocatable_Location* entry = module->reader().entry_point();
    // Whether a library has an entry point is up to its file, so both answers are accepted as long
    // as they agree with the reader.
    if (entry == nullptr) {
        EXPECT_EQ(start, nullptr);
    } else {
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(*start, *entry);
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, Libraries, testing::Values("usl_lib32.so", "usl_lib64.so"));

// A location of the last unit is answered from its code records without
// asking the reader; another unit's location asks it.
TEST(ModuleCache, LastUnitAnswersFromItsCodeRecords) {
    const std::string file = line_fixture::path("usl_lines32");
    line_fixture::Module real(file);
    ASSERT_TRUE(real.valid());
    // The 0 stands for not found and is ruled out below before the addresses are used. The two
    // functions are chosen because they lie in different units.
    unsigned long long sumTo = 0, scale = 0;
    for (const Function& f : line_fixture::functions(file)) {
        if (f.name == "sum_to") sumTo = f.address;
        if (f.name == "util_scale") scale = f.address;
    }
    ASSERT_NE(sumTo, 0u);
    ASSERT_NE(scale, 0u);
    int lookups = 0;
    // Wraps the real module and counts unit lookups and references. It is declared outside the
    // inner block so that its reference count can still be read after the USL_Module is gone.
    counting_reader::Module counted(*real.reference().get(), lookups);
    {
        USL_Process_Double process;
        USL_Module usl(counted, *counted.executable_module_reader(), process);
        USL_Compiled_Unit* first = usl.compiled_unit_at(real.at(sumTo));
        ASSERT_NE(first, nullptr);
        EXPECT_GT(lookups, 0);
        // Each step takes the count afresh and looks only at the change, because the number of
        // lookups a single question costs is not fixed here.
        int before = lookups;
        EXPECT_EQ(usl.compiled_unit_at(real.at(sumTo + 4)), first);
        EXPECT_EQ(lookups, before);

        // A new unit is made through the reader and becomes the last one, taking the place of the
        // first.
        USL_Compiled_Unit* second = usl.compiled_unit_at(real.at(scale));
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_GT(lookups, before);
        // A unit made before is found through the reader and does not
        // become the last unit.
        before = lookups;
        EXPECT_EQ(usl.compiled_unit_at(real.at(sumTo)), first);
        EXPECT_GT(lookups, before);
        before = lookups;
        // No lookup is needed here although the first unit was asked for in between, which shows
        // that the second is still the last unit.
        EXPECT_EQ(usl.compiled_unit_at(real.at(scale + 4)), second);
        EXPECT_EQ(lookups, before);
        // Function entries are found among the units made.
        EXPECT_NE(usl.function_entry_at(real.at(scale)), nullptr);
        EXPECT_NE(usl.function_entry_at(real.at(sumTo)), nullptr);
        EXPECT_GT(counted.references, 0);
    }
    // Every module reference taken is given back.
    EXPECT_EQ(counted.references, 0);
}

// A loaded copy as the process keeps it, with sections that only have a
// number; nothing else of them is asked for.
[[noreturn]] void unused() {
    ADD_FAILURE() << "not asked for";
    // Ending the program here means no value has to be returned, so the same call can stand in for
    // members that return references and pointers alike.
    std::abort();
}

class CopySection : public DSL_Loaded_Section {
public:
    explicit CopySection(unsigned number) : number_(number) {}
    DSL_Address_Space& address_space() const override { unused(); }
    DSL_Absolute_Location& begin() const override { unused(); }
    DSL_Loaded_Module& module() const override { unused(); }
    unsigned int section_number() const override { return number_; }
    const EncodedString& name() const override { unused(); }
    int reader_flag() const override { unused(); }
    int has_debug_information() const override { unused(); }
    const RDR_Compiled_Unit* find_symbol(const Unsigned_Bits&) const override { unused(); }
    // Equality is identity: two sections with the same number stay different, which lets the data
    // section test tell the latest from an earlier one.
    int operator==(const DSL_Loaded_Section& other) const override { return this == &other; }
    int operator!=(const DSL_Loaded_Section& other) const override { return this != &other; }
    DSL_Address_Range& range() const override { unused(); }
    const RDR_Section& reader_section() const override { unused(); }
    const Unsigned_Bits& size() const override { unused(); }

private:
    unsigned number_;
};

class Copy : public DSL_Loaded_Module {
public:
    DSL_Loaded_Section& add(unsigned number) {
        // A deque does not move its elements when it grows at the end, so the pointers in the
        // section list and the references already given out stay valid.
        kept_.emplace_back(number);
        sections_.append(&kept_.back());
        return kept_.back();
    }
    DSL_Address_Space& address_space() const override { unused(); }
    DSL_Loaded_Section* section(unsigned int) const override { unused(); }
    DSL_Loaded_Section* section(const RDR_Section&) const override { unused(); }
    int has_debug_information() const override { unused(); }
    Unsigned_Bits load_address() const override { unused(); }
    int is_main_program() const override { unused(); }
    List<DSL_Loaded_Section*>& sections() override { return sections_; }
    DSL_Absolute_Location* absolute_location(const CUL_Relocatable_Location&) const override { unused(); }
    DSL_Address_Range* absolute_range(const CUL_Relocatable_Range&) const override { unused(); }
    const CUL_File_Name& file_name() const override { unused(); }
    int operator==(const DSL_Loaded_Module& other) const override { return this == &other; }
    int operator!=(const DSL_Loaded_Module& other) const override { return this != &other; }
    const RDR_Module* reader_module() const override { unused(); }

private:
    std::deque<CopySection> kept_;
    List<DSL_Loaded_Section*> sections_;
};

// The data section is the first copy's, the latest of that number.
TEST(LoadedCopies, DataSectionOfTheFirstCopy) {
    line_fixture::Module real(line_fixture::path("usl_lines32"));
    ASSERT_TRUE(real.valid());
    const RDR_Section* data = real.reader().default_data_section();
    ASSERT_NE(data, nullptr);
    USL_Process_Double process;
    USL_Module usl(real.module(), real.reader(), process);
    EXPECT_EQ(usl.loaded_data_section(), nullptr);
    Copy first, second;
    first.add(data->id);
    first.add(data->id + 1);
    // Sections now stand as id, id + 1, id. The third has to win over the first, and the one with
    // another number must not get in the way.
    DSL_Loaded_Section& latest = first.add(data->id);
    // The second copy has a fitting section too, but only the first copy may answer.
    second.add(data->id);
    usl.loaded_copies().append(&first);
    usl.loaded_copies().append(&second);
    EXPECT_EQ(usl.loaded_data_section(), &latest);
    Copy bare;
    // With a first copy that has no sections the answer is null, although the second copy could
    // still give one: there is no falling back to later copies.
    usl.loaded_copies()[0] = &bare;
    EXPECT_EQ(usl.loaded_data_section(), nullptr);
}

// Without main a run stops at the entry point, unless that is a 64-bit
// program's entry descriptor, data, where no trap may go.
class NoMain : public testing::TestWithParam<std::pair<const char*, bool>> {};

// The flag of each pair says whether the entry point lies in code. The section name is checked as
// well, so a fixture that no longer fits the case fails by itself.
TEST_P(NoMain, StartLocationIsACodeEntryPointOrNone) {
    line_fixture::Module real(line_fixture::path(GetParam().first));
    ASSERT_TRUE(real.valid());
    const CUL_Relocatable_Location* entry = real.reader().entry_point();
    ASSERT_NE(entry, nullptr);
    int lookups = 0;
    counting_reader::Module counted(*real.reference().get(), lookups);
    // Main has to be hidden before the start location is asked for, since otherwise it would be
    // found and the entry point never tried.
    static_cast<counting_reader::Reader*>(counted.executable_module_reader())->hide_main();
    USL_Process_Double process;
    USL_Module usl(counted, *counted.executable_module_reader(), process);
    std::unique_ptr<CUL_Relocatable_Location> start(usl.start_location(1));
    const RDR_Section* section = real.reader().get_section(entry->section());
    ASSERT_NE(section, nullptr);
    if (GetParam().second) {
        EXPECT_STREQ(section->name.text(), ".text");
        // Checked first because the next line follows the pointer.
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(*start, *entry);
    } else {
        EXPECT_STREQ(section->name.text(), ".opd");
        EXPECT_EQ(start, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, NoMain,
                         testing::Values(std::make_pair("usl_lines32", true), std::make_pair("usl_lines64", false)));

}  // namespace
