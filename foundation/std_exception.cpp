/*
 * Builds fault exceptions and traces each one in its constructor, so the fault is logged even if a
 * handler later drops it. The defaulted copy constructor writes no second line.
 */
#include "foundation/std_exception.h"

#include "foundation/trace.h"

StdException::StdException(const char* file, unsigned line, int status)
    : file_(file, EncodedString::kUnknown), line_(line), status_(status) {
    traceEXCPTN(file, line, "StdException created;  Status = %d", status);
}

StdException::StdException(const char* file, unsigned line, const char* text)
    : text_(text, EncodedString::kUnknown), file_(file, EncodedString::kUnknown), line_(line), status_(-1) {
    // Uses the stored text_, already initialised here; the explicit conversion is needed because
    // %s takes a pointer, not an object.
    traceEXCPTN(file, line, "StdException created;  Text = %s", text_.operator const char*());
}

StdException::~StdException() = default;

void StdException::throwException(const char* file, unsigned line, int status) {
    throw StdException(file, line, status);
}

void StdException::throwException(const char* file, unsigned line, const char* text) {
    throw StdException(file, line, text);
}
