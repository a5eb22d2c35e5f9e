/*
 * Makes and looks up the front end's type descriptors, keyed by TypeItem, so that one run-time
 * type has one descriptor in a table. The outer table's methods settle kind and component, then
 * hand over to TypeTable, whose variants search first and otherwise build in the arena, fill in
 * and add. Composite types are resolved from the inside out, since a pointer, array or function
 * refers to the descriptors of its parts. In front of the hash table sit cache fields for the
 * predefined kinds and a few special types, filled on first use.
 */
#include "evaluator/compiler/ee_vxrui_type_descriptor.h"

#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/runtime/runtime_calls.h"

using TD = EE_TypeDescriptor;

namespace {

// A type declaration named so in the store of the component's declaration.
void nameAfterComponent(EE_VxruiTypeDescriptor& d, EE_TypeDescriptor& component, const char* name,
                        EE_VxruiServices& services) {
    EE_Declaration* declaration = component.declaration();
    // Without a declaration on the component there is no store to put the name in, so d gets no
    // declaration here.
    if (declaration == nullptr) return;
    EE_VxruiDeclaration& made =
        services.findOrCreateDeclaration(d.typeItem(), name, declaration->enclosingDeclarationStore());
    // Linked both ways: the declaration leads to its type, and d's own declaration supplies the
    // store when d in turn becomes a component, as the inner pointer does in a pointer to pointer.
    made.setTypeDescriptor(d);
    d.setDeclaration(&made);
}

}  // namespace

// The lookup goes by type alone: on a hit, kind is ignored and the descriptor keeps the one it was
// first made with. The variants below share this rule, so the first call for a TypeItem decides
// its base, bound, declaration or parameters.
EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::TypeTable::findOrCreateTypeDescriptor(Kind kind,
                                                                                          const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = find(type)) return *found;
    EE_VxruiTypeDescriptor& d = *new (arena_) EE_VxruiTypeDescriptor(kind, type);
    // Relies on the enumerators from k_bool to k_wchar_t being the predefined kinds; others are
    // entered without a declaration.
    if (kind >= TD::k_bool && kind <= TD::k_wchar_t) d.setDeclaration(&services_.findOrCreatePredefinedDeclaration(type, d));
    add(d);
    return d;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::TypeTable::findOrCreateTypeDescriptor(
    Kind kind, EE_TypeDescriptor& component, const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = find(type)) return *found;
    EE_VxruiTypeDescriptor& d = *new (arena_) EE_VxruiTypeDescriptor(kind, type);
    d.setBase(&component);
    nameAfterComponent(d, component, "*", services_);
    add(d);
    return d;
}

// Asked for dimension 10 and later for 20 with the same TypeItem, this returns the descriptor with
// bound 10 both times, so arrays of different length need TypeItems of their own.
EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::TypeTable::findOrCreateArrayTypeDescriptor(
    EE_TypeDescriptor& element, long long dimension, const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = find(type)) return *found;
    EE_VxruiTypeDescriptor& d = *new (arena_) EE_VxruiTypeDescriptor(TD::k_array, type);
    d.setBase(&element);
    d.setBound(dimension);
    nameAfterComponent(d, element, "[]", services_);
    add(d);
    return d;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::TypeTable::findOrCreateTypeDescriptor(
    Kind kind, EE_Declaration& declaration, const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = find(type)) return *found;
    EE_VxruiTypeDescriptor& d = *new (arena_) EE_VxruiTypeDescriptor(kind, type);
    // The caller's declaration is taken as it is; the declaration itself isn't told about d here,
    // unlike in nameAfterComponent.
    d.setDeclaration(&declaration);
    add(d);
    return d;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::TypeTable::findOrCreateTypeDescriptor(
    Kind kind, FunctionInfoBlock* info, const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = find(type)) return *found;
    EE_VxruiTypeDescriptor& d = *new (arena_) EE_VxruiTypeDescriptor(kind, type);
    EE_ParamType* list = nullptr;
    unsigned count = 0;
    int ellipsis = 0;
    // Without an info block no base is set, and the list stays empty with count 0 and no ellipsis.
    if (info != nullptr) {
        // A null return type counts as void, so with an info block there is a base in either case.
        d.setBase(info->returnType != nullptr
                      ? &services_.findOrCreateTypeDescriptor(info->returnType)
                      : &services_.typeDescriptorTable().findOrCreatePredefinedTypeDescriptor(TD::k_void));
        // Each node is handed the list so far, which reverses the order: (int, char) ends up as
        // char, then int. A null parameter type still gets a node, with a null descriptor, so that
        // the list keeps agreeing with parameterCount.
        for (unsigned i = 0; i < info->parameterCount; ++i) {
            const TypeItem* p = info->parameterTypes != nullptr ? info->parameterTypes[i] : nullptr;
            list = &services_.createTypeParameter(p != nullptr ? &services_.findOrCreateTypeDescriptor(p) : nullptr,
                                                  list);
        }
        count = info->parameterCount;
        ellipsis = info->flag ? 1 : 0;
    }
    d.setParameters(list, count, ellipsis);
    add(d);
    return d;
}

EE_VxruiTypeDescriptorTable::EE_VxruiTypeDescriptorTable(EE_StorageArena& arena, EE_VxruiServices& services)
    : arena_(arena), services_(services), table_(arena, services) {}

// The slot depends on kind alone, so type matters only on the first request; later calls get the
// cached descriptor whatever type they pass.
EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::findOrCreatePredefinedTypeDescriptor(Kind kind,
                                                                                         const TypeItem* type) {
    // Kinds outside the predefined range are answered with void. The index is computed after this
    // step and stays within the array as long as k_void itself lies between k_bool and k_wchar_t.
    if (kind < TD::k_bool || kind > TD::k_wchar_t) kind = TD::k_void;
    // A reference to the array element, so that the assignment below fills the cache.
    EE_VxruiTypeDescriptor*& slot = predefined_[kind - TD::k_bool];
    if (slot == nullptr) {
        if (type == nullptr) type = findPredefinedType(vxruiTypeKind(kind));
        slot = &table_.findOrCreateTypeDescriptor(kind, type);
    }
    return *slot;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::findOrCreateTypeDescriptor(Kind kind,
                                                                               EE_TypeDescriptor& component,
                                                                               const TypeItem* type) {
    return table_.findOrCreateTypeDescriptor(kind, component, type);
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::findOrCreateTypeDescriptor(Kind kind, FunctionInfoBlock* info,
                                                                               const TypeItem* type) {
    return table_.findOrCreateTypeDescriptor(kind, info, type);
}

// Recurses on the component: for a pointer to pointer to int, the int is made first, then the
// inner and the outer pointer, each entered in the table on the way back.
EE_VxruiTypeDescriptor* EE_VxruiTypeDescriptorTable::findOrCreateTypeDescriptor(const TypeItem* type) {
    // Searching before the switch lets enumerations and classes entered through
    // findOrCreateNamedTypeDescriptor be found; only those not yet entered reach the null case.
    if (EE_VxruiTypeDescriptor* found = table_.find(type)) return found;
    const TypeKind kind = typeKind(type);
    switch (kind) {
    case t_enum:
    case t_namedType:
        return nullptr;
    case t_pointer:
    case t_reference:
    case t_array: {
        const TypeItem* component = kind == t_array ? typeOfArrayElement(type) : typePointedTo(type);
        EE_VxruiTypeDescriptor* c = findOrCreateTypeDescriptor(component);
        // The failure isn't remembered, so the same pointer type can succeed later, once its class
        // or enumeration has been entered.
        if (c == nullptr) return nullptr;
        return &table_.findOrCreateTypeDescriptor(typeDescriptorKind(kind), *c, type);
    }
    default:
        return &table_.findOrCreateTypeDescriptor(typeDescriptorKind(kind), type);
    }
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::findOrCreateArrayTypeDescriptor(EE_TypeDescriptor& element,
                                                                                    long long dimension,
                                                                                    const TypeItem* type) {
    return table_.findOrCreateArrayTypeDescriptor(element, dimension, type);
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::findOrCreateNamedTypeDescriptor(Kind kind,
                                                                                    EE_Declaration& declaration,
                                                                                    const TypeItem* type) {
    return table_.findOrCreateTypeDescriptor(kind, declaration, type);
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::sizetTypeDescriptor() {
    if (sizet_ == nullptr) sizet_ = findOrCreateTypeDescriptor(typeSizeT());
    // The general lookup gives null for a named type without a descriptor; unsigned int then
    // stands in, and is cached like a real result.
    if (sizet_ == nullptr) sizet_ = &findOrCreatePredefinedTypeDescriptor(TD::k_unsignedInt);
    return *sizet_;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::ptrdifftTypeDescriptor() {
    if (ptrdifft_ == nullptr) ptrdifft_ = findOrCreateTypeDescriptor(typePtrdiffT());
    // Same scheme as for size_t, with the signed int as the fallback.
    if (ptrdifft_ == nullptr) ptrdifft_ = &findOrCreatePredefinedTypeDescriptor(TD::k_int);
    return *ptrdifft_;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::pointerToCharTypeDescriptor() {
    // Caching here also keeps createPointerTo from being called again for each request.
    if (pointerToChar_ == nullptr) {
        EE_VxruiTypeDescriptor& c = findOrCreatePredefinedTypeDescriptor(TD::k_char);
        pointerToChar_ = &table_.findOrCreateTypeDescriptor(TD::k_pointer, c, createPointerTo(c.typeItem()));
    }
    return *pointerToChar_;
}

EE_VxruiTypeDescriptor& EE_VxruiTypeDescriptorTable::pointerToWchartTypeDescriptor() {
    if (pointerToWchart_ == nullptr) {
        EE_VxruiTypeDescriptor& w = findOrCreatePredefinedTypeDescriptor(TD::k_wchar_t);
        pointerToWchart_ = &table_.findOrCreateTypeDescriptor(TD::k_pointer, w, createPointerTo(w.typeItem()));
    }
    return *pointerToWchart_;
}

EE_TypeDescriptor::Kind EE_VxruiTypeDescriptorTable::typeDescriptorKind(const TypeItem* type) {
    return typeDescriptorKind(typeKind(type));
}

EE_TypeDescriptor::Kind EE_VxruiTypeDescriptorTable::typeDescriptorKind(TypeKind kind) {
    // Relies on both enumerations listing bool to complex long double in the same order: t_bool +
    // 3 becomes k_bool + 3. A kind inserted on one side only would shift all that follow it.
    // wchar_t is outside this run and has its own case.
    if (kind >= t_bool && kind <= t_complexLongDouble) return static_cast<Kind>(TD::k_bool + (kind - t_bool));
    switch (kind) {
    case t_pointer:
        return TD::k_pointer;
    case t_array:
        return TD::k_array;
    case t_enum:
        return TD::k_enum;
    case t_reference:
        return TD::k_reference;
    case t_wchar_t:
        return TD::k_wchar_t;
    case t_function:
        return TD::k_function;
    default:
        // Kinds without a case become void and can't be recovered, since vxruiTypeKind turns
        // k_void into t_void.
        return TD::k_void;
    }
}

TypeKind EE_VxruiTypeDescriptorTable::vxruiTypeKind(Kind kind) {
    // The same parallel order read backwards, so this range and the one in typeDescriptorKind have
    // to change together.
    if (kind >= TD::k_bool && kind <= TD::k_complexLongDouble) return static_cast<TypeKind>(t_bool + (kind - TD::k_bool));
    switch (kind) {
    case TD::k_pointer:
        return t_pointer;
    case TD::k_array:
        return t_array;
    case TD::k_enum:
        return t_enum;
    case TD::k_reference:
        return t_reference;
    case TD::k_wchar_t:
        return t_wchar_t;
    case TD::k_function:
        return t_function;
    case TD::k_void:
        return t_void;
    default:
        return static_cast<TypeKind>(26);
    }
}
