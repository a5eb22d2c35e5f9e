// LINUX_DebugApi: the one object through which the Linux debuggee model
// talks to the kernel: tracing requests (some waiting inline for the status
// they cause), signals, the /proc readers, a process's threads, memory and
// user-area access and the start-and-attach handshake with a new debuggee.
#ifndef ENGINE_LINUX_LINUX_DEBUG_API_H
#define ENGINE_LINUX_LINUX_DEBUG_API_H

#include <sys/types.h>

#include <cstdint>

#include "engine/linux/unix_debuggee_loader.h"
#include "foundation/cul_status.h"
#include "foundation/encoded_string.h"
#include "foundation/linux_api.h"
#include "foundation/list.h"

class LINUX_MemoryHandle;
class LINUX_ThreadSitter;
class LINUX_UserArea;

class LINUX_DebugApi : public LINUX_Api, public UNIX_DebuggeeLoader {
public:
    // What /proc/<pid>/stat and status tell of one process or thread.
    struct ProcessStatus {
        std::uint64_t ignoredSignals;
        std::uint64_t caughtSignals;
        std::uint32_t parentPid;
        int threadGroup;
        std::uint32_t processGroup;
        std::uint32_t userId;
        char command[256];
        char state;
    };

    // One thread found by getThreads; state '[' when its status could not
    // be read; isNew 1 for a thread the caller did not know.
    struct ApiThread {
        ProcessStatus status;
        pid_t tid;
        int state;
        unsigned char isNew;
    };

    // The seven counters of /proc/<pid>/statm.
    struct MemoryCounters {
        std::uint32_t values[7];
        bool operator==(const MemoryCounters& other) const;
    };

    // Made on first use, never destroyed.
    static LINUX_DebugApi& instance();

    ~LINUX_DebugApi() override;

    // Starts the program through the starter program, attaches to it, sends
    // the start signal and waits for its exec stop: 0, 2 (unexpected status,
    // the debuggee is killed), 6 (attach or continue failed, or it ended) or
    // the loader's own result.
    virtual Load_Debuggee_Status load_debuggee(const FileName& program, const EncodedString& arguments,
                                               pid_t& debuggeePid, pid_t& shellPid, EncodedString& messageInsert,
                                               const EncodedString* workingDirectory,
                                               const CUL_Environment* environment, int flags, StdioPipes* pipes);
    // The target of /proc/<pid>/exe, or that path when it cannot be resolved.
    virtual EncodedString executableFile(int pid);
    // Appends the pid of every /proc entry named by a decimal number or by a
    // dot and a decimal number.
    virtual void processList(List<pid_t>& pids);
    virtual int attach(pid_t pid);
    virtual int attachAndWait(pid_t pid, int& status);
    virtual int cont(pid_t pid, int signal);
    virtual int contAndWait(pid_t pid, int& status, int signal);
    virtual int detach(pid_t pid);
    virtual int ptraceKill(pid_t pid);
    virtual int syscall(pid_t pid, int signal);
    virtual int syscallAndWait(pid_t pid, int& status, int signal);
    virtual int singleStep(pid_t pid, int signal);
    virtual int singleStepAndWait(pid_t pid, int& status, int signal);
    // Straight to the kernel, neither gated nor traced.
    virtual int setVectorRegisters(pid_t pid, const void* area);
    virtual int getVectorRegisters(pid_t pid, void* area);
    virtual int getuid();
    virtual int kill(pid_t pid, int signal);
    // One thread (tkill) on kernels newer than 2.4.18, else kill.
    virtual int killThread(pid_t pid, int signal);
    // 0 when filled, 1 on failure.
    virtual int processStatus(int pid, ProcessStatus& status);
    // The threads of the known threads' process, from /proc/<pid>/task of
    // the first known thread: 0, or 1 with a trace.
    virtual CUL_Status::Code getThreads(List<ApiThread>& result, const List<pid_t>& known);
    // New objects, owned by the caller.
    virtual LINUX_MemoryHandle* memoryHandle(pid_t pid, int addressSize);
    virtual LINUX_UserArea* userArea(pid_t pid, int wordSize);
    // Watches the thread's end on kernels newer than 2.4.18.
    virtual void watchThread(pid_t pid);

    // The counters of /proc/<pid>/statm, all zero when unreadable.
    static MemoryCounters readProcStatm(int pid);
    // The pids listed in /proc/<pid>/task, in directory order; false when
    // the directory cannot be read.
    static bool taskList(int pid, List<pid_t>& tids);
    // processStatus over the texts of a stat and a status file.
    static int parseProcessStatus(int pid, const char* stat, const char* status, ProcessStatus& out);

protected:
    LINUX_DebugApi();

private:
    LINUX_ThreadSitter* sitter_;
};

#endif
