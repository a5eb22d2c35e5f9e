/*
 * Turns a name from an expression into a symbol record kept by a scope, and later works out where
 * that symbol's storage lies. Variable and type lookups start with what the scope already holds,
 * then go to class or structure members or to the engine's symbol search, and a new symbol is
 * handed over through keep. Locating waits until debuggeeAddress is called: it finds the engine's
 * entry, remembers it in entry_, and sends stack and register variables through frameLocation.
 * Failures travel as InvalidOp, which the class and structure member lookups turn into null.
 */
#include "evaluator/runtime/symbol_item.h"

#include <cstdint>
#include <cstring>

#include "evaluator/runtime/symbol_type.h"

#include "evaluator/services/invalid_op.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/owned_chain.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/scope_item.h"

SymbolItem::SymbolItem(const char* name, ScopeItem& scope)
    : name_(name != nullptr ? name : "<unknown>"), scope_(&scope) {}

// The spelling comes from the parameter, not from type_: members are built in declaration order,
// and type_ is declared after name_.
SymbolItem::SymbolItem(const TypeItem& type, ScopeItem& scope, const char* name)
    : name_(name != nullptr ? name : type.demangledTypeName()), scope_(&scope), type_(type) {}

SymbolItem::~SymbolItem() {
    // The rest of the chain goes symbol by symbol.
    SymbolItem* rest = next_;
    // Deleting next_ directly would nest one destructor call per symbol and use stack in
    // proportion to the chain's length.
    next_ = nullptr;
    deleteChain<SymbolItem>(rest, &SymbolItem::next_);
}

void SymbolItem::chainSymbol(SymbolItem& other) {
    // A symbol with a successor is refused because its link is overwritten below and its tail
    // would be lost; chaining a symbol to itself would close a loop.
    if (other.next_ != nullptr || &other == this)
        throw InvalidOp(InvalidOp::RTRC_Other, "void SymbolItem::chainSymbol(SymbolItem&)", __LINE__);
    // The new symbol takes over the old link before it is replaced. With A -> B, A.chainSymbol(C)
    // gives A -> C -> B.
    other.next_ = next_;
    next_ = &other;
}

namespace {

// Base-class and class-definition records get fixed spellings. Any other kind, or an index without
// a record, throws, and since this runs in the constructor's initializer list no symbol then comes
// into being.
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
    // The symbol belongs to this function until addSymbol returns, so any exception, not just
    // InvalidOp, must free it before going on to the caller.
    try {
        scope.addSymbol(*symbol);
    } catch (...) {
        delete symbol;
        throw;
    }
    return symbol;
}

}  // namespace

// The member's record is kept beside the type because lookUpEntry later reads a static member's
// stored name from it.
SymbolItem::SymbolItem(const TypeItem& type, ScopeItem& scope, const TypeItem& memberEntry)
    : name_(memberName(memberEntry)), scope_(&scope), type_(type), memberEntry_(memberEntry) {}

SymbolItem* SymbolItem::makeVarSymbolInClass(const char* name, ScopeItem& scope) {
    try {
        const TypeItem member = scope.findClassMember(name, ScopeItem::FindDataMember);
        const TYPE_ENTRY* e = TypeItem::rawEntry(member.index());
        // The classmember fields read below are valid in a TE_CLASSMEMBER record only.
        if (e == nullptr || e->NodeType != TE_CLASSMEMBER) return nullptr;
        const TypeItem type(e->classmember.type);
        if (type.index().isEmpty()) return nullptr;
        SymbolItem* symbol = new SymbolItem(type, scope, member);
        symbol->symInfo_.size = type.typeSize();
        symbol->symInfo_.offset = e->classmember.offset.low;
        // This bit makes lookUpEntry search for the member's stored name instead of its plain one.
        symbol->symInfo_.isStatic = (e->classmember.flags & TNclassmember::kStatic) != 0;
        return keep(symbol, scope);
    } catch (const InvalidOp&) {
        // An InvalidOp from the scope's lookup, the size or keep all mean "no such member" here;
        // other exceptions pass through.
        return nullptr;
    }
}

SymbolItem* SymbolItem::makeVarSymbolInStruct(const char* name, ScopeItem& scope) {
    try {
        long long offset = 0;
        // The scope answers with both the type and, through the second argument, the offset. No
        // member record is stored, and the symbol stays non-static.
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
    // A structure scope offers no type names beyond those findType already knows.
    if (scope.isStruct()) return nullptr;
    return scope.isClass() ? makeTypeSymbolInClass(name, scope) : makeTypeSymbolInBlock(name, scope);
}

SymbolItem* SymbolItem::makeTypeSymbolInBlock(const char* name, ScopeItem& scope) {
    static const char* const where = "static SymbolItem* SymbolItem::makeTypeSymbolInBlock(const char*, ScopeItem&)";
    const SYMBOL_ENTRY* entry =
        SVC::ExprSearchForSymbolEntry(scope.context(), reinterpret_cast<const UBYTE1*>(name), 1, 0x9100);
    if (entry == nullptr || (entry->kind != SE_TYPEDEF && entry->kind != SE_TAG)) return nullptr;
    // The type index sits in a different part of the entry for a typedef than for a tag, so the
    // kind must be known before the body is read.
    const _TYPE_INDEX& index = entry->kind == SE_TYPEDEF ? entry->body.typeDefinition.type : entry->body.tag.type;
    const TypeItem type(index);
    if (type.index().isEmpty()) return nullptr;
    ScopeItem* home = &scope;
    // Predefined types are not asked for a record; they fall through and stay with the searched
    // scope.
    const TYPE_ENTRY* e = type.index().isPredefined() ? nullptr : type.typeEntry();
    if (e != nullptr && (e->NodeType == TE_CLASS || e->NodeType == TE_STRUCTURE)) {
        // A class or structure type has its own scope as home, so scope() on the symbol leads to
        // its members. The symbol is still kept by the scope that was searched, which may be a
        // different one.
        home = ScopeItem::getClassScope(type, nullptr);
        if (home == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    }
    // Every other type (an enumeration, and a typedef of a pointer, array or
    // function) names a type of the scope itself.
    SymbolItem* symbol = new SymbolItem(type, *home, name);
    // The mark is what tells a type name from a variable of that type.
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

// Variables.

namespace {

const UBYTE1* text(const char* name) { return reinterpret_cast<const UBYTE1*>(name); }

bool isImaginaryName(const char* name) { return std::strcmp(name, "I") == 0 || std::strcmp(name, "_Complex_I") == 0; }

// Whether the entry belongs to the frame of context: the context and its
// containers below the unit; the unit too when withUnit.
bool inFrame(const SYMBOL_ENTRY& entry, CONTEXT_INFO* context, bool withUnit) {
    // With no context there is no frame to belong to.
    if (context == nullptr) return false;
    // A context of type 1 is treated as the unit itself: there is nothing to climb, and it counts
    // only if the caller admits the unit.
    if (SVC::ExprGetContextType(context) == 1) return withUnit && SVC::ExprSymbolEntryWithinContext(entry, context);
    for (;;) {
        if (SVC::ExprSymbolEntryWithinContext(entry, context)) return true;
        CONTEXT_INFO* up = nullptr;
        const UBYTE4 isUnit = SVC::ExprGetContainingContextInfo(context, up);
        // A missing container, or one that contains itself, ends the climb; without the second
        // test the loop would not stop.
        if (up == nullptr || up == context) return false;
        // The container just reached is the unit, so it gets the last test and the climb ends
        // either way.
        if (isUnit != 0) return withUnit && SVC::ExprSymbolEntryWithinContext(entry, up);
        context = up;
    }
}

}  // namespace

SymbolItem* SymbolItem::makeVarSymbol(const char* name, ScopeItem& scope) {
    static const char* const where = "SymbolItem::makeVarSymbol()";
    if (SymbolItem* known = scope.findVariable(name, 0)) return known;
    if (scope.isClass()) return makeVarSymbolInClass(name, scope);
    if (scope.isStruct()) return makeVarSymbolInStruct(name, scope);
    // The search mask depends on the kind of scope. The entry found serves for the type and the
    // flags; apart from enumeration constants it is not stored, and debuggeeAddress looks it up
    // again.
    const SYMBOL_ENTRY* entry =
        SVC::ExprSearchForSymbolEntry(scope.context(), text(name), 1, scope.isFile() ? 0x400210 : 0x400058);
    if (entry != nullptr) {
        if (SVC::tracing()) SVC::fTrace(where, __LINE__, "%s is a normal symbol", name);
        SymbolItem* symbol = new SymbolItem(TypeItem(typeOfSymbol(*entry)), scope, name);
        if (entry->kind == SE_ENUM_CONST) {
            // constantValue reads the number out of this entry.
            symbol->entry_ = entry;
            symbol->flags_.isConstant = 1;
            // Named through its class it needs no object, as a static member.
            symbol->symInfo_.isStatic = 1;
        } else {
            symbol->flags_.isRegisterVariable = entry->kind == SE_REGISTER;
        }
        return keep(symbol, scope);
    }
    // Register names and the imaginary unit are tried at file scope alone.
    if (!scope.isFile()) return nullptr;
    // A register named directly, only where no symbol has the name.
    UBYTEP id = 0;
    _TYPE_INDEX type;
    try {
        id = Register::id(name);
        type = Register(id).datatype();
    } catch (const InvalidOp&) {
        // Register::id may have succeeded before datatype threw, so the id is cleared to treat a
        // register without a type as no register.
        id = 0;
    }
    if (id != 0) {
        SymbolItem* symbol = new SymbolItem(TypeItem(type), scope, name);
        symbol->location_ = DebuggeeLocation(id);
        // With the location fixed, debuggeeAddress answers at once and never searches for a symbol
        // of this name.
        symbol->flags_.locationFixed = 1;
        if (SVC::tracing()) SVC::fTrace(where, __LINE__, "%s is a register symbol", name);
        return keep(symbol, scope);
    }
    if (isImaginaryName(name)) {
        SymbolItem* symbol = new SymbolItem(TypeItem(TE_Primitive::COMPLEX64), scope, name);
        symbol->flags_.isImaginaryUnit = 1;
        if (SVC::tracing()) SVC::fTrace(where, __LINE__, "%s is sqrt(-1)", name);
        return keep(symbol, scope);
    }
    if (SVC::tracing()) SVC::fTrace(where, __LINE__, "%s is not a register symbol", name);
    return nullptr;
}

long long SymbolItem::constantValue() const {
    if (entry_ == nullptr || entry_->kind != SE_ENUM_CONST || entry_->body.enumConst.enumerator == nullptr)
        throw InvalidOp(InvalidOp::RTRC_Other, "signed64 SymbolItem::constantValue() const", __LINE__);
    const TN_INDEXLIST& value = *entry_->body.enumConst.enumerator;
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 0xFFFFFFFF with low 0xFFFFFFFE gives -2.
    return static_cast<long long>((static_cast<unsigned long long>(value.valueHigh) << 32) | value.value.low);
}

const SYMBOL_ENTRY* SymbolItem::lookUpEntry(CONTEXT_INFO* context) const {
    static const char* const where = "const DebuggeeLocation& SymbolItem::debuggeeAddress() const";
    const char* name = name_.c_str();
    unsigned mask = 0x258;
    // Enumeration constants are marked static too, but their entry_ is set when they are made, so
    // they do not reach this lookup.
    if (symInfo_.isStatic) {
        // A static member is stored under its own name.
        const TYPE_ENTRY* e = TypeItem::rawEntry(memberEntry_.index());
        if (e == nullptr || e->NodeType != TE_CLASSMEMBER || e->classmember.staticName == nullptr)
            throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
        name = e->classmember.staticName;
        mask = 0x210;
    }
    const SYMBOL_ENTRY* found = nullptr;
    // Searches from the innermost context outwards, so a local name hides an outer one.
    if (SVC::ExprGetContextType(context) != 1) {
        for (;;) {
            found = SVC::ExprSearchForSymbolEntry(context, text(name), 1, mask);
            if (found != nullptr) break;
            CONTEXT_INFO* up = nullptr;
            UBYTE4 isUnit = 0;
            try {
                isUnit = SVC::ExprGetContainingContextInfo(context, up);
            } catch (const InvalidOp&) {
                throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
            }
            if (up == nullptr || up == context) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
            context = up;
            // The unit is not searched inside the loop; the search after it covers the unit, and
            // also a context that was the unit from the start.
            if (isUnit != 0) break;
        }
    }
    if (found == nullptr) found = SVC::ExprSearchForSymbolEntry(context, text(name), 1, mask);
    if (found == nullptr) throw InvalidOp(InvalidOp::RTRC_InvalidSymbol, where, __LINE__);
    return found;
}

DebuggeeLocation SymbolItem::frameLocation(CONTEXT_INFO* context) const {
    static const char* const where = "const DebuggeeLocation& SymbolItem::debuggeeAddress() const";
    const SYMBOL_ENTRY& entry = *entry_;
    const bool isRegister = entry.kind == SE_REGISTER;
    CALLSTACK_ITEM2 frame{};
    const int isTop = SVC::Expr2GetTopStackEntry(context, &frame);
    // A register variable can be read only while its frame is on top, as deeper frames' registers
    // have since been reused.
    if (isRegister && isTop == 0) throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    // The unit is left out for the top frame but let in for the callers' frames below.
    bool found = inFrame(entry, frame.context, false);
    if (!found) {
        const UBYTE2 last = SVC::ExprGetNumCallStackItems(context_start());
        // The counter is wider than last: a 16-bit one could never exceed 65535, and the loop
        // would not end for that count.
        for (unsigned i = 1; i <= last && !found; ++i) {
            SVC::Expr2GetCallStackEntry(context_start(), static_cast<unsigned short>(i), &frame);
            found = inFrame(entry, frame.context, true);
        }
        // No active frame holds the variable, so it has no storage at present.
        if (!found) throw InvalidOp(InvalidOp::RTRC_NotAllocated, where, __LINE__);
        // A register holds a caller's variable no more.
        if (isRegister) throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    }
    if (isRegister) {
        UBYTEP id = 0;
        try {
            id = Register::id(entry.body.registerVariable.registerName);
        } catch (const InvalidOp&) {
            throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
        }
        return DebuggeeLocation(id);
    }
    const std::uint32_t low = static_cast<std::uint32_t>(entry.body.autoVariable.frameOffsetLow);
    // A negative low word is sign-extended into the high word. Offset -8 becomes 0xFFFFFFFF and
    // 0xFFFFFFF8, and a frame at 0x2000 then gives 0x1FF8.
    const std::uint32_t high = entry.body.autoVariable.frameOffsetHigh | (entry.body.autoVariable.frameOffsetLow < 0 ? 0xFFFFFFFFu : 0u);
    if (type_.index().isEmpty()) type_ = TypeItem(entry.body.autoVariable.type);
    return DebuggeeLocation(DebuggeeAddress(frame.first) + ((static_cast<unsigned long long>(high) << 32) | low));
}

const DebuggeeLocation& SymbolItem::debuggeeAddress() const {
    static const char* const where = "const DebuggeeLocation& SymbolItem::debuggeeAddress() const";
    if (flags_.isImaginaryUnit) throw InvalidOp(InvalidOp::RTRC_IncompatTypes, where, __LINE__);
    if (flags_.locationFixed && location_.kind() != DebuggeeLocation::kNone) return location_;
    CONTEXT_INFO* context = scope_->context();
    // The entry is searched for once; a frame variable's location is still worked out on each
    // call, because the frames move.
    if (entry_ == nullptr) entry_ = lookUpEntry(context);
    if (entry_->flags == SYMBOL_ENTRY::kNoLocation) throw InvalidOp(InvalidOp::RTRC_IncompleteSymbol, where, __LINE__);
    switch (entry_->kind) {
        case SE_AUTO:
        case SE_REGISTER: location_ = frameLocation(context); break;
        case SE_STATIC:
        case SE_PUBLIC:
        case SE_THREAD_STATIC: {
            const DebuggeeLocation at{DebuggeeAddress(*entry_, context)};
            if (type_.index().isEmpty()) type_ = TypeItem(typeOfSymbol(*entry_));
            location_ = at;
            // A thread's static has a different address in each thread, so it is left unfixed and
            // resolved anew every time.
            if (entry_->kind != SE_THREAD_STATIC) flags_.locationFixed = 1;
            break;
        }
        // Kinds without storage, such as an enumeration constant, end here.
        default: throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    }
    // The reference is to the cached member, so a later call on this symbol can change what the
    // caller sees.
    return location_;
}
