/*
 * Ties a user's trap to its machine trap and stops the thread when it wins.
 */
#include "engine/debuggee/user_trap.h"

#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/thread.h"
#include "foundation/message.h"

User_Trap::User_Trap(Trap_Manager& manager, Machine_Trap& trap, CUL_Condition* condition)
    : Trap_User(condition), location_(trap.address_space(), trap.address()), trap_(&trap), manager_(manager) {}

// Told here and not in the base destructor, where location(), type() and name() would already be
// pure virtual.
User_Trap::~User_Trap() { tell_removed(); }

int User_Trap::action(Thread& thread, Command&) {
    thread.thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message());
    return 0;
}
