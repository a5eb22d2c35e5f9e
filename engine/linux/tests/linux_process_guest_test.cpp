// Real debuggees in the PowerPC test machine, 32- and 64-bit, under the
// engine's tracing thread, operating system, processes and threads: attach
// to a program of three threads, a breakpoint at a function (its code
// address as the program itself computes it), the trap word in raw memory
// and the original through read, a single step, a signal with a handler
// that stops and then reaches the handler, and the ends: run to exit,
// detach, terminate. Every engine call runs on the dispatcher thread.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_thread.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "engine/linux/tests/linux_guest_session.h"

namespace {

using linux_guest::Handler;
using linux_guest::Observed;
using linux_guest::onDispatcher;

const std::string kData = "/opt/vxr-tests/data/";

std::set<int> tasksOf(pid_t pid) {
    std::set<int> tids;
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') tids.insert(std::atoi(entry->d_name));
        closedir(dir);
    }
    return tids;
}

// The debuggee, started by the test with its report pipe on descriptor 3.
struct Child {
    pid_t pid = -1;
    int report = -1;
    unsigned long long work = 0;
    unsigned firstWord = 0;

    bool start(const std::string& program, const char* wait) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // The engine's threads block signals; the program starts with none blocked.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            dup2(fds[1], 3);
            execl(program.c_str(), program.c_str(), wait, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        report = fds[0];
        const std::string first = line();
        return std::sscanf(first.c_str(), "work %llx %x", &work, &firstWord) == 2;
    }
    std::string line() {
        std::string text;
        char c = 0;
        while (read(report, &c, 1) == 1 && c != '\n') text += c;
        return text;
    }
    bool threadsReady() {
        for (int i = 0; i < 500; ++i) {
            if (tasksOf(pid).size() == 3) return true;
            usleep(10000);
        }
        return false;
    }
    ~Child() {
        if (report >= 0) close(report);
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

class LinuxProcessGuest : public ::testing::TestWithParam<const char*> {
protected:
    std::string program() const { return kData + GetParam(); }

    // Attaches and waits for the load and the first stop.
    LINUX_Process* attach(Child& child) {
        EXPECT_TRUE(child.threadsReady());
        onDispatcher([&] {
            LINUX_OperatingSystem::linuxInstance().attach(handler, child.pid, EncodedString(), EncodedString(), 1,
                                                         nullptr);
        });
        EXPECT_TRUE(seen.waitFor([&] { return seen.loaded == 1 || !seen.failure.empty(); })) << "no attach";
        EXPECT_EQ(seen.failure, "");
        EXPECT_TRUE(seen.waitFor([&] { return seen.stops >= 1; })) << "no stop after the attach";
        return static_cast<LINUX_Process*>(seen.process);
    }
    // Lets the process run and waits for its next stop (or its end).
    bool runToStop(LINUX_Process* process) {
        int before = 0;
        {
            std::lock_guard<std::mutex> hold(seen.lock);
            before = seen.stops;
        }
        onDispatcher([&] { process->go(); });
        return seen.waitFor([&] { return seen.stops > before || seen.removed >= 0 || seen.completed; }) &&
               seen.removed < 0 && !seen.completed;
    }
    unsigned long long iar(LINUX_Process* process) {
        unsigned long long value = 0;
        onDispatcher([&] { value = static_cast<LINUX_Thread*>(process->firstThread())->current_address().value(); });
        return value;
    }

    Observed seen;
    Handler handler{seen};
};

// Error traces on the test's standard error.
const int kTraceSet = setenv("VXR_DBG_TRACE", "stderr,ERROR", 0);

TEST_P(LinuxProcessGuest, AttachBreakpointStepSignalAndExit) {
    Child child;
    ASSERT_TRUE(child.start(program(), "3"));
    LINUX_Process* process = attach(child);
    ASSERT_NE(process, nullptr);

    // Every task of /proc/<pid>/task, each stopped.
    std::set<int> threads;
    onDispatcher([&] {
        for (DSL_Thread* thread : process->threads()) threads.insert(static_cast<LINUX_Thread*>(thread)->threadId());
    });
    EXPECT_EQ(threads, tasksOf(child.pid));
    EXPECT_EQ(threads.size(), 3u);

    // The breakpoint at work, where the module places it and where the
    // program says its code is.
    unsigned long long found = 0;
    User_Trap* trap = nullptr;
    onDispatcher([&] {
        for (DSL_Loaded_Module* module : process->address_space().modules()) {
            List<DSL_Absolute_Location*> at;
            if (static_cast<LINUX_Loaded_Module*>(module)->find_function_locations(
                    EncodedString("work", EncodedString::kUTF8), at) != 0)
                found = at[0]->address().value();
            for (DSL_Absolute_Location* location : at) delete location;
        }
        trap = process->address_space().set_trap(Unsigned_Bits(found), nullptr);
    });
    EXPECT_EQ(found, child.work);
    ASSERT_NE(trap, nullptr);

    // Raw memory holds the trap word; read shows the program's own word.
    unsigned raw = 0;
    unsigned seenWord = 0;
    onDispatcher([&] {
        Byte_String bytes;
        if (process->linux_space().system_read(bytes, Unsigned_Bits(found), 4) == 4)
            raw = target_bytes::readU32(bytes.data());
        Byte_String shown;
        if (process->address_space().read(shown, Unsigned_Bits(found), 4) == 4)
            seenWord = target_bytes::readU32(shown.data());
    });
    EXPECT_EQ(raw, 0x7C918808u);
    EXPECT_EQ(seenWord, child.firstWord);

    ASSERT_TRUE(runToStop(process));
    EXPECT_EQ(iar(process), child.work);

    // One instruction on.
    int before = seen.stops;
    onDispatcher([&] { process->firstThread()->step_instruction(); });
    ASSERT_TRUE(seen.waitFor([&] { return seen.stops > before; }));
    EXPECT_EQ(iar(process), child.work + 4);

    // SIGUSR1 with a handler stops, then reaches the handler.
    onDispatcher([&] {
        process->address_space().remove_trap(trap);
        Signal* usr1 = LINUX_OperatingSystem::linuxInstance().findSignal(SIGUSR1, LINUX_OperatingSystem::kUserHandler);
        if (usr1 != nullptr) process->set_special_trap_state(*usr1, 5);
    });
    ASSERT_TRUE(runToStop(process)) << "no stop at SIGUSR1";
    EXPECT_FALSE(runToStop(process));
    EXPECT_EQ(child.line(), "done 5 10");
    ASSERT_TRUE(seen.waitFor([&] { return seen.completed; })) << "no end";
    // As the session model does: the ended process is removed.
    onDispatcher([&] { process->process_completed(); });
    EXPECT_EQ(seen.removed, DSL_Process_Event_Handler::kEnded);
}

TEST_P(LinuxProcessGuest, DetachLetsTheProgramEnd) {
    Child child;
    ASSERT_TRUE(child.start(program(), "2"));
    LINUX_Process* process = attach(child);
    ASSERT_NE(process, nullptr);
    onDispatcher([&] { process->detach(); });
    EXPECT_TRUE(seen.waitFor([&] { return seen.removed >= 0; }));
    EXPECT_EQ(seen.removed, DSL_Process_Event_Handler::kDetached);
    EXPECT_EQ(child.line(), "done 5 10");
}

TEST_P(LinuxProcessGuest, TerminateKillsEveryTask) {
    Child child;
    ASSERT_TRUE(child.start(program(), "9"));
    LINUX_Process* process = attach(child);
    ASSERT_NE(process, nullptr);
    onDispatcher([&] { process->terminate(); });
    EXPECT_TRUE(seen.waitFor([&] { return seen.removed >= 0; }));
    EXPECT_EQ(seen.removed, DSL_Process_Event_Handler::kTerminated);
    EXPECT_EQ(child.line(), "");  // the pipe ends without a report
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxProcessGuest, ::testing::Values("linux_threads32", "linux_threads64"));

}  // namespace
