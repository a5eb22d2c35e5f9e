// The validation, test and evaluation entry points (slots 5, 6, 7, 18 and
// 19): compile a handle's text in a context and hand out its result type,
// run the code and answer whether the value is zero or hand out the value;
// HandleEvaluate, the common start of test and evaluation.
#ifndef EVALUATOR_INTERFACE_VALIDATION_ENTRY_H
#define EVALUATOR_INTERFACE_VALIDATION_ENTRY_H

#include "evaluator/services/svc.h"

struct EXPR_INT_REP;
struct TYPE_RESULT_INFO;
struct EVAL_RESULT_INFO;
class InternalRepresentation;
class TypeItem;

UBYTE2 DbgValidateExpr(EXPR_INT_REP* handle, CONTEXT_INFO* context, TYPE_RESULT_INFO** place);
void DbgFreeTypeResultInfo(TYPE_RESULT_INFO* item);
UBYTE2 DbgTestExpr(EXPR_INT_REP* handle, CONTEXT_INFO* context);
UBYTE2 DbgEvaluateExpr(EXPR_INT_REP* handle, CONTEXT_INFO* context, EVAL_RESULT_INFO** place, UBYTE1** text);
void DbgFreeEvalResultInfo(EVAL_RESULT_INFO* item);

// Makes the handle current with the context, empties its stack and runs its
// compiled code; RTRC_Other before initialisation, RTRC_ParserError for a
// handle without a successful validation.
const TypeItem* HandleEvaluate(InternalRepresentation& handle, CONTEXT_INFO* context);

#endif
