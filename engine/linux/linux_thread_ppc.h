// LINUX_ThreadPPC: the PowerPC Linux thread: the system-call test at a
// stop, the system-call number, the single-step request, the set-up of a
// function call and the return address of a system-call breakpoint.
#ifndef ENGINE_LINUX_LINUX_THREAD_PPC_H
#define ENGINE_LINUX_LINUX_THREAD_PPC_H

#include "engine/linux/linux_thread.h"

class LINUX_ThreadPPC : public LINUX_Thread {
public:
    // The instruction of the system call: sc.
    static constexpr std::uint32_t kSystemCall = 0x44000002;
    // The CR bit that rules out a system-call entry stop.
    static constexpr std::uint64_t kCrSummaryOverflow = 0x1000;
    // CR0.SO: set at the exit of a failed system call, whose GPR3 then
    // holds the positive errno.
    static constexpr std::uint64_t kCr0SummaryOverflow = 0x10000000;

    // An attached or initial task.
    LINUX_ThreadPPC(LINUX_Process& process, pid_t tid, bool stopped);
    // A clone child.
    LINUX_ThreadPPC(LINUX_Process& process, pid_t tid);
    ~LINUX_ThreadPPC() override;

    SyscallStatus isAtSyscall() override;
    unsigned syscallNumber() override;
    bool syscallFailed() override;
    void machineSingleStep(int signal) override;
    // 1 when the registers and the return trap are set up, else 0.
    int set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* stackPointer) override;
    // LR: where a function entered at a system-call breakpoint returns.
    std::uint64_t entry_return_address();

private:
    // The TOC pointer of the module that holds the function (its reader's
    // TOC record); false when there is none.
    bool tocPointer(std::uint64_t function, std::uint64_t& toc);

    unsigned cachedSyscall_ = 0;
};

#endif
