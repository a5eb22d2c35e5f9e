// vxrpktview run whole from install trees: replays of a session recorded
// from the real engine program, mutated copies of it, and scripted test
// engines that stay silent, close, send a large reply or report their
// command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using engine_peer::EngineProcess;
using engine_peer::UiPeer;
using testing_support::readFile;
using testing_support::TempDir;

struct Outcome {
    // The exit status, or -1 when the program was ended by a signal. In the tests below 0 is a
    // passed run, 1 refused options and 10 a failed run.
    int code;
    std::string out, err;
    double seconds;
};

// Runs <tree>/bin/vxrpktview with the arguments in dir.
Outcome pktview(const std::string& tree, const TempDir& dir, std::vector<std::string> args,
            const std::vector<std::string>& env = {}) {
    // An emulator command may stand in front: its words are split at blanks and lead the argument
    // list. With PKTVIEW_EMULATOR empty the loop adds nothing and the program itself is word 0,
    // the one execvp() starts.
    std::vector<std::string> words;
    std::istringstream in(PKTVIEW_EMULATOR);
    for (std::string w; in >> w;) words.push_back(w);
    words.push_back(tree + "/bin/vxrpktview");
    words.insert(words.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, the working directory is changed first, so the two output files and the
        // relative names in args belong to dir. Status 125 marks a failure here and 126 a failure
        // to start the program, apart from the program's own codes.
        if (chdir(dir.path().c_str()) != 0 || !freopen("stdout", "w", stdout) || !freopen("stderr", "w", stderr))
            _exit(125);
        // putenv() keeps the pointer, not a copy; the strings in env outlive the call to execvp(),
        // which is long enough.
        for (const std::string& s : env) putenv(const_cast<char*>(s.c_str()));
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir / "stdout"), readFile(dir / "stderr"), seconds};
}

struct Rec {
    unsigned kind;
    std::string packet;
    uint32_t time;
};

// Splits a log into records (the engine writes flags 1).
std::vector<Rec> records(const std::string& log) {
    // A record is a 12-byte header (kind in byte 3, packet length at 4, time stamp at 8) and then
    // the packet; a 24-byte packet puts the next record 36 bytes on. Fewer than 12 bytes left end
    // the loop, and so does a packet cut short, which is kept as it is.
    std::vector<Rec> out;
    size_t at = 0;
    while (at + 12 <= log.size()) {
        const uint32_t length = engine_peer::word(log, at + 4);
        out.push_back({unsigned(uint8_t(log[at + 3])), log.substr(at + 12, length), engine_peer::word(log, at + 8)});
        at += 12 + length;
    }
    return out;
}
std::string join(const std::vector<Rec>& rs) {
    std::string log;
    for (const Rec& r : rs) log += timed(static_cast<Kind>(r.kind), r.packet, r.time);
    return log;
}
void putWord(std::string& p, size_t at, uint32_t v) { p.replace(at, 4, be32(v)); }

// The session: version, initialisation, status, halt (no reply at 308),
// status, the asynchronous change, a command this engine lacks, terminate.
std::string recordSession(const TempDir& dir) {
    // The engine writes its log into the directory named by VXR_DBG_QUENDUMP, in a file called
    // after its process id with .hex added.
    const std::string logs = dir / "logs";
    mkdir(logs.c_str(), 0700);
    UiPeer peer;
    EngineProcess engine;
    if (!peer.listening()) return "";
    const std::string program = std::string(PKTVIEW_REAL_TREE) + "/bin/vxrengine";
    if (!engine.start(program, {"-qquiet", peer.hostOption(), "prog"}, dir / "engine.out", dir / "engine.err",
                      {"VXR_DBG_QUENDUMP=" + logs}))
        return "";
    if (peer.acceptAndRegister().empty()) {
        ADD_FAILURE() << readFile(dir / "engine.out") << readFile(dir / "engine.err");
        return "";
    }
    std::string init = std::string(1, '\x40') + std::string(3, '\0') + be16(2) + char(0);
    init += std::string(20, '\0');
    // Word 0 of a reply repeats the command code, so each of these checks also shows that requests
    // and replies are still in step.
    EXPECT_EQ(engine_peer::word(peer.call(66, be32(308)), 0), 66u);
    EXPECT_EQ(engine_peer::word(peer.call(29, init), 0), 29u);
    // The capability table comes after the reply to 29. It has to be read here, or the next call()
    // would take it for the answer to 228.
    EXPECT_EQ(engine_peer::word(peer.readPacket(), 4), 17u) << "capability table";
    EXPECT_EQ(engine_peer::word(peer.call(228, be16(1)), 0), 228u);
    // send() instead of call(): at level 308 the halt gets no reply, and waiting for one would
    // stall the session. The status call after it shows that the connection is still in step.
    EXPECT_TRUE(peer.send(204));
    EXPECT_EQ(engine_peer::word(peer.call(228, be16(2)), 0), 228u);
    EXPECT_EQ(engine_peer::word(peer.call(75, be32(0) + be32(0)), 0), 75u);
    // A command this engine does not have, sent with its fields.
    EXPECT_EQ(engine_peer::word(peer.call(59, be32(1) + be32(2)), 0), 59u);
    EXPECT_EQ(engine_peer::word(peer.call(42), 0), 42u);
    peer.closeConnection();
    // The process id names the log, so it is taken before finish(). The log is read after
    // finish(), when the engine can add nothing more.
    const int pid = engine.pid();
    engine.finish();
    const std::string log = readFile(logs + "/" + std::to_string(pid) + ".hex");
    // PKTVIEW_KEEP_SESSION names a file that receives the recording (the
    // fuzz corpus is seeded from it).
    if (const char* keep = std::getenv("PKTVIEW_KEEP_SESSION")) {
        std::ofstream(keep, std::ios::binary) << std::string(1, '\x01') << log;
    }
    if (log.empty()) ADD_FAILURE() << "no log; engine: " << readFile(dir / "engine.out") << readFile(dir / "engine.err");
    return log;
}

class PktviewReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory lasts until the test program ends; the recording itself is made
        // once and shared by the tests of this suite, which edit copies of it.
        static TempDir dir("pktview_session");
        session_ = new std::string(recordSession(dir));
    }
    static std::string* session_;
    // Under the emulator the engine is too slow for the recorded deltas.
    std::vector<std::string> testArgs() const {
        if (std::string(PKTVIEW_EMULATOR).empty()) return {"-x"};
        return {"-x", "-xt-"};
    }
    Outcome replay(const std::string& log) {
        // The file is session.hex and the argument session: the program adds the ending itself,
        // and writes its report to session.txt.
        dir_.file("session.hex", log);
        std::vector<std::string> args = testArgs();
        args.push_back("session");
        return pktview(PKTVIEW_REAL_TREE, dir_, args);
    }
    TempDir dir_{"pktview_replay"};
};
std::string* PktviewReplay::session_ = nullptr;

TEST_F(PktviewReplay, RecordedSessionPasses) {
    const std::vector<Rec> rs = records(*session_);
    // Seven commands get replies, 66, 29, 228 twice, 75, 59 and 42, which makes 14 records; the
    // halt and the capability table come on top.
    ASSERT_GE(rs.size(), 14u) << "records in the session log";
    // The halt at level 308 has no reply: the next record is a request.
    bool haltFollowed = false;
    // Stopping one short keeps rs[i + 1] in range. If the halt were not logged, or were the last
    // record, haltFollowed would stay false and the test would fail.
    for (size_t i = 0; i + 1 < rs.size(); ++i)
        if (rs[i].kind == kRequest && engine_peer::word(rs[i].packet, 0) == 204) haltFollowed = rs[i + 1].kind == kRequest;
    EXPECT_TRUE(haltFollowed);
    const Outcome r = replay(*session_);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("TEST PASSED"), std::string::npos) << r.out << r.err;
    EXPECT_NE(readFile(dir_ / "session.txt").find("TEST PASSED"), std::string::npos);
    // The dump of the same log names every exchange.
    const Outcome d = pktview(PKTVIEW_REAL_TREE, dir_, {"-s", "session.hex"});
    EXPECT_EQ(d.code, 0);
    for (const char* name : {"Remote_Version", "Remote_Initialize_Debug_Engine", "Remote_GetStatusInfo",
                             "Remote_Halt", "Unknown DPLX Command (75)", "Remote_StackOpenStorage",
                             "Remote_Terminate_Debug_Engine", "CHANGE INFO TYPE:  FCT", "END OF DUMP"})
        EXPECT_NE(d.out.find(name), std::string::npos) << name;
    // The Initialize reply reads field by field, with the engine's views.
    EXPECT_EQ(d.out.find("INTERNAL ERROR"), std::string::npos) << d.out;
    for (const char* line : {"  Back End Engine Type : Unix\n", "  Number of views:            3\n",
                             "    Viewclass: View_Class_Source\n", "    Viewclass: View_Class_Disasm\n",
                             "    Viewclass: View_Class_Mixed\n"})
        EXPECT_NE(d.out.find(line), std::string::npos) << line << d.out;
}

TEST_F(PktviewReplay, MutationsFail) {
    const std::vector<Rec> rs = records(*session_);
    ASSERT_FALSE(rs.empty());
    // 0 means not found: record 0 is the version request, so none of the three can be there. The
    // first status reply is taken, since the condition on statusReply stops later ones from
    // replacing it.
    size_t statusReply = 0, fct = 0, initReply = 0;
    for (size_t i = 0; i < rs.size(); ++i) {
        if (rs[i].kind == kReply && engine_peer::word(rs[i].packet, 0) == 228 && statusReply == 0) statusReply = i;
        if (rs[i].kind == kReply && engine_peer::word(rs[i].packet, 0) == 29) initReply = i;
        if (rs[i].kind == kChange && engine_peer::word(rs[i].packet, 4) == 17) fct = i;
    }
    ASSERT_TRUE(statusReply && fct && initReply);
    struct Case {
        const char* what;
        std::vector<Rec> log;
        const char* report;
    };
    std::vector<Rec> rc = rs, word = rs, removed = rs;
    putWord(rc[statusReply].packet, 4, 5);
    // Flipping a bit of the recorded word, instead of storing a fixed value, makes sure that it
    // differs from what was recorded. 20 + 4 * 3 is 32, the offset the word is read from.
    putWord(word[fct].packet, 20 + 4 * 3, engine_peer::word(word[fct].packet, 32) ^ 0x80000000u);
    // The flag bit 0x8000 in word 2 of the reply announces the capability table. It is cleared
    // along with the packet: a flag without its packet would make the log malformed, where this
    // case needs a well-formed one with fewer change items.
    putWord(removed[initReply].packet, 8, engine_peer::word(removed[initReply].packet, 8) & ~0x8000u);
    // Last, because erasing moves the records behind fct, and the indices found above would no
    // longer fit them.
    removed.erase(removed.begin() + long(fct));
    const Case cases[] = {
        {"changed return code", rc, "Actual Response"},
        {"changed capability word", word, "Mismatch in FCT change packet"},
        {"removed change packet", removed, "Different number of change items"},
    };
    // With -s the report goes to standard output once, without the lines
    // that name a missing item.
    {
        dir_.file("removed.hex", join(removed));
        std::vector<std::string> args = testArgs();
        args.insert(args.end(), {"-s", "removed"});
        const Outcome r = pktview(PKTVIEW_REAL_TREE, dir_, args);
        EXPECT_EQ(r.code, 10);
        size_t count = 0;
        for (size_t at = r.out.find("Mismatch in FCT change packet"); at != std::string::npos;
             at = r.out.find("Mismatch in FCT change packet", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << r.out;
        EXPECT_EQ(r.out.find("Expected change item missing"), std::string::npos);
        EXPECT_NE(r.out.find("Actual change item:"), std::string::npos);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = replay(join(c.log));
        EXPECT_EQ(r.code, 10) << r.out << r.err;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("TEST FAILED"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("TEST PASSED"), std::string::npos);
    }
}

// A log of one status exchange whose reply came at once.
std::string oneExchange(uint32_t code = 228) {
    return timed(kRequest, request(code, be16(1)), 0) + timed(kReply, reply(code, 0, 0, be16(1)), 0);
}

TEST(PktviewTestEngines, SilentEngineTimesOut) {
    TempDir dir("pktview_fake");
    dir.file("log.hex", oneExchange());
    // No -xt- here, because the limit on reply time is what has to end this run.
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "log"}, {"PKTVIEW_TEST_ENGINE=silent"});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("************ ERROR ************\n********** Timed out **********\n"), std::string::npos)
        << r.err;
    // One second before the engine starts, two for the reply, and slack.
    EXPECT_GE(r.seconds, 2.0);
    EXPECT_LT(r.seconds, 20.0);
}

TEST(PktviewTestEngines, ClosingEngineEndsTheRun) {
    TempDir dir("pktview_fake");
    dir.file("log.hex", oneExchange());
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"}, {"PKTVIEW_TEST_ENGINE=close"});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("TCP/IP receive failed\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("************* Ended by engine error ***************"), std::string::npos);
}

TEST(PktviewTestEngines, EmptyFrameIsFatal) {
    TempDir dir("pktview_fake");
    dir.file("log.hex", oneExchange());
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"}, {"PKTVIEW_TEST_ENGINE=null"});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("Null response string received"), std::string::npos) << r.err;
}

TEST(PktviewTestEngines, LargeReplyArrivesWhole) {
    // The last of the six header words is the total length, 70000, more than 16 bits can hold. The
    // body repeats every 251 bytes, which divides no power of two: byte 256 is 5, not 0, so a
    // block lost, doubled or swapped at a buffer boundary would change the bytes.
    std::string big = be32(228) + be32(0) + be32(0) + be32(0) + be32(0) + be32(70000);
    for (size_t i = big.size(); i < 70000; ++i) big += char(i % 251);
    TempDir dir("pktview_fake");
    dir.file("log.hex", timed(kRequest, request(228, be16(1)), 0) + timed(kReply, big, 0));
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"}, {"PKTVIEW_TEST_ENGINE=big"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("TEST PASSED"), std::string::npos);
}

TEST(PktviewTestEngines, EngineCommandLine) {
    for (bool console : {false, true}) {
        SCOPED_TRACE(console);
        TempDir dir("pktview_fake");
        dir.file("log.hex", oneExchange());
        std::vector<std::string> args = {"-x", "-xt-"};
        if (console) args.push_back("-xcon-");
        args.push_back("log");
        // The engine writes the arguments it got, one to a line, to the file in PKTVIEW_TEST_ARGS,
        // then a line fds: and the descriptors it finds open.
        const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, args,
                              {"PKTVIEW_TEST_ENGINE=args", "PKTVIEW_TEST_ARGS=" + (dir / "args")});
        EXPECT_EQ(r.code, 10);
        std::istringstream in(readFile(dir / "args"));
        std::vector<std::string> got;
        for (std::string line; std::getline(in, line);) got.push_back(line);
        ASSERT_GE(got.size(), 5u) << r.err;
        EXPECT_EQ(got[1], "-qhost=127.0.0.1");
        EXPECT_EQ(got[2].rfind("-quiport=", 0), 0u);
        // The port is not known beforehand, so it is compared with the one the program announced;
        // 9 is the length of -quiport=.
        EXPECT_NE(r.err.find("Using TCP/IP port " + got[2].substr(9)), std::string::npos);
        // Splits got in two: the arguments from index 3 up to the marker, which must equal want
        // exactly and in order, and the descriptors behind it. Without the marker fds is the end,
        // and rest would run to the last line.
        const auto fds = std::find(got.begin(), got.end(), "fds:");
        std::vector<std::string> rest(got.begin() + 3, fds);
        std::vector<std::string> want = {"-qquiet"};
        if (console) want.push_back("-qconsole=local");
        want.push_back("dummyDebuggeeParms");
        EXPECT_EQ(rest, want);
        // Neither the log nor the listening socket reaches the engine, and
        // the socket listens on 127.0.0.1 alone.
        ASSERT_NE(fds, got.end());
        EXPECT_EQ(std::find(fds, got.end(), "other address answers"), got.end());
        for (auto f = fds + 1; f != got.end(); ++f) {
            EXPECT_EQ(f->find("log.hex"), std::string::npos) << *f;
            EXPECT_EQ(f->rfind("socket:", 0), std::string::npos) << *f;
        }
    }
}

TEST(PktviewTestEngines, VanishedEngineFailsWithoutSigpipe) {
    // Requests answered without a reply go out back to back to an engine
    // that has gone: the failed write ends the run through the engine-error
    // path, never by SIGPIPE. Which error the write meets depends on how far
    // the peer's close has got: a broken pipe (32) or a reset (104).
    TempDir dir("pktview_fake");
    std::string log;
    // The first write after the peer has gone can still succeed, as TCP learns of it from the
    // answer; a long row of requests gives a later one the chance to meet the error. The exchange
    // at the end needs a reply, so a run that got all the requests out would still fail on
    // receiving.
    for (int i = 0; i < 50; ++i) log += timed(kRequest, request(204), 0);
    dir.file("log.hex", log + oneExchange());
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"}, {"PKTVIEW_TEST_ENGINE=vanish"});
    // Death by SIGPIPE would show here as -1.
    EXPECT_EQ(r.code, 10) << r.err;
    EXPECT_TRUE(r.err.find("Error 32 on connection to 127.0.0.1:") != std::string::npos ||
                r.err.find("Error 104 on connection to 127.0.0.1:") != std::string::npos ||
                r.err.find("_sendData() failed") != std::string::npos ||
                r.err.find("TCP/IP receive failed") != std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("************* Ended by engine error ***************"), std::string::npos);
}

// A scripted engine that numbers threads, thread ids and breakpoints anew:
// the replay pairs them, and fails when a later exchange pairs them otherwise.
TEST(PktviewTestEngines, RenumberedThreadsAndBreakpointsReplay) {
    auto thread = [](uint32_t du, const std::string& tid) {
        return itemPacket(3, 1, std::vector<Item>{thread307(0, du, {{2, "Runnable"}, {3, "10"}, {1, tid}}, {})});
    };
    auto breakpoint = [](uint32_t id) {
        Breakpoint b;
        b.id = id;
        b.file = "prog.c";
        b.address = "0x10000450";
        b.views = {{7, 1, 2, 30}};
        return itemPacket(2, 1, std::vector<Item>{breakpointItem(b)});
    };
    const uint32_t flags = 0x60000000;  // breakpoint and program state packets follow
    auto exchange = [&](uint32_t du, const std::string& tid, uint32_t id) {
        return timed(kRequest, request(228), 10) + timed(kReply, reply(228, 0, flags), 11) +
               timed(kChange, thread(du, tid), 11) + timed(kChange, breakpoint(id), 11);
    };
    // The version exchange comes first and its level goes with the items that follow: 307 for
    // thread307 here, 308 for monitor308 in the test below.
    const std::string log = timed(kRequest, versionRequest(307), 0) + timed(kReply, versionReply(0, 307), 1) +
                            exchange(5, "4242", 3) + exchange(5, "4242", 3);
    auto frame = [](const std::string& p) { return be32(uint32_t(p.size())) + p; };
    // One group answers one request: the number of frames, here 3, then the reply, the threads and
    // the breakpoints in the order the log has them.
    auto group = [&](uint32_t du, const std::string& tid, uint32_t id) {
        return be32(3) + frame(reply(228, 0, flags)) + frame(thread(du, tid)) + frame(breakpoint(id));
    };
    struct Case {
        const char* name;
        uint32_t secondDu;
        std::string secondTid;
        int code;
    };
    // The log shows DU 5, thread 4242 and breakpoint 3 in both exchanges. The first group pairs
    // them with 9, 5151 and 13. Repeating those values agrees with the pairs; 10 for DU 5, or 6161
    // for thread 4242, contradicts one and fails the run.
    const Case cases[] = {{"consistent renumbering", 9, "5151", 0},
                          {"a DU paired otherwise", 10, "5151", 10},
                          {"a thread id paired otherwise", 9, "6161", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("pktview_fake");
        dir.file("log.hex", log);
        dir.file("script", be32(1) + frame(versionReply(0, 307)) + group(9, "5151", 13) +
                               group(c.secondDu, c.secondTid, 13));
        const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"},
                                  {"PKTVIEW_TEST_ENGINE=script", "PKTVIEW_TEST_SCRIPT=" + (dir / "script")});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(r.out.find("TEST PASSED") != std::string::npos, c.code == 0) << r.out;
        EXPECT_EQ(r.out.find("Mismatch in Program State change packet") != std::string::npos, c.code != 0) << r.out;
    }
}

// A scripted engine that numbers monitored expressions and their entries
// anew: the replay pairs them; a value that differs counts unless -xmval-
// leaves values out, and -xmall- passes over every monitor difference.
TEST(PktviewTestEngines, RenumberedMonitorsReplay) {
    auto monitor = [](uint32_t id, uint32_t entry, const std::string& value) {
        Monitor m;
        m.id = id;
        m.entry = entry;
        m.text = "n";
        m.file = "prog.c";
        m.root.name = "n";
        m.root.type = "int";
        m.root.value = value;
        return itemPacket(4, 1, std::vector<Item>{monitor308(m)});
    };
    const uint32_t flags = 0x10000000;  // the expression packet follows
    auto exchange = [&](uint32_t id, uint32_t entry, const std::string& value) {
        return timed(kRequest, request(228), 10) + timed(kReply, reply(228, 0, flags), 11) +
               timed(kChange, monitor(id, entry, value), 11);
    };
    const std::string log = timed(kRequest, versionRequest(308), 0) + timed(kReply, versionReply(0, 308), 1) +
                            exchange(3, 9, "5") + exchange(3, 9, "5");
    auto frame = [](const std::string& p) { return be32(uint32_t(p.size())) + p; };
    auto group = [&](uint32_t id, uint32_t entry, const std::string& value) {
        // Two frames here: the reply and the one change packet that the flag 0x10000000 announces.
        return be32(2) + frame(reply(228, 0, flags)) + frame(monitor(id, entry, value));
    };
    struct Case {
        const char* name;
        const char* option;
        uint32_t secondId;
        std::string secondValue;
        int code;
    };
    // The log has monitor 3, entry 9 and value 5 twice; the first group pairs 3 with 4 and 9 with
    // 19. A second id of 4 agrees, 5 contradicts. Value 6 against 5 fails by default and passes
    // with -xmval- while the ids agree; -xmall- lets both the wrong id and the wrong value
    // through.
    const Case cases[] = {{"consistent renumbering", "-xt-", 4, "5", 0},
                          {"a monitor paired otherwise", "-xt-", 5, "5", 10},
                          {"a value that differs", "-xt-", 4, "6", 10},
                          {"-xmval- leaves values out", "-xmval-", 4, "6", 0},
                          {"-xmall- passes over a contradiction", "-xmall-", 5, "6", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("pktview_fake");
        dir.file("log.hex", log);
        dir.file("script", be32(1) + frame(versionReply(0, 308)) + group(4, 19, "5") +
                               group(c.secondId, 19, c.secondValue));
        // c.option repeats -xt- in the cases that need no further option.
        const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", c.option, "log"},
                                  {"PKTVIEW_TEST_ENGINE=script", "PKTVIEW_TEST_SCRIPT=" + (dir / "script")});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(r.out.find("TEST PASSED") != std::string::npos, c.code == 0) << r.out;
        EXPECT_EQ(r.out.find("Mismatch in Monitored Variable change packet") != std::string::npos, c.code != 0)
            << r.out;
    }
}

TEST(PktviewTestEngines, LogStartingWithAReplyPasses) {
    TempDir dir("pktview_fake");
    // The reply has no request in front and the request no reply behind, so the log holds no
    // complete exchange to compare. It still passes, unlike the log at the end of the last test,
    // where a request is left over after a whole exchange.
    dir.file("log.hex", timed(kReply, reply(228, 0, 0), 0) + timed(kRequest, request(228), 0));
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"}, {"PKTVIEW_TEST_ENGINE=big"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("TEST PASSED"), std::string::npos);
}

TEST(PktviewTestEngines, DumpFindsTheHexNameAndWritesTheReport) {
    TempDir dir("pktview_fake");
    dir.file("log.hex", oneExchange());
    const Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"log"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Without -s the report goes to the file named after the log, and nothing to standard output.
    EXPECT_EQ(r.out, "");
    const std::string report = readFile(dir / "log.txt");
    EXPECT_NE(report.find(">>>>> REQUEST Remote_GetStatusInfo"), std::string::npos) << report;
    EXPECT_NE(report.find("END OF DUMP"), std::string::npos);
    EXPECT_EQ(pktview(PKTVIEW_FAKE_TREE, dir, {"-xstk0", "log"}).code, 1);
    // Comparing find() with 0 asks that the output begin with the request header, not only contain
    // it somewhere.
    EXPECT_EQ(pktview(PKTVIEW_FAKE_TREE, dir, {"-s", "-h", "log"}).out.find("Request Header = 228"), 0u);
}

TEST(PktviewTestEngines, MissingInputAndTrailingRequest) {
    TempDir dir("pktview_fake");
    Outcome r = pktview(PKTVIEW_FAKE_TREE, dir, {"nothing"});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("\nCannot find input filenothing or nothing.hex\n\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FAILED"), std::string::npos);
    // A request without a reply at the end of the log.
    std::string big = be32(228) + be32(0) + be32(0) + be32(0) + be32(0) + be32(70000);
    for (size_t i = big.size(); i < 70000; ++i) big += char(i % 251);
    // The first exchange matches what the big engine sends, so the run gets as far as the last
    // request; the reply to that one has nothing in the log to be compared with.
    dir.file("log.hex", timed(kRequest, request(228, be16(1)), 0) + timed(kReply, big, 0) +
                            timed(kRequest, request(228, be16(1)), 0));
    r = pktview(PKTVIEW_FAKE_TREE, dir, {"-x", "-xt-", "log"}, {"PKTVIEW_TEST_ENGINE=big"});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.out.find("MISSING EXPECTED RESPONSE"), std::string::npos) << r.out << r.err;
}

}  // namespace
