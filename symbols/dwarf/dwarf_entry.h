// The lowest layer of the DWARF reader: a unit's abbreviation table, one
// debugging entry read into a fixed record of the attributes the reader
// uses, an entry's next sibling, the folding of referenced entries, the
// readers of the DWARF forms and the name tables of trace lines.
//
// Every read goes through a DWARF_Cursor, which carries the end of what it
// may read (block, unit or section): a value that would run past it reads
// as 0, leaves the cursor at its end and marks it overrun.
#ifndef SYMBOLS_DWARF_DWARF_ENTRY_H
#define SYMBOLS_DWARF_DWARF_ENTRY_H

#include <cstddef>

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"
#include "foundation/target_bytes.h"
#include "foundation/std_exception.h"
#include "foundation/unsigned_bits.h"
#include "symbols/rdr_type_index.h"

class DWARF_OMR;
class ELF_Executable_Module_Reader;
class LINUX_EMR;
class RDR_Executable_Module_Reader;

typedef unsigned char DebugInfo;

// A read position and the end it must not reach.
class DWARF_Cursor {
public:
    DWARF_Cursor() : pos(nullptr), end(nullptr), overrun(false), offsetSize(4) {}
    // A start outside [start, end] gives an empty cursor at end.
    DWARF_Cursor(const DebugInfo* start, const DebugInfo* end_, unsigned char offsetSize_ = 4)
        : pos(start), end(end_), overrun(false), offsetSize(offsetSize_) {
        if (pos == nullptr || end == nullptr || pos > end) pos = end;
    }

    size_t left() const { return pos < end ? static_cast<size_t>(end - pos) : 0; }
    bool atEnd() const { return pos >= end; }
    bool has(size_t n) const { return n <= left(); }
    // Steps over n bytes; false (cursor at end, overrun) when fewer are left.
    bool skip(unsigned long long n);
    // Fixed-size big-endian numbers; 0 when they do not fit.
    unsigned int u8() { return static_cast<unsigned int>(unsignedOf(1)); }
    unsigned int u16() { return static_cast<unsigned int>(unsignedOf(2)); }
    unsigned int u32() { return static_cast<unsigned int>(unsignedOf(4)); }
    unsigned long long u64() { return unsignedOf(8); }
    unsigned long long unsignedOf(unsigned int bytes) {
        if (!has(bytes)) return overrunToEnd();
        const unsigned long long v = target_bytes::readUnsigned(pos, bytes);
        pos += bytes;
        return v;
    }
    // LEB128 numbers through the foundation's bounded readers; most
    // unsigned ones are one byte, read here.
    unsigned long long uleb128() {
        if (pos < end && (target_bytes::readU8(pos) & 0x80) == 0) return target_bytes::readU8(pos++);
        return longUleb128();
    }
    long long sleb128();
    // The zero-terminated text at the cursor, which steps past its zero;
    // a text without one before end gives "" and overruns.
    const char* string();

    const DebugInfo* pos;
    const DebugInfo* end;
    bool overrun;
    // Bytes of a section offset (DW_FORM_strp): 8 in a unit of the 64-bit
    // format, else 4.
    unsigned char offsetSize;

private:
    unsigned long long overrunToEnd() {
        pos = end;
        overrun = true;
        return 0;
    }
    unsigned long long longUleb128();
};

enum DWARF_FORM : unsigned int {
    DW_FORM_addr = 0x01,
    DW_FORM_block2 = 0x03,
    DW_FORM_block4 = 0x04,
    DW_FORM_data2 = 0x05,
    DW_FORM_data4 = 0x06,
    DW_FORM_data8 = 0x07,
    DW_FORM_string = 0x08,
    DW_FORM_block = 0x09,
    DW_FORM_block1 = 0x0a,
    DW_FORM_data1 = 0x0b,
    DW_FORM_flag = 0x0c,
    DW_FORM_sdata = 0x0d,
    DW_FORM_strp = 0x0e,
    DW_FORM_udata = 0x0f,
    DW_FORM_ref_addr = 0x10,
    DW_FORM_ref1 = 0x11,
    DW_FORM_ref2 = 0x12,
    DW_FORM_ref4 = 0x13,
    DW_FORM_ref8 = 0x14,
    DW_FORM_ref_udata = 0x15,
    DW_FORM_indirect = 0x16
};

enum DWARF_AT : unsigned int {
    DW_AT_sibling = 0x01,
    DW_AT_location = 0x02,
    DW_AT_name = 0x03,
    DW_AT_ordering = 0x09,
    DW_AT_byte_size = 0x0b,
    DW_AT_bit_offset = 0x0c,
    DW_AT_bit_size = 0x0d,
    DW_AT_stmt_list = 0x10,
    DW_AT_low_pc = 0x11,
    DW_AT_high_pc = 0x12,
    DW_AT_language = 0x13,
    DW_AT_discr = 0x15,
    DW_AT_discr_value = 0x16,
    DW_AT_visibility = 0x17,
    DW_AT_import = 0x18,
    DW_AT_string_length = 0x19,
    DW_AT_common_reference = 0x1a,
    DW_AT_comp_dir = 0x1b,
    DW_AT_const_value = 0x1c,
    DW_AT_containing_type = 0x1d,
    DW_AT_default_value = 0x1e,
    DW_AT_inline = 0x20,
    DW_AT_is_optional = 0x21,
    DW_AT_lower_bound = 0x22,
    DW_AT_producer = 0x25,
    DW_AT_prototyped = 0x27,
    DW_AT_return_addr = 0x2a,
    DW_AT_start_scope = 0x2c,
    DW_AT_stride_size = 0x2e,
    DW_AT_upper_bound = 0x2f,
    DW_AT_abstract_origin = 0x31,
    DW_AT_accessibility = 0x32,
    DW_AT_address_class = 0x33,
    DW_AT_artificial = 0x34,
    DW_AT_base_types = 0x35,
    DW_AT_calling_convention = 0x36,
    DW_AT_count = 0x37,
    DW_AT_data_member_location = 0x38,
    DW_AT_decl_column = 0x39,
    DW_AT_decl_file = 0x3a,
    DW_AT_decl_line = 0x3b,
    DW_AT_declaration = 0x3c,
    DW_AT_discr_list = 0x3d,
    DW_AT_encoding = 0x3e,
    DW_AT_external = 0x3f,
    DW_AT_frame_base = 0x40,
    DW_AT_friend = 0x41,
    DW_AT_identifier_case = 0x42,
    DW_AT_macro_info = 0x43,
    DW_AT_namelist_item = 0x44,
    DW_AT_priority = 0x45,
    DW_AT_segment = 0x46,
    DW_AT_specification = 0x47,
    DW_AT_static_link = 0x48,
    DW_AT_type = 0x49,
    DW_AT_use_location = 0x4a,
    DW_AT_variable_parameter = 0x4b,
    DW_AT_virtuality = 0x4c,
    DW_AT_vtable_elem_location = 0x4d,
    DW_AT_MIPS_linkage_name = 0x2007
};

enum DWARF_TAG : unsigned int {
    DW_TAG_padding = 0x00,
    DW_TAG_array_type = 0x01,
    DW_TAG_class_type = 0x02,
    DW_TAG_entry_point = 0x03,
    DW_TAG_enumeration_type = 0x04,
    DW_TAG_formal_parameter = 0x05,
    DW_TAG_imported_declaration = 0x08,
    DW_TAG_label = 0x0a,
    DW_TAG_lexical_block = 0x0b,
    DW_TAG_member = 0x0d,
    DW_TAG_pointer_type = 0x0f,
    DW_TAG_reference_type = 0x10,
    DW_TAG_compile_unit = 0x11,
    DW_TAG_string_type = 0x12,
    DW_TAG_structure_type = 0x13,
    DW_TAG_subroutine_type = 0x15,
    DW_TAG_typedef = 0x16,
    DW_TAG_union_type = 0x17,
    DW_TAG_unspecified_parameters = 0x18,
    DW_TAG_variant = 0x19,
    DW_TAG_common_block = 0x1a,
    DW_TAG_common_inclusion = 0x1b,
    DW_TAG_inheritance = 0x1c,
    DW_TAG_inlined_subroutine = 0x1d,
    DW_TAG_module = 0x1e,
    DW_TAG_ptr_to_member_type = 0x1f,
    DW_TAG_set_type = 0x20,
    DW_TAG_subrange_type = 0x21,
    DW_TAG_with_stmt = 0x22,
    DW_TAG_access_declaration = 0x23,
    DW_TAG_base_type = 0x24,
    DW_TAG_catch_block = 0x25,
    DW_TAG_const_type = 0x26,
    DW_TAG_constant = 0x27,
    DW_TAG_enumerator = 0x28,
    DW_TAG_file_type = 0x29,
    DW_TAG_friend = 0x2a,
    DW_TAG_namelist = 0x2b,
    DW_TAG_namelist_item = 0x2c,
    DW_TAG_packed_type = 0x2d,
    DW_TAG_subprogram = 0x2e,
    DW_TAG_template_type_param = 0x2f,
    DW_TAG_template_value_param = 0x30,
    DW_TAG_thrown_type = 0x31,
    DW_TAG_try_block = 0x32,
    DW_TAG_variant_part = 0x33,
    DW_TAG_variable = 0x34,
    DW_TAG_volatile_type = 0x35,
    DW_TAG_namespace = 0x39
};

// Thrown by a form reader for a form outside its list; traces
// "Invalid form = 0x%x (%d)" when made.
class DWARF_BadForm : public StdException {
public:
    DWARF_BadForm(const char* function, unsigned int line, unsigned int form);
    unsigned int form() const { return form_; }

private:
    unsigned int form_;
};

// One declaration of the abbreviation table: its code and where it starts.
struct DWARF_AbbreviationEntry {
    unsigned long long code;
    const DebugInfo* declaration;  // at its code in ".debug_abbrev"

    // By the low 32 bits of the codes.
    static int compare(const void* a, const void* b);
};

// A unit's abbreviation declarations sorted by code, read from
// ".debug_abbrev" once; lookups use a binary search.
class DWARF_AbbreviationTable {
public:
    explicit DWARF_AbbreviationTable(ELF_Executable_Module_Reader& reader);
    ~DWARF_AbbreviationTable();
    DWARF_AbbreviationTable(const DWARF_AbbreviationTable&) = delete;
    DWARF_AbbreviationTable& operator=(const DWARF_AbbreviationTable&) = delete;

    // Reads the declarations at offset; nothing when already built. Scans
    // stop at the end of ".debug_abbrev".
    void buildTable(unsigned long long offset);
    // The declaration of code, or null.
    const DebugInfo* lookup(unsigned long long code) const {
        // Codes compare by their low 32 bits, as in the search.
        const unsigned int c = static_cast<unsigned int>(code);
        if (dense_) return c >= 1 && c <= count_ ? entries_[c - 1].declaration : nullptr;
        return search(code);
    }
    // A cursor over ".debug_abbrev" at the declaration of code (empty when
    // there is none).
    DWARF_Cursor declaration(unsigned long long code) const {
        const DebugInfo* p = lookup(code);
        return p == nullptr ? DWARF_Cursor() : DWARF_Cursor(p, sectionEnd_);
    }
    unsigned int count() const { return count_; }
    const DWARF_AbbreviationEntry* entries() const { return entries_; }
    // The end of ".debug_abbrev"'s bytes (null before the build).
    const DebugInfo* sectionEnd() const { return sectionEnd_; }

private:
    const DebugInfo* search(unsigned long long code) const;

    DWARF_AbbreviationEntry* entries_;
    unsigned int count_;
    // The codes are 1 to count in order: code n is entry n - 1.
    bool dense_;
    ELF_Executable_Module_Reader& reader_;
    const DebugInfo* sectionEnd_;
};

// A block attribute: its length and its first byte (null when absent); the
// layout of a location block.
struct DWARF_Block {
    unsigned int length;
    const DebugInfo* data;
};

// The attribute values of one entry, all zero when made or reset.
struct DWARF_DIEdata {
    DWARF_DIEdata() { reset(); }
    void reset();
    // Copies every value that this record lacks from other (see merge).
    void mergeFrom(const DWARF_DIEdata& other);

    DWARF_Block location;
    DWARF_Block dataMemberLocation;
    DWARF_Block frameBase;
    unsigned long long abstractOrigin;
    unsigned long long constValue;
    unsigned long long lowPc;
    unsigned long long lowerBound;
    unsigned long long highPc;
    unsigned long long sibling;
    unsigned long long declarationRef;  // DW_AT_specification
    unsigned long long type;
    unsigned long long upperBound;
    const char* linkageName;
    const char* name;
    unsigned int bitSize;
    unsigned int bitOffset;
    unsigned int byteSize;
    unsigned int encoding;
    unsigned int inlineCode;
    unsigned char accessibility;
    unsigned char virtuality;
    unsigned int length;  // bytes of the entry, set by gather
    unsigned int tag;     // 0 for a null entry
    unsigned char hasChildren;
    unsigned char hasAbstractOrigin;
    unsigned char hasAccessibility;
    unsigned char hasBitOffset;
    unsigned char hasBitSize;
    unsigned char hasByteSize;
    unsigned char hasConstValue;
    unsigned char hasEncoding;
    unsigned char hasHighPc;
    unsigned char hasInline;
    unsigned char hasLowPc;
    unsigned char hasLowerBound;
    unsigned char hasLinkageName;
    unsigned char hasName;
    unsigned char hasDeclarationRef;
    unsigned char hasSibling;
    unsigned char hasType;
    unsigned char hasUpperBound;
    unsigned char hasVirtuality;
    unsigned char artificial;
    unsigned char declaration;
    unsigned char external;
    // DW_AT_location as an offset in ".debug_loc" (data4 or data8).
    unsigned char hasLocationList;
    unsigned long long locationList;
};

// One debugging entry of a unit: its attribute values, where it starts and
// its cached next sibling. A short-lived value of the walks.
class DWARF_Entry : public DWARF_DIEdata {
public:
    // Deeper child lists are traced (once a walk); the walk goes on.
    static constexpr int kTracedDepth = 100;
    // Longest chain of origins and declaration references that merge follows.
    static constexpr unsigned int kMaxMergeChain = 32;

    explicit DWARF_Entry(const DWARF_OMR& reader);

    // Resets the record, records the start, reads the code; the attribute
    // list of its declaration, or an empty cursor for a null entry or a
    // failure.
    DWARF_Cursor setup(DWARF_Cursor& cursor);
    // Reads a whole entry: 1 when one was read, 0 for a null entry or a
    // failure (the end of a sibling list); the cursor is left after what was
    // read and length set. An entry that runs past the cursor's end, or
    // whose declaration runs past ".debug_abbrev", fails.
    int gather(DWARF_Cursor& cursor);
    // Reads the entry at p of this entry's unit (bounded by the unit's end).
    int gatherAt(const DebugInfo* p);
    // The next sibling's start; null for a null entry or when the list
    // cannot be walked. A DW_AT_sibling outside the unit or not after the
    // entry is not followed: the children are walked instead.
    const DebugInfo* nextSibling() const;
    // The walking form (depth of this entry's children list).
    const DebugInfo* nextSibling(int depth) const;
    // Folds in the entries of DW_AT_abstract_origin and DW_AT_specification;
    // a chain that comes back to an entry on its own way (a cycle), or
    // leaves the unit, stops there; an entry already folded in through
    // another reference is not read again.
    DWARF_Entry& merge();
    // {unit's type table, this entry's offset in the unit}.
    _TYPE_INDEX& entryType();
    // {unit's type table, low 32 bits of DW_AT_type} (0 when absent).
    _TYPE_INDEX& typeIndex();
    // Steps over one value of the entry being gathered: 0, or 1 for a form
    // of unknown size (nothing skipped).
    int skipThisData(DWARF_FORM form, DWARF_Cursor& cursor) const;

    const DebugInfo* start() const { return start_; }
    // The entry's offset from the unit's first header byte.
    unsigned long long offset() const;
    // The first child (right after the entry); null without children.
    const DebugInfo* firstChild() const;
    const DWARF_OMR& reader() const { return reader_; }
    // gather stopped at an unknown-size form or at an end: the sibling list
    // that holds this entry cannot go on.
    bool broken() const { return broken_; }

private:
    // The entries of one merge: those folded in so far, and the chain of
    // references from the merged entry to the one being read.
    struct MergeWalk {
        const DebugInfo* merged[kMaxMergeChain];
        unsigned int count;
        const DebugInfo* path[kMaxMergeChain];
    };
    int mergeChain(MergeWalk& walk, unsigned int depth);

    const DWARF_OMR& reader_;
    const DebugInfo* start_;
    mutable const DebugInfo* nextSibling_;
    _TYPE_INDEX typeResult_;
    bool broken_;
    // The unit's addresses are 64-bit (read by setup).
    bool is64_;
};

// The form readers. Each throws DWARF_BadForm for a form outside its list,
// the cursor then where it was.
Unsigned_Bits read_DW_FORM_addr(DWARF_Cursor& cursor, int is64);
// Leaves the cursor at the block's first byte.
unsigned long long read_DW_FORM_block_size(DWARF_Cursor& cursor, DWARF_FORM form);
unsigned int read_DW_FORM_small_constant(DWARF_Cursor& cursor, DWARF_FORM form);
unsigned char read_DW_FORM_flag(DWARF_Cursor& cursor, DWARF_FORM form);
// string: the text in place; strp: the text of ".debug_str" (the reader's
// kBadDebugInfo text when it cannot be had).
const char* read_DW_FORM_string(DWARF_FORM form, DWARF_Cursor& cursor, const RDR_Executable_Module_Reader& reader);
// The same with the Linux reader that holds ".debug_str" (null: none).
const char* read_DW_FORM_string(DWARF_FORM form, DWARF_Cursor& cursor, const LINUX_EMR* strings);
unsigned long long read_DW_FORM_unsigned(DWARF_Cursor& cursor, DWARF_FORM form);
unsigned long long read_DW_FORM_unsigned_constant(DWARF_Cursor& cursor, DWARF_FORM form);
long long read_DW_FORM_signed_constant(DWARF_Cursor& cursor, DWARF_FORM form);
unsigned long long read_DW_FORM_signed_reference(DWARF_Cursor& cursor, DWARF_FORM form);
unsigned long long read_DW_FORM_unsigned_reference(DWARF_Cursor& cursor, DWARF_FORM form);
// Steps over one value of any form 0x01, 0x03-0x16.
void readAndDiscard(DWARF_FORM form, DWARF_Cursor& cursor, int is64);
// The zero-terminated text at the cursor (native encoding), which steps
// past its zero; a text without one before the end overruns.
void scan_string(DWARF_Cursor& cursor, ByteString& text);
void scan_string(DWARF_Cursor& cursor, EncodedString& text);

// Names of codes for trace lines; an unknown code is formatted into a
// buffer of the calling thread, overwritten by its next unknown code.
const char* attributeName(DWARF_AT code);
const char* tagName(DWARF_TAG code);
const char* langName(unsigned int code);

#endif
