// PowerPC_Register_Context: the register context of one PowerPC frame, with
// the rules that undo prolog instructions and execute epilog instructions.
#ifndef PPC_REGISTER_CONTEXT_POWERPC_H
#define PPC_REGISTER_CONTEXT_POWERPC_H

#include "ppc/register_context.h"

class PowerPCProcessor;

class PowerPC_Register_Context : public IHSL_Register_Context {
public:
    // Loads the general registers, IAR, CR, LR and CTR from the thread.
    PowerPC_Register_Context(const HSL_Machine_Expression_Context& context,
                             const PowerPCProcessor& processor);
    PowerPC_Register_Context(const PowerPC_Register_Context& other) = default;

    HSL_Register_Context* clone() const override { return new PowerPC_Register_Context(*this); }
    HSL_Register_Context& undoPrologInstruction(const HSL_Instruction& instruction) override;
    int doEpilogInstruction(const HSL_Instruction& instruction) override;
    // Ids 0 to 105 are their own index.
    int convertIdtoReg(unsigned id) const override { return id <= 105 ? static_cast<int>(id) : -1; }

private:
    bool valid(unsigned id) const { return isRegisterValid(id); }
    unsigned long long value(unsigned id) const { return registerValue(id); }
    void set(unsigned id, unsigned long long v) { setRegister(id, v); }
    void invalidate(unsigned id) { invalidateRegister(id); }
    // The instruction pointer through readRegister.
    unsigned long long instructionPointer() const;
    // A single-precision word as the bits of the double it converts to.
    static unsigned long long singleToDouble(unsigned long long word);
    void epilogReturn(unsigned word, int& result);
    void undoIndexed(unsigned word);
};

#endif
