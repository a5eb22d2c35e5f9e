// RootTreeNode: the root of a result tree, the expression's result itself;
// it loads from the evaluation result and makes its handle current.
#ifndef EVALUATOR_RESULTS_ROOT_TREE_NODE_H
#define EVALUATOR_RESULTS_ROOT_TREE_NODE_H

#include "evaluator/results/update_tree_node.h"

class RootTreeNode : public UpdateTreeNode {
public:
    // handle: the state of the handle that owns the root.
    RootTreeNode(const TypeItem& resultType, HandleState& handle);

    HandleState* internalRep() const override { return handle_; }
    int isRootNode() const override { return 1; }
    void setInternalRepresentation() const override { HandleState::makeCurrent(handle_); }
    unsigned char* evaluationBuffer() const override;
    unsigned dataLength() const override;
    void loadResult(const StackItem& result) override;
    // Loads the result first, every time.
    unsigned short FormatValue(int rep, StackItem& result, const char*& text) const override;

    // Takes the evaluation result, then loads the children.
    void loadExpressionResult(const StackItem& result);
    const StackItem* resultItem() const { return resultItem_; }
    // The expression's text: the name of an unnamed root in its children's names.
    void setExpressionText(const ByteString& text) { expression_ = text; }
    const ByteString& expressionText() const { return expression_; }

private:
    HandleState* handle_;
    const StackItem* resultItem_ = nullptr;
    DebuggeeLocation resultLocation_;
    ByteString expression_;
};

#endif
