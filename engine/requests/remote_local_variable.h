// RemoteLocalVariableRequest: base of RemoteLocalVariable and
// RemoteLocalVariableFree, which make and drop a unit's local-variable
// monitors of one stack entry.
#ifndef ENGINE_REQUESTS_REMOTE_LOCAL_VARIABLE_H
#define ENGINE_REQUESTS_REMOTE_LOCAL_VARIABLE_H

#include "engine/protocol/request.h"

class RemoteLocalVariableRequest : public DPLX_Command {
public:
    // Reads the unit id and the stack entry number.
    RemoteLocalVariableRequest(int code, DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteLocalVariableRequest() override;

protected:
    int unitId_ = 0;
    unsigned short entry_ = 0;
};

class RemoteLocalVariable : public RemoteLocalVariableRequest {
public:
    static constexpr int kCode = 40;
    RemoteLocalVariable(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteLocalVariable() override;
};

class RemoteLocalVariableFree : public RemoteLocalVariableRequest {
public:
    static constexpr int kCode = 41;
    RemoteLocalVariableFree(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteLocalVariableFree() override;
};

#endif
