// Last-resort handlers: a fatal signal, terminate() or an exhausted heap is
// reported in the trace with a call trace and ends the process (99 for a
// signal, 1 otherwise). Installed before main and by every thread.
#ifndef FOUNDATION_FATAL_ERROR_H
#define FOUNDATION_FATAL_ERROR_H

#include <signal.h>

// The exception type for a signal on the current thread; the handlers here
// end the process instead of throwing it.
class SignalOccurred {
public:
    explicit SignalOccurred(int signal) : signal_(signal) {}
    SignalOccurred(const SignalOccurred& other) = default;
    int whichSignal() const { return signal_; }
    const char* signalName() const;

private:
    int signal_;
};

// "SIGSEGV", "SIGILL", ... for the signals the reports name; "Unknown
// Signal" for any other.
const char* fatalSignalName(int signal);

// Installs the handler for signals 1 to 31 but SIGKILL, SIGUSR1, SIGCHLD,
// SIGCONT and SIGSTOP, blocks SIGUSR1 in the calling thread and installs the
// terminate and new handlers. May be called again at any time.
void registerErrorHandlers();
// CUL_SignalHandler for one signal, reset to the default at its first delivery.
void registerHandlerForSignal(int signal);
void CUL_SignalHandler(int signal, siginfo_t* info, void*);
// Writes the calling thread's call trace into the trace.
void dumpModulesAndChain();
// Runs call(data) with a fault guard on the calling thread: a SIGSEGV,
// SIGBUS, SIGILL or SIGFPE inside it returns here (false, signal set) instead
// of ending the process, and the signal's handler is armed again. Guards
// nest; other signals, and faults on unguarded threads, end the process.
bool runWithFaultGuard(void (*call)(void*), void* data, int& signal);
[[noreturn]] void CUL_terminate();
[[noreturn]] void newHandler();

#endif
