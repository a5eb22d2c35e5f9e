// StackItemCompound: the value of a type without an arithmetic item of its
// own: a structure, class or union (its bytes), a bit field and an
// enumeration, which answer as integers.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_COMPOUND_H
#define EVALUATOR_RUNTIME_STACK_ITEM_COMPOUND_H

#include <memory>

#include "evaluator/runtime/stack_item.h"

class StackItemCompound : public StackItem {
public:
    // An enumeration gets the zero item of its underlying integer type.
    StackItemCompound(HandleState& rep, const TypeItem& type);
    StackItemCompound(const StackItemCompound& other);

    StackItem* clone() const override;
    unsigned size() const override;
    void* resultBuffer() const override;
    void load(const DebuggeeLocation& location) override;
    void genConvert(const StackItem& source) override;
    int isZero() const override;
    std::uint64_t asUnsigned() const override;
    std::int64_t asSigned() const override;
    FloatNumber asLongDouble() const override;
    FloatNumber realPart() const override;
    FloatNumber imaginaryPart() const override;

private:
    // The entry of a bit field's type, or null.
    const TYPE_ENTRY* bitField() const;
    // The field's bits, extended with its sign when asked and signed;
    // RTRC_NotSupported for a width outside 1 to 32 or past the first 32 bits.
    std::uint64_t bitstringValue(bool signExtend) const;

    mutable std::unique_ptr<unsigned char[]> data_;
    std::unique_ptr<StackItem> enumValue_;
};

#endif
