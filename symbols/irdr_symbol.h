// The node classes of a symbol tree: the base node with its sibling and
// parent links, nodes with children (read on first use through the unit's
// object module reader), function nodes with their chain and frame base,
// and one class per kind that adds the kind's SYMBOL_ENTRY as its last
// member. Nodes are made in the module's pool and never deleted one by one.
#ifndef SYMBOLS_IRDR_SYMBOL_H
#define SYMBOLS_IRDR_SYMBOL_H

#include "symbols/rdr_symbol.h"

class IRDR_Object_Module_Reader;

// The null type index, {null, 0}.
extern const _TYPE_INDEX _nullIndex;

class IRDR_SymbolEntry : public RDR_Symbol {
public:
    explicit IRDR_SymbolEntry(unsigned int offset);

    RDR_Symbol* first_child() const override;
    RDR_Symbol* get_next_symbol() const override;
    RDR_Symbol* next_sibling() const override;
    RDR_Symbol* parent() const override;
    RDR_Symbol* next_function_symbol() const override;
    const SYMBOL_ENTRY* symbol_entry() const override = 0;
    const _TYPE_INDEX& symbolTypeEntry(const char* name, const RDR_Executable_Module_Reader* reader) const override;
    void add_sibling(IRDR_SymbolEntry& s) override;
    // A node without children takes none: the assertion is traced.
    void add_child(IRDR_SymbolEntry& s) override;
    void setName(const RDR_Object_Module_Reader& owner, const char* name) override;
    void setName(const RDR_Executable_Module_Reader& owner, const char* name) override;
    void setName(const RDR_Object_Module_Reader& owner, const ByteString& name) override;
    void setName(const RDR_Executable_Module_Reader& owner, const ByteString& name) override;
    unsigned int nodeType() const override;
    int canHaveChildren() const override;
    const _TYPE_INDEX& type_index(const RDR_Executable_Module_Reader* reader) const override;

    // The key by which the unit's reader finds the symbol's debug data.
    unsigned int offset() const { return offset_; }
    // The entry's kind.
    unsigned int type() const;
    IRDR_SymbolEntry* nextSibling() const { return next_; }
    IRDR_SymbolEntry* parentNode() const { return parent_; }

protected:
    ~IRDR_SymbolEntry() = default;
    // The entry this node's own name goes into.
    virtual SYMBOL_ENTRY& ownEntry() = 0;

    friend class IRDR_SymbolWithChildren;
    IRDR_SymbolEntry* next_;
    IRDR_SymbolEntry* parent_;
    unsigned int offset_;
};

class IRDR_SymbolWithChildren : public IRDR_SymbolEntry {
public:
    // Children still to build by the reader's __first_child.
    IRDR_SymbolWithChildren(const IRDR_Object_Module_Reader& reader, unsigned int offset);
    // No children to build: only those added.
    explicit IRDR_SymbolWithChildren(unsigned int offset);

    // Built once, under the reader's module mutex.
    RDR_Symbol* first_child() const override;
    // s and its following siblings: after the first child, or as the first.
    void add_child(IRDR_SymbolEntry& s) override;
    int canHaveChildren() const override;

    // This node must have none; other's children become this node's.
    void adoptChildren(IRDR_SymbolWithChildren& other);
    // Clears every child's parent; answers the former first child.
    IRDR_SymbolEntry* orphanChildren();

protected:
    ~IRDR_SymbolWithChildren() = default;
    IRDR_SymbolEntry* buildChildren() const;

    mutable IRDR_SymbolEntry* firstChild_;
    mutable const IRDR_Object_Module_Reader* builder_;  // null once built
};

class IRDR_FunctionSymbol : public IRDR_SymbolWithChildren {
public:
    IRDR_FunctionSymbol(const IRDR_Object_Module_Reader& reader, unsigned int offset);

    // With the children-first flag set (Fortran), builds the children and
    // the first child's children first.
    RDR_Symbol* next_function_symbol() const override;
    virtual const HSL_Register* frameBase() const = 0;
    virtual void setFrameBase(const HSL_Register* reg) = 0;

    // next: null, or an SE_PROCEDURE or SE_MEMBER_FUNCTION node.
    void setNextFunction(IRDR_SymbolEntry& next);

protected:
    ~IRDR_FunctionSymbol() = default;

    IRDR_SymbolEntry* nextFunction_;
    mutable unsigned int childrenFirst_;  // 1 for a Fortran unit
};

// A node class with the entry of its kind as its last member.
template <class Base>
class IRDR_SymbolWithEntry : public Base {
public:
    template <class... A>
    explicit IRDR_SymbolWithEntry(unsigned short kind, A&&... a) : Base(static_cast<A&&>(a)...) {
        entry_.kind = kind;
    }
    const SYMBOL_ENTRY* symbol_entry() const override { return &entry_; }
    SYMBOL_ENTRY& entry() { return entry_; }

protected:
    ~IRDR_SymbolWithEntry() = default;
    SYMBOL_ENTRY& ownEntry() override { return entry_; }
    SYMBOL_ENTRY entry_;
};

// Function nodes: the entry, then the frame base register.
template <unsigned short Kind>
class IRDR_FunctionNode : public IRDR_SymbolWithEntry<IRDR_FunctionSymbol> {
public:
    IRDR_FunctionNode(const IRDR_Object_Module_Reader& reader, unsigned int offset)
        : IRDR_SymbolWithEntry<IRDR_FunctionSymbol>(Kind, reader, offset), frameBase_(nullptr) {}
    const _TYPE_INDEX& type_index(const RDR_Executable_Module_Reader*) const override {
        return *entry_.typeField();
    }
    const HSL_Register* frameBase() const override { return frameBase_; }
    void setFrameBase(const HSL_Register* reg) override { frameBase_ = reg; }

protected:
    const HSL_Register* frameBase_;
};

// Nodes with children but no type.
template <unsigned short Kind>
class IRDR_ScopeNode : public IRDR_SymbolWithEntry<IRDR_SymbolWithChildren> {
public:
    IRDR_ScopeNode(const IRDR_Object_Module_Reader& reader, unsigned int offset)
        : IRDR_SymbolWithEntry<IRDR_SymbolWithChildren>(Kind, reader, offset) {}
    explicit IRDR_ScopeNode(unsigned int offset) : IRDR_SymbolWithEntry<IRDR_SymbolWithChildren>(Kind, offset) {}
};

// Leaves; Typed: the entry has a type field that type_index answers.
template <unsigned short Kind, bool Typed>
class IRDR_LeafNode : public IRDR_SymbolWithEntry<IRDR_SymbolEntry> {
public:
    explicit IRDR_LeafNode(unsigned int offset) : IRDR_SymbolWithEntry<IRDR_SymbolEntry>(Kind, offset) {}
    const _TYPE_INDEX& type_index(const RDR_Executable_Module_Reader* reader) const override {
        if (!Typed) return IRDR_SymbolEntry::type_index(reader);
        const _TYPE_INDEX* t = entry_.typeField();
        return t != nullptr ? *t : _nullIndex;
    }
};

class IRDR_Symbol_Procedure final : public IRDR_FunctionNode<SE_PROCEDURE> {
public:
    using IRDR_FunctionNode::IRDR_FunctionNode;
};
class IRDR_Symbol_NamespaceProc final : public IRDR_FunctionNode<SE_NAMESPACE_PROC> {
public:
    using IRDR_FunctionNode::IRDR_FunctionNode;
};
class IRDR_Symbol_MemberFunction final : public IRDR_FunctionNode<SE_MEMBER_FUNCTION> {
public:
    using IRDR_FunctionNode::IRDR_FunctionNode;
};

class IRDR_Symbol_Block final : public IRDR_ScopeNode<SE_BLOCK> {
public:
    using IRDR_ScopeNode::IRDR_ScopeNode;
};
class IRDR_Symbol_Namespace final : public IRDR_ScopeNode<SE_NAMESPACE> {
public:
    using IRDR_ScopeNode::IRDR_ScopeNode;
};
class IRDR_Symbol_NamespaceAlias final : public IRDR_ScopeNode<SE_NAMESPACE_ALIAS> {
public:
    using IRDR_ScopeNode::IRDR_ScopeNode;
};
class IRDR_Symbol_UsingDirective final : public IRDR_ScopeNode<SE_USING_DIRECTIVE> {
public:
    using IRDR_ScopeNode::IRDR_ScopeNode;
};
class IRDR_Symbol_UsingDeclaration final : public IRDR_ScopeNode<SE_USING_DECLARATION> {
public:
    using IRDR_ScopeNode::IRDR_ScopeNode;
};
class IRDR_Symbol_TocPtr final : public IRDR_ScopeNode<SE_TOC_PTR> {
public:
    using IRDR_ScopeNode::IRDR_ScopeNode;
};

#define IRDR_LEAF_SYMBOL(Name, Kind, Typed)             \
    class Name final : public IRDR_LeafNode<Kind, Typed> { \
    public:                                              \
        using IRDR_LeafNode::IRDR_LeafNode;              \
    }

IRDR_LEAF_SYMBOL(IRDR_Symbol_Auto, SE_AUTO, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Static, SE_STATIC, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Public, SE_PUBLIC, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Label, SE_LABEL, false);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Register, SE_REGISTER, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Constant, SE_CONSTANT, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Typedef, SE_TYPEDEF, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Member, SE_MEMBER, false);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Based, SE_BASED, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Tag, SE_TAG, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Table, SE_TABLE, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Map, SE_MAP, false);
IRDR_LEAF_SYMBOL(IRDR_Symbol_ScopedAuto, SE_SCOPED_AUTO, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_ScopedStatic, SE_SCOPED_STATIC, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Component, SE_COMPONENT, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_ThreadStatic, SE_THREAD_STATIC, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_Array, SE_ARRAY, true);
IRDR_LEAF_SYMBOL(IRDR_Symbol_EnumConst, SE_ENUM_CONST, false);
IRDR_LEAF_SYMBOL(IRDR_Symbol_TocEntryPtr, SE_TOC_ENTRY_PTR, false);

#undef IRDR_LEAF_SYMBOL

// Stands for a symbol of some unit (kinds SE_LINK_SYMBOL and
// SE_EXPORT_SYMBOL); its type is that of the entry it resolves to.
class IRDR_Symbol_LinkSymbol final : public IRDR_SymbolWithEntry<IRDR_SymbolEntry> {
public:
    // The entry zeroed, of the given kind, standing for target's symbol of
    // unit (both may be null).
    IRDR_Symbol_LinkSymbol(unsigned int offset, unsigned short kind, const RDR_Compiled_Unit* unit,
                           const SYMBOL_ENTRY* target = nullptr);
    // The resolved entry's type; resolved through the reader once.
    const _TYPE_INDEX& type_index(const RDR_Executable_Module_Reader* reader) const override;
};

// A variable declared in this unit and defined elsewhere; it answers the
// entry of the global it resolves to, or its own.
class IRDR_Symbol_ExternalDataSymbol final : public IRDR_SymbolWithEntry<IRDR_SymbolEntry> {
public:
    IRDR_Symbol_ExternalDataSymbol(unsigned int offset, const RDR_Executable_Module_Reader& reader);
    const SYMBOL_ENTRY* symbol_entry() const override;
    // Its own entry's kind.
    unsigned int nodeType() const override;

private:
    const SYMBOL_ENTRY* resolve() const;
    const RDR_Executable_Module_Reader* reader_;
};

// The type field of an entry of one of the kinds a link symbol's type
// comes from; the null index for others.
const _TYPE_INDEX& IRDR_resolvedTypeIndex(const SYMBOL_ENTRY& entry);

#endif
