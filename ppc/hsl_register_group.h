// HSL_Register_Group: a named group of registers as the user interface lists them.
#ifndef PPC_HSL_REGISTER_GROUP_H
#define PPC_HSL_REGISTER_GROUP_H

#include "foundation/list.h"
#include "foundation/message.h"

class HSL_Register;

class HSL_Register_Group {
public:
    virtual const List<HSL_Register*>& common_registers() const = 0;
    virtual unsigned id() const = 0;
    virtual bool is_floating_point() const = 0;
    virtual bool is_general_purpose() const = 0;
    virtual bool is_special_purpose() const = 0;
    virtual bool is_not_present() const = 0;
    virtual bool operator==(const HSL_Register_Group& other) const = 0;
    virtual bool operator!=(const HSL_Register_Group& other) const = 0;
    // A message of the debugger's catalog.
    virtual const CUL_Message& name() const = 0;

protected:
    ~HSL_Register_Group() = default;
};

#endif
