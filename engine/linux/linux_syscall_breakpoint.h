// LINUX_SyscallBreakpoint: plants, in every module a process loads, the
// traps on the run-time functions that fork, exec, clone and create
// threads, so that their system calls are followed. Each trap's condition
// (a row of the function table) never stops the program: it plants a
// reversion trap at the function's return address, and the thread runs
// under system-call tracing until the function returns.
#ifndef ENGINE_LINUX_LINUX_SYSCALL_BREAKPOINT_H
#define ENGINE_LINUX_LINUX_SYSCALL_BREAKPOINT_H

#include <cstdint>

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/dsl_trap_event_handler.h"
#include "foundation/condition.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class DSL_Loaded_Module;
class LINUX_Process;
class LINUX_Thread;
class User_Trap;

// The name of a system call for trace lines: "__NR_<name>", "<unknown/new>"
// for a number without a name, "<illegal>" above 255.
const char* syscallName(unsigned number);

// One row of the function table: the condition of its breakpoints.
class LINUX_SyscallBreakpointCond : public CUL_Condition {
public:
    static constexpr unsigned kCount = 11;

    LINUX_SyscallBreakpointCond(const char* name, unsigned syscall, unsigned prefix);
    ~LINUX_SyscallBreakpointCond() override;

    // The rows, made at the first call and never deleted.
    static LINUX_SyscallBreakpointCond* const* table();

    bool is_finished() const override { return false; }
    // Plants the reversion trap; always false: the program goes on.
    bool is_true(DSL_Thread& thread) override;
    // Where the function a thread has just entered returns; 0 unknown.
    virtual std::uint64_t entry_return_address(LINUX_Thread& thread) = 0;

    // Whether a symbol name is the row's (equal, or equal in the prefix).
    bool matches(const char* symbol) const;
    const char* name() const { return name_; }
    unsigned syscall() const { return syscall_; }
    unsigned prefix() const { return prefix_; }
    bool threadCreation() const { return threadCreation_ != 0; }

private:
    const char* name_;
    unsigned syscall_;
    unsigned char prefix_;
    unsigned char threadCreation_;
};

// The reversion trap's condition and its owner: marks the thread's
// reversion trap for removal when that thread hits it, and goes with the
// trap.
class SyscallReversionCond : public CUL_Condition, public DSL_Trap_Event_Handler {
public:
    explicit SyscallReversionCond(LINUX_Thread& thread) : thread_(thread) {}

    bool is_finished() const override { return false; }
    bool is_true(DSL_Thread& thread) override;
    // The trap is gone: the thread forgets it and the condition is deleted.
    void trap_removed(Trap_User& trap) override;
    LINUX_Thread& thread() const { return thread_; }

private:
    LINUX_Thread& thread_;
};

class LINUX_SyscallBreakpoint : public DSL_Process_Event_Handler, public DSL_Trap_Event_Handler {
public:
    explicit LINUX_SyscallBreakpoint(LINUX_Process& process);
    ~LINUX_SyscallBreakpoint() override;

    // Plants a trap at each function of the table that the module exports.
    void module_added(DSL_Loaded_Module& module) override;
    void module_removed(const DSL_Loaded_Module& module) override;
    // A trap of ours taken away by somebody else is forgotten.
    void trap_removed(Trap_User& trap) override;

    // The traps planted, with their modules.
    struct Record {
        const DSL_Loaded_Module* module;
        User_Trap* trap;
    };
    const List<Record>& records() const { return records_; }

private:
    bool planted(const DSL_Loaded_Module& module, const Unsigned_Bits& address,
                 const LINUX_SyscallBreakpointCond& row) const;

    LINUX_Process& process_;
    List<Record> records_;
};

#endif
