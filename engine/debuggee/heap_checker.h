// Heap_Checker: the process's runner of the debuggee's own heap check, which
// the heap-check command drives from its trap stops; a process without one
// cannot check its heap.
#ifndef ENGINE_DEBUGGEE_HEAP_CHECKER_H
#define ENGINE_DEBUGGEE_HEAP_CHECKER_H

#include "foundation/encoded_string.h"
#include "foundation/unsigned_bits.h"

class DSL_Absolute_Location;

class Heap_Checker {
public:
    // Result codes of a check run.
    enum Result { kDone = 0, kBlocked = 1, kFailed = 2 };

    // Whether a check can run now.
    virtual bool ready() = 0;
    virtual void reset() = 0;
    // Whether the last run left a result to read.
    virtual bool result_readable() = 0;
    virtual int result() = 0;
    // 0 while part of the heap is left to check.
    virtual int finished() = 0;
    // What a failed run found: the value, the place (handed over, may be
    // null) and the text.
    virtual Unsigned_Bits failure_value() = 0;
    virtual DSL_Absolute_Location* take_failure_location() = 0;
    virtual EncodedString failure_text() = 0;
    virtual ~Heap_Checker() = default;
};

#endif
