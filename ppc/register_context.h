// IHSL_Register_Context: a register context kept as a table of entries, one
// per register index; subclasses map register ids to indexes.
#ifndef PPC_REGISTER_CONTEXT_H
#define PPC_REGISTER_CONTEXT_H

#include "foundation/list.h"
#include "ppc/hsl_register_context.h"

class IHSL_Register_Context : public HSL_Register_Context {
public:
    struct ContextRegister {
        unsigned long long value;
        unsigned char size;   // bits; 0 until initialised from a register
        unsigned char valid;  // 0 or 1
    };
    static_assert(sizeof(ContextRegister) == 16, "an entry takes 16 bytes in the list");

    // maxIndex + 1 entries: value 0, size 0, invalid.
    IHSL_Register_Context(const HSL_Machine_Expression_Context& context, int maxIndex);
    // Copies context, addresses and entries; the two flags start false.
    IHSL_Register_Context(const IHSL_Register_Context& other);
    ~IHSL_Register_Context() override = default;

    Bit_Pattern readRegister(const HSL_Register& reg) const override;
    // A pattern of the entry's size (8, 16, 32 or 64 bits) with the low bytes
    // of the value; 0 bits for any other size; validity is not consulted.
    Bit_Pattern readRegister(unsigned id) const override;
    unsigned long long registerValue(const HSL_Register& reg) const override;
    unsigned long long registerValue(unsigned id) const override;
    unsigned registerSize(const HSL_Register& reg) const override;
    unsigned registerSize(unsigned id) const override;
    int setRegister(const HSL_Register& reg, const Bit_Pattern& value) override;
    int setRegister(unsigned id, const Bit_Pattern& value) override;
    // Stores the value and marks it valid; 1 when the id has no entry.
    int setRegister(unsigned id, unsigned long long value) override;
    // Every entry 0 and invalid, sizes kept; both flags false.
    int invalidateAll() override;
    int invalidateRegister(const HSL_Register& reg) override;
    int invalidateRegister(unsigned id) override;
    bool isRegisterValid(const HSL_Register& reg) const override;
    bool isRegisterValid(unsigned id) const override;
    HSL_Register_Context& undoPrologInstruction(const HSL_Instruction& instruction) override;
    int doEpilogInstruction(const HSL_Instruction& instruction) override;

    // Takes the other's entries, context and addresses; the flags stay.
    virtual HSL_Register_Context& operator=(const HSL_Register_Context& other);
    // The entry index of a register id, negative for none.
    virtual int convertIdtoReg(unsigned id) const = 0;

    IHSL_Register_Context& operator=(const IHSL_Register_Context& other) {
        operator=(static_cast<const HSL_Register_Context&>(other));
        return *this;
    }

    // Loads one entry from the live thread: 0, or 1 when reg is null, has no
    // entry or is not 8, 16, 32 or 64 bits wide.
    int initializeRegister(const HSL_Register* reg);

protected:
    // The entry of an id, or null.
    ContextRegister* entry(unsigned id);
    const ContextRegister* entry(unsigned id) const;

    List<ContextRegister> entries_;
};

#endif
