/*
 * Sets up the general processor model with the PowerPC tables and adds the DWARF numbering. The
 * availability word decides whether the vector registers are part of the model.
 */
#include "ppc/processor_powerpc.h"

#include "ppc/cpu_probe.h"
#include "ppc/register_context_powerpc.h"
#include "ppc/register_table.h"

PowerPCProcessor::PowerPCProcessor(unsigned bits)
    : PowerPCProcessor(bits, PowerPCproctype::getAvailableRegs()) {}

// Without the vector bit the last group and ids 72 to 105 are cut off, which works only while they
// stand at the end of their tables.
PowerPCProcessor::PowerPCProcessor(unsigned bits, unsigned availableRegs)
    : IHSL_Processor("PowerPC",
                     (availableRegs & PowerPCproctype::kVector) != 0 ? kPowerPCGroupCount : kPowerPCGroupCount - 1,
                     powerPCGroupTable(),
                     (availableRegs & PowerPCproctype::kVector) != 0 ? kRegisterCount : kRegisterCountWithoutVector,
                     powerPCRegisterTable(bits, availableRegs), kIAR, kPowerPCAliasCount,
                     powerPCRegisterAliases()),
      defaultFrameBase_(registers_[1]) {
    // DWARF numbers of the System V PowerPC ABI.
    for (unsigned i = 0; i < kDWARFRegisterCount; ++i) dwarfMap_.append(nullptr);
    // For the 32 general and 32 floating-point registers the DWARF number equals the id.
    for (unsigned i = 0; i < 64; ++i) dwarfMap_[i] = registers_[i];
    // From here on number and id differ: DWARF 64 is id 66. The ids used are all below 72, so they
    // exist without vector registers too.
    dwarfMap_[64] = registers_[kCR];
    dwarfMap_[65] = registers_[kFPSCR];
    dwarfMap_[66] = registers_[kMSR];
    dwarfMap_[100] = registers_[kMQ];
    dwarfMap_[101] = registers_[kXER];
    dwarfMap_[108] = registers_[kLR];
    dwarfMap_[109] = registers_[kCTR];
}

HSL_Register_Context* PowerPCProcessor::createRegisterContext(
    const HSL_Machine_Expression_Context& context) const {
    return new PowerPC_Register_Context(context, *this);
}
