/*
 * Reads the entries of a DWARF unit straight from the section bytes. The abbreviation table maps a
 * code to its declaration; gather reads an entry's code, finds the declaration and walks its
 * attribute and form pairs in step with the values, filling the entry's fields. Once gathered, an
 * entry can find its next sibling and merge in the entries it refers to. Reads past the end do not
 * throw: they set the cursor's overrun flag, which has to be tested after reading. A form that
 * does not suit a reader throws DWARF_BadForm, which gather catches to skip the value.
 */
#include "symbols/dwarf/dwarf_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/leb128.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/module_heap.h"

// Cursor.

bool DWARF_Cursor::skip(unsigned long long n) {
    // Compared with what is left before pos moves, so a huge length from damaged data cannot carry
    // the pointer past the end. Skipping exactly the rest is allowed and is no overrun.
    if (n > left()) {
        pos = end;
        overrun = true;
        return false;
    }
    pos += n;
    return true;
}

// A number cut off by the end sets overrun but still returns what was decoded, so a caller has to
// test the flag and not the value.
unsigned long long DWARF_Cursor::longUleb128() {
    if (atEnd()) {
        overrun = true;
        return 0;
    }
    const ULEB128 v(pos, end);
    if (!v.complete()) overrun = true;
    return v.value();
}

long long DWARF_Cursor::sleb128() {
    if (atEnd()) {
        overrun = true;
        return 0;
    }
    const SLEB128 v(pos, end);
    if (!v.complete()) overrun = true;
    return v.value();
}

// The result points into the section bytes and is no copy, so it lasts only as long as they do.
// Text without a closing zero gives an empty string, never null, and leaves the cursor at the end
// with overrun set.
const char* DWARF_Cursor::string() {
    const void* zero = left() == 0 ? nullptr : std::memchr(pos, 0, left());
    if (zero == nullptr) {
        pos = end;
        overrun = true;
        return "";
    }
    const char* text = reinterpret_cast<const char*>(pos);
    pos = static_cast<const DebugInfo*>(zero) + 1;
    return text;
}

// Exception.

DWARF_BadForm::DWARF_BadForm(const char* function, unsigned int line, unsigned int form)
    : StdException(function, line, 4), form_(form) {
    // Traced when constructed, so a form that gather catches and skips still leaves a line.
    traceError(function, line, "Invalid form = 0x%x (%d)", form, form);
}

// Abbreviations.

int DWARF_AbbreviationEntry::compare(const void* a, const void* b) {
    // Codes are ordered by their low 32 bits, the same cut that buildTable uses to see whether the
    // table is sorted. The comparison is spelled out because an unsigned difference would wrap.
    const unsigned int x = static_cast<unsigned int>(static_cast<const DWARF_AbbreviationEntry*>(a)->code);
    const unsigned int y = static_cast<unsigned int>(static_cast<const DWARF_AbbreviationEntry*>(b)->code);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// sectionEnd_ doubles as the mark that the section's buffer is held and has to be given back.
DWARF_AbbreviationTable::DWARF_AbbreviationTable(ELF_Executable_Module_Reader& reader)
    : entries_(nullptr), count_(0), dense_(false), reader_(reader), sectionEnd_(nullptr) {}

DWARF_AbbreviationTable::~DWARF_AbbreviationTable() {
    if (sectionEnd_ != nullptr) {
        File_Debug_Section* section = reader_.getDebugSection(".debug_abbrev");
        if (section != nullptr) section->free_section_buffer();
    }
}

// Collects where each declaration starts, up to the closing code 0. Example: the bytes 01 11 01 03
// 08 00 00 00 are code 1, tag 0x11, a children flag of 1, the pair (3, 8), the closing pair (0, 0)
// and the end of the table.
void DWARF_AbbreviationTable::buildTable(unsigned long long offset) {
    // The table is filled once. After a missing or unreadable section both members are still null,
    // so a later call tries again.
    if (entries_ != nullptr || sectionEnd_ != nullptr) return;
    File_Debug_Section* section = reader_.getDebugSection(".debug_abbrev");
    if (section == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - no .debug_abbrev section");
        return;
    }
    unsigned int size = 0;
    const DebugInfo* bytes = section->get_section_buffer(size);
    if (bytes == nullptr) {
        // Given back at once, since sectionEnd_ stays null here and the destructor will not do it.
        section->free_section_buffer();
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - Cannot read .debug_abbrev section");
        return;
    }
    // Set before the offset is checked, so the destructor releases the buffer even when no table
    // can be read.
    sectionEnd_ = bytes + size;
    if (offset >= size) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Bad debug info - abbreviation offset 0x%llx past the end of the .debug_abbrev section", offset);
        return;
    }
    DWARF_Cursor cursor(bytes + offset, sectionEnd_);
    std::vector<DWARF_AbbreviationEntry> found;
    found.reserve(511);
    unsigned int previous = 0;
    bool unsorted = false;
    for (;;) {
        // Taken before the code is read: setup reads the code again from the declaration and
        // checks it against the entry's.
        const DebugInfo* at = cursor.pos;
        const unsigned long long code = cursor.uleb128();
        if (cursor.overrun) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - abbreviation table at 0x%llx runs past the end of the .debug_abbrev section",
                     offset);
            break;
        }
        if (code == 0) break;
        cursor.uleb128();  // tag
        cursor.skip(1);    // children flag
        for (;;) {
            const unsigned long long attribute = cursor.uleb128();
            const unsigned long long form = cursor.uleb128();
            // A pair with one zero is not the end; both have to be zero. The overrun test ends the
            // loop when the section stops short.
            if (cursor.overrun || (attribute == 0 && form == 0)) break;
        }
        if (cursor.overrun) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - abbreviation %llu at 0x%llx runs past the end of the .debug_abbrev section",
                     code, static_cast<unsigned long long>(at - bytes));
            // The cut-off declaration is dropped, but the complete ones before it are kept and can
            // be searched.
            break;
        }
        found.push_back(DWARF_AbbreviationEntry{code, at});
        // A repeated code counts as unsorted too. Order matters because search uses bsearch.
        if (static_cast<unsigned int>(code) <= previous) unsorted = true;
        previous = static_cast<unsigned int>(code);
    }
    if (found.empty()) return;
    if (unsorted) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Unsorted abbreviation table .... sorting");
        std::qsort(found.data(), found.size(), sizeof(DWARF_AbbreviationEntry), DWARF_AbbreviationEntry::compare);
    }
    // The list is copied to one block of the exact size, made through the reader's operator new;
    // the vector with its spare room ends with this call.
    void* memory = ::operator new(sizeof(DWARF_AbbreviationEntry) * found.size(),
                                  static_cast<const RDR_Executable_Module_Reader&>(reader_));
    entries_ = static_cast<DWARF_AbbreviationEntry*>(memory);
    std::memcpy(entries_, found.data(), sizeof(DWARF_AbbreviationEntry) * found.size());
    count_ = static_cast<unsigned int>(found.size());
    // Dense means that the entry at i has code i + 1, so code - 1 can serve as the index: codes 1,
    // 2, 3 are dense, 1, 2, 4 are not. The full 64-bit code is compared here.
    dense_ = true;
    for (unsigned int i = 0; i < count_ && dense_; ++i) dense_ = entries_[i].code == i + 1ull;
}

// Needs the entries in the order of compare, which buildTable ensures. The key's declaration is
// not looked at; an unknown code gives null.
const DebugInfo* DWARF_AbbreviationTable::search(unsigned long long code) const {
    if (entries_ == nullptr || count_ == 0) return nullptr;
    const DWARF_AbbreviationEntry key{code, nullptr};
    const void* hit = std::bsearch(&key, entries_, count_, sizeof(DWARF_AbbreviationEntry),
                                   DWARF_AbbreviationEntry::compare);
    return hit == nullptr ? nullptr : static_cast<const DWARF_AbbreviationEntry*>(hit)->declaration;
}

// Attribute values.

void DWARF_DIEdata::reset() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Fills gaps only: a value this entry has stays, so when several entries are merged the first one
// to give a value wins. Blocks are judged by their data pointer, the other values by their flag.
void DWARF_DIEdata::mergeFrom(const DWARF_DIEdata& o) {
    // One location, a block or a list: this entry's own first.
    if (location.data == nullptr && !hasLocationList) location = o.location;
    if (dataMemberLocation.data == nullptr) dataMemberLocation = o.dataMemberLocation;
    if (frameBase.data == nullptr) frameBase = o.frameBase;
// Flag and field are taken together, so a field is never filled while its flag still says that it
// is absent.
#define DWARF_MERGE(FLAG, FIELD) \
    if (!FLAG && o.FLAG) {       \
        FLAG = o.FLAG;           \
        FIELD = o.FIELD;         \
    }
    DWARF_MERGE(hasAbstractOrigin, abstractOrigin)
    DWARF_MERGE(hasConstValue, constValue)
    DWARF_MERGE(hasLowPc, lowPc)
    DWARF_MERGE(hasLowerBound, lowerBound)
    DWARF_MERGE(hasHighPc, highPc)
    DWARF_MERGE(hasDeclarationRef, declarationRef)
    DWARF_MERGE(hasType, type)
    DWARF_MERGE(hasUpperBound, upperBound)
    DWARF_MERGE(hasBitSize, bitSize)
    DWARF_MERGE(hasBitOffset, bitOffset)
    DWARF_MERGE(hasByteSize, byteSize)
    DWARF_MERGE(hasEncoding, encoding)
    DWARF_MERGE(hasInline, inlineCode)
    DWARF_MERGE(hasAccessibility, accessibility)
    DWARF_MERGE(hasVirtuality, virtuality)
    if (location.data == nullptr) {
        // Tested after location was merged above, so a block taken from the other entry keeps its
        // list out.
        DWARF_MERGE(hasLocationList, locationList)
    }
#undef DWARF_MERGE
    if (!hasName && o.hasName) {
        hasName = 1;
        name = o.name;
        if (!hasLinkageName) linkageName = o.linkageName;
    }
    if (!hasLinkageName && o.hasLinkageName) {
        hasLinkageName = 1;
        linkageName = o.linkageName;
        if (!hasName) name = o.name;
    }
    if (name == nullptr) name = o.name;
    if (linkageName == nullptr) linkageName = o.linkageName;
    // Set on either entry means set after the merge. A definition merged with the declaration it
    // refers to therefore has declaration set as well.
    artificial |= o.artificial;
    declaration |= o.declaration;
    external |= o.external;
}

// Entries.

DWARF_Entry::DWARF_Entry(const DWARF_OMR& reader)
    : reader_(reader), start_(nullptr), nextSibling_(nullptr), broken_(false), is64_(false) {}

// Counted from the unit's start, the same base as the references that entryAt takes, so the two
// can be compared. 0 also stands for an entry that has not been read.
unsigned long long DWARF_Entry::offset() const {
    if (start_ == nullptr || reader_.unitStart() == nullptr) return 0;
    return static_cast<unsigned long long>(start_ - reader_.unitStart());
}

// Children follow directly after the parent's last value, so this holds only once gather has set
// length.
const DebugInfo* DWARF_Entry::firstChild() const {
    return tag != 0 && hasChildren ? start_ + length : nullptr;
}

// Reads the entry's code and returns a cursor on its declaration, placed at the first attribute
// pair. An empty cursor means there are no attributes to read: either a null entry, with broken_
// false, or damage, with broken_ true.
DWARF_Cursor DWARF_Entry::setup(DWARF_Cursor& cursor) {
    reset();
    nextSibling_ = nullptr;
    broken_ = false;
    start_ = cursor.pos;
    if (cursor.atEnd()) {
        broken_ = true;
        return DWARF_Cursor();
    }
    const unsigned int code = static_cast<unsigned int>(cursor.uleb128());
    if (cursor.overrun) {
        broken_ = true;
        return DWARF_Cursor();
    }
    // Code 0 is the null entry that closes a list of children. The tag stays 0 and the entry is
    // not broken, which is how nextSibling knows it.
    if (code == 0) return DWARF_Cursor();
    // The declarations and the address size are settled when the unit's
    // reader is made and never change: no lock.
    DWARF_Cursor declaration = reader_.abbreviations().declaration(code);
    is64_ = reader_.__is_64_bit();
    if (declaration.end == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Error - could not find abbreviation entry for %d", code);
        broken_ = true;
        return DWARF_Cursor();
    }
    // Moves past the code at the head of the declaration and at the same time proves that the
    // table led to the right one.
    const unsigned int found = static_cast<unsigned int>(declaration.uleb128());
    if (found != code) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Error: abbreviation codes %d and %d do not match", code, found);
        broken_ = true;
        return DWARF_Cursor();
    }
    tag = static_cast<unsigned int>(declaration.uleb128());
    hasChildren = declaration.u8() != 0 ? 1 : 0;
    if (declaration.overrun) {
        broken_ = true;
        // With tag 0 the entry yields no children, no sibling and no merge.
        tag = 0;
        return DWARF_Cursor();
    }
    return declaration;
}

namespace {

// Relies on the reference codes being consecutive. DW_FORM_ref_addr lies outside the range: it
// counts from the start of the section, while the offsets kept here count from the unit.
bool isReference(unsigned long long form) { return form >= DW_FORM_ref1 && form <= DW_FORM_ref_udata; }
bool isBlock(unsigned long long form) {
    return form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block || form == DW_FORM_block1;
}

}  // namespace

// Reads one entry and leaves the cursor behind it. Two cursors move together: attributes walks the
// declaration in .debug_abbrev, cursor the values in the unit, and one misread value would shift
// all that follow. The result is 1 for an entry and 0 for a null entry or damage; broken() tells
// those two apart.
int DWARF_Entry::gather(DWARF_Cursor& cursor) {
    DWARF_Cursor attributes = setup(cursor);
    if (attributes.end == nullptr) {
        // A null entry still has a length, the bytes of its code, and the cursor stands behind it,
        // so a walk can go straight on.
        length = start_ == nullptr ? 0 : static_cast<unsigned int>(cursor.pos - start_);
        return 0;
    }
    const int is64 = is64_ ? 1 : 0;
    const LINUX_EMR* strings = reader_.linuxReader();
    for (;;) {
        const unsigned long long attribute = attributes.uleb128();
        const unsigned long long formCode = attributes.uleb128();
        if (attributes.overrun) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - declaration of tag %s runs past the end of .debug_abbrev in cu %s in "
                     "module %s",
                     tagName(static_cast<DWARF_TAG>(tag)), reader_.unitNameText(), reader_.moduleNameText());
            broken_ = true;
            break;
        }
        if (attribute == 0 && formCode == 0) break;
        const DWARF_FORM form = static_cast<DWARF_FORM>(formCode);
        // Kept so that a value can be skipped as a whole after a reader has given up part of the
        // way through it.
        const DebugInfo* valueStart = cursor.pos;
        bool unknown = false;
        try {
            switch (attribute) {
            case DW_AT_sibling:
            case DW_AT_abstract_origin:
            case DW_AT_specification:
            case DW_AT_type: {
                // A reference of another form is stepped over and the field stays unset, as these
                // offsets have to lie in the same unit.
                if (!isReference(form)) {
                    unknown = skipThisData(form, cursor) != 0;
                    break;
                }
                const unsigned long long v = form == DW_FORM_ref_udata ? read_DW_FORM_unsigned_reference(cursor, form)
                                                                       : read_DW_FORM_signed_reference(cursor, form);
                if (attribute == DW_AT_sibling) {
                    sibling = v;
                    hasSibling = 1;
                } else if (attribute == DW_AT_abstract_origin) {
                    abstractOrigin = v;
                    hasAbstractOrigin = 1;
                } else if (attribute == DW_AT_specification) {
                    declarationRef = v;
                    hasDeclarationRef = 1;
                } else {
                    type = v;
                    hasType = 1;
                }
                break;
            }
            case DW_AT_location:
            case DW_AT_data_member_location:
            case DW_AT_frame_base: {
                if (attribute == DW_AT_location && (form == DW_FORM_data4 || form == DW_FORM_data8)) {
                    // An offset in ".debug_loc": the variable's location list.
                    locationList = read_DW_FORM_unsigned(cursor, form);
                    hasLocationList = 1;
                    break;
                }
                // Values that are not blocks are skipped, such as a member location given as a
                // plain constant; the field then stays empty.
                if (!isBlock(form)) {
                    unknown = skipThisData(form, cursor) != 0;
                    break;
                }
                const unsigned long long size = read_DW_FORM_block_size(cursor, form);
                const DebugInfo* data = cursor.pos;
                // The block is stored only when it lies wholly inside the unit. Leaving the switch
                // here lets the overrun test after it end the entry. Stored data points into the
                // section and is no copy.
                if (!cursor.skip(size)) break;
                DWARF_Block& block = attribute == DW_AT_location           ? location
                                     : attribute == DW_AT_frame_base        ? frameBase
                                                                            : dataMemberLocation;
                block.length = static_cast<unsigned int>(size);
                block.data = data;
                break;
            }
            case DW_AT_name: {
                name = read_DW_FORM_string(form, cursor, strings);
                hasName = 1;
                if (linkageName == nullptr) linkageName = name;
                break;
            }
            case DW_AT_MIPS_linkage_name: {
                linkageName = read_DW_FORM_string(form, cursor, strings);
                hasLinkageName = 1;
                if (name == nullptr) name = linkageName;
                break;
            }
            case DW_AT_byte_size:
                // The flag is set after the read in all of these cases: if the form does not fit,
                // the reader throws first and the attribute stays marked absent.
                byteSize = read_DW_FORM_small_constant(cursor, form);
                hasByteSize = 1;
                break;
            case DW_AT_bit_offset:
                bitOffset = read_DW_FORM_small_constant(cursor, form);
                hasBitOffset = 1;
                break;
            case DW_AT_bit_size:
                bitSize = read_DW_FORM_small_constant(cursor, form);
                hasBitSize = 1;
                break;
            case DW_AT_inline:
                inlineCode = read_DW_FORM_small_constant(cursor, form);
                hasInline = 1;
                break;
            case DW_AT_encoding:
                encoding = read_DW_FORM_small_constant(cursor, form);
                hasEncoding = 1;
                break;
            case DW_AT_accessibility:
                accessibility = static_cast<unsigned char>(read_DW_FORM_small_constant(cursor, form));
                hasAccessibility = 1;
                break;
            case DW_AT_virtuality:
                virtuality = static_cast<unsigned char>(read_DW_FORM_small_constant(cursor, form));
                hasVirtuality = 1;
                break;
            case DW_AT_low_pc:
                lowPc = read_DW_FORM_addr(cursor, is64).value();
                hasLowPc = 1;
                break;
            case DW_AT_high_pc:
                highPc = read_DW_FORM_addr(cursor, is64).value();
                hasHighPc = 1;
                break;
            case DW_AT_const_value:
                // Numbers and short blocks are accepted. A constant given as a string throws and
                // is skipped below, with hasConstValue left at 0.
                constValue = read_DW_FORM_unsigned_constant(cursor, form);
                hasConstValue = 1;
                break;
            case DW_AT_lower_bound:
                lowerBound = read_DW_FORM_unsigned_constant(cursor, form);
                hasLowerBound = 1;
                break;
            case DW_AT_upper_bound:
                upperBound = read_DW_FORM_unsigned_constant(cursor, form);
                hasUpperBound = 1;
                break;
            case DW_AT_artificial:
                artificial = read_DW_FORM_flag(cursor, form);
                break;
            case DW_AT_declaration:
                declaration = read_DW_FORM_flag(cursor, form);
                break;
            case DW_AT_external:
                external = read_DW_FORM_flag(cursor, form);
                break;
            default:
                unknown = skipThisData(form, cursor) != 0;
                break;
            }
        } catch (const DWARF_BadForm&) {
            // Starts again at the first byte of the value, then passes over it by the size of its
            // form. This is also how an indirect form on a numeric attribute is handled: the
            // number is not used, but the rest of the entry can still be read.
            cursor.pos = valueStart;
            unknown = skipThisData(form, cursor) != 0;
            if (!unknown) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "Unrecognized form %d on attribute %s of tag %s at offset %llu in cu %s in module %s;  "
                         "Attribute is ignored",
                         form, attributeName(static_cast<DWARF_AT>(attribute)), tagName(static_cast<DWARF_TAG>(tag)),
                         offset(), reader_.unitNameText(), reader_.moduleNameText());
            }
        }
        // The size of an unknown form cannot be told, so neither the next attribute nor the next
        // entry can be found. The entry is marked broken and the walk over its siblings ends.
        if (unknown) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Unrecognized form %d on attribute %s of tag %s at offset %llu in cu %s in module %s;  "
                     "Attribute is ignored",
                     form, attributeName(static_cast<DWARF_AT>(attribute)), tagName(static_cast<DWARF_TAG>(tag)),
                     offset(), reader_.unitNameText(), reader_.moduleNameText());
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - the entry at offset %llu in cu %s in module %s cannot be read past form %d; "
                     "its sibling list ends",
                     offset(), reader_.unitNameText(), reader_.moduleNameText(), form);
            broken_ = true;
            break;
        }
        // Tested after each attribute, since the readers return 0 or an empty string on overrun
        // and do not fail by themselves.
        if (cursor.overrun) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - the entry at offset %llu runs past the end of cu %s in module %s", offset(),
                     reader_.unitNameText(), reader_.moduleNameText());
            broken_ = true;
            break;
        }
    }
    // Counted from the entry's code to the last byte read, children not included. A broken entry
    // keeps the values gathered before the damage, although the result is 0.
    length = static_cast<unsigned int>(cursor.pos - start_);
    if (broken_) return 0;
    return 1;
}

// Reads the entry at p. Where the unit has no bytes at p, the entry is set up as broken without a
// call of gather, so values of an earlier read do not stay behind.
int DWARF_Entry::gatherAt(const DebugInfo* p) {
    DWARF_Cursor cursor = reader_.cursorAt(p);
    if (cursor.atEnd()) {
        reset();
        start_ = p;
        nextSibling_ = nullptr;
        broken_ = true;
        return 0;
    }
    return gather(cursor);
}

// Moves past a value by its form alone. The result is 1 only for a form of unknown size; running
// past the end answers 0 and shows in cursor.overrun.
int DWARF_Entry::skipThisData(DWARF_FORM form, DWARF_Cursor& cursor) const {
    unsigned long long f = form;
    // An indirect form keeps its real form in the data, in front of the value: 0b 2a is the form
    // data1 followed by the byte 2a. Each turn uses up data, so a row of indirect codes ends at
    // the latest with the unit.
    while (f == DW_FORM_indirect) {
        f = cursor.uleb128();
        if (cursor.overrun) return 0;
    }
    switch (f) {
    case DW_FORM_addr:
    case DW_FORM_ref_addr:
        cursor.skip(is64_ ? 8 : 4);
        return 0;
    case DW_FORM_block2:
        // The length is read first, as the argument, and then that many bytes are skipped: 02 00
        // aa bb takes four bytes on a little-endian target.
        cursor.skip(cursor.u16());
        return 0;
    case DW_FORM_block4:
        cursor.skip(cursor.u32());
        return 0;
    case DW_FORM_block1:
        cursor.skip(cursor.u8());
        return 0;
    case DW_FORM_block:
        cursor.skip(cursor.uleb128());
        return 0;
    case DW_FORM_data2:
    case DW_FORM_ref2:
        cursor.skip(2);
        return 0;
    case DW_FORM_strp:
        // The offset's size is that of the unit's DWARF format and is independent of the address
        // size.
        cursor.skip(cursor.offsetSize);
        return 0;
    case DW_FORM_data4:
    case DW_FORM_ref4:
        cursor.skip(4);
        return 0;
    case DW_FORM_data8:
    case DW_FORM_ref8:
        cursor.skip(8);
        return 0;
    case DW_FORM_string:
        cursor.string();
        return 0;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
        cursor.skip(1);
        return 0;
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
        // Signed and unsigned LEB128 numbers end by the same rule, so one reader passes over both.
        cursor.uleb128();
        return 0;
    default:
        return 1;
    }
}

namespace {

// Where a DW_AT_sibling of e leads: null when it is absent, outside the unit
// or not after the entry (traced then).
const DebugInfo* siblingTarget(const DWARF_Entry& e) {
    // Without the attribute the answer is null as well, but untraced, as the attribute is
    // optional.
    if (!e.hasSibling) return nullptr;
    const DWARF_OMR& reader = e.reader();
    const DebugInfo* after = e.start() + e.length;
    // The unit's end itself closes the list.
    const bool atEnd = reader.unitStart() != nullptr &&
                       e.sibling == static_cast<unsigned long long>(reader.unitEnd() - reader.unitStart());
    const DebugInfo* target = atEnd ? reader.unitEnd() : reader.entryAt(e.sibling);
    // A target before the end of the entry's own values would send a walk backwards and could make
    // it run for ever; with this test the siblings lie further on each time.
    if (target == nullptr || target < after) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Bad debug info - DW_AT_sibling 0x%llx of the entry at offset 0x%llx in cu %s in module %s is "
                 "outside the unit or not after the entry; its children are walked",
                 e.sibling, e.offset(), reader.unitNameText(), reader.moduleNameText());
        return nullptr;
    }
    return target;
}

}  // namespace

// The place where the next entry in the same list starts, which may turn out to be the null entry
// that closes it. Without children it follows directly; otherwise DW_AT_sibling gives it, or the
// children are walked. A found place is kept for the next call, a null one is worked out again.
const DebugInfo* DWARF_Entry::nextSibling() const {
    if (tag == 0 || start_ == nullptr || broken_) return nullptr;
    if (nextSibling_ != nullptr) return nextSibling_;
    const DebugInfo* result;
    if (!hasChildren) {
        result = start_ + length;
    } else {
        result = siblingTarget(*this);
        if (result == nullptr) result = nextSibling(0);
    }
    nextSibling_ = result;
    return result;
}

// Example: behind the parent come A, its child X, null, B, null. open starts at 1, A raises it to
// 2, the first null lowers it to 1, and the second one to 0; the byte after it is the parent's
// next sibling.
const DebugInfo* DWARF_Entry::nextSibling(int depth) const {
    if (tag == 0 || start_ == nullptr || broken_) return nullptr;
    if (!hasChildren) return start_ + length;
    // The children are walked without recursion: open counts the lists
    // entered and not yet closed by their null entry.
    DWARF_Cursor cursor = reader_.cursorAt(start_ + length);
    DWARF_Entry child(reader_);
    int open = 1;
    bool traced = false;
    for (;;) {
        const int childDepth = depth + open;
        // Deep nesting is reported once per walk and does not stop it.
        if (childDepth > kTracedDepth && !traced) {
            traced = true;
            traceError(__PRETTY_FUNCTION__, __LINE__, "DWARF child node depth = %d at offset 0x%lx in object %s in module %s",
                       childDepth, static_cast<unsigned long>(cursor.pos - reader_.unitStart()), reader_.unitNameText(),
                       reader_.moduleNameText());
        }
        if (cursor.atEnd()) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - the children of the entry at offset 0x%llx in cu %s in module %s run to the "
                     "end of the unit",
                     offset(), reader_.unitNameText(), reader_.moduleNameText());
            return nullptr;
        }
        // 0 is either a null entry, which closes the innermost open list, or a broken entry,
        // behind which no position can be trusted to start an entry.
        if (child.gather(cursor) == 0) {
            if (child.broken()) return nullptr;
            if (--open == 0) return cursor.pos;
            continue;
        }
        if (!child.hasChildren) continue;
        // A usable sibling reference jumps over the child's whole subtree, so open does not
        // change. Without one, the child's list is entered.
        const DebugInfo* target = siblingTarget(child);
        if (target != nullptr) {
            cursor = reader_.cursorAt(target);
            continue;
        }
        ++open;
    }
}

// Goes down depth first and merges on the way back. As mergeFrom keeps what is there, the entry's
// own values come first, then those of its abstract origin with all the origin refers to, then
// those of its declaration. The result counts the references merged directly into this entry.
int DWARF_Entry::mergeChain(MergeWalk& walk, unsigned int depth) {
    int followed = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // Read anew in each pass, because the first merge can give this entry the declaration
        // reference of its origin. Example: C has origin O, and O has declaration D. D reaches C
        // through O; the second pass then finds D among the merged and leaves it.
        const bool has = pass == 0 ? hasAbstractOrigin != 0 : hasDeclarationRef != 0;
        if (!has) continue;
        const unsigned long long target = pass == 0 ? abstractOrigin : declarationRef;
        const DebugInfo* p = reader_.entryAt(target);
        const char* what = pass == 0 ? "DW_AT_abstract_origin" : "DW_AT_specification";
        if (p == nullptr) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - %s 0x%llx of the entry at offset 0x%llx in cu %s in module %s is outside the "
                     "unit; not followed",
                     what, target, offset(), reader_.unitNameText(), reader_.moduleNameText());
            continue;
        }
        // An entry on the chain that leads here is a cycle; one merged
        // through another reference (an origin's own declaration, which the
        // concrete entry names again) has nothing more to give.
        bool onPath = false;
        // Only the entries up to depth belong to the present chain; those beyond are left from a
        // branch already finished.
        for (unsigned int i = 0; i <= depth; ++i) onPath = onPath || walk.path[i] == p;
        bool merged = false;
        for (unsigned int i = 0; i < walk.count; ++i) merged = merged || walk.merged[i] == p;
        if (merged && !onPath) continue;
        // The two limits also keep the writes to merged and path below kMaxMergeChain.
        if (onPath || walk.count >= kMaxMergeChain || depth + 1 >= kMaxMergeChain) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - %s 0x%llx of the entry at offset 0x%llx in cu %s in module %s comes back to "
                     "an entry already merged; not followed",
                     what, target, offset(), reader_.unitNameText(), reader_.moduleNameText());
            continue;
        }
        // Noted before it is read, so an entry that cannot be gathered is not tried again through
        // another reference.
        walk.merged[walk.count++] = p;
        DWARF_Entry other(reader_);
        if (other.gatherAt(p) == 0) continue;
        walk.path[depth + 1] = p;
        other.mergeChain(walk, depth + 1);
        mergeFrom(other);
        ++followed;
    }
    return followed;
}

DWARF_Entry& DWARF_Entry::merge() {
    // An entry that was not read, or a null entry, is returned unchanged.
    if (tag == 0 || start_ == nullptr) return *this;
    MergeWalk walk;
    // The entry itself opens the path, so a reference straight back to it is recognised as a
    // cycle.
    walk.path[0] = start_;
    walk.merged[0] = start_;
    walk.count = 1;
    mergeChain(walk, 0);
    return *this;
}

// A type's number is the offset of its entry in the unit. For a type at offset 0x2d, its
// entryType() and the typeIndex() of a variable with DW_AT_type 0x2d give the same handle. Both
// methods return the same member, so the next call of either overwrites the result; copy it to
// keep it.
_TYPE_INDEX& DWARF_Entry::entryType() {
    typeResult_ = _TYPE_INDEX(&reader_.typeTable(), static_cast<unsigned int>(offset()));
    return typeResult_;
}

_TYPE_INDEX& DWARF_Entry::typeIndex() {
    // Without DW_AT_type the number is 0 but the table is still set, so a test for a null table
    // does not detect a missing type.
    typeResult_ = _TYPE_INDEX(&reader_.typeTable(), hasType ? static_cast<unsigned int>(type) : 0u);
    return typeResult_;
}

// Form readers.

Unsigned_Bits read_DW_FORM_addr(DWARF_Cursor& cursor, int is64) {
    return is64 ? Unsigned_Bits(cursor.u64()) : Unsigned_Bits(static_cast<unsigned long long>(cursor.u32()));
}

// Reads the length in front of a block and leaves the cursor on its first byte. For another form
// it throws before reading, with the cursor unmoved.
unsigned long long read_DW_FORM_block_size(DWARF_Cursor& cursor, DWARF_FORM form) {
    switch (form) {
    case DW_FORM_block2:
        return cursor.u16();
    case DW_FORM_block4:
        return cursor.u32();
    case DW_FORM_block:
        return cursor.uleb128();
    case DW_FORM_block1:
        return cursor.u8();
    default:
        throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    }
}

namespace {

// Bytes of a fixed-size constant form (data1 to data8); 0 for another form.
unsigned int dataBytes(DWARF_FORM form) {
    switch (form) {
    case DW_FORM_data1: return 1;
    case DW_FORM_data2: return 2;
    case DW_FORM_data4: return 4;
    case DW_FORM_data8: return 8;
    default: return 0;
    }
}

// Bytes of a fixed-size reference form (ref1 to ref8); 0 for another form.
unsigned int referenceBytes(DWARF_FORM form) {
    switch (form) {
    case DW_FORM_ref1: return 1;
    case DW_FORM_ref2: return 2;
    case DW_FORM_ref4: return 4;
    case DW_FORM_ref8: return 8;
    default: return 0;
    }
}

// A data or LEB128 constant as an unsigned number in v; false for another
// form, the cursor unmoved.
bool readConstant(DWARF_Cursor& cursor, DWARF_FORM form, unsigned long long& v) {
    if (const unsigned int bytes = dataBytes(form)) {
        v = cursor.unsignedOf(bytes);
        return true;
    }
    if (form == DW_FORM_sdata) {
        // A negative number keeps its bits: -1 becomes 0xFFFFFFFFFFFFFFFF, and
        // read_DW_FORM_small_constant cuts that to 0xFFFFFFFF.
        v = static_cast<unsigned long long>(cursor.sleb128());
        return true;
    }
    if (form == DW_FORM_udata) {
        v = cursor.uleb128();
        return true;
    }
    return false;
}

}  // namespace

unsigned int read_DW_FORM_small_constant(DWARF_Cursor& cursor, DWARF_FORM form) {
    unsigned long long v = 0;
    if (!readConstant(cursor, form, v)) throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    // Only the low 32 bits are kept, without a trace for a larger value.
    return static_cast<unsigned int>(v);
}

unsigned char read_DW_FORM_flag(DWARF_Cursor& cursor, DWARF_FORM form) {
    if (form != DW_FORM_flag) throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    // The byte is passed on as it stands, so a set flag is any nonzero value and not necessarily
    // 1.
    return static_cast<unsigned char>(cursor.u8());
}

const char* read_DW_FORM_string(DWARF_FORM form, DWARF_Cursor& cursor, const RDR_Executable_Module_Reader& reader) {
    // Only an offset into .debug_str needs the Linux reader, so the cast is made for that form
    // alone.
    return read_DW_FORM_string(form, cursor, form == DW_FORM_strp ? dynamic_cast<const LINUX_EMR*>(&reader) : nullptr);
}

const char* read_DW_FORM_string(DWARF_FORM form, DWARF_Cursor& cursor, const LINUX_EMR* linux) {
    if (form == DW_FORM_string) return cursor.string();
    if (form == DW_FORM_strp) {
        const unsigned long long offset = cursor.unsignedOf(cursor.offsetSize);
        // Tested before the offset is used, since a cut-off read gives no real offset.
        if (cursor.overrun) return "";
        // __readDebugString takes 32 bits; a larger offset would be cut and name another string,
        // 0x100000010 for instance the one at 0x10. Here and without a reader a fixed text is
        // returned in place of a name, and the value has been consumed, so the entry can be read
        // on.
        if (offset > 0xFFFFFFFFull) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - requested string past the end of the .debug_str section");
            return LINUX_EMR::kBadDebugInfo;
        }
        if (linux == nullptr) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - no .debug_str section");
            return LINUX_EMR::kBadDebugInfo;
        }
        // The module mutex is held for the call of __readDebugString.
        CUL_Section_Hold lock(linux->getModuleMutex());
        return linux->__readDebugString(static_cast<unsigned int>(offset));
    }
    traceError(__PRETTY_FUNCTION__, __LINE__, "ERROR!  String expected at input location 0x%0x.  Received form 0x%0x",
               static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(cursor.pos)), form);
    throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
}

// Takes references as well as constants, which lets readAndDiscard use it for both. Values are not
// sign-extended.
unsigned long long read_DW_FORM_unsigned(DWARF_Cursor& cursor, DWARF_FORM form) {
    unsigned long long v = 0;
    if (readConstant(cursor, form, v)) return v;
    if (const unsigned int bytes = referenceBytes(form)) return cursor.unsignedOf(bytes);
    throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
}

namespace {

// A constant in a block of 1, 2, 4 or 8 bytes: its width in bytes, the value
// in v; throws with the cursor restored for another length.
unsigned int blockConstant(DWARF_Cursor& cursor, DWARF_FORM form, unsigned long long& v) {
    // Saved because the length has to be read before it can be judged; a caller that catches the
    // exception finds the cursor at the length again.
    const DebugInfo* before = cursor.pos;
    const bool overrunBefore = cursor.overrun;
    const unsigned long long size = read_DW_FORM_block_size(cursor, form);
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        cursor.pos = before;
        cursor.overrun = overrunBefore;
        throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    }
    v = cursor.unsignedOf(static_cast<unsigned int>(size));
    return static_cast<unsigned int>(size);
}

// Example: 0xFE in 1 byte has the sign bit 0x80 set, so all bits from 8 up are filled and the
// result is -2. Eight bytes return early, as a shift by 64 is undefined. The width has to be at
// least 1, which holds for the widths passed here: 1, 2, 4 and 8.
long long signExtend(unsigned long long v, unsigned int bytes) {
    if (bytes >= 8) return target_bytes::toSigned64(v);
    const unsigned long long sign = 1ull << (bytes * 8 - 1);
    if ((v & sign) != 0) v |= ~0ull << (bytes * 8);
    return target_bytes::toSigned64(v);
}

}  // namespace

// Fixed-size data and blocks are widened with zeros: a data1 byte 0xFF is 255 here and -1 in
// read_DW_FORM_signed_constant. Which of the two is right depends on the type of the value, which
// the form does not tell.
unsigned long long read_DW_FORM_unsigned_constant(DWARF_Cursor& cursor, DWARF_FORM form) {
    unsigned long long v = 0;
    if (readConstant(cursor, form, v)) return v;
    if (!isBlock(form)) throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    blockConstant(cursor, form, v);
    return v;
}

long long read_DW_FORM_signed_constant(DWARF_Cursor& cursor, DWARF_FORM form) {
    // Fixed-size forms carry no sign of their own, so the top bit of their width is taken as the
    // sign. sdata arrives signed already.
    if (const unsigned int bytes = dataBytes(form)) return signExtend(cursor.unsignedOf(bytes), bytes);
    if (form == DW_FORM_sdata) return cursor.sleb128();
    if (form == DW_FORM_udata) return target_bytes::toSigned64(cursor.uleb128());
    if (!isBlock(form)) throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    unsigned long long v = 0;
    const unsigned int bytes = blockConstant(cursor, form, v);
    return signExtend(v, bytes);
}

// Takes the fixed-size references and returns them without sign extension, so a ref4 of 0x80000000
// stays a positive offset.
unsigned long long read_DW_FORM_signed_reference(DWARF_Cursor& cursor, DWARF_FORM form) {
    const unsigned int bytes = referenceBytes(form);
    if (bytes == 0) throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    return cursor.unsignedOf(bytes);
}

unsigned long long read_DW_FORM_unsigned_reference(DWARF_Cursor& cursor, DWARF_FORM form) {
    if (form != DW_FORM_ref_udata) throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, form);
    return cursor.uleb128();
}

// Like DWARF_Entry::skipThisData, but free of an entry: the caller gives the address size, and an
// unknown form throws instead of returning 1.
void readAndDiscard(DWARF_FORM form, DWARF_Cursor& cursor, int is64) {
    unsigned long long f = form;
    while (f == DW_FORM_indirect) {
        f = cursor.uleb128();
        if (cursor.overrun) return;
    }
    const DWARF_FORM actual = static_cast<DWARF_FORM>(f);
    switch (f) {
    case DW_FORM_addr:
    case DW_FORM_ref_addr:
        cursor.skip(is64 ? 8 : 4);
        return;
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    case DW_FORM_block1:
        // Uses the form found behind any indirect codes; the one passed in could still be
        // DW_FORM_indirect, which the size reader rejects.
        cursor.skip(read_DW_FORM_block_size(cursor, actual));
        return;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
        read_DW_FORM_unsigned(cursor, actual);
        return;
    case DW_FORM_string:
        cursor.string();
        return;
    case DW_FORM_flag:
        cursor.skip(1);
        return;
    case DW_FORM_strp:
        cursor.skip(cursor.offsetSize);
        return;
    case DW_FORM_ref_udata:
        cursor.uleb128();
        return;
    default:
        throw DWARF_BadForm(__PRETTY_FUNCTION__, __LINE__, static_cast<unsigned int>(f));
    }
}

// Text that runs past the end arrives as an empty string, so the caller has to look at
// cursor.overrun to tell it from a string that is empty in the data.
void scan_string(DWARF_Cursor& cursor, ByteString& text) {
    const char* s = cursor.string();
    text = ByteString(s, static_cast<unsigned int>(std::strlen(s)));
}

void scan_string(DWARF_Cursor& cursor, EncodedString& text) {
    text = EncodedString(cursor.string(), EncodedString::kNative);
}

// Name tables.

namespace {

struct CodeName {
    unsigned int code;
    const char* name;
};

// Searched from the start by findName, so neither the order nor the gaps matter; a code that is
// not listed is shown by its number.
const CodeName kAttributes[] = {
    {0x01, "DW_AT_sibling"}, {0x02, "DW_AT_location"}, {0x03, "DW_AT_name"}, {0x05, "DW_AT_fund_type"},
    {0x06, "DW_AT_mod_fund_type"}, {0x07, "DW_AT_user_def_type"}, {0x08, "DW_AT_mod_u_d_type"},
    {0x09, "DW_AT_ordering"}, {0x0a, "DW_AT_subscr_data"}, {0x0b, "DW_AT_byte_size"},
    {0x0c, "DW_AT_bit_offset"}, {0x0d, "DW_AT_bit_size"}, {0x0f, "DW_AT_element_list"},
    {0x10, "DW_AT_stmt_list"}, {0x11, "DW_AT_low_pc"}, {0x12, "DW_AT_high_pc"}, {0x13, "DW_AT_language"},
    {0x14, "DW_AT_member"}, {0x15, "DW_AT_discr"}, {0x16, "DW_AT_discr_value"}, {0x17, "DW_AT_visibility"},
    {0x18, "DW_AT_import"}, {0x19, "DW_AT_string_length"}, {0x1a, "DW_AT_common_reference"},
    {0x1b, "DW_AT_comp_dir"}, {0x1c, "DW_AT_const_value"}, {0x1d, "DW_AT_containing_type"},
    {0x1e, "DW_AT_default_value"}, {0x1f, "DW_AT_friends"}, {0x20, "DW_AT_inline"},
    {0x21, "DW_AT_is_optional"}, {0x22, "DW_AT_lower_bound"}, {0x23, "DW_AT_program"},
    {0x24, "DW_AT_private"}, {0x25, "DW_AT_producer"}, {0x26, "DW_AT_protected"}, {0x27, "DW_AT_prototyped"},
    {0x28, "DW_AT_public"}, {0x29, "DW_AT_pure_virtual"}, {0x2a, "DW_AT_return_addr"},
    {0x2c, "DW_AT_start_scope"}, {0x2e, "DW_AT_stride_size"}, {0x2f, "DW_AT_upper_bound"},
    {0x30, "DW_AT_virtual"}, {0x31, "DW_AT_abstract_origin"}, {0x32, "DW_AT_accessibility"},
    {0x33, "DW_AT_address_class"}, {0x34, "DW_AT_artificial"}, {0x35, "DW_AT_base_types"},
    {0x36, "DW_AT_calling_convention"}, {0x37, "DW_AT_count"}, {0x38, "DW_AT_data_member_location"},
    {0x39, "DW_AT_decl_column"}, {0x3a, "DW_AT_decl_file"}, {0x3b, "DW_AT_decl_line"},
    {0x3c, "DW_AT_declaration"}, {0x3d, "DW_AT_descr_list"}, {0x3e, "DW_AT_encoding"},
    {0x3f, "DW_AT_external"}, {0x40, "DW_AT_frame_base"}, {0x41, "DW_AT_friend"},
    {0x42, "DW_AT_identifier_case"}, {0x43, "DW_AT_macro_info"}, {0x44, "DW_AT_namelist_item"},
    {0x45, "DW_AT_priority"}, {0x46, "DW_AT_segment"}, {0x47, "DW_AT_specification"},
    {0x48, "DW_AT_static_link"}, {0x49, "DW_AT_type"}, {0x4a, "DW_AT_use_location"},
    {0x4b, "DW_AT_variable_parameter"}, {0x4c, "DW_AT_virtuality"}, {0x4d, "DW_AT_vtable_elem_location"},
    {0x4e, "DW_AT_allocated"}, {0x4f, "DW_AT_associated"}, {0x50, "DW_AT_data_location"},
    {0x51, "DW_AT_stride"}, {0x52, "DW_AT_entry_pc"}, {0x53, "DW_AT_use_UTF8"}, {0x54, "DW_AT_extension"},
    {0x55, "DW_AT_ranges"}, {0x56, "DW_AT_trampoline"}, {0x57, "DW_AT_call_column"},
    {0x58, "DW_AT_call_file"}, {0x59, "DW_AT_call_line"}, {0x5a, "DW_AT_description"},
    {0x2001, "DW_AT_MIPS_fde"}, {0x2002, "DW_AT_MIPS_loop_begin"}, {0x2003, "DW_AT_MIPS_tail_loop_begin"},
    {0x2004, "DW_AT_MIPS_epilog_begin"}, {0x2005, "DW_AT_MIPS_loop_unroll_factor"},
    {0x2006, "DW_AT_MIPS_software_pipeline_depth"}, {0x2007, "DW_AT_MIPS_linkage_name"},
    {0x2008, "DW_AT_MIPS_stride"}, {0x2009, "DW_AT_MIPS_abstract_name"}, {0x200a, "DW_AT_MIPS_clone_origin"},
    {0x200b, "DW_AT_MIPS_has_inlines"}, {0x200c, "DW_AT_MIPS_stride_byte"}, {0x200d, "DW_AT_MIPS_stride_elem"},
    {0x200e, "DW_AT_MIPS_ptr_dopetype"}, {0x200f, "DW_AT_MIPS_allocatable_dopetype"},
    {0x2010, "DW_AT_MIPS_assumed_shape_dopetype"}, {0x2011, "DW_AT_MIPS_assumed_size"},
};

const CodeName kTags[] = {
    {0x00, "DW_TAG_padding"}, {0x01, "DW_TAG_array_type"}, {0x02, "DW_TAG_class_type"},
    {0x03, "DW_TAG_entry_point"}, {0x04, "DW_TAG_enumeration_type"}, {0x05, "DW_TAG_formal_parameter"},
    {0x06, "DW_TAG_global_subroutine"}, {0x07, "DW_TAG_global_variable"}, {0x08, "DW_TAG_imported_declaration"},
    {0x0a, "DW_TAG_label"}, {0x0b, "DW_TAG_lexical_block"}, {0x0c, "DW_TAG_local_variable"},
    {0x0d, "DW_TAG_member"}, {0x0f, "DW_TAG_pointer_type"}, {0x10, "DW_TAG_reference_type"},
    {0x11, "DW_TAG_compile_unit"}, {0x12, "DW_TAG_string_type"}, {0x13, "DW_TAG_structure_type"},
    {0x14, "DW_TAG_subroutine"}, {0x15, "DW_TAG_subroutine_type"}, {0x16, "DW_TAG_typedef"},
    {0x17, "DW_TAG_union_type"}, {0x18, "DW_TAG_unspecified_parameters"}, {0x19, "DW_TAG_variant"},
    {0x1a, "DW_TAG_common_block"}, {0x1b, "DW_TAG_common_inclusion"}, {0x1c, "DW_TAG_inheritance"},
    {0x1d, "DW_TAG_inlined_subroutine"}, {0x1e, "DW_TAG_module"}, {0x1f, "DW_TAG_ptr_to_member_type"},
    {0x20, "DW_TAG_set_type"}, {0x21, "DW_TAG_subrange_type"}, {0x22, "DW_TAG_with_stmt"},
    {0x23, "DW_TAG_access_declaration"}, {0x24, "DW_TAG_base_type"}, {0x25, "DW_TAG_catch_block"},
    {0x26, "DW_TAG_const_type"}, {0x27, "DW_TAG_constant"}, {0x28, "DW_TAG_enumerator"},
    {0x29, "DW_TAG_file_type"}, {0x2a, "DW_TAG_friend"}, {0x2b, "DW_TAG_namelist"},
    {0x2c, "DW_TAG_namelist_item"}, {0x2d, "DW_TAG_packed_type"}, {0x2e, "DW_TAG_subprogram"},
    {0x2f, "DW_TAG_template_type_param"}, {0x30, "DW_TAG_template_value_param"}, {0x31, "DW_TAG_thrown_type"},
    {0x32, "DW_TAG_try_block"}, {0x33, "DW_TAG_variant_part"}, {0x34, "DW_TAG_variable"},
    {0x35, "DW_TAG_volatile_type"}, {0x36, "DW_TAG_dwarf_procedure"}, {0x37, "DW_TAG_restrict_type"},
    {0x38, "DW_TAG_interface_type"}, {0x39, "DW_TAG_namespace"}, {0x3a, "DW_TAG_imported_module"},
    {0x3b, "DW_TAG_unspecified_type"}, {0x3c, "DW_TAG_partial_unit"}, {0x3d, "DW_TAG_imported_unit"},
    {0x3e, "DW_TAG_mutable_type"},
};

const CodeName kLanguages[] = {
    {0x01, "DW_LANG_C89"}, {0x02, "DW_LANG_C"}, {0x03, "DW_LANG_Ada83"}, {0x04, "DW_LANG_C_plus_plus"},
    {0x05, "DW_LANG_Cobol74"}, {0x06, "DW_LANG_Cobol85"}, {0x07, "DW_LANG_Fortran77"},
    {0x08, "DW_LANG_Fortran90"}, {0x09, "DW_LANG_Pascal83"}, {0x0a, "DW_LANG_Modula2"},
    {0x0b, "DW_LANG_Java"}, {0x0c, "DW_LANG_C99"}, {0x0d, "DW_LANG_Ada95"}, {0x0e, "DW_LANG_Fortran95"},
    {0x0f, "DW_LANG_PLI"},
};

// Each thread formats its unknown codes into a buffer of its own.
thread_local char unknownName[40];

// A known code gives a string literal that lasts. An unknown one gives the thread's buffer, whose
// text holds only until the next unknown code on the same thread, whichever of the three tables is
// searched. The format must take exactly one unsigned number; the longest in use needs 29 bytes
// with its closing zero, within the buffer's 40.
template <size_t N>
const char* findName(const CodeName (&table)[N], unsigned int code, const char* unknownFormat) {
    for (const CodeName& entry : table)
        if (entry.code == code) return entry.name;
    std::snprintf(unknownName, sizeof unknownName, unknownFormat, code);
    return unknownName;
}

}  // namespace

const char* attributeName(DWARF_AT code) { return findName(kAttributes, code, "Unknown attribute 0x%x"); }
const char* tagName(DWARF_TAG code) { return findName(kTags, code, "Unknown tag 0x%x"); }
const char* langName(unsigned int code) { return findName(kLanguages, code, "Unknown language 0x%x"); }
