// vxrstarter: starts a debuggee for the engine. It forks the future
// debuggee, reports its pid on the engine's message queue once it waits for
// the start signal, and lives as long as the engine does.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/linux/shell_message.h"
#include "engine/linux/unix_shell_msg_queue.h"
#include "foundation/char_string.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_parameters.h"
#include "foundation/encoded_string.h"
#include "foundation/message.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "starter/main";
// Used in both directions: the child sends it to the starter to say that it is ready, and then
// waits for the same signal before it runs the program.
constexpr int kStartSignal = SIGFPE;
// In microseconds, so a waiting process looks at the flag about 20 times a second.
constexpr useconds_t kPoll = 50000;
// A bit in the value of -FLAGS, so 9 sets it as well as 8.
constexpr int kPromptFlag = 8;
constexpr int kExecFailedExit = 99;
constexpr int kExecFailedMessage = 274;

// Set by the start signal's handler, read afresh on every poll.
volatile sig_atomic_t startFlag = 0;

// Does nothing but set the flag, since little else is allowed inside a signal handler.
void onStartSignal(int) { startFlag = 1; }

// The Given fields tell a missing number from a given 0. The two paths point into argv and are
// null when absent.
struct Options {
    int flags = 0;
    bool flagsGiven = false;
    int key = 0;
    bool keyGiven = false;
    int debuggerPid = 0;
    bool debuggerPidGiven = false;
    const char* libraryPath = nullptr;
    const char* messagePath = nullptr;
    int program = 0;  // index of the argument after "--"; 0 when none
};

// Goes through unsigned char so that a byte such as 0xE9 becomes 0xE9 and not a negative number.
CharString wide(const char* text) {
    std::wstring w;
    for (const char* p = text; *p != '\0'; ++p) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return CharString(w.c_str(), static_cast<unsigned>(w.size()));
}

// Whether arg is keyword "=" value; the value then follows in arg.
const char* valueOf(const char* arg, const wchar_t* keyword) {
    CharString copy = wide(arg);
    const unsigned length = static_cast<unsigned>(std::wcslen(keyword));
    if (!checkParameter(copy, keyword, length, 1, L"=")) return nullptr;
    // The value must start right after the keyword: for "-KEY=42" the length is 4, arg[4] is the
    // equals sign and the result points at "42". It points into arg, so nothing has to be freed.
    if (std::strlen(arg) <= length || arg[length] != '=') return nullptr;
    return arg + length + 1;
}

// One decimal integer with nothing after it.
bool number(const char* value, int& out) {
    int n = 0;
    char after = 0;
    // The extra character catches trailing text: "12" converts one item and is accepted, "12x"
    // converts two and is refused. On refusal out keeps its value.
    if (value == nullptr || std::sscanf(value, "%d%c", &n, &after) != 1) return false;
    out = n;
    return true;
}

void parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if ((value = valueOf(arg, L"-FLAGS")) != nullptr) {
            // A malformed repeat does not cancel an earlier good value, while a later good one
            // replaces it.
            options.flagsGiven = number(value, options.flags) || options.flagsGiven;
        } else if ((value = valueOf(arg, L"-NLSPATH")) != nullptr) {
            options.messagePath = value;
        } else if ((value = valueOf(arg, L"-LD_LIBRARY_PATH")) != nullptr) {
            options.libraryPath = value;
        } else if ((value = valueOf(arg, L"-DEBUGGER_PID")) != nullptr) {
            options.debuggerPidGiven = number(value, options.debuggerPid) || options.debuggerPidGiven;
        } else if ((value = valueOf(arg, L"-KEY")) != nullptr) {
            options.keyGiven = number(value, options.key) || options.keyGiven;
        } else if (std::strcmp(arg, "--") == 0) {
            // Everything after "--" belongs to the debuggee and is not parsed. With nothing after
            // it the index stays 0, which main reports as a missing name.
            options.program = i + 1 < argc ? i + 1 : 0;
            return;
        } else {
            traceDSL(kSource, __LINE__, "Parmeter \"%s\" is not recognized", arg);
        }
    }
}

void installStartHandler() {
    struct sigaction action {};
    action.sa_handler = onStartSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kStartSignal, &action, nullptr);
}

// The flag keeps a signal that arrives between the test and the sleep, so it costs at most one
// more poll.
void waitForStart() {
    while (startFlag == 0) usleep(kPoll);
}

[[noreturn]] void runShellChild(const Options& options, char** program, pid_t parent) {
    traceDSL(kSource, __LINE__, "Shell child process... pid = %d", static_cast<int>(getpid()));
    traceDSL(kSource, __LINE__, "Args:");
    for (char** p = program; *p != nullptr; ++p) traceDSL(kSource, __LINE__, "  >%s<", *p);

    traceDSL(kSource, __LINE__, "Waiting for start signal %d", kStartSignal);
    installStartHandler();
    // From here the starter may report the pid, so the start signal can come at any moment; the
    // handler has to be in place already.
    kill(parent, kStartSignal);
    waitForStart();
    signal(kStartSignal, SIG_DFL);
    traceDSL(kSource, __LINE__, "Start signal %d received", kStartSignal);

    // The environment is changed only in the child, after the fork, so the starter keeps its own.
    if (options.libraryPath != nullptr) setenv("LD_LIBRARY_PATH", options.libraryPath, 1);
    if (options.messagePath != nullptr) setenv("NLSPATH", options.messagePath, 1);
    traceDSL(kSource, __LINE__, "About to exec with LD_BIND_NOW=YES");
    // Makes the dynamic loader resolve function symbols when the program starts instead of at
    // their first call.
    setenv("LD_BIND_NOW", "YES", 1);
    unsetenv("VXR_DBG_TRACE");

    // Takes the path as given, without a search through PATH, and returns only if it fails.
    execv(program[0], program);

    // Saved at once, because the trace call may change errno.
    const int error = errno;
    traceDSL(kSource, __LINE__, "exec() failed with errno %d", error);
    const EncodedString path(program[0], EncodedString::kNative);
    const EncodedString code(std::to_string(error).c_str(), EncodedString::kUTF8);
    CUL_Message::printLocal(kExecFailedMessage, 0, &path, &code, nullptr);
    // _exit does not write out buffered output, so the message would be lost without this. It also
    // skips the exit handlers that the child inherited from the starter.
    std::fflush(stdout);
    _exit(kExecFailedExit);
}

// The child's end, when it has ended; the wait for its ready signal is then
// over.
bool childEnded(pid_t child) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs. When it has ended, this call
    // also collects its status.
    return waitpid(child, &status, WNOHANG) == child;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before the fork, because the child needs the starter's pid to signal it.
    const pid_t self = getpid();
    TraceImplementation::instance(nullptr);
    traceDSL(kSource, __LINE__, "Starting....  pid = %d", static_cast<int>(self));
    traceDSL(kSource, __LINE__, "Parms:");
    for (int i = 0; i < argc; ++i) traceDSL(kSource, __LINE__, "  %s", argv[i]);

    Options options;
    parse(argc, argv, options);
    if (!options.flagsGiven) {
        traceDSL(kSource, __LINE__, "Missing FLAG parm");
        return -1;
    }
    if (options.program == 0) {
        traceDSL(kSource, __LINE__, "Missing debuggee name");
        return -1;
    }
    if (!options.debuggerPidGiven || !options.keyGiven) {
        traceDSL(kSource, __LINE__, "Missing master PID or message Key for running a program");
        return -1;
    }

    if (options.flags & kPromptFlag) {
        std::printf("Waiting for debugger to attach.  Process id = %d\n", static_cast<int>(self));
        std::printf("Press enter when ready\n");
        std::fflush(stdout);
        std::getchar();
    }

    // Must come before the fork: the child may signal at once, and without a handler that signal
    // would end the starter.
    installStartHandler();
    // Empties the output buffers, so that the child does not get a copy of pending text and write
    // it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Comes before runShellChild, whose first action is to trace.
        TraceImplementation::instance()->processForked();
        runShellChild(options, argv + options.program, self);
    }

    UNIX_ShellMsgQueue* queue = nullptr;
    try {
        queue = new UNIX_ShellMsgQueue(options.key);
    } catch (const CUL_Exception&) {
        // No engine will start the child: it goes too.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        return -1;
    }
    // Sent before the fork result is looked at, so it goes out even when there is no child.
    // IPC_NOWAIT keeps a full queue from blocking the starter.
    ShellMessage(ShellMessage::kShellKind, ShellMessage::NO_PGM).send(queue->queueId(), IPC_NOWAIT);

    if (child < 0) {
        traceDSL(kSource, __LINE__, "fork() faild.  errno = %d", errno);
        // The engine sees the failure as the end of the starter.
        delete queue;
        return -1;
    }

    // Keeps Ctrl-C in the terminal from ending the starter. It is done after the fork because
    // ignored signals stay ignored across exec, and the debuggee would inherit that.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    traceDSL(kSource, __LINE__, "Waiting for child process %d to be ready for the start signal",
             static_cast<int>(child));
    // Ends with the child's signal or its death; without the second test a child that died early
    // would keep the starter here forever.
    while (startFlag == 0) {
        if (childEnded(child)) {
            traceDSL(kSource, __LINE__, "Child process %d ended before it was ready", static_cast<int>(child));
            delete queue;
            return -1;
        }
        usleep(kPoll);
    }
    traceDSL(kSource, __LINE__, "Child process %d is ready for start signal", static_cast<int>(child));

    traceDSL(kSource, __LINE__, "Sending the debuggee pid (%d)", static_cast<int>(child));
    // Sent only once the child is ready, so the receiver may send the start signal as soon as it
    // has the pid.
    if (ShellMessage(ShellMessage::kDebuggeePid, static_cast<int>(child)).send(queue->queueId(), IPC_NOWAIT) != 0) {
        traceDSL(kSource, __LINE__, "Message send error, errno = %d", errno);
        // Nobody will send the start signal to the waiting child.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        delete queue;
        return -1;
    }

    traceDSL(kSource, __LINE__, "Staying alive as long as process %d is available", options.debuggerPid);
    // Signal 0 delivers nothing and only tests whether the process can be signalled. The sleep
    // comes first, so the starter stays at least about a second after sending the pid.
    do {
        sleep(1);
    } while (kill(options.debuggerPid, 0) == 0);
    traceDSL(kSource, __LINE__, "Process %d is no longer available", options.debuggerPid);
    delete queue;
    return 0;
}
