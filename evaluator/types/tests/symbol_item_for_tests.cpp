// Test-only symbol lookups for the scope tests: a name the engine finds
// (variable masks by scope kind, the type mask for type names) becomes a
// symbol kept in the scope; no registers, members or locations.
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/scope_item.h"

SymbolItem* SymbolItem::makeVarSymbol(const char* name, ScopeItem& scope) {
    if (SymbolItem* known = scope.findVariable(name, 0)) return known;
    const SYMBOL_ENTRY* entry = SVC::ExprSearchForSymbolEntry(scope.context(), reinterpret_cast<const UBYTE1*>(name), 1,
                                                              scope.isFile() ? 0x400210 : 0x400058);
    if (entry == nullptr) return nullptr;
    SymbolItem* symbol = new SymbolItem(name, scope);
    scope.addSymbol(*symbol);
    return symbol;
}

SymbolItem* SymbolItem::makeTypeSymbol(const char* name, ScopeItem& scope) {
    if (SymbolItem* known = scope.findType(name, 0)) return known;
    const SYMBOL_ENTRY* entry =
        SVC::ExprSearchForSymbolEntry(scope.context(), reinterpret_cast<const UBYTE1*>(name), 1, 0x9100);
    if (entry == nullptr) return nullptr;
    SymbolItem* symbol = new SymbolItem(TypeItem(entry->body.typeDefinition.type), scope, name);
    symbol->markType();
    scope.addSymbol(*symbol);
    return symbol;
}
