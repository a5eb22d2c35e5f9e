/*
 * Filters a thread's hit through the trap's condition and passes counted hits, and the trap's
 * removal, on to the handlers.
 */
#include "engine/debuggee/trap_user.h"

#include "foundation/condition.h"

bool Trap_User::hit(DSL_Thread& thread) {
    if (condition_ != nullptr && !condition_->is_true(thread)) return false;
    tell_hit(thread);
    return true;
}

void Trap_User::tell_hit(DSL_Thread& thread) {
    handlers_.tell([this, &thread](DSL_Trap_Event_Handler& handler) { handler.trap_hit(*this, thread); });
}

void Trap_User::tell_removed() {
    handlers_.tell([this](DSL_Trap_Event_Handler& handler) { handler.trap_removed(*this); });
}

// Each round drops the last entry, so a handler added twice goes too.
void Trap_User::forget_handlers() {
    while (handlers_.count() > 0) handlers_.remove_last(handlers_[handlers_.count() - 1]);
}
