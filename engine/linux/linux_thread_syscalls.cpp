// The system-call stops of a Linux thread that runs under system-call
// tracing: a fork or vfork made a traced clone, a new thread taken into the
// process, an exec followed.
#include <cstring>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_syscall_breakpoint.h"
#include "engine/linux/linux_thread.h"
#include "engine/linux/linux_thread_ppc.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "foundation/target_byte_string.h"
#include "foundation/trace.h"

namespace {

// System-call numbers of PowerPC Linux; other architectures number several of these calls
// differently.
constexpr unsigned kExit = 1;
constexpr unsigned kFork = 2;
constexpr unsigned kExecve = 11;
constexpr unsigned kClone = 120;
constexpr unsigned kVfork = 189;

// 0x11 is SIGCHLD (17) in the low byte of the clone flags, where the kernel takes the signal that
// tells the parent of the child's end; the other three are single flag bits.
constexpr std::uint64_t kSigChld = 0x11;
constexpr std::uint64_t kCloneVm = 0x100;
constexpr std::uint64_t kClonePtrace = 0x2000;
constexpr std::uint64_t kCloneVfork = 0x4000;

constexpr unsigned kPathLength = 1024;

bool followParent() { return DebuggerSettings::instance()->number(DebuggerSettings::kALWAYS_FOLLOW_PARENT) != 0; }

}  // namespace

// Takes over the trap, first removing a different one still held. The stack pointer is stored only
// when it can be read, else the earlier value stays. controlExpected_ is set for a thread creation
// and left as it is otherwise; cloneExit() tests it.
void LINUX_Thread::setReversionTrap(User_Trap* trap, int syscallNumber, bool threadCreation) {
    if (reversionTrap_ != nullptr && reversionTrap_ != trap) dropReversionTrap();
    reversionTrap_ = trap;
    reversionSyscall_ = static_cast<unsigned>(syscallNumber);
    reversionRemove_ = 0;
    std::uint64_t sp = 0;
    if (registers_->stackPointer(sp) == 0) reversionStack_ = sp;
    if (threadCreation) controlExpected_ = 1;
}

// Only forgets the pointer, without remove_trap(), because the trap is already on its way out; a
// trap other than the held one changes nothing.
void LINUX_Thread::reversionTrapGone(const Trap_User& trap) {
    if (reversionTrap_ != nullptr && static_cast<const Trap_User*>(reversionTrap_) == &trap) {
        reversionTrap_ = nullptr;
        reversionRemove_ = 0;
    }
}

void LINUX_Thread::dropReversionTrap() {
    if (reversionTrap_ == nullptr) return;
    User_Trap* trap = reversionTrap_;
    // The pointer is cleared before the removal, so a reversionTrapGone() for this trap arriving
    // meanwhile finds nothing left to do.
    reversionTrap_ = nullptr;
    reversionRemove_ = 0;
    process_.address_space().remove_trap(trap);
}

// Leaves the thread stopped at the entry and asks the process for a stop of all threads.
// keptNumber becomes syscall_, by which handleSyscallExit() later picks its branch, and flags wait
// in cloneFlags_ for forkClone(). Even a convertible call stays unconverted when the settings say
// to follow the parent.
void LINUX_Thread::beginFork(unsigned keptNumber, std::uint64_t flags, bool convertible) {
    syscall_ = keptNumber;
    cloneFlags_ = flags;
    forkState_ = 1;
    // A clone that shares the memory (posix_spawn, system) cannot be made
    // a traced copy: it runs as it is, untraced, with the traps out.
    forkConverted_ = convertible && !followParent() ? 1 : 0;
    process_.requestAllStop(this);
}

// Records the call in syscall_ for the exit stop, then either restarts the thread or, for a
// fork-like call, hands it to beginFork(), which does not restart it.
void LINUX_Thread::handleSyscallEntry() {
    singleStep_ = 0;
    const unsigned n = syscallNumber();
    syscall_ = n;
    const unsigned long long pc = current_address().value();
    if (n == kExecve) {
        std::uint64_t pathAddress = 0;
        Byte_String bytes;
        if (registers_->parameter(0, pathAddress) == 0 && pathAddress != 0)
            process_.address_space().read(bytes, Unsigned_Bits(pathAddress), kPathLength);
        // The bytes read may hold no terminating zero, so the search is bounded by their number; a
        // null or unreadable path leaves a length of 0 and an empty name.
        const unsigned length =
            bytes.length() != 0 ? static_cast<unsigned>(strnlen(bytes.data(), bytes.length())) : 0;
        delete[] execPath_;
        execPath_ = new char[length + 1];
        if (length != 0) std::memcpy(execPath_, bytes.data(), length);
        execPath_[length] = 0;
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "At syscall entry for syscall = SYS_execve (%d) at 0x%llx; name = %s",
                 n, pc, execPath_);
        // The traps come out before the program is replaced. If the exec fails,
        // handleSyscallExit() plants them again, as the old program is then still in place.
        process_.trap_manager().uninstall_all(nullptr);
        restart(kContinue);
        return;
    }
    // exit does not return, so there is no exit stop to clear the state at; it is cleared here.
    if (n == kExit) {
        clearSyscallState();
        restart(kContinue);
        return;
    }
    if (n == kFork || n == kVfork) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "At syscall entry for syscall = %s (%d) at 0x%llx", syscallName(n), n,
                 pc);
        // A plain fork is described as clone flags 0x11, a vfork as 0x4000 | 0x11 = 0x4011.
        beginFork(n, n == kFork ? kSigChld : kCloneVfork | kSigChld, true);
        return;
    }
    if (n == kClone) {
        std::uint64_t flags = 0;
        std::uint64_t stack = 0;
        registers_->parameter(0, flags);
        registers_->parameter(1, stack);
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "Process %d about to clone itself.  Flags = 0x%llx  Child stack = 0x%llx at location 0x%llx",
                 process_.pid(), static_cast<unsigned long long>(flags), static_cast<unsigned long long>(stack), pc);
        // Shared memory without CLONE_VFORK is taken as a thread. Flags 0x4111 have both bits and
        // go on to beginFork() below.
        if ((flags & kCloneVm) != 0 && (flags & kCloneVfork) == 0) {
            // A new thread: traced by the kernel from its start.
            registers_->setGpr(3, flags | kClonePtrace);
            restart(kContinue);
            return;
        }
        // Flags 0x4111 are kept as a vfork (189) that is not convertible, since 0x100 is set;
        // flags 0x1200011 have neither bit and are kept as a convertible fork (2).
        beginFork((flags & kCloneVfork) != 0 ? kVfork : kFork, flags & ~kClonePtrace, (flags & kCloneVm) == 0);
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "At syscall entry for syscall = %s (%d) at 0x%llx", syscallName(n), n, pc);
    restart(kContinue);
}

// Rewrites the registers of the stopped thread so that the kernel runs clone in place of the call
// it was about to make. For a vfork the flags 0x4011 become 0x2011: CLONE_VFORK goes, CLONE_PTRACE
// comes in and SIGCHLD stays.
void LINUX_Thread::forkClone() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Changing SYS_fork kernel call into SYS_clone call. CLONE_PTRACE is set.  Flags = 0x0x%llx",
             static_cast<unsigned long long>(cloneFlags_));
    // Without CLONE_VM the child has memory of its own: CLONE_VFORK would
    // hold the parent in the kernel until the child, which the engine holds
    // at its first stop, ends or execs.
    registers_->setGpr(3, (cloneFlags_ & ~kCloneVfork) | kClonePtrace);
    // With a stack argument of 0 the child goes on at the parent's stack pointer, in its own copy
    // of the memory, just as after a fork.
    registers_->setGpr(4, 0);
    registers_->setSyscallNumberRegister(kClone);
}

void LINUX_Thread::handleSyscallExit() {
    // The number noted at the entry decides, not the register: a fork turned into a clone still
    // counts as the fork here and so reaches forkExit(), not cloneExit().
    const unsigned n = syscall_;
    std::uint64_t value = 0;
    registers_->returnValue(value);
    const auto rv = static_cast<std::int64_t>(value);
    const bool failed = syscallFailed();
    // The trap is only marked here, not taken out. A reversionSyscall_ of 0 matches no call.
    if (reversionTrap_ != nullptr && !reversionRemove_ && reversionSyscall_ != 0 && reversionSyscall_ == n) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing SYSCALL reversion breakpoint.  At exit of syscall %s",
                 syscallName(n));
        reversionRemove_ = 1;
    }
    if (n == kExecve) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "At syscall exit for syscall = SYS_execve (%d) at 0x%llx; rc = %lld;  Process id is %d.  Exec thread "
                 "is %d;  Exec'ed program is %s",
                 n, current_address().value(), static_cast<long long>(rv), process_.pid(), tid_,
                 execPath_ != nullptr ? execPath_ : "");
        delete[] execPath_;
        execPath_ = nullptr;
        // Besides the failure flag, the low 32 bits must not be negative: 0xFFFFFFFE reads as -2
        // and counts as a failed exec, 0 as a successful one.
        if (!failed && static_cast<std::int32_t>(value & 0xFFFFFFFFu) >= 0) {
            execExit(rv);
            return;
        }
        // After a failed exec the old program runs on, so the mark that may have been set above is
        // taken back and the traps removed at the entry return.
        reversionRemove_ = 0;
        process_.trap_manager().install_all(0);
    } else if (n == kClone) {
        cloneExit(rv, failed);
    } else if (n == kFork || n == kVfork) {
        // forkExit() clears the state and resumes or holds the thread itself, so the common ending
        // below is left out.
        forkExit(n, rv, failed);
        return;
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__,
                 "At syscall exit for syscall = %s (%d) at 0x%llx;   syscall return = %lld", syscallName(n), n,
                 current_address().value(), static_cast<long long>(rv));
    }
    clearSyscallState();
    // A frozen thread has its call state cleared but stays stopped.
    if (!enabled()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread %d in process %d is frozen", tid_, process_.pid());
        return;
    }
    restart(kContinue);
}

// Turns the process over to the new program. This thread is the one that survives the exec, so the
// process takes its tid as pid and the other threads are hidden before it resumes.
void LINUX_Thread::execExit(std::int64_t) {
    // The reversion trap belongs to the old program: it goes before the new
    // program's traps are planted.
    dropReversionTrap();
    process_.postExecCleanup();
    process_.setPid(tid_);
    // The walk uses a copy, so a change that hiding a thread makes to the process's own list
    // cannot disturb it.
    const List<DSL_Thread*> threads(process_.threads());
    for (unsigned i = threads.count(); i-- > 0;)
        if (threads[i] != this) static_cast<LINUX_Thread*>(threads[i])->hide_as_system_thread();
    clearSyscallState();
    resume();
}

// Handles the three outcomes of a clone: an error, 0 in the new thread itself, or the new thread's
// id in the caller, for which a thread object is made. Restarting the caller is left to
// handleSyscallExit().
void LINUX_Thread::cloneExit(std::int64_t rv, bool failed) {
    const unsigned long long pc = current_address().value();
    if (failed || rv < 0) {
        // The errno may come with either sign: 11 with the failure flag set and -11 are both
        // logged as 11.
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d SYS_clone failed with errno %d at location = 0x%llx",
                 process_.pid(), static_cast<int>(rv < 0 ? -rv : rv), pc);
        return;
    }
    if (rv == 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Process %d is a new thread.  Current location = 0x%llx",
                 process_.pid(), pc);
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Process %d has successfully cloned a new thread. Thread pid = %lld.  Current location = 0x%llx",
             process_.pid(), static_cast<long long>(rv), pc);
    LINUX_Thread* thread = new LINUX_ThreadPPC(process_, static_cast<pid_t>(rv));
    // The new thread is not in the list yet, so a count of 1 means the caller was the only one. A
    // thread group differing from the caller's then marks the control thread, which is hidden
    // before it is added.
    if (controlExpected_ && process_.threads().count() == 1 &&
        thread->processStatus().threadGroup != processStatus().threadGroup) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread %lld is the libpthread control thread",
                 static_cast<long long>(rv));
        thread->controlThread_ = 1;
        thread->hide_as_system_thread();
    } else {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Thread %lld is NOT the libpthread control thread",
                 static_cast<long long>(rv));
    }
    process_.addThread(thread);
}

// Ends what beginFork() started. The traps go back in on every outcome, before the thread can
// resume; only a converted call that succeeded goes on to make a child process.
void LINUX_Thread::forkExit(unsigned keptNumber, std::int64_t rv, bool failed) {
    // Copied first, because forkConverted_ is reset before the value is needed.
    const bool converted = forkConverted_ != 0;
    clearSyscallState();
    if (reversionTrap_ != nullptr) reversionRemove_ = 1;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Reinstalling traps");
    process_.trap_manager().install_all(0);
    forkState_ = 0;
    forkConverted_ = 0;
    // The call ran as the program made it, so its child is not traced and gets no process object.
    if (!converted) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "At exit of unmodified SYS_fork/SYS_vfork. rc = %lld.",
                 static_cast<long long>(rv));
        resume();
        return;
    }
    if (failed || rv < 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "At exit of modified SYS_fork/SYS_vfork. Error = %lld.",
                 static_cast<long long>(rv));
        resume();
        return;
    }
    if (rv == 0)
        throw CUL_Exception(__FILE__, __LINE__,
                            "New process signals should have been handled in LINUX_Thread::handleDebugEvent()");
    traceDSL(__PRETTY_FUNCTION__, __LINE__,
             "Process %d has returned from modified SYS_fork/vfork.  New process = %lld.  Current location = 0x%llx",
             process_.pid(), static_cast<long long>(rv), current_address().value());
    auto* child = new LINUX_ProcessPPC(static_cast<int>(rv), process_);
    LINUX_Thread* first = child->firstThread();
    if (first != nullptr) {
        // The child's first thread carries the number of the call the program made, not clone's,
        // and a link back to this thread.
        first->syscall_ = keptNumber;
        first->forkParent_ = this;
    }
    // Reached without a resume: the parent stays stopped in state 3 once the child process exists.
    forkState_ = 3;
}
