/*
 * Brackets a call with ENTER and EXIT trace lines through an object's lifetime; the shared indent
 * moves even while tracing is off, so both ends stay balanced.
 */
#include "evaluator/interface/entry_trace.h"

#include <cstdio>

#include "evaluator/services/svc.h"

EntryTrace::EntryTrace(const char* name, const char* format, int number) : name_(name) {
    SVC::_traceIndent += 2;
    if (!SVC::tracing()) return;
    char numberText[32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(numberText, sizeof numberText, format, number);
#pragma GCC diagnostic pop
    SVC::pTrace("ENTER %s: %s", name_, numberText);
}

EntryTrace::~EntryTrace() {
    if (SVC::tracing()) SVC::pTrace("EXIT %s", name_);
    // Stops at 0: an indent of 1 loses only 1.
    SVC::_traceIndent -= SVC::_traceIndent < 2 ? SVC::_traceIndent : 2;
}
