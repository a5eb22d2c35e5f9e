#include "evaluator/runtime/symbol_item.h"

#include "evaluator/services/invalid_op.h"
#include "evaluator/services/owned_chain.h"

SymbolItem::SymbolItem(const char* name, ScopeItem& scope)
    : name_(name != nullptr ? name : "<unknown>"), scope_(&scope) {}

SymbolItem::SymbolItem(const TypeItem& type, ScopeItem& scope, const char* name)
    : name_(name != nullptr ? name : type.demangledTypeName()), scope_(&scope), type_(type) {}

SymbolItem::~SymbolItem() {
    // The rest of the chain goes symbol by symbol.
    SymbolItem* rest = next_;
    next_ = nullptr;
    deleteChain<SymbolItem>(rest, &SymbolItem::next_);
}

void SymbolItem::chainSymbol(SymbolItem& other) {
    if (other.next_ != nullptr || &other == this)
        throw InvalidOp(InvalidOp::RTRC_Other, "void SymbolItem::chainSymbol(SymbolItem&)", __LINE__);
    other.next_ = next_;
    next_ = &other;
}
