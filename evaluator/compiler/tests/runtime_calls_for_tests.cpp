// Test-only definitions of the run-time calls (see runtime_calls_for_tests.h).
#include "evaluator/compiler/tests/runtime_calls_for_tests.h"

#include <cinttypes>
#include <cstdio>

#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/services/invalid_op.h"

namespace recorded_calls {

// One list for the whole process, created on first use and handed out by reference: record()
// appends to it and tests read it. It keeps growing across tests until clear() is called.
std::vector<std::string>& lines() {
    static std::vector<std::string> recorded;
    return recorded;
}

// Empty means that no call fails, since a recorded line is never empty: it starts with the name of
// its call.
static std::string& failing() {
    static std::string line;
    return line;
}

void clear() {
    lines().clear();
    failing().clear();
}

// Holds a single line; a second call replaces the first. The whole line must match, operands
// included, as in "genLabel 3".
void failOn(const std::string& line) { failing() = line; }

}  // namespace recorded_calls

namespace {

void record(const std::string& line) {
    recorded_calls::lines().push_back(line);
    // The line is recorded before the throw, so the failing call is the last entry. Every later
    // call with the same line throws too, until clear().
    if (line == recorded_calls::failing()) throw InvalidOp(InvalidOp::RTRC_Other, "record", __LINE__);
}

// Lets a test compare the identity of a type or symbol: the address in lower-case hex without
// "0x".
std::string hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return text;
}

// The count is taken as given, so zero bytes inside are kept and no terminator is needed: "ab"
// with n = 2 gives "2 [ab]".
std::string bytes(const char* b, unsigned n) { return std::to_string(n) + " [" + std::string(b, n) + "]"; }

}  // namespace

// #NAME turns the function's name into the recorded text, so the two cannot drift apart. Nothing
// is computed; only the order of the calls is kept.
#define PLAIN_CALL(NAME) \
    void NAME() { record(#NAME); }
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
PLAIN_CALL(genPop)
#undef PLAIN_CALL

void genLoadI(short size) { record("genLoadI " + std::to_string(size)); }
void genIndex(std::int64_t offset) { record("genIndex " + std::to_string(offset)); }
void genLabel(unsigned label) { record("genLabel " + std::to_string(label)); }
void genTrueJump(unsigned label) { record("genTrueJump " + std::to_string(label)); }
void genFalseJump(unsigned label) { record("genFalseJump " + std::to_string(label)); }
void genJump(unsigned label) { record("genJump " + std::to_string(label)); }
void genCall(unsigned count) { record("genCall " + std::to_string(count)); }
void genConvert(const TypeItem* type) { record("genConvert " + hex(type)); }
void genLoad(const SymbolItem* s) { record("genLoad " + hex(s)); }
void genLoadAddress(const SymbolItem* s) { record("genLoadAddress " + hex(s)); }
void genLoadMemberSym(const SymbolItem* s) { record("genLoadMemberSym " + hex(s)); }
void genLoadMemberOffset(const SymbolItem* s) { record("genLoadMemberOffset " + hex(s)); }
void genStoreMember(const SymbolItem* s) { record("genStoreMember " + hex(s)); }
// Unlike the calls that go through bytes(), this one and the next get no length, so the text must
// end in a zero.
void genLoadIntegralValue(const Char* text) { record(std::string("genLoadIntegralValue ") + text); }
void genLoadRealValue(const Char* text) { record(std::string("genLoadRealValue ") + text); }
void genLoadIndirect(std::int64_t offset, const TypeItem* type) {
    record("genLoadIndirect " + std::to_string(offset) + " " + hex(type));
}
// The target is written first and the current type second; swapped arguments therefore show up as
// a different line.
void genLoadBaseAddress(const TypeItem* target, const TypeItem* current) {
    record("genLoadBaseAddress " + hex(target) + " " + hex(current));
}
void genString(const Char* b, unsigned n) { record("genString " + bytes(b, n)); }
// The wide variants write the bytes as they were passed, without converting them, and differ from
// the narrow ones only by name.
void genWideString(const Char* b, unsigned n) { record("genWideString " + bytes(b, n)); }
void genLoadChar(const Char* b, unsigned n) { record("genLoadChar " + bytes(b, n)); }
void genLoadWChar(const Char* b, unsigned n) { record("genLoadWChar " + bytes(b, n)); }
// The value is written as unsigned whatever isSigned says: -1 passed in 64 bits appears as
// 18446744073709551615, and only the flag after the type tells the two apart.
void genLoadIntegralConstant(std::uint64_t value, const TypeItem* type, int isSigned, short size) {
    record("genLoadIntegralConstant " + std::to_string(value) + " " + hex(type) + " " + std::to_string(isSigned) +
           " " + std::to_string(size));
}
