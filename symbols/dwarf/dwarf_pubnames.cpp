/*
 * Reads the public names listed for one unit in .debug_pubnames and makes link symbols from them.
 * pubnames() finds the unit's set on its first call and keeps the names; buildPublicSymbols() then
 * looks up the debugging entry behind each name. Functions get their symbols from those entries,
 * while variable names only decide whether the unit's symbol tree is walked for its public
 * variables. The unit offset also serves as the mark that the section was read, so it is
 * overwritten once the scan is done.
 */
#include "symbols/dwarf/dwarf_pubnames.h"

#include <cstring>

#include "foundation/critical_section.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_name_builder.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/irdr_compiled_unit.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/rdr_symbol.h"

namespace {

// Stored in unitOffset_ after the read. pubnames() tests only the upper 32 bits, so any offset
// whose upper half is all ones counts as read.
const unsigned long long kRead = ~0ull;

}  // namespace

DWARF_Pubnames::DWARF_Pubnames(DWARF_OMR& reader, unsigned long long unitOffset)
    : reader_(reader), unitOffset_(unitOffset) {}

const List<DWARF_Pubname>& DWARF_Pubnames::pubnames() const {
    if ((unitOffset_ >> 32) == 0xffffffffull) return names_;
    const File_Debug_Section* section = reader_.moduleReader().getDebugSection(".debug_pubnames");
    if (section == nullptr) {
        // A missing section is also marked as read, so later calls return the empty list without
        // asking for it again.
        unitOffset_ = kRead;
        return names_;
    }
    unsigned int size = 0;
    const unsigned char* buffer = section->get_section_buffer(size);
    const unsigned char* end = buffer != nullptr ? buffer + size : nullptr;
    const unsigned char* set = buffer;
    while (set != nullptr && end - set >= 4) {
        // The initial length: 4 bytes, or 0xffffffff and 8 bytes.
        unsigned long long length = target_bytes::readU32(set);
        bool wide = false;
        unsigned int lengthSize = 4;
        if (length == 0xffffffffull) {
            if (end - set < 12) break;
            wide = true;
            lengthSize = 12;
            length = target_bytes::readU64(set + 4);
            // Refusing lengths of 2^63 and more keeps lengthSize + length from wrapping in the
            // sums below.
            if ((length >> 63) != 0) break;
        } else if (length >= 0x80000000ull) {
            break;
        }
        const unsigned long long left = static_cast<unsigned long long>(end - set);
        // Strictly less: with 100 bytes left and a length of 96, 4 + 96 reaches the end exactly
        // and no set follows.
        const bool nextInside = length < left && lengthSize + length < left;
        const unsigned int offsetSize = wide ? 8 : 4;
        // Length field, 2-byte version, then the unit's offset and size: 4 + 2 + 8 = 14 bytes, or
        // 12 + 2 + 16 = 30 in the wide form.
        const unsigned int header = lengthSize + 2 + 2 * offsetSize;
        // The set's own bytes, cut at the section's end.
        const unsigned char* setEnd = lengthSize + length <= left ? set + lengthSize + length : end;
        // A set too short for its header is passed over, and the scan goes on with the next one.
        if (static_cast<unsigned long long>(setEnd - set) >= header) {
            const unsigned int version = target_bytes::readU16(set + lengthSize);
            const unsigned long long unit = wide ? target_bytes::readU64(set + lengthSize + 2)
                                                 : target_bytes::readU32(set + lengthSize + 2);
            if (version == 2 && unit == unitOffset_) {
                const unsigned char* p = set + header;
                while (setEnd - p >= offsetSize) {
                    const unsigned long long offset = wide ? target_bytes::readU64(p) : target_bytes::readU32(p);
                    p += offsetSize;
                    // A zero offset ends the set's list; otherwise a zero-terminated name follows,
                    // which is sought no further than the section's end.
                    if (offset == 0) break;
                    const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
                    if (zero == nullptr) {
                        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Public name at offset 0x%x runs past the section",
                                 static_cast<unsigned int>(p - buffer));
                        break;
                    }
                    names_.append(DWARF_Pubname{offset, reinterpret_cast<const char*>(p)});
                    p = static_cast<const unsigned char*>(zero) + 1;
                }
                // Only the first matching set is read, even if another names the same unit.
                break;
            }
        }
        if (!nextInside) break;
        set += lengthSize + length;
    }
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "%d pubnames in CU %s", static_cast<int>(names_.count()),
             reader_.unitNameText());
    unitOffset_ = kRead;
    return names_;
}

// Appends to both lists and returns their total count, which includes anything they held before
// the call. The names are read even when unitStart is null, but then the result is 0 and nothing
// is appended.
int DWARF_Pubnames::buildPublicSymbols(List<const RDR_Link_Symbol*>& variables,
                                       List<const RDR_Link_Symbol*>& functions, const DebugInfo* unitStart) const {
    const List<DWARF_Pubname>& names = pubnames();
    if (unitStart == nullptr) return 0;
    CUL_Section_Hold lock(reader_.getModuleMutex());
    const DWARF_OMRnameBuilder& builder = DWARF_OMRnameBuilder::forLanguage(reader_.__language());
    const RDR_Compiled_Unit& unit = reader_.unit();
    const char* unitName = reader_.unitNameText();
    // Compilers write public names only when asked: without them the unit's
    // external variables still come from its symbol tree.
    bool anyVariable = names.count() == 0;
    // Counting down to 1 and indexing with i - 1 keeps the unsigned index from wrapping on an
    // empty list. Functions are therefore appended in the reverse of their order in the section.
    for (unsigned int i = names.count(); i > 0; --i) {
        const DWARF_Pubname& pub = names[i - 1];
        DWARF_Entry entry(reader_);
        const unsigned long long at = pub.offset & 0xffffffffull;
        // The offset comes from the section's data, so it is checked against the unit before the
        // entry is read; a bad one costs only its own name.
        if (!reader_.contains(unitStart + at) || entry.gatherAt(unitStart + at) == 0) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Cannot read public symbol DIE at offset %llu in CU %s", at,
                     unitName);
            continue;
        }
        entry.merge();
        if (entry.artificial) continue;
        switch (entry.tag) {
        case DW_TAG_subprogram:
        case DW_TAG_inlined_subroutine:
            break;
        case DW_TAG_variable:
        case 0x27:  // DW_TAG_constant
            // One external variable is enough to set the flag, since the walk below takes the
            // variables from the symbol tree and not from this entry. A linkage name that starts
            // with '*' does not count.
            if (entry.external && (entry.linkageName == nullptr || entry.linkageName[0] != '*')) anyVariable = true;
            continue;
        default:
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Ignoring unexpected public symbol DIE with tag %d at offset %llu in CU %s",
                     static_cast<int>(entry.tag), entry.offset(), unitName);
            continue;
        }
        // Without a low address there is nothing to place in a section, so no symbol is made.
        if (!entry.hasLowPc) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Cannot get address from DIE at offset %llu in CU %s",
                     entry.offset(), unitName);
            continue;
        }
        const ByteString publicName(pub.name, static_cast<unsigned int>(std::strlen(pub.name)));
        const ByteString demangled = builder.addFunctionParms(publicName, entry);
        // The size is the distance between the addresses: 0x1000 to 0x1040 gives 0x40. An entry
        // without a high address keeps size 0.
        const Unsigned_Bits size = entry.hasHighPc ? Unsigned_Bits(entry.highPc - entry.lowPc) : Unsigned_Bits(0);
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset;
        // A nonzero result means that the address could not be converted.
        if (reader_.__convert_virtual_address(section, offset, Unsigned_Bits(entry.lowPc)) != 0 ||
            section == nullptr) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Cannot get section and offset for DIE at offset %llu in CU %s",
                     entry.offset(), unitName);
            continue;
        }
        // Both names start as the public name, and an entry without a name of its own keeps them
        // so, even if it has a linkage name.
        ByteString mangled = publicName;
        ByteString plain = publicName;
        if (entry.name != nullptr) {
            plain = ByteString(entry.name, static_cast<unsigned int>(std::strlen(entry.name)));
            // Without a linkage name (C) the link name is the public name.
            if (entry.linkageName != nullptr)
                mangled = ByteString(entry.linkageName, static_cast<unsigned int>(std::strlen(entry.linkageName)));
        }
        IRDR_Link_Symbol* symbol = new (static_cast<const RDR_Object_Module_Reader&>(reader_))
            IRDR_Link_Symbol(unit, mangled, demangled, plain, section, offset, size);
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Added public symbol %s in section %d, offset 0x%llx",
                 symbol->demangledName.text(), static_cast<int>(section->id), offset.value());
        functions.append(symbol);
    }
    if (anyVariable) {
        const RDR_Executable_Module_Reader& module = unit.executable_module_reader();
        // Follows the sibling links only, so symbols nested below these are not visited.
        for (const RDR_Symbol* s = reader_.__first_symbol_entry(); s != nullptr; s = s->next_sibling()) {
            const SYMBOL_ENTRY* e = s->symbol_entry();
            // Either of the two low flag bits rules a symbol out, as does any node type but
            // SE_PUBLIC.
            if (s->nodeType() != SE_PUBLIC || e == nullptr || (e->flags & 3) != 0) continue;
            const RDR_Section* section = module.get_section(e->body.staticVariable.section);
            IRDR_Link_Symbol* symbol =
                new (static_cast<const RDR_Object_Module_Reader&>(reader_)) IRDR_Link_Symbol(unit, s, section);
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Added public symbol %s in section %d, offset 0x%llx",
                     e->name != nullptr ? e->name : "", static_cast<int>(e->body.staticVariable.section),
                     symbol->offset.value());
            variables.append(symbol);
        }
    }
    return static_cast<int>(variables.count() + functions.count());
}
