// DWARF_OMR: the reader of one DWARF 2 compile unit: its header, its
// abbreviations and the attributes of its root entry (name, line-table
// offset, address range, language, compilation directory, producer); the
// symbol tree, types, line-number information and subsections are built on
// first use. Made by the unit through create(), which never throws.
//
// The operations that reach the symbol tree are defined with the tree
// (dwarf_omr_symbols.cpp); those that reach the line-number information
// and the ELF unit with those (dwarf_omr_unit.cpp).
#ifndef SYMBOLS_DWARF_DWARF_OMR_H
#define SYMBOLS_DWARF_DWARF_OMR_H

#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr_type_table.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/module_heap.h"

class DWARF_LineNumberInfo;
class DWARF_OMRsymtree;
class ELF_Executable_Module_Reader;
class File_Debug_Section;
class IRDR_Compiled_Unit;
class LINUX_EMR;
class RDR_Section;
class RDR_Subsection;

class DWARF_OMR : public IRDR_Object_Module_Reader {
public:
    // A new reader on the unit's module heap, or null (traced) when the
    // unit's root entry cannot be read (a root attribute of unknown size).
    // offset: the unit's offset in ".debug_info"; length: its whole size.
    static DWARF_OMR* create(const IRDR_Compiled_Unit& unit, unsigned int offset, unsigned int length);

    // Throws DWARF_BadForm for a root attribute of unknown size; use create.
    DWARF_OMR(const IRDR_Compiled_Unit& unit, unsigned int offset, unsigned int length);
    ~DWARF_OMR() override;

    // Slots of the generic reader that this reader answers.
    RDR_Debug_Type_Table* debug_type_table() const override;
    const List<const RDR_Link_Symbol*>& allFunctions() const override;
    const List<const RDR_Link_Symbol*>& __function_entries() const override;
    // Null: the whole tree is built at once.
    RDR_Symbol* __first_child(const RDR_Symbol& node, unsigned int offset) const override;
    int __is_64bit() const override;
    RDR_Symbol* __first_symbol_entry() const override;
    RDR_Symbol* __first_function_symbol() const override;
    // The list entry's place at the address, for a parameter or local
    // whose location list holds several (built with the tree).
    const SYMBOL_ENTRY* symbol_entry_at(const SYMBOL_ENTRY& entry, const Unsigned_Bits& address) const override;
    const List<const RDR_Source_File*>& __source_files() const override;
    const List<const RDR_File_Inclusion*>& __file_inclusions() const override;
    RDR_Debug_Type* __type_entry(unsigned int index) const override;
    RDR_Debug_Type_Table* __debug_type_table() const override;
    int __has_file_inclusion_relationship() const override;
    RDR_Language __language() const override;
    // "DWARF<version>".
    ByteString __debug_version_name() const override;
    RDR_Debug_Type* __lookup_missing_type(unsigned int index) override;
    const List<RDR_Source_Line*>& source_lines() const override;
    const List<const RDR_Subsection*>& subsections() const override;

    const List<RDR_Source_Line*>& __source_lines() const;
    const List<const RDR_Subsection*>& __subsections() const;
    bool __is_64_bit() const { return addressBits_ == 64; }
    bool __hasLineNumberInfo() const { return hasLineInfo_ != 0; }
    // Makes the line-number information on first need.
    void build_line_number_info() const;
    // The unit's public data symbols; none are read yet.
    void build_public_entries() const;
    const List<const RDR_Link_Symbol*>& __variable_entries() const;
    // The public functions' link symbols of ".debug_pubnames", made by
    // build_public_entries.
    const List<const RDR_Link_Symbol*>& __public_function_entries() const {
        build_public_entries();
        return publicEntries_;
    }
    // Subsections from the unit's address range, with the line-number
    // information's code outside it, else from the line-number information
    // alone; replaces out's contents in the second case.
    void __make_subsections(List<const RDR_Subsection*>& out, const List<const RDR_Section*>& sections);
    // 0 with the section and offset of address; 1, section null, offset 0
    // when no section holds it.
    int __convert_virtual_address(const RDR_Section*& section, Unsigned_Bits& offset, Unsigned_Bits address) const;
    // Adds a link symbol to the unit (under the module mutex).
    void __add_link_symbol(const RDR_Section* section, ByteString& name, Unsigned_Bits offset, unsigned int size);
    // The symbol tree with ".debug_info"; else, with bit 0 of what, the
    // unit's ELF symbols.
    void __build_symbols_and_subsections(int what);

    // What the constructor read.
    File_Debug_Section* infoSection() const { return infoSection_; }
    File_Debug_Section* lineSection() const { return lineSection_; }
    unsigned long long unitLength() const { return unitLength_; }
    unsigned long long unitOffset() const { return unitOffset_; }
    // The first child of the root entry; null when the unit was not read.
    const DebugInfo* firstEntry() const { return firstEntry_; }
    // First header byte, first byte after the unit (both null when
    // ".debug_info" could not be read or the unit lies outside it).
    const DebugInfo* unitStart() const { return unitStart_; }
    const DebugInfo* unitEnd() const { return unitEnd_; }
    // A cursor from p to the unit's end (empty when p is outside the unit).
    DWARF_Cursor cursorAt(const DebugInfo* p) const;
    // The entry at a unit offset; null when the offset is outside the unit
    // or inside its header.
    const DebugInfo* entryAt(unsigned long long unitOffset) const;
    bool contains(const DebugInfo* p) const { return unitStart_ != nullptr && p >= unitStart_ && p < unitEnd_; }
    const RDR_String& producer() const { return producer_; }
    unsigned long long stmtList() const { return stmtList_; }
    const DWARF_AbbreviationTable& abbreviations() const { return abbreviations_; }
    const IRDR_Compiled_Unit& unit() const { return unit_; }
    ELF_Executable_Module_Reader& moduleReader() const { return *moduleReader_; }
    // The module reader as the Linux reader that gives ".debug_str", or null.
    const LINUX_EMR* linuxReader() const { return linuxReader_; }
    unsigned long long lowPc() const { return lowPc_; }
    unsigned long long highPc() const { return highPc_; }
    DWARF_OMRtypeTable& typeTable() const { return typeTable_; }
    unsigned int version() const { return version_; }
    unsigned int addressBits() const { return addressBits_; }
    const CUL_File_Name& unitFileName() const { return unitFileName_; }
    // Empty unless the unit has a non-empty DW_AT_comp_dir.
    const RDR_String& compDir() const { return compDir_; }
    // The unit's and the module's names for trace lines.
    const char* unitNameText() const;
    const char* moduleNameText() const;
    DWARF_LineNumberInfo* lineInfo() const { return lineInfo_; }
    DWARF_OMRsymtree* symbolTree() const { return symbolTree_; }

private:
    void readHeader(unsigned int offset, unsigned int length);
    void readRootEntry(DWARF_Cursor& cursor);
    // Gives back what the symbol tree and the line-number information hold.
    void __release_symbol_tree();
    void __release_line_info();
    // Replaces out's contents with the line-number information's subsections.
    void __subsections_from_line_info(List<const RDR_Subsection*>& out);
    // Appends to out what lies outside [lowPc, highPc) of the line-number
    // information's subsections.
    void __add_line_subsections_outside_range(List<const RDR_Subsection*>& out);

    File_Debug_Section* infoSection_;
    unsigned long long unitLength_;
    const DebugInfo* firstEntry_;
    unsigned long long unitOffset_;
    const DebugInfo* unitStart_;
    const DebugInfo* unitEnd_;
    RDR_String producer_;
    File_Debug_Section* lineSection_;
    unsigned long long stmtList_;
    mutable DWARF_LineNumberInfo* lineInfo_;
    DWARF_AbbreviationTable abbreviations_;
    const IRDR_Compiled_Unit& unit_;
    ELF_Executable_Module_Reader* moduleReader_;
    const LINUX_EMR* linuxReader_;
    unsigned long long lowPc_;
    unsigned long long highPc_;
    mutable DWARF_OMRsymtree* symbolTree_;  // made by the tree's code on first use
    mutable DWARF_OMRtypeTable typeTable_;
    unsigned int version_;
    unsigned char hasLineInfo_;
    unsigned char addressBits_;
    RDR_Language language_;
    CUL_File_Name unitFileName_;
    RDR_String compDir_;
    mutable unsigned publicEntriesBuilt_ : 1;
    mutable unsigned functionEntriesBuilt_ : 1;
    mutable unsigned variableEntriesBuilt_ : 1;
    mutable List<const RDR_Link_Symbol*> variables_;
    unsigned int headerSize_;  // 11, or 23 for the 64-bit form
    const DebugInfo* infoBuffer_;  // the taken ".debug_info" buffer, given back by the destructor
};

#endif
