// The console's register assignment over the PowerPC register model: the
// value-set request it writes reaches the thread's register, its failures
// reach the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/tests/console_wire.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/register_rig.h"

namespace {

using namespace console_tests;

TEST(ConsoleSet, RegisterAssignmentsReachTheThreadsRegister) {
    LevelGuard level(kProtocolLevelUnset);
    session_tests::Rig rig;
    session_tests::Wire wire(rig);
    register_rig::Thread& thread = register_rig::start(rig);
    // The console thread is put at 0 before the lines and again at the end, so a thread chosen
    // here doesn't carry over.
    DPLX_RemoteCommandLog::currentThread(rig.session, 0);
    // Sends one typed line as command 44 and keeps only the log texts, so an empty result means
    // the line logged nothing.
    auto type = [&](const std::string& line) { return logTexts(wire.send(44, typed(line))); };
    // No register known before its group is built.
    const std::string early = "set register GPR3 to 1";
    // The caret stands under GPR3, the first word not accepted: "set register " is 13 characters,
    // hence 13 dots.
    EXPECT_EQ(std::vector<std::string>{"Syntax error.\n" + early + "\n" + std::string(13, '.') + "^"}, type(early));
    wire.send(54, be32(1) + be32(1) + be32(0x80000000u));
    EXPECT_TRUE(type("set register GPR3 to 0x2A").empty());
    EXPECT_TRUE(type("set register thread 1 GPR3 to 7").empty());
    // Both forms of the command reach the same thread, and 0x2A arrives as eight hex digits.
    EXPECT_EQ((std::vector<std::string>{"GPR3=0000002A", "GPR3=00000007"}), thread.writes);
    EXPECT_EQ(std::vector<std::string>{"Invalid hex address or unable to evaluate the expression as a hex value."},
              type("set register GPR3 to nothing"));
    EXPECT_EQ(std::vector<std::string>{"Command not accepted."}, type("set register thread 9 GPR3 to 1"));
    const struct {
        std::string line, under;
    } errors[] = {
        {"set register NOPE to 1", "NOPE"},
        {"set register GPR3 7", "7"},
        {"set register GPR3 to 1 2", "2"},
        {"set register GPR3 to", ""},
        {"set register GPR3", ""},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.line);
        // An empty word puts the caret one past the end. For "set register GPR3 7" the 7 is at
        // index 18, giving 18 dots.
        const size_t at = e.under.empty() ? e.line.size() : e.line.rfind(e.under);
        EXPECT_EQ(std::vector<std::string>{"Syntax error.\n" + e.line + "\n" + std::string(at, '.') + "^"},
                  type(e.line));
    }
    // Still the two writes from above, so none of the failing lines touched the register.
    EXPECT_EQ(2u, thread.writes.size());
    DPLX_RemoteCommandLog::currentThread(rig.session, 0);
}

}  // namespace
