/*
 * Carries out the reaction of a temporary trap: resume, step again, set the return trap or stop
 * the thread. Destination and failsafe share arrive, which clears the other temporary entries and
 * then lets the thread's ranges decide; the remaining kinds hand control back to the thread's
 * stepping methods.
 */
#include "engine/debuggee/trap_tag.h"

#include "engine/debuggee/command.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/trap_manager.h"
#include "foundation/message.h"

namespace {

// The destination and failsafe reactions: the step ends here, goes on
// through the range it is in, or (outside every range) lets the thread run
// or stops it.
int arrive(Thread& thread, Command& command, bool stopOutside) {
    thread.trap_manager().clear_temp_traps(false);
    const Unsigned_Bits at = thread.current_address();
    if (thread.step_ends_at(at)) {
        // Arriving through a call may land in code to be passed through: if the process gives a
        // range for it, that range joins the others and the step continues as a step into.
        if (command.command_thread_of() != nullptr && thread.last_step_was_call() &&
            thread.run_to_ranges().count() != 0) {
            if (DSL_Address_Range* more = thread.owner().step_through_range(at)) {
                thread.add_run_to_range(more);
                thread.set_command_kind(Thread::kStepInto);
                return thread.step_thru_internal(at);
            }
        }
        thread.thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message());
        return 0;
    }
    if (thread.run_to_range_at(at) != nullptr) return thread.step_thru_internal(at);
    if (stopOutside) {
        thread.thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message());
        return 0;
    }
    thread.thaw_internally_frozen_threads();
    thread.resume();
    return 0;
}

}  // namespace

TrapTag::~TrapTag() {
    // The tag owns its entries but not the machine traps they point to.
    for (unsigned i = entries_.count(); i-- > 0;) delete entries_[i];
}

int TrapTag::action(Thread& thread, Command& command) {
    Trap_Manager& traps = thread.trap_manager();
    switch (type_) {
        case kDestination:
            return arrive(thread, command, false);
        case kFailsafe:
            return arrive(thread, command, true);
        case kHop:
            // While a trap is still lifted under the thread, a single step takes it past that
            // instruction first; it resumes freely only when none is.
            if (traps.stepped_over_trap() != nullptr) return thread.single_step(nullptr, true);
            if (command.command_thread_of() != nullptr) {
                thread.internally_freeze_threads();
            } else {
                thread.thaw_internally_frozen_threads();
            }
            thread.resume();
            return 0;
        case kReturn:
            traps.clear_temp_traps(false);
            return thread.set_return_trap(1);
        case kStep:
            traps.clear_temp_traps(false);
            if (thread.command_kind() == Thread::kStepOver) {
                thread.thaw_internally_frozen_threads();
                return thread.step_over_call(nullptr, false);
            }
            return thread.single_step(nullptr, false);
    }
    return 0;
}
