// The debug session without a debuggee: the state word and its reply
// events, failed launches, termination with nothing running, the end of a
// process with and without a console relay, the module list and console
// flag of a launch, and the exception filters.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "foundation/event_dispatcher.h"
#include "foundation/pseudo_terminal.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

using testing_support::es;
using testing_support::str;

namespace {

// The program's DPLX trace lines.
const testing_support::TraceFile& trace() {
    // The trace file is set up on the first call and shared by the tests after it, so each test
    // takes its own mark and looks only at the lines written since.
    static const testing_support::TraceFile file("session_trace", "DPLX");
    return file;
}

// A DPLX line of the function (shown with its line number in place of the
// parameters) whose text starts with text.
bool traced(const std::string& lines, const std::string& function, const std::string& text) {
    // The opening parenthesis belongs to the head, so a function whose name merely begins with the
    // one asked for does not match.
    const std::string head = "**DPLX: " + function + "(";
    for (std::size_t at = lines.find(head); at != std::string::npos; at = lines.find(head, at + 1)) {
        const std::size_t end = lines.find('\n', at);
        // The last line may lack its newline. Then end is npos and serves as the length too, which
        // makes substr take the rest of the text.
        const std::string line = lines.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size());
        const std::size_t close = line.find("): ");
        // The first character that is not a digit must be the closing parenthesis, so "(123):
        // text" passes and a head with parameter names in it does not. The text is compared as a
        // prefix, so an empty text accepts any line of the function.
        if (close != std::string::npos && line.find_first_not_of("0123456789") == close &&
            line.compare(close + 3, text.size(), text) == 0)
            return true;
    }
    return false;
}

// One walk through the state word. The test feeds the states to setState in order on a new
// session, then compares the replies the dispatcher saw and the state left at the end.
struct StateCase {
    const char* name;
    std::vector<int> states;
    // One 0 for each reply expected. An empty list means that no reply may be posted.
    std::vector<int> replies;
    int finalState;
};

// A new session already stands at 1, so a reply needs a step away from 1 and back. In
// twice_ready_one_reply the 0 leaves ready, the first 1 posts the reply and the second 1 changes
// nothing. In the last case 2 acts as 0 does, and the 1 after it posts.
const StateCase kStates[] = {
    {"ready_stays_ready", {1}, {}, 1},
    {"twice_ready_one_reply", {0, 1, 1}, {0}, 1},
    {"running_never_posts", {0, 0}, {}, 0},
    {"two_requests_two_replies", {0, 1, 0, 1}, {0, 0}, 1},
    {"other_values_count_as_not_ready", {2, 1}, {0}, 1},
};

class SessionState : public ::testing::TestWithParam<StateCase> {};

// The dispatcher is declared before the session, which holds its address, so it is destroyed after
// the session. The other tests keep the same order.
TEST_P(SessionState, ReadyAfterRunningPostsOneReply) {
    const StateCase& c = GetParam();
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    EXPECT_EQ(1, session.state());
    for (int s : c.states) session.setState(s);
    EXPECT_EQ(c.replies, dispatcher.replies(session));
    EXPECT_EQ(c.finalState, session.state());
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite. A new row in the table has to follow that.
INSTANTIATE_TEST_SUITE_P(Transitions, SessionState, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

// Pins the values the other tests start from, above all state 1 (ready) with end code 0, no
// launcher and no process.
TEST(Session, ConstructedState) {
    DPLX_Session session(true);
    EXPECT_EQ(1, session.state());
    EXPECT_EQ(0, session.endCode());
    EXPECT_EQ(nullptr, session.launcher());
    EXPECT_EQ(nullptr, session.process());
    EXPECT_TRUE(session.launchMessage().isBlank());
    EXPECT_FALSE(session.processFacts().present);
    EXPECT_EQ(0u, session.exceptionFilters().count());
    EXPECT_EQ(0, session.entryAutoSet());
    EXPECT_EQ(0, session.dateBreakpoint());
    EXPECT_EQ(0, session.storageUsageCheck);
    EXPECT_EQ(0u, session.searchPath.length());
    // The processor is the session's own.
    Command_Processor& processor = session.commandProcessor();
    // Two calls must give the same address, or state kept in the processor would be lost between
    // calls.
    EXPECT_EQ(&processor, &session.commandProcessor());
    EXPECT_FALSE(processor.asyncPending());
}

TEST(Session, LaunchFailureAnswersThePendingRequestWithItsMessage) {
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    // Makes a request pending. Without this step the session would already be at 1, and going to
    // ready again would post no reply.
    session.setState(0);
    session.launchFailed(9, CUL_Message(es("cannot load")));
    EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session));
    EXPECT_EQ(1, session.state());
    // The end code is the first argument of launchFailed, handed on unchanged.
    EXPECT_EQ(9, session.endCode());
    EXPECT_EQ(nullptr, session.launcher());
    EXPECT_EQ("cannot load", str(session.launchMessage().text()));
}

// A start or an attach that the system refuses during the call answers the
// pending request with the launcher's message, never leaves it waiting.
TEST(Session, ProgramStartAndAttachAnswerThePendingRequestWithTheLaunchFailure) {
    // The protocol level decides which launch flags survive, so the test fixes it instead of
    // depending on the level in force before.
    LevelGuard level(308);
    const struct {
        const char* name;
        bool attach;
        std::string message;
    } cases[] = {
        {"prepare", false, "no fork"},
        {"attach", true, "no such process"},
    };
    // The system double is shared by the whole program. It is reset before a case to drop old
    // settings and after it so that the failing callback does not reach later tests.
    usl_double::System& system = usl_double::test_system();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.reset();
        const std::string text = c.message;
        // The failure is reported from inside the launch call, so the session has to cope with it
        // before createLauncher or prepareProgram has returned. The lambda holds its own copy of
        // the text.
        system.onCall = [text](DSL_Load_Event_Handler& h) { h.load_failed(CUL_Message(es(text.c_str()))); };
        RecordingDispatcher dispatcher;
        DPLX_Session session(true);
        session.setReplyDispatcher(&dispatcher);
        session.setState(0);
        if (c.attach) session.createLauncher(es("1234"), es("/bin/sleep"), es(""), true);
        else session.prepareProgram(es("/bin/true"), es("-x"), 0, es("liba.so"), DPLX_Session::kUseDebuggerConsole);
        // The attach case shows that the text "1234" arrives as the number 1234. In the other case
        // the pid stays at -1, since no attach was asked for.
        EXPECT_EQ(c.attach ? 1234 : -1, system.attachedPid);
        EXPECT_EQ(nullptr, session.launcher());
        EXPECT_EQ(nullptr, session.process());
        EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session));
        EXPECT_EQ(1, session.state());
        EXPECT_NE(0, session.endCode());
        EXPECT_EQ(c.message, str(session.launchMessage().text()));
        // A failed launch has no output to wait for, so its end must not be left deferred.
        EXPECT_EQ(0, session.deferredEnd());
        system.reset();
    }
}

// Runs both ways of terminating on a session without a process. A request waits in each, and it
// must get exactly one reply, as no process end will come later to answer it.
TEST(Session, TerminatingWithNothingRunningStillAnswers) {
    for (int shutdown = 0; shutdown <= 1; ++shutdown) {
        RecordingDispatcher dispatcher;
        DPLX_Session session(true);
        session.setReplyDispatcher(&dispatcher);
        session.setState(0);
        if (shutdown != 0) session.terminateForShutdown();
        else session.terminateProgram();
        EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session)) << shutdown;
        EXPECT_EQ(1, session.state());
    }
}

// The stream events by themselves are no program end. With a request pending and no end deferred,
// both calls must leave the state at 0 and the dispatcher empty.
TEST(Session, OutputEndWithoutADeferredEndPostsNothing) {
    const testing_support::TraceMark mark(trace());
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    session.debuggeeOutputEOF();
    session.debuggeeInputBroken();
    EXPECT_TRUE(dispatcher.events.empty());
    EXPECT_EQ(0, session.state());
    const std::string lines = mark.since();
    EXPECT_TRUE(traced(lines, "virtual void DPLX_Session::debuggeeOutputEOF", "Deferred program end = 0")) << lines;
    // The empty text asks only that the function wrote some trace line, whatever it says.
    EXPECT_TRUE(traced(lines, "virtual void DPLX_Session::debuggeeInputBroken", "")) << lines;
}

// The end of a process that is not the session's current one still answers
// the pending request; without a console relay it is answered at once.
TEST(Session, ProcessEndWithoutAConsoleRelayAnswersAtOnce) {
    const testing_support::TraceMark mark(trace());
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    // Only its address is looked at.
    alignas(std::max_align_t) static const char other[16] = {};
    session.process_terminated(*reinterpret_cast<const DPLX_Process*>(other));
    EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session));
    EXPECT_EQ(1, session.state());
    // The ended process is not the session's own, so the request is answered but the end code
    // keeps its initial 0.
    EXPECT_EQ(0, session.endCode());
    EXPECT_EQ(nullptr, session.process());
    const std::string lines = mark.since();
    EXPECT_TRUE(traced(lines, "void DPLX_Session::process_terminated", "no stdio pipes")) << lines;
}

// With a console relay whose output is still open, the end is answered only
// once the relay has drained and reported both streams ended.
TEST(Session, ProcessEndWithAConsoleRelayWaitsForTheOutputToEnd) {
    // The console is a single object for the whole program. The test needs its terminal form,
    // because it opens the slave side by name.
    UNIXStdioPipes* console = UNIXStdioPipes::instance();
    if (console->usesPipe()) GTEST_SKIP() << "no pseudo-terminal here";
    // The debuggee's side of the terminal, held open as a running debuggee would.
    const int slave = ::open(static_cast<const char*>(static_cast<const void*>(
                                 static_cast<const unsigned char*>(console->slaveName()))),
                             O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const testing_support::TraceMark mark(trace());
    // Declared outside the inner block, so it outlives the session and the relay's use of it.
    RecordingDispatcher dispatcher;
    {
        DPLX_Session session(true);
        session.setReplyDispatcher(&dispatcher);
        DPLX_DebuggeeStdio* relay = session.debuggeeStdio();
        EXPECT_EQ(relay, session.debuggeeStdio()) << "made once";
        // The relay must run before the process end is reported. Both streams then count as open,
        // which is what makes the session defer its answer.
        relay->start();
        session.setState(0);
        alignas(std::max_align_t) static const char other[16] = {};
        session.process_terminated(*reinterpret_cast<const DPLX_Process*>(other));
        // The end is noted but not yet answered: the deferred mark is 1 while the state stays at
        // 0.
        EXPECT_EQ(1, session.deferredEnd());
        EXPECT_EQ(0, session.state());
        // Run the relay's events until the reply event comes.
        bool replied = false;
        // The limit turns a relay that never drains into a failed expectation instead of a test
        // that hangs. The steady clock is not moved by changes of the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!replied && std::chrono::steady_clock::now() < end) {
            // The events taken belong to this loop. Those that are not replies are handled here,
            // which is how the end of each stream reaches the session, and are then deleted.
            for (CUL_Event* e : dispatcher.take()) {
                if (dynamic_cast<DPLX_ReplyEvent*>(e) != nullptr) {
                    replied = true;
                    // The reply event goes back to the dispatcher unhandled, so that the check of
                    // the replies further down still finds it.
                    dispatcher.post(*e);
                } else {
                    e->handle_it();
                    delete e;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(replied);
        EXPECT_EQ(1, session.state());
        EXPECT_EQ(0, session.deferredEnd());
        EXPECT_FALSE(relay->isOpen(DPLX_DebuggeeStdio::kOutput));
        EXPECT_FALSE(relay->isOpen(DPLX_DebuggeeStdio::kError));
        EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session));
        session.commandProcessor().resetChangePackets();
    }
    ::close(slave);
    const std::string lines = mark.since();
    EXPECT_TRUE(traced(lines, "void DPLX_Session::process_terminated",
                       "stdio pipe connection states are: stdout = 1, stderr = 1")) << lines;
    // The deferred mark is still 1 when the end of the output is reported. In the test without a
    // deferred end the same line shows 0.
    EXPECT_TRUE(traced(lines, "virtual void DPLX_Session::debuggeeOutputEOF", "Deferred program end = 1")) << lines;
}

// A text of module names as a launch receives it, and the names expected from it in their order.
struct ModuleCase {
    const char* name;
    std::string text;
    std::vector<std::string> modules;
};

const ModuleCase kModules[] = {
    {"empty", "", {}},
    {"blanks_only", "     ", {}},
    {"one", "libx.so", {"libx.so"}},
    {"padded_and_repeated_blanks", "  liba.so   /usr/lib/libb.so.2 ", {"liba.so", "/usr/lib/libb.so.2"}},
};

class ModuleList : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleList, BlankSeparatedNames) {
    const ModuleCase& c = GetParam();
    List<FileName*> modules;
    DPLX_Session::moduleList(es(c.text), modules);
    std::vector<std::string> names;
    // The list holds pointers to names made by moduleList, and the caller has to delete them. Runs
    // of blanks, leading and trailing ones included, must yield no empty names.
    for (FileName* m : modules) {
        names.push_back(str(m->text()));
        delete m;
    }
    EXPECT_EQ(c.modules, names);
}

INSTANTIATE_TEST_SUITE_P(Texts, ModuleList, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& i) { return std::string(i.param.name); });

// Below level 308 the bit 0x4 is taken out and the others stay, so 0x5 at 307 becomes 0x1. An
// unset level counts as below 308, so 0x6 becomes 0x2. From 308 on, 0x5 passes whole.
TEST(Session, DebuggerConsoleOnlyFromLevel308) {
    const struct {
        unsigned level;
        unsigned flags;
        unsigned expected;
    } cases[] = {
        {307, 0x5, 0x1}, {305, 0x4, 0x0}, {308, 0x5, 0x5}, {kProtocolLevelUnset, 0x6, 0x2}, {308, 0x2, 0x2},
    };
    for (const auto& c : cases) {
        LevelGuard level(c.level);
        EXPECT_EQ(c.expected, DPLX_Session::launchFlags(c.flags)) << c.level << " " << c.flags;
    }
}

TEST(Session, FiltersAndBreakpointWishesAreKept) {
    DPLX_Session session(true);
    List<unsigned> filters;
    filters.append(1);
    filters.append(0);
    filters.append(7);
    session.setExceptionFilters(filters);
    ASSERT_EQ(3u, session.exceptionFilters().count());
    EXPECT_EQ(7u, session.exceptionFilters()[2]);
    // Passes the session what its own getter returns. A setter that emptied its list before
    // copying from an alias of it would end with 0 filters here instead of 3.
    session.setExceptionFilters(session.exceptionFilters());
    EXPECT_EQ(3u, session.exceptionFilters().count());

    session.setEntryAutoSet(1);
    session.setDateBreakpoint(1);
    EXPECT_EQ(1, session.entryAutoSet());
    EXPECT_EQ(1, session.dateBreakpoint());
}

}  // namespace
