// Command: what a thread runs under control (a step, a function call, a
// heap check); the platform hands each stop event of the thread to the
// process's current command. CmdT_Step is the step command.
#ifndef ENGINE_DEBUGGEE_COMMAND_H
#define ENGINE_DEBUGGEE_COMMAND_H

#include "foundation/encoded_string.h"
#include "foundation/message.h"

class Load_Trap_Table;
class Module_Load_Info;
class Process;
class Signal_Event;
class Thread;
class Trap_Manager;

class Command {
public:
    explicit Command(Process& process, const char* name);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual void exec_occurred(Thread& thread);
    virtual void fork_occurred(Thread& thread);
    virtual bool is_heap_check() const;
    virtual void load_event(Thread& thread, Module_Load_Info* value);
    virtual void signal(Thread& thread, const Signal_Event& event);
    virtual void trap(Thread& thread, int singleStepEnded) = 0;
    virtual void thread_exited(Thread& thread);
    virtual void watchpoint(Thread& thread, int value);
    virtual Thread* command_thread_of() const;
    virtual ~Command();

protected:
    Load_Trap_Table& loadTraps_;
    int flags_;
    Process& process_;
    Trap_Manager& trapManager_;
    EncodedString name_;
};

class CmdT_Step : public Command {
public:
    explicit CmdT_Step(Process& process);

    void trap(Thread& thread, int singleStepEnded) override;
    void thread_exited(Thread& thread) override;
    Thread* command_thread_of() const override;
    void set_command_thread(Thread* thread);

private:
    Thread* commandThread_;
    CUL_Message message_;
};

#endif
