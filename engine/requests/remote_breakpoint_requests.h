// The breakpoint requests over the current process's breakpoint collection:
// set or replace a location breakpoint (1) or an event breakpoint (35), delete, disable and enable one or
// all breakpoints (32 to 34), and the session's automatic breakpoints (51).
#ifndef ENGINE_REQUESTS_REMOTE_BREAKPOINT_REQUESTS_H
#define ENGINE_REQUESTS_REMOTE_BREAKPOINT_REQUESTS_H

#include "engine/protocol/request.h"
#include "engine/session/dplx_session.h"

// Set or replace a line, address or entry breakpoint (1); the reply body
// is one zero word.
class RemoteBreakpointLocation : public DPLX_Command {
public:
    static constexpr int kCode = 1;

    RemoteBreakpointLocation(DPLX_Command_String& request, DPLX_Session& session);
    // The console command that sets the same breakpoint, then the result.
    void echoRequest(Command_Processor& processor) override;
    // Its id and installed addresses (last first), or that it is deferred.
    void echoResult(Command_Processor& processor) override;
    void writeReplyBody(DPLX_Command_String& reply) override;
    void prepareReply() override;

private:
    DPLX_Session::BreakpointMade made_;
};

class RemoteBreakpointEvent : public DPLX_Command {
public:
    static constexpr int kCode = 35;

    RemoteBreakpointEvent(DPLX_Command_String& request, DPLX_Session& session);
    void echoRequest(Command_Processor& processor) override;
    void echoResult(Command_Processor& processor) override;

private:
    DPLX_Session::BreakpointMade made_;
};

// Clear, disable and enable: the breakpoints a request's id selects.
class RemoteBreakpointSelection : public DPLX_Command {
public:
    // "stop" and the verb, then the one id selected or "all".
    void echoRequest(Command_Processor& processor) override;

protected:
    // Action 0 clear, 1 disable, 2 enable.
    RemoteBreakpointSelection(int code, int action, DPLX_Command_String& request, DPLX_Session& session);

private:
    int action_;
    List<unsigned> selected_;
};

class RemoteBreakpointClear : public RemoteBreakpointSelection {
public:
    static constexpr int kCode = 32;
    RemoteBreakpointClear(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteBreakpointDisable : public RemoteBreakpointSelection {
public:
    static constexpr int kCode = 33;
    RemoteBreakpointDisable(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteBreakpointEnable : public RemoteBreakpointSelection {
public:
    static constexpr int kCode = 34;
    RemoteBreakpointEnable(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteBreakpointEntryAutoSet2 : public DPLX_Command {
public:
    static constexpr int kCode = 51;
    static constexpr unsigned kAutoSetEntry = 0x20000000u;
    static constexpr unsigned kDate = 0x08000000u;

    RemoteBreakpointEntryAutoSet2(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
