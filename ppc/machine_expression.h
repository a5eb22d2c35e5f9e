// IHSL_Machine_Expression: a machine expression built from push, arithmetic
// and memory-read operations, run on a stack of 64-bit values.
#ifndef PPC_MACHINE_EXPRESSION_H
#define PPC_MACHINE_EXPRESSION_H

#include "foundation/list.h"
#include "foundation/unsigned_bits.h"
#include "ppc/hsl_machine_expression.h"

class HSL_Register;

// A last-in first-out stack over a List.
template <typename T>
class Stack {
public:
    void push(const T& item) { items_.append(item); }
    // The top item, removed; the stack must not be empty.
    T pop() {
        const T item = items_[items_.count() - 1];
        items_.remove(items_.count() - 1);
        return item;
    }
    T& top() { return items_[items_.count() - 1]; }
    unsigned count() const { return items_.count(); }
    bool empty() const { return items_.count() == 0; }

private:
    List<T> items_;
};

// One operation of a machine expression.
class IHSL_Machine_Operation {
public:
    virtual IHSL_Machine_Operation* clone() const = 0;
    // Returns how many operations to advance.
    virtual int execute(const HSL_Machine_Expression_Context& context,
                        Stack<Unsigned_Bits*>& stack) const = 0;
    virtual ~IHSL_Machine_Operation() = default;
};

class IHSL_Machine_Push_Value : public IHSL_Machine_Operation {
public:
    explicit IHSL_Machine_Push_Value(const Unsigned_Bits& value) : value_(value) {}
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_Push_Value(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;

private:
    Unsigned_Bits value_;
};

class IHSL_Machine_Push_Register : public IHSL_Machine_Operation {
public:
    explicit IHSL_Machine_Push_Register(const HSL_Register& reg) : register_(&reg) {}
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_Push_Register(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;

private:
    const HSL_Register* register_;
};

class IHSL_Machine_Add : public IHSL_Machine_Operation {
public:
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_Add(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;
};

// The second value is taken from the first.
class IHSL_Machine_Subtract : public IHSL_Machine_Operation {
public:
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_Subtract(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;
};

class IHSL_Machine_And : public IHSL_Machine_Operation {
public:
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_And(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;
};

// Logical shift of the first value by the low 32 bits of the second; 64 or
// more gives 0.
class IHSL_Machine_Shift_Right : public IHSL_Machine_Operation {
public:
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_Shift_Right(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;
};

// Replaces the address on the top with the big-endian number stored there.
class IHSL_Machine_Dereference : public IHSL_Machine_Operation {
public:
    explicit IHSL_Machine_Dereference(unsigned byteCount) : byteCount_(byteCount) {}
    IHSL_Machine_Operation* clone() const override { return new IHSL_Machine_Dereference(*this); }
    int execute(const HSL_Machine_Expression_Context& context, Stack<Unsigned_Bits*>& stack) const override;

private:
    unsigned byteCount_;
};

// Builder misuse and failed evaluations throw CUL_Exception.
class IHSL_Machine_Expression : public HSL_Machine_Expression {
public:
    IHSL_Machine_Expression() : _final_stack_size(0) {}
    IHSL_Machine_Expression(const IHSL_Machine_Expression& other);
    IHSL_Machine_Expression& operator=(const IHSL_Machine_Expression& other);
    ~IHSL_Machine_Expression() override;

    // The value on the top of the stack after the program ran.
    Unsigned_Bits evaluate(const HSL_Machine_Expression_Context& context) const override;

    // A register of at most 64 bits.
    void op_push(const HSL_Register& reg);
    void op_push(const Unsigned_Bits& value);
    void op_add();
    void op_subtract();
    void op_and();
    void op_shift_right();
    // 1, 2, 4 or 8 bytes.
    void op_dereference(unsigned byteCount);

    int final_stack_size() const { return _final_stack_size; }

private:
    void append(IHSL_Machine_Operation* operation, int needed, int change);
    void copyOperations(const IHSL_Machine_Expression& other);
    void deleteOperations();

    List<IHSL_Machine_Operation*> operations_;
    int _final_stack_size;
};

#endif
