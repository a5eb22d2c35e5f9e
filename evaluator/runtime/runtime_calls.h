// The run-time calls: one function per byte-code instruction, each checking
// its operands and running the operation of the same name on the runtime
// stack of the current expression handle. The instruction stream calls them.
#ifndef EVALUATOR_RUNTIME_RUNTIME_CALLS_H
#define EVALUATOR_RUNTIME_RUNTIME_CALLS_H

#include <cstdint>

class TypeItem;
class ScopeItem;
class SymbolItem;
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

#endif
