/*
 * Counts initialisations: one that raises the count from zero goes on to install the expression
 * compiler and the engine's service functions, later ones just report 1, and terminations lower
 * the count.
 */
#include "evaluator/interface/evaluator_entry.h"

#include "evaluator/interface/entry_trace.h"
#include "evaluator/interface/update_expression_handle.h"

namespace {

unsigned initCount = 0;

}  // namespace

UBYTE4 DbgVersion() {
    EntryTrace trace("UBYTE4 DbgVersion()", "(%d)", 985);
    return 200;
}

BYTE4 DbgInitialize(DBG2_SERVICE_FUNCTIONS* services) {
    EntryTrace trace("BYTE4 DbgInitialize(DBG2_SERVICE_FUNCTIONS*)", "(%d)", 388);
    if (++initCount != 1) return 1;
    try {
        if (services == nullptr) return 0;
        // Result-tree updates compile their texts through expression handles.
        UpdateTreeNode::setCompiler(UpdateExpressionHandle::compile);
        return SVC::InitializeServiceFunctions(services) != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void DbgTerminateRunTime() {
    EntryTrace trace("void DbgTerminateRunTime()", "(%d)", 684);
    // An extra termination must not wrap the unsigned count below zero.
    if (initCount == 0) return;
    --initCount;
}

unsigned evaluatorInitCount() { return initCount; }
