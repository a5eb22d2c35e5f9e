/*
 * Forwards one debuggee thread's events and register changes to listeners. The object subscribes
 * on construction and lives until thread_removed, after which its destructor takes it out of the
 * process's list and cancels its registrations.
 */
#include "engine/language/usl_thread.h"

#include "engine/language/usl_process.h"

USL_Thread::USL_Thread(USL_Process& process, DSL_Thread& thread)
    : lastModule_(nullptr), process_(&process), thread_(&thread) {
    thread.add_thread_event_handler(*this);
}

USL_Thread::~USL_Thread() {
    // Comes first, as the process still reads dsl_thread() to tell its breakpoints.
    process_->remove_thread(*this);
    if (registerListeners_.count() != 0) thread_->remove_register_change_handler(*this);
    thread_->remove_thread_event_handler(*this);
}

void USL_Thread::add_register_listener(USL_Register_Listener& listener) {
    if (registerListeners_.count() == 0) thread_->add_register_change_handler(*this);
    registerListeners_.add(&listener);
}

void USL_Thread::remove_register_listener(USL_Register_Listener& listener) {
    // Keeps a call on an empty list from unregistering a handler that was never registered.
    const unsigned before = registerListeners_.count();
    registerListeners_.remove_last(&listener);
    if (before != 0 && registerListeners_.count() == 0) thread_->remove_register_change_handler(*this);
}

void USL_Thread::thread_removed(Thread_Remove_Reason reason) {
    listeners_.tell_backward([reason](USL_Thread_Listener& l) { l.thread_removed(reason); });
    // Must come after the relay. USL_Process::process_removed relies on this deletion to empty its
    // thread list.
    delete this;
}

void USL_Thread::special_trap_hit(const Special_Trap& trap, int value) {
    listeners_.tell_backward([&trap, value](USL_Thread_Listener& l) { l.special_trap_hit(trap, value); });
}

void USL_Thread::thread_stopped(Thread_Stop_Reason reason) {
    listeners_.tell_backward([reason](USL_Thread_Listener& l) { l.thread_stopped(reason); });
}

void USL_Thread::register_changed(DSL_Thread&, const HSL_Register& reg) {
    registerListeners_.tell([this, &reg](USL_Register_Listener& l) { l.register_changed(*this, reg); });
}
