// LongjmpTrap: the special trap on longjmp; when a thread enters longjmp it
// follows the thread to the jump target.
#ifndef ENGINE_DEBUGGEE_LONGJMP_TRAP_H
#define ENGINE_DEBUGGEE_LONGJMP_TRAP_H

#include "engine/debuggee/named_function_trap.h"

class User_Trap;

class LongjmpTrap : public Named_Function_Trap {
public:
    // On "longjmp" in every module, default state 2, states {2, 5, 3}.
    LongjmpTrap();
    ~LongjmpTrap() override;

    void stop(DSL_Thread& thread) override;
};

#endif
