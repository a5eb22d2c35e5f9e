// LINUX_Loaded_Module: a symbol-reader module placed in a Linux process at
// its load address, with a loaded section for every code, data and linkage
// table section. Function locations come from the export symbols only; in
// a 64-bit (ELFv1) module they are function descriptors, whose first
// doubleword in the module's file, plus the load bias, is the code address.
#ifndef ENGINE_LINUX_LINUX_LOADED_MODULE_H
#define ENGINE_LINUX_LINUX_LOADED_MODULE_H

#include "engine/debuggee/loaded_module.h"

class RDR_Link_Symbol;

class LINUX_Loaded_Module : public Loaded_Module {
public:
    LINUX_Loaded_Module(Address_Space& addressSpace, RDR_Module_Reference module, unsigned long long loadAddress);
    ~LINUX_Loaded_Module() override;

    unsigned int find_function_locations(const EncodedString& name, List<DSL_Absolute_Location*>& out) override;

    // The code address of a function symbol of the loaded section; with
    // descriptor set the symbol names a descriptor and the address is its
    // first doubleword in the file plus the load bias, which must lie in a
    // code section of the process.
    // False, with a trace, when that cannot be had.
    static bool code_address(DSL_Loaded_Section& section, const RDR_Link_Symbol& symbol, bool descriptor,
                             Unsigned_Bits& out);
};

#endif
