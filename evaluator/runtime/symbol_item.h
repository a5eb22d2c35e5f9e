// SymbolItem: the evaluator's record of a name an expression uses (a
// variable, a register, an enumeration constant, a member or a type name),
// made by a scope lookup and owned by that scope's chain.
#ifndef EVALUATOR_RUNTIME_SYMBOL_ITEM_H
#define EVALUATOR_RUNTIME_SYMBOL_ITEM_H

#include <string>

#include "evaluator/types/type_item.h"
#include "symbols/rdr_symbol.h"

class ScopeItem;

class SymbolItem {
public:
    // A symbol of that name ("<unknown>" for null) in the scope.
    SymbolItem(const char* name, ScopeItem& scope);
    // A symbol of that type; a null name takes the type's spelling.
    SymbolItem(const TypeItem& type, ScopeItem& scope, const char* name);
    // Destroys the rest of the chain too.
    ~SymbolItem();
    SymbolItem(const SymbolItem&) = delete;
    SymbolItem& operator=(const SymbolItem&) = delete;

    // Inserts other right after this symbol; other must not be chained.
    void chainSymbol(SymbolItem& other);
    SymbolItem* nextSymbol() const { return next_; }

    const char* name() const { return name_.c_str(); }
    const TypeItem& type() const { return type_; }
    ScopeItem* scope() const { return scope_; }
    bool isType() const { return flags_.isType != 0; }
    void markType() { flags_.isType = 1; }

    // The variable or type symbol of a name in a scope, found or made and
    // kept in the scope; null when the scope has none.
    static SymbolItem* makeVarSymbol(const char* name, ScopeItem& scope);
    static SymbolItem* makeTypeSymbol(const char* name, ScopeItem& scope);

private:
    SymbolItem* next_ = nullptr;
    const SYMBOL_ENTRY* entry_ = nullptr;
    std::string name_;
    ScopeItem* scope_;
    TypeItem type_;
    TypeItem memberEntry_;
    struct {
        unsigned isType : 1;
        unsigned locationFixed : 1;
        unsigned isConstant : 1;
        unsigned isRegisterVariable : 1;
        unsigned isImaginaryUnit : 1;
    } flags_{};
};

#endif
