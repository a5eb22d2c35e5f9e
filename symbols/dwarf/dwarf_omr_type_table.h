// DWARF_OMRtypeTable: the type table of one DWARF unit, whose type numbers
// are entry offsets in the unit. It turns the unit's type entries into type
// records one entry at a time, when an index is first asked for; records
// without an entry of their own get indices counting down from 0xFFFFFFFF.
#ifndef SYMBOLS_DWARF_DWARF_OMR_TYPE_TABLE_H
#define SYMBOLS_DWARF_DWARF_OMR_TYPE_TABLE_H

#include <unordered_map>

#include "symbols/debug_type_table.h"
#include "symbols/irdr_type_entry.h"

class DWARF_OMR;
class DWARF_Entry;

class DWARF_OMRtypeTable : public Debug_Type_Table {
public:
    // Deepest nesting of builds (an entry's build asking for another's);
    // deeper, or back at an entry being built, the build answers null.
    static constexpr unsigned int kMaxBuildDepth = 64;

    explicit DWARF_OMRtypeTable(DWARF_OMR& reader);
    ~DWARF_OMRtypeTable() override;

    // The unit's length in bytes, set by the unit reader.
    unsigned int get_max_type_index() const override;
    void set_max_type_index(unsigned int index) { maxTypeIndex_ = index; }

    // The record of the entry at a unit offset, built now; null when the
    // entry makes none.
    RDR_Debug_Type* createMissingType(unsigned int index);

    // Builders of one gathered entry: each registers its record under the
    // entry's index and returns it, or null.
    IRDR_TypeEntry* build_TN_Array(const DWARF_Entry& entry);
    IRDR_TypeEntry* build_TN_Enum(const DWARF_Entry& entry);
    IRDR_TypeEntry* build_TN_Pointer(const DWARF_Entry& entry);
    IRDR_TypeEntry* build_TN_Reference(const DWARF_Entry& entry);
    IRDR_TypeEntry* build_TN_Userdef(const DWARF_Entry& entry);
    IRDR_TypeEntry* build_TN_Procedure(const DWARF_Entry& entry);
    IRDR_TypeEntry* buildBaseType(const DWARF_Entry& entry);
    // Classes, structures and unions of C, C++ and Java; never null.
    IRDR_TypeEntry* build_TN_Class(const DWARF_Entry& entry);
    // Structures and unions of the other languages; never null.
    IRDR_TypeEntry* build_TN_Structure(const DWARF_Entry& entry);
    // The member function of a subprogram entry of the class at classIndex.
    IRDR_Type_Memberfunction* build_TN_MemberFunction(const DWARF_Entry& entry, unsigned int classIndex);
    // The bit-field record of a member (not registered), or null; a bit
    // offset of 8 or more moves byteOffset on by whole bytes.
    IRDR_TypeEntry* build_TN_Bitstring(const DWARF_Entry& member, long long& byteOffset);
    // out = {this table, low 32 bits of DW_AT_type}; the entry has one.
    void buildTypeIndex(const DWARF_Entry& entry, _TYPE_INDEX& out);
    // DW_AT_name, else DW_AT_MIPS_linkage_name, else "".
    static const char* name(const DWARF_Entry& entry);

private:
    class Building;

    unsigned int entryIndex(const DWARF_Entry& entry) const;
    unsigned int nextSyntheticIndex();
    // A zero-filled record of a node type on the unit's heap.
    IRDR_TypeEntry* makeRecord(unsigned int nodeType, TYPE_ENTRY*& body);
    // A list record of a kind holding first, under a new synthesized index.
    _TYPE_INDEX registerList(unsigned int kind, void* first);
    bool is64() const;
    IRDR_TypeEntry* buildClass(const DWARF_Entry& entry, unsigned int depth);
    void addAnonymousMembers(const DWARF_Entry& child, TYPE_ENTRY& cls, unsigned int classIndex, long long offset,
                             _TN_TYPELIST**& tail);
    // The linkage name of the unit's definition (a variable whose
    // DW_AT_specification is the entry at declarationIndex), or null: GCC
    // puts a static member's linkage name there, not on the member.
    const char* definitionLinkageName(unsigned int declarationIndex);
    void addDefinitions(const unsigned char* first, unsigned int depth);

    DWARF_OMR& omr_;
    unsigned int maxTypeIndex_;
    unsigned int nextSyntheticIndex_;
    unsigned int building_[kMaxBuildDepth];
    unsigned int buildDepth_;
    // Declaration offset -> linkage name of its definition, read once.
    std::unordered_map<unsigned long long, const char*> definitions_;
    bool definitionsRead_ = false;
};

#endif
