// Test-only definitions of what later parts of the Linux process control
// make: the system-call breakpoint, the system-call handlers of
// the thread and the C++ catch tracker. They do nothing but let a traced
// task run on.
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_catch_tracker.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_stack_manager.h"
#include "engine/linux/linux_syscall_breakpoint.h"
#include "engine/linux/linux_thread.h"

LINUX_SyscallBreakpoint::LINUX_SyscallBreakpoint(LINUX_Process& process) : process_(process) {}
LINUX_SyscallBreakpoint::~LINUX_SyscallBreakpoint() = default;
void LINUX_SyscallBreakpoint::module_added(DSL_Loaded_Module&) {}
void LINUX_SyscallBreakpoint::module_removed(const DSL_Loaded_Module&) {}

LINUX_CatchTracker::LINUX_CatchTracker(LINUX_Thread& thread) : thread_(thread) {}
LINUX_CatchTracker::~LINUX_CatchTracker() = default;
void LINUX_CatchTracker::prepare() {}
void LINUX_CatchTracker::disarm() {}


void LINUX_Thread::handleSyscallEntry() { restart(kContinue); }
void LINUX_Thread::handleSyscallExit() {
    setInSyscall(false);
    restart(kContinue);
}
void LINUX_Thread::forkClone() {}
void LINUX_Thread::setReversionTrap(User_Trap* trap, int syscallNumber, bool) {
    reversionTrap_ = trap;
    reversionSyscall_ = static_cast<unsigned char>(syscallNumber);
    reversionRemove_ = 0;
}
