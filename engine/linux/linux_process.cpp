/*
 * Runs one debugged Linux process from its load, attach or fork through its stops and memory
 * accesses to its end. A LINUX_ProcessPPC constructor calls initialize, which registers the first
 * thread; wait statuses then arrive at handleDebugEvent, which first finishes a pending start or
 * exec and otherwise passes the status to the thread. The load handler waits in pendingHandler_
 * and is cleared from there before it is told of success or failure. When all threads must stop,
 * stopEventThread_ holds the one whose event is processed. Code that may end the process keeps a
 * copy of alive_ and tests it before touching members again.
 */
#include "engine/linux/linux_process.h"

#include <cerrno>
#include <vector>

#include "engine/debuggee/command.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_memory_handle.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_thread_ppc.h"
#include "foundation/cul_exception.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

constexpr int kSigTrap = 5;
constexpr int kSigKill = 9;
constexpr int kSigStop = 19;
// Message numbers for loadFailed: this one is the main text, and the three after it are possible
// second parts.
constexpr unsigned kUnableToLoad = 148;
constexpr unsigned kInvalidAddress = 183;
constexpr unsigned kBreakpointNotSet = 106;
constexpr unsigned kRunTimeError = 201;
constexpr unsigned kStopState = 5;
constexpr unsigned kDescriptorWord = 8;

// A wait status is a stop when its low byte is 0x7f, and the next byte is then the signal: 0x057f
// is a stop by signal 5, while 0x0009 is a death by signal 9.
bool stopped(int status) { return (status & 0x7f) != 0 && (status & 0xff) == 0x7f; }

int stopSignalOf(int status) { return (status >> 8) & 0xff; }

LINUX_OperatingSystem& system() { return LINUX_OperatingSystem::linuxInstance(); }

// The entry point of the module's reader as an address, or 0.
Unsigned_Bits entryOf(DSL_Loaded_Module& module) {
    const RDR_Module* reader = module.reader_module();
    const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
    const CUL_Relocatable_Location* entry = executable != nullptr ? executable->entry_point() : nullptr;
    // A missing reader, a module that is no executable and an executable without an entry point
    // all come out as 0, which the callers take as "no entry".
    if (entry == nullptr) return Unsigned_Bits(0);
    DSL_Absolute_Location* at = module.absolute_location(*entry);
    const Unsigned_Bits address = at != nullptr ? at->address() : Unsigned_Bits(0);
    // The location object belongs to the caller, so its address is copied out before it is
    // deleted.
    delete at;
    return address;
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace

// The address space is made here, with a reference back to this process, and handed to the base
// class; the destructor deletes it. The memory handle starts with a word size of 4, which is
// corrected once the executable is known.
LINUX_Process::LINUX_Process(int pid, int parentPid, int starterPid, const CUL_File_Name& program, int flag,
                             LINUX_DebugApi& api, LINUX_Process* parent)
    : Process(EncodedString::number(pid), EncodedString::number(parentPid), *new LINUX_AddressSpace(*this, pid), pid,
              FileName(), 1),
      programName_(program),
      linuxPid_(pid),
      parentPid_(parentPid),
      starterPid_(starterPid),
      flag_(flag),
      api_(api),
      memory_(api.memoryHandle(pid, 4)),
      loader_(*this),
      syscalls_(*this),
      parent_(parent) {
    // A loaded or attached process counts as stopped from the outset; a forked child, the one kind
    // with a parent, does not.
    stopped_ = parent == nullptr ? 1 : 0;
    add_process_event_handler(syscalls_);
    installDeferredSpecialTraps();
}

LINUX_Process::~LINUX_Process() {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    *alive_ = false;
    system().forgetProcess(this);
    const List<DSL_Thread*>& threads = this->threads();
    for (unsigned i = threads.count(); i-- > 0;) api_.ptraceKill(static_cast<LINUX_Thread*>(threads[i])->threadId());
    delete memory_;
    // read() and write() test for null, so an access made while the loader's trap and the threads
    // go below answers 0 bytes instead of using the deleted handle.
    memory_ = nullptr;
    // An attached process has -1 here and so has no starter to kill. The kill system call would
    // also read -1 as every process it may signal, and 0 as the caller's own process group.
    if (starterPid_ != -1 && starterPid_ != 0) {
        bool shared = false;
        // A forked child takes over its parent's starter, so several processes can depend on one;
        // it is killed only when no other process in the list still has it.
        for (Process* other : system().processes())
            if (other != this && static_cast<LINUX_Process*>(other)->starterPid_ == starterPid_) shared = true;
        // Only the starter itself: its tasks as a program name would find
        // could be anybody's.
        if (!shared) {
            traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Killing shell process %d", starterPid_);
            api_.kill(starterPid_, kSigKill);
        }
    }
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
    // The threads and the loader's trap go before the address space.
    loader_.remove();
    while (this->threads().count() != 0) delete this->threads()[this->threads().count() - 1];
    delete &linux_space();
}

// The cast holds because the constructor gives the base class a LINUX_AddressSpace and nothing
// else.
LINUX_AddressSpace& LINUX_Process::linux_space() { return static_cast<LINUX_AddressSpace&>(space()); }

LINUX_Thread* LINUX_Process::firstThread() {
    List<DSL_Thread*>& threads = this->threads();
    return threads.count() != 0 ? static_cast<LINUX_Thread*>(threads[0]) : nullptr;
}

// Searches this process's threads only. Null means the tid is unknown here, which is how
// completeAttach picks out the tasks it has yet to attach.
LINUX_Thread* LINUX_Process::threadOf(int tid) {
    List<DSL_Thread*>& threads = this->threads();
    for (unsigned i = threads.count(); i-- > 0;) {
        auto* thread = static_cast<LINUX_Thread*>(threads[i]);
        if (thread->threadId() == tid) return thread;
    }
    return nullptr;
}

void LINUX_Process::setExecutablePath() {
    executable_ = api_.executableFile(linuxPid_);
    // The description names the program the process runs, also after an exec.
    process_id() = DSL_Process_ID(process_id().pid(), process_id().parent_pid(), FileName(executable_));
}

// Common last step of the three constructors. A forked child waits for its first SIGSTOP, an
// attached process for the stop that leads to completeAttach, and a loaded one gets a trap at its
// entry point and is run to it. It is called from the derived constructors because makeThread and
// insertStartBreakpoint are defined there, and cannot be reached while the base class is still
// being constructed.
void LINUX_Process::initialize(InitializationType kind, DSL_Load_Event_Handler* handler) {
    setExecutablePath();
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Creating first thread for process %d", linuxPid_);
    // On Linux the first thread's id equals the process's pid.
    LINUX_Thread* first = makeThread(linuxPid_, true);
    add_thread(first);
    system().registerPid(this, linuxPid_, first);
    // While this is not null the start is unfinished, and handleDebugEvent treats each status as
    // part of it. A forked child passes null and skips that stage.
    pendingHandler_ = handler;
    if (kind == kForkedChild) {
        // The child's modules are loaded only when handleDebugEvent sees this stop.
        expectChildStop_ = 1;
        if (parent_ != nullptr) starterPid_ = parent_->starterPid_;
        return;
    }
    if (kind == kAttached) {
        starterPid_ = -1;
        return;
    }
    // loadFailed passes this on, so that a failed start terminates a process that was loaded but
    // only detaches from one that was attached.
    loadedKind_ = true;
    loadExecutableModule();
    if (entryPoint_ == Unsigned_Bits(0)) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Entry point value is 0!");
        loadFailed(kUnableToLoad, kInvalidAddress);
        return;
    }
    if (insertStartBreakpoint() != 0) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Failed to set breakpoint for entry point at location 0x%llx",
                   entryPoint_.value());
        loadFailed(kUnableToLoad, kBreakpointNotSet);
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Running to entry point at location 0x%llx", entryPoint_.value());
    // The call only sets the process running. Its stop at the entry trap comes back later through
    // handleDebugEvent, which completes the load.
    const int rc = api_.cont(linuxPid_, 0);
    if (rc == -1) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Return code %d running to location 0x%llx", rc, entryPoint_.value());
        // The process did not run, so no stop at this trap will come; it goes before the failure
        // is told.
        removeEntryTrap();
        loadFailed(kUnableToLoad, kRunTimeError);
    }
}

namespace {

// Ends a process whose start failed, on the dispatcher thread after the
// failure was told: a loaded one is terminated, an attached one detached.
// The process is looked up by pid, so one that ended meanwhile is left.
class EndFailedStart : public CUL_Event {
public:
    // The pid is copied because the process may be deleted before the event is handled; process_
    // must not be followed until the lookup has confirmed it.
    EndFailedStart(LINUX_Process& process, bool loaded) : process_(&process), pid_(process.pid()), loaded_(loaded) {}
    void handle_it() override {
        const LINUX_OperatingSystem::PidRecord* record = system().findPid(pid_);
        // The pointer is compared as well, in case the pid now belongs to another process object.
        if (record == nullptr || record->process != process_) return;
        if (loaded_)
            process_->terminate();
        else
            process_->detach();
    }

private:
    LINUX_Process* process_;
    int pid_;
    bool loaded_;
};

}  // namespace

// Tells the waiting handler of a failed start and arranges the end of the process. Without a
// waiting handler it does nothing, so a second failure is not reported. appended is the number of
// a second message, joined on after " - "; 0 leaves it out.
void LINUX_Process::loadFailed(unsigned message, unsigned appended) {
    DSL_Load_Event_Handler* handler = pendingHandler_;
    if (handler == nullptr) return;
    // Cleared before the call, so that the handler cannot be told twice.
    pendingHandler_ = nullptr;
    CUL_Message failure(static_cast<int>(message));
    if (appended != 0) {
        failure.suffix() = EncodedString(" - ", EncodedString::kUTF8);
        failure.suffix() += CUL_Message(static_cast<int>(appended)).text();
    }
    handler->load_failed(failure);
    // The process may be inside its constructor: it ends later.
    CUL_StandardDispatcher::instance()->post(*new EndFailedStart(*this, loadedKind_));
}

// Rebuilds the module list from the file the process runs now, for a load, a first attach, a
// child's first stop or an exec. If that file has no executable reader, a module is still added,
// but entryPoint_ stays 0 and initialize reports the load as failed.
void LINUX_Process::loadExecutableModule() {
    List<DSL_Loaded_Module*>& modules = linux_space().modules();
    while (modules.count() != 0) linux_space().remove_module(modules[modules.count() - 1]);
    setExecutablePath();
    // Reset first, so that the entry point of an earlier program cannot survive when the new one
    // yields none.
    entryPoint_ = Unsigned_Bits(0);
    RDR_Module_Reference reader = RDR_Module::module(FileName(executable_));
    const RDR_Executable_Module_Reader* executable = reader.isNull() ? nullptr : reader->executable_module_reader();
    auto* module = new LINUX_Loaded_Module(linux_space(), reader, 0);
    linux_space().add_module(module);
    module_added(*module);
    if (executable != nullptr) {
        entryPoint_ = entryOf(*module);
        loader_.setRDebugPointer(Unsigned_Bits(executable->get_r_debug_pointer()));
    }
    loader_.update();
    // This has to follow add_module: addr_size() looks for the executable among the modules and
    // would otherwise fall back on its default.
    memory_->setProcess(linuxPid_, static_cast<int>(addr_size()));
}

// The size comes from the first module, counted from the end, whose reader is an executable and
// not a shared library, and is then kept. The default of 4 is not kept, so a call made before the
// modules are loaded does not fix the answer for later ones.
unsigned int LINUX_Process::addr_size() {
    if (knownAddrSize_ != 0) return knownAddrSize_;
    List<DSL_Loaded_Module*>& modules = linux_space().modules();
    for (unsigned i = modules.count(); i-- > 0;) {
        const RDR_Module* reader = modules[i]->reader_module();
        const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
        if (executable == nullptr || executable->is_shared_library() != 0) continue;
        knownAddrSize_ = executable->is_64bit() != 0 ? 8 : 4;
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process address size is %d", knownAddrSize_);
        return knownAddrSize_;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot find executable - default process address size is 4");
    return 4;
}

// Clearing the pointer matters as much as removing the trap: handleDebugEvent takes a set
// entryTrap_ as a start or exec still on its way to the entry point. A call without a trap does
// nothing.
void LINUX_Process::removeEntryTrap() {
    if (entryTrap_ == nullptr) return;
    trap_manager().remove_trap(entryTrap_);
    entryTrap_ = nullptr;
}

// Takes one wait status. The order of the cases counts: no threads left, a start whose handler
// still waits, an exec running to its new entry point, a forked child's first stop, and last the
// thread's own handling. The first three return; the child's stop goes on to the thread as well.
void LINUX_Process::handleDebugEvent(int status, int pid, LINUX_Thread* thread) {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    // No thread is left to take the status. Unless terminate() was called this is unexpected, and
    // the task is killed; in both cases the end of the process is reported.
    if (threads().count() == 0) {
        if (!terminating_) {
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Process %d has no running threads, but has not reported termination.  The debug event is pid "
                       "= %d, Status = 0x%x  Process will be terminated.",
                       linuxPid_, pid, status);
            api_.kill(pid, kSigKill);
        }
        traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
        process_completed();
        return;
    }
    if (thread == nullptr) thread = threadOf(pid);
    const bool isStop = stopped(status);
    const int signal = stopSignalOf(status);
    if (pendingHandler_ != nullptr && thread != nullptr) {
        // The thread may have run since its location was last read, so the address must be fetched
        // anew before it is compared with the entry point.
        thread->markLocationStale();
        const Unsigned_Bits pc = thread->current_address();
        if (isStop && signal == kSigTrap && entryTrap_ != nullptr) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "At location 0x%llx - installing loader breakpoint", pc.value());
            // The loader's breakpoint has to be in place before the load is reported, because
            // modules that come in once the program runs on are added through it.
            loader_.update();
            loader_.insert();
            const Unsigned_Bits entry = entryTrap_->location()->address();
            if (pc == entry) {
                traceDSL(__PRETTY_FUNCTION__, __LINE__, "At entry point location 0x%llx", pc.value());
                firstThread()->set_location(entry);
            } else {
                traceDSL(__PRETTY_FUNCTION__, __LINE__, "SIGTRAP at location 0x%llx during startup - ignored",
                         pc.value());
            }
            removeEntryTrap();
            DSL_Load_Event_Handler* handler = pendingHandler_;
            // Cleared before the event is posted, so that the next status is handled as an
            // ordinary one and not as part of the start.
            pendingHandler_ = nullptr;
            system().postLoadComplete(handler, this);
        } else if (isStop && signal == kSigStop) {
            // ptrace announces an attach with a SIGSTOP for each thread, so this is reached once
            // for each of them until the last has stopped.
            completeAttach(pid);
        } else {
            // A status that is no stop at all, such as an exit before the entry point, ends the
            // start here too.
            traceError(__PRETTY_FUNCTION__, __LINE__, "Unexpected status 0x%x at address 0x%llx in startup", status,
                       pc.value());
            loadFailed(kUnableToLoad, 0);
        }
        traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
        return;
    }
    // An entry trap without a waiting handler means an exec: postExecCleanup planted the trap in
    // the new program, which is now being run to its entry point.
    if (entryTrap_ != nullptr && pendingHandler_ == nullptr && isStop && thread != nullptr) {
        thread->markLocationStale();
        const Unsigned_Bits pc = thread->current_address();
        const Unsigned_Bits entry = entryTrap_->location()->address();
        if (pc == entry && signal == kSigTrap) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "At entry point location 0x%llx", pc.value());
            firstThread()->set_location(entry);
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "At location 0x%llx - installing loader breakpoint", pc.value());
            loader_.update();
            loader_.insert();
            removeEntryTrap();
            // The exec is told only here, when the new program stands at its entry point and its
            // loader breakpoint is in.
            current_command().exec_occurred(*thread);
        } else if (signal == kSigTrap || signal == kSigStop) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "At location 0x%llx during exec.  Signal = %d", pc.value(), signal);
            // Signal 0 continues the thread without delivering the SIGTRAP or SIGSTOP to the
            // program, and the entry trap stays for a later stop.
            api_.cont(thread->threadId(), 0);
        } else {
            traceError(__PRETTY_FUNCTION__, __LINE__, "At location 0x%llx during exec.  Signal = %d", pc.value(),
                       signal);
            throw CUL_Exception(__FILE__, __LINE__, "Unexpected signal during exec()");
        }
        traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
        return;
    }
    // The modules must be loaded before the parent hears of the child, since child_created is
    // given the child to work with. The flag is cleared first, so a later SIGSTOP is an ordinary
    // one.
    if (expectChildStop_ && isStop && signal == kSigStop) {
        expectChildStop_ = 0;
        loadExecutableModule();
        if (parent_ != nullptr) parent_->child_created(*this);
    }
    // The copy keeps the flag itself in existence after the process is deleted; the destructor
    // sets it to false, so it can be tested when no member may be touched.
    const std::shared_ptr<bool> alive = alive_;
    if (thread != nullptr) thread->handleDebugEvent(status);
    // A called function's end may have ended the process.
    if (!*alive) return;
    // The status may have been the end of the last thread, and with it of the process.
    if (threads().count() == 0) process_completed();
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

// Runs at each SIGSTOP of a pending attach: attaches to tasks not yet known, marks the thread that
// stopped, and tells the handler once no thread is left running. With tasks 100, 101 and 102, the
// stop of 100 attaches to the other two and returns; the stop of 101 returns because 102 is still
// out; the stop of 102 completes the attach.
void LINUX_Process::completeAttach(int pid) {
    // The threads of a process are the tasks of /proc/<pid>/task, never
    // other processes of the same program.
    List<pid_t> tids;
    LINUX_DebugApi::taskList(linuxPid_, tids);
    List<pid_t> kept;
    for (unsigned i = tids.count(); i-- > 0;) {
        const pid_t tid = tids[i];
        // Later calls list the same tasks again; those that already have a thread must not be
        // attached twice.
        if (threadOf(tid) != nullptr) continue;
        LINUX_DebugApi::ProcessStatus status{};
        // A task can end between the listing and this query, and is then passed over.
        if (api_.processStatus(tid, status) != 0) continue;
        const char state = status.state;
        // Dead tasks, states 'Z' and 'X', are among those left out, as they cannot be traced.
        if (state != 'D' && state != 'R' && state != 'S' && state != 'T' && state != 't' && state != 'W') continue;
        errno = 0;
        // A refused attach does not fail the whole: the task gets no thread, so the check for
        // stopped threads below does not wait for it.
        if (api_.attach(tid) != -1) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "ptraceATTACH(%d) successful", tid);
            kept.append(tid);
        } else {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "ptraceATTACH(%d) failed;  errno = %d", tid, errno);
        }
    }
    List<DSL_Thread*>& threads = this->threads();
    // True at the first stop only; at later ones the modules and the loader's breakpoint are
    // already there.
    if (linux_space().modules().count() == 0) {
        loadExecutableModule();
        loader_.insert();
    }
    for (unsigned i = kept.count(); i-- > 0;) {
        const pid_t tid = kept[i];
        // The tasks come from /proc/<pid>/task: they share this process's memory.
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Creating subsequent thread %d for process %d", tid, linuxPid_);
        // Made as not stopped, because the attach has only been requested: the task's own SIGSTOP
        // is still to come, and the check below waits for it.
        LINUX_Thread* thread = makeThread(tid, false);
        add_thread(thread);
        system().registerPid(this, tid, thread);
    }
    LINUX_Thread* eventThread = threadOf(pid);
    if (eventThread != nullptr) eventThread->setIsStopped(1);
    for (unsigned i = 0; i < threads.count(); ++i)
        if (!static_cast<LINUX_Thread*>(threads[i])->isStopped()) return;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d has completed attach.", linuxPid_);
    DSL_Load_Event_Handler* handler = pendingHandler_;
    pendingHandler_ = nullptr;
    system().postLoadComplete(handler, this);
}

// Makes stopThread's event the one that speaks for the process, and asks every thread to stop. If
// all are at rest already, the event is processed within this call; otherwise stopEventThread_
// keeps it for processStoppingEvent.
void LINUX_Process::requestAllStop(LINUX_Thread* stopThread) {
    if (stopEventThread_ != nullptr) traceError(__PRETTY_FUNCTION__, __LINE__, "Overriding the stop EventThread");
    // The event takes the place of a plain stop that system_stop() may have asked for.
    stopping_ = 0;
    stopEventThread_ = stopThread;
    List<DSL_Thread*>& threads = this->threads();
    for (unsigned i = threads.count(); i-- > 0;) static_cast<LINUX_Thread*>(threads[i])->requestStop(1);
    LINUX_Thread* first = firstThread();
    if (first == nullptr || first->allThreadsStopped()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Thread %d is the stopping event thread for process %d.  Event processed immediately",
                 stopThread->threadId(), linuxPid_);
        stopThread->processStoppingEvent();
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Thread %d is the stopping event thread for process %d.  Event processing deferred",
                 stopThread->threadId(), linuxPid_);
    }
}

// Processes the deferred event and gives back the thread's result. It must be called only after
// requestAllStop has named a thread; without one it throws.
int LINUX_Process::processStoppingEvent() {
    if (stopEventThread_ == nullptr) throw CUL_Exception(__FILE__, __LINE__, "No stop event thread");
    LINUX_Thread* thread = stopEventThread_;
    const std::shared_ptr<bool> alive = alive_;
    const int result = thread->processStoppingEvent();
    // Processing the event may delete the process, and then this member no longer exists.
    if (*alive) stopEventThread_ = nullptr;
    return result;
}

// Stops a running process on request; one that is stopped, or has a stop event under way, is left
// alone. Threads in a system call count as at rest. With one thread stopped and one in a system
// call, the stopped one reports at once; with both in system calls nobody can report, so all are
// asked to stop.
void LINUX_Process::system_stop() {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    if (stopped_) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d is already stopped).", linuxPid_);
    } else if (stopEventThread_ != nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Process %d is already stopping).  Thread %d is the stopping event thread.", linuxPid_,
                 stopEventThread_->threadId());
    } else {
        List<DSL_Thread*>& threads = this->threads();
        LINUX_Thread* candidate = nullptr;
        bool allAtRest = true;
        for (unsigned i = threads.count(); i-- > 0;) {
            auto* thread = static_cast<LINUX_Thread*>(threads[i]);
            if (thread->isStopped()) {
                candidate = thread;
            } else if (!thread->inSyscall()) {
                // One running thread is enough to need a real stop, and any candidate found so far
                // is then not used.
                allAtRest = false;
                break;
            }
        }
        if (allAtRest && candidate != nullptr) {
            candidate->reportStop();
        } else {
            stopping_ = 1;
            for (unsigned i = threads.count(); i-- > 0;) static_cast<LINUX_Thread*>(threads[i])->requestStop(1);
        }
    }
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

void LINUX_Process::go() {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    DSL_Thread* thread = stopping_thread();
    if (thread == nullptr) thread = firstThread();
    // The thread that caused the stop leads, else the first one. A process without threads yields
    // 1, which is traced as a failure.
    const int rc = thread != nullptr ? thread->go() : 1;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "%s.  rc = %d", rc == 0 ? "Successful" : "Failed", rc);
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

void LINUX_Process::detach() {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    system().forgetProcess(this);
    // The traps have to leave memory while the threads are still held: a trap instruction left
    // behind would later raise a SIGTRAP with no debugger to take it.
    trap_manager().uninstall_all(nullptr);
    // A copy, so that the loop's indexes stay right even if detaching a thread changes the
    // process's own list.
    const List<DSL_Thread*> threads(this->threads());
    for (unsigned i = threads.count(); i-- > 0;) static_cast<LINUX_Thread*>(threads[i])->detach();
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
    // No member is used after this call, which matters if a handler told of the removal deletes
    // the process.
    process_removed(DSL_Process_Event_Handler::kDetached);
}

void LINUX_Process::terminate() {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    system().forgetProcess(this);
    // handleDebugEvent reads this: a status that comes when the threads are gone is then the
    // expected end, and causes neither an error trace nor another kill.
    terminating_ = 1;
    // Keeps a repeated call from signalling again, when the pid might already be gone.
    if (!killSent_) {
        killSent_ = 1;
        const List<DSL_Thread*> threads(this->threads());
        for (unsigned i = threads.count(); i-- > 0;) static_cast<LINUX_Thread*>(threads[i])->terminate();
        api_.kill(linuxPid_, kSigKill);
    }
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
    process_removed(DSL_Process_Event_Handler::kTerminated);
}

// Modules are never deferred here: the loader breakpoint adds them at once.
void LINUX_Process::take_deferred_module(List<DSL_Loaded_Module*>&, Module_Load_Info*) {}

// Records that the whole process is at rest: system_stop() does nothing from now on, and the stop
// it may have asked for counts as done.
void LINUX_Process::stopped_hook() {
    stopped_ = 1;
    stopping_ = 0;
    List<DSL_Thread*>& threads = this->threads();
    for (unsigned i = 0; i < threads.count(); ++i) static_cast<LINUX_Thread*>(threads[i])->catchTracker().disarm();
}

// The length of out on entry is the number of bytes wanted; on return it holds just the bytes
// read. Asked for 8 with 4 readable, out becomes 4 long and 4 is returned; on failure out is empty
// and the result 0. A zero length returns at once.
unsigned int LINUX_Process::read(Byte_String& out, const Unsigned_Bits& address) {
    const unsigned length = out.length();
    if (length == 0) return 0;
    std::vector<char> bytes(length);
    const auto result = [&out, &bytes](int count) {
        out.clear();
        if (count > 0) out.assign(bytes.data(), static_cast<unsigned>(count));
        return count > 0 ? static_cast<unsigned>(count) : 0u;
    };
    // The process is going: its memory handle went first.
    if (memory_ == nullptr) return result(0);
    // The first try keeps the handle's present thread and only brings the word size up to date,
    // which may have become known since the last access.
    memory_->setProcess(memory_->pid(), static_cast<int>(addr_size()));
    int count = memory_->read(bytes.data(), address, length);
    // Only a negative count is a failure. A count of 0 is taken as the answer and the other
    // threads are not tried.
    if (count >= 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d, thread %d read %d bytes at address 0x%llx (first try)",
                 linuxPid_, memory_->pid(), count, address.value());
        return result(count);
    }
    List<DSL_Thread*>& threads = this->threads();
    // Threads share one memory, so whichever of them can be accessed gives the same bytes. The one
    // that works stays set in the handle and is tried first next time.
    for (unsigned i = threads.count(); i-- > 0;) {
        const pid_t tid = static_cast<LINUX_Thread*>(threads[i])->threadId();
        memory_->setProcess(tid, static_cast<int>(addr_size()));
        count = memory_->read(bytes.data(), address, length);
        if (count < 0) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d, thread %d failed to read %d bytes at address 0x%llx",
                     linuxPid_, tid, length, address.value());
            continue;
        }
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d, thread %d read %d bytes at address 0x%llx", linuxPid_,
                 tid, count, address.value());
        return result(count);
    }
    return result(0);
}

// Goes through the same tries as read(). The result is the number of bytes written, which callers
// must compare with the length of data; it is 0 for empty data and when the handle is gone.
unsigned int LINUX_Process::write(const Byte_String& data, const Unsigned_Bits& address) {
    const unsigned length = data.length();
    if (length == 0 || memory_ == nullptr) return 0;
    memory_->setProcess(memory_->pid(), static_cast<int>(addr_size()));
    int count = memory_->write(data.data(), address, length);
    if (count >= 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d, thread %d wrote %d bytes at address 0x%llx (first try)",
                 linuxPid_, memory_->pid(), count, address.value());
        return static_cast<unsigned>(count);
    }
    List<DSL_Thread*>& threads = this->threads();
    for (unsigned i = threads.count(); i-- > 0;) {
        const pid_t tid = static_cast<LINUX_Thread*>(threads[i])->threadId();
        memory_->setProcess(tid, static_cast<int>(addr_size()));
        count = memory_->write(data.data(), address, length);
        if (count < 0) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__,
                     "Process %d, thread %d failed to write at address 0x%llx - trying other threads", linuxPid_, tid,
                     address.value());
            continue;
        }
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d, thread %d wrote %d bytes at address 0x%llx", linuxPid_,
                 tid, count, address.value());
        return static_cast<unsigned>(count);
    }
    // Nothing was written, also when no thread was left to try.
    return 0;
}

// Brings the model in line after an exec, where the pid stays but the memory and modules are new.
// The old loader trap and modules go first, then the new program is loaded, and the traps are
// planted last, when the new modules are known.
void LINUX_Process::postExecCleanup() {
    // Comes first because the steps below must reach the new program's memory.
    memory_->reopen();
    loader_.remove();
    List<DSL_Loaded_Module*>& modules = linux_space().modules();
    while (modules.count() != 0) linux_space().remove_module(modules[modules.count() - 1]);
    setExecutablePath();
    programName_ = CUL_File_Name();
    // Must be cleared before loadExecutableModule, which sets the memory handle's word size from
    // it: a kept 4 would outlast an exec from a 32-bit to a 64-bit program.
    knownAddrSize_ = 0;
    loadExecutableModule();
    for (unsigned i = modules.count(); i-- > 0;)
        if (modules[i]->is_main_program()) {
            programName_ = modules[i]->file_name().base();
            break;
        }
    // The exec replaced the memory that held the trap instructions, so they have to be written
    // again.
    trap_manager().install_all(0);
    // On success entryTrap_ is set with no handler waiting, which is what makes handleDebugEvent
    // run the program on to its new entry point.
    if (insertStartBreakpoint() != 0)
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot insert start breakpoint in module %s",
                 static_cast<const char*>(executable_));
}

// Both steps are needed: the system's record links the tid to this process and thread, and the
// thread list is what the stop, detach and destructor loops walk.
void LINUX_Process::addThread(LINUX_Thread* thread) {
    system().registerPid(this, thread->threadId(), thread);
    add_thread(thread);
}

void LINUX_Process::setPid(int pid) {
    if (pid == linuxPid_) return;
    linuxPid_ = pid;
    // The description is replaced as a whole, so the parent's pid and the program are carried over
    // from the old one.
    process_id() = DSL_Process_ID(EncodedString::number(pid), process_id().parent_pid(), process_id().program());
}

// Deletes the deferred events owned by one thread. The queue is emptied completely before anything
// goes back, since putting events back inside the loop would have it take them again without end.
// The rest return in the order they were taken.
void LINUX_Process::removeDeferredEvents(LINUX_Thread* thread) {
    List<CUL_Event*> keep;
    for (CUL_Event* event = take_deferred_event(); event != nullptr; event = take_deferred_event()) {
        if (event->owner() == thread)
            delete event;
        else
            keep.append(event);
    }
    for (CUL_Event* event : keep) deferDebugEvent(event);
}

// Finds the trap set for a signal, given the process's masks of caught and ignored signals. Signal
// n is bit n - 1, so signal 11 is tested with 0x400. A caught signal counts as caught even if the
// other mask has it too. The answer is null unless the trap found is in the stop state.
Signal* LINUX_Process::signalStopTrap(int signal, std::uint64_t caught, std::uint64_t ignored) {
    // Outside 1 to 64 the shift below would be undefined for a 64-bit mask.
    if (signal < 1 || signal > 64) return nullptr;
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    const LINUX_OperatingSystem::SignalCatchType type = (caught & bit) != 0   ? LINUX_OperatingSystem::kUserHandler
                                                         : (ignored & bit) != 0 ? LINUX_OperatingSystem::kIgnored
                                                                                : LINUX_OperatingSystem::kDefaultAction;
    Signal* trap = system().findSignal(signal, type);
    if (trap == nullptr) return nullptr;
    return special_trap_state(*trap) == static_cast<int>(kStopState) ? trap : nullptr;
}

// A failed start is told to the handler before this constructor returns, while success always
// comes later, through an event. The caller must be ready for both.
LINUX_ProcessPPC::LINUX_ProcessPPC(int pid, int parentPid, int starterPid, const CUL_File_Name& program, int flag,
                                   LINUX_DebugApi& api, DSL_Load_Event_Handler& handler)
    : LINUX_Process(pid, parentPid, starterPid, program, flag, api, nullptr) {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    initialize(kLoaded, &handler);
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

// The modules are not read here; that waits for the first stop, in completeAttach.
LINUX_ProcessPPC::LINUX_ProcessPPC(int pid, int parentPid, const CUL_File_Name& program, int flag, LINUX_DebugApi& api,
                                   DSL_Load_Event_Handler& handler)
    : LINUX_Process(pid, parentPid, -1, program, flag, api, nullptr) {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    initialize(kAttached, &handler);
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

// The child takes its starter, program name, flag and debug interface from the parent. It has no
// load handler: the parent's child_created announces it.
LINUX_ProcessPPC::LINUX_ProcessPPC(int pid, LINUX_Process& parent)
    : LINUX_Process(pid, parent.pid(), parent.starterPid(), parent.programName(), parent.flag(), parent.debugApi(),
                    &parent) {
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Enter");
    initialize(kForkedChild, nullptr);
    traceENTRY(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

LINUX_ProcessPPC::~LINUX_ProcessPPC() = default;

LINUX_Thread* LINUX_ProcessPPC::makeThread(int tid, bool stopped) { return new LINUX_ThreadPPC(*this, tid, stopped); }

// Finds the address of the program's first instruction; out is set only when the result is true.
// In a 64-bit program the entry point names a function descriptor, whose first 8 bytes hold the
// code address: an entry of 0x10020000 where memory holds 0x10000400 gives 0x10000400. In a 32-bit
// program the entry point is the code itself.
bool LINUX_Process::entryCode(Unsigned_Bits& out) {
    // The entry the last load of the program found, else the main module's.
    Unsigned_Bits at = entryPoint_;
    List<DSL_Loaded_Module*>& modules = linux_space().modules();
    for (unsigned i = 0; i < modules.count() && at == Unsigned_Bits(0); ++i)
        if (modules[i]->is_main_program()) at = entryOf(*modules[i]);
    if (at == Unsigned_Bits(0)) return false;
    if (addr_size() != 4) {
        // The length given here is what tells read() how many bytes to fetch.
        Byte_String descriptor(kDescriptorWord, '\0');
        // A short read counts as a failure, since part of an address would put the trap in a wrong
        // place.
        if (read(descriptor, at) < kDescriptorWord) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot read memory at location 0x%llx", at.value());
            return false;
        }
        at = Unsigned_Bits(target_bytes::readU64(descriptor.data()));
    }
    out = at;
    return true;
}

// Returns 0 when the trap is set, and 1 when the entry code cannot be found or the trap is
// refused. A refused trap is recorded as null, so the process is not taken to be running to its
// entry point.
int LINUX_ProcessPPC::insertStartBreakpoint() {
    Unsigned_Bits at(0);
    if (!entryCode(at)) return 1;
    User_Trap* trap = trap_manager().add_trap(at, nullptr);
    if (addr_size() != 4)
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Set entry breakpoint at location 0x%llx; success = %s", at.value(),
                 yesNo(trap != nullptr));
    setEntryTrap(trap);
    return trap != nullptr ? 0 : 1;
}
