// Helpers of the Linux process-control tests: the trace file they read,
// waits for trace lines, running code on the dispatcher thread, and child
// processes that are released through a pipe.
#ifndef ENGINE_LINUX_TESTS_LINUX_TEST_SUPPORT_H
#define ENGINE_LINUX_TESTS_LINUX_TEST_SUPPORT_H

#include <signal.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "testing/test_trace.h"

namespace linux_test {

// The program's trace (DSL, errors and entries), made at the first call.
inline testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("vxr-linux-test", "DSL,ERROR,ENTRY");
    return file;
}

inline std::size_t countOf(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Waits up to the time for the text to appear in the trace.
inline bool traced(const std::string& line, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (trace().text().find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline std::string hex(int value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

// "Processing event <n> for pid <pid>; status = <status>" without the number.
// ThreadSanitizer defers a signal's handler to the receiving thread's next
// intercepted call, so under it a SIGCHLD can wait for a thread that is
// busy elsewhere: while waiting the test sends SIGCHLD again now and then
// (a handler run with nothing to reap does nothing).
inline bool processed(int pid, int status, int seconds = 30) {
    const std::string tail = " for pid " + std::to_string(pid) + "; status = " + hex(status);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
#if defined(__SANITIZE_THREAD__)
    int rounds = 0;
#endif
    while (std::chrono::steady_clock::now() < end) {
#if defined(__SANITIZE_THREAD__)
        if (++rounds % 50 == 0) kill(getpid(), SIGCHLD);
#endif
        const std::string text = trace().text();
        for (std::size_t at = text.find("Processing event "); at != std::string::npos;
             at = text.find("Processing event ", at + 1)) {
            const std::size_t eol = text.find('\n', at);
            const std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FunctionEvent : public CUL_Event {
public:
    explicit FunctionEvent(std::function<void()> body) : body_(std::move(body)) {}
    void handle_it() override { body_(); }

private:
    std::function<void()> body_;
};

// Runs the body on the standard dispatcher's thread and waits for it.
inline void onDispatcher(const std::function<void()>& body) {
    std::promise<void> done;
    CUL_StandardDispatcher::instance()->post(*new FunctionEvent([&] {
        body();
        done.set_value();
    }));
    done.get_future().wait();
}

// A child that waits until released, then runs the body and ends with its
// answer.
class Child {
public:
    explicit Child(const std::function<int()>& body) {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) < 0) {
            }
            close(ends[0]);
            _exit(body());
        }
        close(ends[0]);
        release_ = ends[1];
    }
    ~Child() {
        if (release_ >= 0) close(release_);
        if (pid_ > 0) kill(pid_, SIGKILL);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // A byte, not the end of the pipe: later children hold its write end too.
    void release() {
        if (release_ >= 0) {
            const char byte = 1;
            while (write(release_, &byte, 1) < 0) {
            }
            close(release_);
        }
        release_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// Whether the pid is gone (reaped), within the time.
inline bool gone(pid_t pid, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether the pid has died, within the time: reaped, or a zombie nobody
// has collected yet (under load the engine's SIGCHLD handler can be late).
inline bool dead(pid_t pid, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    while (std::chrono::steady_clock::now() < end) {
        if (kill(pid, 0) != 0) return true;
        if (FILE* file = std::fopen(stat.c_str(), "r")) {
            char text[512] = {};
            const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            // The state follows the command's closing parenthesis.
            const char* close = std::strrchr(text, ')');
            if (got > 0 && close != nullptr && close[1] == ' ' && close[2] == 'Z') return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The wait status of a zombie that its parent has not collected (the
// exit code field of /proc/<pid>/stat), within the time; -1 when the pid
// is not, or no longer, a zombie.
inline int zombieStatus(pid_t pid, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    while (std::chrono::steady_clock::now() < end) {
        FILE* file = std::fopen(stat.c_str(), "r");
        if (file == nullptr) return -1;
        char text[1024] = {};
        const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        const char* close = std::strrchr(text, ')');
        if (got > 0 && close != nullptr && close[1] == ' ' && close[2] == 'Z') {
            // The exit code is the 52nd field; the state is the 3rd.
            const char* field = close + 2;
            for (int n = 3; n < 52 && field != nullptr; ++n) {
                field = std::strchr(field, ' ');
                if (field != nullptr) ++field;
            }
            return field != nullptr ? std::atoi(field) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether this kernel traces processes: not under a user-mode emulator,
// which has no ptrace.
inline bool kernelTraces() {
    errno = 0;
    return ptrace(PTRACE_CONT, 0x3FFFFFFF, nullptr, nullptr) == -1 && errno == ESRCH;
}

// Runs the helper program with the arguments in a child: its pid.
inline pid_t startHelper(const char* first, const char* second) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(LINUX_TEST_HELPER, LINUX_TEST_HELPER, first, second, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace linux_test

// Real child processes under the kernel's tracing.
#define LINUX_TEST_NEEDS_TRACING() \
    if (!linux_test::kernelTraces()) GTEST_SKIP() << "no process tracing here"

#endif
