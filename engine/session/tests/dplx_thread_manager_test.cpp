// The process object, its debug units, the thread manager's stop processing
// and the program state packet, over the language services and the scripted
// operating system: a started program's process, its threads and stops.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "engine/changes/dplx_pstate_packet.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_execute.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "engine/session/tests/session_rig.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/code_page.h"
#include "foundation/event_dispatcher.h"
#include "foundation/target_bytes.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// A session whose started program is a scripted process.
// The shared rig, its program started here without a thread of its own.
struct Rig : session_tests::Rig {
    // Prepares the program and lets the system report its process.
    DPLX_Process& start() {
        // State 0 stands for a request still waiting for its answer. With it set, a later end,
        // failure or stop of the program has something to answer and posts a reply event; reaching
        // state 1 marks the answer as given.
        session.setState(0);
        session.prepareProgram(es("/bin/sh"), es(""), 0, es(""), 0);
        EXPECT_NE(nullptr, session.launcher());
        // Preparing the program leaves a handler with the scripted system. Taking it and calling
        // process_loaded plays the system's part, and the session has its process object as soon
        // as that call returns.
        system.takeHandler().process_loaded(debuggee);
        EXPECT_NE(nullptr, session.process());
        return *session.process();
    }
    // The moment of the call decides the numbering. Threads added before start() are replayed last
    // to first, so the first one added gets the highest unit id; threads added after start() are
    // reported as they come and numbered in that order.
    usl_double::Thread& thread(int id, const std::string& tid) {
        usl_double::Thread& t = debuggee.add_thread(id);
        t.setName(tid);
        return t;
    }
};

// The manager's list can hold null slots where a unit was removed. They are shown as 0, so {1, 0,
// 3} means that unit 2 is gone while its place is kept.
std::vector<int> unitIds(const DPLX_Thread_Manager& m) {
    std::vector<int> ids;
    for (DPLX_DU* u : m.debugUnits()) ids.push_back(u != nullptr ? u->id() : 0);
    return ids;
}

TEST(ProcessObject, StartedProcessBecomesCurrentAndItsThreadsUnits) {
    Rig rig;
    rig.thread(1, "4242");
    rig.thread(2, "4243");
    DPLX_Process& process = rig.start();
    EXPECT_EQ(0, process.attached());
    EXPECT_EQ(0, rig.session.endCode());
    EXPECT_EQ(0, rig.session.state());
    EXPECT_TRUE(rig.dispatcher.events.empty());
    EXPECT_EQ("/bin/sh", rig.system.loadedProgram);
    // The replay names the threads last to first.
    ASSERT_EQ((std::vector<int>{1, 2}), unitIds(rig.manager()));
    // Two threads were added before the start, so the replay reports thread 2 first and it becomes
    // unit 1, while thread 1 becomes unit 2.
    EXPECT_EQ(2, rig.manager().duById(1)->thread().dsl_thread().id());
    EXPECT_EQ(1, rig.manager().duById(2)->thread().dsl_thread().id());
    // The end of the process answers the pending request.
    rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
    // The session drops its process, records end code 1 and posts one event. That event can be
    // posted because start() left the state at 0; up to here no event had been posted.
    EXPECT_EQ(nullptr, rig.session.process());
    EXPECT_EQ(1, rig.session.endCode());
    EXPECT_EQ(1u, rig.dispatcher.events.size());
}

TEST(ProcessObject, FailedLoadAnswersWithTheLaunchersMessage) {
    Rig rig;
    rig.session.setState(0);
    rig.session.prepareProgram(es("/bin/sh"), es(""), 0, es(" liba.so "), 0);
    // A failed load takes the other way out of the launcher: no process is ever made, the launcher
    // is given up, the pending request still gets its one event, and the system's text is kept as
    // the launch message.
    rig.system.takeHandler().load_failed(CUL_Message(es("cannot load")));
    EXPECT_EQ(nullptr, rig.session.launcher());
    EXPECT_EQ(nullptr, rig.session.process());
    EXPECT_EQ(1u, rig.dispatcher.events.size());
    EXPECT_EQ("cannot load", str(rig.session.launchMessage().text()));
    rig.debuggee.gone = true;
}

TEST(ProcessObject, AttachedProcessIsDetachedAtShutdownAndAStartedOneEnded) {
    for (int attach = 0; attach <= 1; ++attach) {
        SCOPED_TRACE(attach);
        Rig rig;
        rig.session.setState(0);
        if (attach != 0) {
            // Attaching goes through createLauncher with the process id as text. The text "4242"
            // must reach the system as the number 4242, and the process is then reported through
            // the same process_loaded call as a started one.
            rig.session.createLauncher(es("4242"), es(""), es(""), true);
            EXPECT_EQ(4242, rig.system.attachedPid);
            rig.system.takeHandler().process_loaded(rig.debuggee);
        } else {
            rig.start();
        }
        ASSERT_NE(nullptr, rig.session.process());
        EXPECT_EQ(attach, rig.session.process()->attached());
        // Shutdown chooses by the attached flag, checked just above: an attached process is let go
        // with a detach and runs on, a started one is terminated. The recorded calls must hold
        // exactly that one entry.
        rig.session.terminateForShutdown();
        EXPECT_EQ(std::vector<std::string>{attach != 0 ? "detach" : "terminate"}, rig.debuggee.calls);
    }
}

TEST(ProcessObject, ExceptionFiltersGoToTheProcessAsStates5And2) {
    Rig rig;
    DPLX_Engine* engine = DPLX_Engine::instance();
    // The engine is one instance shared by the whole test program, so its exception list is kept
    // here and put back at the end; otherwise later tests would see this rig's signals.
    const List<Special_Trap*> saved = engine->exceptions;
    engine->exceptions = rig.system.signals();
    // Filters match the engine's exceptions by position. Filter 1 for the first signal becomes
    // state 5 and filter 0 for the second becomes state 2. They are given before the process
    // exists, so the start has to carry them over to it.
    List<unsigned> filters;
    filters.append(1);
    filters.append(0);
    rig.session.setExceptionFilters(filters);
    rig.start();
    const auto& states = rig.debuggee.trapStates;
    // Only the last two recorded pairs are compared, so states set earlier do not matter. The size
    // check comes first because size() - 2 would wrap around on a shorter list.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(rig.system.signals()[0], states[states.size() - 2].first);
    EXPECT_EQ(5, states[states.size() - 2].second);
    EXPECT_EQ(rig.system.signals()[1], states.back().first);
    EXPECT_EQ(2, states.back().second);
    engine->exceptions = saved;
}

// Ids: the first free one not removed since the last stop processing.
TEST(ThreadManager, UnitIdsAreReusedOnlyAfterTheStopProcessing) {
    Rig rig;
    rig.start();
    usl_double::Thread& a = rig.thread(1, "1");
    usl_double::Thread& b = rig.thread(2, "2");
    rig.thread(3, "3");
    ASSERT_EQ((std::vector<int>{1, 2, 3}), unitIds(rig.manager()));
    (void)a;
    // Taking out the middle unit leaves a null slot and withholds id 2. The next thread therefore
    // gets 4, so that a removed unit and a new one cannot share an id before the removal has been
    // dealt with at a stop.
    b.removed(DSL_Thread_Event_Handler::kLeavesView);
    EXPECT_EQ((std::vector<int>{1, 0, 3}), unitIds(rig.manager()));
    EXPECT_EQ(0, rig.manager().stopReason);
    rig.thread(4, "4");
    EXPECT_EQ((std::vector<int>{1, 0, 3, 4}), unitIds(rig.manager()));
    // Stop processing empties the list of removed ids, which frees id 2. Thread 5 then takes it
    // and fills the null slot, so the list reads 1, 2, 3, 4 again.
    rig.debuggee.stopped();
    EXPECT_EQ(0u, rig.manager().removedIds().count());
    rig.thread(5, "5");
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), unitIds(rig.manager()));
}

TEST(ThreadManager, RemovingTheOnlyCurrentUnitEmptiesTheLists) {
    for (const auto reason : {DSL_Thread_Event_Handler::kEnded, DSL_Thread_Event_Handler::kLeavesView}) {
        SCOPED_TRACE(reason);
        Rig rig;
        usl_double::Thread& t = rig.thread(1, "4242");
        rig.start();
        DPLX_DU* unit = rig.manager().duById(1);
        ASSERT_NE(nullptr, unit);
        // The unit is made current so that its removal also has to clear the current pointer,
        // which would otherwise still point at the removed unit.
        rig.manager().setCurrentDU(unit);
        t.removed(reason);
        // With no unit left, both lists go back to empty. Neither a null slot nor a withheld id
        // stays behind, unlike when a unit is removed from between others.
        EXPECT_EQ(0u, rig.manager().debugUnits().count());
        EXPECT_EQ(0u, rig.manager().removedIds().count());
        EXPECT_EQ(nullptr, rig.manager().currentDU());
        // A thread's end is not the process's: that comes from the process.
        EXPECT_EQ(DPLX_Thread_Manager::Why_none, rig.manager().stopReason);
        EXPECT_EQ(0, rig.manager().flags & DPLX_Thread_Manager::kProcessEnded);
        EXPECT_NE(nullptr, rig.session.process());
    }
}

TEST(ThreadManager, StopKindsAndExceptionsSetTheReasonAndPendingFlags) {
    Rig rig;
    usl_double::Thread& t = rig.thread(1, "4242");
    rig.start();
    DPLX_Thread_Manager& m = rig.manager();
    // Each row gives the stop kind told to the handlers, the stop reason it must set, and the
    // value kForkPending must have afterwards. Only a fork leaves a choice pending; an exec sets a
    // reason but no pending flag.
    const struct {
        DSL_Thread_Event_Handler::Thread_Stop_Reason kind;
        unsigned short reason;
        unsigned short flag;
    } cases[] = {
        {DSL_Thread_Event_Handler::kPlainStop, 0, 0},
        {DSL_Thread_Event_Handler::kCountedHit, DPLX_Thread_Manager::Why_break, 0},
        {DSL_Thread_Event_Handler::kFork, DPLX_Thread_Manager::Why_PgmForked, DPLX_Thread_Manager::kForkPending},
        {DSL_Thread_Event_Handler::kExec, DPLX_Thread_Manager::Why_PgmExeced, 0},
    };
    for (const auto& c : cases) {
        // Message and flags are set afresh for each row, so a fork flag left by one row cannot
        // pass for the result of the next. The assignment replaces the whole flag word, leaving
        // kReportStops alone.
        m.clearMessage();
        m.flags = DPLX_Thread_Manager::kReportStops;
        t.handlers.tell([&c](DSL_Thread_Event_Handler& h) { h.thread_stopped(c.kind); });
        EXPECT_EQ(c.reason, m.stopReason) << c.kind;
        EXPECT_EQ(c.flag, m.flags & DPLX_Thread_Manager::kForkPending) << c.kind;
        // Whatever the kind of stop, the unit of the thread that reported it becomes the current
        // one.
        EXPECT_EQ(m.duById(1), m.currentDU());
    }
    // Read after the loop, so this is the message as the last row, the exec, leaves it. Moving
    // that row up in the table would change what is checked here.
    EXPECT_EQ("/bin/sh", str(m.secondMessage().text()));
    for (int handler = 0; handler <= 1; ++handler) {
        m.flags = DPLX_Thread_Manager::kReportStops;
        const Special_Trap& trap = *rig.system.signals()[0];
        t.handlers.tell([&trap, handler](DSL_Thread_Event_Handler& h) { h.special_trap_hit(trap, handler); });
        // The second argument tells whether the program has a handler for the signal: 1 gives
        // reason 5, 0 gives reason 6. An exception is left pending either way, which later limits
        // the execute codes that are accepted.
        EXPECT_EQ(handler != 0 ? 5 : 6, m.stopReason);
        EXPECT_NE(0, m.flags & DPLX_Thread_Manager::kExceptionPending);
    }
}

// Special actions read their values from debuggee memory.
struct ActionRig : Rig {
    // The thread is added before start(), so it is replayed as unit 1 and the process is ready for
    // run(). The space pointer stays valid as long as the debuggee, which the rig itself holds.
    ActionRig() {
        usl_double::Thread& t = thread(1, "4242");
        start();
        (void)t;
        space = static_cast<usl_double::Space*>(&debuggee.address_space());
    }
    // Stores the value high byte first, as the actions read it. For example word(0x108, 0x200)
    // puts 00, 00, 02, 00 at 0x108 to 0x10B. Bytes that were not stored count as unreadable, which
    // the tests of short reads depend on.
    void word(unsigned long long at, unsigned v) {
        for (int i = 0; i < 4; ++i) space->memory[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
    // A zero byte is stored after the text, so "short" occupies six readable bytes. A read that
    // asks for more than was stored fails.
    void text(unsigned long long at, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) space->memory[at + i] = static_cast<unsigned char>(s[i]);
        space->memory[at + s.size()] = 0;
    }
    // The actions hold plain pointers, so the rig keeps the ownership. The vector may move its
    // unique_ptrs as it grows, but the locations they point to stay where they are.
    DSL_Absolute_Location* location(unsigned long long at) {
        locations.emplace_back(space->make_location(Unsigned_Bits(at)));
        return locations.back().get();
    }
    // Takes pairs of action code and variable address; address 0 means an action without a
    // variable. The actions are queued first and carried out by the stop at the end, so the
    // results can be read from the manager as soon as this returns.
    void run(const std::vector<std::pair<int, unsigned long long>>& actions) {
        List<DPLX_Special_Action> list;
        for (const auto& a : actions) {
            DPLX_Special_Action action;
            action.code = a.first;
            action.variable = a.second != 0 ? location(a.second) : nullptr;
            list.append(action);
        }
        manager().setSpecialActions(list);
        // The stop needs a pending request to answer; tests then tell from the state whether the
        // actions let the reply through (1) or held it back (0).
        session.setState(0);
        debuggee.stopped();
    }
    usl_double::Space* space = nullptr;
    std::vector<std::unique_ptr<DSL_Absolute_Location>> locations;
};

TEST(SpecialActions, StopMessageFromDebuggeeMemory) {
    ActionRig rig;
    rig.word(0x100, 1);       // message kind
    rig.word(0x104, 8);       // code-page name length
    rig.word(0x108, 0x200);   // code-page name pointer
    rig.text(0x200, "ISO8859-1");
    rig.word(0x10C, 5);       // text length
    rig.word(0x110, 0x300);   // text pointer
    rig.text(0x300, "hello world");
    // Codes 13 to 17 fetch the message kind, the length and pointer of the code-page name, and the
    // length and pointer of the text. The two pointers are followed in turn, which makes the name
    // and the text second reads at 0x200 and 0x300.
    rig.run({{13, 0x100}, {14, 0x104}, {15, 0x108}, {16, 0x10C}, {17, 0x110}});
    DPLX_Thread_Manager& m = rig.manager();
    EXPECT_EQ(1, m.messageKind);
    EXPECT_EQ(8, m.codePageLength);
    // The length decides how much is taken, not the zero byte: 8 cuts the nine-character name to
    // "ISO8859-", and 5 cuts "hello world" to "hello".
    EXPECT_EQ("ISO8859-", str(m.codePage));
    // Kind 1 selects message 200, and kind 2 selects 201 in the next test. The text becomes the
    // message's suffix behind one blank.
    EXPECT_EQ(200, m.stopMessage().id());
    EXPECT_EQ(" hello", str(m.stopMessage().suffix()));
    // The actions are used up by the stop that runs them, so a later stop does not repeat them.
    EXPECT_EQ(0u, m.specialActions().count());
    EXPECT_EQ(1, rig.session.state());
}

TEST(SpecialActions, ShortReadsAndAbsurdLengthsGiveNothing) {
    // As a signed word 0xFFFFFFFF is -1, and 0x7FFFFFFF is the largest positive one. The last row
    // asks for 40 bytes where six are stored. In each case the message itself survives and only
    // its text is dropped.
    const struct {
        const char* name;
        unsigned length;
        bool pointerReadable;
    } cases[] = {
        {"negative length", 0xFFFFFFFFu, true},
        {"length past the cap", 0x7FFFFFFFu, true},
        {"pointer unreadable", 5, false},
        {"text shorter than its length", 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActionRig rig;
        rig.word(0x100, 2);
        rig.word(0x10C, c.length);
        // Left unwritten, the four bytes at 0x110 do not exist in the scripted memory, so reading
        // the pointer itself fails.
        if (c.pointerReadable) rig.word(0x110, 0x300);
        rig.text(0x300, "short");
        rig.run({{13, 0x100}, {16, 0x10C}, {17, 0x110}});
        DPLX_Thread_Manager& m = rig.manager();
        EXPECT_EQ(201, m.stopMessage().id());
        // Just the separating blank is left. The part of the text that could have been read is not
        // used either.
        EXPECT_EQ(" ", str(m.stopMessage().suffix()));
    }
    // A word that cannot be read whole is 0.
    ActionRig rig;
    // One byte of the four exists. Used alone it could pass for a value, so both the message kind
    // (action 13) and the repeat count (action 3) read from this address must come out as 0.
    rig.space->memory[0x100] = 1;
    rig.run({{13, 0x100}, {3, 0x100}});
    EXPECT_EQ(0, rig.manager().messageKind);
    EXPECT_EQ(0, rig.manager().repeatCount);
}

// Only a plain name of at most 32 characters reaches the converter; any
// other name leaves the text as it was read.
TEST(SpecialActions, CodePageNameReachesTheConverterOnlyInItsSafeForm) {
    // The emulated target's C library has no ISO8859-1 converter: there the
    // converter's answer for a page it cannot open shows that it was reached.
    const iconv_t probe = iconv_open("UTF-8", "ISO8859-1");
    const bool latin1 = probe != reinterpret_cast<iconv_t>(-1);
    if (latin1) iconv_close(probe);
    // The byte E9 is an accented e in ISO8859-1 and becomes the two bytes C3 A9 in UTF-8, so a
    // conversion shows in the text.
    const std::string converted =
        latin1 ? std::string(" caf\xc3\xa9")
               : " " + str(UnicodeUtilities::convertFromCP("caf\xe9", "ISO8859-1"));
    // If converted and unconverted text were the same, the table below could not tell whether the
    // converter was reached.
    ASSERT_NE(converted, " caf\xe9");
    // The refused names fail for different reasons: path characters, a converter option behind a
    // valid name, and a name of plain letters that is ruled out by its length alone.
    const struct {
        const char* page;
        std::string expected;
    } cases[] = {
        {"ISO8859-1", converted},
        {"../../tmp/x", " caf\xe9"},
        {"ISO8859-1//TRANSLIT", " caf\xe9"},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", " caf\xe9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ActionRig rig;
        const std::string page = c.page;
        rig.word(0x100, 1);
        // The length is taken from the name itself, so the whole name is read and the decision
        // rests on its form, not on a cut-off.
        rig.word(0x104, static_cast<unsigned>(page.size()));
        rig.word(0x108, 0x200);
        rig.text(0x200, page);
        rig.word(0x10C, 4);
        rig.word(0x110, 0x300);
        rig.text(0x300, "caf\xe9");
        rig.run({{13, 0x100}, {14, 0x104}, {15, 0x108}, {16, 0x10C}, {17, 0x110}});
        EXPECT_EQ(c.expected, str(rig.manager().stopMessage().suffix()));
    }
}

TEST(SpecialActions, ResumeEndsTheStopProcessingWithoutAReply) {
    ActionRig rig;
    // Action 4 needs no variable, hence address 0. The process is set running again from within
    // the stop processing, so the request stays pending, at state 0, for a later stop to answer.
    rig.run({{4, 0}});
    EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
    EXPECT_EQ(0, rig.session.state());
    EXPECT_EQ(nullptr, rig.manager().actionThread);
}

TEST(StopProcessing, OneReplyPerStopAndReason10SuppressesTheUnitReports) {
    Rig rig;
    rig.thread(1, "4242");
    rig.start();
    Command_Processor& processor = rig.session.commandProcessor();
    // Clears what the start recorded, so that a program state change seen below can come only from
    // the stop.
    processor.resetChangePackets();
    rig.debuggee.stopped();
    EXPECT_EQ(1, rig.session.state());
    EXPECT_EQ(1u, rig.dispatcher.events.size());
    EXPECT_NE(0u, processor.changeFlags() & Command_Processor::kPStateChange);
    // A second ready posts nothing more.
    rig.session.setState(1);
    EXPECT_EQ(1u, rig.dispatcher.events.size());

    processor.resetChangePackets();
    rig.session.setState(0);
    // The reason is set by hand before a plain stop. The stop processing finds it there and leaves
    // out the unit reports.
    rig.manager().stopReason = DPLX_Thread_Manager::Why_ResourceInterlock;
    rig.debuggee.stopped();
    EXPECT_EQ(0u, processor.changeFlags() & Command_Processor::kPStateChange);
}

// The program state packet read back field by field.
struct PStateItem {
    // Debug state is 0 for a normal unit, 1 for a frozen one and 2 for a deleted one. The reader
    // fills state, priority and tid in the older layout only; the newer one carries such values as
    // text in attributes.
    unsigned short state = 0, debugState = 0;
    int priority = 0, tid = 0, du = 0;
    std::vector<std::string> attributes;
    std::vector<unsigned> contexts;  // part, view, first, second for each view
};

// A string is a two-byte length followed by that many bytes, at an offset counted from the start
// of the packet; "4242" takes six bytes. EXPECT only records a failure and goes on, so the
// explicit return is what stops a read of the length outside the packet.
std::string stringAt(const unsigned char* b, std::size_t size, unsigned offset) {
    EXPECT_LE(offset + 2u, size);
    if (offset + 2 > size) return "";
    const unsigned n = target_bytes::readU16(b + offset);
    EXPECT_LE(offset + 2u + n, size);
    return std::string(reinterpret_cast<const char*>(b + offset + 2), n);
}

// The items of one program state packet, appended to items.
void readPStateBytes(const unsigned char* b, std::size_t size, bool layout307, std::vector<PStateItem>& items) {
    // The header holds the packet type 3 at byte 4, the total length at 8 and the item count at
    // 16; items or their offsets follow from byte 20.
    EXPECT_EQ(3u, target_bytes::readU32(b + 4));
    EXPECT_EQ(size, target_bytes::readU32(b + 8));
    const unsigned count = target_bytes::readU32(b + 16);
    std::vector<unsigned> starts;
    // A single item follows the header directly, with no offset table. With two or more, a table
    // of four-byte offsets from the packet start comes first: for two items it lies at bytes 20
    // and 24. A count of 0 gives no items.
    if (count == 1) starts.push_back(20);
    for (unsigned i = 0; count > 1 && i < count; ++i) starts.push_back(target_bytes::readU32(b + 20 + 4 * i));
    for (unsigned at : starts) {
        PStateItem item;
        // An item's fixed part is 16 bytes of head and 36 of attributes in the newer layout, or 20
        // bytes of head in the older one. Both then end in the same 36 bytes of view contexts, so
        // the offset must be exact when the branches meet.
        if (layout307) {
            EXPECT_EQ(3u, target_bytes::readU16(b + at));
            item.debugState = target_bytes::readU16(b + at + 2);
            EXPECT_EQ(0u, target_bytes::readU32(b + at + 4));
            EXPECT_EQ(0u, target_bytes::readU32(b + at + 8));
            item.du = static_cast<int>(target_bytes::readU32(b + at + 12));
            at += 16;
            // The attributes come in this order: state text, priority, thread name. Each is a
            // 12-byte entry whose last word is the offset of its string, so the entries can be
            // stepped through whatever the strings' lengths.
            const unsigned kinds[] = {2, 3, 1};
            for (unsigned kind : kinds) {
                EXPECT_EQ(kind, b[at]);
                EXPECT_EQ(0u, b[at + 1]);
                EXPECT_EQ(0u, target_bytes::readU16(b + at + 2));
                EXPECT_EQ(0u, target_bytes::readU32(b + at + 4));
                item.attributes.push_back(stringAt(b, size, target_bytes::readU32(b + at + 8)));
                at += 12;
            }
        } else {
            item.state = target_bytes::readU16(b + at);
            item.debugState = target_bytes::readU16(b + at + 2);
            item.priority = static_cast<int>(target_bytes::readU32(b + at + 4));
            item.tid = static_cast<int>(target_bytes::readU32(b + at + 8));
            item.du = static_cast<int>(target_bytes::readU32(b + at + 12));
            EXPECT_EQ(3u, target_bytes::readU32(b + at + 16));
            at += 20;
        }
        // Each view context takes 12 bytes, two 16-bit numbers and two 32-bit ones, which adds
        // four entries to the list and twelve for an item.
        for (int v = 0; v < 3; ++v) {
            item.contexts.push_back(target_bytes::readU16(b + at));
            item.contexts.push_back(target_bytes::readU16(b + at + 2));
            item.contexts.push_back(target_bytes::readU32(b + at + 4));
            item.contexts.push_back(target_bytes::readU32(b + at + 8));
            at += 12;
        }
        items.push_back(item);
    }
}

// The items of the program state packets in buffers, which it deletes.
std::vector<PStateItem> readPStateBuffers(List<DPLX_Command_String*>& buffers, bool layout307) {
    std::vector<PStateItem> items;
    for (DPLX_Command_String* buffer : buffers) {
        readPStateBytes(reinterpret_cast<const unsigned char*>(buffer->data()), buffer->length(), layout307, items);
        delete buffer;
    }
    // The strings have just been deleted, so the pointers must leave the caller's list as well.
    // This also lets a caller use the same list for the next reply.
    buffers.removeAll();
    return items;
}

// Building the strings does not reset the packet; a test that goes on to another reply has to call
// reset() itself.
std::vector<PStateItem> readPState(DPLX_PState_Packet& packet, bool layout307) {
    List<DPLX_Command_String*> buffers;
    packet.buildStrings(buffers);
    return readPStateBuffers(buffers, layout307);
}

struct PStateCase {
    int state;
    unsigned short state305;
    const char* text307;
};

// State 4 is missing because it marks an ended thread, which has a test of its own. Numbers
// without a name, such as 8 and 42, read "Unknown"; the older layout gives them 4, the same code
// as for a running thread.
const PStateCase kPStates[] = {
    {0, 2, "Blocked"}, {1, 3, "In Critical Section"}, {2, 0, "Runnable"}, {3, 1, "Suspended"},
    {6, 0, "In System Call"}, {7, 4, "Running"}, {8, 4, "Unknown"}, {42, 4, "Unknown"},
};

TEST(PStatePacket, EveryLiveStateInBothLayouts) {
    for (const auto& c : kPStates) {
        // The layout changes between these two levels: up to 306 the older one is written, from
        // 307 the one with text attributes.
        for (unsigned level : {306u, 307u}) {
            SCOPED_TRACE(std::to_string(c.state) + " at " + std::to_string(level));
            LevelGuard guard(level);
            Rig rig;
            usl_double::Thread& t = rig.thread(1, "4242");
            rig.start();
            t.stateNumber = c.state;
            t.enabledFlag = c.state == 3 ? 0 : 1;  // one frozen thread
            DPLX_PState_Packet packet(rig.session);
            DPLX_DU* unit = rig.manager().duById(1);
            // Adding the same unit twice before a reply must count once and write one item.
            packet.add_packet_item(unit);
            packet.add_packet_item(unit);
            EXPECT_EQ(1u, packet.pendingCount());
            const std::vector<PStateItem> items = readPState(packet, level > 306);
            ASSERT_EQ(1u, items.size());
            const PStateItem& item = items[0];
            EXPECT_EQ(1, item.du);
            EXPECT_EQ(c.state == 3 ? 1 : 0, item.debugState);
            if (level > 306) {
                EXPECT_EQ((std::vector<std::string>{c.text307, "0", "4242"}), item.attributes);
            } else {
                EXPECT_EQ(c.state305, item.state);
                EXPECT_EQ(4242, item.tid);
                EXPECT_EQ(0, item.priority);
            }
            // Four numbers for each view: {0, 1, 0, 0}, {0, 2, 1, 0} and {0, 3, 0, 0}. The second
            // number is the view's own, and only view 2 has a 1 as its third.
            EXPECT_EQ((std::vector<unsigned>{0, 1, 0, 0, 0, 2, 1, 0, 0, 3, 0, 0}), item.contexts);
            // The unit remembers that it has been written. That mark decides whether its end later
            // owes a deleted item.
            EXPECT_EQ(1, unit->reported);
        }
    }
}

TEST(PStatePacket, AnEndedThreadIsOwedOneDeletedItemOnlyWhenItWasReported) {
    for (unsigned level : {306u, 308u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        Rig rig;
        usl_double::Thread& t = rig.thread(1, "77");
        rig.start();
        DPLX_PState_Packet packet(rig.session);
        DPLX_DU* unit = rig.manager().duById(1);
        // Never written: its end leaves nothing.
        packet.add_packet_item(unit);
        t.stateNumber = 4;
        packet.add_packet_item(unit);
        EXPECT_EQ(0u, packet.pendingCount());
        EXPECT_EQ(0u, packet.changedCount());
        EXPECT_EQ(0u, packet.deletedCount());
        // Written once, then ended twice before the next reply: one deleted
        // item; the pending count is not lowered for a unit not pending.
        t.stateNumber = 2;
        packet.add_packet_item(unit);
        readPState(packet, level > 306);
        packet.reset();
        t.stateNumber = 4;
        packet.add_packet_item(unit);
        packet.add_packet_item(unit);
        EXPECT_EQ(1u, packet.pendingCount());
        // No reset follows this read, so the deleted record is still in the packet when the thread
        // comes back to life below.
        std::vector<PStateItem> items = readPState(packet, level > 306);
        ASSERT_EQ(1u, items.size());
        EXPECT_EQ(2, items[0].debugState);
        if (level > 306) EXPECT_EQ((std::vector<std::string>{"Terminating", "0", "77"}), items[0].attributes);
        else EXPECT_EQ(0, items[0].state);
        // Back to life: the deleted record is cancelled.
        t.stateNumber = 2;
        packet.add_packet_item(unit);
        // The record moves from deleted to changed, so the number pending stays at one.
        EXPECT_EQ(1u, packet.pendingCount());
        EXPECT_EQ(0u, packet.deletedCount());
        EXPECT_EQ(1u, packet.changedCount());
    }
}

TEST(PStatePacket, AUnitWhoseThreadLeavesTheViewWhilePendingIsDeletedNotKept) {
    for (unsigned level : {306u, 308u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        Rig rig;
        usl_double::Thread& leaving = rig.thread(1, "77");
        rig.thread(2, "78");
        rig.start();
        // The unit of the thread that leaves (the replay numbers them last first).
        DPLX_DU* unit = nullptr;
        for (DPLX_DU* u : rig.manager().debugUnits())
            if (u != nullptr && &u->thread().dsl_thread() == &leaving) unit = u;
        ASSERT_NE(nullptr, unit);
        // The id is kept now because the unit must not be used once its thread has left.
        const int id = unit->id();
        Command_Processor& processor = rig.session.commandProcessor();
        processor.resetChangePackets();
        for (DPLX_DU* u : rig.manager().debugUnits()) processor.addPStateChange(u);
        List<DPLX_Command_String*> buffers;
        processor.appendChangePackets(buffers, Command_Processor::kPStateChange);
        // Both units have to be written once first; without that the end of one would leave no
        // item at all.
        EXPECT_EQ(2u, readPStateBuffers(buffers, level > 306).size());
        processor.resetChangePackets();
        // Reported again, then its thread leaves the view (a detach) in a
        // live state before the next reply.
        processor.addPStateChange(unit);
        leaving.removed(DSL_Thread_Event_Handler::kLeavesView);
        // The manager no longer knows the unit when the packet is built, so the deleted item can
        // rest only on what the packet kept: the id and the thread name "77". It reads
        // "Terminating" although the thread was never in state 4.
        EXPECT_EQ(nullptr, rig.manager().duById(id));
        processor.appendChangePackets(buffers, Command_Processor::kPStateChange);
        const std::vector<PStateItem> items = readPStateBuffers(buffers, level > 306);
        ASSERT_EQ(1u, items.size()) << "one deleted item, no changed one";
        EXPECT_EQ(id, items[0].du);
        EXPECT_EQ(2, items[0].debugState);
        if (level > 306) EXPECT_EQ((std::vector<std::string>{"Terminating", "0", "77"}), items[0].attributes);
        processor.resetChangePackets();
    }
}

// The program state items of the change packets among reply frames.
std::vector<PStateItem> pstateItemsOf(const std::vector<std::string>& frames, bool layout307) {
    std::vector<PStateItem> items;
    for (const std::string& f : frames) {
        const auto* b = reinterpret_cast<const unsigned char*>(f.data());
        // Change packets start with 0 and carry type 3 for program state, while a reply starts
        // with its request code, 2 here. Twenty bytes are the least that hold the header with its
        // item count, so the size is tested before the words are read.
        if (f.size() >= 20 && target_bytes::readU32(b) == 0 && target_bytes::readU32(b + 4) == 3)
            readPStateBytes(b, f.size(), layout307, items);
    }
    return items;
}

// Threads that end while their process runs on are deleted units at the next
// stop; that stop is answered as itself, not as the program's end.
TEST(StopProcessing, ThreadsEndingWhileTheProcessRunsOnAreDeletedItemsOfTheNextStop) {
    const struct {
        const char* name;
        bool exception;  // the next stop is the main thread's signal
        unsigned short why;
    } cases[] = {
        {"plain stop", false, DPLX_Thread_Manager::Why_none},
        {"signal without a handler", true, DPLX_Thread_Manager::Why_PgmExcept_Nohandler},
    };
    for (const auto& c : cases) {
        for (unsigned level : {306u, 308u}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(level));
            LevelGuard guard(level);
            Rig rig;
            // The rig's own start() is passed over for the base one, which brings the main thread
            // along. That thread is then looked up through unit 1, since no reference to it was
            // handed out.
            rig.session_tests::Rig::start();
            ASSERT_NE(nullptr, rig.session.process());
            usl_double::Thread& main = static_cast<usl_double::Thread&>(rig.manager().duById(1)->thread().dsl_thread());
            usl_double::Thread& second = rig.thread(2, "4243");
            usl_double::Thread& third = rig.thread(3, "4244");
            ASSERT_EQ((std::vector<int>{1, 2, 3}), unitIds(rig.manager()));
            session_tests::Wire wire(rig);
            const std::string go = session_tests::executeBody(0, 5);

            // A stop reports the three units.
            EXPECT_TRUE(wire.send(2, go).empty());
            rig.debuggee.stopped();
            std::vector<std::string> frames = wire.dispatch();
            ASSERT_LE(1u, frames.size());
            EXPECT_EQ(2u, target_bytes::readU32(reinterpret_cast<const unsigned char*>(frames[0].data())));
            EXPECT_EQ(3u, pstateItemsOf(frames, level > 306).size());

            // The two threads end while the process runs; then it stops.
            EXPECT_TRUE(wire.send(2, go).empty());
            // The request code stays pending while the program runs; 0 means that nothing waits.
            // The ends of the two threads must leave it at 2.
            EXPECT_EQ(2, wire.pending());
            second.removed(DSL_Thread_Event_Handler::kEnded);
            third.removed(DSL_Thread_Event_Handler::kEnded);
            EXPECT_EQ(0, rig.manager().flags & DPLX_Thread_Manager::kProcessEnded);
            EXPECT_EQ(2, wire.pending()) << "the ends answer nothing";
            EXPECT_TRUE(wire.dispatch().empty());
            if (c.exception) {
                const Special_Trap& trap = *rig.system.signals()[0];
                // The trap has to be told before the process reports its stop: it sets the reason,
                // and the stop then builds the reply from it. Handler 0 gives the reason for a
                // signal without a handler.
                main.handlers.tell([&trap](DSL_Thread_Event_Handler& h) { h.special_trap_hit(trap, 0); });
            }
            rig.debuggee.stopped();
            ASSERT_NE(nullptr, rig.session.process());
            frames = wire.dispatch();
            ASSERT_LE(1u, frames.size());
            const auto* reply = reinterpret_cast<const unsigned char*>(frames[0].data());
            // The last field read below is the two-byte reason at offset 28, which ends at byte
            // 30.
            ASSERT_LE(30u, frames[0].size());
            EXPECT_EQ(2u, target_bytes::readU32(reply));
            EXPECT_EQ(0u, target_bytes::readU32(reply + 4));
            EXPECT_EQ(0u, target_bytes::readU32(reply + 12)) << "no message: the program has not ended";
            EXPECT_EQ(1u, target_bytes::readU32(reply + 24)) << "the main thread's unit";
            EXPECT_EQ(c.why, target_bytes::readU16(reply + 28));
            EXPECT_EQ(0, wire.pending());

            // One deleted item (debug state 2) for each ended thread, the
            // main thread's unit changed.
            std::map<int, unsigned short> items;
            for (const PStateItem& item : pstateItemsOf(frames, level > 306)) {
                // emplace returns false when the unit is already in the map, so a unit that was
                // both changed and deleted would be caught.
                EXPECT_TRUE(items.emplace(item.du, item.debugState).second) << "unit " << item.du << " twice";
            }
            EXPECT_EQ((std::map<int, unsigned short>{{1, 0}, {2, 2}, {3, 2}}), items);
            EXPECT_EQ((std::vector<int>{1}), unitIds(rig.manager()));
        }
    }
}

// What createExecuteRequest makes of each code with nothing, an exception or
// a fork pending: a class, or a refusal message number.
std::string made(DPLX_Thread_Manager& m, int code, unsigned short pending) {
    // The flags are replaced, not added to, so each call starts with just the one pending choice
    // it is given, whatever the last call left.
    m.flags = static_cast<unsigned short>(DPLX_Thread_Manager::kReportStops | pending);
    int refusal = -1;
    std::unique_ptr<DPLX_Execute> request(m.createExecuteRequest(code, 0, Std_Context(), 1, refusal));
    // The code is recorded for refused requests too.
    EXPECT_EQ(code, m.lastExecuteCode);
    // A null request means that nothing was made, and the number tells why. Codes without a
    // meaning give 0 when nothing is pending.
    if (request == nullptr) return std::to_string(refusal);
    EXPECT_EQ(0, refusal);
    // typeid on the object gives its real class. The name may have a prefix, as in
    // "17DPLX_Execute_Step" from GCC and Clang, so the text is searched for and its 13 characters
    // skipped, which leaves "Step".
    const std::string name = typeid(*request).name();
    return name.substr(name.find("DPLX_Execute_") + 13);
}

TEST(ExecuteRequests, EveryCodeWithNothingAnExceptionOrAForkPending) {
    Rig rig;
    rig.thread(1, "4242");
    rig.start();
    // The three lists are indexed by code, 0 to 20. Codes 6, 10 and 11 answer an exception and are
    // refused with 205 when none is pending; 12 and 13 answer a fork and are refused with 204.
    const std::vector<std::string> nothing = {"0", "Step", "StepOver", "StepInto", "StepReturn", "Go", "205",
                                              "GoTo", "RunTo", "0", "205", "205", "204", "204",
                                              "0", "0", "0", "0", "0", "0", "0"};
    // A pending exception refuses the other codes with 203, but the plain go, code 5, still
    // passes. A pending fork refuses it too, with 202.
    const std::vector<std::string> exception = {"203", "203", "203", "203", "203", "Go", "GoBypass",
                                                "203", "203", "203", "GoException", "Go", "204", "204",
                                                "203", "203", "203", "203", "203", "203", "203"};
    const std::vector<std::string> fork = {"202", "202", "202", "202", "202", "202", "205",
                                           "202", "202", "202", "205", "205", "ForkFollow", "ForkFollow",
                                           "202", "202", "202", "202", "202", "202", "202"};
    DPLX_Thread_Manager& m = rig.manager();
    for (int code = 0; code <= 20; ++code) {
        EXPECT_EQ(nothing[code], made(m, code, 0)) << code;
        EXPECT_EQ(exception[code], made(m, code, DPLX_Thread_Manager::kExceptionPending)) << code;
        EXPECT_EQ(fork[code], made(m, code, DPLX_Thread_Manager::kForkPending)) << code;
    }
    // The choices clear what they answer; the steps name their thread.
    made(m, 10, DPLX_Thread_Manager::kExceptionPending);
    EXPECT_EQ(0, m.flags & DPLX_Thread_Manager::kExceptionPending);
    made(m, 13, DPLX_Thread_Manager::kForkPending);
    EXPECT_EQ(0, m.flags & DPLX_Thread_Manager::kForkPending);
    // Unit id 0 names no unit, yet the step finds the thread of unit 1. The go below must clear
    // that thread again.
    made(m, 1, 0);
    EXPECT_EQ(&m.duById(1)->thread(), m.steppingThread);
    made(m, 5, 0);
    EXPECT_EQ(nullptr, m.steppingThread);
}

// The fields from code to stepResult set up the request and the scripted thread; rc and message
// are what execute() must leave. Message 0 means a blank message.
struct CheckCase {
    const char* name;
    int code;
    int unitId;
    unsigned view;
    int threadState;
    int enabled;
    int stepResult;
    int rc;
    int message;
};

// A thread cannot be stepped when it is suspended (state 3) or frozen (enabled 0), and both give
// 301. The two step failures share return code 1 and differ in the message alone. State 8, unknown
// to the packet, does not prevent a step.
const CheckCase kChecks[] = {
    {"step of no unit", 2, 9, 2, 2, 1, 0, 314, 143},
    {"step of a suspended thread", 2, 1, 2, 3, 1, 0, 301, 150},
    {"step of a frozen thread", 2, 1, 2, 2, 0, 0, 301, 150},
    {"step in an unknown view", 2, 1, 7, 2, 1, 0, 11, 139},
    {"go with every thread frozen", 5, 1, 1, 2, 0, 0, 301, 150},
    {"step into kernel code", 2, 1, 2, 2, 1, 15, 1, 155},
    {"step where no breakpoint can be written", 3, 1, 3, 2, 1, 1, 1, 115},
    {"step that runs", 2, 1, 2, 8, 1, 0, 0, 0},
    {"go-to naming no part", 7, 1, 2, 2, 1, 0, 5, 140},
    {"run-to naming no part", 8, 1, 2, 2, 1, 0, 5, 140},
};

class ExecuteChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ExecuteChecks, ReturnCodeAndMessage) {
    const CheckCase& c = GetParam();
    Rig rig;
    usl_double::Thread& t = rig.thread(1, "4242");
    rig.start();
    t.stateNumber = c.threadState;
    t.enabledFlag = c.enabled;
    t.stepResult = c.stepResult;
    Std_Context context;
    context.view = c.view;
    int refusal = -1;
    std::unique_ptr<DPLX_Execute> request(
        rig.manager().createExecuteRequest(c.code, c.unitId, context, 1, refusal));
    // Creation accepts even unit 9 and view 7. Units, views and threads are checked in execute(),
    // so a request object must exist for each row.
    ASSERT_NE(nullptr, request);
    request->execute();
    EXPECT_EQ(c.rc, request->state());
    EXPECT_EQ(c.message, request->returnCodeMessage().id());
    if (c.rc == 0) EXPECT_TRUE(request->returnCodeMessage().isBlank());
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique.
// "go-to naming no part" becomes "go_to_naming_no_part".
INSTANTIATE_TEST_SUITE_P(Cases, ExecuteChecks, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ' || ch == '-') ch = '_';
                             return n;
                         });

TEST(ExecuteRequests, GoRunsTheProcessAndASourceStepWithoutALineStepsInstructions) {
    Rig rig;
    rig.thread(1, "4242");
    rig.start();
    int refusal = -1;
    Std_Context context;
    context.view = 1;
    std::unique_ptr<DPLX_Execute> go(rig.manager().createExecuteRequest(5, 0, context, 1, refusal));
    go->execute();
    EXPECT_EQ(0, go->state());
    EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
    EXPECT_EQ("cont", str(go->echoText()));
    std::unique_ptr<DPLX_Execute> over(rig.manager().createExecuteRequest(2, 0, context, 1, refusal));
    over->execute();
    EXPECT_EQ(0, over->state());
    // The step was asked for in view 1, where the thread has no line to step over, so the request
    // goes on in view 2, by instructions.
    EXPECT_EQ(2u, over->workingView());
    EXPECT_EQ("step over", str(over->echoText()));
}

// The signal-state restore of the Linux layer reports the thread stopped
// at once; go-bypass runs the process after it, so that stop answers nothing
// and the run's own stop does.
TEST(ExecuteRequests, GoBypassIsAnsweredByTheRunsStopNotByTheRestoresReport) {
    Rig rig;
    usl_double::Thread& t = rig.thread(1, "4242");
    rig.start();
    rig.debuggee.stopped();
    ASSERT_EQ(1, rig.session.state());
    // The hook reports a stop from inside the restore, in the middle of execute(), before the
    // process has been set running.
    t.onRestoreSignalState = [&rig] { rig.debuggee.stopped(); };
    rig.debuggee.calls.clear();
    rig.session.setState(0);
    int refusal = -1;
    // Without a pending exception code 6 would be refused with 205 and no request made.
    rig.manager().flags |= DPLX_Thread_Manager::kExceptionPending;
    std::unique_ptr<DPLX_Execute> bypass(rig.manager().createExecuteRequest(6, 0, Std_Context(), 1, refusal));
    ASSERT_NE(nullptr, bypass);
    bypass->execute();
    EXPECT_EQ(0, bypass->state());
    EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
    EXPECT_EQ(0, rig.session.state()) << "still pending while the process runs";
    // Stops are ignored during the restore only. Were this still set, the run's own stop below
    // would go unanswered and the state would stay 0.
    EXPECT_FALSE(rig.manager().ignoreStops);
    rig.debuggee.stopped();
    EXPECT_EQ(1, rig.session.state());
}

}  // namespace
