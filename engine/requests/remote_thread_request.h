// The requests on one debuggee thread, named by its debug-unit id: thread
// information, freeze (the thread stays stopped while the others run) and
// thaw. An unknown unit or no process does nothing and answers 0.
#ifndef ENGINE_REQUESTS_REMOTE_THREAD_REQUEST_H
#define ENGINE_REQUESTS_REMOTE_THREAD_REQUEST_H

#include "engine/protocol/request.h"

// Freeze and thaw, which echo "thread freeze N" or "thread thaw N".
class RemoteThreadRequest : public DPLX_Command {
public:
    void echoRequest(Command_Processor& processor) override;

protected:
    RemoteThreadRequest(int code, DPLX_Command_String& request, DPLX_Session& session);

    int unitId_ = 0;
    bool found_ = false;  // the unit was there
};

class RemoteThreadFreeze : public RemoteThreadRequest {
public:
    static constexpr int kCode = 26;
    RemoteThreadFreeze(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteThreadThaw : public RemoteThreadRequest {
public:
    static constexpr int kCode = 27;
    RemoteThreadThaw(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteThreadInfoGet : public DPLX_Command {
public:
    static constexpr int kCode = 65;
    RemoteThreadInfoGet(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
