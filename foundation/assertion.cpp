/*
 * Forwards a failed check to traceError, through "%s" so that percent signs stay literal.
 */
#include "foundation/assertion.h"

#include "foundation/trace.h"

int CUL_assert(const char* file, unsigned line, const char* text) {
    traceError(file, line, "%s", text);
    return 0;
}
