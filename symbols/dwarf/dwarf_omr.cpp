/*
 * Reads the header and the root entry of one compile unit while the object is being made, then
 * answers the generic reader's questions from what it found. The constructor runs readHeader,
 * which takes the .debug_info buffer, builds the abbreviation table and hands its cursor to
 * readRootEntry. A failed check there returns early and keeps the constructor's defaults, so an
 * object can exist for a unit that was not read; its firstEntry_ is then null. The entry pointers
 * lead into the section buffer, which is held until the destructor. Public entries, functions and
 * variables are gathered on first request, each behind its own flag.
 */
#include "symbols/dwarf/dwarf_omr.h"

#include <cstdio>

#include "foundation/critical_section.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_pubnames.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/irdr_compiled_unit.h"
#include "symbols/irdr_module.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

// The static_cast is unchecked, so the unit must belong to a module that an ELF reader reads. The
// const_cast is there because section look-ups and noteUnread are called through a non-const
// reader.
ELF_Executable_Module_Reader& elfReaderOf(const IRDR_Compiled_Unit& unit) {
    return const_cast<ELF_Executable_Module_Reader&>(
        static_cast<const ELF_Executable_Module_Reader&>(unit.executable_module_reader()));
}

// A code with no case gives RDR_NoLanguage, the value language_ also has when the root entry
// carries no DW_AT_language, so callers cannot tell the two apart.
RDR_Language languageOf(unsigned int code) {
    switch (code) {
    case 0x01:  // C89
    case 0x02:  // C (K&R)
    case 0x0c:  // C99
    case 0x1d:  // C11
        return RDR_C;
    case 0x04:
        return RDR_CPlusPlus;
    default:
        return RDR_NoLanguage;
    }
}

}  // namespace

DWARF_OMR* DWARF_OMR::create(const IRDR_Compiled_Unit& unit, unsigned int offset, unsigned int length) {
    try {
        // The cast selects the operator new overload that takes an RDR_Compiled_Unit.
        return new (static_cast<const RDR_Compiled_Unit&>(unit)) DWARF_OMR(unit, offset, length);
    } catch (const DWARF_BadForm& bad) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Bad debug info - the root entry of the unit at offset 0x%x of .debug_info in module %s has an "
                   "attribute of form 0x%x, whose size is unknown; the unit is dropped",
                   offset, unit.implementationModule().nameText(), bad.form());
        return nullptr;
    }
}

// Members are initialised in the order the class declares them, not the order of this list.
// abbreviations_ comes before moduleReader_ and so calls elfReaderOf itself, while linuxReader_
// comes after it and may use it. Keep that order when moving fields. The starting values describe
// a unit not yet read: version 0xffff, 32-bit addresses, no language, and the 11-byte header of
// the 32-bit form.
DWARF_OMR::DWARF_OMR(const IRDR_Compiled_Unit& unit, unsigned int offset, unsigned int length)
    : IRDR_Object_Module_Reader(unit),
      infoSection_(nullptr),
      unitLength_(0),
      firstEntry_(nullptr),
      unitOffset_(offset),
      unitStart_(nullptr),
      unitEnd_(nullptr),
      lineSection_(nullptr),
      stmtList_(0),
      lineInfo_(nullptr),
      abbreviations_(elfReaderOf(unit)),
      unit_(unit),
      moduleReader_(&elfReaderOf(unit)),
      linuxReader_(dynamic_cast<const LINUX_EMR*>(moduleReader_)),
      lowPc_(0),
      highPc_(0),
      symbolTree_(nullptr),
      typeTable_(*this),
      version_(0xffff),
      hasLineInfo_(0),
      addressBits_(32),
      language_(RDR_NoLanguage),
      publicEntriesBuilt_(0),
      functionEntriesBuilt_(0),
      variableEntriesBuilt_(0),
      headerSize_(11),
      infoBuffer_(nullptr) {
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Creating OMR");
    try {
        readHeader(offset, length);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the buffer has to
        // be given back here before the exception goes on to create().
        if (infoBuffer_ != nullptr) infoSection_->free_section_buffer();
        throw;
    }
}

// The section buffer goes last, after the tree and the line information have been released,
// because unitStart_, firstEntry_ and the cursors made from them point into it.
DWARF_OMR::~DWARF_OMR() {
    __release_symbol_tree();
    __release_line_info();
    if (infoBuffer_ != nullptr) infoSection_->free_section_buffer();
}

// Problems found here are traced and end in a plain return. How far the reading got shows in the
// fields: unitStart_ is null if the section or the unit's place in it was bad, and version_ stays
// 0xffff if the header was cut short.
void DWARF_OMR::readHeader(unsigned int offset, unsigned int length) {
    infoSection_ = moduleReader_->getDebugSection(".debug_info");
    lineSection_ = moduleReader_->getDebugSection(".debug_line");
    if (infoSection_ == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - no .debug_info section in module %s",
                 moduleNameText());
        return;
    }
    unsigned int size = 0;
    const DebugInfo* bytes = infoSection_->get_section_buffer(size);
    if (bytes == nullptr) {
        // The buffer is given back at once and infoBuffer_ stays null, so neither the destructor
        // nor the constructor's handler gives it back a second time.
        infoSection_->free_section_buffer();
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - Cannot read .debug_info section of module %s",
                 moduleNameText());
        return;
    }
    infoBuffer_ = bytes;
    // Written as a subtraction because offset + length can wrap in 32 bits. With size 0x100,
    // offset 0x50 and length 0xFFFFFFF0 the sum would be 0x40 and seem to fit, whereas size -
    // offset is 0xB0 and the unit is refused. The first test keeps the subtraction itself from
    // wrapping.
    if (offset > size || length > size - offset) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Bad debug info - unit at 0x%x of length 0x%x runs past the end of the .debug_info section of %s",
                 offset, length, moduleNameText());
        moduleReader_->noteUnread("Module %s, unit at 0x%x of .debug_info: the unit is cut by the end of the section",
                                  moduleNameText(), offset);
        return;
    }
    unitStart_ = bytes + offset;
    unitEnd_ = unitStart_ + length;
    typeTable_.set_max_type_index(length);
    // About one type for every 64 bytes of entries: look-ups stay short in a large unit.
    if (length / 64 > DWARF_OMRtypeTable::kBuckets) typeTable_.expectedNumTypes(length / 64);

    DWARF_Cursor cursor(unitStart_, unitEnd_);
    unsigned long long unitLength = cursor.u32();
    // A first word of 0xFFFFFFFF marks the 64-bit form, where the real length follows in 8 bytes.
    // The header is then 4 + 8 + 2 + 8 + 1 = 23 bytes instead of 4 + 2 + 4 + 1 = 11.
    const bool dwarf64 = unitLength == 0xFFFFFFFFull;
    if (dwarf64) {
        unitLength = cursor.u64();
        // cursorAt later tells the two forms apart by this value alone, so it must stay 23 exactly
        // when offsets are 8 bytes wide.
        headerSize_ = 23;
        cursor.offsetSize = 8;
    }
    const unsigned int version = cursor.u16();
    const unsigned long long abbrevOffset = dwarf64 ? cursor.u64() : cursor.u32();
    const unsigned int addressSize = cursor.u8();
    // The header reads above are not checked one by one; this single test covers them before the
    // length, version and address size are stored.
    if (cursor.overrun) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Bad debug info - the header of the unit at 0x%x is cut short by its end in module %s", offset,
                 moduleNameText());
        moduleReader_->noteUnread("Module %s, unit at 0x%x of .debug_info: the unit header is cut short",
                                  moduleNameText(), offset);
        return;
    }
    // Kept only as the header states it. The unit's bounds come from the length parameter, which
    // also counts the length field itself.
    unitLength_ = unitLength;
    version_ = version;
    addressBits_ = static_cast<unsigned char>(addressSize * 8);
    // version_ is already stored, so __debug_version_name still reports the real version of a unit
    // that is not read further.
    if (version_ != 2) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot read DWARF version %d.", version_);
        moduleReader_->noteUnread("Module %s, unit at 0x%x of .debug_info: DWARF version %d is not read",
                                  moduleNameText(), offset, static_cast<int>(version_));
        return;
    }
    // Must come before readRootEntry, which looks up the root's abbreviation code in this table.
    abbreviations_.buildTable(abbrevOffset);
    readRootEntry(cursor);
}

// Walks two cursors in step: declaration yields attribute and form pairs from .debug_abbrev, and
// cursor yields the matching values from the unit. Each value must be consumed in full, even an
// unwanted one, or every later attribute would be read from the wrong place.
void DWARF_OMR::readRootEntry(DWARF_Cursor& cursor) {
    unsigned int code = 0;
    // A code of 0 is a null entry, so leading zeros are skipped. If the unit ends first, code is
    // still 0 and the test below reports it.
    while (!cursor.atEnd()) {
        code = static_cast<unsigned int>(cursor.uleb128());
        if (cursor.overrun || code != 0) break;
    }
    if (cursor.overrun || code == 0) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "BAD DWARF DEBUG INFORMATION! All entries for the CU are null");
        return;
    }
    DWARF_Cursor declaration;
    {
        // The mutex is held for the look-up only; the cursor that comes back is a local copy.
        CUL_Section_Hold lock(getModuleMutex());
        declaration = abbreviations_.declaration(code);
    }
    if (declaration.end == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "BAD DWARF DEBUG INFORMATION! Cannot find abbreviation code %d for first entry", code);
        return;
    }
    // Skips the abbreviation code that opens the declaration; the tag and the children flag follow
    // it.
    declaration.uleb128();
    const unsigned long long tag = declaration.uleb128();
    const unsigned int children = declaration.u8();
    // A root without children is turned away as well, before its attributes are read, so the name,
    // language and address range keep their defaults.
    if (declaration.overrun || tag != DW_TAG_compile_unit || children == 0) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "BAD DWARF DEBUG INFORMATION! No DW_TAG_compile_unit tag with children");
        return;
    }
    int is64;
    {
        CUL_Section_Hold lock(getModuleMutex());
        is64 = __is_64_bit() ? 1 : 0;
    }
    const char* compDir = nullptr;
    // Set only by the 0, 0 pair that closes the declaration. A root with children is followed by
    // at least one more byte, so meeting the unit's end before that pair means the entry is cut.
    bool complete = false;
    while (!cursor.atEnd()) {
        const unsigned long long attribute = declaration.uleb128();
        const DWARF_FORM form = static_cast<DWARF_FORM>(declaration.uleb128());
        if (declaration.overrun) {
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Bad debug info - the declaration of the root entry of cu %s runs past the end of "
                       ".debug_abbrev in module %s",
                       unitNameText(), moduleNameText());
            break;
        }
        if (attribute == 0 && form == 0) {
            complete = true;
            break;
        }
        // Remembered because a reader may have moved the cursor before it threw; the handler goes
        // back here to skip the whole value.
        const DebugInfo* valueStart = cursor.pos;
        try {
            switch (attribute) {
            case DW_AT_name: {
                const char* text = read_DW_FORM_string(form, cursor, *moduleReader_);
                unitFileName_ = CUL_File_Name(EncodedString(text, EncodedString::kNative));
                unitFileName_.validate();
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_name attribute is %s", text);
                break;
            }
            case DW_AT_stmt_list:
                stmtList_ = read_DW_FORM_unsigned(cursor, form);
                // Offset 0 is a valid place in .debug_line, so stmtList_ alone cannot show whether
                // the attribute was present. The flag is set after the read, so a bad form leaves
                // it 0.
                hasLineInfo_ = 1;
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_stmt_list attribute is 0x%llx",
                         stmtList_);
                break;
            case DW_AT_low_pc:
                // The form is not passed on, since DWARF 2 gives both bounds as addresses. The
                // high one is the first address past the code, which is why highPc_ - lowPc_ is
                // the size.
                lowPc_ = read_DW_FORM_addr(cursor, is64).value();
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_low_pc attribute is 0x%llx", lowPc_);
                break;
            case DW_AT_high_pc:
                highPc_ = read_DW_FORM_addr(cursor, is64).value();
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_high_pc attribute is 0x%llx",
                         highPc_);
                break;
            case DW_AT_language: {
                const unsigned int code = read_DW_FORM_small_constant(cursor, form);
                language_ = languageOf(code);
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_language attribute is 0x%x", code);
                break;
            }
            case DW_AT_comp_dir:
                compDir = read_DW_FORM_string(form, cursor, *moduleReader_);
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_comp_dir attribute is %s", compDir);
                break;
            case DW_AT_producer: {
                const char* text = read_DW_FORM_string(form, cursor, *moduleReader_);
                producer_.setString(static_cast<const RDR_Executable_Module_Reader&>(*moduleReader_), text);
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  DW_AT_producer attribute is %s", text);
                break;
            }
            default:
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Processing CU tag.  Attribute type 0x%x is discarded",
                         static_cast<unsigned int>(attribute));
                readAndDiscard(form, cursor, is64);
                break;
            }
        } catch (const DWARF_BadForm& bad) {
            // Drops one attribute, not the unit: a name in an unsuitable form, for instance, is
            // skipped by its size and the loop goes on. If the skip throws too, this handler does
            // not catch it; the exception passes through the constructor to create(), which
            // returns null.
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Bad form on attribute %s of tag DW_TAG_compiled_unit, at offset 0 of cu %s in module %s;  "
                       "Tag is ignored",
                       attributeName(static_cast<DWARF_AT>(attribute)), unitNameText(), moduleNameText());
            cursor.pos = valueStart;
            // A form of unknown size throws again, out of the constructor.
            readAndDiscard(static_cast<DWARF_FORM>(bad.form()), cursor, is64);
        }
        if (cursor.overrun) break;
    }
    if (compDir != nullptr && compDir[0] != '\0')
        compDir_.setString(static_cast<const RDR_Executable_Module_Reader&>(*moduleReader_), compDir);
    if (cursor.overrun || !complete) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Bad debug info - the root entry of cu %s runs past the end of the unit in module %s",
                   unitNameText(), moduleNameText());
    } else {
        while (!cursor.atEnd() && *cursor.pos == 0) ++cursor.pos;
        // Null bytes after the root have been stepped over. If nothing else follows, firstEntry_
        // stays null, just as for a unit that was not read.
        if (!cursor.atEnd()) firstEntry_ = cursor.pos;
    }
    // 0 stands for a missing bound. __make_subsections makes the same test and then turns to the
    // line-number information.
    if (lowPc_ == 0 || highPc_ == 0) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "No address range in DW_TAG_compile_unit tag for cu = \"%s\".",
                 unitNameText());
        if (lowPc_ != highPc_ && (lowPc_ == 0 || highPc_ == 0))
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "DEBUG INFORMATION PROBLEM - DW_TAG_compile_unit tag for cu = \"%s\" specifies only one of "
                       "high/low addresses",
                       unitNameText());
    }
}

// p equal to unitEnd_ is accepted and gives an empty cursor. For a unit without bounds both ends
// are null, so the result is empty too.
DWARF_Cursor DWARF_OMR::cursorAt(const DebugInfo* p) const {
    const unsigned char offsetSize = headerSize_ == 23 ? 8 : 4;
    if (unitStart_ == nullptr || p == nullptr || p < unitStart_ || p > unitEnd_)
        return DWARF_Cursor(unitEnd_, unitEnd_, offsetSize);
    return DWARF_Cursor(p, unitEnd_, offsetSize);
}

// offset counts from the first header byte, as unit-relative references do. In a 32-bit unit of
// 0x100 bytes, 10 lies in the header and gives null, 11 gives the first byte after it, and 0x100
// gives null.
const DebugInfo* DWARF_OMR::entryAt(unsigned long long offset) const {
    if (unitStart_ == nullptr) return nullptr;
    const unsigned long long header = headerSize_;
    const unsigned long long size = static_cast<unsigned long long>(unitEnd_ - unitStart_);
    if (offset < header || offset >= size) return nullptr;
    return unitStart_ + offset;
}

// Turns a null text into "", because the result is passed to %s.
const char* DWARF_OMR::unitNameText() const {
    const char* text = unitFileName_.text();
    return text == nullptr ? "" : text;
}

const char* DWARF_OMR::moduleNameText() const { return unit_.implementationModule().nameText(); }

// Takes the module mutex and forwards to the double-underscore form, which takes no lock itself;
// subsections() works the same way.
RDR_Debug_Type_Table* DWARF_OMR::debug_type_table() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __debug_type_table();
}

// The flag is set before the base class runs, so a call that comes back here meanwhile gets
// allFunctions_ as it stands instead of recursing.
const List<const RDR_Link_Symbol*>& DWARF_OMR::allFunctions() const {
    if (functionEntriesBuilt_ == 0) {
        functionEntriesBuilt_ = 1;
        return IRDR_Object_Module_Reader::allFunctions();
    }
    return allFunctions_;
}

const List<const RDR_Link_Symbol*>& DWARF_OMR::__function_entries() const { return allFunctions(); }

RDR_Symbol* DWARF_OMR::__first_child(const RDR_Symbol&, unsigned int) const { return nullptr; }

int DWARF_OMR::__is_64bit() const { return __is_64_bit() ? 1 : 0; }

RDR_Debug_Type* DWARF_OMR::__type_entry(unsigned int index) const { return typeTable_.createMissingType(index); }

RDR_Debug_Type_Table* DWARF_OMR::__debug_type_table() const { return &typeTable_; }

int DWARF_OMR::__has_file_inclusion_relationship() const { return 0; }

RDR_Language DWARF_OMR::__language() const { return language_; }

ByteString DWARF_OMR::__debug_version_name() const {
    // version_ is a 16-bit value or the initial 0xffff, so the longest text is "DWARF65535", 10
    // characters, and n is the true length within the 16 bytes.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "DWARF%d", static_cast<int>(version_));
    return ByteString(text, static_cast<unsigned int>(n));
}

RDR_Debug_Type* DWARF_OMR::__lookup_missing_type(unsigned int index) { return typeTable_.createMissingType(index); }

const List<const RDR_Subsection*>& DWARF_OMR::subsections() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __subsections();
}

const List<const RDR_Subsection*>& DWARF_OMR::__subsections() const { return unit_.subsections(); }

const List<RDR_Source_Line*>& DWARF_OMR::source_lines() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __source_lines();
}

void DWARF_OMR::build_public_entries() const {
    if (publicEntriesBuilt_ != 0) return;
    // Set before the work, so the names are gathered once even if building them leads back here.
    publicEntriesBuilt_ = 1;
    DWARF_OMR& self = const_cast<DWARF_OMR&>(*this);
    // The unit is identified by its offset in .debug_info, which is how the sets of
    // .debug_pubnames refer to units.
    const DWARF_Pubnames names(self, unitOffset_);
    names.buildPublicSymbols(variables_, self.publicEntries_, unitStart_);
}

const List<const RDR_Link_Symbol*>& DWARF_OMR::__variable_entries() const {
    if (variableEntriesBuilt_ == 0) {
        // One pass serves both lists: it is handed variables_ together with publicEntries_, so
        // asking for the public functions first leaves nothing to build here.
        build_public_entries();
        variableEntriesBuilt_ = 1;
    }
    return variables_;
}

void DWARF_OMR::__make_subsections(List<const RDR_Subsection*>& out, const List<const RDR_Section*>& sections) {
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "creating subsections");
    if (lowPc_ == 0 || highPc_ == 0) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Sections being determined from line number information");
        __subsections_from_line_info(out);
    } else {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Sections being determined from high/low address in cu header");
        // Runs from the last section to the first, so out receives them in reverse order. If no
        // section holds the whole range, nothing is appended and the line-number information is
        // not consulted.
        for (unsigned int i = sections.count(); i > 0; --i) {
            const RDR_Section* section = sections[i - 1];
            const unsigned long long start = section->virtualAddress.value();
            const unsigned long long end = start + section->size.value();
            // The section must contain the whole range. For 0x1000 to 0x1800, a section from 0x800
            // to 0x2000 passes and gives offset 0x800 and size 0x800; one from 0x1000 to 0x1400 is
            // skipped. Reversed bounds are skipped because the size would wrap.
            if (start > lowPc_ || end < highPc_ || highPc_ < lowPc_) continue;
            RDR_Subsection* subsection = new (static_cast<const RDR_Object_Module_Reader&>(*this)) RDR_Subsection();
            char name[12];
            // The name is the section's position counted from 1, so sections[0] gives "1". Ten
            // digits and the terminator fit in the 12 bytes.
            std::snprintf(name, sizeof name, "%u", i);
            subsection->name.setString(static_cast<const RDR_Executable_Module_Reader&>(*moduleReader_), name);
            subsection->section = section;
            subsection->offset = lowPc_ - start;
            subsection->size = highPc_ - lowPc_;
            out.append(subsection);
        }
        // Functions in sections of their own (inline members, template
        // instances) lie outside the unit's range; its sequences give them.
        if (out.count() != 0) __add_line_subsections_outside_range(out);
    }
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "subsections created");
}

int DWARF_OMR::__convert_virtual_address(const RDR_Section*& section, Unsigned_Bits& offset,
                                         Unsigned_Bits address) const {
    // The module's reader does the look-up and the unit's own range is not tested, so an address
    // outside this unit is passed on as well.
    return moduleReader_->__convert_virtual_address(section, offset, address);
}
