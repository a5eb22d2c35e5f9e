// USL_Process: the language services' view of one debuggee process. It
// wraps the debuggee model's process, keeps a USL_Thread per thread and a
// USL_Module per loaded module, and relays the process's events to its own
// handlers; while a launcher holds it, its stops are swallowed.
#ifndef ENGINE_LANGUAGE_USL_PROCESS_H
#define ENGINE_LANGUAGE_USL_PROCESS_H

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/notice_list.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Message;
class CUL_Relocatable_Location;
class CUL_Relocatable_Range;
class DSL_Absolute_Location;
class DSL_Address_Range;
class DSL_Address_Space;
class DSL_Loaded_Module;
class EncodedString;
class CUL_Condition;
class LCC_Expression;
class USL_Breakpoint;
class USL_Breakpoint_Hit_Handler;
class USL_Launcher;
class USL_Location_Breakpoint;
class USL_Module;
class USL_Process;
class USL_Thread;

// Hears a USL_Process's events; every operation does nothing unless
// overridden. Handlers are told from the last registered to the first.
class USL_Process_Handler {
public:
    // A module copy was loaded; also replayed at registration.
    virtual void module_loaded(USL_Module&, DSL_Loaded_Module&) {}
    // A module copy is being unloaded; it is still intact.
    virtual void module_removed(USL_Module&, const DSL_Loaded_Module&) {}
    virtual void process_completed() {}
    // A followed child; its USL_Process is new.
    virtual void child_created(USL_Process&) {}
    // The last notice: the USL_Process deletes itself right after it.
    virtual void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) {}
    // Every thread stopped and no launcher holds the process.
    virtual void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) {}
    // A thread became visible; also replayed at registration.
    virtual void thread_created(USL_Thread&) {}

protected:
    ~USL_Process_Handler() = default;
};

class USL_Heap_Check_Listener {
public:
    virtual void heap_check_failed(USL_Process& process, const CUL_Message& message) = 0;
    virtual void heap_error(USL_Process& process, const DSL_Absolute_Location* location, const Unsigned_Bits& value,
                            const EncodedString& text) = 0;
    virtual void heap_check_done(USL_Process& process) = 0;

protected:
    ~USL_Heap_Check_Listener() = default;
};

class USL_Process_Notice_Listener {
public:
    virtual void process_notice(USL_Process& process, int code, int value) = 0;

protected:
    ~USL_Process_Notice_Listener() = default;
};

class USL_Process : public DSL_Process_Event_Handler,
                    public DSL_Process_Notice_Handler,
                    public DSL_Heap_Check_Event_Handler {
public:
    // Registers with the process, which replays its threads and modules.
    // With a launcher every special trap is put out of the way (state 2)
    // until release_from_launcher. The object deletes itself at
    // process_removed.
    USL_Process(DSL_Process& process, USL_Launcher* launcher);
    USL_Process(const USL_Process&) = delete;
    USL_Process& operator=(const USL_Process&) = delete;

    // Appends the handler and tells it the threads (last to first), then
    // every module's loaded copies (modules and copies last to first).
    void add_handler(USL_Process_Handler& handler);
    // Removes the last registration; unknown handlers are ignored.
    void remove_handler(USL_Process_Handler& handler);
    void add_heap_check_listener(USL_Heap_Check_Listener& listener);
    void remove_heap_check_listener(USL_Heap_Check_Listener& listener);
    void add_notice_listener(USL_Process_Notice_Listener& listener);
    void remove_notice_listener(USL_Process_Notice_Listener& listener);

    // The module that lists the copy, else a new one when the copy's reader
    // module has an executable-module reader; else null.
    USL_Module* module_for(DSL_Loaded_Module& copy);
    // The module whose reader module has that name (last made wins), or null.
    USL_Module* find_module_named(const CUL_File_Name& name);
    // One new location per loaded copy of the location's module, in load
    // order; the caller owns them.
    void absolute_locations(const CUL_Relocatable_Location& location, List<DSL_Absolute_Location*>& out);
    // One new range per location of absolute_locations; the caller owns them.
    void absolute_ranges(const CUL_Relocatable_Range& range, List<DSL_Address_Range*>& out);
    // Called by the thread's destructor.
    void remove_thread(const USL_Thread& thread);
    // Breakpoint factories: each keeps and answers the breakpoint it made,
    // or answers null and keeps nothing when it could not be installed.
    // A relocatable breakpoint (the location is copied).
    USL_Location_Breakpoint* add_location_breakpoint(const CUL_Relocatable_Location& location,
                                                     const EncodedString& text, USL_Breakpoint_Hit_Handler* handler);
    // The same for one thread, with a condition (taken over).
    USL_Location_Breakpoint* add_thread_location_breakpoint(const CUL_Relocatable_Location& location,
                                                            const EncodedString& text, USL_Thread* thread,
                                                            LCC_Expression* condition,
                                                            USL_Breakpoint_Hit_Handler* handler);
    // An absolute breakpoint (the location is cloned); on success the
    // caller's location becomes the installed one.
    USL_Location_Breakpoint* add_absolute_breakpoint(DSL_Absolute_Location& location,
                                                     USL_Breakpoint_Hit_Handler* handler);
    USL_Location_Breakpoint* add_thread_absolute_breakpoint(DSL_Absolute_Location& location, USL_Thread* thread,
                                                            LCC_Expression* condition,
                                                            USL_Breakpoint_Hit_Handler* handler);
    // Counts the thread's first hit only.
    USL_Location_Breakpoint* add_temporary_breakpoint(DSL_Absolute_Location& location, USL_Thread& thread);
    // result is the code of setting the watchpoint (4: the platform cannot
    // watch); not 0 keeps nothing.
    USL_Breakpoint* add_watch_breakpoint(int& result, CUL_Message& message, DSL_Absolute_Location& location,
                                         unsigned int length, USL_Thread* thread, CUL_Condition* condition);
    // Null for an empty file name.
    USL_Breakpoint* add_load_breakpoint(const CUL_File_Name& module, USL_Thread* thread, CUL_Condition* condition);
    // Deletes a breakpoint of this process; others are ignored.
    void remove_breakpoint(USL_Breakpoint* breakpoint);
    const List<USL_Breakpoint*>& breakpoints() const { return breakpoints_; }

    // Called by the launcher: the process is no longer held and its special
    // traps get their default states back (last to first).
    void release_from_launcher();

    DSL_Process& dsl_process() const { return *process_; }
    DSL_Address_Space& address_space() const { return *space_; }
    USL_Launcher* launcher() const { return launcher_; }
    USL_Module* main_module() const { return mainModule_; }
    const List<USL_Module*>& modules() const { return modules_; }
    const List<USL_Thread*>& threads() const { return threads_; }

    // The debuggee model's process events.
    void module_added(DSL_Loaded_Module& copy) override;
    void module_removed(const DSL_Loaded_Module& copy) override;
    void process_completed() override;
    void child_created(DSL_Process& child) override;
    void process_removed(Process_Remove_Reason reason) override;
    void process_stopped(const CUL_Message& message, Process_Stop_Reason reason) override;
    void thread_created(DSL_Thread& thread) override;
    // Notices and heap checks, passed on with this process.
    void process_notice(DSL_Process& process, int code, const int& value) override;
    void heap_check_failed(DSL_Process& process, const CUL_Message& message) override;
    void heap_error(DSL_Process& process, const DSL_Absolute_Location* location, const Unsigned_Bits& value,
                    const EncodedString& text) override;
    void heap_check_done(DSL_Process& process) override;

private:
    ~USL_Process() override;
    void setHeldTrapStates();
    USL_Location_Breakpoint* keepInstalled(USL_Location_Breakpoint* breakpoint);
    USL_Location_Breakpoint* keepAbsolute(USL_Location_Breakpoint* breakpoint, DSL_Absolute_Location& location);

    DSL_Address_Space* space_;
    USL_Launcher* launcher_;
    USL_Module* mainModule_;
    DSL_Process* process_;
    List<USL_Breakpoint*> breakpoints_;  // in creation order
    List<USL_Module*> modules_;  // owned
    List<USL_Thread*> threads_;
    Notice_List<USL_Process_Handler> handlers_;
    Notice_List<USL_Heap_Check_Listener> heapListeners_;
    Notice_List<USL_Process_Notice_Listener> noticeListeners_;
    int executableRemoved_;
};

#endif
