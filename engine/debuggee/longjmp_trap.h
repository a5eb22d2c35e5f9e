// LongjmpTrap: the special trap on longjmp; when a thread enters longjmp it
// follows the thread to the jump target.
#ifndef ENGINE_DEBUGGEE_LONGJMP_TRAP_H
#define ENGINE_DEBUGGEE_LONGJMP_TRAP_H

#include "engine/debuggee/named_function_trap.h"

class Trap_Manager;
class User_Trap;

class LongjmpTrap : public Named_Function_Trap {
public:
    // On "longjmp" in every module, default state 2, states {2, 5, 3}.
    LongjmpTrap();
    ~LongjmpTrap() override;

    // Plants a trap at the exit of longjmp and lets the thread go, the
    // others frozen; without an exit the thread stops at longjmp.
    void stop(DSL_Thread& thread) override;
    // Once the exit trap served.
    virtual bool is_finished() const { return finished_ != 0; }
    // The exit trap's first hit plants a DEST trap at the jump target; 1
    // (stop at the exit) when that failed.
    virtual bool is_true(DSL_Thread& thread);

    User_Trap* exit_trap() const { return exitTrap_; }

private:
    class Exit_Condition : public CUL_Condition {
    public:
        explicit Exit_Condition(LongjmpTrap& trap) : trap_(trap) {}
        bool is_finished() const override { return trap_.is_finished(); }
        bool is_true(DSL_Thread& thread) override { return trap_.is_true(thread); }

    private:
        LongjmpTrap& trap_;
    };

    Exit_Condition condition_{*this};
    User_Trap* exitTrap_ = nullptr;
    Trap_Manager* exitManager_ = nullptr;
    int finished_ = 0;
};

#endif
