// RDR_Executable_Module_Reader: what hosts see of one executable, shared
// library or archive member: its sections, compiled units, link and export
// symbols and entry point; and the plain records it hands out, which hosts
// read field by field. A place in a module is a section and a 64-bit offset
// from the section's start; ranges are half-open.
#ifndef SYMBOLS_RDR_EXECUTABLE_MODULE_READER_H
#define SYMBOLS_RDR_EXECUTABLE_MODULE_READER_H

#include <string>
#include <vector>

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"
#include "symbols/module_heap.h"

class CUL_Relocatable_Location;
class RDR_Compiled_Unit;
class RDR_Module;
class RDR_Symbol;
class SYMBOL_ENTRY;

// One section of the module; made by the format reader in the module's pool.
class RDR_Section {
public:
    // Bits of flags.
    static constexpr unsigned int kCode = 1;
    static constexpr unsigned int kData = 2;
    static constexpr unsigned int kNotLoaded = 4;
    static constexpr unsigned int kLinkageTable = 8;  // ".plt"

    unsigned int id;  // what get_section and every (section, offset) pair name
    RDR_String name;
    unsigned int wordSize;  // 32 or 64: the module's address width
    Unsigned_Bits size;
    Unsigned_Bits baseOffset;  // 0 as the ELF reader fills it
    Unsigned_Bits virtualAddress;  // at link time
    Unsigned_Bits fileOffset;
    const void* segment;  // the format reader's loadable segment that holds it, or null
    unsigned int notLoaded;  // 1: the section takes no memory in the process
    unsigned int flags;
};

// One address range of one section that belongs to one compiled unit.
class RDR_Subsection {
public:
    RDR_String name;  // a function name, or "1", "2", ... for gap ranges
    Unsigned_Bits offset;  // from the section's start
    const RDR_Section* section;
    Unsigned_Bits size;
};

class RDR_Executable_Module_Reader;

// A linker symbol: where a function or variable lies.
class RDR_Link_Symbol {
public:
    RDR_String name;  // as the object file has it (mangled for C++)
    RDR_String demangledName;  // a function's qualified name with its parameters
    RDR_String baseName;  // the plain source name
    Unsigned_Bits size;  // 0 when unknown
    Unsigned_Bits offset;  // within the section
    const RDR_Section* section;  // may be null
    const RDR_Symbol* symbol;  // the symbol tree's node for it, null until known
    const RDR_Executable_Module_Reader* reader;  // that owns the record
};

// An exported (dynamic) symbol; its link symbol gives section, offset, size.
class RDR_Export_Symbol {
public:
    RDR_String name;
    const RDR_Link_Symbol* linkSymbol;
};

class RDR_Executable_Module_Reader {
public:
    // Which names of a link symbol find_link_symbols compares; any one match
    // is enough. Combine the bits.
    enum NameCompare : unsigned int {
        kCompareBaseName = 1,
        kCompareDemangledName = 2,
        kCompareLinkageName = 4
    };

    // Readers are made in their module's pool (new (module) ...); delete
    // runs the destructor and leaves the memory to the pool, which goes with
    // the module. The module deletes its reader.
    virtual ~RDR_Executable_Module_Reader() = default;
    static void operator delete(void*) noexcept {}

    // Null when the file names none.
    virtual const CUL_Relocatable_Location* entry_point() const = 0;
    // The unit's "main", or null.
    virtual const RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit& unit) const = 0;
    virtual const RDR_Module& module() const = 0;
    virtual int is_stripped() const = 0;
    virtual int is_shared_library() const = 0;
    virtual int is_64bit() const = 0;
    // Units with debug information first, then those made for the gaps.
    virtual const List<const RDR_Compiled_Unit*>& compiled_units() const = 0;
    virtual const RDR_Compiled_Unit* find_compiled_unit(unsigned int section,
                                                        const Unsigned_Bits& offset) const = 0;
    // Texts the compiler left in the module.
    virtual const List<EncodedString*>& getMoravelData() const = 0;
    virtual const RDR_Section* get_section(unsigned int id) const = 0;
    virtual const List<const RDR_Section*>& sections() const = 0;
    virtual const RDR_Section* default_data_section() const = 0;
    virtual const Unsigned_Bits* section_starting_address(const RDR_Section& section) const = 0;
    // Append the matches; the list is never cleared.
    virtual void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                                   unsigned int caseSensitive, unsigned int sectionMask,
                                   NameCompare nameCompare) const = 0;
    // Code sections only.
    virtual void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                                   unsigned int caseSensitive, NameCompare nameCompare) const = 0;
    virtual const List<const RDR_Link_Symbol*>& publicDataSymbols() const = 0;
    virtual const List<const RDR_Export_Symbol*>& export_symbols() const = 0;
    virtual void find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                                     unsigned int caseSensitive, unsigned int sectionMask) const = 0;
    // Code sections only.
    virtual void find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                                     unsigned int caseSensitive) const = 0;
    virtual void subsections(List<const RDR_Subsection*>& result, const RDR_Compiled_Unit& unit) const = 0;
    virtual void link_symbols(List<const RDR_Link_Symbol*>& result, const RDR_Compiled_Unit& unit) const = 0;
    virtual int is_valid() const = 0;
    // The first global class tag symbol.
    virtual const RDR_Symbol* globalDataSymbols() const = 0;
    virtual const RDR_Symbol* exportedDataSymbols() const = 0;
    // The entry a link or export entry stands for; other entries are their own.
    virtual const SYMBOL_ENTRY* resolveSymbol(const SYMBOL_ENTRY& entry) const = 0;
    // The EncodedString encoding of symbol names: 0 native, 1 UTF-8, 2 UTF-8
    // when well formed.
    virtual int emrSymbolEncoding() const = 0;
    // Gives the link symbol its symbol tree node.
    virtual void setRdrSymbol(RDR_Link_Symbol& linkSymbol) const = 0;
    // The link-time address of the word in which the run-time linker stores
    // the address of its r_debug record; 0 when the module has none.
    virtual unsigned long long get_r_debug_pointer() const { return 0; }
    // What the reader found in the module and did not read (debug
    // information of a version it does not read, a section or unit cut
    // short), one line each, in the order found; empty when it read all.
    virtual std::vector<std::string> unread_information() const { return {}; }
};

#endif
