// The engine-level requests besides the initialization: ending the engine
// and the debuggee, the status text, the global list, halt and the
// asynchronous change mask.
#ifndef ENGINE_REQUESTS_ENGINE_REQUESTS_H
#define ENGINE_REQUESTS_ENGINE_REQUESTS_H

#include <vector>

#include "engine/protocol/request.h"
#include "engine/session/dplx_session.h"

class RemoteTerminateDebugEngine : public DPLX_Command {
public:
    static constexpr int kCode = 42;
    RemoteTerminateDebugEngine(DPLX_Command_String& request, DPLX_Session& session);
    void prepareReply() override;

    // The debuggee being ended, whose queued events go with the reply.
    const void* endingProgram;
};

class RemoteTerminatePgm : public DPLX_Command {
public:
    static constexpr int kCode = 25;
    RemoteTerminatePgm(DPLX_Command_String& request, DPLX_Session& session);
    void echoRequest(Command_Processor& processor) override;
    void prepareReply() override;

    // The debuggee being ended: the session has let go of it by the time
    // the reply is built.
    const void* endingProgram;
};

class RemoteGetStatusInfo : public DPLX_Command {
public:
    static constexpr int kCode = 228;
    RemoteGetStatusInfo(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

    int kind;
    EncodedString text;
};

class RemoteGlobalList : public DPLX_Command {
public:
    static constexpr int kCode = 69;
    RemoteGlobalList(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

    std::vector<DPLX_Global_Variable> variables;
};

class RemoteHalt : public DPLX_Command {
public:
    static constexpr int kCode = 204;
    RemoteHalt(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteAsynchronousChange : public DPLX_Command {
public:
    static constexpr int kCode = 75;
    RemoteAsynchronousChange(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

    // Codes allowed under the mask in force before the change, ascending.
    List<unsigned> allowed;
};

// Drops the standard dispatcher's queued events of one debuggee; nothing
// without one. Queued requests stay and are answered.
void purgeDebuggeeEvents(const void* program);

#endif
