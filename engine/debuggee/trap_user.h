// Trap_User: what every trap holds for the parties that asked for it: a
// condition that decides whether a thread's hit counts, and the handlers
// told of counted hits and of the trap's removal.
#ifndef ENGINE_DEBUGGEE_TRAP_USER_H
#define ENGINE_DEBUGGEE_TRAP_USER_H

#include "engine/debuggee/dsl_trap_event_handler.h"
#include "engine/debuggee/notice_list.h"

class CUL_Condition;
class DSL_Absolute_Location;
class DSL_Thread;

class Trap_User {
public:
    // The condition (may be null) is not owned.
    explicit Trap_User(CUL_Condition* condition) : condition_(condition) {}
    Trap_User(const Trap_User&) = delete;
    Trap_User& operator=(const Trap_User&) = delete;

    virtual void add_handler(DSL_Trap_Event_Handler& handler) { handlers_.add(&handler); }
    // Where the trap is; null for a trap without an address.
    virtual const DSL_Absolute_Location* location() const = 0;
    virtual int operator==(const Trap_User& other) const { return this == &other; }
    virtual int operator!=(const Trap_User& other) const { return !(*this == other); }
    virtual void remove_handler(DSL_Trap_Event_Handler& handler) { handlers_.remove_first(&handler); }
    virtual ~Trap_User() = default;
    // Its kind as a trap type number and name.
    virtual int type() const = 0;
    virtual const char* name() const = 0;

    // A thread stopped at the trap: when the condition holds for it (or
    // there is none), every handler is told trap_hit; answers whether the
    // hit counted.
    bool hit(DSL_Thread& thread);
    // Every handler is told trap_hit, first to last.
    void tell_hit(DSL_Thread& thread);
    CUL_Condition* condition() const { return condition_; }
    const Notice_List<DSL_Trap_Event_Handler>& handlers() const { return handlers_; }

protected:
    // Every handler is told trap_removed, first to last.
    void tell_removed();
    // Forgets every handler untold (the trap goes with its address space).
    void forget_handlers();

    CUL_Condition* condition_;

private:
    Notice_List<DSL_Trap_Event_Handler> handlers_;
};

#endif
