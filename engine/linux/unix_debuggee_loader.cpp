/*
 * Starts a debuggee by forking a child that execs a starter program, alone or inside a terminal
 * program, and learns the debuggee's pid over a System V message queue. loadDebuggee creates the
 * queue, prepares the command line and environment, forks, and hands the queue to startShell.
 * startShell blocks on the queue while a ShellWatcher thread sends pings into it, so that the wait
 * also returns when the child dies silently. A reported pid is checked against /proc before it is
 * accepted. After stop, the watcher outlives the call for a while: it collects its outstanding
 * pings, then the queue goes with it.
 */
#include "engine/linux/unix_debuggee_loader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/linux/shell_message.h"
#include "engine/linux/unix_shell_msg_queue.h"
#include "foundation/critical_section.h"
#include "foundation/cul_api.h"
#include "foundation/environment.h"
#include "foundation/install_path.h"
#include "foundation/pseudo_terminal.h"
#include "foundation/std_exception.h"
#include "foundation/std_thread.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/unix_debuggee_loader";
const char kStarterName[] = "vxrstarter";
// Bounds two delays: a child that dies without a word is noticed about 5 seconds later at most,
// and the queue can stay that long after the load has ended.
constexpr unsigned kPingSeconds = 5;
// Generations of parents between a reported pid and the forked child.
constexpr unsigned kMaxAncestors = 64;

// Copies the bytes in the encoding the string already has. Text bound for chdir or execve goes
// through native instead.
std::string narrow(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

std::string native(const EncodedString& text) {
    const ByteString bytes = text.convertToNative();
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(bytes)), bytes.length());
}

EncodedString utf8(const std::string& text) { return EncodedString(text.c_str(), EncodedString::kUTF8); }

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    // An empty result counts as failure, so the callers never search an empty text.
    return !out.empty();
}

// The parent of a process from /proc/<pid>/stat; -1 when unknown.
pid_t parentOf(pid_t pid) {
    std::string stat;
    if (!readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return -1;
    // The command name stands in parentheses and may itself hold blanks or parentheses, so parsing
    // starts after the last one: "42 (a) b) S 7" leaves " S 7", which gives parent 7.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

// The real uid of a process from /proc/<pid>/status; false when unknown.
bool realUidOf(pid_t pid, uid_t& uid) {
    std::string status;
    if (!readFile("/proc/" + std::to_string(pid) + "/status", status)) return false;
    // The leading newline ties the match to the start of a line. The 5 added below skips it and
    // "Uid:"; the first number after that is the real uid.
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos) return false;
    unsigned long value = 0;
    if (std::sscanf(status.c_str() + at + 5, " %lu", &value) != 1) return false;
    uid = static_cast<uid_t>(value);
    return true;
}

// A reported pid is the debuggee only when it descends from the child that
// the engine forked and runs as the engine's user.
bool startedByShell(pid_t pid, pid_t shell) {
    // The pid comes out of a message and can be any number, so init and non-positive values are
    // refused before a /proc path is built from them.
    if (pid <= 1) return false;
    uid_t uid = 0;
    if (!realUidOf(pid, uid) || uid != getuid()) return false;
    pid_t at = pid;
    for (unsigned i = 0; i < kMaxAncestors; ++i) {
        // The walk starts at the parent, so the forked child itself is not accepted as the
        // debuggee. With shell 100, terminal child 120 and pid 130, it goes 130 to 120 to 100 and
        // succeeds. Reaching 1, 0 or the -1 of an unreadable process ends it with false.
        at = parentOf(at);
        if (at == shell) return true;
        if (at <= 1) return false;
    }
    return false;
}

// The running program's own file.
std::string ownProgramFile() {
    char path[PATH_MAX] = {};
    // A failure gives an empty string, for which ftok finds no file; the load then ends with
    // kNoQueue.
    return realpath("/proc/self/exe", path) != nullptr ? path : "";
}

const char* kindName(ShellMessage::SHELL_PGM kind) {
    switch (kind) {
        case ShellMessage::NO_PGM:
            return "NO_PGM";
        case ShellMessage::DBGSHELL:
            return "DBGSHELL";
        case ShellMessage::XSHELL:
            return "XSHELL";
    }
    // A value outside the enumeration, as a message may carry, gives null; callers must test for
    // it before they print the name.
    return nullptr;
}

// The command line of the forked child.
class ArgumentList {
public:
    ArgumentList() = default;
    ~ArgumentList() {
        for (unsigned i = 0; i < items_.count(); ++i) delete items_[i];
    }
    // The list owns its strings through plain pointers, so a copy would delete them twice.
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    void add(const EncodedString& text) { items_.append(new EncodedString(text)); }
    void add(const std::string& text) { add(utf8(text)); }
    // Open to splitArguments, which appends to it. Whatever is appended must come from new, since
    // the destructor deletes it.
    List<EncodedString*>& items() { return items_; }

    void dump() const {
        TraceImplementation* trace = TraceImplementation::instance();
        if (!trace->isOn(TraceImplementation::TraceFlags::kDSL)) return;
        traceDSL(kSource, __LINE__, "Argument list:");
        for (unsigned i = 0; i < items_.count(); ++i)
            traceDSL(kSource, __LINE__, "    >%s<", narrow(*items_[i]).c_str());
    }

private:
    List<EncodedString*> items_;
};

// Wakes the engine's wait on the queue every few seconds, so that it sees
// the end of its forked child; owns the queue and deletes itself.
class ShellWatcher : public StdThread {
public:
    explicit ShellWatcher(UNIX_ShellMsgQueue* queue)
        : StdThread(0, nullptr), queue_(queue), key_(queue->key()), queueId_(queue->queueId()) {
        // Started in the constructor's body, when the members that run uses are already
        // initialized.
        start_thread();
    }
    // The queue object is the owner's, so deleting it removes the queue from the system, not just
    // this handle.
    ~ShellWatcher() override { delete queue_; }

    // Sets the flag without waking the thread, which sees it after its current sleep. The caller
    // must not touch the watcher afterwards, since it may delete itself at any moment.
    void stop() { stop_.store(-1); }

    // The next message; null when stopped or when the receive failed
    // (failed then tells which).
    ShellMessage* receive(bool* failed = nullptr) {
        // Blocks until a message arrives. MSG_NOERROR cuts an overlong message short, where msgrcv
        // would otherwise fail with E2BIG.
        ShellMessage* message = ShellMessage::receive(queueId_, MSG_NOERROR);
        if (failed != nullptr) *failed = message == nullptr;
        // Pings are counted before the stop test, so those thrown away after stop still count
        // towards the balance that run waits for.
        if (message != nullptr && message->type() == ShellMessage::kPing) {
            lock_.request();
            ++pingsReceived_;
            lock_.release();
        }
        if (stop_.load() != 0) {
            delete message;
            return nullptr;
        }
        return message;
    }

    void run() override {
        for (;;) {
            sleep(kPingSeconds);
            if (stop_.load() != 0) {
                lock_.request();
                // Drains the queue until the pings that were sent have been received: with 3 sent
                // and 2 received, one more ping must arrive. Other messages met on the way are
                // deleted by receive, as stop_ is set. The lock is released around receive, which
                // can block and takes the lock itself, and is taken again before the break so that
                // the release below stays paired.
                while (pingsSent_ != pingsReceived_) {
                    lock_.release();
                    bool failed = false;
                    receive(&failed);
                    lock_.request();
                    if (failed) break;  // the queue is gone
                }
                lock_.release();
                return;
            }
            try {
                // Opened by key, this handle does not own the queue, so its destructor leaves the
                // queue in place.
                UNIX_ShellMsgQueue handle(key_);
                // IPC_NOWAIT keeps a full queue from blocking this thread. A ping that was not
                // queued is not counted, or the drain would wait for it in vain.
                if (ShellMessage(ShellMessage::kPing).send(handle.queueId(), IPC_NOWAIT) == 0) ++pingsSent_;
            } catch (const StdException&) {
                // The queue is gone: the engine's receive fails and ends the wait.
            }
        }
    }

private:
    UNIX_ShellMsgQueue* queue_;
    const int key_;
    const int queueId_;
    std::atomic<int> stop_{0};
    int pingsReceived_ = 0;
    int pingsSent_ = 0;
    UNIX_Critical_Section lock_;
};

// The environment variable from the given environment, else the engine's.
EncodedString fromEnvironments(const CUL_Environment* environment, const char* name) {
    const EncodedString key = utf8(name);
    if (environment != nullptr) {
        const EncodedString& value = environment->value(key);
        // An empty value counts as unset and falls through to the engine's own variable.
        if (value.length() != 0) return value;
    }
    EncodedString own;
    CUL_Api::getenv(key, own);
    return own;
}

// Async-signal-safe decimal text of a non-negative number.
void writeNumber(int fd, int value) {
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    // Digits come out lowest first and are reversed below: 13 is stored as "31" and written as
    // "13". Testing at the end of the loop lets 0 produce one digit.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 16);
    char out[16];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    (void)!write(fd, out, static_cast<std::size_t>(n));
}

void closeFrom(unsigned first) {
#ifdef SYS_close_range
    // One call closes the whole range. Where the kernel refuses it, the loop below closes the
    // descriptors one by one up to 65535; closing an unused number merely fails.
    if (syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    for (unsigned fd = first; fd < 65536; ++fd) close(static_cast<int>(fd));
}

}  // namespace

UNIX_DebuggeeLoader::UNIX_DebuggeeLoader(const char* terminals) {
    // Splits at white space; a null list gives no candidates, and then no terminal is used.
    std::istringstream words(terminals != nullptr ? terminals : "");
    for (std::string word; words >> word;) terminals_.append(new EncodedString(utf8(word)));
}

UNIX_DebuggeeLoader::~UNIX_DebuggeeLoader() {
    for (unsigned i = 0; i < terminals_.count(); ++i) delete terminals_[i];
}

// Returns kLoaded with debuggeePid set, or a failure code that leaves debuggeePid unchanged. The
// order matters: the queue must exist before the fork because the child reports through it, and
// its key is part of the starter's command line.
UNIX_DebuggeeLoader::Load_Debuggee_Status UNIX_DebuggeeLoader::loadDebuggee(
    const FileName& program, const EncodedString& arguments, pid_t& debuggeePid, pid_t& shellPid,
    EncodedString& messageInsert, const EncodedString* workingDirectory, const CUL_Environment* environment,
    int flags, StdioPipes* pipes) const {
    messageInsert = EncodedString();
    // Sends out the engine's buffered output before the child can write to the same descriptors.
    std::fflush(nullptr);
    static const pid_t engine = getpid();

    EncodedString path;
    CUL_Api::getenv(utf8("PATH"), path);

    // Only the starter of this installation: never one of the working
    // directory.
    FileName starter;
    const std::string starterPath = narrow(InstallPath::instance()->path()) + "/bin/" + kStarterName;
    if (CUL_Api::findFile(FileName(utf8(starterPath)), EncodedString(), starter) != 0) {
        messageInsert = utf8(kStarterName);
        return kNoShell;
    }

    UNIX_ShellMsgQueue* queue = nullptr;
    try {
        // Id 0 asks for a new queue. Its key derives from the engine's own executable, so engines
        // running from the same file share one set of 255 keys.
        queue = new UNIX_ShellMsgQueue(ownProgramFile().c_str(), 0);
    } catch (...) {
        traceDSL(kSource, __LINE__, "Error creating message queue");
        return kNoQueue;
    }
    traceDSL(kSource, __LINE__, "message queue %d created", queue->queueId());

    const EncodedString libraryPath = fromEnvironments(environment, "LD_LIBRARY_PATH");
    const EncodedString messagePath = fromEnvironments(environment, "NLSPATH");

    EncodedString display;
    // A terminal needs bit 2 set and bit 4 clear: flags 2 looks up the display, while flags 6 or 4
    // leave it empty, and with it the terminal.
    if ((flags & 6) == 2) display = fromEnvironments(environment, "DISPLAY");
    std::string terminal;
    if (display.length() != 0) {
        for (unsigned i = 0; i < terminals_.count() && terminal.empty(); ++i) {
            const EncodedString& candidate = *terminals_[i];
            // rfind from position 0 tests for a leading slash. An absolute candidate is checked
            // where it stands, a bare name is looked up in the engine's PATH, and the first one
            // found ends the search.
            if (narrow(candidate).rfind("/", 0) == 0) {
                FileName found;
                if (CUL_Api::findFile(FileName(candidate), EncodedString(), found) == 0) terminal = narrow(found.text());
            } else if (path.length() != 0) {
                terminal = narrow(searchPath(candidate, path));
            }
        }
        if (!terminal.empty()) {
            FileName full(utf8(terminal));
            full.rationalizePath();
            terminal = narrow(full.text());
            traceDSL(kSource, __LINE__, "Terminal program = %s", terminal.c_str());
        } else {
            traceDSL(kSource, __LINE__, "Cannot find xterm.  Not using a terminal program.");
        }
    } else {
        traceDSL(kSource, __LINE__, "Not using a terminal program");
    }
    const bool useTerminal = !terminal.empty();

    ArgumentList list;
    if (useTerminal) {
        list.add(terminal);
        list.add(std::string("-display"));
        list.add(display);
        list.add(std::string("-T"));
        list.add(program.text());
        // Must be the last terminal option: xterm takes everything after -e as the command to run,
        // here the starter with its own options.
        list.add(std::string("-e"));
    }
    list.add(starter.text());
    list.add(std::string(useTerminal ? "-FLAGS=4" : "-FLAGS=0"));
    // Without a terminal, key 17 and engine pid 200 give: starter -FLAGS=0 -KEY=17
    // -DEBUGGER_PID=200 -- program, followed by the program's arguments.
    list.add("-KEY=" + std::to_string(queue->key()));
    list.add("-DEBUGGER_PID=" + std::to_string(engine));
    if (libraryPath.length() != 0) list.add(utf8("-LD_LIBRARY_PATH=" + narrow(libraryPath)));
    if (messagePath.length() != 0) list.add(utf8("-NLSPATH=" + narrow(messagePath)));
    list.add(std::string("--"));
    list.add(program.text());
    splitArguments(arguments, list.items());
    list.dump();

    // Everything the child needs is made here: after fork it only makes
    // async-signal-safe calls.
    std::vector<std::string> words;
    for (unsigned i = 0; i < list.items().count(); ++i) words.push_back(native(*list.items()[i]));
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the exec.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    // A clone, because a variable may be removed below and the caller's environment must stay as
    // it is. Without a given environment, or when the clone is null, the engine's own is loaded.
    CUL_Environment* childEnvironment = environment != nullptr ? environment->clone() : nullptr;
    if (childEnvironment == nullptr) {
        childEnvironment = CUL_Environment::newEnvironment();
        childEnvironment->loadProcessEnvironment();
    }
    if (!TraceImplementation::instance()->childMayTrace()) childEnvironment->removeVariable(utf8("VXR_DBG_TRACE"));
    char** envp = childEnvironment->envp();

    const std::string directory =
        workingDirectory != nullptr && workingDirectory->length() != 0 ? native(*workingDirectory) : std::string();
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    if (pipes != nullptr && (flags & 4) != 0) {
        try {
            stdinFd = pipes->childReadHandle(StdioPipes::kStdInput);
            stdoutFd = pipes->childWriteHandle(StdioPipes::kStdOutput);
            stderrFd = pipes->childWriteHandle(StdioPipes::kStdError);
        } catch (...) {
            // One failing handle resets the three, so that the child redirects its standard
            // streams together or not at all.
            stdinFd = stdoutFd = stderrFd = -1;
        }
    }
    const ShellMessage kind(ShellMessage::kShellKind, useTerminal ? ShellMessage::XSHELL : ShellMessage::DBGSHELL);
    const key_t key = static_cast<key_t>(queue->key());
    const std::string failedPrefix = "Failed to start " + words[0] + ".  errno = ";

    shellPid = fork();
    if (shellPid < 0) {
        // No watcher exists yet, so the queue still belongs to this method; deleting it removes it
        // from the system.
        delete queue;
        delete childEnvironment;
        return kForkFailed;
    }
    if (shellPid == 0) {
        if (!directory.empty()) (void)!chdir(directory.c_str());
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        // execve resets caught signals by itself but keeps ignored ones ignored and the signal
        // mask as it is. Without these steps the starter would inherit both from the engine.
        for (const int s : {SIGINT, SIGQUIT, SIGCHLD, SIGPIPE}) sigaction(s, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (stdinFd >= 0 && stdoutFd >= 0 && stderrFd >= 0) {
            // The copies on 0, 1 and 2 survive closeFrom(3), which closes the original descriptors
            // above them.
            dup2(stdinFd, 0);
            dup2(stdoutFd, 1);
            dup2(stderrFd, 2);
        }
        const int queueId = msgget(key, 0600);
        if (queueId != -1) kind.send(queueId, IPC_NOWAIT);
        closeFrom(3);
        execve(argv[0], argv.data(), envp);
        // Reached only when execve has failed. errno is saved at once, since the writes below may
        // change it.
        const int error = errno;
        (void)!write(2, failedPrefix.data(), failedPrefix.size());
        writeNumber(2, error);
        (void)!write(2, "\n", 1);
        // _exit runs no destructors or exit handlers, so the child cannot remove the queue that
        // the engine is waiting on. The engine notices this end at the next ping.
        _exit(error);
    }
    delete childEnvironment;

    Load_Debuggee_Status result = startShell(queue, shellPid, debuggeePid);
    // With a terminal, the forked child was the terminal program, so its early end is reported as
    // a terminal failure with the display as insert.
    if (result == kNoShell) {
        if (useTerminal) {
            result = kNoTerminal;
            messageInsert = display;
        } else {
            messageInsert = starter.text();
        }
    } else if (result == kNoTerminal) {
        messageInsert = display;
    }
    return result;
}

// Pid reports end the wait when they pass startedByShell. Kind and number messages are skipped; a
// ping, an unknown message or a refused pid leads to a check that the child still lives. If exec
// fails, for example, the kind message is skipped, the next ping finds the child dead, and the
// result is kNoShell.
UNIX_DebuggeeLoader::Load_Debuggee_Status UNIX_DebuggeeLoader::startShell(UNIX_ShellMsgQueue* queue, int shellPid,
                                                                          pid_t& debuggeePid) const {
    // Owned by itself and owner of the queue from here on; this method must end with stop and
    // delete neither.
    ShellWatcher* watcher = new ShellWatcher(queue);
    Load_Debuggee_Status result = kOtherFailure;
    bool shellAlive = true;
    ShellMessage* message = nullptr;
    for (;;) {
        delete message;
        message = watcher->receive();
        if (message == nullptr) {
            traceDSL(kSource, __LINE__, "Received null message");
            result = kOtherFailure;
            break;
        }
        bool checkShell = false;
        switch (message->type()) {
            case ShellMessage::kDebuggeePid: {
                const int pid = message->pid();
                if (startedByShell(pid, shellPid)) {
                    debuggeePid = pid;
                    traceDSL(kSource, __LINE__, "Debuggee pid = %d", pid);
                    result = kLoaded;
                } else {
                    traceDSL(kSource, __LINE__, "Refused debuggee pid %d: not started by process %d", pid,
                             shellPid);
                    checkShell = true;
                }
                break;
            }
            case ShellMessage::kNumbers:
                continue;
            case ShellMessage::kShellKind: {
                const char* name = kindName(message->shellKind());
                if (name != nullptr)
                    traceDSL(kSource, __LINE__, "SHELL_PGM type %s", name);
                else
                    traceDSL(kSource, __LINE__, "Unknown SHELL_PGM type %d", static_cast<int>(message->shellKind()));
                continue;
            }
            case ShellMessage::kPing:
                traceDSL(kSource, __LINE__, "Testing if shell process %d is alive", shellPid);
                checkShell = true;
                break;
            default:
                traceDSL(kSource, __LINE__, "Received unidentified message %ld", message->rawType());
                checkShell = true;
                break;
        }
        // The break inside the switch leaves just the switch; this one ends the wait.
        if (result == kLoaded) break;
        if (checkShell) {
            int status = 0;
            // WNOHANG gives 0 while the child runs, and the loop then goes back to the queue.
            const pid_t got = waitpid(shellPid, &status, WNOHANG);
            // ECHILD: the engine's child collector reaped it already.
            if (got == shellPid || (got < 0 && errno == ECHILD)) {
                traceDSL(kSource, __LINE__, "Shell process %d has died", shellPid);
                shellAlive = false;
                result = kNoShell;
                break;
            }
        }
    }
    // Applies when the receive failed with the child still unreaped: it is killed and then reaped,
    // so that no zombie stays. A child found dead is left out, since its pid may already belong to
    // another process.
    if (result != kLoaded && shellAlive) {
        kill(shellPid, SIGKILL);
        waitpid(shellPid, nullptr, 0);
    }
    watcher->stop();
    delete message;
    return result;
}
