// Event semaphores: CUL_Event_Semaphore is the abstract event,
// UNIX_Event_Semaphore a manual-reset event with a timed wait over POSIX
// threads. Failures throw CUL_SemaphoreError.
#ifndef FOUNDATION_EVENT_SEMAPHORE_H
#define FOUNDATION_EVENT_SEMAPHORE_H

#include <pthread.h>

#include "foundation/semaphore_error.h"

class CUL_Event_Semaphore {
public:
    virtual ~CUL_Event_Semaphore();
    // Waits for a post: for at most `seconds` (-1: no limit). A time-out
    // returns ETIMEDOUT, or throws CUL_SemaphoreError when throwOnTimeout is set.
    virtual int wait(int seconds, int throwOnTimeout) = 0;
    // wait(-1, 1).
    virtual int wait() = 0;
    virtual void reset() = 0;
    virtual void post() = 0;
};

class UNIX_Event_Semaphore : public CUL_Event_Semaphore {
public:
    // Made not posted.
    UNIX_Event_Semaphore();
    ~UNIX_Event_Semaphore() override;

    UNIX_Event_Semaphore(const UNIX_Event_Semaphore&) = delete;
    UNIX_Event_Semaphore& operator=(const UNIX_Event_Semaphore&) = delete;

    // Returns 0 at once while posted. Otherwise waits until the next post or
    // until the wall clock reaches the whole second `seconds` after the
    // current one. A post that a reset follows still ends the wait.
    int wait(int seconds, int throwOnTimeout) override;
    int wait() override;
    // Clears the posted state.
    void reset() override;
    // Sets the posted state (it stays until reset) and wakes every waiter.
    void post() override;

private:
    void lock();
    void unlock();

    pthread_mutex_t mutex_;
    pthread_cond_t condition_;
    unsigned posted_;
    // Counts posts, so that a waiter knows a post happened even when a reset
    // followed it, and is not fooled by a spurious wake-up.
    unsigned posts_;
};

#endif
