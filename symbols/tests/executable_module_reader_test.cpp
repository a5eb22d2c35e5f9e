/*
 * Checks the executable module reader against small made-up modules: a test fills a fixture reader
 * with sections, units and symbols, then asks its public methods and compares the answers. Much of
 * it turns on compiled_units(), which adds units for code that no debug unit covers and is built
 * once per reader, so a fixture must be filled before the first question that needs the units.
 * Look-ups by name, section and offset, the debug and no-step answers and the collected data
 * symbols are checked on the same fixtures. The last tests cover the module mutex that the public
 * methods share, first use from several threads, and the trace output.
 */
#include "symbols/irdr_executable_module_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/irdr_no_debug_compiled_unit.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/tests/reader_fixtures.h"
#include "testing/test_trace.h"

using namespace reader_fixtures;

namespace {

// Offset and size of one subsection as plain numbers, so that whole lists can be compared with one
// EXPECT_EQ.
struct Range {
    unsigned long long offset;
    unsigned long long size;
    bool operator==(const Range& o) const { return offset == o.offset && size == o.size; }
};

// Lets a failed comparison print ranges readably: offset 0x10 and size 0x30 come out as [10+30].
// The stream is set back to decimal because hex would stick for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << "[" << std::hex << r.offset << "+" << r.size << "]" << std::dec;
}

// Keeps the order of the unit's list, which the tests rely on. The list must hold no null items,
// as they are dereferenced.
std::vector<Range> rangesOf(const RDR_Compiled_Unit& unit) {
    std::vector<Range> out;
    for (const RDR_Subsection* s : unit.subsections()) out.push_back({s->offset.value(), s->size.value()});
    return out;
}

EncodedString es(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

}  // namespace

// The gap units of one code section covered in part by one debug unit: the
// ranges they get (from the highest offset down), and what becomes of the
// debug unit's subsections.
TEST(ExecutableModuleReader, GapRules) {
    // The limit between filler and gap is 16 bytes. With a function at 0 to 0x10, a section of
    // 0x1f bytes leaves 15, so the function grows to 0x1f; a section of 0x20 leaves 16, which
    // become the gap {0x10, 0x10}. In the wrapping case 0x20 plus the size overflows to 0xf, below
    // the start, yet nothing after 0x20 may be reported as a gap.
    struct Case {
        const char* what;
        unsigned long long sectionSize;
        std::vector<Range> functions;     // the debug unit's subsections, in list order
        std::vector<Range> gaps;          // the gap unit's subsections, "1" first
        // The same subsections after the build, still in the order they were added: sorting by
        // offset is for the gap search and must not show in the unit's list. A size differs from
        // the one in functions just where a short stretch was joined on.
        std::vector<Range> functionsAfter;
    } cases[] = {
        {"8 bytes between two functions join the first", 0x28, {{0, 0x10}, {0x18, 0x10}}, {}, {{0, 0x18}, {0x18, 0x10}}},
        {"16 bytes between two functions are a gap", 0x30, {{0, 0x10}, {0x20, 0x10}}, {{0x10, 0x10}},
         {{0, 0x10}, {0x20, 0x10}}},
        {"a tail of 15 bytes joins the last function", 0x1f, {{0, 0x10}}, {}, {{0, 0x1f}}},
        {"a tail of 16 bytes is a gap", 0x20, {{0, 0x10}}, {{0x10, 0x10}}, {{0, 0x10}}},
        {"a hole before the first function is a gap whatever its size", 0x10, {{4, 0xc}}, {{0, 4}}, {{4, 0xc}}},
        {"gaps are numbered from the highest offset down", 0x80, {{0x10, 0x10}, {0x40, 0x10}},
         {{0x50, 0x30}, {0x20, 0x20}, {0, 0x10}}, {{0x10, 0x10}, {0x40, 0x10}}},
        {"functions are sorted by offset first", 0x80, {{0x40, 0x10}, {0x10, 0x10}},
         {{0x50, 0x30}, {0x20, 0x20}, {0, 0x10}}, {{0x40, 0x10}, {0x10, 0x10}}},
        {"a fully covered section has no gap unit", 0x100, {{0, 0x100}}, {}, {{0, 0x100}}},
        {"a function inside another never moves the gap back", 0x100, {{0, 0x40}, {0x10, 0x10}}, {{0x40, 0xc0}},
         {{0, 0x40}, {0x10, 0x10}}},
        {"overlapping functions give no gap between them", 0x100, {{0, 0x40}, {0x30, 0x20}}, {{0x50, 0xb0}},
         {{0, 0x40}, {0x30, 0x20}}},
        {"a function past the section's end bounds nothing", 0x100, {{0, 0x10}, {0x200, 0x10}}, {{0x10, 0xf0}},
         {{0, 0x10}, {0x200, 0x10}}},
        {"a function whose end wraps covers the rest", 0x100, {{0x20, ~0ull - 0x10}}, {{0, 0x20}},
         {{0x20, ~0ull - 0x10}}},
    };
    // Every case needs a fresh reader, because the unit list is built once and a build may also
    // change the sizes of the functions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHolder h("/test/dir/libgaps.so");
        const RDR_Section* text = h.reader->addSection(3, ".text", c.sectionSize, RDR_Section::kCode);
        TestUnit* unit = h.reader->addUnit("a.c");
        for (const Range& r : c.functions) unit->addSubsection(text, r.offset, r.size);
        const List<const RDR_Compiled_Unit*>& units = h.reader->compiled_units();
        // However many gaps the section has, they share one extra unit. This is an ASSERT because
        // units[1] is read further down.
        ASSERT_EQ(c.gaps.empty() ? 1u : 2u, units.count());
        EXPECT_EQ(unit, units[0]) << "debug units come first";
        EXPECT_EQ(c.functionsAfter, rangesOf(*unit));
        if (c.gaps.empty()) continue;
        // The name is made of the module's file name without its directory, the section's name and
        // the section's id, joined by hyphens.
        EXPECT_EQ("libgaps.so-.text-3", str(units[1]->name()));
        EXPECT_EQ(c.gaps, rangesOf(*units[1]));
        // Subsection names count up from 1 along the list, so "1" is the gap with the highest
        // offset.
        unsigned n = 1;
        for (const RDR_Subsection* s : units[1]->subsections()) {
            EXPECT_EQ(std::to_string(n++), str(s->name));
            EXPECT_EQ(text, s->section);
        }
    }
}

// Without debug units every code section is one gap unit, in section order.
TEST(ExecutableModuleReader, ModuleWithoutDebugUnitsGetsOneUnitPerCodeSection) {
    // The unnamed section, .data and the null item must yield no unit, which leaves .init and
    // .text. Unit names end in the section id, 1 and 4, and not in a running number.
    ReaderHolder h("/test/dir/prog");
    h.reader->addSection(0, "", 0, RDR_Section::kNotLoaded);
    const RDR_Section* init = h.reader->addSection(1, ".init", 0x20, RDR_Section::kCode);
    h.reader->addSection(2, ".data", 0x40, RDR_Section::kData);
    // Lists may hold null items, and the build has to step over them.
    h.reader->addNullSection();
    const RDR_Section* text = h.reader->addSection(4, ".text", 0x300, RDR_Section::kCode);
    const List<const RDR_Compiled_Unit*>& units = h.reader->compiled_units();
    ASSERT_EQ(2u, units.count());
    EXPECT_EQ("prog-.init-1", str(units[0]->name()));
    EXPECT_EQ("prog-.text-4", str(units[1]->name()));
    EXPECT_EQ("prog-.text-4", str(units[1]->base_name()));
    EXPECT_EQ(std::vector<Range>({{0, 0x20}}), rangesOf(*units[0]));
    EXPECT_EQ(init, units[0]->subsections()[0]->section);
    EXPECT_EQ(text, units[1]->subsections()[0]->section);
    EXPECT_EQ("1", str(units[1]->subsections()[0]->name));
    // A unit made up for a bare section has no debug information and no object reader behind it,
    // so callers have to expect null here.
    EXPECT_EQ(0, units[1]->has_debug_information());
    EXPECT_EQ(nullptr, units[1]->object_module_reader());
    // Built once.
    EXPECT_EQ(&units, &h.reader->compiled_units());
    EXPECT_EQ(2u, h.reader->compiled_units().count());
    // Asking for the default units directly after the build must not append them a second time.
    EXPECT_EQ(2u, h.reader->defaultCompiledUnits().count());
    EXPECT_EQ(0, h.reader->__has_debug_information());
}

// Gap units follow the debug units; a section with debug code but no gap,
// and one without any, are handled apart; without gaps possible only the
// debug units are there.
TEST(ExecutableModuleReader, GapUnitsFollowTheDebugUnits) {
    // In .text, a.c covers 0 to 0x40 and b.c 0x80 to 0x100, which leaves the gap 0x40 to 0x80. The
    // .fini section is fully covered and gets no unit, while .other has no debug code and becomes
    // a unit as a whole. Two debug units and two gap units make four.
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    const RDR_Section* fini = h.reader->addSection(2, ".fini", 0x10, RDR_Section::kCode);
    const RDR_Section* other = h.reader->addSection(3, ".other", 0x10, RDR_Section::kCode);
    TestUnit* a = h.reader->addUnit("a.c");
    TestUnit* b = h.reader->addUnit("b.c");
    a->addSubsection(text, 0, 0x40);
    // The gap search and the look-up by offset both walk this list and must pass over the null
    // item.
    a->addNullSubsection();
    b->addSubsection(text, 0x80, 0x80);
    b->addSubsection(fini, 0, 0x10);
    const List<const RDR_Compiled_Unit*>& units = h.reader->compiled_units();
    ASSERT_EQ(4u, units.count());
    EXPECT_EQ(a, units[0]);
    EXPECT_EQ(b, units[1]);
    // Each node goes to the head of the gap list: the later section first.
    EXPECT_EQ("libtest.so-.other-3", str(units[2]->name()));
    EXPECT_EQ("libtest.so-.text-1", str(units[3]->name()));
    EXPECT_EQ(std::vector<Range>({{0x40, 0x40}}), rangesOf(*units[3]));
    EXPECT_EQ(other, units[2]->subsections()[0]->section);
    // The arguments are a section id and an offset, and ranges include their start but not their
    // end: 0x3f still belongs to a.c, 0x40 is the first byte of the gap, and 0x100, the end of the
    // section, belongs to no unit.
    EXPECT_EQ(b, h.reader->find_compiled_unit(2, 4));
    EXPECT_EQ(units[3], h.reader->find_compiled_unit(1, 0x40));
    EXPECT_EQ(a, h.reader->find_compiled_unit(1, 0x3f));
    EXPECT_EQ(nullptr, h.reader->find_compiled_unit(1, 0x100));
    EXPECT_EQ(nullptr, h.reader->find_compiled_unit(9, 0));

    ReaderHolder without;
    const RDR_Section* t2 = without.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    // With this off, the uncovered bytes before 0x10 and after 0x20 stay without a unit.
    without.reader->gapsPossible = 0;
    without.reader->addUnit("a.c")->addSubsection(t2, 0x10, 0x10);
    EXPECT_EQ(1u, without.reader->compiled_units().count());
    EXPECT_EQ(std::vector<Range>({{0x10, 0x10}}), rangesOf(*without.reader->compiled_units()[0]));
}

// Ids often equal list positions, but nothing may depend on it. With the ids {0, 2, 1}, position 1
// holds id 2, so asking for id 1 must lead to position 2. An id past the end of the list must not
// be used as an index at all.
TEST(ExecutableModuleReader, GetSection) {
    struct Case {
        const char* what;
        std::vector<unsigned> ids;  // the section list; ~0u for a null item
        unsigned asked;
        int expectedPosition;  // -1: none
    } cases[] = {
        {"the id at its list position", {0, 1, 2, 3}, 2, 2},
        {"id 0 searches the list", {5, 0, 7}, 0, 1},
        {"an id beyond the count searches", {0, 9, 1}, 9, 1},
        {"another id at the position searches", {0, 2, 1}, 1, 2},
        {"a null item at the position searches", {3, ~0u, 1}, 1, 2},
        {"an id no section has", {0, 1, 2}, 7, -1},
        {"an empty list", {}, 0, -1},
        {"the first of two sections of one id", {4, 4}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHolder h;
        std::vector<const RDR_Section*> made;
        for (unsigned id : c.ids) {
            // The null is recorded in made as well, so that its positions stay in step with the
            // reader's list and expectedPosition can index it.
            if (id == ~0u) {
                h.reader->addNullSection();
                made.push_back(nullptr);
            } else {
                made.push_back(h.reader->addSection(id, ".s", 4, RDR_Section::kData));
            }
        }
        const RDR_Section* found = h.reader->get_section(c.asked);
        // Compares pointers and not ids, which is what tells the two sections with id 4 apart. The
        // test for -1 comes first so that made is not indexed when nothing is expected.
        EXPECT_EQ(c.expectedPosition < 0 ? nullptr : made[c.expectedPosition], found);
    }
}

// Units are searched in order but each unit's symbols from the last to the first. For "foo" in
// code and data, a.c gives v before f1 because v was added later, and f3 from b.c follows.
// Ignoring case in code alone gives f2, f1, f3: v drops out as data and f2 joins as "Foo".
TEST(ExecutableModuleReader, LinkSymbolLookups) {
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
    TestUnit* a = h.reader->addUnit("a.c");
    a->addSubsection(text, 0, 0x100);
    const RDR_Link_Symbol* f1 = a->addLinkSymbol("_ZN2ns3fooEv", text, 0, 0x10, "ns::foo()", "foo");
    const RDR_Link_Symbol* f2 = a->addLinkSymbol("Foo", text, 0x10, 0x10);
    const RDR_Link_Symbol* v = a->addLinkSymbol("foo", data, 0, 4);
    // This symbol without a section and the null item after it are there to be stepped over; no
    // look-up below may return or dereference them.
    a->addLinkSymbol("nosection", nullptr, 0, 4);
    a->addNullLinkSymbol();
    TestUnit* b = h.reader->addUnit("b.c");
    const RDR_Link_Symbol* f3 = b->addLinkSymbol("foo", text, 0x20, 0x10);

    using R = RDR_Executable_Module_Reader;
    struct Case {
        const char* what;
        const char* name;
        unsigned caseSensitive;
        unsigned mask;  // 0: the form without a mask (code)
        unsigned compare;
        std::vector<const RDR_Link_Symbol*> expected;
    } cases[] = {
        {"base names, units in order, symbols last first", "foo", 1, RDR_Section::kCode, R::kCompareBaseName, {f1, f3}},
        {"without a mask: code", "foo", 1, 0, R::kCompareBaseName, {f1, f3}},
        {"data and code", "foo", 1, RDR_Section::kCode | RDR_Section::kData, R::kCompareBaseName, {v, f1, f3}},
        {"any case", "FOO", 0, RDR_Section::kCode, R::kCompareBaseName, {f2, f1, f3}},
        {"exact case", "FOO", 1, RDR_Section::kCode, R::kCompareBaseName, {}},
        {"demangled names", "ns::foo()", 1, RDR_Section::kCode, R::kCompareDemangledName, {f1}},
        {"linkage names", "_ZN2ns3fooEv", 1, RDR_Section::kCode, R::kCompareLinkageName, {f1}},
        {"a linkage name is no base name", "_ZN2ns3fooEv", 1, RDR_Section::kCode, R::kCompareBaseName, {}},
        {"one match of several names appends once", "foo", 1, RDR_Section::kCode,
         R::kCompareBaseName | R::kCompareLinkageName | R::kCompareDemangledName, {f1, f3}},
        {"no names compared", "foo", 1, RDR_Section::kCode, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List<const RDR_Link_Symbol*> found;
        // A marker at the front: the look-up must append to the caller's list, so the marker has
        // to survive at index 0 and the results start at index 1.
        found.append(nullptr);  // never cleared
        const R::NameCompare compare = static_cast<R::NameCompare>(c.compare);
        // A mask of 0 is no real argument here; it selects the overload that has no mask parameter
        // and looks in code sections.
        if (c.mask == 0)
            h.reader->find_link_symbols(found, es(c.name), c.caseSensitive, compare);
        else
            h.reader->find_link_symbols(found, es(c.name), c.caseSensitive, c.mask, compare);
        std::vector<const RDR_Link_Symbol*> got(found.begin() + 1, found.end());
        EXPECT_EQ(nullptr, found[0]);
        EXPECT_EQ(c.expected, got);
    }
}

// Export symbols come back in the order they were added, unlike the link symbols of a unit.
// Without a mask just e1 fits, since e4 lies in data; with both kinds and any case the result is
// e1, e2, e4.
TEST(ExecutableModuleReader, ExportSymbolLookups) {
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
    const RDR_Export_Symbol* e1 = h.reader->addExport("open", text, 0, 4);
    const RDR_Export_Symbol* e2 = h.reader->addExport("Open", data, 0, 4);
    // It has no section, so no section mask can match it. It still counts in the full list, which
    // is why export_symbols() has four entries at the end.
    const RDR_Export_Symbol* e3 = h.reader->addExport("open", nullptr, 0, 4);
    (void)e3;
    const RDR_Export_Symbol* e4 = h.reader->addExport("open", data, 8, 4);
    List<const RDR_Export_Symbol*> found;
    h.reader->find_export_symbols(found, es("open"), 1);
    EXPECT_EQ((std::vector<const RDR_Export_Symbol*>{e1}), std::vector<const RDR_Export_Symbol*>(found.begin(), found.end()));
    found.removeAll();
    h.reader->find_export_symbols(found, es("OPEN"), 0, RDR_Section::kCode | RDR_Section::kData);
    EXPECT_EQ((std::vector<const RDR_Export_Symbol*>{e1, e2, e4}),
              std::vector<const RDR_Export_Symbol*>(found.begin(), found.end()));
    EXPECT_EQ(4u, h.reader->export_symbols().count());
}

// The base reader's own answers, and the module-wide lists.
TEST(ExecutableModuleReader, ModuleWideAnswers) {
    ReaderHolder h("/test/dir/a.out");
    h.reader->addSection(0, "", 0, RDR_Section::kNotLoaded);
    h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
    h.reader->addSection(3, ".bss", 0x100, RDR_Section::kData);
    // The .bss section carries the same kData flag; the answer expected is .data, which comes
    // first in the list.
    EXPECT_EQ(data, h.reader->default_data_section());
    EXPECT_EQ(nullptr, h.reader->section_starting_address(*data));
    EXPECT_EQ(&*h.module, &h.reader->module());
    EXPECT_EQ(h.reader, h.module->executable_module_reader());
    EXPECT_EQ(1, h.reader->is_valid());
    EXPECT_EQ(0, h.reader->is_64bit());
    EXPECT_EQ(2, h.reader->emrSymbolEncoding());
    // There is no entry point until one is set, so callers have to allow for null. Once set, it is
    // a section id with an offset in that section and not an address.
    EXPECT_EQ(nullptr, h.reader->entry_point());
    h.reader->setEntryPoint(1, 0x24);
    ASSERT_NE(nullptr, h.reader->entry_point());
    EXPECT_EQ(1u, h.reader->entry_point()->section());
    EXPECT_EQ(0x24u, h.reader->entry_point()->offset().value());
    h.reader->addCompilerString("cc 1.0");
    h.reader->addCompilerString("as 2.0");
    EXPECT_EQ(2u, h.reader->getMoravelData().count());
    EXPECT_EQ(nullptr, h.reader->exportedDataSymbols());
    // A class name that isn't found gives a type index with a null table, so the table is what
    // tells a miss from a hit.
    const _TYPE_INDEX none = h.reader->__getClassType(ByteString("Foo", 3));
    EXPECT_EQ(nullptr, none.table);
    EXPECT_EQ(151u, none.code);

    // The qualified calls below switch off virtual dispatch. They reach the base class's own
    // answers, which the fixture's overrides would otherwise hide.
    IRDR_Executable_Module_Reader& base = *h.reader;
    EXPECT_EQ(1, base.IRDR_Executable_Module_Reader::__is_stripped());
    EXPECT_EQ(0, base.IRDR_Executable_Module_Reader::__is_shared_library());
    EXPECT_EQ(0u, base.IRDR_Executable_Module_Reader::__export_symbols().count());
    // The same address twice means that the base returns a reference to one lasting empty list, so
    // a caller may hold on to it between calls.
    EXPECT_EQ(&base.IRDR_Executable_Module_Reader::__export_symbols(),
              &base.IRDR_Executable_Module_Reader::__export_symbols());
    EXPECT_EQ(0u, base.IRDR_Executable_Module_Reader::debug_compiled_units().count());
    List<const RDR_Subsection*> none2;
    base.IRDR_Executable_Module_Reader::__subsections(none2, *h.reader->addUnit("x.c"));
    EXPECT_EQ(0u, none2.count());
}

// The name must be exactly "main" and the symbol must lie in code: the data symbol, "mainly" and
// "Main" are all turned down.
TEST(ExecutableModuleReader, MainLinkSymbol) {
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
    TestUnit* a = h.reader->addUnit("a.c");
    a->addLinkSymbol("main", data, 0, 4);
    const RDR_Link_Symbol* first = a->addLinkSymbol("main", text, 0, 4);
    a->addLinkSymbol("mainly", text, 8, 4);
    EXPECT_EQ(first, h.reader->main_link_symbol(*a));
    // Added after the first question, so the answer has to be worked out from the current list at
    // each call and can't be one remembered from before.
    const RDR_Link_Symbol* later = a->addLinkSymbol("main", text, 0x10, 4);
    EXPECT_EQ(later, h.reader->main_link_symbol(*a)) << "the last one";
    TestUnit* b = h.reader->addUnit("b.c");
    b->addLinkSymbol("Main", text, 0, 4);
    EXPECT_EQ(nullptr, h.reader->main_link_symbol(*b));
}

// The debug state is worked out once from the units, last first.
TEST(ExecutableModuleReader, DebugInformationOfTheModule) {
    // The unit a.c never has debug information, so the answer for the module hangs on b.c alone.
    for (int withDebug : {0, 1}) {
        ReaderHolder h;
        const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
        h.reader->addUnit("a.c", 0)->addSubsection(text, 0, 0x10);
        h.reader->addUnit("b.c", withDebug)->addSubsection(text, 0x10, 0x10);
        EXPECT_EQ(withDebug, h.module->has_debug_information() ? 1 : 0);
        // Once worked out, the state is 1 for a module without debug information and 2 for one
        // with it.
        EXPECT_EQ(withDebug ? 2 : 1, h.module->debugInformationState());
        // The counter shows whether the units are asked for again. It must stand still over the
        // next question, which has to be answered from the stored state.
        const int requests = h.reader->debugUnitRequests;
        EXPECT_EQ(withDebug, h.reader->__has_debug_information());
        EXPECT_EQ(requests, h.reader->debugUnitRequests);
    }
}

// A shared library is a no-step module when it is stripped or has no debug
// information; a program never is.
TEST(ExecutableModuleReader, NoStepModules) {
    // The first two rows are programs, stripped and not, and neither is a no-step module although
    // both lack debug information. The third shows that being stripped is enough for a library
    // even when its units have debug information.
    struct Case {
        int shared, stripped, debug;
        bool nostep;
    } cases[] = {{0, 1, 0, false}, {0, 0, 0, false}, {1, 1, 1, true}, {1, 0, 1, false}, {1, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shared << c.stripped << c.debug);
        ReaderHolder h;
        h.reader->sharedLibrary = c.shared;
        h.reader->stripped = c.stripped;
        const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
        h.reader->addUnit("a.c", c.debug)->addSubsection(text, 0, 0x100);
        EXPECT_EQ(c.nostep, h.module->is_nostep_module());
    }
}

// Public data symbols: the global variables of the units with debug
// information, units last first; a stripped module collects them afresh
// at every call instead of piling them up.
TEST(ExecutableModuleReader, PublicDataSymbols) {
    // Both kinds of module must give the same list at both calls; what differs is how the reader
    // gets there.
    for (int stripped : {0, 1}) {
        SCOPED_TRACE(stripped);
        ReaderHolder h;
        h.reader->stripped = stripped;
        const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
        TestUnit* a = h.reader->addUnit("a.c");
        // The 0 makes this a unit without debug information, so its variable vn must not turn up
        // in the result.
        TestUnit* n = h.reader->addUnit("n.c", 0);
        TestUnit* b = h.reader->addUnit("b.c");
        const RDR_Link_Symbol* va = a->addLinkSymbol("va", data, 0, 4);
        a->addGlobalVariable(va);
        n->addGlobalVariable(n->addLinkSymbol("vn", data, 4, 4));
        const RDR_Link_Symbol* vb = b->addLinkSymbol("vb", data, 8, 4);
        b->addGlobalVariable(vb);
        const std::vector<const RDR_Link_Symbol*> expected{vb, va};
        // The second call is the point of the test: a list that was filled again without being
        // emptied would read vb, va, vb, va.
        for (int call = 0; call < 2; ++call) {
            const List<const RDR_Link_Symbol*>& all = h.reader->publicDataSymbols();
            EXPECT_EQ(expected, std::vector<const RDR_Link_Symbol*>(all.begin(), all.end())) << "call " << call;
        }
    }
}

// The class of a C++ member function's demangled name.
TEST(ExecutableModuleReader, GlobalClassTagNames) {
    // The class is what stands before the last "::" of the function's name, less any return type.
    // In "int ns::Box<int>::get()" the blank ends the return type and the class is ns::Box<int>.
    // Blanks, commas and colons inside angle brackets don't split, so ns::Box<int, ns::Pair<a, b>
    // > stays whole. Text that doesn't end in a closing parenthesis, such as a const member
    // function, gives no class, and neither do unbalanced brackets or an empty class as in
    // "::f()".
    struct Case {
        const char* demangled;
        const char* className;  // null: none
    } cases[] = {
        {"Shape::area() const", nullptr},
        {"Shape::area()", "Shape"},
        {"  Shape::area(int, char*)  ", "Shape"},
        {"ns::Box<int, ns::Pair<a, b> >::size(long)", "ns::Box<int, ns::Pair<a, b> >"},
        {"int ns::Box<int>::get()", "ns::Box<int>"},
        {"unsigned int Counter::next(void (*)(int))", "Counter"},
        {"free_function(int)", nullptr},
        {"a:b(int)", nullptr},
        {"::f()", nullptr},
        {"Shape::area(int", nullptr},
        {"Shape::area int)", nullptr},
        {"Box<int>>::f()", nullptr},
        {"ns::Box<int>::f<char>(char)", "ns::Box<int>"},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.demangled));
        ByteString name;
        const bool found = IRDR_Executable_Module_Reader::globalClassTagName(c.demangled, name);
        EXPECT_EQ(c.className != nullptr, found);
        // When no class is found the name must stay empty as well, since it is compared with "" in
        // that case. The string is built from pointer and length and so doesn't count on a
        // terminating zero.
        EXPECT_EQ(std::string(c.className != nullptr ? c.className : ""),
                  std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(name)), name.length()));
    }
}

// Units without per-unit readers give no tags and no link entries.
TEST(ExecutableModuleReader, ClassTagsAndLinkEntriesNeedSymbolTrees) {
    // The symbol has a proper member function name, Shape::area(), so a missing name can't be the
    // reason for the null answers.
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    TestUnit* a = h.reader->addUnit("a.c");
    a->addSubsection(text, 0, 0x100);
    a->addLinkSymbol("_ZN5Shape4areaEv", text, 0, 4, "Shape::area()", "area");
    EXPECT_EQ(nullptr, h.reader->globalDataSymbols());
    // Asked twice because null is also a result: the second call must cope with having found
    // nothing the first time.
    EXPECT_EQ(nullptr, h.reader->globalDataSymbols());
    // A copy, so that setRdrSymbol can write to it without touching the symbol in the unit's list.
    RDR_Link_Symbol link = *a->link_symbols()[0];
    h.reader->setRdrSymbol(link);
    EXPECT_EQ(nullptr, link.symbol);
    // Without a section there is nothing to look the symbol up by; the call has to leave the
    // symbol null and not follow the null section.
    link.section = nullptr;
    h.reader->setRdrSymbol(link);
    EXPECT_EQ(nullptr, link.symbol);
}

// Every public operation of the reader, but those the lock rule leaves
// alone, waits for the module's mutex.
TEST(ExecutableModuleReader, PublicOperationsTakeTheModuleMutex) {
    // The reader gets a section and a unit so that the calls have something real to work on once
    // the mutex is free.
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    TestUnit* a = h.reader->addUnit("a.c");
    a->addSubsection(text, 0, 0x10);
    // The calls go through the abstract interface, as a client's would, and so run the public
    // methods that do the locking.
    const RDR_Executable_Module_Reader& r = *h.reader;
    List<const RDR_Link_Symbol*> links;
    List<const RDR_Export_Symbol*> exports;
    List<const RDR_Subsection*> subsections;
    RDR_Link_Symbol link = {};
    // Gives setRdrSymbol a link with a section, the case in which it has something to look up.
    link.section = text;
    const auto all = RDR_Executable_Module_Reader::kCompareBaseName;
    // Each entry pairs a name for the failure message with the call to try. A new public method
    // that takes the mutex belongs in this list, or nothing here will notice when its lock is
    // dropped.
    expectEachWaitsForTheMutex(
        h.module->getModuleMutex(),
        {{"entry_point", [&] { r.entry_point(); }},
         {"main_link_symbol", [&] { r.main_link_symbol(*a); }},
         {"module", [&] { r.module(); }},
         {"is_stripped", [&] { r.is_stripped(); }},
         {"is_shared_library", [&] { r.is_shared_library(); }},
         {"compiled_units", [&] { r.compiled_units(); }},
         {"find_compiled_unit", [&] { r.find_compiled_unit(1, 0); }},
         {"getMoravelData", [&] { r.getMoravelData(); }},
         {"get_section", [&] { r.get_section(1); }},
         {"sections", [&] { r.sections(); }},
         {"default_data_section", [&] { r.default_data_section(); }},
         {"section_starting_address", [&] { r.section_starting_address(*text); }},
         {"find_link_symbols", [&] { r.find_link_symbols(links, es("f"), 1, 3, all); }},
         {"find_link_symbols in code", [&] { r.find_link_symbols(links, es("f"), 1, all); }},
         {"publicDataSymbols", [&] { r.publicDataSymbols(); }},
         {"export_symbols", [&] { r.export_symbols(); }},
         {"find_export_symbols", [&] { r.find_export_symbols(exports, es("f"), 1, 3); }},
         {"find_export_symbols in code", [&] { r.find_export_symbols(exports, es("f"), 1); }},
         {"subsections", [&] { r.subsections(subsections, *a); }},
         {"link_symbols", [&] { r.link_symbols(links, *a); }},
         {"globalDataSymbols", [&] { r.globalDataSymbols(); }},
         {"exportedDataSymbols", [&] { r.exportedDataSymbols(); }},
         {"setRdrSymbol", [&] { r.setRdrSymbol(link); }}});
}

// The recursive mutex is given back when a twin throws.
TEST(ExecutableModuleReader, MutexIsGivenBackWhenATwinThrows) {
    class Throwing : public TestReader {
    public:
        using TestReader::TestReader;
        // Runs inside the public get_section(), which by then holds the mutex, so the exception
        // has to pass through the lock holder on its way out.
        const RDR_Section* __get_section(unsigned int) const override { throw std::runtime_error("section"); }
    };
    ModuleHolder m;
    Throwing* reader = new (*m) Throwing(*m);
    m->attach(reader);
    EXPECT_THROW(reader->get_section(1), std::runtime_error);
    std::atomic<bool> taken(false);
    // It takes another thread to find out: the mutex is recursive, so this thread could lock it
    // again even if it had never been given back. If it were still held, the join below would hang
    // instead of reporting a failure.
    std::thread other([&] {
        CUL_Section_Hold lock(m->getModuleMutex());
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken.load());
}

// Threads that meet a fresh reader build its units, lists and answers once,
// under the module's mutex.
TEST(ExecutableModuleReader, ConcurrentFirstUse) {
    // Eight functions of 0x80 bytes start 0x100 apart, so a gap of at least 0x80 follows each of
    // them. These gaps all lie in .text and share one unit, which makes nine units with the eight
    // debug units.
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x1000, RDR_Section::kCode);
    const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
    for (int i = 0; i < 8; ++i) {
        TestUnit* unit = h.reader->addUnit("u" + std::to_string(i) + ".c");
        unit->addSubsection(text, 0x100 * i, 0x80);
        unit->addLinkSymbol("f", text, 0x100 * i, 0x80);
        unit->addGlobalVariable(unit->addLinkSymbol("v", data, 4 * i, 4));
    }
    h.reader->addExport("f", text, 0, 0x80);
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never moves while they run.
    std::vector<unsigned> counts(4);
    for (unsigned t = 0; t < counts.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        // Everything else is shared by reference, which is sound since the threads are joined
        // before those variables go away.
        threads.emplace_back([&, t] {
            const List<const RDR_Compiled_Unit*>& units = h.reader->compiled_units();
            h.reader->publicDataSymbols();
            h.reader->globalDataSymbols();
            h.module->has_debug_information();
            for (const RDR_Compiled_Unit* unit : units) unit->function_entries(0);
            // Offset 0x180 is where the function of u1.c ends, so it falls in a gap: the look-up
            // succeeds only if the gap unit is there too. A miss is stored as 0 and fails the
            // check after the join.
            counts[t] = h.reader->find_compiled_unit(1, 0x180) != nullptr ? units.count() : 0;
        });
    }
    for (std::thread& t : threads) t.join();
    for (unsigned c : counts) EXPECT_EQ(9u, c);
    // One variable per debug unit; a higher count would mean that two threads had each added to
    // the list.
    EXPECT_EQ(8u, h.reader->publicDataSymbols().count());
}

// What building the units traces, with and without debug units.
TEST(ExecutableModuleReader, BuildingTheUnitsIsTraced) {
    static testing_support::TraceFile trace("emr-trace", "RDR");
    {
        ReaderHolder h("/test/dir/plain");
        h.reader->addSection(1, ".text", 0x10, RDR_Section::kCode);
        // Set once the module is filled and just before the call under test, so that since()
        // returns what the build itself traced.
        testing_support::TraceMark mark(trace);
        h.reader->compiled_units();
        const std::string lines = mark.since();
        EXPECT_NE(std::string::npos, lines.find("Building compiled units for /test/dir/plain")) << lines;
        EXPECT_NE(std::string::npos, lines.find("Building default compiled unit for /test/dir/plain")) << lines;
        EXPECT_NE(std::string::npos, lines.find("1 compile units in module /test/dir/plain")) << lines;
        // With no debug unit in the module the build must take the default path, and this line
        // tells the two paths apart.
        EXPECT_EQ(std::string::npos, lines.find("for the gaps")) << lines;
    }
    ReaderHolder h("/test/dir/debug");
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    // The function covers 0x10 of 0x100 bytes. The rest becomes a gap unit, hence the two units in
    // the last line looked for.
    h.reader->addUnit("a.c")->addSubsection(text, 0, 0x10);
    testing_support::TraceMark mark(trace);
    h.reader->compiled_units();
    const std::string lines = mark.since();
    EXPECT_NE(std::string::npos, lines.find("Building compiled units for the gaps in /test/dir/debug")) << lines;
    EXPECT_NE(std::string::npos, lines.find("2 compile units in module /test/dir/debug")) << lines;
}
