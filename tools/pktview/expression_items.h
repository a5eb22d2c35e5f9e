// Monitored-expression change items (type 4): the linked value tree of the
// layout below level 309 (Rdr_ECPMonitorExpr, read by Rdr_EStdExprTree) and
// the flat node list from level 309 on (Rdr_ECPMonitorExpr2).
#ifndef TOOLS_PKTVIEW_EXPRESSION_ITEMS_H
#define TOOLS_PKTVIEW_EXPRESSION_ITEMS_H

#include <memory>
#include <ostream>
#include <vector>

#include "foundation/encoded_string.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/dplx_rdr_string.h"

// "MonTypeProgram" .. "MonTypeExprAddress" for 0 to 6; null for any other.
const char* monitorTypeName(int type);

// The value item of a tree node; the base also stands for node types that
// carry nothing.
class Rdr_EStdGenericNode {
public:
    explicit Rdr_EStdGenericNode(unsigned short type) : nodeType(type) {}
    virtual ~Rdr_EStdGenericNode();
    // Throws a pointer to this item when the live one differs.
    virtual void check(const Rdr_EStdGenericNode& other) const;
    virtual void print(std::ostream& out) const;

    // The node type at the current read index, then the item behind it.
    static std::unique_ptr<Rdr_EStdGenericNode> readTreeItem(DPLX_Command_StringRO& packet);

    unsigned short nodeType;

protected:
    // Equal node types, and one that names a value class.
    bool sameType(const Rdr_EStdGenericNode& other) const;
};

// Representation index, then a count and that many representation numbers.
struct Rdr_EStdRepresentations {
    short index = 0;
    short count = 0;
    std::vector<short> list;

    explicit Rdr_EStdRepresentations(DPLX_Command_StringRO& packet);
    bool operator==(const Rdr_EStdRepresentations& other) const;
    void print(std::ostream& out) const;
};

class Rdr_EStdScalarItem : public Rdr_EStdGenericNode {
public:
    explicit Rdr_EStdScalarItem(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdGenericNode& other) const override;
    void print(std::ostream& out) const override;

    short attributes = 0;
    EncodedString name, type, value;
    Rdr_EStdRepresentations reps;
};

class Rdr_EStdStructItem : public Rdr_EStdGenericNode {
public:
    explicit Rdr_EStdStructItem(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdGenericNode& other) const override;
    void print(std::ostream& out) const override;

    int itemCount = 0;
    EncodedString name, type;
};

class Rdr_EStdArrayItem : public Rdr_EStdGenericNode {
public:
    explicit Rdr_EStdArrayItem(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdGenericNode& other) const override;
    void print(std::ostream& out) const override;

    short attributes = 0;
    int itemsCount = 0;
    int baseIndex = 0;
    int unnamed[2] = {0, 0};
    EncodedString name, type, itemType;
    Rdr_EStdRepresentations reps;
};

class Rdr_EStdPointerItem : public Rdr_EStdGenericNode {
public:
    explicit Rdr_EStdPointerItem(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdGenericNode& other) const override;
    void print(std::ostream& out) const override;

    short attributes = 0;
    short unnamed = 0;
    EncodedString name, type, referencedType, value;
    Rdr_EStdRepresentations reps;
};

class Rdr_EStdClassItem : public Rdr_EStdGenericNode {
public:
    explicit Rdr_EStdClassItem(DPLX_Command_StringRO& packet);
    void check(const Rdr_EStdGenericNode& other) const override;
    void print(std::ostream& out) const override;

    unsigned char attributes = 0;
    short classId = 0;
    int itemCount = 0;
    EncodedString name, type;
};

// One node of a value tree; the tree that read it owns it, its links
// point into the same tree.
struct Rdr_EStdTreeNode {
    unsigned offset = 0;  // where the node lies in its packet
    int nodeId = 0;
    short level = 0;
    short index = 0;
    short numChildren = 0;
    unsigned char languageId = 0;
    unsigned char repType = 0;
    int parentId = 0;
    int lastChildId = 0;
    int prevSiblingId = 0;
    int workSlot = 0;
    const Rdr_EStdTreeNode* firstChild = nullptr;
    const Rdr_EStdTreeNode* nextSibling = nullptr;
    std::unique_ptr<Rdr_EStdGenericNode> value;

    // This node alone, not its links.
    void print(std::ostream& out) const;
};

// A value tree read from its root's offset. Reading, printing and checking
// walk the tree without recursion; a node reached twice, or deeper than
// kMaxChildDepth, ends the reading as a bad buffer.
class Rdr_EStdExprTree {
public:
    // The engine numbers a node's level in a 16-bit word, so no tree that
    // it writes goes deeper.
    static constexpr unsigned kMaxChildDepth = 0xFFFF;

    // Reads at rootOffset; the read index is restored.
    Rdr_EStdExprTree(DPLX_Command_StringRO& packet, unsigned rootOffset);

    const Rdr_EStdTreeNode& root() const { return *nodes_.front(); }
    size_t size() const { return nodes_.size(); }
    // Each node, then its next sibling's subtree, then its first child's.
    void print(std::ostream& out) const;
    // Throws a ByteString of "Mismatch on Monitor Node ID " lines, one per
    // node from the root down to the one that differs.
    void check(const Rdr_EStdExprTree& live) const;

private:
    std::vector<std::unique_ptr<Rdr_EStdTreeNode>> nodes_;  // root first
};

// An item of the layout below level 309.
class Rdr_ECPMonitorExpr : public RdrChangeData {
public:
    static constexpr unsigned kType = 4;

    explicit Rdr_ECPMonitorExpr(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a ByteString "Mismatch on Monitor ID " id, with what the tree
    // check said on the lines below.
    void check(const Rdr_ECPMonitorExpr& live) const;

    unsigned short id = 0;
    std::unique_ptr<Rdr_EStdExprTree> tree;  // null: no tree
    std::unique_ptr<Rdr_EStdView> context;   // null: no context
    EncodedString exprStmtNum;
    EncodedString exprString;
    int du = 0;
    short parentNode = 0;
    unsigned short flags = 0;
    short stackEntry = 0;
    short monitorType = 0;
    int entryId = 0;
    EncodedString moduleName, partName, fileName;
};

// A node of the level-309 layout.
struct Rdr_EStdExprNode {
    struct Rdr_EStdAction {
        unsigned char flags = 0;  // bit 0: disabled
        short labelIndex = 0;
        short actionId = 0;
    };
    struct Rdr_EStdProperty {
        short labelIndex = 0;
        EncodedString value;
    };

    // Reads the fixed part at the read index and leaves the index behind
    // it; the lists at their own offsets.
    explicit Rdr_EStdExprNode(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const;
    // The lowest non-zero offset of the node's texts and lists; none: ~0u.
    unsigned lowestPayload() const { return lowestPayload_; }

    int nodeId = 0;
    unsigned char flags = 0;
    int parentNode = 0, nodeIndex = 0, numChildren = 0, baseIndex = 0;
    EncodedString nodeName, nodeValue, nodeType;
    int valueLength = 0;
    unsigned char langId = 0, repType = 0;
    short repCount = 0, currentRep = 0, actionCount = 0, propertyCount = 0;
    std::vector<short> reps;
    std::vector<Rdr_EStdAction> actions;
    std::vector<Rdr_EStdProperty> properties;

private:
    unsigned lowestPayload_ = ~0u;
};

// An item of the layout from level 309 on.
class Rdr_ECPMonitorExpr2 : public RdrChangeData {
public:
    static constexpr unsigned kType = 4;
    static constexpr unsigned kLevel = 309;

    explicit Rdr_ECPMonitorExpr2(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a pointer to this item, to its view, or what a table throws.
    void check(const Rdr_ECPMonitorExpr2& live) const;

    int id = 0;
    unsigned short flags = 0;
    short monitorType = 0;
    EncodedString exprString;
    int nodeLists = 0;
    std::vector<std::unique_ptr<Rdr_EStdExprNode>> nodes;
    EncodedString stmtNum;
    std::unique_ptr<Rdr_EStdView> view;  // null: no context
    int du = 0;
    short stackEntryNum = 0;
    int entryId = 0;
    EncodedString moduleName, partName, fileName;
    short actionLabelCount = 0, propertyLabelCount = 0;
    std::vector<EncodedString> actionLabels, propertyLabels;
    int engineData = 0;
};

#endif
