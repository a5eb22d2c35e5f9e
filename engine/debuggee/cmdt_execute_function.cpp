/*
 * Two commands that decide what happens when the debuggee reports an event during a function call
 * or a heap check. Both let the thread run on after signals and module loads. The function call
 * treats an exec, a fork or the loss of its own thread as the end of the process, and a trap or
 * watchpoint as an error. The heap check takes a trap as the end of one checker run, reads the
 * outcome and then starts another run or reports to the process.
 */
#include "engine/debuggee/cmdt_execute_function.h"

#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/heap_checker.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"
#include "foundation/cul_exception.h"
#include "foundation/message.h"

namespace {

constexpr int kHeapBlocked = 116;
constexpr int kCannotCheckHeap = 118;
constexpr int kThreadEnded = 237;
constexpr int kExecCalled = 238;
constexpr int kForked = 239;

// The call cannot go on: the process stops with the message and ends. The
// command goes with the process; nothing of it is touched afterwards.
void endProcess(Process& process, Thread& thread, int message) {
    process.all_threads_stopped(&thread, CUL_Message(message));
    process.terminate();
}

}  // namespace

CmdT_Execute_Function::CmdT_Execute_Function(Process& process)
    : Command(process, "CmdT_Execute_Function"), returnAddress_(0), thread_(nullptr) {}

// Must come before events are handled: until then thread_ is null and thread_exited() would take
// the calling thread for an unrelated one.
void CmdT_Execute_Function::start(Thread& thread, const Unsigned_Bits& returnAddress) {
    thread_ = &thread;
    returnAddress_ = returnAddress;
}

void CmdT_Execute_Function::exec_occurred(Thread& thread) { endProcess(process_, thread, kExecCalled); }

void CmdT_Execute_Function::fork_occurred(Thread& thread) { endProcess(process_, thread, kForked); }

// The module is put aside with the process before the thread moves, so the call is not interrupted
// to handle it.
void CmdT_Execute_Function::load_event(Thread& thread, Module_Load_Info* value) {
    process_.deferModule(value);
    thread.continue_function_call();
}

void CmdT_Execute_Function::signal(Thread& thread, const Signal_Event&) {
    thread.recreate_signal_state();
    thread.system_go();
}

void CmdT_Execute_Function::trap(Thread&, int) {
    throw CUL_Exception("virtual void CmdT_Execute_Function::trap(Thread&, int)", 87, "Unexpected call of trap()");
}

// Other threads may end during the call and get the base handling; without the calling thread the
// function can never return.
void CmdT_Execute_Function::thread_exited(Thread& thread) {
    if (&thread != thread_) {
        Command::thread_exited(thread);
        return;
    }
    endProcess(process_, thread, kThreadEnded);
}

void CmdT_Execute_Function::watchpoint(Thread&, int) {
    throw CUL_Exception("virtual void CmdT_Execute_Function::watchpoint(Thread&, int)", 94,
                        "Unexpected call of watchpoint()");
}

CmdT_Heap_Check::CmdT_Heap_Check(Process& process) : Command(process, "CmdT_Heap_Check") {}

bool CmdT_Heap_Check::is_heap_check() const { return true; }

void CmdT_Heap_Check::load_event(Thread& thread, Module_Load_Info*) { thread.system_go(); }

void CmdT_Heap_Check::signal(Thread& thread, const Signal_Event& event) {
    thread.note_signal(event);
    thread.recreate_signal_state();
    thread.system_go();
}

void CmdT_Heap_Check::trap(Thread& thread, int) {
    Heap_Checker* checker = process_.heap_checker();
    // With no checker or no readable result there is nothing to judge, so the check is reported as
    // failed. An existing checker is still reset.
    if (checker == nullptr || !checker->result_readable()) {
        if (checker != nullptr) checker->reset();
        process_.heap_check_failed(CUL_Message(kCannotCheckHeap));
        return;
    }
    const Unsigned_Bits value = checker->failure_value();
    // Ownership is taken here and heap_error gets a plain pointer, so the location is deleted when
    // this method returns.
    const std::unique_ptr<DSL_Absolute_Location> location(checker->take_failure_location());
    // Everything of the run is read before the reset.
    const int result = checker->result();
    const EncodedString text = result == Heap_Checker::kFailed ? checker->failure_text() : EncodedString();
    checker->reset();
    switch (result) {
        case Heap_Checker::kDone:
            // A finished() of 0 means more to check: the same thread starts another run, which
            // ends in this method again. Otherwise the whole check is reported as done.
            if (checker->finished() == 0)
                thread.start_heap_check();
            else
                process_.heap_check_done();
            break;
        case Heap_Checker::kBlocked:
            // A blocked run is repeated in the same way, but once finished() is not 0 it counts as
            // a failure.
            if (checker->finished() == 0)
                thread.start_heap_check();
            else
                process_.heap_check_failed(CUL_Message(kHeapBlocked));
            break;
        case Heap_Checker::kFailed:
            process_.heap_error(location.get(), value, text);
            break;
        default:
            break;
    }
}

void CmdT_Heap_Check::watchpoint(Thread& thread, int) { thread.system_watchpoint_continue(*this); }
