#include "engine/requests/remote_exception_status_change.h"

#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"

RemoteExceptionStatusChange::RemoteExceptionStatusChange(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned count = static_cast<unsigned>(request.read_integer());
    if (count != DPLX_Engine::instance()->exceptions.count()) {
        returnCode = ExecRc_Error;
        return;
    }
    for (unsigned i = 0; i < count; ++i) statuses.append(static_cast<unsigned>(request.read_integer()));
    session.setExceptionFilters(statuses);
}
