// DSL_Trap_Event_Handler: the owner of a trap, told when a thread's hit of
// the trap counts and when the trap is taken away.
#ifndef ENGINE_DEBUGGEE_DSL_TRAP_EVENT_HANDLER_H
#define ENGINE_DEBUGGEE_DSL_TRAP_EVENT_HANDLER_H

class DSL_Thread;
class Trap_User;

class DSL_Trap_Event_Handler {
public:
    // The trap is gone; forget it.
    virtual void trap_removed(Trap_User&) {}
    virtual void trap_hit(Trap_User&, DSL_Thread&) {}
    virtual ~DSL_Trap_Event_Handler() = default;
};

#endif
