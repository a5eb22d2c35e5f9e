// Integer items: the run-time values of signed and unsigned integers of 1,
// 2, 4 and 8 bytes, characters, booleans and wide characters. Computed in
// the item's own width with two's-complement wrap-around; the value's bytes
// are kept in the debuggee's order.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_INTEGER_H
#define EVALUATOR_RUNTIME_STACK_ITEM_INTEGER_H

#include <cstdint>
#include <type_traits>

#include "evaluator/runtime/stack_item.h"

// T fixes the width and signedness of the computation, while the type index given to the
// constructor tells the evaluator's type. Items of different types can therefore share one T.
template <class T>
class StackItemInteger : public StackItem {
public:
    static constexpr bool isSigned = std::is_signed<T>::value;
    static constexpr unsigned width = sizeof(T);

    // The index is not checked against T. The derived classes below pair the two, and a new one
    // must choose an index whose type has T's size.
    StackItemInteger(HandleState& rep, T value, unsigned typeIndex);
    StackItemInteger(const StackItemInteger& other) = default;

    // Returns a new item that the caller must own. It is a plain StackItemInteger<T> even when
    // called on a derived class, which loses nothing because those classes add neither fields nor
    // overrides.
    StackItem* clone() const override;
    unsigned size() const override { return width; }
    // Points at the value itself, not at a copy, so bytes written through it become the value at
    // once. They must be in the debuggee's order, and such a write does not go through store(), so
    // the location is kept. The pointer is valid only as long as the item.
    void* resultBuffer() const override { return const_cast<unsigned char*>(value_); }
    // The operations up to genArithmeticShiftRight() replace this item's value and leave the
    // operand alone. The result keeps this item's type, so any promotion to a wider type has to
    // happen before the call.
    void genAdd(const StackItem& operand) override;
    void genSubtract(const StackItem& operand) override;
    void genMult(const StackItem& operand) override;
    // Division and modulus throw RTRC_DivideByZero before storing, so the dividend survives a
    // failure.
    void genDivide(const StackItem& operand) override;
    void genModulus(const StackItem& operand) override;
    void genBitAnd(const StackItem& operand) override;
    void genBitOr(const StackItem& operand) override;
    void genBitXor(const StackItem& operand) override;
    void genNegate() override;
    void genComplement() override;
    // The result 1 or 0 is stored in the item's own type and width; it does not become a boolean
    // item.
    void genNot() override;
    void genConvert(const StackItem& source) override;
    void genLogicalShiftLeft(const StackItem& operand) override;
    void genLogicalShiftRight(const StackItem& operand) override;
    void genArithmeticShiftRight(const StackItem& operand) override;
    // The comparisons return 1 or 0 and do not change the item. They all rest on compare(), so
    // they share its reading of the operand.
    int genEQ(const StackItem& operand) const override;
    int genNE(const StackItem& operand) const override;
    int genLT(const StackItem& operand) const override;
    int genLE(const StackItem& operand) const override;
    int genGT(const StackItem& operand) const override;
    int genGE(const StackItem& operand) const override;
    int isZero() const override;
    // A negative value comes back sign-extended, not cut to its width: a signed byte -1 gives 2^64
    // - 1.
    std::uint64_t asUnsigned() const override;
    std::int64_t asSigned() const override;
    FloatNumber asLongDouble() const override;
    FloatNumber realPart() const override;
    FloatNumber imaginaryPart() const override;
    bool mayBeAddress() const override { return true; }

    // The value extended to 64 bits (sign-extended for signed items).
    std::uint64_t extended() const;

private:
    // The low bits of v become the value; the location is forgotten.
    void store(std::uint64_t v);
    // The operand's asSigned() for a signed item, asUnsigned() otherwise.
    std::uint64_t operandInteger(const StackItem& operand) const;
    // -1, 0 or 1 as the value compares with the operand's integer.
    int compare(const StackItem& operand) const;
    // Serves both genDivide() and genModulus(), so the checks for zero and for -1 exist once;
    // remainder picks which result is stored.
    void divide(const StackItem& operand, bool remainder);

    // Kept in the debuggee's byte order, so it must be read with extended() and written with
    // store() or target_bytes, not cast to T. The constructor fills all width bytes.
    unsigned char value_[width];
};

// StackItemS and StackItemU name the same template. The signedness comes from T alone, so the
// letter is only a reading aid and nothing enforces it.
template <class T>
using StackItemS = StackItemInteger<T>;
template <class T>
using StackItemU = StackItemInteger<T>;

// This class and those that follow only bind a T to a type index; all behaviour comes from the
// template.
class StackItemS1 : public StackItemS<std::int8_t> {
public:
    StackItemS1(HandleState& rep, std::int8_t value) : StackItemInteger(rep, value, 128) {}
};
class StackItemS2 : public StackItemS<std::int16_t> {
public:
    StackItemS2(HandleState& rep, std::int16_t value) : StackItemInteger(rep, value, 129) {}
};
class StackItemS4 : public StackItemS<std::int32_t> {
public:
    StackItemS4(HandleState& rep, std::int32_t value) : StackItemInteger(rep, value, 130) {}
};
class StackItemS8 : public StackItemS<std::int64_t> {
public:
    StackItemS8(HandleState& rep, std::int64_t value) : StackItemInteger(rep, value, 155) {}
};
class StackItemU1 : public StackItemU<std::uint8_t> {
public:
    StackItemU1(HandleState& rep, std::uint8_t value) : StackItemInteger(rep, value, 132) {}
};
class StackItemU2 : public StackItemU<std::uint16_t> {
public:
    StackItemU2(HandleState& rep, std::uint16_t value) : StackItemInteger(rep, value, 133) {}
};
class StackItemU4 : public StackItemU<std::uint32_t> {
public:
    StackItemU4(HandleState& rep, std::uint32_t value) : StackItemInteger(rep, value, 134) {}
};
class StackItemU8 : public StackItemU<std::uint64_t> {
public:
    StackItemU8(HandleState& rep, std::uint64_t value) : StackItemInteger(rep, value, 156) {}
};
// Has the same representation as StackItemU1 and differs only in its type index. The constructor
// stores the byte as given and does not reduce it to 0 or 1; that reduction is made by
// genConvert() when the type's flags say boolean.
class StackItemB1 : public StackItemU<std::uint8_t> {
public:
    StackItemB1(HandleState& rep, std::uint8_t value) : StackItemInteger(rep, value, 144) {}
};
class StackItemB4 : public StackItemU<std::uint32_t> {
public:
    StackItemB4(HandleState& rep, std::uint32_t value) : StackItemInteger(rep, value, 146) {}
};
// The wide character items are unsigned, so a 2-byte 0xFFFF extends to 65535 and not to -1.
class StackItemW2 : public StackItemU<std::uint16_t> {
public:
    StackItemW2(HandleState& rep, std::uint16_t value) : StackItemInteger(rep, value, 149) {}
};
class StackItemW4 : public StackItemU<std::uint32_t> {
public:
    StackItemW4(HandleState& rep, std::uint32_t value) : StackItemInteger(rep, value, 150) {}
};

// Keeps files that include this header from instantiating the members, whose bodies they cannot
// see.
extern template class StackItemInteger<std::int8_t>;
extern template class StackItemInteger<std::int16_t>;
extern template class StackItemInteger<std::int32_t>;
extern template class StackItemInteger<std::int64_t>;
extern template class StackItemInteger<std::uint8_t>;
extern template class StackItemInteger<std::uint16_t>;
extern template class StackItemInteger<std::uint32_t>;
extern template class StackItemInteger<std::uint64_t>;

#endif
