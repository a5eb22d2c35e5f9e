// IHSL_Processor: a processor model built from a group table, a register table
// and an alias table; it knows nothing of any particular processor.
#ifndef PPC_PROCESSOR_H
#define PPC_PROCESSOR_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "ppc/hsl_processor.h"
#include "ppc/register.h"
#include "ppc/register_group.h"

class IHSL_Processor : public HSL_Processor {
public:
    // Another name of a register; the table owns the name.
    struct Register_Alias {
        EncodedString* name;
        unsigned id;
    };

    // The plug-in's entry "HSL_Processor": 4 gives the 32-bit PowerPC
    // processor, 0 or 8 the 64-bit one, each made on its first request; any
    // other size throws CUL_Exception.
    static HSL_Processor& instance(unsigned size);

    // Register i's containing register is the one at its containing index
    // when that index is below i; the register list is indexed by id.
    IHSL_Processor(const char* name, unsigned groupCount, const IHSL_Register_Group::Data* groups,
                   unsigned registerCount, const IHSL_Register::Data* registers,
                   unsigned instructionPointerIndex, unsigned aliasCount,
                   const Register_Alias* aliases);
    ~IHSL_Processor();
    IHSL_Processor(const IHSL_Processor&) = delete;
    IHSL_Processor& operator=(const IHSL_Processor&) = delete;

    const HSL_Register* defaultFrameBaseRegister() const override { return nullptr; }
    const HSL_Register* find_register(const EncodedString& name) const override;
    const HSL_Register* find_register(unsigned id) const override;
    const HSL_Register* findDWARFregister(unsigned dwarfNumber) const override;
    const HSL_Register* instruction_pointer() const override { return instructionPointer_; }
    const List<HSL_Register_Group*>& register_groups() const override { return groups_; }

    const EncodedString& name() const { return name_; }
    unsigned register_count() const { return registers_.count(); }

protected:
    HSL_Register* instructionPointer_;
    EncodedString name_;
    const Register_Alias* aliases_;
    unsigned aliasCount_;
    List<HSL_Register_Group*> groups_;  // owned
    List<HSL_Register*> registers_;     // owned, indexed by id
    List<HSL_Register*> dwarfMap_;      // indexed by DWARF number; null entries
};

#endif
