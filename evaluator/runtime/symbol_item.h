// SymbolItem: the evaluator's record of a name an expression uses (a
// variable, a register, an enumeration constant, a member or a type name),
// made by a scope lookup and owned by that scope's chain.
#ifndef EVALUATOR_RUNTIME_SYMBOL_ITEM_H
#define EVALUATOR_RUNTIME_SYMBOL_ITEM_H

#include <string>

#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/types/type_item.h"
#include "symbols/rdr_symbol.h"

class ScopeItem;

class SymbolItem {
public:
    // Size, offset and static-ness of a member of a class or structure
    // (an enumeration constant counts as static: it needs no object).
    struct SymInfo {
        unsigned long long size = 0;
        unsigned long long offset = 0;
        unsigned isStatic : 1;
        unsigned : 31;
        SymInfo() : isStatic(0) {}
    };

    // A symbol of that name ("<unknown>" for null) in the scope.
    SymbolItem(const char* name, ScopeItem& scope);
    // A symbol of that type; a null name takes the type's spelling.
    SymbolItem(const TypeItem& type, ScopeItem& scope, const char* name);
    // A symbol of an item of a class (a TE_CLASSMEMBER, TE_BASECLASS or
    // TE_CLASSDEF record), named after it.
    SymbolItem(const TypeItem& type, ScopeItem& scope, const TypeItem& memberEntry);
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
    bool isConstant() const { return flags_.isConstant != 0; }
    bool isRegisterVariable() const { return flags_.isRegisterVariable != 0; }
    bool isImaginaryUnit() const { return flags_.isImaginaryUnit != 0; }
    bool locationFixed() const { return flags_.locationFixed != 0; }
    const SYMBOL_ENTRY* entry() const { return entry_; }

    // The value of an enumeration constant.
    long long constantValue() const;
    // Where the symbol's storage is now: frame variables are found again on
    // every call, statics and register names once.
    const DebuggeeLocation& debuggeeAddress() const;
    void markType() { flags_.isType = 1; }
    const TypeItem& memberEntry() const { return memberEntry_; }
    SymInfo* makeSymInfo() { return &symInfo_; }

    // The variable or type symbol of a name in a scope, found or made and
    // kept in the scope; null when the scope has none.
    static SymbolItem* makeVarSymbol(const char* name, ScopeItem& scope);
    static SymbolItem* makeTypeSymbol(const char* name, ScopeItem& scope);
    // The data member of a class or structure scope; null when none.
    static SymbolItem* makeVarSymbolInClass(const char* name, ScopeItem& scope);
    static SymbolItem* makeVarSymbolInStruct(const char* name, ScopeItem& scope);
    // The type symbol of a name in a block or file scope, and in a class scope.
    static SymbolItem* makeTypeSymbolInBlock(const char* name, ScopeItem& scope);
    static SymbolItem* makeTypeSymbolInClass(const char* name, ScopeItem& scope);

private:
    const SYMBOL_ENTRY* lookUpEntry(CONTEXT_INFO* context) const;
    DebuggeeLocation frameLocation(CONTEXT_INFO* context) const;

    SymbolItem* next_ = nullptr;
    mutable const SYMBOL_ENTRY* entry_ = nullptr;
    std::string name_;
    mutable DebuggeeLocation location_;
    ScopeItem* scope_;
    mutable TypeItem type_;
    TypeItem memberEntry_;
    SymInfo symInfo_;
    mutable struct {
        unsigned isType : 1;
        unsigned locationFixed : 1;
        unsigned isConstant : 1;
        unsigned isRegisterVariable : 1;
        unsigned isImaginaryUnit : 1;
    } flags_{};
};

#endif
