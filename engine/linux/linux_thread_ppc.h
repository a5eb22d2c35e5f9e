// LINUX_ThreadPPC: the PowerPC Linux thread: the system-call test at a
// stop, the system-call number, the single-step request, the set-up of a
// function call and the return address of a system-call breakpoint.
#ifndef ENGINE_LINUX_LINUX_THREAD_PPC_H
#define ENGINE_LINUX_LINUX_THREAD_PPC_H

#include "engine/linux/linux_thread.h"
#include "foundation/target_byte_string.h"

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
    // 1 when the registers and the return trap are set up, else 0 (after
    // taking the return trap out again). The function returns onto a trap
    // word at the program's entry point, its return address. A 64-bit
    // function is its code address or its descriptor.
    int set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* returnAddress) override;
    // The return trap goes first.
    void end_function_call() override;
    // LR: where a function entered at a system-call breakpoint returns.
    std::uint64_t entry_return_address();

private:
    // The TOC pointer of the module that holds the function (its reader's
    // TOC record); false when there is none.
    bool tocPointer(std::uint64_t function, std::uint64_t& toc);
    // A 64-bit descriptor outside the code at the address: its code address
    // (which must be code) and TOC pointer.
    bool descriptorAt(std::uint64_t function, std::uint64_t& code, std::uint64_t& toc);
    // The TOC pointer of the code address's own descriptor in the .opd
    // section of its module.
    bool ownDescriptorToc(std::uint64_t function, std::uint64_t& toc);
    // The trap word at the address, the code under it kept; false when it
    // cannot be planted.
    bool plantReturnTrap(const Unsigned_Bits& at);
    void removeReturnTrap();

    unsigned cachedSyscall_ = 0;
    Unsigned_Bits returnTrap_;
    Byte_String returnTrapSaved_;  // empty while no return trap is planted
};

#endif
