// Locks: CUL_Critical_Section is the abstract lock, UNIX_Critical_Section a
// recursive mutex over POSIX threads. Failures throw CUL_SemaphoreError.
#ifndef FOUNDATION_CRITICAL_SECTION_H
#define FOUNDATION_CRITICAL_SECTION_H

#include <pthread.h>

#include <atomic>

#include "foundation/semaphore_error.h"

class CUL_Critical_Section {
public:
    virtual ~CUL_Critical_Section();
    virtual void request() = 0;
    virtual void release() = 0;
};

class UNIX_Critical_Section : public CUL_Critical_Section {
public:
    UNIX_Critical_Section();
    ~UNIX_Critical_Section() override;

    UNIX_Critical_Section(const UNIX_Critical_Section&) = delete;
    UNIX_Critical_Section& operator=(const UNIX_Critical_Section&) = delete;

    // Takes the lock; a thread that holds it already only counts one more level.
    void request() override;
    // Gives back one level; the mutex is unlocked when the count reaches 0.
    // A thread that does not hold the lock gets CUL_SemaphoreError(-1).
    void release() override;

private:
    pthread_mutex_t mutex_;
    // Holder's thread id, 0 when free. Only the holder can find its own id
    // here, so the test in request() may read it before locking.
    std::atomic<pthread_t> owner_;
    unsigned count_;
};

// Holds a lock for one scope; released also when the scope ends by a throw.
class CUL_Section_Hold {
public:
    explicit CUL_Section_Hold(CUL_Critical_Section& lock) : lock_(lock) { lock_.request(); }
    ~CUL_Section_Hold() { lock_.release(); }
    CUL_Section_Hold(const CUL_Section_Hold&) = delete;
    CUL_Section_Hold& operator=(const CUL_Section_Hold&) = delete;

private:
    CUL_Critical_Section& lock_;
};

#endif
