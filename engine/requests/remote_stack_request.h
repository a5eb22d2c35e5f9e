// RemoteStackRequest: base of RemoteStack and RemoteStackFree, which turn a
// debug unit's stack monitor on and off; RemoteStackBuildView (one frame's
// view position), RemoteStackDetailsGet (the stack view's columns) and
// RemoteStackEnablementSet (the unit's stack-monitoring flag).
#ifndef ENGINE_REQUESTS_REMOTE_STACK_REQUEST_H
#define ENGINE_REQUESTS_REMOTE_STACK_REQUEST_H

#include "engine/protocol/request.h"

class RemoteStackRequest : public DPLX_Command {
public:
    // Reads the unit id and turns the unit's stack monitor on or off.
    RemoteStackRequest(int code, DPLX_Command_String& request, DPLX_Session& session, bool on);
    ~RemoteStackRequest() override;
};

class RemoteStack : public RemoteStackRequest {
public:
    static constexpr int kCode = 13;
    RemoteStack(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStack() override;
};

class RemoteStackFree : public RemoteStackRequest {
public:
    static constexpr int kCode = 14;
    RemoteStackFree(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStackFree() override;
};

class RemoteStackBuildView : public DPLX_Command {
public:
    static constexpr int kCode = 15;
    RemoteStackBuildView(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteStackBuildView() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    DPLX_LocationViews views_;
};

class RemoteStackDetailsGet : public DPLX_Command {
public:
    static constexpr int kCode = 218;
    RemoteStackDetailsGet(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;
};

class RemoteStackEnablementSet : public DPLX_Command {
public:
    static constexpr int kCode = 58;
    static constexpr unsigned kStackEnabled = 0x80000000u;
    RemoteStackEnablementSet(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
