// HSL_Processor: a processor model: its registers, register groups, DWARF
// register numbers and register contexts.
#ifndef PPC_HSL_PROCESSOR_H
#define PPC_HSL_PROCESSOR_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"

class HSL_Machine_Expression_Context;
class HSL_Register;
class HSL_Register_Context;
class HSL_Register_Group;

class HSL_Processor {
public:
    // The processor for a register size in bytes: 4 the 32-bit model, 0 or 8
    // the 64-bit one. Hosts bind it through the foundation's stub; inside the
    // plug-in it is IHSL_Processor::instance.
    static HSL_Processor& instance(unsigned size);

    virtual const HSL_Register* defaultFrameBaseRegister() const = 0;
    // By name or alias, ignoring case; null when nothing matches.
    virtual const HSL_Register* find_register(const EncodedString& name) const = 0;
    // Null when id is beyond the registers.
    virtual const HSL_Register* find_register(unsigned id) const = 0;
    virtual const HSL_Register* findDWARFregister(unsigned dwarfNumber) const = 0;
    virtual const HSL_Register* instruction_pointer() const = 0;
    virtual const List<HSL_Register_Group*>& register_groups() const = 0;
    // A new context of the thread's live registers, owned by the caller.
    virtual HSL_Register_Context* createRegisterContext(
        const HSL_Machine_Expression_Context& context) const = 0;

protected:
    // Processors live until the process ends.
    ~HSL_Processor() = default;
};

#endif
