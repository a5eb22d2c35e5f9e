/*
 * Builds what an expression compiler needs from the run time's types, scopes and symbols: type
 * descriptors, declaration stores, expression nodes, literals and finally instructions. The
 * constructor sets up the global store and then the current store, where name lookup starts.
 * Run-time types become descriptors through one shared table, while nodes, names, literals and
 * labels are placed in a single arena owned by the services object. Literal tokens are cut to
 * their bare text here and handed to the instruction stream in a later step. The emitting methods
 * append to an attached stream, which has to be set before the first of them runs.
 */
#include "evaluator/compiler/ee_vxrui_services.h"

#include <cstdint>
#include <cstring>

#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_vxrui_literal_value.h"
#include "evaluator/services/invalid_op.h"

#include "evaluator/runtime/runtime_calls.h"

using TD = EE_TypeDescriptor;

namespace {

// The table is indexed by the distance from k_bool, so its order has to follow the kinds from
// k_bool to k_wchar_t exactly; a kind added between them needs an entry at the same place. Kinds
// outside that range, such as pointers and classes, give an empty string rather than null.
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

// types_ is handed *this while the members declared after it are still uninitialised and no store
// exists yet, so the body creates the stores only once the table is ready.
EE_VxruiServices::EE_VxruiServices(const ScopeItem* contextScope, const ScopeItem* fileScope)
    : arena_(EE_StorageArena::DefaultPool()), contextScope_(contextScope), types_(arena_, *this) {
    // The global store has to come first: findOrCreateDeclarationStore returns *globalStore_ for a
    // null or file scope, so with such a context scope the current store and the global store are
    // the same object.
    globalStore_ = &createGlobalDeclarationStore(fileScope);
    currentStore_ = &findOrCreateDeclarationStore(contextScope);
}

// The body runs before the members are destroyed, so arena_ is still alive when the table gives
// its stores back to it.
EE_VxruiServices::~EE_VxruiServices() { stores_.deleteElements(arena_); }

// The length passed leaves out the terminating null, so an empty string is measured with a limit
// of 0. The text must not be null, since strlen reads it.
int EE_VxruiServices::mblen(const char* text) { return MBlen(text, static_cast<unsigned>(std::strlen(text))); }

// Returns the store that was current, so that a caller can put it back after working in another
// scope. The cast is unchecked: the store has to be an EE_VxruiDeclarationStore.
EE_DeclarationStore& EE_VxruiServices::setCurrentStore(EE_DeclarationStore& store) {
    EE_DeclarationStore& previous = *currentStore_;
    currentStore_ = &static_cast<EE_VxruiDeclarationStore&>(store);
    return previous;
}

// Walks outwards from the current store until a store leads to a class with a declared name. The
// result is null outside classes, which createThisExpression turns into an exception.
EE_TypeDescriptor* EE_VxruiServices::typeDescriptorOfClosestEnclosingClass() {
    EE_DeclarationStore* store = currentStore_;
    for (unsigned depth = 0; store != nullptr && depth < kScopeDepth; ++depth) {
        // No class can enclose the global store, so the walk ends here instead of using up its
        // depth.
        if (store->isGlobal()) return nullptr;
        // findOrCreateDeclarationStore gives a name only to class scopes, so a named store is
        // itself the class; an unnamed one, such as a function's, is asked for the class that owns
        // it.
        EE_DeclarationStore* classStore = store->name() != nullptr ? store : store->owningClass();
        if (classStore != nullptr && classStore->name() != nullptr && classStore->name()->declaration() != nullptr) {
            return &findOrCreateNamedTypeDescriptor(TD::k_class, *classStore->name()->declaration(), 0);
        }
        // Neither this store nor its owner gave a usable class, so the next one outwards is tried.
        store = store->enclosingDeclarationStore();
    }
    // Reached when the chain of stores runs out or when kScopeDepth steps found nothing, as with
    // scopes that form a loop.
    return nullptr;
}

// Maps an enum or wchar_t to the predefined descriptor of the integer type that represents it.
// Other built-in kinds give their predefined descriptor, and kinds below k_bool come back as the
// very object passed in, which is why the const is cast away.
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

// Zero marks a size not asked for yet, so the type lookup is done on the first call and later
// calls read the stored number.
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

// Compares the run-time types and not the descriptor addresses, so two separate descriptors of one
// type still count as the same.
int EE_VxruiServices::isSameAs(const EE_TypeDescriptor& a, const EE_TypeDescriptor& b) {
    return isSameType(EE_VxruiTypeDescriptor::of(a).typeItem(), EE_VxruiTypeDescriptor::of(b).typeItem());
}

EE_TypeDescriptor& EE_VxruiServices::findOrCreatePredefinedTypeDescriptor(Kind kind, int) { return predefined(kind); }

// Only k_reference is told apart; whatever other kind is passed yields a pointer. The run-time
// type is derived first, because the table stores a descriptor together with its type item.
EE_TypeDescriptor& EE_VxruiServices::findOrCreateTypeDescriptor(Kind kind, const EE_TypeDescriptor& type, int) {
    EE_VxruiTypeDescriptor& t = const_cast<EE_VxruiTypeDescriptor&>(EE_VxruiTypeDescriptor::of(type));
    if (kind == TD::k_reference) {
        return types_.findOrCreateTypeDescriptor(TD::k_reference, t, createReferenceTo(t.typeItem()));
    }
    return types_.findOrCreateTypeDescriptor(TD::k_pointer, t, createPointerTo(t.typeItem()));
}

// The dimension is evaluated while compiling, so it has to be an integral constant. A negative
// count is refused with the dimension expression attached to the exception; zero is let through.
EE_TypeDescriptor& EE_VxruiServices::findOrCreateArrayTypeDescriptor(const EE_TypeDescriptor& element,
                                                                     EE_Expression& dimension) {
    EE_VxruiTypeDescriptor& t = const_cast<EE_VxruiTypeDescriptor&>(EE_VxruiTypeDescriptor::of(element));
    const std::int64_t count = computeIntegralConstant(dimension);
    if (count < 0) throw EE_Exception(2, &dimension);  // no array of a negative size
    // The count is known not to be negative here, so the cast to unsigned keeps its value.
    return types_.findOrCreateArrayTypeDescriptor(t, count, createArrayOf(t.typeItem(), static_cast<std::uint64_t>(count)));
}

// The run-time type comes from the declaration, which therefore has to be an EE_VxruiDeclaration;
// the unnamed int plays no part.
EE_TypeDescriptor& EE_VxruiServices::findOrCreateNamedTypeDescriptor(Kind kind, EE_Declaration& declaration, int) {
    return types_.findOrCreateNamedTypeDescriptor(kind, declaration,
                                                  static_cast<EE_VxruiDeclaration&>(declaration).type());
}

// The new entry is linked in front of next, so a parameter list is built from its last entry to
// its first. The constructor takes the link before the type.
EE_ParamType& EE_VxruiServices::createTypeParameter(EE_TypeDescriptor* type, EE_ParamType* next) {
    return *new (arena_) EE_ParamType(next, type);
}

// Looks the type up first and builds a descriptor only when the table has none. Derived types
// recurse into the type they are made from, so the descriptor of int exists before that of int* or
// int[10] is made around it.
EE_VxruiTypeDescriptor& EE_VxruiServices::findOrCreateTypeDescriptor(const TypeItem* type) {
    if (EE_VxruiTypeDescriptor* found = types_.typeTable().find(type)) return *found;
    TypeKind kind = typeKind(type);
    // A named type without class information may just stand for another type. It is replaced by
    // its reduced form, so that both lead to one descriptor; if nothing comes back from the
    // reduction, the type stays a named one.
    if (kind == t_namedType && typeClassInfo(type) == nullptr) {
        if (const TypeItem* reduced = reduceType(type)) {
            type = reduced;
            // The reduced type may already have a descriptor although the name did not, hence the
            // second search before anything is built.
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
        // An int[10] with four-byte elements has 40 bytes, and 40 / 4 gives 10. An element of size
        // 0 would divide by zero, so its array gets the count 0.
        const long long count = elementSize != 0 ? static_cast<long long>(sizeOfType(type) / elementSize) : 0;
        return types_.findOrCreateArrayTypeDescriptor(e, count, type);
    }
    case t_enum:
    case t_namedType: {
        // Enums keep this starting value; only t_namedType goes on to choose between the two class
        // kinds.
        TD::Kind named = TD::k_enum;
        if (kind == t_namedType) {
            const ClassInfoBlock* info = typeClassInfo(type);
            // Structures and classes share k_class. Named types with neither flag, or with no
            // class information at all, become k_otherClass.
            named = info != nullptr && (info->isStructure || info->isClass) ? TD::k_class : TD::k_otherClass;
        }
        EE_VxruiDeclaration& declaration = findOrCreateDeclaration(type, typeName(type), nullptr);
        EE_VxruiTypeDescriptor& d = types_.findOrCreateNamedTypeDescriptor(named, declaration, type);
        // Descriptor and declaration refer to each other: the descriptor was made from the
        // declaration, and this line sets the link back.
        declaration.setTypeDescriptor(d);
        return d;
    }
    case t_function:
        return types_.findOrCreateTypeDescriptor(TD::k_function, typeFunctionInfo(type), type);
    // What is left are the built-in types, whose run-time kind is translated into a descriptor
    // kind by the table's own mapping.
    default:
        return types_.findOrCreatePredefinedTypeDescriptor(EE_VxruiTypeDescriptorTable::typeDescriptorKind(kind), type);
    }
}

// The name comes from predefinedName, so a descriptor kind outside its range yields a declaration
// with an empty name. The descriptor is set at once, so callers need not work it out from the
// type.
EE_VxruiDeclaration& EE_VxruiServices::findOrCreatePredefinedDeclaration(const TypeItem* type,
                                                                         EE_TypeDescriptor& descriptor) {
    EE_VxruiDeclaration& d = findOrCreateDeclaration(type, predefinedName(descriptor.kind()), globalStore_);
    d.setTypeDescriptor(descriptor);
    return d;
}

// Declarations and stores.

EE_VxruiDeclaration& EE_VxruiServices::findOrCreateDeclaration(const SymbolItem* symbol, const char* name,
                                                               EE_DeclarationStore* store) {
    // Each call places a new declaration in the arena without searching for an earlier one. Two
    // calls for the same symbol give two objects, so identity has to be judged by the symbol and
    // not by the address.
    return *new (arena_) EE_VxruiDeclaration(*this, symbol, name, store);
}

EE_VxruiDeclaration& EE_VxruiServices::findOrCreateDeclaration(const TypeItem* type, const char* name,
                                                               EE_DeclarationStore* store) {
    return *new (arena_) EE_VxruiDeclaration(*this, type, name, store);
}

// The store has no class name and gets 1 as its last argument, where stores of inner scopes get 0.
// It is not entered in stores_; the constructor keeps it in globalStore_.
EE_VxruiDeclarationStore& EE_VxruiServices::createGlobalDeclarationStore(const ScopeItem* fileScope) {
    return *new (arena_) EE_VxruiDeclarationStore(*this, fileScope, nullptr, 1);
}

// Keeps one store per inner scope. A null scope and a file scope both map to the global store, so
// callers may pass a symbol's scope without checking it first.
EE_VxruiDeclarationStore& EE_VxruiServices::findOrCreateDeclarationStore(const ScopeItem* scope) {
    if (scope == nullptr || scopeIsFile(scope)) return *globalStore_;
    if (EE_VxruiDeclarationStore* found = stores_.find(scope)) return *found;
    EE_Name* className = nullptr;
    // Only a class scope gets a name, made from a declaration of the class type.
    // typeDescriptorOfClosestEnclosingClass relies on this to recognise class stores.
    if (scopeIsClass(scope)) {
        className = &createName(findOrCreateDeclaration(scopeType(scope), scopeClassName(scope), nullptr));
    }
    EE_VxruiDeclarationStore& store = *new (arena_) EE_VxruiDeclarationStore(*this, scope, className, 0);
    // Without this entry the next call for the same scope would build a second store.
    stores_.add(store);
    return store;
}

EE_VxruiDeclarationStore& EE_VxruiServices::findOrCreateDeclarationStoreFromSymbol(const SymbolItem* symbol) {
    return findOrCreateDeclarationStore(symScope(symbol));
}

// Names and lookup.

EE_Name& EE_VxruiServices::createName(EE_Declaration& declaration) { return *new (arena_) EE_Name(arena_, declaration); }

// With typesOnly set the name carries no lookup chain, and loadOwningClassAddress then emits
// nothing for it. Otherwise the chain starts with one component for the given store.
EE_MemberName& EE_VxruiServices::createMemberName(EE_Declaration& declaration, int typesOnly,
                                                  EE_DeclarationStore& store) {
    EE_MemberLookupChainComponent* chain = typesOnly ? nullptr : &createMemberNameLookupChainComponent(store);
    return *new (arena_) EE_MemberName(arena_, declaration, chain);
}

EE_MemberLookupChainComponent& EE_VxruiServices::createMemberNameLookupChainComponent(EE_DeclarationStore& store) {
    return *new (arena_) EE_MemberLookupChainComponent(store);
}

// The search starts at the current store, so its result depends on the last setCurrentStore. The
// store's own lookup takes typesOnly before the qualifier, the reverse of the order here.
EE_Name* EE_VxruiServices::lookup(EE_String& name, EE_DeclarationStore* qualifier, int typesOnly) {
    return currentStore_->lookup(name, typesOnly, qualifier);
}

// The search for the base runs in the store of the derived type's declaration. A derived type
// without a declaration, or whose declaration has no store, gives null and not an exception.
EE_MemberName* EE_VxruiServices::lookupBase(const EE_TypeDescriptor& base, const EE_TypeDescriptor& derived) {
    EE_Declaration* declaration = derived.declaration();
    EE_DeclarationStore* store = declaration != nullptr ? declaration->declarationStore() : nullptr;
    if (store == nullptr) return nullptr;
    return static_cast<EE_VxruiDeclarationStore*>(store)->lookupBase(base);
}

// Node factories.

EE_Expression& EE_VxruiServices::createConditionalExpression(EE_Expression& condition, EE_Expression& second,
                                                             EE_Expression& third) {
    // Like the other factories below, this places the node in arena_ and returns a reference.
    // Callers do not delete nodes, and must not use them once the services object is gone.
    return *new (arena_) EE_ConditionalExpression(condition, second, third);
}

EE_Expression& EE_VxruiServices::createUnaryExpression(EE_UnaryExpression::Kind kind, EE_Expression& operand) {
    return *new (arena_) EE_UnaryExpression(kind, operand);
}

EE_Expression& EE_VxruiServices::createBinaryExpression(EE_BinaryExpression::Kind kind, EE_Expression& left,
                                                        EE_Expression& right) {
    return *new (arena_) EE_BinaryExpression(kind, left, right);
}

EE_Expression& EE_VxruiServices::createCastExpression(EE_CastExpression::Kind kind, const EE_TypeDescriptor& type,
                                                      EE_Expression& operand) {
    return *new (arena_) EE_CastExpression(kind, const_cast<EE_TypeDescriptor&>(type), operand);
}

EE_Expression& EE_VxruiServices::createSizeofTypeExpression(const EE_TypeDescriptor& type) {
    return *new (arena_) EE_SizeofTypeExpression(const_cast<EE_TypeDescriptor&>(type));
}

EE_Expression& EE_VxruiServices::createTypeidOfTypeExpression(const EE_TypeDescriptor& type) {
    return *new (arena_) EE_TypeidOfTypeExpression(const_cast<EE_TypeDescriptor&>(type));
}

EE_Expression& EE_VxruiServices::createOffsetofExpression(EE_Name& name) {
    return *new (arena_) EE_OffsetofExpression(name);
}

EE_Expression& EE_VxruiServices::createMemberExpression(EE_MemberExpression::Kind kind, EE_Expression& object,
                                                        EE_Name& member) {
    return *new (arena_) EE_MemberExpression(kind, object, member);
}

EE_Expression& EE_VxruiServices::createLiteralExpression(EE_LiteralValue& value) {
    return *new (arena_) EE_LiteralExpression(value);
}

// The type of this is a pointer to the closest enclosing class, seen from the current store.
// Outside a class there is no such type, so an exception is thrown; it carries no expression,
// because none has been built yet.
EE_Expression& EE_VxruiServices::createThisExpression() {
    EE_TypeDescriptor* self = typeDescriptorOfClosestEnclosingClass();
    if (self == nullptr) throw EE_Exception(2, nullptr);
    return *new (arena_) EE_ThisExpression(&findOrCreatePointerTypeDescriptor(*self, 0));
}

EE_Expression& EE_VxruiServices::createNameExpression(EE_Name& name) { return *new (arena_) EE_NameExpression(name); }

EE_Expression& EE_VxruiServices::createParenthesesExpression(EE_Expression& inner) {
    return *new (arena_) EE_ParenthesesExpression(inner);
}

EE_Expression& EE_VxruiServices::createImaginaryExpression() { return *new (arena_) EE_ImaginaryExpression(); }

EE_Parameter& EE_VxruiServices::createParameter(EE_Expression& argument, EE_Parameter* next) {
    return *new (arena_) EE_Parameter(argument, next);
}

EE_Expression& EE_VxruiServices::createFunctionCallExpression(EE_Expression& function, EE_Parameter* arguments) {
    return *new (arena_) EE_FunctionCallExpression(function, arguments);
}

// Literals.

EE_LiteralValue* EE_VxruiServices::findOrCreateLiteralValue(EE_Token& token) {
    // The token's type, set before this call, decides how the spelling is read. Without a type or
    // a spelling the result is null, as it is for kinds the switch does not handle.
    EE_TypeDescriptor* type = token.literalType;
    if (type == nullptr || token.spelling == nullptr) return nullptr;
    using L = EE_VxruiLiteralValue;
    const char* text = token.spelling;
    const unsigned n = token.length;
    // Keeps the text between the first from characters and the last cut ones. For "abc" with its
    // quotes n is 5, and from 1 and cut 1 leave 3 characters; for L"ab" n is also 5, and from 2
    // and cut 1 leave 2.
    auto make = [&](L::Kind kind, unsigned from, unsigned cut) -> EE_LiteralValue* {
        // The lengths are unsigned, so a spelling shorter than its delimiters would wrap round to
        // a huge length. One that is exactly as long, such as a pair of quotes, is a valid empty
        // literal.
        if (n < from + cut) return nullptr;
        return new (arena_) L(kind, type, text + from, n - from - cut, arena_);
    };
    switch (type->kind()) {
    case TD::k_pointer: {
        // A pointer type here means a string literal, and the type pointed to tells narrow from
        // wide.
        const EE_TypeDescriptor* to = type->base();
        if (to == nullptr) return nullptr;
        if (to->kind() == TD::k_char) return make(L::k_string, 1, 1);
        if (to->kind() == TD::k_wchar_t) return make(L::k_wideString, 2, 1);
        return nullptr;
    }
    case TD::k_char:
        return make(L::k_character, 1, 1);
    case TD::k_wchar_t:
        return make(L::k_wideCharacter, 2, 1);
    // Integers are expected with one of the two long long kinds. Their spelling is kept whole,
    // with nothing cut from either end.
    case TD::k_longLong:
    case TD::k_unsignedLongLong:
        return make(L::k_integral, 0, 0);
    case TD::k_float:
    case TD::k_double:
    case TD::k_longDouble:
        return make(L::k_floating, 0, 0);
    default:
        return nullptr;
    }
}

// Made on first use and shared afterwards. Being an integral literal with the text "1", it passes
// through integerValue and loadConstant like a number from the source, but has type bool.
EE_LiteralValue& EE_VxruiServices::findOrCreateTrueLiteralValue() {
    if (true_ == nullptr) {
        true_ = new (arena_) EE_VxruiLiteralValue(EE_VxruiLiteralValue::k_integral, &boolTypeDescriptor(), "1", 1, arena_);
    }
    return *true_;
}

EE_LiteralValue& EE_VxruiServices::findOrCreateFalseLiteralValue() {
    if (false_ == nullptr) {
        false_ = new (arena_) EE_VxruiLiteralValue(EE_VxruiLiteralValue::k_integral, &boolTypeDescriptor(), "0", 1, arena_);
    }
    return *false_;
}

// Reads leading white space, one optional sign and decimal digits, and stops at the first other
// character, so "12u" gives 12 and text without digits gives 0. Values out of range are held at
// the nearest 64-bit limit instead of overflowing.
std::int64_t EE_VxruiServices::integerValue(const EE_LiteralValue& value) {
    const EE_ArenaString& text = static_cast<const EE_VxruiLiteralValue&>(value).text();
    const char* p = text.text();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    // Either sign is stepped over, but only a minus is remembered.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulated negatively, so that the most negative value fits.
    std::int64_t v = 0;
    const std::int64_t lowest = INT64_MIN;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // Tests before multiplying, so v never overflows. With v at -922337203685477580, a digit 8
        // gives the bound -922337203685477580 and is accepted, reaching INT64_MIN exactly; a digit
        // 9 gives the bound -922337203685477579, v lies below it, and the result is held at the
        // limit.
        if (v < (lowest + digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        v = v * 10 - digit;
    }
    if (negative) return v;
    // The digits 9223372036854775808 without a minus end up as INT64_MIN, which has no positive
    // counterpart in 64 bits, so negating it would overflow.
    return v == INT64_MIN ? INT64_MAX : -v;
}

// Code emission.

EE_InstructionStream& EE_VxruiServices::stream() {
    // The emitters reach the stream through this check, so emitting with nothing attached ends in
    // an InvalidOp and not in a null dereference.
    if (stream_ == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, "EE_VxruiServices::stream", __LINE__);
    return *stream_;
}

const SymbolItem* EE_VxruiServices::symbolOf(const EE_Declaration& declaration) {
    return static_cast<const EE_VxruiDeclaration&>(declaration).symbol();
}

// The type is left unnamed wherever the instruction does not depend on it; emitters that name it
// pass on its size or type item, or choose an instruction by it.
void EE_VxruiServices::logicalNot(const EE_TypeDescriptor&) { stream().genNot(); }
void EE_VxruiServices::negate(const EE_TypeDescriptor&) { stream().genNegate(); }
void EE_VxruiServices::dereference(const EE_TypeDescriptor& type) {
    stream().genLoadIndirect(0, EE_VxruiTypeDescriptor::of(type).typeItem());
}
// The size passed on is that of the type given here, 4 for a four-byte int, so the element type is
// wanted and not the pointer's.
void EE_VxruiServices::index(const EE_TypeDescriptor& type) {
    stream().genIndex(static_cast<long long>(sizeOf(type)));
}
void EE_VxruiServices::realPart(const EE_TypeDescriptor&) { stream().genRealPart(); }
void EE_VxruiServices::imaginaryPart(const EE_TypeDescriptor&) { stream().genImaginaryPart(); }
void EE_VxruiServices::convertTo(const EE_TypeDescriptor& type) {
    stream().genConvert(EE_VxruiTypeDescriptor::of(type).typeItem());
}
void EE_VxruiServices::add(const EE_TypeDescriptor&) { stream().genAdd(); }
void EE_VxruiServices::subtract(const EE_TypeDescriptor&) { stream().genSubtract(); }
void EE_VxruiServices::multiply(const EE_TypeDescriptor&) { stream().genMult(); }
void EE_VxruiServices::divide(const EE_TypeDescriptor&) { stream().genDivide(); }
void EE_VxruiServices::remainder(const EE_TypeDescriptor&) { stream().genModulus(); }
void EE_VxruiServices::concatenate(const EE_TypeDescriptor&) { stream().genConcatenate(); }
// Unlike index, this hands no element size to the stream, so an operand counted in elements has to
// be scaled to bytes beforehand.
void EE_VxruiServices::addressAdd(const EE_TypeDescriptor&) { stream().genPointerAdd(); }
void EE_VxruiServices::addressSubtract(const EE_TypeDescriptor&) { stream().genPointerSubtract(); }
void EE_VxruiServices::bitwiseNot(const EE_TypeDescriptor&) { stream().genComplement(); }
void EE_VxruiServices::bitwiseOr(const EE_TypeDescriptor&) { stream().genBitOr(); }
void EE_VxruiServices::bitwiseXor(const EE_TypeDescriptor&) { stream().genBitXor(); }
void EE_VxruiServices::bitwiseAnd(const EE_TypeDescriptor&) { stream().genBitAnd(); }
void EE_VxruiServices::shiftLeft(const EE_TypeDescriptor&) { stream().genLogicalShiftLeft(); }
// A signed value must keep its sign: -8 >> 1 is -4 with the arithmetic shift, while a logical one
// would move a zero into the sign bit and give a large positive number. A left shift needs no such
// choice.
void EE_VxruiServices::shiftRight(const EE_TypeDescriptor& type) {
    if (isSigned(type)) stream().genArithmeticShiftRight();
    else stream().genLogicalShiftRight();
}
void EE_VxruiServices::compareNotEqual(const EE_TypeDescriptor&) { stream().genNE(); }
void EE_VxruiServices::compareEqual(const EE_TypeDescriptor&) { stream().genEQ(); }
void EE_VxruiServices::compareGreater(const EE_TypeDescriptor&) { stream().genGT(); }
void EE_VxruiServices::compareLess(const EE_TypeDescriptor&) { stream().genLT(); }
void EE_VxruiServices::compareGreaterOrEqual(const EE_TypeDescriptor&) { stream().genGE(); }
void EE_VxruiServices::compareLessOrEqual(const EE_TypeDescriptor&) { stream().genLE(); }
void EE_VxruiServices::load(EE_Declaration& declaration) { stream().genLoad(symbolOf(declaration)); }
void EE_VxruiServices::loadAddress(EE_Declaration& declaration) { stream().genLoadAddress(symbolOf(declaration)); }

// Emits one step for each pair of neighbours in the lookup chain. A chain of D, B, A gives the
// step from D to B and then the one from B to A; a null chain or a single component emits nothing.
void EE_VxruiServices::loadOwningClassAddress(const EE_Name& name, const EE_TypeDescriptor&) {
    EE_MemberLookupChainComponent* c = const_cast<EE_Name&>(name).memberLookupChain();
    if (c == nullptr) return;
    const TypeItem* current = scopeType(static_cast<EE_VxruiDeclarationStore*>(c->store)->scope());
    for (c = c->next; c != nullptr; c = c->next) {
        const TypeItem* next = scopeType(static_cast<EE_VxruiDeclarationStore*>(c->store)->scope());
        stream().genLoadBaseAddress(next, current);
        // The next step starts from the class this one reached, so the steps must stay in chain
        // order.
        current = next;
    }
}

// The steps along the lookup chain have to come first, because the member's symbol belongs to the
// class they end in.
void EE_VxruiServices::loadMember(const EE_Name& name, const EE_TypeDescriptor& type) {
    loadOwningClassAddress(name, type);
    stream().genLoadMemberSym(symbolOf(*name.declaration()));
}

void EE_VxruiServices::loadMemberAddress(const EE_Name& name, const EE_TypeDescriptor& type) {
    loadOwningClassAddress(name, type);
    EE_Declaration& member = *name.declaration();
    // The address is put together from the owning class's address and the member's offset, which
    // genPointerAdd joins; the offset therefore has to be loaded after the class steps and before
    // the addition.
    stream().genLoadMemberOffset(symbolOf(member));
    stream().genPointerAdd();
    // A member's descriptor may not have been worked out yet, and it is dereferenced just below to
    // form the pointer type.
    if (member.typeDescriptor() == nullptr) member.setTypeDescriptor();
    convertTo(findOrCreatePointerTypeDescriptor(*member.typeDescriptor(), 0));
}

void EE_VxruiServices::loadThisPointer() { stream().genLoadThis(); }

// Nothing is evaluated at run time: the size is known now and goes in as a constant of type
// size_t, with size_t's own width.
void EE_VxruiServices::loadSizeOf(const EE_TypeDescriptor& type) {
    EE_TypeDescriptor& size = sizetTypeDescriptor();
    stream().genLoadIntegralConstant(sizeOf(type), EE_VxruiTypeDescriptor::of(size).typeItem(), 0,
                                     static_cast<short>(sizeOf(size)));
}

// The constant has type size_t whatever operand type is passed; a caller needing another type has
// to convert it.
void EE_VxruiServices::loadOneLiteral(const EE_TypeDescriptor&) {
    stream().genLoadIntegralConstant(1, EE_VxruiTypeDescriptor::of(sizetTypeDescriptor()).typeItem(), 0, literalSize_);
}

void EE_VxruiServices::loadZeroLiteral(const EE_TypeDescriptor& type) {
    stream().genLoadIntegralConstant(0, EE_VxruiTypeDescriptor::of(sizetTypeDescriptor()).typeItem(), 0, literalSize_);
    // A floating operand is compared with a floating zero, never cut to an
    // integer: (bool)0.5 is true.
    if (isFloatingPoint(type) || isComplex(type)) convertTo(type);
}

void EE_VxruiServices::loadImaginaryILiteral(const EE_TypeDescriptor& type) {
    // The size is that of the kind nonComplexKind returns, not that of the whole complex type.
    stream().genLoadI(static_cast<short>(sizeOf(predefined(nonComplexKind(type)))));
}

// The literal's kind chooses the instruction. Character and string text is passed with its length,
// while number text goes without one, so its end has to be found from the text itself.
void EE_VxruiServices::loadConstant(EE_LiteralValue& literal) {
    const EE_VxruiLiteralValue& value = static_cast<const EE_VxruiLiteralValue&>(literal);
    const EE_ArenaString& text = value.text();
    bool appended = true;
    switch (value.kind()) {
    case EE_VxruiLiteralValue::k_integral:
        appended = stream().genLoadIntegralValue(text.text());
        break;
    case EE_VxruiLiteralValue::k_floating:
        appended = stream().genLoadRealValue(text.text());
        break;
    case EE_VxruiLiteralValue::k_character:
        appended = stream().genLoadChar(text.text(), text.length());
        break;
    case EE_VxruiLiteralValue::k_wideCharacter:
        appended = stream().genLoadWChar(text.text(), text.length());
        break;
    case EE_VxruiLiteralValue::k_string:
        appended = stream().genString(text.text(), text.length());
        break;
    case EE_VxruiLiteralValue::k_wideString:
        appended = stream().genWideString(text.text(), text.length());
        break;
    }
    // Too long for one instruction: a literal error, never a cut literal.
    if (!appended) throw EE_ParseException(EE_ParseException::k_badLiteral, text.text());
}

void EE_VxruiServices::store() { stream().genStore(); }
void EE_VxruiServices::storeMember(EE_Declaration& declaration) { stream().genStoreMember(symbolOf(declaration)); }
void EE_VxruiServices::duplicate() { stream().genDupValue(); }
void EE_VxruiServices::pop() { stream().genPop(); }
// The count is narrowed to unsigned, the width genCall is given here.
void EE_VxruiServices::functionCall(unsigned long count) { stream().genCall(static_cast<unsigned>(count)); }

// Numbers start at 1 and are never reused within one services object, so labels of nested
// expressions cannot clash.
EE_Label& EE_VxruiServices::createLabel() { return *new (arena_) EE_Label(++labels_); }
// Jumps name a label only by its number, so a forward jump can be emitted first and its label
// placed later.
void EE_VxruiServices::defineLabel(EE_Label& label) { stream().genLabel(label.number); }
void EE_VxruiServices::skipIfTrueUntil(EE_Label& label) { stream().genTrueJump(label.number); }
void EE_VxruiServices::skipIfFalseUntil(EE_Label& label) { stream().genFalseJump(label.number); }
void EE_VxruiServices::skipUntil(EE_Label& label) { stream().genJump(label.number); }
