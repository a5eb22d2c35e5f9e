// LINUX_OperatingSystem: the engine's operating-system object on Linux. It
// lists, attaches and starts debuggees, builds the table of special traps
// and signal traps once, and routes every debug event by pid to its process
// and thread, keeping the stops of pids not yet registered.
#ifndef ENGINE_LINUX_LINUX_OPERATING_SYSTEM_H
#define ENGINE_LINUX_LINUX_OPERATING_SYSTEM_H

#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/special_trap.h"
#include "foundation/list.h"

class DSL_Load_Event_Handler;
class LINUX_DebugApi;
class LINUX_Process;
class LINUX_Thread;

// The special trap of one signal for one way the debuggee arranged for it:
// the category is the signal, the value the catch type.
class Signal : public Special_Trap {
public:
    Signal(int signal, int catchType, int defaultState, const CUL_Message& stopMessage);
};

// One entry of active_pids.
class LINUX_Process_ID : public DSL_Process_ID {
public:
    LINUX_Process_ID(int pid, int parentPid, int processGroup, const FileName& program);

    int pid_number() const { return pid_; }
    int parent_number() const { return parentPid_; }
    int process_group() const { return processGroup_; }
    int is_thread() const { return isThread_; }
    void mark_thread() { isThread_ = 1; }

private:
    int pid_;
    int parentPid_;
    int processGroup_;
    int isThread_;
};

class LINUX_OperatingSystem : public OperatingSystem {
public:
    enum SignalCatchType : int {
        kUserHandler = 0,
        kDefaultAction = 1,
        kIgnored = 2,
    };

    // One row of the signal table.
    struct SignalRow {
        static constexpr unsigned char kHasIgnoreTrap = 0x80;
        static constexpr unsigned char kUserHandlerStops = 0x40;
        unsigned message;
        unsigned char signal;
        unsigned char flags;
        unsigned short unused;
    };
    // 61 rows, then a row of signal 0.
    static const SignalRow kSignalTable[];

    struct PidRecord {
        int pid;
        LINUX_Process* process;
        LINUX_Thread* thread;
    };
    struct SavedStatus {
        int pid;
        int status;
    };

    // The one object (also OperatingSystem::instance()).
    static LINUX_OperatingSystem& linuxInstance();

    List<DSL_Process_ID*>& active_pids(List<DSL_Process_ID*>& out, CUL_Api* api) override;
    using OperatingSystem::attach;
    void attach(DSL_Load_Event_Handler& handler, int processId, const EncodedString& text1,
                const EncodedString& text2, int flag, CUL_Api* api) override;
    void load(DSL_Load_Event_Handler& handler, const CUL_File_Name& program, const EncodedString& arguments,
              const void* unused, int flags, const EncodedString& workingDirectory,
              const CUL_Environment* environment, StdioPipes* pipes) override;
    CUL_File_Name program_name(const CUL_File_Name& file) override;
    Special_Trap* make_signal_trap(int category, int value) override;
    void make_environment() override;

    // Routes one debug event; runs on the dispatcher thread.
    void handleDebugEvent(int pid, int status, LINUX_DebugApi& api);
    Signal* findSignal(int signal, SignalCatchType type);
    void registerPid(LINUX_Process* process, int pid, LINUX_Thread* thread);
    PidRecord* findPid(int pid);
    int parentPid(int pid);
    void forgetProcess(LINUX_Process* process);
    void forgetThread(LINUX_Thread* thread);
    void postLoadComplete(DSL_Load_Event_Handler* handler, LINUX_Process* process);

    const List<PidRecord*>& pidRecords() const { return pids_; }
    const List<SavedStatus>& savedStatuses() const { return saved_; }

protected:
    // The signal table up to the run time's highest real-time signal.
    explicit LINUX_OperatingSystem(int highestSignal);
    ~LINUX_OperatingSystem();

private:
    // The calls into the processes (linux_operating_system_processes.cpp).
    // Hands the status to the record's process.
    void route(const PidRecord& record, int status, int pid);
    void addProcessOf(LINUX_Process* process);
    void makeAttachedProcess(int pid, int parentPid, const CUL_File_Name& program, int flag,
                             DSL_Load_Event_Handler& handler);
    void makeLoadedProcess(int pid, int parentPid, int starterPid, const CUL_File_Name& program, int flag,
                           DSL_Load_Event_Handler& handler);
    // Drops every saved status whose pid has a record.
    void dropRegisteredStatuses();
    // Tells the handler of a failed attach or load.
    void failLoad(DSL_Load_Event_Handler& handler, const CUL_Message& message);

    List<PidRecord*> pids_;  // owned
    List<SavedStatus> saved_;
};

#endif
