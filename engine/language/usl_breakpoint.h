// USL breakpoints: what the session's breakpoints ask a USL_Process for.
// Each owns one trap, load trap or watchpoint of the debuggee model and
// turns its events into the four notices of its listeners.
#ifndef ENGINE_LANGUAGE_USL_BREAKPOINT_H
#define ENGINE_LANGUAGE_USL_BREAKPOINT_H

#include "engine/debuggee/dsl_trap_event_handler.h"
#include "engine/debuggee/notice_list.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/condition.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Message;
class CUL_Relocatable_Location;
class DSL_Absolute_Location;
class DSL_Address_Space;
class DSL_Loaded_Module;
class DSL_Loaded_Section;
class DSL_Thread;
class LCC_Expression;
class Load_Trap;
class User_Trap;
class USL_Breakpoint;
class USL_Load_Breakpoint;
class USL_Location_Breakpoint;
class USL_Process;
class USL_Thread;
class USL_Watch_Breakpoint;

// Hears a breakpoint; listeners are told from the last to the first.
class USL_Breakpoint_Listener {
public:
    // Disabled, or its installation was lost.
    virtual void changed(USL_Breakpoint&) {}
    // A thread stopped at it.
    virtual void hit(USL_Breakpoint&) {}
    virtual void installed(USL_Breakpoint&) {}
    // It is being destroyed.
    virtual void deleted(USL_Breakpoint&) {}

protected:
    ~USL_Breakpoint_Listener() = default;
};

// Decides for a location breakpoint whether a hit counts.
class USL_Breakpoint_Hit_Handler {
public:
    // Non-zero when the owner no longer wants the trap.
    virtual int is_disowned() = 0;
    // Non-zero when this hit counts.
    virtual int is_hit(DSL_Thread& thread, USL_Location_Breakpoint& breakpoint) = 0;
    virtual ~USL_Breakpoint_Hit_Handler() = default;
};

class USL_Breakpoint {
public:
    USL_Breakpoint(const USL_Breakpoint&) = delete;
    USL_Breakpoint& operator=(const USL_Breakpoint&) = delete;

    virtual USL_Load_Breakpoint* as_load_breakpoint() { return nullptr; }
    virtual USL_Location_Breakpoint* as_location_breakpoint() { return nullptr; }
    virtual USL_Watch_Breakpoint* as_watch_breakpoint() { return nullptr; }
    // Answers 0.
    virtual int disable() = 0;
    // Not 0 when the breakpoint could not be installed.
    virtual int enable(CUL_Message& message) = 0;
    virtual int operator==(const USL_Breakpoint& other) const { return this == &other; }
    virtual ~USL_Breakpoint() = default;

    void add_listener(USL_Breakpoint_Listener& listener) { listeners_.add(&listener); }
    // Removes the first registration.
    void remove_listener(USL_Breakpoint_Listener& listener) { listeners_.remove_first(&listener); }
    USL_Process& process() const { return *process_; }
    // The only thread whose hits count, or null for every thread.
    DSL_Thread* thread_filter() const { return thread_; }
    int not_installed() const { return notInstalled_; }
    int suspended() const { return suspended_; }

protected:
    USL_Breakpoint(USL_Process& process, USL_Thread* thread);

    void tell_changed();
    void tell_hit();
    void tell_installed();
    void tell_deleted();

    Notice_List<USL_Breakpoint_Listener> listeners_;
    USL_Process* process_;
    DSL_Thread* thread_;
    int notInstalled_;
    int suspended_;
};

// A trap at a code location: a relocatable one follows its module as it is
// loaded and unloaded and is set only while the module is loaded once.
class USL_Location_Breakpoint : public USL_Breakpoint, public DSL_Trap_Event_Handler, public CUL_Condition {
public:
    // Relocatable: the location is copied.
    USL_Location_Breakpoint(USL_Process& process, const CUL_Relocatable_Location& location, const EncodedString& text,
                            USL_Thread* thread, LCC_Expression* condition, USL_Breakpoint_Hit_Handler* handler);
    // Absolute: the location is cloned.
    USL_Location_Breakpoint(USL_Process& process, const DSL_Absolute_Location& location, USL_Thread* thread,
                            LCC_Expression* condition, USL_Breakpoint_Hit_Handler* handler);
    // Tells the listeners deleted, then takes the trap out.
    ~USL_Location_Breakpoint() override;

    USL_Location_Breakpoint* as_location_breakpoint() override { return this; }
    int disable() override;
    int enable(CUL_Message& message) override;

    void trap_removed(Trap_User& trap) override;
    void trap_hit(Trap_User& trap, DSL_Thread& thread) override;
    int is_disowned();
    int is_hit(DSL_Thread& thread);

    // 1 when the trap is set (or already was), else 0.
    int install();
    void uninstall();
    // A new copy of a module: a waiting relocatable breakpoint of that module
    // installs itself.
    void module_loaded(DSL_Loaded_Module& copy);
    // The sections of a departing module copy.
    void module_removed(const List<DSL_Loaded_Section*>& sections);
    // A breakpoint restricted to the thread uninstalls itself.
    void thread_removed(DSL_Thread* thread);
    // 1 without condition; else the condition tested in the thread, after
    // its call-stack cache was discarded.
    int condition_true(DSL_Thread* thread);
    // Takes the expression over; the old one is deleted.
    void set_condition(LCC_Expression* condition);

    // Null while not installed.
    DSL_Absolute_Location* absolute_location() const { return absolute_; }
    // Null for an absolute breakpoint.
    const CUL_Relocatable_Location* relocatable_location() const { return relocatable_; }
    LCC_Expression* condition() const { return condition_; }
    const EncodedString& text() const { return text_; }
    USL_Breakpoint_Hit_Handler* hit_handler() const { return handler_; }
    User_Trap* trap() const { return trap_; }

    // The trap manager's questions.
    bool is_finished() const override;
    bool is_true(DSL_Thread& thread) override;

protected:
    // A handler the breakpoint deletes last.
    void own_hit_handler() { ownsHandler_ = true; }

private:
    DSL_Absolute_Location* absolute_;  // owned
    LCC_Expression* condition_;        // owned
    EncodedString text_;
    FileName moduleName_;                    // the relocatable location's module
    CUL_Relocatable_Location* relocatable_;  // owned
    User_Trap* trap_;
    USL_Breakpoint_Hit_Handler* handler_;
    bool ownsHandler_ = false;
};

// A location breakpoint whose first hit counts; then its trap is dropped.
class USL_Temporary_Breakpoint : public USL_Location_Breakpoint {
public:
    USL_Temporary_Breakpoint(USL_Process& process, const DSL_Absolute_Location& location, USL_Thread* thread);
    ~USL_Temporary_Breakpoint() override = default;

private:
    // Counts the hits; the first one disowns the trap.
    class Counter : public USL_Breakpoint_Hit_Handler {
    public:
        int is_disowned() override { return count_; }
        int is_hit(DSL_Thread&, USL_Location_Breakpoint&) override { return ++count_; }

    private:
        int count_ = 0;
    };
};

// A watchpoint on a storage range.
class USL_Watch_Breakpoint : public USL_Breakpoint, public Watchpoint_Handler, public CUL_Condition {
public:
    // The length kept is what the address space can watch there (-1: none).
    USL_Watch_Breakpoint(USL_Process& process, const DSL_Absolute_Location& location, unsigned int length, int kind,
                         USL_Thread* thread, CUL_Condition* condition);
    // Takes the watchpoint out, then tells the listeners deleted.
    ~USL_Watch_Breakpoint() override;

    USL_Watch_Breakpoint* as_watch_breakpoint() override { return this; }
    int disable() override;
    // The result code of setting the watchpoint (0 set).
    int enable(CUL_Message& message) override;
    void watchpoint_removed(Watchpoint& watchpoint) override;
    int is_disowned();
    int is_hit(DSL_Thread& thread);
    bool is_finished() const override;
    bool is_true(DSL_Thread& thread) override;

    int length() const { return length_; }
    int kind() const { return kind_; }
    Watchpoint* watchpoint() const { return watchpoint_; }
    // The watched storage's start.
    const DSL_Absolute_Location& location() const { return *location_; }

private:
    DSL_Absolute_Location* location_;  // owned
    CUL_Condition* condition_;
    Watchpoint* watchpoint_;
    DSL_Address_Space* space_;
    int length_;
    int kind_;
};

// A load trap: fires when a module of the file name is loaded.
class USL_Load_Breakpoint : public USL_Breakpoint, public DSL_Trap_Event_Handler, public CUL_Condition {
public:
    USL_Load_Breakpoint(USL_Process& process, const CUL_File_Name& module, USL_Thread* thread,
                        CUL_Condition* condition);
    // Tells the listeners deleted, then takes the load trap out.
    ~USL_Load_Breakpoint() override;

    USL_Load_Breakpoint* as_load_breakpoint() override { return this; }
    int disable() override;
    int enable(CUL_Message& message) override;
    void trap_removed(Trap_User& trap) override;
    void trap_hit(Trap_User& trap, DSL_Thread& thread) override;
    int is_disowned();
    int is_hit(DSL_Thread& thread);
    bool is_finished() const override;
    bool is_true(DSL_Thread& thread) override;

    int install();
    const CUL_File_Name& module_name() const { return module_; }
    Load_Trap* load_trap() const { return trap_; }

private:
    FileName module_;
    Load_Trap* trap_;
    CUL_Condition* condition_;
};

#endif
