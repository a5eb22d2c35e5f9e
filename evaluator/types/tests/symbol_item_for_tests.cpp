// Test-only variable lookup for the scope tests: a name the engine finds
// (the variable mask by scope kind) becomes a symbol kept in the scope;
// no registers and no locations.
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/scope_item.h"

SymbolItem* SymbolItem::makeVarSymbol(const char* name, ScopeItem& scope) {
    if (SymbolItem* known = scope.findVariable(name, 0)) return known;
    if (scope.isClass()) return makeVarSymbolInClass(name, scope);
    if (scope.isStruct()) return makeVarSymbolInStruct(name, scope);
    const SYMBOL_ENTRY* entry = SVC::ExprSearchForSymbolEntry(scope.context(), reinterpret_cast<const UBYTE1*>(name), 1,
                                                              scope.isFile() ? 0x400210 : 0x400058);
    if (entry == nullptr) return nullptr;
    SymbolItem* symbol = new SymbolItem(name, scope);
    scope.addSymbol(*symbol);
    return symbol;
}
