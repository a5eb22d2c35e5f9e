/*
 * Turns a fatal signal, terminate() or heap exhaustion into a report and an immediate exit. A
 * static initializer sets aside a memory reserve and installs the handlers before main. On a
 * signal, CUL_SignalHandler() first looks for a fault guard on the current thread and jumps back
 * to it; failing that, it writes a line to standard error and, with the trace on, adds the call
 * trace. The dump swaps in its own signal handlers for the length of the stack walk and puts the
 * previous ones back afterwards.
 */
#include "foundation/fatal_error.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <setjmp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "foundation/trace.h"

namespace {

const char kHandlerWhere[] = "void CUL_SignalHandler(int, siginfo_t*, void*)";
const char kDumpWhere[] = "void dumpModulesAndChain()";
const char kTerminateWhere[] = "void CUL_terminate()";
const char kNewWhere[] = "void newHandler()";

const int kMaxFrames = 50;
const unsigned kReserveSize = 65536;

const struct {
    int number;
    const char* name;
} kSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},   {SIGTERM, "SIGTERM"},
    {SIGABRT, "SIGABRT"}, {SIGINT, "SIGINT"},   {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
    {SIGTRAP, "SIGTRAP"}, {SIGHUP, "SIGHUP"},   {SIGBUS, "SIGBUS"},
};

// The guard of the calling thread, null when none is on.
thread_local sigjmp_buf* volatile faultGuard = nullptr;

bool isGuardedSignal(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

// Held from start-up so that the out-of-memory report can still be made.
void* emergencyReserve = nullptr;

// While a thread takes its call trace, a fault or an abort inside the stack
// walk returns to the dump, so that the report still ends with its exit
// status. The same signal on another thread ends the process with 99.
const int kWalkSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP};
// Null except while a jump target is live. escapeFromDump() exits when it finds null, which covers
// a signal that arrives after its handlers are in but before the target is set.
sigjmp_buf* volatile dumpEscape = nullptr;
pthread_t dumpThread;

extern "C" void escapeFromDump(int) {
    sigjmp_buf* escape = dumpEscape;
    if (escape == nullptr || !pthread_equal(dumpThread, pthread_self())) _exit(99);
    siglongjmp(*escape, 1);
}

// The text of one frame as backtrace_symbols() forms it, into a caller's
// buffer: no heap memory is taken inside a signal handler.
void frameText(void* address, char* text, unsigned size) {
    // With symbol foo at 0x401200 in prog, address 0x401234 gives "prog(foo+0x34) [0x401234]".
    // Without a symbol the offset counts from the module's load address: at 0x400000 that gives
    // "prog(+0x1234) [0x401234]". Output longer than the buffer is cut.
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        std::snprintf(text, size, "[%p]", address);
        return;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    if (info.dli_sname == nullptr) base = module != nullptr ? static_cast<std::uintptr_t>(module->l_addr) : 0;
    if (info.dli_sname == nullptr && base == 0) {
        std::snprintf(text, size, "%s() [%p]", info.dli_fname, address);
        return;
    }
    const bool after = at >= base;
    std::snprintf(text, size, "%s(%s%c%#lx) [%p]", info.dli_fname, info.dli_sname != nullptr ? info.dli_sname : "",
                  after ? '+' : '-', static_cast<unsigned long>(after ? at - base : base - at), address);
}

// A process that has made no trace yet has none to write to.
bool traceIsOn() {
    const TraceImplementation* t = TraceImplementation::current();
    return t != nullptr && t->isOn(TraceImplementation::TraceFlags::kOn);
}

// Loads what backtrace() needs now rather than inside a handler.
void prepareBacktrace() {
    static const bool prepared = [] {
        void* frame[1];
        backtrace(frame, 1);
        return true;
    }();
    (void)prepared;
}

// Runs before main in every program that carries these handlers.
const bool installedAtStart = [] {
    emergencyReserve = std::malloc(kReserveSize);
    registerErrorHandlers();
    return true;
}();

}  // namespace

const char* fatalSignalName(int signal) {
    for (const auto& entry : kSignalNames)
        if (entry.number == signal) return entry.name;
    return "Unknown Signal";
}

const char* SignalOccurred::signalName() const { return fatalSignalName(signal_); }

void registerHandlerForSignal(int signal) {
    struct sigaction action {};
    action.sa_sigaction = CUL_SignalHandler;
    // SA_RESETHAND restores the default action at delivery, so a second such signal during the
    // report does not enter the handler again.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void registerErrorHandlers() {
    (void)installedAtStart;
    prepareBacktrace();
    for (int s = 1; s <= 31; ++s) {
        // SIGKILL and SIGSTOP cannot be caught. SIGCHLD and SIGCONT occur in normal running and
        // must not end the process. What remains does end it, SIGPIPE included.
        if (s == SIGKILL || s == SIGUSR1 || s == SIGCHLD || s == SIGCONT || s == SIGSTOP) continue;
        registerHandlerForSignal(s);
    }
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // The signal mask belongs to a thread, so this call covers the caller and the threads it
    // creates later.
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    std::set_terminate(CUL_terminate);
    std::set_new_handler(newHandler);
}

namespace {

// Formatting a signal handler may do: no allocation, no locks.
class SignalText {
public:
    void add(const char* text) {
        while (text != nullptr && *text != 0 && length_ < sizeof text_) text_[length_++] = *text++;
    }
    // Digits come out lowest first and are copied back in reverse: 300 in base 16 yields c, 2, 1
    // and is added as "12c". The do loop makes zero print as "0". The digit table limits base to
    // 16.
    void add(unsigned long value, unsigned base) {
        char digits[24];
        unsigned n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && n < sizeof digits);
        while (n > 0 && length_ < sizeof text_) text_[length_++] = digits[--n];
    }
    void addSigned(long value) {
        if (value < 0) {
            add("-");
            // Negating in unsigned arithmetic also works for the smallest long, whose positive
            // value a long cannot hold.
            add(0ul - static_cast<unsigned long>(value), 10);
        } else {
            add(static_cast<unsigned long>(value), 10);
        }
    }
    void write(int fd) const {
        const ssize_t ignored = ::write(fd, text_, length_);
        (void)ignored;
    }

private:
    char text_[512];
    size_t length_ = 0;
};

}  // namespace

void CUL_SignalHandler(int signal, siginfo_t* info, void*) {
    sigjmp_buf* guard = faultGuard;
    if (guard != nullptr && isGuardedSignal(signal)) {
        // Delivery has already reset this signal to its default action; without arming it again,
        // the next guarded fault would kill the process.
        registerHandlerForSignal(signal);
        siglongjmp(*guard, signal);
    }
    const unsigned long address =
        info != nullptr ? static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0ul;
    const int code = info != nullptr ? info->si_code : 0;
    // The program and the signal on standard error, trace or no trace.
    SignalText text;
    text.add(program_invocation_short_name);
    text.add(": Recieved signal ");
    text.add(fatalSignalName(signal));
    text.add("(");
    text.addSigned(signal);
    text.add(")\n at location 0x");
    text.add(address, 16);
    text.add(", code=");
    text.addSigned(code);
    text.add(".\n");
    text.write(STDERR_FILENO);
    // The exits use _exit() so that no atexit functions or static destructors run in a broken
    // process.
    if (!traceIsOn()) _exit(99);
    traceError(kHandlerWhere, __LINE__, "Recieved signal %s(%d)\n at location 0x%lx, code=%d.",
               fatalSignalName(signal), signal, address, code);
    dumpModulesAndChain();
    _exit(99);
}

bool runWithFaultGuard(void (*call)(void*), void* data, int& signal) {
    sigjmp_buf here;
    // Guards nest by saving the outer one here. It is volatile so that its value can be relied on
    // after the jump.
    sigjmp_buf* volatile outer = faultGuard;
    const int caught = sigsetjmp(here, 1);
    // The jump passes the signal number, which is never 0, as the result of sigsetjmp(). It leaves
    // the frames of call without unwinding them, so their destructors do not run.
    if (caught != 0) {
        faultGuard = outer;
        signal = caught;
        return false;
    }
    // Published only after sigsetjmp() has filled the buffer. The pointer refers to this stack
    // frame, so the normal return, the exception and the fault must all put the outer guard back.
    faultGuard = &here;
    try {
        call(data);
    } catch (...) {
        faultGuard = outer;
        throw;
    }
    faultGuard = outer;
    return true;
}

void dumpModulesAndChain() {
    traceError(kDumpWhere, __LINE__, "---- Callback trace ----");
    const unsigned nWalk = sizeof kWalkSignals / sizeof kWalkSignals[0];
    struct sigaction before[nWalk];
    struct sigaction escapeAction {};
    escapeAction.sa_handler = escapeFromDump;
    escapeAction.sa_flags = SA_NODEFER;
    sigemptyset(&escapeAction.sa_mask);
    sigjmp_buf escape;
    dumpThread = pthread_self();
    // The old actions are saved because the dump can also be called while the process goes on to
    // run.
    for (unsigned i = 0; i < nWalk; ++i) sigaction(kWalkSignals[i], &escapeAction, &before[i]);
    if (sigsetjmp(escape, 1) == 0) {
        dumpEscape = &escape;
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        for (int i = 0; i < count; ++i) {
            char text[1024];
            frameText(frames[i], text, sizeof text);
            traceError(kDumpWhere, __LINE__, "%s", text);
        }
    }
    for (unsigned i = 0; i < nWalk; ++i) sigaction(kWalkSignals[i], &before[i], nullptr);
    // Cleared after the handlers are back: a signal caught during the loop above jumps to the live
    // target and simply runs the loop again.
    dumpEscape = nullptr;
    traceError(kDumpWhere, __LINE__, "---- End callback trace ----");
}

void CUL_terminate() {
    traceError(kTerminateWhere, __LINE__, "*** FATAL DEBUGGER ERROR: C++ terminate() called");
    dumpModulesAndChain();
    // Exiting here rather than calling abort() avoids a SIGABRT, which would enter the signal
    // handler and report a second time.
    _exit(1);
}

void newHandler() {
    // The reserve goes back to the heap before anything else, since tracing and stdio may need
    // memory.
    std::free(emergencyReserve);
    emergencyReserve = nullptr;
    traceError(kNewWhere, __LINE__, "*** FATAL DEBUGGER ERROR: Out of memory");
    std::puts("*** FATAL DEBUGGER ERROR: Out of memory\n");
    // _exit() does not flush stdio buffers, so the message has to be pushed out now. Returning
    // instead would make operator new try again.
    std::fflush(stdout);
    dumpModulesAndChain();
    _exit(1);
}
