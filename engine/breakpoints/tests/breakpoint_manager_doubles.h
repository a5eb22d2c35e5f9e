// Test-only breakpoint collection until it exists: one per program, which
// records the calls it gets. Include in exactly one source file of a
// program (other_packet_doubles.h does).
#ifndef ENGINE_BREAKPOINTS_TESTS_BREAKPOINT_MANAGER_DOUBLES_H
#define ENGINE_BREAKPOINTS_TESTS_BREAKPOINT_MANAGER_DOUBLES_H

#include <string>
#include <vector>

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/session/dplx_process.h"

namespace breakpoint_doubles {
struct Call {
    std::string what;
    const void* object;
    int kind;
};
inline std::vector<Call>& calls() {
    static std::vector<Call> recorded;
    return recorded;
}
}  // namespace breakpoint_doubles

DPLX_Breakpoint_Manager& DPLX_Process::breakpointManager() {
    static DPLX_Breakpoint_Manager manager;
    return manager;
}
int DPLX_Breakpoint_Manager::modules_loaded(DPLX_Module* module) {
    breakpoint_doubles::calls().push_back({"modules_loaded", module, 0});
    return 0;
}
void DPLX_Breakpoint_Manager::module_loaded(DPLX_Module* module) {
    breakpoint_doubles::calls().push_back({"module_loaded", module, 0});
}
void DPLX_Breakpoint_Manager::remove_address_mode_breakpoints() {
    breakpoint_doubles::calls().push_back({"remove_address_mode_breakpoints", nullptr, 0});
}
void DPLX_Breakpoint_Manager::views_changed(DPLX_Part* part, int kind) {
    breakpoint_doubles::calls().push_back({"views_changed", part, kind});
}

#endif
