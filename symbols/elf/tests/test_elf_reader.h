// Helpers of the ELF reader's tests: Test_ELF_Reader, the reader for tests,
// which makes no units with debug information (so every code section gets
// a gap unit); Memory_Module, a module whose file is a byte string; and
// exerciseReader, which asks a reader for everything it can answer.
#ifndef SYMBOLS_ELF_TESTS_TEST_ELF_READER_H
#define SYMBOLS_ELF_TESTS_TEST_ELF_READER_H

#include <cstring>
#include <string>
#include <vector>

#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/file_debug_section.h"
#include "foundation/critical_section.h"
#include "symbols/irdr_module.h"
#include "symbols/rdr_compiled_unit.h"

class Test_ELF_Reader : public ELF_Executable_Module_Reader {
public:
    Test_ELF_Reader(const IRDR_Module& module, int memberOffset) : ELF_Executable_Module_Reader(module, memberOffset) {}
    void create_compiled_units() override { ++createCalls; }
    int createCalls = 0;
};

// A module over bytes in memory; reads past the end come back short.
class Memory_Module : public IRDR_Module {
public:
    Memory_Module(const std::string& name, std::string bytes)
        : IRDR_Module(CUL_File_Name(EncodedString(name.c_str(), EncodedString::kUTF8)), -1), bytes_(std::move(bytes)) {}
    int __size() const override { return static_cast<int>(bytes_.size()); }
    int __read(void* buffer, int offset, int length) const override {
        ++reads;
        if (offset < 0 || length <= 0 || static_cast<size_t>(offset) >= bytes_.size()) return 0;
        const size_t n = std::min(static_cast<size_t>(length), bytes_.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, bytes_.data() + offset, n);
        return static_cast<int>(n);
    }
    void open_file() const override {}
    void close_file() const override {}
    mutable int reads = 0;

private:
    std::string bytes_;
};

// Asks for sections, segments, exports, units, look-ups of every name the
// reader has, the locals of every symbol index, and reads of the symbol
// sections; answers a count of what it saw so that nothing is optimised away.
inline unsigned long exerciseReader(const Test_ELF_Reader& reader) {
    unsigned long seen = 0;
    CUL_Section_Hold lock(reader.getModuleMutex());
    for (const RDR_Section* s : reader.sections()) seen += std::strlen(s->name.text()) + s->flags;
    seen += reader.__segments().count();
    if (reader.entry_point() != nullptr) ++seen;
    if (reader.default_data_section() != nullptr) ++seen;
    std::vector<std::string> names;
    for (const RDR_Export_Symbol* e : reader.export_symbols()) {
        names.push_back(e->name.text());
        seen += std::strlen(e->linkSymbol->demangledName.text());
    }
    for (const RDR_Compiled_Unit* unit : reader.compiled_units()) {
        seen += unit->subsections().count();
        seen += unit->link_symbols().count();
    }
    names.push_back("");
    names.push_back("main");
    for (const std::string& n : names) {
        const ByteString name(n.data(), static_cast<unsigned>(n.size()));
        const RDR_Section* section = nullptr;
        Unsigned_Bits offset, size;
        reader.__lookup_global_symbol(name, section, offset, size);
        if (section != nullptr) ++seen;
        Elf_Sym* copy = reader.__lookup_global_symbol(name);
        seen += std::strlen(copy->name());
        delete copy;
    }
    const unsigned long symbols =
        reader.symtabStart() == nullptr ? 0 : (reader.symtabEnd() - reader.symtabStart()) / reader.symbolSize();
    for (unsigned int i = 0; i <= symbols + 1 && i < 4096; ++i) {
        List<const Elf_Sym*> functions;
        Unsigned_Bits bss, data, rodata;
        seen += reader.lookup_local_symbols(i, functions, bss, data, rodata);
        for (const Elf_Sym* f : functions) {
            seen += std::strlen(f->name());
            delete f;
        }
    }
    for (const char* name : {".symtab", ".strtab", ".dynsym", ".dynstr", ".text", ".data", ".shstrtab"}) {
        const File_Debug_Section* section = reader.getDebugSection(name);
        if (section == nullptr) continue;
        unsigned char bytes[64];
        seen += section->read(0, sizeof bytes, bytes);
        seen += section->read(section->section_size().low() > 16 ? section->section_size().low() - 16 : 0,
                              sizeof bytes, bytes);
    }
    return seen;
}

#endif
