// Test-only run-time queries over a small scripted debuggee: types, scopes
// and symbols are plain records whose addresses stand for the run time's
// TypeItem, ScopeItem and SymbolItem; the front end only passes them on.
#ifndef EVALUATOR_COMPILER_TESTS_DEBUGGEE_WORLD_FOR_TESTS_H
#define EVALUATOR_COMPILER_TESTS_DEBUGGEE_WORLD_FOR_TESTS_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/runtime/symbol_item.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_item.h"

namespace world {

struct Type {
    TypeKind kind = t_void;
    std::string name;
    std::uint64_t size = 0;
    const TypeItem* component = nullptr;  // pointed to, referred to, element, enumeration's integer
    const ScopeItem* scope = nullptr;     // a class's scope
    bool hasClassInfo = true;
    ClassInfoBlock info;                  // bases for a class
    std::vector<ClassBaseInfoBlock> bases;
    FunctionInfoBlock function;
    std::vector<const TypeItem*> parameters;
    const TypeItem* reduced = nullptr;
};

struct Scope {
    bool file = false;
    bool isClass = false;
    bool memberFunction = false;
    const ScopeItem* container = nullptr;
    const ScopeItem* owner = nullptr;
    const TypeItem* type = nullptr;
    std::string className;
    std::map<std::string, const SymbolItem*> variables;
    std::map<std::string, const TypeItem*> types;
};

struct Symbol {
    std::string name;
    const ScopeItem* scope = nullptr;
    const TypeItem* type = nullptr;
    SymbolItem::SymInfo info;
};

// The debuggee of one test; the queries answer from the current one.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const TypeItem* predefined(TypeKind kind) const { return predefined_.at(kind); }
    const TypeItem* type(TypeKind kind, const std::string& name, std::uint64_t size,
                         const TypeItem* component = nullptr);
    // A class or structure with its own class scope inside container.
    const TypeItem* classType(const std::string& name, const ScopeItem* container, bool structure = true);
    // Bases in declaration order; the class information lists them last-declared first.
    void derive(const TypeItem* derived, std::vector<const TypeItem*> bases);
    const TypeItem* function(const TypeItem* result, std::vector<const TypeItem*> parameters);

    const ScopeItem* fileScope() const { return file_; }
    const ScopeItem* block(const ScopeItem* container);
    const ScopeItem* memberFunction(const ScopeItem* container, const TypeItem* owner);
    const SymbolItem* variable(const ScopeItem* scope, const std::string& name, const TypeItem* type,
                               bool isStatic = false);
    void typedefName(const ScopeItem* scope, const std::string& name, const TypeItem* type);

    static Type& of(const TypeItem* t) { return *const_cast<Type*>(reinterpret_cast<const Type*>(t)); }
    static Scope& of(const ScopeItem* s) { return *const_cast<Scope*>(reinterpret_cast<const Scope*>(s)); }
    static Symbol& of(const SymbolItem* s) { return *const_cast<Symbol*>(reinterpret_cast<const Symbol*>(s)); }
    static const TypeItem* item(Type& t) { return reinterpret_cast<const TypeItem*>(&t); }
    static const ScopeItem* item(Scope& s) { return reinterpret_cast<const ScopeItem*>(&s); }

    static World& current();

    std::map<std::pair<const TypeItem*, int>, const TypeItem*> created;  // (type, -1 pointer, -2 reference, n array)
    const TypeItem* sizeT = nullptr;
    const TypeItem* ptrdiffT = nullptr;
    const TypeItem* wcharT = nullptr;
    // The word debuggerEnvironment fills.
    unsigned environment = 0;
    // The queries asked, by name.
    std::map<std::string, unsigned> asked;

private:
    std::deque<Type> types_;
    std::deque<Scope> scopes_;
    std::deque<Symbol> symbols_;
    std::map<TypeKind, const TypeItem*> predefined_;
    const ScopeItem* file_;
};

}  // namespace world

#endif
