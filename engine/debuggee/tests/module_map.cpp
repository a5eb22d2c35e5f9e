// debuggee_module_map FILE LOAD [NAME]...
// Places the symbol reader's module of FILE (a path) at the hexadecimal load
// address LOAD in a toy process, one section for each record that takes
// memory, and prints the process's address size, each section (name, begin,
// hexadecimal size, code flag) and for each name its locations in the module
// with the section and hexadecimal offset they map back to, or "none".
// Exits 0 when it ran, 2 for a bad command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/debuggee/tests/toy_platform.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: debuggee_module_map FILE LOAD [NAME]...\n");
    return 2;
}

const char* textOf(const DSL_Absolute_Location& location, EncodedString& out) {
    return static_cast<const char*>(location.text(out));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argv[1][0] == '-' || argv[1][0] == 0) return usage();
    const char* text = argv[2];
    char* end = nullptr;
    errno = 0;
    const unsigned long long load = std::strtoull(text, &end, 16);
    if (*text == 0 || *text == '-' || *end != 0 || errno != 0) return usage();

    const RDR_Module_Reference module = RDR_Module::module(CUL_File_Name(EncodedString(argv[1], EncodedString::kUTF8)));
    toy::Process process;
    Loaded_Module* loaded = new Loaded_Module(process.toy_space(), module, 1, Unsigned_Bits(load));
    const RDR_Executable_Module_Reader* reader = !module.isNull() ? module->executable_module_reader() : nullptr;
    if (reader != nullptr)
        for (const RDR_Section* section : reader->sections())
            if (section->notLoaded == 0)
                loaded->add_section(new Loaded_Section(process.toy_space(), Unsigned_Bits(load), *section));
    process.toy_space().add_module(loaded);
    process.module_added(*loaded);

    std::printf("addr_size %u\n", process.addr_size());
    EncodedString out;
    for (DSL_Loaded_Section* section : loaded->sections())
        std::printf("section %s %s %llx %d\n", static_cast<const char*>(section->name()),
                    textOf(section->begin(), out), section->size().value(), section->reader_flag());
    for (int i = 3; i < argc; ++i) {
        List<DSL_Absolute_Location*> locations;
        loaded->find_function_locations(EncodedString(argv[i], EncodedString::kUTF8), locations);
        if (locations.count() == 0) std::printf("function %s none\n", argv[i]);
        for (DSL_Absolute_Location* location : locations) {
            CUL_Relocatable_Location* relocatable = location->relocatable_location();
            if (relocatable == nullptr)
                std::printf("function %s %s - -\n", argv[i], textOf(*location, out));
            else
                std::printf("function %s %s %u %llx\n", argv[i], textOf(*location, out), relocatable->section(),
                            relocatable->offset().value());
            delete relocatable;
            delete location;
        }
    }
    return 0;
}
