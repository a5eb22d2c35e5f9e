// The tracing thread with real child processes: statuses collected by the
// SIGCHLD handler reach the dispatcher in order, inline requests wait for
// their own pid only, the gate refuses what it does not know, and the
// liveness poller reports a vanished thread once, behind the status the
// handler already reaped.
#include "engine/linux/linux_ptrace.h"

#include <fcntl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <chrono>

#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_thread_sitter.h"
#include "engine/linux/tests/linux_test_doubles.h"
#include "engine/linux/tests/linux_test_support.h"
#include "foundation/std_exception.h"

using namespace linux_test;

namespace {

// Asks for the trace before the instance, the same order the first test uses, so that the tracing
// thread is already made when a test starts its children.
LINUX_Ptrace& tracing() {
    trace();
    return LINUX_Ptrace::instance();
}

// The pipe descriptors the program holds.
std::vector<int> pipeDescriptors() {
    std::vector<int> found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return found;
    // The entries "." and ".." are directories, so readlink fails on them and they are skipped.
    // The descriptor opendir itself holds links to a directory and does not match either.
    while (const struct dirent* entry = readdir(fds)) {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        // readlink writes no terminating zero. The cleared buffer and the length of one less than
        // its size leave one behind the target.
        char target[256] = {};
        if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
        // rfind with position 0 can match at the start only, so this is a prefix test; a pipe's
        // link reads like "pipe:[1234]".
        if (std::string(target).rfind("pipe:", 0) == 0) found.push_back(std::atoi(entry->d_name));
    }
    closedir(fds);
    return found;
}

}  // namespace

// First: the tracing thread is made here.
TEST(LinuxPtrace, NoPipeOfTheTracingThreadReachesAStartedProgram) {
    // Whatever descriptors the trace opens belong to the list taken before. Had an earlier test
    // already made the instance, its pipe would be in that list too and the count below would be
    // 0.
    trace();
    const std::vector<int> before = pipeDescriptors();
    LINUX_Ptrace::instance();
    int made = 0;
    for (int fd : pipeDescriptors()) {
        if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
        ++made;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // One pipe has two descriptors, its read end and its write end. The exact count also keeps the
    // loop from passing without having checked anything.
    EXPECT_EQ(made, 2);
}

TEST(LinuxPtrace, ChildrenThatStopOrEndAtOnceAreAllDelivered) {
    LINUX_TEST_NEEDS_TRACING();
    tracing();
    struct Case {
        const char* what;
        int (*body)();
        int status;
    };
    // These are raw wait statuses. A low byte of 0x7f means stopped, with the signal above it:
    // 0x13 is 19, SIGSTOP. An exit code sits in the second byte, so 3 gives 0x300. A killing
    // signal stands alone in the low bits, so SIGKILL gives 0x9.
    const Case cases[] = {
        {"stop", [] { raise(SIGSTOP); return 0; }, 0x137f},
        {"exit 3", [] { return 3; }, 0x300},
        {"killed", [] { raise(SIGKILL); return 0; }, 0x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two children change state close together because pending SIGCHLDs are not counted: one
        // signal can stand for both, and each status must still arrive.
        Child first(c.body);
        Child second(c.body);
        first.release();
        second.release();
        EXPECT_TRUE(processed(first.pid(), c.status));
        EXPECT_TRUE(processed(second.pid(), c.status));
        // Statuses of one pid keep their order: the stop, then the end.
        if (c.status == 0x137f) {
            // SIGKILL ends a process even while it is stopped, so no continue is needed first.
            kill(first.pid(), SIGKILL);
            EXPECT_TRUE(processed(first.pid(), 0x9));
        }
    }
}

TEST(LinuxPtrace, AnotherPidsStatusDuringAnInlineWaitGoesToTheDispatcher) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& api = LINUX_DebugApi::instance();
    tracing();
    Child traced([] {
        for (;;) {
            usleep(300000);
            raise(SIGUSR2);  // SIGUSR1 is blocked in the engine's threads
        }
        return 0;
    });
    Child other([] {
        usleep(50000);
        raise(SIGSTOP);
        return 0;
    });
    traced.release();
    int status = 0;
    ASSERT_EQ(api.attachAndWait(traced.pid(), status), traced.pid());
    EXPECT_EQ(status, 0x137f);
    // Released only after the attach is complete, so that its stop some 50 ms later falls into the
    // inline wait for the traced child.
    other.release();
    const auto before = std::chrono::steady_clock::now();
    status = 0;
    ASSERT_EQ(api.contAndWait(traced.pid(), status, 0), traced.pid());
    // 0xc is 12, SIGUSR2, above the stop marker 0x7f. Had the wait taken the other child's status,
    // this would be 0x137f.
    EXPECT_EQ(status, 0xc7f) << "the traced child's own SIGUSR2 stop";
    // The bound lies above the other child's 50 ms and well below the 300 ms sleep, part of which
    // may have passed before the continue.
    EXPECT_GT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_TRUE(processed(other.pid(), 0x137f));
    const std::string text = trace().text();
    EXPECT_NE(text.find("Inline debug event 0xc7f on pid " + std::to_string(traced.pid())), std::string::npos);
    EXPECT_NE(text.find("Queuing debug event 0x137f on pid " + std::to_string(other.pid())), std::string::npos);
    EXPECT_NE(text.find("Waiting for process " + std::to_string(traced.pid()) + "."), std::string::npos);
    EXPECT_NE(text.find("Status for process " + std::to_string(traced.pid()) + " = c7f"), std::string::npos);
}

TEST(LinuxPtrace, AFailedInlineRequestReturnsAtOnceAndThePidsNextStatusStillArrives) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& api = LINUX_DebugApi::instance();
    tracing();
    struct Case {
        const char* what;
        int (LINUX_DebugApi::*request)(pid_t, int&, int);
    };
    const Case cases[] = {
        {"continue", &LINUX_DebugApi::contAndWait},
        {"single step", &LINUX_DebugApi::singleStepAndWait},
        {"system call", &LINUX_DebugApi::syscallAndWait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not traced by this program: the kernel refuses.
        Child child([] {
            usleep(100000);
            raise(SIGSTOP);
            return 0;
        });
        // An arbitrary value that shows below that a failed request leaves the caller's status
        // untouched.
        int status = 12345;
        const auto before = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_EQ((api.*c.request)(child.pid(), status, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
        EXPECT_EQ(status, 12345);
        // The pid must not stay marked as waited for after the failure, or this stop would be held
        // for an inline caller that has already returned.
        child.release();
        EXPECT_TRUE(processed(child.pid(), 0x137f)) << "the status of the failed request's pid is an ordinary event";
    }
    int status = 0;
    // This number is above the highest pid Linux hands out, so the attach fails for want of a
    // process.
    EXPECT_EQ(api.attachAndWait(0x3FFFFFFF, status), -1);
}

TEST(LinuxPtrace, TheGateRefusesEveryRequestItDoesNotKnow) {
    LINUX_TEST_NEEDS_TRACING();
    tracing();
    const int pid = getpid();
    for (int request : {3, 0, 4, 6, 12, 144, 145, 147, 0x4200}) {
        SCOPED_TRACE(request);
        errno = 0;
        // The refusal is told apart from a kernel answer by errno: EIO, the 5 in the traced line,
        // comes from the gate, while the missing pid below gives ESRCH, 3.
        EXPECT_EQ(LINUX_Ptrace::Request(request, pid, 0x10, 0x20).perform(), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_STREQ(requestName(request), "Unknown");
        EXPECT_TRUE(traced("ptrace request " + std::to_string(request) + "(Unknown) for process " +
                           std::to_string(pid) + ". Addr = 0x10; data = 0x20; Returned rc = -1, errno = 5"));
    }
    struct Known {
        int request;
        const char* name;
    };
    const Known known[] = {{7, "PTRACE_CONT"},       {8, "PTRACE_KILL"},       {9, "PTRACE_SINGLESTEP"},
                           {16, "PTRACE_ATTACH"},    {17, "PTRACE_DETACH"},    {18, "PTRACE_GETVRREGS"},
                           {19, "PTRACE_SETVRREGS"}, {24, "PTRACE_SYSCALL"}};
    for (const Known& k : known) {
        EXPECT_STREQ(requestName(k.request), k.name);
        EXPECT_TRUE(LINUX_Ptrace::admitted(k.request));
    }
    // An admitted request reaches the kernel, which answers for a pid that
    // does not exist.
    errno = 0;
    EXPECT_EQ(LINUX_Ptrace::Request(7, 0x3FFFFFFF, 0, 0).perform(), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(traced("ptrace request 7(PTRACE_CONT) for process 1073741823. Addr = 0x0; data = 0x0; "
                       "Returned rc = -1, errno = 3"));
}

TEST(LinuxPtrace, AVanishedWatchedThreadIsReportedOnce) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& api = LINUX_DebugApi::instance();
    tracing();
    LINUX_ThreadSitter* sitter = new LINUX_ThreadSitter(api, 20);  // owned by its thread once started
    Child ending([] {
        pause();
        return 0;
    });
    Child staying([] {
        pause();
        return 0;
    });
    sitter->add(ending.pid());
    // Adding a pid again does not watch it twice: three calls leave two watched.
    sitter->add(ending.pid());
    sitter->add(staying.pid());
    EXPECT_EQ(sitter->watched(), 2u);
    kill(ending.pid(), SIGKILL);
    const std::string line = "Debuggee thread termination event for pid " + std::to_string(ending.pid()) +
                             " being enqueued to dispatcher.  1 threads reamining.";
    EXPECT_TRUE(traced(line));
    // The poller's report carries status 0, which keeps it distinct from the 0x9 of the kill.
    EXPECT_TRUE(processed(ending.pid(), 0));
    // 200 ms is about ten polling periods of 20 ms, enough for a second report to show up if the
    // pid were still watched.
    usleep(200000);
    EXPECT_EQ(countOf(trace().text(), line), 1u);
    EXPECT_EQ(sitter->watched(), 1u);
    // From here on the sitter is not touched again, as it belongs to its thread.
    kill(staying.pid(), SIGKILL);
    EXPECT_TRUE(traced("Debuggee thread termination event for pid " + std::to_string(staying.pid()) +
                       " being enqueued to dispatcher.  0 threads reamining."));

    // The period is given in milliseconds and kept in microseconds: 500 becomes 500000, and 0
    // selects one second. No pid is added to these two, so they can live on the stack.
    LINUX_ThreadSitter idle(api, 0);
    EXPECT_EQ(idle.periodUs(), 1000000u);
    EXPECT_EQ(LINUX_ThreadSitter(api, 500).periodUs(), 500000u);
}

// A watched task that ends is gone once the handler reaped its status: the
// poller's end report comes behind that status, which keeps the exit code.
TEST(LinuxPtrace, AVanishedThreadIsReportedBehindItsReapedStatus) {
    LINUX_TEST_NEEDS_TRACING();
    LINUX_DebugApi& api = LINUX_DebugApi::instance();
    tracing();
    // One hour in milliseconds, so the sitter's own polling does not come into the test and the
    // call below decides the moment.
    LINUX_ThreadSitter* sitter = new LINUX_ThreadSitter(api, 3600000);  // polled here only
    Child ending([] { return 7; });
    sitter->add(ending.pid());
    ending.release();
    // An ended child keeps its pid until it is reaped, so the poll must wait for this to find the
    // thread missing.
    ASSERT_TRUE(gone(ending.pid()));
    sitter->poll();
    ASSERT_TRUE(processed(ending.pid(), 0));
    ASSERT_TRUE(processed(ending.pid(), 0x700));
    const std::string text = trace().text();
    const std::string tail = " for pid " + std::to_string(ending.pid()) + "; status = ";
    // Events are made in the order they are posted.
    EXPECT_LT(text.find(tail + "0x700\n"), text.find(tail + "0x0\n"));
}

TEST(LinuxPtrace, HandlingBlocksSigchldAndRestoresTheMaskAlsoOnAnException) {
    tracing();
    // Serves as a key for registering and forgetting the pid; this test does not dereference it.
    LINUX_Process* const token = reinterpret_cast<LINUX_Process*>(0x1000);
    struct Case {
        const char* what;
        bool throws;
    };
    for (const Case c : {Case{"returns", false}, Case{"throws", true}}) {
        SCOPED_TRACE(c.what);
        // Both flags start at the value that fails, so a route or a check that did not run cannot
        // pass.
        bool blockedInside = false;
        bool blockedAfter = true;
        bool thrown = false;
        // The route hook captures nothing and reaches these through static storage. They are
        // assigned anew in each round, since a static is initialised only once.
        static bool throwing;
        static bool* seen;
        throwing = c.throws;
        seen = &blockedInside;
        onRoute = [](const Routed&) {
            sigset_t mask;
            // With a null new set the call changes nothing and only reads the mask.
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            *seen = sigismember(&mask, SIGCHLD) == 1;
            if (throwing) throw StdException(__FILE__, __LINE__, "from the process");
        };
        // The signal mask belongs to a thread, so the event is handled and the mask read
        // afterwards on the same one.
        onDispatcher([&] {
            LINUX_OperatingSystem::linuxInstance().registerPid(token, 777, nullptr);
            try {
                LINUX_DSLEvent event(777, 0x57f);
                event.handle_it();
            } catch (const StdException&) {
                thrown = true;
            }
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            blockedAfter = sigismember(&mask, SIGCHLD) == 1;
            LINUX_OperatingSystem::linuxInstance().forgetProcess(token);
        });
        // The hook writes through a pointer to this round's local flag and must not outlive it.
        onRoute = nullptr;
        EXPECT_TRUE(blockedInside);
        EXPECT_FALSE(blockedAfter);
        EXPECT_EQ(thrown, c.throws);
    }
}


TEST(LinuxPtrace, TheSignalHandlerKeepsTheInterruptedCodesErrno) {
    tracing();
    struct Case {
        const char* what;
        bool child;
    };
    for (const Case c : {Case{"no child waiting", false}, Case{"a child's end collected", true}}) {
        SCOPED_TRACE(c.what);
        pid_t pid = 0;
        if (c.child) {
            // Its end may be collected here or by the signal's own run.
            pid = fork();
            // _exit leaves without running the test program's exit handlers or flushing its copied
            // output buffers a second time.
            if (pid == 0) _exit(5);
            usleep(50000);
        }
        // EDOM is a value the handler's system calls do not set themselves, so finding it
        // afterwards shows that errno was put back.
        errno = EDOM;
        LINUX_Ptrace::sigchldHandler(SIGCHLD);
        EXPECT_EQ(errno, EDOM);
        if (c.child) {
            // Whichever run reaped the child, its exit code 5, as 0x500, must still reach the
            // dispatcher.
            EXPECT_TRUE(processed(pid, 0x500));
        }
    }
}
