/*
 * Drives one traced thread through ptrace. handleDebugEvent takes each wait status and either lets
 * the thread run on, defers the event to the process's queue, or asks the process to stop all
 * threads. Once every thread is stopped or inside a system call, processStoppingEvent tells the
 * current command why. Commands resume threads through queued restart events that end in
 * restart(), which picks between single step, system-call tracing and plain continue. The flags
 * isStopped_ and inSyscall_, the pending signal, the fork state and the reversion trap carry the
 * state from one stop to the next.
 */
#include "engine/linux/linux_thread.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "engine/debuggee/command.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_ptrace.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_stack_manager.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "foundation/trace.h"

namespace {

constexpr int kSigTrap = 5;
constexpr int kSigKill = 9;
constexpr int kSigStop = 19;
constexpr int kSyscallTrap = 0x85;  // SIGTRAP with the system-call marker
constexpr int kCloneSyscall = 120;
constexpr int kNotNow = 13;
constexpr int kInSyscall = 15;
constexpr int kFrozenByUser = 12;
// A thread state for set_state, unlike the three result codes above it, and not the kEnded of
// DSL_Thread_Event_Handler.
constexpr int kEnded = 4;

// A wait status with low byte 0x7f is a stop. 0x057f, a stop by signal 5, gives false; 0x0100, an
// exit with code 1, and 0x0009, a kill, give true.
bool isExitOrKill(int status) { return (status & 0xff) != 0x7f; }

// Used when ptrace answers ESRCH, that is, when the thread no longer exists. The posted status 9
// has a low byte other than 0x7f, so isExitOrKill counts it as an end.
void postKilled(pid_t tid) { CUL_StandardDispatcher::instance()->post(*new LINUX_DSLEvent(tid, kSigKill)); }

}  // namespace

LINUX_Thread::DeferDebugEvent::DeferDebugEvent(LINUX_Thread& thread) : CUL_Event(&thread), thread_(thread) {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Deferring event 0x%x for thread %d", thread.lastStatus(), thread.threadId());
}

// The status is read when the event runs, not when it was deferred, so the thread's latest status
// is the one handled.
void LINUX_Thread::DeferDebugEvent::handle_it() { thread_.handleDebugEvent(thread_.lastStatus()); }

LINUX_Thread::DeferPtrace::DeferPtrace(LINUX_Thread& thread, const char* name) : CUL_Event(&thread), thread_(thread) {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Deferrring %s, event 0x%x for thread %d", name, thread.lastStatus(),
             thread.threadId());
}

void LINUX_Thread::DeferPtraceSYSCALL::perform() {
    LINUX_Process& process = thread_.linux_process();
    // By the time the queued restart runs, its command may be over or another event may have begun
    // a stop. Restarting then would set threads running under a stopped process, so the request is
    // dropped.
    if (process.noCurrentCommand() || process.isStopped() || process.stoppingEventThread() != nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Discarding restart (command thread = %d)", thread_.threadId());
        return;
    }
    if (thread_.enabled()) thread_.restart(kContinue);
    // A copy is walked, so changes to the process's own list do not disturb the loop.
    const List<DSL_Thread*> threads(process.threads());
    for (unsigned i = threads.count(); i-- > 0;) {
        auto* other = static_cast<LINUX_Thread*>(threads[i]);
        if (other != &thread_ && other->enabled()) other->restart(kContinue);
    }
}

void LINUX_Thread::DeferPtraceSINGLESTEP::perform() {
    LINUX_Process& process = thread_.linux_process();
    if (process.noCurrentCommand() || process.isStopped() || process.stoppingEventThread() != nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Discarding singlestep (command thread = %d)", thread_.threadId());
        return;
    }
    // Unlike the continuing restart, a step moves this thread alone and leaves the others as they
    // are.
    thread_.restart(kSingleStep);
}

LINUX_Thread::LINUX_Thread(LINUX_Process& process, pid_t tid, bool stopped)
    : Thread(process, EncodedString::number(tid)),
      process_(process),
      tid_(tid),
      registers_(nullptr),
      stack_(nullptr),
      status_(),
      catchTracker_(*this) {
    // Must come first: clearSyscallState already uses the register manager.
    construct();
    // Set before clearSyscallState, which puts a thread that is not stopped into the running
    // state.
    isStopped_ = stopped ? 1 : 0;
    clearSyscallState();
    refreshProcessStatus();
    api().watchThread(tid_);
}

// For a thread just made by clone: it begins life inside that call, and startPending_ sends its
// events to handleNewThread until its first SIGSTOP has arrived.
LINUX_Thread::LINUX_Thread(LINUX_Process& process, pid_t tid)
    : Thread(process, EncodedString::number(tid)),
      process_(process),
      tid_(tid),
      registers_(nullptr),
      stack_(nullptr),
      status_(),
      catchTracker_(*this) {
    construct();
    inSyscall_ = 1;
    syscall_ = kCloneSyscall;
    startPending_ = 1;
    set_state(kInSystemCall);
    registers_->setInSyscall(true);
    refreshProcessStatus();
    api().watchThread(tid_);
}

void LINUX_Thread::construct() {
    registers_ = new LINUX_RegisterManagerPPC(process_, *this);
    stack_ = new LINUX_StackManagerPPC(*this);
}

LINUX_Thread::~LINUX_Thread() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Destroying thread %d", tid_);
    LINUX_OperatingSystem::linuxInstance().forgetThread(this);
    // The condition of the reversion trap refers to this thread, so the trap has to go while the
    // thread still exists.
    dropReversionTrap();
    delete registers_;
    delete stack_;
    delete[] execPath_;
}

LINUX_DebugApi& LINUX_Thread::api() const { return process_.debugApi(); }

void LINUX_Thread::refreshProcessStatus() {
    LINUX_DebugApi::ProcessStatus fresh{};
    // A failed read leaves the last good status in place.
    if (api().processStatus(tid_, fresh) == 0) status_ = fresh;
}

void LINUX_Thread::setInSyscall(bool value) {
    inSyscall_ = value ? 1 : 0;
    // The register manager keeps its own copy of the flag, and the two must change together.
    registers_->setInSyscall(value);
}

CUL_Status::Code LINUX_Thread::disable() {
    set_enabled(0);
    return 0;
}

CUL_Status::Code LINUX_Thread::enable() {
    set_enabled(1);
    return 0;
}

CUL_Status::Code LINUX_Thread::step_instruction() {
    catchTracker_.arm();
    return Thread::step_instruction();
}

CUL_Status::Code LINUX_Thread::step_return(unsigned int frames) {
    catchTracker_.arm();
    return Thread::step_return(frames);
}

CUL_Status::Code LINUX_Thread::run_to(const List<DSL_Address_Range*>& ranges, int kind, int flag,
                                      Step_Into_Stop_Finder* stopCondition) {
    catchTracker_.arm();
    return Thread::run_to(ranges, kind, flag, stopCondition);
}

void LINUX_Thread::recreate_signal_state() {
    // The next restart will deliver the signal of the last stop again, unless that stop was noted
    // as belonging to a trap of the engine, which the program must not see.
    if (notedTrap_ == nullptr) pendingSignal_ = stopSignal_;
}

void LINUX_Thread::restore_signal_state() {
    pendingSignal_ = 0;
    reportStop();
}

CUL_Status::Code LINUX_Thread::frame(Stack_Frame& out, unsigned int index) {
    // Registers can be read only while the thread is stopped or sits in a system call; otherwise
    // the caller gets an empty frame and kNotNow.
    if (!isStopped_ && !inSyscall_) {
        out = Stack_Frame();
        return kNotNow;
    }
    return stack_->frame(out, index);
}

CUL_Status::Code LINUX_Thread::step_to_signal_handler() {
    if (!process_.noCurrentCommand()) return 1;
    // A following trap (longjmp, a throw) takes the thread on from here.
    if (auto* named = dynamic_cast<Named_Function_Trap*>(notedTrap_)) {
        // The step-over is begun first, so that the trap's stop() finds a command in progress.
        begin_command(kStepOver, this);
        named->stop(*this);
        return 0;
    }
    traceError(__PRETTY_FUNCTION__, __LINE__, "Attempted to step to signal handler");
    return 1;
}

CUL_Status::Code LINUX_Thread::stop_for_command() {
    process_.stop_for_command();
    return 0;
}

bool LINUX_Thread::signal_value(const Signal_Event&) {
    // The event passed in is not consulted: the answer rests on the trap that note_signal stored
    // last.
    return notedTrap_ != nullptr && notedTrap_->kind() == Special_Trap::kFollowingKind;
}

Unsigned_Bits LINUX_Thread::stack_pointer() { return stack_->stackPointer(); }

void LINUX_Thread::thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason reason, const CUL_Message& message) {
    // A thread blocked in a system call counts as stopped for the process though its own flag says
    // otherwise. Its cached registers and frames are dropped here so that they are read afresh.
    if (!isStopped_) {
        system_invalidate_current_location();
        clearSyscallState();
        refreshProcessStatus();
        isStopped_ = 1;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "*\n********************** Thread %d in process %d has stopped *********************** _isStopped = %d\n*",
             tid_, process_.pid(), isStopped_);
    Thread::thread_stopped(reason, message);
}

Register_Manager& LINUX_Thread::register_manager() { return *registers_; }

int LINUX_Thread::set_function_call(std::uint64_t, std::uint64_t, std::uint64_t*) { return 0; }

void LINUX_Thread::system_read_location() {
    std::uint64_t address = 0;
    // An unreadable instruction address is recorded as 0.
    if (registers_->instructionAddress(address) != 0) address = 0;
    set_current_address(Unsigned_Bits(address));
}

void LINUX_Thread::system_invalidate_current_location() {
    registers_->invalidateCache();
    stack_->invalidate();
}

void LINUX_Thread::system_go() {
    process_.setStopped(false);
    process_.clearStoppingEventThread();
    // A thread with stopDeferred_ set still has an event in the queue that nobody has seen. That
    // event is replayed below instead of the thread being restarted over it.
    if (!stopDeferred_) {
        auto* restart = new DeferPtraceSYSCALL(*this);
        if (function_call_state() != 0) {
            // A called function goes on at once.
            restart->perform();
            delete restart;
            return;
        }
        // Queued rather than run at once, so that events deferred during the stop are replayed
        // too. If one of them has begun a new stop by the time the restart runs, perform()
        // discards it.
        process_.deferDebugEvent(restart);
    }
    while (process_.requeueDebugEvent() != 0) {
    }
    const List<DSL_Thread*>& threads = process_.threads();
    // Cleared only after the replay, for all threads, so that the next stop starts afresh.
    for (unsigned i = 0; i < threads.count(); ++i) static_cast<LINUX_Thread*>(threads[i])->setStopDeferred(false);
}

int LINUX_Thread::system_machine_step(int hop, HSL_Instruction*, const Unsigned_Bits&) {
    if (inSyscall_) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread %d cannot be stepped.  Thread is in a system call", tid_);
        return kInSyscall;
    }
    if (!enabled()) {
        // Only a freeze made by the engine is lifted for the step; one made by the user stands and
        // the step is refused.
        if (!internally_frozen()) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread %d cannot be stepped.  Thread was frozen by user", tid_);
            return kFrozenByUser;
        }
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing engine initiated freeze on thread %d", tid_);
        enable();
    }
    // restart() turns down a thread of a stopped process, so the stop has to be cleared before
    // either way of stepping.
    process_.setStopped(false);
    process_.clearStoppingEventThread();
    // A hop is stepped directly, with no replay of deferred events; an ordinary step goes through
    // the queue and can still be discarded.
    if (hop) {
        restart(kSingleStep);
        return 0;
    }
    process_.deferDebugEvent(new DeferPtraceSINGLESTEP(*this));
    while (process_.requeueDebugEvent() != 0) {
    }
    return 0;
}

void LINUX_Thread::command_started() {
    process_.setStopped(false);
    process_.clearStoppingEventThread();
}

void LINUX_Thread::note_signal(const Signal_Event& event) {
    // Any other kind of event clears the noted trap, so an old one cannot affect a later stop.
    notedTrap_ = event.kind == Signal_Event::kNamesTrap ? event.trap : nullptr;
}

void LINUX_Thread::system_set_location(const Unsigned_Bits& address) {
    if (registers_->setInstructionAddress(address.value()) == 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Address of thread %d set to 0x%llx", tid_, address.value());
        // The cached address follows only when the register write succeeded, so the two do not
        // drift apart.
        set_current_address(address);
    } else {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot set address of thread %d to 0x%llx", tid_, address.value());
    }
}

void LINUX_Thread::system_watchpoint_continue(const Command&) {
    throw CUL_Exception(__FILE__, __LINE__, "This should never be reached");
}

void LINUX_Thread::reportStop() { thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message()); }

void LINUX_Thread::handleDebugEvent(int status) {
    // The stop signal sits in bits 8 to 15: 0x057f gives 5, a plain SIGTRAP, and 0x857f gives
    // 0x85, the system-call stop.
    stopSignal_ = static_cast<unsigned char>((status >> 8) & 0xff);
    lastStatus_ = status;
    isStopped_ = 1;
    markLocationStale();

    // Tested before the check for a current command, because a forked child has to be run on to
    // its SIGSTOP whether or not its process has a command.
    if (forkParent_ != nullptr) {
        handleForkThread();
        return;
    }
    if (process_.noCurrentCommand() || process_.isStopped()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Debug event for thread %d in process %d; Status = 0x%x.  Deferred because there is no current command.",
                 tid_, process_.pid(), status);
        deferEvent();
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "*\n********************** Start handling debug event for thread %d in process %d ********************** "
             "Status = 0x%x\n*",
             tid_, process_.pid(), status);
    // Termination comes before anything that reads registers, since an ended thread has none to
    // read.
    if (handleTerminationEvents()) return;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread stopped at location 0x%llx", current_address().value());
    if (handleNewThread()) return;

    if (reversionTrap_ != nullptr && !reversionRemove_) {
        const std::uint64_t sp = stack_pointer().value();
        // The stack grows downwards, so a stack pointer above the recorded one means the thread
        // has left that frame, perhaps without passing the return address. With 0x7000 recorded,
        // 0x7010 sets the mark and 0x7000 does not. The trap itself is taken out by the next
        // continuing restart().
        if (reversionStack_ < sp) {
            reversionRemove_ = 1;
            traceDSL(__PRETTY_FUNCTION__, __LINE__,
                     "Syscall reversion trap removed based on stack pointer.  Current pointer = 0x%llx; reversion "
                     "pointer = 0x%llx.",
                     static_cast<unsigned long long>(sp), static_cast<unsigned long long>(reversionStack_));
        }
    }
    // processInitialForkStop set state 2 just before it let the thread go, so this stop is taken
    // as the end of the fork call without asking isAtSyscall.
    if (forkState_ == 2) {
        forkState_ = 3;
        setInSyscall(true);
        handleSyscallExit();
        return;
    }

    const SyscallStatus s = isAtSyscall();
    if (s == kSyscallEntry) {
        set_state(kInSystemCall);
        setInSyscall(true);
        registers_->invalidateCache();
        handleSyscallEntry();
        return;
    }
    // A signal that arrives within a call does not end the call, so the thread goes on counting as
    // inside it.
    if (s == kSignalInSyscall) {
        set_state(kInSystemCall);
        setInSyscall(true);
    } else {
        setInSyscall(false);
        set_state(kStopped);
    }
    registers_->invalidateCache();

    // From here to the restart below, the process is running freely and this event alone decides
    // whether it goes on or stops.
    if (!process_.isStopped() && process_.stoppingEventThread() == nullptr) {
        if (process_.isStopping()) {
            // A stop is already under way. A SIGSTOP is what that stop asked for and is used up;
            // any other event is kept for replay, and stopDeferred_ makes the thread report a
            // plain stop for now.
            if (stopSignal_ != kSigStop) {
                deferEvent();
                stopDeferred_ = 1;
                registers_->invalidateCache();
            }
            set_state(kStopped);
            process_.requestAllStop(this);
            return;
        }
        if (s == kSyscallExit) {
            handleSyscallExit();
            return;
        }
        bool stop = false;
        // The signal is not copied to pendingSignal_, so the restart does not pass this SIGSTOP on
        // to the program.
        if (stopSignal_ == kSigStop) {
            // restart below
        } else if (stopSignal_ == kSigTrap) {
            // 0 is an installed trap and 1 a finished single step, and both stop the process; 4
            // means that the SIGTRAP came from somewhere else.
            const int at = trapAtPc(true);
            if (at == 0 || at == 1) {
                stop = true;
            } else if (function_call_state() != 0) {
                // The called function came back onto its return trap; any
                // other trap word reaches the program.
                if (at_function_call_return()) {
                    end_function_call();
                    return;
                }
                pendingSignal_ = stopSignal_;
            } else if (signalTrap() != nullptr) {
                stop = true;
            } else {
                pendingSignal_ = stopSignal_;
            }
        } else if (signalTrap() != nullptr) {
            stop = true;
        } else {
            // Nobody asked to stop on this signal, so the restart below delivers it to the
            // program.
            pendingSignal_ = stopSignal_;
        }
        if (stop) {
            process_.requestAllStop(this);
            return;
        }
        // Repeats the previous way of running, so a signal that arrives during a single step does
        // not turn the step into a free run.
        restart(singleStep_ ? kSingleStep : kContinue);
        return;
    }

    // The process is stopped or already collecting a stop.
    if (s == kSyscallExit) {
        // Undoes the flags cleared above: until the deferred exit is replayed, the thread still
        // counts as inside its call.
        set_state(kInSystemCall);
        setInSyscall(true);
        deferEvent();
    } else if (stopSignal_ == kSigStop) {
        // absorbed
    } else if (s == kNotSyscall && stopSignal_ == kSigTrap && trapAtPc(false) == 0) {
        // absorbed: our own trap, hit again
    } else {
        // Anything else, such as a program signal or a finished step, would be lost if it were not
        // kept for the next go.
        deferEvent();
    }
    registers_->invalidateCache();
    if (forkState_ != 2 && !process_.isStopped()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "This is NOT the stopping event thread");
        // Whichever thread is the last to come to rest sets off the processing of the stop.
        if (allThreadsStopped()) process_.processStoppingEvent();
    }
}

void LINUX_Thread::handleForkThread() {
    if (stopSignal_ == kSigStop) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Thread 1 of process %d has reached SIGSTOP.  Process is forked from process %d", process_.pid(),
                 forkParent_->linux_process().pid());
        clearSyscallState();
        process_.requestAllStop(this);
        return;
    }
    // Trap stops on the way to the child's SIGSTOP come from tracing and are swallowed; other
    // signals are passed on.
    pendingSignal_ = stopSignal_ == kSigTrap || stopSignal_ == kSyscallTrap ? 0 : stopSignal_;
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Restarting thread 1 of process %d with signal %d.  Process is forked from process %d", process_.pid(),
             pendingSignal_, forkParent_->linux_process().pid());
    restart(kContinue);
}

// Answers 1 when the event has been dealt with here, and 0 for a thread that is past its start-up.
int LINUX_Thread::handleNewThread() {
    if (!startPending_) return 0;
    pendingSignal_ = stopSignal_;
    if (stopSignal_ == kSigTrap || stopSignal_ == kSyscallTrap) pendingSignal_ = 0;
    // The first SIGSTOP ends the start-up phase. Stops before it only restart the thread, with a
    // program signal passed on and a trap signal swallowed.
    if (stopSignal_ == kSigStop) {
        pendingSignal_ = 0;
        startPending_ = 0;
        if (process_.isStopped()) return 1;
        if (!controlThread_) {
            clearSyscallState();
            reversionTrap_ = nullptr;
            reversionRemove_ = 0;
            tracedRestart_ = 0;
            set_state(kStopped);
            // A stop is being collected, so the new thread stays where it is; it may be the last
            // one the process was waiting for.
            if (process_.stoppingEventThread() != nullptr || process_.isStopping()) {
                if (allThreadsStopped()) process_.processStoppingEvent();
                return 1;
            }
        }
    }
    restartStarting();
    return 1;
}

// Goes to ptrace directly, without the checks of restart(), which would refuse a disabled thread
// or a process that is stopping.
void LINUX_Thread::restartStarting() {
    errno = 0;
    int rc;
    if (controlThread_) {
        rc = api().syscall(tid_, pendingSignal_);
        tracedRestart_ = rc != -1;
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "*\n********************* LibPthreadCtlThread %d in process %d is being restarted in thread startup "
                 "using ptraceCONT with signal %d; rc = %d ***********************\n*",
                 tid_, process_.pid(), pendingSignal_, rc);
    } else {
        rc = api().cont(tid_, pendingSignal_);
        tracedRestart_ = 0;
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "*\n********************* Thread %d in process %d is being restarted in thread startup using "
                 "ptraceCONT with signal %d; rc = %d; _inSyscall = %d ***********************\n*",
                 tid_, process_.pid(), pendingSignal_, rc, startPending_);
    }
    if (rc != -1) {
        isStopped_ = 0;
        set_state(inSyscall_ ? kInSystemCall : kRunning);
        return;
    }
    const int error = errno;
    traceError(__PRETTY_FUNCTION__, __LINE__,
               "*\n********************* Panic! Thread %d in process %d cannot be restarted (errno = "
               "%d)***********************\n*",
               tid_, process_.pid(), error);
    // The thread has vanished, so its end is posted as an event and takes the ordinary path for
    // terminations.
    if (error == ESRCH) postKilled(tid_);
}

int LINUX_Thread::restart(RestartType type) {
    if (!enabled() || !isStopped_ || process_.isStopping() || process_.isStopped()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Thread %d in process %d cannot be restarted.  Frozen = %d.  _isStopped = %d.  isProcessStopping() = "
                 "%d.  isProcessStopped() = %d.",
                 tid_, process_.pid(), enabled() == 0, isStopped_, process_.isStopping(), process_.isStopped());
        // The refused thread stays put, but a state of running would be wrong for one inside a
        // system call.
        if (state() == kRunning && inSyscall_) set_state(kInSystemCall);
        return kNotNow;
    }
    errno = 0;
    tracedRestart_ = 0;
    int rc;
    if (type == kSingleStep) {
        singleStep_ = 1;
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "*\n********************* Thread %d in process %d is being restarted using ptraceSINGLESTEP with "
                 "signal %d ***********************\n*",
                 tid_, process_.pid(), pendingSignal_);
        // machineSingleStep returns nothing, so errno is the only sign of failure. It is cleared
        // again here because the trace call above may have changed it.
        errno = 0;
        machineSingleStep(pendingSignal_);
        rc = errno == 0 ? 0 : -1;
    } else {
        singleStep_ = 0;
        // Done only on a continue, so a single step leaves the reversion trap in place. With the
        // trap gone, an ordinary thread falls through to a plain continue below.
        if (reversionTrap_ != nullptr && (reversionRemove_ || controlThread_)) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing reversion trap at location 0x%llx",
                     reversionTrap_->location()->address().value());
            process_.address_space().remove_trap(reversionTrap_);
            reversionTrap_ = nullptr;
            controlExpected_ = 0;
            reversionRemove_ = 0;
        }
        // System-call tracing stops the thread at the entry and exit of each call, so it is used
        // only for the control thread and between a table function's entry and its return.
        if (controlThread_ || reversionTrap_ != nullptr) {
            if (controlThread_)
                traceDSL(__PRETTY_FUNCTION__, __LINE__,
                         "*\n********************* Thread %d in process %d is the libpthread control thread.  "
                         "Restarted using ptraceSYSCALL with signal %d ***********************\n*",
                         tid_, process_.pid(), pendingSignal_);
            else
                traceDSL(__PRETTY_FUNCTION__, __LINE__,
                         "*\n********************* Thread %d in process %d is being restarted using ptraceSYSCALL "
                         "with signal %d ***********************\n*",
                         tid_, process_.pid(), pendingSignal_);
            rc = api().syscall(tid_, pendingSignal_);
            tracedRestart_ = rc != -1;
        } else {
            traceDSL(__PRETTY_FUNCTION__, __LINE__,
                     "*\n********************* Thread %d in process %d is being restarted using ptraceCONT with "
                     "signal %d ***********************\n*",
                     tid_, process_.pid(), pendingSignal_);
            rc = api().cont(tid_, pendingSignal_);
        }
    }
    if (rc != -1) {
        isStopped_ = 0;
        // The signal has now been delivered; left in place, it would be sent again at the next
        // restart. After a failure it is kept.
        pendingSignal_ = 0;
        set_state(inSyscall_ ? kInSystemCall : kRunning);
        return 0;
    }
    const int error = errno;
    traceError(__PRETTY_FUNCTION__, __LINE__,
               "*\n********************* Thread %d in process %d cannot be restarted ***********************\n*",
               tid_, process_.pid());
    traceError(__PRETTY_FUNCTION__, __LINE__, "ptrace returned %d; errno = %d", rc, error);
    if (error == ESRCH) postKilled(tid_);
    return 1;
}

void LINUX_Thread::requestStop(int) {
    // A starting thread has its own SIGSTOP to come, and one in a system call already counts as
    // stopped, so neither needs a signal.
    if (isStopped_ || startPending_ || inSyscall_) return;
    refreshProcessStatus();
    // The system already shows the thread as stopped, so another SIGSTOP would stay pending and
    // halt it after the next restart.
    if (status_.state == 'T') {
        isStopped_ = 1;
        return;
    }
    api().killThread(tid_, kSigStop);
}

int LINUX_Thread::allThreadsStopped() {
    const List<DSL_Thread*>& threads = process_.threads();
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Checking that all %d threads are stopped or in SYSCALL", threads.count());
    for (unsigned i = threads.count(); i-- > 0;) {
        auto* thread = static_cast<LINUX_Thread*>(threads[i]);
        // A thread in a system call may block without limit, so the stop does not wait for it.
        if (!thread->isStopped_ && !thread->inSyscall_) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread %d is still running", thread->tid_);
            return 0;
        }
    }
    return 1;
}

int LINUX_Thread::processStoppingEvent() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "All threads now stopped - processing the stopping event for thread %d. Location = 0x%llx; stop signal = "
             "0x%x",
             tid_, current_address().value(), stopSignal_);
    // The real event is still in the queue and will be replayed at the next go; until then only a
    // plain stop is reported.
    if (stopDeferred_) {
        reportStop();
        return 1;
    }
    // Fork stops are looked at before the signal, because they are told by the fork state and not
    // by stopSignal_.
    if (processSpecialStoppingEvent()) return 1;
    if (stopSignal_ == kSigStop) {
        reportStop();
        return 1;
    }
    if (stopSignal_ == kSigTrap) {
        const int at = trapAtPc(false);
        if (at == 0) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "(an installed breakpoint at 0x%llx)", current_address().value());
            process_.current_command().trap(*this, 0);
            return 1;
        }
        if (at == 1) {
            clearSyscallState();
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Single step ending at 0x%llx", current_address().value());
            process_.current_command().trap(*this, 1);
            return 1;
        }
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Presumed to be a SIGTRAP from kill(), raise(), or trap instruction at 0x%llx",
                 current_address().value());
    }
    // Kept so that the program receives the signal when the thread is next restarted.
    pendingSignal_ = stopSignal_;
    Special_Trap* trap = signalTrap();
    // Without a trap that asks for this signal the catch type falls back to 1, and the command is
    // still told of the stop.
    int catchType = trap != nullptr ? trap->value() : 1;
    if (trap == nullptr)
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Should not get here - received trap %d, but user has not requested stop.  Stop anyway.",
                   stopSignal_);
    const Signal_Event event{0, nullptr, stopSignal_, catchType};
    process_.current_command().signal(*this, event);
    return 1;
}

int LINUX_Thread::processSpecialStoppingEvent() {
    // State 4 is set on the parent by its forked child, in the next block, once the child has come
    // to rest.
    if (forkState_ == 4) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Stopped on fork");
        forkState_ = 0;
        process_.current_command().fork_occurred(*this);
        return 1;
    }
    if (forkParent_ != nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Forked thread stopped");
        LINUX_Thread* parent = forkParent_;
        parent->forkState_ = 4;
        // The child's stop makes the parent's process stop as well, and the parent then reports
        // the fork through state 4. Clearing forkParent_ afterwards lets the child's later events
        // take the ordinary path.
        parent->linux_process().requestAllStop(parent);
        forkParent_ = nullptr;
        process_.all_threads_stopped(this, CUL_Message());
        return 1;
    }
    if (forkState_ == 1) {
        processInitialForkStop();
        return 1;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "No special stop events");
    return 0;
}

void LINUX_Thread::processInitialForkStop() {
    if (forkState_ != 1) return;
    // Advanced before the restart, so that the next stop is recognised in handleDebugEvent as the
    // end of the fork call.
    forkState_ = 2;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Start processing fork - uninstall machine traps");
    // A fork copies the parent's memory, so trap words left in the code would turn up in the child
    // as well.
    process_.trap_manager().uninstall_all(nullptr);
    if (forkConverted_) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Convert fork() to clone()");
        forkClone();
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "fork() not converted to clone()");
    }
    restart(kContinue);
}

void LINUX_Thread::terminate() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Terminating thread %d.", tid_);
    stopSignal_ = kSigKill;
    api().ptraceKill(tid_);
    // Deferred events hold a reference to this thread, so they must leave the queue before the
    // thread is removed and its handlers are told.
    process_.removeDeferredEvents(this);
    process_.remove_thread(this);
    thread_removed(DSL_Thread_Event_Handler::kEnded);
}

void LINUX_Thread::detach() {
    api().detach(tid_);
    // No event may be replayed on a thread that is no longer traced. Unlike terminate(), this
    // leaves the process's thread list alone.
    process_.removeDeferredEvents(this);
    thread_removed(DSL_Thread_Event_Handler::kLeavesView);
}

void LINUX_Thread::deferEvent() {
    set_state(inSyscall_ ? kInSystemCall : kStopped);
    isStopped_ = 1;
    // The thread stays stopped while its event waits; the replay runs handleDebugEvent again with
    // lastStatus_.
    process_.deferDebugEvent(new DeferDebugEvent(*this));
}

// Returns 0 for a trap at the current address, 1 for the end of a single step and 4 for neither.
// The trap is tested first, so a step that lands on one gives 0.
int LINUX_Thread::trapAtPc(bool keepLocation) {
    const Unsigned_Bits pc = current_address();
    if (process_.trap_manager().has_trap(pc, !process_.isStopped())) {
        if (!keepLocation) set_location(pc);
        return 0;
    }
    return singleStep_ ? 1 : 4;
}

int LINUX_Thread::handleTerminationEvents() {
    if (!isExitOrKill(lastStatus_)) return 0;
    // The user may still be looking at the stopped process, so the thread is kept until the next
    // go, unless the whole process is ending.
    if (process_.isStopped() && !process_.isTerminating()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "*** Thread termination deferred ** ");
        deferEvent();
        return 1;
    }
    set_state(kEnded);
    LINUX_OperatingSystem::linuxInstance().forgetThread(this);
    if (function_call_state() != 0 && !process_.noCurrentCommand()) {
        // The function called on this thread ended it: the call's command
        // ends the process, this thread with it.
        process_.current_command().thread_exited(*this);
        return 1;
    }
    if (allThreadsStopped()) {
        // Copied because the calls below may change the process's own list.
        const List<DSL_Thread*> threads(process_.threads());
        if (threads.count() <= 1) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Terminating the last thread of the process");
        } else if (process_.stoppingEventThread() != nullptr && process_.stoppingEventThread() != this) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Processing the stopping event");
            process_.processStoppingEvent();
        } else {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Need to THAW threads");
            // With every other thread disabled, nothing would run again. Threads frozen by the
            // engine are thawed and restarted; if they are all still disabled, one of them reports
            // a stop so that the user regains control.
            if (all_others_disabled()) {
                thaw_internally_frozen_threads();
                if (all_others_disabled()) {
                    for (DSL_Thread* other : threads)
                        if (other != this) {
                            static_cast<LINUX_Thread*>(other)->reportStop();
                            break;
                        }
                } else {
                    for (unsigned i = threads.count(); i-- > 0;) {
                        auto* other = static_cast<LINUX_Thread*>(threads[i]);
                        if (other != this && other->enabled() && other->isStopped_) other->restart(kContinue);
                    }
                }
            }
        }
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Other threads running");
    }
    process_.removeDeferredEvents(this);
    process_.remove_thread(this);
    thread_removed(DSL_Thread_Event_Handler::kEnded);
    return 1;
}

void LINUX_Thread::clearSyscallState() {
    inSyscall_ = 0;
    syscall_ = 0;
    registers_->setInSyscall(false);
    // A stopped thread keeps its state, since only one that is not stopped can be called running.
    if (!isStopped_) set_state(kRunning);
}

Special_Trap* LINUX_Thread::signalTrap() {
    // The program may have changed its signal handling since the last stop, so the caught and
    // ignored sets are read anew. Callers take a null result to mean that no stop is wanted for
    // this signal.
    refreshProcessStatus();
    return process_.signalStopTrap(stopSignal_, status_.caughtSignals, status_.ignoredSignals);
}
