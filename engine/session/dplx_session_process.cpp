// The session's operations on its current process object.
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"

void DPLX_Session::processCreated(USL_Process& process, int started) {
    endCode_ = 0;
    launcher_ = nullptr;
    launchMessage_ = CUL_Message();
    process_ = new DPLX_Process(*this, process, started == 0);
    if (stdio_ != nullptr) stdio_->start();
    handExceptionFilters();
    if ((storageUsageCheck & 1) != 0)
        process_->threadManager().enableStorageUsageCheck();
    else
        process_->threadManager().disableStorageUsageCheck();
}

void DPLX_Session::handExceptionFilters() {
    DPLX_Engine* engine = DPLX_Engine::instance();
    if (process_ == nullptr || engine == nullptr) return;
    // Entry i belongs to exception i of the engine's list; entries beyond
    // either list's end are left alone.
    for (unsigned i = 0; i < exceptionFilters_.count() && i < engine->exceptions.count(); ++i)
        process_->dslProcess().set_special_trap_state(*engine->exceptions[i], exceptionFilters_[i] != 0 ? 5 : 2);
}

void DPLX_Session::setExceptionFilters(const List<unsigned>& filters) {
    if (&filters != &exceptionFilters_) exceptionFilters_ = filters;
    handExceptionFilters();
}

void DPLX_Session::terminateProgram() {
    if (process_ != nullptr)
        process_->dslProcess().terminate();
    else if (launcher_ != nullptr)
        launcher_->cancel();
    else
        setState(1);
}

void DPLX_Session::terminateForShutdown() {
    if (process_ != nullptr)
        process_->terminate();
    else if (launcher_ != nullptr)
        launcher_->cancel();
    else
        setState(1);
}

void DPLX_Session::followChild(USL_Process& child) {
    DPLX_Process* parent = process_;
    if (parent == nullptr) return;
    process_ = parent->makeChildProcess(child);
    parent->detach();
}

void DPLX_Session::stopForCommand() {
    if (process_ != nullptr) process_->dslProcess().stop_for_command();
}
