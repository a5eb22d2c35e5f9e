// OperatingSystem: the engine's one operating-system object, common part.
// It lists the live debuggee processes, keeps the signal and special-trap
// tables and the environment given to started debuggees; the platform's
// class (made by instance()) attaches, starts and lists processes.
#ifndef ENGINE_DEBUGGEE_OPERATING_SYSTEM_H
#define ENGINE_DEBUGGEE_OPERATING_SYSTEM_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Api;
class CUL_Environment;
class DSL_Load_Event_Handler;
class DSL_Process_ID;
class Process;
class Special_Trap;
class Special_Trap_Table;
class StdioPipes;

class OperatingSystem {
public:
    // The platform's object, made on first use and never destroyed.
    static OperatingSystem& instance();

    // The allowed special-trap state sets: {2}, {2, 5, 3, 1, 0}, {2, 5, 3};
    // made once.
    static const List<int>& passOnlyStates();
    static const List<int>& allStates();
    static const List<int>& stopOrPassStates();

    // The processes that could be attached; new objects owned by the caller.
    virtual List<DSL_Process_ID*>& active_pids(List<DSL_Process_ID*>& out, CUL_Api* api) = 0;
    // The number as unsigned decimal text with nothing after it; any other
    // text is reported to the handler.
    virtual void attach(DSL_Load_Event_Handler& handler, const EncodedString& processId,
                        const EncodedString& text1, const EncodedString& text2, int flag, CUL_Api* api);
    virtual void attach(DSL_Load_Event_Handler& handler, int processId, const EncodedString& text1,
                        const EncodedString& text2, int flag, CUL_Api* api) = 0;
    // Made by make_environment on first use.
    virtual CUL_Environment* environment();
    virtual void load(DSL_Load_Event_Handler& handler, const CUL_File_Name& program,
                      const EncodedString& arguments, const void* unused, int flags,
                      const EncodedString& workingDirectory, const CUL_Environment* environment,
                      StdioPipes* pipes) = 0;
    // Every special trap, signal traps included, in table order.
    virtual List<Special_Trap*>& signals();
    // The base name without a numeric version extension.
    virtual CUL_File_Name program_name(const CUL_File_Name& file) = 0;
    // A special trap for a signal the table lacks; none here.
    virtual Special_Trap* make_signal_trap(int category, int value);
    virtual void reserved();
    virtual void make_environment() = 0;

    // Takes the process out of the list; nothing when absent.
    void remove_process(Process* process);
    void add_process(Process* process);
    List<Process*>& processes() { return processes_; }
    // The internal fault with status 999 when there is none.
    Special_Trap_Table& special_trap_table();
    const EncodedString& name() const { return name_; }

protected:
    OperatingSystem();
    // Removes every remaining process with reason 2; deletes the table and
    // the environment.
    ~OperatingSystem();
    OperatingSystem(const OperatingSystem&) = delete;
    OperatingSystem& operator=(const OperatingSystem&) = delete;

    EncodedString name_;
    List<Process*> processes_;
    List<Special_Trap*> signals_;
    Special_Trap_Table* specialTrapTable_;
    CUL_Environment* environment_;
};

#endif
