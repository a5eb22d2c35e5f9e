/*
 * Tests the searches a compiled unit offers over its link symbols, function entries and
 * subsections, along with its cached lists, identity, locking and string placement. The search
 * tests share the Functions fixture and run tables of section id and offset through the overload
 * taking an id and the one taking an RDR_Section. Results are compared as pointers with the ones
 * kept when the symbols were added, so the order of the adds is part of the expectation. A
 * generated test compares find_function_entry with a plain backward walk. The last group covers
 * units without debug information, whose link symbols come from the reader's exports.
 */
#include "symbols/irdr_compiled_unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/irdr_no_debug_compiled_unit.h"
#include "symbols/tests/reader_fixtures.h"

using namespace reader_fixtures;

namespace {

using Links = std::vector<const RDR_Link_Symbol*>;

// Copying into a vector lets gtest compare and print whole lists. The elements are pointers, so
// two symbols with the same name still differ, and order counts.
Links items(const List<const RDR_Link_Symbol*>& list) { return Links(list.begin(), list.end()); }

EncodedString es(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// One unit's functions in .text (id 1) and .fini (id 2), a data symbol, and
// link symbols without a section.
struct Functions {
    // The order of the adds decides ties. "outer" holds [0x10, 0x30) and "inner", added later,
    // holds [0x18, 0x1c) inside it, while "empty" comes before "second" at the same start 0x40.
    // The null items in between must be stepped over by the searches, and "variable" has the same
    // offset as "inner" in another section, so comparing offsets alone would mix them up.
    Functions() {
        text = h.reader->addSection(1, ".text", 0x200, RDR_Section::kCode);
        fini = h.reader->addSection(2, ".fini", 0x40, RDR_Section::kCode);
        data = h.reader->addSection(3, ".data", 0x40, RDR_Section::kData);
        unit = h.reader->addUnit("a.c");
        e1 = unit->addLinkSymbol("outer", text, 0x10, 0x20);
        unit->addNullLinkSymbol();
        e2 = unit->addLinkSymbol("inner", text, 0x18, 0x4);
        v = unit->addLinkSymbol("variable", data, 0x18, 4);
        e3 = unit->addLinkSymbol("empty", text, 0x40, 0);
        e4 = unit->addLinkSymbol("second", text, 0x40, 8);
        // Without a section this symbol belongs to no search by section, although its range [0x18,
        // 0x20) would cover the offset 0x19 asked for below.
        unit->addLinkSymbol("nowhere", nullptr, 0x18, 8);
        e5 = unit->addLinkSymbol("closing", fini, 0x10, 0x10);
        s1 = unit->addSubsection(text, 0, 0x10);
        unit->addNullSubsection();
        // This range would take in the .text offsets asked for below if a subsection without a
        // section were not passed over.
        unit->addSubsection(nullptr, 0, 0x100);
        s2 = unit->addSubsection(text, 0x10, 0x10);
        s3 = unit->addSubsection(fini, 0, 0x40);
    }
    ReaderHolder h;
    const RDR_Section* text;
    const RDR_Section* fini;
    const RDR_Section* data;
    TestUnit* unit;
    const RDR_Link_Symbol *e1, *e2, *v, *e3, *e4, *e5;
    const RDR_Subsection *s1, *s2, *s3;
};

}  // namespace

TEST(CompiledUnit, FunctionEntrySearches) {
    Functions f;
    struct Case {
        const char* what;
        unsigned section;
        unsigned long long offset;
        // Expected from find_function_entry: the last entry in list order whose range holds the
        // offset. Ranges are half-open, so "outer" with start 0x10 and size 0x20 still holds 0x2f
        // but not 0x30.
        const RDR_Link_Symbol* containing;
        // Expected from find_previous_function_entry: the entry with the greatest start not above
        // the offset, whatever its size. At 0x1c that is "inner" (start 0x18), though it ended
        // there, and not "outer" (start 0x10). Between equal starts the one added first wins.
        const RDR_Link_Symbol* previous;
    } cases[] = {
        {"at a function's start", 1, 0x10, f.e1, f.e1},
        {"inside two functions: the later in the list", 1, 0x19, f.e2, f.e2},
        {"past the inner one, still in the outer one", 1, 0x1c, f.e1, f.e2},
        {"at the outer one's end", 1, 0x30, nullptr, f.e2},
        {"below every function", 1, 0xf, nullptr, nullptr},
        {"two at one start: containing picks the later, previous the earlier", 1, 0x40, f.e4, f.e3},
        {"a size 0 entry only at its start", 1, 0x44, f.e4, f.e3},
        {"past the last function's end", 1, 0x1ff, nullptr, f.e3},
        {"in another section", 2, 0x18, f.e5, f.e5},
        {"data symbols are no function entries", 3, 0x18, nullptr, nullptr},
        {"a section no entry is in", 9, 0x10, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.containing, f.unit->find_function_entry(c.section, c.offset, 0));
        EXPECT_EQ(c.previous, f.unit->find_previous_function_entry(c.section, c.offset, 0));
        // Section id 9 was not added, so the reader has no record for it and the overload taking a
        // section is left out for that row. Where it runs, the last argument is 1 instead of 0 and
        // the answer must stay the same.
        const RDR_Section* section = f.h.reader->get_section(c.section);
        if (section != nullptr) EXPECT_EQ(c.containing, f.unit->find_function_entry(section, c.offset, 1));
    }
    // Offset 0x10 is the start of "outer", so a null section must not be taken to mean any
    // section.
    EXPECT_EQ(nullptr, f.unit->find_function_entry(static_cast<const RDR_Section*>(nullptr), 0x10, 0));
}

TEST(CompiledUnit, SubsectionAndLinkSymbolSearches) {
    Functions f;
    struct Case {
        const char* what;
        unsigned section;
        unsigned long long offset;
        // Subsections are half-open ranges too: s1 is [0, 0x10) and s2 is [0x10, 0x20), so 0xf
        // belongs to s1, 0x10 to s2 and 0x20 to neither.
        const RDR_Subsection* subsection;
        // Expected from find_link_symbol, which compares the start alone. Offset 0x19 lies inside
        // "inner" but gives null, and a data symbol qualifies as well as a function.
        const RDR_Link_Symbol* exact;
    } cases[] = {
        {"at a subsection's start", 1, 0x10, f.s2, f.e1},
        {"at the first one's start", 1, 0, f.s1, nullptr},
        {"the last byte", 1, 0xf, f.s1, nullptr},
        {"at start + size", 1, 0x20, nullptr, nullptr},
        {"a link symbol at an exact offset only", 1, 0x18, f.s2, f.e2},
        {"one byte in", 1, 0x19, f.s2, nullptr},
        {"data symbols are link symbols", 3, 0x18, nullptr, f.v},
        {"another section", 2, 0x3f, f.s3, nullptr},
        {"a section of no subsection", 9, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.subsection, f.unit->find_subsection(c.section, c.offset));
        EXPECT_EQ(c.exact, f.unit->find_link_symbol(c.section, c.offset));
        const RDR_Section* section = f.h.reader->get_section(c.section);
        if (section != nullptr) EXPECT_EQ(c.subsection, f.unit->find_subsection(section, c.offset));
    }
    // A section record with the same id is another section.
    RDR_Section copy = *f.text;
    // Offset 0 lies in s1 and the copy carries id 1, so a comparison by id would find s1. This
    // overload compares the address of the section record instead.
    EXPECT_EQ(nullptr, f.unit->find_subsection(&copy, 0));
    EXPECT_EQ(nullptr, f.unit->find_subsection(static_cast<const RDR_Section*>(nullptr), 0));
}

TEST(CompiledUnit, LinkSymbolLists) {
    Functions f;
    // The list spans both code sections in the order of the adds. The data symbol, the null item
    // and the symbol without a section are left out.
    EXPECT_EQ((Links{f.e1, f.e2, f.e3, f.e4, f.e5}), items(f.unit->function_entries(0)));
    List<const RDR_Link_Symbol*> found;
    found.append(f.v);
    f.unit->link_symbols(found, RDR_Section::kData);
    EXPECT_EQ((Links{f.v, f.v}), items(found)) << "appended, never cleared";
    found.removeAll();
    // No section of the fixture has this kind, and the symbol without a section must not be
    // counted under it either.
    f.unit->link_symbols(found, RDR_Section::kNotLoaded);
    EXPECT_TRUE(items(found).empty());
    // By base name, last first.
    const RDR_Link_Symbol* again = f.unit->addLinkSymbol("_Z5outerv", f.text, 0x80, 4, "outer()", "outer");
    found.removeAll();
    f.unit->find_link_symbols(found, es("outer"));
    EXPECT_EQ((Links{again, f.e1}), items(found));
    found.removeAll();
    found.append(f.e5);
    f.unit->find_link_symbols(found, es("none"));
    EXPECT_EQ((Links{f.e5}), items(found)) << "no match leaves the list alone";
    f.unit->find_link_symbols(found, es("oute"));
    EXPECT_EQ(1u, found.count()) << "whole names only";
}

// The function entries of a unit without a per-unit reader are its code
// link symbols, built once; an empty list is tried again.
TEST(CompiledUnit, FunctionEntriesFallBackToCodeLinkSymbols) {
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    TestUnit* unit = h.reader->addUnit("a.c");
    EXPECT_EQ(0u, unit->function_entries(0).count());
    EXPECT_EQ(0u, unit->function_entries(1).count());
    EXPECT_EQ(2, unit->linkSymbolFilters) << "an empty list is built again";
    const RDR_Link_Symbol* f = unit->addLinkSymbol("f", text, 0, 4);
    EXPECT_EQ((Links{f}), items(unit->function_entries(0)));
    const int builds = unit->linkSymbolFilters;
    // "g" is code and would belong in the list, so its absence below shows that a list that is not
    // empty stays as first built. Code that adds symbols has to do so before the first request
    // that finds one.
    unit->addLinkSymbol("g", text, 8, 4);
    EXPECT_EQ(&unit->function_entries(0), &unit->function_entries(1));
    EXPECT_EQ((Links{f}), items(unit->function_entries(0))) << "kept, not rebuilt";
    EXPECT_EQ(builds, unit->linkSymbolFilters);
}

TEST(CompiledUnit, IdentityAndNames) {
    ReaderHolder h;
    TestUnit* a = h.reader->addUnit("same.c");
    TestUnit* b = h.reader->addUnit("same.c");
    // Both units have the same file name, so only the identity of the object can tell them apart.
    // The operators are compared with 1 and 0 because they answer with a number.
    EXPECT_EQ(1, *a == *a);
    EXPECT_EQ(0, *a != *a);
    EXPECT_EQ(0, *a == *b);
    EXPECT_EQ(1, *a != *b);
    EXPECT_EQ(h.reader, &a->executable_module_reader());
    EXPECT_EQ(&*h.module, &a->implementationModule());
    EXPECT_EQ(EncodedString::kNative, a->symbolNameEncoding());
    EXPECT_EQ(0u, a->global_variables().count());
    CUL_File_Name copy;
    EXPECT_EQ("same.c", str(a->name(copy)));
    EXPECT_EQ("same.c", str(a->base_name(copy)));
}

TEST(CompiledUnit, PublicOperationsTakeTheModuleMutex) {
    Functions f;
    // The const reference means that the operations listed below have to be callable on a const
    // unit.
    const RDR_Compiled_Unit& u = *f.unit;
    // Shared output arguments for the cases below. Nothing reads them, as the test is about
    // waiting for the mutex and not about results, which is also why offsets such as 0 need not
    // match anything.
    List<const RDR_Link_Symbol*> links;
    CUL_File_Name name;
    expectEachWaitsForTheMutex(
        f.h.module->getModuleMutex(),
        {{"base_name copy", [&] { u.base_name(name); }},
         {"base_name", [&] { u.base_name(); }},
         {"name copy", [&] { u.name(name); }},
         {"name", [&] { u.name(); }},
         {"has_debug_information", [&] { u.has_debug_information(); }},
         {"executable_module_reader", [&] { u.executable_module_reader(); }},
         {"object_module_reader", [&] { u.object_module_reader(); }},
         {"function_entries", [&] { u.function_entries(0); }},
         {"find_function_entry", [&] { u.find_function_entry(1, 0, 0); }},
         {"find_function_entry in a section", [&] { u.find_function_entry(f.text, 0, 0); }},
         {"find_previous_function_entry", [&] { u.find_previous_function_entry(1, 0, 0); }},
         {"link_symbols", [&] { u.link_symbols(); }},
         {"link_symbols by kind", [&] { u.link_symbols(links, 1); }},
         {"find_link_symbols", [&] { u.find_link_symbols(links, es("f")); }},
         {"find_link_symbol", [&] { u.find_link_symbol(1, 0); }},
         {"global_variables", [&] { u.global_variables(); }},
         {"subsections", [&] { u.subsections(); }},
         {"find_subsection", [&] { u.find_subsection(1, 0); }},
         {"find_subsection in a section", [&] { u.find_subsection(f.text, 0); }},
         {"operator==", [&] { (void)(u == u); }},
         {"operator!=", [&] { (void)(u != u); }}});
}

// Texts interned through a reader or a unit land in their module's heap;
// the encoded form follows the owner's symbol-name encoding.
TEST(CompiledUnit, PlacementAndInterningThroughReadersAndUnits) {
    ReaderHolder h;
    ReaderHolder other("/test/dir/libother.so");
    TestUnit* unit = h.reader->addUnit("a.c");
    // The comparisons of const char* below are on addresses, not on text. Interning the same text
    // through the module, its reader or its unit gives one address, while the reader of another
    // module gives a different one.
    const char* viaModule = IRDR_Allocator::makeString(*h.module, "main");
    EXPECT_EQ(viaModule, IRDR_Allocator::makeString(*h.reader, "main"));
    EXPECT_EQ(viaModule, IRDR_Allocator::makeString(*unit, ByteString("main", 4)));
    EXPECT_NE(viaModule, IRDR_Allocator::makeString(*other.reader, "main"));
    // A null pointer and an empty ByteString both give the shared empty string, so callers get a
    // valid pointer in either case.
    EXPECT_EQ(IRDR_EmptyString, IRDR_Allocator::makeString(*unit, static_cast<const char*>(nullptr)));
    EXPECT_EQ(IRDR_EmptyString, IRDR_Allocator::makeString(*h.reader, ByteString()));

    // The accented letter takes two bytes in UTF-8, so a conversion to a different native encoding
    // would show in the stored bytes. Plain ASCII text would look alike in many encodings and
    // prove little.
    const EncodedString accented("caf\xc3\xa9", EncodedString::kUTF8);
    const ByteString native = accented.convert(EncodedString::kNative);
    // ByteString converts to unsigned char while std::string wants char, hence the two casts. The
    // length is passed along, so the copy does not rely on a terminator.
    const std::string nativeText(reinterpret_cast<const char*>(static_cast<const unsigned char*>(native)),
                                 native.length());
    RDR_String s;
    s.setString(*unit, accented);  // the unit's names are native
    EXPECT_EQ(nativeText, str(s.text()));
    // The encoding is read at each setString, so changing it takes effect on the next call and the
    // same RDR_String can be set again.
    unit->setEncoding(EncodedString::kUTF8);
    s.setString(*unit, accented);
    EXPECT_EQ("caf\xc3\xa9", str(s.text()));
    h.reader->setEncoding(EncodedString::kNative);
    s.setString(*h.reader, accented);
    EXPECT_EQ(nativeText, str(s.text()));
    s.setString(*h.module, accented);  // the module asks its reader
    EXPECT_EQ(nativeText, str(s.text()));
    // With an unknown encoding there is nothing to convert to, and the bytes are stored as they
    // came.
    h.reader->setEncoding(EncodedString::kUnknown);
    s.setString(*h.reader, accented);
    EXPECT_EQ("caf\xc3\xa9", str(s.text()));

    // Records placed through a unit or a reader come from the module's pool.
    void* p = ::operator new(24, *unit);
    void* q = ::operator new(24, *h.reader);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 8);
    EXPECT_NE(p, q);
}

// Units without debug information.

TEST(NoDebugCompiledUnit, OnlyUnitOfAModuleHasEveryExportSymbol) {
    ReaderHolder h("/test/dir/stripped");
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    const RDR_Section* data = h.reader->addSection(2, ".data", 0x100, RDR_Section::kData);
    const RDR_Export_Symbol* f = h.reader->addExport("f", text, 0x10, 8);
    const RDR_Export_Symbol* v = h.reader->addExport("v", data, 0, 4);
    // Offset 0x400 lies beyond the 0x100 bytes of .text. The symbol is still expected, because the
    // sole unit of a module takes the exports without checking ranges.
    const RDR_Export_Symbol* far = h.reader->addExport("far", text, 0x400, 4);
    // No unit was added by hand, so the one counted here is the unit without debug information
    // that the reader supplies.
    ASSERT_EQ(1u, h.reader->compiled_units().count());
    const RDR_Compiled_Unit& unit = *h.reader->compiled_units()[0];
    EXPECT_EQ(0, unit.has_debug_information());
    EXPECT_EQ(nullptr, unit.object_module_reader());
    EXPECT_EQ(str(unit.name()), str(unit.base_name()));
    EXPECT_EQ((Links{f->linkSymbol, v->linkSymbol, far->linkSymbol}), items(unit.link_symbols()));
    EXPECT_EQ((Links{f->linkSymbol, far->linkSymbol}), items(unit.function_entries(0)));
    EXPECT_EQ((Links{f->linkSymbol, far->linkSymbol}), items(unit.function_entries(1)));
    EXPECT_EQ(0u, unit.global_variables().count());
    // Built once.
    h.reader->addExport("late", text, 0x20, 4);
    EXPECT_EQ(3u, unit.link_symbols().count());
}

TEST(NoDebugCompiledUnit, InAModuleOfSeveralUnitsHasTheExportsOfItsRanges) {
    ReaderHolder h;
    const RDR_Section* text = h.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    // "a.c" takes [0x20, 0x40) of the 0x100 bytes in .text, which leaves the gaps [0, 0x20) and
    // [0x40, 0x100) to the second unit. "g1" at 0x10 and "g2" at 0x40, the first byte of the
    // second gap, belong there, while "atGapEnd" at 0x20 falls to "a.c".
    h.reader->addUnit("a.c")->addSubsection(text, 0x20, 0x20);
    const RDR_Export_Symbol* inFirstGap = h.reader->addExport("g1", text, 0x10, 4);
    h.reader->addExport("atGapEnd", text, 0x20, 4);
    const RDR_Export_Symbol* atSecondGap = h.reader->addExport("g2", text, 0x40, 4);
    // The number 0x10 would fit the first gap, but an export without a section lies in no range.
    h.reader->addExport("none", nullptr, 0x10, 4);
    const List<const RDR_Compiled_Unit*>& units = h.reader->compiled_units();
    ASSERT_EQ(2u, units.count());
    EXPECT_EQ((Links{inFirstGap->linkSymbol, atSecondGap->linkSymbol}), items(units[1]->link_symbols()));

    // A unit made with an empty list of ranges gets no exports at all, although the reader has
    // several. It must not be mistaken for the sole unit of a module, which takes them without
    // regard to ranges.
    List<const RDR_Subsection*> none;
    IRDR_No_Debug_Compiled_Unit* empty =
        new (*h.reader) IRDR_No_Debug_Compiled_Unit(*h.reader, fileName("empty"), none);
    EXPECT_EQ(0u, empty->link_symbols().count());
    EXPECT_EQ(0u, empty->function_entries(0).count());
    EXPECT_EQ(0u, empty->subsections().count());
    EXPECT_EQ("empty", str(empty->name()));
    delete empty;
}

// Many overlapping, nested, equal, zero-size and huge entries in three
// sections with null items between them: every offset gets the answer of
// the walk from the last entry to the first, also after more entries come.
TEST(CompiledUnit, FunctionEntryOfManyEntriesIsTheLatestHolder) {
    ReaderHolder h;
    // Ids 1, 2 and 5 leave 3 unused, so the loop below can also ask for an id that no section has.
    const RDR_Section* sections[3] = {h.reader->addSection(1, ".text", 0x400, RDR_Section::kCode),
                                      h.reader->addSection(2, ".init", 0x400, RDR_Section::kCode),
                                      h.reader->addSection(5, ".fini", 0x400, RDR_Section::kCode)};
    TestUnit* unit = h.reader->addUnit("many.c");
    // The fixed seed gives the same entries on each run, so a failure can be repeated. The result
    // is taken from the upper bits because the low bits of such a generator repeat after a short
    // period.
    std::uint32_t seed = 777;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Out of 20 values, 0 adds a null item, 1 to 3 a size of 0, 4 and 5 a size up to 0xff,
            // 6 a huge size and 7 a symbol without a section. The rest get sizes up to 0x17, small
            // enough for plenty of gaps and overlaps.
            const unsigned pick = next(20);
            if (pick == 0) {
                unit->addNullLinkSymbol();
                continue;
            }
            const unsigned long long start = next(0x180);
            unsigned long long size = pick < 4 ? 0 : pick < 6 ? next(0x100) : next(0x18);
            // Start plus size wraps round here: 0x10 plus 0xfffffffffffffffd gives 0xd, an end
            // below the start. A search that compares the offset with a computed end would lose
            // such an entry.
            if (pick == 6) size = ~0ULL - next(4);  // reaches past the top of the address space
            unit->addLinkSymbol("f", pick == 7 ? nullptr : sections[next(3)], start, size);
        }
    };
    // The plain answer to compare with. Walking backwards makes the last entry in the list win.
    // The equality test lets an entry of size 0 match at its own start, and subtracting the start
    // from the offset, once the offset is known to be larger, avoids the overflow that adding the
    // size could cause.
    auto reference = [&](unsigned id, unsigned long long offset) -> const RDR_Link_Symbol* {
        const List<const RDR_Link_Symbol*>& all = unit->function_entries(0);
        for (unsigned i = all.count(); i > 0; --i) {
            const RDR_Link_Symbol* e = all[i - 1];
            if (e == nullptr || e->section == nullptr || e->section->id != id) continue;
            if (e->offset.value() == offset || (e->offset.value() < offset && offset - e->offset.value() < e->size.value()))
                return e;
        }
        return nullptr;
    };
    for (int round = 0; round < 2; ++round) {
        add(round == 0 ? 300 : 40);
        for (unsigned id : {1u, 2u, 3u, 5u})
            for (unsigned long long offset = 0; offset < 0x1c0; ++offset)
                ASSERT_EQ(unit->find_function_entry(id, offset, 0), reference(id, offset)) << id << " " << offset;
        // Offsets near the top of the range try the ends of the huge entries: with start 0 and
        // size ~0 - 3, the last offset held is ~0 - 4. The value 0x100000000 has 32 zero low bits
        // and would be taken for 0 if an offset were cut to 32 bits.
        for (unsigned long long offset : {~0ULL, ~0ULL - 1, ~0ULL - 4, 0x100000000ULL})
            ASSERT_EQ(unit->find_function_entry(1u, offset, 0), reference(1, offset)) << offset;
    }
}
