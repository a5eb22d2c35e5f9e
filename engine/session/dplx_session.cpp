/*
 * Sets the session's creation flag and, at its end, stops the console relay and frees what the
 * session holds.
 */
#include "engine/session/dplx_session.h"

#include "engine/debuggee/dsl_process_id.h"

DPLX_Session::DPLX_Session(bool creationFlag) : creationFlag_(creationFlag ? 1 : 0) {}

DPLX_Session::~DPLX_Session() {
    if (stdio_ != nullptr) {
        stdio_->stop();
        delete stdio_;
    }
    if (releaseProcessor_ != nullptr) releaseProcessor_(processor_);
    for (unsigned i = systemProcesses_.count(); i-- > 0;) delete systemProcesses_[i];
}
