// ELF_Compiled_Unit: the part of a compiled unit of an ELF module that
// depends on ELF only: its names, its link symbols, the local ELF symbols of
// its symbol-table entry and four optional source and object names. The
// concrete unit supplies the per-unit reader and the code ranges.
#ifndef SYMBOLS_ELF_ELF_COMPILED_UNIT_H
#define SYMBOLS_ELF_ELF_COMPILED_UNIT_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/search_list_hash_table.h"
#include "symbols/elf/elf_structures.h"
#include "symbols/irdr_compiled_unit.h"
#include "symbols/module_heap.h"

class ELF_Executable_Module_Reader;
class File_Debug_Section;
class RDR_Module;

class ELF_Compiled_Unit : public IRDR_Compiled_Unit {
public:
    // The unit's local functions, by name.
    using LocalSymbols = SearchList_HashTable<Elf_Sym, Elf_Sym>;

    // symbolIndex: the unit's STT_FILE entry in ".symtab" (0 for none).
    // owner, when not null, is the module the unit is reported in; else
    // module.
    ELF_Compiled_Unit(ELF_Executable_Module_Reader& reader, const CUL_File_Name& name, unsigned int symbolIndex,
                      const RDR_Module* module, unsigned int word5, unsigned int word6, unsigned int word7,
                      const RDR_Module* owner);
    ~ELF_Compiled_Unit() override;

    // Records a link symbol of the unit (demangled with the unit's reader);
    // nothing when section is null.
    void __add_link_symbol(const unsigned char* name, const RDR_Section* section, unsigned int offset,
                           unsigned int size);
    // The unit's local functions from the ELF symbol table, built once.
    const LocalSymbols& __localSymbols() const;
    // The demangled and base names of a linkage name, interned in the
    // module's string heap.
    void __demangle_name(const char* name, RDR_String& demangled, RDR_String& baseName) const;
    void __set_source_dir(EncodedString dir) { sourceDirectory_ = dir; }
    void __set_source_file(EncodedString file) { sourceFile_ = file; }
    void __set_object_dir(EncodedString dir) { objectDirectory_ = dir; }
    void __set_object_file(EncodedString file) { objectFile_ = file; }

    unsigned int symbolIndex() const { return symbolIndex_; }
    const RDR_Module* unitModule() const { return unitModule_; }
    ELF_Executable_Module_Reader& elfReader() const { return elfReader_; }
    const EncodedString& sourceDirectory() const { return sourceDirectory_; }
    const EncodedString& sourceFile() const { return sourceFile_; }
    const EncodedString& objectDirectory() const { return objectDirectory_; }
    const EncodedString& objectFile() const { return objectFile_; }

protected:
    const CUL_File_Name& __base_name() const override;
    CUL_File_Name& __base_name(CUL_File_Name& result) const override;
    const CUL_File_Name& __name() const override;
    CUL_File_Name& __name(CUL_File_Name& result) const override;
    const List<const RDR_Link_Symbol*>& __link_symbols() const override;
    void __link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const override;

    // Bits of unitFlags_.
    static constexpr unsigned int kLinkSymbolsBuilt = 1;
    static constexpr unsigned int kSubsectionsBuilt = 2;
    static constexpr unsigned int kReaderTried = 4;  // the subclass tried to make its reader

    mutable RDR_Object_Module_Reader* objectModuleReader_;  // owned; made by the subclass
    const RDR_Module* unitModule_;
    File_Debug_Section* symtab_;  // the reader's; null when absent
    File_Debug_Section* strtab_;
    mutable unsigned int unitFlags_;
    mutable List<const RDR_Link_Symbol*> linkSymbols_;
    unsigned int symbolIndex_;
    mutable CUL_File_Name unitName_;
    mutable CUL_File_Name unitBaseName_;
    mutable RDR_ListHeap localSymbolsHeap_;
    mutable LocalSymbols localSymbols_;
    mutable unsigned int localSymbolsBuilt_;
    EncodedString sourceDirectory_;
    EncodedString sourceFile_;
    EncodedString objectDirectory_;
    EncodedString objectFile_;
    const RDR_Module* givenModule_;
    unsigned int words_[3];
    ELF_Executable_Module_Reader& elfReader_;
};

#endif
