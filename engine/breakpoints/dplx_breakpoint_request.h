// DPLX_Breakpoint_Specification: what a location or event breakpoint request
// asked for, read once from the request and kept by the breakpoint; also the
// breakpoint's hit counter, asked by the low-level breakpoints whether a hit
// stops the debuggee.
#ifndef ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_REQUEST_H
#define ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_REQUEST_H

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/condition.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class DSL_Thread;

class DPLX_Breakpoint_Specification : public CUL_Condition {
public:
    // action
    static constexpr unsigned short kNewBreakpoint = 1;
    static constexpr unsigned short kReplaceBreakpoint = 3;
    // type
    static constexpr unsigned short kLineBreakpoint = 0;
    static constexpr unsigned short kAddressBreakpoint = 1;
    static constexpr unsigned short kEntryBreakpoint = 2;
    static constexpr unsigned short kLoadBreakpoint = 5;
    static constexpr unsigned short kChangeAddressBreakpoint = 6;
    // attributes
    static constexpr unsigned short kEnabled = 0x8000;
    static constexpr unsigned short kDeferred = 0x4000;
    static constexpr unsigned short kExactCase = 0x2000;

    // A request record the engine makes itself: every text and number empty
    // or 0, except from 1, every 1, autoSetEntry 1, action 1, enabled.
    DPLX_Breakpoint_Specification();
    // Reads the body of a location request (isEvent 0) or an event request
    // (isEvent 1) after the request header. A request shorter than its
    // fields, or an offset past its end, throws the reader's bad-buffer
    // CUL_Exception.
    DPLX_Breakpoint_Specification(DPLX_Command_StringRO& request, int isEvent);
    // Every field but eventText, which stays empty, and hitCount, which
    // starts at 0 again.
    DPLX_Breakpoint_Specification(const DPLX_Breakpoint_Specification& other);
    DPLX_Breakpoint_Specification& operator=(const DPLX_Breakpoint_Specification&) = delete;
    ~DPLX_Breakpoint_Specification() override;

    // True once a hit past `to` has been counted: the breakpoint can no
    // longer stop.
    bool is_finished() const override;
    // Counts a hit and tells whether it stops: hits from `from` up to `to`
    // (no bound when 0), every `every`-th of them. With every 0 only the hit
    // numbered `from` stops.
    bool is_true(DSL_Thread& thread) override;

    EncodedString variableText;   // blanks around it removed
    EncodedString eventText;      // as read; empty for location requests
    EncodedString conditionText;  // blanks around it removed
    FileName fileName;
    FileName moduleName;
    FileName partName;
    Std_Context context;
    Std_Context conditionContext;
    unsigned id;
    unsigned entryId;
    unsigned conditionThread;
    unsigned conditionStackEntry;
    int byteCount;  // -1: from the expression's type
    unsigned hitCount;
    unsigned to;
    unsigned from;
    unsigned every;
    unsigned threadId;
    unsigned autoSetEntry;
    unsigned short action;
    unsigned short type;
    unsigned short attributes;

private:
    void readCondition(DPLX_Command_StringRO& request, unsigned offset);
};

#endif
