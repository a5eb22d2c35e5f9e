// Storage monitor, register and stack items (change types 9, 14, 10) on
// packets written the way the engine writes them: printouts, checks with
// the comparison flags they consult, malformed packets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/storage_items.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using namespace change_items;
using StorageItem = Rdr_ERepGetNextMonitorStorageId;
using Stack = Rdr_ERepGetChangedStack;

// The same n fills both counters, so this text fits only a message whose items all travel in one
// packet. The caller passes the size of the whole packet as bytes, not the size of the items
// alone.
std::string header(const char* name, size_t bytes, int n) {
    return std::string("\n***** CHANGE INFO TYPE:  ") + name + "\n  Total bytes:        " + std::to_string(bytes) +
           "  Changed items:      " + std::to_string(n) + "  Changed items here: " + std::to_string(n) + "\n\n";
}

Storage monitor() {
    Storage m;
    m.id = 2;
    m.end = 31;
    m.address = "0x10010000";
    m.expression = true;
    m.context = {7, 1, 2, 30};
    m.text = "buf";
    m.lines = {std::string(65, 'a'), std::string(65, 'b')};
    m.flags = 0x6800;
    return m;
}

// Closes each storage body whether or not the item has lines, so the printouts prove nothing about
// line contents. Those are covered by the checks that expect the line type in
// StorageChecksEveryPart.
const std::string kFixedTail =
    "STORAGE INFORMATION NOT PRINTED (use -h option to print)\n\n";

// Expected view lines of one frame in a session of three views. Only the part number varies
// between frames; the middle view alone has SrcFile 1, which would expose views printed in the
// wrong order.
std::string frameViews(uint32_t part) {
    const std::string p = std::to_string(part);
    return "    PartId: " + p + "  ViewId: 1  SrcFile: 0  Line: 0\n    PartId: " + p +
           "  ViewId: 2  SrcFile: 1  Line: 0\n    PartId: " + p + "  ViewId: 3  SrcFile: 0  Line: 0\n";
}

// A frame is its columns, the remaining stack and the part number of its views. Columns left out
// print as empty strings: the first frame gives three texts and prints nine quoted columns, the
// last six empty.
const std::vector<Frame> kTwoFrames = {{{"main", "prog.c", "12"}, "8000", 7}, {{"f"}, "7000", 0}};

TEST(PktviewStorageItems, PrintoutsOfEachItem) {
    // A freed monitor prints zeros and unknown styles where a live default one prints, for
    // example, a unit count of 4, so its expected body is written out in full instead of coming
    // from plainStorage.
    Storage deleted;
    deleted.id = 3;
    deleted.deleted = true;
    // Unit style 11 shares its printed name with the default style. Address style 6 is the first
    // value past the named ones, since 5 in the next item still prints as StorageAddrStyleAlet.
    Storage styles;
    styles.unitStyle = 11;
    styles.addressStyle = 6;
    Storage unknown;
    unknown.unitStyle = 26;
    unknown.addressStyle = 5;
    // Written word by word because stackItem derives the oldest entry from the number of frames.
    // The words are DU 8, 10 entries, oldest change 11 and status 6, so the expected changes are
    // 10 - 11 + 1 = 0 and no frame follows.
    Item emptyStack;
    emptyStack.u32(8).u32(10).u32(11).u32(6);
    struct Case {
        const char* name;
        // Session state rather than packet content: it sets how many view lines follow each frame,
        // and with 0 a frame prints none.
        int views;
        uint32_t type;
        const char* typeName;
        std::vector<Item> items;
        std::string body;
    };
    // Full text for monitor(). Flags 0x6800 give the three flag names, and the end offset, address
    // and expression text come straight from its fields; the unit count, styles and indexes are
    // defaults of Storage.
    const std::string storage2 =
        "Storage Packet for Storage id: 2\n  Flags: MonStorNew MonStorEnabled MonStorContentsChanged\n"
        "    Expr Info- \n    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n    Expression String: buf\n\n"
        "    DU: 0\n    StackEntryNum: 0\n"
        "  Start offset : 0  End offset   : 31\n  Address: 0x10010000\n   Line offset : 0\n   Unit offset : 0\n"
        "  Number of lines    : 2\n  Storage unit count : 4\n  Storage unit style : StorageStyle32BitIntHex\n"
        "  Storage address style : StorageAddrStyleFlat\n"
        "  AddressField1Index : 1  AddressField2Index : 10\n  UnitField1Index    : 11  UnitField2Index    : 44\n"
        "  AttributeIndex     : 61\n" + kFixedTail;
    // Body of a storage item left at its defaults, with id 1 and no expression. Only the two style
    // names vary, so the cases that use it isolate the naming of styles.
    auto plainStorage = [](const char* unitStyle, const char* addressStyle) {
        return std::string("Storage Packet for Storage id: 1\n  Flags: MonStorNew MonStorEnabled\n"
                           "  Expr Info - NULL expression\n"
                           "  Start offset : 0  End offset   : 0\n  Address: \n   Line offset : 0\n   Unit offset : 0\n"
                           "  Number of lines    : 0\n  Storage unit count : 4\n  Storage unit style : ") +
               unitStyle + "\n  Storage address style : " + addressStyle +
               "\n  AddressField1Index : 1  AddressField2Index : 10\n  UnitField1Index    : 11  UnitField2Index    : 44\n"
               "  AttributeIndex     : 61\n" + kFixedTail;
    };
    // For stacks, the expected number of changes is entries - oldest + 1: 5 entries with oldest
    // change 4 give 5 - 4 + 1 = 2 frames, numbered 4 and 5. Status 1 prints as DELETE, 2 as NEW, 4
    // as CHANGED, and 6 as the last two together.
    const std::vector<Case> cases = {
        {"a monitor of an expression with two lines", 0, 9, "Storage", {storageItem(monitor())}, storage2},
        {"a freed monitor", 0, 9, "Storage", {storageItem(deleted)},
         "Storage Packet for Storage id: 3\n  Flags: MonStorDeleted\n  Expr Info - NULL expression\n"
         "  Start offset : 0  End offset   : 0\n  Address: \n   Line offset : 0\n   Unit offset : 0\n"
         "  Number of lines    : 0\n  Storage unit count : 0\n  Storage unit style : StorageStyleUnknown\n"
         "  Storage address style : StorageAddrStyleUnknown\n"
         "  AddressField1Index : 0  AddressField2Index : 0\n  UnitField1Index    : 0  UnitField2Index    : 0\n"
         "  AttributeIndex     : 0\n" + kFixedTail},
        {"style 11 and an unknown address style", 0, 9, "Storage", {storageItem(styles)},
         plainStorage("StorageStyle32BitIntHex", "Unknown(6)!!!")},
        {"an unknown unit style", 0, 9, "Storage", {storageItem(unknown)},
         plainStorage("Unknown(26)!!!", "StorageAddrStyleAlet")},
        {"a changed and a removed register", 0, 14, "Register",
         {registerItem(1, 2, 17, "r3", "0x00000005", 0x50000000, 0),
          registerItem(1, 2, 18, "", "", 0x80000000, 0xC0000000)},
         "  Register ID: 17  RegGroup ID: 2  Register DU: 1\n"
         "  Name: r3  Flags: RegisterNew RegisterValueChanged  Type:\n  Value: 0x00000005\n\n"
         "  Register ID: 18  RegGroup ID: 2  Register DU: 1\n"
         "  Name:   Flags: RegisterDeleted  Type: SingleBitRegister ConstantRegister\n  Value: \n\n"},
        {"two changed frames of five, through the offset table", 3, 10, "Stack", {stackItem(1, 5, 4, kTwoFrames)},
         "Stack Information for DU id: 1\n"
         "  Number of entries:   5  Oldest change entry: 4  Expected number of stack changes: 2\n"
         "  StackStatus: STACK_ENTRY_CHANGED\n"
         "  Stack ID: 4\n    Stack Columns: \"main\" \"prog.c\" \"12\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
         "    Remaining Stack: 8000 Parm Count: 0\n" + frameViews(7) +
         "  Stack ID: 5\n    Stack Columns: \"f\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
         "    Remaining Stack: 7000 Parm Count: 0\n" + frameViews(0) + "\n"},
        {"one changed frame of five still has a table", 0, 10, "Stack", {stackItem(2, 5, 2, {kTwoFrames[1]})},
         "Stack Information for DU id: 2\n"
         "  Number of entries:   5  Oldest change entry: 5  Expected number of stack changes: 1\n"
         "  StackStatus: STACK_ENTRY_NEW\n"
         "  Stack ID: 5\n    Stack Columns: \"f\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
         "    Remaining Stack: 7000 Parm Count: 0\n\n"},
        {"a one-frame stack in place", 0, 10, "Stack", {stackItem(3, 1, 6, {kTwoFrames[0]})},
         "Stack Information for DU id: 3\n"
         "  Number of entries:   1  Oldest change entry: 1  Expected number of stack changes: 1\n"
         "  StackStatus: STACK_ENTRY_CHANGED STACK_ENTRY_NEW\n"
         "  Stack ID: 1\n    Stack Columns: \"main\" \"prog.c\" \"12\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
         "    Remaining Stack: 8000 Parm Count: 0\n\n"},
        {"a deleted stack", 0, 10, "Stack", {stackItem(4, 0, 1, {})},
         "Stack Information for DU id: 4\n"
         "  Number of entries:   0  Oldest change entry: 1  Expected number of stack changes: 0\n"
         "  StackStatus: STACK_ENTRY_DELETE\n\n"},
        {"oldest change one past the top", 0, 10, "Stack", {emptyStack},
         "Stack Information for DU id: 8\n"
         "  Number of entries:   10  Oldest change entry: 11  Expected number of stack changes: 0\n"
         "  StackStatus: STACK_ENTRY_CHANGED STACK_ENTRY_NEW\n\n"},
    };
    // The session has to be set before printing because the view count is read from there. The
    // whole output is compared, blank lines and double spaces included, with one extra newline
    // after the last item.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, c.views);
        const std::string bytes = itemPacket(c.type, uint32_t(c.items.size()), c.items);
        EXPECT_EQ(printed(bytes), header(c.typeName, bytes.size(), int(c.items.size())) + c.body + "\n");
    }
}

// Owns each decoded packet until the program ends, because check and compare work on two items at
// once and one() hands out references. Holding pointers keeps the objects in place when the vector
// grows.
std::vector<std::unique_ptr<Decoded>> keep;
// Wraps the item in a packet of its own, decodes it and returns the decoded item. Callers may hold
// the reference across later calls, as base does, since nothing is removed from keep.
const RdrChangeData& one(uint32_t type, const Item& item) {
    keep.emplace_back(new Decoded(itemPacket(type, 1, std::vector<Item>{item})));
    return keep.back()->item();
}
EncodedString text(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// check reports a difference by throwing a pointer, and the pointer's type names the part that
// differs: the item itself, its range, location or expression, or one line. Each live item
// therefore differs from the baseline in one respect, so that the type caught can be tied to it.
TEST(PktviewStorageItems, StorageChecksEveryPart) {
    setSession(309, 0);
    const RdrChangeData& base = one(9, storageItem(monitor()));
    EXPECT_NO_THROW(base.check(one(9, storageItem(monitor()))));
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; one that
        // captured a variable would no longer convert.
        void (*change)(Storage&);
    };
    // Differences that belong to the item as a whole. A removed line counts as one of them, since
    // the line counts 2 and 1 differ, and the missing expression block is reported here too
    // although the address is cleared with it.
    const Case itemCases[] = {
        {"flags", [](Storage& m) { m.flags = 0x6000; }},
        {"unit style", [](Storage& m) { m.unitStyle = 6; }},
        {"line count", [](Storage& m) { m.lines.pop_back(); }},
        {"storage id, which pairs with no table", [](Storage& m) { m.id = 5; }},
        {"indexes", [](Storage& m) { m.digits = 16; }},
        {"no expression block", [](Storage& m) {
             m.expression = false;
             m.address.clear();
         }},
    };
    for (const Case& c : itemCases) {
        SCOPED_TRACE(c.name);
        Storage live = monitor();
        c.change(live);
        EXPECT_THROW(base.check(one(9, storageItem(live))), const StorageItem*);
    }
    // From here on each difference lies in a nested part and has to surface with that part's own
    // type. live is rebuilt from monitor() each time, or the previous change would still be
    // present and could be reported first.
    Storage live = monitor();
    live.end = 63;
    EXPECT_THROW(base.check(one(9, storageItem(live))), const StorageItem::Rdr_EStdStorageRange*);
    live = monitor();
    live.address = "0x10020000";
    EXPECT_THROW(base.check(one(9, storageItem(live))), const StorageItem::Rdr_EStdStorageLocation*);
    live = monitor();
    live.text = "buf2";
    EXPECT_THROW(base.check(one(9, storageItem(live))), const Rdr_EStdExpression2*);
    live = monitor();
    // The count and length of the lines stay the same; a single changed character is enough to be
    // reported.
    live.lines[0][3] = 'x';
    EXPECT_THROW(base.check(one(9, storageItem(live))), const StorageItem::Rdr_ERepGetNextMonitorStorageLine*);
    live = monitor();
    // The texts are equal here and only the numbering of the lines moves, yet the result has the
    // same type as a changed text.
    live.firstLine = 2;
    EXPECT_THROW(base.check(one(9, storageItem(live))), const StorageItem::Rdr_ERepGetNextMonitorStorageLine*);
    live = monitor();
    // Items are ordered by storage id, so 2 sorts before 3.
    live.id = 3;
    EXPECT_LT(base.compare(one(9, storageItem(live))), 0);
}

// The steps build on each other: the first check fills the cross reference tables with 17 to 27,
// group 2 to 3 and r3 to r3, and the later checks either agree with those pairs or contradict
// them. Reordering them changes which exception is thrown.
TEST(PktviewStorageItems, RegistersPairTheirIdsAndHonourTheirFlags) {
    setSession(309, 0);
    ReaderOptions& o = ReaderOptions::instance();
    // The trailing return type is required: a deduced one would drop the reference and return a
    // copy. Flags default to 0x10000000, so passing 0 gives a register that differs in its flags
    // alone.
    auto reg = [](uint32_t du, uint32_t group, uint32_t id, const char* name, const char* value, uint32_t flags = 0x10000000)
        -> const RdrChangeData& { return one(14, registerItem(du, group, id, name, value, flags, 0)); };
    // Renumbered thread, group and register; the value differs under the default bit 0x10.
    EXPECT_NO_THROW(reg(1, 2, 17, "r3", "0x5").check(reg(4, 3, 27, "r3", "0x6")));
    EXPECT_EQ(registerIdXref().secondOf(17), 27);
    EXPECT_EQ(registerGroupXref().secondOf(2), 3);
    EXPECT_EQ(registerNameXref().secondOf(text("r3")), text("r3"));
    // With the bit cleared, the same pair of values, 0x5 and 0x6, that passed above must now fail.
    o.ignoreFlags &= ~unsigned(ReaderOptions::kRegisterValues);
    EXPECT_THROW(reg(1, 2, 17, "r3", "0x5").check(reg(4, 3, 27, "r3", "0x6")), const Rdr_ERepGetNextRegister*);
    EXPECT_THROW(reg(1, 2, 17, "r3", "0x5").check(reg(4, 3, 27, "r3", "0x5", 0)), const Rdr_ERepGetNextRegister*);
    // Id 17 is already paired with 27, so 28 contradicts the table. Table contradictions are
    // thrown as entries by value, and the entry's type tells an id clash from the name clash in
    // the next check.
    EXPECT_THROW(reg(1, 2, 17, "r3", "0x5").check(reg(4, 3, 28, "r3", "0x5")), IDxref<int>::TableEntry);
    EXPECT_THROW(reg(1, 2, 17, "r3", "0x5").check(reg(4, 3, 27, "r4", "0x5")), IDxref<EncodedString>::TableEntry);
    // Bit 0x20 forgives every register difference, table contradictions included.
    o.ignoreFlags |= ReaderOptions::kRegisterChanges;
    EXPECT_NO_THROW(reg(1, 2, 17, "r3", "0x5").check(reg(4, 3, 28, "r4", "0x7", 0)));
    // Order: DU as unsigned, then the name byte by byte.
    EXPECT_LT(reg(1, 0, 0, "r1x9", "").compare(reg(1, 0, 0, "r2x0", "")), 0);
    // A name that is a prefix of another sorts first.
    EXPECT_LT(reg(1, 0, 0, "r1", "").compare(reg(1, 0, 0, "r10", "")), 0);
    // As a signed number 0xFFFFFFFF would be -1 and sort first. The names point the other way, a
    // before b, which also shows that the DU is decisive.
    EXPECT_GT(reg(0xFFFFFFFF, 0, 0, "a", "").compare(reg(1, 0, 0, "b", "")), 0);
    // Value, group and id take no part in the order, so registers that differ only there still
    // count as the same one.
    EXPECT_EQ(reg(1, 0, 0, "r1", "x").compare(reg(1, 5, 5, "r1", "y")), 0);
}

// Unlike registers, stacks only look up their DU and do not pair it, so the test has to add 1 to 4
// itself. Flags start at 0 to let every difference count, and the three views per frame are needed
// for the view check further down.
TEST(PktviewStorageItems, StacksLookUpTheirThreadAndHonourTheColumnBits) {
    setSession(309, 3);
    ReaderOptions& o = ReaderOptions::instance();
    o.ignoreFlags = 0;
    duIdXref().add(1, 4);
    const RdrChangeData& base = one(10, stackItem(1, 5, 4, kTwoFrames));
    EXPECT_NO_THROW(base.check(one(10, stackItem(4, 5, 4, kTwoFrames))));
    // Equal numbers are not enough: the table translates DU 1 to 4, so a live DU of 1 is a
    // mismatch.
    EXPECT_THROW(base.check(one(10, stackItem(1, 5, 4, kTwoFrames))), const Stack*);
    // DU 9 has no table entry, and the failed lookup throws an int even though both sides are
    // identical.
    EXPECT_THROW(one(10, stackItem(9, 5, 4, kTwoFrames)).check(one(10, stackItem(9, 5, 4, kTwoFrames))), int);
    // The next three differ in the entry count, in the status, and in the oldest change, where one
    // frame of five gives 5 instead of 4. All three are reported for the stack itself, not for an
    // entry.
    EXPECT_THROW(base.check(one(10, stackItem(4, 6, 4, kTwoFrames))), const Stack*);
    EXPECT_THROW(base.check(one(10, stackItem(4, 5, 2, kTwoFrames))), const Stack*);
    EXPECT_THROW(base.check(one(10, stackItem(4, 5, 4, {kTwoFrames[1]}))), const Stack*);
    std::vector<Frame> other = kTwoFrames;
    other[0].columns[1] = "other.c";
    EXPECT_THROW(base.check(one(10, stackItem(4, 5, 4, other))), const Stack::Rdr_ERepGetNextStackEntry*);
    // Each column has its own bit, found by shifting the first column's bit by the column index;
    // index 1 gives the bit for columns[1].
    o.ignoreFlags = ReaderOptions::kStackColumn1 << 1;  // 0x200: the second column
    EXPECT_NO_THROW(base.check(one(10, stackItem(4, 5, 4, other))));
    other = kTwoFrames;
    other[1].remaining = "1";  // not compared
    EXPECT_NO_THROW(base.check(one(10, stackItem(4, 5, 4, other))));
    // The part number reaches the packet only through the frame's views, so the mismatch carries
    // the view type. The changed remaining stack is still in place and stays without effect.
    other[1].part = 8;
    EXPECT_THROW(base.check(one(10, stackItem(4, 5, 4, other))), const Rdr_EStdView*);
    // Bit 0x80 drops every stack difference.
    o.ignoreFlags = ReaderOptions::kStackChanges;
    // The live stack differs in DU, entry count, status and frames at once. The following check
    // shows that the bit also covers the failed lookup of DU 9.
    EXPECT_NO_THROW(base.check(one(10, stackItem(1, 6, 1, {}))));
    EXPECT_NO_THROW(one(10, stackItem(9, 5, 4, kTwoFrames)).check(one(10, stackItem(9, 5, 4, kTwoFrames))));
    // Order: DU, then the oldest changed entry, both unsigned.
    EXPECT_LT(one(10, stackItem(1, 5, 4, kTwoFrames)).compare(one(10, stackItem(1, 5, 4, {kTwoFrames[1]}))), 0);
    EXPECT_GT(one(10, stackItem(0xFFFFFFFF, 0, 1, {})).compare(one(10, stackItem(1, 0, 1, {}))), 0);
}

// Counts are taken as signed here, and one past the top is the limit: 10 entries allow oldest
// change 11, giving 0, while 12 gives 10 - 12 + 1 = -1. A header that passes the sign test must
// still fail, since no entries follow it.
TEST(PktviewStorageItems, StackEntryCountsAreSoundForEveryHeader) {
    setSession(309, 0);
    struct Case {
        uint32_t entries, oldest;
        bool negative;
    };
    // 12 past 10; far apart counts whose difference overflows an int.
    const Case cases[] = {{10, 12, true}, {0x80000000u, 0x7FFFFFFFu, true}, {0x7FFFFFFFu, 0x80000000u, false},
                          {0x7FFFFFFFu, 0, false}, {1, 0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " " + std::to_string(c.oldest));
        Item i;
        i.u32(1).u32(c.entries).u32(c.oldest).u32(0);
        try {
            printed(itemPacket(10, 1, std::vector<Item>{i}));
            ADD_FAILURE() << "decoded";
        } catch (const StdException& e) {
            // Building a string from a null pointer is undefined, hence the test before the
            // conversion.
            const std::string t = e.text() ? e.text() : "";
            // Compares both ways: the message must appear for negative counts and must be absent
            // for the others, which have to fail for a different reason.
            EXPECT_EQ(t == "Negative number of stack entries", c.negative) << t;
            if (c.negative) {
                // Position and signature are fixed values carried by the exception and compared
                // literally, so moving or renaming the constructor must not alter them.
                EXPECT_EQ(e.line(), 49u);
                EXPECT_STREQ(e.file(), "Rdr_ERepGetChangedStack::Rdr_ERepGetChangedStack(DPLX_Command_StringRO&)");
            }
        }
    }
}

TEST(PktviewStorageItems, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        int views;
        std::string bytes;
    };
    std::vector<Case> cases;
    const std::vector<std::string> full = {
        itemPacket(9, 1, std::vector<Item>{storageItem(monitor())}),
        itemPacket(14, 1, std::vector<Item>{registerItem(1, 2, 3, "r1", "0x1", 0, 0)}),
        itemPacket(10, 1, std::vector<Item>{stackItem(1, 5, 4, kTwoFrames)}),
        itemPacket(10, 1, std::vector<Item>{stackItem(1, 1, 4, {kTwoFrames[0]})}),
    };
    // Takes every proper prefix, from the empty packet to one byte short; the complete packet is
    // left out because it decodes.
    for (const std::string& bytes : full)
        for (size_t n = 0; n < bytes.size(); ++n) cases.push_back({"cut at " + std::to_string(n), 3, bytes.substr(0, n)});
    std::string lines = full[0];
    // The item begins 20 bytes into the packet and its line count lies 52 bytes further. The
    // replacement keeps the length, so the second one overwrites the same word.
    lines.replace(20 + 52, 4, be32(0xFFFFFFFF));  // line count -1
    cases.push_back({"line count -1", 0, lines});
    lines.replace(20 + 52, 4, be32(0x7FFFFFFF));
    cases.push_back({"line count huge", 0, lines});
    std::string table = full[2];
    // The first entry offset follows the four header words of the stack item, hence 16 bytes into
    // it.
    table.replace(20 + 16, 4, be32(0xFFFFFF00));
    cases.push_back({"entry offset past the end", 3, table});
    // The packet is intact here and only the session is at odds with it, announcing a negative
    // number of views or more than the frames hold.
    for (int views : {-1, 0x7FFF, -32768, 40})
        cases.push_back({"announced views " + std::to_string(views), views, full[2]});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " of " + std::to_string(c.bytes.size()));
        setSession(309, c.views);
        EXPECT_THROW(printed(c.bytes), StdException);
    }
}

}  // namespace
