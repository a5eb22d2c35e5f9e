// PowerPCProcessor: the 32-bit or 64-bit PowerPC processor model with its
// registers, groups, aliases and DWARF register numbers.
#ifndef PPC_PROCESSOR_POWERPC_H
#define PPC_PROCESSOR_POWERPC_H

#include "ppc/processor.h"

class PowerPCProcessor : public IHSL_Processor {
public:
    // Register ids.
    enum RegisterId : unsigned {
        kGPR0 = 0,
        kFPR0 = 32,
        kIAR = 64,
        kMSR = 65,
        kCR = 66,
        kLR = 67,
        kCTR = 68,
        kXER = 69,
        kMQ = 70,
        kFPSCR = 71,
        kVRSAVE = 72,
        kVSCR = 73,
        kV0 = 74,
        kRegisterCount = 106,
        kRegisterCountWithoutVector = 72,
        kDWARFRegisterCount = 110,
    };

    // bits 32 or 64; the optional registers from the machine's availability word.
    explicit PowerPCProcessor(unsigned bits);
    // The same with a given availability word (PowerPCproctype bits).
    PowerPCProcessor(unsigned bits, unsigned availableRegs);

    // General register 1, the stack pointer.
    const HSL_Register* defaultFrameBaseRegister() const override { return defaultFrameBase_; }
    HSL_Register_Context* createRegisterContext(const HSL_Machine_Expression_Context& context) const override;

private:
    HSL_Register* defaultFrameBase_;
};

#endif
