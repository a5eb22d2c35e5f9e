// Module and part items (change types 12 and 1) on packets written the way
// the engine writes them: printouts, order, checks, malformed packets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/module_items.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using namespace change_items;

// Three shapes of view: one source file, no file but a prefix of 10, and two files. A view starts
// with prefix size and attribute, where 0x80 prints as VIEW_VALIDATED. A file gives record length,
// first line, last line, source, base name and a flag byte. In that byte 0x80 prints VIEW_VERIFIED
// and 0xC0 adds VIEW_VERIFY_ATTEMPTED.
const std::vector<View> kViews = {
    {0, 0x80, {{80, 1, 40, "/src/prog.c", "prog.c", 0x80}}},
    {10, 0, {}},
    {0, 0x80, {{80, 1, 40, "/src/prog.c", "prog.c", 0xC0}, {60, 41, 50, "/src/inc.h", "inc.h", 0x1C}}}};

// The defaults describe part 7 of module 5, and a test changes only the arguments it is about.
// Attributes 0xC2 print as InUse Verified SymbolTbl, 0x80 alone as InUse.
Item part(uint32_t id = 7, uint32_t attributes = 0xC2, const std::string& name = "prog.c",
          const std::vector<View>& views = kViews, uint32_t module = 5, const std::string& file = "/src/prog.c",
          uint32_t language = 1) {
    return partItem(id, attributes, language, name, file, module, views);
}

// The bytes are those of the whole packet, not of the items alone. The item count appears twice
// because each packet here carries its full set of changes.
std::string header(const char* name, size_t bytes, int n) {
    return std::string("\n***** CHANGE INFO TYPE:  ") + name + "\n  Total bytes:        " + std::to_string(bytes) +
           "  Changed items:      " + std::to_string(n) + "  Changed items here: " + std::to_string(n) + "\n\n";
}

// A "File ID" is printed only for a view with more than one file: view 1 goes without it, view 3
// numbers its two files from 1.
TEST(PktviewModuleItems, PrintoutsAtEachLevel) {
    const std::string verified =
        "Part id: :7  PartAttr: InUse Verified SymbolTbl \n  Module_Id: 5  PartName: prog.c\n"
        "  FileName: /src/prog.c\n  Path:     \n  PartLang:  C\n"
        "  View_id: 1    Source_Files: 1    Prefix size: 0  Attribute : VIEW_VALIDATED\n"
        "    Source File:  /src/prog.c    Base Name:    prog.c\n"
        "      RecordLength: 80    Start_line:   1    End_line:     40\n      ViewAttr: VIEW_VERIFIED  \n"
        "  View_id: 2    Source_Files: 0    Prefix size: 10  Attribute :\n"
        "  View_id: 3    Source_Files: 2    Prefix size: 0  Attribute : VIEW_VALIDATED\n"
        "    File ID:  1    Source File:  /src/prog.c    Base Name:    prog.c\n"
        "      RecordLength: 80    Start_line:   1    End_line:     40\n"
        "      ViewAttr: VIEW_VERIFIED  VIEW_VERIFY_ATTEMPTED  \n"
        "    File ID:  2    Source File:  /src/inc.h    Base Name:    inc.h\n"
        "      RecordLength: 60    Start_line:   41    End_line:     50\n"
        "      ViewAttr:VIEW_LOCAL  VIEW_VERIFY_ATTEMPTED_FE   VIEW_NO_SWITCH\n\n";
    struct Case {
        const char* name;
        int level, views;
        bool allParts;
        uint32_t type;
        std::vector<Item> items;
        std::string body;
    };
    // The session level picks the module layout: at 306 and at 0 the part count and ids are
    // printed, at 307 a nonzero count is a protocol error, and at 309 a zero count prints nothing.
    // Part ids run eight to a row and are signed, so 0xFFFF prints as -1. An unverified part gets
    // the two-line form unless all parts are asked for, and with 0 announced views no view line
    // follows.
    const std::vector<Case> cases = {
        {"a verified part with three views", 309, 3, false, 1, {part()}, verified},
        {"a part neither verified nor asked for", 309, 3, false, 1, {part(8, 0x80, "crt1.o", {{}, {}, {}}, 1, "", 0)},
         "Part id: :8  PartAttr: InUse \n  Module_Id: 1  PartName: crt1.o\n"},
        {"-ap, before any Initialize reply: no views", 309, 0, true, 1,
         {part(8, 0x30, "gone.c", {{}, {}, {}}, 2, "", 0)},
         "Part id: :8  PartAttr: PartNew PartDeleted \n  Module_Id: 2  PartName: gone.c\n"
         "  FileName: \n  Path:     \n  PartLang:  UNKNOWN\n\n"},
        {"two parts through an offset table", 309, 3, false, 1,
         {part(), part(8, 0x80, "crt1.o", {{}, {}, {}}, 1, "", 0)},
         verified + "Part id: :8  PartAttr: InUse \n  Module_Id: 1  PartName: crt1.o\n"},
        {"a module at 309", 309, 0, false, 12, {moduleItem(0x4C, 1, "prog", "/src/prog")},
         "Module ID: 1\n  Name:      prog\n  FullName:  /src/prog\n"
         "  ModuleFlag:  ModuleEntryNew  ModuleEntryHasDebugData  ModuleEntryHasParts\n"},
        {"a reserved part count at 307", 307, 0, false, 12, {moduleItem(0xA0, 2, "libc.so.6", "/lib/libc.so.6", 5)},
         "Module ID: 2\n  Name:      libc.so.6\n  FullName:  /lib/libc.so.6\n"
         "  ModuleFlag:  ModuleEntryInvalid  ModuleEntryDeleted\n"
         "  Reserved PartCount field = 5\n  *** PROTOCOL ERROR *** \n"},
        {"nine part ids at 306", 306, 0, false, 12,
         {moduleItem(0x04, 3, "m", "/m", 9, {1, 2, 3, 4, 5, 6, 7, 8, 0xFFFF})},
         "Module ID: 3\n  Name:      m\n  FullName:  /m\n  ModuleFlag:  ModuleEntryHasParts\n"
         "  PartCount: 9\n  Part_ids:\n             1  2  3  4  5  6  7  8\n             -1\n"},
        {"no Version exchange, no part ids", 0, 0, false, 12, {moduleItem(0, 4, "", "")},
         "Module ID: 4\n  Name:      \n  FullName:  \n  ModuleFlag:\n  PartCount: 0\n  Part_ids:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, c.views);
        ReaderOptions::instance().printAllParts = c.allParts ? 1 : 0;
        const std::string bytes = itemPacket(c.type, uint32_t(c.items.size()), c.items);
        EXPECT_EQ(printed(bytes), header(c.type == 1 ? "Parts Table" : "Module Entry", bytes.size(),
                                         int(c.items.size())) + c.body + "\n");
    }
}

// Owns every packet decoded by one() until the program ends, since one() hands out a reference
// into it. The pointers keep the objects in place when the vector grows, so both sides of a check
// stay valid.
std::vector<std::unique_ptr<Decoded>> keep;
const RdrChangeData& one(uint32_t type, const Item& item) {
    keep.emplace_back(new Decoded(itemPacket(type, 1, std::vector<Item>{item})));
    return keep.back()->item();
}

TEST(PktviewModuleItems, ModulesPairTheirIdsAndOrderByName) {
    setSession(306, 0);
    // The full names differ and still pass, while the ids 1 and 11 become a pair. The id table
    // carries over to the checks below, so their order matters.
    EXPECT_NO_THROW(one(12, moduleItem(0x4C, 1, "prog", "/a/prog", 2, {1, 2}))
                        .check(one(12, moduleItem(0x4C, 11, "prog", "/b/prog", 2, {1, 2}))));
    EXPECT_EQ(moduleIdXref().secondOf(1), 11);
    // A name need not be identical either: libc.so.6 matches libc.so.
    EXPECT_NO_THROW(one(12, moduleItem(0x40, 2, "libc.so.6", "/lib/libc.so.6"))
                        .check(one(12, moduleItem(0x40, 12, "libc.so", "/usr/lib/libc.so"))));
    // The counts agree here and only the second part id differs, 2 against 3. The mismatch is
    // thrown as a pointer, hence the pointer type.
    EXPECT_THROW(one(12, moduleItem(0x4C, 1, "prog", "/a/prog", 2, {1, 2}))
                     .check(one(12, moduleItem(0x4C, 11, "prog", "/a/prog", 2, {1, 3}))),
                 const Rdr_ERepNextModuleEntry*);
    // 0x48 lacks the bit 0x04, ModuleEntryHasParts.
    EXPECT_THROW(one(12, moduleItem(0x4C, 1, "prog", "/a/prog")).check(one(12, moduleItem(0x48, 11, "prog", "/a/prog"))),
                 const Rdr_ERepNextModuleEntry*);
    // Id 1 is already paired with 11, yet the differing name is what gets reported.
    EXPECT_THROW(one(12, moduleItem(0x4C, 1, "prog", "/a/prog")).check(one(12, moduleItem(0x4C, 1, "other", "/a/prog"))),
                 const Rdr_ERepNextModuleEntry*);
    // Everything but the id agrees, so the error comes from the table: 1 belongs to 11, and 12 to
    // 2.
    EXPECT_THROW(one(12, moduleItem(0x4C, 1, "prog", "/a/prog")).check(one(12, moduleItem(0x4C, 12, "prog", "/a/prog"))),
                 IDxref<int>::TableEntry);
    // Deleted: the id pair goes and may be made anew.
    EXPECT_NO_THROW(one(12, moduleItem(0x20, 1, "prog", "/a/prog")).check(one(12, moduleItem(0x20, 11, "prog", "/a/prog"))));
    // indexOfFirst gives count() for an id that has no pair.
    EXPECT_EQ(moduleIdXref().indexOfFirst(1), moduleIdXref().count());
    EXPECT_NO_THROW(one(12, moduleItem(0x40, 1, "prog", "/a/prog")).check(one(12, moduleItem(0x40, 21, "prog", "/a/prog"))));
    // Order by name, a prefix first.
    EXPECT_LT(one(12, moduleItem(0, 9, "lib", "")).compare(one(12, moduleItem(0, 1, "libc", ""))), 0);
    // Names compare by character and not by number: '2' is greater than '1', so m2 follows m10.
    // The ids run the other way and have no say.
    EXPECT_GT(one(12, moduleItem(0, 1, "m2", "")).compare(one(12, moduleItem(0, 9, "m10", ""))), 0);
}

TEST(PktviewModuleItems, PartsCheckTheirViewsAndFreeDeletedIds) {
    setSession(309, 3);
    // One check makes two pairs, 7 with 17 for the parts and 5 with 31 for their modules. The
    // differing path of the file is tolerated.
    EXPECT_NO_THROW(one(1, part()).check(one(1, part(17, 0xC2, "prog.c", kViews, 31, "/elsewhere/prog.c"))));
    EXPECT_EQ(partIdXref().secondOf(7), 17);
    EXPECT_EQ(moduleIdXref().secondOf(5), 31);
    // Both pairs clash here: part 7 already has 17, and the default module 5 already has 31.
    EXPECT_THROW(one(1, part()).check(one(1, part(18))), IDxref<int>::TableEntry);
    EXPECT_THROW(one(1, part()).check(one(1, part(17, 0xC2, "prog.c", kViews, 31, "/src/prog.c", 2))),
                 const Rdr_ERepNextPart*);
    EXPECT_THROW(one(1, part()).check(one(1, part(17, 0xC0))), const Rdr_ERepNextPart*);
    EXPECT_THROW(one(1, part()).check(one(1, part(17, 0xC2, "main.c"))), const Rdr_ERepNextPart*);
    // Each block below starts from a fresh copy of kViews, so a single difference reaches the
    // check. The kind of error tells the depth: a view's own data, its number of files, or the
    // data of one file.
    std::vector<View> v = kViews;
    v[0].prefix = 2;
    EXPECT_THROW(one(1, part()).check(one(1, part(17, 0xC2, "prog.c", v, 31))), const Rdr_EViewData*);
    v = kViews;
    v[2].files.pop_back();
    EXPECT_THROW(one(1, part()).check(one(1, part(17, 0xC2, "prog.c", v, 31))), const Rdr_EViewArray*);
    v = kViews;
    v[2].files[1].end = 51;
    EXPECT_THROW(one(1, part()).check(one(1, part(17, 0xC2, "prog.c", v, 31))), const Rdr_Eviews*);
    v = kViews;
    // The source path of a file may differ, just like the path of the part.
    v[2].files[1].source = "/other/inc.h";
    EXPECT_NO_THROW(one(1, part()).check(one(1, part(17, 0xC2, "prog.c", v, 31))));
    // Deleted: the part id pair goes.
    EXPECT_NO_THROW(one(1, part(7, 0x12)).check(one(1, part(17, 0x12, "prog.c", kViews, 31))));
    EXPECT_EQ(partIdXref().indexOfFirst(7), partIdXref().count());
    // Parts without debug information are passed over with bit 0x40000 only.
    EXPECT_FALSE(one(1, part(9, 0x80, "crt1.o")).ignorable());
    // The option stays set to the end of this test; the comparisons below do not depend on it.
    ReaderOptions::instance().ignoreFlags |= ReaderOptions::kNonDebugParts;
    EXPECT_TRUE(one(1, part(9, 0x80, "crt1.o")).ignorable());
    EXPECT_FALSE(one(1, part()).ignorable());
    // Order: parts with debug information first, then by name.
    EXPECT_LT(one(1, part(1, 0x02, "z.c")).compare(one(1, part(2, 0x80, "a.c"))), 0);
    EXPECT_GT(one(1, part(2, 0x80, "a.c")).compare(one(1, part(1, 0x02, "z.c"))), 0);
    EXPECT_LT(one(1, part(1, 0x02, "a.c")).compare(one(1, part(2, 0x02, "b.c"))), 0);
}

TEST(PktviewModuleItems, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        int level, views;
        std::string bytes;
    };
    std::vector<Case> cases;
    const std::string partBytes = itemPacket(1, 1, std::vector<Item>{part()});
    const std::string oldModule = itemPacket(12, 1, std::vector<Item>{moduleItem(4, 3, "m", "/m", 3, {1, 2, 3})});
    const std::string newModule = itemPacket(12, 1, std::vector<Item>{moduleItem(4, 3, "m", "/m")});
    // Every proper prefix has to fail, the empty one included. This works only while the printer
    // reads a packet to its last byte.
    for (size_t n = 0; n < partBytes.size(); ++n) cases.push_back({"part cut", 309, 3, partBytes.substr(0, n)});
    for (size_t n = 0; n < oldModule.size(); ++n) cases.push_back({"306 module cut", 306, 0, oldModule.substr(0, n)});
    for (size_t n = 0; n < newModule.size(); ++n) cases.push_back({"309 module cut", 309, 0, newModule.substr(0, n)});
    // The view has one file. 0xFFFF is -1 as a signed 16-bit number, 0x7FFF the largest positive
    // one, and 2 is just one too many.
    for (uint32_t count : {0xFFFFu, 0x7FFFu, 2u}) {
        std::string files = partBytes;
        files.replace(20 + 24, 2, be16(count));  // the first view's file count
        cases.push_back({"file count " + std::to_string(count), 309, 3, files});
    }
    for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 10u}) {
        std::string ids = oldModule;
        // The single item starts at byte 20 and its part count 13 bytes further on, so bytes 33 to
        // 36 are replaced.
        ids.replace(20 + 13, 4, be32(count));
        cases.push_back({"part id count " + std::to_string(count), 306, 0, ids});
    }
    // The packet itself is whole and holds three views; only the number announced by the session
    // is wrong, 4 being one too many.
    for (int views : {-1, 0x7FFF, 4, -32768}) cases.push_back({"announced views", 309, views, partBytes});
    std::string far = partBytes;
    // 0xFFFFFFF0 is 16 short of 2^32, so a 32-bit sum with a position of 16 or more would wrap
    // round to a small value.
    far.replace(20 + 8, 4, be32(0xFFFFFFF0));
    cases.push_back({"name offset past the end", 309, 0, far});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.bytes.size()) + " views " + std::to_string(c.views));
        setSession(c.level, c.views);
        ReaderOptions::instance().printAllParts = 1;
        EXPECT_THROW(printed(c.bytes), StdException);
    }
}

}  // namespace
