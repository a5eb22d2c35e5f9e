// The session's part of the stack requests.
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_stack_manager.h"
#include "engine/session/dplx_thread_manager.h"

namespace {
// Serves the stack requests of one unit. The lookup treats a missing process like an unknown unit,
// and each request then answers ExecRc_BadThdId. Monitoring is switched through the unit, while
// return codes, messages and frame views come from its stack manager.
DPLX_DU* unitById(DPLX_Process* process, int id) {
    return process != nullptr ? process->threadManager().duById(id) : nullptr;
}
}  // namespace

int DPLX_Session::setStackMonitor(int unitId, bool on, CUL_Message& message) {
    DPLX_DU* du = unitById(process_, unitId);
    if (du == nullptr) return ExecRc_BadThdId;
    if (on)
        du->addStackMonitor();
    else
        du->removeStackMonitor();
    DPLX_Stack_Manager& stack = du->stackManager();
    // Collects the outcome of either call above; the caller's message is touched only when the
    // code is nonzero.
    const int code = stack.clearReturnCode();
    if (code != 0) stack.takeMessage(message);
    return code;
}

int DPLX_Session::stackFrameView(int unitId, unsigned entry, DPLX_LocationViews& out) {
    DPLX_DU* du = unitById(process_, unitId);
    if (du == nullptr) return ExecRc_BadThdId;
    // A zero result and views that are not known both count as failure, so a 0 return guarantees
    // known views in out.
    if (du->stackManager().buildFrameView(out, entry) == 0 || !out.isKnown()) return ExecRc_StkPtrBad;
    return 0;
}

int DPLX_Session::setStackEnablement(int unitId, bool enabled) {
    DPLX_DU* du = unitById(process_, unitId);
    if (du == nullptr) return ExecRc_BadThdId;
    if (enabled)
        du->updateStack();
    else
        du->stackMonitored = 0;
    // Disabling only clears the unit's flag, whereas setStackMonitor calls removeStackMonitor.
    return 0;
}
