// HSL_Machine_Expression: a small postfix program over 64-bit values that the
// engine evaluates against a stopped thread (branch targets through CTR or LR).
#ifndef PPC_HSL_MACHINE_EXPRESSION_H
#define PPC_HSL_MACHINE_EXPRESSION_H

#include "foundation/unsigned_bits.h"
#include "ppc/hsl_machine_expression_context.h"

class HSL_Machine_Expression {
public:
    virtual Unsigned_Bits evaluate(const HSL_Machine_Expression_Context& context) const = 0;
    virtual ~HSL_Machine_Expression() = default;
};

#endif
