// DPLX_Expression_Manager: the monitored expressions of one debuggee
// process, deferred and activated with the modules they belong to.
#ifndef ENGINE_SESSION_DPLX_EXPRESSION_MANAGER_H
#define ENGINE_SESSION_DPLX_EXPRESSION_MANAGER_H

class CUL_Message;
class DPLX_DU;
class DPLX_Module;
class EncodedString;
class LCC_Expression;
struct Std_Context;

class DPLX_Expression_Manager {
public:
    // Activates the deferred expressions of a module loaded again.
    void moduleLoaded(DPLX_Module* module);
    // Drops what it holds on a module that is gone.
    void moduleRemoved(DPLX_Module* module);
    // Evaluates every monitor again and refreshes the storage monitors.
    void updateAll();
    // The address a typed text stands for, as hexadecimal digits (a decimal
    // number is kept as typed), in the unit's context; mode 2 for a value
    // (registers, address breakpoints), 1 for an item's address, 0 for
    // storage. 0, with the expression it made in lcc, or 315.
    int evaluateAddress(EncodedString& text, const EncodedString& source, Std_Context& context, LCC_Expression*& lcc,
                        DPLX_DU* du, CUL_Message& message, int mode);
};

#endif
