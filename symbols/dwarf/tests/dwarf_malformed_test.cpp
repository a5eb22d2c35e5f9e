// Damaged DWARF, one case a row: each unit is read whole (its root, every
// entry in a linear read, the walk along siblings and children, the merge
// and next sibling of every entry) from sections of exactly their size, so
// the host build's ASan sees any read past them. Every case must end
// without a crash, an over-read or a hang, with its trace line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "symbols/dwarf/tests/dwarf_test_image.h"
#include "testing/test_trace.h"

using namespace dwarf_test;

namespace {

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-malformed-trace", "RDR");
    return file;
}

// Everything the entry layer can be asked about the unit: its root, every
// entry in a linear read (merged, with its next sibling and type indexes)
// and the walk along siblings and children from the first child.
// Entries read; a walk that is still going after limit steps stops there
// (a hang in the reader), and the result is then limit.
size_t readWhole(const DWARF_OMR* omr, size_t limit = 200000) {
    if (omr == nullptr || omr->unitStart() == nullptr) return 0;
    size_t steps = 0;
    const bool dwarf64 =
        omr->unitEnd() - omr->unitStart() >= 4 && target_bytes::readU32(omr->unitStart()) == 0xFFFFFFFFu;
    DWARF_Cursor cursor = omr->cursorAt(omr->unitStart() + (dwarf64 ? 23 : 11));
    while (!cursor.atEnd() && steps < limit) {
        DWARF_Entry e(*omr);
        const int got = e.gather(cursor);
        ++steps;
        if (got == 0 && e.broken()) break;
        if (got == 1) {
            DWARF_Entry merged = e;
            merged.merge();
            e.nextSibling();
            e.entryType();
            e.typeIndex();
        }
    }
    std::vector<const DebugInfo*> pending{omr->firstEntry()};
    while (!pending.empty() && steps < limit) {
        const DebugInfo* p = pending.back();
        pending.pop_back();
        if (p == nullptr) continue;
        DWARF_Entry e(*omr);
        if (e.gatherAt(p) == 0) continue;
        ++steps;
        pending.push_back(e.nextSibling());
        if (e.hasChildren) pending.push_back(e.firstChild());
    }
    return steps < limit ? steps : limit;
}

std::string decl(unsigned code, unsigned tag, bool children, std::initializer_list<std::pair<unsigned, unsigned>> pairs) {
    Bytes b;
    b.uleb(code).uleb(tag).u8(children ? 1 : 0);
    for (const auto& p : pairs) b.uleb(p.first).uleb(p.second);
    b.u8(0).u8(0);
    return b.s;
}

// Abbreviation 1: the compile unit with a name; then the case's own.
std::string abbrevs(const std::string& own) { return decl(1, 0x11, true, {{0x03, 0x08}}) + own + std::string(1, '\0'); }
// The root "m.c" with the children bytes; children start at offset 16.
std::string root(const std::string& children) { return Bytes().uleb(1).str("m.c").bytes(children).s; }

struct Case {
    Case(const char* what_, std::string abbrev_, std::string info_, std::string str_,
         std::vector<const char*> traced_)
        : what(what_), abbrev(std::move(abbrev_)), info(std::move(info_)), str(std::move(str_)),
          traced(std::move(traced_)) {}
    const char* what;
    std::string abbrev;
    std::string info;  // the whole ".debug_info"
    std::string str;
    std::vector<const char*> traced;
    // Instead of the Linux reader's unit walk: the unit at [offset, +length).
    long long offset = -1;
    unsigned int length = 0;
    std::function<void(std::string&)> patch;  // changes the image's bytes
    bool made = true;
};

std::string nested(unsigned depth) {
    Bytes b;
    for (unsigned i = 0; i < depth; ++i) b.uleb(2);
    for (unsigned i = 0; i < depth; ++i) b.u8(0);
    return b.s;
}

std::string declarationChain(unsigned n) {
    // Entry k (at 16 + 5k) names entry k + 1 as its declaration.
    Bytes b;
    for (unsigned k = 0; k < n; ++k) b.uleb(2).u32(16 + 5 * (k + 1));
    b.uleb(3);
    return b.s;
}

std::vector<Case> cases() {
    std::vector<Case> v;
    const std::string block2 = decl(2, 0x0b, true, {});
    v.push_back({"declarations cut by the end of .debug_abbrev", Bytes().uleb(1).uleb(0x11).u8(1).uleb(3).s,
                 unit32(root("")), "",
                 {"runs past the end of the .debug_abbrev section", "Cannot find abbreviation code 1 for first entry"}});
    v.push_back({"abbreviation offset past .debug_abbrev", abbrevs(""), unit32(root(""), 2, 0x900), "",
                 {"abbreviation offset 0x900 past the end of the .debug_abbrev section"}});
    v.push_back({"name without its zero at the unit's end", abbrevs(decl(2, 0x34, false, {{0x03, 0x08}})),
                 unit32(Bytes().bytes(root("")).uleb(2).bytes("abc").s), "", {"runs past the end of cu m.c"}});
    v.push_back({"root name without its zero", abbrevs(""), unit32(Bytes().uleb(1).bytes("m.c").s), "",
                 {"the root entry of cu  runs past the end of the unit"}});
    v.push_back({"block longer than the unit", abbrevs(decl(2, 0x34, false, {{0x02, 0x04}})),
                 unit32(root(Bytes().uleb(2).u32(0xFFFFFF00u).u8(0x91).u8(0).s)), "", {"runs past the end of cu m.c"}});
    v.push_back({"LEB128 without its last byte", abbrevs(decl(2, 0x34, false, {{0x3a, 0x0f}})),
                 unit32(root(Bytes().uleb(2).u8(0x80).u8(0x80).s)), "", {"runs past the end of cu m.c"}});
    v.push_back({"child code without declaration", abbrevs(""), unit32(root(Bytes().uleb(9).u8(0).s)), "",
                 {"Error - could not find abbreviation entry for 9"}});
    for (unsigned form : {0x00u, 0x02u, 0x17u, 0x40u}) {
        v.push_back({"child attribute of unknown-size form",
                     abbrevs(decl(2, 0x2e, true, {{0x03, 0x08}}) + decl(3, 0x34, false, {{0x0b, form}, {0x03, 0x08}})),
                     unit32(root(Bytes().uleb(2).str("f").uleb(3).u8(1).str("v").uleb(3).u8(1).str("w").u8(0).u8(0).s)),
                     "",
                     {"Unrecognized form", "cannot be read past form", "its sibling list ends"}});
    }
    v.push_back({"indirect forms to the unit's end", abbrevs(decl(2, 0x34, false, {{0x3a, 0x16}})),
                 unit32(root(Bytes().uleb(2).bytes(std::string(40, '\x16')).s)), "", {"runs past the end of cu m.c"}});
    const std::string withSibling =
        abbrevs(decl(2, 0x13, true, {{0x01, 0x13}, {0x03, 0x08}}) + decl(3, 0x0d, false, {{0x03, 0x08}}));
    const auto siblingCase = [&](const char* what, unsigned sibling) {
        // 16: struct with children and the sibling; 27: member; 30: null;
        // 31: the struct's real next sibling.
        return Case{what, withSibling,
                    unit32(root(Bytes().uleb(2).u32(sibling).str("s").bytes(std::string()).uleb(3).str("m").u8(0)
                                    .uleb(3).str("n").u8(0).s)),
                    "", {"is outside the unit or not after the entry; its children are walked"}};
    };
    v.push_back(siblingCase("sibling outside the unit", 0xFFFF));
    v.push_back(siblingCase("sibling back to its own entry", 16));
    v.push_back(siblingCase("sibling inside its own entry", 18));
    v.push_back(siblingCase("sibling inside the header", 3));
    v.push_back({"children without their closing null", abbrevs(block2),
                 unit32(root(Bytes().uleb(2).uleb(2).uleb(2).s)), "", {"run to the end of the unit"}});
    const std::string declRefs = abbrevs(decl(2, 0x2e, false, {{0x47, 0x13}}) + decl(3, 0x2e, false, {{0x03, 0x08}}));
    v.push_back({"declaration references in a loop", declRefs, unit32(root(Bytes().uleb(2).u32(21).uleb(2).u32(16).u8(0).s)), "",
                 {"comes back to an entry already merged; not followed"}});
    v.push_back({"abstract origin of itself", abbrevs(decl(2, 0x1d, false, {{0x31, 0x13}})),
                 unit32(root(Bytes().uleb(2).u32(16).u8(0).s)), "", {"comes back to an entry already merged"}});
    v.push_back({"declaration reference outside the unit", declRefs, unit32(root(Bytes().uleb(2).u32(0x7000).u8(0).s)), "",
                 {"DW_AT_specification 0x7000 of the entry at offset 0x10 in cu m.c", "is outside the unit; not followed"}});
    v.push_back({"declaration chain longer than merge follows", declRefs, unit32(root(declarationChain(40).append(1, '\0'))),
                 "", {"comes back to an entry already merged"}});
    v.push_back({"nesting 1000 deep", abbrevs(block2), unit32(root(nested(1000))), "",
                 {"DWARF child node depth = 101 at offset 0x"}});
    const std::string strp = abbrevs(decl(2, 0x34, false, {{0x03, 0x0e}}));
    v.push_back({"string offset past .debug_str", strp, unit32(root(Bytes().uleb(2).u32(0x5000).u8(0).s)), "abc",
                 {"requested string past the end of the .debug_str section"}});
    v.push_back({"string of .debug_str without its zero", strp, unit32(root(Bytes().uleb(2).u32(1).u8(0).s)), "xabc",
                 {"runs past the end of the .debug_str section"}});
    v.push_back({"header cut short by the unit's end", abbrevs(""), Bytes().u32(3).u16(2).u8(0).s, "",
                 {"the header of the unit at 0x0 is cut short by its end"}});
    v.push_back({"64-bit header cut short", abbrevs(""), Bytes().u32(0xFFFFFFFFu).u64(4).u16(2).u16(0).s, "",
                 {"the header of the unit at 0x0 is cut short by its end"}});
    Case past{"unit past the end of .debug_info", abbrevs(""), unit32(root("")), "",
              {"runs past the end of the .debug_info section"}};
    past.offset = 4;
    past.length = 0x10000;
    v.push_back(past);
    Case unread{".debug_info that cannot be read", abbrevs(""), unit32(root("")), "",
                {"Cannot read .debug_info section"}};
    unread.offset = 0;
    unread.length = 11;
    unread.patch = [](std::string& bytes) {
        ElfImage image(bytes);
        image.setWord(image.offsetAt(image.find(".debug_info")), 4, 0x7FFFFF00u);
        bytes = image.bytes;
    };
    v.push_back(unread);
    Case noAbbrev{"empty .debug_abbrev", abbrevs(""), unit32(root("")), "",
                  {"Cannot read .debug_abbrev section"}};
    noAbbrev.patch = [](std::string& bytes) {
        ElfImage image(bytes);
        image.setWord(image.sizeAt(image.find(".debug_abbrev")), 4, 0);
        bytes = image.bytes;
    };
    v.push_back(noAbbrev);
    return v;
}

TEST(DwarfMalformed, DamagedUnitsAreTracedAndSkipped) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::string bytes = blankImage(c.abbrev, c.info, c.str);
        if (c.patch) c.patch(bytes);
        const testing_support::TraceMark mark(trace());
        DwarfImage image(bytes);
        DWARF_OMR* omr;
        if (c.offset >= 0) {
            omr = image.make(static_cast<unsigned int>(c.offset), c.length);
        } else {
            ASSERT_EQ(1u, image.spans().size());
            omr = image.unit(0);
        }
        EXPECT_EQ(c.made, omr != nullptr);
        EXPECT_LT(readWhole(omr), 200000u) << "the walk does not end";
        const std::string lines = mark.since();
        for (const char* t : c.traced) EXPECT_NE(std::string::npos, lines.find(t)) << t << "\n" << lines;
    }
}

TEST(DwarfMalformed, WalksStopWhereTheDamageIs) {
    // A child of unknown-size form ends its list: the parent has no next
    // sibling, the entries before it were read.
    {
        DwarfImage image(blankImage(
            abbrevs(decl(2, 0x2e, true, {{0x03, 0x08}}) + decl(3, 0x34, false, {{0x0b, 0x02}})),
            unit32(root(Bytes().uleb(2).str("f").uleb(2).str("g").u8(0).uleb(3).u8(1).u8(0).u8(0).s))));
        DWARF_OMR* omr = image.unit(0);
        ASSERT_NE(nullptr, omr);
        DWARF_Entry f(*omr);
        ASSERT_EQ(1, f.gatherAt(omr->firstEntry()));
        EXPECT_STREQ("f", f.name);
        EXPECT_EQ(nullptr, f.nextSibling());
        DWARF_Entry g(*omr);
        ASSERT_EQ(1, g.gatherAt(f.firstChild()));
        const DebugInfo* next = g.nextSibling();
        ASSERT_NE(nullptr, next);
        DWARF_Entry bad(*omr);
        EXPECT_EQ(0, bad.gatherAt(next));
        EXPECT_TRUE(bad.broken());
        EXPECT_EQ(nullptr, bad.nextSibling());
    }
    // A sibling that is not followed: the children are walked instead and
    // the real next sibling is found.
    {
        DwarfImage image(blankImage(
            abbrevs(decl(2, 0x13, true, {{0x01, 0x13}, {0x03, 0x08}}) + decl(3, 0x0d, false, {{0x03, 0x08}})),
            unit32(root(Bytes().uleb(2).u32(16).str("s").uleb(3).str("m").u8(0).uleb(3).str("n").u8(0).s))));
        DWARF_OMR* omr = image.unit(0);
        ASSERT_NE(nullptr, omr);
        DWARF_Entry s(*omr);
        ASSERT_EQ(1, s.gatherAt(omr->firstEntry()));
        DWARF_Entry n(*omr);
        ASSERT_EQ(1, n.gatherAt(s.nextSibling()));
        EXPECT_STREQ("n", n.name);
    }
}

}  // namespace
