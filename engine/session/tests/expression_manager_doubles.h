// Test-only expression manager until it exists: one per program, which
// records the calls it gets (in the breakpoint doubles' record). Include in
// exactly one source file of a program (other_packet_doubles.h does).
#ifndef ENGINE_SESSION_TESTS_EXPRESSION_MANAGER_DOUBLES_H
#define ENGINE_SESSION_TESTS_EXPRESSION_MANAGER_DOUBLES_H

#include "engine/breakpoints/tests/breakpoint_manager_doubles.h"
#include "engine/session/dplx_expression_manager.h"

DPLX_Expression_Manager& DPLX_Process::expressionManager() {
    static DPLX_Expression_Manager manager;
    return manager;
}
void DPLX_Expression_Manager::moduleLoaded(DPLX_Module* module) {
    breakpoint_doubles::calls().push_back({"moduleLoaded", module, 0});
}
void DPLX_Expression_Manager::moduleRemoved(DPLX_Module* module) {
    breakpoint_doubles::calls().push_back({"moduleRemoved", module, 0});
}

#endif
