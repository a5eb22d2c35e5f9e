// The engine program's ways of reaching its user interface, run as a
// program: an address without a port, attaching in connect mode, the
// progress messages of listen mode, a debuggee name that cannot be
// registered, the start-up working directory and the plug-ins' trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"

namespace {

using engine_peer::bigEndian32;
using engine_peer::EngineProcess;
using engine_peer::UiPeer;
using testing_support::readFile;
using testing_support::TempDir;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The version reply at the engine's maximum level 308.
std::string versionReply() {
    return bigEndian32(66) + bigEndian32(24) + bigEndian32(0) + bigEndian32(308) + bigEndian32(0) + bigEndian32(0);
}

std::string terminateReply() {
    return bigEndian32(42) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + bigEndian32(24);
}

class EngineConnectionTest : public ::testing::Test {
protected:
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& settings = {}) {
        return engine_.start(engine_peer::runTimePath(VXR_ENGINE_PROGRAM), args, dir_ / "stdout", dir_ / "stderr",
                             settings, engine_peer::runTimeEmulator(VXR_ENGINE_EMULATOR));
    }
    // Version, terminate, close: the normal end of a session.
    void serveAndEnd() {
        EXPECT_EQ(peer_.call(66, bigEndian32(308)), versionReply());
        EXPECT_EQ(peer_.call(42), terminateReply());
        peer_.closeConnection();
        EXPECT_EQ(engine_.finish(), 0) << out();
    }
    std::string out() const { return readFile(dir_ / "stdout"); }

    TempDir dir_{"engine_connection"};
    UiPeer peer_;
    EngineProcess engine_;
};

TEST_F(EngineConnectionTest, AddressWithoutAPortIsNoConnectionAndExits1) {
    ASSERT_TRUE(start({"-qquiet", "-qhost=127.0.0.1", "prog"}, {"VXR_DBG_PORT=0"}));
    EXPECT_EQ(engine_.finish(), 1);
    EXPECT_EQ(out(), "Error: Cound not connect to the remote debugger\n");
}

// Without the old user interface an attach connects out like a program
// start; the process id travels as the one remote option.
TEST_F(EngineConnectionTest, AttachWithoutTheOldUserInterfaceConnectsOut) {
    ASSERT_TRUE(peer_.listening());
    ASSERT_TRUE(start({"-qquiet", peer_.hostOption(), "-a", "1234"}));
    const std::vector<std::string> got = lines(peer_.acceptAndRegister());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1], "0");
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "1");
    EXPECT_EQ(got[4], "\"-a1234\"");
    serveAndEnd();
}

// Not quiet: the announced port on the " port=" line, the wait, then the
// session; the port is the one the daemon was told.
TEST_F(EngineConnectionTest, ListenModeShowsItsPortAndWaitsForTheUserInterface) {
    ASSERT_TRUE(peer_.listening());
    ASSERT_TRUE(start({peer_.hostOption(), "-qpid=4321"}, {"VXR_DBG_OLD_USER_INTERFACE=1"}));
    const std::vector<std::string> got = lines(peer_.acceptAndRegister());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(peer_.closedByEngine());
    peer_.closeConnection();
    const std::string port = got[1];
    ASSERT_NE(port, "0");
    peer_.adopt(loopback::connectFrom("127.0.0.1", static_cast<unsigned short>(std::stoul(port))));
    ASSERT_GE(peer_.connection(), 0);
    serveAndEnd();

    const std::string text = out();
    size_t at = 0;
    for (const std::string& expected :
         {std::string("Initializing communication:\n"), " port=" + port + "\n", std::string(" connect=wait\n"),
          std::string("Waiting for a connection...\n"), std::string("The connection was established\n"),
          std::string("The connection was closed\n")}) {
        const size_t found = text.find(expected, at);
        ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" in order in:\n" << text;
        at = found + expected.size();
    }
}

// A debuggee name that does not fit one byte per character: exit 99 before
// any byte of the registration goes out.
TEST_F(EngineConnectionTest, DebuggeeNameAbove0xFFEndsWith99BeforeSendingAnything) {
    ASSERT_TRUE(peer_.listening());
    ASSERT_TRUE(start({"-qquiet", peer_.hostOption(), "prog\xc4\x80"}, {"VXR_DBG_CODEPAGE=UTF-8"}));
    ASSERT_TRUE(peer_.accept());
    EXPECT_TRUE(peer_.closedByEngine());
    EXPECT_EQ(engine_.finish(), 99);
}

// VXR_CWD_ is the working directory before the trace opens: a relative
// trace file lands there.
TEST_F(EngineConnectionTest, WorkingDirectoryIsSetBeforeTheTraceOpens) {
    const TempDir cwd("engine_cwd");
    ASSERT_TRUE(start({"-qquiet", "-qtrace=relative.trc,CONNECTION"}, {"VXR_CWD_=" + cwd.path()}));
    EXPECT_EQ(engine_.finish(), 1);
    EXPECT_NE(readFile(cwd / "relative.trc").find("In client process mode with no debuggee or attach parm"),
              std::string::npos);
}

}  // namespace
