// The root of a result tree.
#include "evaluator/results/root_tree_node.h"

#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"

// Binds the root of a result tree to the StackItem of an expression and supplies the bytes that
// the formatters read. Loading uses the result's own buffer or, for a reference, follows the held
// address and copies the referenced object from the debuggee. Each FormatValue() call on the root
// loads again, so the text follows the result passed in.
RootTreeNode::RootTreeNode(const TypeItem& resultType, HandleState& handle)
    : UpdateTreeNode(resultType, nullptr, 0), handle_(&handle) {}

// A buffer allocated for a reference comes before the result's own. For the latter, bufferEnd_ is
// set here as a side effect.
unsigned char* RootTreeNode::evaluationBuffer() const {
    if (bufferStart_ != nullptr) return bufferStart_;
    if (resultItem_ == nullptr) return nullptr;
    unsigned char* data = static_cast<unsigned char*>(resultItem_->resultBuffer());
    bufferEnd_ = data != nullptr ? data + resultItem_->size() : nullptr;
    return data;
}

unsigned RootTreeNode::dataLength() const {
    return has(inEvaluatorMemory) && resultItem_ != nullptr ? resultItem_->stringLength() : 0u;
}

void RootTreeNode::loadResult(const StackItem& result) { loadExpressionResult(result); }

// This load runs outside the base method's try block, so its InvalidOp reaches the caller instead
// of becoming 41.
unsigned short RootTreeNode::FormatValue(int rep, StackItem& result, const char*& text) const {
    const_cast<RootTreeNode*>(this)->loadExpressionResult(result);
    return FormatTreeNode::FormatValue(rep, result, text);
}

void RootTreeNode::loadExpressionResult(const StackItem& result) {
    static const char* const where = "void RootTreeNode::loadExpressionResult(const StackItem&)";
    // Cleared first, so a throw below leaves the node marked as not loaded.
    setFlag(isLoaded, false);
    if (type_.index().isEmpty() || result.type().index().isEmpty())
        throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    // Only the address is kept, so the item must outlive later reads through this node.
    resultItem_ = &result;
    setFlag(inEvaluatorMemory, result.inDebuggerAddressSpace());
    setFlag(isRegisterVariable, result.fromRegisterVariable());
    setFlag(fromRegister, result.readFromRegister());
    char text[64];
    SVC::fTrace(where, __LINE__, "Location is %s", resultLocation_.format(text));
    type_.setTypeFlags();
    if (type_.flags().isReference) {
        const unsigned pointer = TypeItem::pointerSize();
        freeBuffer();
        const unsigned char* held = static_cast<const unsigned char*>(result.resultBuffer());
        if (held == nullptr || result.size() < pointer) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
        const DebuggeeAddress target(held, static_cast<int>(pointer));
        location_ = DebuggeeLocation(target);
        SVC::fTrace(where, __LINE__, "Address of reference = %s", target.format(text));
        const unsigned n = referencedType_.typeSize();
        allocateBuffer(n);
        if (n == 0 || location_.read(bufferStart_, n) != n)
            throw InvalidOp(InvalidOp::RTRC_ReadMemoryFailed, where, __LINE__);
    } else {
        // evaluationBuffer() prefers bufferStart_, so a copy left from an earlier load would hide
        // the new result.
        freeBuffer();
        location_ = result.location();
    }
    SVC::fTrace(where, __LINE__, "Address set to %s", location_.format(text));
    setFlag(isLoaded, true);
    loadChildren();
}
