// The engine program's packet log, trace file and open descriptors, seen
// from outside while it serves a scripted user interface.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"

namespace {

using engine_peer::bigEndian32;
using engine_peer::EngineProcess;
using engine_peer::request;
using engine_peer::UiPeer;
using engine_peer::word;
using testing_support::readFile;
using testing_support::TempDir;

// The engine program and its emulator as this run sees them (natively in
// the PowerPC test machine).
std::string engineProgram() { return engine_peer::runTimePath(VXR_ENGINE_PROGRAM); }
std::string emulator() { return engine_peer::runTimeEmulator(VXR_ENGINE_EMULATOR); }

// Starts the engine connecting to `peer` with these further arguments and
// settings, accepts it and reads its registration text.
::testing::AssertionResult startSession(EngineProcess& engine, UiPeer& peer, const TempDir& dir,
                                        std::vector<std::string> args,
                                        const std::vector<std::string>& settings = {}) {
    if (!peer.listening()) return ::testing::AssertionFailure() << "no listener";
    args.insert(args.begin(), {"-qquiet", peer.hostOption()});
    args.push_back("prog");
    if (!engine.start(engineProgram(), args, dir / "stdout", dir / "stderr", settings, emulator()))
        return ::testing::AssertionFailure() << "fork failed";
    if (peer.acceptAndRegister().empty())
        return ::testing::AssertionFailure() << "no registration; stdout: " << readFile(dir / "stdout")
                                             << " stderr: " << readFile(dir / "stderr");
    return ::testing::AssertionSuccess();
}

std::string versionRequest() { return request(66, bigEndian32(308)); }

// One packet-log record as a reader of the format takes it.
struct LogRecord {
    std::string marker;
    unsigned flags;
    unsigned type;  // 0 request, 1 reply, 2 change packet
    bool timed;
    uint32_t time;
    std::string packet;
};

// Reads a packet log by its documented layout: marker (2 bytes, ignored),
// flags, buffer type, length; a time word when flag bit 0 is set; when flag
// bit 1 is set, 4 more bytes that the length counts and that are skipped.
// A record cut short ends the log; `used` tells how far the records reach.
std::vector<LogRecord> readPacketLog(const std::string& bytes, size_t& used) {
    std::vector<LogRecord> records;
    size_t at = 0;
    for (;;) {
        if (at + 8 > bytes.size()) break;
        LogRecord r;
        r.marker = bytes.substr(at, 2);
        r.flags = uint8_t(bytes[at + 2]);
        r.type = uint8_t(bytes[at + 3]);
        uint32_t length = word(bytes, at + 4);
        size_t next = at + 8;
        r.timed = (r.flags & 0x01) != 0;
        r.time = 0;
        if (r.timed) {
            if (next + 4 > bytes.size()) break;
            r.time = word(bytes, next);
            next += 4;
        }
        if ((r.flags & 0x02) != 0) {
            if (length < 4 || next + 4 > bytes.size()) break;
            next += 4;
            length -= 4;
        }
        if (next + length > bytes.size()) break;
        r.packet = bytes.substr(next, length);
        at = next + length;
        records.push_back(r);
    }
    used = at;
    return records;
}

TEST(EngineLogsReader, FollowsTheDocumentedFlags) {
    // The reader itself, on hand-made records: timed, untimed, with the
    // extra word, and a final record cut short.
    const std::string timed = std::string("00") + '\x01' + '\x00' + bigEndian32(3) + bigEndian32(7) + "abc";
    const std::string plain = std::string("00") + '\x00' + '\x01' + bigEndian32(2) + "de";
    const std::string extra = std::string("00") + '\x03' + '\x02' + bigEndian32(5) + bigEndian32(9) + "XXXX" + "f";
    const std::string cut = std::string("00") + '\x01' + '\x00' + bigEndian32(10) + bigEndian32(1) + "short";
    size_t used = 0;
    const std::vector<LogRecord> got = readPacketLog(timed + plain + extra + cut, used);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(used, timed.size() + plain.size() + extra.size());
    EXPECT_EQ(got[0].packet, "abc");
    EXPECT_EQ(got[0].time, 7u);
    EXPECT_EQ(got[1].packet, "de");
    EXPECT_FALSE(got[1].timed);
    EXPECT_EQ(got[2].packet, "f");
    EXPECT_EQ(got[2].type, 2u);
}

// Serves version 308, status and terminate engine; returns the packets of
// both directions in the order they travelled.
std::vector<std::pair<unsigned, std::string>> serveThreeRequests(UiPeer& peer) {
    std::vector<std::pair<unsigned, std::string>> wire;
    const std::string requests[] = {versionRequest(), request(228, std::string("\0\x01", 2)), request(42)};
    for (const std::string& r : requests) {
        wire.emplace_back(0u, r);
        if (!peer.sendBytes(engine_peer::frame(r))) break;
        const std::string reply = peer.readPacket();
        EXPECT_EQ(word(reply, 0), word(r, 0)) << "reply to code " << word(r, 0);
        wire.emplace_back(1u, reply);
    }
    return wire;
}

// Every request and reply of a session, in order, in the session's log:
// the file named by the engine's pid in the directory that QUENDUMP names.
TEST(EngineLogsPacketLog, HoldsEveryRequestAndReplyOfTheSession) {
    TempDir dir("engine_logs");
    const std::string logs = dir / "logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    UiPeer peer;
    EngineProcess engine;
    ASSERT_TRUE(startSession(engine, peer, dir, {}, {"VXR_DBG_QUENDUMP=" + logs}));
    const auto wire = serveThreeRequests(peer);
    peer.closeConnection();
    const std::string log = logs + "/" + std::to_string(engine.pid()) + ".hex";
    EXPECT_EQ(engine.finish(), 0);

    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0) << log;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string bytes = readFile(log);
    size_t used = 0;
    const std::vector<LogRecord> records = readPacketLog(bytes, used);
    EXPECT_EQ(used, bytes.size()) << "bytes after the last whole record";
    ASSERT_EQ(records.size(), wire.size());
    uint32_t last = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const LogRecord& r = records[i];
        EXPECT_EQ(r.marker, "00");
        EXPECT_EQ(r.flags, 0x01u);
        EXPECT_EQ(r.type, wire[i].first);
        EXPECT_EQ(r.packet, wire[i].second);
        EXPECT_GE(r.time, last);
        last = r.time;
    }
    // The clock starts at the first record.
    EXPECT_LT(records.front().time, 1000u);
}

// A link planted at a candidate name before the start is never followed: a
// dangling one is removed and the log made in its place; one to a file
// makes the candidate taken, and the log goes to the next one.
TEST(EngineLogsPacketLog, PlantedLinksAreNotFollowed) {
    struct Case {
        const char* what;
        bool victimExists;    // the link points at an existing file
        const char* logName;  // where the session's records go
    };
    const Case cases[] = {
        {"dangling link at the first candidate", false, "session0.hex"},
        {"link to a file at the first candidate", true, "session1.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("engine_logs");
        const std::string victim = dir / "victim";
        if (c.victimExists) dir.file("victim", "keep");
        ASSERT_EQ(symlink(victim.c_str(), (dir / "session0.hex").c_str()), 0);
        UiPeer peer;
        EngineProcess engine;
        ASSERT_TRUE(startSession(engine, peer, dir, {}, {"VXR_DBG_QUENDUMP=" + (dir / "session")}));
        EXPECT_EQ(word(peer.call(66, bigEndian32(308)), 0), 66u);
        peer.closeConnection();
        EXPECT_EQ(engine.finish(), 1);

        struct stat st {};
        if (c.victimExists) {
            EXPECT_EQ(readFile(victim), "keep");
            ASSERT_EQ(lstat((dir / "session0.hex").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_NE(lstat(victim.c_str(), &st), 0) << "the link was followed";
        }
        ASSERT_EQ(lstat((dir / c.logName).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        size_t used = 0;
        const std::string bytes = readFile(dir / c.logName);
        const std::vector<LogRecord> records = readPacketLog(bytes, used);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].packet, versionRequest());
        EXPECT_EQ(records[1].type, 1u);
    }
}

// A link planted at the chosen name once the engine has removed the old
// log: no record goes through it, and the engine serves on without a log.
TEST(EngineLogsPacketLog, LinkPlantedAfterTheOldLogWasRemovedIsNotFollowed) {
    TempDir dir("engine_logs");
    const std::string logs = dir / "logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    UiPeer peer;
    EngineProcess engine;
    // With -qdplxlevel the engine object, and with it the log's name, is
    // made while the command line is read, before the connection.
    ASSERT_TRUE(startSession(engine, peer, dir, {"-qdplxlevel=308"}, {"VXR_DBG_QUENDUMP=" + logs}));
    const std::string log = logs + "/" + std::to_string(engine.pid()) + ".hex";
    const std::string victim = dir / "victim";
    ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);

    const std::string reply = peer.call(66, bigEndian32(308));
    EXPECT_EQ(word(reply, 0), 66u);
    EXPECT_EQ(word(reply, 12), 308u);
    peer.closeConnection();
    EXPECT_EQ(engine.finish(), 1);

    struct stat st {};
    EXPECT_NE(lstat(victim.c_str(), &st), 0) << "the link was followed";
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The trace file holds the command line, hosts and ports: the engine makes
// it with mode 0600, and a link planted at its name is not followed (the
// engine serves on untraced).
TEST(EngineLogsTrace, TheTraceFileIsPrivateAndALinkAtItsNameIsNotFollowed) {
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "link planted at the name" : "nothing at the name");
        TempDir dir("engine_logs");
        const std::string trace = dir / "engine.trc";
        const std::string victim = dir / "victim";
        dir.file("victim", "keep");
        if (planted) ASSERT_EQ(symlink(victim.c_str(), trace.c_str()), 0);
        UiPeer peer;
        EngineProcess engine;
        ASSERT_TRUE(startSession(engine, peer, dir, {"-qtrace=" + trace}));
        EXPECT_EQ(word(peer.call(66, bigEndian32(308)), 0), 66u);
        EXPECT_EQ(word(peer.call(42), 0), 42u);
        peer.closeConnection();
        EXPECT_EQ(engine.finish(), 0);

        EXPECT_EQ(readFile(victim), "keep");
        struct stat st {};
        ASSERT_EQ(lstat(trace.c_str(), &st), 0);
        if (planted) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_NE(readFile(trace).find("Trace start at "), std::string::npos);
        }
    }
}

// The descriptors above 2 of a running process: flags (from fdinfo, octal)
// and what each one refers to.
struct Descriptor {
    unsigned long flags;
    std::string target;
};

std::map<int, Descriptor> openDescriptors(int pid) {
    std::map<int, Descriptor> out;
    const std::string base = "/proc/" + std::to_string(pid);
    DIR* d = opendir((base + "/fd").c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || n <= 2) continue;
        std::ifstream info(base + "/fdinfo/" + e->d_name);
        std::string key;
        std::string value;
        bool found = false;
        Descriptor desc{0, ""};
        while (info >> key >> value) {
            if (key == "flags:") {
                desc.flags = std::strtoul(value.c_str(), nullptr, 8);
                found = true;
                break;
            }
        }
        if (!found) continue;  // closed meanwhile
        char link[4096];
        const ssize_t got = readlink((base + "/fd/" + e->d_name).c_str(), link, sizeof link - 1);
        if (got > 0) desc.target.assign(link, size_t(got));
        out[int(n)] = desc;
    }
    closedir(d);
    return out;
}

// Marks every descriptor of this process above 2 close-on-exec, so that
// what the engine holds is what it opened itself.
void keepOwnDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    ASSERT_NE(d, nullptr);
    std::vector<int> fds;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && n > 2 && n != dirfd(d)) fds.push_back(int(n));
    }
    closedir(d);
    for (const int fd : fds) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Serves a version request and looks at the engine's descriptors meanwhile:
// every one above 2 is close-on-exec; a socket is among them, and the trace
// file when there is one (the trace goes to standard error, or to the file
// or directory `traceTo`). The packet log, open only for each record, is
// written meanwhile. Listen mode registers with the daemon (the peer's first
// connection), then serves the user interface's connection.
void checkServingDescriptors(bool listen, const TempDir& dir, const std::string& traceTo = "") {
    constexpr unsigned long kCloseOnExec = 02000000;
    const std::vector<std::string> settings = {"VXR_DBG_QUENDUMP=" + (dir / "session"),
                                               "VXR_DBG_OLD_USER_INTERFACE=1"};
    UiPeer peer;
    ASSERT_TRUE(peer.listening());
    keepOwnDescriptors();
    EngineProcess engine;
    const std::string last = listen ? "-a4321" : "prog";
    const std::string traceOption = "-qtrace=" + (traceTo.empty() ? std::string("stderr") : traceTo);
    ASSERT_TRUE(engine.start(engineProgram(), {"-qquiet", peer.hostOption(), traceOption, last},
                             dir / "stdout", dir / "stderr", settings, emulator()));
    struct stat st {};
    std::string traceFile = traceTo;
    if (!traceTo.empty() && stat(traceTo.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        traceFile = traceTo + "/" + std::to_string(engine.pid()) + ".trc";
    const std::string registration = peer.acceptAndRegister();
    ASSERT_FALSE(registration.empty()) << readFile(dir / "stdout");
    if (listen) {
        // The daemon's connection ends; the user interface comes to the
        // announced port.
        const size_t first = registration.find('\n');
        const unsigned port = unsigned(std::strtoul(registration.c_str() + first + 1, nullptr, 10));
        ASSERT_NE(port, 0u) << registration;
        ASSERT_TRUE(peer.closedByEngine());
        peer.adopt(loopback::connectFrom("127.0.0.1", static_cast<unsigned short>(port)));
        ASSERT_GE(peer.connection(), 0);
    }
    ASSERT_EQ(word(peer.call(66, bigEndian32(308)), 0), 66u);

    const std::map<int, Descriptor> open = openDescriptors(engine.pid());
    bool socket = false;
    bool trace = false;
    for (const auto& entry : open) {
        SCOPED_TRACE("descriptor " + std::to_string(entry.first) + " -> " + entry.second.target);
        EXPECT_NE(entry.second.flags & kCloseOnExec, 0u);
        socket = socket || entry.second.target.compare(0, 7, "socket:") == 0;
        trace = trace || entry.second.target == traceFile;
    }
    EXPECT_TRUE(socket);
    if (!traceFile.empty()) {
        EXPECT_TRUE(trace) << traceFile;
        ASSERT_EQ(stat(traceFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_NE(readFile(dir / "session0.hex"), "");

    EXPECT_EQ(word(peer.call(42), 0), 42u);
    peer.closeConnection();
    EXPECT_EQ(engine.finish(), 0);
    // The symbol reader was loaded at the first request; the loader's line
    // went to the engine's trace target.
    EXPECT_NE(readFile(traceTo.empty() ? dir / "stderr" : traceFile).find("vxrsymbols.so loaded"), std::string::npos);
}

// Under an emulator the process holds the emulator's own descriptors too.
#define SKIP_UNDER_EMULATOR() \
    if (!emulator().empty()) GTEST_SKIP() << "the emulator's descriptors share the process"

TEST(EngineLogsDescriptors, SocketsAreCloseOnExecInBothModes) {
    SKIP_UNDER_EMULATOR();
    for (const bool listen : {false, true}) {
        SCOPED_TRACE(listen ? "listen mode" : "connect mode");
        TempDir dir("engine_logs");
        checkServingDescriptors(listen, dir);
    }
}

// The trace target opened as a file, named or per process in a directory.
TEST(EngineLogsDescriptors, TraceFileIsCloseOnExec) {
    SKIP_UNDER_EMULATOR();
    for (const bool perProcess : {false, true}) {
        SCOPED_TRACE(perProcess ? "directory target" : "file target");
        TempDir dir("engine_logs");
        const std::string traces = dir / "traces";
        ASSERT_EQ(mkdir(traces.c_str(), 0700), 0);
        checkServingDescriptors(false, dir, perProcess ? traces : dir / "engine.trc");
    }
}

}  // namespace
