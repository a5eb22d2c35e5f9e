// The debug session without a debuggee: the state word and its reply
// events, failed launches, termination with nothing running, the module
// list and console flag of a launch, and the exception filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/tests/other_packet_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"
#include "foundation/event_dispatcher.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// Keeps the posted events instead of running them.
class RecordingDispatcher : public CUL_Dispatcher {
public:
    ~RecordingDispatcher() {
        for (CUL_Event* e : events) delete e;
    }
    void purge() override {}
    void post(CUL_Event& event) override { events.push_back(&event); }
    bool onDispatchThread() const override { return true; }

    // The reply kinds posted for the session; fails on any other event.
    std::vector<int> replies(const DPLX_Session& session) const {
        std::vector<int> kinds;
        for (CUL_Event* e : events) {
            auto* reply = dynamic_cast<DPLX_ReplyEvent*>(e);
            EXPECT_NE(nullptr, reply);
            if (reply == nullptr) continue;
            EXPECT_EQ(&session, reply->session());
            kinds.push_back(reply->kind());
        }
        return kinds;
    }

    std::vector<CUL_Event*> events;
};

class LevelGuard {
public:
    explicit LevelGuard(unsigned level) : saved_(protocolLevel) { protocolLevel = level; }
    ~LevelGuard() { protocolLevel = saved_; }

private:
    unsigned saved_;
};

struct StateCase {
    const char* name;
    std::vector<int> states;
    std::vector<int> replies;
    int finalState;
};

const StateCase kStates[] = {
    {"ready_stays_ready", {1}, {}, 1},
    {"twice_ready_one_reply", {0, 1, 1}, {0}, 1},
    {"running_never_posts", {0, 0}, {}, 0},
    {"two_requests_two_replies", {0, 1, 0, 1}, {0, 0}, 1},
    {"other_values_count_as_not_ready", {2, 1}, {0}, 1},
};

class SessionState : public ::testing::TestWithParam<StateCase> {};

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

INSTANTIATE_TEST_SUITE_P(Transitions, SessionState, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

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
    EXPECT_EQ(&processor, &session.commandProcessor());
    EXPECT_FALSE(processor.asyncPending());
}

TEST(Session, LaunchFailureAnswersThePendingRequestWithItsMessage) {
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    session.launchFailed(9, CUL_Message(es("cannot load")));
    EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session));
    EXPECT_EQ(1, session.state());
    EXPECT_EQ(9, session.endCode());
    EXPECT_EQ(nullptr, session.launcher());
    EXPECT_EQ("cannot load", str(session.launchMessage().text()));
}

TEST(Session, ProgramStartAndAttachCannotBeStartedWithoutALauncher) {
    LevelGuard level(308);
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    session.prepareProgram(es("/bin/true"), es(""), 0, es("liba.so"), DPLX_Session::kUseDebuggerConsole);
    EXPECT_EQ(nullptr, session.launcher());
    session.createLauncher(es("1234"), es(""), es(""), true);
    EXPECT_EQ(nullptr, session.launcher());
    // The request reports the failure itself: nothing was answered yet.
    EXPECT_TRUE(dispatcher.events.empty());
    EXPECT_EQ(0, session.deferredEnd());
}

TEST(Session, ReportedProcessWithoutAProcessModelIsAFailedLaunch) {
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    session.processCreated(nullptr, true);
    EXPECT_EQ(std::vector<int>{0}, dispatcher.replies(session));
    EXPECT_EQ(nullptr, session.process());
    EXPECT_NE(0, session.endCode());
}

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

TEST(Session, OutputEndWithoutADeferredEndPostsNothing) {
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    session.debuggeeOutputEOF();
    session.debuggeeInputBroken();
    EXPECT_TRUE(dispatcher.events.empty());
    EXPECT_EQ(0, session.state());
}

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
    for (FileName* m : modules) {
        names.push_back(str(m->text()));
        delete m;
    }
    EXPECT_EQ(c.modules, names);
}

INSTANTIATE_TEST_SUITE_P(Texts, ModuleList, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& i) { return std::string(i.param.name); });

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
    session.setExceptionFilters(session.exceptionFilters());
    EXPECT_EQ(3u, session.exceptionFilters().count());

    session.setEntryAutoSet(1);
    session.setDateBreakpoint(1);
    EXPECT_EQ(1, session.entryAutoSet());
    EXPECT_EQ(1, session.dateBreakpoint());
}

}  // namespace
