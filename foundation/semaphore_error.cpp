/*
 * Throws lock errors by value, keeping their code unchanged and reporting them as not retryable.
 */
#include "foundation/semaphore_error.h"

int CUL_SemaphoreError::rc() const { return rc_; }

bool CUL_SemaphoreError::isRetryable() const { return false; }

CUL_SemaphoreError::~CUL_SemaphoreError() = default;

void CUL_SemaphoreError::throwException(int rc) { throw CUL_SemaphoreError(rc); }
