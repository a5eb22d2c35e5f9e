// HSL_Machine_Expression_Context: what the engine offers the processor
// plug-in of one stopped thread: its memory and its live registers.
#ifndef PPC_HSL_MACHINE_EXPRESSION_CONTEXT_H
#define PPC_HSL_MACHINE_EXPRESSION_CONTEXT_H

#include "foundation/bit_pattern.h"
#include "foundation/target_byte_string.h"
#include "foundation/unsigned_bits.h"

class HSL_Register;

class HSL_Machine_Expression_Context {
public:
    // Reads up to count bytes at address into buffer; returns how many were read.
    virtual unsigned read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                                 unsigned count) const = 0;
    // The register's value, size() bits wide; zero-filled when it cannot be read.
    virtual Bit_Pattern read_register(const HSL_Register& reg) const = 0;

protected:
    ~HSL_Machine_Expression_Context() = default;
};

#endif
