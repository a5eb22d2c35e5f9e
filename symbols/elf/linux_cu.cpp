/*
 * Answers questions about one compile unit of a Linux module: its name, line information, address
 * ranges, link symbols and global variables. Most answers come from a DWARF reader made at first
 * need from the unit's offset and size, and the results are kept in members that the const methods
 * fill in. Address ranges come from that reader, or from .debug_aranges when it yields none. Link
 * symbols are then found by matching the module's placed exports against those ranges, so asking
 * for them builds the ranges first.
 */
#include "symbols/elf/linux_cu.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/debugger_settings.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/elf/linux_emr.h"

namespace {

// Whether the suppressed-aranges line was traced in this process.
int arangesSuppressionTraced = 0;

// Gives the trace calls a string for %s even when the name has no text.
const char* textOf(const CUL_File_Name& name) {
    const char* p = name.text();
    return p != nullptr ? p : "";
}

// [address, address + length) inside the section (with a load address).
bool sectionHolds(const RDR_Section& section, unsigned long long address, unsigned long long length) {
    // Comparing differences avoids an overflow in address + length. With a section at 0x1000 of
    // size 0x200, address 0x1180 leaves 0x80 bytes, so a length of 0x80 fits and 0x81 does not.
    const unsigned long long start = section.virtualAddress.value();
    const unsigned long long size = section.size.value();
    return start != 0 && start <= address && address - start <= size && length <= size - (address - start);
}

}  // namespace

LINUX_CU::LINUX_CU(LINUX_EMR& reader, unsigned int unitOffset, unsigned int unitSize, RDR_Module_Reference module)
    : ELF_Compiled_Unit(reader, CUL_File_Name(), 0, module.isNull() ? &reader.module() : module.get(), 0, 0, 0,
                        nullptr),
      unitOffset_(unitOffset),
      unitSize_(unitSize),
      linuxReader_(reader),
      makingReader_(false) {
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "creating compile unit");
    const CUL_File_Name& unitName = name();
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "created compile unit %s", textOf(unitName));
}

LINUX_CU::~LINUX_CU() { unitSubsections_.removeAll(); }

DWARF_OMR* LINUX_CU::dwarfReader() const { return static_cast<DWARF_OMR*>(__object_module_reader()); }

RDR_Object_Module_Reader* LINUX_CU::__object_module_reader() const {
    if (objectModuleReader_ == nullptr && !makingReader_ && (unitFlags_ & kReaderTried) == 0) {
        // Both flags are set before create() receives this unit. A call back into this method
        // during creation gets null instead of starting a second reader, and a failed creation is
        // not tried again while the flag stands.
        unitFlags_ |= kReaderTried;
        makingReader_ = true;
        objectModuleReader_ = DWARF_OMR::create(*this, unitOffset_, unitSize_);
        makingReader_ = false;
    }
    return objectModuleReader_;
}

const CUL_File_Name& LINUX_CU::__name() const {
    // Non-empty text marks the name as settled. A unit whose name comes out empty asks the reader
    // again at the next call.
    if (unitName_.text().length() != 0) return unitName_;
    const DWARF_OMR* reader = static_cast<const DWARF_OMR*>(__object_module_reader());
    if (reader != nullptr) {
        unitName_ = reader->unitFileName().root();
        unitName_.validate();
    }
    return unitName_;
}

int LINUX_CU::__has_debug_information() const {
    // The module-wide answer comes first, so a module without debug information does not cause a
    // DWARF reader to be made for the unit.
    if (linuxReader_.__has_debug_information() == 0) return 0;
    const DWARF_OMR* reader = static_cast<const DWARF_OMR*>(__object_module_reader());
    if (reader == nullptr) return 0;
    CUL_Section_Hold lock(reader->getModuleMutex());
    return reader->__hasLineNumberInfo() ? 1 : 0;
}

const List<const RDR_Link_Symbol*>& LINUX_CU::__link_symbols() const {
    if ((unitFlags_ & kLinkSymbolsBuilt) != 0) return linkSymbols_;
    // The placed exports that some range of the unit holds, once each, from
    // the last export to the first.
    const std::vector<LINUX_EMR::Placed_Link>& placed = linuxReader_.__placedLinkSymbols();
    const List<const RDR_Subsection*>& ranges = __subsections();
    std::vector<const LINUX_EMR::Placed_Link*> held;
    for (unsigned int k = 0; k < ranges.count(); ++k) {
        const RDR_Subsection* s = ranges[k];
        if (s == nullptr || s->section == nullptr || s->size.value() == 0) continue;
        const unsigned int id = s->section->id;
        const unsigned long long low = s->offset.value();
        // The binary search relies on the placed links being sorted by section id and then by
        // offset. It finds the first one in this section at or after the range's start.
        auto at = std::lower_bound(placed.begin(), placed.end(), std::make_pair(id, low),
                                   [](const LINUX_EMR::Placed_Link& p, const std::pair<unsigned int, unsigned long long>& k) {
                                       return p.sectionId != k.first ? p.sectionId < k.first : p.offset < k.second;
                                   });
        // The search guarantees offset >= low within this section, so the difference cannot wrap.
        // A range at 0x100 of size 0x40 takes offsets 0x100 to 0x13f.
        for (; at != placed.end() && at->sectionId == id && at->offset - low < s->size.value(); ++at)
            held.push_back(&*at);
    }
    // Overlapping ranges can collect the same link twice. The sort brings equal pointers together,
    // provided no two links share an order, and unique() removes only adjacent repeats.
    std::sort(held.begin(), held.end(),
              [](const LINUX_EMR::Placed_Link* a, const LINUX_EMR::Placed_Link* b) { return a->order > b->order; });
    held.erase(std::unique(held.begin(), held.end()), held.end());
    for (const LINUX_EMR::Placed_Link* p : held) linkSymbols_.append(p->link);
    unitFlags_ |= kLinkSymbolsBuilt;
    return linkSymbols_;
}

void LINUX_CU::__link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const {
    IRDR_Compiled_Unit::__link_symbols(result, mask);
}

const List<const RDR_Link_Symbol*>& LINUX_CU::__global_variables() const {
    if (globalVariablesBuilt_ != 0) return globalVariables_;
    const DWARF_OMR* reader = static_cast<const DWARF_OMR*>(__object_module_reader());
    if (reader != nullptr) {
        CUL_Section_Hold lock(reader->getModuleMutex());
        const List<const RDR_Link_Symbol*>& variables = reader->__variable_entries();
        // The reader may return this unit's own list, and appending that to itself would double
        // the entries.
        if (&variables != &globalVariables_) globalVariables_.appendItems(variables);
    }
    // Set even without a reader, so an empty list is then the lasting answer.
    globalVariablesBuilt_ = 1;
    return globalVariables_;
}

const List<const RDR_Subsection*>& LINUX_CU::__subsections() const {
    if ((unitFlags_ & kSubsectionsBuilt) != 0) return unitSubsections_;
    // Set first: the DWARF reader asks the unit for its subsections again.
    unitFlags_ |= kSubsectionsBuilt;
    DWARF_OMR* reader = static_cast<DWARF_OMR*>(__object_module_reader());
    if (reader != nullptr) {
        CUL_Section_Hold lock(reader->getModuleMutex());
        reader->__make_subsections(unitSubsections_, linuxReader_.__sections());
    }
    // The address-range table is consulted only when the reader produced no subsections. The
    // reader's lock has been released by this point.
    if (unitSubsections_.count() == 0) const_cast<LINUX_CU*>(this)->buildSubsectionsFromAranges();
    return unitSubsections_;
}

int LINUX_CU::buildSubsectionsFromAranges() {
    if (DebuggerSettings::instance()->number(DebuggerSettings::kDEBUG_ARANGE) == 0) {
        if (arangesSuppressionTraced == 0) {
            arangesSuppressionTraced = 1;
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Use of .debug_aranges section suppressed by environment variable");
        }
        return 0;
    }
    File_Debug_Section* aranges = linuxReader_.getDebugSection(".debug_aranges");
    if (aranges == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, ".debug_aranges section not present in module");
        return 0;
    }
    const unsigned char* bytes = aranges->get_section_buffer();
    // A section that cannot be read whole gives null and size 0. The loop then does not run, and
    // the unit is reported as not found.
    const unsigned long long size = bytes != nullptr ? aranges->section_size().value() : 0;
    const unsigned char* set = nullptr;
    unsigned long long setSize = 0;
    for (unsigned long long p = 0; size - p >= 4;) {
        const unsigned long long length = target_bytes::readU32(bytes + p);
        // This check keeps p at or below size after each step, so size - p in the loop condition
        // cannot wrap. A set with length 44 at 0 puts the next one at 48.
        if (length > size - p - 4) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - the address-range set at 0x%llx runs past the end of the .debug_aranges "
                     "section",
                     p);
            break;
        }
        // Unit length (4), version (2), unit offset (4), address and
        // segment sizes (1 each).
        if (length >= 8 && target_bytes::readU32(bytes + p + 6) == unitOffset_) {
            set = bytes + p;
            // The length word does not count itself, so its 4 bytes are added.
            setSize = 4 + length;
            break;
        }
        p += 4 + length;
    }
    const char* name = textOf(__name());
    int made = 0;
    if (set == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, ".debug_aranges section for CU %s not found in module", name);
    } else {
        // The match required a length of at least 8, so the set has at least 12 bytes and byte 10
        // lies inside it.
        const unsigned int addressSize = set[10];
        if (addressSize == 4 || addressSize == 8) {
            if (!subsectionsFromSet(set, setSize, addressSize)) {
                // One range that cannot be placed discards those already made, so the unit does
                // not end up with a partial list from this table.
                unitSubsections_.removeAll();
            } else if (unitSubsections_.count() != 0) {
                unitFlags_ |= kSubsectionsBuilt;
                traceRDR(__PRETTY_FUNCTION__, __LINE__, ".debug_aranges section for CU %s used to generate subsections",
                         name);
                made = 1;
            } else {
                traceRDR(__PRETTY_FUNCTION__, __LINE__, ".debug_aranges section for CU %s contains no ranges", name);
            }
        }
    }
    // A null result counted no use, so there is a use to give back only when bytes were obtained.
    if (bytes != nullptr) aranges->free_section_buffer();
    return made;
}

bool LINUX_CU::subsectionsFromSet(const unsigned char* set, unsigned long long setSize, unsigned int addressSize) {
    // The 12 header bytes are padded to a multiple of the 8-byte tuple, which puts the first
    // 32-bit tuple at 16.
    unsigned long long first = 16;
    if (addressSize == 4) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Subsections being determined from data in .debug_aranges (32 bit)");
    } else {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Subsections being determined from data in .debug_aranges (64 bit)");
        // From the end of the set back to its terminating tuple; the first
        // tuple lies a whole number of tuples before it, at or after 11.
        if (setSize < 11 + 16) return true;
        // Walking back skips whole tuples with both words nonzero, stopping at one that has a zero
        // word or when t falls below 27.
        unsigned long long t = setSize - 16;
        while (t >= 11 + 16 && target_bytes::readU64(set + t) != 0 && target_bytes::readU64(set + t + 8) != 0) t -= 16;
        // For a 48-byte set ending in its terminator, t is 32 and first is 32 - 16 * 1 = 16. For a
        // 44-byte set without header padding, t is 28 and first is 12.
        first = t - 16 * ((t - 11) / 16);
    }
    const unsigned int tuple = 2 * addressSize;
    const List<const RDR_Section*>& sections = linuxReader_.__sections();
    const RDR_Section* previous = nullptr;
    // The second test stops before a tuple cut off by the end of the set, and the first keeps its
    // subtraction from wrapping.
    for (unsigned long long at = first; at <= setSize && setSize - at >= tuple; at += tuple) {
        const unsigned long long address = target_bytes::readUnsigned(set + at, addressSize);
        const unsigned long long length = target_bytes::readUnsigned(set + at + addressSize, addressSize);
        if (address == 0 || length == 0) break;
        // The length is nonzero here, so a sum that is not larger has wrapped past 64 bits.
        if (address + length <= address) return false;
        const RDR_Section* section = nullptr;
        // The section that held the last range is tried first, which spares the search when
        // neighbouring ranges share a section.
        if (previous != nullptr && sectionHolds(*previous, address, length)) {
            section = previous;
        } else {
            // The search runs from the last section to the first, so of several sections that hold
            // the range the latest in the list is taken.
            for (unsigned int i = sections.count(); i > 0 && section == nullptr; --i) {
                const RDR_Section* s = sections[i - 1];
                if (s != nullptr && sectionHolds(*s, address, length)) section = s;
            }
        }
        if (section == nullptr) return false;
        previous = section;
        unsigned int position = 0;
        // The subsection is named after its section's place in the list, counted from 1: the
        // section at index 4 gives "5". The 12 characters hold the ten digits of the largest
        // 32-bit number and the zero byte.
        for (unsigned int i = 0; i < sections.count(); ++i)
            if (sections[i] == section) position = i + 1;
        char text[12];
        std::snprintf(text, sizeof text, "%u", position);
        RDR_Subsection* subsection = new (static_cast<const RDR_Compiled_Unit&>(*this)) RDR_Subsection;
        subsection->name.setString(static_cast<const RDR_Compiled_Unit&>(*this), text);
        subsection->section = section;
        // Offsets are kept relative to the section, the form __link_symbols() compares with the
        // placed links: 0x401180 in a section at 0x401000 becomes 0x180.
        subsection->offset = address - section->virtualAddress.value();
        subsection->size = length;
        unitSubsections_.append(subsection);
    }
    return true;
}
