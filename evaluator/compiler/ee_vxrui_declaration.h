// EE_VxruiDeclaration: a declaration over a run-time symbol or type;
// EE_VxruiDeclarationStore: the declarations of one run-time scope, with the
// lookup rules of C++ scopes, member functions and base classes.
#ifndef EVALUATOR_COMPILER_EE_VXRUI_DECLARATION_H
#define EVALUATOR_COMPILER_EE_VXRUI_DECLARATION_H

#include <vector>

#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_item.h"

class EE_MemberName;
class EE_VxruiServices;

class EE_VxruiDeclaration : public EE_Declaration {
public:
    // A declaration of a symbol; static members are marked from the
    // symbol's information.
    EE_VxruiDeclaration(EE_VxruiServices& services, const SymbolItem* symbol, const char* name,
                        EE_DeclarationStore* store);
    // A declaration of a type.
    EE_VxruiDeclaration(EE_VxruiServices& services, const TypeItem* type, const char* name,
                        EE_DeclarationStore* store);

    // Symbols: the store of their scope; classes: of their class scope's
    // container; other types: the global store.
    EE_DeclarationStore* enclosingDeclarationStore() override;
    int isType() override { return isType_; }
    // The members' store of a class type (kind 3); none for all else.
    EE_DeclarationStore* declarationStore() override;
    int isStaticMember() override { return isStaticMember_; }
    void setTypeDescriptor() override;
    void analyze() override;

    // Stores the descriptor that a type declaration is made with.
    void setTypeDescriptor(EE_TypeDescriptor& type) { typeDescriptor_ = &type; }
    const SymbolItem* symbol() const { return isType_ ? nullptr : symbol_; }
    const TypeItem* type() const { return isType_ ? type_ : nullptr; }

private:
    EE_VxruiServices& services_;
    int isStaticMember_ = 0;
    int isType_;
    const SymbolItem* symbol_ = nullptr;
    const TypeItem* type_ = nullptr;
};

class EE_VxruiDeclarationStore : public EE_DeclarationStore {
public:
    EE_VxruiDeclarationStore(EE_VxruiServices& services, const ScopeItem* scope, EE_Name* className, int isGlobal);

    EE_DeclarationStore* enclosingDeclarationStore() override;
    EE_DeclarationStore* owningClass() override;
    // A hit in this store or, for a class, in its bases.
    EE_Name* qualifiedScopeLookup(const char* name, int typesOnly) override;
    EE_TypeDescriptor* findTypeInScope(const EE_String& name) override;

    // With a qualifier store, there; else unqualified from this store.
    EE_Name* lookup(EE_String& name, int typesOnly, EE_DeclarationStore* qualifier);
    EE_Name* unqualifiedScopeLookup(const char* name, int typesOnly);
    EE_Name* unqualifiedLookup(const char* name, int typesOnly);
    // Variables hide types: a variable of that name, else a type.
    EE_Declaration* qualifiedLookup(const char* name, int typesOnly);
    // The first base class that declares the name, the last-declared first.
    EE_MemberName* searchBases(const char* name, int typesOnly);
    // The path from this class down to the base.
    EE_MemberName* lookupBase(const EE_TypeDescriptor& base);

    bool isClassStore() const { return name_ != nullptr; }
    const ScopeItem* scope() const { return scope_; }
    const ScopeItem* tableKey() const { return scope_; }
    EE_VxruiDeclarationStore* tableLink() const { return link_; }
    void setTableLink(EE_VxruiDeclarationStore* link) { link_ = link; }

private:
    // The class stores one search has been through: a class met again
    // (twice a base, or in a loop of malformed debug information) gives
    // nothing new.
    using Visited = std::vector<const EE_VxruiDeclarationStore*>;
    bool enter(Visited& visited) const;
    EE_Name* unqualifiedLookup(const char* name, int typesOnly, unsigned depth);
    EE_MemberName* lookupBase(const EE_TypeDescriptor& base, Visited& visited);
    EE_MemberName* searchBases(const char* name, int typesOnly, Visited& visited);
    EE_Name* qualifiedScopeLookup(const char* name, int typesOnly, Visited& visited);

    EE_DeclarationStore* enclosing_ = nullptr;
    bool enclosingKnown_ = false;
    const ScopeItem* scope_;
    EE_VxruiServices& services_;
    EE_VxruiDeclarationStore* link_ = nullptr;
};

// A class's base list copied into the arena, in list order.
class BaseListIterator {
public:
    struct Entry : EE_ArenaObject {
        Entry(Entry* next, const TypeItem* base) : next(next), base(base) {}
        Entry* next;
        const TypeItem* base;
    };
    BaseListIterator(const ClassInfoBlock& info, EE_StorageArena& arena);
    Entry* first() const { return first_; }

private:
    Entry* first_ = nullptr;
};

#endif
