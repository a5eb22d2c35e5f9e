/*
 * Reads the headers of an ELF image and answers questions about its sections, addresses and
 * symbols from them. The constructor loads segments first, then sections, then finds the symbol
 * and string tables by name; the symbol bytes are read later, when a lookup first needs them.
 * Symbol lookups share one path: get_symtab supplies the bytes, the section index is checked
 * against sectionFlags_, and __convert_virtual_address turns the value into a section and offset.
 * sections_ and sectionFlags_ run in parallel, indexed by ELF section number, and the lookups
 * depend on that. Compiled units, global symbols and export symbols are built on demand and kept
 * by the reader.
 */
#include "symbols/elf/elf_executable_module_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/cul_exception.h"
#include "foundation/demangler.h"
#include "foundation/relocatable_location.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"
#include "symbols/elf/elf_compiled_unit.h"
#include "symbols/elf/file_debug_section.h"
#include "foundation/critical_section.h"
#include "symbols/irdr_module.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/module_reader.h"
#include "symbols/rdr_module.h"

namespace {

const unsigned short kCacheElementsPerBlock = 100;

// The end is exclusive, and subtracting avoids the overflow that start + size could cause near the
// top of the address range. With start 0x1000 and size 0x100, 0x10ff is inside and 0x1100 is not;
// a size of 0 contains nothing.
bool contains(unsigned long long start, unsigned long long size, unsigned long long address) {
    return address >= start && address - start < size;
}

// A buffer of the image's bytes, given back when it goes.
class ImageBytes {
public:
    ImageBytes(const IRDR_Module& module, int memberOffset, unsigned long long offset, unsigned long long length)
        : module_(module), got_(0) {
        // The offset is relative to the ELF image, so the image's own position in the file is
        // added first. It is widened through a signed type before the unsigned addition.
        const unsigned long long at = static_cast<unsigned long long>(static_cast<long long>(memberOffset)) + offset;
        // Called in the body because got_ is declared after bytes_: in the initializer list,
        // got_(0) would run later and wipe the length that createBuffer had just stored.
        bytes_ = File_Debug_Section::createBuffer(module, at, length, got_);
    }
    ~ImageBytes() { File_Debug_Section::deleteBuffer(module_, bytes_); }
    // Copying is off because two objects holding the same bytes_ would both give the buffer back.
    ImageBytes(const ImageBytes&) = delete;
    ImageBytes& operator=(const ImageBytes&) = delete;
    const unsigned char* bytes() const { return bytes_; }
    unsigned int got() const { return got_; }

private:
    const IRDR_Module& module_;
    const unsigned char* bytes_;
    unsigned int got_;
};

}  // namespace

// A null section is allowed and records that the name was looked up and not found. The entry owns
// the section and deletes it.
ELF_Executable_Module_Reader::ELF_Section::ELF_Section(const char* name_, File_Debug_Section* section_)
    : name(name_ != nullptr ? ByteString(name_, static_cast<unsigned>(std::strlen(name_))) : ByteString()),
      section(section_) {}

ELF_Executable_Module_Reader::ELF_Section::~ELF_Section() { delete section; }

ELF_Executable_Module_Reader::ELF_Executable_Module_Reader(const IRDR_Module& module, int memberOffset)
    : IRDR_Executable_Module_Reader(module),
      unitsCreated_(0),
      defaultDataSection_(nullptr),
      memberOffset_(memberOffset),
      dynsym_(nullptr),
      dynstr_(nullptr),
      strtab_(nullptr),
      symtab_(nullptr),
      sharedLibrary_(0),
      stripped_(0),
      entry_(0),
      symtabStart_(nullptr),
      symtabEnd_(nullptr),
      strtabStart_(nullptr),
      strtabSize_(0),
      firstGlobal_(nullptr),
      demangler_(nullptr),
      globalSymbols_(1, &module.listHeap(), kCacheElementsPerBlock),
      headerValid_(0),
      elfType_(0) {
    // stripped_ depends on symtab_, which readHeaders sets, so the two steps must stay in this
    // order. An image with an invalid header also ends up marked as stripped.
    readHeaders();
    stripped_ = symtab_ == nullptr ? 1 : 0;
}

ELF_Executable_Module_Reader::~ELF_Executable_Module_Reader() {
    // Units go before the section cache, because they hold pointers to the File_Debug_Section
    // objects that the cache entries delete.
    for (unsigned int i = elfCompiledUnits_.count(); i > 0; --i) delete elfCompiledUnits_[i - 1];
    elfCompiledUnits_.removeAll();
    for (unsigned int i = sectionCache_.count(); i > 0; --i) delete sectionCache_[i - 1];
    sectionCache_.removeAll();
}

void ELF_Executable_Module_Reader::readHeaders() {
    const IRDR_Module& module = elfModule();
    ImageBytes headerBytes(module, memberOffset_, 0, elf::kHeaderBytes);
    ELF_Header header;
    // A short read passes null instead of a partly filled buffer, and the reader then stops if the
    // header does not come out valid.
    header.check(headerBytes.got() >= elf::kHeaderBytes ? headerBytes.bytes() : nullptr);
    if (!header.valid()) return;
    headerValid_ = 1;
    is64bit_ = header.is64() ? 1 : 0;
    elfType_ = header.e_type();
    sharedLibrary_ = elfType_ == elf::ET_DYN ? 1 : 0;
    entry_ = header.e_entry();
    // Segments must be in place before readSections, which searches them to give each section its
    // segment and file offset.
    readSegments(header);
    // Without section headers or a name table index no section can be found by name. The four
    // table pointers then stay null, and the lookups that need them return early.
    if (header.e_shnum() == 0 || header.e_shstrndx() == 0) return;
    readSections(header);
    dynsym_ = getDebugSection(".dynsym");
    dynstr_ = getDebugSection(".dynstr");
    symtab_ = getDebugSection(".symtab");
    strtab_ = getDebugSection(".strtab");
}

void ELF_Executable_Module_Reader::readSegments(const ELF_Header& header) {
    const bool is64 = header.is64();
    const unsigned int entrySize = header.e_phentsize();
    if (header.e_phnum() == 0) return;
    // A larger entry size than the standard one is accepted, and the loop steps by the size in the
    // header. The check also keeps the division below from having a zero divisor.
    if (entrySize < (is64 ? elf::kProgramHeader64 : elf::kProgramHeader32)) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Program header entry size %u too small in %s", entrySize,
                 elfModule().nameText());
        return;
    }
    ImageBytes table(elfModule(), memberOffset_, header.e_phoff(),
                     static_cast<unsigned long long>(header.e_phnum()) * entrySize);
    // As many whole entries as the file holds.
    const unsigned int count = table.got() / entrySize;
    if (count < header.e_phnum())
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Program header table of %s cut after %u of %u entries",
                 elfModule().nameText(), count, header.e_phnum());
    for (unsigned int i = 0; i < count; ++i) {
        const ELF_Program_Header ph(table.bytes() + static_cast<unsigned long>(i) * entrySize, is64);
        // Only loadable segments are kept, since segments_ serves to map section addresses to file
        // positions.
        if (ph.p_type() != elf::PT_LOAD) continue;
        ELF_Segment* segment = new (elfModule()) ELF_Segment();
        segment->type = target_bytes::toSigned32(ph.p_type());
        segment->flags = target_bytes::toSigned32(ph.p_flags());
        segment->offset = ph.p_offset();
        segment->vaddr = ph.p_vaddr();
        segment->paddr = ph.p_paddr();
        segment->filesz = ph.p_filesz();
        segment->memsz = ph.p_memsz();
        segment->align = static_cast<unsigned int>(ph.p_align());
        segment->kind = 0;
        segments_.append(segment);
    }
}

void ELF_Executable_Module_Reader::readSections(const ELF_Header& header) {
    const IRDR_Module& module = elfModule();
    const bool is64 = header.is64();
    const unsigned int entrySize = header.e_shentsize();
    if (entrySize < (is64 ? elf::kSectionHeader64 : elf::kSectionHeader32)) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Section header entry size %u too small in %s", entrySize,
                 module.nameText());
        return;
    }
    ImageBytes table(module, memberOffset_, header.e_shoff(),
                     static_cast<unsigned long long>(header.e_shnum()) * entrySize);
    // Counts whole entries only: with 64-byte entries and 200 bytes read, count is 3 and the last
    // 8 bytes are ignored. Everything below is bounded by count, not by the number the header
    // claims.
    const unsigned int count = table.got() / entrySize;
    if (count < header.e_shnum())
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Section header table of %s cut after %u of %u entries",
                 module.nameText(), count, header.e_shnum());
    if (count == 0) return;
    const unsigned char* entries = table.bytes();
    auto entryAt = [&](unsigned int i) {
        return ELF_Section_Header(entries + static_cast<unsigned long>(i) * entrySize, is64);
    };

    // The section-name table; without it every name is empty.
    const unsigned int nameIndex = header.e_shstrndx();
    const unsigned char* names = nullptr;
    unsigned int namesSize = 0;
    // Declared outside the branch so that the name bytes stay alive for the whole section loop,
    // where names points into them.
    std::unique_ptr<ImageBytes> nameBytes;
    // Compared with count because a table cut short may not contain the name section's header,
    // even if its index is below e_shnum.
    if (nameIndex < count) {
        const ELF_Section_Header sh = entryAt(nameIndex);
        nameBytes.reset(new ImageBytes(module, memberOffset_, sh.sh_offset(), sh.sh_size()));
        names = nameBytes->bytes();
        namesSize = nameBytes->got();
    } else {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Section name table index %u not below %u in %s", nameIndex,
                 header.e_shnum(), module.nameText());
    }

    // Each entry read gets a record, including entry 0 and sections that are not loaded, so that
    // position, id and a symbol's st_shndx agree. For the same reason every path through the loop
    // must append exactly one value to sectionFlags_; a missed one would shift the flags of all
    // later sections.
    for (unsigned int i = 0; i < count; ++i) {
        const ELF_Section_Header sh = entryAt(i);
        RDR_Section* section = new (module) RDR_Section();
        section->id = i;
        section->name.setString(module, elf_table_text(names, namesSize, sh.sh_name()));
        section->wordSize = is64 ? 64 : 32;
        section->size = sh.sh_size();
        section->baseOffset = 0ull;
        section->virtualAddress = sh.sh_addr();
        section->fileOffset = sh.sh_offset();
        section->segment = nullptr;
        section->notLoaded = 0;
        section->flags = 0;
        sections_.append(section);

        const unsigned long long address = sh.sh_addr();
        // Sections with no address, no SHF_ALLOC or no size take no part in address mapping
        // through segments. They keep the file offset from their header, which is how .symtab and
        // .strtab are found later.
        if (address == 0 || (sh.sh_flags() & elf::SHF_ALLOC) == 0 || sh.sh_size() == 0) {
            section->notLoaded = 1;
            section->flags = RDR_Section::kNotLoaded;
            sectionFlags_.append(section->flags);
            continue;
        }
        ELF_Segment* segment = nullptr;
        for (unsigned int s = segments_.count(); s > 0; --s) {
            // Uses the size in memory, not in the file, so that a section such as .bss, which lies
            // past the file bytes of its segment, still finds it. The search runs backwards, so
            // the last matching segment wins.
            if (contains(segments_[s - 1]->vaddr, segments_[s - 1]->memsz, address)) {
                segment = segments_[s - 1];
                break;
            }
        }
        // The flags stay 0 here, so the symbol lookups, which ask for kCode or kData, turn down
        // symbols of this section.
        if (segment == nullptr) {
            sectionFlags_.append(section->flags);
            continue;
        }
        section->segment = segment;
        // Rebases the file offset through the segment. For a segment with vaddr 0x400000 and
        // offset 0x1000, a section at 0x400200 gets 0x400200 + 0x1000 - 0x400000 = 0x1200.
        section->fileOffset = address + static_cast<unsigned long long>(segment->offset) - segment->vaddr;
        const char* name = section->name.text();
        if (std::strcmp(name, ".data") == 0)
            segment->kind = 1;
        else if (std::strcmp(name, ".text") == 0)
            segment->kind = 2;
        // Lookups compare the whole flags value with kCode or kData, so a section that also
        // carries kLinkageTable does not count as plain code there.
        if (std::strcmp(name, ".plt") == 0) section->flags += RDR_Section::kLinkageTable;
        // The entry point is stored as a section number and an offset: entry 0x401040 in a section
        // at 0x401000 gives 0x40. If several sections contain it, the last one replaces the
        // earlier location, hence the delete.
        if (sharedLibrary_ == 0 && contains(address, sh.sh_size(), entry_)) {
            delete entryPoint_;
            entryPoint_ = new CUL_Relocatable_Location(module.__name(), i, entry_ - address);
        }
        if ((sh.sh_flags() & elf::SHF_EXECINSTR) != 0) {
            section->flags += RDR_Section::kCode;
        } else {
            section->flags += RDR_Section::kData;
            // The first section in header order that is loaded, lies in a segment and is not
            // executable becomes the default.
            if (defaultDataSection_ == nullptr) defaultDataSection_ = section;
        }
        sectionFlags_.append(section->flags);
    }
}

// Searches the cache first and the section list second, both from the end, so the last section of
// a given name wins. The result belongs to the cache and must not be deleted by the caller. The
// lock covers search and append together, so two threads cannot both add an entry for one name.
File_Debug_Section* ELF_Executable_Module_Reader::getDebugSection(const char* name) const {
    CUL_Section_Hold lock(getModuleMutex());
    for (unsigned int i = sectionCache_.count(); i > 0; --i) {
        const ELF_Section* entry = sectionCache_[i - 1];
        if (std::strcmp(reinterpret_cast<const char*>(static_cast<const unsigned char*>(entry->name)), name) == 0)
            return entry->section;
    }
    File_Debug_Section* found = nullptr;
    for (unsigned int i = sections_.count(); i > 0; --i) {
        const RDR_Section* section = sections_[i - 1];
        if (std::strcmp(section->name.text(), name) != 0) continue;
        const Unsigned_Bits at = section->fileOffset.value() +
                                 static_cast<unsigned long long>(static_cast<long long>(memberOffset_));
        found = new File_Debug_Section(elfModule(), at, section->size);
        // A section that the file does not hold in full is reported but still returned, so callers
        // have to go by the size that get_section_buffer gives them.
        const unsigned long long readable = found->readable_size();
        if (section->size.value() != 0 && readable == 0)
            noteUnread("Module %s, section %s: it lies outside the file (0x%llx bytes at 0x%llx)",
                       elfModule().nameText(), name, section->size.value(), at.value());
        else if (readable != section->size.value())
            noteUnread("Module %s, section %s: it is cut by the end of the file (0x%llx of 0x%llx bytes read)",
                       elfModule().nameText(), name, readable, section->size.value());
        break;
    }
    // A name that was not found is cached as null too, which spares later calls the scan of all
    // sections.
    sectionCache_.append(new ELF_Section(name, found));
    return found;
}

// Returns 0 on success and 1 when no section contains the address, in which case section is null
// and offset 0. The first match in header order wins. For a section at 0x401000 of size 0x200,
// address 0x401040 gives offset 0x40.
int ELF_Executable_Module_Reader::__convert_virtual_address(const RDR_Section*& section, Unsigned_Bits& offset,
                                                            Unsigned_Bits address) const {
    for (const RDR_Section* s : sections_) {
        const unsigned long long v = s->virtualAddress.value();
        // Address 0 marks a section without a place in memory; without this test, small addresses
        // would match such sections by their size alone.
        if (v == 0) continue;
        if (contains(v, s->size.value(), address.value())) {
            section = s;
            offset = address.value() - v;
            return 0;
        }
    }
    section = nullptr;
    offset = 0ull;
    return 1;
}

// The reverse of __convert_virtual_address, with the same return convention. The offset is not
// compared with the section's size.
int ELF_Executable_Module_Reader::__create_virtual_address(Unsigned_Bits& address, const RDR_Section* section,
                                                           Unsigned_Bits offset) const {
    if (section == nullptr) {
        address = 0ull;
        return 1;
    }
    address = section->virtualAddress + offset;
    return 0;
}

const char* ELF_Executable_Module_Reader::section_name(unsigned int n) {
    // The buffer is shared by all calls, so the text lasts only until the next one. Twelve bytes
    // hold the longest int, -2147483648, which has 11 characters, and the terminating zero.
    static char text[12];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return text;
}

const char* ELF_Executable_Module_Reader::__subsection_name(unsigned int n) {
    static char text[12];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return text;
}

int ELF_Executable_Module_Reader::__is_stripped() const { return stripped_ != 0; }

int ELF_Executable_Module_Reader::__is_shared_library() const { return sharedLibrary_ != 0; }

const List<const RDR_Section*>& ELF_Executable_Module_Reader::__sections() const { return sections_; }

const RDR_Section* ELF_Executable_Module_Reader::__default_data_section() const { return defaultDataSection_; }

void ELF_Executable_Module_Reader::__subsections(List<const RDR_Subsection*>& result,
                                                 const RDR_Compiled_Unit& unit) const {
    const List<const RDR_Subsection*>& own = unit.subsections();
    // The caller may pass the unit's own list; clearing it first would then destroy the items to
    // be copied.
    if (&own == &result) return;
    result.removeAll();
    result.appendItems(own);
}

void ELF_Executable_Module_Reader::__link_symbols(List<const RDR_Link_Symbol*>& result,
                                                  const RDR_Compiled_Unit& unit) const {
    const List<const RDR_Link_Symbol*>& own = unit.link_symbols();
    // As in __subsections, clearing the unit's own list would lose its contents.
    if (&own == &result) return;
    result.removeAll();
    result.appendItems(own);
}

// Locking entry point; __debug_compiled_units takes no lock itself and has to be called with the
// mutex held when threads share the reader. The result refers to the live list, not to a copy.
const List<const RDR_Compiled_Unit*>& ELF_Executable_Module_Reader::debug_compiled_units() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __debug_compiled_units();
}

const List<const RDR_Compiled_Unit*>& ELF_Executable_Module_Reader::__debug_compiled_units() const {
    static const char kName[] =
        "const List<const RDR_Compiled_Unit*>& ELF_Executable_Module_Reader::__debug_compiled_units() const";
    traceENTRY(kName, __LINE__, "Enter");
    // An empty list stands for units not created yet, so a module that yields no units goes
    // through creation again on each call.
    if (elfCompiledUnits_.count() == 0) {
        traceRDR(kName, __LINE__, "Creating compiled units for %s", elfModule().nameText());
        const_cast<ELF_Executable_Module_Reader*>(this)->create_compiled_units();
    }
    traceRDR(kName, __LINE__, "There are %d debug compiled units in %s", static_cast<int>(elfCompiledUnits_.count()),
             elfModule().nameText());
    traceENTRY(kName, __LINE__, "Exit");
    return elfCompiledUnits_;
}

Unsigned_Bits ELF_Executable_Module_Reader::entryPoint() const {
    CUL_Section_Hold lock(getModuleMutex());
    return entry_;
}

const Dwarf_UnwindRules* ELF_Executable_Module_Reader::dwarf_UnwindRules() const { return nullptr; }

const CUL_Time_Date_Stamp* ELF_Executable_Module_Reader::__time_date_stamp() const { return nullptr; }

// Symbol tables.

void ELF_Executable_Module_Reader::get_symtab() const {
    if (symtab_ == nullptr || strtab_ == nullptr) return;
    // Each table is loaded at most once with success; a failed load leaves the pointer null and is
    // tried again on the next call. A loaded buffer is not released here, because symtabStart_,
    // symtabEnd_ and strtabStart_ keep pointing into it. The symbols may load while the strings
    // fail, so the two are tracked apart.
    if (symtabStart_ == nullptr) {
        unsigned int size = 0;
        const unsigned char* bytes = symtab_->get_section_buffer(size);
        if (bytes == nullptr) {
            symtab_->free_section_buffer();
        } else {
            symtabStart_ = bytes;
            symtabEnd_ = bytes + size;
        }
    }
    if (strtabStart_ == nullptr) {
        unsigned int size = 0;
        const unsigned char* bytes = strtab_->get_section_buffer(size);
        if (bytes == nullptr) {
            strtab_->free_section_buffer();
        } else {
            strtabStart_ = bytes;
            strtabSize_ = size;
        }
    }
}

void ELF_Executable_Module_Reader::createGlobalSymbolCache() const {
    get_symtab();
    if (symtabStart_ == nullptr) return;
    const unsigned int step = symbolSize();
    // After an earlier pass the scan starts at the first global symbol found then, skipping the
    // local symbols in front of it.
    const unsigned char* p = firstGlobal_ != nullptr ? firstGlobal_ : symtabStart_;
    // Compares the bytes left with one entry, so a partial entry at the end is not read. With
    // 24-byte entries and 64 bytes, two are visited and 16 bytes are left over.
    for (; static_cast<unsigned long>(symtabEnd_ - p) >= step; p += step) {
        const Elf_Sym symbol = symtabView(p);
        if (symbol.elf_st_bind() != elf::STB_GLOBAL) continue;
        if (firstGlobal_ == nullptr) firstGlobal_ = p;
        // Absolute symbols belong to no section, so they could not be turned into a section and
        // offset. They are left out and lookups do not find them.
        if (symbol.st_shndx() != elf::SHN_ABS) globalSymbols_.add(symbol);
    }
}

const Elf_Sym* ELF_Executable_Module_Reader::__lookupCachedGlobalSymbol(const ByteString& name) const {
    // An empty cache triggers the scan, so the first lookup fills it. The reference returned by
    // find points into the cache, and callers must not delete it.
    if (globalSymbols_.count() == 0) createGlobalSymbolCache();
    return globalSymbols_.find(Elf_Sym(0, name));
}

// The result is a new object in both cases, never null, and the caller owns it. For an unknown
// name it is a symbol built on a null entry.
Elf_Sym* ELF_Executable_Module_Reader::__lookup_global_symbol(const ByteString& name) const {
    const Elf_Sym* found = __lookupCachedGlobalSymbol(name);
    if (found != nullptr) return new Elf_Sym(*found);
    return new Elf_Sym(strtabStart_, strtabSize_, nullptr, is64bit_ != 0);
}

void ELF_Executable_Module_Reader::__lookup_global_symbol(const ByteString& name, const RDR_Section*& section,
                                                          Unsigned_Bits& offset, Unsigned_Bits& size) const {
    section = nullptr;
    offset = 0ull;
    size = 0ull;
    if (symtab_ == nullptr || strtab_ == nullptr) return;
    get_symtab();
    const Elf_Sym* symbol = __lookupCachedGlobalSymbol(name);
    if (symbol == nullptr) return;
    const unsigned int index = symbol->st_shndx();
    // Reserved indices such as SHN_COMMON lie above the section count and are turned down here. An
    // undefined symbol has index 0, whose section is marked as not loaded, so it fails the flag
    // tests below.
    if (index >= sectionFlags_.count()) return;
    const unsigned int type = symbol->elf_st_type();
    if (type == elf::STT_OBJECT) {
        if (sectionFlags_[index] != RDR_Section::kData) return;
    } else if (type == elf::STT_FUNC) {
        if (sectionFlags_[index] != RDR_Section::kCode) return;
    } else {
        return;
    }
    size = symbol->st_size();
    __convert_virtual_address(section, offset, symbol->st_value());
}

// Collects the local functions that belong to one STT_FILE entry: those after it, up to the next
// STT_FILE or the end of the table. With file entries at 5 and 12, symbols 6 to 11 are examined.
// The functions are heap copies that the caller must delete, and the return value is the number
// appended.
unsigned int ELF_Executable_Module_Reader::lookup_local_symbols(unsigned int fileSymbol,
                                                                List<const Elf_Sym*>& functions, Unsigned_Bits& bss,
                                                                Unsigned_Bits& data, Unsigned_Bits& rodata) const {
    CUL_Section_Hold lock(getModuleMutex());
    bss = 0ull;
    data = 0ull;
    rodata = 0ull;
    if (fileSymbol == 0 || symtab_ == nullptr || strtab_ == nullptr) return 0;
    get_symtab();
    if (symtabStart_ == nullptr) return 0;
    const unsigned int step = symbolSize();
    const unsigned long entries = static_cast<unsigned long>(symtabEnd_ - symtabStart_) / step;
    // Keeps the start pointer at or before symtabEnd_. Beyond it, the byte difference in the loop
    // condition would turn into a huge unsigned number and the loop would run outside the table.
    if (fileSymbol >= entries) return 0;
    unsigned int count = 0;
    for (const unsigned char* p = symtabStart_ + (static_cast<unsigned long>(fileSymbol) + 1) * step;
         static_cast<unsigned long>(symtabEnd_ - p) >= step; p += step) {
        const Elf_Sym symbol = symtabView(p);
        const unsigned int type = symbol.elf_st_type();
        if (type == elf::STT_FILE) break;
        if (symbol.elf_st_bind() != elf::STB_LOCAL || symbol.st_value() == 0 || symbol.st_shndx() == elf::SHN_ABS)
            continue;
        // Symbols without type and size are compared with three exact marker names, and their
        // values are handed back as bss, data and rodata. A later marker of the same name replaces
        // an earlier one, and one that is absent leaves 0.
        if (type == elf::STT_NOTYPE && symbol.st_size() == 0) {
            const char* name = symbol.name();
            if (std::strcmp(name, "Bbss.bss") == 0)
                bss = symbol.st_value();
            else if (std::strcmp(name, "Ddata.data") == 0)
                data = symbol.st_value();
            else if (std::strcmp(name, "Drodata.rodata") == 0)
                rodata = symbol.st_value();
        } else if (type == elf::STT_FUNC && symbol.st_size() != 0) {
            functions.append(new Elf_Sym(symbol));
            ++count;
        }
    }
    return count;
}

void ELF_Executable_Module_Reader::__lookup_symbol(const ByteString& name, const RDR_Compiled_Unit& unit,
                                                   unsigned int type, unsigned int bind, const RDR_Section*& section,
                                                   Unsigned_Bits& offset, Unsigned_Bits& size,
                                                   Unsigned_Bits base) const {
    section = nullptr;
    size = 0ull;
    if (symtab_ == nullptr || strtab_ == nullptr) return;
    get_symtab();
    const Elf_Sym* symbol = nullptr;
    if (bind == elf::STB_LOCAL) {
        const ELF_Compiled_Unit* elfUnit = dynamic_cast<const ELF_Compiled_Unit*>(&unit);
        if (elfUnit == nullptr) return;
        // __localSymbols takes this same unit mutex again while it is held here, so the mutex must
        // allow one thread to enter it twice. The hold ends with the branch.
        CUL_Section_Hold lock(elfUnit->getModuleMutex());
        symbol = elfUnit->__localSymbols().lookup(Elf_Sym(0, name));
    } else {
        symbol = __lookupCachedGlobalSymbol(name);
    }
    if (symbol == nullptr) return;
    // Both tables are searched by name only, so type and binding are checked afterwards. The
    // global cache holds STB_GLOBAL symbols alone, so a request for any other non-local binding
    // finds nothing.
    if (symbol->elf_st_type() != type || symbol->elf_st_bind() != bind) return;
    const unsigned int index = symbol->st_shndx();
    if (index >= sectionFlags_.count()) return;
    if (type == elf::STT_OBJECT) {
        if (sectionFlags_[index] != RDR_Section::kData) return;
    } else if (type == elf::STT_FUNC) {
        if (sectionFlags_[index] != RDR_Section::kCode) return;
    } else {
        return;
    }
    size = symbol->st_size();
    // The base is added before the section search: value 0x1040 with base 0x400000 looks for
    // 0x401040. If no section contains the sum, section is null although size is already set.
    __convert_virtual_address(section, offset, Unsigned_Bits(symbol->st_value() + base.value()));
}

// Adds the unit's local data objects to its link symbols, walking the same range after the
// STT_FILE entry as lookup_local_symbols. Units of another class, and units with symbol index 0,
// are left unchanged. A second call for the same unit would append the symbols again.
void ELF_Executable_Module_Reader::__add_symbols(const RDR_Compiled_Unit& unit) const {
    if (symtab_ == nullptr || strtab_ == nullptr) return;
    get_symtab();
    if (symtabStart_ == nullptr) return;
    ELF_Compiled_Unit* elfUnit = const_cast<ELF_Compiled_Unit*>(dynamic_cast<const ELF_Compiled_Unit*>(&unit));
    if (elfUnit == nullptr) return;
    unsigned int fileSymbol = 0;
    {
        CUL_Section_Hold lock(elfUnit->getModuleMutex());
        fileSymbol = elfUnit->symbolIndex();
    }
    if (fileSymbol == 0) return;
    const unsigned int step = symbolSize();
    const unsigned long entries = static_cast<unsigned long>(symtabEnd_ - symtabStart_) / step;
    if (fileSymbol >= entries) return;
    for (const unsigned char* p = symtabStart_ + (static_cast<unsigned long>(fileSymbol) + 1) * step;
         static_cast<unsigned long>(symtabEnd_ - p) >= step; p += step) {
        const Elf_Sym symbol = symtabView(p);
        if (symbol.elf_st_type() == elf::STT_FILE) break;
        if (symbol.elf_st_type() != elf::STT_OBJECT || symbol.elf_st_bind() != elf::STB_LOCAL) continue;
        const unsigned int index = symbol.st_shndx();
        if (index >= sectionFlags_.count() || sectionFlags_[index] != RDR_Section::kData) continue;
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset;
        {
            // The reader's lock is dropped at the end of this block, before the unit's lock is
            // taken, so this loop does not hold one while waiting for the other.
            CUL_Section_Hold lock(getModuleMutex());
            __convert_virtual_address(section, offset, symbol.st_value());
        }
        if (section == nullptr) continue;
        CUL_Section_Hold lock(elfUnit->getModuleMutex());
        elfUnit->__add_link_symbol(reinterpret_cast<const unsigned char*>(symbol.name()), section,
                                   static_cast<unsigned int>(offset.value()),
                                   static_cast<unsigned int>(symbol.st_size()));
    }
}

void ELF_Executable_Module_Reader::readObjectSymtab(const CUL_File_Name& file, List<ByteString*>& names) const {
    // The module as the reader's entry hands it out: the reference taken
    // under the list lock.
    RDR_Module_Reference module;
    {
        IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
        CUL_Section_Hold listed(modules->listLock());
        module = RDR_Module_Reference(modules->module(file, -1));
    }
    const RDR_Executable_Module_Reader* found = module.isNull() ? nullptr : module->executable_module_reader();
    // A dynamic_cast of null gives null, so the one test below covers a module that was not found,
    // one without a reader, and one that is not ELF.
    const auto* reader = dynamic_cast<const ELF_Executable_Module_Reader*>(found);
    if (reader == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Cannot get executable module reader for file %s",
                 static_cast<const char*>(file.text()));
        return;
    }
    // Locks the other module's reader, since its tables are the ones loaded and scanned. The
    // module reference above has to stay in scope for as long as that reader is used.
    CUL_Section_Hold lock(reader->getModuleMutex());
    reader->get_symtab();
    if (reader->symtabStart_ == nullptr) return;
    const unsigned int step = reader->symbolSize();
    for (const unsigned char* p = reader->symtabStart_; static_cast<unsigned long>(reader->symtabEnd_ - p) >= step;
         p += step) {
        const Elf_Sym symbol = reader->symtabView(p);
        // Keeps global function symbols that have neither value nor size, which are functions the
        // file names without defining them. The names are new objects owned by the caller's list.
        if (symbol.elf_st_bind() != elf::STB_GLOBAL || symbol.st_shndx() == elf::SHN_ABS || symbol.st_value() != 0 ||
            symbol.st_size() != 0 || symbol.elf_st_type() != elf::STT_FUNC)
            continue;
        const char* name = symbol.name();
        if (name == nullptr) name = "";
        names.append(new ByteString(name, static_cast<unsigned>(std::strlen(name))));
    }
}

const RDR_Subsection* ELF_Executable_Module_Reader::makeSubsection(const Elf_Sym& symbol) const {
    RDR_Subsection* subsection = new (elfModule()) RDR_Subsection();
    subsection->offset = 0ull;
    subsection->section = nullptr;
    subsection->size = 0ull;
    const unsigned int index = symbol.st_shndx();
    // Relies on readSections having stored each section at the position equal to its id. Reserved
    // or damaged indices end in the exception, so they never reach the address conversion.
    if (index >= sections_.count() || sections_[index]->id != index)
        throw CUL_Exception(StdException(__FILE__, __LINE__, "Section error!"));
    subsection->name.setString(elfModule(), symbol.name());
    // If no section contains the value, the section is left null and the offset 0, while the size
    // still comes from the symbol.
    __convert_virtual_address(subsection->section, subsection->offset, symbol.st_value());
    subsection->size = symbol.st_size();
    return subsection;
}

// Export symbols.

const List<const RDR_Export_Symbol*>& ELF_Executable_Module_Reader::__export_symbols() const {
    // An empty list means not built yet, so a module without exports is scanned again on each
    // call.
    if (exportSymbols_.count() == 0) const_cast<ELF_Executable_Module_Reader*>(this)->__create_export_symbols();
    return exportSymbols_;
}

// The mask has one byte for each possible binding, 0 to 15, and setting all bits lets every kind
// of symbol through that addExports can select.
void ELF_Executable_Module_Reader::initializeExportMask(unsigned char* mask) const { std::memset(mask, 0xFF, 16); }

void ELF_Executable_Module_Reader::addExports(const unsigned char* table, unsigned int tableSize,
                                              const unsigned char* strings, unsigned int stringsSize,
                                              const unsigned char* mask, bool dropLeadingDot) {
    const unsigned int step = symbolSize();
    // The subtraction cannot wrap, because at moves forward only after a whole entry was found to
    // fit.
    for (unsigned long at = 0; tableSize - at >= step; at += step) {
        const Elf_Sym symbol(strings, stringsSize, table + at, is64bit_ != 0);
        const unsigned int index = symbol.st_shndx();
        if (index >= sectionFlags_.count()) continue;
        const unsigned int f = sectionFlags_[index];
        // The upper four bits of st_info are the binding and choose the mask byte; the lower four
        // are the type. An st_info of 0x12 uses mask[1] with type 2, STT_FUNC.
        const unsigned char m = mask[symbol.st_info() >> 4];
        const unsigned int type = symbol.elf_st_type();
        bool exported = false;
        if (f == RDR_Section::kCode)
            exported = (type == elf::STT_FUNC && (m & kExportCodeFunctions)) ||
                       (type == elf::STT_OBJECT && (m & kExportCodeObjects));
        else if (f == RDR_Section::kData)
            exported = (type == elf::STT_FUNC && (m & kExportDataFunctions)) ||
                       (type == elf::STT_OBJECT && (m & kExportDataObjects));
        if (!exported) continue;
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset;
        {
            CUL_Section_Hold lock(getModuleMutex());
            __convert_virtual_address(section, offset, symbol.st_value());
        }
        if (section == nullptr) continue;
        const char* name = symbol.name();
        // With the option on, ".name" is exported as "name"; only one dot is removed.
        if (dropLeadingDot && name[0] == '.') ++name;
        ByteString text(name, static_cast<unsigned>(std::strlen(name)));
        __add_export_symbol(section, text, offset, symbol.st_size());
    }
}

void ELF_Executable_Module_Reader::__create_export_symbols() {
    unsigned char mask[16];
    initializeExportMask(mask);
    // The dynamic table comes first and the full one after it, with no check for duplicates, so a
    // symbol that qualifies in both gets two records. The dynamic buffers are released at once,
    // while those of get_symtab stay loaded for later lookups.
    if (dynsym_ != nullptr && dynstr_ != nullptr) {
        unsigned int tableSize = 0;
        unsigned int stringsSize = 0;
        const unsigned char* table = dynsym_->get_section_buffer(tableSize);
        const unsigned char* strings = dynstr_->get_section_buffer(stringsSize);
        if (table != nullptr) addExports(table, tableSize, strings, stringsSize, mask);
        dynsym_->free_section_buffer();
        dynstr_->free_section_buffer();
    }
    if (symtab_ != nullptr && strtab_ != nullptr) {
        get_symtab();
        if (symtabStart_ != nullptr)
            addExports(symtabStart_, static_cast<unsigned int>(symtabEnd_ - symtabStart_), strtabStart_, strtabSize_,
                       mask);
    }
}

void ELF_Executable_Module_Reader::__add_export_symbol(const RDR_Section* section, ByteString& name,
                                                       Unsigned_Bits offset, Unsigned_Bits size) {
    const IRDR_Module& module = elfModule();
    RDR_String linkageName;
    // The name is stored in the module first, so the record does not depend on the caller's
    // temporary text. The link symbol and the export record then share that linkage name.
    linkageName.setString(module, name);
    RDR_String demangled;
    RDR_String base;
    demangle_name(linkageName.text(), demangled, base);
    const RDR_Link_Symbol* link =
        new (module) IRDR_Link_Symbol(*this, linkageName, demangled, base, section, offset, size);
    RDR_Export_Symbol* record = new (module) RDR_Export_Symbol();
    record->name = linkageName;
    record->linkSymbol = link;
    exportSymbols_.append(record);
}

void ELF_Executable_Module_Reader::demangle_name(const char* name, RDR_String& demangled, RDR_String& base) const {
    const IRDR_Module& module = elfModule();
    ByteString full;
    ByteString plain;
    // Once a demangler has been chosen it is the only one asked, for all later names.
    if (demangler_ != nullptr) {
        demangler_->demangle(0, name, full, plain);
    } else {
        const List<CUL_Demangler*> demanglers = CUL_Demangler::registeredDemanglers();
        for (unsigned int i = demanglers.count(); i > 0; --i) {
            // Cleared on each round so that text left by one demangler is not taken for the result
            // of the next.
            full = ByteString();
            plain = ByteString();
            demanglers[i - 1]->demangle(0, name, full, plain);
            // The first demangler to give both a full and a base name is kept, starting from the
            // last one registered. Until one succeeds, each call tries them all.
            if (full.length() != 0 && plain.length() != 0) {
                demangler_ = demanglers[i - 1];
                break;
            }
        }
    }
    if (demangler_ != nullptr) {
        demangled.setString(module, full);
        base.setString(module, plain);
    } else {
        // No demangler has recognized a name so far, so the linkage name serves as both the full
        // and the base name.
        demangled.setString(module, name);
        base = demangled;
    }
}
