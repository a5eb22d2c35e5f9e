// Dwarf_UnwindRules: the call-frame rules of a module's ".debug_frame"
// section, which give a caller's registers from its callee's.
#ifndef SYMBOLS_DWARF_DWARF_UNWIND_RULES_H
#define SYMBOLS_DWARF_DWARF_UNWIND_RULES_H

class File_Debug_Section;
class HSL_Register_Context;

class Dwarf_UnwindRules {
public:
    explicit Dwarf_UnwindRules(const File_Debug_Section& frameSection, int is64);
    Dwarf_UnwindRules(const unsigned char* data, unsigned int size, int is64);
    virtual ~Dwarf_UnwindRules();
    Dwarf_UnwindRules(const Dwarf_UnwindRules&) = delete;
    Dwarf_UnwindRules& operator=(const Dwarf_UnwindRules&) = delete;

    // A new context of the calling frame, the caller's, or null.
    virtual HSL_Register_Context* unwind(const HSL_Register_Context& callee, unsigned long long displacement) const;
};

#endif
