// StdThread: base class of the system's threads over POSIX threads. A started
// thread owns itself and is deleted when its run() returns.
#ifndef FOUNDATION_STD_THREAD_H
#define FOUNDATION_STD_THREAD_H

#include <pthread.h>

#include <atomic>

class StdThreadRun;

class StdThread {
public:
    // What the owner of a thread keeps to wait for the thread's end. It must
    // stay alive until the thread has ended (after wait() returned).
    class Termination {
    public:
        Termination();
        Termination(const Termination&) = delete;
        Termination& operator=(const Termination&) = delete;

        // Before the start: 0 when no thread is tied to this object, -1 when
        // one is. Otherwise joins the thread (no time limit) and returns the
        // join result; once joined, later calls return 0.
        int wait(unsigned short timeout = 0) const;
        // Joins the thread.
        int systemWait(unsigned short timeout = 0) const;

    private:
        friend class StdThread;
        friend class StdThreadRun;

        // Handle of the started thread, 0 before the start and after the join.
        mutable pthread_t handle_;
        // The thread object; null when none, or once it was destroyed.
        StdThread* thread_;
    };

    // The stack is at least defaultStackSize() bytes. A termination object
    // that belongs to another thread already throws StdException.
    StdThread(unsigned stackSize, Termination* termination);
    virtual ~StdThread();

    StdThread(const StdThread&) = delete;
    StdThread& operator=(const StdThread&) = delete;

    // The thread's body.
    virtual void run() = 0;

    // Starts the thread once; later calls do nothing. From the moment the new
    // thread exists the object belongs to it: the caller must not touch it
    // again unless run() keeps it alive. Returns the new thread's id, 0 when
    // it had been started before.
    pthread_t start_thread(unsigned stackSize = 0);

    static unsigned defaultStackSize();
    static pthread_t currentThreadId();
    static void thread_yield();

protected:
    // The running thread's handle, 0 until the thread has begun.
    pthread_t threadHandle() const { return handle_.load(std::memory_order_acquire); }

private:
    friend class StdThreadRun;

    Termination* termination_;
    // Written by the new thread itself, so that the starter never touches the
    // object after the thread could have ended.
    std::atomic<pthread_t> handle_;
    unsigned stackSize_;
    unsigned started_;
};

// One start of a StdThread: made by start_thread, deleted by the new thread.
class StdThreadRun {
public:
    explicit StdThreadRun(StdThread* thread) : thread_(thread) {}

    // Creates the POSIX thread; returns its handle. Throws StdException
    // (status -1) when the thread cannot be made.
    pthread_t start(StdThread* thread);
    // Body of the new thread: error handlers, the thread's run(), then the
    // thread object is deleted.
    void run();

private:
    StdThread* thread_;
};

#endif
