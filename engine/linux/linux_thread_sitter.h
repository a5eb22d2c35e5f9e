// LINUX_ThreadSitter: polls the debuggee threads whose end the kernel does
// not report and reports an end (status 0) for each one that is gone,
// behind the statuses the tracing thread already took.
#ifndef ENGINE_LINUX_LINUX_THREAD_SITTER_H
#define ENGINE_LINUX_LINUX_THREAD_SITTER_H

#include <sys/types.h>

#include "foundation/critical_section.h"
#include "foundation/list.h"
#include "foundation/std_thread.h"

class LINUX_DebugApi;

class LINUX_ThreadSitter : public StdThread {
public:
    // A period of 0 polls once a second. The thread starts at the first add.
    LINUX_ThreadSitter(LINUX_DebugApi& api, unsigned periodMs);

    // Watches the pid (once); starts the thread if it is not running.
    void add(pid_t pid);
    void run() override;

    unsigned periodUs() const { return periodUs_; }
    unsigned watched();

    // One polling pass: every watched pid whose probe fails leaves the list
    // and is reported.
    void poll();

private:
    LINUX_DebugApi& api_;
    List<pid_t> pids_;
    UNIX_Critical_Section lock_;
    unsigned periodUs_;
    bool running_;
};

#endif
