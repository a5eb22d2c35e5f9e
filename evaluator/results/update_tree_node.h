// UpdateTreeNode: a result-tree node whose value the user can change: the
// new text is evaluated as a C++ expression in the node's context and the
// value is written big-endian at the node's location in one write.
#ifndef EVALUATOR_RESULTS_UPDATE_TREE_NODE_H
#define EVALUATOR_RESULTS_UPDATE_TREE_NODE_H

#include <memory>

#include "evaluator/results/format_tree_node.h"

// An update's text compiled and evaluated in a context. The interface layer
// makes it with its own expression handle; destroying it frees the value
// and then the handle.
class UpdateExpression {
public:
    virtual ~UpdateExpression() = default;
    // The value, owned here; null when the text did not compile or evaluate.
    virtual StackItem* value() = 0;
};

// Makes the expression of a text (C++ in context); installed by the layer
// that owns the expression handles.
using UpdateCompiler = std::unique_ptr<UpdateExpression> (*)(const unsigned char* text, CONTEXT_INFO* context);

class UpdateTreeNode : public FormatTreeNode {
public:
    UpdateTreeNode(const TypeItem& type, const char* name, unsigned int offset) : FormatTreeNode(type, name, offset) {}
    UpdateTreeNode(const TypeItem& type, const TypeItem& baseEntryType, const char* name)
        : FormatTreeNode(type, baseEntryType, name) {}

    // 46 written; 47 the text gave no usable value; 48 the conversion or the
    // write failed; 49 the type cannot be written; 66 the node cannot change.
    unsigned short update(CONTEXT_INFO* context, int rep, unsigned char* text, StackItem& result);

    unsigned short updatePrimitive(StackItem& value, unsigned int number);
    unsigned short updatePointer(StackItem& value);
    unsigned short updateComplex(StackItem& value);
    unsigned short updateBitstring(StackItem& value);
    unsigned short updateFloatingPointHex(void* context, unsigned char* text, StackItem& result);
    // 46, or 48 when the write fails.
    unsigned short updateDebuggee(const void* bytes, unsigned int count);
    unsigned short updateDebuggee(const void* bytes, unsigned int count, const DebuggeeLocation& location);

    static void setCompiler(UpdateCompiler compiler) { compiler_ = compiler; }
    static UpdateCompiler compiler() { return compiler_; }

private:
    static UpdateCompiler compiler_;
};

#endif
