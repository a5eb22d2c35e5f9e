// The session's list of the system's processes that could be attached.
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/operating_system.h"
#include "engine/session/dplx_session.h"

List<DSL_Process_ID*>& DPLX_Session::processList(bool refresh) {
    if (!refresh && systemProcesses_.count() != 0) return systemProcesses_;
    for (unsigned i = systemProcesses_.count(); i-- > 0;) delete systemProcesses_[i];
    systemProcesses_.removeAll();
    return OperatingSystem::instance().active_pids(systemProcesses_, nullptr);
}
