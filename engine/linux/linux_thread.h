// LINUX_Thread: one traced kernel task of a Linux debuggee. Every wait
// status of the task comes here; the thread decides whether the task ended,
// is starting, stopped at a system call, at a trap, after a single step or
// on a signal, whether the whole process must stop, and how the task is
// restarted. The processor's part is LINUX_ThreadPPC.
#ifndef ENGINE_LINUX_LINUX_THREAD_H
#define ENGINE_LINUX_LINUX_THREAD_H

#include <sys/types.h>

#include <cstdint>

#include "engine/debuggee/thread.h"
#include "engine/linux/linux_catch_tracker.h"
#include "engine/linux/linux_debug_api.h"
#include "foundation/event.h"

class HSL_Instruction;
class LINUX_Process;
class LINUX_RegisterManagerPPC;
class LINUX_StackManagerPPC;
class Machine_Trap;
class Special_Trap;
class Trap_User;
class User_Trap;

class LINUX_Thread : public Thread {
public:
    enum RestartType { kContinue = 1, kSingleStep = 2 };
    enum SyscallStatus { kNotSyscall = 0, kSyscallEntry = 1, kSyscallExit = 2, kSignalInSyscall = 3 };

    // Replays the thread's last wait status.
    class DeferDebugEvent : public CUL_Event {
    public:
        explicit DeferDebugEvent(LINUX_Thread& thread);
        void handle_it() override;
        LINUX_Thread& thread() const { return thread_; }

    private:
        LINUX_Thread& thread_;
    };
    // A restart that waits for its turn in the process's queue.
    class DeferPtrace : public CUL_Event {
    public:
        DeferPtrace(LINUX_Thread& thread, const char* name);
        void handle_it() override { perform(); }
        virtual void perform() = 0;
        LINUX_Thread& thread() const { return thread_; }

    protected:
        LINUX_Thread& thread_;
    };
    class DeferPtraceSYSCALL : public DeferPtrace {
    public:
        explicit DeferPtraceSYSCALL(LINUX_Thread& thread) : DeferPtrace(thread, "DeferPtraceSYSCALL") {}
        void perform() override;
    };
    class DeferPtraceSINGLESTEP : public DeferPtrace {
    public:
        explicit DeferPtraceSINGLESTEP(LINUX_Thread& thread) : DeferPtrace(thread, "DeferPtraceSINGLESTEP") {}
        void perform() override;
    };

    // Traces, forgets the task's pid and deletes the managers.
    ~LINUX_Thread() override;

    // Thread operations.
    CUL_Status::Code disable() override;
    CUL_Status::Code step_instruction() override;
    void recreate_signal_state() override;
    Unsigned_Bits reserved_address() override { return Unsigned_Bits(0); }
    void restore_signal_state() override;
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override;
    CUL_Status::Code step_return(unsigned int frames) override;
    CUL_Status::Code run_to(const List<DSL_Address_Range*>& ranges, int kind, int flag,
                            Step_Into_Stop_Finder* stopCondition) override;
    CUL_Status::Code step_to_signal_handler() override;
    CUL_Status::Code stop_for_command() override;
    CUL_Status::Code enable() override;
    bool signal_value(const Signal_Event& event) override;
    Unsigned_Bits stack_pointer() override;
    void thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason reason, const CUL_Message& message) override;
    bool watchpoint_hit(int) override { return true; }
    Register_Manager& register_manager() override;
    // Set up by the processor's thread; 0 here.
    int set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* returnAddress) override;
    void system_read_location() override;
    void system_go() override;
    void system_invalidate_current_location() override;
    // 0 started, 12 frozen by the user, 15 inside a system call; hop: at once.
    int system_machine_step(int hop, HSL_Instruction* instruction, const Unsigned_Bits& stack) override;
    void command_started() override;
    void note_signal(const Signal_Event& event) override;
    void system_set_location(const Unsigned_Bits& address) override;
    void system_watchpoint_continue(const Command& command) override;

    // Linux operations.
    virtual void reportStop();
    virtual void handleDebugEvent(int status);
    virtual int processStoppingEvent();
    virtual void requestStop(int how);
    virtual void terminate();
    virtual void detach();
    virtual int allThreadsStopped();
    virtual SyscallStatus isAtSyscall() = 0;
    virtual unsigned syscallNumber() = 0;
    // At a system-call exit: whether the call failed (its answer is then a
    // positive errno).
    virtual bool syscallFailed() = 0;
    // 0 restarted, 1 the request failed, 13 the task may not run now.
    virtual int restart(RestartType type);
    virtual void deferEvent();
    virtual void forkClone();
    virtual int processSpecialStoppingEvent();
    virtual void machineSingleStep(int signal) = 0;
    // 0 a trap of ours at the current address, 1 a single step ended, 4 neither.
    virtual int trapAtPc(bool keepLocation);

    // System-call tracking.
    void handleForkThread();
    int handleNewThread();
    void handleSyscallEntry();
    void handleSyscallExit();
    int handleTerminationEvents();
    void processInitialForkStop();
    void clearSyscallState();
    Special_Trap* signalTrap();
    void setReversionTrap(User_Trap* trap, int syscallNumber, bool threadCreation);
    User_Trap* reversionTrap() const { return reversionTrap_; }
    bool reversionMarked() const { return reversionRemove_ != 0; }
    void markReversionForRemoval() { reversionRemove_ = 1; }
    // The trap is being deleted: forgotten when it is the reversion trap.
    void reversionTrapGone(const Trap_User& trap);
    // The system call this thread is in, as kept at its entry.
    unsigned keptSyscall() const { return syscall_; }
    // The program of an execve under way, or null.
    const char* execPath() const { return execPath_; }
    std::uint64_t cloneFlags() const { return cloneFlags_; }
    // Whether the fork-like call under way is made a traced clone.
    bool forkConverted() const { return forkConverted_ != 0; }
    bool controlThreadExpected() const { return controlExpected_ != 0; }

    pid_t threadId() const { return tid_; }
    LINUX_Process& linux_process() const { return process_; }
    LINUX_RegisterManagerPPC& registers() const { return *registers_; }
    LINUX_StackManagerPPC& stackManager() const { return *stack_; }
    LINUX_CatchTracker& catchTracker() { return catchTracker_; }
    const LINUX_DebugApi::ProcessStatus& processStatus() const { return status_; }
    void refreshProcessStatus();
    // A new status: registers, stack and current address are read again.
    void markLocationStale() {
        system_invalidate_current_location();
        invalidate_current_address();
    }

    int isStopped() const { return isStopped_; }
    void setIsStopped(int value) { isStopped_ = static_cast<unsigned char>(value); }
    int inSyscall() const { return inSyscall_; }
    void setInSyscall(bool value);
    int pendingSignal() const { return pendingSignal_; }
    void setPendingSignal(int signal) { pendingSignal_ = signal; }
    int stopSignal() const { return stopSignal_; }
    int lastStatus() const { return lastStatus_; }
    bool tracedRestart() const { return tracedRestart_ != 0; }
    bool singleStepped() const { return singleStep_ != 0; }
    bool startPending() const { return startPending_ != 0; }
    bool stopDeferred() const { return stopDeferred_ != 0; }
    void setStopDeferred(bool value) { stopDeferred_ = value ? 1 : 0; }
    bool isControlThread() const { return controlThread_ != 0; }
    int forkState() const { return forkState_; }
    void setForkState(int state) { forkState_ = state; }
    LINUX_Thread* forkParent() const { return forkParent_; }
    void setForkParent(LINUX_Thread* parent) { forkParent_ = parent; }
    Special_Trap* notedTrap() const { return notedTrap_; }

protected:
    // An attached or initial task; stopped gives _isStopped.
    LINUX_Thread(LINUX_Process& process, pid_t tid, bool stopped);
    // A task made by clone, as if returning from the call.
    LINUX_Thread(LINUX_Process& process, pid_t tid);

    LINUX_DebugApi& api() const;

private:
    void construct();
    void restartStarting();
    // The fork-like call at its entry: the process stops first.
    void beginFork(unsigned keptNumber, std::uint64_t flags, bool convertible);
    void execExit(std::int64_t rv);
    void cloneExit(std::int64_t rv, bool failed);
    void forkExit(unsigned keptNumber, std::int64_t rv, bool failed);
    void dropReversionTrap();

    LINUX_Process& process_;
    pid_t tid_;
    LINUX_RegisterManagerPPC* registers_;
    LINUX_StackManagerPPC* stack_;
    int pendingSignal_ = 0;
    LINUX_DebugApi::ProcessStatus status_;
    LINUX_CatchTracker catchTracker_;
    Special_Trap* notedTrap_ = nullptr;
    int lastStatus_ = 0;
    unsigned char stopSignal_ = 0;
    unsigned char isStopped_ = 0;
    // The system-call group.
    User_Trap* reversionTrap_ = nullptr;
    std::uint64_t reversionStack_ = 0;
    // System-call numbers are kept whole: 258 is not 2.
    unsigned reversionSyscall_ = 0;
    unsigned char reversionRemove_ = 0;
    unsigned char inSyscall_ = 0;
    unsigned syscall_ = 0;
    unsigned char tracedRestart_ = 0;
    char* execPath_ = nullptr;
    LINUX_Thread* forkParent_ = nullptr;
    std::uint64_t cloneFlags_ = 0;
    int forkState_ = 0;
    unsigned char forkConverted_ = 0;
    unsigned char startPending_ = 0;
    unsigned char singleStep_ = 0;
    unsigned char stopDeferred_ = 0;
    unsigned char controlExpected_ = 0;
    unsigned char controlThread_ = 0;
};

#endif
