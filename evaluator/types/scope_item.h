// ScopeItem: one place where names are looked up (a compilation unit, a
// block or function, a member function, a class or structure), chained
// outward lazily and keeping the symbols found in it; ClassDescriptor: the
// size and base classes of a class scope for the front end.
#ifndef EVALUATOR_TYPES_SCOPE_ITEM_H
#define EVALUATOR_TYPES_SCOPE_ITEM_H

#include <string>

#include "engine/language/evaluator_plugin_types.h"
#include "evaluator/types/type_item.h"
#include "symbols/rdr_symbol.h"

class SymbolItem;

// One base class of a class: its type (the type held by the base's class
// scope; null when it has none) and its offset in the class.
struct ClassBaseInfoBlock {
    ClassBaseInfoBlock* next = nullptr;
    const TypeItem* type = nullptr;
    long long offset = 0;
    unsigned int flags = 0;
};

// A class's size, bases (last-declared first) and kind.
struct ClassInfoBlock {
    ClassBaseInfoBlock* bases = nullptr;
    long long size = 0;
    unsigned isStructure : 1;  // TE_STRUCTURE
    unsigned unused1 : 1;
    unsigned isClass : 1;  // TE_CLASS
    unsigned unused2 : 1;
    unsigned unused3 : 1;
    ClassInfoBlock() : isStructure(0), unused1(0), isClass(0), unused2(0), unused3(0) {}
};

// Destroys the bases after it.
struct BaseClassDescriptor : ClassBaseInfoBlock {
    ~BaseClassDescriptor();
};

// Owns its list of bases.
struct ClassDescriptor : ClassInfoBlock {
    ClassDescriptor() = default;
    ClassDescriptor(const ClassDescriptor&) = delete;
    ClassDescriptor& operator=(const ClassDescriptor&) = delete;
    ~ClassDescriptor();
};

class ScopeItem {
public:
    enum FindClassSet { FindMemberFunction = 0, FindType = 1, FindDataMember = 2, FindDataMemberOrType = 3 };

    // A file scope (isFile, or a context of type 1) or a block scope.
    ScopeItem(void* context, int isFile);
    // A class scope of a TE_CLASS or TE_STRUCTURE type.
    ScopeItem(void* context, const TypeItem& type, ScopeItem* container);
    // The scope of a block symbol, made while from (an inner scope) looks
    // for its container.
    ScopeItem(void* context, const SYMBOL_ENTRY& block, ScopeItem& from);
    // Unlinks itself from the handle's list; destroys its symbols.
    ~ScopeItem();
    ScopeItem(const ScopeItem&) = delete;
    ScopeItem& operator=(const ScopeItem&) = delete;

    // The enclosing scope, found on first use; null for the file scope.
    ScopeItem* container() const;
    static ScopeItem* fileScope();
    // 1 for a compilation unit's context; makes the file scope from it when
    // the handle has none.
    static int isCUcontext(void* context);
    // The class scope of a class or structure type, found or made; null
    // for a type without a class record.
    static ScopeItem* getClassScope(const TypeItem& type, ScopeItem* container);
    static ScopeItem* findClassScopeByType(const TypeItem& type);
    static ScopeItem* findDefiningScope(const TypeItem& type);
    // Whether type is the very TypeItem of one of this scope's type symbols.
    int definesType(const TypeItem& type) const;

    SymbolItem* findType(const char* name, int create) const;
    SymbolItem* findVariable(const char* name, int create) const;
    void addSymbol(SymbolItem& symbol);

    const ClassInfoBlock* classInfo() const;
    // The record item of a member of a TE_CLASS scope; the empty type when none.
    TypeItem findClassMember(const char* name, FindClassSet which) const;
    // The type of a member of a structure scope and its offset.
    TypeItem findStructMember(const char* name, long long& offset) const;
    const char* name() const;

    CONTEXT_INFO* context() const { return context_; }
    const TypeItem& type() const { return type_; }
    ScopeItem* nextScope() const { return next_; }
    bool isMemberFunction() const { return flags_.isMemberFunction != 0; }
    bool isStaticMember() const { return flags_.isStaticMember != 0; }
    bool isClass() const { return flags_.isClass != 0; }
    bool isStruct() const { return flags_.isStruct != 0; }
    bool isFile() const { return flags_.isFile != 0; }
    bool isBlock() const { return !isFile() && !isClass() && !isStruct(); }

private:
    void link();
    void becomeFileScopeIfUnit(int isFile);
    void containerOfBlockScope() const;
    void containerOfClassScope() const;
    void containerOfMemberFunctionScope() const;
    SymbolItem* find(SymbolItem* chain, const char* name, int create, bool types) const;

    CONTEXT_INFO* context_;
    TypeItem type_;
    mutable ClassDescriptor* classInfo_ = nullptr;
    mutable ScopeItem* container_ = nullptr;
    ScopeItem* next_ = nullptr;
    SymbolItem* variables_ = nullptr;
    SymbolItem* types_ = nullptr;
    mutable std::string name_;
    struct {
        unsigned isMemberFunction : 1;
        unsigned isStaticMember : 1;
        unsigned isClass : 1;
        unsigned isStruct : 1;
        unsigned isFile : 1;
        unsigned noCaching : 1;
    } flags_{};
};

#endif
