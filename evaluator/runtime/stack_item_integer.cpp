/*
 * Implements integer arithmetic for all widths on one 64-bit path. Each operation reads the item's
 * bytes with extended(), takes the operand through operandInteger(), computes in unsigned 64-bit
 * arithmetic where wrap-around is defined, and lets store() cut the result to the item's width.
 * Division, ordering and right shifts need the sign and treat signed items apart. Results stay in
 * the item itself, and store() forgets its location because the value no longer mirrors debuggee
 * data.
 */
#include "evaluator/runtime/stack_item_integer.h"

#include "evaluator/services/invalid_op.h"
#include "foundation/target_bytes.h"

namespace {

// The top bit of a value of width bytes, for widths 1 to 8: width 1 gives 0x80.
constexpr std::uint64_t signBit(unsigned width) { return std::uint64_t(1) << (8 * width - 1); }

// The low width bytes of v, sign-extended when asked.
std::uint64_t extend(std::uint64_t v, unsigned width, bool sign) {
    // Eight bytes need no cutting, and the mask below would need a shift by 64, which is
    // undefined.
    if (width >= 8) return v;
    const std::uint64_t mask = (std::uint64_t(1) << (8 * width)) - 1;
    v &= mask;
    // With width 1, 0xFF becomes all ones (-1) when sign is set and stays 255 when it is not.
    if (sign && (v & signBit(width)) != 0) v |= ~mask;
    return v;
}

// Shifts in the computing width (32 bits for items up to 4 bytes, 64
// otherwise); counts at or beyond it give 0, or all sign bits.
std::uint64_t shiftLeft(std::uint64_t v, std::uint32_t count, unsigned bits) {
    // A C++ shift by the full width or more is undefined, so such counts are answered before
    // shifting.
    if (count >= bits) return 0;
    return bits == 32 ? std::uint64_t(static_cast<std::uint32_t>(v) << count) : v << count;
}

std::uint64_t shiftRightZero(std::uint64_t v, std::uint32_t count, unsigned bits) {
    if (count >= bits) return 0;
    return bits == 32 ? std::uint64_t(static_cast<std::uint32_t>(v) >> count) : v >> count;
}

std::uint64_t shiftRightSign(std::uint64_t v, std::uint32_t count, unsigned bits) {
    const bool negative = bits == 32 ? (v & 0x80000000u) != 0 : (v >> 63) != 0;
    if (!negative) return shiftRightZero(v, count, bits);
    const std::uint64_t all = bits == 32 ? 0xFFFFFFFFu : ~std::uint64_t(0);
    if (count >= bits) return all;
    // Shifts the complement with zero fill and complements back, which fills with ones without
    // shifting a negative number. In 32 bits, -8 is 0xFFFFFFF8; its complement 7 shifted by 1 is
    // 3, and the result 0xFFFFFFFC is -4.
    return all & ~shiftRightZero(all & ~v, count, bits);
}

}  // namespace

template <class T>
StackItemInteger<T>::StackItemInteger(HandleState& rep, T value, unsigned typeIndex)
    : StackItem(rep, typeIndex, nullptr) {
    target_bytes::writeUnsigned(value_, width, static_cast<std::uint64_t>(value));
}

template <class T>
StackItem* StackItemInteger<T>::clone() const {
    return new StackItemInteger<T>(*this);
}

template <class T>
std::uint64_t StackItemInteger<T>::extended() const {
    return extend(target_bytes::readUnsigned(value_, width), width, isSigned);
}

template <class T>
void StackItemInteger<T>::store(std::uint64_t v) {
    target_bytes::writeUnsigned(value_, width, v);
    forgetLocation();
}

// The signedness of this item, not of the operand, decides how the operand is read; its width
// plays no part, as it arrives already extended to 64 bits.
template <class T>
std::uint64_t StackItemInteger<T>::operandInteger(const StackItem& operand) const {
    return isSigned ? static_cast<std::uint64_t>(operand.asSigned()) : operand.asUnsigned();
}

// The low bytes of a 64-bit sum equal those of a narrow sum, so cutting gives the wrap: in a
// signed byte, 127 + 1 stores 0x80, which reads as -128.
template <class T>
void StackItemInteger<T>::genAdd(const StackItem& operand) {
    store(extended() + operandInteger(operand));
}

template <class T>
void StackItemInteger<T>::genSubtract(const StackItem& operand) {
    store(extended() - operandInteger(operand));
}

template <class T>
void StackItemInteger<T>::genMult(const StackItem& operand) {
    store(extended() * operandInteger(operand));
}

template <class T>
void StackItemInteger<T>::divide(const StackItem& operand, bool remainder) {
    static const char* const where = "StackItemInteger::genDivide";
    if (operand.isZero()) throw InvalidOp(InvalidOp::RTRC_DivideByZero, where, __LINE__);
    const std::uint64_t divisor = operandInteger(operand);
    // An operand may be non-zero and still yield the integer 0, as a fraction can once it is
    // converted, so the divisor itself is tested as well.
    if (divisor == 0) throw InvalidOp(InvalidOp::RTRC_DivideByZero, where, __LINE__);
    const std::uint64_t dividend = extended();
    if (!isSigned) {
        store(remainder ? dividend % divisor : dividend / divisor);
        return;
    }
    const std::int64_t a = target_bytes::toSigned64(dividend);
    const std::int64_t b = target_bytes::toSigned64(divisor);
    // For -128 in one byte, 0 - dividend is 128, and its low byte 0x80 reads back as -128.
    if (b == -1) {
        // The most negative value over -1 is itself, remainder 0; no trap.
        store(remainder ? 0 : 0 - dividend);
        return;
    }
    // Division truncates toward zero and the remainder takes the dividend's sign: -7 by 2 gives -3
    // and -1.
    store(static_cast<std::uint64_t>(remainder ? a % b : a / b));
}

template <class T>
void StackItemInteger<T>::genDivide(const StackItem& operand) {
    divide(operand, false);
}

template <class T>
void StackItemInteger<T>::genModulus(const StackItem& operand) {
    divide(operand, true);
}

template <class T>
void StackItemInteger<T>::genBitAnd(const StackItem& operand) {
    store(extended() & operandInteger(operand));
}

template <class T>
void StackItemInteger<T>::genBitOr(const StackItem& operand) {
    store(extended() | operandInteger(operand));
}

template <class T>
void StackItemInteger<T>::genBitXor(const StackItem& operand) {
    store(extended() ^ operandInteger(operand));
}

template <class T>
void StackItemInteger<T>::genNegate() {
    store(0 - extended());
}

template <class T>
void StackItemInteger<T>::genComplement() {
    // The extension bits are flipped too, but store() drops them: an unsigned byte 0x0F becomes
    // 0xF0.
    store(~extended());
}

template <class T>
void StackItemInteger<T>::genNot() {
    store(extended() == 0 ? 1 : 0);
}

template <class T>
void StackItemInteger<T>::genConvert(const StackItem& source) {
    std::uint64_t v = 0;
    // The type's flags are set before isBool is read. store() stays outside the try block, so a
    // source that cannot be read leaves the old value in place.
    try {
        // A value converted to a boolean type is true when it is not zero, as
        // in C and C++; keeping its low bits would make 256 false.
        type().setTypeFlags();
        v = type().flags().isBool ? (source.isZero() ? 0 : 1) : operandInteger(source);
    } catch (...) {
        throw InvalidOp(InvalidOp::RTRC_IncompatTypes, "StackItemInteger::genConvert", __LINE__);
    }
    store(v);
}

template <class T>
void StackItemInteger<T>::genLogicalShiftLeft(const StackItem& operand) {
    // A negative count such as -1 turns into 0xFFFFFFFF, which is beyond either computing width
    // and gives 0.
    const std::uint32_t count = static_cast<std::uint32_t>(operand.asUnsigned());
    store(shiftLeft(extended(), count, width <= 4 ? 32 : 64));
}

// A signed byte -8 is cut to 0xF8 before shifting, so by 1 it gives 0x7C, or 124. Without the cut,
// the extension bits would move into the byte and leave 0xFC.
template <class T>
void StackItemInteger<T>::genLogicalShiftRight(const StackItem& operand) {
    const std::uint32_t count = static_cast<std::uint32_t>(operand.asUnsigned());
    // The bit pattern of the item's own width, zero-filled.
    store(shiftRightZero(extend(extended(), width, false), count, width <= 4 ? 32 : 64));
}

template <class T>
void StackItemInteger<T>::genArithmeticShiftRight(const StackItem& operand) {
    const std::uint32_t count = static_cast<std::uint32_t>(operand.asUnsigned());
    const unsigned bits = width <= 4 ? 32 : 64;
    // An unsigned item has no sign to spread, so here it gets the same zero fill as in a logical
    // shift.
    store(isSigned ? shiftRightSign(extended(), count, bits) : shiftRightZero(extended(), count, bits));
}

// Both sides are taken in this item's signedness, so the order of operands matters. A signed -1 is
// below an unsigned 1, but an unsigned 1 is also below a signed -1, which is then read as 2^64 -
// 1.
template <class T>
int StackItemInteger<T>::compare(const StackItem& operand) const {
    const std::uint64_t r = operandInteger(operand);
    const std::uint64_t l = extended();
    if (isSigned) {
        const std::int64_t a = target_bytes::toSigned64(l), b = target_bytes::toSigned64(r);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return l < r ? -1 : l > r ? 1 : 0;
}

template <class T>
int StackItemInteger<T>::genEQ(const StackItem& operand) const {
    return compare(operand) == 0;
}
template <class T>
int StackItemInteger<T>::genNE(const StackItem& operand) const {
    return compare(operand) != 0;
}
template <class T>
int StackItemInteger<T>::genLT(const StackItem& operand) const {
    return compare(operand) < 0;
}
template <class T>
int StackItemInteger<T>::genLE(const StackItem& operand) const {
    return compare(operand) <= 0;
}
template <class T>
int StackItemInteger<T>::genGT(const StackItem& operand) const {
    return compare(operand) > 0;
}
template <class T>
int StackItemInteger<T>::genGE(const StackItem& operand) const {
    return compare(operand) >= 0;
}

template <class T>
int StackItemInteger<T>::isZero() const {
    return extended() == 0;
}

template <class T>
std::uint64_t StackItemInteger<T>::asUnsigned() const {
    return extended();
}

template <class T>
std::int64_t StackItemInteger<T>::asSigned() const {
    return target_bytes::toSigned64(extended());
}

template <class T>
FloatNumber StackItemInteger<T>::asLongDouble() const {
    // The branch keeps large unsigned values positive: 2^64 - 1 would become -1 through the signed
    // path.
    return isSigned ? FloatNumber(static_cast<long long>(asSigned()))
                    : FloatNumber(static_cast<unsigned long long>(extended()));
}

template <class T>
FloatNumber StackItemInteger<T>::realPart() const {
    return asLongDouble();
}

template <class T>
FloatNumber StackItemInteger<T>::imaginaryPart() const {
    return FloatNumber::zero();
}

// Eight instantiations serve all item classes; booleans and wide characters reuse the unsigned
// ones.
template class StackItemInteger<std::int8_t>;
template class StackItemInteger<std::int16_t>;
template class StackItemInteger<std::int32_t>;
template class StackItemInteger<std::int64_t>;
template class StackItemInteger<std::uint8_t>;
template class StackItemInteger<std::uint16_t>;
template class StackItemInteger<std::uint32_t>;
template class StackItemInteger<std::uint64_t>;
