// The thread requests (information, freeze, thaw) over the scripted
// operating system: the thread's enabled state, the program state item and
// the echo line of the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/tests/big_endian_reader.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_thread.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/session/tests/session_rig.h"

namespace {

using session_tests::be32;
using session_tests::Rig;
using session_tests::Wire;

constexpr unsigned kPStateType = 3;
constexpr unsigned kLogType = 13;

// The defaults describe a request that got no reply: a return code of 0xFFFFFFFF cannot be
// mistaken for success.
struct Answer {
    unsigned rc = 0xFFFFFFFFu;
    std::string message;
    bool pstate = false;     // a program state packet came with it
    std::string log;         // the log packets' bytes
};

// Sorts the frames of one request: a reply starts with the request's code, a packet with 0 and
// then its type. Log packets are joined as raw bytes, so a search in log can find text from any of
// them.
Answer answer(unsigned code, const std::vector<std::string>& frames) {
    Answer a;
    for (const std::string& f : frames) {
        BigEndianReader r(f);
        if (f.size() < 8) continue;
        if (r.number(0, 4) == code && f.size() >= 24) {
            a.rc = unsigned(r.number(4, 4));
            const unsigned at = unsigned(r.number(12, 4));
            // An offset of 0 means no message. Otherwise it points to a 16-bit length with the
            // text behind it.
            if (at != 0 && at + 2 <= f.size()) a.message = f.substr(at + 2, r.number(at, 2));
        }
        if (r.number(0, 4) == 0 && r.number(4, 4) == kPStateType) a.pstate = true;
        if (r.number(0, 4) == 0 && r.number(4, 4) == kLogType) a.log += f;
    }
    return a;
}

// The unit must exist in a started rig, and its thread must be the scripted double for the cast to
// hold.
usl_double::Thread& threadOf(Rig& rig, int unit) {
    return static_cast<usl_double::Thread&>(rig.manager().duById(unit)->thread().dsl_thread());
}

// Freeze and thaw are checked from both sides: the flag in the scripted thread, and the state item
// and echo line sent back with the reply.
TEST(ThreadRequests, FreezeAndThawTheThreadWithItsItemAndEchoLine) {
    LevelGuard guard(309);
    Rig rig;
    rig.start();
    Wire wire(rig);
    // Set before the requests so that the console echo can be looked for in the log packets.
    rig.session.commandProcessor().echoStack = 1;
    usl_double::Thread& thread = threadOf(rig, 1);
    const Answer freeze = answer(26, wire.send(26, be32(1)));
    EXPECT_EQ(freeze.rc, 0u);
    EXPECT_EQ(freeze.message, "");
    EXPECT_TRUE(freeze.pstate);
    EXPECT_NE(freeze.log.find("thread freeze 1"), std::string::npos);
    EXPECT_EQ(thread.enabledFlag, 0);
    const Answer thaw = answer(27, wire.send(27, be32(1)));
    EXPECT_EQ(thaw.rc, 0u);
    EXPECT_TRUE(thaw.pstate);
    EXPECT_NE(thaw.log.find("thread thaw 1"), std::string::npos);
    EXPECT_EQ(thread.enabledFlag, 1);
    // Information twice without a run: the item each time, no echo.
    for (int i = 0; i < 2; ++i) {
        const Answer info = answer(65, wire.send(65, be32(1)));
        EXPECT_EQ(info.rc, 0u);
        EXPECT_TRUE(info.pstate);
        EXPECT_EQ(info.log.find("thread"), std::string::npos);
    }
}

TEST(ThreadRequests, UnknownUnitOrNoProcessIsNoErrorAndChangesNothing) {
    LevelGuard guard(309);
    // Unit 7 is unknown in the started rig; in the other there is no process at all. Both answer
    // alike.
    for (bool started : {true, false}) {
        SCOPED_TRACE(started);
        Rig rig;
        if (started) rig.start();
        Wire wire(rig);
        rig.session.commandProcessor().echoStack = 1;
        for (unsigned code : {26u, 27u, 65u}) {
            SCOPED_TRACE(code);
            const Answer a = answer(code, wire.send(code, be32(7)));
            EXPECT_EQ(a.rc, 0u);
            EXPECT_EQ(a.message, "");
            EXPECT_FALSE(a.pstate);
            EXPECT_EQ(a.log.find("thread"), std::string::npos);
        }
        // Guarded by started, because threadOf needs the unit. The flag of 1 shows that freezing
        // unit 7 did not reach unit 1.
        if (started) EXPECT_EQ(threadOf(rig, 1).enabledFlag, 1);
    }
}

TEST(ThreadRequests, AThreadThatCannotBeDisabledAnswersItsCodeWith193) {
    LevelGuard guard(309);
    Rig rig;
    rig.start();
    Wire wire(rig);
    // The scripted answer 4 comes back unchanged as the return code, and no state item is sent for
    // the failed freeze.
    threadOf(rig, 1).disableAnswer = 4;
    const Answer a = answer(26, wire.send(26, be32(1)));
    EXPECT_EQ(a.rc, 4u);
    EXPECT_EQ(a.message, "The thread cannot be disabled.");
    EXPECT_FALSE(a.pstate);
}

}  // namespace
