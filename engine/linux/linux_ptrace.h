// LINUX_Ptrace: the process-tracing thread, which takes the wait statuses
// that the SIGCHLD handler collects and either wakes the one caller waiting
// inline for that pid or posts a LINUX_DSLEvent to the standard dispatcher;
// its Request is the one gate through which every tracing request passes.
#ifndef ENGINE_LINUX_LINUX_PTRACE_H
#define ENGINE_LINUX_LINUX_PTRACE_H

#include <sys/types.h>

#include <atomic>

#include "foundation/event.h"
#include "foundation/event_semaphore.h"
#include "foundation/std_thread.h"

class LINUX_Ptrace : public StdThread {
public:
    // One tracing request; address and data go to the kernel unchanged.
    class Request {
    public:
        Request(int request, pid_t pid, unsigned long address, unsigned long data)
            : request_(request), pid_(pid), address_(address), data_(data) {}

        // The kernel's result when the gate admits the request; a refused
        // request answers -1 with errno EIO. Every request is traced.
        int perform();

        int request() const { return request_; }
        pid_t pid() const { return pid_; }
        unsigned long address() const { return address_; }
        unsigned long data() const { return data_; }

    private:
        int request_;
        pid_t pid_;
        unsigned long address_;
        unsigned long data_;
    };

    // The one object; the first call makes it (pipe and thread) and then
    // installs the SIGCHLD handler.
    static LINUX_Ptrace& instance();

    // Performs the request and waits for the next wait status of its pid:
    // the pid with the status, or the negative result of a failed request
    // at once (status untouched).
    int inlinePerform(Request& request, int& status);

    // The end (status 0) of a task that vanished without a status, queued
    // behind every status the SIGCHLD handler has already reaped.
    void reportVanished(pid_t pid);

    static void sigchldHandler(int);
    void run() override;

    // Whether the gate lets the request number through.
    static bool admitted(int request);

private:
    LINUX_Ptrace();
    ~LINUX_Ptrace() override;

    // One record read from the pipe.
    void deliver(pid_t pid, int status);

    int readEnd_;
    int writeEnd_;
    UNIX_Event_Semaphore wakeUp_;
    // Shared with the tracing thread: the status is stored before the pid
    // is cleared.
    std::atomic<int> awaitedStatus_;
    std::atomic<pid_t> awaitedPid_;
};

// The request's name in trace lines; "Unknown" for a refused number.
const char* requestName(int request);

// One wait status on its way to the operating system on the dispatcher thread.
class LINUX_DSLEvent : public CUL_Event {
public:
    LINUX_DSLEvent(int pid, int status);
    // SIGCHLD is blocked on the calling thread while the operating system
    // handles the status; the mask is restored also on an exception.
    void handle_it() override;

    int pid() const { return pid_; }
    int status() const { return status_; }
    unsigned sequence() const { return sequence_; }

private:
    int pid_;
    int status_;
    unsigned sequence_;
};

#endif
