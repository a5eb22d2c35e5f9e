// Fuzz target of the ELF reader: the input is an image; the reader is made
// over it and asked for its sections, segments, symbols, exports, units,
// look-ups and section contents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "symbols/elf/tests/test_elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Memory_Module* module =
        new Memory_Module("/tmp/elf_reader_fuzzer_input", std::string(reinterpret_cast<const char*>(data), size));
    module->clone();
    {
        Test_ELF_Reader* reader = new (*module) Test_ELF_Reader(*module, 0);
        exerciseReader(*reader);
        delete reader;
    }
    module->destroy();
    return 0;
}
