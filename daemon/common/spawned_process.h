// SpawnedProcess: a program started as a child, found on a search path, with
// or without the caller's console and descriptors; a ProcessWaiter on a
// worker thread waits for its end, so the caller can ask, with or without a
// time limit, whether it still runs.
#ifndef DAEMON_COMMON_SPAWNED_PROCESS_H
#define DAEMON_COMMON_SPAWNED_PROCESS_H

#include <sys/types.h>

#include "daemon/common/worker_thread.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"

// Waits for one child; its result is the child's raw wait status.
class ProcessWaiter : public Runnable {
public:
    explicit ProcessWaiter(pid_t pid) : pid_(pid) {}
    int work() override;

private:
    pid_t pid_;
};

class SpawnedProcess {
public:
    // Starts programName, searched in the ":"-separated searchPath, with the
    // arguments. consoleFlag > 0: the child keeps standard input, output and
    // error (else they are "/dev/null"); descriptorFlag > 0: it keeps the
    // other open descriptors. Throws StdException "File not found." or
    // "Fork failed.".
    SpawnedProcess(const EncodedString& programName, const EncodedString& searchPath,
                   const List<EncodedString*>& arguments, int consoleFlag, int descriptorFlag);
    // Copies share the waiter; neither stops nor waits for the child.
    SpawnedProcess(const SpawnedProcess& other);
    ~SpawnedProcess();
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool sharesParentConsoleIO() const { return consoleFlag_ > 0; }
    bool inheritsFileDescriptors() const { return descriptorFlag_ > 0; }
    const Reference<ThreadListener>* getWaiter() const { return waiter_; }

    // Waits until the child has ended or the seconds have passed (-1: no
    // limit, 0: no waiting); true when it still runs.
    bool waitFor(int seconds);
    bool hasEnded();
    // The child's raw wait status, once it has ended.
    int waitStatus();

private:
    Reference<ThreadListener>* waiter_;
    int consoleFlag_;
    int descriptorFlag_;
};

#endif
