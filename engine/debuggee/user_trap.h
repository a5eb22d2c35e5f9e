// User_Trap: binds one party (a breakpoint, a platform trap, a special
// trap) to the machine trap at an address. Deleting it tells its handlers
// trap_removed.
#ifndef ENGINE_DEBUGGEE_USER_TRAP_H
#define ENGINE_DEBUGGEE_USER_TRAP_H

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/trap_tag.h"
#include "engine/debuggee/trap_user.h"

class Machine_Trap;
class Trap_Manager;

class User_Trap : public Trap_User, public Trap_Face {
public:
    static constexpr int kType = 7;

    User_Trap(Trap_Manager& manager, Machine_Trap& trap, CUL_Condition* condition);
    // Tells every handler trap_removed; the condition is not deleted.
    ~User_Trap() override;

    const DSL_Absolute_Location* location() const override { return &location_; }
    int type() const override { return kType; }
    const char* name() const override { return "USER"; }
    // The thread stops.
    int action(Thread& thread, Command& command) override;

    Machine_Trap& machine_trap() const { return *trap_; }
    Trap_Manager& trap_manager() const { return manager_; }
    // The owners go with the address space: nobody is told.
    void forget_owners() { forget_handlers(); }

private:
    Absolute_Location location_;
    Machine_Trap* trap_;
    Trap_Manager& manager_;
};

#endif
