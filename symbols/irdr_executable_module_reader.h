// IRDR_Executable_Module_Reader: the format-independent part of a module's
// reader: the locked public operations, the compiled units (the format
// reader's debug units, then one gap unit per code section for the code no
// unit covers), section, link and export look-ups and the module-wide
// symbol lists. A format reader derives from it and supplies the sections,
// link and export symbols and debug units.
//
// Lock rule: every public operation takes the module's recursive mutex,
// calls its `__` twin and gives the mutex back, also when the twin throws;
// the twins expect the mutex held.
#ifndef SYMBOLS_IRDR_EXECUTABLE_MODULE_READER_H
#define SYMBOLS_IRDR_EXECUTABLE_MODULE_READER_H

#include "foundation/byte_string.h"
#include "foundation/critical_section.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_type_index.h"

#include <string_view>
#include <unordered_map>

class IRDR_Compiled_Unit;
class IRDR_Module;

// A link symbol made by the reader or by a unit.
class IRDR_Link_Symbol : public RDR_Link_Symbol {
public:
    // The three names as they are (already interned).
    IRDR_Link_Symbol(const RDR_Executable_Module_Reader& owner, const RDR_String& name,
                     const RDR_String& demangledName, const RDR_String& baseName, const RDR_Section* section,
                     const Unsigned_Bits& offset, const Unsigned_Bits& size);
    // The names interned in the unit's module.
    IRDR_Link_Symbol(const RDR_Compiled_Unit& unit, const ByteString& name, const ByteString& demangledName,
                     const ByteString& baseName, const RDR_Section* section, const Unsigned_Bits& offset,
                     const Unsigned_Bits& size);
    // One interned name for all three.
    IRDR_Link_Symbol(const RDR_Compiled_Unit& unit, const ByteString& name, const RDR_Section* section,
                     const Unsigned_Bits& offset, const Unsigned_Bits& size);
    // The record of a symbol tree node: its names, and for functions and
    // variables its place (and a function's size). Without a node all names
    // are empty.
    IRDR_Link_Symbol(const RDR_Compiled_Unit& unit, const RDR_Symbol* symbol, const RDR_Section* section);
};

// One range of a gap: code that no compiled unit covers.
struct SECTION_GAP_RANGE {
    Unsigned_Bits start;  // offset in the section
    Unsigned_Bits size;
    SECTION_GAP_RANGE* next;
};

// The gaps of one code section, ranges from the highest offset down. Both
// live on the heap while the compiled units are built.
struct SECTION_GAP {
    const RDR_Section* section;
    SECTION_GAP_RANGE* ranges;
    SECTION_GAP* next;
};

class IRDR_Executable_Module_Reader : public RDR_Executable_Module_Reader {
public:
    // Smallest gap that gets a unit of its own; smaller holes and tails join
    // the function before them.
    static constexpr unsigned long long kMinimumGap = 16;

    explicit IRDR_Executable_Module_Reader(const IRDR_Module& module);
    // Deletes the gap units (last first), the entry point and the compiler
    // strings (last first).
    ~IRDR_Executable_Module_Reader() override;
    IRDR_Executable_Module_Reader(const IRDR_Executable_Module_Reader&) = delete;
    IRDR_Executable_Module_Reader& operator=(const IRDR_Executable_Module_Reader&) = delete;

    // The public interface, each under the module's mutex except is_64bit,
    // is_valid, emrSymbolEncoding, publicDataSymbols and setRdrSymbol.
    const CUL_Relocatable_Location* entry_point() const override;
    const RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit& unit) const override;
    const RDR_Module& module() const override;
    int is_stripped() const override;
    int is_shared_library() const override;
    int is_64bit() const override;
    const List<const RDR_Compiled_Unit*>& compiled_units() const override;
    const RDR_Compiled_Unit* find_compiled_unit(unsigned int section, const Unsigned_Bits& offset) const override;
    const List<EncodedString*>& getMoravelData() const override;
    const RDR_Section* get_section(unsigned int id) const override;
    const List<const RDR_Section*>& sections() const override;
    const RDR_Section* default_data_section() const override;
    const Unsigned_Bits* section_starting_address(const RDR_Section& section) const override;
    void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                           unsigned int caseSensitive, unsigned int sectionMask,
                           NameCompare nameCompare) const override;
    void find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                           unsigned int caseSensitive, NameCompare nameCompare) const override;
    const List<const RDR_Link_Symbol*>& publicDataSymbols() const override;
    const List<const RDR_Export_Symbol*>& export_symbols() const override;
    void find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                             unsigned int caseSensitive, unsigned int sectionMask) const override;
    void find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                             unsigned int caseSensitive) const override;
    void subsections(List<const RDR_Subsection*>& result, const RDR_Compiled_Unit& unit) const override;
    void link_symbols(List<const RDR_Link_Symbol*>& result, const RDR_Compiled_Unit& unit) const override;
    int is_valid() const override;
    const RDR_Symbol* globalDataSymbols() const override;
    const RDR_Symbol* exportedDataSymbols() const override;
    const SYMBOL_ENTRY* resolveSymbol(const SYMBOL_ENTRY& entry) const override;
    int emrSymbolEncoding() const override;
    void setRdrSymbol(RDR_Link_Symbol& linkSymbol) const override;
    // The units are made first, so that what their headers hold is known.
    std::vector<std::string> unread_information() const override;
    // Records one thing not read, printf-style, and traces it (ERROR) the
    // first time; a text already recorded is not recorded again.
    void noteUnread(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // The twins and the format reader's hooks, in slot order.
    virtual int __has_debug_information() const;
    // The class type of a name: "no type" here.
    virtual _TYPE_INDEX __getClassType(const ByteString& name) const;
    virtual const RDR_Link_Symbol* __main_link_symbol(const RDR_Compiled_Unit& unit) const;
    virtual int __is_stripped() const;
    virtual int __is_shared_library() const;
    virtual const List<const RDR_Compiled_Unit*>& __compiled_units() const;
    virtual const RDR_Section* __get_section(unsigned int id) const;
    virtual const List<const RDR_Section*>& __sections() const;
    virtual const RDR_Section* __default_data_section() const;
    virtual const Unsigned_Bits* __section_starting_address(const RDR_Section& section) const;
    // A process-wide empty list here.
    virtual const List<const RDR_Export_Symbol*>& __export_symbols() const;
    // The export symbols' link symbols where their code or data lies, in
    // the export list's order: here the export records' own.
    virtual void __placed_export_links(List<const RDR_Link_Symbol*>& result) const;
    // Nothing here; the format reader fills the list.
    virtual void __subsections(List<const RDR_Subsection*>& result, const RDR_Compiled_Unit& unit) const;
    virtual void __link_symbols(List<const RDR_Link_Symbol*>& result, const RDR_Compiled_Unit& unit) const;
    virtual const RDR_Symbol* __globalDataSymbols() const;
    virtual const SYMBOL_ENTRY* __resolveSymbol(const SYMBOL_ENTRY& entry) const;
    // Whether gap units are made around the debug units: 1 here.
    virtual int debug_compiled_units_gaps_possible() const;
    // The format reader's units with debug information; a process-wide
    // empty list here.
    virtual const List<const RDR_Compiled_Unit*>& debug_compiled_units() const;
    virtual void addGlobalTagSymbol(const RDR_Compiled_Unit& unit, const char* name) const;
    virtual void buildGlobalClassTags() const;
    // The first global class tag of a name in chain order (null when none),
    // the hook asked once as globalDataSymbols does. False when names repeat
    // in the chain or the hook answers another chain: tag is then the head
    // of the chain to walk. The second form holds the module mutex.
    bool __findGlobalClassTag(const char* name, const RDR_Symbol*& tag) const;
    bool findGlobalClassTag(const char* name, const RDR_Symbol*& tag) const;

    // The module's mutex, asked from the module when the reader is made.
    CUL_Critical_Section& getModuleMutex() const;
    // One node per code section, its one range the whole section.
    SECTION_GAP* build_section_code_info() const;
    // The ranges of the code sections that none of the units' subsections
    // covers; small holes and tails are added to the subsection before them.
    void build_section_gap_info(SECTION_GAP*& gaps, const List<const RDR_Compiled_Unit*>& units) const;
    // One gap unit per node, appended to the default compiled units.
    void build_default_compiled_units(SECTION_GAP* gaps) const;
    static void free_section_gap_info(SECTION_GAP* gaps);
    const RDR_Compiled_Unit* __find_compiled_unit(unsigned int section, const Unsigned_Bits& offset) const;
    void __find_link_symbols(List<const RDR_Link_Symbol*>& result, const EncodedString& name,
                             unsigned int caseSensitive, unsigned int sectionMask, NameCompare nameCompare) const;
    void __find_export_symbols(List<const RDR_Export_Symbol*>& result, const EncodedString& name,
                               unsigned int caseSensitive, unsigned int sectionMask) const;
    const RDR_Module& __module() const;
    const CUL_Relocatable_Location* __entry_point() const;
    const RDR_Symbol* __exportedDataSymbols() const;
    const List<EncodedString*>& __getMoravelData() const;

    const IRDR_Module& implementationModule() const { return *module_; }
    // The gap units this reader made.
    const List<const RDR_Compiled_Unit*>& defaultCompiledUnits() const { return defaultCompiledUnits_; }

    // The class name that a C++ member function's demangled name gives:
    // the text before the last "::" ahead of the parameter list, its
    // template arguments kept and a leading return type dropped. False when
    // the name gives none.
    static bool globalClassTagName(const char* demangledName, ByteString& className);

protected:
    // Filled by the format reader.
    const IRDR_Module* module_;
    List<const RDR_Section*> sections_;
    CUL_Relocatable_Location* entryPoint_;  // owned; null when the file names none
    List<EncodedString*> compilerStrings_;  // owned
    mutable List<const RDR_Link_Symbol*> publicDataSymbols_;
    mutable unsigned int debugInformationState_;  // 0 not known yet, 1 none, 2 present
    mutable RDR_Symbol* globalClassTags_;  // head of a sibling chain
    // Name to the first tag of the chain with it; read and written under the
    // module mutex.
    mutable std::unordered_map<std::string_view, const RDR_Symbol*> globalClassTagIndex_;
    mutable bool globalClassTagNamesRepeat_ = false;
    RDR_Symbol* exportedDataSymbols_;
    unsigned int symbolNameEncoding_;  // 2 when made
    mutable CUL_Critical_Section* moduleMutex_;
    mutable unsigned char publicDataSymbolsCollected_;
    mutable unsigned char globalClassTagsBuilt_;
    unsigned char valid_;  // 1
    unsigned char is64bit_;  // set by the format reader
    mutable List<const RDR_Compiled_Unit*> compiledUnits_;
    mutable List<const RDR_Compiled_Unit*> defaultCompiledUnits_;  // owned
    mutable std::vector<std::string> unread_;  // under the module mutex
};

#endif
