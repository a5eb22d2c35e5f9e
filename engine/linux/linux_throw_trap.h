// LINUX_ThrowTrap: the special trap on the C++ throw functions; a hit arms
// the thread's catch tracker and lets the thread run to the catch.
#ifndef ENGINE_LINUX_LINUX_THROW_TRAP_H
#define ENGINE_LINUX_LINUX_THROW_TRAP_H

#include "engine/debuggee/named_function_trap.h"

class LINUX_ThrowTrap : public Named_Function_Trap {
public:
    // On "__throw __cxa_throw __cxa_rethrow" in every module, default state
    // 2, states {2, 5, 3}.
    LINUX_ThrowTrap();
    ~LINUX_ThrowTrap() override;

    void stop(DSL_Thread& thread) override;
    // Whether a hit counts: every one does.
    virtual int counts_hit() { return 1; }

private:
    class Hit_Condition : public CUL_Condition {
    public:
        explicit Hit_Condition(LINUX_ThrowTrap& trap) : trap_(trap) {}
        bool is_true(DSL_Thread&) override { return trap_.counts_hit() != 0; }

    private:
        LINUX_ThrowTrap& trap_;
    };

    Hit_Condition hitCondition_;
};

#endif
