// USL_Thread: the language services' view of one debuggee thread. It passes
// the thread's events and register changes on to its listeners, deletes
// itself when the thread goes, and steps the thread by source line.
#ifndef ENGINE_LANGUAGE_USL_THREAD_H
#define ENGINE_LANGUAGE_USL_THREAD_H

#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/notice_list.h"

class DSL_Absolute_Location;
class HSL_Register;
class LCC_Expanded_Source_Location;
class Special_Trap;
class USL_Function_Entry;
class USL_Module;
class USL_Process;
class USL_Thread;

// Hears a thread's events; listeners are told from the last to the first.
class USL_Thread_Listener {
public:
    virtual void thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason) {}
    virtual void special_trap_hit(const Special_Trap&, int) {}
    virtual void thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason) {}

protected:
    ~USL_Thread_Listener() = default;
};

// Hears a thread's register changes; told from the first to the last.
class USL_Register_Listener {
public:
    virtual void register_changed(USL_Thread& thread, const HSL_Register& reg) = 0;

protected:
    ~USL_Register_Listener() = default;
};

class USL_Thread : public DSL_Thread_Event_Handler, public DSL_Register_Change_Handler {
public:
    // Registers with the thread. Made by the process; the object deletes
    // itself at thread_removed.
    USL_Thread(USL_Process& process, DSL_Thread& thread);
    USL_Thread(const USL_Thread&) = delete;
    USL_Thread& operator=(const USL_Thread&) = delete;

    DSL_Thread& dsl_thread() const { return *thread_; }
    USL_Process& process() const { return *process_; }

    void add_listener(USL_Thread_Listener& listener) { listeners_.add(&listener); }
    // Removes the last registration; unknown listeners are ignored.
    void remove_listener(USL_Thread_Listener& listener) { listeners_.remove_last(&listener); }
    // The first one registers this thread for the thread's register changes,
    // taking out the last one unregisters it.
    void add_register_listener(USL_Register_Listener& listener);
    void remove_register_listener(USL_Register_Listener& listener);

    // The module that answered the last location lookup, or null.
    USL_Module* last_module() const { return lastModule_; }
    void set_last_module(USL_Module* module) { lastModule_ = module; }

    // Whether the location lies in the stack area of one of the thread's
    // current frames.
    bool stack_contains(const DSL_Absolute_Location& location) const { return thread_->find_frame(location) != 0; }

    // The debuggee model's thread events.
    void thread_removed(Thread_Remove_Reason reason) override;
    void special_trap_hit(const Special_Trap& trap, int value) override;
    void thread_stopped(Thread_Stop_Reason reason) override;
    // From either base.
    void register_changed(DSL_Thread& thread, const HSL_Register& reg) override;

    // Source lines and stepping by line.
    // The module that has the location's loaded module among its copies.
    USL_Module* module_at(const DSL_Absolute_Location& location);
    USL_Function_Entry* function_entry_at(const DSL_Absolute_Location& location);
    // The one source position at the location (new, the caller's), or null.
    LCC_Expanded_Source_Location* line_at_frame(const DSL_Absolute_Location& location);
    // Runs the thread until it leaves the line's code; 0 started, 1 not.
    int step_line(LCC_Expanded_Source_Location& position, int kind);
    // step_line of kind 2 when flag is non-zero, else of kind 1.
    int step_line_into(LCC_Expanded_Source_Location& position, int flag);
    // The thread's status codes (0 started).
    int step_current_line();
    int step_current_line_into(int flag);
    int step_into();
    int step_over();
    // Steps over the prolog of the function just entered; 1 when started.
    int step_to_entry_body(int deep);

private:
    ~USL_Thread() override;

    USL_Module* lastModule_;
    Notice_List<USL_Thread_Listener> listeners_;
    USL_Process* process_;
    Notice_List<USL_Register_Listener> registerListeners_;
    DSL_Thread* thread_;
};

#endif
