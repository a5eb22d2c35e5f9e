/*
 * Resolves names over run-time scopes, turning symbols and types into declarations and hits into
 * name objects. An unqualified lookup climbs from a scope through owning classes and enclosing
 * scopes up to the global store, and at a class it also descends into the bases. Unless only types
 * are wanted, each class passed on the way back from a base hit adds a link, so the result records
 * the path to the member. Stores and descriptors are obtained from services_ by find-or-create.
 */
#include "evaluator/compiler/ee_vxrui_declaration.h"

#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/runtime/runtime_calls.h"

using TD = EE_TypeDescriptor;

EE_VxruiDeclaration::EE_VxruiDeclaration(EE_VxruiServices& services, const SymbolItem* symbol, const char* name,
                                         EE_DeclarationStore* store)
    : EE_Declaration(name, store, services.storageArena()), services_(services), isType_(0), symbol_(symbol) {
    const SymbolItem::SymInfo* info = symInfo(symbol);
    isStaticMember_ = info != nullptr && info->isStatic ? 1 : 0;
}

EE_VxruiDeclaration::EE_VxruiDeclaration(EE_VxruiServices& services, const TypeItem* type, const char* name,
                                         EE_DeclarationStore* store)
    : EE_Declaration(name, store, services.storageArena()), services_(services), isType_(1), type_(type) {}

EE_DeclarationStore* EE_VxruiDeclaration::enclosingDeclarationStore() {
    if (enclosing_ != nullptr) return enclosing_;
    if (!isType_) {
        enclosing_ = &services_.findOrCreateDeclarationStoreFromSymbol(symbol_);
    } else {
        if (typeDescriptor_ == nullptr) setTypeDescriptor();
        if (typeDescriptor_->kind() == TD::k_class) {
            enclosing_ = &services_.findOrCreateDeclarationStore(scopeContainer(typeScope(type_)));
        } else {
            enclosing_ = &services_.globalStore();
        }
    }
    return enclosing_;
}

EE_DeclarationStore* EE_VxruiDeclaration::declarationStore() {
    if (!isType_) return nullptr;
    if (typeDescriptor_ == nullptr) setTypeDescriptor();
    if (typeDescriptor_->kind() != TD::k_class) return nullptr;
    const ScopeItem* scope = typeScope(type_);
    return scope != nullptr ? &services_.findOrCreateDeclarationStore(scope) : nullptr;
}

void EE_VxruiDeclaration::setTypeDescriptor() {
    typeDescriptor_ = &services_.findOrCreateTypeDescriptor(isType_ ? type_ : symType(symbol_));
}

void EE_VxruiDeclaration::analyze() {
    // A descriptor already present is kept; otherwise the declaration's own name is looked up as a
    // type in the enclosing store.
    if (typeDescriptor_ != nullptr) return;
    EE_DeclarationStore* store = enclosingDeclarationStore();
    if (store != nullptr) typeDescriptor_ = store->findTypeInScope(name());
}

EE_VxruiDeclarationStore::EE_VxruiDeclarationStore(EE_VxruiServices& services, const ScopeItem* scope,
                                                   EE_Name* className, int isGlobal)
    : EE_DeclarationStore(className, isGlobal), scope_(scope), services_(services) {}

EE_DeclarationStore* EE_VxruiDeclarationStore::enclosingDeclarationStore() {
    // Null is a valid answer (the global store, or a scope without a container), so a separate
    // flag records that the search was made.
    if (!enclosingKnown_) {
        if (!isGlobal()) {
            const ScopeItem* container = scopeContainer(scope_);
            if (container != nullptr) enclosing_ = &services_.findOrCreateDeclarationStore(container);
        }
        enclosingKnown_ = true;
    }
    return enclosing_;
}

EE_DeclarationStore* EE_VxruiDeclarationStore::owningClass() {
    if (isGlobal() || !scopeIsMemberFunc(scope_)) return nullptr;
    return &services_.findOrCreateDeclarationStore(memberFuncOwningClassScope(scope_));
}

EE_Name* EE_VxruiDeclarationStore::lookup(EE_String& name, int typesOnly, EE_DeclarationStore* qualifier) {
    if (qualifier != nullptr) return qualifier->qualifiedScopeLookup(name.text(), typesOnly);
    return unqualifiedScopeLookup(name.text(), typesOnly);
}

EE_Name* EE_VxruiDeclarationStore::unqualifiedScopeLookup(const char* name, int typesOnly) {
    return unqualifiedLookup(name, typesOnly);
}

// Admits a store once per search. The limit counts all stores entered so far, not the nesting, and
// base walks skip a refused store, which ends loops such as a class listed among its own bases.
bool EE_VxruiDeclarationStore::enter(Visited& visited) const {
    if (visited.size() >= EE_VxruiServices::kScopeDepth) return false;
    for (const EE_VxruiDeclarationStore* s : visited) {
        if (s == this) return false;
    }
    visited.push_back(this);
    return true;
}

EE_Name* EE_VxruiDeclarationStore::unqualifiedLookup(const char* name, int typesOnly) {
    return unqualifiedLookup(name, typesOnly, 0);
}

// The order sets which name wins: the scope itself, its bases if it is a class, then for a member
// function the owning class and everything outside that class, and only then the enclosing scope.
// The recursive search starts at depth + 1, so passing through owners still counts towards
// kScopeDepth.
EE_Name* EE_VxruiDeclarationStore::unqualifiedLookup(const char* name, int typesOnly, unsigned depth) {
    EE_VxruiDeclarationStore* s = this;
    for (; s != nullptr && depth < EE_VxruiServices::kScopeDepth; ++depth) {
        if (s->isClassStore()) {
            if (EE_Declaration* d = s->qualifiedLookup(name, typesOnly)) {
                return &services_.createMemberName(*d, typesOnly, *s);
            }
            if (EE_MemberName* hit = s->searchBases(name, typesOnly)) {
                // searchBases leaves out the class it starts from, so s adds its own link here; a
                // type hit is returned without one.
                if (typesOnly) return hit;
                return hit->prependChainOnChain(services_.createMemberName(*hit->declaration(), 0, *s));
            }
        } else if (EE_Declaration* d = s->qualifiedLookup(name, typesOnly)) {
            return &services_.createName(*d);
        }
        if (s->isGlobal()) return nullptr;
        if (EE_DeclarationStore* owner = s->owningClass()) {
            EE_Name* hit = static_cast<EE_VxruiDeclarationStore*>(owner)->unqualifiedLookup(name, typesOnly, depth + 1);
            if (hit != nullptr) return hit;
        }
        s = static_cast<EE_VxruiDeclarationStore*>(s->enclosingDeclarationStore());
    }
    return nullptr;
}

EE_Declaration* EE_VxruiDeclarationStore::qualifiedLookup(const char* name, int typesOnly) {
    // A variable hides a type of the same name unless only types are wanted. If a block in a
    // member function of A finds A's member x, the home scope is a class and x is passed over;
    // with no type x either, the null result lets the walk go on to A.
    if (!typesOnly) {
        if (const SymbolItem* symbol = symFindVar(name, scope_)) {
            // A member found outward from a block is the class store's to
            // name (its object is this), when the lookup reaches it.
            const ScopeItem* home = symScope(symbol);
            if (isClassStore() || home == nullptr || !scopeIsClass(home))
                return &services_.findOrCreateDeclaration(symbol, name, this);
        }
    }
    if (const TypeItem* type = findNamedType(name, scope_)) return services_.findOrCreateTypeDescriptor(type).declaration();
    return nullptr;
}

EE_MemberName* EE_VxruiDeclarationStore::searchBases(const char* name, int typesOnly) {
    Visited visited;
    // Entering the start class first makes a base list that leads back to it skip it.
    if (!enter(visited)) return nullptr;
    return searchBases(name, typesOnly, visited);
}

EE_MemberName* EE_VxruiDeclarationStore::searchBases(const char* name, int typesOnly, Visited& visited) {
    if (!isClassStore()) return nullptr;
    const ClassInfoBlock* info = typeClassInfo(scopeType(scope_));
    if (info == nullptr) return nullptr;
    BaseListIterator bases(*info, services_.storageArena());
    // Depth first: a base's own bases are searched before the next entry, and the first hit wins
    // even if a later base declares the name too.
    for (BaseListIterator::Entry* b = bases.first(); b != nullptr; b = b->next) {
        if (b->base == nullptr) continue;
        const ScopeItem* scope = typeScope(b->base);
        if (scope == nullptr) continue;
        EE_VxruiDeclarationStore& store = services_.findOrCreateDeclarationStore(scope);
        if (!store.enter(visited)) continue;
        if (EE_Name* hit = store.qualifiedScopeLookup(name, typesOnly, visited)) return hit->asMemberName();
    }
    return nullptr;
}

EE_Name* EE_VxruiDeclarationStore::qualifiedScopeLookup(const char* name, int typesOnly) {
    Visited visited;
    enter(visited);
    return qualifiedScopeLookup(name, typesOnly, visited);
}

// A class's own declaration is taken before any base is looked at, so it hides theirs. With C
// derived from B, B from A, and a variable x in A, a lookup in C recurses to A, which makes the
// first link; B and then C add theirs while returning, three in all.
EE_Name* EE_VxruiDeclarationStore::qualifiedScopeLookup(const char* name, int typesOnly, Visited& visited) {
    EE_Declaration* d = qualifiedLookup(name, typesOnly);
    if (!isClassStore()) return d != nullptr ? &services_.createName(*d) : nullptr;
    if (d != nullptr) return &services_.createMemberName(*d, typesOnly, *this);
    EE_MemberName* hit = searchBases(name, typesOnly, visited);
    if (hit == nullptr || typesOnly) return hit;
    return hit->prependChainOnChain(services_.createMemberName(*hit->declaration(), 0, *this));
}

EE_TypeDescriptor* EE_VxruiDeclarationStore::findTypeInScope(const EE_String& name) {
    // Asking for types only keeps a variable of the same name from hiding the type.
    EE_Declaration* d = qualifiedLookup(name.text(), 1);
    return d != nullptr ? d->typeDescriptor() : nullptr;
}

EE_MemberName* EE_VxruiDeclarationStore::lookupBase(const EE_TypeDescriptor& base) {
    Visited visited;
    if (!enter(visited)) return nullptr;
    return lookupBase(base, visited);
}

// A class counts as its own base, which ends the recursion: asked for A, A gives one link, and A
// reached from C through B gives three. All branches share visited, so a base reachable by two
// paths is reported by the first one tried.
EE_MemberName* EE_VxruiDeclarationStore::lookupBase(const EE_TypeDescriptor& base, Visited& visited) {
    if (!isClassStore()) return nullptr;
    const TypeItem* self = scopeType(scope_);
    if (isSameType(self, EE_VxruiTypeDescriptor::of(base).typeItem())) {
        return &services_.createMemberName(*name_->declaration(), 0, *this);
    }
    const ClassInfoBlock* info = typeClassInfo(self);
    if (info == nullptr) return nullptr;
    BaseListIterator bases(*info, services_.storageArena());
    for (BaseListIterator::Entry* b = bases.first(); b != nullptr; b = b->next) {
        const ScopeItem* scope = b->base != nullptr ? typeScope(b->base) : nullptr;
        if (scope == nullptr) continue;
        EE_VxruiDeclarationStore& store = services_.findOrCreateDeclarationStore(scope);
        if (!store.enter(visited)) continue;
        EE_MemberName* hit = store.lookupBase(base, visited);
        if (hit != nullptr) {
            return hit->prependChainOnChain(services_.createMemberName(*hit->declaration(), 0, *this))->asMemberName();
        }
    }
    return nullptr;
}

BaseListIterator::BaseListIterator(const ClassInfoBlock& info, EE_StorageArena& arena) {
    Entry* last = nullptr;
    for (const ClassBaseInfoBlock* b = info.bases; b != nullptr; b = b->next) {
        // Appending at last keeps the list order. A null type is copied too, so code walking the
        // entries must test base before using it.
        Entry* e = new (arena) Entry(nullptr, b->type);
        if (last != nullptr) last->next = e;
        else first_ = e;
        last = e;
    }
}
