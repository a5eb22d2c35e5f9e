// DPLX_Session: the one debug session of the engine, from the user
// interface's initialization to the engine's end. Owns the command
// processor, the launch under way and the current debuggee process; its
// state word completes asynchronous requests.
#ifndef ENGINE_SESSION_DPLX_SESSION_H
#define ENGINE_SESSION_DPLX_SESSION_H

#include <vector>

#include "engine/language/usl_launcher.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_engine.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/message.h"

class Byte_String;
class Command_Processor;
class CUL_Dispatcher;
class DPLX_Command_String;
class DPLX_Execute;
struct DPLX_LocationViews;
struct Std_Context;
class DPLX_Process;
class LCC_Node_Action_Handler;
class DSL_Process_ID;
class USL_Launcher;
class USL_Process;

// One entry of the global list: a variable's name and the qualified name
// that finds it (module, unit and name, each after a newline).
struct DPLX_Global_Variable {
    EncodedString name;
    EncodedString qualifiedName;
};

// One entry that an entry search found, as its reply describes it.
struct DPLX_Entry_Found {
    unsigned id;
    EncodedString name;
    EncodedString qualifiedName;
    Std_Context context;
};

// What the execution replies report of the current process's last stop.
struct DPLX_Stop_Facts {
    unsigned unitId = 0;  // the current unit; 0 when there is none
    unsigned short stopReason = 0;
    bool processEnded = false;  // the process ended at the stop
    CUL_Message stopMessage;
    CUL_Message eventMessage;
};

// What a view request met: its return code and, where the request names
// one, the message number and its insert.
struct DPLX_View_Answer {
    int returnCode = 0;
    int message = 0;
    EncodedString insert;
    bool hasInsert = false;
};

// One block of a get-block reply: the bytes read (null when unreadable),
// the flag byte and the length.
struct DPLX_Storage_Block {
    Byte_String* bytes;
    unsigned char flag;
    unsigned length;
};

class DPLX_Session final : public USL_Launcher_Listener, public DPLX_DebuggeeStdioListener {
public:
    // The prepare flag that asks for the debugger's console.
    static constexpr unsigned kUseDebuggerConsole = 4;

    // creationFlag: set by the engine's start-up; while set the general
    // function word withholds two bits.
    explicit DPLX_Session(bool creationFlag = true);
    DPLX_Session(const DPLX_Session&) = delete;
    DPLX_Session& operator=(const DPLX_Session&) = delete;
    ~DPLX_Session();

    // Launcher listener: the launch made a process (started 0: attached),
    // or failed (kind 3: every held process ended).
    void processCreated(USL_Process& process, int started) override;
    void launchFailed(int kind, const CUL_Message& message) override;
    // Console relay listener: all output passed on; input broken.
    void debuggeeOutputEOF() override;
    void debuggeeInputBroken() override;

    // The session's command processor, made for this session on first use.
    Command_Processor& commandProcessor();
    // 0 while an asynchronous command runs, 1 when ready; a change to 1
    // posts the reply event of the pending command.
    void setState(int state);
    int state() const { return state_; }

    // Attaches to a process; when the attach cannot be made the launcher
    // stays null and the failure is reported as a failed launch.
    void createLauncher(const EncodedString& processId, const EncodedString& text1, const EncodedString& text2,
                        bool followChild);
    // Starts the debuggee; when the load cannot be made the launcher stays
    // null and the failure is reported as a failed launch.
    void prepareProgram(const EncodedString& program, const EncodedString& arguments, int word,
                        const EncodedString& moduleNames, unsigned flags);
    // The flags prepareProgram hands on at the negotiated level.
    static unsigned launchFlags(unsigned flags);
    // The modules a launch waits for: the blank-separated names of the text.
    static void moduleList(const EncodedString& moduleNames, List<FileName*>& out);

    // Also start or end the current process's automatic breakpoints.
    void setEntryAutoSet(int flag);
    void setDateBreakpoint(int flag);
    // What a set request made, for its echo: the kept breakpoint's id (0
    // when none was kept) and whether it took an existing one's place.
    struct BreakpointMade {
        unsigned id = 0;
        bool replaced = false;
    };
    // A set request of the event form (at its header) for the current
    // process's breakpoints: the return code, the reply message filled.
    int setEventBreakpoint(DPLX_Command_StringRO& request, CUL_Message& message, BreakpointMade* made = nullptr);
    // Clears (action 0), disables (1) or enables (2) breakpoint id, or
    // every breakpoint of the user interface for id 0: the return code.
    // A set request of the location form (line, address or entry) for the
    // current process; the breakpoint's return code, its message kept.
    int setBreakpoint(DPLX_Command_StringRO& request, CUL_Message& message, BreakpointMade* made = nullptr);
    // The ids selected go into selected when given.
    int changeBreakpoints(int action, unsigned id, CUL_Message& message, List<unsigned>* selected = nullptr);
    // The console command that sets the breakpoint a set request made, and
    // its result line (its id, and its installed addresses or that it is
    // deferred); false when the request kept none.
    bool breakpointEcho(const BreakpointMade& made, EncodedString& command, EncodedString& result) const;
    // A thread request (65 information, 26 freeze, 27 thaw) on the current
    // process's unit; found: the unit is there. The return code, with its
    // message.
    int threadRequest(int code, int unitId, bool& found, CUL_Message& message);
    // Copies the user's choice per exception (non-zero: stop at it).
    void setExceptionFilters(const List<unsigned>& filters);
    void terminateProgram();
    void terminateForShutdown();
    // Called by the process object when it goes.
    void process_terminated(const DPLX_Process& process);
    // A fork followed into the child: its process object becomes the
    // current one and the parent is detached.
    void followChild(USL_Process& child);
    // Asks the current process, if any, to stop (a halt).
    void stopForCommand();
    // Runs an execute code for a unit of the current process (0: the
    // current unit) after clearing the last stop's messages. Null with the
    // refusal's message number (0: none) when no execution fits; otherwise
    // the caller owns it and returnCode is what its start gave.
    DPLX_Execute* startExecution(int code, int unitId, const Std_Context& context, int steps, int& returnCode,
                                 int& refusal);
    // The failure message of an execution, from its return code when none
    // was set.
    CUL_Message executionFailure(DPLX_Execute& execution);
    // The console text that echoes an execution in the command log.
    EncodedString executionEcho(const DPLX_Execute& execution) const;
    void deleteExecution(DPLX_Execute* execution);
    // Starts the current process after its prepare; -1 when it is to stop at
    // another entry than its start, else 0. Sets the state ready when
    // nothing runs.
    int startProgram();
    DPLX_Stop_Facts stopFacts() const;
    // The current process's program file name and process id text; false
    // without a process.
    bool processIdentity(FileName& program, EncodedString& processId) const;
    // Detaches the current process, or ends it when kill is set.
    void releaseProcess(bool kill);
    // The global variables of the current process's modules, modules last
    // first, each module's duplicates dropped; false without a process.
    bool globalVariables(std::vector<DPLX_Global_Variable>& out) const;
    // The entries of the current process by part (0: all), id (0: none) or
    // name (empty: none); 5 without a process or for an unknown part.
    int searchEntries(std::vector<DPLX_Entry_Found>& out, unsigned partId, const EncodedString& name,
                      unsigned entryId, int exact);
    // The ids of the parts of a module (0: every module) whose source file
    // is fileName; each goes to the part packet.
    void openParts(std::vector<unsigned>& out, unsigned moduleId, const EncodedString& fileName);

    // A unit's stack monitor turned on or off: 314 without such a unit of
    // the current process, else the stack manager's return code, with its
    // message when that is not 0.
    int setStackMonitor(int unitId, bool on, CUL_Message& message);
    // The view position of a unit's stack entry: 314 without the unit, 325
    // for an entry outside the stack or a position that is not known.
    int stackFrameView(int unitId, unsigned entry, DPLX_LocationViews& out);
    // A unit's stack-monitoring flag set (the stack rebuilt) or cleared; 314
    // without the unit.
    int setStackEnablement(int unitId, bool enabled);

    // The expression and local-variable requests on the current process's
    // monitors; each answers the request's return code (130 without a
    // process, unless named otherwise).
    // A monitor for the text (a qualified text names its module and part;
    // it becomes the expression alone); its id, 0 when none was made.
    int createMonitor(unsigned char flags, unsigned short type, Std_Context& context, unsigned duId,
                      EncodedString& text, EncodedString& moduleName, EncodedString& partName,
                      const EncodedString& fileName, unsigned entryId, CUL_Message& message, unsigned& monitorId);
    enum MonitorOperation { kMonitorDisable, kMonitorEnable, kMonitorFree };
    // programMonitor: the monitor was of type 0.
    int changeMonitor(unsigned monitorId, MonitorOperation operation, bool& programMonitor);
    // Children first to last of a node made (build) or freed.
    int monitorSubtree(unsigned monitorId, unsigned nodeId, int first, int last, bool build);
    int setMonitorRepresentation(unsigned monitorId, unsigned nodeId, unsigned index);
    int modifyMonitorValue(unsigned monitorId, unsigned nodeId, const EncodedString& value, CUL_Message& message);
    // The current unit's pending stack message and return code, if any.
    void takeStackMessage(CUL_Message& message, int& returnCode);
    int dereferenceMonitorNode(unsigned monitorId, unsigned nodeId, CUL_Message& message);
    // Posts a node action; the handler hears of its end.
    int startNodeAction(unsigned monitorId, unsigned nodeId, int action, LCC_Node_Action_Handler& handler);
    // The action ended: the monitor reported when its node changed, then
    // the pending reply sent and the session ready.
    void nodeActionEnded(unsigned monitorId, unsigned nodeId);
    // 314 without the unit.
    int setLocalVariables(int unitId, int entry, bool create);
    // The register requests: 314 with message 143 without such a unit of
    // the current process.
    int buildRegisters(int unitId, int group, int attributes, CUL_Message& message);
    int freeRegisters(int unitId, int group, CUL_Message& message);
    int setRegisterEnablement(int unitId, unsigned attributes, CUL_Message& message);
    // A typed value written into a register: 314 (no message) without the
    // unit, 130 without the register, 1 with 177 for a text that does not
    // evaluate, else the register manager's answer.
    int setRegisterValue(int unitId, int registerId, const EncodedString& text, CUL_Message& message);
    // Raw memory of the current process. Get-block: the blocks from an
    // address (hexadecimal text) that sum to count, each read (flag 7,
    // bytes owned by the caller) or unreadable to the next page boundary
    // (flag 0, no bytes); 3 with 174 for a bad address, a count of 0 or no
    // process.
    int storageGetBlock(const EncodedString& address, unsigned count, List<DPLX_Storage_Block>& out,
                        CUL_Message& message);
    // Put-block: writes what differs; 3 with 175 for a bad address, no data
    // or no process, 319 with 175 when the memory cannot be read or written.
    int storagePutBlock(const EncodedString& address, const Byte_String& data, CUL_Message& message);
    // The address an expression stands for in a unit (0: the current one)
    // and the debuggee's address size; 130 with 39 without a process, a
    // context or a text, 315 for an empty result, else the evaluation's code.
    int storageConvertToAddress(const Std_Context* context, const EncodedString& text, int unitId, EncodedString& out,
                                unsigned& addressSize, CUL_Message& message);
    // The heap-usage check turned on or off; kept in storageUsageCheck.
    void setStorageUsageCheck(int flag);
    // The storage monitor requests. Create (18): a monitor of the current
    // process from the request, kept only when it answers 0; without a
    // process ExecRc_Error with message 177. The others (19-23) on the
    // monitor of the id: ExecRc_Error without it.
    int createStorageMonitor(DPLX_Command_String& request, CUL_Message& message);
    enum StorageOperation { kStorageEnablement, kStorageFree, kStorageRange, kStorageStyle, kStorageUpdate };
    int changeStorageMonitor(unsigned id, StorageOperation operation, DPLX_Command_String& request,
                             CUL_Message& message);
    // The views of the current process's parts (view 1 source, 2
    // disassembly, 3 mixed; file from 1), as the view requests ask them.
    // Lines from first on with their attribute bytes; the answer's insert
    // is the source file's recorded name; addressSize is the debuggee's.
    DPLX_View_Answer partLines(List<EncodedString*>& texts, List<unsigned char>& attributes, unsigned& addressSize,
                               unsigned partId, unsigned view, unsigned file, unsigned first, unsigned count);
    // The line (0: none) and column where text is found.
    int findInView(unsigned& line, unsigned& column, unsigned partId, unsigned view, unsigned file,
                   const EncodedString& text, unsigned start, unsigned count, int caseSensitive);
    // Verifies the part and makes its views for the file.
    int verifyViews(unsigned partId, int file);
    // The position of a context's code in another view.
    int convertView(DPLX_LocationViews& out, const Std_Context& context, unsigned target);
    // Points a source view at the file named, found as the user would look.
    DPLX_View_Answer setPartSource(const EncodedString& name, unsigned partId, unsigned view, int file);
    int entryWhere(DPLX_LocationViews& out, unsigned entryId);
    // The ids of the entries whose code a context belongs to.
    int qualifyContext(List<int>& ids, const Std_Context& context);
    DPLX_View_Answer setViewFileInfo(unsigned partId, unsigned view, int file, unsigned width, unsigned firstLine,
                                     unsigned lines, const EncodedString& shown, const EncodedString& compiled,
                                     unsigned char attributes);
    // False for an unknown part; directory is that of the part's unit.
    bool viewSearchPath(unsigned partId, EncodedString& directory);

    // What the capability words need of the current process.
    DPLX_Process_Facts processFacts() const;
    int creationFlag() const { return creationFlag_; }
    int endCode() const { return endCode_; }
    const CUL_Message& launchMessage() const { return launchMessage_; }
    USL_Launcher* launcher() const { return launcher_; }
    DPLX_Process* process() const { return process_; }
    const List<unsigned>& exceptionFilters() const { return exceptionFilters_; }
    int entryAutoSet() const { return entryAutoSet_; }
    int dateBreakpoint() const { return dateBreakpoint_; }
    int deferredEnd() const { return deferredEnd_; }

    // Where the reply events go; the standard dispatcher unless replaced.
    void setReplyDispatcher(CUL_Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

    // Console relay and system processes.
    // The relay, made on first use (its events go where the replies go);
    // the session listens to it.
    DPLX_DebuggeeStdio* debuggeeStdio();
    // The relay when one was made, else null.
    DPLX_DebuggeeStdio* stdioRelay() const { return stdio_; }
    // The processes that could be attached: read from the operating system
    // when empty or when refresh is set, else kept.
    List<DSL_Process_ID*>& processList(bool refresh);

    int storageUsageCheck = 0;
    // The source search path that the initialization delivered.
    EncodedString searchPath;

private:
    // The exception filters to the current process: 5 stop, 2 pass.
    void handExceptionFilters();

    Command_Processor* processor_ = nullptr;
    void (*releaseProcessor_)(Command_Processor*) = nullptr;
    int entryAutoSet_ = 0;
    int dateBreakpoint_ = 0;
    int creationFlag_;
    CUL_Message launchMessage_;
    int endCode_ = 0;
    USL_Launcher* launcher_ = nullptr;
    DPLX_Process* process_ = nullptr;
    bool processAttached_ = false;  // the current process was attached to
    List<unsigned> exceptionFilters_;
    int state_ = 1;
    int deferredEnd_ = 0;
    CUL_Dispatcher* dispatcher_ = nullptr;
    // Console relay and system processes.
    DPLX_DebuggeeStdio* stdio_ = nullptr;
    List<DSL_Process_ID*> systemProcesses_;
};

#endif
