// DSL_Process: one debuggee process as the language services see it, and
// the handler interfaces through which it reports process events, heap
// checks, notices and the outcome of a start or attach.
#ifndef ENGINE_DEBUGGEE_DSL_PROCESS_H
#define ENGINE_DEBUGGEE_DSL_PROCESS_H

#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class CUL_Condition;
class CUL_Message;
class DSL_Absolute_Location;
class DSL_Address_Range;
class DSL_Address_Space;
class DSL_Loaded_Module;
class DSL_Process;
class DSL_Process_ID;
class DSL_Thread;
class EncodedString;
class Load_Trap;
class Special_Trap;

// Every operation has an empty body: a handler overrides what it needs.
class DSL_Process_Event_Handler {
public:
    enum Process_Remove_Reason {
        kDetached = 0,
        kEnded = 1,
        kTerminated = 2,
    };
    enum Process_Stop_Reason {
        kAllThreadsStopped = 0,
        kSpecialStop = 2,  // never sent by the debuggee model
    };

    virtual void module_added(DSL_Loaded_Module&) {}
    // The module is still intact during the call.
    virtual void module_removed(const DSL_Loaded_Module&) {}
    virtual void process_completed() {}
    virtual void child_created(DSL_Process&) {}
    // Never called.
    virtual void unused_notice() {}
    // The last notice: the process deletes itself right after it.
    virtual void process_removed(Process_Remove_Reason) {}
    virtual void process_stopped(const CUL_Message&, Process_Stop_Reason) {}
    virtual void thread_created(DSL_Thread&) {}
    virtual ~DSL_Process_Event_Handler() = default;
};

class DSL_Heap_Check_Event_Handler {
public:
    virtual void heap_check_failed(DSL_Process& process, const CUL_Message& message) = 0;
    // The damaged block's location (may be null), the failure value and text.
    virtual void heap_error(DSL_Process& process, const DSL_Absolute_Location* location,
                            const Unsigned_Bits& value, const EncodedString& text) = 0;
    virtual void heap_check_done(DSL_Process& process) = 0;
    virtual ~DSL_Heap_Check_Event_Handler() = default;
};

class DSL_Process_Notice_Handler {
public:
    virtual void process_notice(DSL_Process& process, int code, const int& value) = 0;
    virtual ~DSL_Process_Notice_Handler() = default;
};

// Given to the operating system's load and attach; not deleted through it.
class DSL_Load_Event_Handler {
public:
    virtual void process_loaded(DSL_Process& process) = 0;
    virtual void load_failed(const CUL_Message& message) = 0;

protected:
    ~DSL_Load_Event_Handler() = default;
};

class DSL_Process {
public:
    virtual DSL_Address_Space& address_space() = 0;
    virtual void add_heap_check_handler(DSL_Heap_Check_Event_Handler& handler) = 0;
    // The new handler is told every thread, then every loaded module.
    virtual void add_process_event_handler(DSL_Process_Event_Handler& handler) = 0;
    virtual void add_process_notice_handler(DSL_Process_Notice_Handler& handler) = 0;
    // A trap that fires when a module of that file is loaded.
    virtual Load_Trap* add_load_trap(const CUL_File_Name& module, CUL_Condition* condition) = 0;
    // In the order of the operating system's special traps.
    virtual const List<int>& special_trap_defaults() = 0;
    virtual int pid() { return 0; }
    virtual void detach() = 0;
    virtual void go() = 0;
    virtual void heap_check() = 0;
    virtual int reserved1() = 0;
    virtual int command_running() = 0;
    virtual int any_thread(const DSL_Absolute_Location& location) = 0;
    virtual int reserved2() = 0;
    virtual DSL_Process_ID& process_id() = 0;
    virtual DSL_Process_ID& parent_process_id() = 0;
    // 4 or 8: the debuggee's address width in bytes.
    virtual unsigned int addr_size() = 0;
    virtual int reserved3() = 0;
    virtual void remove_process_event_handler(DSL_Process_Event_Handler& handler) = 0;
    virtual void remove_heap_check_handler(DSL_Heap_Check_Event_Handler& handler) = 0;
    virtual void remove_process_notice_handler(DSL_Process_Notice_Handler& handler) = 0;
    virtual void remove_load_trap(Load_Trap* trap) = 0;
    virtual int reserved4() = 0;
    // 1 when the state was accepted.
    virtual int set_special_trap_state(Special_Trap& trap, int state) = 0;
    virtual int special_trap_state(Special_Trap& trap) = 0;
    virtual int stop_for_command() = 0;
    virtual void terminate() = 0;
    // In creation order.
    virtual List<DSL_Thread*>& threads() = 0;
    // A further range a source-level step steps through, or null.
    virtual DSL_Address_Range* step_through_range(const Unsigned_Bits& address) = 0;
    virtual ~DSL_Process() = default;
};

#endif
