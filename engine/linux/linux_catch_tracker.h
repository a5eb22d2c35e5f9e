// LINUX_CatchTracker: follows, for one thread, where a C++ exception that
// is being thrown will be caught, so that a step or run stops there.
#ifndef ENGINE_LINUX_LINUX_CATCH_TRACKER_H
#define ENGINE_LINUX_LINUX_CATCH_TRACKER_H

class LINUX_Thread;

class LINUX_CatchTracker {
public:
    explicit LINUX_CatchTracker(LINUX_Thread& thread);
    ~LINUX_CatchTracker();
    LINUX_CatchTracker(const LINUX_CatchTracker&) = delete;
    LINUX_CatchTracker& operator=(const LINUX_CatchTracker&) = delete;

    // Before a step, step return or run-to.
    void prepare();
    // When the process reports itself stopped.
    void disarm();

private:
    LINUX_Thread& thread_;
};

#endif
