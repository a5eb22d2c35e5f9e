// The breakpoint collection of a scripted process and the breakpoint change
// packet it fills: ids, replace, removal, silence at the process's end,
// fork copies, and the CHANGED_INFO items read back by a reader written
// here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/breakpoints/dplx_load_breakpoint.h"
#include "engine/breakpoints/tests/recording_breakpoint.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/tests/session_rig.h"
#include "foundation/file_name.h"
#include "foundation/target_bytes.h"
#include "engine/breakpoints/tests/breakpoint_items.h"

namespace {

using breakpoint_tests::RecordingBreakpoint;
using Bkp = DPLX_Breakpoint_Specification;

using breakpoint_tests::Item;
using breakpoint_tests::Reader;

// Runs a session on a scripted debuggee, puts breakpoints into the collection of its process and
// compares what the next reply would tell the user interface. add() appends a recording breakpoint
// under a fresh id, and reported() takes the pending changes out of the command processor and
// decodes them. Taking them out also empties the packet and clears the new bit, so many tests call
// reported() once just to drop the setup's changes before the step they check. Low-level
// breakpoints come from the language process, which lets a test change or remove them without
// going through the collection.
struct Rig : session_tests::Rig {
    Rig() {
        // Set before start(), so the debuggee already has it when the session comes up.
        debuggee.makeLoadTraps = true;
        start();
        EXPECT_NE(session.process(), nullptr);
    }
    DPLX_Breakpoint_Manager& breakpoints() { return session.process()->breakpointManager(); }
    // The items of the next reply's breakpoint packet.
    std::vector<Item> reported() {
        // The buffers handed out here belong to the caller. Each is deleted only after its items
        // are decoded, because the reader points into it.
        List<DPLX_Command_String*> buffers;
        session.commandProcessor().appendChangePackets(buffers, Command_Processor::kBreakpointChange);
        std::vector<Item> out;
        for (DPLX_Command_String* b : buffers) {
            for (const Item& i : Reader(*b).items()) out.push_back(i);
            delete b;
        }
        return out;
    }
    // A request breakpoint with an id the collection hands out, appended.
    RecordingBreakpoint* add(Bkp* record = nullptr, int installationType = DPLX_Breakpoint::kRequest) {
        if (record == nullptr) record = enabledRecord();
        // The id is allocated before the breakpoint exists. The constructor does not enter the
        // breakpoint in the collection; append() does that.
        auto* b = new RecordingBreakpoint(record, breakpoints().allocate(), breakpoints(), installationType);
        breakpoints().append(b);
        return b;
    }
    static Bkp* enabledRecord() {
        Bkp* r = new Bkp();
        // A default record has this flag set to 1, which marks an engine-made breakpoint, and
        // those are never reported. Request breakpoints need 0 here.
        r->autoSetEntry = 0;
        r->attributes = Bkp::kEnabled;
        return r;
    }
    // A low-level breakpoint of the process, removable through it.
    USL_Breakpoint* lowLevel(const char* module = "libwait.so") {
        // A load breakpoint needs only a module name and no code address, so it serves as a simple
        // installation. Tests that need two pass different names.
        return session.process()->languageProcess().add_load_breakpoint(
            CUL_File_Name(EncodedString(module, EncodedString::kUTF8)), nullptr, nullptr);
    }
};

TEST(BreakpointCollection, IdsStartAtTheReservedCountAndReplaceKeepsThePlace) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    RecordingBreakpoint* first = rig.add();
    RecordingBreakpoint* second = rig.add();
    EXPECT_EQ(first->id(), 101u);
    EXPECT_EQ(second->id(), 102u);
    EXPECT_EQ(first->state(), 0x5800u);
    EXPECT_EQ(c.find(101), first);
    EXPECT_EQ(c.find(7), nullptr);
    // A reserved id named by the user interface is exactly that id.
    EXPECT_TRUE(c.isAvailable(7));
    // A claimed id is taken at once, before there is a breakpoint with that id.
    EXPECT_EQ(c.claim(7), 7u);
    EXPECT_FALSE(c.isAvailable(7));
    // Above the largest id: no id.
    EXPECT_EQ(c.claim(0x80000000u), 0u);
    // Building the packet changes the state: 0x5800 is sent, then 0x4000 is cleared and 0x1800
    // remains.
    std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].state, 0x5800u);
    EXPECT_EQ(first->state(), 0x1800u);  // new bit cleared by the packet

    // Replace 101 by a disabled breakpoint: same place, reported changed.
    Bkp* record = new Bkp();
    record->autoSetEntry = 0;
    record->attributes = 0;
    // Built with the id already in use instead of a fresh one, since add() matches on the id to
    // find the breakpoint to replace. The old pointer `first` must not be used after that call.
    auto* replacement = new RecordingBreakpoint(record, 101, c);
    c.add(replacement);
    ASSERT_EQ(c.breakpoints().count(), 2u);
    EXPECT_EQ(c.breakpoints()[0], replacement);
    // Compared with 0x1800, the bit 0x1000 is missing because the record is disabled. 0x4000 is
    // missing too: a replacement is a change to a known breakpoint, not a new one.
    EXPECT_EQ(replacement->state(), 0x0800u);
    items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 101u);
    EXPECT_EQ(items[0].state, 0x0800u);
    // The next id handed out is still 103.
    EXPECT_EQ(c.allocate(), 103u);
}

// A breakpoint replaced after it was reported, before the reply, leaves the
// packet: the reply never reads the destroyed one.
TEST(BreakpointCollection, AReplacedBreakpointLeavesThePendingPacket) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    rig.add();
    // Empties the packet, so that the old object is pending below only through the explicit
    // report().
    rig.reported();
    c.find(101)->disable();
    // Puts the old object into the pending packet just before add() destroys it.
    c.report(c.find(101));
    c.add(new RecordingBreakpoint(Rig::enabledRecord(), 101, c));
    const std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    // The value tells the two objects apart: the disabled old one would have given 0x0800, while
    // the enabled replacement gives 0x1800.
    EXPECT_EQ(items[0].state, 0x1800u);
}

TEST(BreakpointCollection, RemoveWithAndWithoutInstallations) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    RecordingBreakpoint* plain = rig.add();
    RecordingBreakpoint* installed = rig.add();
    USL_Breakpoint* a = rig.lowLevel("liba.so");
    USL_Breakpoint* b = rig.lowLevel("libb.so");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    installed->install(a);
    installed->install(b);
    EXPECT_EQ(c.find_owner(b), installed);
    rig.reported();
    // Counted after both installations were made, so removing their owner has to lower it by
    // exactly two.
    const unsigned lowLevelBefore = rig.session.process()->languageProcess().breakpoints().count();

    c.remove(plain);
    // Removing the owner also removes its low-level breakpoints, and losing the last installation
    // is by itself a reason to delete the owner. The two paths must not both report or destroy it.
    c.remove(installed);  // one report, destroyed once (ASan)
    EXPECT_EQ(c.breakpoints().count(), 0u);
    EXPECT_EQ(rig.session.process()->languageProcess().breakpoints().count(), lowLevelBefore - 2);
    const std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 101u);
    // Both breakpoints were enabled, yet the words differ: the one without installations is sent
    // without 0x1000, while the one with installations below keeps it. 0x8000 marks the deletion
    // in both.
    EXPECT_EQ(items[0].state, 0x8800u);
    EXPECT_EQ(items[1].id, 102u);
    EXPECT_EQ(items[1].state, 0x9800u);
    // The ids are free again.
    EXPECT_EQ(c.allocate(), 101u);
}

TEST(BreakpointCollection, TheLastInstallationDeletedUnderneathDeletesTheBreakpoint) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    RecordingBreakpoint* b = rig.add();
    USL_Breakpoint* low = rig.lowLevel();
    ASSERT_NE(low, nullptr);
    b->install(low);
    rig.reported();
    // Goes through the language process and so bypasses the collection. The owner is destroyed
    // during this call, which is why the next check looks up the id and does not touch `b`.
    rig.session.process()->languageProcess().remove_breakpoint(low);
    EXPECT_EQ(c.find(101), nullptr);
    const std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].state & 0x8000u, 0x8000u);
    // A deleted breakpoint still carries one set of three contexts, all zero, although it has no
    // position any more.
    ASSERT_EQ(items[0].views.size(), 3u);
    for (const Std_Context& v : items[0].views) EXPECT_EQ(v.line, 0u);
}

// An installation disabled underneath marks the breakpoint; the next stop
// reports it.
TEST(BreakpointCollection, AChangeUnderneathIsReportedAtTheNextStop) {
    Rig rig;
    RecordingBreakpoint* b = rig.add();
    USL_Breakpoint* low = rig.lowLevel();
    ASSERT_NE(low, nullptr);
    b->install(low);
    rig.reported();
    // Only the installation is disabled. The breakpoint's own state stays 0x1800, and the change
    // is held as a pending mark.
    low->disable();
    EXPECT_EQ(b->pendingChange(), 1);
    EXPECT_EQ(b->state(), 0x1800u);
    // The mark alone puts nothing into the packet; the stop below turns it into a report and
    // clears it.
    EXPECT_TRUE(rig.reported().empty());
    rig.debuggee.stopped();
    const std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 101u);
    EXPECT_EQ(b->pendingChange(), 0);
}

TEST(BreakpointCollection, SetAndDeletedBeforeTheReplyGivesNoItem) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    RecordingBreakpoint* b = rig.add();
    c.report(b);  // changed twice: one item
    c.report(b);
    // Added and removed within one reply. The user interface never heard of it, so the addition
    // and the deletion cancel out and no deleted item is sent.
    RecordingBreakpoint* gone = rig.add();
    c.remove(gone);
    const std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 101u);
}

TEST(BreakpointCollection, EngineMadeBreakpointsAndAnEndingProcessAreNeverReported) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    Bkp* engineMade = new Bkp();  // auto-set entry flag set
    // Both the record's flag and the installation type say that the engine made this one.
    rig.add(engineMade, DPLX_Breakpoint::kAutoSetEntry);
    EXPECT_TRUE(rig.reported().empty());
    rig.add();
    RecordingBreakpoint* installed = rig.add();
    USL_Breakpoint* low = rig.lowLevel();
    ASSERT_NE(low, nullptr);
    installed->install(low);
    // At this point two request breakpoints are still waiting to be reported and one has an
    // installation. Ending the process removes them all and also drops what was pending.
    c.process_ending();
    EXPECT_EQ(c.breakpoints().count(), 0u);
    EXPECT_TRUE(rig.reported().empty());
}

TEST(BreakpointCollection, AForkedChildCopiesRequestBreakpointsWithTheirIds) {
    Rig rig;
    DPLX_Breakpoint_Manager& parent = rig.breakpoints();
    rig.add();
    rig.add(new Bkp(), DPLX_Breakpoint::kAutoSetEntry);
    // append() is given a breakpoint whose id was chosen here, so the id is claimed first to mark
    // it as taken.
    parent.claim(9);
    parent.append(new RecordingBreakpoint(Rig::enabledRecord(), 9, parent));
    parent.find(101)->request();
    DPLX_Breakpoint_Manager child(*rig.session.process(), rig.session);
    child.inherit(parent);
    // Two of the three are copied; the auto-set entry breakpoint with id 102 stays behind.
    ASSERT_EQ(child.breakpoints().count(), 2u);
    // Id 9 comes first although it was appended last.
    EXPECT_EQ(child.breakpoints()[0]->id(), 9u);
    EXPECT_EQ(child.breakpoints()[1]->id(), 101u);
    EXPECT_FALSE(child.isAvailable(9));
    // In the parent 102 belongs to the auto-set entry breakpoint. That one was not copied, so the
    // child can hand out 102 itself.
    EXPECT_EQ(child.allocate(), 102u);
    EXPECT_EQ(child.breakpoints()[1]->request().hitCount, 0u);
}

TEST(BreakpointCollection, AThreadLimitedBreakpointIsOfferedTheModulesWhenItsUnitAppears) {
    Rig rig;
    Bkp* record = Rig::enabledRecord();
    record->threadId = 2;
    rig.add(record);
    // The notices are shared by all recording breakpoints, so those made while adding this one are
    // dropped before the unit appears.
    RecordingBreakpoint::notices().clear();
    rig.debuggee.add_thread(2).setName("4243");
    const unsigned modules = rig.session.process()->partManager().modules().count();
    unsigned offers = 0;
    // The comparison adds 1 for each matching notice. The total must equal the number of modules,
    // one offer for each.
    for (const auto& n : RecordingBreakpoint::notices()) offers += n.what == "offerModule";
    EXPECT_EQ(offers, modules);
    // A unit of another id offers nothing.
    RecordingBreakpoint::notices().clear();
    rig.debuggee.add_thread(3).setName("4244");
    EXPECT_TRUE(RecordingBreakpoint::notices().empty());
}

TEST(BreakpointCollection, EnableAndDisableAnswerWhetherTheStateChanged) {
    Rig rig;
    RecordingBreakpoint* b = rig.add();
    CUL_Message message;
    // Already enabled by its record, so nothing changes and the answer is 0. The answer tells of a
    // change, not of success.
    EXPECT_EQ(b->enable(message), 0);
    EXPECT_EQ(b->disable(), 1);
    EXPECT_EQ(b->state(), 0x0800u);
    EXPECT_EQ(b->disable(), 0);
    EXPECT_EQ(b->enable(message), 1);
    EXPECT_EQ(b->state(), 0x1800u);
}

// A load breakpoint: waits with 328 for a library the search path does not
// find, refuses an empty name; copied into a forked child.
TEST(LoadBreakpoint, WaitsForALibraryNotFoundAndRefusesAnEmptyName) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    struct Row {
        const char* name;
        int returnCode;
        int message;
        unsigned installations;
        const char* variable;
    };
    // The first row is accepted: the breakpoint waits with one installation, and its variable text
    // is cut from the full path to the base name. The second row is refused and installs nothing.
    const Row rows[] = {
        {"/nowhere/libnot_here_anywhere.so", 328, 269, 1, "libnot_here_anywhere.so"},
        {"", 324, 268, 0, ""},
    };
    for (const Row& row : rows) {
        Bkp* record = Rig::enabledRecord();
        record->type = Bkp::kLoadBreakpoint;
        record->variableText = EncodedString(row.name, EncodedString::kUTF8);
        const unsigned before = rig.session.process()->languageProcess().breakpoints().count();
        // The constructor does the installing, so the return code, message and installations can
        // be checked before the collection knows the breakpoint.
        auto* b = new DPLX_Load_Breakpoint(record, c.allocate(), c);
        EXPECT_EQ(b->returnCode(), row.returnCode) << row.name;
        EXPECT_EQ(b->message().id(), row.message) << row.name;
        EXPECT_EQ(b->installations().count(), row.installations) << row.name;
        EXPECT_EQ(rig.session.process()->languageProcess().breakpoints().count(), before + row.installations);
        EXPECT_EQ(b->type(), Bkp::kLoadBreakpoint);
        EXPECT_EQ(b->state(), 0x5800u);
        EXPECT_EQ(std::string(static_cast<const char*>(b->request().variableText), b->request().variableText.length()), row.variable);
        if (row.returnCode == 328) {
            c.append(b);
        } else {
            // The id was allocated but the breakpoint was never appended, so the id is given back
            // by hand. Otherwise 102 would stay taken with nothing behind it.
            c.release(b->id());
            delete b;  // never kept: nothing reported
        }
    }
    std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, 5u);
    EXPECT_EQ(items[0].variable, "libnot_here_anywhere.so");
    EXPECT_EQ(items[0].module, "");
    EXPECT_EQ(items[0].address, "");
    // Declared after the rig and therefore destroyed before it, which matters because the child
    // collection is built on the rig's process and session.
    DPLX_Breakpoint_Manager child(*rig.session.process(), rig.session);
    child.inherit(c);
    ASSERT_EQ(child.breakpoints().count(), 1u);
    EXPECT_EQ(child.breakpoints()[0]->id(), 101u);
    // The copy has an installation of its own in the child and waits for the library just as the
    // parent's does.
    EXPECT_EQ(child.breakpoints()[0]->installations().count(), 1u);
}

// Golden items: names, "*" for a file-only breakpoint, the condition block,
// the view array at 308 and at 307, a load breakpoint's empty names.
TEST(BreakpointPacket, ItemsAsTheUserInterfaceReadsThem) {
    Rig rig;
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    Bkp* record = Rig::enabledRecord();
    // The numbers differ from one another so that a swapped field shows up in the item.
    record->every = 2;
    record->to = 9;
    record->from = 3;
    record->threadId = 1;
    // Only the file is named. The module and part names stay empty and are sent as "*".
    record->fileName = FileName(EncodedString("lines.c", EncodedString::kUTF8));
    record->variableText = EncodedString("main", EncodedString::kUTF8);
    record->conditionText = EncodedString("x > 1", EncodedString::kUTF8);
    record->conditionContext.view = 1;
    record->conditionContext.partId = 4;
    record->conditionContext.fileNumber = 1;
    record->conditionContext.line = 12;
    record->conditionThread = 1;
    record->conditionStackEntry = 2;
    RecordingBreakpoint* b = rig.add(record);
    List<Std_View> records;
    Std_View one;
    one.partId = 4;
    one.moduleId = 1;
    one.fileNumber = 1;
    one.sourceLine = 12;
    one.disassemblyLine = 40;
    one.mixedLine = 20;
    Std_View two = one;
    two.sourceLine = 13;
    two.disassemblyLine = 44;
    two.mixedLine = 23;
    records.append(one);
    records.append(two);
    records.append(one);  // a duplicate location adds nothing
    b->setViews(records);
    Bkp* load = Rig::enabledRecord();
    load->type = Bkp::kLoadBreakpoint;
    load->moduleName = FileName(EncodedString("libx.so", EncodedString::kUTF8));
    load->variableText = EncodedString("libx.so", EncodedString::kUTF8);
    RecordingBreakpoint* l = rig.add(load);
    struct Row {
        unsigned level;
        size_t views;
    };
    // Two distinct locations with three views each make 6 contexts at level 308. At 307 only the
    // first location is sent, which leaves 3.
    for (const Row& row : {Row{308, 6}, Row{307, 3}}) {
        LevelGuard level(row.level);
        // The packet read in the previous pass emptied the list, so both are reported anew. In the
        // first pass they are already pending from add() and still give one item each.
        c.report(b);
        c.report(l);
        const std::vector<Item> items = rig.reported();
        ASSERT_EQ(items.size(), 2u) << row.level;
        const Item& i = items[0];
        EXPECT_EQ(i.id, 101u);
        EXPECT_EQ(i.type, 1u);
        EXPECT_EQ(i.every, 2u);
        EXPECT_EQ(i.to, 9u);
        EXPECT_EQ(i.from, 3u);
        EXPECT_EQ(i.variable, "main");
        EXPECT_EQ(i.module, "*");
        EXPECT_EQ(i.part, "*");
        EXPECT_EQ(i.file, "lines.c");
        EXPECT_EQ(i.unit, 1u);
        EXPECT_EQ(i.context.partId, 4u);
        EXPECT_EQ(i.context.view, 1u);
        EXPECT_EQ(i.context.line, 12u);
        ASSERT_EQ(i.views.size(), row.views) << row.level;
        // The contexts run view by view within a location: index 1 is the first location's
        // disassembly line, 40, and index 5 is the second location's mixed line, 23.
        EXPECT_EQ(i.views[1].view, 2u);
        EXPECT_EQ(i.views[1].fileNumber, 1u);
        EXPECT_EQ(i.views[1].line, 40u);
        if (row.views == 6) EXPECT_EQ(i.views[5].line, 23u);
        ASSERT_NE(i.expression, 0u);
        EXPECT_EQ(i.condition, "x > 1");
        EXPECT_EQ(i.conditionContext, record->conditionContext);
        EXPECT_EQ(i.conditionUnit, 1u);
        EXPECT_EQ(i.conditionEntry, 2u);
        const Item& j = items[1];
        EXPECT_EQ(j.type, 5u);
        EXPECT_EQ(j.variable, "libx.so");
        // The record of the load breakpoint does name a module, but the item carries neither that
        // name nor the "*" used above.
        EXPECT_EQ(j.module, "");
        EXPECT_EQ(j.expression, 0u);
        EXPECT_EQ(j.byteCount, 0u);
        ASSERT_EQ(j.views.size(), 3u);
    }
    // Engine attribute words: the auto-set entry bit is added when sent.
    b->setAttributes(DPLX_Breakpoint::kDefer);
    c.report(b);
    EXPECT_EQ(rig.reported()[0].attributes, 0x4000u);
    // Deleted: the counters kept, zeros elsewhere, three zero contexts.
    c.remove(b);
    const std::vector<Item> items = rig.reported();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 101u);
    EXPECT_EQ(items[0].state, 0x8800u);
    EXPECT_EQ(items[0].every, 2u);
    EXPECT_EQ(items[0].from, 3u);
    EXPECT_EQ(items[0].variable, "");
    EXPECT_EQ(items[0].expression, 0u);
    // The unit is kept in a deleted item as well as the counters, while the names and the
    // condition are gone.
    EXPECT_EQ(items[0].unit, 1u);
    ASSERT_EQ(items[0].views.size(), 3u);
    for (const Std_Context& v : items[0].views) EXPECT_EQ(v.view, 0u);
}

}  // namespace
