// LINUX_RegisterManager and LINUX_RegisterManagerPPC: the registers of one
// traced task, read and written through the kernel's user area and, for
// the vector registers, the vector-register requests; values are cached
// until the task runs again. 32-bit and 64-bit debuggees alike.
#ifndef ENGINE_LINUX_LINUX_REGISTER_MANAGER_H
#define ENGINE_LINUX_LINUX_REGISTER_MANAGER_H

#include <cstdint>

#include "engine/debuggee/dsl_thread.h"
#include "foundation/bit_pattern.h"
#include "ppc/processor_powerpc.h"

class LINUX_Process;
class LINUX_Thread;
class LINUX_UserArea;

class LINUX_RegisterManager : public Register_Manager {
public:
    enum RegStatus { kUnread = 0, kRead = 1, kFailed = 2 };

    LINUX_RegisterManager(LINUX_Process& process, LINUX_Thread& thread);
    ~LINUX_RegisterManager() override;

    // The whole user area into the process's save buffer, and back.
    CUL_Status::Code save_all() override;
    CUL_Status::Code restore_all() override;
    virtual void invalidateCache() = 0;
    // Invalidates the cache when the flag changes; while set, write answers 15.
    void setInSyscall(bool inSyscall);
    bool inSyscall() const { return inSyscall_ != 0; }
    LINUX_UserArea& userArea() const { return *userArea_; }

protected:
    LINUX_Process& process_;
    LINUX_Thread& thread_;
    int inSyscall_ = 0;
    LINUX_UserArea* userArea_;
    int savedSize_ = 0;
};

class LINUX_RegisterManagerPPC : public LINUX_RegisterManager {
public:
    typedef PowerPCProcessor::RegisterId RegisterId;
    static constexpr unsigned kVectorAreaSize = 544;
    static constexpr unsigned kVscrOffset = 524;
    static constexpr unsigned kVrsaveOffset = 528;
    static constexpr unsigned kRegisterCount = 106;
    static constexpr std::uint64_t kMsrVector = 0x02000000;

    LINUX_RegisterManagerPPC(LINUX_Process& process, LINUX_Thread& thread);
    ~LINUX_RegisterManagerPPC() override;

    // Status 0, or for an FPR 1 infinity, 2 NaN, 4 zero; an unreadable
    // register reads as zeros with status 3 (VRSAVE) or 5.
    CUL_Status::Code read(const HSL_Register& reg, Bit_Pattern& value, int& status) override;
    // 15 while the task is inside a system call.
    CUL_Status::Code write(const HSL_Register& reg, const Bit_Pattern& value) override;
    void invalidateCache() override;
    void invalidate() { invalidateCache(); }

    // 0 done, 1 failed, 5 no such register.
    CUL_Status::Code setRegister(RegisterId id, const Bit_Pattern& value);
    RegStatus getAltiVec();
    // The value by identifier (status as read answers it); false when the
    // register cannot be read.
    bool value(unsigned id, Bit_Pattern& out, int& status);

    // Setters bypass the system-call check; 0 done, else failed.
    int setInstructionAddress(std::uint64_t value);
    int setParameter(unsigned n, std::uint64_t value);
    int setReturnValue(std::uint64_t value);
    int setSyscallNumberRegister(std::uint64_t value);
    int setGpr(unsigned n, std::uint64_t value);
    // A word-sized register by identifier.
    int setById(unsigned id, std::uint64_t value);
    // Readers: 0 and the value (zero-extended), or 1.
    int instructionAddress(std::uint64_t& value);
    int instructionPointer(std::uint64_t& value) { return instructionAddress(value); }
    int basePointer(std::uint64_t& value) { return gpr(1, value); }
    int stackPointer(std::uint64_t& value) { return gpr(1, value); }
    int parameter(unsigned n, std::uint64_t& value) { return gpr(3 + n, value); }
    int returnValue(std::uint64_t& value) { return gpr(3, value); }
    int gpr(unsigned n, std::uint64_t& value);
    int readById(unsigned id, std::uint64_t& value);

    // Where a register lives in the user area for a word size (4 or 8);
    // false for the vector registers and unknown identifiers.
    static bool userAreaOffset(unsigned id, unsigned wordSize, unsigned& offset, unsigned& size);
    // The user-area index of an identifier, or -1.
    static int userAreaIndex(unsigned id);
    // The identifier of a user-area index, or 106 (none).
    static unsigned registerOf(int index);
    // Byte size of a register for a word size.
    static unsigned registerSize(unsigned id, unsigned wordSize);
    // FPR status of 8 big-endian bytes: 0, 1 infinity, 2 NaN, 4 zero.
    static int classifyDouble(const unsigned char* bytes);

private:
    unsigned wordSize();
    bool fetch(unsigned id);

    unsigned char vectorArea_[kVectorAreaSize];
    Bit_Pattern values_[kRegisterCount];
    bool valid_[kRegisterCount];
    unsigned wordSize_ = 0;
    RegStatus vectorState_ = kUnread;
};

#endif
