/*
 * Holds the state common to typed run-time values and supplies the fallback for each operation a
 * value family leaves out. Data comes in through load, which asks the derived class for its size
 * and buffer and passes them to ReadDebuggeeData; that call fetches the bytes and records where
 * they came from. Arithmetic, comparison and value accessors end in incompatible, so a family
 * overrides just what it supports. The location describes the last successful read, and families
 * drop it once they compute a new value.
 */
#include "evaluator/runtime/stack_item.h"

#include <cstring>

#include "evaluator/services/invalid_op.h"

StackItem::StackItem(HandleState& rep, unsigned typeIndex, const ScopeItem* scope)
    : _scope(nullptr), _type(typeIndex), _isAddress(0), _inDebuggerSpace(0), _fromRegisterVariable(0),
      _readFromRegister(0), _rep(rep) {
    // Runs in the body because the fallback scope comes from _rep, which is declared last and so
    // is initialised after _scope.
    setScope(scope);
}

StackItem::StackItem(HandleState& rep, const TypeItem& type, const ScopeItem* scope)
    : _scope(nullptr), _type(type), _isAddress(0), _inDebuggerSpace(0), _fromRegisterVariable(0),
      _readFromRegister(0), _rep(rep) {
    setScope(scope);
}

// The copy constructors of derived classes come through here, so a clone starts with an empty
// _location and outside any linked stack, even when the source was loaded from the debuggee.
StackItem::StackItem(const StackItem& other)
    : _scope(other._scope), _type(other._type), _isAddress(other._isAddress),
      _inDebuggerSpace(other._inDebuggerSpace), _fromRegisterVariable(0), _readFromRegister(0), _next(nullptr),
      _rep(other._rep) {}

StackItem::~StackItem() = default;

void StackItem::incompatible(const char* where, unsigned line) {
    throw InvalidOp(InvalidOp::RTRC_IncompatTypes, where, line);
}

// Null selects the handle's file scope at any time, not just during construction, so a later call
// with null resets the item to that scope.
void StackItem::setScope(const ScopeItem* scope) { _scope = scope != nullptr ? scope : _rep._fileScope; }

void StackItem::ReadDebuggeeData(void* buffer, unsigned n, const DebuggeeLocation& location) {
    // Tested before any state changes: an invalid location leaves the old origin and flags in
    // place.
    if (location.kind() == DebuggeeLocation::kNone) {
        throw InvalidOp(InvalidOp::RTRC_Other, "StackItem::ReadDebuggeeData", __LINE__);
    }
    if (location.kind() == DebuggeeLocation::kRegister) _readFromRegister = 1;
    // The old origin goes before the read, so a read that throws cannot leave the item claiming
    // bytes from its earlier location.
    forgetLocation();
    _inDebuggerSpace = 0;
    const unsigned whole = location.kind() == DebuggeeLocation::kRegister ? location.size() : 0;
    UBYTE2 kind = 0;
    // The comma expression fills kind just before it is compared, and the && chain reaches it only
    // for a narrow read of a register that fits the 16-byte scratch buffer. Other reads, including
    // full-width ones and memory, take the direct path below.
    if (n != 0 && n < whole && whole <= 16 && (location.registerItem().typeAndSize(kind), kind == 1)) {
        // A variable narrower than its integer register (an int of a
        // 64-bit thread) holds the register's low-order bytes.
        unsigned char bytes[16] = {};
        location.read(bytes, whole);
        // The low-order bytes are at the end of the register image. With n = 4 and whole = 8,
        // bytes 4 to 7 are copied; starting at byte 0 would give the high half.
        std::memcpy(buffer, bytes + (whole - n), n);
    } else if (location.read(buffer, n) != n) {
        throw InvalidOp(InvalidOp::RTRC_ReadMemoryFailed, "StackItem::ReadDebuggeeData", __LINE__);
    }
    _location = location;
}

bool StackItem::isArray() const { return false; }

// Writes straight into resultBuffer, which suits families whose buffer is the value itself. A
// family that keeps a decoded value beside its buffer must override this and decode after the
// read, as the address and complex items do.
void StackItem::load(const DebuggeeLocation& location) {
    void* buffer = resultBuffer();
    if (size() == 0 || buffer == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, "StackItem::load", __LINE__);
    ReadDebuggeeData(buffer, size(), location);
}

void* StackItem::resultBuffer() const { return nullptr; }

std::uint32_t StackItem::stringLength() const {
    if (inDebuggerAddressSpace()) return 0;
    throw InvalidOp(InvalidOp::RTRC_AssertFail, "StackItem::stringLength", __LINE__);
}

// Each default passes its own name and __LINE__, so the exception tells which operation was
// refused. The macro has to stay in the individual bodies: inside incompatible it would give the
// same line for all of them.
void StackItem::genPointerAdd(const StackItem&) { incompatible("StackItem::genPointerAdd", __LINE__); }
void StackItem::genAdd(const StackItem&) { incompatible("StackItem::genAdd", __LINE__); }
void StackItem::genPointerSubtract(const StackItem&) { incompatible("StackItem::genPointerSubtract", __LINE__); }
void StackItem::genSubtract(const StackItem&) { incompatible("StackItem::genSubtract", __LINE__); }
void StackItem::genMult(const StackItem&) { incompatible("StackItem::genMult", __LINE__); }
void StackItem::genDivide(const StackItem&) { incompatible("StackItem::genDivide", __LINE__); }
void StackItem::genModulus(const StackItem&) { incompatible("StackItem::genModulus", __LINE__); }
void StackItem::genBitAnd(const StackItem&) { incompatible("StackItem::genBitAnd", __LINE__); }
void StackItem::genBitOr(const StackItem&) { incompatible("StackItem::genBitOr", __LINE__); }
void StackItem::genBitXor(const StackItem&) { incompatible("StackItem::genBitXor", __LINE__); }
void StackItem::genConcatenate(const StackItem&) { incompatible("StackItem::genConcatenate", __LINE__); }
void StackItem::genIndex(const StackItem&, int) { incompatible("StackItem::genIndex", __LINE__); }
void StackItem::genNegate() { incompatible("StackItem::genNegate", __LINE__); }
void StackItem::genComplement() { incompatible("StackItem::genComplement", __LINE__); }
void StackItem::genNot() { incompatible("StackItem::genNot", __LINE__); }
void StackItem::genConvert(const StackItem&) { incompatible("StackItem::genConvert", __LINE__); }
void StackItem::genLogicalShiftLeft(const StackItem&) { incompatible("StackItem::genLogicalShiftLeft", __LINE__); }
void StackItem::genLogicalShiftRight(const StackItem&) { incompatible("StackItem::genLogicalShiftRight", __LINE__); }
void StackItem::genArithmeticShiftRight(const StackItem&) {
    incompatible("StackItem::genArithmeticShiftRight", __LINE__);
}
// No return statement is needed in these value-returning defaults, because incompatible is
// declared [[noreturn]] and leaves by exception.
int StackItem::genEQ(const StackItem&) const { incompatible("StackItem::genEQ", __LINE__); }
int StackItem::genNE(const StackItem&) const { incompatible("StackItem::genNE", __LINE__); }
int StackItem::genLT(const StackItem&) const { incompatible("StackItem::genLT", __LINE__); }
int StackItem::genLE(const StackItem&) const { incompatible("StackItem::genLE", __LINE__); }
int StackItem::genGT(const StackItem&) const { incompatible("StackItem::genGT", __LINE__); }
int StackItem::genGE(const StackItem&) const { incompatible("StackItem::genGE", __LINE__); }
int StackItem::isZero() const { incompatible("StackItem::isZero", __LINE__); }
// These accessors are also how operands are checked. An operation asks its operand for asUnsigned
// or realPart, and an operand whose family lacks that view raises RTRC_IncompatTypes from here.
std::uint64_t StackItem::asUnsigned() const { incompatible("StackItem::asUnsigned", __LINE__); }
std::int64_t StackItem::asSigned() const { incompatible("StackItem::asSigned", __LINE__); }
FloatNumber StackItem::asLongDouble() const { incompatible("StackItem::asLongDouble", __LINE__); }
FloatNumber StackItem::realPart() const { incompatible("StackItem::realPart", __LINE__); }
FloatNumber StackItem::imaginaryPart() const { incompatible("StackItem::imaginaryPart", __LINE__); }
// Answers instead of throwing, so the question can be put to an item of any family.
bool StackItem::mayBeAddress() const { return false; }
