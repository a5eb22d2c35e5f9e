/*
 * Builds the names of declarations, plain or qualified by the scopes around them. A declaration
 * asks its enclosing store for the qualifier and appends its own name; the store walks outward
 * through its enclosing stores and prints them from the outermost in. All of it appends to the
 * caller's string and clears nothing.
 */
#include "evaluator/compiler/ee_declaration.h"

#include <vector>

#include "evaluator/compiler/ee_name.h"

EE_Declaration::EE_Declaration(const char* name, EE_DeclarationStore* enclosing, EE_StorageArena& arena)
    : name_(new (arena) EE_ArenaString(name != nullptr ? name : "", arena)),
      enclosing_(enclosing),
      typeDescriptor_(nullptr) {}

void EE_Declaration::id(EE_String& out) const { out << *name_; }

void EE_Declaration::fullyQualifiedName(EE_String& out) {
    EE_DeclarationStore* store = enclosingDeclarationStore();
    if (store != nullptr) store->qualifierString(out);
    id(out);
}

EE_Declaration* EE_Declaration::classOfEnclosingMemberDeclarationStore() {
    EE_DeclarationStore* store = enclosingDeclarationStore();
    if (store == nullptr || store->name() == nullptr) return nullptr;
    return store->name()->declaration();
}

void EE_DeclarationStore::qualifierString(EE_String& out) {
    // Outward to the global store, or to a store without an enclosing one;
    // a loop in the engine's scopes ends the walk.
    std::vector<EE_DeclarationStore*> stores;
    bool global = false;
    for (EE_DeclarationStore* s = this; s != nullptr; s = s->enclosingDeclarationStore()) {
        if (s->global_ != 0) {
            global = true;
            break;
        }
        bool seen = false;
        for (EE_DeclarationStore* t : stores) seen = seen || t == s;
        if (seen) break;
        stores.push_back(s);
    }
    // Only a walk that reached the global store gets the leading "::"; otherwise the text starts
    // with the outermost name.
    if (global) out << "::";
    // The walk collected the innermost store first, so B inside A is held as B, A and printed
    // backwards as "A::B::".
    for (auto it = stores.rbegin(); it != stores.rend(); ++it) {
        EE_Name* name = (*it)->name_;
        if (name != nullptr && name->declaration() != nullptr) name->declaration()->id(out);
        out << "::";
    }
}
