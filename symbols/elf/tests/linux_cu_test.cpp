// The Linux compiled units of cross-compiled fixtures against what readelf
// reads in them: which units are kept, their offsets, sizes, names,
// languages and code ranges (from the units' address ranges, from their
// rows, or from ".debug_aranges" when the setting is on), their link
// symbols; and ".debug_aranges" sets written into copies of a fixture, with
// the damaged ones traced and skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/debugger_settings.h"
#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/linux_cu.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/readelf_listing.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/linux_module.h"
#include "testing/test_trace.h"

namespace {

std::string fixture(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

testing_support::TraceFile& trace() {
    static testing_support::TraceFile* file = new testing_support::TraceFile("linux_cu_test", "RDR,ERROR");
    return *file;
}

void setAranges(bool on) {
    DebuggerSettings::instance()->setNamedSetting(L"DEBUG_ARANGE",
                                                  EncodedString(on ? "Y" : "N", EncodedString::kUTF8));
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A fixture opened as the symbol reader opens it.
class Opened {
public:
    explicit Opened(const std::string& path)
        : module_(new LINUX_Module(CUL_File_Name(EncodedString(path.c_str(), EncodedString::kUTF8)), -1)) {
        module_->clone();
        reader_ = dynamic_cast<LINUX_EMR*>(module_->executable_module_reader());
    }
    ~Opened() { module_->destroy(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    LINUX_EMR& reader() const { return *reader_; }
    std::vector<const LINUX_CU*> units() const {
        std::vector<const LINUX_CU*> out;
        for (const RDR_Compiled_Unit* u : reader_->debug_compiled_units())
            out.push_back(dynamic_cast<const LINUX_CU*>(u));
        return out;
    }

private:
    LINUX_Module* module_;
    LINUX_EMR* reader_;
};

// A Linux reader over image bytes in memory.
class InMemory {
public:
    explicit InMemory(const std::string& bytes) : module_(new Memory_Module("/tmp/linux_cu_test_image", bytes)) {
        module_->clone();
        reader_ = new (*module_) LINUX_EMR(*module_, 0);
    }
    ~InMemory() {
        delete reader_;
        module_->destroy();
    }
    InMemory(const InMemory&) = delete;
    InMemory& operator=(const InMemory&) = delete;
    LINUX_EMR& reader() const { return *reader_; }

private:
    Memory_Module* module_;
    LINUX_EMR* reader_;
};

std::string root(const std::string& path) {
    std::string base = path.substr(path.rfind('/') + 1);
    return base.substr(0, base.rfind('.'));
}

unsigned int languageOf(unsigned long long dwarf) {
    if (dwarf == 1 || dwarf == 2 || dwarf == 0x0c || dwarf == 0x1d) return 1;
    if (dwarf == 4) return 2;
    return 0;
}

typedef std::vector<std::pair<unsigned long long, unsigned long long>> Ranges;

// A unit's subsections as address ranges.
Ranges rangesOf(const RDR_Compiled_Unit& unit) {
    Ranges out;
    for (const RDR_Subsection* s : unit.subsections())
        out.emplace_back(s->section->virtualAddress.value() + s->offset.value(), s->size.value());
    return out;
}

// The ranges of rows' sequences as the reader trims them: sorted by start,
// each cut at the next one's start.
Ranges trimmed(Ranges sequences) {
    std::stable_sort(sequences.begin(), sequences.end());
    Ranges out;
    for (size_t i = 0; i < sequences.size(); ++i) {
        unsigned long long end = sequences[i].second;
        if (i + 1 < sequences.size() && end > sequences[i + 1].first) end = sequences[i + 1].first;
        out.emplace_back(sequences[i].first, end - sequences[i].first);
    }
    return out;
}

// What lies outside [low, high) of the ranges.
Ranges outside(const Ranges& ranges, unsigned long long low, unsigned long long high) {
    Ranges out;
    for (const auto& r : ranges) {
        const unsigned long long end = r.first + r.second;
        if (end <= low || r.first >= high) {
            out.push_back(r);
            continue;
        }
        if (r.first < low) out.emplace_back(r.first, low - r.first);
        if (end > high) out.emplace_back(high, end - high);
    }
    return out;
}

// What the reader must keep of a fixture: units with DW_AT_stmt_list and a
// range of some size: the unit's range followed by its rows' sequences
// outside it, else its rows' sequences, else (setting on) its
// ".debug_aranges" set.
struct Kept {
    readelf_listing::Unit unit;
    Ranges ranges;
};

std::vector<Kept> expectedUnits(const std::string& name, bool aranges) {
    const std::string path = fixture(name);
    const std::vector<readelf_listing::Program> programs = readelf_listing::programs(path + ".decodedline");
    const auto sets = readelf_listing::aranges(path + ".aranges");
    std::vector<Kept> out;
    for (const readelf_listing::Unit& u : readelf_listing::units(path + ".info")) {
        if (!u.hasStmtList) continue;
        Ranges ranges;
        if (u.lowPc != 0 && u.highPc != 0) {
            ranges.emplace_back(u.lowPc, u.highPc - u.lowPc);
            for (const readelf_listing::Program& p : programs)
                if (p.unitName == u.name)
                    for (const auto& r : outside(trimmed(p.sequences), u.lowPc, u.highPc)) ranges.push_back(r);
        } else {
            for (const readelf_listing::Program& p : programs)
                if (p.unitName == u.name) ranges = trimmed(p.sequences);
            // A version 5 program gives no rows: readelf's rows do not count.
            if (name == "cu_v5line32") ranges.clear();
            if (ranges.empty() && aranges) {
                auto set = sets.find(u.offset);
                if (set != sets.end()) ranges = set->second;
            }
        }
        bool sized = false;
        for (const auto& r : ranges) sized = sized || r.second != 0;
        if (sized) out.push_back(Kept{u, ranges});
    }
    return out;
}

void expectUnitsAsReadelf(const std::string& name, bool aranges, size_t units) {
    SCOPED_TRACE(name);
    setAranges(aranges);
    const std::vector<Kept> want = expectedUnits(name, aranges);
    EXPECT_EQ(units, want.size());
    Opened opened(fixture(name));
    const std::vector<const LINUX_CU*> got = opened.units();
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].unit.name);
        const LINUX_CU& unit = *got[i];
        EXPECT_EQ(want[i].unit.offset, unit.unitOffset());
        EXPECT_EQ(want[i].unit.size, unit.unitSize());
        EXPECT_EQ(root(want[i].unit.name), static_cast<const char*>(unit.name().text()));
        EXPECT_EQ(root(want[i].unit.name), static_cast<const char*>(unit.base_name().text()));
        ASSERT_NE(nullptr, unit.object_module_reader());
        EXPECT_EQ(languageOf(want[i].unit.language), static_cast<unsigned>(unit.object_module_reader()->language()));
        EXPECT_EQ(want[i].ranges, rangesOf(unit));
    }
    setAranges(false);
}

// Before any other test: a unit without ranges traces the suppressed
// setting once in the process, however many units and modules ask.
TEST(LinuxCompiledUnits, SuppressedArangesAreTracedOncePerProcess) {
    trace();
    setAranges(false);
    {
        Opened first(fixture("cu_v5line32"));
        first.units();
        Opened second(fixture("cu_fsect32"));
        second.units();
        Opened third(fixture("cu_v5line32"));
        third.units();
    }
    EXPECT_EQ(1u, count(trace().text(), "Use of .debug_aranges section suppressed by environment variable"));
}

TEST(LinuxCompiledUnits, UnitsAsReadelfReadsThem) {
    const std::pair<const char*, size_t> fixtures[] = {
        {"cu_c32", 2},      {"cu_c64", 2},      {"cu_cxx32", 1},    {"cu_c99_32", 2},   {"cu_fsect32", 3},
        {"cu_v3line32", 3}, {"cu_v5line32", 0}, {"cu_comdat32", 2}, {"cu_o2_32", 2},    {"cu_o2_64", 2}};
    for (const auto& f : fixtures) expectUnitsAsReadelf(f.first, false, f.second);
}

TEST(LinuxCompiledUnits, LanguagesOfCCxxAndC99) {
    std::set<unsigned> seen;
    for (const char* name : {"cu_c32", "cu_cxx32", "cu_c99_32"}) {
        Opened opened(fixture(name));
        for (const LINUX_CU* unit : opened.units()) seen.insert(unit->object_module_reader()->language());
    }
    // C99 is C.
    EXPECT_EQ((std::set<unsigned>{1, 2}), seen);
}

TEST(LinuxCompiledUnits, RangesFromArangesWhenTheSettingIsOn) {
    testing_support::TraceMark mark(trace());
    expectUnitsAsReadelf("cu_v5line32", true, 3);
    // Units with their own range never look at ".debug_aranges".
    expectUnitsAsReadelf("cu_c32", true, 2);
    const std::string t = mark.since();
    EXPECT_NE(std::string::npos, t.find("Subsections being determined from data in .debug_aranges (32 bit)"));
    EXPECT_NE(std::string::npos, t.find(".debug_aranges section for CU cu_sections used to generate subsections"));
}

TEST(LinuxCompiledUnits, LinkSymbolsAreTheExportsInTheUnitsRanges) {
    Opened opened(fixture("cu_c32"));
    std::vector<std::string> mainLinks, utilLinks;
    for (const LINUX_CU* unit : opened.units()) {
        std::vector<std::string>& into = std::string(unit->name().text()) == "cu_main" ? mainLinks : utilLinks;
        for (const RDR_Link_Symbol* s : unit->link_symbols()) into.push_back(s->name.text());
    }
    EXPECT_THAT(mainLinks, testing::Contains("main"));
    EXPECT_THAT(mainLinks, testing::Not(testing::Contains("cu_util")));
    EXPECT_THAT(utilLinks, testing::Contains("cu_util"));
    EXPECT_THAT(utilLinks, testing::Not(testing::Contains("main")));
    // Objects lie in no unit's code.
    EXPECT_THAT(mainLinks, testing::Not(testing::Contains("cu_counter")));
}

// ELFv1: nm's synthetic ".name" symbols at the code addresses that the
// descriptors in ".opd" hold; the units' link symbols are those of the
// global functions in their code, dot-less, while the export symbols stay
// at the descriptors.
TEST(LinuxCompiledUnits, SixtyFourBitLinkSymbolsAreTheCodeAddressesNmShows) {
    for (const char* name : {"cu_c64", "cu_o2_64"}) {
        SCOPED_TRACE(name);
        std::map<std::string, unsigned long long> code;
        std::ifstream nm(fixture(name) + ".nm");
        std::string line;
        while (std::getline(nm, line)) {
            std::istringstream fields(line);
            std::string address, type, symbol;
            if (!(fields >> address >> type >> symbol) || symbol.size() < 2 || symbol[0] != '.') continue;
            if (type == "T" || type == "W") code[symbol.substr(1)] = std::stoull(address, nullptr, 16);
        }
        ASSERT_THAT(code, testing::Contains(testing::Key("main")));
        Opened opened(fixture(name));
        std::set<std::string> linked;
        std::set<std::string> expected;
        for (const LINUX_CU* unit : opened.units()) {
            for (const RDR_Link_Symbol* s : unit->link_symbols()) {
                const std::string n = s->name.text();
                SCOPED_TRACE(n);
                EXPECT_TRUE(linked.insert(n).second);
                ASSERT_THAT(code, testing::Contains(testing::Key(n)));
                EXPECT_EQ(code[n], s->section->virtualAddress.value() + s->offset.value());
                EXPECT_EQ(RDR_Section::kCode, s->section->flags & RDR_Section::kCode);
            }
            for (const auto& r : rangesOf(*unit))
                for (const auto& c : code)
                    if (c.second >= r.first && c.second - r.first < r.second) expected.insert(c.first);
        }
        EXPECT_THAT(linked, testing::IsSupersetOf({"main", "cu_util"}));
        EXPECT_EQ(expected, linked);
        bool descriptor = false;
        for (const RDR_Export_Symbol* e : opened.reader().export_symbols())
            if (std::string(e->name.text()) == "main")
                descriptor = std::string(e->linkSymbol->section->name.text()) == ".opd";
        EXPECT_TRUE(descriptor);
    }
}

TEST(LinuxCompiledUnits, AddedLinkSymbolsNeedASection) {
    Opened opened(fixture("cu_c32"));
    LINUX_CU* unit = const_cast<LINUX_CU*>(opened.units().at(0));
    CUL_Section_Hold lock(opened.reader().getModuleMutex());
    const unsigned before = unit->link_symbols().count();
    unit->__add_link_symbol(reinterpret_cast<const unsigned char*>("cu_nowhere"), nullptr, 0, 4);
    EXPECT_EQ(before, unit->link_symbols().count());
    const RDR_Section* text = unit->subsections()[0]->section;
    unit->__add_link_symbol(reinterpret_cast<const unsigned char*>("cu_added"), text, 0x10, 4);
    unit->__add_link_symbol(nullptr, text, 0x20, 0);
    ASSERT_EQ(before + 2, unit->link_symbols().count());
    const RDR_Link_Symbol* added = unit->link_symbols()[before];
    EXPECT_STREQ("cu_added", added->name.text());
    EXPECT_STREQ("cu_added", added->baseName.text());
    EXPECT_EQ(text, added->section);
    EXPECT_EQ(0x10u, added->offset.value());
    EXPECT_EQ(4u, added->size.value());
    EXPECT_STREQ("", unit->link_symbols()[before + 1]->name.text());
}

TEST(LinuxCompiledUnits, StaticObjectsThroughTheElfUnit) {
    // A unit of this reader has no symbol-table entry, so it gets no static
    // objects and no local functions.
    Opened opened(fixture("cu_c32"));
    for (const LINUX_CU* unit : opened.units()) {
        CUL_Section_Hold lock(opened.reader().getModuleMutex());
        const unsigned before = unit->link_symbols().count();
        opened.reader().__add_symbols(*unit);
        EXPECT_EQ(before, unit->link_symbols().count());
        EXPECT_EQ(0u, unit->__localSymbols().size());
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset, size;
        opened.reader().__lookup_symbol(ByteString("cu_step", 7), *unit, elf::STT_FUNC, elf::STB_LOCAL, section, offset,
                                        size, Unsigned_Bits(0ull));
        EXPECT_EQ(nullptr, section);
        // A global is found with its section and size.
        opened.reader().__lookup_symbol(ByteString("cu_util", 7), *unit, elf::STT_FUNC, elf::STB_GLOBAL, section,
                                        offset, size, Unsigned_Bits(0ull));
        ASSERT_NE(nullptr, section);
        EXPECT_STREQ(".text", section->name.text());
        EXPECT_NE(0u, size.value());
    }
}

// The section of the module that holds an address (the first with one,
// as the reader converts addresses), or null.
const RDR_Section* sectionOf(const LINUX_EMR& reader, unsigned long long address) {
    for (const RDR_Section* s : reader.sections()) {
        const unsigned long long start = s->virtualAddress.value();
        if (start != 0 && start <= address && address - start < s->size.value()) return s;
    }
    return nullptr;
}

bool unitHolds(const RDR_Compiled_Unit& unit, const RDR_Section* section, unsigned long long offset) {
    for (const RDR_Subsection* s : unit.subsections())
        if (s->section == section && s->offset.value() <= offset && offset - s->offset.value() < s->size.value())
            return true;
    return false;
}

std::string baseOf(const char* path) {
    const std::string p = path != nullptr ? path : "";
    return p.substr(p.rfind('/') + 1);
}

// Two C++ units share an inline member function and a template instance,
// which each unit emits in a section of its own and which the link places
// after the units' own code, outside their DW_AT_low_pc and DW_AT_high_pc.
// Every row of a unit's program as readelf decodes it lies in a subsection
// of that unit; the module finds a unit that holds it; the row is found by
// its address, and by its line with the code up to the next row.
TEST(LinuxCompiledUnits, CodeOutsideTheUnitRangeIsFoundByAddressAndByLine) {
    const std::string path = fixture("cu_comdat32");
    const std::vector<readelf_listing::Program> programs = readelf_listing::programs(path + ".decodedline");
    const std::vector<readelf_listing::Unit> listed = readelf_listing::units(path + ".info");
    Opened opened(path);
    const std::vector<const LINUX_CU*> units = opened.units();
    ASSERT_EQ(2u, listed.size());
    ASSERT_EQ(listed.size(), units.size());
    size_t outsideRows = 0;
    for (size_t u = 0; u < units.size(); ++u) {
        const readelf_listing::Unit& want = listed[u];
        SCOPED_TRACE(want.name);
        const LINUX_CU& unit = *units[u];
        const RDR_Object_Module_Reader* omr = unit.object_module_reader();
        ASSERT_NE(nullptr, omr);
        const readelf_listing::Program* program = nullptr;
        for (const readelf_listing::Program& p : programs)
            if (p.unitName == want.name) program = &p;
        ASSERT_NE(nullptr, program);
        ASSERT_FALSE(unit.subsections().count() == 0);
        const RDR_Subsection* own = unit.subsections()[0];
        EXPECT_EQ(want.lowPc, own->section->virtualAddress.value() + own->offset.value());
        EXPECT_EQ(want.highPc - want.lowPc, own->size.value());
        std::map<std::string, const RDR_File_Inclusion*> inclusions;
        for (const RDR_File_Inclusion* i : omr->file_inclusions())
            inclusions[baseOf(i->_source_file->_name.text())] = i;

        const std::vector<readelf_listing::Row>& rows = program->rows;
        for (size_t r = 0; r < rows.size(); ++r) {
            const readelf_listing::Row& row = rows[r];
            SCOPED_TRACE(testing::Message() << row);
            const RDR_Section* section = sectionOf(opened.reader(), row.address);
            ASSERT_NE(nullptr, section);
            const unsigned long long offset = row.address - section->virtualAddress.value();
            if (row.address < want.lowPc || row.address >= want.highPc) ++outsideRows;
            EXPECT_TRUE(unitHolds(unit, section, offset));
            const RDR_Compiled_Unit* found = opened.reader().find_compiled_unit(section->id, Unsigned_Bits(offset));
            ASSERT_NE(nullptr, found);
            EXPECT_TRUE(unitHolds(*found, section, offset));
            if (row.address >= want.lowPc && row.address < want.highPc) {
                EXPECT_EQ(&unit, found);
            }

            // By address: the row's line.
            List<const RDR_Source_File_Location*> places;
            omr->map_relative_loc_to_source_loc(places, RDR_Source_Relative_Location{section, Unsigned_Bits(offset)});
            ASSERT_EQ(1u, places.count());
            EXPECT_EQ(row.line, places[0]->_line_number);
            EXPECT_EQ(row.file, baseOf(places[0]->_file_inclusion->_source_file->_name.text()));

            // By line: among the line's ranges, one from the row to the next
            // row of its sequence (the sequence's last row: at least a byte).
            unsigned long long end = 0;
            for (const auto& q : program->sequences)
                if (q.first <= row.address && row.address < q.second) end = q.second;
            ASSERT_NE(0u, end);
            const bool last = r + 1 == rows.size() || rows[r + 1].address >= end;
            ASSERT_EQ(1u, inclusions.count(row.file));
            List<RDR_Source_Range*> ranges;
            omr->source_line_ranges(ranges, RDR_Source_File_Location{inclusions[row.file], row.line});
            bool seen = false;
            for (RDR_Source_Range* range : ranges) {
                if (range->_section == section && range->_offset.value() == offset) {
                    seen = true;
                    if (last)
                        EXPECT_LE(1u, range->_length.value());
                    else
                        EXPECT_EQ(rows[r + 1].address - row.address, range->_length.value());
                }
                delete range;
            }
            EXPECT_TRUE(seen);
        }
    }
    // The fixture does have rows outside the units' ranges.
    EXPECT_NE(0u, outsideRows);
}

// ".debug_aranges" sets written over the fixture's own section.

std::string u32(unsigned long long v) {
    unsigned char b[4];
    target_bytes::writeUnsigned(b, 4, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}
std::string u64(unsigned long long v) { return u32(v >> 32) + u32(v & 0xffffffffull); }

// A set for the unit at unitOffset: its header, padding to 16 (32-bit
// tuples) and the tuples, then a (0, 0) tuple unless open.
std::string set32(unsigned long long unitOffset, const Ranges& tuples, bool open = false, long long lengthDelta = 0,
                  unsigned addressSize = 4) {
    std::string body = std::string("\0\2", 2) + u32(unitOffset) + std::string(1, static_cast<char>(addressSize)) +
                       std::string(1, '\0') + std::string(4, '\0');
    for (const auto& t : tuples) body += u32(t.first) + u32(t.second);
    if (!open) body += u32(0) + u32(0);
    return u32(body.size() + lengthDelta) + body;
}

std::string set64(unsigned long long unitOffset, const Ranges& tuples) {
    std::string body = std::string("\0\2", 2) + u32(unitOffset) + std::string(1, '\x08') + std::string(1, '\0') +
                       std::string(4, '\0');
    for (const auto& t : tuples) body += u64(t.first) + u64(t.second);
    body += u64(0) + u64(0);
    return u32(body.size()) + body;
}

struct ArangeCase {
    const char* what;
    std::string bytes;         // the new ".debug_aranges" (the section's size becomes theirs)
    Ranges want;               // offsets in ".text" and sizes
    const char* traced;        // a line of the trace, or null
    const char* notTraced;     // a line that must not be traced, or null
};

TEST(LinuxCompiledUnits, ArangeSetsWellFormedAndDamaged) {
    const std::string name = "cu_v5line32";
    const std::vector<readelf_listing::Unit> units = readelf_listing::units(fixture(name) + ".info");
    const readelf_listing::Unit* sections = nullptr;
    for (const readelf_listing::Unit& u : units)
        if (root(u.name) == "cu_sections") sections = &u;
    ASSERT_NE(nullptr, sections);
    const unsigned long long unit = sections->offset;
    unsigned long long text = 0, textSize = 0;
    for (const readelf_listing::Section& s : readelf_listing::sections(fixture(name) + ".sections"))
        if (s.name == ".text") text = s.address, textSize = s.size;
    ASSERT_NE(0u, text);
    const std::string other = set32(unit + 1, {{text, 4}});
    const std::vector<ArangeCase> cases = {
        {"two tuples", set32(unit, {{text + 0x100, 0x80}, {text + 0x140, 0x20}}), {{0x100, 0x80}, {0x140, 0x20}},
         ".debug_aranges section for CU cu_sections used to generate subsections", nullptr},
        {"after another unit's set", other + set32(unit, {{text + 0x10, 0x8}}), {{0x10, 0x8}}, nullptr, nullptr},
        {"a range to the section's end", set32(unit, {{text + textSize - 0x10, 0x10}}), {{textSize - 0x10, 0x10}},
         nullptr, nullptr},
        {"a range in no section drops the set", set32(unit, {{text, 0x10}, {0x7f000000, 0x10}}), {}, nullptr,
         "contains no ranges"},
        {"a range that wraps drops the set", set32(unit, {{text, 0x10}, {0xfffffff0, 0x20}}), {}, nullptr, nullptr},
        {"address size 2", set32(unit, {{text, 0x10}}, false, 0, 2), {}, nullptr,
         "Subsections being determined from data in .debug_aranges"},
        {"no set of the unit", other, {}, ".debug_aranges section for CU cu_sections not found in module", nullptr},
        {"a set length past the section", set32(unit, {{text, 0x10}}, false, 0x1000), {},
         "runs past the end of the .debug_aranges section", nullptr},
        {"a set length that wraps", u32(0xfffffffcull) + set32(unit, {{text, 0x10}}), {},
         "runs past the end of the .debug_aranges section", nullptr},
        {"tuples stay inside their set", set32(unit, {{text, 0x10}}, true) + set32(unit + 1, {{text + 0x20, 0x10}}),
         {{0, 0x10}}, nullptr, nullptr},
        {"a set too short for its header", u32(2) + std::string(2, '\0') + set32(unit, {{text, 0x10}}), {{0, 0x10}},
         nullptr, nullptr},
        {"64-bit tuples", set64(unit, {{text + 0x30, 0x10}, {text + 0x60, 0x8}}), {{0x30, 0x10}, {0x60, 0x8}},
         "Subsections being determined from data in .debug_aranges (64 bit)", nullptr},
        {"an empty section", "", {}, ".debug_aranges section for CU cu_sections not found in module", nullptr},
    };
    const ElfImage original = ElfImage::load(fixture(name));
    const unsigned int s = original.find(".debug_aranges");
    ASSERT_NE(0u, s);
    setAranges(true);
    for (const ArangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.bytes.size(), original.sectionSize(s));
        ElfImage image = original;
        std::memcpy(image.at(static_cast<size_t>(image.sectionOffset(s))), c.bytes.data(), c.bytes.size());
        image.setWord(image.sizeAt(s), image.addressSize(), c.bytes.size());
        testing_support::TraceMark mark(trace());
        InMemory memory(image.bytes);
        Ranges got;
        bool found = false;
        for (const RDR_Compiled_Unit* u : memory.reader().debug_compiled_units()) {
            if (std::string(u->name().text()) != "cu_sections") continue;
            found = true;
            for (const RDR_Subsection* sub : u->subsections()) {
                EXPECT_STREQ(".text", sub->section->name.text());
                got.emplace_back(sub->offset.value(), sub->size.value());
            }
        }
        EXPECT_EQ(!c.want.empty(), found);
        EXPECT_EQ(c.want, got);
        const std::string t = mark.since();
        if (c.traced != nullptr) EXPECT_NE(std::string::npos, t.find(c.traced)) << t;
        if (c.notTraced != nullptr) EXPECT_EQ(std::string::npos, t.find(c.notTraced)) << t;
    }
    setAranges(false);
}

TEST(LinuxCompiledUnits, UnitWhoseRootAttributeHasAFormOfUnknownSizeIsDropped) {
    // The first unit's root declaration: DW_TAG_compile_unit with children,
    // DW_AT_producer in DW_FORM_strp, which becomes 0x02 (no such form).
    ElfImage image = ElfImage::load(fixture("cu_c32"));
    const unsigned int s = image.find(".debug_abbrev");
    ASSERT_NE(0u, s);
    unsigned char* abbrev = image.at(static_cast<size_t>(image.sectionOffset(s)));
    ASSERT_EQ(0, std::memcmp(abbrev, "\x01\x11\x01\x25\x0e", 5));
    abbrev[4] = 0x02;
    testing_support::TraceMark mark(trace());
    InMemory memory(image.bytes);
    const List<const RDR_Compiled_Unit*>& units = memory.reader().debug_compiled_units();
    ASSERT_EQ(1u, units.count());
    EXPECT_STREQ("cu_util", units[0]->name().text());
    EXPECT_NE(std::string::npos, mark.since().find("the unit is dropped"));
}

// A 64-bit ".debug_aranges" size with high bits set: the sets are read only
// when the file holds the whole section, so units that need them get no
// ranges (and nothing is read past the buffer), and the section is listed
// as cut. With the true size the same units get their ranges.
TEST(LinuxCompiledUnits, ArangesSizeWithHighBitsIsNotReadPastTheFile) {
    ElfImage image = ElfImage::load(fixture("cu_v5line64"));
    const unsigned int s = image.find(".debug_aranges");
    ASSERT_NE(0u, s);
    setAranges(true);
    {
        InMemory memory(image.bytes);
        EXPECT_EQ(3u, memory.reader().debug_compiled_units().count());
    }
    const unsigned long long size = image.word(image.sizeAt(s), 8);
    image.setWord(image.sizeAt(s), 8, 0x100000000ull | size);
    {
        InMemory memory(image.bytes);
        EXPECT_EQ(0u, memory.reader().debug_compiled_units().count());
        const std::vector<std::string> unread = memory.reader().unread_information();
        bool named = false;
        for (const std::string& text : unread)
            named = named || text.find("section .debug_aranges: it is cut by the end of the file") != std::string::npos;
        EXPECT_TRUE(named);
    }
    setAranges(false);
}

TEST(LinuxCompiledUnits, NoArangesSection) {
    // cu_c32 keeps its own ranges; a copy without ".debug_aranges" (renamed)
    // and without unit ranges has no units.
    ElfImage image = ElfImage::load(fixture("cu_v5line32"));
    const unsigned int s = image.find(".debug_aranges");
    ASSERT_NE(0u, s);
    const size_t names = static_cast<size_t>(image.sectionOffset(image.shstrndx()));
    image.at(names + image.word(image.nameAt(s), 4))[1] = 'X';
    setAranges(true);
    testing_support::TraceMark mark(trace());
    {
        InMemory memory(image.bytes);
        EXPECT_EQ(0u, memory.reader().debug_compiled_units().count());
    }
    EXPECT_NE(std::string::npos, mark.since().find(".debug_aranges section not present in module"));
    setAranges(false);
}

}  // namespace

// The chains by offset and by line, and the function entry at every row
// offset and entry bound, of each unit of real programs: the same as
// inserting each row in turn after the last row whose key is not above its
// own, and as walking the entries from the last to the first.
TEST(LinuxCompiledUnits, LineChainsAndFunctionEntriesAsPlainWalksGiveThem) {
    using Rows = std::vector<const RDR_Source_Line*>;
    auto insert = [](Rows& chain, const RDR_Source_Line* row, auto key) {
        auto at = chain.begin();
        while (at != chain.end() && !(key(row) < key(*at))) ++at;
        chain.insert(at, row);
    };
    auto offsetKey = [](const RDR_Source_Line* r) { return r->_relative_location._offset.value(); };
    auto lineKey = [](const RDR_Source_Line* r) { return r->_file_location._line_number; };
    auto holds = [](const RDR_Subsection* s, const RDR_Source_Relative_Location& at) {
        return s != nullptr && s->section == at._section && s->offset <= at._offset &&
               at._offset.value() - s->offset.value() < s->size.value();
    };
    for (const char* name : {"cu_c32", "cu_c64", "cu_cxx32", "cu_fsect32", "cu_c99_32"}) {
        SCOPED_TRACE(name);
        Opened opened(fixture(name));
        size_t rowsSeen = 0;
        for (const LINUX_CU* unit : opened.units()) {
            auto* omr = dynamic_cast<IRDR_Object_Module_Reader*>(unit->object_module_reader());
            ASSERT_NE(nullptr, omr);
            CUL_Section_Hold lock(omr->getModuleMutex());
            const List<RDR_Source_Line*>& rows = omr->source_lines();
            const List<const RDR_Subsection*>& subsections = omr->subsections();
            std::vector<Rows> bySubsection(subsections.count());
            std::map<const RDR_File_Inclusion*, Rows> byInclusion;
            unsigned previous = ~0u;
            for (const RDR_Source_Line* r : rows) {
                unsigned placed = ~0u;
                if (previous != ~0u && holds(subsections[previous], r->_relative_location)) placed = previous;
                for (unsigned i = 0; i < subsections.count() && placed == ~0u; ++i)
                    if (holds(subsections[i], r->_relative_location)) placed = i;
                previous = placed;
                if (placed != ~0u) insert(bySubsection[placed], r, offsetKey);
                insert(byInclusion[r->_file_location._file_inclusion], r, lineKey);
            }
            rowsSeen += rows.count();
            for (unsigned i = 0; i < subsections.count(); ++i) {
                List<const RDR_Source_Line*> got;
                omr->line_number_info(got, *subsections[i]);
                EXPECT_EQ(bySubsection[i], Rows(got.begin(), got.end())) << i;
            }
            for (const auto& [inclusion, want] : byInclusion) {
                List<const RDR_Source_Line*> got;
                omr->line_number_info(got, *inclusion);
                EXPECT_EQ(want, Rows(got.begin(), got.end()));
            }

            for (int all : {0, 1}) {
                const List<const RDR_Link_Symbol*>& entries = unit->function_entries(all);
                auto walk = [&](unsigned id, unsigned long long offset) -> const RDR_Link_Symbol* {
                    for (unsigned i = entries.count(); i > 0; --i) {
                        const RDR_Link_Symbol* e = entries[i - 1];
                        if (e == nullptr || e->section == nullptr || e->section->id != id) continue;
                        if (e->offset.value() == offset ||
                            (e->offset.value() < offset && offset - e->offset.value() < e->size.value()))
                            return e;
                    }
                    return nullptr;
                };
                std::set<std::pair<unsigned, unsigned long long>> probes;
                for (const RDR_Source_Line* r : rows)
                    if (r->_relative_location._section != nullptr)
                        probes.insert({r->_relative_location._section->id, r->_relative_location._offset.value()});
                for (const RDR_Link_Symbol* e : entries) {
                    if (e == nullptr || e->section == nullptr) continue;
                    for (unsigned long long d : {0ULL, 1ULL})
                        probes.insert({e->section->id, e->offset.value() + e->size.value() - d});
                    probes.insert({e->section->id, e->offset.value()});
                }
                for (const auto& [id, offset] : probes)
                    EXPECT_EQ(walk(id, offset), unit->find_function_entry(id, offset, all))
                        << all << " " << id << " " << std::hex << offset;
            }
        }
        EXPECT_NE(0u, rowsSeen);
    }
}
