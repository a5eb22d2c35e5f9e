// The kicker starting an engine: a stand-in vxrengine first on PATH records
// its arguments and then exits or sleeps; the tests check the engine's
// command line, the wait with its time-out, the attach by a writer of
// debug_attached, and the log file with its safety checks. The log's path is
// fixed, so every test here holds a lock file shared by all builds.
#include "kicker/kicker.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

using testing_support::TempDir;
using testing_support::readFile;

namespace {

// Runs the real attach code against a small shell script in place of the engine. The fixture puts
// the script first on PATH; _debug_attach forks and runs it, and the script writes its pid and
// arguments to a record file that engineArgs reads back. Results are checked against that record,
// the log text and the shared debug variables. PATH, the other environment settings, those
// variables and the log path belong to the whole process, so SetUp and TearDown put them back
// around each test.
const char kLog[] = "/tmp/vxrddbg.log";

// The record is written under another name and then renamed, so a reader that sees it finds it
// complete. exec keeps the shell's pid for sleep, so the recorded pid is the process to signal
// later. Without a sleep setting the script ends at once.
const char kStub[] =
    "#!/bin/sh\n"
    "# Stand-in engine: records its name and arguments, one a line, then sleeps.\n"
    "{ echo \"pid=$$\"; echo \"name=$(basename \"$0\")\"; for a in \"$@\"; do echo \"$a\"; done; }"
    " > \"$VXR_KICKER_STUB_RECORD.new\"\n"
    "mv \"$VXR_KICKER_STUB_RECORD.new\" \"$VXR_KICKER_STUB_RECORD\"\n"
    "exec sleep \"${VXR_KICKER_STUB_SLEEP:-0}\"\n";

// Follows the same steps as debug_args, so that the expected title matches even if the name is cut
// or the call fails.
std::string hostName() {
    char host[256];
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    return host;
}

// A newline at the end of the text adds no empty line, and an empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The steady clock is not moved by changes to the system time, which could upset the limits on
// elapsed time.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Held for the whole program: the builds run their kicker tests one at a time.
class LogPathLock : public ::testing::Environment {
public:
    void SetUp() override {
        // A file of its own, because the tests delete and remake the log itself. O_CLOEXEC keeps a
        // started script from holding the lock after this program has closed it.
        fd_ = open("/tmp/vxrddbg.log.testlock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // Blocks until any other test program holding the lock has closed it or ended.
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
    }

private:
    int fd_ = -1;
};
::testing::Environment* const lockEnvironment = ::testing::AddGlobalTestEnvironment(new LogPathLock);

}  // namespace

// Gives each test a fresh script folder, no log file, default settings and no attached engine. A
// test that leaves its script running must call engineArgs, which fills stub_ so that TearDown can
// end the process.
class KickerAttach : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing when it is started.
        std::ofstream(dir_ / "vxrengine") << kStub;
        ASSERT_EQ(0, chmod((dir_ / "vxrengine").c_str(), 0755));
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
        // The old PATH stays behind the new folder, because the script itself needs basename, mv
        // and sleep.
        setenv("PATH", (dir_.path() + ":" + savedPath_).c_str(), 1);
        // The script inherits the environment through fork and execvp, which is how it learns
        // where to write.
        setenv("VXR_KICKER_STUB_RECORD", record().c_str(), 1);
        unsetenv("VXR_KICKER_STUB_SLEEP");
        unsetenv("VXR_DBG_TIMEOUT");
        removeLog();
        reset();
    }
    void TearDown() override {
        reset();
        // The check matters: kill with pid 0 would signal the whole process group of the tests.
        // The script is a child of this process, so waitpid collects it after the kill.
        if (stub_ > 0) {
            kill(stub_, SIGKILL);
            waitpid(stub_, nullptr, 0);
        }
        removeLog();
        setenv("PATH", savedPath_.c_str(), 1);
    }

    // Puts the library back to the state with no engine. The saved address and port stay, but they
    // are not compared while debug_started is 0.
    static void reset() {
        __atomic_store_n(&debug_attached, 0, __ATOMIC_RELAXED);
        debug_started = 0;
    }
    static void removeLog() {
        // lstat sees a link itself, so a link whose target is gone is still found, and unlink
        // removes the link, not its target. A directory at this path is not removed.
        struct stat st;
        if (lstat(kLog, &st) == 0) unlink(kLog);
    }
    // A private log file of this user.
    static void makeLog(mode_t mode = 0600) {
        // O_EXCL makes this fail if something is already there, so a test that makes a second log
        // must call removeLog first.
        int fd = open(kLog, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        ASSERT_GE(fd, 0) << "cannot make " << kLog;
        // The mode given to open is reduced by the umask; fchmod sets it exactly.
        fchmod(fd, mode);
        close(fd);
    }

    std::string record() const { return dir_ / "record"; }
    // The stand-in's record: its arguments after the pid and name lines.
    std::vector<std::string> engineArgs() {
        std::vector<std::string> all = lines(readFile(record()));
        std::vector<std::string> args;
        for (const std::string& line : all) {
            if (line.compare(0, 4, "pid=") == 0) {
                stub_ = std::atoi(line.c_str() + 4);
            } else if (line.compare(0, 5, "name=") == 0) {
                name_ = line.substr(5);
            } else {
                args.push_back(line);
            }
        }
        return args;
    }
    // Waits for the stand-in's record.
    void waitForRecord() {
        // Up to 500 pauses of 10 ms, about 5 seconds. It returns without an error even if no
        // record has come.
        for (int i = 0; i < 500 && access(record().c_str(), F_OK) != 0; ++i) usleep(10000);
    }

    TempDir dir_{"kicker-stub"};
    std::string savedPath_;
    pid_t stub_ = 0;
    std::string name_;
};

// Checks the exact arguments and their order for each combination of block size, address and port.
// The optional host and port come between the pid and the title.
TEST_F(KickerAttach, EngineCommandLine) {
    const std::string pid = std::to_string(getpid());
    const std::string title = "-qtitle=" + hostName() + ":" + pid;
    unsigned char address[4] = {10, 1, 2, 3};
    unsigned addr;
    // Copying the bytes keeps them in network byte order on any machine, as the argument block
    // requires.
    std::memcpy(&addr, address, 4);
    struct Case {
        const char* name;
        unsigned size;
        unsigned address;
        int port;
        std::vector<std::string> extra;
    } cases[] = {
        {"no block", 0, addr, 8001, {}},
        {"address only read", 4, addr, 8001, {"-qhost=10.1.2.3"}},
        {"address 0", 4, 0, 8001, {}},
        {"port, no address", 8, 0, 8001, {"-quiport=8001"}},
        {"both", 8, addr, 8001, {"-qhost=10.1.2.3", "-quiport=8001"}},
        {"address, port 0", 8, addr, 0, {"-qhost=10.1.2.3"}},
        {"neither", 8, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the last case's record, so that the arguments read below must come from this
        // start.
        unlink(record().c_str());
        stub_ = 0;
        // The block always holds both words; only the size passed on decides what is read. With
        // size 4, port 8001 is present but must not show up as an option.
        struct {
            unsigned address;
            int port;
        } block = {c.address, c.port};
        const auto start = std::chrono::steady_clock::now();
        // The stand-in ends at once: no engine attached.
        EXPECT_EQ(-3, _debug_attach(0, c.size, &block));
        // The first check of the child comes after one second, so a script that ends at once costs
        // about one second, far from the default 600.
        EXPECT_LT(secondsSince(start), 3.0);
        EXPECT_EQ(0, debug_started);
        std::vector<std::string> expected = {"-s", "-qport=0", "-qpid=" + pid};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        expected.push_back(title);
        EXPECT_EQ(expected, engineArgs());
        EXPECT_EQ("vxrengine", name_);
        waitpid(stub_, nullptr, WNOHANG);
        // The process is gone and its pid may be used again, so TearDown must not signal it.
        stub_ = 0;
    }
}

// Reads the effective time-out from the log instead of waiting for it. The script ends at once, so
// each case takes about a second whatever its value, even the negative ones that set no limit.
TEST_F(KickerAttach, TimeOutSetting) {
    struct Case {
        const char* value;  // null: unset
        int timeout;
    } cases[] = {{nullptr, 600}, {"0", 600}, {"junk", 600}, {"5", 5}, {"-1", -1}, {"-7", -7}, {"12x", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        removeLog();
        makeLog();
        if (c.value != nullptr)
            setenv("VXR_DBG_TIMEOUT", c.value, 1);
        else
            unsetenv("VXR_DBG_TIMEOUT");
        EXPECT_EQ(-3, _debug_attach(0, 0, nullptr));
        const std::string log = readFile(kLog);
        EXPECT_NE(std::string::npos,
                  log.find("Waiting for debugger attach: timeout = " + std::to_string(c.timeout) + "\n"))
            << log;
        // Shows that the wait ended because the script ended and not because the time ran out.
        EXPECT_NE(std::string::npos, log.find("Debugger terminated: status = 0x0\n")) << log;
    }
}

// The script outlives the limit, so only the countdown can end the wait. A setting of 2 means two
// sleeps of a second; the bounds of 1.9 and 4.0 leave room for clock rounding and a slow machine.
TEST_F(KickerAttach, TimeOutEndsTheWait) {
    makeLog();
    setenv("VXR_DBG_TIMEOUT", "2", 1);
    setenv("VXR_KICKER_STUB_SLEEP", "60", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-3, _debug_attach(0, 0, nullptr));
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
    EXPECT_EQ(0, debug_started);
    const std::string log = readFile(kLog);
    EXPECT_NE(std::string::npos, log.find("Timeout!\n")) << log;
    EXPECT_NE(std::string::npos, log.find("_debug_attach(0, 0x0, 0) returns -3\n")) << log;
    // The engine that did not attach keeps running.
    engineArgs();
    // engineArgs has just set stub_ from the record. A pid of 0 here would make the next check
    // test the process group instead.
    ASSERT_GT(stub_, 0);
    // Signal 0 delivers nothing and only checks that the process can be signalled.
    EXPECT_EQ(0, kill(stub_, 0));
}

TEST_F(KickerAttach, EngineThatEndsStopsTheWaitWithinASecond) {
    makeLog();
    // A negative time-out never counts down, so the wait can end only because the script has
    // ended.
    setenv("VXR_DBG_TIMEOUT", "-1", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-3, _debug_attach(0, 0, nullptr));
    EXPECT_LT(secondsSince(start), 2.5);
    const std::string log = readFile(kLog);
    EXPECT_NE(std::string::npos, log.find("Debugger terminated: status = 0x0\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Invoking debugger as\n\tvxrengine -s -qport=0 -qpid=")) << log;
}

TEST_F(KickerAttach, ExecFailureIsReportedByTheChild) {
    makeLog();
    TempDir empty("kicker-empty");
    // Only an empty folder is left to search, so the fork succeeds but execvp finds no vxrengine.
    // TearDown restores PATH.
    setenv("PATH", empty.path().c_str(), 1);
    // The child's standard error goes to a file for the look.
    const std::string errors = empty / "stderr";
    fflush(stderr);
    // The child writes to descriptor 2, which it inherits at the fork, so the descriptor itself is
    // redirected for the call and put back afterwards.
    const int saved = dup(2);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    const int result = _debug_attach(0, 0, nullptr);
    dup2(saved, 2);
    close(saved);
    // The result is -3 and not -2, because a child was made even though no engine ran in it.
    EXPECT_EQ(-3, result);
    EXPECT_EQ("vxrengine: No such file or directory\n", readFile(errors));
    // The child exits with 0 after a failed exec, so the log shows the same status as for an
    // engine that ended normally.
    EXPECT_NE(std::string::npos, readFile(kLog).find("Debugger terminated: status = 0x0\n"));
}

// A thread plays the engine by setting debug_attached from inside this process while the script
// merely sleeps. No time-out is set, so the attach has to end the wait.
TEST_F(KickerAttach, AttachByTheEngineEndsTheWait) {
    makeLog();
    setenv("VXR_KICKER_STUB_SLEEP", "60", 1);
    // Starts at -1, which _debug_attached never returns, so a final 0 proves that the thread did
    // make the call.
    std::atomic<int> seenWhileWaiting{-1};
    std::thread engine([&] {
        // Once the record exists, the child has been started and the main thread is inside
        // _debug_attach.
        waitForRecord();
        // _debug_attached takes no lock: it answers while the attach waits.
        seenWhileWaiting = _debug_attached(0);
        // Must be -1: any other nonzero value would end the wait, but _debug_attached would still
        // answer 0.
        __atomic_store_n(&debug_attached, -1, __ATOMIC_RELAXED);
    });
    unsigned char address[4] = {127, 0, 0, 1};
    struct {
        unsigned address;
        int port;
    } block = {0, 8001};
    std::memcpy(&block.address, address, 4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, _debug_attach(0, sizeof block, &block));
    EXPECT_LT(secondsSince(start), 5.0);
    engine.join();
    EXPECT_EQ(0, seenWhileWaiting.load());
    EXPECT_EQ(1, debug_started);
    EXPECT_EQ(1, _debug_attached(0));
    EXPECT_EQ(0, _debug_attached(1));
    // Called for its side effect: stub_ lets TearDown end the script, which sleeps for 60 seconds.
    engineArgs();

    // The same request again: 0, nothing started. Another port or address: -4.
    unlink(record().c_str());
    // With the record removed, a second start would write a new one; the access check further down
    // shows that none was made.
    EXPECT_EQ(0, _debug_attach(0, sizeof block, &block));
    auto other = block;
    other.port = 8002;
    EXPECT_EQ(-4, _debug_attach(0, sizeof other, &other));
    other = block;
    // An address of 0 counts as a difference too, not as "no preference".
    other.address = 0;
    EXPECT_EQ(-4, _debug_attach(0, sizeof other, &other));
    EXPECT_NE(0, access(record().c_str(), F_OK));
    const std::string log = readFile(kLog);
    EXPECT_NE(std::string::npos, log.find("Argument mismatch: savedAddr = 0x" +
                                          [&] {
                                              char hex[16];
                                              std::snprintf(hex, sizeof hex, "%x", block.address);
                                              return std::string(hex);
                                          }() +
                                          ", savedPort = 8001\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find(") returns -4\n")) << log;

    // Attached: the lists reach their anchors.
    int a = 0, b = 0;
    // Two addresses before the null, so both list entries return 2. Nothing is halted here, as no
    // real engine has set breakpoints.
    void* list[] = {&a, &b, nullptr};
    EXPECT_EQ(2, _debug_run_to(0, list));
    EXPECT_EQ(2, _debug_stop_at(0, list));
    EXPECT_EQ(0, _debug_stop_here(0));

    // Attached by an engine the library did not start: any arguments do.
    debug_started = 0;
    EXPECT_EQ(0, _debug_attach(0, sizeof other, &other));
}

// The engine tells requests apart by the address at which the program stops. Functions with
// identical empty bodies can be merged by a linker, and a shared address would make their
// breakpoints indistinguishable.
TEST_F(KickerAttach, AnchorsHaveNineAddresses) {
    // RTLD_NOLOAD gives a handle only if the library is loaded already, so the test looks at the
    // copy it is linked with. The handle still counts as a reference, hence the dlclose.
    void* lib = dlopen("vxrddbg1.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib);
    const char* names[] = {"debug_begin",     "debug_end",    "debug_suspend",
                           "debug_resume",    "debug_detach", "debug_begin_msg",
                           "debug_run_to",    "debug_stop_at", "debug_stop_here"};
    std::vector<void*> addresses;
    for (const char* name : names) {
        void* p = dlsym(lib, name);
        ASSERT_NE(nullptr, p) << name;
        // Compares with all the addresses collected so far, so that every pair is checked once.
        for (void* q : addresses) EXPECT_NE(q, p) << name;
        addresses.push_back(p);
    }
    ASSERT_NE(nullptr, dlsym(lib, "BUILD_DATE"));
    dlclose(lib);
    // "Mmm dd yyyy at hh:mm:ss"
    const std::string date = BUILD_DATE;
    // 11 characters of date, 4 of " at " and 8 of time make 23, so the separator starts at index
    // 11.
    EXPECT_EQ(23u, date.size()) << date;
    EXPECT_EQ(" at ", date.substr(11, 4)) << date;
}

// The log: lines of every entry with null texts spelt out, and no lines at
// all unless a private regular file of this user is there already.
TEST_F(KickerAttach, LogLines) {
    makeLog();
    int a = 0;
    void* list[] = {&a, nullptr};
    // Mixes Java and native calls, with nothing attached, so that null texts, stub lines and error
    // results all appear in one log.
    _debug_startabs(1, nullptr, "m");
    _debug_start_msg(0, 1, 2, nullptr, nullptr);
    _debug_stop(0, 3);
    _debug_run_to(0, list);
    _debug_stop_at(0, nullptr);
    _debug_resume(0, 0, 1, 5);
    _debug_detach(1);
    _debug_stop_here(1);
    // Writes no log line, so it has no counterpart in the expected list.
    _debug_attached(0);
    // "list = 0x%x": the address in lower-case hexadecimal; a null list is
    // "0x0".
    std::ostringstream listHex;
    listHex << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(list);
    const std::string listText = listHex.str();
    const std::string nullText = "0x0";
    const std::vector<std::string> expected = {
        "_debug_startabs(language = 1, className = \"(null)\", methodName = \"m\")",
        "jni_debug_startabs(className = \"(null)\", methodName = \"m\") UNSUPPORTED!",
        "_debug_startabs(1, \"(null)\", \"m\") returns",
        "_debug_start_msg(language = 0, callDepth = 1, msgType = 2, msgCP = \"(null)\", msg = \"(null)\")",
        "_debug_start_msg(0, 1, 2, (null), (null)) returns",
        "_debug_stop(language = 0, callDepth = 3)",
        "_debug_stop(0, 3) returns -1",
        std::string("_debug_run_to(language = 0, list = ") + listText + ")",
        "_debug_run_to(0) returns -3",
        std::string("_debug_stop_at(language = 0, list = ") + nullText + ")",
        "_debug_stop_at(0) returns -3",
        "_debug_resume(language = 0, callDepth = 0, initialValue = 1, returnValue = 5)",
        "_debug_resume(0, 0, 1, 5) returns",
        "_debug_detach(language = 1)",
        "jni_debug_detach() UNSUPPORTED!",
        "_debug_detach(1) returns 0",
        "_debug_stop_here(language = 1)",
        "_debug_stop_here(1) returns -9",
    };
    // Compares the whole log, so an extra line or a changed order fails as well as a wrong text.
    EXPECT_EQ(expected, lines(readFile(kLog)));
}

// Goes through a native entry, a Java stub and a full attach, since each of them opens the log and
// none may create it.
TEST_F(KickerAttach, NoLogFileIsMade) {
    _debug_stop(0, 0);
    _debug_start(1, 0);
    EXPECT_EQ(-3, _debug_attach(0, 0, nullptr));
    struct stat st;
    EXPECT_NE(0, lstat(kLog, &st));
}

// Puts something unsuitable at the log path in each case and calls two entries. They must neither
// write to it nor hang. The make functions capture nothing, so they convert to plain function
// pointers; each returns false when its case cannot be set up.
TEST_F(KickerAttach, LogFilesOfOthersGetNothing) {
    TempDir target("kicker-log");
    const std::string file = target / "log";
    struct Case {
        const char* name;
        bool (*make)(const std::string& file);
    } cases[] = {
        {"symbolic link to a private file",
         [](const std::string& f) {
             // The target alone would be acceptable as a log, being a private regular file, so the
             // link is the one reason to refuse it.
             int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             close(fd);
             return symlink(f.c_str(), kLog) == 0;
         }},
        {"group-writable file",
         [](const std::string&) {
             int fd = open(kLog, O_WRONLY | O_CREAT | O_EXCL, 0600);
             // Set with fchmod because a usual umask would strip the group's write bit from the
             // mode given to open.
             fchmod(fd, 0620);
             close(fd);
             return true;
         }},
        {"others-writable file",
         [](const std::string&) {
             int fd = open(kLog, O_WRONLY | O_CREAT | O_EXCL, 0600);
             fchmod(fd, 0602);
             close(fd);
             return true;
         }},
        {"file of another owner",
         [](const std::string&) {
             int fd = open(kLog, O_WRONLY | O_CREAT | O_EXCL, 0600);
             // Only root can give a file away. For another user the change to its own id succeeds,
             // but the second test makes the result false and the case is skipped.
             const bool owned = fchown(fd, geteuid() == 0 ? 65534 : geteuid(), -1) == 0 && geteuid() == 0;
             close(fd);
             return owned;
         }},
        {"directory", [](const std::string&) { return mkdir(kLog, 0700) == 0; }},
        {"named pipe", [](const std::string&) { return mkfifo(kLog, 0600) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeLog();
        // removeLog cannot remove a directory, so one left at the path is removed here.
        rmdir(kLog);
        unlink(file.c_str());
        if (!c.make(file)) {
            std::printf("skipped: %s (needs root)\n", c.name);
            continue;
        }
        // In the pipe case the log is opened without blocking, so with no reader the open fails at
        // once and the call does not wait.
        _debug_stop(0, 0);
        _debug_detach(0);
        struct stat st;
        // stat follows the link, so in the first case this looks at the target. A directory or
        // pipe has no size worth checking and passes by returning from the calls.
        if (stat(kLog, &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(0, st.st_size);
        }
        if (stat(file.c_str(), &st) == 0) {
            EXPECT_EQ(0, st.st_size);
        }
        rmdir(kLog);
    }
    removeLog();
}

// A set-uid program: nothing is started through its caller's PATH.
TEST_F(KickerAttach, SetUidProgramStartsNothing) {
    const char* build = std::getenv("VXR_TEST_BUILD");
    if (geteuid() != 0 || (build != nullptr && std::string(build) == "target"))
        GTEST_SKIP() << "needs root and a native program";
    // The probe runs as another user, whose loader must reach the library
    // (a set-uid program's loader takes no $ORIGIN): every folder above it
    // open to others.
    for (std::string path = KICKER_LIBRARY; path.size() > 1;) {
        // Drops the last part of the path each time: "/a/b.so" becomes "/a", then "/". The lower
        // bound of 1 keeps the leading slash, and a path of length 1 ends the loop after the root
        // has been checked.
        path = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << path << " is closed to other users: the set-uid probe cannot load the kicker library";
    }
    const std::string probe = dir_ / "probe";
    {
        // The braces close both streams before the copy is run; a file still open for writing
        // cannot be executed.
        std::ifstream in(KICKER_SECURE_PROBE, std::ios::binary);
        std::ofstream out(probe, std::ios::binary);
        out << in.rdbuf();
    }
    // The owner is changed first, because chown clears the set-uid bit. Root then runs a file
    // owned by another user, so the real and effective ids differ.
    ASSERT_EQ(0, chown(probe.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(probe.c_str(), 04755));
    FILE* out = popen(probe.c_str(), "r");
    ASSERT_NE(nullptr, out);
    char line[64] = "";
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    const int status = pclose(out);
    ASSERT_TRUE(read);
    EXPECT_EQ(0, status);
    // -2 is KICKER_NOT_STARTED. The missing record below confirms that the script on PATH was not
    // run.
    EXPECT_STREQ("-2\n", line);
    EXPECT_NE(0, access(record().c_str(), F_OK));
}
