// CUL_SemaphoreError: the exception of a failed lock or event-semaphore
// operation, carrying the POSIX error number (or -1, see below).
#ifndef FOUNDATION_SEMAPHORE_ERROR_H
#define FOUNDATION_SEMAPHORE_ERROR_H

class CUL_SemaphoreError {
public:
    // Code of a release by a thread that does not hold the lock.
    static constexpr int kNotOwner = -1;

    explicit CUL_SemaphoreError(int rc) : rc_(rc) {}

    virtual int rc() const;
    virtual bool isRetryable() const;
    virtual ~CUL_SemaphoreError();

    [[noreturn]] static void throwException(int rc);

private:
    int rc_;
};

#endif
