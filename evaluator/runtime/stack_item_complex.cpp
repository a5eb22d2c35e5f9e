/*
 * Implements complex values as two FloatNumbers, with a byte buffer used for transfer to and from
 * the debuggee's format. Operations read the operand through realPart and imaginaryPart, compute
 * both results from the old parts and store them together through set, which also drops the
 * recorded location. Bytes are decoded after a load and produced again when resultBuffer is
 * called, so the two FloatNumbers, not the buffer, are the current value.
 */
#include "evaluator/runtime/stack_item_complex.h"

#include "evaluator/runtime/fp_control_setup.h"
#include "evaluator/services/invalid_op.h"

template <class T>
StackItemComplexFloat<T>::StackItemComplexFloat(HandleState& rep, const T& value)
    : StackItem(rep, T::typeIndex, nullptr) {
    // Each part is written at its stored width and read back, so an item built from a value holds
    // the same numbers as one loaded from those bytes.
    FloatNumber(static_cast<double>(value.real)).format(FloatNumber::native, buffer_, T::partBytes);
    FloatNumber(static_cast<double>(value.imaginary)).format(FloatNumber::native, buffer_ + T::partBytes, T::partBytes);
    real_ = FloatNumber(buffer_, T::partBytes, FloatNumber::native);
    imaginary_ = FloatNumber(buffer_ + T::partBytes, T::partBytes, FloatNumber::native);
}

// For the named subclasses such as StackItemComplexF the clone has the template type, not the
// subclass; they add no members, so it behaves the same.
template <class T>
StackItem* StackItemComplexFloat<T>::clone() const {
    return new StackItemComplexFloat<T>(*this);
}

template <class T>
void StackItemComplexFloat<T>::load(const DebuggeeLocation& location) {
    if (location.kind() != DebuggeeLocation::kMemory) {
        throw InvalidOp(InvalidOp::RTRC_Other, "StackItemComplexFloat::load", __LINE__);
    }
    // The imaginary part follows the real part in memory: one read of both.
    ReadDebuggeeData(buffer_, bytes, location);
    // Runs after a successful read; if the read throws, both parts keep their former values.
    real_ = FloatNumber(buffer_, T::partBytes, FloatNumber::native);
    imaginary_ = FloatNumber(buffer_ + T::partBytes, T::partBytes, FloatNumber::native);
}

// Arithmetic leaves buffer_ stale, so it is refilled on each call. This is also where a result is
// narrowed to partBytes.
template <class T>
void* StackItemComplexFloat<T>::resultBuffer() const {
    real_.format(FloatNumber::native, buffer_, T::partBytes);
    imaginary_.format(FloatNumber::native, buffer_ + T::partBytes, T::partBytes);
    return buffer_;
}

// The real part is stored first, so imaginary must not refer to real_; callers pass temporaries or
// local copies.
template <class T>
void StackItemComplexFloat<T>::set(const FloatNumber& real, const FloatNumber& imaginary) {
    real_ = real;
    imaginary_ = imaginary;
    forgetLocation();
}

template <class T>
void StackItemComplexFloat<T>::genAdd(const StackItem& operand) {
    const FP_Control_Setup guard;
    // The operand's parts are copied before set changes anything, so adding an item to itself
    // works.
    const FloatNumber c = operand.realPart(), d = operand.imaginaryPart();
    set(real_ + c, imaginary_ + d);
}

template <class T>
void StackItemComplexFloat<T>::genSubtract(const StackItem& operand) {
    const FP_Control_Setup guard;
    const FloatNumber c = operand.realPart(), d = operand.imaginaryPart();
    set(real_ - c, imaginary_ - d);
}

// Both expressions are evaluated before set overwrites the parts that a and b refer to. For
// (1+2i)*(3+4i) they give 3-8 = -5 and 4+6 = 10.
template <class T>
void StackItemComplexFloat<T>::genMult(const StackItem& operand) {
    const FP_Control_Setup guard;
    const FloatNumber &a = real_, &b = imaginary_;
    const FloatNumber c = operand.realPart(), d = operand.imaginaryPart();
    set(a * c - b * d, a * d + b * c);
}

template <class T>
void StackItemComplexFloat<T>::genDivide(const StackItem& operand) {
    const FP_Control_Setup guard;
    const FloatNumber &a = real_, &b = imaginary_;
    const FloatNumber c = operand.realPart(), d = operand.imaginaryPart();
    // Squared magnitude of the divisor, from multiplying both sides by its conjugate. For
    // (1+2i)/(3+4i) it is 25, and the parts become 11/25 = 0.44 and 2/25 = 0.08. A zero here
    // throws before the item is changed.
    const FloatNumber denominator = c * c + d * d;
    if (denominator == FloatNumber::zero()) {
        throw InvalidOp(InvalidOp::RTRC_DivideByZero, "StackItemComplexFloat::genDivide", __LINE__);
    }
    set((a * c + b * d) / denominator, (b * c - a * d) / denominator);
}

template <class T>
void StackItemComplexFloat<T>::genNegate() {
    set(-real_, -imaginary_);
}

// Takes the source's parts without rounding them to this type's width; that happens in
// resultBuffer.
template <class T>
void StackItemComplexFloat<T>::genConvert(const StackItem& source) {
    const FloatNumber r = source.realPart(), i = source.imaginaryPart();
    set(r, i);
}

// Compares numbers, not stored bytes, so complex items of different widths can be compared.
template <class T>
int StackItemComplexFloat<T>::genEQ(const StackItem& operand) const {
    return real_ == operand.realPart() && imaginary_ == operand.imaginaryPart();
}

template <class T>
int StackItemComplexFloat<T>::genNE(const StackItem& operand) const {
    return real_ != operand.realPart() || imaginary_ != operand.imaginaryPart();
}

template <class T>
int StackItemComplexFloat<T>::isZero() const {
    return real_ == FloatNumber::zero() && imaginary_ == FloatNumber::zero();
}

// The member bodies are in this source file and the header declares these instantiations extern,
// so a further part type needs a line in both places to link.
template class StackItemComplexFloat<ComplexF>;
template class StackItemComplexFloat<ComplexD>;
template class StackItemComplexFloat<ComplexLD>;
