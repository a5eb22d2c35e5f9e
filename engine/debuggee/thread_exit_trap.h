// Thread_Exit_Trap: the trap on a thread's way out. A hit marks the thread
// as exiting and counts only for the thread of the running command.
#ifndef ENGINE_DEBUGGEE_THREAD_EXIT_TRAP_H
#define ENGINE_DEBUGGEE_THREAD_EXIT_TRAP_H

#include "engine/debuggee/user_trap.h"
#include "foundation/condition.h"

class Process;

class Thread_Exit_Trap : private CUL_Condition, public User_Trap {
public:
    static constexpr int kType = 8;
    // "Step terminated. The thread is about to exit."
    static constexpr int kStopMessage = 158;

    Thread_Exit_Trap(Trap_Manager& manager, Machine_Trap& trap, Process& process);

    int type() const override { return kType; }
    const char* name() const override { return "System - Thread exit trap"; }
    // The thread stops with the stop message.
    int action(Thread& thread, Command& command) override;

private:
    bool is_true(DSL_Thread& thread) override;

    Process& process_;
};

#endif
