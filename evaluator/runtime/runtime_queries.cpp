// The queries of the front end on the current handle's types, scopes and
// symbols, and the literal and trace helpers beside the run-time calls.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/scope_item.h"

namespace {

// Used as the precision of %.*s, so a longer name is cut in the trace and never refused.
constexpr int kTraced = 200;

void entry(const char* caller) {
    if (SVC::tracing()) SVC::fTrace(caller, __LINE__, "Entry");
}

// Text of a type for trace lines. An InvalidOp from format() is swallowed here, so that switching
// the trace on does not turn a working query into a failing one.
const char* text(const TypeItem& type) {
    try {
        return type.format();
    } catch (const InvalidOp&) {
        return "<unknown type>";
    }
}

void traceType(const char* caller, const char* format, const TypeItem& type) {
    if (SVC::tracing()) SVC::fTrace(caller, __LINE__, format, kTraced, text(type));
}

// The quiet counterpart of validateType: the same two conditions, but false instead of a trace and
// an exception. It serves isSameType and sizeOfType, which answer 0 for an unusable type.
bool validType(const TypeItem* type) { return type != nullptr && !type->index().isEmpty(); }

// Scope name for trace lines; a null scope and one whose name cannot be had each get a substitute
// text.
const char* scopeText(const ScopeItem* scope) {
    try {
        return scope != nullptr ? scope->name() : "<NULL>";
    } catch (const InvalidOp&) {
        return "<unknown scope>";
    }
}

// The symbol of the name in the scope or one around it; null when none.
const SymbolItem* searchOutwards(const Char* name, const ScopeItem* scope, bool types) {
    const SymbolItem* found = nullptr;
    // Goes from the given scope outwards and stops at the first hit, so an inner declaration hides
    // an outer one of the same name. The walk ends when container() returns null, and a null
    // starting scope finds nothing.
    for (const ScopeItem* s = scope; s != nullptr && found == nullptr; s = s->container()) {
        found = types ? s->findType(name, 1) : s->findVariable(name, 1);
    }
    return found;
}

// Common body of symFindType and symFindVar; types chooses which kind of symbol is searched and
// how the trace words it.
const SymbolItem* findSymbol(const Char* name, const ScopeItem* scope, bool types, const char* caller) {
    // Stands before the scope test, so a null or empty name raises even when the scope is null,
    // which by itself just gives a null answer.
    validateStringName(name, caller, __LINE__);
    const char* what = types ? "type" : "variable";
    if (scope == nullptr) return nullptr;
    const SymbolItem* found = nullptr;
    try {
        found = searchOutwards(name, scope, types);
    } catch (const InvalidOp&) {
        found = nullptr;
    }
    if (SVC::tracing()) {
        if (found != nullptr) {
            SVC::fTrace(caller, __LINE__, "handle = %lx for %s %.*s in scope %.*s",
                        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(found)), what, kTraced, name,
                        kTraced, scopeText(scope));
        } else {
            SVC::fTrace(caller, __LINE__, "Cannot find %s %.*s in scope %.*s", what, kTraced, name, kTraced,
                        scopeText(scope));
        }
    }
    return found;
}

}  // namespace

extern "C" {

const TypeItem* createArrayOf(const TypeItem* element, std::uint64_t count) {
    validateType(element, "createArrayOf", __LINE__);
    if (SVC::tracing()) {
        SVC::fTrace("createArrayOf", __LINE__, "Size = %d, type = %.*s", static_cast<int>(count), kTraced,
                    text(*element));
    }
    // The full 64-bit count is passed on; only the trace line above narrows it to an int.
    return CreatedArrayTypeItem::findArrayType(*element, count);
}

const TypeItem* createPointerTo(const TypeItem* type) {
    validateType(type, "createPointerTo", __LINE__);
    traceType("createPointerTo", "type = %.*s", *type);
    return CreatedPointerTypeItem::findPointerType(*type);
}

const TypeItem* createReferenceTo(const TypeItem* type) {
    validateType(type, "createReferenceTo", __LINE__);
    traceType("createReferenceTo", "type = %.*s", *type);
    return CreatedReferenceTypeItem::findReferenceType(*type);
}

const TypeItem* enumType(const TypeItem* type) {
    validateType(type, "enumType", __LINE__);
    traceType("enumType", "type = %.*s", *type);
    return type->enumType();
}

EnumInfoBlock* typeEnumInfo(const TypeItem* type) {
    static EnumInfoBlock block;
    validateType(type, "typeEnumInf", __LINE__);
    traceType("typeEnumInfo", "Entry - type = %.*s", *type);
    const TYPE_ENTRY* e = type->typeEntry();
    // A type without a symbol table entry is refused in the same way as an entry of another kind;
    // the null test has to come first.
    if (e == nullptr || e->NodeType != TE_ENUM) {
        if (SVC::tracing()) SVC::fTrace("typeEnumInfo", __LINE__, "%s", "veraduv interface error - type not enum");
        throw InvalidOp(InvalidOp::RTRC_Other, "typeEnumInfo", __LINE__);
    }
    // The block holds the size in 16 bits.
    block.size = static_cast<std::uint16_t>(type->typeSize());
    block.flags = EnumInfoBlock::kEnum;
    // One zero high word is enough. With minNdxHigh 0 and maxNdxHigh 5 the flags are 0x4000 |
    // 0x8000 = 0xC000; with both nonzero they stay 0x4000.
    if (e->enumType.minNdxHigh == 0 || e->enumType.maxNdxHigh == 0) block.flags |= EnumInfoBlock::kBoundHalfZero;
    return &block;
}

// Failure has two forms, both traced: an InvalidOp from simpleType is passed on, while a null
// result is returned as null. Callers have to allow for both.
const TypeItem* findPredefinedType(TypeKind kind) {
    const TypeItem* type = nullptr;
    try {
        type = TypeItem::simpleType(kind);
    } catch (const InvalidOp&) {
        if (SVC::tracing()) SVC::fTrace("findPredefinedType", __LINE__, "Failed , type = %d", static_cast<int>(kind));
        throw;
    }
    if (SVC::tracing()) {
        if (type != nullptr) SVC::fTrace("findPredefinedType", __LINE__, "Type = %.*s", kTraced, text(*type));
        else SVC::fTrace("findPredefinedType", __LINE__, "Failed , type = %d", static_cast<int>(kind));
    }
    return type;
}

const TypeItem* findNamedType(const Char* name, const ScopeItem* scope) {
    // A null scope raises here, whereas symFindType answers it with null.
    validateScope(scope, "findNamedType", __LINE__);
    validateStringName(name, "findNamedType", __LINE__);
    const SymbolItem* found = searchOutwards(name, scope, true);
    if (SVC::tracing()) {
        if (found != nullptr) {
            SVC::fTrace("findNamedType", __LINE__, "Found type %.*s in scope %.*s.  Type handle = 0x%lx ", kTraced,
                        name, kTraced, scopeText(scope),
                        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&found->type())));
        } else {
            SVC::fTrace("findNamedType", __LINE__, "Cannot find type %.*s in scope %.*s.", kTraced, name, kTraced,
                        scopeText(scope));
        }
    }
    // The address is that of the object the symbol's type() refers to; no new type is made for the
    // caller.
    return found != nullptr ? &found->type() : nullptr;
}

const ClassInfoBlock* typeClassInfo(const TypeItem* type) {
    // Null is an ordinary question here, answered with null before the trace dereferences the
    // type.
    if (type == nullptr) return nullptr;
    traceType("typeClassInfo", "Entry - type = %.*s", *type);
    const ScopeItem* scope = ScopeItem::getClassScope(*type, nullptr);
    // A type that has no class scope, or whose scope is neither class nor struct, has no class
    // information to give.
    if (scope == nullptr || !(scope->isClass() || scope->isStruct())) return nullptr;
    return scope->classInfo();
}

FunctionInfoBlock* typeFunctionInfo(const TypeItem* type) {
    if (type == nullptr) return nullptr;
    traceType("typeFunctionInfo", "Entry - type = %.*s", *type);
    return type->functionInfoBlock();
}

int isSameType(const TypeItem* a, const TypeItem* b) {
    if (SVC::tracing()) {
        SVC::fTrace("isSameType", __LINE__, "Type 1 = %.*s", kTraced, a != nullptr ? text(*a) : "<NULL>");
        SVC::fTrace("isSameType", __LINE__, "Type 2 = %.*s", kTraced, b != nullptr ? text(*b) : "<NULL>");
    }
    // Validity is tested before identity, so two null types are not the same: the answer is 0, not
    // 1.
    if (!validType(a) || !validType(b)) return 0;
    if (a == b) return 1;
    // Different objects can still describe one type, so unequal pointers are settled by comparing
    // the types themselves.
    return *a == *b ? 1 : 0;
}

const TypeItem* reduceType(const TypeItem* type) {
    if (type == nullptr) return nullptr;
    traceType("reduceType", "Reducing type %.*s", *type);
    const TypeItem* reduced = type->reduce();
    // The result may be null, so it is traced only when present and returned either way.
    if (reduced != nullptr) traceType("reduceType", "Reduced type is %.*s", *reduced);
    return reduced;
}

std::uint64_t sizeOfType(const TypeItem* type) {
    entry("sizeOfType");
    // Null or an empty index gives size 0 without raising, unlike the queries that go through
    // validateType.
    return validType(type) ? type->typeSize() : 0;
}

TypeKind typeKind(const TypeItem* type) {
    validateType(type, "typeKind", __LINE__);
    traceType("typeKind", "For type %.*s", *type);
    return type->kind();
}

const TypeItem* typeOfArrayElement(const TypeItem* type) {
    validateType(type, "typeOfArrayElement", __LINE__);
    traceType("typeOfArrayElement", "For type %.*s", *type);
    // Subscripting works on pointers as well as arrays, so a pointer answers with the type it
    // points to. Every other kind goes to the array lookup.
    return type->kind() == t_pointer ? CreatedDereferenceTypeItem::findDereferencedType(*type)
                                     : CreatedDereferenceTypeItem::findArrayElement(*type);
}

const char* typeName(const TypeItem* type) {
    validateType(type, "typeName", __LINE__);
    traceType("typeName", "For type %.*s", *type);
    return type->demangledTypeName();
}

const TypeItem* typePointedTo(const TypeItem* type) {
    validateType(type, "typePointedTo", __LINE__);
    traceType("typePointedTo", "For type %.*s", *type);
    return CreatedDereferenceTypeItem::findDereferencedType(*type);
}

const TypeItem* typeReferredTo(const TypeItem* type) {
    validateType(type, "typeReferredTo", __LINE__);
    traceType("typeReferredTo", "For type %.*s", *type);
    return CreatedDereferenceTypeItem::findReferencedType(*type);
}

const ScopeItem* typeScope(const TypeItem* type) {
    validateType(type, "typeScope", __LINE__);
    traceType("typeScope", "For type %.*s", *type);
    // The scope is returned as found, without the class or struct test that typeClassInfo makes;
    // it may be null.
    return ScopeItem::getClassScope(*type, nullptr);
}

const TypeItem* typePtrdiffT() {
    entry("typePtrdiffT");
    return TypeItem::simpleType(t_signedInt);
}

const TypeItem* typeSizeT() {
    entry("typeSizeT");
    return TypeItem::simpleType(t_unsignedInt);
}

const TypeItem* typeWcharT() {
    entry("typeWcharT");
    return TypeItem::wcharType();
}

const ScopeItem* scopeFilescope() {
    entry("scopeFilescope");
    return ScopeItem::fileScope();
}

const ScopeItem* scopeContainer(const ScopeItem* scope) {
    entry("scopeContainer");
    // Null gives null, so a caller can keep asking for the container until the answer is null.
    return scope != nullptr ? scope->container() : nullptr;
}

int scopeIsBlock(const ScopeItem* scope) {
    entry("scopeIsBlock");
    // The conditional applies to the whole && expression, so a null scope gives 0 here and in the
    // similar tests below.
    return scope != nullptr && scope->isBlock() ? 1 : 0;
}

int scopeIsClass(const ScopeItem* scope) {
    entry("scopeIsClass");
    // Classes and structs count alike, as they do in scopeType and typeClassInfo.
    return scope != nullptr && (scope->isClass() || scope->isStruct()) ? 1 : 0;
}

int scopeIsFile(const ScopeItem* scope) {
    entry("scopeIsFile");
    return scope != nullptr && scope->isFile() ? 1 : 0;
}

int scopeIsMemberFunc(const ScopeItem* scope) {
    entry("scopeIsMemberFunc");
    return scope != nullptr && scope->isMemberFunction() ? 1 : 0;
}

const TypeItem* scopeType(const ScopeItem* scope) {
    entry("scopeType");
    if (scope == nullptr || !(scope->isClass() || scope->isStruct())) return nullptr;
    // Only class and struct scopes get this far; the pointer is to the object that the scope's
    // type() refers to.
    return &scope->type();
}

const char* scopeClassName(const ScopeItem* scope) {
    if (scope == nullptr) return nullptr;
    // Called directly and not through scopeText, so an InvalidOp reaches the caller. A null name
    // is returned as null; only the trace replaces it.
    const char* name = scope->name();
    if (SVC::tracing()) {
        SVC::fTrace("scopeClassName", __LINE__, "name = \"%.*s\" for scope %.*s", kTraced,
                    name != nullptr ? name : "<NULL>", kTraced, scopeText(scope));
    }
    return name;
}

const ScopeItem* memberFuncOwningClassScope(const ScopeItem* scope) {
    validateScope(scope, "memberFuncOwningClassScope", __LINE__);
    entry("memberFuncOwningClassScope");
    // The answer is simply the scope's container, so the kind must be checked first: for a block
    // the container would be whatever encloses the block, not an owning class.
    if (!scope->isMemberFunction()) {
        if (SVC::tracing()) {
            SVC::fTrace("memberFuncOwningClassScope", __LINE__, "%s", "veraduv interface error - invalid scope");
        }
        throw InvalidOp(InvalidOp::RTRC_Other, "memberFuncOwningClassScope", __LINE__);
    }
    return scope->container();
}

const ScopeItem* scopeDefiningType(const TypeItem* type) {
    validateType(type, "scopeDefiningType", __LINE__);
    entry("scopeDefiningType");
    if (type->typeEntry() != nullptr) throw InvalidOp(InvalidOp::RTRC_FIXME, "scopeDefiningType", __LINE__);
    return ScopeItem::fileScope();
}

const SymbolItem* symFindType(const Char* name, const ScopeItem* scope) {
    return findSymbol(name, scope, true, "symFindType");
}

const SymbolItem* symFindVar(const Char* name, const ScopeItem* scope) {
    return findSymbol(name, scope, false, "symFindVar");
}

const char* symName(const SymbolItem* symbol) {
    if (symbol == nullptr) {
        if (SVC::tracing()) SVC::fTrace("symName", __LINE__, "Name = \"\"");
        // A null symbol has an empty name, not a null one, so the result can be used as a string
        // without a test.
        return "";
    }
    if (SVC::tracing()) SVC::fTrace("symName", __LINE__, "Name = %.*s", kTraced, symbol->name());
    return symbol->name();
}

const ScopeItem* symScope(const SymbolItem* symbol) {
    if (symbol == nullptr) return nullptr;
    // The name is read only after the null test, and the symbol's scope is returned unchanged,
    // whatever kind it is.
    if (SVC::tracing()) SVC::fTrace("symScope", __LINE__, "Symbol = %.*s", kTraced, symbol->name());
    return symbol->scope();
}

const ScopeItem* scopeClass(const SymbolItem* symbol) { return symScope(symbol); }

const TypeItem* symType(const SymbolItem* symbol) {
    // Null gives null, but unlike symScope this leaves a trace line.
    if (symbol == nullptr) {
        if (SVC::tracing()) SVC::fTrace("symType", __LINE__, "Called with null symbol handle");
        return nullptr;
    }
    if (SVC::tracing()) {
        SVC::fTrace("symType", __LINE__, "Type of symbol %.*s is %.*s", kTraced, symbol->name(), kTraced,
                    symbol->type().demangledTypeName());
    }
    return &symbol->type();
}

const SymbolItem::SymInfo* symInfo(const SymbolItem* symbol) {
    entry("symInfo");
    // Member information is filled when the member's symbol is made.
    return symbol != nullptr ? const_cast<SymbolItem*>(symbol)->makeSymInfo() : nullptr;
}

std::uint64_t evaluateNumber(const Char* text, int length, bool* isSigned, int* size) {
    // All three pointers are checked before parsing, so a bad argument raises before either result
    // is written.
    validateStringName(text, "evaluateNumber", __LINE__);
    validatePointer(isSigned, "evaluateNumber", __LINE__);
    validatePointer(size, "evaluateNumber", __LINE__);
    entry("evaluateNumber");
    // readIntegralValue reports signedness as an int while the caller has a bool, hence the local.
    // Malformed text raises before *isSigned is set.
    int sign = 0;
    const std::uint64_t value = readIntegralValue(text, length, sign, *size);
    *isSigned = sign != 0;
    return value;
}

// The host's C library decides, following the program's current locale.
int MBlen(const char* s, unsigned n) { return std::mblen(s, n); }

// Converts with the host's mbtowc and then stores the character in the debuggee's width, so out
// needs room for 2, 4 or 8 bytes depending on the current wchar_t, not on the host's.
int MBtowc(void* out, const char* s, unsigned n) {
    wchar_t c = 0;
    const int used = std::mbtowc(&c, s, n);
    // 0 for the null character and -1 for an invalid sequence are returned at once, and out is
    // left untouched.
    if (used < 1) return used;
    // A host value for the front end, in the width of the debuggee's wchar_t.
    const std::uint32_t value = static_cast<std::uint32_t>(c);
    switch (TypeItem::wcharType()->typeSize()) {
        case 2: {
            // Keeps the low 16 bits: 0x1F600 is stored as 0xF600.
            const std::uint16_t v = static_cast<std::uint16_t>(value);
            // A byte copy asks nothing of the alignment of out, which is only a void pointer.
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 4: std::memcpy(out, &value, sizeof value); break;
        case 8: {
            // Going through a signed 32-bit value extends the sign: 0xFFFFFFFF is stored as -1 in
            // all 64 bits.
            const std::int64_t v = static_cast<std::int32_t>(value);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        // Any other width looks to the caller like an invalid character, and nothing is stored.
        default: return -1;
    }
    return used;
}

void debuggerEnvironment(unsigned* word) {
    // The word is always set to 0, and a null pointer is ignored.
    if (word != nullptr) *word = 0;
}

// Lets the front end find out whether a trace would be written before it builds one.
int isTraceEnabled() { return SVC::tracing() ? 1 : 0; }

void trace(const char* format, ...) {
    // Leaves before the arguments are touched, so a call with tracing off does no formatting.
    if (!SVC::tracing()) return;
    // One buffer shared by all calls, which keeps 8192 bytes off the stack; each call overwrites
    // the text of the one before.
    static char buffer[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);  // longer text is cut
    va_end(args);
    // The finished text goes in as an argument and not as the format, so a percent sign in it is
    // printed and not interpreted a second time.
    SVC::pTrace("%s", buffer);
}

}  // extern "C"
