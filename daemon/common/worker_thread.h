// Background work on detached, self-deleting threads: a Runnable is the work,
// a ThreadListener owns it and its WorkerThread, and whoever started the work
// waits on the listener's finished event, with a time-out, for its result.
#ifndef DAEMON_COMMON_WORKER_THREAD_H
#define DAEMON_COMMON_WORKER_THREAD_H

#include <atomic>

#include "foundation/critical_section.h"
#include "foundation/event_semaphore.h"
#include "foundation/reference_counted.h"
#include "foundation/std_thread.h"

// A piece of background work, run once on a thread of its own.
class Runnable {
public:
    virtual ~Runnable() = default;
    virtual int work() = 0;
};

enum WORKERTHREAD_STATE {
    WORKERTHREAD_NONE = 0,
    WORKERTHREAD_READY = 1,
    WORKERTHREAD_RUNNING = 2,
    WORKERTHREAD_FINISHED = 3,
};

class ThreadListener;

// The thread that runs one work object and then tells its listener. It is
// detached and deletes itself when run() returns, giving back its reference
// to the listener.
class WorkerThread : public StdThread {
public:
    WorkerThread(const Reference<ThreadListener>& listener, Runnable& runnable);
    ~WorkerThread() override;

    void run() override;
    // Allows only none to ready, ready to running, running to finished: 0
    // when the state changed, 1 when refused.
    int setState(WORKERTHREAD_STATE state);
    WORKERTHREAD_STATE state() const;

private:
    friend class ThreadListener;

    Reference<ThreadListener> listener_;
    Runnable* runnable_;  // not owned
    int result_;
    unsigned long threadId_;
    WORKERTHREAD_STATE state_;
    mutable UNIX_Critical_Section lock_;
};

// Owns a work object and the worker that runs it; tells when the work has
// ended and what it returned. Lives while its user, a manager entry or its
// running worker holds a reference.
class ThreadListener : public ReferenceCounted {
public:
    // A new listener with one reference; the thread is not started.
    static Reference<ThreadListener> instance(Runnable& runnable);

    // Starts the worker's thread once; returns the thread's id (0 when it
    // could not be started). Later calls only return the recorded id.
    unsigned long start();
    // Called by the worker with its own thread id when the work has ended.
    virtual void threadFinished(unsigned long threadId, int result);
    // The work has ended.
    bool isFinished();
    // Waits for the end: 0 when ended, non-zero on time-out (-1: no limit).
    int waitFinished(int seconds);
    // The work's result; valid once the work has ended.
    int result() const;
    unsigned long threadId() const { return threadId_.load(std::memory_order_acquire); }

protected:
    explicit ThreadListener(Runnable& runnable);
    // Deletes the work object; a worker that never ran goes with it.
    ~ThreadListener() override;

    UNIX_Event_Semaphore finished_;
    Runnable* runnable_;  // owned
    WorkerThread* worker_;
    std::atomic<unsigned long> threadId_;
    int result_;
    bool started_;
    mutable UNIX_Critical_Section lock_;
};

#endif
