// The whole start in the PowerPC test machine: the engine's side of the
// queue (made from this program's own file), the installed vxrstarter, and
// 32- and 64-bit debuggees taken under process tracing, continued with the
// start signal and stopped after their exec.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/shell_message.h"
#include "engine/linux/unix_debuggee_loader.h"
#include "engine/linux/unix_shell_msg_queue.h"

namespace {

const char kStarter[] = "/opt/vxr/bin/vxrstarter";
const char kData[] = "/opt/vxr-tests/data/";

std::string selfPath() {
    char path[PATH_MAX] = {};
    return realpath("/proc/self/exe", path) != nullptr ? path : "";
}

std::string exeOf(pid_t pid) {
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// The next message, waiting up to the time.
std::unique_ptr<ShellMessage> next(int queue, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ShellMessage* m = ShellMessage::receive(queue, MSG_NOERROR | IPC_NOWAIT)) return std::unique_ptr<ShellMessage>(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

TEST(StarterInTheTestMachine, DebuggeeStopsAfterItsExecAtTheStartSignal) {
    for (const char* name : {"starter_debuggee32", "starter_debuggee64"}) {
        SCOPED_TRACE(name);
        const std::string program = std::string(kData) + name;
        UNIX_ShellMsgQueue queue(selfPath().c_str(), 0);
        const std::string key = "-KEY=" + std::to_string(queue.key());
        const std::string engine = "-DEBUGGER_PID=" + std::to_string(getpid());
        const pid_t starter = fork();
        ASSERT_GE(starter, 0);
        if (starter == 0) {
            setenv("VXR_DBG_TRACE", "stderr,DSL", 1);
            execl(kStarter, kStarter, "-FLAGS=0", key.c_str(), engine.c_str(), "--", program.c_str(), "-KEY=1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::unique_ptr<ShellMessage> kind = next(queue.queueId(), 30);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->type(), ShellMessage::kShellKind);
        EXPECT_EQ(kind->shellKind(), ShellMessage::NO_PGM);
        std::unique_ptr<ShellMessage> report = next(queue.queueId(), 30);
        ASSERT_NE(report, nullptr);
        ASSERT_EQ(report->type(), ShellMessage::kDebuggeePid);
        const pid_t debuggee = report->pid();
        ASSERT_GT(debuggee, 0);
        EXPECT_EQ(exeOf(debuggee), kStarter) << "not yet executed";

        // As the engine takes it: attach, continue with the start signal,
        // stop at the trap of the exec.
        ASSERT_EQ(ptrace(PTRACE_ATTACH, debuggee, nullptr, nullptr), 0) << errno;
        int status = 0;
        ASSERT_EQ(waitpid(debuggee, &status, __WALL), debuggee);
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(WSTOPSIG(status), SIGSTOP);
        ASSERT_EQ(ptrace(PTRACE_CONT, debuggee, nullptr, reinterpret_cast<void*>(SIGFPE)), 0);
        ASSERT_EQ(waitpid(debuggee, &status, __WALL), debuggee);
        ASSERT_TRUE(WIFSTOPPED(status)) << std::hex << status;
        EXPECT_EQ(WSTOPSIG(status), SIGTRAP);
        EXPECT_EQ(exeOf(debuggee), program);

        ASSERT_EQ(ptrace(PTRACE_CONT, debuggee, nullptr, nullptr), 0);
        ASSERT_EQ(waitpid(debuggee, &status, __WALL), debuggee);
        ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
        EXPECT_EQ(WEXITSTATUS(status), 7) << "argument and environment as the starter passes them";

        EXPECT_EQ(waitpid(starter, &status, WNOHANG), 0) << "the starter lives while the engine does";
        kill(starter, SIGKILL);
        waitpid(starter, &status, 0);
    }
}

// As the engine takes a reported debuggee: attach, continue with the start
// signal, stop at the trap of the exec, run to the end (exit code 7 when
// the starter passed argument and environment on as it should).
void takeOver(pid_t debuggee, const std::string& program) {
    ASSERT_EQ(ptrace(PTRACE_ATTACH, debuggee, nullptr, nullptr), 0) << errno;
    int status = 0;
    ASSERT_EQ(waitpid(debuggee, &status, __WALL), debuggee);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGSTOP);
    ASSERT_EQ(ptrace(PTRACE_CONT, debuggee, nullptr, reinterpret_cast<void*>(SIGFPE)), 0);
    ASSERT_EQ(waitpid(debuggee, &status, __WALL), debuggee);
    ASSERT_TRUE(WIFSTOPPED(status)) << std::hex << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTRAP);
    EXPECT_EQ(exeOf(debuggee), program);
    ASSERT_EQ(ptrace(PTRACE_CONT, debuggee, nullptr, nullptr), 0);
    ASSERT_EQ(waitpid(debuggee, &status, __WALL), debuggee);
    ASSERT_TRUE(WIFEXITED(status)) << std::hex << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(StarterInTheTestMachine, LoaderStartsTheStarterOfItsInstallation) {
    // This program runs from /opt/vxr-tests/bin, where the starter lies too.
    const UNIX_DebuggeeLoader loader("xterm /usr/bin/xterm /usr/X11R6/bin/xterm");
    for (const char* name : {"starter_debuggee32", "starter_debuggee64"}) {
        SCOPED_TRACE(name);
        const std::string program = std::string(kData) + name;
        pid_t debuggee = 0;
        pid_t shell = 0;
        EncodedString insert;
        const auto status =
            loader.loadDebuggee(FileName(EncodedString(program.c_str(), EncodedString::kUTF8)),
                                EncodedString("-KEY=1", EncodedString::kUTF8), debuggee, shell, insert, nullptr,
                                nullptr, 2, nullptr);
        ASSERT_EQ(status, UNIX_DebuggeeLoader::kLoaded);
        EXPECT_EQ(exeOf(shell), "/opt/vxr-tests/bin/vxrstarter");
        takeOver(debuggee, program);
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
    }
}

}  // namespace
