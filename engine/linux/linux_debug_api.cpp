/*
 * Carries the debuggee model's requests to the kernel through ptrace, signals and /proc. A new
 * program is loaded, attached to and continued up to its exec stop, in that order. Requests that
 * stop a thread come in two forms: one returns as soon as the request is made, the other waits and
 * hands back the wait status. Thread discovery builds on the status parser: the known threads
 * yield a thread group, whose task directory then yields the new ones.
 */
#include "engine/linux/linux_debug_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/linux/linux_memory_handle.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "engine/linux/linux_ptrace.h"
#include "engine/linux/linux_thread_sitter.h"
#include "engine/linux/linux_user_area.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/linux_debug_api";
const char kTerminals[] = "xterm /usr/bin/xterm /usr/X11R6/bin/xterm";
// Both the size of one read and the most that is taken from a stat or statm file.
constexpr unsigned kChunk = 2048;
// Delivered with the first continue after the attach, to set the waiting debuggee going.
constexpr int kStartSignal = SIGFPE;

// The kernel's ptrace request numbers. 18 and 19 mean the vector registers on PowerPC, so they are
// used in that build alone.
enum : int {
    kCont = 7,
    kKill = 8,
    kSingleStep = 9,
    kAttach = 16,
    kDetach = 17,
    kGetVrRegs = 18,
    kSetVrRegs = 19,
    kSyscall = 24,
};

std::string procPath(int pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// Up to limit bytes of the file (the whole file when limit is 0); false
// when it cannot be opened or read, or is empty.
bool readProcFile(const std::string& path, std::string& out, unsigned limit) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[kChunk];
    bool ok = true;
    for (;;) {
        unsigned want = kChunk;
        // Trims the last read to the limit: with a limit of 3000 and 2048 bytes already held, 952
        // are asked for, and the next round finds 0 left and ends.
        if (limit != 0 && out.size() + want > limit) want = limit - static_cast<unsigned>(out.size());
        if (want == 0) break;
        const ssize_t got = read(fd, buffer, want);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return ok && !out.empty();
}

// A whole name of decimal digits.
bool decimalName(const char* name, pid_t& pid) {
    if (*name == '\0') return false;
    long long value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so a long name cannot overflow value: 2147483647 passes,
        // 2147483648 does not.
        if (value > 0x7FFFFFFF) return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

// A wait status with 0x7f in its low byte reports a stop, and the next byte holds the signal:
// 0x057f is a stop by signal 5, SIGTRAP.
bool isStopped(int status) { return (status & 0xff) == 0x7f; }

// 't' is a tracing stop, which kernels since 2.6.33 show apart from 'T'.
bool runningState(int state) {
    // Sleeping and stopped threads count too; a zombie ('Z') does not, so it cannot supply the
    // thread group in getThreads.
    return state == 'D' || state == 'R' || state == 'S' || state == 'T' || state == 't' || state == 'W';
}

}  // namespace

bool LINUX_DebugApi::MemoryCounters::operator==(const MemoryCounters& other) const {
    for (unsigned i = 0; i < 7; ++i)
        if (values[i] != other.values[i]) return false;
    return true;
}

LINUX_DebugApi& LINUX_DebugApi::instance() {
    // Initialised once even when threads race for the first call. The object is left on the heap,
    // so code that runs during static destruction can still use it.
    static LINUX_DebugApi* const object = new LINUX_DebugApi();
    return *object;
}

LINUX_DebugApi::LINUX_DebugApi() : LINUX_Api(kLocalApi, 0), UNIX_DebuggeeLoader(kTerminals), sitter_(nullptr) {}

LINUX_DebugApi::~LINUX_DebugApi() = default;

UNIX_DebuggeeLoader::Load_Debuggee_Status LINUX_DebugApi::load_debuggee(
    const FileName& program, const EncodedString& arguments, pid_t& debuggeePid, pid_t& shellPid,
    EncodedString& messageInsert, const EncodedString* workingDirectory, const CUL_Environment* environment,
    int flags, StdioPipes* pipes) {
    const Load_Debuggee_Status loaded = loadDebuggee(program, arguments, debuggeePid, shellPid, messageInsert,
                                                     workingDirectory, environment, flags, pipes);
    // Nothing has been attached yet, so the loader's own result goes straight back.
    if (loaded != kLoaded) return loaded;

    // Stays the answer when the attach fails, the process has ended before the continue, or the
    // continue fails.
    Load_Debuggee_Status result = kOtherFailure;
    int status = 0;
    // Waits for the attach's own stop; a continue is possible only from a stopped state.
    const int rc = attachAndWait(debuggeePid, status);
    traceDSL(kSource, __LINE__, "Attach to process %d.  rc = %d, status = 0x%x (SIGSTOP expected)",
             static_cast<int>(debuggeePid), rc, status);
    if (rc == -1) {
        traceDSL(kSource, __LINE__, "ptrace(PT_ATTACH) failed; errno = %d", errno);
    } else if (!isStopped(status)) {
        traceDSL(kSource, __LINE__, "Process %d has exited unexpectedly", static_cast<int>(debuggeePid));
    } else if (contAndWait(debuggeePid, status, kStartSignal) == -1) {
        traceDSL(kSource, __LINE__, "ptrace(PT_CONTINUE) failed; errno = %d", errno);
    } else if (isStopped(status) && ((status >> 8) & 0xff) == SIGTRAP) {
        // Stopped by SIGTRAP, the stop a traced process makes at its exec: the new program is
        // loaded but has run nothing yet.
        traceDSL(kSource, __LINE__, "waitpid(%d) ; status = 0x%x", static_cast<int>(debuggeePid), status);
        return kLoaded;
    } else {
        traceDSL(kSource, __LINE__,
                 "Unexpected status from the exec() in the debuggee shell; waitpid(%d) returned status = 0x%x",
                 static_cast<int>(debuggeePid), status);
        // The process is still there but did not reach the exec stop, so it is ended and the
        // result tells this case apart from the others.
        kill(debuggeePid, SIGKILL);
        result = kExecFailed;
    }
    // Done on each failure after a successful load. A pid of 0 means there is no shell, and kill
    // with 0 would signal the debugger's own process group.
    if (shellPid != 0) kill(shellPid, SIGKILL);
    return result;
}

EncodedString LINUX_DebugApi::executableFile(int pid) {
    const std::string path = procPath(pid, "exe");
    char target[4096];
    // readlink writes no terminator, so one byte is held back for the one added below.
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) {
        traceError(kSource, __LINE__, "Cannot resolve symbolic link for %s", path.c_str());
        return EncodedString(path.c_str(), EncodedString::kUTF8);
    }
    if (length == 0) {
        traceError(kSource, __LINE__, "Symbolic link %s resolved to an empty name", path.c_str());
        return EncodedString(path.c_str(), EncodedString::kUTF8);
    }
    target[length] = '\0';
    return EncodedString(target, EncodedString::kUTF8);
}

void LINUX_DebugApi::processList(List<pid_t>& pids) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (const struct dirent* entry = readdir(proc)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        // One leading dot is skipped, so ".123" gives 123. The entry "." becomes an empty name and
        // ".." becomes ".", and decimalName refuses both.
        if (decimalName(name[0] == '.' ? name + 1 : name, pid)) pids.append(pid);
    }
    closedir(proc);
}

namespace {

// A request that makes a stop without waiting for it needs the tracing
// thread and its SIGCHLD handler in place first, or nobody collects the stop.
int performStopping(int request, pid_t pid, int signal) {
    LINUX_Ptrace::instance();
    return LINUX_Ptrace::Request(request, pid, 0, static_cast<unsigned long>(signal)).perform();
}

int performAndWait(int request, pid_t pid, int signal, int& status) {
    // The signal travels as the request's data argument, which the kernel delivers when the thread
    // resumes; 0 delivers none.
    LINUX_Ptrace::Request call(request, pid, 0, static_cast<unsigned long>(signal));
    return LINUX_Ptrace::instance().inlinePerform(call, status);
}

}  // namespace

int LINUX_DebugApi::attach(pid_t pid) { return performStopping(kAttach, pid, 0); }

int LINUX_DebugApi::attachAndWait(pid_t pid, int& status) { return performAndWait(kAttach, pid, 0, status); }

int LINUX_DebugApi::cont(pid_t pid, int signal) { return performStopping(kCont, pid, signal); }

int LINUX_DebugApi::contAndWait(pid_t pid, int& status, int signal) {
    return performAndWait(kCont, pid, signal, status);
}

// Detaching makes no stop that would have to be collected, so the request goes out without setting
// up the tracing thread first.
int LINUX_DebugApi::detach(pid_t pid) { return LINUX_Ptrace::Request(kDetach, pid, 0, 0).perform(); }

int LINUX_DebugApi::ptraceKill(pid_t pid) { return LINUX_Ptrace::Request(kKill, pid, 0, 0).perform(); }

int LINUX_DebugApi::syscall(pid_t pid, int signal) { return performStopping(kSyscall, pid, signal); }

int LINUX_DebugApi::syscallAndWait(pid_t pid, int& status, int signal) {
    return performAndWait(kSyscall, pid, signal, status);
}

int LINUX_DebugApi::singleStep(pid_t pid, int signal) { return performStopping(kSingleStep, pid, signal); }

int LINUX_DebugApi::singleStepAndWait(pid_t pid, int& status, int signal) {
    return performAndWait(kSingleStep, pid, signal, status);
}

int LINUX_DebugApi::setVectorRegisters(pid_t pid, const void* area) {
#if defined(__powerpc__)
    return static_cast<int>(::ptrace(static_cast<enum __ptrace_request>(kSetVrRegs), pid, nullptr,
                                     const_cast<void*>(area)));
#else
    (void)pid;
    (void)area;
    // Other processors answer like a failed ptrace call, so callers need no case of their own.
    errno = EIO;
    return -1;
#endif
}

int LINUX_DebugApi::getVectorRegisters(pid_t pid, void* area) {
#if defined(__powerpc__)
    return static_cast<int>(::ptrace(static_cast<enum __ptrace_request>(kGetVrRegs), pid, nullptr, area));
#else
    (void)pid;
    (void)area;
    errno = EIO;
    return -1;
#endif
}

int LINUX_DebugApi::getuid() { return static_cast<int>(::getuid()); }

// The :: picks the system call; without it the function would call itself.
int LINUX_DebugApi::kill(pid_t pid, int signal) { return ::kill(pid, signal); }

int LINUX_DebugApi::killThread(pid_t pid, int signal) {
    // A result of 2 means a kernel newer than 2.4.18. There tkill reaches the one thread, while
    // kill would address its whole process.
    if (compareOsVersion(2, 4, 18) == 2) return tkill(pid, signal);
    return ::kill(pid, signal);
}

// Works on texts alone and needs no process. On a return of 1, out may already be filled in part.
int LINUX_DebugApi::parseProcessStatus(int pid, const char* stat, const char* status, ProcessStatus& out) {
    std::memset(&out, 0, sizeof out);
    // pid (command) state ppid pgrp ...; the command may hold blanks and
    // parentheses, so it ends at the last ")".
    const char* open = std::strchr(stat, '(');
    const char* close = std::strrchr(stat, ')');
    if (open == nullptr || close == nullptr || close < open) return 1;
    // For "12 (a) b) S 1 12" the first "(" and the last ")" enclose the four characters "a) b",
    // and the scan after them reads state S, parent 1 and group 12.
    std::size_t length = static_cast<std::size_t>(close - open - 1);
    // The array has 256 places, the last one for the terminator.
    if (length > 255) length = 255;
    std::memcpy(out.command, open + 1, length);
    out.command[length] = '\0';
    char state = 0;
    unsigned long parent = 0;
    unsigned long group = 0;
    if (std::sscanf(close + 1, " %c %lu %lu", &state, &parent, &group) != 3) return 1;
    out.state = state;
    out.parentPid = static_cast<std::uint32_t>(parent);
    out.processGroup = static_cast<std::uint32_t>(group);

    bool ignored = false;
    bool caught = false;
    bool uid = false;
    bool tgid = false;
    const char* line = status;
    // Ends early once all four fields are found; their order in the text does not matter.
    while (*line != '\0' && !(ignored && caught && uid && tgid)) {
        const char* end = std::strchr(line, '\n');
        const std::string text(line, end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line));
        line = end != nullptr ? end + 1 : line + text.size();
        char key[64];
        char value[64];
        // The widths of 63 leave room for the terminator in each array. Lines with a key but no
        // value are skipped.
        if (std::sscanf(text.c_str(), "%63s %63s", key, value) != 2) continue;
        char* rest = nullptr;
        if (!ignored && std::strcmp(key, "SigIgn:") == 0) {
            // The signal masks are hexadecimal, with signal n at bit n - 1: 1000 is bit 12, signal
            // 13.
            out.ignoredSignals = std::strtoull(value, &rest, 16);
            ignored = true;
        } else if (!caught && std::strcmp(key, "SigCgt:") == 0) {
            out.caughtSignals = std::strtoull(value, &rest, 16);
            caught = true;
        } else if (!uid && std::strcmp(key, "Uid:") == 0) {
            // The line lists several ids; the first, the real user id, is the one kept.
            out.userId = static_cast<std::uint32_t>(std::strtoul(value, &rest, 10));
            uid = true;
        } else if (!tgid && std::strcmp(key, "Tgid:") == 0) {
            out.threadGroup = static_cast<int>(std::strtol(value, &rest, 10));
            tgid = true;
        }
    }
    if (!(ignored && caught && uid)) return 1;
    // Older kernels have no thread groups: the thread is its own.
    if (!tgid) out.threadGroup = pid;
    return 0;
}

int LINUX_DebugApi::processStatus(int pid, ProcessStatus& status) {
    // Cleared before any read, so a process that has gone leaves zeros and no old values.
    std::memset(&status, 0, sizeof status);
    std::string stat;
    std::string text;
    if (!readProcFile(procPath(pid, "stat"), stat, kChunk)) return 1;
    if (!readProcFile(procPath(pid, "status"), text, 0)) return 1;
    return parseProcessStatus(pid, stat.c_str(), text.c_str(), status);
}

LINUX_DebugApi::MemoryCounters LINUX_DebugApi::readProcStatm(int pid) {
    MemoryCounters counters = {};
    std::string text;
    if (!readProcFile(procPath(pid, "statm"), text, kChunk)) return counters;
    unsigned long v[7] = {};
    // All seven numbers or none: a shorter line leaves the counters at zero.
    if (std::sscanf(text.c_str(), "%lu %lu %lu %lu %lu %lu %lu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7)
        return counters;
    for (unsigned i = 0; i < 7; ++i) counters.values[i] = static_cast<std::uint32_t>(v[i]);
    return counters;
}

bool LINUX_DebugApi::taskList(int pid, List<pid_t>& tids) {
    DIR* tasks = opendir(procPath(pid, "task").c_str());
    if (tasks == nullptr) return false;
    while (const struct dirent* entry = readdir(tasks)) {
        pid_t tid = 0;
        // "." and ".." fail the digit test, so just thread ids are appended. The list is not
        // cleared first.
        if (decimalName(entry->d_name, tid)) tids.append(tid);
    }
    closedir(tasks);
    return true;
}

// Fills result in two passes: first the known threads, from last to first, then the new tasks of
// their group. Because of this order, a return of 1 after the first pass still leaves the known
// threads in result, while an empty known list gives an empty one.
CUL_Status::Code LINUX_DebugApi::getThreads(List<ApiThread>& result, const List<pid_t>& known) {
    traceENTRY(kSource, __LINE__, "Enter");
    result.removeAll();
    if (known.count() == 0) {
        traceError(kSource, __LINE__, "No known threads provided!");
        traceENTRY(kSource, __LINE__, "Exit");
        return 1;
    }
    // Only the tasks of the known threads' own thread group are taken:
    // another process of the same program is never a thread of this one.
    int group = 0;
    for (unsigned i = known.count(); i-- > 0;) {
        ApiThread entry = {};
        entry.tid = known[i];
        if (processStatus(known[i], entry.status) != 0) {
            traceDSL(kSource, __LINE__, "Cannot get status on thread %d", static_cast<int>(known[i]));
            std::memset(&entry.status, 0, sizeof entry.status);
            // An unreadable thread stays in the result under this mark, so the caller can tell
            // that it was asked for; its status is all zero.
            entry.state = '[';
        } else {
            entry.state = entry.status.state;
            traceDSL(kSource, __LINE__, "Thread %d is in state %c", static_cast<int>(known[i]), entry.state);
            // The walk starts at the end, so the last known thread in a live state decides the
            // group. With threads 10, 11 and 12, where 12 is a zombie, 11 does.
            if (group == 0 && runningState(entry.state)) group = entry.status.threadGroup;
        }
        result.append(entry);
    }
    // No known thread is alive and readable, so there is no task directory to look in.
    if (group == 0) {
        traceError(kSource, __LINE__, "Cannot get data on any new threads");
        traceENTRY(kSource, __LINE__, "Exit");
        return 1;
    }
    List<pid_t> tasks;
    if (!taskList(group, tasks) || tasks.count() == 0) {
        traceError(kSource, __LINE__, "Cannot get process list!");
        traceENTRY(kSource, __LINE__, "Exit");
        return 1;
    }
    for (pid_t tid : tasks) {
        // Already entered by the first pass; without this it would appear twice.
        if (known.findItem(tid) != 0) continue;
        ApiThread entry = {};
        entry.tid = tid;
        // A task can end between the listing and this read, so an unreadable one is passed over
        // without a trace, as are zombies and tasks of another group.
        if (processStatus(tid, entry.status) != 0 || entry.status.state == 'Z' || entry.status.threadGroup != group)
            continue;
        entry.state = entry.status.state;
        entry.isNew = 1;
        result.append(entry);
    }
    traceENTRY(kSource, __LINE__, "Exit");
    return 0;
}

LINUX_MemoryHandle* LINUX_DebugApi::memoryHandle(pid_t pid, int addressSize) {
    return new LINUX_MemoryHandle(pid, addressSize);
}

LINUX_UserArea* LINUX_DebugApi::userArea(pid_t pid, int wordSize) { return new LINUX_UserArea(pid, wordSize); }

void LINUX_DebugApi::watchThread(pid_t pid) {
    if (compareOsVersion(2, 4, 18) != 2) return;
    // Made at the first watched thread and shared by all later ones; on older kernels it is not
    // made at all.
    if (sitter_ == nullptr) sitter_ = new LINUX_ThreadSitter(*this, 500);
    sitter_->add(pid);
}
