// The engine program over the real Linux layer in the test machine, tried
// as a user interface would: it prepares 32- and 64-bit debuggees built
// from session_target.c through the starter, starts, runs, halts and ends
// them, attaches to and detaches from a running one, lists the system's
// processes and relays the debuggee's console.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/guest_session.h"

namespace {

using namespace guest_session;

std::string debuggee(int bits) { return std::string("/opt/vxr-tests/data/session_target") + std::to_string(bits); }

// Attach by process id at level 308: the id's text at offset 25, no path,
// a dropped word, no resume, the language byte.
std::string attachRequest(int pid) {
    return request(kAttach, bigEndian32(25) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + std::string{2} +
                                string16(std::to_string(pid)));
}

// A thread state item of the "307" layout: its unit and its attributes by kind.
struct UnitItem {
    uint32_t unit = 0;
    uint16_t debugState = 0;
    std::string threadId;  // attribute 1
};

// The items of one program state packet.
std::vector<UnitItem> unitItems(const Packet& p) {
    std::vector<UnitItem> out;
    const uint32_t here = p.u32(16);
    std::vector<uint32_t> at;
    if (here == 1) {
        at.push_back(20);
    } else {
        for (uint32_t i = 0; i < here; ++i) at.push_back(p.u32(20 + 4 * i));
    }
    for (uint32_t item : at) {
        UnitItem u;
        u.debugState = p.u16(item + 2);
        u.unit = p.u32(item + 12);
        for (uint32_t a = item + 16; a + 12 <= item + 16 + 3 * 12; a += 12)
            if (uint8_t(p.bytes[a]) == 1) u.threadId = p.text(p.u32(a + 8));
        out.push_back(u);
    }
    return out;
}

// The process whose thread traces `pid` (TracerPid names the thread).
std::string tracerOf(int pid) {
    const std::string thread = statusField(pid, "TracerPid");
    return thread.empty() || thread == "0" ? thread : statusField(std::stoi(thread), "Tgid");
}

std::string exeOf(int pid) {
    char buffer[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : "";
}

// The thread ids of a process as /proc/<pid>/task lists them.
std::set<std::string> tasksOf(int pid) {
    std::set<std::string> out;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr) return out;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') out.insert(entry->d_name);
    closedir(dir);
    return out;
}

// The session fixture with the exception filter, the threads program and
// the program state items of the stops.
class DebuggeeSession : public GuestSession {
protected:
    // The exception filter request: the table's stop words, those of the
    // entries whose names start with `signal` set to `stops`.
    Packet filter(const std::string& signal, uint32_t stops) {
        std::string words;
        for (const ExceptionEntry& e : exceptions_)
            words += bigEndian32(e.name.rfind(signal, 0) == 0 ? stops : e.stops);
        return call(kExceptionFilter, request(kExceptionFilter, bigEndian32(uint32_t(exceptions_.size())) + words));
    }
    // Prepares the debuggee with `parameters`; its process id.
    int prepare(const std::string& parameters) {
        const Packet reply = call(kPrepare, prepareRequest(debuggee(GetParam()), parameters));
        EXPECT_EQ(reply.returnCode(), 0u) << reply.message() << " stderr: " << err();
        // Twelve date bytes and a machine word, the program, the process
        // id as a string at 308, the profile name.
        EXPECT_EQ(reply.text(reply.u32(24 + 16)), debuggee(GetParam()));
        const std::string pid = reply.text(reply.u32(24 + 20));
        EXPECT_EQ(reply.text(reply.u32(24 + 24)), "session_target" + std::to_string(GetParam()));
        return pid.empty() ? -1 : std::stoi(pid);
    }
    // The unit items of every program state packet read so far, then of
    // the one that follows `reply` when its change flags announce one.
    std::vector<UnitItem> unitsUpToNextState(const Packet& reply) {
        std::vector<UnitItem> out;
        for (size_t i = 0; i < changes_.size();) {
            if (changes_[i].u32(4) != kPStateType) {
                ++i;
                continue;
            }
            for (const UnitItem& u : unitItems(changes_[i])) out.push_back(u);
            changes_.erase(changes_.begin() + long(i));
        }
        Packet next;
        if ((reply.changes() & kPStateChange) != 0 && changeOfType(kPStateType, &next))
            for (const UnitItem& u : unitItems(next)) out.push_back(u);
        return out;
    }
    // Runs with `kind`, then goes on while the program stops for anything
    // but an exception or its end (a few stops at most); the program state
    // items of those stops are kept in stateItems_.
    Packet runUntilException(uint32_t kind) {
        stateItems_.clear();
        Packet reply = run(kind);
        for (int more = 0; more < 4; ++more) {
            for (const UnitItem& u : unitsUpToNextState(reply)) stateItems_.push_back(u);
            if (reply.empty() || exceptionStop(reply) || reply.u16(24 + 4) == kStoppedAtEnd) break;
            reply = run(kGo);
        }
        return reply;
    }
    // Stops the threads program at its first raise, its two threads
    // waiting; the units reported up to that stop by unit id.
    void stopWithThreeThreads(int& pid, std::map<uint32_t, std::string>& units) {
        ASSERT_NO_FATAL_FAILURE(begin());
        pid = prepare("threads");
        ASSERT_GT(pid, 0);
        ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
        const Packet stop = run(kGo);
        ASSERT_TRUE(exceptionStop(stop)) << stopNames(stop);
        for (const UnitItem& u : unitsUpToNextState(stop))
            if (u.debugState != 2) units[u.unit] = u.threadId;
    }
    bool printed(const std::string& text) {
        return within(30, [&] { return out().find(text) != std::string::npos; });
    }

    std::vector<UnitItem> stateItems_;
};

TEST_P(DebuggeeSession, PreparedProgramRunsThroughTheStarterUnderTheEngineAndGoesToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("lines 4");
    ASSERT_GT(pid, 0);
    // The process id is the program's, traced by the engine, started by
    // the starter (its parent).
    EXPECT_EQ(exeOf(pid), debuggee(GetParam()));
    EXPECT_EQ(tracerOf(pid), std::to_string(engine_.pid()));
    EXPECT_NE(statusField(pid, "PPid"), std::to_string(engine_.pid()));
    // The function customisation table and one unit, the thread whose id
    // is the process id, follow the reply.
    ASSERT_TRUE(changeOfType(kFCTType));
    Packet pstate;
    ASSERT_TRUE(changeOfType(kPStateType, &pstate));
    const std::vector<UnitItem> units = unitItems(pstate);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].unit, 1u);
    EXPECT_EQ(units[0].threadId, std::to_string(pid));
    // Start answers at once, the program still stopped where it was loaded.
    const Packet start = call(kStart, request(kStart), 30000);
    EXPECT_EQ(start.returnCode(), 0u) << start.message();
    EXPECT_FALSE(ended(pid));
    // Go runs it to its end: stop reason 3 with message 149, after all
    // of its output reached the engine's standard output and error.
    const Packet go = call(kExecute, executeRequest(kGo));
    EXPECT_EQ(go.returnCode(), 0u) << go.message();
    EXPECT_EQ(go.u16(24 + 4), kStoppedAtEnd);
    EXPECT_EQ(go.message(), kRunToCompletion);
    const std::string printed = out();
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(printed.find("line " + std::to_string(i) + " of 4"), std::string::npos) << printed;
    EXPECT_NE((printed + err()).find("a line on standard error"), std::string::npos) << printed << err();
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

TEST_P(DebuggeeSession, LineWrittenToTheEnginesInputReachesTheProgram) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("echo");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    ASSERT_TRUE(peer_.sendBytes(frame(executeRequest(kGo))));
    ASSERT_TRUE(within(60, [&] { return out().find("ready") != std::string::npos; })) << out() << err();
    const std::string line = "typed by the user\n";
    ASSERT_EQ(write(engine_.input(), line.data(), line.size()), ssize_t(line.size()));
    const Packet go = readReply(kExecute);
    EXPECT_EQ(go.u16(24 + 4), kStoppedAtEnd) << go.message();
    EXPECT_NE(out().find("got typed by the user"), std::string::npos) << out();
}

TEST_P(DebuggeeSession, HaltAnswersAPendingGoAndTerminateEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("loop");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    ASSERT_TRUE(peer_.sendBytes(frame(executeRequest(kGo))));
    // While the go is pending a terminate is refused as an unsupported
    // command and the go stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Packet refused = call(kTerminatePgm, request(kTerminatePgm));
    EXPECT_EQ(refused.message(), "Unsupported DPLX Command: 25");
    EXPECT_FALSE(ended(pid));
    // Halt has no reply of its own: it answers the go, the program stopped.
    ASSERT_TRUE(peer_.send(kHalt));
    const Packet go = readReply(kExecute);
    EXPECT_EQ(go.returnCode(), 0u) << go.message();
    EXPECT_NE(go.u16(24 + 4), kStoppedAtEnd);
    EXPECT_FALSE(ended(pid));
    EXPECT_EQ(statusField(pid, "State").substr(0, 1), "t") << statusField(pid, "State");
    const Packet terminate = call(kTerminatePgm, request(kTerminatePgm));
    EXPECT_EQ(terminate.returnCode(), 0u) << terminate.message();
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
    // A started program cannot be detached from; with none there, attach
    // by index 0 answers 128 with message 192.
    const Packet attach = call(kAttachByIndex, request(kAttachByIndex, bigEndian32(0) + bigEndian32(0) +
                                                                           bigEndian32(0) + std::string{2}));
    EXPECT_EQ(attach.returnCode(), 128u);
    EXPECT_EQ(attach.message(),
              "Unable to attach to the process. Check that the path information has been entered.");
}

TEST_P(DebuggeeSession, DetachFromAStartedProgramIsRefused) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("loop");
    ASSERT_GT(pid, 0);
    const Packet detach = call(kDetach, request(kDetach, bigEndian32(uint32_t(pid)) + bigEndian32(0)));
    EXPECT_EQ(detach.returnCode(), 1u);
    EXPECT_EQ(detach.message(), "Detaching from the process is not supported");
    EXPECT_EQ(tracerOf(pid), std::to_string(engine_.pid()));
    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

TEST_P(DebuggeeSession, AttachGoHaltDetachLeaveTheProgramToEndWithItsOwnStatus) {
    // The program runs as this test's child, not the engine's.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a group of its own, as a program started from another shell:
        // the engine lists no process of its own group.
        setpgid(0, 0);
        const std::string program = debuggee(GetParam());
        execl(program.c_str(), program.c_str(), "loop", static_cast<char*>(nullptr));
        _exit(127);
    }
    // A failed check must not leave it running.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};
    ASSERT_TRUE(within(30, [&] { return exeOf(child) == debuggee(GetParam()); }));
    ASSERT_NO_FATAL_FAILURE(begin());
    // The process list holds its row: its id, its program, its parent.
    const Packet list = call(kProcessList, request(kProcessList));
    ASSERT_EQ(list.returnCode(), 0u) << list.message();
    const uint32_t rows = list.u32(24);
    ASSERT_EQ(list.u32(28), 3u);
    ASSERT_GE(rows, 2u);
    bool found = false;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t at = list.u32(32 + 4 * r);
        const std::string id = list.text(at);
        at += 2 + uint32_t(id.size());
        const std::string program = list.text(at);
        at += 2 + uint32_t(program.size());
        const std::string parent = list.text(at);
        if (id != std::to_string(child)) continue;
        found = true;
        EXPECT_NE(program.find("session_target" + std::to_string(GetParam())), std::string::npos) << program;
        EXPECT_EQ(parent, std::to_string(getpid()));
    }
    EXPECT_TRUE(found) << rows << " rows";

    const Packet attach = call(kAttach, attachRequest(child));
    EXPECT_EQ(attach.returnCode(), 0u) << attach.message() << " stderr: " << err();
    EXPECT_EQ(tracerOf(child), std::to_string(engine_.pid()));
    ASSERT_TRUE(peer_.sendBytes(frame(executeRequest(kGo))));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(peer_.send(kHalt));
    const Packet go = readReply(kExecute);
    EXPECT_EQ(go.returnCode(), 0u) << go.message();
    const Packet detach = call(kDetach, request(kDetach, bigEndian32(uint32_t(child)) + bigEndian32(0)));
    EXPECT_EQ(detach.returnCode(), 0u) << detach.message();
    ASSERT_TRUE(within(30, [&] { return statusField(child, "TracerPid") == "0"; }));
    // Released, it runs on and ends by its own path.
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    reaper.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_P(DebuggeeSession, ProcessDetailsAndExceptionFilterOfTheWrongLength) {
    ASSERT_NO_FATAL_FAILURE(begin());
    // The three Linux columns, byte for byte.
    const Packet details = call(kProcessDetails, request(kProcessDetails));
    std::string body = bigEndian32(3) + bigEndian32(32);
    const struct {
        const char* name;
        uint32_t second;
    } columns[] = {{"ProcessID", 2}, {"Executable", 1}, {"ParentPID", 2}};
    std::string names;
    uint32_t at = 32 + 3 * 16;
    for (uint32_t i = 0; i < 3; ++i) {
        body += bigEndian32(i + 1) + bigEndian32(at + uint32_t(names.size())) + bigEndian32(0) +
                bigEndian32(columns[i].second);
        names += string16(columns[i].name);
    }
    EXPECT_EQ(details.bytes.substr(24), body + names);
    // A filter one word short of the exception list answers 1.
    const Packet init = call(kInitialize, initializeRequest(0x40, 0, "", ""));
    const uint32_t count = init.u32(60);
    ASSERT_GT(count, 1u);
    std::string words;
    for (uint32_t i = 0; i + 1 < count; ++i) words += bigEndian32(0);
    EXPECT_EQ(call(kExceptionFilter, request(kExceptionFilter, bigEndian32(count - 1) + words)).returnCode(), 1u);
    words += bigEndian32(1);
    EXPECT_EQ(call(kExceptionFilter, request(kExceptionFilter, bigEndian32(count) + words)).returnCode(), 0u);
}

TEST_P(DebuggeeSession, SignalSetToStopStopsTheProgramAndSetToPassRunsThrough) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const std::string usr1 = "SIGUSR1 (10) / ";
    EXPECT_EQ(filter(usr1, 1).returnCode(), 0u);
    int pid = prepare("signal");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    // The raised signal stops it, named in the stop's message.
    const Packet stop = call(kExecute, executeRequest(kGo));
    EXPECT_EQ(stop.returnCode(), 0u) << stop.message();
    const uint16_t reason = stop.u16(24 + 4);
    EXPECT_TRUE(reason == 5 || reason == 6) << reason;
    const std::string named = stop.message() + " | " + stop.text(stop.u32(24 + 6));
    EXPECT_NE(named.find("SIGUSR1 (10)"), std::string::npos) << named;
    EXPECT_FALSE(ended(pid));
    // The exception run delivers it to the handler; the program ends.
    const Packet end = call(kExecute, executeRequest(kExceptionRun));
    EXPECT_EQ(end.u16(24 + 4), kStoppedAtEnd) << end.message();
    EXPECT_NE(out().find("after usr1"), std::string::npos) << out();
    ASSERT_TRUE(within(30, [&] { return ended(pid); }));

    // Set back to pass, the next run goes through without a stop.
    EXPECT_EQ(filter(usr1, 0).returnCode(), 0u);
    pid = prepare("signal");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    const Packet through = call(kExecute, executeRequest(kGo));
    EXPECT_EQ(through.u16(24 + 4), kStoppedAtEnd) << through.message();
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

TEST_P(DebuggeeSession, HandledSignalStopsAStepIsRefusedAndTheRunsDeliverOrPassIt) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("urg");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    // SIGURG with a handler stops by default, named in the stop.
    const Packet stop = run(kGo);
    EXPECT_TRUE(exceptionStop(stop)) << stop.u16(24 + 4);
    EXPECT_NE(stopNames(stop).find("SIGURG (23) / User handler registered"), std::string::npos) << stopNames(stop);
    // A step must first settle the exception.
    const Packet step = run(kStep);
    EXPECT_EQ(step.returnCode(), 255u);
    EXPECT_EQ(step.message(), "The program has stopped on an exception; you must select how to handle it.");
    // The exception run delivers it to the handler; the raise under the
    // default action is the next exception stop.
    const Packet next = runUntilException(kExceptionRun);
    EXPECT_NE(stopNames(next).find("SIGURG (23) / SIGDFL handler registered"), std::string::npos) << stopNames(next);
    EXPECT_TRUE(printed("after urg")) << out();
    // Go-bypass passes it: the program goes on to its end, and that end
    // answers the bypass.
    const Packet bypass = run(kGoBypass);
    EXPECT_EQ(bypass.u16(24 + 4), kStoppedAtEnd) << stopNames(bypass);
    EXPECT_EQ(bypass.message(), kRunToCompletion);
    EXPECT_TRUE(printed("after default urg")) << out();
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

TEST_P(DebuggeeSession, ThreadsAreReportedAsUnitsWithTheirThreadIds) {
    int pid = -1;
    std::map<uint32_t, std::string> units;
    ASSERT_NO_FATAL_FAILURE(stopWithThreeThreads(pid, units));
    // Three units, their thread ids those of /proc/<pid>/task, unit 1 the
    // main thread.
    const std::set<std::string> tasks = tasksOf(pid);
    EXPECT_EQ(tasks.size(), 3u);
    std::set<std::string> reported;
    for (const auto& u : units) reported.insert(u.second);
    EXPECT_EQ(reported, tasks);
    EXPECT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1], std::to_string(pid));
    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

// The threads' end is not the program's: the next stop is answered as
// itself, with a deleted item for each ended thread.
TEST_P(DebuggeeSession, ThreadEndsAreDeletedItemsAtTheNextStop) {
    int pid = -1;
    std::map<uint32_t, std::string> units;
    ASSERT_NO_FATAL_FAILURE(stopWithThreeThreads(pid, units));
    ASSERT_EQ(units.size(), 3u);
    // The threads end before the next raise (under the default action)
    // stops: one deleted item (debug state 2) for each of the two.
    const Packet again = runUntilException(kExceptionRun);
    EXPECT_FALSE(ended(pid)) << "the main thread runs on";
    ASSERT_TRUE(exceptionStop(again)) << stopNames(again);
    EXPECT_NE(stopNames(again).find("SIGURG (23) / SIGDFL handler registered"), std::string::npos)
        << stopNames(again);
    std::set<uint32_t> deleted;
    for (const UnitItem& u : stateItems_)
        if (u.debugState == 2) EXPECT_TRUE(deleted.insert(u.unit).second) << "unit " << u.unit << " twice";
    std::set<uint32_t> others;
    for (const auto& u : units)
        if (u.first != 1) others.insert(u.first);
    EXPECT_EQ(deleted, others);
    EXPECT_EQ(tasksOf(pid).size(), 1u);
    const Packet bypass = runUntilException(kGoBypass);
    EXPECT_FALSE(exceptionStop(bypass)) << stopNames(bypass);
    EXPECT_TRUE(printed("threads ended")) << out();
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}
TEST_P(DebuggeeSession, PositionIndependentProgramIsNotLoaded) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const std::string program = "/opt/vxr-tests/data/session_target_pie" + std::to_string(GetParam());
    const Packet reply = call(kPrepare, prepareRequest(program, "lines 1"));
    EXPECT_EQ(reply.returnCode(), 128u) << reply.message();
    EXPECT_FALSE(reply.message().empty());
    EXPECT_EQ(out().find("line 1 of 1"), std::string::npos) << out();
}

// Program input exists only before any version request, and without a
// relay it is refused.
TEST_P(DebuggeeSession, ProgramInputBeforeAnyVersionIsRefusedAndUnsupportedAt308) {
    const std::string input = request(kProgramInput, bigEndian32(0) + bigEndian32(16) + bigEndian32(2) + "x\n");
    const Packet before = call(kProgramInput, input);
    EXPECT_EQ(before.returnCode(), 1u);
    EXPECT_EQ(before.message(), "The program is not accepting input");
    ASSERT_NO_FATAL_FAILURE(begin());
    const Packet after = call(kProgramInput, input);
    EXPECT_EQ(after.message(), "Unsupported DPLX Command: 67");
}

INSTANTIATE_TEST_SUITE_P(Bits, DebuggeeSession, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "ppc" + std::to_string(info.param);
                         });

}  // namespace
