// HSL_Register: the constant description of one processor register.
#ifndef PPC_HSL_REGISTER_H
#define PPC_HSL_REGISTER_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"

class HSL_Register_Group;
class HSL_Machine_Expression_Context;

class HSL_Register {
public:
    enum Type : unsigned {
        kFixedPoint = 0,
        kFloatingPoint = 1,
        kFixedPointOther = 2,     // handled like kFixedPoint
        kFloatingPointOther = 3,  // handled like kFloatingPoint
        kNotPresent = 4,          // not on this machine
    };

    virtual const HSL_Register* containing_register() const = 0;
    virtual const HSL_Register_Group& group() const = 0;
    virtual unsigned id() const = 0;
    virtual bool is_common() const = 0;
    virtual bool is_instruction_pointer() const = 0;
    virtual bool is_readable() const = 0;
    virtual bool is_virtual() const = 0;
    virtual bool is_writable() const = 0;
    virtual const EncodedString& name() const = 0;
    virtual const EncodedString& physical_name(const HSL_Machine_Expression_Context& context) const = 0;
    // Size in bits.
    virtual unsigned size() const = 0;
    virtual const List<HSL_Register*>& sub_registers() const = 0;
    virtual Type type() const = 0;

protected:
    // Registers live as long as their processor; nobody deletes them through
    // this interface.
    ~HSL_Register() = default;
};

#endif
