// Fuzz target of the DWARF unit reader: the input is an ELF image; each
// unit header the Linux reader finds in ".debug_info" gets its unit reader
// (".debug_abbrev" and ".debug_str" read through it), which is then read
// whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/tests/dwarf_read_whole.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/tests/reader_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Memory_Module* module =
        new Memory_Module("/tmp/dwarf_reader_fuzzer_input", std::string(reinterpret_cast<const char*>(data), size));
    module->clone();
    {
        LINUX_EMR* reader = new (*module) LINUX_EMR(*module, 0);
        CUL_Section_Hold lock(reader->getModuleMutex());
        reader->__create_compiled_units();
        std::vector<reader_fixtures::TestUnit*> units;
        for (const LINUX_EMR::Unit_Span& span : reader->unitSpans()) {
            if (units.size() == 64) break;
            units.push_back(new (*reader) reader_fixtures::TestUnit(*reader, "unit"));
            DWARF_OMR* omr = DWARF_OMR::create(*units.back(), static_cast<unsigned int>(span.offset),
                                               static_cast<unsigned int>(span.size));
            if (omr == nullptr) continue;
            dwarf_test::readWhole(omr, 20000);
            delete omr;
        }
        for (reader_fixtures::TestUnit* unit : units) delete unit;
        delete reader;
    }
    module->destroy();
    return 0;
}
