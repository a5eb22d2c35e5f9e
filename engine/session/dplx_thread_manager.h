// DPLX_Thread_Manager: the debug units of one process and what describes
// its last stop (messages, stop reason, state flags, current unit); runs the
// stop processing each time every thread has stopped.
#ifndef ENGINE_SESSION_DPLX_THREAD_MANAGER_H
#define ENGINE_SESSION_DPLX_THREAD_MANAGER_H

#include <string>

#include "engine/debuggee/dsl_process.h"
#include "engine/language/usl_breakpoint.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/message.h"

class DPLX_DU;
class DPLX_Execute;
class DPLX_Process;
class DPLX_Session;
class DSL_Absolute_Location;
class Special_Trap;
class USL_Thread;

// One step of the script that a stop leaves for the next ones.
struct DPLX_Special_Action {
    int code = 0;
    DSL_Absolute_Location* variable = nullptr;  // not owned
};

class DPLX_Thread_Manager final : public USL_Heap_Check_Listener, public USL_Breakpoint_Listener {
public:
    // Stop reasons of the execution reply.
    enum Why : unsigned short {
        Why_none = 0,
        Why_break = 1,
        Why_Watchpoint = 2,
        Why_PgmExcept = 5,
        Why_PgmExcept_Nohandler = 6,
        Why_ResourceInterlock = 10,
        Why_PgmForked = 15,
        Why_PgmExeced = 16,
    };
    // State flags.
    static constexpr unsigned short kProcessEnded = 0x8000;
    static constexpr unsigned short kSkipUsageCheck = 0x4000;
    static constexpr unsigned short kUsageCheckOn = 0x2000;
    static constexpr unsigned short kStartEntryPending = 0x1000;
    static constexpr unsigned short kStartEntryElsewhere = 0x0800;
    static constexpr unsigned short kReportStops = 0x0400;
    static constexpr unsigned short kForkPending = 0x0200;
    static constexpr unsigned short kExceptionPending = 0x0100;
    // Longest code-page name and text that the special actions read.
    static constexpr unsigned kMaxCodePageName = 32;
    static constexpr unsigned long long kMaxStopText = 64 * 1024;

    DPLX_Thread_Manager(DPLX_Session& session, DPLX_Process& process);
    DPLX_Thread_Manager(const DPLX_Thread_Manager&) = delete;
    DPLX_Thread_Manager& operator=(const DPLX_Thread_Manager&) = delete;
    ~DPLX_Thread_Manager();

    // A new thread: a unit with the first free id not removed since the
    // last stop.
    DPLX_DU& threadCreated(USL_Thread& thread);
    // Called by a unit whose thread goes; terminated: the process ended with
    // it (stop reason 10).
    void remove_thread(DPLX_DU& unit, int terminated);
    DPLX_DU* duForThread(const USL_Thread& thread) const;
    DPLX_DU* duById(int id) const;
    // The unit that reported the stop, else the first one.
    DPLX_DU* currentDU() const;
    void setCurrentDU(DPLX_DU* unit) { currentDU_ = unit; }
    const List<DPLX_DU*>& debugUnits() const { return debugUnits_; }
    // A location's position in the views of its part (a disassembly-only
    // part made when no part covers it); word 0 the unit's id. Marks the
    // stop when the current unit stands where no source view is.
    DPLX_LocationViews locationViews(const DSL_Absolute_Location& location, const DPLX_DU& unit);
    const List<int>& removedIds() const { return removedIds_; }

    // The execution of a protocol execute code for a unit (0: the current
    // one), or null with the catalog number of the refusal (0: none).
    DPLX_Execute* createExecuteRequest(int code, int unitId, const Std_Context& context, int stepCount,
                                       int& refusal);
    DPLX_Process& process() const { return *process_; }

    void clearMessage();
    void setMessageIfNone(const CUL_Message& message);
    void setSecondMessageIfNone(const CUL_Message& message);

    // Thread notices forwarded by the units.
    void threadException(DPLX_DU& unit, const Special_Trap& trap, int flag);
    void threadExeced(DPLX_DU& unit);
    void threadForked(DPLX_DU& unit);
    void threadStoppedAtBreakpoint(DPLX_DU& unit);
    // Queues the unit for the program state packet.
    void reportDU(DPLX_DU& unit);

    // Every unit's per-stop update.
    void updateLocals();

    void enableStorageUsageCheck();
    void disableStorageUsageCheck();

    // The stop processing.
    void all_threads_stopped(const CUL_Message& message, DSL_Process_Event_Handler::Process_Stop_Reason reason);

    // The special actions of the next stops (first item next) and their
    // state; set by breakpoints and the execution requests.
    void setSpecialActions(const List<DPLX_Special_Action>& actions);
    // The special-action state cleared (thread, counts, message kind, text
    // length, code page) and the list replaced.
    void resetSpecialActions(const List<DPLX_Special_Action>& actions);
    // An engine breakpoint of the language services' process that the next
    // stop processing removes.
    void removeAtNextStop(USL_Breakpoint* breakpoint);
    const List<DPLX_Special_Action>& specialActions() const { return specialActions_; }
    USL_Thread* actionThread = nullptr;
    int repeatCount = 0;
    int repeatMode = 0;
    int messageKind = 0;
    int codePageLength = 0;
    int textLength = 0;
    EncodedString codePage;

    // Storage usage check results.
    void heap_check_failed(USL_Process& process, const CUL_Message& message) override;
    void heap_error(USL_Process& process, const DSL_Absolute_Location* location, const Unsigned_Bits& value,
                    const EncodedString& text) override;
    void heap_check_done(USL_Process& process) override;
    // A temporary breakpoint of special action 0 was hit.
    void hit(USL_Breakpoint& breakpoint) override;

    const CUL_Message& stopMessage() const { return stopMessage_; }
    const CUL_Message& secondMessage() const { return secondMessage_; }
    unsigned short stopReason = Why_none;
    unsigned short flags;
    USL_Thread* steppingThread = nullptr;
    int lastExecuteCode = 5;
    // Set while an execution itself makes the thread report a stop it is
    // about to run from (the signal-state restore of go-bypass): the stop
    // processing ignores it and the execution stays pending.
    bool ignoreStops = false;
    int hasMonitors = 0;
    int nextRegisterId = 1;
    // The run-to-main breakpoint that the next stop removes, and the place
    // that holds the language start address (owned); both set by the engine.
    USL_Breakpoint* startEntryBreakpoint = nullptr;
    DSL_Absolute_Location* startEntryDescriptor = nullptr;

private:
    // Runs one special action; 1 when the stop processing ends with it.
    bool runSpecialAction(int code, const DSL_Absolute_Location* variable);
    // The 4-byte value of the variable; 0 without one or on a short read.
    int readWord(const DSL_Absolute_Location* variable) const;
    // length bytes (up to an earlier zero) at the address in the variable;
    // false on a short read or an absurd length.
    bool readText(const DSL_Absolute_Location* variable, int length, std::string& out) const;
    void buildStopMessage(const DSL_Absolute_Location* variable);
    // The end of a complete stop processing: the session becomes ready.
    void finishStop();
    void emptyBreakpoints(List<USL_Breakpoint*>& list);
    void removeStartEntryBreakpoint();

    CUL_Message stopMessage_;
    CUL_Message secondMessage_;
    List<USL_Breakpoint*> breakpointsToRemove_;
    List<int> removedIds_;
    List<USL_Breakpoint*> temporaryBreakpoints_;
    List<DPLX_Special_Action> specialActions_;
    List<DPLX_DU*> debugUnits_;
    DPLX_Session* session_;
    DPLX_Process* process_;
    DPLX_DU* currentDU_ = nullptr;
};

#endif
