// LINUX_CU: a compiled unit of a Linux ELF module, one per unit header of
// ".debug_info": it makes the unit's DWARF reader, takes the unit's name
// from it, and finds the unit's code ranges from the DWARF reader or, when
// the DEBUG_ARANGE setting is on, from ".debug_aranges".
#ifndef SYMBOLS_ELF_LINUX_CU_H
#define SYMBOLS_ELF_LINUX_CU_H

#include "symbols/elf/elf_compiled_unit.h"
#include "symbols/rdr_module.h"

class DWARF_OMR;
class LINUX_EMR;

class LINUX_CU : public ELF_Compiled_Unit {
public:
    // The unit whose header is at unitOffset of ".debug_info", unitSize
    // bytes long with its header; module: the unit's module (null: the
    // reader's). Makes the unit's DWARF reader at once; a
    // unit whose reader cannot be made (traced) has no debug information,
    // so the Linux reader drops it.
    LINUX_CU(LINUX_EMR& reader, unsigned int unitOffset, unsigned int unitSize, RDR_Module_Reference module);
    ~LINUX_CU() override;

    // 1 when the unit's subsections came from ".debug_aranges", else 0.
    int buildSubsectionsFromAranges();

    unsigned int unitOffset() const { return unitOffset_; }
    unsigned int unitSize() const { return unitSize_; }
    LINUX_EMR& linuxReader() const { return linuxReader_; }
    // The unit's DWARF reader; null when it could not be made.
    DWARF_OMR* dwarfReader() const;

protected:
    const CUL_File_Name& __name() const override;
    const List<const RDR_Link_Symbol*>& __link_symbols() const override;
    void __link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const override;
    const List<const RDR_Link_Symbol*>& __global_variables() const override;
    int __has_debug_information() const override;
    RDR_Object_Module_Reader* __object_module_reader() const override;
    const List<const RDR_Subsection*>& __subsections() const override;

private:
    // The tuples of the address-range set at set (whole, inside the
    // section) into unitSubsections_; false when they were dropped.
    bool subsectionsFromSet(const unsigned char* set, unsigned long long setSize, unsigned int addressSize);

    unsigned int unitOffset_;
    unsigned int unitSize_;
    mutable List<const RDR_Subsection*> unitSubsections_;
    LINUX_EMR& linuxReader_;
    mutable bool makingReader_;  // while the DWARF reader is being made
};

#endif
