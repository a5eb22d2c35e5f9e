// The module code information cache over the real symbol reader plug-in
// and a cross-compiled program and library, against readelf's rows and
// symbols.
#include <memory>

#include <gtest/gtest.h>

#include "engine/language/tests/line_fixture.h"
#include "engine/session/epi_module_code_info.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

// Checks a per-module cache of code records against the symbol reader it is built from. SetUp
// opens the fixture named by the test parameter and builds the cache on that module; the tests
// then go from units to their code ranges, sections and link symbols and compare these with the
// reader's own objects and with rows and functions listed for the same file. Records are made once
// and handed out again, so many checks compare pointers and not contents. Lookups that find
// nothing answer null, 0 or an empty list.
class CodeInfo : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        file = line_fixture::path(GetParam());
        module.reset(new line_fixture::Module(file));
        ASSERT_TRUE(module->valid()) << file;
        info.reset(new EPI_Module_Code_Info(module->reference()));
    }
    const List<const RDR_Compiled_Unit*>& units() const { return module->reader().compiled_units(); }
    const RDR_Compiled_Unit* unitNamed(const char* base) const {
        for (const RDR_Compiled_Unit* u : units())
            if (u != nullptr && u->base_name() == CUL_File_Name(EncodedString(base, EncodedString::kUTF8)))
                return u;
        return nullptr;
    }

    std::string file;
    std::unique_ptr<line_fixture::Module> module;
    // Built on a reference to the module, so it is declared after it and destroyed first.
    std::unique_ptr<EPI_Module_Code_Info> info;
};

TEST_P(CodeInfo, UnitRecordsAreMadeOncePerUnitOfTheModule) {
    ASSERT_GT(units().count(), 0u);
    EPI_Unit_Code_Info* first = info->unitInfo(units()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(info->unitInfo(units()[0]), first);
    EXPECT_EQ(&first->unit(), units()[0]);
    EXPECT_EQ(info->unitInfo(nullptr), nullptr);
    // A unit of another module is none of ours.
    line_fixture::Module other(line_fixture::path(std::string(GetParam()).find(".so") != std::string::npos
                                                      ? "usl_lines32"
                                                      : "usl_lib32.so"));
    // The other file is chosen by suffix: a .so parameter is paired with the program usl_lines32,
    // and a program with usl_lib32.so, so the two modules always differ.
    ASSERT_TRUE(other.valid());
    EXPECT_EQ(info->unitInfo(other.reader().compiled_units()[0]), nullptr);

    List<EPI_Unit_Code_Info*>& all = info->allUnitInfos();
    ASSERT_EQ(all.count(), units().count());
    for (unsigned i = 0; i < all.count(); ++i) EXPECT_EQ(&all[i]->unit(), units()[i]);
    // Unit 0 was asked for on its own before the full list was made, so the list must reuse that
    // record and not build a second one.
    EXPECT_EQ(all[0], first);
    List<EPI_Unit_Code_Info*> named;
    info->unitInfosNamed(named, units()[0]->name());
    ASSERT_GE(named.count(), 1u);
    // Units may share a name. Unit 0 is expected last among the matches, so a caller must not take
    // the front of the list for the first unit.
    EXPECT_EQ(named[named.count() - 1], first);
}

TEST_P(CodeInfo, CodeRangesHoldTheirRowsAndNothingBeyond) {
    const CUL_File_Name elsewhere(EncodedString("/no/such/module", EncodedString::kUTF8));
    unsigned total = 0;
    for (EPI_Unit_Code_Info* unit : info->allUnitInfos()) {
        const List<const RDR_Subsection*>& codeRanges = unit->unit().subsections();
        List<EPI_Subsection_Info*>& ranges = unit->subsections();
        ASSERT_EQ(ranges.count(), codeRanges.count());
        EXPECT_EQ(&unit->subsections(), &ranges);
        total += ranges.count();
        for (unsigned i = 0; i < ranges.count(); ++i) {
            EPI_Subsection_Info& r = *ranges[i];
            EXPECT_EQ(&r.subsection(), codeRanges[i]);
            EXPECT_EQ(r.start(), codeRanges[i]->offset);
            // The end is exclusive: offset 0x100 with size 0x20 gives 0x120, so 0x11F is inside
            // and 0x120 is not.
            EXPECT_EQ(r.end(), codeRanges[i]->offset + codeRanges[i]->size);
            const unsigned section = r.sectionIndex();
            EXPECT_EQ(r.location(), CUL_Relocatable_Location(module->name(), section, r.start()));
            // An empty range contains nothing, and end() - 1 would lie before its start.
            if (r.size().value() == 0) continue;
            EXPECT_TRUE(r.contains(CUL_Relocatable_Location(module->name(), section, r.start())));
            EXPECT_TRUE(r.contains(CUL_Relocatable_Location(module->name(), section, r.end() - 1)));
            EXPECT_FALSE(r.contains(CUL_Relocatable_Location(module->name(), section, r.end())));
            EXPECT_FALSE(r.contains(CUL_Relocatable_Location(module->name(), section + 1, r.start())));
            EXPECT_FALSE(r.contains(CUL_Relocatable_Location(elsewhere, section, r.start())));
        }
    }
    List<EPI_Subsection_Info*>& all = info->allSubsectionInfos();
    EXPECT_EQ(all.count(), total);
    EXPECT_EQ(&info->allSubsectionInfos(), &all);
    ASSERT_GT(all.count(), 0u);
    // If several ranges share this name, the first in list order has to win.
    EXPECT_EQ(info->subsectionNamed(EncodedString(all[0]->subsection().name.text(), EncodedString::kUTF8)), all[0]);
    EXPECT_EQ(info->subsectionNamed(EncodedString("no such range", EncodedString::kUTF8)), nullptr);
}

TEST_P(CodeInfo, EveryRowLiesInASectionsCodeRange) {
    for (const line_fixture::Row& row : line_fixture::rows(file)) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address);
        const CUL_Relocatable_Location at = module->at(row.address);
        EPI_Subsection_Info* range = info->subsectionAt(at.section(), at.offset());
        ASSERT_NE(range, nullptr);
        EXPECT_TRUE(range->contains(at));
        EXPECT_NE(range->unitInfo().unit().find_subsection(at.section(), at.offset()), nullptr);
        EPI_Section_Info* section = info->sectionInfo(at.section());
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->section().id, at.section());
        for (EPI_Subsection_Info* r : section->subsections()) EXPECT_EQ(r->sectionIndex(), at.section());
    }
    // An unknown section yields null from both lookups, so callers have to test the result before
    // use.
    EXPECT_EQ(info->sectionInfo(0xFFFFu), nullptr);
    EXPECT_EQ(info->subsectionAt(0xFFFFu, 0), nullptr);
}

TEST_P(CodeInfo, LinkSymbolsAndTheirLocations) {
    for (EPI_Unit_Code_Info* unit : info->allUnitInfos()) {
        List<EPI_Link_Symbol_Info*>& symbols = unit->linkSymbols();
        ASSERT_EQ(symbols.count(), unit->unit().link_symbols().count());
        for (EPI_Link_Symbol_Info* s : symbols) {
            const RDR_Link_Symbol& symbol = s->symbol();
            // A symbol without a section still gets a location, with 0xFFFFFFFF as its section
            // number.
            const unsigned section = symbol.section != nullptr ? symbol.section->id : 0xFFFFFFFFu;
            EXPECT_EQ(s->location(), CUL_Relocatable_Location(module->name(), section, symbol.offset));
            EPI_Subsection_Info* range = s->subsection();
            // A symbol may have no range at all; where it has one, its offset lies at or after the
            // start and before the end, and a second call gives the same object.
            if (range != nullptr) {
                EXPECT_LE(range->start(), symbol.offset);
                EXPECT_LT(symbol.offset, range->end());
                EXPECT_EQ(s->subsection(), range);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodeInfo, testing::Values("usl_lines32", "usl_lines64", "usl_lib32.so"));

// A suite of its own lets the lookups by name run on a narrower set of fixtures without repeating
// the CodeInfo tests, which stay bound to CodeInfo's values.
class ProgramCodeInfo : public CodeInfo {};

TEST_P(ProgramCodeInfo, SymbolsByName) {
    const RDR_Compiled_Unit* util = unitNamed("lines_util");
    ASSERT_NE(util, nullptr);
    EPI_Unit_Code_Info* unit = info->unitInfo(util);
    ASSERT_NE(unit, nullptr);
    const EncodedString scale("util_scale", EncodedString::kUTF8);
    EXPECT_EQ(unit->hasLinkSymbol(scale, 1, RDR_Section::kCode), 1);
    // The second argument decides on case: 1 compares exactly, so UTIL_Scale misses util_scale,
    // and 0 ignores case, so it matches.
    EXPECT_EQ(unit->hasLinkSymbol(EncodedString("UTIL_Scale", EncodedString::kUTF8), 1, RDR_Section::kCode), 0);
    EXPECT_EQ(unit->hasLinkSymbol(EncodedString("UTIL_Scale", EncodedString::kUTF8), 0, RDR_Section::kCode), 1);
    // A code symbol is not found among the data symbols.
    EXPECT_EQ(unit->hasLinkSymbol(scale, 1, RDR_Section::kData), 0);
    // The section kinds are bits that can be joined; one matching kind is enough.
    EXPECT_EQ(unit->hasLinkSymbol(scale, 1, RDR_Section::kCode | RDR_Section::kData), 1);
    EXPECT_EQ(unit->hasLinkSymbol(EncodedString("sum_to", EncodedString::kUTF8), 0, 3), 0);

    List<EPI_Link_Symbol_Info*> named;
    info->linkSymbolsNamed(named, scale);
    ASSERT_EQ(named.count(), 1u);
    EXPECT_EQ(&named[0]->unitInfo(), unit);
    EXPECT_STREQ(named[0]->symbol().baseName.text(), "util_scale");
    ASSERT_NE(named[0]->subsection(), nullptr);
    EXPECT_TRUE(named[0]->subsection()->contains(named[0]->location()));
    // The symbol lies where readelf says.
    for (const line_fixture::Function& f : line_fixture::functions(file))
        if (f.name == "util_scale") {
            EXPECT_EQ(named[0]->location(), module->at(f.address));
        }

    EXPECT_EQ(info->linkSymbolOffset(util->base_name(), scale), named[0]->symbol().offset);
    // A missing symbol gives offset 0, the same value as a symbol at the very start of its
    // section, so 0 alone does not prove absence.
    EXPECT_EQ(info->linkSymbolOffset(util->base_name(), EncodedString("nothing", EncodedString::kUTF8)).value(), 0u);
    const RDR_Compiled_Unit* main = unitNamed("lines_main");
    ASSERT_NE(main, nullptr);
    // The module does hold util_scale, but the search is confined to the named unit, so lines_main
    // gives 0.
    EXPECT_EQ(info->linkSymbolOffset(main->base_name(), scale).value(), 0u);
    List<EPI_Subsection_Info*> ranges;
    unit->subsectionsNamed(ranges, EncodedString("no such range", EncodedString::kUTF8));
    EXPECT_EQ(ranges.count(), 0u);
}

// The 64-bit units hold no link symbols: a function's symbol names its
// descriptor, outside the unit's code.
INSTANTIATE_TEST_SUITE_P(Narrow, ProgramCodeInfo, testing::Values("usl_lines32"));

}  // namespace
