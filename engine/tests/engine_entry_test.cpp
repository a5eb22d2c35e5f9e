// The engine program from its command line to the end of a session with a
// scripted user interface: usage and help texts, exit codes, the
// registration text, the engine-level requests and their replies byte for
// byte, malformed requests, the ends of the connection and listen mode.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"

namespace {

using engine_peer::be16;
using engine_peer::bigEndian32;
using engine_peer::EngineProcess;
using engine_peer::ExceptionEntry;
using engine_peer::exceptionTable;
using engine_peer::frame;
using engine_peer::initializeRequest;
using engine_peer::request;
using engine_peer::string16;
using engine_peer::UiPeer;
using engine_peer::word;
using testing_support::readFile;
using testing_support::TempDir;

std::string engineProgram() { return engine_peer::runTimePath(VXR_ENGINE_PROGRAM); }
std::string bareEngineProgram() { return engine_peer::runTimePath(VXR_BARE_ENGINE_PROGRAM); }


std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The 24-byte reply header of a level up to 308.
std::string replyHeader(uint32_t code, uint32_t returnCode, uint32_t changeFlags, uint32_t messageOffset,
                        uint32_t length) {
    return bigEndian32(code) + bigEndian32(returnCode) + bigEndian32(changeFlags) + bigEndian32(messageOffset) +
           bigEndian32(0) + bigEndian32(length);
}

std::string versionRequest(uint32_t level) { return request(66, bigEndian32(level)); }

// The version reply: 66, 24, the return code, the engine's maximum, 0, no message.
std::string versionReply(uint32_t returnCode, uint32_t maximum) {
    return bigEndian32(66) + bigEndian32(24) + bigEndian32(returnCode) + bigEndian32(maximum) + bigEndian32(0) +
           bigEndian32(0);
}

// The answer to a code the engine does not accept: its message after an
// empty body.
std::string invalidReply(uint32_t code) {
    const std::string text = "Unsupported DPLX Command: " + std::to_string(int32_t(code));
    return replyHeader(code, 0, 0, 24, uint32_t(24 + 2 + text.size())) + string16(text);
}

// A packet laid out as the protocol writes it: a fixed part whose offset
// words point at payloads appended, in the order they were named, after it.
class PacketImage {
public:
    void put32(uint32_t v) { bytes_ += bigEndian32(v); }
    void put16(unsigned v) { bytes_ += be16(v); }
    void put8(unsigned v) { bytes_ += char(v); }
    // An offset word for a 16-bit-length string; an empty text is absent (0).
    void deferred(const std::string& text) { deferredBlock({text}); }
    // One offset word for consecutive strings.
    void deferredBlock(const std::vector<std::string>& texts) {
        std::string payload;
        for (const std::string& t : texts)
            if (!t.empty()) payload += string16(t);
        pending_.push_back({bytes_.size(), payload});
        put32(0);
    }
    size_t size() const { return bytes_.size(); }
    void patch32(size_t at, uint32_t v) { bytes_.replace(at, 4, bigEndian32(v)); }
    // Appends the payloads, fills their offsets and the length word at `lengthAt`.
    std::string finish(size_t lengthAt) {
        for (const Pending& p : pending_) {
            if (p.payload.empty()) continue;
            patch32(p.offsetAt, uint32_t(bytes_.size()));
            bytes_ += p.payload;
        }
        patch32(lengthAt, uint32_t(bytes_.size()));
        return bytes_;
    }

private:
    struct Pending {
        size_t offsetAt;
        std::string payload;
    };
    std::string bytes_;
    std::vector<Pending> pending_;
};

// Starts the engine program with its standard output and error in `dir`.
bool startEngine(EngineProcess& engine, const TempDir& dir, const std::vector<std::string>& args,
                 const std::vector<std::string>& settings = {}, const std::string& program = engineProgram()) {
    return engine.start(program, args, dir / "stdout", dir / "stderr", settings,
                        engine_peer::runTimeEmulator(VXR_ENGINE_EMULATOR));
}

// One engine run of a table: started with the others of the table, so that
// their start-up and end waits overlap.
struct Run {
    TempDir dir{"engine_entry"};
    UiPeer peer;
    EngineProcess engine;
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& settings = {}) {
        return startEngine(engine, dir, args, settings);
    }
};
std::vector<std::unique_ptr<Run>> makeRuns(size_t n) {
    std::vector<std::unique_ptr<Run>> runs;
    for (size_t i = 0; i < n; ++i) runs.push_back(std::make_unique<Run>());
    return runs;
}

// A session with the engine program: a user interface on loopback, the
// engine started against it, standard output and error in files.
class EngineSessionTest : public ::testing::Test {
protected:
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& settings = {},
               const std::string& program = engineProgram()) {
        return startEngine(engine_, dir_, args, settings, program);
    }
    // Starts a quiet engine for `program` that connects to the peer and
    // reads its registration text.
    ::testing::AssertionResult connect(std::vector<std::string> args = {},
                                       const std::string& program = engineProgram()) {
        if (!peer_.listening()) return ::testing::AssertionFailure() << "no listener";
        args.insert(args.begin(), {"-qquiet", peer_.hostOption()});
        args.push_back("prog");
        if (!start(args, {}, program)) return ::testing::AssertionFailure() << "fork failed";
        if (peer_.acceptAndRegister().empty())
            return ::testing::AssertionFailure() << "no registration; stdout: " << out() << " stderr: " << err();
        return ::testing::AssertionSuccess();
    }
    // Negotiates `level` (the engine's maximum is 308).
    ::testing::AssertionResult negotiate(uint32_t level) {
        const std::string reply = peer_.call(66, bigEndian32(level));
        if (reply != versionReply(0, 308)) return ::testing::AssertionFailure() << "version reply " << reply.size();
        return ::testing::AssertionSuccess();
    }
    // Ends the session as the user interface does: terminate, then close.
    void terminate() {
        EXPECT_EQ(peer_.call(42), replyHeader(42, 0, 0, 0, 24));
        peer_.closeConnection();
        EXPECT_EQ(engine_.finish(), 0) << out();
    }
    std::string out() const { return readFile(dir_ / "stdout"); }
    std::string err() const { return readFile(dir_ / "stderr"); }

    TempDir dir_{"engine_entry"};
    UiPeer peer_;
    EngineProcess engine_;
};

using EngineEntryTest = EngineSessionTest;

TEST_F(EngineEntryTest, NoProgramPrintsTheUsageMessageAfterTheBannerAndExitsWith1) {
    ASSERT_TRUE(start({}));
    EXPECT_EQ(engine_.finish(), 1);
    const std::string text = out();
    const size_t banner = text.find("vxrengine: debug engine for C and C++ programs");
    const size_t usage = text.find("\nYou must specify either a program to run, or a process to attach to.\n\n");
    ASSERT_NE(banner, std::string::npos) << text;
    ASSERT_NE(usage, std::string::npos) << text;
    EXPECT_LT(banner, usage);
    EXPECT_EQ(text.find("Initializing communication:"), std::string::npos);
}

TEST(EngineEntryHelpTest, HelpPrintsTheEngineLinesAndExitsWith0WithoutBanner) {
    const std::vector<std::string> expected = {
        "",
        "Usage:",
        "  vxrengine <debugger options> <application name> <application parameters>",
        "",
        "Common debugger options:",
        "  -a<process id>               Attach to process",
        "  -help or -?                  Display this help",
        "  -qhost=<daemon host>[:port]  Use a UI daemon on this host[port]",
        "  -qconsole=<GUI | local >     Where to create the debuggee console",
        "  -qlang=<c | cpp >       Source language",
        "  -qdisplay=<X client>    X window display to be used by the program",
        "  --       The token following this option is the debuggee application name.",
        "           (This must be the last debugger option)",
        "",
        "Environment Variables:",
        "  VXR_DBG_ADDR      Default value for the -qhost option (=localhost:8001)",
        "  VXR_DBG_PATH      Paths the engine will use to search for source files",
        "  VXR_DBG_TAB       Number of spaces used to replace a tab in source files",
        "  VXR_DBG_TABGRID   Column multiple at which to put tabs in source files (=8)",
        "  VXR_DBG_ALWAYS_FOLLOW_PARENT   fork() always follows the parent process (=0)",
    };
    const std::vector<std::string> options = {"-help", "-?", "-HELP"};
    const auto runs = makeRuns(options.size());
    for (size_t i = 0; i < options.size(); ++i) ASSERT_TRUE(runs[i]->start({options[i]}));
    for (size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(options[i]);
        EXPECT_EQ(runs[i]->engine.finish(), 0);
        EXPECT_EQ(lines(readFile(runs[i]->dir / "stdout")), expected);
    }
}

TEST_F(EngineEntryTest, BadConsoleValueIsReportedOnStandardError) {
    ASSERT_TRUE(start({"-qquiet", "-qconsole=LOCAL"}));
    EXPECT_EQ(engine_.finish(), 1);
    EXPECT_EQ(err(), "\nERROR: Invalid parameter -qconsole=LOCAL.  Parameter is set to -qconsole=GUI.\n");
    // Quiet: no banner, the usage message still.
    EXPECT_EQ(out(), "You must specify either a program to run, or a process to attach to.\n\n");
}

TEST_F(EngineEntryTest, RefusedConnectionExitsWith1) {
    const unsigned short port = loopback::deadPort();
    ASSERT_TRUE(start({"-qquiet", "-qhost=127.0.0.1:" + std::to_string(port), "a.out"}));
    EXPECT_EQ(engine_.finish(), 1);
    EXPECT_EQ(out(), "The TCP/IP connection to port 127.0.0.1:" + std::to_string(port) + " was refused.\n\n");
}

// The address and level choices as the trace shows them; without a program
// the engine stops after parsing, before any connection.
TEST(EngineEntryCommandLineTest, CommandLineChoosesTheAddressAndTheLevel) {
    struct Case {
        std::vector<std::string> args;
        std::string traced;     // must appear
        std::string notTraced;  // must not appear (when not empty)
        std::vector<std::string> settings = {};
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
        // A value option without a value is ignored: the host stays the
        // default, or the setting's.
        {{"-qhost"}, "_commParms: >localhost 8001<", "-qhost 8001"},
        {{"-qhost"}, "_commParms: >box 9000<", "-qhost 8001", {"VXR_DBG_ADDR=box:9000"}},
        {{"-QHOST", "-quiport", "-qdplxlevel"}, "_commParms: >localhost 8001<", "DPLX version"},
    };
    const auto runs = makeRuns(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> args = {"-qquiet", "-qtrace=" + (runs[i]->dir / "trace") + ",CONNECTION"};
        args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
        ASSERT_TRUE(runs[i]->start(args, cases[i].settings));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.args.empty() ? "no options" : c.args.back());
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i]->engine.finish(), 1);
        const std::string traced = readFile(runs[i]->dir / "trace");
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        if (!c.notTraced.empty()) {
            EXPECT_EQ(traced.find(c.notTraced), std::string::npos);
        }
        EXPECT_NE(traced.find("In client process mode with no debuggee or attach parm"), std::string::npos);
    }
}

// This machine's first address by name, as dotted text; empty when its
// name has none.
std::string thisMachine() {
    char name[1024] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    const hostent* host = gethostbyname(name);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list[0] == nullptr) return "";
    in_addr address;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    return inet_ntoa(address);
}

// The registration text, count word included, byte for byte; the first
// reply follows it directly.
TEST(EngineRegistrationTest, RegistrationTextIsTheFirstThingOnTheConnection) {
    struct Case {
        std::vector<std::string> args;  // after -qquiet and -qhost
        std::string host;               // -qenginehost; empty or the loopback name: this machine
        std::string lines;              // from the title on
        std::vector<std::string> settings = {};
    };
    const std::vector<Case> cases = {
        {{"prog"}, "", "\n2\n--\n\"prog\"\n"},
        {{"-qtitle=My Title", "-startupKey=k3y", "prog", "one", "two"}, "",
         "My Title\n4\n\"-startupKey=k3y\"\n--\n\"prog\"\n\"one two\"\n"},
        // Each argument with a quote or backslash is a token of the
        // parameters, the whole made one quoted token.
        {{"prog", "one", "tw\"o\\"}, "", "\n3\n--\n\"prog\"\n\"one \\\"tw\\\\\\\"o\\\\\\\\\\\"\"\n"},
        // Command-line text is native text, here UTF-8; the title goes as UTF-8.
        {{"-qenginehost=box", "-qtitle=T\xc3\xaftle", "/bin/a b"}, "box",
         "T\xc3\xaftle\n2\n--\n\"/bin/a b\"\n", {"VXR_DBG_CODEPAGE=UTF-8"}},
        {{"-qenginehost=LOCALHOST", "prog"}, "LOCALHOST", "\n2\n--\n\"prog\"\n"},
    };
    const auto runs = makeRuns(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(runs[i]->peer.listening());
        std::vector<std::string> args = {"-qquiet", runs[i]->peer.hostOption()};
        args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
        ASSERT_TRUE(runs[i]->start(args, cases[i].settings));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.lines);
        UiPeer& peer = runs[i]->peer;
        ASSERT_TRUE(peer.accept());
        // A name without an address (as in the test machine) leaves the host as given.
        const bool replaced = c.host.empty() || strcasecmp(c.host.c_str(), "localhost") == 0;
        const std::string host = replaced && !thisMachine().empty() ? thisMachine() : c.host;
        const std::string text = host + "\n0\n" + c.lines;
        EXPECT_EQ(loopback::readExactly(peer.connection(), 4), bigEndian32(uint32_t(text.size())));
        EXPECT_EQ(loopback::readExactly(peer.connection(), text.size()), text);
        EXPECT_EQ(peer.call(66, bigEndian32(308)), versionReply(0, 308));
        EXPECT_EQ(peer.call(42), replyHeader(42, 0, 0, 0, 24));
        peer.closeConnection();
    }
    for (const auto& run : runs) EXPECT_EQ(run->engine.finish(), 0);
}

TEST_F(EngineEntryTest, StartupKeyTravelsInTheRegistrationButNotInTheTrace) {
    const std::string trace = dir_ / "trace";
    ASSERT_TRUE(start({"-qquiet", peer_.hostOption(), "-startupKey=k3y-s3cret", "-qtrace=" + trace + ",CONNECTION",
                       "prog"}));
    const std::vector<std::string> got = lines(peer_.acceptAndRegister());
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4], "\"-startupKey=k3y-s3cret\"");
    terminate();
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find("Command Line:"), std::string::npos);
    EXPECT_NE(traced.find("Remote arg:"), std::string::npos);
    EXPECT_NE(traced.find("Daemon Connection string ="), std::string::npos);
    EXPECT_EQ(traced.find("k3y-s3cret"), std::string::npos);
}

TEST_F(EngineEntryTest, VersionRequestIsAnsweredWithTheExactReply) {
    struct Case {
        uint32_t offered;
        uint32_t returnCode;
    };
    // The maximum 308 answers whatever is offered; below 305 is refused.
    ASSERT_TRUE(connect());
    for (const Case& c : std::vector<Case>{{308, 0}, {310, 0}, {306, 0}, {305, 0}, {304, 1}, {0, 1}}) {
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(peer_.call(66, bigEndian32(c.offered)), versionReply(c.returnCode, 308));
    }
    terminate();
}

TEST_F(EngineEntryTest, LoweredMaximumLevelIsTheOneAnswered) {
    ASSERT_TRUE(connect({"-qdplxlevel=307"}));
    EXPECT_EQ(peer_.call(66, bigEndian32(308)), versionReply(0, 307));
    terminate();
}

// The capability words this engine offers with no program: the Linux
// PowerPC words, the session's flag clearing 0x30000000 of the general
// function word, and the level's additions.
struct FctWords {
    const char* name;
    uint32_t word;
};
std::vector<FctWords> expectedFct(uint32_t level, unsigned language) {
    uint32_t breakpoint = 0xB7F00000;
    if (language == 4 || language == 6) breakpoint |= 0x4000;
    if (level > 307) breakpoint |= 0x0D00;
    return {
        {"DE startup options", 0x40000000},
        {"General Function options", 0x94640000 & 0xCFFFFFFF},
        {"File options", 0xCFA00000},
        {"Storage options", 0x9FE001C3},
        {"Breakpoint options", breakpoint},
        {"Monitor options", level > 307 ? 0xD0000000 : 0xC0000000},
        {"Window options", level > 307 ? 0xF0200000 : 0xF0000000},
        {"Run options", 0xFF000000},
        {"Exception options", 0xF0000000},
        {"Stack options", 0x80000000},
    };
}

// This process kind: Linux (10), 64-bit PowerPC (6) where the ppc64 marker
// exists, else 32-bit PowerPC (5).
unsigned platformSubtype() {
    struct stat st;
    return stat("/proc/ppc64", &st) == 0 ? 6 : 5;
}

const std::vector<std::string> kRepresentations = {
    "Hexadecimal", "Decimal",         "Octal",       "Binary",
    "Character",   "String",          "Enumerated",  "Floating point",
    "Hexadecimal pointer",            "Decimal pointer",
    "Array",       "No filtering",    "No base classes",
    "No members that are classes",    "No classes",  "Class name",
    "Boolean",     "Logical",         "Pointer and dereferenced value"};

// The exceptions of the Linux layer: seven traps of functions and of
// following events, then three per signal (user handler, ignored, default
// action) from SIGHUP up to the highest this system has, 63 at most (the
// engine's catalog names no higher one), without SIGKILL and SIGSTOP. The
// stop word is 1 where the trap stops by default; a user handler stops by
// default for the faults, SIGSTKFLT, SIGURG and SIGSYS.
std::vector<ExceptionEntry> linuxExceptions() {
    std::vector<ExceptionEntry> out = {{0, "C++ exception throw"},
                                       {0, "exit() called"},
                                       {0, "Thread terminating"},
                                       {0, "longjmp() called (from debuggable code only)"},
                                       {1, "C++ terminate() called"},
                                       {1, "C++ unexpected() called"},
                                       {1, "C++ pure virtual function called"}};
    const std::set<int> handlerStops = {SIGILL, SIGBUS, SIGFPE, SIGSEGV, SIGSTKFLT, SIGURG, SIGSYS};
    const int highest = std::min(SIGRTMAX, 63);
    for (int s = 1; s <= highest; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        std::string name;
        if (s < 32) {
            // The C library calls 29 POLL; the engine uses its other name.
            name = std::string("SIG") + (s == SIGIO ? "IO" : sigabbrev_np(s));
        } else if (s < 35) {
            name = "pthread signal " + std::to_string(s - 32);
        } else {
            name = "Real-time signal " + std::to_string(s - 35);
        }
        name += " (" + std::to_string(s) + ") / ";
        out.push_back({handlerStops.count(s) != 0 ? 1u : 0u, name + "User handler registered"});
        out.push_back({0, name + "SIGIGN handler registered"});
        out.push_back({1, name + "SIGDFL handler registered"});
    }
    return out;
}

// The initialisation reply with no evaluator: the view table, the register
// pseudo-language alone, the Linux exceptions, and up to level 307 the help
// and information file names.
std::string initializeReply(uint32_t level, const std::string& message, const std::string& helpName) {
    const std::vector<ExceptionEntry> exceptions = linuxExceptions();
    PacketImage p;
    p.put32(29);
    p.put32(0);
    p.put32(0x00008000);  // the function customisation table follows
    p.deferred(message);
    p.put32(0);
    p.put32(0);  // length
    p.put32(0);
    p.put16(4);
    p.put8(platformSubtype());
    p.put8(10);
    for (int i = 0; i < 5; ++i) p.put32(0);  // settings, three zeros, disposition
    p.put16(3);
    p.put16(unsigned(kRepresentations.size()));
    p.put32(1);  // languages
    p.put32(uint32_t(exceptions.size()));
    p.put32(0);
    p.put32(0);
    p.put32(104);
    p.deferredBlock(kRepresentations);
    const size_t languageTableAt = p.size();
    p.put32(0);
    const size_t exceptionTableAt = p.size();
    p.put32(0);
    p.put32(0);
    p.put32(0);
    p.deferred(level <= 307 ? helpName + ".hlp" : "");
    p.deferred(level <= 307 ? helpName + ".inf" : "");
    EXPECT_EQ(p.size(), 104u);
    const struct {
        unsigned viewClass;
        const char* name;
        unsigned attributes;
    } views[] = {{2, "Source", 0xC0}, {4, "Disassembly", 0x80}, {3, "Mixed", 0x80}};
    for (const auto& v : views) {
        p.put16(2);
        p.put16(v.viewClass);
        p.deferred(v.name);
        p.put8(v.attributes);
        p.put8(0);
    }
    p.patch32(languageTableAt, uint32_t(p.size()));
    p.put32(128);
    p.deferred("Registers");
    p.patch32(exceptionTableAt, uint32_t(p.size()));
    for (const ExceptionEntry& e : exceptions) {
        p.put32(e.stops);
        p.deferred(e.name);
    }
    return p.finish(20);
}

// The function customisation table as the one item of its change packet.
std::string fctPacket(const std::vector<FctWords>& words) {
    std::string packet = bigEndian32(0) + bigEndian32(17) + bigEndian32(60) + bigEndian32(1) + bigEndian32(1);
    for (const FctWords& w : words) packet += bigEndian32(w.word);
    return packet;
}

TEST(EngineInitializeTest, InitializeAnswersTheViewTableAndTheFunctionCustomisationTable) {
    struct Case {
        uint32_t level;
        unsigned encoding;
        unsigned language;  // read at level 305 only
        std::string message;
        std::string helpName;  // prefix, "dh", language letter, "1"
    };
    const std::string warning = "Warning: Backend does not support front end encoding";
    const std::vector<Case> cases = {
        {308, 0x40, 0, "", ""},
        {308, 0x80, 6, "", ""},  // no encoding check, language not read
        {307, 0x40, 0, "", "vxrdhg1"},
        {307, 0xC0, 0, warning, "vxrdhg1"},
        {306, 0x80, 0, warning, "vxrdhg1"},
        {305, 0x40, 6, "", "vxrdhb1"},  // COBOL: breakpoint dates
        {305, 0x40, 2, "", "vxrdhx1"},
    };
    const auto runs = makeRuns(cases.size());
    for (const auto& run : runs) {
        ASSERT_TRUE(run->peer.listening());
        ASSERT_TRUE(run->start({"-qquiet", run->peer.hostOption(), "prog"}));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("level " + std::to_string(c.level) + " encoding " + std::to_string(c.encoding) + " language " +
                     std::to_string(c.language));
        UiPeer& peer = runs[i]->peer;
        ASSERT_NE(peer.acceptAndRegister(), "");
        ASSERT_EQ(peer.call(66, bigEndian32(c.level)), versionReply(0, 308));
        ASSERT_TRUE(peer.sendBytes(frame(initializeRequest(c.encoding, c.language, "vxr", "/src:/more"))));
        const std::string reply = peer.readPacket();
        EXPECT_EQ(reply, initializeReply(c.level, c.message, c.helpName));
        const std::string fct = peer.readPacket();
        const std::vector<FctWords> words = expectedFct(c.level, c.level == 305 ? c.language : 0);
        ASSERT_EQ(fct.size(), 60u);
        EXPECT_EQ(word(fct, 0), 0u);
        EXPECT_EQ(word(fct, 4), 17u);   // type
        EXPECT_EQ(word(fct, 8), 60u);   // length
        EXPECT_EQ(word(fct, 12), 1u);   // items pending
        EXPECT_EQ(word(fct, 16), 1u);   // items here, the item directly after
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(word(fct, 20 + 4 * i), words[i].word) << words[i].name << std::hex << " got 0x"
                                                            << word(fct, 20 + 4 * i) << " want 0x" << words[i].word;
        }
        EXPECT_EQ(fct, fctPacket(words));
        // A second initialisation sends the table again, with the words of
        // that moment: at level 305 its language byte 0 ends the breakpoint dates.
        ASSERT_TRUE(peer.sendBytes(frame(initializeRequest(0x40, 0, "", ""))));
        const std::string again = peer.readPacket();
        ASSERT_GE(again.size(), 24u);
        EXPECT_EQ(word(again, 8), 0x00008000u);
        EXPECT_EQ(peer.readPacket(), fctPacket(expectedFct(c.level, 0)));
        EXPECT_EQ(peer.call(42), replyHeader(42, 0, 0, 0, 24));
        peer.closeConnection();
    }
    for (const auto& run : runs) EXPECT_EQ(run->engine.finish(), 0);
}

// The exception table read by its own count and offset words: the Linux
// list, and the three entries of a signal in a row.
TEST_F(EngineEntryTest, InitializeListsTheLinuxSignalsWithTheirStopWords) {
    ASSERT_TRUE(connect());
    ASSERT_TRUE(negotiate(308));
    ASSERT_TRUE(peer_.sendBytes(frame(initializeRequest(0x40, 0, "", ""))));
    const std::string reply = peer_.readPacket();
    EXPECT_EQ(peer_.readPacket(), fctPacket(expectedFct(308, 0)));
    const uint32_t count = word(reply, 60);
    const std::vector<ExceptionEntry> got = exceptionTable(reply);
    ASSERT_EQ(got.size(), count) << "every entry and name inside the packet";
    const std::vector<ExceptionEntry> want = linuxExceptions();
    ASSERT_EQ(got.size(), want.size());
    if (SIGRTMAX >= 63) EXPECT_EQ(count, 7u + 61u * 3u) << "seven traps and 61 signals of three";
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_EQ(got[i].stops, want[i].stops) << want[i].name;
    }
    const struct {
        const char* name;
        uint32_t stops[3];
    } signals[] = {{"SIGSEGV (11)", {1, 0, 1}}, {"SIGUSR1 (10)", {0, 0, 1}}, {"SIGURG (23)", {1, 0, 1}}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        size_t first = 0;
        while (first < got.size() && got[first].name.rfind(s.name, 0) != 0) ++first;
        ASSERT_LE(first + 3, got.size());
        EXPECT_EQ(got[first].name, std::string(s.name) + " / User handler registered");
        EXPECT_EQ(got[first + 1].name, std::string(s.name) + " / SIGIGN handler registered");
        EXPECT_EQ(got[first + 2].name, std::string(s.name) + " / SIGDFL handler registered");
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[first + k].stops, s.stops[k]) << k;
    }
    terminate();
}

TEST_F(EngineEntryTest, StatusHaltAndAsynchronousChangeAreAnswered) {
    ASSERT_TRUE(connect());
    // Before any version request the level is below every threshold but
    // admits the commands of level 309: the asynchronous change answers the
    // codes allowed while an asynchronous command runs, descending.
    EXPECT_EQ(peer_.call(75, bigEndian32(0xFFFFFFFF) + bigEndian32(0)),
              replyHeader(75, 0, 0, 0, 52) + bigEndian32(4) + bigEndian32(36) + bigEndian32(0) + bigEndian32(204) +
                  bigEndian32(75) + bigEndian32(67) + bigEndian32(44));
    ASSERT_TRUE(negotiate(308));
    // Status: the kind, no newlines, no text (no debuggee has one).
    for (unsigned kind : {1u, 2u, 0u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(peer_.call(228, be16(kind)),
                  replyHeader(228, 0, 0, 0, 34) + be16(kind) + bigEndian32(0) + bigEndian32(0));
    }
    // Halt has no reply up to level 308: the next packet answers the status.
    ASSERT_TRUE(peer_.send(204));
    EXPECT_EQ(peer_.call(228, be16(1)), replyHeader(228, 0, 0, 0, 34) + be16(1) + bigEndian32(0) + bigEndian32(0));
    // At 308 the asynchronous change is refused by its level.
    EXPECT_EQ(peer_.call(75, bigEndian32(0) + bigEndian32(0)), invalidReply(75));
    terminate();
}

TEST_F(EngineEntryTest, UnknownCodesAreAnsweredAsUnsupported) {
    ASSERT_TRUE(connect());
    ASSERT_TRUE(negotiate(306));
    // 69 (global list) needs level 308; 59 has no definition; codes from 256
    // on and negative ones have no table slot.
    for (uint32_t code : {0u, 59u, 69u, 256u, 300u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(peer_.call(code), invalidReply(code));
    }
    terminate();
}

TEST_F(EngineEntryTest, MalformedAndTruncatedRequestsLeaveTheEngineServing) {
    ASSERT_TRUE(connect());
    ASSERT_TRUE(negotiate(307));
    // A version request with a wrong length word is refused, level kept.
    ASSERT_TRUE(peer_.sendBytes(frame(bigEndian32(66) + bigEndian32(16) + bigEndian32(308))));
    EXPECT_EQ(peer_.readPacket(), versionReply(1, 308));
    // Packets too short for their fields have no reply at all.
    const std::vector<std::string> malformed = {
        bigEndian32(66),                                // no length word
        bigEndian32(66) + bigEndian32(12),              // no level
        request(228),                                   // status without its kind
        request(29, std::string(10, '\0')),             // initialisation cut short
        request(29, std::string(15, '\0') + bigEndian32(4000) + std::string(8, '\0')),  // prefix past the end
        std::string(3, '\x01'),                         // not even a code
        // The terminate request in any shape but its bare header ends nothing.
        bigEndian32(42),                                // no length word
        bigEndian32(42) + bigEndian32(16),              // a wrong length word
        request(42, "garbage!"),                        // a body
        bigEndian32(42) + bigEndian32(8) + "\xFF\xFF",  // bytes after the header
    };
    for (const std::string& packet : malformed) ASSERT_TRUE(peer_.sendBytes(frame(packet)));
    // The next reply answers the next well-formed request; the level is
    // still 307 (the help names, the table without the 308 bits).
    EXPECT_EQ(peer_.call(228, be16(2)), replyHeader(228, 0, 0, 0, 34) + be16(2) + bigEndian32(0) + bigEndian32(0));
    ASSERT_TRUE(peer_.sendBytes(frame(initializeRequest(0x40, 0, "vxr", ""))));
    EXPECT_EQ(peer_.readPacket(), initializeReply(307, "", "vxrdhg1"));
    EXPECT_EQ(peer_.readPacket(), fctPacket(expectedFct(307, 0)));
    ASSERT_TRUE(peer_.sendBytes(frame(versionRequest(306))));
    EXPECT_EQ(peer_.readPacket(), versionReply(0, 308));
    terminate();
}

TEST_F(EngineEntryTest, TerminateEndsTheEngineWith0WhenThePeerCloses) {
    ASSERT_TRUE(start({peer_.hostOption(), "prog"}));
    ASSERT_NE(peer_.acceptAndRegister(), "");
    ASSERT_TRUE(negotiate(308));
    terminate();
    const std::string text = out();
    const size_t initializing = text.find("Initializing communication:\n");
    const size_t established = text.find("\nThe connection was established\n");
    const size_t closed = text.find("\nThe connection was closed\n");
    ASSERT_NE(initializing, std::string::npos) << text;
    ASSERT_NE(established, std::string::npos) << text;
    ASSERT_NE(closed, std::string::npos) << text;
    EXPECT_LT(initializing, established);
    EXPECT_LT(established, closed);
    EXPECT_NE(text.find("TCP/IP Connection made to port 127.0.0.1:" + std::to_string(peer_.port()) + "."),
              std::string::npos);
}

TEST_F(EngineEntryTest, PeerClosingWithoutTerminateIsAnUnexpectedEndWithExit1) {
    const std::string trace = dir_ / "trace";
    ASSERT_TRUE(connect({"-qtrace=" + trace + ",CONNECTION"}));
    ASSERT_TRUE(negotiate(308));
    peer_.closeConnection();
    EXPECT_EQ(engine_.finish(), 1);
    // Quiet: the connection's status message alone.
    EXPECT_EQ(out(), "Invalid message received on TCP/IP connection to 127.0.0.1:" + std::to_string(peer_.port()) +
                         ".\n");
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find("unexpected error"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("expected error on termination"), std::string::npos);
}

// The close before any terminate request with replies still on their way:
// the engine's sender, not its receiver, may see it first; the end is as
// unexpected as when nothing was queued.
TEST_F(EngineEntryTest, PeerClosingWithRepliesQueuedIsAnUnexpectedEndWithExit1) {
    const std::string trace = dir_ / "trace";
    ASSERT_TRUE(connect({"-qtrace=" + trace + ",CONNECTION"}));
    ASSERT_TRUE(negotiate(308));
    std::string burst;
    for (int i = 0; i < 5000; ++i) burst += frame(request(228, be16(2)));
    ASSERT_TRUE(peer_.sendBytes(burst));
    // The first answer, then the close while the engine answers the rest.
    EXPECT_EQ(word(peer_.readPacket(), 0), 228u);
    peer_.closeConnection();
    EXPECT_EQ(engine_.finish(), 1);
    // Quiet: the connection's status message alone.
    const std::vector<std::string> printed = lines(out());
    ASSERT_EQ(printed.size(), 1u) << out();
    EXPECT_NE(printed[0].find("TCP/IP"), std::string::npos) << printed[0];
    EXPECT_NE(printed[0].find("127.0.0.1:" + std::to_string(peer_.port())), std::string::npos) << printed[0];
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find("unexpected error"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("expected error on termination"), std::string::npos);
}

// The close right behind the terminate request, before its reply is read:
// the engine was asked to end, and ends with 0.
TEST_F(EngineEntryTest, CloseRightAfterTerminateEndsTheEngineWith0) {
    const std::string trace = dir_ / "trace";
    ASSERT_TRUE(connect({"-qtrace=" + trace + ",CONNECTION"}));
    ASSERT_TRUE(negotiate(308));
    ASSERT_TRUE(peer_.send(42));
    peer_.closeConnection();
    EXPECT_EQ(engine_.finish(), 0) << out();
    EXPECT_EQ(out(), "");
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find("expected error on termination"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("unexpected error"), std::string::npos);
}

TEST_F(EngineEntryTest, MissingSymbolReaderEndsTheEngineWith16AtTheFirstRequest) {
    const std::string trace = dir_ / "trace";
    ASSERT_TRUE(connect({"-qtrace=" + trace}, bareEngineProgram()));
    ASSERT_TRUE(peer_.sendBytes(frame(versionRequest(308))));
    EXPECT_EQ(engine_.finish(), 16);
    EXPECT_EQ(peer_.readPacket(2000), "");
    const std::string traced = readFile(trace);
    const size_t load = traced.find("Cannot load module vxrsymbols");
    const size_t exiting = traced.find("Cannot get entry point! - exiting");
    EXPECT_NE(load, std::string::npos) << traced;
    EXPECT_NE(exiting, std::string::npos) << traced;
    EXPECT_LT(load, exiting);
}

// Attach with the old user interface: the engine registers its port with
// the daemon on a short connection, then waits for the user interface.
class ListenModeTest : public EngineSessionTest {
protected:
    // The announced port; 0 when the registration is not as expected.
    unsigned short startListening() {
        if (!start({"-qquiet", peer_.hostOption(), "-a4321"}, {"VXR_DBG_OLD_USER_INTERFACE=1"})) return 0;
        const std::vector<std::string> got = lines(peer_.acceptAndRegister());
        EXPECT_EQ(got.size(), 5u);
        if (got.size() != 5) return 0;
        EXPECT_EQ(got[0], thisMachine());
        EXPECT_EQ(got[2], "");
        EXPECT_EQ(got[3], "1");
        EXPECT_EQ(got[4], "\"-a4321\"");
        EXPECT_TRUE(peer_.closedByEngine());
        peer_.closeConnection();
        unsigned port = 0;
        std::istringstream in(got[1]);
        if (!(in >> port) || port == 0 || port > 65535) return 0;
        return static_cast<unsigned short>(port);
    }
};

TEST_F(ListenModeTest, DaemonLearnsThePortAndTheUserInterfaceIsServedThere) {
    const unsigned short port = startListening();
    ASSERT_NE(port, 0);
    // No registration text on this connection: served at once.
    peer_.adopt(loopback::connectFrom("127.0.0.1", port));
    ASSERT_GE(peer_.connection(), 0);
    ASSERT_TRUE(negotiate(308));
    // The listening socket is closed: no second user interface.
    EXPECT_LT(loopback::connectFrom("127.0.0.1", port), 0);
    terminate();
}

TEST_F(ListenModeTest, ConnectionFromAnotherAddressIsClosedAndTheEngineKeepsWaiting) {
    const unsigned short port = startListening();
    ASSERT_NE(port, 0);
    const int foreign = loopback::connectFrom("127.0.0.2", port);
    ASSERT_GE(foreign, 0);
    ASSERT_TRUE(loopback::writeAll(foreign, frame(versionRequest(308))));
    // Closed without a reply.
    EXPECT_TRUE(loopback::closedByPeer(foreign));
    close(foreign);
    peer_.adopt(loopback::connectFrom("127.0.0.1", port));
    ASSERT_GE(peer_.connection(), 0);
    ASSERT_TRUE(negotiate(308));
    terminate();
}

TEST_F(ListenModeTest, ListeningEngineWhoseDaemonIsGoneExitsWith1) {
    peer_.closeListener();
    ASSERT_TRUE(start({"-qquiet", "-qhost=127.0.0.1:" + std::to_string(loopback::deadPort()), "-a4321"},
                      {"VXR_DBG_OLD_USER_INTERFACE=1"}));
    EXPECT_EQ(engine_.finish(), 1);
    EXPECT_NE(out().find("Error: Could not connect to the debug daemon"), std::string::npos) << out();
}

}  // namespace
