// Opening result-tree nodes: members of structures, data members and bases
// of classes, elements of arrays and pointers, a pointer with its target;
// and the actions the engine may offer for a node.
#include <cstdio>
#include <cstring>

#include "evaluator/results/debug_type.h"
#include "evaluator/results/root_tree_node.h"
#include "evaluator/results/update_tree_node.h"
#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/scope_item.h"

namespace {

// The signature under which the failure traces of QueryArrayElementInfo are reported; it is shared
// so that they agree.
const char* const kElement = "unsigned short TreeNode::QueryArrayElementInfo(unsigned long long, UpdateTreeNode*&) const";

// The unknown element count of a pointer or an array without a bound.
constexpr unsigned kUnknownCount = 999999;

// The result points into the ByteString, so the string must be a named object that lives at least
// as long as the pointer is used.
const char* text(const ByteString& b) { return reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)); }

// The node's name, or the expression's text for an unnamed node.
ByteString shownName(const TreeNode& node) {
    // A name counts as missing when its first character is the terminator. A name of one blank, as
    // the first child of an opened pointer has, is therefore shown as it is.
    if (node.memberName()[0] != '\0') return ByteString(node.memberName(), static_cast<unsigned>(std::strlen(node.memberName())));
    const TreeNode* root = &node;
    while (root->parent() != nullptr) root = root->parent();
    // The topmost node may not be a root node, for example in a detached subtree. The cast below
    // is valid only for a root, so such a node gets an empty name.
    if (root->isRootNode() == 0) return ByteString();
    return static_cast<const RootTreeNode*>(root)->expressionText();
}

// The n-th child (from 1) that is (or is not) a base-class node; null when none.
TreeNode* nthChild(const TreeNode& node, unsigned long long n, int bases) {
    // Positions start at 1. Without this test the decrement below would wrap 0 round to the
    // largest value.
    if (n == 0) return nullptr;
    for (TreeNode* c = node.firstChild(); c != nullptr; c = c->nextSibling()) {
        // A negative value of bases accepts any child, 0 only members and 1 only base classes.
        // Skipped children do not use up n: with a base followed by x and y, the second member is
        // y.
        if (bases >= 0 && (c->has(TreeNode::isBaseClassNode) ? 1 : 0) != bases) continue;
        if (--n == 0) return c;
    }
    return nullptr;
}

// The declared type, or the one it refers to (marking the node); null for
// a reference to the empty type.
const TypeItem* arrayType(TreeNode& node, TypeItem& referenced) {
    const TypeItem& t = node.type();
    // The flags are worked out on request, so this call has to come before flags() is read.
    t.setTypeFlags();
    if (!t.flags().isReference) return &t;
    // From here on typeOfDataItem() answers with the referenced type for this node.
    node.setFlag(TreeNode::isReferenceNode, true);
    // The result may point at the caller's variable, which must therefore stay alive as long as
    // the returned pointer is in use.
    referenced = t.referent();
    return referenced.index().isEmpty() ? nullptr : &referenced;
}

}  // namespace

// Answers 18 with a count or 19. A pointer opens into two children, its value and its target; a
// structure opens into one child for each usable entry of its type and name lists. Although const,
// it builds these children in the node, which owns them.
unsigned short TreeNode::QueryStructInfo(unsigned int& count) const {
    setInternalRepresentation();
    TreeNode& self = const_cast<TreeNode&>(*this);
    const TypeItem* t = typeOfDataItem();
    t->setTypeFlags();
    if (t->flags().isPointer) {
        // Children made for another view, such as array elements, do not fit this one. The mode
        // set below also makes a later call delete the pair and build it again, so child pointers
        // obtained before that call are no longer valid. The loop ends because a child's
        // destructor unlinks it.
        if (childMode_ != kNoChildren)
            while (firstChild_ != nullptr) delete firstChild_;
        self.childMode_ = kPointerAsStructure;
        if (firstChild_ == nullptr) {
            if (*t == TypeItem(183u)) return 19;
            // Looked up before any child is made, so a failure leaves the node without half of the
            // pair.
            const TypeItem* target = CreatedReferenceTypeItem::findReferenceType(t->dereference());
            if (target == nullptr) return 19;
            UpdateTreeNode* value = new UpdateTreeNode(TypeItem(183u), " ", 0);
            // This mode keeps loadFromParent from taking the child for an element and following
            // the address. The child then sees the pointer's own bytes at offset 0.
            value->childMode_ = kPointerView;
            value->setFlag(hideTypeName, true);
            self.addChild(value);
            const ByteString n = shownName(*this);
            // For a pointer p this gives *(p). The brackets keep a longer expression such as p + 1
            // together under the star.
            const ByteString name("*(", 2, text(n), n.length(), ")", 1);
            // When the type found is a reference, loading takes the pointer bytes at offset 0 of
            // the parent as the address of the target and reads the target from there.
            UpdateTreeNode* object = new UpdateTreeNode(*target, text(name), 0);
            object->childMode_ = kPointerView;
            self.addChild(object);
        }
        count = 2;
        self.loadChildren();
        return 18;
    }
    const TYPE_ENTRY* entry = t->typeEntry();
    if (entry == nullptr || entry->NodeType != TE_STRUCTURE) return 19;
    // An opened structure is only counted again, so child pointers given out earlier stay valid.
    if (firstChild_ != nullptr) {
        count = 0;
        for (const TreeNode* c = firstChild_; c != nullptr; c = c->nextSibling_) ++count;
        return 18;
    }
    // Types and names come in two parallel lists. Both kinds are checked because the kind tells
    // which member of first may be read.
    const TYPE_ENTRY* types = TypeItem::rawEntry(entry->structure.typeList);
    const TYPE_ENTRY* names = TypeItem::rawEntry(entry->structure.nameList);
    if (types == nullptr || types->NodeType != TE_LIST || types->list.kind != TNlist::kTypeList || names == nullptr ||
        names->NodeType != TE_LIST || names->list.kind != TNlist::kNameList)
        return 19;
    unsigned made = 0;
    const TN_TYPELIST* ti = types->list.first.types;
    const TN_NAMELIST* ni = names->list.first.names;
    // The lists advance together and the shorter one ends the walk, so a type is not paired with
    // another member's name. The limit of 0x100000 children bounds a damaged list.
    for (; ti != nullptr && ni != nullptr && made < 0x100000u; ti = ti->next, ni = ni->next) {
        const TypeItem member(ti->type);
        if (member.index().isEmpty()) continue;
        self.addChild(new UpdateTreeNode(member, ni->name, ni->offset.low));
        ++made;
    }
    // A structure whose entries all have empty types counts as one that cannot be opened, and
    // count is left as it was.
    if (made == 0) return 19;
    count = made;
    // Loading waits until the children are linked, because it works from the parent's buffer and
    // location.
    self.loadChildren();
    return 18;
}

// Finds children that exist already, so QueryStructInfo has to have opened the node. On 25 neither
// child nor name is set.
unsigned short TreeNode::QueryStructElementInfo(unsigned long long n, UpdateTreeNode*& child,
                                                unsigned char*& name) const {
    setInternalRepresentation();
    TreeNode* c = nthChild(*this, n, -1);
    if (c == nullptr) return 25;
    child = static_cast<UpdateTreeNode*>(c);
    // The name is lent from the child and ends with it; the caller must not free it.
    name = const_cast<unsigned char*>(static_cast<const unsigned char*>(c->name_));
    return 24;
}

// Reports how many elements there are but makes no nodes for them; that is left to
// QueryArrayElementInfo, one element at a time.
unsigned short TreeNode::QueryArrayInfo(unsigned int& count, int& second) const {
    setInternalRepresentation();
    second = 0;
    TreeNode& self = const_cast<TreeNode&>(*this);
    TypeItem referenced;
    const TypeItem* t = arrayType(self, referenced);
    if (t == nullptr) return 21;
    t->setTypeFlags();
    if (!t->flags().isArray && !t->flags().isPointer) return 21;
    const TypeItem element = t->dereference();
    // An element size of 0 is refused here because the count below divides by it.
    if (element.index().isEmpty() || element.typeSize() == 0) return 21;
    if (t->flags().isArray) {
        const unsigned bytes = t->typeSize();
        // An array of 40 bytes with 4-byte elements has 10. A total size of 0 means that no bound
        // is known.
        count = bytes != 0 ? bytes / element.typeSize() : kUnknownCount;
    } else {
        // A pointer says nothing about how many elements follow it. Its present children are
        // dropped, which includes elements handed out earlier, so this query comes before the
        // element queries.
        count = kUnknownCount;
        while (firstChild_ != nullptr) delete firstChild_;
        self.childMode_ = kPointerAsArray;
    }
    return 20;
}

// Makes a new child for element n, counted from 1, and appends it to the node. Asking twice for
// the same n gives two nodes. Both arrays and pointers work, because in either case the node's
// buffer holds the address of the first element.
unsigned short TreeNode::QueryArrayElementInfo(unsigned long long n, UpdateTreeNode*& child) const {
    setInternalRepresentation();
    TreeNode& self = const_cast<TreeNode&>(*this);
    TypeItem referenced;
    const TypeItem* t = arrayType(self, referenced);
    const ByteString id = debugNodeIdentifier();
    if (t == nullptr) {
        SVC::fTrace(kElement, __LINE__, "Dereference to invalid type");
        return 27;
    }
    t->setTypeFlags();
    if (!t->flags().isArray && !t->flags().isPointer) {
        SVC::fTrace(kElement, __LINE__, "Type is neither array nor pointer.  Type = %s, Node = %s", t->format(),
                    text(id));
        return 27;
    }
    const TypeItem element = t->dereference();
    if (element.index().isEmpty()) {
        SVC::fTrace(kElement, __LINE__, "Element type is invalid for array %s, Node = %s", t->format(), text(id));
        return 27;
    }
    const unsigned size = element.typeSize();
    if (size == 0) {
        SVC::fTrace(kElement, __LINE__, "Atom size for array %s is zero, Node = %s", t->format(), text(id));
        return 27;
    }
    char index[32];
    // The shown index starts at 0 although n starts at 1, so the third element of a is named
    // (a)[2]. The 32 characters are enough for the longest int with its brackets.
    std::snprintf(index, sizeof index, ")[%d]", static_cast<int>(n - 1));
    const ByteString shown = shownName(*this);
    const ByteString name("(", 1, text(shown), shown.length(), index, static_cast<unsigned>(std::strlen(index)));
    // The offset is the index times the element size: the third element of four bytes is at 8.
    // loadFromParent adds it to the address held by the parent.
    UpdateTreeNode* made =
        new UpdateTreeNode(element, text(name), static_cast<unsigned>(static_cast<std::uint32_t>(n - 1) * size));
    self.addChild(made);
    self.loadChildren();
    // Set only after loading. If loading throws, the caller's pointer is unchanged, while the new
    // node already belongs to the tree.
    child = made;
    return 26;
}

// Answers 22 with the counts of data members and direct base classes, or 23 when the type is
// neither a class nor a reference to one. The context and the type index are set in both cases.
unsigned short TreeNode::QueryClassInfo(const StackItem& result, unsigned int& dataMembers, unsigned int& baseClasses,
                                        void*& scopeContext, _TYPE_INDEX& typeIndex) const {
    setInternalRepresentation();
    TreeNode& self = const_cast<TreeNode&>(*this);
    // A result without a scope gives a null context, which is passed on as it is.
    CONTEXT_INFO* context = result.scope() != nullptr ? result.scope()->context() : nullptr;
    scopeContext = context;
    typeIndex = typeOfDataItem()->index();
    dataMembers = 0;
    baseClasses = 0;
    // An opened class is counted from its children and not built again, so a changed class filter
    // affects only nodes that are still closed.
    if (firstChild_ != nullptr) {
        for (const TreeNode* c = firstChild_; c != nullptr; c = c->nextSibling_)
            ++(c->has(isBaseClassNode) ? baseClasses : dataMembers);
        return 22;
    }
    const TYPE_ENTRY* entry = typeOfDataItem()->typeEntry();
    if (entry != nullptr && entry->NodeType == TE_REFERENCE) {
        const TypeItem target(entry->reference.type);
        const TYPE_ENTRY* up = target.typeEntry();
        if (up == nullptr || up->NodeType != TE_CLASS) return 23;
        // Flag and referenced type belong together: with the flag alone, typeOfDataItem() would
        // return an empty type. A type stored earlier is kept.
        self.setFlag(isReferenceNode, true);
        if (referencedType_.index().isEmpty()) self.referencedType_ = target;
        entry = up;
    }
    if (entry == nullptr || entry->NodeType != TE_CLASS) return 23;
    const TYPE_ENTRY* items = TypeItem::rawEntry(entry->classType.itemList);
    if (items == nullptr || items->NodeType != TE_LIST || items->list.kind != TNlist::kTypeList) return 23;
    const std::uint32_t filter = DebugType::instance().classFilter();
    unsigned guard = 0;
    // The guard also advances for skipped items, so even a circular list of them comes to an end.
    for (const TN_TYPELIST* i = items->list.first.types; i != nullptr && guard < 0x100000u; i = i->next, ++guard) {
        const TypeItem itemType(i->type);
        const TYPE_ENTRY* item = itemType.typeEntry();
        if (item == nullptr) continue;
        if (item->NodeType == TE_BASECLASS) {
            if ((filter & DebugType::noBaseClasses) != 0) continue;
            const TypeItem base(item->baseclass.type);
            const TYPE_ENTRY* b = base.typeEntry();
            if (b == nullptr || b->NodeType != TE_CLASS) continue;
            // Two types are needed: the base itself for its data, and the item's entry, from which
            // the load works out where the base lies in the object. No offset is known yet.
            self.addChild(new UpdateTreeNode(base, itemType, ""));
            ++baseClasses;
        } else if (item->NodeType == TE_CLASSMEMBER) {
            const unsigned f = item->classmember.flags;
            // Pointers that serve the object's layout are neither shown nor counted.
            if ((f & (TNclassmember::kVtablePointer | TNclassmember::kVbasePointer | TNclassmember::kSelfPointer)) != 0)
                continue;
            const TypeItem memberType(item->classmember.type);
            // This filter hides only members that are class objects themselves; a pointer or
            // reference to a class has another entry kind and stays.
            if ((filter & DebugType::noClassMembers) != 0) {
                const TYPE_ENTRY* m = memberType.typeEntry();
                if (m != nullptr && m->NodeType == TE_CLASS) continue;
            }
            const char* name = item->classmember.name;
            if ((f & TNclassmember::kStatic) != 0) {
                const char* staticName = item->classmember.staticName;
                if (staticName == nullptr) continue;
                const SYMBOL_ENTRY* symbol = nullptr;
                // A failed search means the same as a symbol not found. That one static member is
                // left out and the rest of the class can still be opened.
                try {
                    symbol = SVC::ExprSearchForSymbolEntry(fileScopeContext(),
                                                           reinterpret_cast<const UBYTE1*>(staticName), 1, 0x210);
                } catch (const InvalidOp&) {
                    symbol = nullptr;
                }
                if (symbol == nullptr) continue;
                UpdateTreeNode* member = new UpdateTreeNode(memberType, name, 0);
                // A static member lies outside the object, so its offset is 0 and its address
                // comes from the symbol. It must be set before loadChildren, which starts from it.
                member->setStaticAddress(DebuggeeAddress(*symbol, context));
                self.addChild(member);
            } else {
                self.addChild(new UpdateTreeNode(memberType, name, item->classmember.offset.low));
            }
            ++dataMembers;
        }
    }
    // A class without items to show still answers 22, with both counts 0.
    self.loadChildren();
    return 22;
}

unsigned short TreeNode::QueryClassDataMemInfo(unsigned int n, UpdateTreeNode*& child, unsigned char*& name) const {
    setInternalRepresentation();
    // The position counts data members only. If the children are a base, x and y, then 1 finds x.
    TreeNode* c = nthChild(*this, n, 0);
    if (c == nullptr) return 29;
    child = static_cast<UpdateTreeNode*>(c);
    name = const_cast<unsigned char*>(static_cast<const unsigned char*>(c->name_));
    return 28;
}

// The position counts base classes only, in the order of the class's list. The name is empty
// because base nodes are made without one, and attributes is 0 on success as well as on failure.
unsigned short TreeNode::QueryClassBaseClassInfo(unsigned int n, UpdateTreeNode*& child, unsigned char*& name,
                                                 unsigned int& attributes) const {
    setInternalRepresentation();
    attributes = 0;
    TreeNode* c = nthChild(*this, n, 1);
    if (c == nullptr) return 31;
    child = static_cast<UpdateTreeNode*>(c);
    name = const_cast<unsigned char*>(static_cast<const unsigned char*>(c->name_));
    return 30;
}

unsigned short TreeNode::QueryActions(unsigned short& count, unsigned short*& actions) const {
    // One array serves all nodes, and the next call may overwrite it. The caller has to use the
    // entry at once, must not free it, and may read only as many entries as count says.
    static unsigned short list[1];
    count = 0;
    actions = list;
    type_.setTypeFlags();
    // Goes by the declared type. A typed pointer gets action 1 and is not asked for show_self;
    // other types get action 2 if their class offers it.
    if (type_.flags().isPointer && !type_.flags().isGenericPointer) {
        list[0] = 1;
        count = 1;
    } else if (hasShowSelfAction(type_)) {
        list[0] = 2;
        count = 1;
    }
    return 75;
}

// Gives 1 only for a class with a member function show_self that takes no arguments and is neither
// static nor inline. The entry's flags settle the kind, and the demangled name is parsed for the
// argument list.
int TreeNode::hasShowSelfAction(const TypeItem& type) const {
    if (SVC::Expr2HasShowSelfAction() == 0) return 0;
    type.setTypeFlags();
    // A reference is followed to its class, but a pointer is not.
    const TypeItem target = type.flags().isReference ? type.referent() : type;
    const TYPE_ENTRY* entry = target.typeEntry();
    if (entry == nullptr || entry->NodeType != TE_CLASS) return 0;
    ScopeItem* scope = ScopeItem::getClassScope(target, nullptr);
    if (scope == nullptr) return 0;
    const TypeItem member = scope->findClassMember("show_self", ScopeItem::FindMemberFunction);
    const TYPE_ENTRY* m = member.index().isEmpty() ? nullptr : member.typeEntry();
    if (m == nullptr || m->NodeType != TE_MEMBERFUNCTION) return 0;
    if ((m->memberfunction.flags & (TNmemberfunction::kStatic | TNmemberfunction::kInline)) != 0) return 0;
    const char* s = m->memberfunction.demangledName;
    if (s == nullptr) return 0;
    const char* p = std::strstr(s, "show_self");
    if (p == nullptr) return 0;
    // Steps over the nine letters of show_self. What follows, apart from blanks, must be the
    // argument list, so a longer name such as show_self2() fails at the bracket test.
    p += 9;
    while (*p == ' ') ++p;
    if (*p++ != '(') return 0;
    while (*p == ' ') ++p;
    if (*p == ')') return 1;
    // An empty list may also be written as void, so show_self( void ) is accepted. After the word
    // only blanks and the closing bracket may follow, which rules out void*.
    if (std::strncmp(p, "void", 4) != 0) return 0;
    p += 4;
    while (*p == ' ') ++p;
    return *p == ')' ? 1 : 0;
}
