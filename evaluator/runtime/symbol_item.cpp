#include "evaluator/runtime/symbol_item.h"

#include "evaluator/services/invalid_op.h"
#include "evaluator/services/owned_chain.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/scope_item.h"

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

namespace {

const char* memberName(const TypeItem& memberEntry) {
    const TYPE_ENTRY* e = TypeItem::rawEntry(memberEntry.index());
    if (e != nullptr) {
        if (e->NodeType == TE_BASECLASS) return "<baseclass>";
        if (e->NodeType == TE_CLASSDEF) return "<classdef>";
        if (e->NodeType == TE_CLASSMEMBER) return e->classmember.name != nullptr ? e->classmember.name : "";
    }
    throw InvalidOp(InvalidOp::RTRC_Other, "SymbolItem::SymbolItem(const TypeItem&, ScopeItem&, const TypeItem&)",
                    __LINE__);
}

// Keeps a new symbol in the scope, or deletes it when keeping fails.
SymbolItem* keep(SymbolItem* symbol, ScopeItem& scope) {
    try {
        scope.addSymbol(*symbol);
    } catch (...) {
        delete symbol;
        throw;
    }
    return symbol;
}

}  // namespace

SymbolItem::SymbolItem(const TypeItem& type, ScopeItem& scope, const TypeItem& memberEntry)
    : name_(memberName(memberEntry)), scope_(&scope), type_(type), memberEntry_(memberEntry) {}

SymbolItem* SymbolItem::makeVarSymbolInClass(const char* name, ScopeItem& scope) {
    try {
        const TypeItem member = scope.findClassMember(name, ScopeItem::FindDataMember);
        const TYPE_ENTRY* e = TypeItem::rawEntry(member.index());
        if (e == nullptr || e->NodeType != TE_CLASSMEMBER) return nullptr;
        const TypeItem type(e->classmember.type);
        if (type.index().isEmpty()) return nullptr;
        SymbolItem* symbol = new SymbolItem(type, scope, member);
        symbol->symInfo_.size = type.typeSize();
        symbol->symInfo_.offset = e->classmember.offset.low;
        symbol->symInfo_.isStatic = (e->classmember.flags & TNclassmember::kStatic) != 0;
        return keep(symbol, scope);
    } catch (const InvalidOp&) {
        return nullptr;
    }
}

SymbolItem* SymbolItem::makeVarSymbolInStruct(const char* name, ScopeItem& scope) {
    try {
        long long offset = 0;
        const TypeItem type = scope.findStructMember(name, offset);
        if (type.index().isEmpty()) return nullptr;
        SymbolItem* symbol = new SymbolItem(type, scope, name);
        symbol->symInfo_.size = type.typeSize();
        symbol->symInfo_.offset = static_cast<unsigned long long>(offset);
        return keep(symbol, scope);
    } catch (const InvalidOp&) {
        return nullptr;
    }
}

SymbolItem* SymbolItem::makeTypeSymbol(const char* name, ScopeItem& scope) {
    if (SymbolItem* known = scope.findType(name, 0)) return known;
    if (scope.isStruct()) return nullptr;
    return scope.isClass() ? makeTypeSymbolInClass(name, scope) : makeTypeSymbolInBlock(name, scope);
}

SymbolItem* SymbolItem::makeTypeSymbolInBlock(const char* name, ScopeItem& scope) {
    static const char* const where = "static SymbolItem* SymbolItem::makeTypeSymbolInBlock(const char*, ScopeItem&)";
    const SYMBOL_ENTRY* entry =
        SVC::ExprSearchForSymbolEntry(scope.context(), reinterpret_cast<const UBYTE1*>(name), 1, 0x9100);
    if (entry == nullptr || (entry->kind != SE_TYPEDEF && entry->kind != SE_TAG)) return nullptr;
    const _TYPE_INDEX& index = entry->kind == SE_TYPEDEF ? entry->body.typeDefinition.type : entry->body.tag.type;
    const TypeItem type(index);
    if (type.index().isEmpty()) return nullptr;
    ScopeItem* home = &scope;
    const TYPE_ENTRY* e = type.index().isPredefined() ? nullptr : type.typeEntry();
    if (e != nullptr && (e->NodeType == TE_CLASS || e->NodeType == TE_STRUCTURE)) {
        home = ScopeItem::getClassScope(type, nullptr);
        if (home == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    }
    // Every other type (an enumeration, and a typedef of a pointer, array or
    // function) names a type of the scope itself.
    SymbolItem* symbol = new SymbolItem(type, *home, name);
    symbol->markType();
    return keep(symbol, scope);
}

SymbolItem* SymbolItem::makeTypeSymbolInClass(const char* name, ScopeItem& scope) {
    try {
        const TypeItem type = scope.findClassMember(name, ScopeItem::FindType);
        if (type.index().isEmpty()) return nullptr;
        SymbolItem* symbol = new SymbolItem(type, scope, name);
        symbol->markType();
        return keep(symbol, scope);
    } catch (const InvalidOp&) {
        return nullptr;
    }
}
