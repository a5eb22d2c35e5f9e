#include "engine/requests/remote_local_variable.h"

#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"

RemoteLocalVariableRequest::RemoteLocalVariableRequest(int c, DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    const int id = request.read_integer();
    entry_ = static_cast<unsigned short>(request.read_short());
    if (session.process() != nullptr) du_ = session.process()->threadManager().duById(id);
    if (du_ == nullptr) returnCode = ExecRc_BadThdId;
}

RemoteLocalVariableRequest::~RemoteLocalVariableRequest() = default;

RemoteLocalVariable::RemoteLocalVariable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteLocalVariableRequest(kCode, request, s) {
    if (du_ != nullptr) du_->createLocals(entry_);
}

RemoteLocalVariable::~RemoteLocalVariable() = default;

RemoteLocalVariableFree::RemoteLocalVariableFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteLocalVariableRequest(kCode, request, s) {
    if (du_ != nullptr) du_->freeLocals();
}

RemoteLocalVariableFree::~RemoteLocalVariableFree() = default;
