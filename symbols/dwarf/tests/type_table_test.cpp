// The DWARF type table: compiled fixtures whose sizes, member offsets,
// bit-field positions and enumerator values must equal what the same source
// printed when run under qemu, and hand-made units for the edge cases.
#include "symbols/dwarf/dwarf_omr_type_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/dwarf/tests/tree_image.h"
#include "testing/test_trace.h"

namespace {

using namespace tree_test;

// Set during static initialization, before a test body can run, and overwriting a value already in
// the environment. The bool is there so that the call happens at namespace scope; its value is not
// read.
[[maybe_unused]] const bool kNoBackgroundReading = setenv("VXR_DBG_BACKGROUND_READ", "no", 1) == 0;

// The file object is made on the first call and then shared by the tests that look at trace text.
// They put a TraceMark on it and read what was written since the mark, so text from an earlier
// test does not count.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-type-trace", "RDR");
    return file;
}

// Primitive types carry a null table in their index, so they answer null here, as does an index of
// another unit's table. Callers must therefore take null to mean a primitive, a foreign index or
// an entry without a record, and check it before reading NodeType.
const TYPE_ENTRY* recordAt(DWARF_OMRtypeTable& table, const _TYPE_INDEX& t) {
    if (t.table != &table) return nullptr;
    RDR_Debug_Type* type = table.get_type(t.code);
    return type != nullptr ? type->type_entry() : nullptr;
}

// The record behind aliases (typedefs, qualifiers), at most 16 of them.
const TYPE_ENTRY* throughAliases(DWARF_OMRtypeTable& table, _TYPE_INDEX t) {
    // Base types also have TE_USERDEF records, which point at a primitive, so a variable of type
    // int ends as null here and not as a record. The bound of 16 ends the walk on typedefs that
    // name each other; a longer chain returns the alias reached at that point.
    const TYPE_ENTRY* e = recordAt(table, t);
    for (int i = 0; i < 16 && e != nullptr && e->NodeType == TE_USERDEF; ++i) e = recordAt(table, e->userdef.type);
    return e;
}

// Writes a member in the oracle's form: byte offset, bit position, width. A bit-field is
// recognised by its type being a TE_BITSTRING record, and other members get two dashes, so "member
// s bits 6 3 5" is five bits wide at bit 3 of byte 6.
std::string memberLine(DWARF_OMRtypeTable& table, const std::string& var, const char* name, unsigned int offset,
                       const _TYPE_INDEX& type) {
    std::ostringstream out;
    out << "member " << var << " " << name << " ";
    const TYPE_ENTRY* t = recordAt(table, type);
    if (t != nullptr && t->NodeType == TE_BITSTRING)
        out << offset << " " << unsigned(t->bitstring.offset) << " " << t->bitstring.numBits.low;
    else
        out << offset << " - -";
    return out.str();
}

// What the table answers for the unit's variables, in the oracle's lines;
// kinds counts the node types of the variables' records.
std::set<std::string> describe(DWARF_OMR& omr, std::map<std::string, unsigned int>& kinds) {
    // A set makes the comparison independent of the order in which the unit and the program list
    // their variables.
    std::set<std::string> lines;
    DWARF_OMRtypeTable& table = omr.typeTable();
    // The mutex is held until the function returns, since reading the table can build records on
    // demand. The tests that query a table directly take the same lock first.
    CUL_Section_Hold lock(omr.getModuleMutex());
    const DebugInfo* p = omr.firstEntry();
    // Goes from sibling to sibling and does not descend, so variables inside functions or
    // namespaces are not described. An entry that cannot be gathered ends the walk, and the lines
    // collected so far are returned.
    while (p != nullptr) {
        DWARF_Entry entry(omr);
        if (entry.gatherAt(p) == 0) break;
        const DebugInfo* next = entry.nextSibling();
        if (entry.tag == DW_TAG_variable && entry.name != nullptr && entry.hasType) {
            const std::string var = entry.name;
            // A type's index in the table is the unit offset of its entry, which is what
            // entry.type holds, so the two need no mapping.
            const _TYPE_INDEX type(&table, static_cast<unsigned int>(entry.type));
            // The size is asked for the declared type, before aliases are followed, so the table's
            // own handling of typedefs and qualifiers is part of what is compared.
            lines.insert("var " + var + " " + std::to_string(table.get_type_size(type)));
            const TYPE_ENTRY* e = throughAliases(table, type);
            // Variables of primitive type leave no entry in kinds, because throughAliases gives
            // null for them. Class flags go under the key "name.flags", and functions and static
            // members under "name::member".
            if (e != nullptr) kinds[var] = e->NodeType;
            if (e != nullptr && e->NodeType == TE_CLASS) kinds[var + ".flags"] = e->classType.flags;
            if (e != nullptr && e->NodeType == TE_CLASS) {
                const TYPE_ENTRY* list = recordAt(table, e->classType.itemList);
                // A class without an item list record gives a null first cell, so the loop is
                // skipped and the variable has just its size line.
                for (const _TN_TYPELIST* c = list != nullptr ? list->list.first.types : nullptr; c; c = c->next) {
                    const TYPE_ENTRY* item = recordAt(table, c->type);
                    if (item != nullptr && item->NodeType == TE_BASECLASS) {
                        const TYPE_ENTRY* base = throughAliases(table, item->baseclass.type);
                        std::string line = "base " + var + " " + (base != nullptr ? base->classType.name : "?") + " ";
                        // With kOffsetExpression set the base has no constant offset, as happens
                        // for virtual bases, so a dash is written in place of the number.
                        if (item->baseclass.flags & TNbaseclass::kOffsetExpression)
                            line += "-";
                        else
                            line += std::to_string(item->baseclass.offset.low);
                        lines.insert(line);
                    }
                    if (item != nullptr && item->NodeType == TE_MEMBERFUNCTION) {
                        // Its flags, and 0x100 when its procedure record is there.
                        const TYPE_ENTRY* proc = recordAt(table, item->memberfunction.fcnInfo);
                        // The 0x100 bit is added by this test and is not one of the record's
                        // flags. It lets one number show both facts: a const function with its
                        // procedure record reads 0x100 | kConst.
                        kinds[var + "::" + item->memberfunction.name] =
                            item->memberfunction.flags | (proc != nullptr && proc->NodeType == TE_PROCEDURE ? 0x100 : 0);
                    }
                    // Base classes and member functions were dealt with above and leave here
                    // together with missing records, so the code below may read classmember.
                    if (item == nullptr || item->NodeType != TE_CLASSMEMBER) continue;
                    // A static member has no offset within the object, so it gets no member line;
                    // its flags are kept in kinds for the caller to check.
                    if (item->classmember.flags & TNclassmember::kStatic) {
                        kinds[var + "::" + item->classmember.name] = item->classmember.flags;
                        continue;
                    }
                    lines.insert(memberLine(table, var, item->classmember.name, item->classmember.offset.low,
                                            item->classmember.type));
                }
            } else if (e != nullptr && e->NodeType == TE_STRUCTURE) {
                // A TE_STRUCTURE keeps member types and member names, with their offsets, in two
                // separate lists. The nth cell of one belongs to the nth cell of the other, so
                // they are walked in step.
                const TYPE_ENTRY* types = recordAt(table, e->structure.typeList);
                const TYPE_ENTRY* names = recordAt(table, e->structure.nameList);
                const _TN_TYPELIST* t = types != nullptr ? types->list.first.types : nullptr;
                const _TN_NAMELIST* n = names != nullptr ? names->list.first.names : nullptr;
                for (; t != nullptr && n != nullptr; t = t->next, n = n->next)
                    lines.insert(memberLine(table, var, n->name, n->offset.low, t->type));
                // The loop stops at the shorter list. Both pointers must be null by then, or a
                // type or name was left without its partner.
                EXPECT_EQ(t == nullptr, n == nullptr) << var << ": type and name lists of one length";
            } else if (e != nullptr && e->NodeType == TE_ENUM) {
                const TYPE_ENTRY* list = recordAt(table, e->enumType.ndxList);
                for (const _TN_INDEXLIST* c = list != nullptr ? list->list.first.indexes : nullptr; c; c = c->next) {
                    // Joins the two 32-bit halves into a signed 64-bit value. With a high half of
                    // 0xFFFFFFFF and a low half of 0xFFFFFFFB the line shows -5; the low half
                    // alone would show 4294967291.
                    const long long v = static_cast<long long>(
                        (static_cast<unsigned long long>(c->valueHigh) << 32) | c->value.low);
                    lines.insert("enum " + var + " " + c->name + " " + std::to_string(v));
                }
            }
        }
        // A sibling that does not lie further on in the section ends the walk, so a reference
        // pointing backwards cannot make it loop forever.
        if (next == nullptr || next <= p) break;
        p = next;
    }
    return lines;
}

// Reads the lines recorded from the program's own run. Blank lines are dropped and repeated lines
// collapse, matching the set that describe builds.
std::set<std::string> oracle(const std::string& path) {
    std::set<std::string> lines;
    std::istringstream in(testing_support::readFile(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

// Puts the sorted lines into one text, so that a failed EXPECT_EQ shows a line-by-line difference
// instead of two long sets.
std::string join(const std::set<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The unit of the fixture's own source among the static program's units.
DWARF_OMR* layoutUnit(dwarf_test::DwarfImage& image) {
    // A static program also holds the units of the libraries linked into it, so the unit is found
    // by its source name. A unit that cannot be opened is treated as having an empty name, which
    // matches neither source, and null is returned when no unit matches.
    for (size_t i = 0; i < image.spans().size(); ++i) {
        DWARF_OMR* omr = image.unit(i);
        const std::string name = omr != nullptr ? omr->unitNameText() : "";
        if (name.find("type_layout.c") != std::string::npos || name.find("class_layout.cpp") != std::string::npos)
            return omr;
    }
    return nullptr;
}

// For each fixture, describe turns the table's records into lines and these are compared with the
// ".layout" file beside the executable. The kinds map then covers what the printed lines cannot
// show, namely which node type was chosen and which flags were set.
TEST(DwarfTypeTable, CompiledTypesMatchWhatTheProgramPrints) {
    const struct {
        const char* fixture;
        unsigned int recordKind;  // of structures and unions
    } cases[] = {
        {"dwarf_layout_c89_32", TE_CLASS},
        {"dwarf_layout_c99_32", TE_CLASS},
        {"dwarf_layout_c89_64", TE_CLASS},
        {"dwarf_layout_c99_64", TE_CLASS},
        {"dwarf_layout_cxx_32", TE_CLASS},
        {"dwarf_layout_cxx_64", TE_CLASS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = dwarf_test::fixture(c.fixture);
        const std::set<std::string> expected = oracle(path + ".layout");
        const bool cxx = std::string(c.fixture).find("cxx") != std::string::npos;
        // An empty oracle would also empty the set of printed variables, and then all the table's
        // lines would be filtered out and the two sides would match. The minimum count rules that
        // out.
        ASSERT_GT(expected.size(), cxx ? 10u : 40u);
        dwarf_test::DwarfImage image(testing_support::readFile(path), path);
        DWARF_OMR* omr = layoutUnit(image);
        ASSERT_NE(omr, nullptr);
        std::map<std::string, unsigned int> kinds;
        std::set<std::string> got = describe(*omr, kinds);
        // Only the variables the program prints.
        std::set<std::string> printed;
        // The second word of an oracle line is the variable, whatever the first word is: in
        // "member v_record x 4 - -" it is v_record.
        for (const auto& l : expected) {
            std::istringstream w(l);
            std::string kind, var;
            w >> kind >> var;
            printed.insert(var);
        }
        // The filter works on whole variables. A line about a printed variable stays even if the
        // oracle lacks that line, so a surplus member or a wrong offset still shows as a
        // difference.
        for (auto it = got.begin(); it != got.end();) {
            std::istringstream w(*it);
            std::string kind, var;
            w >> kind >> var;
            // erase returns the iterator after the removed line, so the loop goes on without
            // touching an invalid one.
            it = printed.count(var) ? std::next(it) : got.erase(it);
        }
        EXPECT_EQ(join(expected), join(got));
        if (cxx) {
            EXPECT_EQ(kinds["v_derived"], c.recordKind);
            // Equality, not a bit test: the getter must have its procedure record, be const and
            // carry no other flag.
            EXPECT_EQ(kinds["v_derived::get"], 0x100u | TNmemberfunction::kConst);
            EXPECT_EQ(kinds["v_derived::count"], unsigned(TNclassmember::kStatic));
            EXPECT_EQ(kinds["v_derived.flags"], unsigned(TNclass::kStruct));
            continue;
        }
        EXPECT_EQ(kinds["v_record"], c.recordKind);
        EXPECT_EQ(kinds["v_number"], c.recordKind);
        if (c.recordKind == TE_CLASS) {
            // A C structure is marked as one; a union is not.
            EXPECT_EQ(kinds["v_record.flags"], unsigned(TNclass::kStruct));
            // Reading a missing key from the map also gives 0. The check of v_number's node type
            // above is what shows that its flags were recorded at all.
            EXPECT_EQ(kinds["v_number.flags"], 0u);
        }
        EXPECT_EQ(kinds["v_colour"], unsigned(TE_ENUM));
    }
}

// One entry of readelf's listing: where it is, its depth, its tag and its
// attributes by name (the value text after the colon).
struct ListedEntry {
    // Offset in the whole debug section, not in the unit; callers subtract the unit's offset to
    // get a type index.
    unsigned long long offset;
    int depth;
    std::string tag;
    std::map<std::string, std::string> attributes;
    bool has(const char* a) const { return attributes.count(a) != 0; }
    // A string held elsewhere is listed as "(indirect string, offset: 0x1f): Plain", and the text
    // after the last "): " is the name, here "Plain". A name stored in the entry is returned as it
    // stands, and an entry without a name gives an empty string.
    std::string name() const {
        auto it = attributes.find("DW_AT_name");
        if (it == attributes.end()) return "";
        const std::string& v = it->second;
        const size_t at = v.rfind("): ");
        return v.rfind("(indirect", 0) == 0 && at != std::string::npos ? v.substr(at + 3) : v;
    }
    // Skips the opening "<" and lets strtoull stop at the closing ">", so "<0x2d>" gives 0x2d. An
    // absent attribute makes at() throw, so the caller must know that the entry has it.
    unsigned long long reference(const char* a) const {
        return std::strtoull(attributes.at(a).c_str() + 1, nullptr, 16);  // "<0x...>"
    }
};

// The entries of the unit of readelf's listing whose name holds source, and
// that unit's offset.
std::vector<ListedEntry> listedUnit(const std::string& listing, const std::string& source,
                                    unsigned long long& unitOffset) {
    // The whole listing is parsed into all first and the wanted unit is cut out afterwards, since
    // a unit's name is known only after its root entry's attribute lines have been read.
    std::vector<ListedEntry> all, unit;
    std::vector<unsigned long long> unitOffsets;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        unsigned long long offset;
        int depth, n;
        // The scan format reads at most 63 characters, which leaves room for the terminating null.
        char tag[64];
        const size_t unitAt = line.find("Compilation Unit @ offset ");
        // 26 is the length of the searched text, so the number begins right after it.
        if (unitAt != std::string::npos) {
            // readelf writes the first unit's offset as "0", the others as "0x…".
            unitOffsets.push_back(std::strtoull(line.c_str() + unitAt + 26, nullptr, 16));
        } else if (std::sscanf(line.c_str(), " <%d><%llx>: Abbrev Number: %d (%63[^)])", &depth, &offset, &n, tag) == 4) {
            // A line gets here when all four fields were converted. The null entries that close a
            // list have abbreviation number 0 and no tag in parentheses, so they convert three
            // fields and are not stored.
            all.push_back({offset, depth, tag, {}});
        } else if (!all.empty() && line.find("DW_AT_") != std::string::npos) {
            // An attribute line belongs to the last entry stored. The colon is searched from the
            // attribute's name onwards, so that nothing before the name can be taken for the
            // separator.
            const size_t at = line.find("DW_AT_");
            const size_t colon = line.find(':', at);
            std::string name = line.substr(at, line.find_first_of(" :", at) - at);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            // When the value is empty or all blanks the search gives npos, and erase then clears
            // the whole string.
            value.erase(0, value.find_first_not_of(' '));
            all.back().attributes[name] = value;
        }
    }
    // Stays 0 when no unit matches, which is also the valid offset of the first unit. Callers must
    // therefore judge success by the size of the returned list.
    unitOffset = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].depth != 0) continue;
        const bool ours = all[i].name().find(source) != std::string::npos;
        if (ours) {
            // A unit's root entry comes after its header, so the last header offset below the
            // root's offset is that of its own unit. With headers at 0 and 0x1b4 and a root at
            // 0x1bf, 0x1b4 is chosen.
            for (unsigned long long o : unitOffsets)
                if (o < all[i].offset) unitOffset = o;
            // Takes the root and what follows it up to the next entry of depth 0, which is the
            // root of the next unit.
            for (size_t j = i; j < all.size() && (j == i || all[j].depth != 0); ++j) unit.push_back(all[j]);
            break;
        }
    }
    return unit;
}

// An unknown value becomes "?" and not a failure here, so it shows up in the compared text beside
// the item it belongs to.
const char* protectionText(unsigned int prot) {
    return prot == TE_PUBLIC ? "public" : prot == TE_PROTECTED ? "protected" : prot == TE_PRIVATE ? "private" : "?";
}

// The access a fixture name gives: members are named "public_...",
// "protected_..." or "private_...", base classes Pub, Prot or Priv with a
// leading V for a virtual one.
std::string namedAccess(const std::string& name) {
    // Calling rfind with position 0 tests for a prefix. "VProt" loses its V and gives "protected",
    // while "public_v" has no leading V and is matched by its prefix.
    std::string n = name.rfind("V", 0) == 0 ? name.substr(1) : name;
    if (n.rfind("public_", 0) == 0 || n == "Pub") return "public";
    if (n.rfind("protected_", 0) == 0 || n == "Prot") return "protected";
    if (n.rfind("private_", 0) == 0 || n == "Priv") return "private";
    return "?";
}

// These are DWARF's accessibility codes. atoi reads the leading digits and ignores any text after
// them; a value without a number gives 0 and so "?".
std::string listedAccess(const std::string& value) {
    switch (std::atoi(value.c_str())) {
        case 1: return "public";
        case 2: return "protected";
        case 3: return "private";
    }
    return "?";
}

// Access, virtual bases and the struct tag of real classes, as readelf lists
// their entries and as the source names them; typedefs and qualifiers of
// void have records, pointers to members still none.
TEST(DwarfTypeTable, AccessVirtualBasesAndStructTagsOfCompiledClasses) {
    for (const char* f : {"dwarf_access_32", "dwarf_access_64"}) {
        SCOPED_TRACE(f);
        const std::string path = dwarf_test::fixture(f);
        unsigned long long unitOffset = 0;
        // The test has two independent references, readelf's listing and the access spelled in the
        // fixture's names. They are checked against each other while the expected text is built,
        // and the table's records are then compared with that text.
        const std::vector<ListedEntry> listed = listedUnit(testing_support::readFile(path + ".info"),
                                                           "class_access.cpp", unitOffset);
        ASSERT_GT(listed.size(), 50u);
        // Maps an entry's section offset to its place in listed, so that references such as
        // DW_AT_type can be followed.
        std::map<unsigned long long, size_t> at;
        for (size_t i = 0; i < listed.size(); ++i) at[listed[i].offset] = i;

        dwarf_test::DwarfImage image(testing_support::readFile(path), path);
        DWARF_OMR* omr = nullptr;
        // The unit is matched by its offset, so the listing and the table are sure to describe the
        // same unit.
        for (size_t i = 0; i < image.spans().size() && omr == nullptr; ++i)
            if (image.spans()[i].offset == unitOffset) omr = image.unit(i);
        ASSERT_NE(omr, nullptr);
        DWARF_OMRtypeTable& table = omr->typeTable();
        CUL_Section_Hold lock(omr->getModuleMutex());
        // Turns a section offset from the listing into a type index: an entry at 0x1e1 in a unit
        // at 0x1b4 has index 0x2d.
        auto index = [&](unsigned long long offset) { return static_cast<unsigned int>(offset - unitOffset); };

        // The children of the entry at i, one level down.
        auto children = [&](size_t i) {
            // The entries are in tree order, so the descendants of i are the run of deeper entries
            // right after it. Those more than one level down are passed over.
            std::vector<size_t> out;
            for (size_t j = i + 1; j < listed.size() && listed[j].depth > listed[i].depth; ++j)
                if (listed[j].depth == listed[i].depth + 1) out.push_back(j);
            return out;
        };
        // Count how often each way of deciding access was met, so that the checks after the loop
        // can show that the fixture still exercises them.
        unsigned int explicitAccess = 0, defaultedClassMember = 0, defaultedBase = 0, nestedVoid = 0;
        for (const char* className : {"Plain", "Closed", "Either"}) {
            SCOPED_TRACE(className);
            // The size of the list stands for "not found". Forward declarations are skipped
            // because they have no members to compare.
            size_t ci = listed.size();
            for (size_t i = 0; i < listed.size(); ++i)
                if (listed[i].depth == 1 && listed[i].name() == className && !listed[i].has("DW_AT_declaration"))
                    ci = i;
            ASSERT_LT(ci, listed.size());
            const ListedEntry& c = listed[ci];

            // What the source and readelf say, item by item.
            std::string expected;
            // Adds one expected line, with the access taken from the item's name. Where readelf
            // lists an accessibility it must agree with the name; where it lists none, the table
            // has to find the same answer from its defaults.
            auto expectItem = [&](const std::string& kind, const ListedEntry& e, const std::string& name) {
                const std::string access = namedAccess(name);
                if (e.has("DW_AT_accessibility")) {
                    EXPECT_EQ(listedAccess(e.attributes.at("DW_AT_accessibility")), access) << name;
                    ++explicitAccess;
                } else if (kind == "base") {
                    ++defaultedBase;
                } else if (c.tag == "DW_TAG_class_type") {
                    ++defaultedClassMember;
                }
                expected += kind + " " + name + " " + access;
                if (kind == "base") {
                    // For bases the leading V of the name and the presence of DW_AT_virtuality
                    // must go together.
                    EXPECT_EQ(e.has("DW_AT_virtuality"), name[0] == 'V') << name;
                    expected += name[0] == 'V' ? " virtual" : "";
                }
                expected += "\n";
            };
            for (size_t k : children(ci)) {
                const ListedEntry& e = listed[k];
                // Items the compiler made itself have no counterpart in the source. The text built
                // from the table is not filtered in this way, so a record made for one of them
                // would show as a difference.
                if (e.has("DW_AT_artificial")) continue;
                if (e.tag == "DW_TAG_member" && e.name().empty()) {
                    // An anonymous union: its members at its access.
                    const size_t u = at.at(e.reference("DW_AT_type"));
                    for (size_t m : children(u)) {
                        expected += "member " + listed[m].name() + " " + namedAccess(listed[m].name()) + "\n";
                        // The members of an anonymous union are named after the access of the
                        // unnamed member that holds them. When that has no accessibility listed,
                        // public is expected.
                        EXPECT_EQ(namedAccess(listed[m].name()),
                                  e.has("DW_AT_accessibility") ? listedAccess(e.attributes.at("DW_AT_accessibility"))
                                                               : std::string("public"));
                    }
                } else if (e.tag == "DW_TAG_member" || e.tag == "DW_TAG_variable") {
                    // Static members may be listed under either tag, and both kinds end up as
                    // member lines.
                    expectItem("member", e, e.name());
                } else if (e.tag == "DW_TAG_inheritance") {
                    // An inheritance entry has no name of its own, so the name comes from the
                    // class it refers to.
                    expectItem("base", e, listed[at.at(e.reference("DW_AT_type"))].name());
                } else if (e.tag == "DW_TAG_subprogram") {
                    expectItem("function", e, e.name());
                } else if (e.name().empty()) {
                    // An unnamed nested type has no name to read the access from, so its line
                    // leaves the access out; the table's side writes the same text for it.
                    expected += "def -\n";
                } else {
                    expectItem("def", e, e.name());
                }
            }

            // What the table built.
            const TYPE_ENTRY* record = recordAt(table, _TYPE_INDEX(&table, index(c.offset)));
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->NodeType, unsigned(TE_CLASS));
            EXPECT_EQ((record->classType.flags & TNclass::kStruct) != 0, c.tag == "DW_TAG_structure_type");
            std::string got;
            const TYPE_ENTRY* list = recordAt(table, record->classType.itemList);
            ASSERT_NE(list, nullptr);
            // Lines are appended in list order, so the comparison also demands that the table
            // keeps the items in the order of the unit's entries.
            for (const _TN_TYPELIST* cell = list->list.first.types; cell != nullptr; cell = cell->next) {
                const TYPE_ENTRY* item = recordAt(table, cell->type);
                ASSERT_NE(item, nullptr);
                switch (item->NodeType) {
                    case TE_CLASSMEMBER:
                        got += std::string("member ") + item->classmember.name + " " +
                               protectionText(item->classmember.prot) + "\n";
                        break;
                    case TE_BASECLASS: {
                        // The base is looked up through aliases, so that a base reached by a
                        // typedef still shows its class name.
                        const TYPE_ENTRY* base = throughAliases(table, item->baseclass.type);
                        got += std::string("base ") + (base != nullptr ? base->classType.name : "?") + " " +
                               protectionText(item->baseclass.prot) +
                               ((item->baseclass.flags & TNbaseclass::kVirtual) != 0 ? " virtual" : "") + "\n";
                        // A virtual base keeps its location expression.
                        EXPECT_EQ((item->baseclass.flags & TNbaseclass::kVirtual) != 0,
                                  (item->baseclass.flags & TNbaseclass::kOffsetExpression) != 0);
                        break;
                    }
                    case TE_MEMBERFUNCTION:
                        got += std::string("function ") + item->memberfunction.name + " " +
                               protectionText(item->memberfunction.prot) + "\n";
                        break;
                    case TE_CLASSDEF:
                        if (item->classdef.name != nullptr && std::string(item->classdef.name) == "public_v") {
                            EXPECT_EQ(item->classdef.type.table, nullptr);  // a typedef of void
                            EXPECT_EQ(item->classdef.type.code, unsigned(TE_Primitive::VOID));
                            ++nestedVoid;
                        }
                        got += item->classdef.name == nullptr || item->classdef.name[0] == '\0' ? std::string("def -\n")
                                                          : std::string("def ") + item->classdef.name + " " +
                                                                protectionText(item->classdef.prot) + "\n";
                        break;
                    default:
                        // An unexpected node type is written as its number, which makes the
                        // comparison fail and names the culprit.
                        got += "node " + std::to_string(item->NodeType) + "\n";
                }
            }
            EXPECT_EQ(expected, got);
        }
        // Both of the compiler's defaults are met: an unmarked member of a
        // class is public, an unmarked base private.
        EXPECT_GT(explicitAccess, 10u);
        EXPECT_GT(defaultedClassMember, 0u);
        EXPECT_GT(defaultedBase, 0u);
        // Seen once over all three classes, which shows that the typedef branch above really ran.
        EXPECT_EQ(nestedVoid, 1u);

        // Every type entry has a record; a typedef or qualifier without a
        // type is one of void; a pointer to a member has none.
        testing_support::TraceMark mark(trace());
        unsigned int ofVoid = 0, memberPointers = 0;
        bool lockType = false;
        for (const ListedEntry& e : listed) {
            const bool alias = e.tag == "DW_TAG_typedef" || e.tag == "DW_TAG_const_type" ||
                               e.tag == "DW_TAG_volatile_type";
            const bool type = alias || e.tag == "DW_TAG_pointer_type" || e.tag == "DW_TAG_reference_type" ||
                              e.tag == "DW_TAG_base_type" || e.tag == "DW_TAG_structure_type" ||
                              e.tag == "DW_TAG_class_type" || e.tag == "DW_TAG_union_type" ||
                              e.tag == "DW_TAG_enumeration_type" || e.tag == "DW_TAG_array_type" ||
                              e.tag == "DW_TAG_subroutine_type";
            // The lookup comes before the tag is looked at, so entries that are not types go
            // through the table too. Their answer is ignored, but what they trace counts in the
            // checks below.
            const TYPE_ENTRY* record = recordAt(table, _TYPE_INDEX(&table, index(e.offset)));
            if (e.tag == "DW_TAG_ptr_to_member_type") {
                EXPECT_EQ(record, nullptr);
                ++memberPointers;
                continue;
            }
            if (!type) continue;
            EXPECT_NE(record, nullptr) << e.tag << " at 0x" << std::hex << e.offset;
            // From here on there are just typedefs and qualifiers without DW_AT_type.
            if (record == nullptr || !alias || e.has("DW_AT_type")) continue;
            EXPECT_EQ(record->NodeType, unsigned(TE_USERDEF));
            EXPECT_EQ(record->userdef.type.table, nullptr);
            EXPECT_EQ(record->userdef.type.code, unsigned(TE_Primitive::VOID));
            // A qualifier has no name in the listing, so its record must have an empty name and
            // not a null one.
            EXPECT_EQ(std::string(record->userdef.name), e.name());
            EXPECT_EQ(table.get_type_size(_TYPE_INDEX(&table, index(e.offset))), 0u);
            lockType = lockType || e.name() == "_IO_lock_t";
            ++ofVoid;
        }
        EXPECT_TRUE(lockType);
        EXPECT_GE(ofVoid, 4u);  // nothing_t, _IO_lock_t, const void, volatile void
        EXPECT_EQ(memberPointers, 2u);
        EXPECT_NE(mark.since().find("does not generate a type"), std::string::npos);
        EXPECT_EQ(mark.since().find("No type found"), std::string::npos);
    }
}

// A static member's declaration has no linkage name of its own (GCC's
// DWARF 2 puts it on the definition that refers back to the member): the
// member takes the definition's, as readelf lists it,
// also through a namespace; one defined nowhere keeps its plain name.
TEST(DwarfTypeTable, StaticMembersTakeTheirDefinitionsLinkageNames) {
    for (const char* f : {"dwarf_access_32", "dwarf_access_64"}) {
        SCOPED_TRACE(f);
        const std::string path = dwarf_test::fixture(f);
        // The setup is that of the access test: the listing gives the unit's offset, and the
        // image's unit with that offset supplies the table.
        unsigned long long unitOffset = 0;
        const std::vector<ListedEntry> listed = listedUnit(testing_support::readFile(path + ".info"),
                                                           "class_access.cpp", unitOffset);
        ASSERT_GT(listed.size(), 50u);
        std::map<unsigned long long, size_t> at;
        for (size_t i = 0; i < listed.size(); ++i) at[listed[i].offset] = i;

        dwarf_test::DwarfImage image(testing_support::readFile(path), path);
        DWARF_OMR* omr = nullptr;
        for (size_t i = 0; i < image.spans().size() && omr == nullptr; ++i)
            if (image.spans()[i].offset == unitOffset) omr = image.unit(i);
        ASSERT_NE(omr, nullptr);
        DWARF_OMRtypeTable& table = omr->typeTable();
        CUL_Section_Hold lock(omr->getModuleMutex());
        // Does for any string attribute what ListedEntry::name does for the name, so that an
        // indirect linkage name is reduced to its text.
        auto listedText = [](const std::string& v) {
            const size_t colon = v.rfind("): ");
            return v.rfind("(indirect", 0) == 0 && colon != std::string::npos ? v.substr(colon + 3) : v;
        };
        // The static member of the class holding the listed member at m.
        auto memberRecord = [&](size_t m) -> const TYPE_ENTRY* {
            // Walks back to the nearest entry that is less deep, which in tree order is the
            // parent. A parent without a class record gives null, and the caller's assertion
            // reports it.
            size_t c = m;
            while (c > 0 && listed[c].depth >= listed[m].depth) --c;
            const TYPE_ENTRY* record =
                recordAt(table, _TYPE_INDEX(&table, static_cast<unsigned int>(listed[c].offset - unitOffset)));
            if (record == nullptr || record->NodeType != TE_CLASS) return nullptr;
            const TYPE_ENTRY* list = recordAt(table, record->classType.itemList);
            for (const _TN_TYPELIST* cell = list != nullptr ? list->list.first.types : nullptr; cell != nullptr;
                 cell = cell->next) {
                const TYPE_ENTRY* item = recordAt(table, cell->type);
                if (item != nullptr && item->NodeType == TE_CLASSMEMBER && item->classmember.name == listed[m].name())
                    return item;
            }
            return nullptr;
        };
        std::set<std::string> defined;
        for (const ListedEntry& e : listed) {
            // A variable that refers back through DW_AT_specification is a definition made outside
            // the class.
            if (e.tag != "DW_TAG_variable" || !e.has("DW_AT_specification")) continue;
            const size_t m = at.at(e.reference("DW_AT_specification"));
            // A variable of a namespace can be defined the same way, but then the reference leads
            // to an entry that is not a member, and there is no class record to look at.
            if (listed[m].tag != "DW_TAG_member") continue;
            // Confirms the premise: the declaration has no linkage name, so the name found in the
            // record must have come from the definition.
            EXPECT_FALSE(listed[m].has("DW_AT_MIPS_linkage_name")) << listed[m].name();
            ASSERT_TRUE(e.has("DW_AT_MIPS_linkage_name")) << listed[m].name();
            const TYPE_ENTRY* member = memberRecord(m);
            ASSERT_NE(member, nullptr) << listed[m].name();
            EXPECT_NE(member->classmember.flags & TNclassmember::kStatic, 0u);
            ASSERT_NE(member->classmember.staticName, nullptr);
            EXPECT_EQ(std::string(member->classmember.staticName), listedText(e.attributes.at("DW_AT_MIPS_linkage_name")));
            defined.insert(listed[m].name());
        }
        // The loop asserts nothing when it finds no definitions. Comparing the exact set shows
        // that the three static members were all checked, the private one included.
        EXPECT_EQ(defined, (std::set<std::string>{"private_count", "public_count", "public_total"}));
        // Records that the member without a definition was found; without it a fixture lacking
        // that member would pass unnoticed.
        bool nowhere = false;
        for (size_t m = 0; m < listed.size(); ++m) {
            if (listed[m].name() != "public_nowhere") continue;
            const TYPE_ENTRY* member = memberRecord(m);
            ASSERT_NE(member, nullptr);
            ASSERT_NE(member->classmember.staticName, nullptr);
            EXPECT_EQ(std::string(member->classmember.staticName), "public_nowhere");
            nowhere = true;
        }
        EXPECT_TRUE(nowhere);
    }
}

// The symbol tree's member functions get their types, named as the tree
// names them.
TEST(DwarfTypeTable, TheTreeMakesItsMemberFunctionTypes) {
    const std::string path = dwarf_test::fixture("dwarf_layout_cxx_32");
    dwarf_test::DwarfImage image(testing_support::readFile(path), path);
    DWARF_OMR* omr = layoutUnit(image);
    ASSERT_NE(omr, nullptr);
    DWARF_OMRtypeTable& table = omr->typeTable();
    CUL_Section_Hold lock(omr->getModuleMutex());
    // Collects the plain names, each followed by a space, for the two checks after the loop.
    std::string names;
    for (const RDR_Symbol* f = omr->__first_function_symbol(); f != nullptr; f = f->next_function_symbol()) {
        if (f->nodeType() != SE_MEMBER_FUNCTION) continue;
        const SEmemberFunction& m = f->symbol_entry()->body.memberFunction;
        // The symbol's type index must lead into this unit's own table; the lookup below uses the
        // code alone and would otherwise be meaningless.
        ASSERT_EQ(m.type.table, &table);
        RDR_Debug_Type* type = table.lookup_type(m.type.code);
        ASSERT_NE(type, nullptr);
        const TYPE_ENTRY* e = type->type_entry();
        ASSERT_EQ(e->NodeType, unsigned(TE_MEMBERFUNCTION));
        // The symbol and the type record hold the class and the two names separately, so each pair
        // is compared.
        EXPECT_EQ(e->memberfunction.classIndex, m.classType.code);
        EXPECT_STREQ(e->memberfunction.demangledName, m.demangledName);
        EXPECT_STREQ(e->memberfunction.mangledName, m.linkageName);
        const bool isConst = (e->memberfunction.flags & TNmemberfunction::kConst) != 0;
        // The comparison runs both ways: a function whose demangled name contains "get" must be
        // const, and the others must not be.
        EXPECT_EQ(isConst, std::string(m.demangledName).find("get") != std::string::npos) << m.demangledName;
        names += std::string(e->memberfunction.name) + " ";
    }
    // The constructor that the virtual base needs, and the const getter.
    EXPECT_NE(names.find("get "), std::string::npos) << names;
    EXPECT_NE(names.find("Derived"), std::string::npos) << names;
}

// A hand-made C unit of the given language; its entries come from add.
template <class Add>
std::string handUnit(unsigned language, Add add, TreeUnit& u) {
    // The caller owns u, so its labels can still be turned into type indexes with u.at after the
    // bytes are made.
    BlankImage blank;
    // Declared before add runs, so the unit's own entry has code 1 and the declarations made by
    // add follow from 2.
    const unsigned cu = u.declare({0x11, true, {{kName, kString}, {kLanguage, kData1}}});
    u.entry(cu).str("hand.c").u8(language);
    add(u);
    // Closes the list of the compile unit's children, so add must leave the lists it opens closed.
    u.end();
    // References are filled in by infoBytes, so it has to come after the last entry is written.
    // The empty last argument sets the line section's size to 0.
    return blank.with(u.abbrevBytes(), u.infoBytes(), std::string());
}

enum : unsigned { kUpperBound = 0x2f, kLowerBound = 0x22, kMemberLocation = 0x38, kBitSize = 0x0d, kBitOffset = 0x0c };

// One unit holds all the cases. Each entry has a label, and its offset from u.at is the type index
// under which the table is asked. The first half checks records that are built, the rest the
// entries that are refused or completed with void.
TEST(DwarfTypeTable, BaseTypesArraysEnumerationsAndRefusals) {
    TreeUnit u;
    const std::string bytes = handUnit(1, [](TreeUnit& u) {
        // The order of the pairs fixes the order in which an entry's values must be written: name,
        // size, encoding. Nothing in TreeUnit checks this, and a missing value would shift all
        // entries after it.
        const unsigned base = u.declare({0x24, false, {{kName, kString}, {kByteSize, kData1}, {kEncoding, kData1}}});
        const unsigned voidBase = u.declare({0x24, false, {{kName, kString}, {kEncoding, kData1}}});
        const unsigned array = u.declare({0x01, true, {{kType, kRef4}}});
        const unsigned sub = u.declare({0x21, false, {}});
        const unsigned subUpper = u.declare({0x21, false, {{kUpperBound, kData1}}});
        const unsigned subBoth = u.declare({0x21, false, {{kLowerBound, kData1}, {kUpperBound, kData1}}});
        const unsigned enumeration = u.declare({0x04, true, {{kName, kString}, {kByteSize, kData1}}});
        // 0x0d is DW_FORM_sdata, a signed variable-length number, so one byte holds values from
        // -64 to 63.
        const unsigned enumerator = u.declare({0x28, false, {{kName, kString}, {kConstValue, 0x0d}}});
        const unsigned set = u.declare({0x20, false, {{kType, kRef4}}});
        const unsigned ptrVoid = u.declare({0x0f, false, {}});
        const unsigned constNoType = u.declare({0x26, false, {}});
        u.entry(base, "double").str("double").u8(8).u8(4);
        u.entry(base, "schar").str("signed char").u8(1).u8(6);
        u.entry(base, "ldouble").str("long double").u8(16).u8(4);
        u.entry(base, "lcomplex").str("complex long double").u8(32).u8(3);
        u.entry(base, "float12").str("odd").u8(12).u8(4);
        u.entry(voidBase, "void").str("void").u8(0x81);
        u.entry(base, "int").str("int").u8(4).u8(5);
        u.entry(array, "one").ref("int");
        // The end() here and on the lines below closes the array's own list of subranges, not that
        // of the unit.
        u.entry(sub).end();
        u.entry(array, "ten").ref("int");
        u.entry(subUpper).u8(9).end();
        u.entry(array, "tenb").ref("int");
        u.entry(subBoth).u8(1).u8(10).end();
        u.entry(array, "cube").ref("int");
        // Upper bounds 1, 2 and 3 with the default lower bound of 0 make an int[2][3][4], which is
        // 24 elements.
        u.entry(subUpper).u8(1).entry(subUpper).u8(2).entry(subUpper).u8(3).end();
        u.entry(enumeration, "enum").str("e").u8(4);
        u.entry(enumerator).str("A").u8(0x7b);  // -5 as SLEB128
        u.entry(enumerator).str("B").u8(3);
        u.entry(enumerator).str("C").u8(1).end();
        u.entry(enumeration, "enum3").str("odd").u8(3).end();
        u.entry(set, "set").ref("int");
        u.entry(ptrVoid, "pvoid");
        u.entry(constNoType, "cnt");
    }, u);
    dwarf_test::DwarfImage image(bytes, "/tmp/dwarf_type_hand_base");
    DWARF_OMR* omr = image.unit(0);
    ASSERT_NE(omr, nullptr);
    DWARF_OMRtypeTable& table = omr->typeTable();
    CUL_Section_Hold lock(omr->getModuleMutex());
    // Gives the primitive behind a base type, and 0 if there is no record or it does not lead to a
    // primitive. The 12-byte float below has no matching primitive and is expected to give 0.
    auto code = [&](const char* label) {
        const TYPE_ENTRY* e = recordAt(table, _TYPE_INDEX(&table, u.at(label)));
        return e != nullptr && e->NodeType == TE_USERDEF && e->userdef.type.table == nullptr ? e->userdef.type.code : 0u;
    };
    EXPECT_EQ(code("double"), unsigned(TE_Primitive::REAL64));
    EXPECT_EQ(code("schar"), unsigned(TE_Primitive::SBYTE1));
    EXPECT_EQ(code("ldouble"), unsigned(TE_Primitive::REAL80));
    EXPECT_EQ(code("lcomplex"), unsigned(TE_Primitive::COMPLEX160));
    EXPECT_EQ(code("float12"), 0u);
    EXPECT_EQ(code("void"), unsigned(TE_Primitive::VOID));
    auto size = [&](const char* label) { return table.get_type_size(_TYPE_INDEX(&table, u.at(label))); };
    // The size is that of the entry, 16 bytes, although the primitive chosen for it is the 80-bit
    // real.
    EXPECT_EQ(size("ldouble"), 16u);
    EXPECT_EQ(size("lcomplex"), 32u);
    // A subrange without bounds counts as one element, so the array is as large as one int.
    EXPECT_EQ(size("one"), 4u);
    EXPECT_EQ(size("ten"), 40u);
    // Bounds 1 to 10 are ten elements of 4 bytes; taking the upper bound alone as the last index
    // from 0 would give 44.
    EXPECT_EQ(size("tenb"), 40u);
    EXPECT_EQ(size("cube"), 96u);
    const TYPE_ENTRY* cube = recordAt(table, _TYPE_INDEX(&table, u.at("cube")));
    ASSERT_NE(cube, nullptr);
    // A record describes one dimension, so the three subranges become a chain: 96 bytes in all, 2
    // parts of 48, each of 3 parts of 16, each of 4 ints.
    const TYPE_ENTRY* inner = recordAt(table, cube->array.type);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->array.bytes, 48u);
    EXPECT_GE(cube->array.type.code, 0xFFFFFFF0u);  // synthesized, counting down
    EXPECT_EQ(recordAt(table, inner->array.type)->array.bytes, 16u);

    const TYPE_ENTRY* e = recordAt(table, _TYPE_INDEX(&table, u.at("enum")));
    ASSERT_NE(e, nullptr);
    // The lowest value is spread over two fields and sign-extended, so the high half of -5 is all
    // ones. The highest is 3, from B and not from the last enumerator.
    EXPECT_EQ(static_cast<int>(e->enumType.minNdx.low), -5);
    EXPECT_EQ(e->enumType.minNdxHigh, 0xFFFFFFFFu);
    EXPECT_EQ(e->enumType.maxNdx.low, 3u);
    std::string names;
    for (const _TN_INDEXLIST* c = recordAt(table, e->enumType.ndxList)->list.first.indexes; c; c = c->next)
        names += std::string(c->name) + std::to_string(static_cast<int>(c->value.low)) + " ";
    // The enumerators keep the order of their entries and are not sorted by value.
    EXPECT_EQ(names, "A-5 B3 C1 ");

    // The refusals are asked for explicitly after the mark, so that the message is sure to fall
    // behind it.
    testing_support::TraceMark mark(trace());
    EXPECT_EQ(table.createMissingType(u.at("enum3")), nullptr);
    EXPECT_EQ(table.createMissingType(u.at("set")), nullptr);
    EXPECT_NE(mark.since().find("does not generate a type"), std::string::npos);
    // A qualifier without a type qualifies void.
    const TYPE_ENTRY* cnt = recordAt(table, _TYPE_INDEX(&table, u.at("cnt")));
    ASSERT_NE(cnt, nullptr);
    EXPECT_EQ(cnt->NodeType, unsigned(TE_USERDEF));
    EXPECT_EQ(cnt->userdef.type.table, nullptr);
    EXPECT_EQ(cnt->userdef.type.code, unsigned(TE_Primitive::VOID));
    EXPECT_STREQ(cnt->userdef.name, "");
    // The largest index the table reports has no entry to build from, so it must give null.
    EXPECT_EQ(table.createMissingType(table.get_max_type_index()), nullptr);
    const TYPE_ENTRY* pvoid = recordAt(table, _TYPE_INDEX(&table, u.at("pvoid")));
    ASSERT_NE(pvoid, nullptr);
    EXPECT_EQ(pvoid->pointer.type.code, unsigned(TE_Primitive::VOID));
    EXPECT_STREQ(pvoid->pointer.name, "void");
    EXPECT_EQ(pvoid->pointer.flags, unsigned(TNpointer::k32Bit));
}

// Typedefs, pointers and arrays that name themselves or each other: sizes
// answer 0 and every walk ends.
TEST(DwarfTypeTable, SelfReferentialChainsStop) {
    // Each entry here takes its size, if at all, through a chain that leads back to itself. The
    // test ends only if the table notices that, and 0 is the agreed answer.
    TreeUnit u;
    const std::string bytes = handUnit(1, [](TreeUnit& u) {
        const unsigned typedefDecl = u.declare({0x16, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned pointer = u.declare({0x0f, false, {{kType, kRef4}}});
        const unsigned array = u.declare({0x01, true, {{kType, kRef4}}});
        const unsigned sub = u.declare({0x21, false, {{kUpperBound, kData1}}});
        // entry() stores the label before the reference is written, so an entry can name itself. A
        // label further on, as in "a" and "b", is resolved when infoBytes runs.
        u.entry(typedefDecl, "self").str("self").ref("self");
        u.entry(typedefDecl, "a").str("a").ref("b");
        u.entry(typedefDecl, "b").str("b").ref("a");
        u.entry(pointer, "p").ref("p");
        u.entry(array, "arr").ref("arr");
        u.entry(sub).u8(3).end();
        u.entry(array, "arr1").ref("arr2");
        u.entry(sub).u8(1).end();
        u.entry(array, "arr2").ref("arr1");
        u.entry(sub).u8(1).end();
    }, u);
    dwarf_test::DwarfImage image(bytes, "/tmp/dwarf_type_hand_self");
    DWARF_OMR* omr = image.unit(0);
    ASSERT_NE(omr, nullptr);
    DWARF_OMRtypeTable& table = omr->typeTable();
    CUL_Section_Hold lock(omr->getModuleMutex());
    for (const char* label : {"self", "a", "b", "arr", "arr1", "arr2"})
        EXPECT_EQ(table.get_type_size(_TYPE_INDEX(&table, u.at(label))), 0u) << label;
    // A pointer's size does not depend on what it points to, so even one that points to itself has
    // the 4 bytes of a 32-bit address.
    EXPECT_EQ(table.get_type_size(_TYPE_INDEX(&table, u.at("p"))), 4u);
}

// Classes of a C unit and structures of a unit of language 0.
TEST(DwarfTypeTable, ClassAndStructureMembers) {
    // The same entries are read under two languages: 1 must give a TE_CLASS record with one item
    // list, 0 a TE_STRUCTURE with separate type and name lists.
    for (unsigned language : {1u, 0u}) {
        SCOPED_TRACE(language);
        TreeUnit u;
        const std::string bytes = handUnit(language, [](TreeUnit& u) {
            const unsigned base = u.declare({0x24, false, {{kName, kString}, {kByteSize, kData1}, {kEncoding, kData1}}});
            const unsigned structure = u.declare({0x13, true, {{kName, kString}, {kByteSize, kData1}}});
            const unsigned anonUnion = u.declare({0x17, true, {{kByteSize, kData1}}});
            const unsigned member = u.declare({0x0d, false, {{kName, kString}, {kType, kRef4}, {kMemberLocation, kBlock1}}});
            const unsigned anonMember = u.declare({0x0d, false, {{kType, kRef4}, {kMemberLocation, kBlock1}}});
            const unsigned unionMember = u.declare({0x0d, false, {{kName, kString}, {kType, kRef4}}});
            const unsigned bitMember = u.declare({0x0d, false, {{kName, kString}, {kType, kRef4}, {kByteSize, kData1},
                                                              {kBitSize, kData1}, {kBitOffset, kData1},
                                                              {kMemberLocation, kBlock1}}});
            const unsigned pointer = u.declare({0x0f, false, {{kType, kRef4}}});
            u.entry(base, "int").str("int").u8(4).u8(5);
            u.entry(structure, "s").str("s").u8(24);
            // The block is DW_OP_plus_uconst with its operand, here offset 0. The length is passed
            // to the string because the operand's zero byte would otherwise end the text.
            u.entry(member).str("first").ref("int").block(std::string("\x23\x00", 2));
            u.entry(member).str("lost").ref("int").block(std::string("\x10\x08", 2));  // DW_OP_constu 8
            // Five bits that start 19 bits from the top of the 4-byte unit at offset 4. 19 is two
            // whole bytes and 3 bits, so the record is expected at byte 4 + 2 = 6, bit 3, width 5.
            u.entry(bitMember).str("bits").ref("int").u8(4).u8(5).u8(19).block(std::string("\x23\x04", 2));
            u.entry(anonMember).ref("u").block(std::string("\x23\x08", 2));
            u.entry(member).str("next").ref("ps").block(std::string("\x23\x10", 2));
            u.end();
            u.entry(anonUnion, "u").u8(8);
            // Union members have no location and so lie at offset 0 of the union; flattened into
            // s, they appear at the anonymous member's offset 8.
            u.entry(unionMember).str("ua").ref("int");
            u.entry(unionMember).str("ub").ref("int");
            u.end();
            u.entry(pointer, "ps").ref("s");
        }, u);
        dwarf_test::DwarfImage image(bytes, "/tmp/dwarf_type_hand_class");
        DWARF_OMR* omr = image.unit(0);
        ASSERT_NE(omr, nullptr);
        DWARF_OMRtypeTable& table = omr->typeTable();
        CUL_Section_Hold lock(omr->getModuleMutex());
        // Must come before the first request for s, because the message about the unusable
        // location is written while the record is being built.
        testing_support::TraceMark mark(trace());
        std::map<std::string, unsigned int> kinds;
        const TYPE_ENTRY* s = recordAt(table, _TYPE_INDEX(&table, u.at("s")));
        ASSERT_NE(s, nullptr);
        std::string members;
        if (language == 1) {
            ASSERT_EQ(s->NodeType, unsigned(TE_CLASS));
            EXPECT_EQ(s->classType.bytes, 24u);
            EXPECT_EQ(s->classType.flags, unsigned(TNclass::kStruct));
            const TYPE_ENTRY* un = recordAt(table, _TYPE_INDEX(&table, u.at("u")));
            ASSERT_NE(un, nullptr);
            EXPECT_EQ(un->classType.flags, 0u);
            for (const _TN_TYPELIST* c = recordAt(table, s->classType.itemList)->list.first.types; c; c = c->next) {
                const TYPE_ENTRY* m = recordAt(table, c->type);
                members += memberLine(table, "s", m->classmember.name, m->classmember.offset.low,
                                      m->classmember.type) + "\n";
            }
            // The anonymous union's members are flattened at its offset.
            EXPECT_EQ(members,
                      "member s first 0 - -\nmember s bits 6 3 5\nmember s ua 8 - -\nmember s ub 8 - -\n"
                      "member s next 16 - -\n");
            // The member "lost" is missing from the list above, and the trace has to say why.
            EXPECT_NE(mark.since().find("unsupported dw_at_data_member_location"), std::string::npos);
        } else {
            ASSERT_EQ(s->NodeType, unsigned(TE_STRUCTURE));
            EXPECT_EQ(s->structure.size, 24u);
            const _TN_TYPELIST* t = recordAt(table, s->structure.typeList)->list.first.types;
            // Stops at the end of either list, so a name without a type would be missing from the
            // compared text.
            for (const _TN_NAMELIST* n = recordAt(table, s->structure.nameList)->list.first.names; n && t;
                 n = n->next, t = t->next)
                members += memberLine(table, "s", n->name, n->offset.low, t->type) + "\n";
            // Unnamed members are left out.
            EXPECT_EQ(members, "member s first 0 - -\nmember s bits 6 3 5\nmember s next 16 - -\n");
            EXPECT_NE(mark.since().find("unsupported data_member_location"), std::string::npos);
        }
        // The pointer back to the class finds the class being built.
        const TYPE_ENTRY* ps = recordAt(table, _TYPE_INDEX(&table, u.at("ps")));
        ASSERT_NE(ps, nullptr);
        // The same record is expected, not an equal one: s refers to ps and ps back to s, so
        // building one must reuse the other.
        EXPECT_EQ(recordAt(table, ps->pointer.type), s);
    }
}

// Member functions, a class named only by its typedef, and a declaration.
TEST(DwarfTypeTable, MemberFunctionsTypedefNamesAndDeclarations) {
    TreeUnit u;
    const std::string bytes = handUnit(2, [](TreeUnit& u) {
        const unsigned base = u.declare({0x24, false, {{kName, kString}, {kByteSize, kData1}, {kEncoding, kData1}}});
        const unsigned cls = u.declare({0x02, true, {{kName, kString}, {kByteSize, kData1}}});
        const unsigned anon = u.declare({0x13, true, {{kByteSize, kData1}}});
        const unsigned decl = u.declare({0x02, false, {{kName, kString}, {kByteSize, kData1}, {kDeclaration, kFlag}}});
        const unsigned typedefDecl = u.declare({0x16, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned member = u.declare({0x0d, false, {{kName, kString}, {kType, kRef4}, {kMemberLocation, kBlock1}}});
        const unsigned fn = u.declare({0x2e, true, {{kName, kString}}});
        const unsigned param = u.declare({0x05, false, {{kType, kRef4}}});
        const unsigned thisParam = u.declare({0x05, false, {{kType, kRef4}, {kArtificial, kFlag}}});
        const unsigned pointer = u.declare({0x0f, false, {{kType, kRef4}}});
        const unsigned constType = u.declare({0x26, false, {{kType, kRef4}}});
        u.entry(base, "int").str("int").u8(4).u8(5);
        u.entry(cls, "k").str("k").u8(4);
        u.entry(member).str("m").ref("int").block(std::string("\x23\x00", 2));
        // The label equals the function's name, which lets the loop below look up the entry with
        // the name found in the record.
        u.entry(fn, "sm").str("sm");
        u.entry(param).ref("int").end();
        u.entry(fn, "cm").str("cm");
        // The first parameter is marked artificial and points to a const k, and that is how the
        // function is known to be const. The function "sm" has no such parameter and is taken as
        // static.
        u.entry(thisParam).ref("cptr").u8(1);
        u.entry(param).ref("int").end();
        u.end();
        u.entry(pointer, "cptr").ref("ck");
        u.entry(constType, "ck").ref("k");
        u.entry(anon, "anon").u8(4);
        u.entry(typedefDecl).str("named_t").ref("anon");
        u.end();
        // Has a size but is marked as a declaration and declares no children.
        u.entry(decl, "decl").str("decl").u8(12);
    }, u);
    dwarf_test::DwarfImage image(bytes, "/tmp/dwarf_type_hand_members");
    DWARF_OMR* omr = image.unit(0);
    ASSERT_NE(omr, nullptr);
    DWARF_OMRtypeTable& table = omr->typeTable();
    CUL_Section_Hold lock(omr->getModuleMutex());
    const TYPE_ENTRY* k = recordAt(table, _TYPE_INDEX(&table, u.at("k")));
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->NodeType, unsigned(TE_CLASS));
    std::string items;
    for (const _TN_TYPELIST* c = recordAt(table, k->classType.itemList)->list.first.types; c; c = c->next) {
        const TYPE_ENTRY* item = recordAt(table, c->type);
        ASSERT_NE(item, nullptr);
        if (item->NodeType == TE_MEMBERFUNCTION) {
            const TYPE_ENTRY* proc = recordAt(table, item->memberfunction.fcnInfo);
            // Needed before the argument count is read, which is kept in the procedure record and
            // not in the member function's.
            ASSERT_NE(proc, nullptr);
            items += std::string(item->memberfunction.name) + ":" + std::to_string(item->memberfunction.flags) + ":" +
                     std::to_string(proc->procedure.args) + " ";
            EXPECT_EQ(item->memberfunction.classIndex, u.at("k"));
            EXPECT_EQ(c->type.code, u.at(item->memberfunction.name));  // the subprogram's own index
        } else {
            items += std::string(item->classmember.name) + " ";
        }
    }
    // sm: static, one argument; cm: const, its `this` not counted.
    EXPECT_EQ(items, "m sm:1:1 cm:4:1 ");
    // Builds the same function again by hand, to show that a second request returns the existing
    // record under the subprogram's index.
    DWARF_Entry cm(*omr);
    ASSERT_NE(cm.gatherAt(omr->entryAt(u.at("cm"))), 0);
    IRDR_Type_Memberfunction* again = table.build_TN_MemberFunction(cm, u.at("k"));
    EXPECT_EQ(again, table.lookup_type(u.at("cm")));
    // A copy, so that it still holds the old index if the next call were to replace the procedure.
    const _TYPE_INDEX proc = again->type_entry()->memberfunction.fcnInfo;
    table.build_TN_MemberFunction(cm, u.at("k"));
    EXPECT_EQ(again->type_entry()->memberfunction.fcnInfo.code, proc.code);  // the procedure made once

    testing_support::TraceMark mark(trace());
    DWARF_Entry intEntry(*omr);
    ASSERT_NE(intEntry.gatherAt(omr->entryAt(u.at("int"))), 0);
    // Makes sure that the index already holds a record of another kind. build_TN_Procedure must
    // then refuse with null and a message, and leave that record alone.
    table.get_type(u.at("int"));
    EXPECT_EQ(table.build_TN_Procedure(intEntry), nullptr);
    EXPECT_NE(mark.since().find("is already built but is not a TE_MEMBERFUNCTION"), std::string::npos);

    const TYPE_ENTRY* anon = recordAt(table, _TYPE_INDEX(&table, u.at("anon")));
    ASSERT_NE(anon, nullptr);
    // The structure has no name attribute; both of its names come from the typedef that refers to
    // it.
    EXPECT_STREQ(anon->classType.name, "named_t");
    EXPECT_STREQ(anon->classType.mangledName, "named_t");
    EXPECT_EQ(anon->classType.items, 0);
    const TYPE_ENTRY* decl = recordAt(table, _TYPE_INDEX(&table, u.at("decl")));
    ASSERT_NE(decl, nullptr);
    EXPECT_STREQ(decl->classType.name, "decl");
    // A declaration still gets a class record with the size it states, but with no items.
    EXPECT_EQ(decl->classType.bytes, 12u);
    EXPECT_EQ(decl->classType.items, 0);
}

}  // namespace
