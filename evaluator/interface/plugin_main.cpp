// The module's one exported symbol, main: fills the slots of the evaluator
// function table whose entries are built. Slot 40 stays empty.
#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/result_entries.h"
#include "evaluator/interface/validation_entry.h"

namespace {

// The table holds one pointer type for entries of many signatures. Calling through that type is
// undefined in C++, so a caller has to cast a slot back to the entry's real signature first.
template <class F>
EvaluatorEntry entryOf(F* f) {
    return reinterpret_cast<EvaluatorEntry>(f);
}

}  // namespace

int evaluatorMain(DBG2_EVALUATOR_FUNCTIONS* table) {
    // Each index is part of the contract with the engine, so an entry may move in this list but
    // not to another slot. The highest index is 42, so the table needs room for at least 43
    // entries.
    EvaluatorEntry* t = table->entry;
    t[0] = entryOf(DbgVersion);
    t[1] = entryOf(DbgInitialize);
    t[2] = entryOf(DbgBuildExprIntRep);
    t[3] = entryOf(DbgResetExprIntRep);
    t[4] = entryOf(DbgFreeExprIntRep);
    t[8] = entryOf(DbgBuildRootNodeInfo);
    t[9] = entryOf(DbgFreeTreeNodeInfo);
    t[10] = entryOf(DbgQueryResultType);
    t[11] = entryOf(DbgQueryStructInfo);
    t[12] = entryOf(DbgQueryArrayInfo);
    t[13] = entryOf(DbgQueryClassInfo);
    t[14] = entryOf(Dbg2QueryStructElementInfo);
    t[15] = entryOf(Dbg2QueryArrayElementInfo);
    t[16] = entryOf(DbgQueryClassDataMemInfo);
    t[17] = entryOf(DbgQueryClassBaseClassInfo);
    t[20] = entryOf(DbgFormatTreeValue);
    t[21] = entryOf(DbgUpdateTreeValue);
    t[22] = entryOf(DbgStructElementFullName);
    t[23] = entryOf(DbgClassDataMemberFullName);
    t[24] = entryOf(DbgClassBaseClassFullName);
    t[25] = entryOf(DbgArrayElementFullName);
    t[26] = entryOf(DbgDerefPointerFullName);
    t[27] = entryOf(DbgBuildTypeFullName);
    t[28] = entryOf(DbgQueryTypes);
    t[29] = entryOf(DbgQueryTypeRepresentations);
    t[30] = entryOf(DbgSetDefaultRep);
    t[31] = entryOf(Dbg2CalcStackItemAddress);
    t[32] = entryOf(DbgMakeUnambiguousFullName);
    // Slot 10 answers through this same function and drops the data type it also yields.
    t[39] = entryOf(DbgQueryResultsRepsAndDataType);
    t[41] = entryOf(DbgQueryMemberFunctionAddr);
    t[42] = entryOf(DbgQueryActions);
    // The list is not in slot order: 5 to 7, 18, 19 and 33 to 38 are filled from here on.
    t[5] = entryOf(DbgValidateExpr);
    t[6] = entryOf(DbgFreeTypeResultInfo);
    t[7] = entryOf(DbgTestExpr);
    t[18] = entryOf(DbgEvaluateExpr);
    t[19] = entryOf(DbgFreeEvalResultInfo);
    t[33] = entryOf(DbgTerminateRunTime);
    t[34] = entryOf(DbgResultAddressPossible);
    t[35] = entryOf(Dbg2ResultAddress);
    t[36] = entryOf(DbgDemangleName);
    t[37] = entryOf(DbgRemangleName);
    t[38] = entryOf(DbgExtendedErrorInfo);
    return 0;
}
