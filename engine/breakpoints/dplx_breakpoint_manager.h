// DPLX_Breakpoint_Manager: the breakpoint collection of one debuggee
// process: owns its front-end breakpoints, hands out their ids, reports
// their changes and follows module loads, threads, forks and the end.
#ifndef ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_MANAGER_H
#define ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_MANAGER_H

#include "foundation/id_list.h"
#include "foundation/list.h"

class DPLX_Breakpoint;
class DPLX_KickerBreakpoints;
class DPLX_Module;
class DPLX_Part;
class DPLX_Process;
class DPLX_Session;
class USL_Breakpoint;
class USL_Thread;

class DPLX_Breakpoint_Manager : public IdList {
public:
    // Ids below this one are the user interface's to name.
    static constexpr unsigned kReservedIds = 101;
    // Flags.
    static constexpr unsigned kDateWanted = 0x80000000u;
    static constexpr unsigned kProcessEnding = 0x40000000u;

    DPLX_Breakpoint_Manager(DPLX_Process& process, DPLX_Session& session);
    DPLX_Breakpoint_Manager(const DPLX_Breakpoint_Manager&) = delete;
    DPLX_Breakpoint_Manager& operator=(const DPLX_Breakpoint_Manager&) = delete;
    // Removes every breakpoint.
    ~DPLX_Breakpoint_Manager();

    // Searches run from the newest breakpoint.
    DPLX_Breakpoint* find(unsigned id) const;
    DPLX_Breakpoint* find_owner(const USL_Breakpoint* breakpoint) const;
    // Appends a breakpoint, or replaces the one with its id in place
    // (destroying the old one; the new one is reported changed); reports it.
    void add(DPLX_Breakpoint* breakpoint);
    // Appends a breakpoint a request made and reports it.
    void append(DPLX_Breakpoint* breakpoint);
    // Queues the breakpoint for the next reply, unless the engine made it or
    // the process is ending.
    void report(DPLX_Breakpoint* breakpoint);
    // Reports every breakpoint marked changed since the last stop.
    void reportChanged();
    // Deletes the breakpoint: reported deleted once, destroyed.
    void remove(DPLX_Breakpoint* breakpoint);
    void remove_by_installation(int installationType);
    // Releases its id, takes it out and destroys it.
    void unlink(DPLX_Breakpoint* breakpoint);
    // A breakpoint being destroyed without installations leaves the list
    // (reported when it was there); the id stays used.
    void take_out(DPLX_Breakpoint* breakpoint);
    // A breakpoint stopped the debuggee: the pending execution hears of it.
    void breakpoint_hit(DPLX_Breakpoint* breakpoint);

    int modules_loaded(DPLX_Module* module);
    void module_loaded(DPLX_Module* module);
    int thread_created(USL_Thread& thread);
    // The part gained views: kind 1 its source list, 2 its disassembly,
    // 3 its mixed views.
    void views_changed(DPLX_Part* part, int kind);
    // A forked child's collection: clones of the parent's request
    // breakpoints with their ids.
    void inherit(DPLX_Breakpoint_Manager& parent);
    // Nothing is reported from now on; every breakpoint is removed.
    void process_ending();

    // The entry auto-set mode.
    void start_address_mode();
    void prepare_run_to_main() { start_address_mode(); }
    // An engine breakpoint, neither kept nor reported, at the program's
    // start location (main after its prolog, else the entry point); null
    // when there is none. The caller removes it.
    USL_Breakpoint* install_run_to_breakpoint();
    void end_address_mode();
    void stop_address_mode();
    void remove_address_mode_breakpoints();
    // With the mode on: an engine-made entry breakpoint at every function
    // of the module's parts that have debug information.
    void address_mode_for_module(DPLX_Module* module);
    // The date breakpoint.
    void install_special_breakpoint();
    void remove_special_breakpoint();
    // Made once, while wanted, at the date routine's entry.
    void create_special_breakpoint();

    const List<DPLX_Breakpoint*>& breakpoints() const { return breakpoints_; }
    DPLX_Breakpoint* dateBreakpoint() const { return dateBreakpoint_; }
    DPLX_KickerBreakpoints& kickerBreakpoints() const { return *kickerBreakpoints_; }
    DPLX_Process& process() const { return *process_; }
    DPLX_Session& session() const { return *session_; }
    unsigned flags() const { return flags_; }
    int addressMode() const { return addressMode_; }

private:
    // The list position of the breakpoint, newest first; count() when absent.
    unsigned indexOf(const DPLX_Breakpoint* breakpoint) const;

    List<DPLX_Breakpoint*> breakpoints_{100};
    DPLX_Breakpoint* dateBreakpoint_ = nullptr;
    DPLX_KickerBreakpoints* kickerBreakpoints_;  // one reference held
    DPLX_Process* process_;
    DPLX_Session* session_;
    unsigned flags_ = kDateWanted;
    int addressMode_;
};

#endif
