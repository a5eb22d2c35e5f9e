/*
 * Holds the ELF side of one compiled unit and fills its names, link symbols and local functions as
 * they are asked for. The names and the local function table are worked out on first use and kept
 * in mutable members, so const methods can fill them. Link symbols arrive from outside through
 * __add_link_symbol, which passes each name through __demangle_name before it stores the record.
 * The symbol-table work itself is done by the executable module reader, which the unit refers to
 * but does not own.
 */
#include "symbols/elf/elf_compiled_unit.h"

#include "foundation/critical_section.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/rdr_object_module_reader.h"

namespace {

const unsigned int kLocalSymbolBuckets = 257;
const unsigned int kLocalSymbolsPerBlock = 50;

}  // namespace

// When owner is given it becomes unitModule_, while givenModule_ keeps module as passed. symtab_
// and strtab_ point at sections in the reader's cache, so the unit must not delete them or use
// them after the reader has gone.
ELF_Compiled_Unit::ELF_Compiled_Unit(ELF_Executable_Module_Reader& reader, const CUL_File_Name& name,
                                     unsigned int symbolIndex, const RDR_Module* module, unsigned int word5,
                                     unsigned int word6, unsigned int word7, const RDR_Module* owner)
    : IRDR_Compiled_Unit(reader),
      objectModuleReader_(nullptr),
      unitModule_(owner != nullptr ? owner : module),
      symtab_(reader.getDebugSection(".symtab")),
      strtab_(reader.getDebugSection(".strtab")),
      unitFlags_(0),
      symbolIndex_(symbolIndex),
      unitName_(name),
      localSymbolsHeap_(reader.module()),
      localSymbols_(kLocalSymbolBuckets, kLocalSymbolsPerBlock, 1, &localSymbolsHeap_),
      localSymbolsBuilt_(0),
      givenModule_(module),
      words_{word5, word6, word7},
      elfReader_(reader) {}

ELF_Compiled_Unit::~ELF_Compiled_Unit() {
    delete objectModuleReader_;
    objectModuleReader_ = nullptr;
}

const CUL_File_Name& ELF_Compiled_Unit::__base_name() const {
    // An empty text means the base name is not worked out yet. The member part of the full name is
    // tried first, and name.base() serves when that part is empty.
    if (unitBaseName_.text().length() != 0) return unitBaseName_;
    const CUL_File_Name& name = __name();
    unitBaseName_ = CUL_File_Name(name.member());
    unitBaseName_.validate();
    if (unitBaseName_.text().length() == 0) unitBaseName_ = name.base();
    return unitBaseName_;
}

CUL_File_Name& ELF_Compiled_Unit::__base_name(CUL_File_Name& result) const {
    result = __base_name();
    return result;
}

const CUL_File_Name& ELF_Compiled_Unit::__name() const { return unitName_; }

CUL_File_Name& ELF_Compiled_Unit::__name(CUL_File_Name& result) const {
    result = __name();
    return result;
}

const List<const RDR_Link_Symbol*>& ELF_Compiled_Unit::__link_symbols() const { return linkSymbols_; }

void ELF_Compiled_Unit::__link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const {
    IRDR_Compiled_Unit::__link_symbols(result, mask);
}

void ELF_Compiled_Unit::__add_link_symbol(const unsigned char* name, const RDR_Section* section, unsigned int offset,
                                          unsigned int size) {
    if (section == nullptr) return;
    const char* text = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    RDR_String demangled;
    RDR_String base;
    __demangle_name(text, demangled, base);
    RDR_String linkage;
    linkage.setString(*this, text);
    // The record is created with the unit's own operator new and appended without a search for
    // duplicates, so two calls with the same name give two records.
    linkSymbols_.append(new (*this) IRDR_Link_Symbol(reader_, linkage, demangled, base, section,
                                                     Unsigned_Bits(static_cast<unsigned long long>(offset)),
                                                     Unsigned_Bits(static_cast<unsigned long long>(size))));
}

void ELF_Compiled_Unit::__demangle_name(const char* name, RDR_String& demangled, RDR_String& baseName) const {
    ByteString full;
    ByteString base;
    RDR_Object_Module_Reader* reader = __object_module_reader();
    if (reader != nullptr) {
        reader->demangle_name(name, full, base);
        demangled.setString(*this, full);
        baseName.setString(*this, base);
    } else {
        // Without a unit reader the names stay as they are.
        demangled.setString(*this, name);
        baseName.setString(*this, name);
    }
}

const ELF_Compiled_Unit::LocalSymbols& ELF_Compiled_Unit::__localSymbols() const {
    if (localSymbolsBuilt_ != 0) return localSymbols_;
    // Set before the lookup, so a unit without local functions, or with symbol index 0, keeps its
    // empty table and is not searched again.
    localSymbolsBuilt_ = 1;
    unsigned int index = 0;
    {
        CUL_Section_Hold lock(getModuleMutex());
        index = symbolIndex_;
    }
    List<const Elf_Sym*> functions;
    Unsigned_Bits bss, data, rodata;
    const unsigned int n = elfReader_.lookup_local_symbols(index, functions, bss, data, rodata);
    if (n > 0 && !localSymbols_.hasBucketArray()) localSymbols_.setBucketCount(n);
    // lookup_local_symbols hands over heap copies, so this loop has to delete each one after
    // adding it.
    for (unsigned int i = functions.count(); i > 0; --i) {
        localSymbols_.add(*functions[i - 1]);
        delete functions[i - 1];
    }
    return localSymbols_;
}
