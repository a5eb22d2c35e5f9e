// Test-only definitions of the run-time queries (see debuggee_world_for_tests.h).
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

#include <cstdlib>

#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/services/invalid_op.h"

namespace world {

namespace {
// The world the queries below answer from. A World sets it on construction and clears it on
// destruction, so a test needs a live World before it asks anything.
World* active = nullptr;
}

// Throws InvalidOp when no world is alive, so a query outside a test's world ends in an exception
// and not in a null dereference.
World& World::current() {
    if (active == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, "world", __LINE__);
    return *active;
}

// Makes itself current at once, taking over from a world built earlier. The sizes are those of a
// 32-bit debuggee and not of the host: long is 4 bytes, and sizeT and ptrdiffT are the 4-byte int
// types.
World::World() {
    active = this;
    static const std::pair<TypeKind, std::uint64_t> sizes[] = {
        {t_bool, 1},        {t_char, 1},          {t_signedChar, 1},          {t_unsignedChar, 1},
        {t_signedShortInt, 2}, {t_unsignedShortInt, 2}, {t_signedInt, 4},     {t_unsignedInt, 4},
        {t_signedLongInt, 4}, {t_unsignedLongInt, 4}, {t_signedLongLongInt, 8}, {t_unsignedLongLongInt, 8},
        {t_float, 4},       {t_double, 8},        {t_longDouble, 8},          {t_complexFloat, 8},
        {t_complexDouble, 16}, {t_complexLongDouble, 16}, {t_void, 0},        {t_wchar_t, 4},
    };
    // Each record carries the same name, "predefined", so the kind is what tells them apart, and
    // predefined() looks them up by it.
    for (const auto& s : sizes) predefined_[s.first] = type(s.first, "predefined", s.second);
    sizeT = predefined(t_unsignedInt);
    ptrdiffT = predefined(t_signedInt);
    wcharT = predefined(t_wchar_t);
    scopes_.emplace_back();
    scopes_.back().file = true;
    file_ = item(scopes_.back());
}

// The check matters when two worlds overlap: destroying the older one must not take the newer one
// away from the queries.
World::~World() {
    if (active == this) active = nullptr;
}

// Appends a record and returns its address as the type's identity. A deque keeps its elements in
// place when it grows at the end, so addresses handed out earlier stay valid. Two calls with equal
// arguments give two different types, as isSameType compares addresses.
const TypeItem* World::type(TypeKind kind, const std::string& name, std::uint64_t size, const TypeItem* component) {
    types_.emplace_back();
    Type& t = types_.back();
    t.kind = kind;
    t.name = name;
    t.size = size;
    t.component = component;
    return item(t);
}

// Links a type and its scope both ways, so typeScope and scopeType lead back to each other. The
// size is 8 whatever members are added later.
const TypeItem* World::classType(const std::string& name, const ScopeItem* container, bool structure) {
    const TypeItem* t = type(t_namedType, name, 8);
    scopes_.emplace_back();
    Scope& s = scopes_.back();
    s.isClass = true;
    s.container = container;
    s.type = t;
    s.className = name;
    of(t).scope = item(s);
    of(t).info.isStructure = structure ? 1 : 0;
    return t;
}

void World::derive(const TypeItem* derived, std::vector<const TypeItem*> bases) {
    Type& d = of(derived);
    d.bases.clear();
    // Sized before any address is taken: growing the vector afterwards would leave the next
    // pointers dangling.
    d.bases.resize(bases.size());
    // Last-declared first.
    for (std::size_t i = 0; i < bases.size(); ++i) {
        // For bases {A, B}, i = 0 takes bases[1], which is B, and links it to element 1; i = 1
        // takes A and ends the chain with null.
        d.bases[i].type = bases[bases.size() - 1 - i];
        d.bases[i].next = i + 1 < bases.size() ? &d.bases[i + 1] : nullptr;
    }
    d.info.bases = d.bases.empty() ? nullptr : &d.bases[0];
}

const TypeItem* World::function(const TypeItem* result, std::vector<const TypeItem*> parameters) {
    const TypeItem* f = type(t_function, "function", 0);
    Type& t = of(f);
    // The vector is moved into the record first because parameterTypes points into its storage,
    // which has to live as long as the type does.
    t.parameters = std::move(parameters);
    t.function.returnType = result;
    t.function.parameterCount = static_cast<unsigned>(t.parameters.size());
    t.function.parameterTypes = t.parameters.empty() ? nullptr : t.parameters.data();
    return f;
}

// A plain block sets none of the kind flags, so scopeIsClass, scopeIsFile and scopeIsMemberFunc
// each answer 0 for it.
const ScopeItem* World::block(const ScopeItem* container) {
    scopes_.emplace_back();
    scopes_.back().container = container;
    return item(scopes_.back());
}

// The owner is passed as a class type but kept as that type's scope, which is what
// memberFuncOwningClassScope returns. The container is set separately and need not be the class
// scope.
const ScopeItem* World::memberFunction(const ScopeItem* container, const TypeItem* owner) {
    scopes_.emplace_back();
    Scope& s = scopes_.back();
    s.container = container;
    s.memberFunction = true;
    s.owner = of(owner).scope;
    return item(s);
}

const SymbolItem* World::variable(const ScopeItem* scope, const std::string& name, const TypeItem* type,
                                  bool isStatic) {
    symbols_.emplace_back();
    Symbol& s = symbols_.back();
    s.name = name;
    s.scope = scope;
    s.type = type;
    s.info.isStatic = isStatic ? 1 : 0;
    const SymbolItem* symbol = reinterpret_cast<const SymbolItem*>(&s);
    // The scope's map is what symFindVar searches. Declaring the same name again in one scope
    // redirects the lookup to the new symbol, while pointers to the earlier one stay valid.
    of(scope).variables[name] = symbol;
    return symbol;
}

// Enters the very same type under another name, so a type found through the typedef compares equal
// to the original.
void World::typedefName(const ScopeItem* scope, const std::string& name, const TypeItem* type) {
    of(scope).types[name] = type;
}

}  // namespace world

using world::World;

namespace {

// Counts the query under the caller's name before the null check, so a refused query shows up in
// asked as well.
const TypeItem* valid(const TypeItem* t, const char* caller) {
    ++World::current().asked[caller];
    if (t == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, caller, __LINE__);
    return t;
}

// Returns the type made earlier for the same key. Without this, asking twice for a pointer to int
// would give two addresses and isSameType would call them different.
const TypeItem* derived(std::pair<const TypeItem*, int> key, TypeKind kind, std::uint64_t size) {
    World& w = World::current();
    auto it = w.created.find(key);
    if (it != w.created.end()) return it->second;
    const TypeItem* t = w.type(kind, "created", size, key.first);
    w.created[key] = t;
    return t;
}

}  // namespace

extern "C" {

const TypeItem* createArrayOf(const TypeItem* element, std::uint64_t count) {
    valid(element, "createArrayOf");
    // An array of 3 ints is kept under (int, 3) with size 4 * 3 = 12; pointers and references
    // share the map under -1 and -2.
    return derived({element, static_cast<int>(count)}, t_array, World::of(element).size * count);
}
const TypeItem* createPointerTo(const TypeItem* type) {
    valid(type, "createPointerTo");
    return derived({type, -1}, t_pointer, 4);
}
const TypeItem* createReferenceTo(const TypeItem* type) {
    valid(type, "createReferenceTo");
    return derived({type, -2}, t_reference, 4);
}
const TypeItem* enumType(const TypeItem* type) { return World::of(valid(type, "enumType")).component; }
// A kind missing from the constructor's table, such as t_pointer, makes the map's at() throw
// std::out_of_range.
const TypeItem* findPredefinedType(TypeKind kind) {
    ++World::current().asked["findPredefinedType"];
    return World::current().predefined(kind);
}
// Looks in the given scope alone; a search outwards has to climb with scopeContainer.
const TypeItem* findNamedType(const Char* name, const ScopeItem* scope) {
    ++World::current().asked["findNamedType"];
    auto& types = World::of(scope).types;
    auto it = types.find(name);
    return it != types.end() ? it->second : nullptr;
}
// Answers null for a null type, for a type that is not a class, and for a class whose hasClassInfo
// a test has turned off.
const ClassInfoBlock* typeClassInfo(const TypeItem* type) {
    if (type == nullptr) return nullptr;
    world::Type& t = World::of(type);
    return t.kind == t_namedType && t.hasClassInfo ? &t.info : nullptr;
}
FunctionInfoBlock* typeFunctionInfo(const TypeItem* type) { return &World::of(valid(type, "typeFunctionInfo")).function; }
// Identity is the record's address, and null is not the same as anything, not even null.
int isSameType(const TypeItem* a, const TypeItem* b) { return a != nullptr && a == b ? 1 : 0; }
const TypeItem* reduceType(const TypeItem* type) { return World::of(valid(type, "reduceType")).reduced; }
std::uint64_t sizeOfType(const TypeItem* type) { return type != nullptr ? World::of(type).size : 0; }
TypeKind typeKind(const TypeItem* type) { return World::of(valid(type, "typeKind")).kind; }
const TypeItem* typeOfArrayElement(const TypeItem* type) { return World::of(valid(type, "typeOfArrayElement")).component; }
// The text belongs to the type's record, so the pointer must not be used after the world is gone.
const char* typeName(const TypeItem* type) { return World::of(valid(type, "typeName")).name.c_str(); }
const TypeItem* typePointedTo(const TypeItem* type) { return World::of(valid(type, "typePointedTo")).component; }
const TypeItem* typeReferredTo(const TypeItem* type) { return World::of(valid(type, "typeReferredTo")).component; }
const ScopeItem* typeScope(const TypeItem* type) { return World::of(valid(type, "typeScope")).scope; }
const TypeItem* typePtrdiffT() { return World::current().ptrdiffT; }
const TypeItem* typeSizeT() { return World::current().sizeT; }
const TypeItem* typeWcharT() { return World::current().wcharT; }

const ScopeItem* scopeContainer(const ScopeItem* scope) { return scope != nullptr ? World::of(scope).container : nullptr; }
int scopeIsClass(const ScopeItem* scope) { return World::of(scope).isClass ? 1 : 0; }
int scopeIsFile(const ScopeItem* scope) { return World::of(scope).file ? 1 : 0; }
int scopeIsMemberFunc(const ScopeItem* scope) { return World::of(scope).memberFunction ? 1 : 0; }
const TypeItem* scopeType(const ScopeItem* scope) { return World::of(scope).type; }
const char* scopeClassName(const ScopeItem* scope) { return World::of(scope).className.c_str(); }
// Throws for any other kind of scope, so scopeIsMemberFunc has to be asked first.
const ScopeItem* memberFuncOwningClassScope(const ScopeItem* scope) {
    if (!World::of(scope).memberFunction) throw InvalidOp(InvalidOp::RTRC_Other, "memberFuncOwningClassScope", __LINE__);
    return World::of(scope).owner;
}

// Searches one scope without its containers; a missing name gives null and still counts as asked.
const SymbolItem* symFindVar(const Char* name, const ScopeItem* scope) {
    ++World::current().asked["symFindVar"];
    auto& variables = World::of(scope).variables;
    auto it = variables.find(name);
    return it != variables.end() ? it->second : nullptr;
}
int MBlen(const char* s, unsigned n) { return std::mblen(s, n); }
void debuggerEnvironment(unsigned* word) {
    if (word != nullptr) *word = World::current().environment;
}
// The three symbol queries pass null through, so the result of a failed symFindVar can be handed
// on to them directly.
const ScopeItem* symScope(const SymbolItem* symbol) { return symbol != nullptr ? World::of(symbol).scope : nullptr; }
const TypeItem* symType(const SymbolItem* symbol) { return symbol != nullptr ? World::of(symbol).type : nullptr; }
const SymbolItem::SymInfo* symInfo(const SymbolItem* symbol) {
    return symbol != nullptr ? &World::of(symbol).info : nullptr;
}
}
