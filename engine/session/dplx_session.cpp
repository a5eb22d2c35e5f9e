#include "engine/session/dplx_session.h"

DPLX_Session::DPLX_Session(bool creationFlag) : creationFlag_(creationFlag ? 1 : 0) {}

DPLX_Session::~DPLX_Session() {
    if (releaseProcessor_ != nullptr) releaseProcessor_(processor_);
}
