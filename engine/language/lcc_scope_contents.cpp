/*
 * Collects a scope's direct children by following the sibling chain, then tests each of the unit's
 * functions by its start place; both lists are filled in the constructor and stay as they were
 * then.
 */
#include "engine/language/lcc_scope_contents.h"

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_scope.h"
#include "symbols/rdr_symbol.h"

bool LCC_Scope_Contents::isFunction(LCC_Scope& scope) {
    const LCCI_Symbol* own = scope.own_symbol();
    if (own == nullptr || own->record() == nullptr) return false;
    const unsigned kind = own->record()->kind;
    return kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_NAMESPACE_PROC || kind == SE_MEMBER_FUNCTION;
}

LCC_Scope_Contents::LCC_Scope_Contents(LCC_Scope& scope) : items_(8), functions_(8) {
    for (LCC_Scope* child = scope.first_child(); child != nullptr; child = child->next_sibling())
        items_.append(child);
    // The scope itself is skipped, so a function is not listed as lying inside itself.
    for (LCC_Scope* function : scope.compiled_unit().functions())
        if (function != &scope && scope.contains(function->section(), function->start())) functions_.append(function);
}
