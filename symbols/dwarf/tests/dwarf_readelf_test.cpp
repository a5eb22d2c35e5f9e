// The entry reader over cross-compiled and hand-made fixtures, checked
// against readelf's listings of the same files: unit headers, abbreviation
// declarations, every entry with its attribute values in a linear read,
// next siblings, the walk along siblings and children, and merged names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/tests/dwarf_test_image.h"

using namespace dwarf_test;

namespace {

// Runs one parameterized test per fixture, holding the DWARF reader's results against text
// listings stored beside the binary. For each unit the test checks the header first, then the
// abbreviation table, then a linear read that tracks depth, then a stack-driven walk from the
// root, and last the merged names. The linear part also builds the list of non-null entries that
// the walk must reproduce in order, and the offset map that name merging looks entries up in.
// Listings use section offsets while the reader uses pointers and unit offsets, so small helpers
// convert between them.
const char* const kFixtures[] = {"dwarf_c32",      "dwarf_c64",      "dwarf_cxx32",  "dwarf_cxx32_o2",
                                 "linux_dwarf64",  "dwarf_version3.o", "dwarf_abbrevs.o", "dwarf_deep.o"};

// The text after readelf's "(indirect string, offset: 0x..): ".
std::string listedText(const std::string& value) {
    // The first "): " ends the prefix, so a name that itself contains "): " survives whole:
    // "(indirect string, offset: 0x1c): main" gives "main".
    if (value.rfind("(indirect", 0) == 0) {
        const size_t at = value.find("): ");
        return at == std::string::npos ? value : value.substr(at + 3);
    }
    return value;
}

// The "<" has to be skipped because strtoull would stop on it and give 0; the parse then ends by
// itself at ">". "<2d>" gives 0x2d, and a leading 0x is accepted too.
unsigned long long listedReference(const std::string& value) {
    return std::strtoull(value.c_str() + (value.rfind("<", 0) == 0 ? 1 : 0), nullptr, 16);
}

// Looks at the first character alone, so trailing text after the digits is allowed. The cast
// matters because isdigit is undefined for negative char values.
bool isNumber(const std::string& v) { return !v.empty() && (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-'); }

// Position of p as an offset in ".debug_info".
unsigned long long infoOffset(const DWARF_OMR& omr, const DebugInfo* p) {
    return omr.unitOffset() + static_cast<unsigned long long>(p - omr.unitStart());
}

const DebugInfo* rootOf(const DWARF_OMR& omr) {
    // An initial length of 0xFFFFFFFF marks the 64-bit DWARF format, whose header is longer. The
    // unit must have at least four readable bytes.
    const bool dwarf64 = target_bytes::readU32(omr.unitStart()) == 0xFFFFFFFFu;
    // The first entry follows the header: 4 + 2 + 4 + 1 = 11 bytes for length, version,
    // abbreviation offset and address size, or 12 + 2 + 8 + 1 = 23 in the 64-bit format.
    return omr.unitStart() + (dwarf64 ? 23 : 11);
}

void expectBlock(const std::string& listed, const DWARF_Block& block, const std::string& what) {
    // "<n> byte block: b0 b1 ...	(...)"
    const size_t at = listed.find(" byte block: ");
    // An attribute listed in some other form than a block must leave the reader's block without
    // data.
    if (at == std::string::npos) {
        EXPECT_EQ(nullptr, block.data) << what << " " << listed;
        return;
    }
    // A failed ASSERT returns from this helper only; the caller goes on with its next check.
    ASSERT_NE(nullptr, block.data) << what;
    const unsigned long length = std::strtoul(listed.c_str(), nullptr, 10);
    EXPECT_EQ(length, block.length) << what;
    // 13 is the length of " byte block: ", so p starts at the first byte's digits. For "2 byte
    // block: 91 6c" the length is 2 and the loop reads 0x91, then 0x6c, with strtoul skipping the
    // blanks.
    const char* p = listed.c_str() + at + 13;
    // Bounded by both lengths, so a length mismatch, already reported above, can't lead to a read
    // past the reader's block.
    for (unsigned long i = 0; i < length && i < block.length; ++i) {
        char* next;
        EXPECT_EQ(std::strtoul(p, &next, 16), block.data[i]) << what << " byte " << i;
        p = next;
    }
}

// The attribute values the entry reader keeps, against readelf's.
void expectAttributes(const DWARF_OMR& omr, const DWARF_Entry& e, const ListedEntry& listed) {
    const std::string where = "entry <" + hex(listed.offset) + ">";
    // Returns a pointer into the listing's map, or null when readelf lists no such attribute; the
    // checks below use that null as "absent".
    const auto find = [&](const char* name) -> const std::string* {
        auto it = listed.attributes.find(name);
        return it == listed.attributes.end() ? nullptr : &it->second;
    };
    const std::string* name = find("DW_AT_name");
    const std::string* linkage = find("DW_AT_MIPS_linkage_name");
    EXPECT_EQ(name != nullptr, e.hasName != 0) << where;
    EXPECT_EQ(linkage != nullptr, e.hasLinkageName != 0) << where;
    if (name != nullptr) {
        EXPECT_EQ(listedText(*name), e.name) << where;
    }
    if (linkage != nullptr) {
        EXPECT_EQ(listedText(*linkage), e.linkageName) << where;
    }
    // When just one of the two names is present, the reader must give it through both fields,
    // while hasName and hasLinkageName still tell which one the entry really has.
    if (name != nullptr && linkage == nullptr) {
        EXPECT_EQ(listedText(*name), e.linkageName) << where;
    }
    if (name == nullptr && linkage != nullptr) {
        EXPECT_EQ(listedText(*linkage), e.name) << where;
    }

    // One row per numeric attribute, so that a single loop can check them all; address selects
    // hexadecimal parsing.
    struct Number {
        const char* attribute;
        unsigned char present;
        unsigned long long value;
        bool address;
    };
    const Number numbers[] = {
        {"DW_AT_low_pc", e.hasLowPc, e.lowPc, true},
        {"DW_AT_high_pc", e.hasHighPc, e.highPc, true},
        {"DW_AT_byte_size", e.hasByteSize, e.byteSize, false},
        {"DW_AT_bit_size", e.hasBitSize, e.bitSize, false},
        {"DW_AT_bit_offset", e.hasBitOffset, e.bitOffset, false},
        {"DW_AT_encoding", e.hasEncoding, e.encoding, false},
        {"DW_AT_inline", e.hasInline, e.inlineCode, false},
        {"DW_AT_accessibility", e.hasAccessibility, e.accessibility, false},
        {"DW_AT_virtuality", e.hasVirtuality, e.virtuality, false},
        {"DW_AT_upper_bound", e.hasUpperBound, e.upperBound, false},
        {"DW_AT_lower_bound", e.hasLowerBound, e.lowerBound, false},
        {"DW_AT_const_value", e.hasConstValue, e.constValue, false},
    };
    for (const Number& n : numbers) {
        const std::string* v = find(n.attribute);
        if (v == nullptr) {
            EXPECT_EQ(0, n.present) << where << " " << n.attribute;
            continue;
        }
        // Addresses are listed in hexadecimal, the others in decimal. A non-address value that
        // doesn't start like a number is passed over without a check.
        if (n.address) {
            EXPECT_EQ(1, n.present) << where << " " << n.attribute;
            EXPECT_EQ(std::strtoull(v->c_str(), nullptr, 16), n.value) << where << " " << n.attribute;
        } else if (isNumber(*v)) {
            EXPECT_EQ(1, n.present) << where << " " << n.attribute;
            // A negative listing goes through strtoll and is then widened to unsigned, so "-1"
            // becomes 64 one bits before masking.
            const unsigned long long listedValue = (*v)[0] == '-'
                                                       ? static_cast<unsigned long long>(std::strtoll(v->c_str(), nullptr, 10))
                                                       : std::strtoull(v->c_str(), nullptr, 10);
            const bool narrow = std::string(n.attribute) != "DW_AT_upper_bound" &&
                                std::string(n.attribute) != "DW_AT_lower_bound" &&
                                std::string(n.attribute) != "DW_AT_const_value";
            // Cuts the listed value to the width expected of the reader's field: 8 bits for
            // accessibility and virtuality, all 64 for the bounds and the constant, 32 for the
            // rest. A listed -1 for DW_AT_bit_offset is thus compared as 0xFFFFFFFF. The reader's
            // value is not masked, so stray high bits in it still fail.
            const unsigned long long mask = std::string(n.attribute) == "DW_AT_accessibility" ||
                                                    std::string(n.attribute) == "DW_AT_virtuality"
                                                ? 0xFFull
                                                : (narrow ? 0xFFFFFFFFull : ~0ull);
            EXPECT_EQ(listedValue & mask, n.value) << where << " " << n.attribute << " " << *v;
        }
    }
    struct Reference {
        const char* attribute;
        unsigned char present;
        unsigned long long value;
    };
    const Reference references[] = {
        {"DW_AT_type", e.hasType, e.type},
        {"DW_AT_sibling", e.hasSibling, e.sibling},
        {"DW_AT_specification", e.hasDeclarationRef, e.declarationRef},
        {"DW_AT_abstract_origin", e.hasAbstractOrigin, e.abstractOrigin},
    };
    for (const Reference& r : references) {
        const std::string* v = find(r.attribute);
        EXPECT_EQ(v != nullptr, r.present != 0) << where << " " << r.attribute;
        if (v != nullptr) {
            // The reader keeps references relative to the unit, readelf relative to the section:
            // in a unit at 0x100, a type of 0x2d has to match a listed "<0x12d>".
            EXPECT_EQ(listedReference(*v), omr.unitOffset() + r.value) << where << " " << r.attribute;
        }
    }
    struct Flag {
        const char* attribute;
        unsigned char value;
    };
    const Flag flags[] = {{"DW_AT_external", e.external}, {"DW_AT_declaration", e.declaration},
                          {"DW_AT_artificial", e.artificial}};
    for (const Flag& f : flags) {
        const std::string* v = find(f.attribute);
        // Flags have no separate presence field, so an absent attribute and a listed 0 both
        // require 0.
        EXPECT_EQ(v == nullptr ? 0 : std::atoi(v->c_str()), f.value) << where << " " << f.attribute;
    }
    const std::pair<const char*, const DWARF_Block*> blocks[] = {
        {"DW_AT_location", &e.location}, {"DW_AT_frame_base", &e.frameBase},
        {"DW_AT_data_member_location", &e.dataMemberLocation}};
    for (const auto& b : blocks) {
        const std::string* v = find(b.first);
        if (v == nullptr) {
            EXPECT_EQ(nullptr, b.second->data) << where << " " << b.first;
        } else {
            expectBlock(*v, *b.second, where + " " + b.first);
        }
    }
}

// DWARF 2 form names by code, as readelf prints them.
const char* const kFormNames[] = {
    nullptr,          "DW_FORM_addr",  nullptr,         "DW_FORM_block2", "DW_FORM_block4",    "DW_FORM_data2",
    "DW_FORM_data4",  "DW_FORM_data8", "DW_FORM_string", "DW_FORM_block",  "DW_FORM_block1",    "DW_FORM_data1",
    "DW_FORM_flag",   "DW_FORM_sdata", "DW_FORM_strp",   "DW_FORM_udata",  "DW_FORM_ref_addr",  "DW_FORM_ref1",
    "DW_FORM_ref2",   "DW_FORM_ref4",  "DW_FORM_ref8",   "DW_FORM_ref_udata", "DW_FORM_indirect"};

// The declarations of the unit's table, decoded again, against readelf's.
void expectAbbreviations(const DWARF_OMR& omr, const std::vector<ListedAbbreviation>& listed) {
    const DWARF_AbbreviationTable& table = omr.abbreviations();
    ASSERT_EQ(listed.size(), table.count());
    // Codes must rise strictly from one table entry to the next, which also rules out duplicates.
    for (unsigned int i = 1; i < table.count(); ++i) {
        EXPECT_LT(static_cast<unsigned>(table.entries()[i - 1].code), static_cast<unsigned>(table.entries()[i].code));
    }
    for (const ListedAbbreviation& a : listed) {
        const std::string where = "abbreviation " + std::to_string(a.code);
        DWARF_Cursor d = table.declaration(a.code);
        // A cursor with a null end means that the table has no declaration for this code.
        ASSERT_NE(nullptr, d.end) << where;
        // Each read moves the cursor, so the order is fixed: code, tag, children byte, then
        // attribute and form pairs.
        EXPECT_EQ(a.code, d.uleb128()) << where;
        const DWARF_TAG tag = static_cast<DWARF_TAG>(d.uleb128());
        // Tags are compared only if both sides have a name for them; a code unknown to either side
        // is let through.
        if (a.tag.rfind("DW_TAG_", 0) == 0 && std::string(tagName(tag)).rfind("Unknown", 0) != 0) {
            EXPECT_EQ(a.tag, tagName(tag)) << where;
        }
        EXPECT_EQ(a.children, d.u8() != 0) << where;
        size_t pairs = 0;
        for (;;) {
            const DWARF_AT attribute = static_cast<DWARF_AT>(d.uleb128());
            const unsigned long long form = d.uleb128();
            // Tested before the closing pair is recognized, so zeros obtained by running off the
            // end can't pass for a proper end.
            ASSERT_FALSE(d.overrun) << where;
            if (attribute == 0 && form == 0) break;
            // Guards the indexing of a.pairs below when the reader sees more pairs than readelf
            // listed; the count check after the loop catches fewer.
            ASSERT_LT(pairs, a.pairs.size()) << where;
            const std::string mine = attributeName(attribute);
            if (mine.rfind("Unknown", 0) != 0 && a.pairs[pairs].first.rfind("DW_AT_", 0) == 0 &&
                mine != "DW_AT_descr_list" && mine != "DW_AT_stride") {
                EXPECT_EQ(a.pairs[pairs].first, mine) << where;
            }
            // Forms past the table's end, or at its null slots 0 and 2, have no name here and are
            // not compared.
            if (form < sizeof kFormNames / sizeof kFormNames[0] && kFormNames[form] != nullptr) {
                EXPECT_EQ(a.pairs[pairs].second, kFormNames[form]) << where;
            }
            ++pairs;
        }
        EXPECT_EQ(a.pairs.size(), pairs) << where;
    }
}

// The names that merge should give: an entry's own, else its origin's,
// else its declaration's, each merged the same way.
std::string mergedName(const std::map<unsigned long long, const ListedEntry*>& byOffset, const ListedEntry& e,
                       int depth = 0) {
    auto own = e.attributes.find("DW_AT_name");
    if (own != e.attributes.end()) return listedText(own->second);
    // Bounds the recursion, so entries that refer to each other in a circle end with an empty
    // name. The entry's own name has been tried by then, so it still counts at the last level.
    if (depth > 8) return "";
    // The order is the precedence: the specification is tried only when the abstract origin gives
    // no name.
    for (const char* link : {"DW_AT_abstract_origin", "DW_AT_specification"}) {
        auto ref = e.attributes.find(link);
        if (ref == e.attributes.end()) continue;
        auto target = byOffset.find(listedReference(ref->second));
        // The map holds a single unit's entries, so a reference that leads out of the unit is
        // skipped.
        if (target == byOffset.end()) continue;
        const std::string name = mergedName(byOffset, *target->second, depth + 1);
        if (!name.empty()) return name;
    }
    return "";
}

class ReadelfFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadelfFixture, UnitsAbbreviationsEntriesAndWalks) {
    const std::string path = fixture(GetParam());
    DwarfImage image(testing_support::readFile(path), path);
    const std::vector<ListedUnit> listed = listedUnits(path);
    const auto abbreviations = listedAbbreviations(path);
    ASSERT_FALSE(listed.empty());
    // Listed units and reader spans are paired by index from here on, so the counts must agree
    // first.
    ASSERT_EQ(listed.size(), image.spans().size());
    size_t entriesSeen = 0;
    for (size_t u = 0; u < listed.size(); ++u) {
        const ListedUnit& lu = listed[u];
        SCOPED_TRACE("unit at 0x" + hex(lu.offset));
        EXPECT_EQ(lu.offset, image.spans()[u].offset);
        // Each call makes a new reader that the image owns and deletes in its destructor; it must
        // not be deleted here.
        DWARF_OMR* omr = image.unit(u);
        ASSERT_NE(nullptr, omr);
        EXPECT_EQ(lu.version, omr->version());
        EXPECT_EQ(lu.length, omr->unitLength());
        EXPECT_EQ(lu.pointerSize * 8, omr->addressBits());
        EXPECT_EQ(lu.pointerSize == 8, omr->__is_64_bit());
        // For other versions the header fields are still readable, but the reader must offer no
        // entries and no abbreviations.
        if (lu.version != 2) {
            EXPECT_EQ(nullptr, omr->firstEntry());
            EXPECT_EQ(0u, omr->abbreviations().count());
            continue;
        }
        ASSERT_EQ(1u, abbreviations.count(lu.abbrevOffset));
        expectAbbreviations(*omr, abbreviations.at(lu.abbrevOffset));

        // Linear read, as readelf reads.
        DWARF_Cursor cursor = omr->cursorAt(rootOf(*omr));
        int depth = 0;
        size_t i = 0;
        std::vector<std::pair<unsigned long long, int>> listedTree;
        std::map<unsigned long long, const ListedEntry*> byOffset;
        for (const ListedEntry& le : lu.entries) {
            // The pointers lead into lu.entries, which stays unchanged for the whole test. Null
            // entries go into this map but not into listedTree, because the walk doesn't report
            // them.
            byOffset[le.offset] = &le;
            if (le.code != 0) listedTree.emplace_back(le.offset, le.depth);
        }
        while (!cursor.atEnd()) {
            // Stops the test if the reader finds more entries than are listed, before lu.entries
            // is indexed out of range.
            ASSERT_LT(i, lu.entries.size());
            const ListedEntry& le = lu.entries[i];
            DWARF_Entry e(*omr);
            // Saved first because gather moves the cursor past the entry.
            const DebugInfo* start = cursor.pos;
            const int got = e.gather(cursor);
            EXPECT_FALSE(e.broken()) << hex(le.offset);
            EXPECT_EQ(le.offset, infoOffset(*omr, start));
            // Compared before depth changes, so a null entry counts at the level it closes: root
            // 0, child 1, closing null 1, and only then back to 0.
            EXPECT_EQ(le.depth, depth) << hex(le.offset);
            EXPECT_EQ(le.code != 0, got == 1) << hex(le.offset);
            if (got == 1) {
                EXPECT_EQ(le.tag, tagName(static_cast<DWARF_TAG>(e.tag))) << hex(le.offset);
                expectAttributes(*omr, e, le);
                // The next sibling: the next listed entry of the same depth.
                if (depth > 0) {
                    // Skips the deeper entries, that is, the whole subtree. A null entry at the
                    // same depth also ends the search, so the last child's next sibling is the
                    // closing null entry and not a null pointer. The root is left out because
                    // nothing at depth 0 closes its level.
                    size_t j = i + 1;
                    while (j < lu.entries.size() && lu.entries[j].depth > depth) ++j;
                    ASSERT_LT(j, lu.entries.size());
                    ASSERT_EQ(depth, lu.entries[j].depth);
                    const DebugInfo* next = e.nextSibling();
                    ASSERT_NE(nullptr, next) << hex(le.offset);
                    EXPECT_EQ(lu.entries[j].offset, infoOffset(*omr, next)) << hex(le.offset);
                }
                if (e.hasChildren) ++depth;
            } else {
                // A null entry is just its zero code, one byte long, and closes the current list
                // of children.
                EXPECT_EQ(1u, e.length);
                EXPECT_EQ(nullptr, e.nextSibling());
                --depth;
            }
            ++i;
        }
        EXPECT_EQ(lu.entries.size(), i);
        entriesSeen += i;

        // The walk along siblings and into children, from the root.
        std::vector<std::pair<unsigned long long, int>> walked;
        // A stack of entries with their depths. The sibling is pushed before the child, so the
        // child is popped first and the walk keeps the listing's order: a root with children A and
        // B, where A has child A1, gives root, A, A1, B.
        std::vector<std::pair<const DebugInfo*, int>> pending{{rootOf(*omr), 0}};
        while (!pending.empty()) {
            const std::pair<const DebugInfo*, int> next = pending.back();
            pending.pop_back();
            if (next.first == nullptr) continue;
            DWARF_Entry e(*omr);
            // A result of 0 here is the null entry that ends a chain of siblings, so nothing more
            // is pushed for it.
            if (e.gatherAt(next.first) == 0) continue;
            walked.emplace_back(infoOffset(*omr, next.first), next.second);
            // The root's sibling is not followed, which keeps the walk inside this unit.
            if (next.second > 0) pending.emplace_back(e.nextSibling(), next.second);
            if (e.hasChildren) pending.emplace_back(e.firstChild(), next.second + 1);
        }
        ASSERT_EQ(listedTree.size(), walked.size());
        for (size_t k = 0; k < walked.size(); ++k) {
            EXPECT_EQ(listedTree[k].first, walked[k].first) << k;
            EXPECT_EQ(listedTree[k].second, walked[k].second) << hex(walked[k].first);
        }

        // Merged names along origins and declaration references.
        for (const ListedEntry& le : lu.entries) {
            if (le.attributes.count("DW_AT_specification") == 0 && le.attributes.count("DW_AT_abstract_origin") == 0)
                continue;
            DWARF_Entry e(*omr);
            // Turns the listed section offset into a pointer: subtracting the unit's offset gives
            // the distance from unitStart.
            ASSERT_EQ(1, e.gatherAt(omr->unitStart() + (le.offset - omr->unitOffset())));
            e.merge();
            const std::string expected = mergedName(byOffset, le);
            // After merging, hasName must also cover a name taken over from a referenced entry,
            // and stay 0 if no entry along the links has one.
            EXPECT_EQ(!expected.empty(), e.hasName != 0) << hex(le.offset);
            if (!expected.empty()) {
                EXPECT_EQ(expected, e.name) << hex(le.offset);
            }
        }
    }
    // Keeps the test from passing without having compared a single entry, as it would if every
    // unit were skipped for its version.
    EXPECT_GT(entriesSeen, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadelfFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "dwarf_deep.o" becomes "dwarf_deep_o". Fixture names must
                             // stay distinct after the replacement.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

}  // namespace
