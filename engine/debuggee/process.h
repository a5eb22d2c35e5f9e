// Process: the common part of a debuggee process. It delivers every process
// notice to its handlers in registration order, keeps the threads, the
// current command and the per-process states of the special traps, queues
// debug events that must wait, and takes the process out of the system in
// a fixed order when it ends. The platform's process runs and stops it.
#ifndef ENGINE_DEBUGGEE_PROCESS_H
#define ENGINE_DEBUGGEE_PROCESS_H

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/longjmp_routine.h"
#include "engine/debuggee/notice_list.h"

class Address_Space;
class CmdT_Execute_Function;
class CmdT_Heap_Check;
class CmdT_Step;
class Command;
class CUL_Event;
class HSL_Disassembler;
class Heap_Checker;
class Thread;
class Load_Trap_Table;
class Memory_Monitor_Table;
class Module_Load_Info;
class Special_Trap;
class Special_Trap_Table;
class Trap_Manager;

class Process : public DSL_Process {
public:
    // States of a process.
    enum State { kLive = 0, kCompleted = 1, kRemovalPending = 2 };

    // The address space is made (and deleted) by the platform's process;
    // its tables are taken here. The operating system must have its table
    // of special traps.
    Process(const EncodedString& pidText, const EncodedString& parentPidText, Address_Space& space, int pid,
            const FileName& program, int specialTrapsDeferred);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DSL_Address_Space& address_space() override;
    void add_heap_check_handler(DSL_Heap_Check_Event_Handler& handler) override;
    void add_process_event_handler(DSL_Process_Event_Handler& handler) override;
    void add_process_notice_handler(DSL_Process_Notice_Handler& handler) override;
    Load_Trap* add_load_trap(const CUL_File_Name& module, CUL_Condition* condition) override;
    const List<int>& special_trap_defaults() override;
    int pid() override { return pid_; }
    void heap_check() override;
    int reserved1() override { return 0; }
    int command_running() override { return current_ != nullptr; }
    int any_thread(const DSL_Absolute_Location& location) override;
    int reserved2() override { return 0; }
    DSL_Process_ID& process_id() override { return *ownId_; }
    DSL_Process_ID& parent_process_id() override;
    unsigned int addr_size() override;
    int reserved3() override { return 0; }
    void remove_process_event_handler(DSL_Process_Event_Handler& handler) override;
    void remove_heap_check_handler(DSL_Heap_Check_Event_Handler& handler) override;
    void remove_process_notice_handler(DSL_Process_Notice_Handler& handler) override;
    void remove_load_trap(Load_Trap* trap) override;
    int reserved4() override { return 2; }
    int set_special_trap_state(Special_Trap& trap, int state) override;
    int special_trap_state(Special_Trap& trap) override;
    int stop_for_command() override;
    List<DSL_Thread*>& threads() override { return threads_; }
    DSL_Address_Range* step_through_range(const Unsigned_Bits&) override { return nullptr; }
    // Leaves the operating system's list; deletes the descriptions and the
    // queued debug events. The threads and the address space are not
    // deleted here.
    ~Process() override;

    // Turns one deferred module record into entries of the list; the record
    // is handed over.
    virtual void take_deferred_module(List<DSL_Loaded_Module*>& out, Module_Load_Info* info) = 0;
    // A thread reports that every thread has stopped.
    virtual void all_threads_stopped(DSL_Thread* thread, const CUL_Message& message);
    virtual void remove_thread(DSL_Thread* thread);
    virtual int reserved5() { return 0; }
    virtual int reserved6() { return 0; }
    virtual void stopped_hook() {}
    virtual int reserved7() { return 0; }
    virtual void reserved8() {}
    // Posts the first deferred debug event again; 0 when there is none.
    virtual int requeueDebugEvent();
    // Takes the event over until it is requeued.
    virtual void deferDebugEvent(CUL_Event* event);
    virtual void deferModule(Module_Load_Info* info);
    virtual void take_deferred_modules(List<DSL_Loaded_Module*>& out);
    // The first deferred debug event, handed over; or null.
    virtual CUL_Event* take_deferred_event();
    virtual unsigned int deferred_event_count() { return deferredEvents_.count(); }
    virtual void system_stop() = 0;
    // Whether a hit of the special trap is told and stops whatever the
    // process's state for it says.
    virtual bool passes_through(const Special_Trap&) { return false; }
    // The processor plug-in's disassembler.
    virtual HSL_Disassembler& disassembler();
    // The runner of the debuggee's heap check; none here.
    virtual Heap_Checker* heap_checker() { return nullptr; }

    void add_thread(DSL_Thread* thread);
    void thread_created(DSL_Thread& thread);
    void module_added(DSL_Loaded_Module& module);
    void module_removed(DSL_Loaded_Module& module);
    void child_created(DSL_Process& child);
    void installDeferredSpecialTraps();
    void heap_check_failed(const CUL_Message& message);
    void heap_error(const DSL_Absolute_Location* location, const Unsigned_Bits& value, const EncodedString& text);
    void heap_check_done();
    void process_notice(int code, int value);
    // The internal fault with status 999 when there is none.
    Command& current_command();
    // Makes the step command current, for the thread that runs it (may be
    // null: the command's traps then trigger for any thread).
    Command& run_step(DSL_Thread* commandThread);
    // Makes the function-call command current for the calling thread and
    // the call's return address.
    Command& run_execute_function(Thread& thread, const Unsigned_Bits& returnAddress);
    Command& run_heap_check();
    int noCurrentCommand() const { return current_ == nullptr; }
    void end_command() { current_ = nullptr; }
    // Hand-offs to the longjmp routine.
    void arm_longjmp_routine(DSL_Thread& thread, int strict);
    void disarm_longjmp_routine();
    Trap_Manager& trap_manager() { return trapManager_; }
    LongjmpRoutine& longjmp_routine() { return longjmp_; }
    Load_Trap_Table& load_trap_table() { return loadTraps_; }
    // The debuggee has ended.
    void process_completed();
    // Takes the process out of the system and deletes it.
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason reason);

    int state() const { return state_; }
    DSL_Thread* stopping_thread() const { return stoppingThread_; }
    bool special_traps_deferred() const { return specialTrapsDeferred_ != 0; }

protected:
    Address_Space& space() { return space_; }

private:
    void install_in_every_module(Special_Trap& trap);

    int pid_;
    Address_Space& space_;
    unsigned int addrSize_ = 0;
    Notice_List<DSL_Heap_Check_Event_Handler> heapHandlers_;
    Notice_List<DSL_Process_Event_Handler> eventHandlers_;
    List<CUL_Event*> deferredEvents_;
    List<Module_Load_Info*> deferredModules_;
    Load_Trap_Table& loadTraps_;
    Memory_Monitor_Table& monitors_;
    Trap_Manager& trapManager_;
    List<int> specialStates_;
    DSL_Process_ID* parentId_ = nullptr;
    DSL_Process_ID* ownId_;
    Special_Trap_Table& table_;
    Notice_List<DSL_Process_Notice_Handler> noticeHandlers_;
    DSL_Thread* stoppingThread_ = nullptr;
    List<DSL_Thread*> threads_;
    Command* current_ = nullptr;
    CmdT_Execute_Function* execute_;
    CmdT_Heap_Check* heapCheck_;
    CmdT_Step* step_;
    int state_ = kLive;
    int specialTrapsDeferred_;
    LongjmpRoutine longjmp_{*this};
};

#endif
