/*
 * Supplies what a debugger needs from a Linux ELF module beyond plain ELF: compiled units, global
 * class tags, unwind rules, export symbols, debug strings and the place of the r_debug pointer.
 * The walk of ".debug_info" records a span per unit header and then turns the spans into LINUX_CU
 * objects; the class tags are collected later from the DWARF readers of those units. Most results
 * are built on first use behind a flag that is set before the work starts, so a failed attempt is
 * not repeated. Section bytes are borrowed with get_section_buffer and given back with
 * free_section_buffer, except where returned text points into them.
 */
#include "symbols/elf/linux_emr.h"

#include <algorithm>
#include <cstring>

#include "foundation/critical_section.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/dwarf_symbol_tree.h"
#include "symbols/dwarf/dwarf_unwind_rules.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/elf/linux_cu.h"
#include "symbols/irdr_module.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

// Tags of ".dynamic" entries: DT_NULL ends the array, and DT_DEBUG marks the entry whose value
// word the run-time linker fills in with the address of its r_debug record.
const unsigned int kDtNull = 0;
const unsigned int kDtDebug = 21;

// The ENTRY trace lines of a call.
class EntryTrace {
public:
    explicit EntryTrace(const char* where) : where_(where) { traceENTRY(where_, __LINE__, "Enter"); }
    // Written by the destructor so that each return path of the traced function, early ones
    // included, gets its Exit line.
    ~EntryTrace() { traceENTRY(where_, __LINE__, "Exit"); }
    // A copy would trace a second Exit for a single Enter.
    EntryTrace(const EntryTrace&) = delete;
    EntryTrace& operator=(const EntryTrace&) = delete;

private:
    // Not owned: the text must outlive the object, which __PRETTY_FUNCTION__ does because it has
    // static storage.
    const char* where_;
};

}  // namespace

// Failed look-ups return this very array, so a caller can tell it by address from a section string
// that happens to hold the same text.
const char LINUX_EMR::kBadDebugInfo[] = "BadDebugInfo";

LINUX_EMR::LINUX_EMR(const IRDR_Module& module, int memberOffset)
    : ELF_Executable_Module_Reader(module, memberOffset), unwindRules_(nullptr), unwindRulesTried_(false),
      debugStr_(nullptr), debugStrFound_(false), placedLinksMade_(false) {
    // A module without sections is still a usable reader: this is only traced, and the section
    // look-ups that follow simply find nothing.
    if (sections_.count() == 0) traceRDR(__PRETTY_FUNCTION__, __LINE__, "No sections!");
    get_r_debug_pointer();
}

// The rules go before the sections whose bytes they hold.
LINUX_EMR::~LINUX_EMR() { delete unwindRules_; }

int LINUX_EMR::__has_debug_information() const { return getDebugSection(".debug_info") != nullptr ? 1 : 0; }

void LINUX_EMR::buildGlobalClassTags() const {
    EntryTrace trace(__PRETTY_FUNCTION__);
    CUL_Section_Hold lock(getModuleMutex());
    if (globalClassTagsBuilt_) return;
    // Marked as built even though nothing was done, so that later calls return at the first test.
    if (__has_debug_information() == 0 || is_stripped() != 0) {
        globalClassTagsBuilt_ = 1;
        return;
    }
    // Set before the units are read, so a call that comes back here from the same thread meanwhile
    // does not start the work again.
    globalClassTagsBuilt_ = 1;
    traceRDR(__PRETTY_FUNCTION__, __LINE__,
             "No .debug_typenames section in module %s.  Build global tags by reading the .debug_info section",
             elfModule().nameText());
    const List<const RDR_Compiled_Unit*>& units = __compiled_units();
    // Counting down with i - 1 as the index keeps the unsigned counter from wrapping; with no
    // units the body never runs.
    for (unsigned int i = units.count(); i > 0; --i) {
        const RDR_Compiled_Unit* unit = units[i - 1];
        if (unit == nullptr || unit->object_module_reader() == nullptr || unit->has_debug_information() == 0)
            continue;
        // The unit hands out its reader by base type; a reader of another kind has no DWARF tree
        // and is passed over.
        const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
        if (omr == nullptr) continue;
        // The tags come from the unit's entries; a tree not built yet is
        // not built for them.
        List<DWARF_OMRsymtree::GlobalType*> tags;
        unsigned int count;
        // An existing tree is reused. Otherwise a temporary one is built just to collect the tags
        // and is gone before the loop below reads them, so the collected tags must not depend on
        // the tree.
        if (omr->symbolTree() != nullptr) {
            count = omr->symbolTree()->addGlobalTags(tags);
        } else {
            const DWARF_OMRsymtree tree(const_cast<DWARF_OMR&>(*omr));
            count = tree.addGlobalTags(tags);
        }
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "%d global class tags in module %s, cu %s", static_cast<int>(count),
                 elfModule().nameText(), omr->unitNameText());
        for (unsigned int j = tags.count(); j > 0; --j) {
            DWARF_OMRsymtree::GlobalType* tag = tags[j - 1];
            addGlobalTagSymbol(*unit, reinterpret_cast<const char*>(static_cast<const unsigned char*>(tag->name)));
            // The list holds plain pointers, so each tag has to be released here once its name has
            // been handed on.
            delete tag;
        }
    }
}

const Dwarf_UnwindRules* LINUX_EMR::dwarf_UnwindRules() const {
    CUL_Section_Hold lock(getModuleMutex());
    // The pointer alone could not tell "not looked for yet" from "no such section", since both are
    // null; the flag keeps them apart.
    if (!unwindRulesTried_) {
        unwindRulesTried_ = true;
        if (const File_Debug_Section* frame = getDebugSection(".debug_frame"))
            unwindRules_ = new Dwarf_UnwindRules(*frame, is64bit_);
    }
    return unwindRules_;
}

void LINUX_EMR::__create_export_symbols() {
    const char* name = elfModule().nameText();
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Start building the export symbols for module %s", name);
    // One byte per symbol binding; the binding is a 4-bit field, so 16 entries cover each value it
    // can take.
    unsigned char mask[16];
    initializeExportMask(mask);
    // In the 64-bit ELFv1 ABI ".main" names the code of a function and "main" its descriptor.
    const bool dropDot = is64bit_ != 0;
    // The choice of table rests on the sections being present, not on their bytes being readable:
    // if ".symtab" exists but cannot be loaded, symtabStart_ stays null and no exports are added.
    if (symtab_ != nullptr && strtab_ != nullptr) {
        get_symtab();
        if (symtabStart_ != nullptr)
            addExports(symtabStart_, static_cast<unsigned int>(symtabEnd_ - symtabStart_), strtabStart_, strtabSize_,
                       mask, dropDot);
    } else if (dynsym_ != nullptr && dynstr_ != nullptr) {
        unsigned int tableSize = 0;
        unsigned int stringsSize = 0;
        const unsigned char* table = dynsym_->get_section_buffer(tableSize);
        const unsigned char* strings = dynstr_->get_section_buffer(stringsSize);
        if (table != nullptr && strings != nullptr) addExports(table, tableSize, strings, stringsSize, mask, dropDot);
        // Both buffers are given back even when one of them came back null, so each get above is
        // paired. Unlike these, the ".symtab" bytes are not given back here.
        dynsym_->free_section_buffer();
        dynstr_->free_section_buffer();
    }
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "End building the export symbols for module %s", name);
}

void LINUX_EMR::create_compiled_units() {
    CUL_Section_Hold lock(getModuleMutex());
    __create_compiled_units();
}

void LINUX_EMR::initializeExportMask(unsigned char* mask) const {
    CUL_Section_Hold lock(getModuleMutex());
    __initializeExportMask(mask);
}

// The mask is indexed by binding and must have room for 16 bytes. STB_GLOBAL is 1 and STB_WEAK is
// 2, so those two entries get all four kinds, while entry 0, STB_LOCAL, and the rest stay 0 and
// export nothing.
void LINUX_EMR::__initializeExportMask(unsigned char* mask) const {
    std::memset(mask, 0, 16);
    const unsigned char all = kExportCodeFunctions | kExportDataFunctions | kExportCodeObjects | kExportDataObjects;
    mask[elf::STB_GLOBAL] = all;
    mask[elf::STB_WEAK] = all;
}

void LINUX_EMR::__create_compiled_units() {
    if (unitsCreated_ != 0) return;
    // Set before the section is looked up, so a module whose ".debug_info" is absent or unreadable
    // keeps an empty unit list and is not tried again.
    unitsCreated_ = 1;
    File_Debug_Section* info = getDebugSection(".debug_info");
    if (info == nullptr) return;
    unsigned int size = 0;
    const unsigned char* bytes = info->get_section_buffer(size);
    if (bytes == nullptr) {
        info->free_section_buffer();
        return;
    }
    const char* name = elfModule().nameText();
    unsigned long long p = 0;
    // Each round reads one length word and steps over the whole unit. A length of 0x2E at p = 0
    // gives a span of 4 + 0x2E = 0x32, so the next header is read at 0x32.
    while (p < size) {
        const unsigned long long left = size - p;
        // One to three bytes left cannot hold a length word. The break ends only the walk: spans
        // found so far are still made into units below.
        if (left < 4) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - unit header at 0x%llx cut short by the end of the .debug_info section of %s", p,
                     name);
            noteUnread("Module %s, unit at 0x%llx of .debug_info: the unit header is cut short", name, p);
            break;
        }
        unsigned long long header = 4;
        unsigned long long length = target_bytes::readU32(bytes + p);
        // The DWARF escape for the 64-bit format: the real length is in the 8 bytes after this
        // word, so the header takes 12 bytes instead of 4.
        if (length == 0xFFFFFFFFull) {
            if (left < 12) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "Bad debug info - 64-bit unit header at 0x%llx cut short by the end of the .debug_info "
                         "section of %s",
                         p, name);
                noteUnread("Module %s, unit at 0x%llx of .debug_info: the unit header is cut short", name, p);
                break;
            }
            header = 12;
            // A high word that is not 0 puts the end far past any section.
            length = target_bytes::readU64(bytes + p + 4);
        }
        const unsigned long long span = header + length;
        // length is tested by itself first because header + length can wrap: a length of
        // 0xFFFFFFFFFFFFFFFF with a 12-byte header gives a span of 11, which could pass the second
        // test.
        if (length > left || span > left) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Bad debug info - unit at 0x%llx runs past the end of the .debug_info section of %s", p, name);
            noteUnread("Module %s, unit at 0x%llx of .debug_info: the unit is cut by the end of the section", name, p);
            break;
        }
        // A unit of no length has no contents.
        if (length != 0) unitSpans_.push_back(Unit_Span{p, span});
        // span is at least 4 even for a unit of no length, so the walk moves on every round and
        // must end.
        p += span;
    }
    // Each span becomes a Linux compiled unit, kept when it has debug
    // information and a subsection of some size. The section stays held
    // meanwhile, so that the units' readers take these bytes instead of
    // reading the section again.
    struct Held {
        File_Debug_Section* section;
        // Runs on an exception from the unit loop as well, so the hold on the section is not left
        // behind.
        ~Held() { section->free_section_buffer(); }
    } held{info};
    for (const Unit_Span& span : unitSpans_) {
        // LINUX_CU takes a 32-bit offset and size; beyond these limits the casts below would cut
        // the values.
        if (span.offset > 0xFFFFFFFFull || span.size > 0xFFFFFFFFull) continue;
        // No counted reference: giving one back here, under the module's
        // mutex, takes the module cache's lock, which a thread that looks
        // the module up holds while it waits for this mutex. The reader
        // lives no longer than its module.
        LINUX_CU* unit = new (*this) LINUX_CU(*this, static_cast<unsigned int>(span.offset),
                                              static_cast<unsigned int>(span.size), RDR_Module_Reference());
        // The ranges are asked for only when the unit has debug information, and one range of
        // non-zero size is enough to keep it.
        bool keep = unit->has_debug_information() != 0;
        if (keep) {
            keep = false;
            const List<const RDR_Subsection*>& ranges = unit->subsections();
            for (unsigned int i = ranges.count(); i > 0 && !keep; --i)
                keep = ranges[i - 1] != nullptr && ranges[i - 1]->size.value() != 0;
        }
        // A unit that is dropped leaves its entry in unitSpans_, so spans and units can differ in
        // number and must not be matched by index.
        if (keep)
            elfCompiledUnits_.append(unit);
        else
            delete unit;
    }
}

const std::vector<LINUX_EMR::Placed_Link>& LINUX_EMR::__placedLinkSymbols() const {
    CUL_Section_Hold lock(getModuleMutex());
    if (placedLinksMade_) return placedLinks_;
    // The list is filled once and not changed afterwards, so references and pointers into it stay
    // good for the reader's life.
    placedLinksMade_ = true;
    const List<const RDR_Export_Symbol*>& exports = __export_symbols();
    // ELFv1: a function symbol names its descriptor, whose first doubleword
    // is the code address.
    const RDR_Section* opd = nullptr;
    File_Debug_Section* opdBytes = nullptr;
    if (is64bit_ != 0) {
        for (const RDR_Section* s : sections_)
            if (s != nullptr && std::strcmp(s->name.text(), ".opd") == 0) opd = s;
        if (opd != nullptr) opdBytes = getDebugSection(".opd");
    }
    const IRDR_Module& module = elfModule();
    placedLinks_.reserve(exports.count());
    for (unsigned int i = 0; i < exports.count(); ++i) {
        const RDR_Export_Symbol* e = exports[i];
        const RDR_Link_Symbol* link = e != nullptr ? e->linkSymbol : nullptr;
        if (link == nullptr || link->section == nullptr) continue;
        // For example, a descriptor at offset 0x18 of ".opd" whose first doubleword is 0x10000400
        // becomes, with ".text" at 0x10000000, a link symbol in ".text" at offset 0x400. If the
        // doubleword cannot be read, or names no code section, the export is left out.
        if (opd != nullptr && link->section == opd) {
            unsigned char word[8];
            const unsigned long long at = link->offset.value();
            if (opdBytes == nullptr || at > 0xFFFFFFFFull ||
                opdBytes->read(static_cast<unsigned int>(at), sizeof word, word) != sizeof word)
                continue;
            const RDR_Section* code = nullptr;
            Unsigned_Bits offset;
            if (__convert_virtual_address(code, offset, Unsigned_Bits(target_bytes::readU64(word))) != 0 ||
                code == nullptr || (code->flags & RDR_Section::kCode) == 0)
                continue;
            link = new (module) IRDR_Link_Symbol(*this, link->name, link->demangledName, link->baseName, code, offset,
                                                 link->size);
        }
        // For a descriptor, link is by now the new symbol, so the key is its code section and
        // offset. i counts skipped exports too, so the order values can have gaps.
        placedLinks_.push_back(Placed_Link{link->section->id, link->offset.value(), i, link});
    }
    // Several names can share one address. std::sort does not keep equal elements in place, so the
    // export order is the last key and makes the result repeatable.
    std::sort(placedLinks_.begin(), placedLinks_.end(), [](const Placed_Link& a, const Placed_Link& b) {
        if (a.sectionId != b.sectionId) return a.sectionId < b.sectionId;
        if (a.offset != b.offset) return a.offset < b.offset;
        return a.order < b.order;
    });
    return placedLinks_;
}

// Sorts pointers to the placed links back into export order and leaves the address-ordered list as
// it is; no tie can occur, since each link has its own order value.
void LINUX_EMR::__placed_export_links(List<const RDR_Link_Symbol*>& result) const {
    std::vector<const Placed_Link*> ordered;
    for (const Placed_Link& p : __placedLinkSymbols()) ordered.push_back(&p);
    std::sort(ordered.begin(), ordered.end(),
              [](const Placed_Link* a, const Placed_Link* b) { return a->order < b->order; });
    result.extend(static_cast<unsigned int>(ordered.size()));
    for (const Placed_Link* p : ordered) result.append(p->link);
}

const char* LINUX_EMR::__readDebugString(unsigned int offset) const {
    // The flag also remembers a failed look-up, where debugStr_ stays null.
    if (!debugStrFound_) {
        debugStr_ = getDebugSection(".debug_str");
        debugStrFound_ = true;
    }
    File_Debug_Section* strings = debugStr_;
    if (strings == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - no .debug_str section");
        return kBadDebugInfo;
    }
    // Strings are indexed within the bytes the file holds; a section cut
    // by the file's end is read once, up to there.
    if (offset >= strings->readable_size()) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Bad debug info - requested string past the end of the .debug_str section");
        return kBadDebugInfo;
    }
    unsigned int size = 0;
    // The offset is tested again against the size actually loaded. Then the string must end inside
    // the buffer: in the ten bytes "abc", NUL, "defghi", offset 0 gives "abc", but offset 4 finds
    // no NUL and is refused.
    const unsigned char* bytes = strings->get_section_buffer(size);
    if (bytes == nullptr || offset >= size) {
        strings->free_section_buffer();
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Bad debug info - Cannot read .debug_str section");
        return kBadDebugInfo;
    }
    // A section that ends with a NUL ends every string in it.
    if (bytes[size - 1] != 0 && std::memchr(bytes + offset, 0, static_cast<size_t>(size - offset)) == nullptr) {
        strings->free_section_buffer();
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Bad debug info - string at 0x%x runs past the end of the .debug_str section", offset);
        return kBadDebugInfo;
    }
    // The buffer stays taken: the text is used for the module's life.
    return reinterpret_cast<const char*>(bytes + offset);
}

LINUX_EMR::BigUInt_t LINUX_EMR::get_r_debug_pointer() const {
    const char* name = elfModule().nameText();
    // Decided before ".dynamic" is read, so a shared library gives 0 whatever entries it has.
    if (__is_shared_library() != 0) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Module %s is a shared library - there is no _r_debug pointer", name);
        return 0;
    }
    File_Debug_Section* dynamic = getDebugSection(".dynamic");
    if (dynamic == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Module %s has no .dynamic section", name);
        return 0;
    }
    unsigned int size = 0;
    const unsigned char* bytes = dynamic->get_section_buffer(size);
    // An entry is a tag and a value of this size each, 8 bytes in all for a 32-bit module and 16
    // for a 64-bit one.
    const unsigned int half = is64bit_ != 0 ? 8 : 4;
    bool found = false;
    BigUInt_t raw = 0;
    // Whole entries only: a partial last one ends the walk.
    for (unsigned long long at = 0; bytes != nullptr && size - at >= 2ull * half; at += 2ull * half) {
        const unsigned long long tag = target_bytes::readUnsigned(bytes + at, half);
        if (tag == kDtNull) break;
        if (tag == kDtDebug) {
            // The place of the value word, not its content, which the run-time linker fills in
            // only when the program runs. In a 32-bit module with DT_DEBUG as the sixth entry, at
            // is 40 and raw is 44; with ".dynamic" at 0x1001FF00 the result is 0x1001FF2C.
            raw = at + half;
            found = true;
            break;
        }
    }
    // Stays 0 when the entry is missing, and also when no section record named ".dynamic" supplies
    // an address.
    BigUInt_t result = 0;
    if (!found) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Module %s has no pointer to _r_debug", name);
    } else {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Module %s raw pointer to _r_debug is 0x%llx", name, raw);
        const List<const RDR_Section*>& sections = __sections();
        for (unsigned int i = sections.count(); i > 0; --i) {
            const RDR_Section* s = sections[i - 1];
            if (s != nullptr && std::strcmp(s->name.text() != nullptr ? s->name.text() : "", ".dynamic") == 0) {
                result = raw + s->virtualAddress.value();
                break;
            }
        }
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Module %s virtual pointer to _r_debug is 0x%llx", name, result);
    }
    dynamic->free_section_buffer();
    return result;
}
