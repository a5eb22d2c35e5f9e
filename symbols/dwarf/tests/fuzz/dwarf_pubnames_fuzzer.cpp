// Fuzz target of the public-name reader: the input is the ".debug_pubnames"
// section (cut to the room the fixture's section has) of an image built
// with public names; every unit's names and link symbols are made.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/critical_section.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

const ElfImage& image() {
    static const ElfImage loaded = ElfImage::load(VXR_PUBNAMES_FUZZ_IMAGE);
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ElfImage copy = image();
    const unsigned int s = copy.find(".debug_pubnames");
    if (s == 0) return 0;
    const std::size_t length = std::min<std::size_t>(size, static_cast<std::size_t>(copy.sectionSize(s)));
    if (length > 0) std::memcpy(copy.at(static_cast<std::size_t>(copy.sectionOffset(s))), data, length);
    copy.setWord(copy.sizeAt(s), copy.addressSize(), length);
    Memory_Module* module = new Memory_Module("/tmp/dwarf_pubnames_fuzzer_input", copy.bytes);
    module->clone();
    {
        LINUX_EMR* reader = new (*module) LINUX_EMR(*module, 0);
        unsigned long seen = 0;
        for (const RDR_Compiled_Unit* unit : reader->compiled_units()) {
            const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
            if (omr == nullptr) continue;
            CUL_Section_Hold lock(omr->getModuleMutex());
            seen += omr->__public_function_entries().count() + omr->__variable_entries().count();
        }
        if (seen == 0xffffffff) std::memset(&seen, 0, sizeof seen);
        delete reader;
    }
    module->destroy();
    return 0;
}
