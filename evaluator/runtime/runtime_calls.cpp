// The run-time calls: operand checks, traces, and the operations of the
// current handle's runtime stack.
#include "evaluator/runtime/runtime_calls.h"

#include <cstring>

#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_item.h"

namespace {

// Longest piece of a debuggee name or literal put into one trace line.
constexpr int kTraced = 200;

// The trace line names the caller and its line, while the exception carries the signature of the
// check that failed. Being noreturn, it lets the checks below go on without an else, and the code
// after them may use the pointer.
[[noreturn]] void reject(const char* text, const char* caller, unsigned line, const char* signature) {
    if (SVC::tracing()) SVC::fTrace(caller, line, "%s", text);
    throw InvalidOp(InvalidOp::RTRC_Other, signature, __LINE__);
}

void entry(const char* caller) {
    if (SVC::tracing()) SVC::fTrace(caller, __LINE__, "Entry");
}

// Prints the number as signed. genCall uses it too, so its operand count also appears as a tag in
// the trace.
void traceTag(const char* caller, unsigned label) {
    if (SVC::tracing()) SVC::fTrace(caller, __LINE__, "Tag = %d", static_cast<int>(label));
}

// The format must hold exactly one %.*s: kTraced fills the precision and the symbol's name the
// text.
void traceSymbol(const char* caller, const char* format, const SymbolItem& symbol) {
    if (SVC::tracing()) SVC::fTrace(caller, __LINE__, format, kTraced, symbol.name());
}

// A type that cannot be formatted gets a substitute text, so that an InvalidOp from format() does
// not make a call fail merely because tracing is on.
const char* typeText(const TypeItem& type) {
    try {
        return type.format();
    } catch (const InvalidOp&) {
        return "<unknown type>";
    }
}

// At most length bytes of text, never past kTraced.
int traced(unsigned length) { return length > static_cast<unsigned>(kTraced) ? kTraced : static_cast<int>(length); }

}  // namespace

void validatePointer(const void* p, const char* caller, unsigned line) {
    if (p == nullptr) reject("veraduv interface error - null pointer", caller, line, "validatePointer");
}

void validateScope(const ScopeItem* scope, const char* caller, unsigned line) {
    if (scope == nullptr) reject("veraduv interface error - null scope", caller, line, "validateScope");
}

void validateString(const Char* text, const char* caller, unsigned line) {
    if (text == nullptr) reject("veraduv interface error - null string", caller, line, "validateString");
}

void validateStringName(const Char* text, const char* caller, unsigned line) {
    // Null is tested first because the next check reads the first character.
    if (text == nullptr) reject("veraduv interface error - null string", caller, line, "validateStringName");
    if (*text == '\0') reject("veraduv interface error - empty string", caller, line, "validateStringName");
}

void validateSymbol(const SymbolItem* symbol, const char* caller, unsigned line) {
    if (symbol == nullptr) reject("veraduv interface error - null symbol", caller, line, "validateSymbol");
}

void validateTag(unsigned label, const char* caller, unsigned line) {
    // The tag is unsigned, so -1 arrives as 0xFFFFFFFF; 0 and all other values pass.
    if (label == 0xFFFFFFFFu) reject("veraduv interface error - jump tag may not be -1", caller, line, "validateTag");
}

// A type must be present and have a non-empty index. The order matters, since index() is called
// through the pointer.
void validateType(const TypeItem* type, const char* caller, unsigned line) {
    if (type == nullptr) reject("veraduv interface error - null type", caller, line, "validateType");
    if (type->index().isEmpty()) reject("veraduv interface error - invalid type", caller, line, "validateType");
}

// A missing handle and a handle without a stack raise the same error. The reference is to an
// object held by the current handle's state, so each call here fetches it anew instead of keeping
// it for the next one.
RuntimeStack& currentRuntimeStack() {
    HandleState* state = HandleState::current();
    if (state == nullptr || state->_stack == nullptr) {
        throw InvalidOp(InvalidOp::RTRC_Other, "currentRuntimeStack", __LINE__);
    }
    return *state->_stack;
}

// Defines a call without operands. The name serves three times: as the function, as the text in
// the trace, and as the RuntimeStack method, which must therefore be spelled the same and take no
// arguments. Inside the body the call goes through the stack object, so it reaches the method and
// not the function itself.
#define PLAIN_CALL(name)              \
    void name() {                     \
        entry(#name);                 \
        currentRuntimeStack().name(); \
    }

extern "C" {

// These instructions have no operand to validate; their values come from the runtime stack, and
// the stack's methods do the rest. A new one needs a line here, a declaration in the header and a
// method of the same name.
PLAIN_CALL(genPointerAdd)
PLAIN_CALL(genAdd)
PLAIN_CALL(genPointerSubtract)
PLAIN_CALL(genSubtract)
PLAIN_CALL(genMult)
PLAIN_CALL(genDivide)
PLAIN_CALL(genModulus)
PLAIN_CALL(genConcatenate)
PLAIN_CALL(genBitAnd)
PLAIN_CALL(genBitOr)
PLAIN_CALL(genBitXor)
PLAIN_CALL(genNegate)
PLAIN_CALL(genComplement)
PLAIN_CALL(genNot)
PLAIN_CALL(genRealPart)
PLAIN_CALL(genImaginaryPart)
PLAIN_CALL(genLoadNULL)
PLAIN_CALL(genLoadThis)
PLAIN_CALL(genLogicalShiftLeft)
PLAIN_CALL(genLogicalShiftRight)
PLAIN_CALL(genArithmeticShiftRight)
PLAIN_CALL(genEQ)
PLAIN_CALL(genNE)
PLAIN_CALL(genLT)
PLAIN_CALL(genLE)
PLAIN_CALL(genGT)
PLAIN_CALL(genGE)
PLAIN_CALL(genStore)
PLAIN_CALL(genDupValue)

int ValueOnStackIsZero() {
    entry("ValueOnStackIsZero");
    // The answer is reduced to 1 or 0 for C callers; the conditional jumps below ask the stack
    // directly instead.
    return currentRuntimeStack().ValueOnStackIsZero() ? 1 : 0;
}

void genPop() {
    entry("genPop");
    RuntimeStack& stack = currentRuntimeStack();
    // The popped item belongs to this call, which frees it. While the stack is skipping, nothing
    // is taken, so its depth stays as it was.
    if (!stack.skipping()) delete stack.pop();
}

void genTrueJump(unsigned label) {
    // The tag is checked before the skipping test, so a tag of -1 raises even when the jump itself
    // would be passed over.
    validateTag(label, "genTrueJump", __LINE__);
    traceTag("genTrueJump", label);
    RuntimeStack& stack = currentRuntimeStack();
    if (stack.skipping()) return;  // nothing is popped while skipping
    // Jumps on any nonzero value: 5 goes to the label, 0 falls through to the next instruction.
    if (!stack.ValueOnStackIsZero()) stack.genJump(label);
}

void genFalseJump(unsigned label) {
    validateTag(label, "genFalseJump", __LINE__);
    traceTag("genFalseJump", label);
    RuntimeStack& stack = currentRuntimeStack();
    // As in genTrueJump, the value must not be examined while skipping.
    if (stack.skipping()) return;
    // The mirror of genTrueJump: 0 goes to the label, 5 falls through.
    if (stack.ValueOnStackIsZero()) stack.genJump(label);
}

void genJump(unsigned label) {
    validateTag(label, "genJump", __LINE__);
    traceTag("genJump", label);
    // Unlike the conditional jumps, this passes on to the stack even while it is skipping, and
    // leaves that case to the stack's own genJump.
    currentRuntimeStack().genJump(label);
}

void genLabel(unsigned label) {
    validateTag(label, "genLabel", __LINE__);
    traceTag("genLabel", label);
    // Must reach the stack in either state, so there is no skipping test here; the stack sees each
    // label that passes the tag check.
    currentRuntimeStack().genLabel(label);
}

void genCall(unsigned count) {
    traceTag("genCall", count);
    currentRuntimeStack().genCall(count);
}

void genIndex(std::int64_t offset) {
    if (SVC::tracing()) SVC::fTrace("genIndex", __LINE__, "Offset = %lld", static_cast<long long>(offset));
    currentRuntimeStack().genIndex(offset);
}

void genLoadI(short size) {
    if (SVC::tracing()) SVC::fTrace("genLoadI", __LINE__, "len = %d", size);
    currentRuntimeStack().genLoadI(size);
}

void genConvert(const TypeItem* type) {
    // The check comes before the trace because both the trace text and the operation dereference
    // the type.
    validateType(type, "genConvert", __LINE__);
    if (SVC::tracing()) SVC::fTrace("genConvert", __LINE__, "To type %.*s", kTraced, typeText(*type));
    currentRuntimeStack().genConvert(*type);
}

void genLoad(const SymbolItem* symbol) {
    validateSymbol(symbol, "genLoad", __LINE__);
    traceSymbol("genLoad", "Loading symbol %.*s", *symbol);
    currentRuntimeStack().genLoad(*symbol);
}

void genLoadAddress(const SymbolItem* symbol) {
    validateSymbol(symbol, "genLoadAddress", __LINE__);
    traceSymbol("genLoadAddress", "Loading symbol %.*s", *symbol);
    currentRuntimeStack().genLoadAddress(*symbol);
}

void genLoadMemberOffset(const SymbolItem* symbol) {
    validateSymbol(symbol, "genLoadMemberOffset", __LINE__);
    traceSymbol("genLoadMemberOffset", "Symbol %.*s", *symbol);
    currentRuntimeStack().genLoadMemberOffset(*symbol);
}

void genStoreMember(const SymbolItem* symbol) {
    validateSymbol(symbol, "genStoreMember", __LINE__);
    traceSymbol("genStoreMember", "Symbol %.*s", *symbol);
    currentRuntimeStack().genStoreMember(*symbol);
}

// Loads a member by turning it into an indirect load: the member's offset and type come from its
// symbol, so a member at offset 8 becomes genLoadIndirect(8, its type).
void genLoadMemberSym(const SymbolItem* symbol) {
    validateSymbol(symbol, "genLoadMemberSym", __LINE__);
    // Fetched before the scope is looked at, so a missing runtime stack is reported ahead of an
    // unsuitable symbol.
    RuntimeStack& stack = currentRuntimeStack();
    const ScopeItem* scope = symbol->scope();
    // Only a symbol whose scope is a class or struct is accepted here. The null test stands first
    // so that isClass() is not called on a null scope.
    if (scope == nullptr || !(scope->isClass() || scope->isStruct())) {
        reject("veraduv interface error - invalid symbol", "genLoadMemberSym", __LINE__, "genLoadMemberSym");
    }
    // Member information is filled when the member's symbol is made.
    const SymbolItem::SymInfo* info = const_cast<SymbolItem*>(symbol)->makeSymInfo();
    // Without the information there is no offset to load from, so the call ends here instead of
    // assuming 0.
    if (info == nullptr) {
        reject("veraduv error - cannot get symbol infomration", "genLoadMemberSym", __LINE__, "genLoadMemberSym");
    }
    traceSymbol("genLoadMemberSym", "Loading symbol %.*s", *symbol);
    stack.genLoadIndirect(static_cast<long long>(info->offset), symbol->type());
}

void genLoadIndirect(std::int64_t offset, const TypeItem* type) {
    validateType(type, "genLoadIndirect", __LINE__);
    if (SVC::tracing()) {
        // The trace shows the offset as an int, but the stack receives all 64 bits of it.
        SVC::fTrace("genLoadIndirect", __LINE__, "Loading type %.*s at offset %d", kTraced, typeText(*type),
                    static_cast<int>(offset));
    }
    currentRuntimeStack().genLoadIndirect(offset, *type);
}

void genLoadBaseAddress(const TypeItem* target, const TypeItem* current) {
    // Both types are checked before either is traced or used; the order, target then current, is
    // kept in the call to the stack.
    validateType(target, "genLoadBaseAddress", __LINE__);
    validateType(current, "genLoadBaseAddress", __LINE__);
    if (SVC::tracing()) {
        SVC::fTrace("genLoadBaseAddress", __LINE__, "Type 1 = %.*s", kTraced, typeText(*target));
        SVC::fTrace("genLoadBaseAddress", __LINE__, "Type 2 = %.*s", kTraced, typeText(*current));
    }
    currentRuntimeStack().genLoadBaseAddress(*target, *current);
}

// The type operand is left unnamed because signedness and size alone describe the constant. It
// must stay unchecked: genLoadChar passes null for it.
void genLoadIntegralConstant(std::uint64_t value, const TypeItem*, int isSigned, short size) {
    if (SVC::tracing()) {
        SVC::fTrace("genLoadIntegralConstant", __LINE__, "Value = %lld; sign = %d, length = %d",
                    static_cast<long long>(value), isSigned, size);
    }
    currentRuntimeStack().genLoadIntegralConstant(value, isSigned, size);
}

void genLoadIntegralValue(const Char* text) {
    // The name check is used for a number's text because it also refuses an empty string, so the
    // stack gets at least one character.
    validateStringName(text, "genLoadIntegralValue", __LINE__);
    if (SVC::tracing()) SVC::fTrace("genLoadIntegralValue", __LINE__, "Value = %.*s", kTraced, text);
    currentRuntimeStack().genLoadIntegralValue(text);
}

void genLoadRealConstant(double value, short size) {
    if (SVC::tracing()) SVC::fTrace("genLoadRealConstant", __LINE__, "value = %f, size = %d", value, size);
    currentRuntimeStack().genLoadRealConstant(value, size);
}

void genLoadRealValue(const Char* text) {
    validateStringName(text, "genLoadRealValue", __LINE__);
    if (SVC::tracing()) SVC::fTrace("genLoadRealValue", __LINE__, "value = %.*s", kTraced, text);
    currentRuntimeStack().genLoadRealValue(text);
}

void genLoadChar(const Char* text, unsigned length) {
    validateString(text, "genLoadChar", __LINE__);
    // Length 0 asks for the text's own length, so the text must then end in a NUL. With a length
    // given, no terminator is looked for here.
    if (length == 0) length = static_cast<unsigned>(std::strlen(text));
    if (SVC::tracing()) {
        SVC::fTrace("genLoadChar", __LINE__, "String = \"%.*s\", length = %d", traced(length), text,
                    static_cast<int>(length));
    }
    // Still 0 after strlen means an empty literal, which is an invalid string and not an interface
    // error.
    if (length == 0) throw InvalidOp(InvalidOp::RTRC_InvalidString, "genLoadChar", __LINE__);
    unsigned char c = 0;
    // The whole text must be one character or escape. For the two bytes ab the conversion consumes
    // 1, which differs from 2, and the literal is refused.
    if (convertChar(text, length, c) != static_cast<int>(length)) {
        throw InvalidOp(InvalidOp::RTRC_InvalidString, "genLoadChar", __LINE__);
    }
    // Loaded as an unsigned one-byte constant: the byte 0xE9 becomes 233, not a negative number.
    // Going through the call and not the stack method also traces the value.
    genLoadIntegralConstant(c, nullptr, 0, 1);
}

void genLoadWChar(const Char* text, unsigned length) {
    validatePointer(text, "genLoadWChar", __LINE__);
    // Length 0 has the same meaning as in genLoadChar and again needs a NUL at the end.
    if (length == 0) length = static_cast<unsigned>(std::strlen(text));
    if (SVC::tracing()) {
        SVC::fTrace("genLoadWChar", __LINE__, "String = \"%.*s\", length = %d", traced(length), text,
                    static_cast<int>(length));
    }
    if (length == 0) throw InvalidOp(InvalidOp::RTRC_InvalidString, "genLoadWChar", __LINE__);
    std::uint64_t w = 0;
    // The 64-bit w selects the wide form of convertChar; as for narrow characters, it must consume
    // every byte.
    if (convertChar(text, length, w) != static_cast<int>(length)) {
        throw InvalidOp(InvalidOp::RTRC_InvalidString, "genLoadWChar", __LINE__);
    }
    // Only the low 32 bits go on, so an accumulated 0x100000041 is loaded as 0x41.
    currentRuntimeStack().genLoadWChar(static_cast<unsigned>(w & 0xFFFFFFFFu));
}

// The length is taken as given: 0 means an empty string here, not a request for strlen as in
// genLoadChar. The trace shows at most 200 bytes and stops at a NUL, while the stack is given the
// full length.
void genString(const Char* bytes, unsigned length) {
    validateString(bytes, "genString", __LINE__);
    if (SVC::tracing()) {
        SVC::fTrace("genString", __LINE__, "value = \"%.*s\", len = %d", traced(length), bytes,
                    static_cast<int>(length));
    }
    currentRuntimeStack().genString(bytes, length);
}

void genWideString(const Char* bytes, unsigned length) {
    // Only null is refused; as in genString, a length of 0 is passed on as it is.
    validatePointer(bytes, "genWideString", __LINE__);
    if (SVC::tracing()) {
        SVC::fTrace("genWideString", __LINE__, "value = \"%.*s\", len = %d", traced(length), bytes,
                    static_cast<int>(length));
    }
    currentRuntimeStack().genWideString(bytes, length);
}

}  // extern "C"
