// The run-time calls: one function per byte-code instruction, each checking
// its operands and running the operation of the same name on the runtime
// stack of the current expression handle. The instruction stream calls them.
#ifndef EVALUATOR_RUNTIME_RUNTIME_CALLS_H
#define EVALUATOR_RUNTIME_RUNTIME_CALLS_H

#include <cstdint>

#include "evaluator/runtime/symbol_item.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_item.h"

class RuntimeStack;

using Char = char;

// The checks of the calls' operands: each returns when the value is
// acceptable, else traces why under the caller's name and raises InvalidOp
// RTRC_Other.
void validatePointer(const void* p, const char* caller, unsigned line);
void validateScope(const ScopeItem* scope, const char* caller, unsigned line);
void validateString(const Char* text, const char* caller, unsigned line);
void validateStringName(const Char* text, const char* caller, unsigned line);
void validateSymbol(const SymbolItem* symbol, const char* caller, unsigned line);
void validateTag(unsigned label, const char* caller, unsigned line);
void validateType(const TypeItem* type, const char* caller, unsigned line);

// The current handle's runtime stack; RTRC_Other when there is none.
RuntimeStack& currentRuntimeStack();

extern "C" {
int ValueOnStackIsZero();
void genLoadRealConstant(double value, short size);
void genPointerAdd();
void genAdd();
void genPointerSubtract();
void genSubtract();
void genMult();
void genDivide();
void genModulus();
void genConcatenate();
void genBitAnd();
void genBitOr();
void genBitXor();
void genNegate();
void genComplement();
void genNot();
void genRealPart();
void genImaginaryPart();
void genLoadNULL();
void genLoadThis();
void genLogicalShiftLeft();
void genLogicalShiftRight();
void genArithmeticShiftRight();
void genEQ();
void genNE();
void genLT();
void genLE();
void genGT();
void genGE();
void genStore();
void genDupValue();
void genPop();
void genLoadI(short size);
void genIndex(std::int64_t offset);
void genLabel(unsigned label);
void genTrueJump(unsigned label);
void genFalseJump(unsigned label);
void genJump(unsigned label);
void genConvert(const TypeItem* type);
void genLoad(const SymbolItem* symbol);
void genLoadAddress(const SymbolItem* symbol);
void genLoadMemberSym(const SymbolItem* symbol);
void genLoadMemberOffset(const SymbolItem* symbol);
void genStoreMember(const SymbolItem* symbol);
void genCall(unsigned count);
void genLoadIntegralValue(const Char* text);
void genLoadRealValue(const Char* text);
void genLoadIndirect(std::int64_t offset, const TypeItem* type);
void genLoadBaseAddress(const TypeItem* target, const TypeItem* current);
void genString(const Char* bytes, unsigned length);
void genWideString(const Char* bytes, unsigned length);
void genLoadChar(const Char* text, unsigned length);
void genLoadWChar(const Char* text, unsigned length);
void genLoadIntegralConstant(std::uint64_t value, const TypeItem* type, int isSigned, short size);
}

// What typeEnumInfo answers of an enumeration: its size in bytes, and
// flags: kBoundHalfZero when a high word of its bounds is 0; kEnum always.
struct EnumInfoBlock {
    enum : std::uint16_t { kBoundHalfZero = 0x8000, kEnum = 0x4000 };
    std::uint16_t size;
    std::uint16_t flags;
};

// The queries of the front end on types, scopes and symbols of the current
// handle, and the literal and trace helpers.
extern "C" {
const TypeItem* createArrayOf(const TypeItem* element, std::uint64_t count);
const TypeItem* createPointerTo(const TypeItem* type);
const TypeItem* createReferenceTo(const TypeItem* type);
const TypeItem* enumType(const TypeItem* type);
// One block, overwritten by the next call.
EnumInfoBlock* typeEnumInfo(const TypeItem* type);
const TypeItem* findPredefinedType(TypeKind kind);
const TypeItem* findNamedType(const Char* name, const ScopeItem* scope);
const ClassInfoBlock* typeClassInfo(const TypeItem* type);
FunctionInfoBlock* typeFunctionInfo(const TypeItem* type);
int isSameType(const TypeItem* a, const TypeItem* b);
const TypeItem* reduceType(const TypeItem* type);
std::uint64_t sizeOfType(const TypeItem* type);
TypeKind typeKind(const TypeItem* type);
const TypeItem* typeOfArrayElement(const TypeItem* type);
const char* typeName(const TypeItem* type);
const TypeItem* typePointedTo(const TypeItem* type);
const TypeItem* typeReferredTo(const TypeItem* type);
const ScopeItem* typeScope(const TypeItem* type);
const TypeItem* typePtrdiffT();
const TypeItem* typeSizeT();
const TypeItem* typeWcharT();

const ScopeItem* scopeFilescope();
const ScopeItem* scopeContainer(const ScopeItem* scope);
int scopeIsBlock(const ScopeItem* scope);
int scopeIsClass(const ScopeItem* scope);
int scopeIsFile(const ScopeItem* scope);
int scopeIsMemberFunc(const ScopeItem* scope);
const TypeItem* scopeType(const ScopeItem* scope);
const char* scopeClassName(const ScopeItem* scope);
const ScopeItem* memberFuncOwningClassScope(const ScopeItem* scope);
const ScopeItem* scopeDefiningType(const TypeItem* type);

const SymbolItem* symFindType(const Char* name, const ScopeItem* scope);
const SymbolItem* symFindVar(const Char* name, const ScopeItem* scope);
const char* symName(const SymbolItem* symbol);
const ScopeItem* symScope(const SymbolItem* symbol);
const ScopeItem* scopeClass(const SymbolItem* symbol);
const TypeItem* symType(const SymbolItem* symbol);
const SymbolItem::SymInfo* symInfo(const SymbolItem* symbol);

std::uint64_t evaluateNumber(const Char* text, int length, bool* isSigned, int* size);
int MBlen(const char* s, unsigned n);
int MBtowc(void* out, const char* s, unsigned n);
void debuggerEnvironment(unsigned* word);
int isTraceEnabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

#endif
