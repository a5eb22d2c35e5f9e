/*
 * Builds a recursive lock from a POSIX mutex, an owner id and a level count. Only the outermost
 * request() and its matching release() touch the mutex; two nested requests take the count through
 * 1, 2, 1, 0.
 */
#include "foundation/critical_section.h"

CUL_Critical_Section::~CUL_Critical_Section() = default;

UNIX_Critical_Section::UNIX_Critical_Section() : owner_(pthread_t()), count_(0) {
    int rc = pthread_mutex_init(&mutex_, nullptr);
    if (rc != 0) CUL_SemaphoreError::throwException(rc);
}

UNIX_Critical_Section::~UNIX_Critical_Section() { pthread_mutex_destroy(&mutex_); }

void UNIX_Critical_Section::request() {
    pthread_t self = pthread_self();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++count_;
        return;
    }
    int rc = pthread_mutex_lock(&mutex_);
    if (rc != 0) CUL_SemaphoreError::throwException(rc);
    count_ = 1;
    owner_.store(self, std::memory_order_relaxed);
}

void UNIX_Critical_Section::release() {
    if (owner_.load(std::memory_order_relaxed) != pthread_self())
        CUL_SemaphoreError::throwException(CUL_SemaphoreError::kNotOwner);
    if (--count_ != 0) return;
    // Cleared before the unlock; afterwards it could wipe out the id of the next holder.
    owner_.store(pthread_t(), std::memory_order_relaxed);
    int rc = pthread_mutex_unlock(&mutex_);
    if (rc != 0) CUL_SemaphoreError::throwException(rc);
}
