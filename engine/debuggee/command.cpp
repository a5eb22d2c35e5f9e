/*
 * Decides, for events of a debuggee thread, whether the thread runs on or a stop is reported with
 * its reason. Command holds the defaults that derived commands may override, except for trap,
 * which each concrete command must supply. CmdT_Step hands trap stops to the face the trap manager
 * picks and ends the step when its own thread exits. flags_ carries state from one signal event to
 * the next.
 */
#include "engine/debuggee/command.h"

#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/trap_manager.h"
#include "foundation/trace.h"

namespace {

constexpr int kAllOthersDisabled = 147;
constexpr int kCannotWriteBreakpoint = 115;
constexpr int kThreadHasExited = 157;
constexpr int kPassThroughState = kTellHandlers | kStopThread;

}  // namespace

Command::Command(Process& process, const char* name)
    : loadTraps_(process.load_trap_table()),
      flags_(0),
      process_(process),
      trapManager_(process.trap_manager()),
      name_(name, EncodedString::kUTF8) {}

Command::~Command() = default;

void Command::exec_occurred(Thread& thread) { thread.thread_stopped(DSL_Thread_Event_Handler::kExec, CUL_Message()); }

void Command::fork_occurred(Thread& thread) { thread.thread_stopped(DSL_Thread_Event_Handler::kFork, CUL_Message()); }

bool Command::is_heap_check() const { return false; }

void Command::load_event(Thread& thread, Module_Load_Info* value) {
    List<DSL_Loaded_Module*> modules;
    // Must come first: it fills the list that the load trap table is then asked about.
    process_.take_deferred_module(modules, value);
    const List<Load_Trap*>& fired = loadTraps_.fired_load_traps(modules, thread);
    if (fired.count() == 0) {
        thread.system_go();
    } else {
        thread.thread_stopped(DSL_Thread_Event_Handler::kCountedHit, CUL_Message());
    }
}

void Command::signal(Thread& thread, const Signal_Event& event) {
    Special_Trap* trap = OperatingSystem::instance().special_trap_table().signal_trap(event);
    // A signal the table cannot place reaches the program untold.
    int bits = kPassSignal;
    // A null trap must leave kTellHandlers clear in bits, because the branch below dereferences
    // trap.
    if (trap != nullptr) bits = process_.passes_through(*trap) ? kPassThroughState : process_.special_trap_state(*trap);
    thread.note_signal(event);
    if ((bits & kTellHandlers) != 0) {
        if (flags_ == 0) {
            thread.report_special_trap_hit(*trap, thread.signal_value(event));
            // With kTellHandlers and kPassSignal both set, reports alternate: the first signal is
            // reported and sets 1, the second only resets to 0, the third is reported again.
            flags_ = (bits & kPassSignal) != 0 ? 1 : 0;
        } else {
            flags_ = 0;
        }
    }
    if ((bits & kStopThread) == 0) {
        if ((bits & kPassSignal) != 0) {
            thread.thaw_internally_frozen_threads();
            thread.recreate_signal_state();
        } else {
            thread.restore_signal_state();
        }
        thread.system_go();
    } else {
        thread.thread_stopped(DSL_Thread_Event_Handler::kSignal, CUL_Message());
    }
}

void Command::thread_exited(Thread& thread) {
    if (thread.all_others_disabled()) {
        const CUL_Message message(kAllOthersDisabled);
        // Taken before thread_removed, so the lines after that call use locals and no member of
        // this command.
        Process& process = process_;
        thread.thread_removed(DSL_Thread_Event_Handler::kEnded);
        if (process.threads().count() != 0)
            static_cast<Thread*>(process.threads()[0])->thread_stopped(DSL_Thread_Event_Handler::kPlainStop, message);
    } else {
        thread.system_go();
        thread.thread_removed(DSL_Thread_Event_Handler::kEnded);
    }
}

void Command::watchpoint(Thread& thread, int value) {
    if (thread.watchpoint_hit(value)) {
        thread.thread_stopped(DSL_Thread_Event_Handler::kCountedHit, CUL_Message());
    } else {
        // An uncounted hit resumes through its own call, which also receives this command, instead
        // of system_go.
        thread.system_watchpoint_continue(*this);
    }
}

Thread* Command::command_thread_of() const { return nullptr; }

CmdT_Step::CmdT_Step(Process& process) : Command(process, "CmdT_Step"), commandThread_(nullptr) {}

void CmdT_Step::trap(Thread& thread, int singleStepEnded) {
    // The trap manager has to process the stop before winner is asked for.
    trapManager_.handle_trap_stop(thread, singleStepEnded);
    Trap_Face& winner = trapManager_.winner();
    traceDSL("CmdT_Step::trap", 72, "%s trap encountered", winner.name());
    const int rc = winner.action(thread, *this);
    if (rc != 0) {
        traceDSL("CmdT_Step::trap", 77, "stepping aborted! rc = %d", rc);
        process_.all_threads_stopped(&thread, CUL_Message(kCannotWriteBreakpoint));
    }
    // Runs last, after success and failure alike, because winner is a reference still in use until
    // its action has returned.
    trapManager_.remove_disowned_traps();
}

void CmdT_Step::thread_exited(Thread& thread) {
    if (&thread != commandThread_) {
        Command::thread_exited(thread);
        return;
    }
    thread.thaw_internally_frozen_threads();
    thread.thread_removed(DSL_Thread_Event_Handler::kEnded);
    // The ended thread cannot carry the stop, so the first remaining one does; with no thread
    // left, no stop is reported.
    if (process_.threads().count() != 0)
        static_cast<Thread*>(process_.threads()[0])
            ->thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message(kThreadHasExited));
    // From here command_thread_of answers null instead of the ended thread, and further exits take
    // the base path.
    commandThread_ = nullptr;
}

Thread* CmdT_Step::command_thread_of() const { return commandThread_; }

void CmdT_Step::set_command_thread(Thread* thread) {
    commandThread_ = thread;
    message_ = CUL_Message();
}
