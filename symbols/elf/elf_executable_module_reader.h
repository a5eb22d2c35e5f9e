// ELF_Executable_Module_Reader: the section model of one ELF32 or ELF64 image
// (an executable, a shared library or an `ar` member at an offset in its
// file): its loadable segments, its sections and where each one lies, the
// entry location, section contents on demand, the symbol tables with the
// global symbol cache, and the export symbols with their demangled names.
// Abstract: the Linux reader makes the compiled units.
//
// Images are decoded in their own byte order on any host; only big-endian
// (ELFDATA2MSB) images are taken.
#ifndef SYMBOLS_ELF_ELF_EXECUTABLE_MODULE_READER_H
#define SYMBOLS_ELF_ELF_EXECUTABLE_MODULE_READER_H

#include "foundation/byte_string.h"
#include "foundation/list.h"
#include "foundation/search_list_tree.h"
#include "foundation/unsigned_bits.h"
#include "symbols/elf/elf_structures.h"
#include "symbols/irdr_executable_module_reader.h"

class CUL_Demangler;
class CUL_Time_Date_Stamp;
class Dwarf_UnwindRules;
class File_Debug_Section;

// One PT_LOAD entry of the program-header table.
struct ELF_Segment {
    long long type;
    long long flags;
    long long offset;  // from the low 32 bits of p_offset, sign-extended
    unsigned long long vaddr;
    unsigned long long paddr;
    unsigned long long filesz;
    unsigned long long memsz;
    unsigned int align;  // low 32 bits of p_align
    unsigned int kind;   // 1: holds ".data", 2: holds ".text" (the later in the table decides)
};

class ELF_Executable_Module_Reader : public IRDR_Executable_Module_Reader {
public:
    // Bits of the export mask, one byte per symbol binding.
    static constexpr unsigned char kExportCodeFunctions = 1;
    static constexpr unsigned char kExportDataFunctions = 2;
    static constexpr unsigned char kExportCodeObjects = 4;
    static constexpr unsigned char kExportDataObjects = 8;

    // One entry of the section cache: a name and its section (null when the
    // image has none of that name); owns both.
    class ELF_Section {
    public:
        ELF_Section(const char* name, File_Debug_Section* section);
        ~ELF_Section();
        ELF_Section(const ELF_Section&) = delete;
        ELF_Section& operator=(const ELF_Section&) = delete;
        ByteString name;
        File_Debug_Section* section;
    };

    // Reads the headers and builds the segment and section records; an image
    // that fails the identification checks gives a reader without any.
    ELF_Executable_Module_Reader(const IRDR_Module& module, int memberOffset);
    ~ELF_Executable_Module_Reader() override;

    // The contents of the last section of that name, read on demand; null
    // when there is none. Made once per name and kept.
    File_Debug_Section* getDebugSection(const char* name) const;
    // The section and offset of a virtual address: 0, or 1 with section
    // null and offset 0 when no section holds it.
    int __convert_virtual_address(const RDR_Section*& section, Unsigned_Bits& offset, Unsigned_Bits address) const;
    // The inverse: 0, or 1 with address 0 for a null section.
    int __create_virtual_address(Unsigned_Bits& address, const RDR_Section* section, Unsigned_Bits offset) const;
    const List<ELF_Segment*>& __segments() const { return segments_; }
    // The decimal text of n in a static buffer of each (not thread-safe).
    static const char* section_name(unsigned int n);
    static const char* __subsection_name(unsigned int n);

    // 1 for an image without ".symtab".
    int __is_stripped() const override;
    int __is_shared_library() const override;
    const List<const RDR_Section*>& __sections() const override;
    const RDR_Section* __default_data_section() const override;
    const List<const RDR_Export_Symbol*>& __export_symbols() const override;
    // Empty the list and fill it with the unit's own.
    void __subsections(List<const RDR_Subsection*>& result, const RDR_Compiled_Unit& unit) const override;
    void __link_symbols(List<const RDR_Link_Symbol*>& result, const RDR_Compiled_Unit& unit) const override;
    // Under the module's mutex: __debug_compiled_units.
    const List<const RDR_Compiled_Unit*>& debug_compiled_units() const override;

    // e_entry.
    virtual Unsigned_Bits entryPoint() const;
    // The call-frame rules of the module; none here.
    virtual const Dwarf_UnwindRules* dwarf_UnwindRules() const;
    // Makes the export symbols from ".dynsym" and ".symtab" by the mask.
    virtual void __create_export_symbols();
    // None: an ELF image carries no time.
    virtual const CUL_Time_Date_Stamp* __time_date_stamp() const;
    // Makes the units with debug information into the compiled-unit list.
    virtual void create_compiled_units() = 0;
    // 16 bytes, one per binding: here every bit of every byte.
    virtual void initializeExportMask(unsigned char* mask) const;

    // The units with debug information, made on first use (an empty result
    // is tried again).
    const List<const RDR_Compiled_Unit*>& __debug_compiled_units() const;

    // Symbol tables.
    // Loads ".symtab" and ".strtab" once, as far as the file holds them.
    void get_symtab() const;
    // The STB_GLOBAL symbols of ".symtab" (but SHN_ABS ones) into the cache.
    void createGlobalSymbolCache() const;
    // The cached global of that name, or null; fills an empty cache first.
    const Elf_Sym* __lookupCachedGlobalSymbol(const ByteString& name) const;
    // A new copy of the cached global (the caller deletes it), or an empty
    // view over the string table.
    Elf_Sym* __lookup_global_symbol(const ByteString& name) const;
    // Where the global data object or function of that name lies: section
    // null and offset and size 0 when nowhere.
    void __lookup_global_symbol(const ByteString& name, const RDR_Section*& section, Unsigned_Bits& offset,
                                Unsigned_Bits& size) const;
    // The unit's local functions after its STT_FILE entry fileSymbol (new
    // copies appended to functions, the caller's) and the starts of its
    // blocks given by the marker symbols; answers how many were appended.
    // Takes the module's mutex.
    unsigned int lookup_local_symbols(unsigned int fileSymbol, List<const Elf_Sym*>& functions, Unsigned_Bits& bss,
                                      Unsigned_Bits& data, Unsigned_Bits& rodata) const;
    // Where the symbol of that name, type (STT_OBJECT or STT_FUNC) and
    // binding lies, its value displaced by base: a local one among the
    // unit's local functions, any other among the cached globals. Section
    // null and size 0 when none fits.
    void __lookup_symbol(const ByteString& name, const RDR_Compiled_Unit& unit, unsigned int type, unsigned int bind,
                         const RDR_Section*& section, Unsigned_Bits& offset, Unsigned_Bits& size,
                         Unsigned_Bits base) const;
    // Adds the unit's static data objects (local STT_OBJECT entries after
    // its STT_FILE entry, in data sections) to the unit as link symbols.
    void __add_symbols(const RDR_Compiled_Unit& unit) const;
    // Appends new names (the caller's) of the functions that the object file
    // uses without defining them: its global STT_FUNC entries outside
    // SHN_ABS of value and size 0.
    void readObjectSymtab(const CUL_File_Name& file, List<ByteString*>& names) const;
    // A new subsection in the module's pool for a symbol; throws
    // CUL_Exception "Section error!" when st_shndx names no section record.
    const RDR_Subsection* makeSubsection(const Elf_Sym& symbol) const;

    // Export symbols.
    // Records one export symbol with its link symbol.
    void __add_export_symbol(const RDR_Section* section, ByteString& name, Unsigned_Bits offset, Unsigned_Bits size);
    // The demangled and base names of a linkage name, interned; the first
    // registered demangler (from the last) that answers a name is kept for
    // every later name of this reader.
    void demangle_name(const char* name, RDR_String& demangled, RDR_String& base) const;

    // What the constructor read.
    bool headerValid() const { return headerValid_ != 0; }
    unsigned int elfType() const { return elfType_; }
    int memberOffset() const { return memberOffset_; }
    const List<unsigned int>& sectionFlags() const { return sectionFlags_; }
    // The symbol table contents once loaded (null before or without).
    const unsigned char* symtabStart() const { return symtabStart_; }
    const unsigned char* symtabEnd() const { return symtabEnd_; }
    const unsigned char* strtabStart() const { return strtabStart_; }
    unsigned int strtabSize() const { return strtabSize_; }
    unsigned int symbolSize() const { return is64bit_ ? elf::kSymbol64 : elf::kSymbol32; }
    const SearchList_Tree<Elf_Sym, Elf_Sym>& globalSymbolCache() const { return globalSymbols_; }
    const CUL_Demangler* rememberedDemangler() const { return demangler_; }

protected:
    // The module's pool: records and names.
    const IRDR_Module& elfModule() const { return *module_; }
    // The symbols of one loaded table into the export list by the mask;
    // dropLeadingDot: a name's leading "." is not part of the export name.
    void addExports(const unsigned char* table, unsigned int tableSize, const unsigned char* strings,
                    unsigned int stringsSize, const unsigned char* mask, bool dropLeadingDot = false);

    unsigned int unitsCreated_;
    mutable List<const RDR_Compiled_Unit*> elfCompiledUnits_;  // owned, deleted last first
    const RDR_Section* defaultDataSection_;
    List<unsigned int> sectionFlags_;
    int memberOffset_;
    mutable List<ELF_Section*> sectionCache_;  // owned
    File_Debug_Section* dynsym_;
    File_Debug_Section* dynstr_;
    File_Debug_Section* strtab_;
    File_Debug_Section* symtab_;
    List<ELF_Segment*> segments_;
    unsigned int sharedLibrary_;
    unsigned int stripped_;
    mutable List<const RDR_Export_Symbol*> exportSymbols_;
    unsigned long long entry_;
    mutable const unsigned char* symtabStart_;
    mutable const unsigned char* symtabEnd_;
    mutable const unsigned char* strtabStart_;
    mutable unsigned int strtabSize_;
    mutable const unsigned char* firstGlobal_;
    mutable CUL_Demangler* demangler_;
    mutable SearchList_Tree<Elf_Sym, Elf_Sym> globalSymbols_;

private:
    void readHeaders();
    void readSegments(const ELF_Header& header);
    void readSections(const ELF_Header& header);
    // A view of the entry at p of the loaded ".symtab".
    Elf_Sym symtabView(const unsigned char* p) const {
        return Elf_Sym(strtabStart_, strtabSize_, p, is64bit_ != 0);
    }
    unsigned int headerValid_;
    unsigned int elfType_;
};

#endif
