// The module's one exported symbol, main: fills the slots of the evaluator
// function table whose entries are built. Slot 40 stays empty.
#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/validation_entry.h"

namespace {

template <class F>
EvaluatorEntry entryOf(F* f) {
    return reinterpret_cast<EvaluatorEntry>(f);
}

}  // namespace

int evaluatorMain(DBG2_EVALUATOR_FUNCTIONS* table) {
    EvaluatorEntry* t = table->entry;
    t[0] = entryOf(DbgVersion);
    t[1] = entryOf(DbgInitialize);
    t[2] = entryOf(DbgBuildExprIntRep);
    t[3] = entryOf(DbgResetExprIntRep);
    t[4] = entryOf(DbgFreeExprIntRep);
    t[5] = entryOf(DbgValidateExpr);
    t[6] = entryOf(DbgFreeTypeResultInfo);
    t[7] = entryOf(DbgTestExpr);
    t[18] = entryOf(DbgEvaluateExpr);
    t[19] = entryOf(DbgFreeEvalResultInfo);
    t[33] = entryOf(DbgTerminateRunTime);
    t[36] = entryOf(DbgDemangleName);
    t[37] = entryOf(DbgRemangleName);
    t[38] = entryOf(DbgExtendedErrorInfo);
    return 0;
}
