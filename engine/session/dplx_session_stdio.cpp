// The session's console relay.
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_session.h"

// Creates the console relay on first request, with the session as listener, and returns it from
// then on.
DPLX_DebuggeeStdio* DPLX_Session::debuggeeStdio() {
    if (stdio_ == nullptr) {
        stdio_ = DPLX_DebuggeeStdioUNIX::create(this, nullptr, dispatcher_);
        stdio_->addListener(this);
    }
    return stdio_;
}
