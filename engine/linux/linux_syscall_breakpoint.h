// LINUX_SyscallBreakpoint: plants, in every module a process loads, the
// traps on the run-time functions that fork, exec, clone and create
// threads, so that their system calls are followed.
#ifndef ENGINE_LINUX_LINUX_SYSCALL_BREAKPOINT_H
#define ENGINE_LINUX_LINUX_SYSCALL_BREAKPOINT_H

#include "engine/debuggee/dsl_process.h"

class LINUX_Process;

class LINUX_SyscallBreakpoint : public DSL_Process_Event_Handler {
public:
    explicit LINUX_SyscallBreakpoint(LINUX_Process& process);
    ~LINUX_SyscallBreakpoint() override;

    void module_added(DSL_Loaded_Module& module) override;
    void module_removed(const DSL_Loaded_Module& module) override;

private:
    LINUX_Process& process_;
};

#endif
