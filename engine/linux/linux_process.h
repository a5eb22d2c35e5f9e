// LINUX_Process: one traced debuggee process on Linux (LINUX_ProcessPPC is
// the one made). It starts a loaded, attached or forked process, takes the
// first look at every debug event of its pids, stops every thread around
// the one whose event stops the process, runs, detaches and terminates it,
// and reads and writes its memory through its threads.
#ifndef ENGINE_LINUX_LINUX_PROCESS_H
#define ENGINE_LINUX_LINUX_PROCESS_H

#include <cstdint>
#include <memory>

#include "engine/debuggee/process.h"
#include "engine/linux/linux_loader_breakpoint.h"
#include "engine/linux/linux_syscall_breakpoint.h"
#include "foundation/target_byte_string.h"

class DSL_Load_Event_Handler;
class LINUX_AddressSpace;
class LINUX_DebugApi;
class LINUX_MemoryHandle;
class LINUX_Thread;
class Signal;

class LINUX_Process : public Process {
public:
    enum InitializationType { kAttached = 0, kForkedChild = 1, kLoaded = 3 };

    // Kills what is left: every thread and, unless another process shares
    // it, the starter program.
    ~LINUX_Process() override;

    int pid() override { return linuxPid_; }
    void detach() override;
    void go() override;
    unsigned int addr_size() override;
    void terminate() override;
    void take_deferred_module(List<DSL_Loaded_Module*>& out, Module_Load_Info* info) override;
    void stopped_hook() override;
    void system_stop() override;
    // 0 when the entry trap is planted, 1 when not.
    virtual int insertStartBreakpoint() = 0;

    void handleDebugEvent(int status, int pid, LINUX_Thread* thread);
    void initialize(InitializationType kind, DSL_Load_Event_Handler* handler);
    void requestAllStop(LINUX_Thread* stopThread);
    int processStoppingEvent();
    // The buffer's length is the length to read; it is left at the count.
    unsigned int read(Byte_String& out, const Unsigned_Bits& address);
    unsigned int write(const Byte_String& data, const Unsigned_Bits& address);
    void postExecCleanup();
    void addThread(LINUX_Thread* thread);
    void setPid(int pid);
    void removeDeferredEvents(LINUX_Thread* thread);
    Signal* signalStopTrap(int signal, std::uint64_t caught, std::uint64_t ignored);
    void loadExecutableModule();

    LINUX_DebugApi& debugApi() const { return api_; }
    LINUX_AddressSpace& linux_space();
    LINUX_Thread* stoppingEventThread() const { return stopEventThread_; }
    void clearStoppingEventThread() { stopEventThread_ = nullptr; }
    bool isStopped() const { return stopped_ != 0; }
    void setStopped(bool value) { stopped_ = value ? 1 : 0; }
    bool isStopping() const { return stopping_ != 0; }
    void setStopping(bool value) { stopping_ = value ? 1 : 0; }
    bool isTerminating() const { return terminating_ != 0; }
    int starterPid() const { return starterPid_; }
    int parentPid() const { return parentPid_; }
    int flag() const { return flag_; }
    LINUX_Process* parentProcess() const { return parent_; }
    DSL_Load_Event_Handler* pendingLoadHandler() const { return pendingHandler_; }
    const EncodedString& executablePath() const { return executable_; }
    const CUL_File_Name& programName() const { return programName_; }
    LINUX_LoaderBreakpoint& loaderBreakpoint() { return loader_; }
    LINUX_MemoryHandle& memoryHandle() const { return *memory_; }
    const Unsigned_Bits& entryPoint() const { return entryPoint_; }
    // The code address of the main program's entry point (a 64-bit
    // program's entry point is a descriptor); false when there is none.
    bool entryCode(Unsigned_Bits& out);
    User_Trap* entryTrap() const { return entryTrap_; }
    // Where save_all keeps the user area.
    Byte_String& registerSaveBuffer() { return saveBuffer_; }
    // The first thread, or null.
    LINUX_Thread* firstThread();
    // The thread of the task, or null.
    LINUX_Thread* threadOf(int tid);

protected:
    LINUX_Process(int pid, int parentPid, int starterPid, const CUL_File_Name& program, int flag,
                  LINUX_DebugApi& api, LINUX_Process* parent);

    // Makes the first thread of the process's pid.
    virtual LINUX_Thread* makeThread(int tid, bool stopped) = 0;
    void setEntryTrap(User_Trap* trap) { entryTrap_ = trap; }
    void removeEntryTrap();
    // Tells the pending handler (and forgets it); the process then ends.
    void loadFailed(unsigned message, unsigned appended);

private:
    void completeAttach(int pid);
    void reportChildToParent();
    void setExecutablePath();

    CUL_File_Name programName_;
    EncodedString executable_;
    int linuxPid_;
    int parentPid_;
    int starterPid_;
    int flag_;
    LINUX_DebugApi& api_;
    LINUX_MemoryHandle* memory_;
    LINUX_Thread* stopEventThread_ = nullptr;
    DSL_Load_Event_Handler* pendingHandler_ = nullptr;
    LINUX_LoaderBreakpoint loader_;
    LINUX_SyscallBreakpoint syscalls_;
    Unsigned_Bits entryPoint_;
    User_Trap* entryTrap_ = nullptr;
    LINUX_Process* parent_;
    Byte_String saveBuffer_;
    // False once the process is deleted: an event handler that may end the
    // process checks it before it goes on.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    unsigned knownAddrSize_ = 0;
    bool loadedKind_ = false;
    unsigned char killSent_ = 0;
    unsigned char stopped_ = 0;
    unsigned char terminating_ = 0;
    unsigned char stopping_ = 0;
    unsigned char expectChildStop_ = 0;
};

class LINUX_ProcessPPC : public LINUX_Process {
public:
    // Loaded through the starter program.
    LINUX_ProcessPPC(int pid, int parentPid, int starterPid, const CUL_File_Name& program, int flag,
                     LINUX_DebugApi& api, DSL_Load_Event_Handler& handler);
    // Attached.
    LINUX_ProcessPPC(int pid, int parentPid, const CUL_File_Name& program, int flag, LINUX_DebugApi& api,
                     DSL_Load_Event_Handler& handler);
    // Forked by a traced process.
    LINUX_ProcessPPC(int pid, LINUX_Process& parent);
    ~LINUX_ProcessPPC() override;

    // A 64-bit program's entry point is a descriptor: the trap goes at its
    // code address.
    int insertStartBreakpoint() override;

protected:
    LINUX_Thread* makeThread(int tid, bool stopped) override;
};

#endif
