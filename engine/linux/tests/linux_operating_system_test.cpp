// The Linux operating system: its table of special traps and signals, the
// routing of debug events by pid with the stops of unknown pids saved and
// replayed, the processes it offers for attaching, and attach and load with
// their failure messages. Everything runs on the dispatcher thread, as in
// the engine; processes are tokens recorded by the test-only calls.
#include "engine/linux/linux_operating_system.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_ptrace.h"
#include "engine/linux/tests/linux_test_doubles.h"
#include "engine/linux/tests/linux_test_support.h"
#include "testing/test_support.h"

using namespace linux_test;

namespace {

// The calls to trace() and LINUX_Ptrace::instance() come first, so what they set up is in place
// before a test touches the system. The instance is shared by the tests in this program, so a pid
// one test registers is still there in the next unless it is forgotten.
LINUX_OperatingSystem& os() {
    trace();
    LINUX_Ptrace::instance();
    return LINUX_OperatingSystem::linuxInstance();
}

// Builds the string from the length, not up to a terminator, so a zero byte inside the text would
// show up in a comparison.
std::string str(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

EncodedString es(const std::string& text) { return EncodedString(text.c_str(), EncodedString::kUTF8); }

// A made-up address that stands for a process and is only compared, never followed: token(2) is
// 0x2000. The thread tokens use steps of 0x10, so threadToken(2) is 0x20. Keep n at 1 or more, as
// 0 would give a null pointer.
LINUX_Process* token(int n) { return reinterpret_cast<LINUX_Process*>(static_cast<std::uintptr_t>(0x1000 * n)); }
LINUX_Thread* threadToken(int n) { return reinterpret_cast<LINUX_Thread*>(static_cast<std::uintptr_t>(0x10 * n)); }

// Keeps the failure texts in the order they arrive. A test that uses one handler for several
// attempts can therefore tell from the size of the list whether a later attempt failed too.
class Handler : public DSL_Load_Event_Handler {
public:
    void process_loaded(DSL_Process&) override { ++loaded; }
    void load_failed(const CUL_Message& message) override { failures.push_back(str(message.text())); }
    int loaded = 0;
    std::vector<std::string> failures;
};

// Takes the highest signal number from the test and can be created and deleted there, so the size
// of the table can be checked without touching the shared instance.
class SizedSystem final : public LINUX_OperatingSystem {
public:
    explicit SizedSystem(int highest) : LINUX_OperatingSystem(highest) {}
    ~SizedSystem() = default;
};

// Both values must match: a pid saved with a different status counts as not saved. It reads the
// shared instance's list, so call it on the dispatcher thread like the events that change the
// list.
bool isSaved(int pid, int status) {
    for (const LINUX_OperatingSystem::SavedStatus& s : LINUX_OperatingSystem::linuxInstance().savedStatuses())
        if (s.pid == pid && s.status == status) return true;
    return false;
}

}  // namespace

// The order matters as much as the content, because the checks below find each trap by its index:
// 0 to 6 are the function traps, and the signal traps follow in threes.
TEST(LinuxOperatingSystem, SpecialTrapsComeInTheirFixedOrder) {
    std::vector<Special_Trap*> traps;
    onDispatcher([&] {
        for (Special_Trap* t : os().signals()) traps.push_back(t);
    });
    // An assertion rather than an expectation, since the code below indexes up to traps[189]. The
    // 61 signals are 1 to 63 without 9 and 19, so 7 + 61 * 3 = 190.
    ASSERT_EQ(traps.size(), 190u) << "7 special traps and 3 for each of the 61 signals";
    struct Named {
        const char* message;
        const char* functions;
        std::vector<const char*> modules;
        int state;
    };
    // The function names are given joined by single spaces, in the order the trap holds them. An
    // empty module list means the trap must have no module patterns at all.
    const Named named[] = {
        {"C++ exception throw", "__throw __cxa_throw __cxa_rethrow", {}, 2},
        {"exit() called", "exit _exit", {"libc.so*"}, 2},
        {"Thread terminating", "pthread_exit", {"libpthread.so*", "libc.so*"}, 2},
        {"longjmp() called (from debuggable code only)", "longjmp", {}, 2},
        {"C++ terminate() called", "terminate", {"libstdc++.so*"}, 5},
        {"C++ unexpected() called", "__cxa_call_unexpected", {"libstdc++.so*"}, 5},
        {"C++ pure virtual function called", "__cxa_pure_virtual", {"libstdc++.so*"}, 5},
    };
    for (unsigned i = 0; i < 7; ++i) {
        SCOPED_TRACE(named[i].message);
        Named_Function_Trap* trap = dynamic_cast<Named_Function_Trap*>(traps[i]);
        ASSERT_NE(trap, nullptr);
        EXPECT_EQ(str(trap->stop_message().text()), named[i].message);
        EXPECT_EQ(trap->default_state(), named[i].state);
        EXPECT_EQ(trap->allowed_states().count(), 3u);
        std::string functions;
        for (EncodedString* f : trap->function_names()) functions += (functions.empty() ? "" : " ") + str(*f);
        EXPECT_EQ(functions, named[i].functions);
        // The counts have to agree before the loop below, which uses the expected size to index
        // the trap's own patterns.
        ASSERT_EQ(trap->module_patterns().count(), named[i].modules.size());
        for (unsigned m = 0; m < named[i].modules.size(); ++m)
            EXPECT_EQ(str(trap->module_patterns()[m]->text()), named[i].modules[m]);
    }
    // pthread_exit is exported by the thread library of old and by the C library now.
    Named_Function_Trap* threadExit = dynamic_cast<Named_Function_Trap*>(traps[2]);
    // The patterns start with the library's name and yet match a full path, so the directory plays
    // no part in the match. libm.so.6 fits neither "libc.so*" nor "libpthread.so*".
    EXPECT_TRUE(threadExit->matches(FileName(es("/lib/powerpc-linux-gnu/libc.so.6"))));
    EXPECT_TRUE(threadExit->matches(FileName(es("/lib/libpthread.so.0"))));
    EXPECT_FALSE(threadExit->matches(FileName(es("/lib/libm.so.6"))));

    // Three traps per signal: user handler, ignored, default action.
    const int rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26,
                        27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
                        50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    // Runs on across both loops without being reset: the trap for row r and handler type k is at 7
    // + 3 * r + k.
    unsigned at = 7;
    for (int signal : rows) {
        SCOPED_TRACE(signal);
        // Signals in this set change only the first of their three traps, whose default state
        // becomes 5 instead of 2. The ignored trap stays at 2 and the default-action trap at 5 for
        // each signal.
        const bool stops = signal == 4 || signal == 7 || signal == 8 || signal == 11 || signal == 16 || signal == 23 ||
                           signal == 31;
        // The values are not in ascending order: the traps come as user handler (0), ignored (2),
        // default action (1).
        const int types[] = {0, 2, 1};
        const int states[] = {stops ? 5 : 2, 2, 5};
        for (unsigned k = 0; k < 3; ++k, ++at) {
            EXPECT_EQ(traps[at]->kind(), Special_Trap::kSignalKind);
            EXPECT_EQ(traps[at]->category(), signal);
            EXPECT_EQ(traps[at]->value(), types[k]);
            EXPECT_EQ(traps[at]->default_state(), states[k]);
            EXPECT_EQ(traps[at]->allowed_states().count(), 5u);
        }
    }
    // Worked indexes: 7 is row 0, type 0. 8 + 3 * 29 = 95 is row 29, which is signal 32 because 9
    // and 19 are missing, with type 1. 189 = 7 + 3 * 60 + 2 is the last row, signal 63, with type
    // 2.
    EXPECT_EQ(str(traps[7]->stop_message().text()), "SIGHUP (1) / User handler registered");
    EXPECT_EQ(str(traps[8 + 3 * 29]->stop_message().text()), "pthread signal 0 (32) / SIGIGN handler registered");
    EXPECT_EQ(str(traps[189]->stop_message().text()), "Real-time signal 28 (63) / SIGDFL handler registered");

    // Rows above the run time's highest signal are left out.
    struct Case {
        int highest;
        unsigned traps;
    };
    // The limit is inclusive. 64 and 63 give the same count because the last row is 63. Up to 34
    // there are 32 signals without 9 and 19, so 103 traps; up to 31 there are 29, so 94. The seven
    // function traps do not depend on the limit.
    for (const Case c : {Case{64, 190}, Case{63, 190}, Case{34, 7 + 32 * 3}, Case{31, 7 + 29 * 3}}) {
        SCOPED_TRACE(c.highest);
        onDispatcher([&] {
            SizedSystem* sized = new SizedSystem(c.highest);
            EXPECT_EQ(sized->signals().count(), c.traps);
            EXPECT_EQ(sized->special_trap_table().traps().count(), c.traps);
            delete sized;
        });
    }
}

// A lookup needs both the signal and the catch type to match; a miss gives null and a line in the
// trace.
TEST(LinuxOperatingSystem, FindSignalSearchesBySignalAndCatchType) {
    struct Case {
        int signal;
        LINUX_OperatingSystem::SignalCatchType type;
        const char* text;
        int state;
    };
    // A null text marks a lookup that must fail. Signals 9 and 19 have no rows, and 64 lies past
    // the last row, so no catch type can find them.
    const Case cases[] = {
        {11, LINUX_OperatingSystem::kUserHandler, "SIGSEGV (11) / User handler registered", 5},
        {11, LINUX_OperatingSystem::kIgnored, "SIGSEGV (11) / SIGIGN handler registered", 2},
        {11, LINUX_OperatingSystem::kDefaultAction, "SIGSEGV (11) / SIGDFL handler registered", 5},
        {10, LINUX_OperatingSystem::kUserHandler, "SIGUSR1 (10) / User handler registered", 2},
        {9, LINUX_OperatingSystem::kUserHandler, nullptr, 0},
        {9, LINUX_OperatingSystem::kDefaultAction, nullptr, 0},
        {19, LINUX_OperatingSystem::kIgnored, nullptr, 0},
        {64, LINUX_OperatingSystem::kUserHandler, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + "/" + std::to_string(c.type));
        Signal* found = nullptr;
        onDispatcher([&] { found = os().findSignal(c.signal, c.type); });
        if (c.text == nullptr) {
            EXPECT_EQ(found, nullptr);
            EXPECT_TRUE(traced("Signal " + std::to_string(c.signal) + ", catch type " + std::to_string(c.type) +
                               " not found"));
            // Leaves before the checks below, which read through the pointer.
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(str(found->stop_message().text()), c.text);
        EXPECT_EQ(found->default_state(), c.state);
    }
}

// The statuses are in the form wait() reports: a low byte of 0x7f means stopped, with the signal
// in the byte above. So 0x137f is a stop by signal 19, 0x57f by 5 and 0xb7f by 11, while 0 is a
// normal exit and 0x9 a death by signal 9.
TEST(LinuxOperatingSystem, StopsOfUnknownPidsAreSavedAndReplayedOnceRegistered) {
    onDispatcher([&] {
        LINUX_OperatingSystem& system = os();
        LINUX_DebugApi& api = LINUX_DebugApi::instance();
        routed().clear();
        // Of three unknown pids only the stopped one is saved. The other two have ended, so there
        // is nothing left to replay for them.
        system.handleDebugEvent(4321, 0x137f, api);
        system.handleDebugEvent(4322, 0, api);
        system.handleDebugEvent(4323, 0x9, api);
        EXPECT_TRUE(isSaved(4321, 0x137f));
        EXPECT_FALSE(isSaved(4322, 0));
        EXPECT_FALSE(isSaved(4323, 0x9));
        EXPECT_TRUE(routed().empty());

        // Registering 4321 does not replay its stop by itself. The replay comes with the next
        // event for a known pid and after that event, which is why 1000 is routed first and 4321
        // second.
        system.registerPid(token(1), 1000, threadToken(1));
        system.registerPid(token(2), 4321, threadToken(2));
        EXPECT_EQ(system.findPid(4321)->process, token(2));
        system.handleDebugEvent(1000, 0x57f, api);
        ASSERT_EQ(routed().size(), 2u);
        EXPECT_EQ(routed()[0].process, token(1));
        EXPECT_EQ(routed()[0].status, 0x57f);
        EXPECT_EQ(routed()[0].pid, 1000);
        EXPECT_EQ(routed()[0].thread, threadToken(1));
        EXPECT_EQ(routed()[1].process, token(2));
        EXPECT_EQ(routed()[1].status, 0x137f);
        EXPECT_EQ(routed()[1].pid, 4321);
        EXPECT_FALSE(isSaved(4321, 0x137f));

        // Several ready at once: the most recently saved first; one whose
        // pid stays unknown waits.
        routed().clear();
        // Saved in the order 5001, 5002, 5003 and replayed as 5002, 5001. One process may hold
        // several pids, here with no thread given.
        system.handleDebugEvent(5001, 0x137f, api);
        system.handleDebugEvent(5002, 0x57f, api);
        system.handleDebugEvent(5003, 0xb7f, api);
        system.registerPid(token(3), 5001, nullptr);
        system.registerPid(token(3), 5002, nullptr);
        system.handleDebugEvent(1000, 0x137f, api);
        ASSERT_EQ(routed().size(), 3u);
        EXPECT_EQ(routed()[0].pid, 1000);
        EXPECT_EQ(routed()[1].pid, 5002);
        EXPECT_EQ(routed()[2].pid, 5001);
        EXPECT_TRUE(isSaved(5003, 0xb7f));

        // The most recent registration of a pid wins.
        system.registerPid(token(4), 1000, threadToken(4));
        routed().clear();
        system.handleDebugEvent(1000, 0x57f, api);
        // Still only one event, although 5003 is in the saved list: a pid without a record is
        // passed over at each replay.
        ASSERT_EQ(routed().size(), 1u);
        EXPECT_EQ(routed()[0].process, token(4));

        // A replay whose process forgets itself drops the other saved status
        // of that process.
        routed().clear();
        // 6002 is saved last and so replayed first. Its hook forgets the process while the replay
        // is still going on, so the replay must cope with the saved list shrinking under it and
        // must not route 6001 to a forgotten process.
        system.handleDebugEvent(6001, 0x137f, api);
        system.handleDebugEvent(6002, 0x137f, api);
        system.registerPid(token(5), 6002, nullptr);
        system.registerPid(token(5), 6001, nullptr);
        onRoute = [](const Routed& event) {
            if (event.pid == 6002) LINUX_OperatingSystem::linuxInstance().forgetProcess(token(5));
        };
        system.handleDebugEvent(1000, 0x57f, api);
        // Cleared at once, or the hook would go on running for events routed later.
        onRoute = nullptr;
        ASSERT_EQ(routed().size(), 2u);
        EXPECT_EQ(routed()[1].pid, 6002);
        EXPECT_FALSE(isSaved(6001, 0x137f));
        EXPECT_EQ(system.findPid(6001), nullptr);

        // Forgetting a thread removes its records and the saved statuses of
        // registered pids.
        system.handleDebugEvent(7001, 0x137f, api);
        system.registerPid(token(6), 7001, threadToken(7));
        // The record goes first, so 7001 is no longer a registered pid when the saved statuses are
        // looked through, and its status stays.
        system.forgetThread(threadToken(7));
        EXPECT_EQ(system.findPid(7001), nullptr);
        EXPECT_TRUE(isSaved(7001, 0x137f)) << "its pid has no record any more";
        system.registerPid(token(6), 7001, threadToken(7));
        // Thread 8 has no record, yet the saved status of 7001 goes, because that pid is
        // registered at this moment, though to another thread.
        system.forgetThread(threadToken(8));
        EXPECT_FALSE(isSaved(7001, 0x137f));

        // The shared instance outlives this test. A token left registered would be handed out as a
        // process when a later event came for its pid.
        for (int n = 1; n <= 6; ++n) system.forgetProcess(token(n));
        EXPECT_EQ(system.findPid(1000), nullptr);
    });
    EXPECT_TRUE(traced("Received status 0x137f for unknown process 4321 - status is saved"));
    EXPECT_TRUE(traced("Received termination status 0x0 for process 4322 - ignored"));
    EXPECT_TRUE(traced("Processing deferred status 0x137f for previously unknown process 4321"));
    EXPECT_TRUE(traced("There are no more deferred status items"));
    EXPECT_TRUE(traced("There are 1 status items that have been deferred"));
}

// The directory is dropped, then a suffix after the last dot if it is all digits and not zero:
// "b.12" becomes "b", while "x.0", "b." and "b.1x" stay whole.
TEST(LinuxOperatingSystem, ProgramNameDropsANumericVersion) {
    struct Case {
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {"/usr/bin/prog.3", "prog"}, {"/tmp/archive.tar", "archive.tar"}, {"/tmp/x.0", "x.0"},
        {"prog.2", "prog"},          {"/lib/lib.so", "lib.so"},           {"/a/b.12", "b"},
        {"/a/b.", "b."},             {"/a/b.1x", "b.1x"},                 {"/a/plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CUL_File_Name name;
        onDispatcher([&] { name = os().program_name(FileName(es(c.file))); });
        EXPECT_EQ(str(name.text()), c.name);
    }
}

TEST(LinuxOperatingSystem, ActivePidsOfferOtherProcessGroupsOfTheUser) {
    LINUX_TEST_NEEDS_TRACING();
    // This child stays in the process group it inherits from the test, while the next one makes a
    // group of its own. That is the only difference between them that the list should act on.
    Child own([] {
        pause();
        return 0;
    });
    Child separate([] {
        setpgid(0, 0);
        pause();
        return 0;
    });
    separate.release();
    own.release();
    // Gives the children a tenth of a second to run. Until the second one has called setpgid it
    // still shares our group and would be left out of the list.
    usleep(100000);
    std::vector<std::string> pids;
    std::string separateProgram;
    std::string separateParent;
    onDispatcher([&] {
        List<DSL_Process_ID*> out;
        os().active_pids(out, nullptr);
        for (DSL_Process_ID* id : out) {
            pids.push_back(str(id->pid()));
            if (str(id->pid()) == std::to_string(separate.pid())) {
                separateProgram = str(id->program().text());
                separateParent = str(id->parent_pid());
            }
            // The list holds plain pointers and the caller deletes the ids, so the texts are
            // copied out first.
            delete id;
        }
    });
    auto has = [&](pid_t pid) { return std::find(pids.begin(), pids.end(), std::to_string(pid)) != pids.end(); };
    EXPECT_TRUE(has(separate.pid()));
    EXPECT_FALSE(has(own.pid())) << "our own process group";
    EXPECT_FALSE(has(getpid()));
    EXPECT_EQ(separateParent, std::to_string(getpid()));
    // The arguments in this file are separated by zero bytes, so reading up to the first one gives
    // argv[0]. The child runs a function of this program without an exec and so has the same
    // command line.
    std::ifstream cmdline("/proc/self/cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    EXPECT_EQ(separateProgram, argv0);
    EXPECT_TRUE(traced("Process " + std::to_string(own.pid()) + " cannot be debugged (our own process group)"));
}

TEST(LinuxOperatingSystem, AttachReportsAMissingPidAndMakesTheProcessOfALiveOne) {
    LINUX_TEST_NEEDS_TRACING();
    Handler handler;
    // The capture has to start before the dispatcher runs the attach, because the message is
    // printed during that call. 0x3FFFFFFF is 1073741823, above the highest pid Linux gives out,
    // and errno 3 is ESRCH, no such process.
    testing::internal::CaptureStderr();
    onDispatcher([&] { os().attach(handler, 0x3FFFFFFF, EncodedString(), EncodedString(), 0, nullptr); });
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(handler.failures.size(), 1u);
    EXPECT_EQ(handler.failures[0],
              "Unable to attach to process 1073741823.  Either the process ID does not exist or the debuggerr has "
              "insufficient authority to attach to it.");
    // The same message in two layouts: one line for the handler, broken into lines and framed by
    // blank ones on standard error.
    EXPECT_EQ(printed,
              "\nUnable to attach to process 1073741823.\nEither the process ID does not exist or the debuggerr has "
              "insufficient authority to attach to it.\n\n");
    EXPECT_TRUE(made().empty());
    EXPECT_TRUE(traced("ptraceATTACH(1073741823) returned -1.  errno = 3"));

    Child child([] {
        setpgid(0, 0);
        pause();
        return 0;
    });
    child.release();
    onDispatcher([&] { os().attach(handler, child.pid(), EncodedString(), EncodedString(), 7, nullptr); });
    // Still the one failure from the first attempt, so attaching to the live child added none.
    EXPECT_EQ(handler.failures.size(), 1u);
    ASSERT_EQ(made().size(), 1u);
    // readlink does not terminate its result. The zeroed buffer and the size less one leave a zero
    // byte at the end.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_FALSE(made()[0].loaded);
    EXPECT_EQ(made()[0].pid, child.pid());
    EXPECT_EQ(made()[0].parentPid, getpid());
    EXPECT_EQ(made()[0].program, self);
    // The 7 given to attach comes through unchanged.
    EXPECT_EQ(made()[0].flag, 7);
    EXPECT_TRUE(processed(child.pid(), 0x137f)) << "the attach stop";
    // The record of made processes is shared between tests, and others expect to find it empty.
    made().clear();
}

TEST(LinuxOperatingSystem, LoadReportsWhyAProgramCannotRun) {
    LINUX_TEST_NEEDS_TRACING();
    testing_support::TempDir dir;
    const std::string plain = dir.path() + "/plain";
    const std::string garbage = dir.path() + "/garbage";
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete and no longer open for writing when they are executed. The modes are then set
    // outright and do not depend on the umask.
    std::ofstream(plain) << "data\n";
    std::ofstream(garbage) << "not a program\n";
    chmod(plain.c_str(), 0644);
    chmod(garbage.c_str(), 0755);
    struct Case {
        std::string program;
        const char* failure;
        const char* printed;
    };
    // The handler and standard error can get different texts. For the file without execute
    // permission only the printed one names the permissions; the executable file that is no
    // program gets the general text in both places.
    const Case cases[] = {
        {dir.path(), "Cannot execute a directory.", "Cannot execute a directory."},
        {plain, "The load failed because the exec() function failed.",
         "The program file does not have both read and execute permissions."},
        {dir.path() + "/missing", "The program was not found.", "The program was not found."},
        {garbage, "The load failed because the exec() function failed.",
         "The load failed because the exec() function failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Handler handler;
        testing::internal::CaptureStderr();
        onDispatcher([&] {
            os().load(handler, FileName(es(c.program)), EncodedString(), nullptr, 0, EncodedString(), nullptr, nullptr);
        });
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(handler.failures.size(), 1u);
        EXPECT_EQ(handler.failures[0], c.failure);
        EXPECT_EQ(printed, "\nUnable to load program " + c.program + ".\n" + c.printed + "\n\n");
        EXPECT_TRUE(made().empty());
    }
}

TEST(LinuxOperatingSystem, LoadMakesTheProcessOnceTheDebuggeeStoppedAfterItsExec) {
    LINUX_TEST_NEEDS_TRACING();
    struct Case {
        int flags;
        int flag;
    };
    // The flag recorded for the process is the reverse of the load flag: 0 gives 1 and 1 gives 0.
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.flags);
        Handler handler;
        made().clear();
        onDispatcher([&] {
            os().load(handler, FileName(es(LINUX_TEST_HELPER)), es("exit 0"), nullptr, c.flags, EncodedString(),
                      nullptr, nullptr);
        });
        EXPECT_TRUE(handler.failures.empty());
        ASSERT_EQ(made().size(), 1u);
        EXPECT_TRUE(made()[0].loaded);
        EXPECT_GT(made()[0].pid, 0);
        EXPECT_EQ(made()[0].parentPid, getpid());
        // The starter that started the debuggee stays beside it.
        ASSERT_GT(made()[0].starterPid, 0);
        EXPECT_NE(made()[0].starterPid, made()[0].pid);
        EXPECT_EQ(made()[0].program, LINUX_TEST_HELPER);
        EXPECT_EQ(made()[0].flag, c.flag);
        EXPECT_TRUE(traced("load_debuggee() succeeded; debuggee pid = " + std::to_string(made()[0].pid)));
        kill(made()[0].pid, SIGKILL);
        // The starter does not end with the debuggee and needs its own kill. Its pid was asserted
        // to be above 0 earlier, as kill with pid 0 would signal the test's own process group.
        kill(made()[0].starterPid, SIGKILL);
        EXPECT_TRUE(gone(made()[0].pid));
    }
    made().clear();
}
