// Breakpoint items (change type 2) on packets written the way the engine
// writes them: printouts at the levels where the layout differs, checks
// through the identifier tables, malformed packets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/breakpoint_items.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using namespace change_items;
using Bkp = Rdr_ERepGetnextBkp;

// The order matters as well as the values: the zero-count cases append kSix[0] and kSix[1] to an
// item by hand and expect those two back. The line numbers differ between the two halves, so a
// reader that repeated the first three contexts would be noticed.
const std::vector<Context> kSix = {{7, 1, 2, 30}, {7, 2, 1, 100}, {7, 3, 2, 31},
                                   {7, 1, 2, 40}, {7, 2, 1, 120}, {7, 3, 2, 41}};

// Builds the expected ViewArray lines from the same contexts that went into the packet, so a case
// states its contexts once. An empty vector gives an empty string.
std::string viewLines(const std::vector<Context>& views) {
    std::string s;
    for (const Context& c : views)
        s += "    PartId: " + std::to_string(c.part) + "  ViewId: " + std::to_string(c.view) +
             "  SrcFile: " + std::to_string(c.file) + "  Line: " + std::to_string(c.line) + "\n";
    return s;
}

// The plain item that the other cases vary. State 0x5000 has to print as BkpNew BkpEnabled (0x4000
// and 0x1000), and attribute 0x400 as BkpAutoSetEntry. Members left alone here keep the builder's
// defaults, which the expected text shows as Every 1, To 0, From 1.
Breakpoint lineBreakpoint() {
    Breakpoint b;
    b.id = 3;
    b.state = 0x5000;
    b.attributes = 0x400;
    b.module = "*";
    b.part = "*";
    b.file = "prog.c";
    b.byteCount = 2;
    b.where = {7, 1, 2, 30};
    b.address = "0x10000450, 0x10000470";
    b.views = kSix;
    return b;
}

// The opposite extreme: eight state bits (0xFF00), six attribute bits (0x7E00), a condition and a
// negative From, which must print signed as -1. Type 4 is expected to print with an empty type
// name.
Breakpoint conditional() {
    Breakpoint b;
    b.id = 4;
    b.state = 0xFF00;
    b.type = 4;
    b.attributes = 0x7E00;
    b.every = 2;
    b.to = 9;
    b.from = -1;
    b.variable = "counter";
    b.module = "libm.so.6";
    b.part = "m.c";
    b.file = "/src/m.c";
    b.condition = true;
    b.conditionContext = {7, 1, 2, 30};
    b.conditionText = "i > 3";
    b.entry = 12;
    b.views = {{7, 1, 2, 30}};
    return b;
}

// Wraps one breakpoint as a change packet of type 2 with a changed-item count of 1. The pairing
// and malformed-packet tests build their input through it too.
std::string packetOf(const Breakpoint& b) { return itemPacket(2, 1, std::vector<Item>{breakpointItem(b)}); }

TEST(PktviewBreakpointItems, PrintoutsAtEachLevel) {
    // This text stops before the Parent or Statement line, because that line depends on the
    // protocol level; each case adds its own tail.
    const std::string common3 =
        "    Type: LineBkpType  TypeQual: \n"
        "    Breakpoint Attr:  BkpAutoSetEntry\n"
        "    Conditions - Every: 1  To: 0  From: 1\n"
        "    VarPtr: \n    DLL Name: *\n    Source Name: *\n    File Name: prog.c\n"
        "    Expression: -none-\n"
        "    Byte_Count: 2\n    EngineData: \n    EntryId:    0\n    DU Id:      0\n"
        "    Address:    0x10000450, 0x10000470\n";
    // Shared by the 307 and 309 cases: both decode the same bytes and may differ just in the line
    // that follows, Statement at 307 and Parent at 309.
    const std::string conditionalBody =
        "  Breakpoint ID: 4  Flags:  BkpDeleted BkpNew BkpInvalid BkpEnabled BkpChanged BkpAllEnabled BkpChild"
        " BkpParent\n"
        "    Type:   TypeQual: \n"
        "    Breakpoint Attr:  BkpDefer BkpDeferActive BkpDeferAmbiguous BkpDeferFailed BkpAutoSetEntry"
        " BkpReadOnly\n"
        "    Conditions - Every: 2  To: 9  From: -1\n"
        "    VarPtr: counter\n    DLL Name: libm.so.6\n    Source Name: m.c\n    File Name: /src/m.c\n"
        "    Expression:     Expr Info- \n"
        "    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
        "    Expression String: i > 3\n\n"
        "    DU: 0\n    StackEntryNum: 0\n"
        "    Byte_Count: 0\n    EngineData: \n    EntryId:    12\n    DU Id:      0\n    Address:    \n";
    // State 0x9000 keeps BkpEnabled and adds BkpDeleted. For this item the expected text has empty
    // names and address and three zero contexts, although the fixture's strings and six views are
    // still set; Byte_Count stays 2.
    Breakpoint deleted = lineBreakpoint();
    deleted.deleted = true;
    deleted.state = 0x9000;
    Breakpoint withStatement = lineBreakpoint();
    withStatement.statement = "x = 1;";
    Breakpoint noViews = lineBreakpoint();
    noViews.views.clear();
    // With an empty view list the item carries a count of 0, so the two contexts appended raw
    // behind it are found only if the reader falls back on the number of views announced for the
    // session. Two announced views print both contexts; none announced prints an empty ViewArray.
    Item announced = breakpointItem(noViews);
    announced.raw(context(kSix[0])).raw(context(kSix[1]));
    // The level and views members go to setSession before decoding; body is the expected text
    // after the packet header, which the loop builds itself.
    struct Case {
        const char* name;
        int level, views;
        std::string bytes, body;
    };
    const Case cases[] = {
        {"308: parent id, six contexts", 308, 3, packetOf(lineBreakpoint()),
         "  Breakpoint ID: 3  Flags:  BkpNew BkpEnabled\n" + common3 + "    Parent:     0\n    ViewCount:  6\n"
         "  ViewArray:\n" + viewLines(kSix) + "\n"},
        {"307: an empty statement, every flag and attribute, a condition", 307, 3, packetOf(conditional()),
         conditionalBody + "    Statement:  \n    ViewCount:  1\n  ViewArray:\n" + viewLines({{7, 1, 2, 30}}) + "\n"},
        {"309: the same with a parent", 309, 3, packetOf(conditional()),
         conditionalBody + "    Parent:     0\n    ViewCount:  1\n  ViewArray:\n" + viewLines({{7, 1, 2, 30}}) + "\n"},
        {"no Version exchange: an older engine's statement", 0, 0, packetOf(withStatement),
         "  Breakpoint ID: 3  Flags:  BkpNew BkpEnabled\n" + common3 + "    Statement:  x = 1;\n"
         "    ViewCount:  6\n  ViewArray:\n" + viewLines(kSix) + "\n"},
        {"a deleted breakpoint", 308, 3, packetOf(deleted),
         "  Breakpoint ID: 3  Flags:  BkpDeleted BkpEnabled\n"
         "    Type: LineBkpType  TypeQual: \n    Breakpoint Attr:  BkpAutoSetEntry\n"
         "    Conditions - Every: 1  To: 0  From: 1\n"
         "    VarPtr: \n    DLL Name: \n    Source Name: \n    File Name: \n    Expression: -none-\n"
         "    Byte_Count: 2\n    EngineData: \n    EntryId:    0\n    DU Id:      0\n    Address:    \n"
         "    Parent:     0\n    ViewCount:  3\n  ViewArray:\n" + viewLines({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}) +
             "\n"},
        {"a view count of 0 reads the announced views", 308, 2, itemPacket(2, 1, std::vector<Item>{announced}),
         "  Breakpoint ID: 3  Flags:  BkpNew BkpEnabled\n" + common3 + "    Parent:     0\n    ViewCount:  0\n"
         "  ViewArray:\n" + viewLines({kSix[0], kSix[1]}) + "\n"},
        {"a view count of 0 before any Initialize reply", 308, 0, itemPacket(2, 1, std::vector<Item>{announced}),
         "  Breakpoint ID: 3  Flags:  BkpNew BkpEnabled\n" + common3 + "    Parent:     0\n    ViewCount:  0\n"
         "  ViewArray:\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session has to be set before printing, because the same bytes read differently per
        // level: the word shown as Statement at 307 is shown as Parent at 308. The expected total
        // is taken from the packet's own size, so the fixtures can change length without edits
        // here.
        setSession(c.level, c.views);
        EXPECT_EQ(printed(c.bytes), "\n***** CHANGE INFO TYPE:  Breakpoint Table\n  Total bytes:        " +
                                        std::to_string(c.bytes.size()) +
                                        "  Changed items:      1  Changed items here: 1\n\n" + c.body + "\n");
    }
    // Two items through an offset table print in packet order.
    setSession(308, 0);
    Breakpoint second = lineBreakpoint();
    second.id = 9;
    // The space after each number in the searched text keeps "3" from matching the start of a
    // longer id such as 30.
    const std::string two = printed(itemPacket(2, 2, std::vector<Item>{breakpointItem(lineBreakpoint()), breakpointItem(second)}));
    EXPECT_LT(two.find("  Breakpoint ID: 3 "), two.find("  Breakpoint ID: 9 ")) << two;
}

// Owns both decoded packets, so the references from r() and l() are good for as long as the Pair
// lives. In check() the recorded item is the receiver and the live one the argument; swapping them
// would enter the ids in the tables the wrong way round.
struct Pair {
    std::unique_ptr<Decoded> recorded, live;
    const RdrChangeData& r() const { return recorded->item(); }
    const RdrChangeData& l() const { return live->item(); }
    void check() const { r().check(l()); }
};
// Decodes both sides under the session in force at the call, so a test calls setSession first. A
// temporary Pair lasts to the end of its full expression, long enough for the check chained onto
// it.
Pair pair(const Breakpoint& recorded, const Breakpoint& live) {
    return Pair{std::unique_ptr<Decoded>(new Decoded(packetOf(recorded))),
                std::unique_ptr<Decoded>(new Decoded(packetOf(live)))};
}

TEST(PktviewBreakpointItems, RenumberedIdsPairAndDeletedOnesAreFreed) {
    setSession(308, 3);
    Breakpoint recorded = lineBreakpoint(), live = lineBreakpoint();
    recorded.id = 30;
    live.id = 130;
    recorded.entry = 5;
    live.entry = 105;
    // The first check succeeds although the numbers differ, because it records the pairs 30 to 130
    // and 5 to 105 in the identifier tables. The next two lines read them back.
    EXPECT_NO_THROW(pair(recorded, live).check());
    EXPECT_EQ(breakpointIdXref().secondOf(30), 130);
    EXPECT_EQ(entryIdXref().secondOf(5), 105);
    // Called directly, compare gives an order: the item with id 130 and entry 105 comes out
    // greater than the one with id 30 and entry 5. Both temporary Pairs live until the comparison
    // is done.
    EXPECT_GT(pair(live, recorded).r().compare(pair(recorded, live).r()), 0);
    // A contradicting live id throws the stored pair before any field is compared.
    Breakpoint other = live;
    // Recorded id 30 already stands for 130, so 131 contradicts the table. The exception carries a
    // table entry instead of an item pointer, which tells an identifier conflict from a field
    // difference.
    other.id = 131;
    other.file = "different.c";
    EXPECT_THROW(pair(recorded, other).check(), IDxref<int>::TableEntry);
    // Deleted: the pair goes, and recorded id 30 may stand for another live id.
    recorded.state = live.state = 0x9000;
    recorded.deleted = live.deleted = true;
    EXPECT_NO_THROW(pair(recorded, live).check());
    // indexOfFirst returns count() when the id is absent, so equality here means that the entry
    // for 30 is gone.
    EXPECT_EQ(breakpointIdXref().indexOfFirst(30), breakpointIdXref().count());
    recorded = lineBreakpoint();
    recorded.id = 30;
    recorded.entry = 5;
    Breakpoint reused = recorded;
    reused.id = 140;
    // The entry ids stay 5 and 105, which agrees with the earlier pair whether or not the deletion
    // removed it. That leaves the new breakpoint id, 140, as the one thing under test.
    reused.entry = 105;
    EXPECT_NO_THROW(pair(recorded, reused).check());
    EXPECT_EQ(breakpointIdXref().secondOf(30), 140);
}

TEST(PktviewBreakpointItems, ThreadReferencesGoThroughTheThreadTable) {
    setSession(308, 3);
    // Enters recorded thread 61 as live thread 64 by hand. After that 61 against 64 matches, while
    // 61 against 61 is a difference, even though the raw numbers are equal.
    duIdXref().add(61, 64);
    Breakpoint recorded = lineBreakpoint(), live = lineBreakpoint();
    recorded.id = live.id = 40;
    recorded.du = 61;
    live.du = 64;
    EXPECT_NO_THROW(pair(recorded, live).check());
    live.du = 61;
    EXPECT_THROW(pair(recorded, live).check(), const Bkp*);
    recorded.du = 62;  // no thread of that recorded DU was seen
    // A recorded thread id without a table entry ends in an int, a different type from the item
    // pointer thrown for a mismatch.
    EXPECT_THROW(pair(recorded, live).check(), int);
}

TEST(PktviewBreakpointItems, FieldDifferencesAndTheAddressBit) {
    // Level 307 makes the last word a statement that is compared; the end of this test switches to
    // 308 to show the contrast.
    setSession(307, 3);
    Breakpoint base = conditional();
    base.id = 50;
    base.condition = true;
    base.address = "0x100";
    // Replaces 0xFF00, which includes the deleted bit, by enabled alone, so that the checks below
    // handle an existing breakpoint.
    base.state = 0x1000;
    struct Case {
        const char* name;
        void (*change)(Breakpoint&);
        bool differs;
    };
    // Each entry changes one field of a copy of base. Names match loosely: "libm.so.6" equals
    // "/lib/libm.so" once directory and version suffix are dropped, but "libc.so.6" does not, and
    // a source file may move to another directory.
    const Case cases[] = {
        {"flags", [](Breakpoint& b) { b.state = 0x1800; }, true},
        {"type", [](Breakpoint& b) { b.type = 1; }, true},
        {"attributes", [](Breakpoint& b) { b.attributes = 0; }, true},
        {"variable", [](Breakpoint& b) { b.variable = "other"; }, true},
        {"module by base name and version suffix", [](Breakpoint& b) { b.module = "/lib/libm.so"; }, false},
        {"another module", [](Breakpoint& b) { b.module = "libc.so.6"; }, true},
        {"file in another directory", [](Breakpoint& b) { b.file = "/other/m.c"; }, false},
        {"another part", [](Breakpoint& b) { b.part = "n.c"; }, true},
        {"address", [](Breakpoint& b) { b.address = "0x200"; }, true},
        {"statement", [](Breakpoint& b) { b.statement = "t;"; }, true},
        {"no condition", [](Breakpoint& b) { b.condition = false; }, true},
        {"views", [](Breakpoint& b) { b.views.push_back({7, 2, 1, 100}); }, true},
        {"byte count is not compared", [](Breakpoint& b) { b.byteCount = 7; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Breakpoint live = base;
        c.change(live);
        if (c.differs) EXPECT_THROW(pair(base, live).check(), const Bkp*);
        else EXPECT_NO_THROW(pair(base, live).check());
    }
    // Parts that throw pointers of their own.
    Breakpoint live = base;
    live.every = 3;
    // The every clause, the position and the condition text are compared by nested objects, which
    // throw a pointer to their own type. Code that catches const Bkp* alone would not see these
    // differences.
    EXPECT_THROW(pair(base, live).check(), const Bkp::Rdr_EeveryClause*);
    live = base;
    live.where = {7, 1, 2, 31};
    EXPECT_THROW(pair(base, live).check(), const Rdr_EStdView*);
    live = base;
    live.conditionText = "i > 4";
    EXPECT_THROW(pair(base, live).check(), const Rdr_EStdExpression2*);
    // Bit 0x100000 lets code addresses differ.
    ReaderOptions::instance().ignoreFlags |= ReaderOptions::kCodeAddresses;
    live = base;
    live.address = "0x200";
    EXPECT_NO_THROW(pair(base, live).check());
    // From 308 the parent word is not compared.
    setSession(308, 3);
    live = base;
    live.statement = "t;";  // read as another parent id
    EXPECT_NO_THROW(pair(base, live).check());
}

TEST(PktviewBreakpointItems, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        int level, views;
        std::string bytes;
    };
    std::vector<Case> cases;
    Breakpoint full = conditional();
    // A statement and an address are added so that the cuts also fall inside those texts.
    full.statement = "s;";
    full.address = "0x1";
    for (int level : {307, 308}) {
        const std::string bytes = packetOf(full);
        // Cuts at every length from 0 to one byte short of the whole packet, at both levels, so
        // the fixed fields, the texts and the contexts are each interrupted at every byte.
        for (size_t n = 0; n < bytes.size(); ++n)
            cases.push_back({"cut at " + std::to_string(n), level, 1, bytes.substr(0, n)});
    }
    const std::string good = packetOf(conditional());
    // Offsets of the fixed fields from the item's start (20).
    const size_t variableAt = 20 + 26, expressionAt = 20 + 42, viewCountAt = 20 + 82;
    // Overwrites bytes in a fresh copy without changing the packet length, so the damaged field is
    // the sole thing wrong with it.
    auto patched = [&](size_t at, const std::string& value) {
        std::string b = good;
        b.replace(at, value.size(), value);
        return b;
    };
    // A value this large would wrap in 32-bit arithmetic: 20 + 0xFFFFFFFE gives 18, which looks
    // like a position inside the packet. The bounds check must hold for it too.
    cases.push_back({"text offset past the end", 308, 0, patched(variableAt, be32(0xFFFFFFFE))});
    cases.push_back({"expression offset past the end", 308, 0, patched(expressionAt, be32(0x7FFFFFFF))});
    cases.push_back({"view count -1", 308, 0, patched(viewCountAt, be16(0xFFFF))});
    cases.push_back({"view count 0x7FFF", 308, 0, patched(viewCountAt, be16(0x7FFF))});
    // The patched count of 0 makes the reader use the announced number, so a negative or huge
    // session value reaches the same check as a bad count in the packet.
    for (int views : {-1, -32768, 0x7FFF})
        cases.push_back({"announced views " + std::to_string(views), 308, views, patched(viewCountAt, be16(0))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " level " + std::to_string(c.level));
        setSession(c.level, c.views);
        EXPECT_THROW(printed(c.bytes), StdException);
    }
}

}  // namespace
