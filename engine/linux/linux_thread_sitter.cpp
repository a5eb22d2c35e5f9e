/*
 * Finds watched threads that have gone by probing their pids from a background thread, and passes
 * each loss to LINUX_Ptrace. add() fills the list and starts the thread once; run() then sleeps
 * and calls poll() without end, and one lock guards the list and the running flag.
 */
#include "engine/linux/linux_thread_sitter.h"

#include <unistd.h>

#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_ptrace.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/linux_thread_sitter";

}  // namespace

LINUX_ThreadSitter::LINUX_ThreadSitter(LINUX_DebugApi& api, unsigned periodMs)
    : StdThread(0, nullptr), api_(api), periodUs_(periodMs == 0 ? 1000000u : periodMs * 1000u), running_(false) {}

void LINUX_ThreadSitter::add(pid_t pid) {
    CUL_Section_Hold hold(lock_);
    if (!running_) {
        running_ = true;
        start_thread();
    }
    if (pids_.findItem(pid) == 0) pids_.append(pid);
}

unsigned LINUX_ThreadSitter::watched() {
    CUL_Section_Hold hold(lock_);
    return pids_.count();
}

void LINUX_ThreadSitter::poll() {
    CUL_Section_Hold hold(lock_);
    // Walking down from the last index means a removal does not move the entries still to visit:
    // with three pids and the middle one gone, i takes 2, 1, 0 and no pid is skipped.
    for (unsigned i = pids_.count(); i-- > 0;) {
        const pid_t pid = pids_[i];
        if (api_.killThread(pid, 0) == 0) continue;
        pids_.remove(i);
        traceDSL(kSource, __LINE__,
                 "Debuggee thread termination event for pid %d being enqueued to dispatcher.  %d threads reamining.",
                 static_cast<int>(pid), static_cast<int>(pids_.count()));
        LINUX_Ptrace::instance().reportVanished(pid);
    }
}

void LINUX_ThreadSitter::run() {
    for (;;) {
        usleep(periodUs_);
        poll();
    }
}
