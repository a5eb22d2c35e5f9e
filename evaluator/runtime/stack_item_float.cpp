/*
 * Implements floating values as a FloatNumber, with a byte buffer that serves only to exchange
 * data in native format. Loading fills the buffer and parses it into the number, while
 * resultBuffer() formats the number back into bytes. Arithmetic, negation and conversion compute a
 * new number and hand it to set(), which also forgets the location. Operands are read through
 * asLongDouble(), so integer items can take part too.
 */
#include "evaluator/runtime/stack_item_float.h"

#include "evaluator/runtime/fp_control_setup.h"
#include "evaluator/services/invalid_op.h"

template <class T>
StackItemFloat<T>::StackItemFloat(HandleState& rep, Value value) : StackItem(rep, typeIndex, nullptr) {
    // Formatting the value into bytes and parsing them again gives value_ the precision of the
    // item's own size, not that of the double passed in.
    FloatNumber(static_cast<double>(value)).format(FloatNumber::native, buffer_, bytes);
    value_ = FloatNumber(buffer_, static_cast<int>(bytes), FloatNumber::native);
}

template <class T>
StackItemFloat<T>::StackItemFloat(HandleState& rep, const FloatNumber& value)
    : StackItem(rep, typeIndex, nullptr), value_(value) {}

template <class T>
StackItem* StackItemFloat<T>::clone() const {
    return new StackItemFloat<T>(*this);
}

template <class T>
void StackItemFloat<T>::load(const DebuggeeLocation& location) {
    // The kind is checked before anything is read, so a refused location leaves both buffer and
    // number as they were.
    if (location.kind() != DebuggeeLocation::kMemory) {
        throw InvalidOp(InvalidOp::RTRC_Other, "StackItemFloat::load", __LINE__);
    }
    ReadDebuggeeData(buffer_, bytes, location);
    value_ = FloatNumber(buffer_, static_cast<int>(bytes), FloatNumber::native);
}

template <class T>
void* StackItemFloat<T>::resultBuffer() const {
    // The bytes are rewritten from value_ on each call. Writing through the returned pointer
    // therefore does not change the number, and the next call overwrites it.
    value_.format(FloatNumber::native, buffer_, bytes);
    return buffer_;
}

template <class T>
void StackItemFloat<T>::set(const FloatNumber& value) {
    value_ = value;
    forgetLocation();
}

template <class T>
void StackItemFloat<T>::genAdd(const StackItem& operand) {
    // The guard lives to the end of the function, so both the operand's conversion and the
    // addition run under it.
    const FP_Control_Setup guard;
    set(value_ + operand.asLongDouble());
}

template <class T>
void StackItemFloat<T>::genSubtract(const StackItem& operand) {
    const FP_Control_Setup guard;
    set(value_ - operand.asLongDouble());
}

template <class T>
void StackItemFloat<T>::genMult(const StackItem& operand) {
    const FP_Control_Setup guard;
    set(value_ * operand.asLongDouble());
}

template <class T>
void StackItemFloat<T>::genDivide(const StackItem& operand) {
    const FP_Control_Setup guard;
    // The operand judges for itself whether it is zero, and the throw comes before set(), so the
    // dividend is kept.
    if (operand.isZero()) throw InvalidOp(InvalidOp::RTRC_DivideByZero, "StackItemFloat::genDivide", __LINE__);
    set(value_ / operand.asLongDouble());
}

template <class T>
void StackItemFloat<T>::genNegate() {
    set(-value_);
}

template <class T>
void StackItemFloat<T>::genConvert(const StackItem& source) {
    // The source is read into a local first. If that fails, whatever was thrown is replaced by
    // RTRC_IncompatTypes and the old value stays.
    FloatNumber v;
    try {
        v = source.asLongDouble();
    } catch (...) {
        throw InvalidOp(InvalidOp::RTRC_IncompatTypes, "StackItemFloat::genConvert", __LINE__);
    }
    set(v);
}

template <class T>
int StackItemFloat<T>::genEQ(const StackItem& operand) const {
    return value_ == operand.asLongDouble();
}
template <class T>
int StackItemFloat<T>::genNE(const StackItem& operand) const {
    return value_ != operand.asLongDouble();
}
template <class T>
int StackItemFloat<T>::genLT(const StackItem& operand) const {
    return value_ < operand.asLongDouble();
}
template <class T>
int StackItemFloat<T>::genLE(const StackItem& operand) const {
    return value_ <= operand.asLongDouble();
}
template <class T>
int StackItemFloat<T>::genGT(const StackItem& operand) const {
    return value_ > operand.asLongDouble();
}
template <class T>
int StackItemFloat<T>::genGE(const StackItem& operand) const {
    return value_ >= operand.asLongDouble();
}

template <class T>
int StackItemFloat<T>::isZero() const {
    return value_ == FloatNumber::zero();
}

template <class T>
std::uint64_t StackItemFloat<T>::asUnsigned() const {
    return static_cast<unsigned long long>(value_);
}

template <class T>
std::int64_t StackItemFloat<T>::asSigned() const {
    return static_cast<long long>(value_);
}

// The member bodies are visible only here, so a further T needs an instantiation here and an
// extern declaration in the header.
template class StackItemFloat<float>;
template class StackItemFloat<double>;
template class StackItemFloat<long double>;
