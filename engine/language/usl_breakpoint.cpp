/*
 * Sets breakpoints at code locations, on storage and on module loads by placing a trap, watchpoint
 * or load trap in the debuggee model. A breakpoint hands itself over twice: as a CUL_Condition,
 * whose is_true filters a hit by thread and then by handler or condition, and as an event handler
 * that is told when its trap or watchpoint goes away. The location and load kinds pass trap hits
 * on to their listeners. Whether one is in force shows in its trap or watchpoint pointer, while
 * notInstalled_ and suspended_ tell waiting apart from disabled. Relocatable location breakpoints
 * also rely on module_loaded and module_removed being called to follow their module.
 */
#include "engine/language/usl_breakpoint.h"

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/user_trap.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/relocatable_location.h"

// Keeps the debuggee's thread object rather than the USL_Thread, because hits arrive with a
// DSL_Thread and the filter compares pointers. A new breakpoint counts as waiting (1), not as
// disabled (0).
USL_Breakpoint::USL_Breakpoint(USL_Process& process, USL_Thread* thread)
    : process_(&process), thread_(thread != nullptr ? &thread->dsl_thread() : nullptr), notInstalled_(1),
      suspended_(0) {}

void USL_Breakpoint::tell_changed() {
    listeners_.tell_backward([this](USL_Breakpoint_Listener& l) { l.changed(*this); });
}

void USL_Breakpoint::tell_hit() {
    listeners_.tell_backward([this](USL_Breakpoint_Listener& l) { l.hit(*this); });
}

void USL_Breakpoint::tell_installed() {
    listeners_.tell_backward([this](USL_Breakpoint_Listener& l) { l.installed(*this); });
}

// Called from the derived destructors, not from the base one, so that listeners can still use the
// as_..._breakpoint calls on the dying object.
void USL_Breakpoint::tell_deleted() {
    listeners_.tell_backward([this](USL_Breakpoint_Listener& l) { l.deleted(*this); });
}

// Location breakpoints.

USL_Location_Breakpoint::USL_Location_Breakpoint(USL_Process& process, const CUL_Relocatable_Location& location,
                                                 const EncodedString& text, USL_Thread* thread,
                                                 LCC_Expression* condition, USL_Breakpoint_Hit_Handler* handler)
    : USL_Breakpoint(process, thread),
      absolute_(nullptr),
      condition_(condition),
      text_(text),
      moduleName_(location.module()),
      relocatable_(new CUL_Relocatable_Location(moduleName_, location.section(), location.offset())),
      trap_(nullptr),
      handler_(handler) {}

USL_Location_Breakpoint::USL_Location_Breakpoint(USL_Process& process, const DSL_Absolute_Location& location,
                                                 USL_Thread* thread, LCC_Expression* condition,
                                                 USL_Breakpoint_Hit_Handler* handler)
    : USL_Breakpoint(process, thread),
      absolute_(location.clone()),
      condition_(condition),
      relocatable_(nullptr),
      trap_(nullptr),
      handler_(handler) {}

USL_Location_Breakpoint::~USL_Location_Breakpoint() {
    tell_deleted();
    // Must come before the deletes, since taking the trap out goes through absolute_ to reach the
    // address space.
    uninstall();
    delete relocatable_;
    delete absolute_;
    delete condition_;
    if (ownsHandler_) delete handler_;
}

int USL_Location_Breakpoint::install() {
    if (trap_ != nullptr) return 1;
    // Keeps a module load from bringing a disabled breakpoint back; enable clears the flag before
    // it calls here.
    if (suspended_ != 0) return 0;
    // An absolute_ that is already known, from the constructor or an earlier install, is reused
    // without resolving the relocatable location again.
    if (relocatable_ != nullptr && absolute_ == nullptr) {
        List<DSL_Absolute_Location*> found;
        process_->absolute_locations(*relocatable_, found);
        // Unloaded, or loaded more than once: no one place to set it.
        if (found.count() != 1) {
            // The resolved locations belong to this method: with two copies loaded both are
            // deleted here, while a single one is kept as absolute_.
            for (DSL_Absolute_Location* at : found) delete at;
            return 0;
        }
        absolute_ = found[0];
    }
    if (absolute_ == nullptr) return 0;
    // Passed as a condition so that the trap can ask is_true and is_finished of this breakpoint.
    User_Trap* trap = absolute_->set_trap(static_cast<CUL_Condition*>(this));
    if (trap == nullptr) return 0;
    trap_ = trap;
    *absolute_ = *trap->location();
    // A later disable leaves this at 0, which is how enable knows that it has to put the trap back
    // itself.
    notInstalled_ = 0;
    trap->add_handler(*this);
    tell_installed();
    return 1;
}

void USL_Location_Breakpoint::uninstall() {
    if (trap_ == nullptr || absolute_ == nullptr) return;
    User_Trap* trap = trap_;
    // Cleared before the removal, so a trap_removed notice arriving during it finds nothing left
    // to do.
    trap_ = nullptr;
    absolute_->address_space().remove_trap(trap);
}

int USL_Location_Breakpoint::disable() {
    uninstall();
    suspended_ = 1;
    tell_changed();
    return 0;
}

int USL_Location_Breakpoint::enable(CUL_Message&) {
    suspended_ = 0;
    // A waiting breakpoint installs itself at its module's next load.
    if (notInstalled_ == 1) return 0;
    install();
    return trap_ == nullptr ? 1 : 0;
}

void USL_Location_Breakpoint::module_loaded(DSL_Loaded_Module& copy) {
    if (trap_ != nullptr || relocatable_ == nullptr) return;
    // Goes through install, which resolves the location afresh; if this load makes a second copy
    // of the module, the breakpoint goes on waiting.
    if (copy.file_name() == relocatable_->module()) install();
}

void USL_Location_Breakpoint::module_removed(const List<DSL_Loaded_Section*>& sections) {
    if (trap_ == nullptr || absolute_ == nullptr) return;
    for (DSL_Loaded_Section* section : sections) {
        // Only the section that holds the trap matters; other sections of the departing copy leave
        // the breakpoint alone.
        if (section->range().contains(*absolute_) == 0) continue;
        User_Trap* trap = trap_;
        trap_ = nullptr;
        absolute_->address_space().remove_trap(trap);
        notInstalled_ = 1;
        // The resolved address dies with this module copy, so a relocatable breakpoint drops it
        // and resolves again at the next load. An absolute one has no other record of its place
        // and keeps it.
        if (relocatable_ != nullptr) {
            delete absolute_;
            absolute_ = nullptr;
        }
        tell_changed();
        // Has to leave the loop here: absolute_ may now be null, and the next round would
        // dereference it.
        return;
    }
}

void USL_Location_Breakpoint::thread_removed(DSL_Thread* thread) {
    if (trap_ == nullptr || absolute_ == nullptr || thread_ != thread) return;
    User_Trap* trap = trap_;
    trap_ = nullptr;
    absolute_->address_space().remove_trap(trap);
    thread_ = nullptr;
    notInstalled_ = 1;
    tell_changed();
}

// The condition is tested on a USL_Thread, so the debuggee thread is first looked up among the
// process's threads; a thread not found there gives 0. Neither is_hit nor is_true looks at
// condition_, so a caller has to ask this separately.
int USL_Location_Breakpoint::condition_true(DSL_Thread* thread) {
    if (condition_ == nullptr) return 1;
    USL_Thread* hitting = nullptr;
    for (USL_Thread* t : process_->threads())
        if (&t->dsl_thread() == thread) {
            hitting = t;
            break;
        }
    if (hitting == nullptr) return 0;
    LCC_Expression_Interface::instance()->discard_thread_cache(*hitting);
    return condition_->test(*hitting) ? 1 : 0;
}

void USL_Location_Breakpoint::set_condition(LCC_Expression* condition) {
    // Setting the same expression again must not delete the one still in use.
    if (condition == condition_) return;
    delete condition_;
    condition_ = condition;
}

void USL_Location_Breakpoint::trap_removed(Trap_User& trap) {
    // A notice about a trap other than the current one is ignored. The cast makes both sides
    // Trap_User pointers, so the same base subobject is compared.
    if (trap_ != nullptr && static_cast<Trap_User*>(trap_) == &trap) trap_ = nullptr;
}

void USL_Location_Breakpoint::trap_hit(Trap_User&, DSL_Thread&) { tell_hit(); }

int USL_Location_Breakpoint::is_disowned() { return handler_ != nullptr && handler_->is_disowned() != 0 ? 1 : 0; }

int USL_Location_Breakpoint::is_hit(DSL_Thread& thread) {
    // The thread filter comes before the handler because asking a handler can change it. With a
    // temporary breakpoint limited to one thread, a hit in another thread returns 0 and leaves the
    // count at 0; the right thread raises it to 1, and is_disowned then answers 1.
    if (thread_ != nullptr && thread_ != &thread) return 0;
    if (handler_ == nullptr) return 1;
    return handler_->is_hit(thread, *this) != 0 ? 1 : 0;
}

bool USL_Location_Breakpoint::is_finished() const {
    // The cast is needed only because is_disowned is not const.
    return const_cast<USL_Location_Breakpoint*>(this)->is_disowned() != 0;
}

bool USL_Location_Breakpoint::is_true(DSL_Thread& thread) { return is_hit(thread) != 0; }

USL_Temporary_Breakpoint::USL_Temporary_Breakpoint(USL_Process& process, const DSL_Absolute_Location& location,
                                                   USL_Thread* thread)
    : USL_Location_Breakpoint(process, location, thread, nullptr, new Counter) {
    // The base class does not delete a handler by default, so the Counter allocated above would
    // leak without this.
    own_hit_handler();
}

// Watch breakpoints.

USL_Watch_Breakpoint::USL_Watch_Breakpoint(USL_Process& process, const DSL_Absolute_Location& location,
                                           unsigned int length, int kind, USL_Thread* thread,
                                           CUL_Condition* condition)
    : USL_Breakpoint(process, thread),
      location_(location.clone()),
      condition_(condition),
      watchpoint_(nullptr),
      space_(&location_->address_space()),
      length_(space_->hardware_watchpoints(*location_, length, kind)),
      kind_(kind) {}

USL_Watch_Breakpoint::~USL_Watch_Breakpoint() {
    if (watchpoint_ != nullptr) {
        Watchpoint* watchpoint = watchpoint_;
        watchpoint_ = nullptr;
        // The handler is detached first, so the removal that follows is not reported back to this
        // object.
        watchpoint->remove_handler(*this);
        space_->remove_watchpoint(watchpoint);
    }
    tell_deleted();
    // Only the cloned location is owned; condition_ stays with whoever supplied it.
    delete location_;
}

int USL_Watch_Breakpoint::enable(CUL_Message& message) {
    // Starts as failure, so the caller sees 0 only if set_watchpoint writes it.
    CUL_Status::Code result = 1;
    Watchpoint* watchpoint = space_->set_watchpoint(result, message, *location_, static_cast<unsigned int>(length_),
                                                    kind_, static_cast<CUL_Condition*>(this));
    if (watchpoint != nullptr) {
        watchpoint_ = watchpoint;
        watchpoint->add_handler(*this);
        notInstalled_ = 0;
        suspended_ = 0;
    }
    return result;
}

int USL_Watch_Breakpoint::disable() {
    suspended_ = 1;
    if (watchpoint_ != nullptr) {
        Watchpoint* watchpoint = watchpoint_;
        watchpoint_ = nullptr;
        watchpoint->remove_handler(*this);
        space_->remove_watchpoint(watchpoint);
    }
    return 0;
}

void USL_Watch_Breakpoint::watchpoint_removed(Watchpoint& watchpoint) {
    // Forgets the pointer when the watchpoint is removed from elsewhere, so that disable and the
    // destructor do not remove it a second time.
    if (watchpoint_ == &watchpoint) watchpoint_ = nullptr;
}

int USL_Watch_Breakpoint::is_disowned() { return condition_ != nullptr && condition_->is_finished() ? 1 : 0; }

int USL_Watch_Breakpoint::is_hit(DSL_Thread& thread) {
    if (thread_ != nullptr && thread_ != &thread) return 0;
    if (condition_ == nullptr) return 1;
    // A finished condition is not asked again; the hit simply does not count.
    if (condition_->is_finished()) return 0;
    return condition_->is_true(thread) ? 1 : 0;
}

bool USL_Watch_Breakpoint::is_finished() const { return const_cast<USL_Watch_Breakpoint*>(this)->is_disowned() != 0; }

bool USL_Watch_Breakpoint::is_true(DSL_Thread& thread) { return is_hit(thread) != 0; }

// Load breakpoints.

USL_Load_Breakpoint::USL_Load_Breakpoint(USL_Process& process, const CUL_File_Name& module, USL_Thread* thread,
                                         CUL_Condition* condition)
    : USL_Breakpoint(process, thread), module_(module), trap_(nullptr), condition_(condition) {}

USL_Load_Breakpoint::~USL_Load_Breakpoint() {
    // Told while the load trap is still in place, so listeners can still read load_trap().
    tell_deleted();
    if (trap_ != nullptr) {
        Load_Trap* trap = trap_;
        trap_ = nullptr;
        trap->remove_handler(*this);
        process_->dsl_process().remove_load_trap(trap);
    }
}

// Safe to repeat: with a trap already set it returns 1 and changes nothing. Unlike the location
// kind it does not refuse while suspended but clears that flag on success, which lets enable rely
// on it alone.
int USL_Load_Breakpoint::install() {
    if (trap_ != nullptr) return 1;
    Load_Trap* trap = process_->dsl_process().add_load_trap(module_, static_cast<CUL_Condition*>(this));
    if (trap == nullptr) return 0;
    trap_ = trap;
    trap->add_handler(*this);
    suspended_ = 0;
    notInstalled_ = 0;
    return 1;
}

// Turns the answer round: install gives 1 for success, whereas enable reports success as 0.
int USL_Load_Breakpoint::enable(CUL_Message&) { return install() == 0 ? 1 : 0; }

int USL_Load_Breakpoint::disable() {
    if (trap_ != nullptr) {
        Load_Trap* trap = trap_;
        // Detached before the trap is removed, so trap_removed is not called for a removal this
        // breakpoint makes itself.
        trap->remove_handler(*this);
        trap_ = nullptr;
        process_->dsl_process().remove_load_trap(trap);
    }
    suspended_ = 1;
    tell_changed();
    return 0;
}

void USL_Load_Breakpoint::trap_removed(Trap_User& trap) {
    if (trap_ != nullptr && static_cast<Trap_User*>(trap_) == &trap) trap_ = nullptr;
}

void USL_Load_Breakpoint::trap_hit(Trap_User&, DSL_Thread&) { tell_hit(); }

int USL_Load_Breakpoint::is_disowned() { return condition_ != nullptr && condition_->is_finished() ? 1 : 0; }

// The thread filter is applied first, so the condition is never asked about a load in a thread
// that does not count. Without a condition, any load in an accepted thread counts.
int USL_Load_Breakpoint::is_hit(DSL_Thread& thread) {
    if (thread_ != nullptr && thread_ != &thread) return 0;
    if (condition_ == nullptr) return 1;
    if (condition_->is_finished()) return 0;
    return condition_->is_true(thread) ? 1 : 0;
}

bool USL_Load_Breakpoint::is_finished() const { return const_cast<USL_Load_Breakpoint*>(this)->is_disowned() != 0; }

bool USL_Load_Breakpoint::is_true(DSL_Thread& thread) { return is_hit(thread) != 0; }
