// CUL_Exception: the fault exception of the library's callers, a
// StdException with a text (status -1) or one taken from a StdException.
#ifndef FOUNDATION_CUL_EXCEPTION_H
#define FOUNDATION_CUL_EXCEPTION_H

#include "foundation/std_exception.h"

class CUL_Exception : public StdException {
public:
    explicit CUL_Exception(const StdException& e) : StdException(e) {}
    // Traced like any StdException when it is made.
    CUL_Exception(const char* file, unsigned line, const char* text) : StdException(file, line, text) {}
    // A text without a source position.
    explicit CUL_Exception(const char* text) : StdException(nullptr, 0, text) {}
};

#endif
