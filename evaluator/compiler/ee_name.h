// EE_Name: a name of an expression bound to the declaration it denotes;
// EE_MemberName: a name found inside a class, with the chain of class
// stores its lookup went through.
#ifndef EVALUATOR_COMPILER_EE_NAME_H
#define EVALUATOR_COMPILER_EE_NAME_H

#include "evaluator/compiler/ee_string.h"
#include "evaluator/compiler/storage_arena.h"

class EE_Declaration;
class EE_DeclarationStore;
class EE_MemberName;

// One element of a member lookup chain.
struct EE_MemberLookupChainComponent : EE_ArenaObject {
    explicit EE_MemberLookupChainComponent(EE_DeclarationStore& store, EE_MemberLookupChainComponent* next = nullptr)
        : next(next), store(&store) {}
    EE_MemberLookupChainComponent* next;
    EE_DeclarationStore* store;
};

class EE_Name : public EE_ArenaObject {
public:
    EE_Name(EE_StorageArena& arena, EE_Declaration& declaration) : arena_(&arena), declaration_(&declaration) {}

    // The first element of the lookup chain; none for a plain name.
    virtual EE_MemberLookupChainComponent* memberLookupChain();
    // Puts other's chain in front of this name's (see the member name).
    virtual EE_Name* prependChainOnChain(EE_Name& other);
    virtual EE_MemberName* asMemberName();

    // Each chain store's qualifier, then the declaration's name.
    EE_String signature();

    EE_StorageArena& arena() const { return *arena_; }
    EE_Declaration* declaration() const { return declaration_; }

protected:
    EE_StorageArena* arena_;
    EE_Declaration* declaration_;
};

class EE_MemberName : public EE_Name {
public:
    EE_MemberName(EE_StorageArena& arena, EE_Declaration& declaration, EE_MemberLookupChainComponent* first = nullptr,
                  EE_MemberLookupChainComponent* last = nullptr)
        : EE_Name(arena, declaration), first_(first), last_(last != nullptr ? last : first) {}

    EE_MemberLookupChainComponent* memberLookupChain() override { return first_; }
    // When both names have chains, other's chain comes first and runs on
    // into this one's, and other is returned; a plain other gives none; a
    // name without a chain returns other unchanged.
    EE_Name* prependChainOnChain(EE_Name& other) override;
    EE_MemberName* asMemberName() override { return this; }

    EE_MemberLookupChainComponent* lastChainComponent() const { return last_; }

private:
    EE_MemberLookupChainComponent* first_;
    EE_MemberLookupChainComponent* last_;
};

#endif
