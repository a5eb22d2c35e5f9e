// UpdateExpressionHandle: the value of an update's text, compiled as C++ in
// the node's context through an expression handle of its own and evaluated
// through the validation and evaluation entries; the compiler the entries
// install for result-tree updates.
#ifndef EVALUATOR_INTERFACE_UPDATE_EXPRESSION_HANDLE_H
#define EVALUATOR_INTERFACE_UPDATE_EXPRESSION_HANDLE_H

#include <memory>

#include "evaluator/results/update_tree_node.h"

class InternalRepresentation;

class UpdateExpressionHandle : public UpdateExpression {
public:
    // Builds the handle and evaluates the text; value() is null when it
    // did not validate or evaluate.
    UpdateExpressionHandle(const unsigned char* text, CONTEXT_INFO* context);
    // The value, then the handle's validation result, then the handle.
    ~UpdateExpressionHandle() override;
    StackItem* value() override { return value_; }

    // The handle's value, owned by the caller; RTRC_Other when the text
    // does not validate or evaluate.
    static StackItem* evaluate(InternalRepresentation* handle, CONTEXT_INFO* context);
    // The UpdateCompiler of the entries.
    static std::unique_ptr<UpdateExpression> compile(const unsigned char* text, CONTEXT_INFO* context);

private:
    InternalRepresentation* handle_ = nullptr;
    StackItem* value_ = nullptr;
};

#endif
