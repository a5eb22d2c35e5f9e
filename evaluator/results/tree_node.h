// TreeNode: one node of an expression's result tree as the engine sees it
// (TREE_NODE_INFO): its type, name, place in the tree, where its data lies
// and how it loads that data from the debuggee or from its parent's data.
#ifndef EVALUATOR_RESULTS_TREE_NODE_H
#define EVALUATOR_RESULTS_TREE_NODE_H

#include <cstdint>

#include "engine/language/evaluator_plugin_types.h"
#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/type_item.h"
#include "foundation/byte_string.h"

class StackItem;
class UpdateTreeNode;

class TreeNode {
public:
    enum Flag : std::uint32_t {
        inEvaluatorMemory = 0x80000000u,
        isBaseClassNode = 0x40000000u,
        isStaticMember = 0x20000000u,
        isReferenceNode = 0x10000000u,
        isLoaded = 0x08000000u,
        isRegisterVariable = 0x04000000u,
        fromRegister = 0x02000000u,
        hideTypeName = 0x01000000u,
    };
    // How the children of a pointer node were made.
    enum ChildMode : std::uint32_t { kNoChildren = 0, kPointerAsStructure = 1, kPointerAsArray = 2, kPointerView = 3 };

    // A member, element or pointer-view node; a null name is empty.
    TreeNode(const TypeItem& type, const char* name, unsigned int offset);
    // A base-class node.
    TreeNode(const TypeItem& type, const TypeItem& baseEntryType, const char* name);
    // Deletes the children, then leaves the parent's list.
    virtual ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    virtual DebuggeeLocation debuggeeAddress() const;
    // The handle's state of the tree's root.
    virtual HandleState* internalRep() const;
    virtual int isRootNode() const;
    // Makes the root's handle current.
    virtual void setInternalRepresentation() const;
    virtual unsigned char* evaluationBuffer() const;
    virtual unsigned char* evaluationBufferEnd() const;
    virtual unsigned char* evaluationBufferStart() const;
    // The length of a string held by the evaluator; 0 but at the root.
    virtual unsigned dataLength() const;
    // Loads the tree from the root with the evaluation result, unless loaded.
    virtual void loadResult(const StackItem& result);

    // Appends child to the list; null is ignored.
    void addChild(TreeNode* child);
    TreeNode* parent() const { return parent_; }
    TreeNode* firstChild() const { return firstChild_; }
    TreeNode* nextSibling() const { return nextSibling_; }
    // The next node of a depth-first walk, or null.
    TreeNode* nextNode() const;

    const char* memberName() const { return reinterpret_cast<const char*>(static_cast<const unsigned char*>(name_)); }
    const TypeItem& type() const { return type_; }
    const TypeItem* typeOfDataItem() const;
    const char* shortTypeName() const;

    void loadFromParent();
    void loadChildren();
    // Unloads this node and its descendants; nothing is freed.
    void invalidate();
    // 56 with the result's address plus the offset, else 57.
    unsigned short calcStackItemAddress(CONTEXT_INFO* context, StackItem& result, EE_ADDR& address,
                                        _TYPE_INDEX& typeIndex) const;
    // Type name and name, for trace lines.
    ByteString debugNodeIdentifier() const;

    // 16, or 17 when the type cannot be shown (the data-type table's rows).
    unsigned short QueryResultType(const StackItem& result, UBYTE2& count, UBYTE2*& classes, UBYTE2*& reps,
                                   UBYTE2& defaultIndex, UBYTE1*& typeName, UBYTE2& dataType);
    unsigned short QueryResultType(const TypeItem& type, UBYTE2& count, UBYTE2*& classes, UBYTE2*& reps,
                                   UBYTE2& defaultIndex, UBYTE1*& typeName, int inDebuggerSpace,
                                   UBYTE2& dataType);

    // Opening the node (its children made on demand; child numbers count
    // from 1). Codes as the engine takes them.
    unsigned short QueryStructInfo(unsigned int& count) const;
    unsigned short QueryStructElementInfo(unsigned long long n, UpdateTreeNode*& child, unsigned char*& name) const;
    unsigned short QueryArrayInfo(unsigned int& count, int& second) const;
    unsigned short QueryArrayElementInfo(unsigned long long n, UpdateTreeNode*& child) const;
    unsigned short QueryClassInfo(const StackItem& result, unsigned int& dataMembers, unsigned int& baseClasses,
                                  void*& scopeContext, _TYPE_INDEX& typeIndex) const;
    unsigned short QueryClassDataMemInfo(unsigned int n, UpdateTreeNode*& child, unsigned char*& name) const;
    unsigned short QueryClassBaseClassInfo(unsigned int n, UpdateTreeNode*& child, unsigned char*& name,
                                           unsigned int& attributes) const;
    // 75; the list is shared by all nodes.
    unsigned short QueryActions(unsigned short& count, unsigned short*& actions) const;
    int hasShowSelfAction(const TypeItem& type) const;

    std::uint32_t flags() const { return flags_; }
    bool has(Flag f) const { return (flags_ & f) != 0; }
    void setFlag(Flag f, bool on) { flags_ = on ? (flags_ | f) : (flags_ & ~static_cast<std::uint32_t>(f)); }
    unsigned offset() const { return offset_; }
    std::uint32_t childMode() const { return childMode_; }
    void setChildMode(std::uint32_t mode) { childMode_ = mode; }
    const DebuggeeLocation& location() const { return location_; }
    // A static member: its data lies at address.
    void setStaticAddress(const DebuggeeAddress& address) {
        ownAddress_ = address;
        setFlag(isStaticMember, true);
    }

protected:
    // Frees the own copy of the data.
    void freeBuffer();
    // Makes an own copy of n bytes (zeroed); the old one is freed.
    unsigned char* allocateBuffer(unsigned n);
    // An own buffer of pointer size that holds the address (big-endian).
    void holdAddress(const DebuggeeAddress& address);
    // Whether n bytes from p lie before evaluationBufferEnd().
    bool fitsBuffer(const unsigned char* p, unsigned long long n) const;

    TypeItem type_;
    TypeItem referencedType_;
    TypeItem baseEntryType_;
    TreeNode* parent_ = nullptr;
    TreeNode* firstChild_ = nullptr;
    TreeNode* nextSibling_ = nullptr;
    ByteString name_;
    mutable ByteString typeName_;
    DebuggeeAddress ownAddress_;
    DebuggeeLocation location_;
    std::uint32_t offset_ = 0;
    std::uint32_t flags_ = 0;
    unsigned char* bufferStart_ = nullptr;
    mutable unsigned char* bufferEnd_ = nullptr;
    std::uint32_t childMode_ = kNoChildren;

private:
    // Reads typeSize() of the data type into an own buffer; false when short.
    bool readOwnData();
    void unlink();
};

#endif
