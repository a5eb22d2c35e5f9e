// CmdT_Execute_Function and CmdT_Heap_Check: the commands that call a
// function of the debuggee on a thread and run the debuggee's heap check.
#ifndef ENGINE_DEBUGGEE_CMDT_EXECUTE_FUNCTION_H
#define ENGINE_DEBUGGEE_CMDT_EXECUTE_FUNCTION_H

#include "engine/debuggee/command.h"
#include "foundation/unsigned_bits.h"

// Replaces Command's handling of exec, fork, load, signal, trap, exit and watchpoint events, while
// start takes the thread and the return address. command_thread_of is not overridden, so it still
// answers null although a thread pointer is kept here.
class CmdT_Execute_Function : public Command {
public:
    explicit CmdT_Execute_Function(Process& process);

    void exec_occurred(Thread& thread) override;
    void fork_occurred(Thread& thread) override;
    void load_event(Thread& thread, Module_Load_Info* value) override;
    void signal(Thread& thread, const Signal_Event& event) override;
    void trap(Thread& thread, int singleStepEnded) override;
    void thread_exited(Thread& thread) override;
    void watchpoint(Thread& thread, int value) override;
    void start(Thread& thread, const Unsigned_Bits& returnAddress);

private:
    Unsigned_Bits returnAddress_;
    Thread* thread_;
};

// Exec, fork and thread exit keep Command's defaults: the first two stop the thread, and an exit
// stops another one only when all others were disabled.
class CmdT_Heap_Check : public Command {
public:
    explicit CmdT_Heap_Check(Process& process);

    bool is_heap_check() const override;
    void load_event(Thread& thread, Module_Load_Info* value) override;
    void signal(Thread& thread, const Signal_Event& event) override;
    void trap(Thread& thread, int singleStepEnded) override;
    void watchpoint(Thread& thread, int value) override;
};

#endif
