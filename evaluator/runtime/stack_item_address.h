// Address and array items: the run-time values of pointers (a debuggee
// address of the debuggee's width) and of arrays (the address of the first
// element), with pointer arithmetic, indexing, pointer comparison and
// conversion, which adjusts class pointers between bases and derived classes.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_ADDRESS_H
#define EVALUATOR_RUNTIME_STACK_ITEM_ADDRESS_H

#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/stack_item.h"

class StackItemAddress : public StackItem {
public:
    // Without an address the item has no value yet.
    StackItemAddress(HandleState& rep, const TypeItem& type, const DebuggeeAddress& address = DebuggeeAddress());
    StackItemAddress(const StackItemAddress& other) = default;

    StackItem* clone() const override;
    unsigned size() const override;
    // The debuggee's address size from the location.
    void load(const DebuggeeLocation& location) override;
    void* resultBuffer() const override;
    void genPointerAdd(const StackItem& operand) override;
    void genPointerSubtract(const StackItem& operand) override;
    void genIndex(const StackItem& index, int elementSize) override;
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
    bool mayBeAddress() const override { return true; }

    // RTRC_Other while the item has no address.
    virtual void validateAddress() const;

    const DebuggeeAddress& address() const { return address_; }
    // The address, of the debuggee's width; a computed value.
    void set(std::uint64_t value);
    // 4 for a 32-bit debuggee, else 8.
    unsigned debuggeeAddressSize() const;

protected:
    // An address of any width as it is (an evaluator-memory address keeps the
    // host's width); a computed value.
    void setAddress(const DebuggeeAddress& address);

private:
    int compare(const StackItem& operand) const;
    bool toBase(std::uint64_t value, const TypeItem& derivedClass, const TypeItem& targetPointer, unsigned depth);
    bool toDerived(std::uint64_t value, const TypeItem& sourcePointer, const TypeItem& derivedClass, unsigned depth);

    DebuggeeAddress address_;
    mutable unsigned char buffer_[8] = {};
};

class StackItemArray : public StackItemAddress {
public:
    using StackItemAddress::StackItemAddress;
    StackItem* clone() const override;
    bool isArray() const override { return true; }
    // Debuggee memory only: the location's address, nothing read.
    void load(const DebuggeeLocation& location) override;
    void genPointerAdd(const StackItem& operand) override;
    void genPointerSubtract(const StackItem& operand) override;
    void genIndex(const StackItem& index, int elementSize) override;
    // An array type becomes the pointer to its element type.
    void convertToPointer();
};

#endif
