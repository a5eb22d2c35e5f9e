// Test-only expression manager until it exists: one per program, which
// records the calls it gets. Include in
// exactly one source file of a program (other_packet_doubles.h does).
#ifndef ENGINE_SESSION_TESTS_EXPRESSION_MANAGER_DOUBLES_H
#define ENGINE_SESSION_TESTS_EXPRESSION_MANAGER_DOUBLES_H

#include <string>
#include <vector>

#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_process.h"

namespace expression_doubles {
struct Call {
    std::string what;
    const void* object;
};
inline std::vector<Call>& calls() {
    static std::vector<Call> recorded;
    return recorded;
}
}  // namespace expression_doubles

DPLX_Expression_Manager& DPLX_Process::expressionManager() {
    static DPLX_Expression_Manager manager;
    return manager;
}
void DPLX_Expression_Manager::moduleLoaded(DPLX_Module* module) {
    expression_doubles::calls().push_back({"moduleLoaded", module});
}
void DPLX_Expression_Manager::moduleRemoved(DPLX_Module* module) {
    expression_doubles::calls().push_back({"moduleRemoved", module});
}

#endif
