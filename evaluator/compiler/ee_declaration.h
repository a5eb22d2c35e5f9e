// EE_Declaration and EE_DeclarationStore: what a name of an expression
// denotes, and the scopes (the global one, classes, blocks) that hold such
// declarations; the front-end services implement both.
#ifndef EVALUATOR_COMPILER_EE_DECLARATION_H
#define EVALUATOR_COMPILER_EE_DECLARATION_H

#include "evaluator/compiler/ee_string.h"
#include "evaluator/compiler/storage_arena.h"

class EE_DeclarationStore;
class EE_Name;
class EE_TypeDescriptor;

class EE_Declaration : public EE_ArenaObject {
public:
    // The name is copied into the arena.
    EE_Declaration(const char* name, EE_DeclarationStore* enclosing, EE_StorageArena& arena);

    virtual EE_DeclarationStore* enclosingDeclarationStore() = 0;
    virtual int isType() = 0;
    // The store of the members of the class or scope declared, or none.
    virtual EE_DeclarationStore* declarationStore() = 0;
    virtual int isStaticMember() = 0;
    virtual void setTypeDescriptor() = 0;
    // Gives the declaration its type descriptor when it has none yet.
    virtual void analyze() = 0;

    const EE_ArenaString& name() const { return *name_; }
    EE_TypeDescriptor* typeDescriptor() const { return typeDescriptor_; }
    // The store given when the declaration was made.
    EE_DeclarationStore* givenStore() const { return enclosing_; }

    // Appends the name.
    void id(EE_String& out) const;
    // Appends the enclosing store's qualifier ("::A::") and the name; only
    // the name when there is no enclosing store.
    void fullyQualifiedName(EE_String& out);
    // The declaration that names the enclosing store, or none.
    EE_Declaration* classOfEnclosingMemberDeclarationStore();

protected:
    EE_ArenaString* name_;
    EE_DeclarationStore* enclosing_;
    EE_TypeDescriptor* typeDescriptor_;
};

class EE_DeclarationStore : public EE_ArenaObject {
public:
    EE_DeclarationStore(EE_Name* name, int isGlobal) : name_(name), global_(isGlobal ? 1 : 0) {}
    virtual ~EE_DeclarationStore() {}

    virtual EE_DeclarationStore* enclosingDeclarationStore() = 0;
    // The store of the class whose member function this scope is, or none.
    virtual EE_DeclarationStore* owningClass() = 0;
    virtual EE_Name* qualifiedScopeLookup(const char* name, int typesOnly) = 0;
    virtual EE_TypeDescriptor* findTypeInScope(const EE_String& name) = 0;

    // The name of the class or scope the store holds; none for the global store.
    EE_Name* name() const { return name_; }
    int isGlobal() const { return global_; }

    // The enclosing stores' names and this store's, each followed by "::":
    // "::" for the global store, "::A::B::" for B nested in A.
    void qualifierString(EE_String& out);

protected:
    EE_Name* name_;
    int global_;
};

#endif
