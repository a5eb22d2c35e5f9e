// IRDR_Lock: holds a critical section for a scope, released also on throw.
#ifndef SYMBOLS_IRDR_LOCK_H
#define SYMBOLS_IRDR_LOCK_H

#include "foundation/critical_section.h"

class IRDR_Lock {
public:
    explicit IRDR_Lock(CUL_Critical_Section& mutex) : mutex_(mutex) { mutex_.request(); }
    ~IRDR_Lock() { mutex_.release(); }
    IRDR_Lock(const IRDR_Lock&) = delete;
    IRDR_Lock& operator=(const IRDR_Lock&) = delete;

private:
    CUL_Critical_Section& mutex_;
};

#endif
