// CUL_assert: reports a failed check as an error trace line and lets the
// program go on.
#ifndef FOUNDATION_ASSERTION_H
#define FOUNDATION_ASSERTION_H

// Writes text (the failed expression) as an ERROR line; returns 0.
int CUL_assert(const char* file, unsigned line, const char* text);

#endif
