/*
 * A trap that is its own condition: is_true decides whether a hit counts, and action then stops
 * the thread.
 */
#include "engine/debuggee/thread_exit_trap.h"

#include "engine/debuggee/command.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"

Thread_Exit_Trap::Thread_Exit_Trap(Trap_Manager& manager, Machine_Trap& trap, Process& process)
    : User_Trap(manager, trap, this), process_(process) {}

bool Thread_Exit_Trap::is_true(DSL_Thread& thread) {
    Thread& hitting = static_cast<Thread&>(thread);
    // Set before the test, so a thread whose hit does not count is marked too.
    hitting.set_exiting();
    return !process_.noCurrentCommand() && process_.current_command().command_thread_of() == &hitting;
}

int Thread_Exit_Trap::action(Thread& thread, Command&) {
    thread.thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message(kStopMessage));
    return 0;
}
