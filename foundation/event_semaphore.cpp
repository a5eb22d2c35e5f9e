#include "foundation/event_semaphore.h"

#include <cerrno>
#include <ctime>
#include <limits>

CUL_Event_Semaphore::~CUL_Event_Semaphore() = default;

UNIX_Event_Semaphore::UNIX_Event_Semaphore() : posted_(0), posts_(0) {
    int rc = pthread_mutex_init(&mutex_, nullptr);
    if (rc != 0) CUL_SemaphoreError::throwException(rc);
    rc = pthread_cond_init(&condition_, nullptr);
    if (rc != 0) {
        pthread_mutex_destroy(&mutex_);
        CUL_SemaphoreError::throwException(rc);
    }
}

UNIX_Event_Semaphore::~UNIX_Event_Semaphore() {
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

void UNIX_Event_Semaphore::lock() {
    int rc = pthread_mutex_lock(&mutex_);
    if (rc != 0) CUL_SemaphoreError::throwException(rc);
}

void UNIX_Event_Semaphore::unlock() {
    int rc = pthread_mutex_unlock(&mutex_);
    if (rc != 0) CUL_SemaphoreError::throwException(rc);
}

void UNIX_Event_Semaphore::post() {
    lock();
    posted_ = 1;
    ++posts_;
    int rc = pthread_cond_broadcast(&condition_);
    if (rc != 0) {
        pthread_mutex_unlock(&mutex_);
        CUL_SemaphoreError::throwException(rc);
    }
    unlock();
}

void UNIX_Event_Semaphore::reset() {
    lock();
    posted_ = 0;
    unlock();
}

int UNIX_Event_Semaphore::wait(int seconds, int throwOnTimeout) {
    lock();
    if (posted_) {
        unlock();
        return 0;
    }

    timespec deadline{};
    if (seconds != -1) {
        // The whole second `seconds` after the current one; clamped where
        // time_t would overflow.
        // The clock that the wait measures against: time() reads a coarser
        // clock that lags it, and a wait that starts just after a whole
        // second would then end at once.
        timespec current{};
        clock_gettime(CLOCK_REALTIME, &current);
        const time_t now = current.tv_sec;
        const time_t latest = std::numeric_limits<time_t>::max();
        deadline.tv_sec = (seconds > 0 && now > latest - seconds) ? latest : now + seconds;
        deadline.tv_nsec = 0;
    }

    const unsigned start = posts_;
    int rc = 0;
    while (posts_ == start) {
        rc = seconds == -1 ? pthread_cond_wait(&condition_, &mutex_)
                           : pthread_cond_timedwait(&condition_, &mutex_, &deadline);
        if (rc != 0) break;
    }
    if (posts_ != start) rc = 0;  // a post that came with the time-out still counts
    unlock();

    if (rc == 0) return 0;
    if (throwOnTimeout || rc != ETIMEDOUT) CUL_SemaphoreError::throwException(rc);
    return rc;
}

int UNIX_Event_Semaphore::wait() { return wait(-1, 1); }
