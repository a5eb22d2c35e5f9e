// Public names: hand-made ".debug_pubnames" sections (sets of other units
// and versions, 64-bit sets, names and sets cut by the section's end) in a
// fixture built with -gpubnames, and the link symbols made from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/dwarf_pubnames.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

// VXR_FIXTURE_DIR is a string supplied by the build, so the tests find the built images from
// whatever directory they run in.
std::string fixture(const char* name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

// Gives the low size bytes of v in the target's byte order, which keeps the hand-made sections in
// the same order as the fixture they are written into.
std::string be(unsigned long long v, unsigned size) {
    std::string out(size, '\0');
    target_bytes::writeUnsigned(&out[0], size, v);
    return out;
}

// A set for the unit at unit: version, then (offset, name) pairs, closed by
// an offset 0 unless open.
std::string set(unsigned long long unit, const std::vector<std::pair<unsigned, std::string>>& names,
                bool wide = false, unsigned version = 2, bool closed = true) {
    // Only the offsets widen in a 64-bit set; the version stays at two bytes.
    const unsigned o = wide ? 8 : 4;
    // After the version come the unit's offset and its length. The 0x100 is a filler length, the
    // same for every set whatever the unit's real size.
    std::string body = be(version, 2) + be(unit, o) + be(0x100, o);
    // The zero is added as a counted string, since appending a "\0" literal would add nothing.
    for (const auto& n : names) body += be(n.first, o) + n.second + std::string(1, '\0');
    if (closed) body += be(0, o);
    // The length doesn't count its own field. One name "main" in a closed 32-bit set gives 2 + 4 +
    // 4 + 9 + 4 = 23, and the set takes 27 bytes. A 64-bit set is marked by 0xffffffff with an
    // eight-byte length after it.
    return wide ? be(0xffffffff, 4) + be(body.size(), 8) + body : be(body.size(), 4) + body;
}

// The units' names of an image whose ".debug_pubnames" holds bytes.
class Pubnames {
public:
    // The section is overwritten in place in a copy of the fixture, so section must not be longer
    // than the one the fixture was built with.
    explicit Pubnames(const std::string& section, const char* name = "dwarf_pub_c32") {
        ElfImage image = ElfImage::load(fixture(name));
        const unsigned int s = image.find(".debug_pubnames");
        EXPECT_NE(0u, s);
        EXPECT_LE(section.size(), image.sectionSize(s));
        std::memcpy(image.at(static_cast<size_t>(image.sectionOffset(s))), section.data(), section.size());
        // Shrinking the size in the section header makes the hand-made bytes end where the section
        // ends. Without it the reader would run on into the fixture's own names left behind them.
        image.setWord(image.sizeAt(s), image.addressSize(), section.size());
        module_ = new Memory_Module("/tmp/pubnames_test_image", image.bytes);
        module_->clone();
        reader_ = new (*module_) LINUX_EMR(*module_, 0);
    }
    // The reader was made over the module, so it goes before the module does.
    ~Pubnames() {
        delete reader_;
        module_->destroy();
    }
    // Both pointers are released by the destructor, so a copy would release them twice.
    Pubnames(const Pubnames&) = delete;
    Pubnames& operator=(const Pubnames&) = delete;

    // The pointers belong to reader_ and are good only while this object lives. Units without a
    // DWARF reader are left out, so an index counts DWARF units only.
    std::vector<DWARF_OMR*> units() const {
        std::vector<DWARF_OMR*> out;
        for (const RDR_Compiled_Unit* unit : reader_->compiled_units()) {
            const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
            if (omr != nullptr) out.push_back(const_cast<DWARF_OMR*>(omr));
        }
        return out;
    }
    // "offset name" of each public name of the unit.
    std::string names(unsigned index) const {
        // An index with no unit throws from at() instead of reading past the list.
        DWARF_OMR& omr = *units().at(index);
        CUL_Section_Hold lock(omr.getModuleMutex());
        // The table is built afresh on each call, for the sets whose unit field equals this unit's
        // offset.
        const DWARF_Pubnames pub(omr, omr.unitOffset());
        std::string out;
        for (const DWARF_Pubname& n : pub.pubnames())
            out += (out.empty() ? "" : ",") + std::to_string(n.offset) + " " + n.name;
        return out;
    }

private:
    Memory_Module* module_;
    LINUX_EMR* reader_;
};

TEST(Pubnames, SetsOfTheSection) {
    {
        // With an empty section the units are still read; they just have no names.
        Pubnames pub("");
        ASSERT_EQ(2u, pub.units().size());
        EXPECT_EQ("", pub.names(0));
    }
    // The second unit's offset depends on how the fixture was compiled, so it is read from a
    // throwaway image.
    const unsigned long long second = [] {
        Pubnames pub("");
        return pub.units()[1]->unitOffset();
    }();
    struct Case {
        const char* name;
        std::string section;
        std::string first;
        std::string second;
    };
    // Expected offsets are decimal: 0x3b is 59 and 0x79 is 121. In the first case the version 3
    // set is stepped over and a later set still gives the same unit its name. Where a bad length
    // ends the walk, a good set follows it, and its "main" must not appear.
    const std::vector<Case> cases = {
        {"three sets, one of version 3 first",
         set(second, {{9, "old"}}, false, 3) + set(0, {{0x3b, "counter"}, {0x79, "main"}}) + set(second, {{0x3b, "v"}}),
         "59 counter,121 main", "59 v"},
        {"64-bit sets", set(second, {{0x3b, "wide"}}, true) + set(0, {{0x79, "main"}}, true), "121 main", "59 wide"},
        {"mixed sets", set(0, {{0x79, "main"}}, true) + set(second, {{0x3b, "narrow"}}), "121 main", "59 narrow"},
        {"header cut by the set's length", set(0, {{0x79, "main"}}) + be(8, 4) + be(2, 2) + be(second, 4) + "\x00\x00",
         "121 main", ""},
        // The last name has no end before the section's.
        {"name cut by the section's end",
         [&] {
             // Left open, the set ends with the zero of "cut", and dropping the last byte takes
             // that zero away. The first unit's complete set before it must still be read.
             std::string s = set(second, {{0x3b, "cut"}}, false, 2, false);
             return set(0, {{0x79, "main"}}) + s.substr(0, s.size() - 1);
         }(),
         "121 main", ""},
        {"set longer than the section",
         [&] {
             std::string s = set(0, {{0x79, "main"}, {0x3b, "count"}}, false, 2, false);
             // The length now claims 0x1000 bytes where fewer than 40 remain, so the section's end
             // has to bound the reading. "main" is whole and stays.
             target_bytes::writeU32(&s[0], 0x1000);
             return s.substr(0, s.size() - 1);  // "count" loses its zero
         }(),
         "121 main", ""},
        {"length with the top bit set ends the walk", be(0x80000000u, 4) + set(0, {{0x79, "main"}}), "", ""},
        {"64-bit length with the top bit set", be(0xffffffff, 4) + be(1ull << 63, 8) + set(0, {{0x79, "main"}}), "",
         ""},
        {"header cut short", be(4, 4) + be(2, 2), "", ""},
    };
    for (const Case& c : cases) {
        Pubnames pub(c.section);
        EXPECT_EQ(c.first, pub.names(0)) << c.name;
        EXPECT_EQ(c.second, pub.names(1)) << c.name;
    }
}

TEST(Pubnames, LinkSymbols) {
    // The set for the second unit has to carry its real offset, or its variable would reach no
    // unit.
    const unsigned long long second = [] {
        Pubnames pub("");
        return pub.units()[1]->unitOffset();
    }();
    // Functions of the first unit, one offset past the unit, an entry that
    // is no function or variable, and the second unit's variable.
    Pubnames pub(set(0, {{0x79, "main"}, {0x180, "add"}, {0x7fff, "far"}, {0x34, "int"}}) +
                 set(second, {{0x3b, "shared_value"}}));
    DWARF_OMR& first = *pub.units()[0];
    DWARF_OMR& other = *pub.units()[1];
    CUL_Section_Hold lock(first.getModuleMutex());
    const List<const RDR_Link_Symbol*>& functions = first.__public_function_entries();
    // Of four names two remain: 0x7fff lies past the unit and 0x34 is a type's entry. The count is
    // asserted because the lines below index the list.
    ASSERT_EQ(2u, functions.count());
    // From the last name to the first.
    EXPECT_STREQ("add()", functions[0]->demangledName.text());
    EXPECT_STREQ("add", functions[0]->name.text());
    EXPECT_STREQ("main()", functions[1]->demangledName.text());
    // A set holds only offsets and names, so the size has to come from the entry that the offset
    // leads to.
    EXPECT_GT(functions[1]->size.value(), 0u);
    EXPECT_EQ(0u, first.__variable_entries().count());
    // Each unit sees only its own set: the variable shows up here and not in the first unit's
    // list.
    ASSERT_EQ(1u, other.__variable_entries().count());
    EXPECT_STREQ("shared_value", other.__variable_entries()[0]->baseName.text());
    EXPECT_EQ(0u, other.__public_function_entries().count());
}

}  // namespace
