/*
 * Decodes a unit id and a stack entry number in the shared base constructor; each derived
 * constructor then has the session make or drop that entry's monitors and keeps the session's
 * answer as the return code.
 */
#include "engine/requests/remote_local_variable.h"

#include "engine/session/dplx_session.h"

// The base runs first, so unitId_ and entry_ are filled before a derived constructor uses them.
RemoteLocalVariableRequest::RemoteLocalVariableRequest(int c, DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    unitId_ = request.read_integer();
    entry_ = static_cast<unsigned short>(request.read_short());
}

RemoteLocalVariableRequest::~RemoteLocalVariableRequest() = default;

RemoteLocalVariable::RemoteLocalVariable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteLocalVariableRequest(kCode, request, s) {
    returnCode = session.setLocalVariables(unitId_, entry_, true);
}

RemoteLocalVariable::~RemoteLocalVariable() = default;

RemoteLocalVariableFree::RemoteLocalVariableFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteLocalVariableRequest(kCode, request, s) {
    // The entry number is read and not used.
    returnCode = session.setLocalVariables(unitId_, entry_, false);
}

RemoteLocalVariableFree::~RemoteLocalVariableFree() = default;
