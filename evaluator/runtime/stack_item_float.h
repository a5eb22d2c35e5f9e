// Floating items: the run-time values of float, double and long double.
// The value is a FloatNumber (double precision); the bytes, in the
// debuggee's order, are produced from it when asked for. The target's long
// double is a pair of doubles (16 bytes); no host long double holds values.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_FLOAT_H
#define EVALUATOR_RUNTIME_STACK_ITEM_FLOAT_H

#include <type_traits>

#include "evaluator/runtime/stack_item.h"

// T names the C type: float, double or long double.
template <class T>
class StackItemFloat : public StackItem {
public:
    static constexpr unsigned bytes = std::is_same<T, long double>::value ? 16 : sizeof(T);
    static constexpr unsigned typeIndex = std::is_same<T, float>::value ? 136 : std::is_same<T, double>::value ? 137 : 138;
    // What a constructor takes as a value of T: a double for long double.
    using Value = typename std::conditional<std::is_same<T, long double>::value, double, T>::type;

    // The value's bytes, read back: native, not universal.
    StackItemFloat(HandleState& rep, Value value);
    // The number as it is, format and universal flag included.
    StackItemFloat(HandleState& rep, const FloatNumber& value);
    StackItemFloat(const StackItemFloat& other) = default;

    StackItem* clone() const override;
    unsigned size() const override { return bytes; }
    // Debuggee memory only; RTRC_Other for a register or debugger space.
    void load(const DebuggeeLocation& location) override;
    void* resultBuffer() const override;
    void genAdd(const StackItem& operand) override;
    void genSubtract(const StackItem& operand) override;
    void genMult(const StackItem& operand) override;
    void genDivide(const StackItem& operand) override;
    void genNegate() override;
    void genConvert(const StackItem& source) override;
    int genEQ(const StackItem& operand) const override;
    int genNE(const StackItem& operand) const override;
    int genLT(const StackItem& operand) const override;
    int genLE(const StackItem& operand) const override;
    int genGT(const StackItem& operand) const override;
    int genGE(const StackItem& operand) const override;
    int isZero() const override;
    std::uint64_t asUnsigned() const override;
    std::int64_t asSigned() const override;
    FloatNumber asLongDouble() const override { return value_; }
    FloatNumber realPart() const override { return value_; }
    FloatNumber imaginaryPart() const override { return FloatNumber::zero(); }

    const FloatNumber& value() const { return value_; }

private:
    void set(const FloatNumber& value);

    mutable unsigned char buffer_[bytes] = {};
    FloatNumber value_;
};

class StackItemF : public StackItemFloat<float> {
public:
    using StackItemFloat::StackItemFloat;
};
class StackItemD : public StackItemFloat<double> {
public:
    using StackItemFloat::StackItemFloat;
};
class StackItemLD : public StackItemFloat<long double> {
public:
    using StackItemFloat::StackItemFloat;
};

extern template class StackItemFloat<float>;
extern template class StackItemFloat<double>;
extern template class StackItemFloat<long double>;

#endif
