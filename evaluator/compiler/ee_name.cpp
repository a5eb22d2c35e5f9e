/*
 * Gives a plain name its defaults, no lookup chain and no member name, builds a signature by
 * walking the chain, and joins two member chains by relinking them instead of copying.
 */
#include "evaluator/compiler/ee_name.h"

#include "evaluator/compiler/ee_declaration.h"

EE_MemberLookupChainComponent* EE_Name::memberLookupChain() { return nullptr; }

EE_Name* EE_Name::prependChainOnChain(EE_Name&) { return this; }

EE_MemberName* EE_Name::asMemberName() { return nullptr; }

EE_String EE_Name::signature() {
    EE_String text;
    for (EE_MemberLookupChainComponent* c = memberLookupChain(); c != nullptr; c = c->next) {
        if (c->store != nullptr) c->store->qualifierString(text);
    }
    if (declaration_ != nullptr) declaration_->id(text);
    return text;
}

EE_Name* EE_MemberName::prependChainOnChain(EE_Name& other) {
    if (first_ == nullptr) return &other;
    EE_MemberName* member = other.asMemberName();
    if (member == nullptr) return nullptr;
    if (member->first_ != nullptr && member->first_ != first_) {
        // With x, y here and p, q in other, the result runs p, q, x, y, and both names then share
        // it.
        member->last_->next = first_;
        first_ = member->first_;
        member->last_ = last_;
    }
    return member;
}
