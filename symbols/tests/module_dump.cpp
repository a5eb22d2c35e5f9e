// symbols_module_dump FILE [--str OFFSET]...
// Prints what the Linux module and its reader make of a file (a path or
// archive(member)): the module's answers, and with a reader its kind and
// r_debug pointer, the unit headers of ".debug_info", the export symbols,
// the ".debug_str" texts at the given (hexadecimal) offsets and the
// subsections of the compiled units. One record a line, numbers in
// lowercase hexadecimal (section ids in decimal). Exits 0 when it ran, 2 for
// a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/critical_section.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_module.h"
#include "symbols/tests/cxx_demangler.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: symbols_module_dump FILE [--str OFFSET]...\n");
    return 2;
}

unsigned long long hexValue(const Unsigned_Bits& v) { return v.value(); }

const char* orDash(const char* text) { return text != nullptr && *text != 0 ? text : "-"; }

void dump(const LINUX_EMR& reader, const std::vector<unsigned int>& strings) {
    // The units first: that walks ".debug_info".
    const List<const RDR_Compiled_Unit*>& units = reader.compiled_units();
    std::printf("reader %d %d %llx\n", reader.is_shared_library() != 0 ? 1 : 0, reader.is_64bit() != 0 ? 1 : 0,
                reader.get_r_debug_pointer());
    for (const LINUX_EMR::Unit_Span& span : reader.unitSpans())
        std::printf("unitspan %llx %llx\n", span.offset, span.size);
    for (const RDR_Export_Symbol* e : reader.export_symbols()) {
        const RDR_Link_Symbol* l = e->linkSymbol;
        std::printf("export %s %u %llx %llx %s\n", e->name.text(), l->section->id, hexValue(l->offset),
                    hexValue(l->size), orDash(l->demangledName.text()));
    }
    {
        // The background thread may be reading the module's sections too.
        CUL_Section_Hold lock(reader.getModuleMutex());
        for (unsigned int offset : strings) std::printf("string %x %s\n", offset, reader.__readDebugString(offset));
    }
    for (const RDR_Compiled_Unit* unit : units) {
        const char* name = unit->name().text();
        for (const RDR_Subsection* s : unit->subsections())
            std::printf("unit %s %s %u %llx %llx\n", name, orDash(s->name.text()), s->section->id,
                        hexValue(s->offset), hexValue(s->size));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return usage();
    std::vector<unsigned int> strings;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc || std::strcmp(argv[i], "--str") != 0) return usage();
        const char* text = argv[i + 1];
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(text, &end, 16);
        if (*text == 0 || *text == '-' || *end != 0 || errno != 0 || n > 0xFFFFFFFFull) return usage();
        strings.push_back(static_cast<unsigned int>(n));
    }
    registerCxxDemangler();

    const RDR_Module_Reference module = RDR_Module::module(CUL_File_Name(EncodedString(argv[1], EncodedString::kUTF8)));
    const RDR_Executable_Module_Reader* reader = !module.isNull() ? module->executable_module_reader() : nullptr;
    const bool debug = !module.isNull() && module->has_debug_information();
    const bool nostep = !module.isNull() && module->is_nostep_module();
    std::printf("module %d %d %d\n", reader != nullptr ? 1 : 0, debug ? 1 : 0, nostep ? 1 : 0);
    const LINUX_EMR* linux = dynamic_cast<const LINUX_EMR*>(reader);
    if (linux != nullptr) dump(*linux, strings);
    return 0;
}
