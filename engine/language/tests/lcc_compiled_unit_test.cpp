// Source lines of compiled units over the real symbol reader plug-in and
// cross-compiled fixtures (a C program of 32 and 64 bits with a unit built
// without -g, a C++ library with an inline function expanded in two
// functions), against readelf's decoded rows and addr2line.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/tests/counting_reader.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/usl_process_double.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

using line_fixture::Row;

// Checks source-line lookups of compiled units against two outside answers, the line rows that
// line_fixture supplies and addr2line's output. Lines::SetUp opens the fixture named by the test
// parameter, builds a USL_Module over it and reduces the rows to byUnit, the expected data of the
// per-unit tests. Row addresses become relocatable locations through the module's at(), the engine
// answers with lines, locations or ranges, and address() turns these back into numbers to compare.
// InlineLine and NoDebugUnit reuse that setup for a line expanded in two functions and for a unit
// that has no line information.
std::string fileOf(const LCC_File_Inclusion& inclusion) {
    CUL_File_Name name;
    inclusion.file_name(name);
    // The returned string copies the characters, which must happen before the local name is
    // destroyed.
    return static_cast<const char*>(name.base().text());
}

// A list of new objects, deleted with it.
template <typename T>
struct Owned {
    List<T*> list;
    ~Owned() {
        for (T* item : list) delete item;
    }
    // Lets an Owned be passed where the engine fills a List<T*>&, so whatever the call adds is
    // deleted at the end of the scope. Use it only for lists whose objects the caller owns.
    operator List<T*>&() { return list; }
    unsigned count() const { return list.count(); }
    T* operator[](unsigned i) const { return list[i]; }
    T* const* begin() const { return list.begin(); }
    T* const* end() const { return list.end(); }
};

// A fixture's module and its rows, grouped as the reader keeps them: per
// unit, one row per address (the later one), in address order.
class Lines : public testing::TestWithParam<const char*> {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests use usl and byUnit
    // without checking them again.
    void SetUp() override {
        file = line_fixture::path(GetParam());
        module.reset(new line_fixture::Module(file));
        ASSERT_TRUE(module->valid()) << file;
        usl.reset(new USL_Module(module->module(), module->reader(), process));
        for (const Row& r : line_fixture::rows(file, true)) {
            std::vector<Row>& unitRows = byUnit[r.unit];
            auto same = std::find_if(unitRows.begin(), unitRows.end(),
                                     [&](const Row& k) { return k.address == r.address; });
            if (same != unitRows.end())
                *same = r;
            else
                unitRows.push_back(r);
        }
        // rangesOf and the searches for the next row rely on ascending addresses.
        for (auto& entry : byUnit)
            std::stable_sort(entry.second.begin(), entry.second.end(),
                             [](const Row& a, const Row& b) { return a.address < b.address; });
        // With no units the loops over byUnit would pass without checking anything, and InlineLine
        // reads byUnit.begin() directly.
        ASSERT_FALSE(byUnit.empty());
    }

    USL_Compiled_Unit* unitAt(unsigned long long address) { return usl->compiled_unit_at(module->at(address)); }

    // The primary file's record of the unit at an address.
    const LCC_File_Inclusion* inclusionAt(unsigned long long address, const std::string& base) {
        USL_Compiled_Unit* unit = unitAt(address);
        if (unit == nullptr) return nullptr;
        // The loop must bind by reference, because the address of the element itself is returned
        // and a copy would be gone by then.
        for (const LCC_File_Inclusion& inclusion : unit->file_inclusions())
            if (fileOf(inclusion) == base) return &inclusion;
        return nullptr;
    }

    // The rows of one line of a unit, and where each row's code ends.
    std::vector<std::pair<unsigned long long, unsigned long long>> rangesOf(const std::vector<Row>& rows,
                                                                            const std::string& base, int line) {
        std::vector<std::pair<unsigned long long, unsigned long long>> out;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].line != line || rows[i].file != base) continue;
            const unsigned long long end = i + 1 < rows.size() ? rows[i + 1].address : rows[i].address;
            out.emplace_back(rows[i].address, end - rows[i].address);
        }
        return out;
    }

    std::string file;
    USL_Process_Double process;
    std::unique_ptr<line_fixture::Module> module;
    // Declared after process and module, so it is destroyed before the objects it was built over.
    std::unique_ptr<USL_Module> usl;
    // Keyed by unit name; the base name of the key is taken as the name of the unit's primary
    // file.
    std::map<std::string, std::vector<Row>> byUnit;
};

TEST_P(Lines, EveryRowMapsToAddr2linesFileAndLine) {
    const auto oracle = line_fixture::addr2line(file);
    unsigned checked = 0;
    // Reads the rows afresh rather than from byUnit, so an address that occurs in several rows is
    // checked once for each of them.
    for (const Row& r : line_fixture::rows(file)) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address);
        ASSERT_EQ(oracle.count(r.address), 1u);
        const CUL_Relocatable_Location at = module->at(r.address);
        USL_Compiled_Unit* unit = usl->compiled_unit_at(at);
        ASSERT_NE(unit, nullptr);
        // line_at hands over a new object, hence the unique_ptr. Its position carries no location,
        // while the entries of lines_at below may be pinned to a function.
        std::unique_ptr<LCC_Expanded_Source_Location> first(unit->lcc_unit().line_at(at));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(fileOf(first->inclusion()), oracle.at(r.address).first);
        EXPECT_EQ(first->line(), oracle.at(r.address).second);
        EXPECT_EQ(first->location(), nullptr);

        Owned<LCC_Expanded_Source_Location> all;
        usl->lines_at(all, at);
        ASSERT_GE(all.count(), 1u);
        EXPECT_EQ(fileOf(all[0]->inclusion()), oracle.at(r.address).first);
        EXPECT_EQ(all[0]->line(), oracle.at(r.address).second);
        // A pinned answer starts the function that holds the address.
        if (all[0]->location() != nullptr) {
            const RDR_Link_Symbol* function = unit->lcc_unit().function_record_at(at);
            ASSERT_NE(function, nullptr);
            EXPECT_EQ(all[0]->location()->offset(), function->offset);
        }
        ++checked;
    }
    // Keeps a fixture that yields hardly any rows from passing unnoticed.
    EXPECT_GT(checked, 5u);
}

// The reader gives a file's rows in line order; lines_of_file drops the
// repeats of the line before.
TEST_P(Lines, LinesOfFileAreTheRowsWithoutRepeats) {
    for (const auto& entry : byUnit) {
        const std::string base = line_fixture::baseName(entry.first);
        // Any address of the unit would find it; the first row is at hand because a unit enters
        // byUnit only together with a row.
        const LCC_File_Inclusion* inclusion = inclusionAt(entry.second.front().address, base);
        ASSERT_NE(inclusion, nullptr) << base;
        std::vector<int> rowLines;
        for (const Row& r : entry.second)
            if (r.line >= 0 && r.file == base) rowLines.push_back(r.line);
        // Sorting first makes all repeats adjacent, so unique leaves each line once: rows 10, 11,
        // 10 become 10, 11.
        std::stable_sort(rowLines.begin(), rowLines.end());
        rowLines.erase(std::unique(rowLines.begin(), rowLines.end()), rowLines.end());
        List<int> got;
        inclusion->unit()->lines_of_file(got, *inclusion);
        EXPECT_EQ(std::vector<int>(got.begin(), got.end()), rowLines) << base;
        EXPECT_EQ(inclusion->has_line_info(), 1);
        EXPECT_EQ(inclusion->last_line(), rowLines.back());
        // The next line with code, from every line on.
        for (int line = 0; line <= rowLines.back() + 1; ++line) {
            auto next = std::lower_bound(rowLines.begin(), rowLines.end(), line);
            int found = -1;
            EXPECT_EQ(inclusion->unit()->first_line_from(*inclusion, line, found), next != rowLines.end()) << line;
            if (next != rowLines.end()) {
                EXPECT_EQ(found, *next) << line;
            }
        }
    }
}

TEST_P(Lines, LocationsAndRangesOfEveryLineAreItsRows) {
    const std::vector<line_fixture::Function> functions = line_fixture::functions(file);
    for (const auto& entry : byUnit) {
        const std::vector<Row>& rows = entry.second;
        const std::string base = line_fixture::baseName(entry.first);
        const LCC_File_Inclusion* inclusion = inclusionAt(rows.front().address, base);
        ASSERT_NE(inclusion, nullptr);
        LCC_Compiled_Unit& unit = *inclusion->unit();
        // A set, so a line with several rows is tested once, against all of its rows together.
        std::set<int> lineNumbers;
        for (const Row& r : rows)
            if (r.line >= 0 && r.file == base) lineNumbers.insert(r.line);
        for (int line : lineNumbers) {
            SCOPED_TRACE(testing::Message() << base << ":" << line);
            const auto expected = rangesOf(rows, base, line);
            LCC_Expanded_Source_Location position(unit, *inclusion, line, nullptr);

            Owned<CUL_Relocatable_Location> starts;
            unit.locations_for_line(starts, position, 0);
            // The count has to match before the loop indexes expected. The locations must also
            // come in address order, since they are compared by position.
            ASSERT_EQ(starts.count(), expected.size());
            for (unsigned i = 0; i < starts.count(); ++i) EXPECT_EQ(module->address(*starts[i]), expected[i].first);

            Owned<CUL_Relocatable_Range> ranges;
            unit.line_ranges(ranges, position);
            ASSERT_EQ(ranges.count(), expected.size());
            for (unsigned i = 0; i < ranges.count(); ++i) {
                EXPECT_EQ(module->address(ranges[i]->location()), expected[i].first);
                // For the last row of a unit the expected size is 0, as rangesOf computes it.
                EXPECT_EQ(ranges[i]->size().value(), expected[i].second);
            }

            // An ambiguous line has no single location to compare; InlineLine covers that case.
            if (position.is_ambiguous() != 0) continue;
            // A line that begins a function answers the function's second
            // row, and the position moves to that row's line.
            unsigned long long want = expected.front().first;
            int wantLine = line;
            for (const line_fixture::Function& f : functions) {
                if (f.address != want) continue;
                auto next = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.address > want; });
                ASSERT_NE(next, rows.end());
                want = next->address;
                wantLine = next->line;
            }
            // This call may change position's line, so it comes after the checks that need the
            // original line.
            std::unique_ptr<CUL_Relocatable_Location> one(unit.location_of_line(position));
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(module->address(*one), want);
            EXPECT_EQ(position.line(), wantLine);
            if (wantLine != line) {
                Owned<CUL_Relocatable_Location> skipped;
                // A fresh position is needed because the first one has moved on. With 1 as the
                // last argument, locations_for_line must start at the same second row, where 0
                // above gave the function's first row too.
                LCC_Expanded_Source_Location again(unit, *inclusion, line, nullptr);
                unit.locations_for_line(skipped, again, 1);
                ASSERT_GE(skipped.count(), 1u);
                EXPECT_EQ(module->address(*skipped[0]), want);
            }
        }
    }
}

// A reader that gives a file's rows in address order: a for loop's lines
// come back 10, 11, 10, and the next line with code is the first in that
// order that is not below.
TEST_P(Lines, LinesOfFileInAddressOrder) {
    int lookups = 0;
    counting_reader::Module counted(const_cast<RDR_Module&>(module->module()), lookups);
    // The order is switched before the USL_Module is built, so no rows are read through it in line
    // order. The cast holds because counting_reader::Module supplies its own Reader.
    static_cast<counting_reader::Reader*>(counted.executable_module_reader())->rows_in_address_order();
    USL_Module ordered(counted, *counted.executable_module_reader(), process);
    for (const auto& entry : byUnit) {
        const std::string base = line_fixture::baseName(entry.first);
        USL_Compiled_Unit* unit = ordered.compiled_unit_at(module->at(entry.second.front().address));
        ASSERT_NE(unit, nullptr);
        const LCC_File_Inclusion* inclusion = unit->lcc_unit().primary_file();
        ASSERT_NE(inclusion, nullptr);
        ASSERT_EQ(fileOf(*inclusion), base);
        std::vector<int> expected;
        for (const Row& r : entry.second)
            if (r.line >= 0 && r.file == base && (expected.empty() || expected.back() != r.line))
                expected.push_back(r.line);
        List<int> got;
        unit->lcc_unit().lines_of_file(got, *inclusion);
        EXPECT_EQ(std::vector<int>(got.begin(), got.end()), expected) << base;
        // In address order the last entry need not be the highest line, so the upper bound comes
        // from max_element.
        for (int line = 0; line <= *std::max_element(expected.begin(), expected.end()) + 1; ++line) {
            // The first match in address order wins, not the smallest line. With 12 before 10,
            // asking from 9 finds 12.
            auto next = std::find_if(expected.begin(), expected.end(), [line](int l) { return l >= line; });
            int found = -1;
            EXPECT_EQ(unit->lcc_unit().first_line_from(*inclusion, line, found), next != expected.end()) << line;
            if (next != expected.end()) {
                EXPECT_EQ(found, *next) << line;
            }
        }
        // Makes sure the fixture really contains a line that comes back after another; without
        // one, this order could look the same as line order.
        if (base == "lines_main.c") {
            const int loop[] = {10, 11, 10};
            EXPECT_NE(std::search(expected.begin(), expected.end(), std::begin(loop), std::end(loop)), expected.end());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Lines,
                         testing::Values("usl_lines32", "usl_lines64", "usl_lib32.so", "usl_lib64.so"));

// The inline function's line has code in two functions.
class InlineLine : public Lines {};

TEST_P(InlineLine, IsAmbiguousUntilPinned) {
    const std::vector<Row>& rows = byUnit.begin()->second;
    // Tied to the source of the fixture: if lines_lib.cpp changes, this number must follow the
    // inline function's line.
    const int inlineLine = 5;
    std::vector<line_fixture::Function> users;
    // A substring match, so a mangled name that contains _user counts as well.
    for (const line_fixture::Function& f : line_fixture::functions(file))
        if (f.name.find("_user") != std::string::npos) users.push_back(f);
    ASSERT_EQ(users.size(), 2u);

    const LCC_File_Inclusion* inclusion = inclusionAt(rows.front().address, "lines_lib.cpp");
    ASSERT_NE(inclusion, nullptr);
    LCC_Compiled_Unit& unit = *inclusion->unit();
    // With no location given, the position stands for the line in both functions. It is therefore
    // ambiguous, and location_of_line declines to choose one.
    LCC_Expanded_Source_Location unpinned(unit, *inclusion, inlineLine, nullptr);
    EXPECT_EQ(unpinned.is_ambiguous(), 1);
    EXPECT_EQ(unit.location_of_line(unpinned), nullptr);
    List<CUL_Relocatable_Location*> starts;  // owned by the position
    unpinned.function_starts(starts);
    ASSERT_EQ(starts.count(), 2u);
    // Compared as sets, so the order in which function_starts lists the functions does not matter.
    std::set<unsigned long long> startAddresses{module->address(*starts[0]), module->address(*starts[1])};
    EXPECT_EQ(startAddresses, (std::set<unsigned long long>{users[0].address, users[1].address}));

    for (const line_fixture::Function& user : users) {
        SCOPED_TRACE(user.name);
        // Picks the first row of the inline line inside this user; the function's range excludes
        // its end address.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
            return r.line == inlineLine && r.address >= user.address && r.address < user.address + user.size;
        });
        ASSERT_NE(row, rows.end());
        // Asking by address, not by line, is what produces the pin: the answer carries the start
        // of the function that holds the address.
        Owned<LCC_Expanded_Source_Location> at;
        unit.lines_at(at, module->at(row->address));
        ASSERT_EQ(at.count(), 1u);
        LCC_Expanded_Source_Location& pinned = *at[0];
        ASSERT_NE(pinned.location(), nullptr);
        EXPECT_EQ(module->address(*pinned.location()), user.address);
        EXPECT_EQ(pinned.is_ambiguous(), 0);
        auto inUser = [&](const CUL_Relocatable_Location& l) {
            const unsigned long long a = module->address(l);
            return a >= user.address && a < user.address + user.size;
        };
        std::unique_ptr<CUL_Relocatable_Location> one(unit.location_of_line(pinned));
        ASSERT_NE(one, nullptr);
        EXPECT_TRUE(inUser(*one));
        Owned<CUL_Relocatable_Location> locations;
        // The pin filters the rows by function. The line has two rows in each user, and those of
        // the other user must not appear, here or in the ranges below.
        unit.locations_for_line(locations, pinned, 1);
        EXPECT_EQ(locations.count(), 2u);
        for (CUL_Relocatable_Location* l : locations) EXPECT_TRUE(inUser(*l));
        Owned<CUL_Relocatable_Range> ranges;
        unit.line_ranges(ranges, pinned);
        EXPECT_EQ(ranges.count(), 2u);
        for (CUL_Relocatable_Range* r : ranges) EXPECT_TRUE(inUser(r->location()));
        // A copy keeps the pin.
        LCC_Expanded_Source_Location copy(pinned);
        ASSERT_NE(copy.location(), nullptr);
        // Compares the locations by value, so the copy may hold an object of its own.
        EXPECT_EQ(*copy.location(), *pinned.location());
    }
    // A position pinned where no function is yields nothing.
    const CUL_Relocatable_Location nowhere(module->name(), module->at(users[0].address).section(), 0);
    LCC_Expanded_Source_Location lost(unit, *inclusion, inlineLine, &nowhere);
    Owned<CUL_Relocatable_Location> none;
    unit.locations_for_line(none, lost, 0);
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(unit.location_of_line(lost), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Libraries, InlineLine, testing::Values("usl_lib32.so", "usl_lib64.so"));

// The unit compiled without -g answers nothing.
class NoDebugUnit : public Lines {};

TEST_P(NoDebugUnit, AnswersNothing) {
    const std::vector<line_fixture::Function> functions = line_fixture::functions(file);
    auto f = std::find_if(functions.begin(), functions.end(),
                          [](const line_fixture::Function& x) { return x.name == "nodebug_twice"; });
    ASSERT_NE(f, functions.end());
    const CUL_Relocatable_Location at = module->at(f->address);
    std::unique_ptr<CUL_Relocatable_Location> start(usl->start_location(1));
    USL_Compiled_Unit* unit = usl->compiled_unit_at(at);
    Owned<LCC_Expanded_Source_Location> positions;
    // Asked of the module first and of the unit below; both must leave the list empty, so it can
    // be reused.
    usl->lines_at(positions, at);
    EXPECT_EQ(positions.count(), 0u);
    ASSERT_NE(unit, nullptr);  // the reader makes a unit for the gap
    LCC_Compiled_Unit& lcc = unit->lcc_unit();
    EXPECT_EQ(lcc.line_at(at), nullptr);
    lcc.lines_at(positions, at);
    EXPECT_EQ(positions.count(), 0u);
    EXPECT_EQ(lcc.file_inclusions().count(), 0u);
    EXPECT_EQ(lcc.primary_file(), nullptr);
    EXPECT_EQ(lcc.language(), 0);
    // With no file records to ask about, the inclusion for the whole unit stands in as the
    // argument for the line queries. It has no reader record behind it.
    const LCC_File_Inclusion& whole = lcc.unit_inclusion();
    EXPECT_EQ(whole.reader_record(), nullptr);
    List<int> lines;
    lcc.lines_of_file(lines, whole);
    EXPECT_EQ(lines.count(), 0u);
    LCC_Expanded_Source_Location position(lcc, whole, 3, nullptr);
    Owned<CUL_Relocatable_Location> locations;
    lcc.locations_for_line(locations, position, 1);
    EXPECT_EQ(locations.count(), 0u);
    EXPECT_EQ(lcc.location_of_line(position), nullptr);
    Owned<CUL_Relocatable_Range> ranges;
    lcc.line_ranges(ranges, position);
    EXPECT_EQ(ranges.count(), 0u);
    // No code at all is not ambiguity: the position has no functions to choose between.
    EXPECT_EQ(position.is_ambiguous(), 0);
}

// Only the programs contain nodebug_twice; with a library the test would stop at its first ASSERT.
INSTANTIATE_TEST_SUITE_P(Programs, NoDebugUnit, testing::Values("usl_lines32", "usl_lines64"));

}  // namespace
