/*
 * Collects the wait statuses of traced tasks and carries them to the code that handles them. The
 * signal handler reaps a status and writes it to a pipe as a small record; the thread in run reads
 * the records one at a time, and deliver either hands the status to a caller blocked in
 * inlinePerform or posts it as an event. The two sides of an inline wait share awaitedPid_,
 * awaitedStatus_ and wakeUp_, so one inline wait can be under way at a time. The pipe has to exist
 * before the handler is installed.
 */
#include "engine/linux/linux_ptrace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_operating_system.h"
#include "foundation/cul_exception.h"
#include "foundation/event_dispatcher.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/linux_ptrace";
// A record is the pid in 4 bytes, then the status in 4. That is far below PIPE_BUF, so each pipe
// write is atomic and records from the handler and from reportVanished cannot interleave.
constexpr unsigned kRecordSize = 8;

// What the signal handler needs, readable without a lock.
std::atomic<int> handlerWriteEnd{-1};
// errno of a failed pipe write in the handler, 0 while none failed.
std::atomic<int> handlerWriteError{0};

std::atomic<unsigned> eventSequence{0};

// Passes of the handler under way: a status it has reaped is in the pipe
// once the count is back at 0.
std::atomic<int> handlerPasses{0};

// Restores the thread's signal mask when the scope ends, by a throw too.
class SigchldBlock {
public:
    // Adds SIGCHLD to the mask already in force and keeps the old mask, so blocks can nest:
    // leaving an inner one puts back a mask in which SIGCHLD is still blocked.
    SigchldBlock() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &block, &previous_);
    }
    ~SigchldBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SigchldBlock(const SigchldBlock&) = delete;
    SigchldBlock& operator=(const SigchldBlock&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

const char* requestName(int request) {
    // The numbers are the ones admitted lets through; a number added there needs a name here, or
    // its trace line says "Unknown".
    switch (request) {
    case 7: return "PTRACE_CONT";
    case 8: return "PTRACE_KILL";
    case 9: return "PTRACE_SINGLESTEP";
    case 16: return "PTRACE_ATTACH";
    case 17: return "PTRACE_DETACH";
    case 18: return "PTRACE_GETVRREGS";
    case 19: return "PTRACE_SETVRREGS";
    case 24: return "PTRACE_SYSCALL";
    default: return "Unknown";
    }
}

bool LINUX_Ptrace::admitted(int request) {
    switch (request) {
    case 7: case 8: case 9: case 16: case 17: case 18: case 19: case 24: return true;
    default: return false;
    }
}

int LINUX_Ptrace::Request::perform() {
    // Cleared first, because a successful ptrace call does not reset errno and the trace line
    // below would show a stale error.
    errno = 0;
    int rc = -1;
    if (admitted(request_)) {
        rc = static_cast<int>(::ptrace(static_cast<enum __ptrace_request>(request_), pid_,
                                       reinterpret_cast<void*>(address_), reinterpret_cast<void*>(data_)));
    } else {
        errno = EIO;
    }
    // Kept across the trace call, which may change errno; inlinePerform reads errno after perform
    // returns.
    const int error = errno;
    traceDSL(kSource, __LINE__,
             "ptrace request %d(%s) for process %d. Addr = 0x%lx; data = 0x%lx; Returned rc = %d, errno = %d",
             request_, requestName(request_), static_cast<int>(pid_), address_, data_, rc, error);
    errno = error;
    return rc;
}

LINUX_Ptrace& LINUX_Ptrace::instance() {
    static LINUX_Ptrace* const object = [] {
        LINUX_Ptrace* made = new LINUX_Ptrace();
        // Installed only after the constructor has stored the pipe's write end; until then the
        // handler would write to descriptor -1 and lose the status it had reaped. SA_RESTART lets
        // system calls that the signal interrupts resume where the kernel allows it.
        struct sigaction action = {};
        action.sa_handler = &LINUX_Ptrace::sigchldHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGCHLD, &action, nullptr);
        return made;
    }();
    return *object;
}

LINUX_Ptrace::LINUX_Ptrace()
    : StdThread(0, nullptr), readEnd_(-1), writeEnd_(-1), awaitedStatus_(0), awaitedPid_(0) {
    int ends[2];
    // Close-on-exec: a debuggee that inherited the write end could forge statuses.
    if (pipe2(ends, O_CLOEXEC) != 0) throw CUL_Exception(__FILE__, __LINE__, "Cannot open pipes");
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    // The read end must block: run sleeps in read while no status is pending, and a non-blocking
    // empty pipe would give EAGAIN, which run treats as fatal.
    const int flags = fcntl(readEnd_, F_GETFL);
    if (flags == -1) throw CUL_Exception(__FILE__, __LINE__, "Cannot get pipe flags");
    if (fcntl(readEnd_, F_SETFL, flags & ~O_NONBLOCK) == -1)
        throw CUL_Exception(__FILE__, __LINE__, "Cannot set pipe flags.");
    // The handler may run on the reading thread itself: a full pipe must
    // fail the write, not block it for ever.
    const int writeFlags = fcntl(writeEnd_, F_GETFL);
    if (writeFlags == -1 || fcntl(writeEnd_, F_SETFL, writeFlags | O_NONBLOCK) == -1)
        throw CUL_Exception(__FILE__, __LINE__, "Cannot set pipe flags.");
    handlerWriteEnd.store(writeEnd_);
    start_thread();
}

LINUX_Ptrace::~LINUX_Ptrace() = default;

void LINUX_Ptrace::sigchldHandler(int) {
    // Only waitpid and write here; errno belongs to the interrupted code.
    const int savedErrno = errno;
    // Counted before the first waitpid, so there is no moment when a status is reaped but not yet
    // written while the count reads 0.
    handlerPasses.fetch_add(1);
    const int fd = handlerWriteEnd.load();
    // Pending SIGCHLDs merge into one, so a single pass may have to fetch the statuses of several
    // tasks; it ends when waitpid returns 0 (none ready) or -1. __WALL includes tasks made by
    // clone. Waiting for -1 reaps any child of this process, so a waitpid elsewhere would compete
    // with it.
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG | WUNTRACED | __WALL);
        if (pid < 1) break;
        unsigned char record[kRecordSize];
        target_bytes::writeU32(record, static_cast<std::uint32_t>(pid));
        target_bytes::writeU32(record + 4, static_cast<std::uint32_t>(status));
        if (write(fd, record, kRecordSize) != static_cast<ssize_t>(kRecordSize)) {
            // The tracing thread reports it.
            int expected = 0;
            // Stores only over 0, so the first error survives later ones. The status of the failed
            // write is gone, which is why run gives up when it sees the error.
            handlerWriteError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
        }
    }
    handlerPasses.fetch_sub(1);
    errno = savedErrno;
}

void LINUX_Ptrace::reportVanished(pid_t pid) {
    // A task is gone once its status is reaped; that status must reach the
    // dispatcher first, or the task's real end (its exit code) is lost.
    while (handlerPasses.load() != 0) sched_yield();
    unsigned char record[kRecordSize];
    target_bytes::writeU32(record, static_cast<std::uint32_t>(pid));
    // Status 0 is what waitpid gives for a normal exit with code 0, so the record reads as an
    // ordinary end of the task. It passes through deliver like any other and can also wake an
    // inline waiter.
    target_bytes::writeU32(record + 4, 0);
    if (write(writeEnd_, record, kRecordSize) != static_cast<ssize_t>(kRecordSize)) {
        int expected = 0;
        handlerWriteError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
}

void LINUX_Ptrace::run() {
    CUL_StandardDispatcher::instance();
    for (;;) {
        unsigned char record[kRecordSize];
        ssize_t got;
        // SA_RESTART covers SIGCHLD only; a handler for another signal may still interrupt the
        // read.
        do {
            got = read(readEnd_, record, kRecordSize);
        } while (got < 0 && errno == EINTR);
        // Writers put in whole records, so any other count (an error, end of file, a partial
        // record) means the stream can no longer be followed, and the thread stops with an
        // exception.
        if (got != static_cast<ssize_t>(kRecordSize)) {
            traceError(kSource, __LINE__, "Error reading pipe; errno = %d.", got < 0 ? errno : 0);
            throw CUL_Exception(__FILE__, __LINE__, "Error reading pipe.");
        }
        const int writeError = handlerWriteError.load();
        if (writeError != 0) {
            traceError(kSource, __LINE__, "Error writing pipe; errno = %d.", writeError);
            throw CUL_Exception(__FILE__, __LINE__, "Error writing pipe.");
        }
        deliver(static_cast<pid_t>(target_bytes::readS32(record)), target_bytes::readS32(record + 4));
    }
}

void LINUX_Ptrace::deliver(pid_t pid, int status) {
    pid_t awaited = awaitedPid_.load();
    // The status is stored first and the pid then exchanged for 0. The failure path of
    // inlinePerform attempts the same exchange, so exactly one side wins: if this one does, the
    // waiter wakes with the status; if the caller has already withdrawn, the exchange fails and
    // the status is queued below as an ordinary event.
    if (awaited != 0 && awaited == pid) {
        awaitedStatus_.store(status);
        if (awaitedPid_.compare_exchange_strong(awaited, 0)) {
            traceDSL(kSource, __LINE__, "Inline debug event 0x%x on pid %d", status, static_cast<int>(pid));
            wakeUp_.post();
            return;
        }
    }
    traceDSL(kSource, __LINE__, "Queuing debug event 0x%x on pid %d", status, static_cast<int>(pid));
    CUL_StandardDispatcher::instance()->post(*new LINUX_DSLEvent(pid, status));
}

int LINUX_Ptrace::inlinePerform(Request& request, int& status) {
    const pid_t pid = request.pid();
    // The semaphore and status are reset before the pid is published, and the pid is published
    // before the request runs: the task may stop and its status arrive before perform even
    // returns. With a later store, that status would be queued as an event and the wait below
    // would miss it.
    wakeUp_.reset();
    awaitedStatus_.store(0);
    awaitedPid_.store(pid);
    const int rc = request.perform();
    if (rc < 0) {
        const int error = errno;
        pid_t expected = pid;
        if (!awaitedPid_.compare_exchange_strong(expected, 0)) {
            // The tracing thread took a status for the failed request: it
            // is an ordinary event.
            const int taken = awaitedStatus_.load();
            traceDSL(kSource, __LINE__, "Queuing debug event 0x%x on pid %d", taken, static_cast<int>(pid));
            CUL_StandardDispatcher::instance()->post(*new LINUX_DSLEvent(pid, taken));
        }
        // Tracing and posting may have changed errno; the caller gets the value the failed request
        // left.
        errno = error;
        return rc;
    }
    traceDSL(kSource, __LINE__, "Waiting for process %d.", static_cast<int>(pid));
    // There is no timeout: this returns only when deliver claims a status for the pid.
    wakeUp_.wait();
    status = awaitedStatus_.load();
    traceDSL(kSource, __LINE__, "Status for process %d = %x", static_cast<int>(pid), status);
    return pid;
}

// Sequence numbers start at 1 and follow the order of construction, which links the "New event"
// and "Processing event" trace lines.
LINUX_DSLEvent::LINUX_DSLEvent(int pid, int status)
    : pid_(pid), status_(status), sequence_(eventSequence.fetch_add(1) + 1) {
    traceDSL(kSource, __LINE__, "New event %u for pid %u; status = 0x%x", sequence_, static_cast<unsigned>(pid_),
             static_cast<unsigned>(status_));
}

void LINUX_DSLEvent::handle_it() {
    SigchldBlock block;
    traceDSL(kSource, __LINE__, "Processing event %u for pid %u; status = 0x%x", sequence_,
             static_cast<unsigned>(pid_), static_cast<unsigned>(status_));
    LINUX_OperatingSystem::linuxInstance().handleDebugEvent(pid_, status_, LINUX_DebugApi::instance());
}
