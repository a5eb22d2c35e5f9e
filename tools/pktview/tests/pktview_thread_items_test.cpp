// Thread items (change types 3 and 8) in both layouts, on packets written
// the way the engine writes them: printouts, checks and malformed packets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "testing/test_support.h"
#include "tools/pktview/pktview.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"
#include "tools/pktview/thread_items.h"

namespace {

using namespace log_writer;
using namespace change_items;
using Thread = Rdr_ERepGetNextThread;
using Thread306 = Rdr_ERepGetNextThread306;

// Part, view, source file and line of each view, in the order kViewLines prints them. The 307
// layout carries no view count, so these three are read because the session announces 3 views,
// while the older layout stores its own count in the item.
const std::vector<Context> kViews = {{7, 1, 2, 30}, {7, 2, 1, 100}, {7, 3, 2, 31}};
const std::string kViewLines =
    "    PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
    "    PartId: 7  ViewId: 2  SrcFile: 1  Line: 100\n"
    "    PartId: 7  ViewId: 3  SrcFile: 2  Line: 31\n";

// Builds the text the printer puts before the items. bytes is the size of the whole packet, not of
// its items. The two counts are separate fields, though the packets here hold as many items as
// they announce.
std::string header(const char* name, size_t bytes, int total, int here) {
    return std::string("\n***** CHANGE INFO TYPE:  ") + name + "\n  Total bytes:        " + std::to_string(bytes) +
           "  Changed items:      " + std::to_string(total) + "  Changed items here: " + std::to_string(here) + "\n\n";
}

// One printout case. level and views set up the session before decoding, and level 0 stands for a
// log without a Version exchange. body leaves out the header and the closing line end, which the
// loop adds.
struct Golden {
    const char* name;
    int level, views;
    uint32_t type;
    std::vector<Item> items;
    std::string body;
};

TEST(PktviewThreadItems, PrintoutsAtEachLevel) {
    // thread307 takes debug state, DU id, attributes and views, and an attribute is kind, value,
    // then optional name, so {0, "m", "misc"} prints as "misc" = "m". thread305 takes the
    // RepThrdState, debug state, priority, system thread id, DU id and views. In the third case
    // the item carries views but the session announces 0, so none are printed.
    const std::vector<Golden> cases = {
        {"307 layout, the engine's three attributes", 307, 3, 3,
         {thread307(0, 5, {{2, "Runnable"}, {3, "10"}, {1, "4242"}}, kViews)},
         "Thread  DU ID:    5\n  DebugState: StdThdThawed\n  Attributes: \n"
         "    ThreadState: \"\" = \"Runnable\"\n    ThreadPriority: \"\" = \"10\"\n"
         "    ThreadNameOrTID: \"\" = \"4242\"\n" + kViewLines},
        {"type 8 at 309 decodes as threads", 309, 3, 8, {thread307(1, 6, {{2, "Blocked"}}, kViews)},
         "Thread  DU ID:    6\n  DebugState: StdThdFrozen\n  Attributes: \n"
         "    ThreadState: \"\" = \"Blocked\"\n" + kViewLines},
        {"307 with no attributes, an invalid state and no views announced", 307, 0, 3, {thread307(5, 2, {}, kViews)},
         "Thread  DU ID:    2\n  DebugState: **Invalid value**\n  Attributes: \n       -- none -- \n"},
        {"every attribute kind, names included", 308, 0, 3,
         {thread307(2, 3, {{0, "m", "misc"}, {4, "g1"}, {5, "77"}, {9, "v", "n"}}, {})},
         "Thread  DU ID:    3\n  DebugState: StdThdTerminated\n  Attributes: \n"
         "    ThreadMiscAttr: \"misc\" = \"m\"\n    Threadgroup: \"\" = \"g1\"\n"
         "    ThreadBlockingThread: \"\" = \"77\"\n    Thread(9): \"n\" = \"v\"\n"},
        {"306 layout", 306, 3, 3, {thread305(2, 1, 10, 4242, 5, kViews)},
         "Thread  DU ID:    5  DebugState: StdThdFrozen\n"
         "  System Thread ID: 4242  Thread Priority:  10  RepThrdState: StdThdBlocked\n"
         "  ViewCount: 3\n" + kViewLines + "\n"},
        {"no Version exchange: the old layout, type 8", 0, 3, 8, {thread305(4, 2, -3, 9, 1, {})},
         "Thread  DU ID:    1  DebugState: StdThdTerminated\n"
         "  System Thread ID: 9  Thread Priority:  -3  RepThrdState: StdThdUnknown\n  ViewCount: 0\n\n"},
        {"306 invalid states print their numbers", 305, 0, 3, {thread305(9, 5, 0, 0, 4, {})},
         "Thread  DU ID:    4  DebugState: **Invalid value** (5)\n"
         "  System Thread ID: 0  Thread Priority:  0  RepThrdState: **Invalid value** (9)\n  ViewCount: 0\n\n"},
        {"two threads through an offset table", 307, 0, 3,
         {thread307(0, 1, {{1, "11"}}, {}), thread307(1, 2, {{1, "12"}}, {})},
         "Thread  DU ID:    1\n  DebugState: StdThdThawed\n  Attributes: \n    ThreadNameOrTID: \"\" = \"11\"\n"
         "Thread  DU ID:    2\n  DebugState: StdThdFrozen\n  Attributes: \n    ThreadNameOrTID: \"\" = \"12\"\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // The session has to be set before printing, because the same bytes decode differently
        // depending on level and announced views.
        setSession(c.level, c.views);
        const std::string bytes = itemPacket(c.type, uint32_t(c.items.size()), c.items);
        const int n = int(c.items.size());
        // Types 3 and 8 share the item decoding and differ here in the title: 3 gives "Program
        // State", 8 gives "Thread State".
        EXPECT_EQ(printed(bytes), header(c.type == 3 ? "Program State" : "Thread State", bytes.size(), n, n) + c.body + "\n");
    }
}

EncodedString text(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// The first item of a packet of one thread.
const RdrChangeData& first(std::vector<std::unique_ptr<Decoded>>& keep, const Item& item) {
    // keep owns each Decoded on the heap, so growing the vector moves just the pointers and
    // references returned earlier stay valid. keep must outlive every item taken from it.
    keep.emplace_back(new Decoded(itemPacket(3, 1, std::vector<Item>{item})));
    return keep.back()->item();
}

TEST(PktviewThreadItems, RenumberedThreadsPairOneToOneAndTerminatedOnesFreeTheirIds) {
    setSession(307, 3);
    std::vector<std::unique_ptr<Decoded>> keep;
    // Builds a 307 thread in which state, DU id, thread id and priority vary. The ThreadState text
    // and the views stay equal, so they cannot cause a difference.
    auto t = [&](uint32_t state, uint32_t du, const std::string& tid, const std::string& prio) -> const RdrChangeData& {
        return first(keep, thread307(state, du, {{2, "Runnable"}, {3, prio}, {1, tid}}, kViews));
    };
    // Another DU, thread id and priority: the recorded values pair with the live ones.
    EXPECT_NO_THROW(t(0, 5, "4242", "10").check(t(0, 9, "5151", "20")));
    // check is called on the recorded item with the live one as argument, so recorded ids stand
    // first in the tables: 5 maps to 9 and "4242" to "5151". Priorities 10 and 20 differ without
    // an error, unlike in the old layout.
    EXPECT_EQ(duIdXref().secondOf(5), 9);
    EXPECT_EQ(threadNameXref().secondOf(text("4242")), text("5151"));
    // The table already pairs 5 with 9, yet compare still ranks 5 below 9: the order follows the
    // raw DU ids, not the translated ones.
    EXPECT_LT(t(0, 5, "1", "1").compare(t(0, 9, "1", "1")), 0);
    // A later exchange that pairs them otherwise fails on the stored pair.
    EXPECT_THROW(t(0, 5, "4242", "10").check(t(0, 10, "5151", "10")), IDxref<int>::TableEntry);
    // Here the DU pair 5 and 9 agrees with the table, but "4242" is already bound to "5151". The
    // type of the thrown entry tells which table refused the pair.
    EXPECT_THROW(t(0, 5, "4242", "10").check(t(0, 9, "6161", "10")), IDxref<EncodedString>::TableEntry);
    // Terminated: the DU and name pairs go, and the recorded ids may pair anew.
    EXPECT_NO_THROW(t(2, 5, "4242", "10").check(t(2, 9, "5151", "10")));
    // indexOfFirst returns count() for an id that is not in the table, so equality with count()
    // means the pair is gone.
    EXPECT_EQ(duIdXref().indexOfFirst(5), duIdXref().count());
    EXPECT_EQ(threadNameXref().indexOfFirst(text("4242")), threadNameXref().count());
    EXPECT_NO_THROW(t(0, 5, "4242", "10").check(t(0, 11, "7171", "10")));
    // Without the removal on termination, the stored pair 5 and 9 would have refused 11, as it
    // refused 10 above.
    EXPECT_EQ(duIdXref().secondOf(5), 11);
}

TEST(PktviewThreadItems, DifferencesThrowCopiesOfTheRecordedParts) {
    setSession(307, 3);
    std::vector<std::unique_ptr<Decoded>> keep;
    // Every live thread below keeps DU id 20, so the DU pairing cannot fail and each check stops
    // at the one part that was varied.
    const RdrChangeData& base = first(keep, thread307(0, 20, {{2, "Runnable"}, {4, "g"}}, kViews));
    // A different debug state, 0 against 1, is reported as the whole thread.
    EXPECT_THROW(base.check(first(keep, thread307(1, 20, {{2, "Runnable"}, {4, "g"}}, kViews))), Thread);
    // A missing attribute also throws the whole thread: the thread notices the unequal counts
    // before the attribute list gets to report them.
    EXPECT_THROW(base.check(first(keep, thread307(0, 20, {{2, "Runnable"}}, kViews))), Thread);
    EXPECT_THROW(base.check(first(keep, thread307(0, 20, {{2, "Blocked"}, {4, "g"}}, kViews))),
                 Thread::Rdr_EStdThreadAttribute);
    // Same kind and value but a name on one side, which shows that names are compared too.
    EXPECT_THROW(base.check(first(keep, thread307(0, 20, {{2, "Runnable", "x"}, {4, "g"}}, kViews))),
                 Thread::Rdr_EStdThreadAttribute);
    // Same value "Runnable" but kind 4 instead of 2: the kinds must agree before the value
    // matters.
    EXPECT_THROW(base.check(first(keep, thread307(0, 20, {{4, "Runnable"}, {4, "g"}}, kViews))),
                 Thread::Rdr_EStdThreadAttribute);
    std::vector<Context> moved = kViews;
    moved[2].line = 32;
    EXPECT_THROW(base.check(first(keep, thread307(0, 20, {{2, "Runnable"}, {4, "h"}}, moved))), const Rdr_EStdView*);
    // The group value pairs like a name.
    EXPECT_NO_THROW(base.check(first(keep, thread307(0, 20, {{2, "Runnable"}, {4, "h"}}, kViews))));
    // This needs "g" to be unpaired or already paired with "h". A check added above that got as
    // far as pairing "g" with "g" would make the previous line throw.
    EXPECT_EQ(threadGroupXref().secondOf(text("g")), text("h"));
    // The attribute list compares its counts before the attributes.
    Thread::Rdr_EStdThreadAttributes shorter = static_cast<const Thread&>(base).attributes;
    // Works on a copy, leaving base whole. Calling the list's own check with two attributes
    // against one reaches its count comparison, which the thread's check would forestall.
    shorter.list.pop_back();
    EXPECT_THROW(static_cast<const Thread&>(base).attributes.check(shorter, false), Thread::Rdr_EStdThreadAttributes);
}

TEST(PktviewThreadItems, OldLayoutComparesPriorityButNotTheSystemThreadId) {
    // No views are announced, yet the items below carry three: the old layout reads the count from
    // the item itself.
    setSession(306, 0);
    std::vector<std::unique_ptr<Decoded>> keep;
    const RdrChangeData& base = first(keep, thread305(0, 0, 10, 100, 30, kViews));
    EXPECT_EQ(base.level(), 306u);
    EXPECT_NO_THROW(base.check(first(keep, thread305(0, 0, 10, 200, 31, kViews))));
    EXPECT_EQ(duIdXref().secondOf(30), 31);
    // From here on the live DU id stays 31, matching the stored pair 30 and 31, so each throw
    // comes from the single changed field: priority, then RepThrdState, then DebugState.
    EXPECT_THROW(base.check(first(keep, thread305(0, 0, 11, 100, 31, kViews))), Thread306);
    EXPECT_THROW(base.check(first(keep, thread305(1, 0, 10, 100, 31, kViews))), Thread306);
    EXPECT_THROW(base.check(first(keep, thread305(0, 1, 10, 100, 31, kViews))), Thread306);
    // Three recorded views against none throws a pointer to the view list, not to a single view.
    EXPECT_THROW(base.check(first(keep, thread305(0, 0, 10, 100, 31, {}))), const Rdr_EStdViews*);
    // The second argument, 2, is the terminated debug state. Both sides carry it, so the check
    // passes despite thread ids 100 and 1, and then drops the DU pair.
    EXPECT_NO_THROW(first(keep, thread305(0, 2, 10, 100, 30, kViews)).check(first(keep, thread305(0, 2, 10, 1, 31, kViews))));
    EXPECT_EQ(duIdXref().indexOfFirst(30), duIdXref().count());
    // Items of the two layouts never compare.
    setSession(307, 0);
    // Both items have DU id 30 and state 0, so the refusal below comes from their layouts. base
    // keeps the level it was decoded at, although the session has moved on to 307.
    const RdrChangeData& newer = first(keep, thread307(0, 30, {}, {}));
    EXPECT_THROW(base.check(newer), const RdrChangeData*);
    EXPECT_THROW(base.compare(newer), const RdrChangeData*);
}

// Every cut of every field, counts far beyond the packet and view counts
// of every sign end in the reader's buffer error, never a crash.
TEST(PktviewThreadItems, MalformedPacketsEndInTheBufferError) {
    struct Case {
        const char* name;
        int level, views;
        std::string bytes;
    };
    std::vector<Case> cases;
    const std::string full307 = itemPacket(3, 1, std::vector<Item>{thread307(0, 5, {{2, "Runnable"}, {1, "42"}}, kViews)});
    const std::string full306 = itemPacket(8, 1, std::vector<Item>{thread305(0, 0, 1, 2, 3, kViews)});
    // Stops one short of the full size, since the complete packet decodes without error.
    for (size_t n = 0; n < full307.size(); ++n) cases.push_back({"307 cut", 307, 3, full307.substr(0, n)});
    for (size_t n = 0; n < full306.size(); ++n) cases.push_back({"306 cut", 306, 3, full306.substr(0, n)});
    Item manyAttributes;
    // The first field is the attribute count, 65535, with no attribute behind it.
    manyAttributes.u16(0xFFFF).u16(0).u32(0).u32(0).u32(5);
    cases.push_back({"attribute count past the end", 307, 0, itemPacket(3, 1, std::vector<Item>{manyAttributes})});
    // The largest positive value, a value that is -1 when read as signed, and a plausible 4. The
    // count is the item's last field, so even 4 runs past the end.
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 4u}) {
        Item i;
        i.u16(0).u16(0).u32(0).u32(0).u32(1).u32(count);
        cases.push_back({"view count past the end", 306, 0, itemPacket(3, 1, std::vector<Item>{i})});
    }
    // full307 holds exactly three views, so 5 is just too many, while the others cover negative
    // counts and both ends of the 16-bit range. A count below three would leave bytes unread
    // instead of failing.
    for (int views : {-1, 0x7FFF, 5, -32768})
        cases.push_back({"announced views past the end", 307, views, full307});
    Item offsetPast;
    offsetPast.u16(1).u16(0).u32(0).u32(0).u32(5).u8(1).u8(0).u16(0).u32(0).u32(0x7FFFFFF0);
    cases.push_back({"text offset past the end", 307, 0, itemPacket(3, 1, std::vector<Item>{offsetPast})});
    std::string badTable = itemPacket(3, 2, std::vector<Item>{thread307(0, 1, {}, {}), thread307(0, 2, {}, {})});
    // A packet of two items has an offset table behind its 20-byte header, so byte 24 starts the
    // second entry. Four bytes replace four, which keeps the size unchanged. As a signed number
    // the new offset is -16, so a test of the upper bound alone would let it through.
    badTable.replace(24, 4, be32(0xFFFFFFF0));
    cases.push_back({"item offset past the end", 307, 0, badTable});
    for (const Case& c : cases) {
        // Many cases share a name, so the byte count is what identifies the failing cut.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()) + " views " + std::to_string(c.views));
        setSession(c.level, c.views);
        EXPECT_THROW(printed(c.bytes), StdException);
    }
}

// The dump loop takes the layout from the log's own Version exchange: the
// lower of the two levels.
TEST(PktviewThreadItems, DumpUsesTheNegotiatedLevel) {
    // The request offers 309 and the reply 306, so 306 is negotiated and the thread is written in
    // the old layout.
    const std::string log = timed(kRequest, versionRequest(309), 0) + timed(kReply, versionReply(0, 306), 1) +
                            timed(kChange, itemPacket(3, 1, std::vector<Item>{thread305(0, 0, 10, 42, 5, {})}), 2);
    testing_support::TempDir dir("pktview_thread");
    dir.file("log.hex", log);
    // Clears the session so that the level has to come from the log.
    setSession(0, 0);
    const int fd = open((dir / "log.hex").c_str(), O_RDONLY);
    std::ostringstream out;
    dumpLog(fd, out);
    close(fd);
    // Level 0 would also select the old layout, so this line is the proof that the exchange was
    // read. The thread text below rules out that 309 was taken.
    EXPECT_NE(out.str().find("Negotiated DPLX Version : 306\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Thread  DU ID:    5  DebugState: StdThdThawed\n"
                             "  System Thread ID: 42  Thread Priority:  10  RepThrdState: StdThdRunnable\n"),
              std::string::npos)
        << out.str();
}

TEST(PktviewThreadItemsDeathTest, DumpOfACutThreadEndsAsInternalError) {
    // The log has no Version exchange, so the old layout applies. The last byte is then dropped,
    // which leaves the final field incomplete.
    const std::string item = itemPacket(3, 1, std::vector<Item>{thread305(0, 0, 1, 2, 3, kViews)});
    const std::string log = timed(kChange, item.substr(0, item.size() - 1), 1);
    testing_support::TempDir dir("pktview_thread");
    dir.file("log.hex", log);
    // dumpLog ends the process on a bad packet instead of throwing, so it runs in a child process,
    // and the exit code and the text on stderr are what can be checked.
    EXPECT_EXIT(
        {
            setSession(0, 0);
            const int fd = open((dir / "log.hex").c_str(), O_RDONLY);
            std::ostringstream out;
            dumpLog(fd, out);
        },
        ::testing::ExitedWithCode(kExitFailed), "INTERNAL ERROR.*Bad DPLX buffer.*TEST FAILED");
}

}  // namespace
