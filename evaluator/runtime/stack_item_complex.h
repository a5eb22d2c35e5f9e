// Complex items: the run-time values of float, double and long double
// _Complex. Both parts are FloatNumbers (double precision); the bytes, the
// real part's then the imaginary part's in the debuggee's order, are
// produced from them when asked for.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_COMPLEX_H
#define EVALUATOR_RUNTIME_STACK_ITEM_COMPLEX_H

#include "evaluator/runtime/stack_item.h"

// The parts as values; `partBytes` is the stored size of one part (a long
// double part is the target's pair of doubles).
struct ComplexF {
    static constexpr unsigned partBytes = 4;
    static constexpr unsigned typeIndex = 140;
    float real, imaginary;
};
struct ComplexD {
    static constexpr unsigned partBytes = 8;
    static constexpr unsigned typeIndex = 141;
    double real, imaginary;
};
struct ComplexLD {
    static constexpr unsigned partBytes = 16;
    static constexpr unsigned typeIndex = 142;
    double real, imaginary;
};

template <class T>
class StackItemComplexFloat : public StackItem {
public:
    static constexpr unsigned bytes = 2 * T::partBytes;

    // Each part from its stored bytes: native, not universal.
    StackItemComplexFloat(HandleState& rep, const T& value);
    StackItemComplexFloat(const StackItemComplexFloat& other) = default;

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
    int isZero() const override;
    FloatNumber realPart() const override { return real_; }
    FloatNumber imaginaryPart() const override { return imaginary_; }

private:
    void set(const FloatNumber& real, const FloatNumber& imaginary);

    mutable unsigned char buffer_[bytes] = {};
    FloatNumber real_;
    FloatNumber imaginary_;
};

class StackItemComplexF : public StackItemComplexFloat<ComplexF> {
public:
    using StackItemComplexFloat::StackItemComplexFloat;
};
class StackItemComplexD : public StackItemComplexFloat<ComplexD> {
public:
    using StackItemComplexFloat::StackItemComplexFloat;
};
class StackItemComplexLD : public StackItemComplexFloat<ComplexLD> {
public:
    using StackItemComplexFloat::StackItemComplexFloat;
};

extern template class StackItemComplexFloat<ComplexF>;
extern template class StackItemComplexFloat<ComplexD>;
extern template class StackItemComplexFloat<ComplexLD>;

#endif
