/*
 * Turns what happens in a debuggee into calls on three handler lists: events, heap checks and
 * plain notices. The run_ methods make one of three reusable commands current; a full stop or a
 * heap check result clears it before the handlers are told, so they already see command_running()
 * as 0. Traps on named functions are planted as modules arrive, or in one later sweep when the
 * constructor was told to defer them. process_completed and process_removed share state_, so that
 * a removal requested by a handler during the completion notice waits until that notice has been
 * delivered.
 */
#include "engine/debuggee/process.h"

#include <cstdint>

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/cmdt_execute_function.h"
#include "engine/debuggee/command.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/memory_monitor.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/cul_exception.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

constexpr int kNoCommand = 999;
constexpr int kNoHeapCheck = 265;
// Address sizes in bytes, as addr_size() returns them.
constexpr unsigned kNarrowAddress = 4;
constexpr unsigned kWideAddress = 8;
// Equals kTellHandlers (1) plus kStopThread (4), with kPassSignal (2) clear. module_added() and
// installDeferredSpecialTraps() compare the whole state with it, not single bits.
constexpr int kStopState = 5;

// States with bit 1 keep a named-function trap planted.
bool planted(int state) { return (state & kTellHandlers) != 0; }

// Shortens a pointer to the unsigned that %x in the trace texts expects. With 64-bit pointers and
// a 32-bit unsigned only the low half remains: 0x7f0012345678 is traced as 0x12345678. The result
// labels an entry in the trace and cannot be turned back into a pointer.
unsigned traced(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// Null has two causes: the trap's kind is not planted per module, or the kind is but the object is
// not a Named_Function_Trap, which only the cast can tell. Callers must test the result and plant
// nothing on null.
Named_Function_Trap* plantedPerModule(Special_Trap& trap) {
    return trap.planted_per_module() ? dynamic_cast<Named_Function_Trap*>(&trap) : nullptr;
}

}  // namespace

// Members are initialised in the order of their declaration, and specialStates_ is declared before
// table_. That is why it reads the defaults through the operating system: table_ is not bound yet
// at that point. The states are this process's own list, so changing one leaves the table's
// defaults alone. The three commands receive *this while construction is still going on.
Process::Process(const EncodedString& pidText, const EncodedString& parentPidText, Address_Space& space, int pid,
                 const FileName& program, int specialTrapsDeferred)
    : pid_(pid),
      space_(space),
      loadTraps_(space.load_trap_table()),
      monitors_(space.monitor_table()),
      trapManager_(space.trap_manager()),
      specialStates_(OperatingSystem::instance().special_trap_table().default_states()),
      ownId_(new DSL_Process_ID(pidText, parentPidText, program)),
      table_(OperatingSystem::instance().special_trap_table()),
      execute_(new CmdT_Execute_Function(*this)),
      heapCheck_(new CmdT_Heap_Check(*this)),
      step_(new CmdT_Step(*this)),
      specialTrapsDeferred_(specialTrapsDeferred) {}

// Leaves the operating system's list first, so that the process cannot be found there while its
// parts are being deleted. parentId_ is still null if parent_process_id() was never called, and
// deleting null does nothing.
Process::~Process() {
    OperatingSystem::instance().remove_process(this);
    delete step_;
    delete heapCheck_;
    delete execute_;
    delete ownId_;
    delete parentId_;
    for (unsigned i = deferredEvents_.count(); i-- > 0;) delete deferredEvents_[i];
}

DSL_Address_Space& Process::address_space() { return space_; }

void Process::add_heap_check_handler(DSL_Heap_Check_Event_Handler& handler) { heapHandlers_.add(&handler); }

// Catches a late handler up: once registered, it alone is told of the threads and then the modules
// that exist already. With two threads and three modules it gets five calls before this returns,
// so the handler must be ready for use when it is passed in.
void Process::add_process_event_handler(DSL_Process_Event_Handler& handler) {
    eventHandlers_.add(&handler);
    for (unsigned i = 0; i < threads_.count(); ++i) handler.thread_created(*threads_[i]);
    List<DSL_Loaded_Module*>& modules = space_.modules();
    for (unsigned i = 0; i < modules.count(); ++i) handler.module_added(*modules[i]);
}

void Process::add_process_notice_handler(DSL_Process_Notice_Handler& handler) { noticeHandlers_.add(&handler); }

void Process::remove_process_event_handler(DSL_Process_Event_Handler& handler) {
    eventHandlers_.remove_last(&handler);
}

void Process::remove_heap_check_handler(DSL_Heap_Check_Event_Handler& handler) { heapHandlers_.remove_last(&handler); }

void Process::remove_process_notice_handler(DSL_Process_Notice_Handler& handler) {
    noticeHandlers_.remove_last(&handler);
}

Load_Trap* Process::add_load_trap(const CUL_File_Name& module, CUL_Condition* condition) {
    return loadTraps_.add(module, condition);
}

void Process::remove_load_trap(Load_Trap* trap) { loadTraps_.remove(trap); }

const List<int>& Process::special_trap_defaults() { return table_.default_states(); }

// Runs no check here: it reports failure at once through heap_check_failed(), which also ends the
// current command. A caller therefore gets its answer from the handlers, before this call returns.
void Process::heap_check() { heap_check_failed(CUL_Message(kNoHeapCheck)); }

int Process::any_thread(const DSL_Absolute_Location& location) {
    for (unsigned i = threads_.count(); i-- > 0;)
        if (threads_[i]->find_frame(location) != 0) return 1;
    return 0;
}

// Built on the first call and kept until the destructor deletes it, so the reference stays good as
// long as the process. Only the parent's pid text is taken from ownId_; the parent's own parent is
// given as "-1" and its program name is left empty.
DSL_Process_ID& Process::parent_process_id() {
    if (parentId_ == nullptr)
        parentId_ = new DSL_Process_ID(ownId_->parent_pid(), EncodedString("-1", EncodedString::kUTF8), FileName());
    return *parentId_;
}

// Works the size out once; 0 in addrSize_ means it has not been asked for yet. The answer is 4
// unless some loaded module has an executable reader that reports 64 bits, and the first such
// module settles it at 8. Modules without a reader, or whose reader is not for an executable, have
// no say.
unsigned int Process::addr_size() {
    if (addrSize_ != 0) return addrSize_;
    addrSize_ = kNarrowAddress;
    List<DSL_Loaded_Module*>& modules = space_.modules();
    for (unsigned i = 0; i < modules.count(); ++i) {
        const RDR_Module* reader = modules[i]->reader_module();
        const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
        if (executable != nullptr && executable->is_64bit()) {
            addrSize_ = kWideAddress;
            break;
        }
    }
    return addrSize_;
}

void Process::install_in_every_module(Special_Trap& trap) {
    Named_Function_Trap* named = plantedPerModule(trap);
    if (named == nullptr) return;
    List<DSL_Loaded_Module*>& modules = space_.modules();
    for (unsigned i = modules.count(); i-- > 0;) named->install_in_module(*this, *modules[i]);
}

// Returns 0 and changes nothing when the trap does not allow the state, 1 otherwise, even if the
// state was already set. index_of() throws for a trap outside the table, before anything is
// touched. The call to special_trap_state() is also needed for its side effect: it lengthens
// specialStates_ so that the index is valid for the assignment at the end.
int Process::set_special_trap_state(Special_Trap& trap, int state) {
    const unsigned index = table_.index_of(trap);
    if (!table_.allows(trap, state)) return 0;
    const int current = special_trap_state(trap);
    if (state != current && trap.planted_per_module()) {
        // Only a change of the kTellHandlers bit plants or uproots. Going from 5 to 4 uninstalls,
        // from 4 to 5 installs in every loaded module, and from 5 to 1 just stores the new number.
        if (planted(current) && !planted(state)) {
            if (Named_Function_Trap* named = plantedPerModule(trap)) named->uninstall(*this);
        } else if (!planted(current) && planted(state)) {
            install_in_every_module(trap);
        }
        // A change within either group keeps what is planted.
    }
    specialStates_[index] = state;
    return 1;
}

// Fills specialStates_ up with the table's defaults until the trap's place exists. With two states
// stored and a trap at place 4, the defaults of places 2, 3 and 4 are appended; states set earlier
// are kept.
int Process::special_trap_state(Special_Trap& trap) {
    const unsigned index = table_.index_of(trap);
    const List<int>& defaults = table_.default_states();
    while (specialStates_.count() <= index) specialStates_.append(defaults[specialStates_.count()]);
    return specialStates_[index];
}

// Asks the system to stop unless the current command is a heap check, which is left to run. With
// no current command the stop is requested too. The result is 0 either way.
int Process::stop_for_command() {
    if (current_ == nullptr || !current_->is_heap_check()) system_stop();
    return 0;
}

// The order matters: temporary traps, the current command and the longjmp routine are cleared
// before the handlers hear of the stop, so a handler may start a new command from within its
// notice without having it wiped out here. stoppingThread_ is set first, so stopping_thread() is
// already right for the hook and the handlers; it becomes null when no thread is given.
void Process::all_threads_stopped(DSL_Thread* thread, const CUL_Message& message) {
    stoppingThread_ = thread;
    trapManager_.clear_temp_traps(true);
    space_.refresh_monitors();
    end_command();
    disarm_longjmp_routine();
    // Called once, through the first thread, and not once for each thread. The count is tested
    // because a thread can be passed in while the list is empty.
    if (thread != nullptr && threads_.count() != 0) static_cast<Thread*>(threads_[0])->thaw_internally_frozen_threads();
    stopped_hook();
    eventHandlers_.tell([&message](DSL_Process_Event_Handler& handler) {
        handler.process_stopped(message, DSL_Process_Event_Handler::kAllThreadsStopped);
    });
}

void Process::remove_thread(DSL_Thread* thread) {
    // A thread that ends after the stop it caused must not be asked about later.
    if (stoppingThread_ == thread) stoppingThread_ = nullptr;
    for (unsigned i = threads_.count(); i-- > 0;) {
        if (threads_[i] == thread) {
            threads_.remove(i);
            return;
        }
    }
}

// Hands the oldest deferred event back to the dispatcher. Once taken from the queue it is no
// longer among those the destructor deletes. The trace after the post uses only the pointer's
// value and does not look into the event.
int Process::requeueDebugEvent() {
    CUL_Event* event = take_deferred_event();
    if (event == nullptr) return 0;
    CUL_StandardDispatcher::instance()->post(*event);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Requeued debug event 0x%x.  %d events now on queue", traced(event),
             static_cast<int>(deferredEvents_.count()));
    return 1;
}

void Process::deferDebugEvent(CUL_Event* event) {
    deferredEvents_.append(event);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Deferred debug event 0x%x.  %d events now on queue", traced(event),
             static_cast<int>(deferredEvents_.count()));
}

void Process::deferModule(Module_Load_Info* info) {
    deferredModules_.append(info);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Deferred module 0x%x.  %d events now on queue", traced(info),
             static_cast<int>(deferredModules_.count()));
}

// Works on a copy and empties the queue first. A module deferred while these records are being
// processed lands in the emptied queue and waits for the next call, instead of being lost or
// changing the list during the walk.
void Process::take_deferred_modules(List<DSL_Loaded_Module*>& out) {
    const List<Module_Load_Info*> records(deferredModules_);
    deferredModules_.removeAll();
    for (unsigned i = 0; i < records.count(); ++i) take_deferred_module(out, records[i]);
}

// First in, first out: deferDebugEvent() appends at the end and this takes from the front. The
// caller receives the event and the duty to dispose of it.
CUL_Event* Process::take_deferred_event() {
    if (deferredEvents_.count() == 0) return nullptr;
    CUL_Event* event = deferredEvents_[0];
    deferredEvents_.remove(0);
    return event;
}

// The thread joins the list in any case, but the handlers are not told of one whose state is 5.
// The list comes first, so that a handler told of the thread already finds it in threads().
void Process::add_thread(DSL_Thread* thread) {
    threads_.append(thread);
    if (thread->state() != 5) thread_created(*thread);
}

void Process::thread_created(DSL_Thread& thread) {
    eventHandlers_.tell([&thread](DSL_Process_Event_Handler& handler) { handler.thread_created(thread); });
}

// Handlers learn of the module before the longjmp routine and the traps deal with it;
// module_removed() goes the other way round. While special traps are deferred the planting is
// skipped, and installDeferredSpecialTraps() makes up for it.
void Process::module_added(DSL_Loaded_Module& module) {
    eventHandlers_.tell([&module](DSL_Process_Event_Handler& handler) { handler.module_added(module); });
    longjmp_.module_added(module);
    if (specialTrapsDeferred_) return;
    const List<int>& indices = table_.per_module_indices();
    for (unsigned i = indices.count(); i-- > 0;) {
        Special_Trap& trap = *table_.traps()[static_cast<unsigned>(indices[i])];
        if (special_trap_state(trap) != kStopState) continue;
        if (Named_Function_Trap* named = plantedPerModule(trap)) named->install_in_module(*this, module);
    }
}

void Process::module_removed(DSL_Loaded_Module& module) {
    longjmp_.module_removed(module);
    eventHandlers_.tell([&module](DSL_Process_Event_Handler& handler) { handler.module_removed(module); });
}

void Process::child_created(DSL_Process& child) {
    eventHandlers_.tell([&child](DSL_Process_Event_Handler& handler) { handler.child_created(child); });
}

// Ends the deferral and plants, in the modules loaded so far, the traps that module_added() passed
// over. The flag is cleared first, so a second call does nothing and modules added from now on get
// their traps at once.
void Process::installDeferredSpecialTraps() {
    if (!specialTrapsDeferred_) return;
    specialTrapsDeferred_ = 0;
    List<DSL_Loaded_Module*>& modules = space_.modules();
    const List<int>& indices = table_.per_module_indices();
    for (unsigned m = modules.count(); m-- > 0;) {
        for (unsigned i = indices.count(); i-- > 0;) {
            Special_Trap& trap = *table_.traps()[static_cast<unsigned>(indices[i])];
            if (special_trap_state(trap) != kStopState) continue;
            if (Named_Function_Trap* named = plantedPerModule(trap)) named->install_in_module(*this, *modules[m]);
        }
    }
}

// Like the other two heap results, this ends the command before telling the handlers, so that one
// of them can start the next command from within the notice.
void Process::heap_check_failed(const CUL_Message& message) {
    end_command();
    heapHandlers_.tell([this, &message](DSL_Heap_Check_Event_Handler& handler) {
        handler.heap_check_failed(*this, message);
    });
}

void Process::heap_error(const DSL_Absolute_Location* location, const Unsigned_Bits& value,
                         const EncodedString& text) {
    end_command();
    heapHandlers_.tell([&](DSL_Heap_Check_Event_Handler& handler) { handler.heap_error(*this, location, value, text); });
}

void Process::heap_check_done() {
    end_command();
    heapHandlers_.tell([this](DSL_Heap_Check_Event_Handler& handler) { handler.heap_check_done(*this); });
}

void Process::process_notice(int code, int value) {
    noticeHandlers_.tell([&](DSL_Process_Notice_Handler& handler) { handler.process_notice(*this, code, value); });
}

Command& Process::current_command() {
    if (current_ == nullptr) throw CUL_Exception(StdException(__FILE__, __LINE__, kNoCommand));
    return *current_;
}

// The same step object is used each time, so a step sets its thread anew and the returned
// reference stays owned by the process. Whatever command was current is replaced without a notice.
Command& Process::run_step(DSL_Thread* commandThread) {
    step_->set_command_thread(static_cast<Thread*>(commandThread));
    current_ = step_;
    return *step_;
}

Command& Process::run_execute_function(Thread& thread, const Unsigned_Bits& returnAddress) {
    execute_->start(thread, returnAddress);
    current_ = execute_;
    return *execute_;
}

Command& Process::run_heap_check() {
    current_ = heapCheck_;
    return *heapCheck_;
}

void Process::arm_longjmp_routine(DSL_Thread& thread, int strict) { longjmp_.arm(thread, strict); }

void Process::disarm_longjmp_routine() { longjmp_.disarm(); }

HSL_Disassembler& Process::disassembler() { return HSL_Disassembler::instance(); }

// From kLive the handlers are told of the end, and the process stays in kCompleted unless one of
// them asks for removal. A later call in kCompleted removes it as ended; in any other state it is
// removed as terminated. After each call of process_removed() here no member may be used, since
// the object can be gone.
void Process::process_completed() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Entered; state = %d", state_);
    if (state_ == kLive) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Calling process completed handlers");
        state_ = kCompleted;
        eventHandlers_.tell([](DSL_Process_Event_Handler& handler) { handler.process_completed(); });
        // A handler that called process_removed() during the notice has moved state_ from
        // kCompleted to kRemovalPending. The removal is carried out now that the list is no longer
        // being walked.
        if (state_ != kCompleted) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exit - process removed");
            process_removed(DSL_Process_Event_Handler::kEnded);
        } else {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exit - process not removed");
        }
    } else if (state_ == kCompleted) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exit - process removed");
        process_removed(DSL_Process_Event_Handler::kEnded);
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exit - process removed");
        process_removed(DSL_Process_Event_Handler::kTerminated);
    }
}

void Process::process_removed(DSL_Process_Event_Handler::Process_Remove_Reason reason) {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Entered; state = %d", state_);
    // Deleting the process here would destroy the handler list that process_completed() is still
    // walking. The request is only noted in state_, and process_completed() finishes the job.
    if (state_ == kCompleted && eventHandlers_.telling()) {
        state_ = kRemovalPending;
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exit.  Process not removed");
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing threads");
    const auto threadReason = reason == DSL_Process_Event_Handler::kDetached ? DSL_Thread_Event_Handler::kLeavesView
                                                                              : DSL_Thread_Event_Handler::kEnded;
    // Walks from the last thread down, so the remaining indices stay valid if a thread takes
    // itself out of the list by remove_thread().
    for (unsigned i = threads_.count(); i-- > 0;) static_cast<Thread*>(threads_[i])->thread_removed(threadReason);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing modules");
    // A copy is walked, so that the loop does not depend on the space's own list while modules are
    // being taken out of it.
    const List<DSL_Loaded_Module*> modules(space_.modules());
    for (unsigned i = modules.count(); i-- > 0;) space_.remove_module(modules[i]);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing machine traps");
    trapManager_.uninstall_all(nullptr);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing load traps");
    loadTraps_.clear();
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing watchpoints");
    space_.watchpoint_manager().remove_all();
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Calling remove handlers");
    // Told last, after threads, modules, traps and watchpoints have been dealt with, but before
    // the deletion, so handlers can still use the process during this call.
    eventHandlers_.tell([reason](DSL_Process_Event_Handler& handler) { handler.process_removed(reason); });
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process deleted");
    delete this;
}
