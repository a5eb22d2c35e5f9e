// The engine program from its command line: usage and help texts, its exit
// codes, the registration text a user-interface peer reads, a version
// request served over the connection and the ends of the connection.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transport/tests/loopback_peer.h"
#include "testing/test_support.h"

namespace {

using loopback::bigEndian32;
using testing_support::readFile;
using testing_support::TempDir;

struct EngineRun {
    int pid = -1;
    std::string out;  // file of standard output
    std::string err;  // file of standard error
};

// Starts the engine with these arguments; standard output and error go to
// files in dir. The environment carries no VXR_DBG_ settings.
EngineRun start(const TempDir& dir, const std::vector<std::string>& args,
                const char* program = VXR_ENGINE_PROGRAM, const char* setting = nullptr) {
    EngineRun run;
    run.out = dir / "stdout";
    run.err = dir / "stderr";
    std::vector<std::string> words;
    std::istringstream emulator(VXR_ENGINE_EMULATOR);
    for (std::string w; emulator >> w;) words.push_back(w);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    run.pid = fork();
    if (run.pid == 0) {
        if (!freopen(run.out.c_str(), "w", stdout) || !freopen(run.err.c_str(), "w", stderr)) _exit(125);
        for (const char* name : {"VXR_DBG_ADDR", "VXR_DBG_PORT", "VXR_DBG_TRACE", "VXR_DBG_QUENDUMP",
                                 "VXR_DBG_OLD_USER_INTERFACE", "VXR_DBG_CONSOLE", "VXR_CWD_"})
            unsetenv(name);
        if (setting != nullptr) putenv(const_cast<char*>(setting));
        // The plug-ins carry their own copy of the foundation, whose
        // exported build date the sanitizer reports twice.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_odr_violation=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(126);
    }
    return run;
}

// The exit code, or -1 when the program did not exit normally.
int finish(const EngineRun& run) {
    int status = 0;
    if (waitpid(run.pid, &status, 0) != run.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runToEnd(const TempDir& dir, const std::vector<std::string>& args) { return finish(start(dir, args)); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

uint32_t word(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// A user interface that listens on loopback for the engine.
class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = loopback::listener();
        ASSERT_GE(listener_, 0);
        port_ = loopback::portOf(listener_);
    }
    void TearDown() override {
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
    }
    std::string hostOption() const { return "-qhost=127.0.0.1:" + std::to_string(port_); }
    // Accepts the engine and reads its registration text (after the count).
    std::string acceptAndRegister() {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return "";
        peer_ = accept(listener_, nullptr, nullptr);
        if (peer_ < 0) return "";
        const std::string count = loopback::readExactly(peer_, 4);
        if (count.size() != 4) return "";
        return loopback::readExactly(peer_, word(count, 0));
    }
    // One reply frame.
    std::string readFrame() {
        const std::string length = loopback::readExactly(peer_, 4);
        if (length.size() != 4) return "";
        return loopback::readExactly(peer_, word(length, 0));
    }

    TempDir dir_{"engine_entry"};
    int listener_ = -1;
    int peer_ = -1;
    unsigned short port_ = 0;
};

TEST(EngineEntryTest, NoProgramPrintsTheUsageMessageAfterTheBannerAndExitsWith1) {
    TempDir dir("engine_entry");
    EXPECT_EQ(runToEnd(dir, {}), 1);
    const std::string out = readFile(dir / "stdout");
    const size_t banner = out.find("vxrengine: debug engine for C and C++ programs");
    const size_t usage = out.find("\nYou must specify either a program to run, or a process to attach to.\n\n");
    ASSERT_NE(banner, std::string::npos) << out;
    ASSERT_NE(usage, std::string::npos) << out;
    EXPECT_LT(banner, usage);
    EXPECT_EQ(out.find("Initializing communication:"), std::string::npos);
}

TEST(EngineEntryTest, HelpPrintsTheEngineLinesAndExitsWith0WithoutBanner) {
    for (const char* option : {"-help", "-?", "-HELP"}) {
        SCOPED_TRACE(option);
        TempDir dir("engine_entry");
        EXPECT_EQ(runToEnd(dir, {option}), 0);
        const std::vector<std::string> out = lines(readFile(dir / "stdout"));
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out[0], "");
        EXPECT_EQ(out[1], "Usage:");
        EXPECT_EQ(out[2], "  vxrengine <debugger options> <application name> <application parameters>");
        const std::string all = readFile(dir / "stdout");
        // "l" and "u" lines without their first character; no "w" or "a" line.
        EXPECT_NE(all.find("\n  -qlang=<c | cpp >       Source language\n"), std::string::npos);
        EXPECT_NE(all.find("\n  -qdisplay=<X client>    X window display"), std::string::npos);
        EXPECT_EQ(all.find("cobol"), std::string::npos);
        EXPECT_EQ(all.find("debug engine for C and C++"), std::string::npos);
        // Stops at the first "x" text: the last line is message 21.
        EXPECT_EQ(out.back(), "  VXR_DBG_ALWAYS_FOLLOW_PARENT   fork() always follows the parent process (=0)");
        EXPECT_EQ(out.size(), 1u + 8u + 11u);
    }
}

TEST(EngineEntryTest, BadConsoleValueIsReportedOnStandardError) {
    TempDir dir("engine_entry");
    EXPECT_EQ(runToEnd(dir, {"-qquiet", "-qconsole=LOCAL"}), 1);
    EXPECT_EQ(readFile(dir / "stderr"),
              "\nERROR: Invalid parameter -qconsole=LOCAL.  Parameter is set to -qconsole=GUI.\n");
    // Quiet: no banner, the usage message still.
    EXPECT_EQ(readFile(dir / "stdout"), "You must specify either a program to run, or a process to attach to.\n\n");
}

TEST(EngineEntryTest, RefusedConnectionExitsWith1) {
    TempDir dir("engine_entry");
    const std::string host = "-qhost=127.0.0.1:" + std::to_string(loopback::deadPort());
    EXPECT_EQ(runToEnd(dir, {"-qquiet", host, "a.out"}), 1);
    EXPECT_NE(readFile(dir / "stdout"), "");
}

// The address and level choices as the trace shows them; without a program
// the engine stops after parsing, before any connection.
TEST(EngineEntryTest, CommandLineChoosesTheAddressAndTheLevel) {
    struct Case {
        std::vector<std::string> args;
        std::string traced;     // must appear
        std::string notTraced;  // must not appear (when not empty)
    };
    const std::vector<Case> cases = {
        {{}, "_commParms: >localhost 8001<", ""},
        {{"-qhost=:9000"}, "_commParms: >localhost 9000<", ""},
        {{"-qhost=box:9000"}, "_commParms: >box 9000<", ""},
        {{"-qhost=box:90a"}, "_commParms: >box:90a 8001<", ""},
        {{"-quiport=7000", "-qhost=box:9000"}, "_commParms: >box 9000<", ""},
        {{"-quiaddress=7001"}, "_commParms: >localhost 7001<", ""},
        {{"-qdplxlevel=307"}, "DPLX version overridden.  New level = 307.", "Attempt to set"},
        {{"-qdplxlevel=309"}, "Attempt to set DPLX version to 309.  Ignored", "overridden"},
        {{"-qdplxlevel=307x"}, "_commParms", "DPLX version"},
        {{"-qdplxlevel=abc"}, "_commParms", "DPLX version"},
        {{"-qconsole=local"}, "console set to 2", "Invalid parameter"},
    };
    for (const Case& c : cases) {
        TempDir dir("engine_entry");
        std::vector<std::string> args = {"-qquiet", "-qtrace=" + (dir / "trace") + ",CONNECTION"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        EXPECT_EQ(runToEnd(dir, args), 1);
        const std::string traced = readFile(dir / "trace");
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        if (!c.notTraced.empty()) {
            EXPECT_EQ(traced.find(c.notTraced), std::string::npos);
        }
        EXPECT_NE(traced.find("In client process mode with no debuggee or attach parm"), std::string::npos);
    }
}

TEST_F(PeerTest, RegistrationTextComesFirstAndKeepsTheKeyOutOfTheTrace) {
    const std::string trace = dir_ / "trace";
    const EngineRun run = start(dir_, {"-qquiet", hostOption(), "-qtitle=My Title", "-startupKey=k3y-s3cret",
                                 "-qtrace=" + trace + ",CONNECTION", "prog", "one", "tw\"o\\"});
    const std::string text = acceptAndRegister();
    const std::vector<std::string> got = lines(text);
    ASSERT_EQ(got.size(), 8u) << text;
    EXPECT_FALSE(got[0].empty());  // this machine's address or the given host
    EXPECT_EQ(got[1], "0");
    EXPECT_EQ(got[2], "My Title");
    EXPECT_EQ(got[3], "4");
    EXPECT_EQ(got[4], "\"-startupKey=k3y-s3cret\"");
    EXPECT_EQ(got[5], "--");
    EXPECT_EQ(got[6], "\"prog\"");
    // The arguments as the parameters hold them (each one with a quote or
    // backslash a token of its own), made one token.
    EXPECT_EQ(got[7], "\"one \\\"tw\\\\\\\"o\\\\\\\\\\\"\"");
    EXPECT_EQ(text.back(), '\n');

    // The peer goes away without ending the engine: an unexpected end.
    close(peer_);
    peer_ = -1;
    EXPECT_EQ(finish(run), 1);
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find("Command Line:"), std::string::npos);
    EXPECT_NE(traced.find("Remote arg:"), std::string::npos);
    EXPECT_NE(traced.find("unexpected error"), std::string::npos);
    EXPECT_EQ(traced.find("k3y-s3cret"), std::string::npos);
}

TEST_F(PeerTest, VersionRequestIsAnsweredOverTheConnection) {
    const EngineRun run = start(dir_, {"-qquiet", hostOption(), "-qdplxlevel=307", "prog"});
    ASSERT_NE(acceptAndRegister(), "");
    // Version request: code 66, length 12, the user interface's level 308.
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(12) + bigEndian32(66) + bigEndian32(12) + bigEndian32(308)));
    const std::string reply = readFrame();
    ASSERT_GE(reply.size(), 20u);
    EXPECT_EQ(word(reply, 0), 66u);
    EXPECT_EQ(word(reply, 4), reply.size());
    EXPECT_EQ(word(reply, 8), 0u);    // accepted
    EXPECT_EQ(word(reply, 12), 307u); // the level -qdplxlevel allows

    // A truncated request leaves the engine serving.
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(4) + bigEndian32(66)));
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(12) + bigEndian32(66) + bigEndian32(12) + bigEndian32(306)));
    const std::string again = readFrame();
    ASSERT_GE(again.size(), 16u);
    EXPECT_EQ(word(again, 0), 66u);
    EXPECT_EQ(word(again, 12), 307u);

    close(peer_);
    peer_ = -1;
    EXPECT_EQ(finish(run), 1);
    EXPECT_NE(readFile(dir_ / "stdout"), "");  // the connection's status
}

TEST_F(PeerTest, MissingSymbolReaderEndsTheEngineWith16AtTheFirstRequest) {
    const std::string trace = dir_ / "trace";
    const EngineRun run = start(dir_, {"-qquiet", hostOption(), "-qtrace=" + trace, "prog"}, VXR_BARE_ENGINE_PROGRAM);
    ASSERT_NE(acceptAndRegister(), "");
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(12) + bigEndian32(66) + bigEndian32(12) + bigEndian32(308)));
    EXPECT_EQ(finish(run), 16);
    EXPECT_NE(readFile(trace).find("Cannot load module vxrsymbols"), std::string::npos);
}


TEST_F(PeerTest, AttachWithTheOldUserInterfaceListensAndRegistersWithTheDaemonFirst) {
    const EngineRun run = start(dir_, {"-qquiet", hostOption(), "-a4321"}, VXR_ENGINE_PROGRAM,
                                "VXR_DBG_OLD_USER_INTERFACE=1");
    // The daemon's short connection: the text, then the end of it.
    const std::vector<std::string> got = lines(acceptAndRegister());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3], "1");
    EXPECT_EQ(got[4], "\"-a4321\"");
    unsigned port = 0;
    ASSERT_TRUE(std::istringstream(got[1]) >> port);
    ASSERT_NE(port, 0u);
    EXPECT_TRUE(loopback::closedByPeer(peer_));
    close(peer_);

    // The user interface connects to the announced port and is served at
    // once: no registration text on this connection.
    peer_ = loopback::connectFrom("127.0.0.1", static_cast<unsigned short>(port));
    ASSERT_GE(peer_, 0);
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(12) + bigEndian32(66) + bigEndian32(12) + bigEndian32(308)));
    const std::string reply = readFrame();
    ASSERT_GE(reply.size(), 16u);
    EXPECT_EQ(word(reply, 0), 66u);
    EXPECT_EQ(word(reply, 12), 308u);
    // The listening socket is closed: no second user interface.
    EXPECT_LT(loopback::connectFrom("127.0.0.1", static_cast<unsigned short>(port)), 0);

    close(peer_);
    peer_ = -1;
    EXPECT_EQ(finish(run), 1);
}

TEST_F(PeerTest, ListeningEngineWhoseDaemonIsGoneExitsWith1) {
    close(listener_);
    listener_ = -1;
    const EngineRun run = start(dir_, {"-qquiet", hostOption(), "-a4321"}, VXR_ENGINE_PROGRAM,
                                "VXR_DBG_OLD_USER_INTERFACE=1");
    EXPECT_EQ(finish(run), 1);
    EXPECT_NE(readFile(dir_ / "stdout").find("Error: Could not connect to the debug daemon"), std::string::npos);
}


TEST_F(PeerTest, TerminateRequestEndsTheEngineWith0WhenThePeerCloses) {
    const EngineRun run = start(dir_, {hostOption(), "prog"});
    ASSERT_NE(acceptAndRegister(), "");
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(12) + bigEndian32(66) + bigEndian32(12) + bigEndian32(308)));
    ASSERT_EQ(word(readFrame(), 0), 66u);
    // Terminate engine: code 42, no body.
    ASSERT_TRUE(loopback::writeAll(peer_, bigEndian32(8) + bigEndian32(42) + bigEndian32(8)));
    const std::string reply = readFrame();
    ASSERT_GE(reply.size(), 24u);
    EXPECT_EQ(word(reply, 0), 42u);
    EXPECT_EQ(word(reply, 4), 0u);  // ExecRc_OK
    close(peer_);
    peer_ = -1;
    EXPECT_EQ(finish(run), 0);
    const std::string out = readFile(dir_ / "stdout");
    const size_t established = out.find("The connection was established\n");
    const size_t closed = out.find("The connection was closed\n");
    ASSERT_NE(established, std::string::npos) << out;
    ASSERT_NE(closed, std::string::npos) << out;
    EXPECT_LT(established, closed);
    EXPECT_NE(out.find("Initializing communication:"), std::string::npos);
}

}  // namespace
