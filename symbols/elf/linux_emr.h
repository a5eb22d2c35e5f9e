// LINUX_EMR: the reader of a Linux ELF module: the ELF reader with what
// depends on DWARF and on the run-time linker: the walk of the unit headers
// of ".debug_info", export symbols from ".symtab" (or ".dynsym"), strings of
// ".debug_str", and where the run-time linker keeps its r_debug pointer.
#ifndef SYMBOLS_ELF_LINUX_EMR_H
#define SYMBOLS_ELF_LINUX_EMR_H

#include <vector>

#include "symbols/elf/elf_executable_module_reader.h"

class LINUX_EMR : public ELF_Executable_Module_Reader {
public:
    typedef unsigned long long BigUInt_t;

    // One unit header that the walk of ".debug_info" found: the offset of
    // its first word and its whole span, header included.
    struct Unit_Span {
        unsigned long long offset;
        unsigned long long size;
    };

    // What __readDebugString answers for a reference it cannot resolve.
    static const char kBadDebugInfo[];

    LINUX_EMR(const IRDR_Module& module, int memberOffset);
    ~LINUX_EMR() override;

    // 1 when the module has a ".debug_info" section.
    int __has_debug_information() const override;
    // The named classes, structures, unions and variable definitions of
    // the units' DWARF entries; a unit without a reader is skipped.
    void buildGlobalClassTags() const override;
    // The ".debug_frame" rules, made on the first call; null when the
    // module has no ".debug_frame".
    const Dwarf_UnwindRules* dwarf_UnwindRules() const override;
    // From ".symtab" and ".strtab", else ".dynsym" and ".dynstr"; a leading
    // "." is dropped in a 64-bit module.
    void __create_export_symbols() override;
    // Under the module's mutex: __create_compiled_units.
    void create_compiled_units() override;
    // Under the module's mutex: __initializeExportMask.
    void initializeExportMask(unsigned char* mask) const override;

    // The link-time address of the ".dynamic" word where the run-time linker
    // stores the address of its r_debug record; 0 for a shared library or
    // when there is none.
    BigUInt_t get_r_debug_pointer() const override;
    // Walks the unit headers of ".debug_info" once and makes the units.
    virtual void __create_compiled_units();

    // GLOBAL and WEAK symbols of every kind; no other binding.
    void __initializeExportMask(unsigned char* mask) const;
    // The text at offset in ".debug_str", or kBadDebugInfo (traced).
    const char* __readDebugString(unsigned int offset) const;

    // The unit headers that the walk found, in section order.
    const std::vector<Unit_Span>& unitSpans() const { return unitSpans_; }

    // An export symbol's link symbol where its code or data lies: in a
    // 64-bit module a function descriptor in ".opd" stands for a link symbol
    // of the same names at the descriptor's code address. order: the
    // export's place in the export list.
    struct Placed_Link {
        unsigned int sectionId;
        unsigned long long offset;
        unsigned int order;
        const RDR_Link_Symbol* link;
    };
    // The export symbols placed, ordered by section and offset; made on the
    // first call.
    const std::vector<Placed_Link>& __placedLinkSymbols() const;
    // The placed link symbols in the export list's order.
    void __placed_export_links(List<const RDR_Link_Symbol*>& result) const override;

private:
    mutable Dwarf_UnwindRules* unwindRules_;  // owned; null until made
    mutable bool unwindRulesTried_;
    // ".debug_str" once looked up (null when the image has none).
    mutable File_Debug_Section* debugStr_;
    mutable bool debugStrFound_;
    std::vector<Unit_Span> unitSpans_;
    mutable std::vector<Placed_Link> placedLinks_;
    mutable bool placedLinksMade_;
};

#endif
