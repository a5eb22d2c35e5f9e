#include "evaluator/compiler/ee_vxrui_services.h"

#include <cstring>

#include "evaluator/runtime/runtime_calls.h"

using TD = EE_TypeDescriptor;

namespace {

const char* predefinedName(TD::Kind kind) {
    static const char* const names[] = {
        "bool",          "char",           "signed char",         "unsigned char",        "signed short int",
        "unsigned short int", "signed int", "unsigned int",       "signed long int",      "unsigned long int",
        "signed long long int", "unsigned long long int", "float", "double",              "long double",
        "complex float", "complex double", "complex long double", "void",                 "wchar_t",
    };
    return kind >= TD::k_bool && kind <= TD::k_wchar_t ? names[kind - TD::k_bool] : "";
}

}  // namespace

EE_VxruiServices::EE_VxruiServices(const ScopeItem* contextScope, const ScopeItem* fileScope)
    : arena_(EE_StorageArena::DefaultPool()), contextScope_(contextScope), types_(arena_, *this) {
    globalStore_ = &createGlobalDeclarationStore(fileScope);
    currentStore_ = &findOrCreateDeclarationStore(contextScope);
}

EE_VxruiServices::~EE_VxruiServices() { stores_.deleteElements(arena_); }

int EE_VxruiServices::mblen(const char* text) { return MBlen(text, static_cast<unsigned>(std::strlen(text))); }

EE_DeclarationStore& EE_VxruiServices::setCurrentStore(EE_DeclarationStore& store) {
    EE_DeclarationStore& previous = *currentStore_;
    currentStore_ = &static_cast<EE_VxruiDeclarationStore&>(store);
    return previous;
}

EE_TypeDescriptor* EE_VxruiServices::typeDescriptorOfClosestEnclosingClass() {
    EE_DeclarationStore* store = currentStore_;
    for (unsigned depth = 0; store != nullptr && depth < kScopeDepth; ++depth) {
        if (store->isGlobal()) return nullptr;
        EE_DeclarationStore* classStore = store->name() != nullptr ? store : store->owningClass();
        if (classStore != nullptr && classStore->name() != nullptr && classStore->name()->declaration() != nullptr) {
            return &findOrCreateNamedTypeDescriptor(TD::k_class, *classStore->name()->declaration(), 0);
        }
        store = store->enclosingDeclarationStore();
    }
    return nullptr;
}

EE_TypeDescriptor& EE_VxruiServices::underlyingTypeDescriptor(const EE_TypeDescriptor& type) {
    const EE_VxruiTypeDescriptor& t = EE_VxruiTypeDescriptor::of(type);
    switch (t.kind()) {
    case TD::k_enum:
        return predefined(EE_VxruiTypeDescriptorTable::typeDescriptorKind(enumType(t.typeItem())));
    case TD::k_wchar_t:
        return predefined(EE_VxruiTypeDescriptorTable::typeDescriptorKind(typeWcharT()));
    default:
        // Only the built-in kinds have a predefined descriptor of their own.
        if (t.kind() < TD::k_bool) return const_cast<EE_TypeDescriptor&>(type);
        return predefined(t.kind());
    }
}

std::uint64_t EE_VxruiServices::sizeOfInt() {
    if (sizeOfInt_ == 0) sizeOfInt_ = sizeOf(signedIntTypeDescriptor());
    return sizeOfInt_;
}

std::uint64_t EE_VxruiServices::sizeOfLongInt() {
    if (sizeOfLong_ == 0) sizeOfLong_ = sizeOf(signedLongIntTypeDescriptor());
    return sizeOfLong_;
}

std::uint64_t EE_VxruiServices::sizeOf(const EE_TypeDescriptor& type) {
    return sizeOfType(EE_VxruiTypeDescriptor::of(type).typeItem());
}

int EE_VxruiServices::isSameAs(const EE_TypeDescriptor& a, const EE_TypeDescriptor& b) {
    return isSameType(EE_VxruiTypeDescriptor::of(a).typeItem(), EE_VxruiTypeDescriptor::of(b).typeItem());
}

EE_TypeDescriptor& EE_VxruiServices::findOrCreatePredefinedTypeDescriptor(Kind kind, int) { return predefined(kind); }

EE_TypeDescriptor& EE_VxruiServices::findOrCreateTypeDescriptor(Kind kind, const EE_TypeDescriptor& type, int) {
    EE_VxruiTypeDescriptor& t = const_cast<EE_VxruiTypeDescriptor&>(EE_VxruiTypeDescriptor::of(type));
    if (kind == TD::k_reference) {
        return types_.findOrCreateTypeDescriptor(TD::k_reference, t, createReferenceTo(t.typeItem()));
    }
    return types_.findOrCreateTypeDescriptor(TD::k_pointer, t, createPointerTo(t.typeItem()));
}

EE_TypeDescriptor& EE_VxruiServices::findOrCreateArrayTypeDescriptor(const EE_TypeDescriptor& element,
                                                                     EE_Expression& dimension) {
    EE_VxruiTypeDescriptor& t = const_cast<EE_VxruiTypeDescriptor&>(EE_VxruiTypeDescriptor::of(element));
    const std::int64_t count = computeIntegralConstant(dimension);
    return types_.findOrCreateArrayTypeDescriptor(t, count, createArrayOf(t.typeItem(), static_cast<std::uint64_t>(count)));
}

EE_TypeDescriptor& EE_VxruiServices::findOrCreateNamedTypeDescriptor(Kind kind, EE_Declaration& declaration, int) {
    return types_.findOrCreateNamedTypeDescriptor(kind, declaration,
                                                  static_cast<EE_VxruiDeclaration&>(declaration).type());
}

EE_ParamType& EE_VxruiServices::createTypeParameter(EE_TypeDescriptor* type, EE_ParamType* next) {
    return *new (arena_) EE_ParamType(next, type);
}

EE_VxruiTypeDescriptor& EE_VxruiServices::findOrCreateTypeDescriptor(const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = types_.typeTable().find(type)) return *found;
    TypeKind kind = typeKind(type);
    if (kind == t_namedType && typeClassInfo(type) == nullptr) {
        if (const TypeItem* reduced = reduceType(type)) {
            type = reduced;
            if (EE_VxruiTypeDescriptor* found = types_.typeTable().find(type)) return *found;
            kind = typeKind(type);
        }
    }
    switch (kind) {
    case t_pointer:
        return types_.findOrCreateTypeDescriptor(TD::k_pointer, findOrCreateTypeDescriptor(typePointedTo(type)), type);
    case t_reference:
        return types_.findOrCreateTypeDescriptor(TD::k_reference, findOrCreateTypeDescriptor(typeReferredTo(type)),
                                                 type);
    case t_array: {
        const TypeItem* element = typeOfArrayElement(type);
        EE_VxruiTypeDescriptor& e = findOrCreateTypeDescriptor(element);
        // The bound from the sizes: the run time keeps no element count.
        const std::uint64_t elementSize = sizeOfType(element);
        const long long count = elementSize != 0 ? static_cast<long long>(sizeOfType(type) / elementSize) : 0;
        return types_.findOrCreateArrayTypeDescriptor(e, count, type);
    }
    case t_enum:
    case t_namedType: {
        TD::Kind named = TD::k_enum;
        if (kind == t_namedType) {
            const ClassInfoBlock* info = typeClassInfo(type);
            named = info != nullptr && (info->isStructure || info->isClass) ? TD::k_class : TD::k_otherClass;
        }
        EE_VxruiDeclaration& declaration = findOrCreateDeclaration(type, typeName(type), nullptr);
        EE_VxruiTypeDescriptor& d = types_.findOrCreateNamedTypeDescriptor(named, declaration, type);
        declaration.setTypeDescriptor(d);
        return d;
    }
    case t_function:
        return types_.findOrCreateTypeDescriptor(TD::k_function, typeFunctionInfo(type), type);
    default:
        return types_.findOrCreatePredefinedTypeDescriptor(EE_VxruiTypeDescriptorTable::typeDescriptorKind(kind), type);
    }
}

EE_VxruiDeclaration& EE_VxruiServices::findOrCreatePredefinedDeclaration(const TypeItem* type,
                                                                         EE_TypeDescriptor& descriptor) {
    EE_VxruiDeclaration& d = findOrCreateDeclaration(type, predefinedName(descriptor.kind()), globalStore_);
    d.setTypeDescriptor(descriptor);
    return d;
}

// Declarations and stores.

EE_VxruiDeclaration& EE_VxruiServices::findOrCreateDeclaration(const SymbolItem* symbol, const char* name,
                                                               EE_DeclarationStore* store) {
    return *new (arena_) EE_VxruiDeclaration(*this, symbol, name, store);
}

EE_VxruiDeclaration& EE_VxruiServices::findOrCreateDeclaration(const TypeItem* type, const char* name,
                                                               EE_DeclarationStore* store) {
    return *new (arena_) EE_VxruiDeclaration(*this, type, name, store);
}

EE_VxruiDeclarationStore& EE_VxruiServices::createGlobalDeclarationStore(const ScopeItem* fileScope) {
    return *new (arena_) EE_VxruiDeclarationStore(*this, fileScope, nullptr, 1);
}

EE_VxruiDeclarationStore& EE_VxruiServices::findOrCreateDeclarationStore(const ScopeItem* scope) {
    if (scope == nullptr || scopeIsFile(scope)) return *globalStore_;
    if (EE_VxruiDeclarationStore* found = stores_.find(scope)) return *found;
    EE_Name* className = nullptr;
    if (scopeIsClass(scope)) {
        className = &createName(findOrCreateDeclaration(scopeType(scope), scopeClassName(scope), nullptr));
    }
    EE_VxruiDeclarationStore& store = *new (arena_) EE_VxruiDeclarationStore(*this, scope, className, 0);
    stores_.add(store);
    return store;
}

EE_VxruiDeclarationStore& EE_VxruiServices::findOrCreateDeclarationStoreFromSymbol(const SymbolItem* symbol) {
    return findOrCreateDeclarationStore(symScope(symbol));
}

// Names and lookup.

EE_Name& EE_VxruiServices::createName(EE_Declaration& declaration) { return *new (arena_) EE_Name(arena_, declaration); }

EE_MemberName& EE_VxruiServices::createMemberName(EE_Declaration& declaration, int typesOnly,
                                                  EE_DeclarationStore& store) {
    EE_MemberLookupChainComponent* chain = typesOnly ? nullptr : &createMemberNameLookupChainComponent(store);
    return *new (arena_) EE_MemberName(arena_, declaration, chain);
}

EE_MemberLookupChainComponent& EE_VxruiServices::createMemberNameLookupChainComponent(EE_DeclarationStore& store) {
    return *new (arena_) EE_MemberLookupChainComponent(store);
}

EE_Name* EE_VxruiServices::lookup(EE_String& name, EE_DeclarationStore* qualifier, int typesOnly) {
    return currentStore_->lookup(name, typesOnly, qualifier);
}

EE_MemberName* EE_VxruiServices::lookupBase(const EE_TypeDescriptor& base, const EE_TypeDescriptor& derived) {
    EE_Declaration* declaration = derived.declaration();
    EE_DeclarationStore* store = declaration != nullptr ? declaration->declarationStore() : nullptr;
    if (store == nullptr) return nullptr;
    return static_cast<EE_VxruiDeclarationStore*>(store)->lookupBase(base);
}
