/*
 * Computes one value from a text when constructed and keeps it until destruction. The constructor
 * builds an expression handle and evaluate() takes it through validation and then evaluation, in
 * that order because evaluation refuses a handle with no validation result. Failures inside
 * evaluate() travel as InvalidOp and end as a null value_, so compile() hands back an object even
 * for text that does not compile.
 */
#include "evaluator/interface/update_expression_handle.h"

#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/validation_entry.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"

namespace {

const char* const kEvaluate = "StackItem* UpdateTreeNode::evaluate(InternalRepresentation*)";

EXPR_INT_REP* engineHandle(InternalRepresentation* h) { return reinterpret_cast<EXPR_INT_REP*>(h); }

const char* textOf(const InternalRepresentation& h) {
    const unsigned char* p = h._expression;
    return p != nullptr ? reinterpret_cast<const char*>(p) : "";
}

}  // namespace

UpdateExpressionHandle::UpdateExpressionHandle(const unsigned char* text, CONTEXT_INFO* context) {
    EXPR_INT_REP* made = nullptr;
    // A failed build leaves handle_ and value_ null, which the destructor accepts.
    if (DbgBuildExprIntRep(const_cast<unsigned char*>(text), context, 2, 0, &made) != 0 || made == nullptr) return;
    handle_ = reinterpret_cast<InternalRepresentation*>(made);
    try {
        handle_->initializeAndMakeCurrent(context);
        value_ = evaluate(handle_, context);
    } catch (const InvalidOp&) {
        value_ = nullptr;
    }
}

UpdateExpressionHandle::~UpdateExpressionHandle() {
    if (value_ != nullptr) DbgFreeEvalResultInfo(reinterpret_cast<EVAL_RESULT_INFO*>(value_));
    if (handle_ == nullptr) return;
    // The validation result goes before the handle, because its pointer is read from the handle.
    if (handle_->_validationResult != nullptr)
        DbgFreeTypeResultInfo(reinterpret_cast<TYPE_RESULT_INFO*>(handle_->_validationResult));
    DbgFreeExprIntRep(engineHandle(handle_));
}

StackItem* UpdateExpressionHandle::evaluate(InternalRepresentation* handle, CONTEXT_INFO* context) {
    handle->makeCurrent(context);
    TYPE_RESULT_INFO* type = nullptr;
    // 2 is the success code of validation. The type is not released here, since evaluation below
    // still reads the handle's validation result.
    if (DbgValidateExpr(engineHandle(handle), context, &type) != 2) {
        SVC::fTrace(kEvaluate, __LINE__, "Validation of \"%s\" failed", textOf(*handle));
        throw InvalidOp(InvalidOp::RTRC_Other, kEvaluate, __LINE__);
    }
    EVAL_RESULT_INFO* value = nullptr;
    UBYTE1* source = nullptr;
    if (DbgEvaluateExpr(engineHandle(handle), context, &value, &source) != 32) {
        // A failure can still hand out an object: code 36 comes with a StackItemNull. When value
        // is null the free does nothing.
        DbgFreeEvalResultInfo(value);
        SVC::fTrace(kEvaluate, __LINE__, "Evaluation of \"%s\" failed", textOf(*handle));
        throw InvalidOp(InvalidOp::RTRC_Other, kEvaluate, __LINE__);
    }
    SVC::fTrace(kEvaluate, __LINE__, "Evaluation of \"%s\" succeeded", textOf(*handle));
    return reinterpret_cast<StackItem*>(value);
}

std::unique_ptr<UpdateExpression> UpdateExpressionHandle::compile(const unsigned char* text, CONTEXT_INFO* context) {
    return std::unique_ptr<UpdateExpression>(new UpdateExpressionHandle(text, context));
}
