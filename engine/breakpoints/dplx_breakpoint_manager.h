// DPLX_Breakpoint_Manager: the breakpoint collection of one debuggee
// process: its front-end breakpoints, and what module loads and unloads and
// a part's new views mean for them.
#ifndef ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_MANAGER_H
#define ENGINE_BREAKPOINTS_DPLX_BREAKPOINT_MANAGER_H

class DPLX_Module;
class DPLX_Part;

class DPLX_Breakpoint_Manager {
public:
    // A module was loaded: offered to every breakpoint (returns 0), then
    // the per-module breakpoints of the address mode.
    int modules_loaded(DPLX_Module* module);
    void module_loaded(DPLX_Module* module);
    // A module was removed.
    void remove_address_mode_breakpoints();
    // The part gained views: kind 1 its source list, 2 its disassembly,
    // 3 its mixed views.
    void views_changed(DPLX_Part* part, int kind);
};

#endif
