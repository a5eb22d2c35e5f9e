#include "foundation/fatal_error.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "foundation/trace.h"

// Each case runs in a child process whose trace goes to standard error, so
// that the report can be matched; the parent never makes the process trace.
namespace {

// The settings are first used here, in the child, so they read the variable.
void traceToStderr() {
    setenv("VXR_DBG_TRACE", "stderr", 1);
    TraceImplementation::instance(nullptr);
    // Opens the trace and writes its header now, as a program does at its start.
    traceInfo(__FILE__, __LINE__, "%s", "child started");
}

// A page that faults on any access.
volatile char* guardPage() {
    void* p = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<volatile char*>(p);
}

std::string hex(const volatile void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// User-mode emulation reports a mapping error for a page without access.
std::string accessErrorCode() {
    const char* build = std::getenv("VXR_TEST_BUILD");
    return build != nullptr && std::string(build) == "target" ? "-?[0-9]+" : std::to_string(SEGV_ACCERR);
}

// The time and thread id that begin every line.
#define STAMP "[0-9]+\\.[0-9]{6} \\(-?[0-9]+\\): "
const char kCallTrace[] = STAMP "\\*\\*ERROR: void dumpModulesAndChain\\([0-9]+\\): ---- Callback trace ----\n"
                          ".*"
                          "\\*\\*ERROR: void dumpModulesAndChain\\([0-9]+\\): ---- End callback trace ----\n$";

TEST(FatalErrorDeathTest, ASegmentationFaultIsReportedWithACallTraceAndExits99) {
    GTEST_FLAG_SET(death_test_style, "fast");
    volatile char* page = guardPage();
    ASSERT_NE(page, nullptr);
    const std::string expected = std::string("\\*\\*ERROR: void CUL_SignalHandler\\([0-9]+\\): "
                                             "Recieved signal SIGSEGV\\(11\\)\n at location 0x") +
                                 hex(page) + ", code=" + accessErrorCode() + "\\.\n" + kCallTrace;
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            page[0] = 1;
        },
        ::testing::ExitedWithCode(99), expected);
}

// With the trace off, standard error still names the program and the
// signal (and nothing else), and the exit status is 99.
TEST(FatalErrorDeathTest, WithTheTraceOffAFatalSignalIsNamedOnStandardError) {
    GTEST_FLAG_SET(death_test_style, "fast");
    volatile char* page = guardPage();
    ASSERT_NE(page, nullptr);
    const std::string expected = std::string("^") + program_invocation_short_name +
                                 ": Recieved signal SIGSEGV\\(11\\)\n at location 0x" + hex(page) +
                                 ", code=" + accessErrorCode() + "\\.\n$";
    EXPECT_EXIT(
        {
            registerErrorHandlers();
            page[0] = 1;
        },
        ::testing::ExitedWithCode(99), expected);
}

TEST(FatalErrorDeathTest, SentSignalsAreNamedFromTheTable) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        int signal;
        const char* name;
    } rows[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGUSR2, "SIGUSR2"},
        {SIGABRT, "SIGABRT"}, {SIGPIPE, "Unknown Signal"}, {SIGALRM, "Unknown Signal"},
    };
    for (const auto& row : rows) {
        const std::string expected = std::string("Recieved signal ") + row.name + "\\(" +
                                     std::to_string(row.signal) + "\\)\n at location 0x[0-9a-f]+, code=" +
                                     std::to_string(SI_USER) + "\\.\n" + kCallTrace;
        EXPECT_EXIT(
            {
                traceToStderr();
                registerErrorHandlers();
                kill(getpid(), row.signal);
                pause();
            },
            ::testing::ExitedWithCode(99), expected)
            << row.name;
    }
}

TEST(FatalErrorDeathTest, TerminateExits1WithTheFatalText) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string expected =
        std::string("\\*\\*ERROR: void CUL_terminate\\([0-9]+\\): \\*\\*\\* FATAL DEBUGGER ERROR: "
                    "C\\+\\+ terminate\\(\\) called\n") +
        kCallTrace;
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            std::terminate();
        },
        ::testing::ExitedWithCode(1), expected);
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            // An exception that leaves a thread's body.
            std::thread([] { throw 5; }).join();
        },
        ::testing::ExitedWithCode(1), "terminate\\(\\) called\n");
    EXPECT_EXIT(
        {
            registerErrorHandlers();
            std::terminate();
        },
        ::testing::ExitedWithCode(1), "^$");
}

TEST(FatalErrorDeathTest, AnExhaustedHeapExits1WithTheFatalText) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string expected =
        std::string("\\*\\*ERROR: void newHandler\\([0-9]+\\): \\*\\*\\* FATAL DEBUGGER ERROR: Out of memory\n"
                    // the same text on standard output, here sent to standard error
                    "\\*\\*\\* FATAL DEBUGGER ERROR: Out of memory\n\n") +
        kCallTrace;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            traceToStderr();
            registerErrorHandlers();
            std::get_new_handler()();
        },
        ::testing::ExitedWithCode(1), expected);
}

TEST(FatalErrorDeathTest, AFailedAllocationReachesTheNewHandler) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process itself";
#else
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            volatile size_t huge = static_cast<size_t>(-1) - 65536;
            void* volatile p = ::operator new(huge);
            (void)p;
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "FATAL DEBUGGER ERROR: Out of memory\n");
#endif
}

TEST(FatalError, SignalsThatKeepTheirActionsNeverReachTheHandler) {
    registerErrorHandlers();
    for (int s = 1; s <= 31; ++s) {
        struct sigaction current {};
        ASSERT_EQ(sigaction(s, nullptr, &current), 0) << s;
        const bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == CUL_SignalHandler;
        const bool kept = s == SIGKILL || s == SIGUSR1 || s == SIGCHLD || s == SIGCONT || s == SIGSTOP;
        EXPECT_EQ(ours, !kept) << "signal " << s;
        if (ours) {
            // Reset to the default at the first delivery, so that a second
            // fault during the report ends the process.
            EXPECT_TRUE(current.sa_flags & SA_RESETHAND) << s;
            for (int other = 1; other <= 31; ++other) EXPECT_FALSE(sigismember(&current.sa_mask, other)) << s;
        }
    }
    EXPECT_EQ(std::get_terminate(), &CUL_terminate);
    EXPECT_EQ(std::get_new_handler(), &newHandler);
}

TEST(FatalError, SigUsr1IsBlockedInEveryThreadThatRegisters) {
    // Installed before main: the main thread has it blocked already.
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_TRUE(sigismember(&mask, SIGUSR1));

    int usr1 = -1, hup = -1;
    std::thread([&] {
        sigset_t change;
        sigemptyset(&change);
        sigaddset(&change, SIGUSR1);
        pthread_sigmask(SIG_UNBLOCK, &change, nullptr);
        sigemptyset(&change);
        sigaddset(&change, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &change, nullptr);
        registerErrorHandlers();
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        usr1 = sigismember(&now, SIGUSR1);
        hup = sigismember(&now, SIGHUP);  // added to the mask; nothing removed
    }).join();
    EXPECT_EQ(usr1, 1);
    EXPECT_EQ(hup, 1);
}

TEST(FatalError, SignalOccurredCarriesTheNumberAndTheName) {
    const struct {
        int signal;
        const char* name;
    } rows[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},   {SIGTERM, "SIGTERM"},
        {SIGABRT, "SIGABRT"}, {SIGINT, "SIGINT"},   {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
        {SIGTRAP, "SIGTRAP"}, {SIGHUP, "SIGHUP"},   {SIGBUS, "SIGBUS"},   {SIGPIPE, "Unknown Signal"},
        {SIGCHLD, "Unknown Signal"}, {0, "Unknown Signal"}, {64, "Unknown Signal"},
    };
    for (const auto& row : rows) {
        const SignalOccurred s(row.signal);
        const SignalOccurred copy(s);
        EXPECT_EQ(copy.whichSignal(), row.signal);
        EXPECT_STREQ(copy.signalName(), row.name);
    }
}


void touchPage(void* page) { static_cast<volatile char*>(page)[0] = 1; }
void raiseSignal(void* number) { raise(*static_cast<int*>(number)); }
void guardedTouch(void* page) {
    int signal = 0;
    const bool returned = runWithFaultGuard(touchPage, page, signal);
    static_cast<volatile char*>(page)[1] = returned ? 0 : 1;  // faults again: the outer guard
}

// A guarded fault comes back to the guard, the handler is armed again for
// the next one, and nesting restores the outer guard.
TEST(FatalErrorDeathTest, AGuardedFaultReturnsAndTheHandlerStaysArmed) {
    GTEST_FLAG_SET(death_test_style, "fast");
    volatile char* page = guardPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            void* p = const_cast<char*>(page);
            for (int round = 0; round < 3; ++round) {
                int signal = 0;
                if (runWithFaultGuard(touchPage, p, signal) || signal != SIGSEGV) _exit(10 + round);
            }
            for (int s : {SIGBUS, SIGILL, SIGFPE}) {
                int signal = 0;
                if (runWithFaultGuard(raiseSignal, &s, signal) || signal != s) _exit(20);
            }
            int signal = 0;
            if (runWithFaultGuard(guardedTouch, p, signal) || signal != SIGSEGV) _exit(30);
            int nothing = 0;
            if (!runWithFaultGuard([](void*) {}, nullptr, nothing) || nothing != 0) _exit(40);
            // An exception out of the guarded call takes the guard off too.
            try {
                runWithFaultGuard([](void*) { throw 1; }, nullptr, nothing);
            } catch (int) {
            }
            // Unguarded again: the fault ends the process.
            page[0] = 1;
        },
        ::testing::ExitedWithCode(99), "Recieved signal SIGSEGV");
}

// Other fatal signals and faults on another thread still end the process.
TEST(FatalErrorDeathTest, AGuardLetsOtherSignalsAndOtherThreadsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            int s = SIGTERM;
            int signal = 0;
            runWithFaultGuard(raiseSignal, &s, signal);
            _exit(1);
        },
        ::testing::ExitedWithCode(99), "Recieved signal SIGTERM");
    volatile char* page = guardPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EXIT(
        {
            traceToStderr();
            registerErrorHandlers();
            int signal = 0;
            runWithFaultGuard(
                [](void* p) { std::thread([p] { touchPage(p); }).join(); }, const_cast<char*>(page), signal);
            _exit(1);
        },
        ::testing::ExitedWithCode(99), "Recieved signal SIGSEGV");
}

}  // namespace
