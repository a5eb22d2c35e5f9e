// The unit reader: root attributes of the fixtures against readelf's,
// hand-made root entries (address ranges, languages, bad forms, missing
// compile-unit entries, the 64-bit header), the version 3 unit, the trace
// lines of unsorted declarations and deep nesting, subsections from the
// address range and address conversion.
#include <gtest/gtest.h>

#include <string>

#include "symbols/dwarf/tests/dwarf_test_image.h"
#include "symbols/rdr_executable_module_reader.h"
#include "testing/test_trace.h"

using namespace dwarf_test;

namespace {

// The static local opens one trace file on the first call, and every test of this program shares
// it. A test therefore takes a TraceMark and looks just at the lines written since, so text left
// by an earlier test cannot satisfy its checks.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-omr-trace", "RDR");
    return file;
}

// A string held outside the entry is listed with a prefix, as in "(indirect string, offset: 0x1f):
// m.c"; the cut after "): " leaves "m.c". A value that does not start with "(indirect" comes back
// whole, even if it contains "): " itself.
std::string listedText(const std::string& value) {
    const size_t at = value.find("): ");
    return value.rfind("(indirect", 0) == 0 && at != std::string::npos ? value.substr(at + 3) : value;
}

// The length is passed along with the pointer, so the bytes need no closing zero and a zero among
// them would show up in the comparison.
std::string bytes(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

std::string text(const CUL_File_Name& name) { return std::string(static_cast<const char*>(name.text())); }

// The parameter is the name of a fixture, which fixture() turns into a path.
class RootFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(RootFixture, RootAttributesAsReadelfReadsThem) {
    const std::string path = fixture(GetParam());
    DwarfImage image(testing_support::readFile(path), path);
    const std::vector<ListedUnit> listed = listedUnits(path);
    // Units are paired by index below, so a different count has to end the test before listed[u]
    // and unit(u) can mean different units.
    ASSERT_EQ(listed.size(), image.spans().size());
    for (size_t u = 0; u < listed.size(); ++u) {
        SCOPED_TRACE("unit " + std::to_string(u));
        DWARF_OMR* omr = image.unit(u);
        ASSERT_NE(nullptr, omr);
        // at() throws where a unit or attribute is missing from the listing, so a fixture without,
        // say, DW_AT_comp_dir fails here instead of comparing against an empty string.
        const ListedEntry& root = listed[u].entries.at(0);
        ASSERT_EQ("DW_TAG_compile_unit", root.tag);
        const auto& a = root.attributes;
        EXPECT_EQ(listedText(a.at("DW_AT_name")), text(omr->unitFileName()));
        EXPECT_EQ(listedText(a.at("DW_AT_comp_dir")), omr->compDir().text());
        EXPECT_EQ(listedText(a.at("DW_AT_producer")), omr->producer().text());
        // strtoul stops at the first character that is not a digit, so a description after the
        // number does no harm. The addresses below are parsed in base 16, which accepts a leading
        // 0x.
        const unsigned long language = std::strtoul(a.at("DW_AT_language").c_str(), nullptr, 10);
        // The C codes are 1 (C89), 2 (C), 0x0c (C99) and 0x1d (C11). Code 4 is C++, and any other
        // code must give RDR_NoLanguage.
        const bool c = language == 1 || language == 2 || language == 0x0c || language == 0x1d;
        const RDR_Language expected = c ? RDR_C : language == 4 ? RDR_CPlusPlus : RDR_NoLanguage;
        EXPECT_EQ(expected, omr->language());
        EXPECT_EQ(std::strtoull(a.at("DW_AT_low_pc").c_str(), nullptr, 16), omr->lowPc());
        EXPECT_EQ(std::strtoull(a.at("DW_AT_high_pc").c_str(), nullptr, 16), omr->highPc());
        EXPECT_EQ(std::strtoull(a.at("DW_AT_stmt_list").c_str(), nullptr, 16), omr->stmtList());
        EXPECT_TRUE(omr->__hasLineNumberInfo());
        EXPECT_EQ("DWARF2", bytes(omr->debug_version_name()));
        // Type numbers are entry offsets in the unit.
        EXPECT_EQ(image.spans()[u].size, omr->typeTable().get_max_type_index());
        // The first child of the root, as readelf lists it.
        ASSERT_NE(nullptr, omr->firstEntry());
        // firstEntry() points into the unit's bytes while readelf lists offsets in the whole
        // section, so the distance from the unit's start is added to the unit's own offset.
        EXPECT_EQ(listed[u].entries.at(1).offset,
                  omr->unitOffset() + static_cast<unsigned long long>(omr->firstEntry() - omr->unitStart()));

        // The unit's code range becomes the first subsection, of the section
        // that holds it; its start converts back to that section. Code of
        // the unit's rows outside the range (C++ inline members and template
        // instances) follows in further subsections; C units have none.
        List<const RDR_Subsection*> subsections;
        const List<const RDR_Section*>& sections = image.reader().sections();
        omr->__make_subsections(subsections, sections);
        // This has to be an ASSERT, because subsections[0] is read below whatever the language is.
        ASSERT_LE(1u, subsections.count());
        if (omr->language() == RDR_C) {
            EXPECT_EQ(1u, subsections.count());
        }
        const RDR_Subsection* s = subsections[0];
        EXPECT_EQ(".text", std::string(s->section->name.text()));
        // Subsection offsets count from the start of their section: a lowPc of 0x8048400 in a
        // section at 0x8048300 gives 0x100.
        EXPECT_EQ(omr->lowPc() - s->section->virtualAddress.value(), s->offset.value());
        EXPECT_EQ(omr->highPc() - omr->lowPc(), s->size.value());
        for (unsigned i = 1; i < subsections.count(); ++i) {
            const RDR_Subsection* more = subsections[i];
            const unsigned long long start = more->section->virtualAddress.value() + more->offset.value();
            EXPECT_NE(0u, more->section->flags & RDR_Section::kCode) << i;
            // Both ranges exclude their end, so a subsection may stop exactly at lowPc or start
            // exactly at highPc, but may not overlap the unit's range.
            EXPECT_TRUE(start + more->size.value() <= omr->lowPc() || start >= omr->highPc()) << i;
        }
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset;
        EXPECT_EQ(0, omr->__convert_virtual_address(section, offset, omr->lowPc()));
        EXPECT_EQ(s->section, section);
        EXPECT_EQ(s->offset, offset);
        // The section and offset still hold the results of the successful call, so the two checks
        // after this one show that a failed conversion, which returns 1, resets both outputs.
        EXPECT_EQ(1, omr->__convert_virtual_address(section, offset, 0x10ull));
        EXPECT_EQ(nullptr, section);
        EXPECT_EQ(0u, offset.value());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RootFixture,
                         ::testing::Values("dwarf_c32", "dwarf_c64", "dwarf_cxx32", "linux_dwarf64"));

TEST(DwarfUnitReader, Version3UnitIsNotRead) {
    // The mark comes before the image is made, so the version message is caught whether it is
    // written while the image is set up or when the unit is requested.
    const testing_support::TraceMark mark(trace());
    DwarfImage image(testing_support::readFile(fixture("dwarf_version3.o")));
    ASSERT_EQ(2u, image.spans().size());
    DWARF_OMR* v3 = image.unit(0);
    // An unsupported version still yields a unit object, but one with no entries, no declarations
    // and an empty file name. Callers have to test firstEntry(), not just the unit pointer.
    ASSERT_NE(nullptr, v3);
    EXPECT_NE(std::string::npos, mark.since().find("Cannot read DWARF version 3."));
    EXPECT_EQ(nullptr, v3->firstEntry());
    EXPECT_EQ(0u, v3->abbreviations().count());
    EXPECT_EQ("DWARF3", bytes(v3->debug_version_name()));
    EXPECT_EQ("", text(v3->unitFileName()));
    // The unit after it is read: C99 is C.
    DWARF_OMR* v2 = image.unit(1);
    ASSERT_NE(nullptr, v2);
    EXPECT_EQ("version2.c", text(v2->unitFileName()));
    EXPECT_EQ(RDR_C, v2->language());
    EXPECT_NE(nullptr, v2->firstEntry());
}

TEST(DwarfUnitReader, UnsortedDeclarationsAndDeepNestingAreTraced) {
    {
        const testing_support::TraceMark mark(trace());
        DwarfImage image(testing_support::readFile(fixture("dwarf_abbrevs.o")));
        DWARF_OMR* omr = image.unit(0);
        ASSERT_NE(nullptr, omr);
        EXPECT_NE(std::string::npos, mark.since().find("Unsorted abbreviation table .... sorting"));
        EXPECT_EQ(600u, omr->abbreviations().count());
        // Finding each of the 600 codes shows that the sort lost none. Code 0, which marks a null
        // entry in DWARF, and 601, one past the last, must both give null.
        for (unsigned long long code = 1; code <= 600; ++code) EXPECT_NE(nullptr, omr->abbreviations().lookup(code));
        EXPECT_EQ(nullptr, omr->abbreviations().lookup(601));
        EXPECT_EQ(nullptr, omr->abbreviations().lookup(0));
    }
    {
        DwarfImage image(testing_support::readFile(fixture("dwarf_deep.o")));
        DWARF_OMR* omr = image.unit(0);
        ASSERT_NE(nullptr, omr);
        DWARF_Entry block(*omr);
        ASSERT_EQ(1, block.gatherAt(omr->firstEntry()));
        // The mark is taken after the unit and its first entry have been read, so the lines
        // checked below come from the nextSibling() walk alone.
        const testing_support::TraceMark mark(trace());
        const DebugInfo* next = block.nextSibling();
        const std::string lines = mark.since();
        EXPECT_NE(std::string::npos, lines.find("DWARF child node depth = 101 at offset 0x"));
        // Once a walk, not once a level.
        EXPECT_EQ(lines.find("DWARF child node depth"), lines.rfind("DWARF child node depth"));
        DWARF_Entry after(*omr);
        // The depth message does not end the walk: the sibling behind the nested blocks must still
        // be found.
        ASSERT_EQ(1, after.gatherAt(next));
        EXPECT_STREQ("after_blocks", after.name);
    }
}

// Root entries made by hand: abbreviation 1 is the compile unit with the
// attributes given as (attribute, form) pairs, then its values, a null
// child list.
struct RootCase {
    const char* what;
    std::string pairs;   // declaration body after the children flag
    std::string values;  // the root's attribute values
    // Each string must occur somewhere in the lines traced while the unit is made; their order is
    // not checked.
    std::vector<std::string> traced;
    std::vector<std::string> notTraced;
    // An address without an attribute is expected as 0, so the low_pc only case has 0x1000 and 0.
    unsigned long long lowPc, highPc;
    RDR_Language language;
    const char* name;
    const char* compDir;
};

// Writes the pairs alone, without the two zeros that end an attribute list; callers add those.
// {{0x03, 0x08}, {0x11, 0x01}} becomes the bytes 03 08 11 01.
std::string pairs(std::initializer_list<std::pair<unsigned, unsigned>> list) {
    Bytes b;
    for (const auto& p : list) b.uleb(p.first).uleb(p.second);
    return b.s;
}

TEST(DwarfUnitReader, HandMadeRootEntries) {
    // The values must follow the order of the pairs and the width of each form: u8 for 0x0b, u16
    // for 0x05, u32 for 0x06 and for addresses. In the producer case the bad form still has a
    // known size, so the reader can step over its four bytes and must read the language and name
    // behind it.
    const RootCase cases[] = {
        {"low_pc only", pairs({{0x03, 0x08}, {0x11, 0x01}}), Bytes().str("a.c").u32(0x1000).s,
         {"No address range in DW_TAG_compile_unit tag for cu = \"a.c\".",
          "DEBUG INFORMATION PROBLEM - DW_TAG_compile_unit tag for cu = \"a.c\" specifies only one of high/low addresses"},
         {}, 0x1000, 0, RDR_NoLanguage, "a.c", ""},
        {"no range", pairs({{0x03, 0x08}, {0x13, 0x0b}}), Bytes().str("b.c").u8(4).s,
         {"No address range in DW_TAG_compile_unit tag for cu = \"b.c\".",
          "Processing CU tag.  DW_AT_language attribute is 0x4"},
         {"DEBUG INFORMATION PROBLEM"}, 0, 0, RDR_CPlusPlus, "b.c", ""},
        // The C codes of DWARF 3 and later that GCC writes without
        // -gstrict-dwarf are C; other codes give no language.
        {"C99", pairs({{0x03, 0x08}, {0x13, 0x0b}}), Bytes().str("c.c").u8(0x0c).s,
         {"Processing CU tag.  DW_AT_language attribute is 0xc"}, {}, 0, 0, RDR_C, "c.c", ""},
        {"C11", pairs({{0x03, 0x08}, {0x13, 0x0b}}), Bytes().str("d.c").u8(0x1d).s, {}, {}, 0, 0, RDR_C, "d.c", ""},
        {"Fortran 90", pairs({{0x03, 0x08}, {0x13, 0x0b}}), Bytes().str("e.f").u8(0x08).s, {}, {}, 0, 0,
         RDR_NoLanguage, "e.f", ""},
        {"producer in data4, language after it", pairs({{0x25, 0x06}, {0x13, 0x0b}, {0x03, 0x08}}),
         Bytes().u32(0x12345678).u8(1).str("c.c").s,
         {"Bad form on attribute DW_AT_producer of tag DW_TAG_compiled_unit, at offset 0 of cu",
          "Invalid form = 0x6 (6)"},
         {}, 0, 0, RDR_C, "c.c", ""},
        {"empty comp_dir, C89, range", pairs({{0x1b, 0x08}, {0x13, 0x0b}, {0x11, 0x01}, {0x12, 0x01}}),
         Bytes().str("").u8(1).u32(0x100).u32(0x200).s, {"Processing CU tag.  DW_AT_comp_dir attribute is "},
         {"No address range"}, 0x100, 0x200, RDR_C, "", ""},
        {"other attributes stepped over", pairs({{0x3a, 0x0b}, {0x27, 0x0c}, {0x1b, 0x08}, {0x13, 0x05}}),
         Bytes().u8(1).u8(1).str("/dir").u16(0xc).s,
         {"Processing CU tag.  Attribute type 0x3a is discarded", "Processing CU tag.  Attribute type 0x27 is discarded"},
         {}, 0, 0, RDR_C, "", "/dir"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes abbrev;
        // The first two zeros end the attribute list and the third ends the table. The low_pc only
        // case gives 01 11 01 03 08 11 01 00 00 00.
        abbrev.uleb(1).uleb(0x11).u8(1).bytes(c.pairs).u8(0).u8(0).u8(0);
        Bytes entries;
        entries.uleb(1).bytes(c.values).u8(0);
        const testing_support::TraceMark mark(trace());
        DwarfImage image(blankImage(abbrev.s, unit32(entries.s)));
        ASSERT_EQ(1u, image.spans().size());
        DWARF_OMR* omr = image.unit(0);
        ASSERT_NE(nullptr, omr);
        const std::string lines = mark.since();
        for (const std::string& t : c.traced) EXPECT_NE(std::string::npos, lines.find(t)) << t << "\n" << lines;
        for (const std::string& t : c.notTraced) EXPECT_EQ(std::string::npos, lines.find(t)) << t;
        EXPECT_EQ(c.lowPc, omr->lowPc());
        EXPECT_EQ(c.highPc, omr->highPc());
        EXPECT_EQ(c.language, omr->language());
        EXPECT_EQ(c.name, text(omr->unitFileName()));
        EXPECT_STREQ(c.compDir, omr->compDir().text());
        // None of the rows gives the root a DW_AT_stmt_list, so there is no line table to point
        // to.
        EXPECT_FALSE(omr->__hasLineNumberInfo());
        // Only a null entry after the root: no first child.
        EXPECT_EQ(nullptr, omr->firstEntry());
    }
}

TEST(DwarfUnitReader, SixtyFourBitHeaderAndAddresses) {
    Bytes abbrev;
    // Two zeros end this declaration; the third, which would end the table, comes after
    // declaration 2, otherwise code 2 would not be found.
    abbrev.uleb(1).uleb(0x11).u8(1).bytes(pairs({{0x11, 0x01}, {0x12, 0x01}, {0x03, 0x08}})).u8(0).u8(0);
    abbrev.uleb(2).uleb(0x34).u8(0).bytes(pairs({{0x03, 0x08}, {0x11, 0x01}})).u8(0).u8(0).u8(0);
    Bytes entries;
    // These addresses need more than 32 bits: cut to 32, 0x100000000 would become 0 and
    // 0x100000040 would become 0x40.
    entries.uleb(1).u64(0x100000000ull).u64(0x100000040ull).str("wide.c");
    entries.uleb(2).str("v").u64(0x100000010ull).u8(0);
    Bytes info;
    // 0xFFFFFFFF announces an 8-byte length, which counts what follows it: version 2, abbreviation
    // offset 8, address size 1, then the entries. With 36 bytes of entries it is 47, and the whole
    // unit takes 12 + 47 = 59 bytes.
    info.u32(0xFFFFFFFFu).u64(2 + 8 + 1 + entries.size()).u16(2).u64(0).u8(8).bytes(entries.s);
    DwarfImage image(blankImage(abbrev.s, info.s));
    ASSERT_EQ(1u, image.spans().size());
    DWARF_OMR* omr = image.unit(0);
    ASSERT_NE(nullptr, omr);
    EXPECT_TRUE(omr->__is_64_bit());
    EXPECT_EQ(0x100000000ull, omr->lowPc());
    EXPECT_EQ(0x100000040ull, omr->highPc());
    EXPECT_EQ("wide.c", text(omr->unitFileName()));
    ASSERT_NE(nullptr, omr->firstEntry());
    // The header is 4 + 8 + 2 + 8 + 1 = 23 bytes. The root adds 1 for its code, 16 for two
    // addresses and 7 for "wide.c" with its zero, so the first child starts at 47.
    EXPECT_EQ(23 + 1 + 16 + 7, omr->firstEntry() - omr->unitStart());
    DWARF_Entry v(*omr);
    ASSERT_EQ(1, v.gatherAt(omr->firstEntry()));
    EXPECT_EQ(0x100000010ull, v.lowPc);
    // An entry's length covers its code, "v" with its zero and the 8-byte address, but not the
    // null entry after it.
    EXPECT_EQ(1u + 2u + 8u, v.length);
}

TEST(DwarfUnitReader, BadRootEntries) {
    struct Case {
        const char* what;
        std::string abbrev;
        std::string entries;
        const char* traced;
        // False where the unit is dropped and unit(0) gives null, true where an object without
        // entries remains.
        bool made;
    };
    // The first two rows use forms whose size the reader cannot tell, so nothing behind them can
    // be located and the unit is dropped. The others have a missing, null or unsuitable root,
    // which still leaves a unit object, but one without a first entry.
    const Case cases[] = {
        {"form of unknown size on a root attribute",
         Bytes().uleb(1).uleb(0x11).u8(1).bytes(pairs({{0x03, 0x08}, {0x25, 0x02}})).u8(0).u8(0).u8(0).s,
         Bytes().uleb(1).str("x.c").u32(0).u8(0).s, "whose size is unknown; the unit is dropped", false},
        {"form above 0x16 on a root attribute",
         Bytes().uleb(1).uleb(0x11).u8(1).bytes(pairs({{0x13, 0x20}})).u8(0).u8(0).u8(0).s,
         Bytes().uleb(1).u8(1).u8(0).s, "Invalid form = 0x20 (32)", false},
        {"first entry not a compile unit", Bytes().uleb(1).uleb(0x2e).u8(1).u8(0).u8(0).u8(0).s,
         Bytes().uleb(1).u8(0).s, "BAD DWARF DEBUG INFORMATION! No DW_TAG_compile_unit tag with children", true},
        {"compile unit without children", Bytes().uleb(1).uleb(0x11).u8(0).u8(0).u8(0).u8(0).s, Bytes().uleb(1).s,
         "BAD DWARF DEBUG INFORMATION! No DW_TAG_compile_unit tag with children", true},
        {"all entries null", Bytes().uleb(1).uleb(0x11).u8(1).u8(0).u8(0).u8(0).s, std::string(5, '\0'),
         "BAD DWARF DEBUG INFORMATION! All entries for the CU are null", true},
        {"no declaration for the first code", Bytes().uleb(1).uleb(0x11).u8(1).u8(0).u8(0).u8(0).s,
         Bytes().uleb(5).u8(0).s, "BAD DWARF DEBUG INFORMATION! Cannot find abbreviation code 5 for first entry", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing_support::TraceMark mark(trace());
        DwarfImage image(blankImage(c.abbrev, unit32(c.entries)));
        // The damage is in the entries or declarations, not in the unit's header, so the unit
        // itself must still be found.
        ASSERT_EQ(1u, image.spans().size());
        DWARF_OMR* omr = image.unit(0);
        EXPECT_EQ(c.made, omr != nullptr);
        EXPECT_NE(std::string::npos, mark.since().find(c.traced)) << mark.since();
        if (omr != nullptr) {
            EXPECT_EQ(nullptr, omr->firstEntry());
        }
    }
}

}  // namespace
