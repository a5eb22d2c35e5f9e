// Fuzz target of the DWARF reader: the input holds the bytes of
// ".debug_info", ".debug_abbrev", ".debug_line" and ".debug_str", each after
// a 4-byte big-endian length, which go into the debug sections of a fixed
// executable; the Linux reader's units then give their entries, rows,
// symbol trees with their names, and the module's class tags. The
// processor comes from the linked-in plug-in code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/critical_section.h"
#include "ppc/disassembler.h"
#include "ppc/processor.h"
#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_source_line.h"
#include "symbols/rdr_symbol.h"

// Test-only: the processor and disassembler of the linked-in plug-in code,
// in place of the foundation's binding stubs that would load vxrppc.so.
HSL_Processor& HSL_Processor::instance(unsigned size) { return IHSL_Processor::instance(size); }
HSL_Disassembler& HSL_Disassembler::instance() { return IHSL_Disassembler::instance(); }

namespace {

const ElfImage& blank() {
    static const ElfImage image = ElfImage::load(VXR_DWARF_FUZZ_IMAGE);
    return image;
}

// Every node's names, and the nodes below, without recursion.
unsigned long walk(const RDR_Symbol* root) {
    unsigned long seen = 0;
    std::vector<const RDR_Symbol*> stack;
    if (root != nullptr) stack.push_back(root);
    while (!stack.empty()) {
        const RDR_Symbol* s = stack.back();
        stack.pop_back();
        const SYMBOL_ENTRY* e = s->symbol_entry();
        if (e != nullptr && e->name != nullptr) seen += std::strlen(e->name) + e->kind;
        if (s->next_sibling() != nullptr) stack.push_back(s->next_sibling());
        if (s->first_child() != nullptr) stack.push_back(s->first_child());
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ElfImage image = blank();
    const char* const names[] = {".debug_info", ".debug_abbrev", ".debug_line", ".debug_str"};
    std::size_t at = 0;
    for (const char* name : names) {
        std::size_t length = 0;
        if (size - at >= 4) {
            length = static_cast<std::size_t>(target_bytes::readUnsigned(data + at, 4));
            at += 4;
        } else {
            at = size;
        }
        length = std::min(length, size - at);
        const unsigned int s = image.find(name);
        if (s == 0) return 0;
        length = std::min<std::size_t>(length, static_cast<std::size_t>(image.sectionSize(s)));
        if (length > 0) std::memcpy(image.at(static_cast<std::size_t>(image.sectionOffset(s))), data + at, length);
        image.setWord(image.sizeAt(s), image.addressSize(), length);
        at += length;
    }

    Memory_Module* module = new Memory_Module("/tmp/dwarf_reader_fuzzer_input", image.bytes);
    module->clone();
    {
        LINUX_EMR* reader = new (*module) LINUX_EMR(*module, 0);
        unsigned long seen = 0;
        for (const RDR_Compiled_Unit* unit : reader->compiled_units()) {
            const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
            if (omr == nullptr) continue;
            seen += walk(omr->first_symbol_entry());
            for (const RDR_Source_Line* row : omr->source_lines()) seen += row->_file_location._line_number;
            CUL_Section_Hold lock(omr->getModuleMutex());
            for (const RDR_Symbol* f = omr->__first_function_symbol(); f != nullptr; f = f->next_function_symbol())
                ++seen;
            // The type of every entry offset of a small unit.
            DWARF_OMRtypeTable& types = omr->typeTable();
            const unsigned int last = std::min(types.get_max_type_index(), 4096u);
            for (unsigned int i = 0; i < last; ++i) seen += types.get_type_size(_TYPE_INDEX(&types, i));
        }
        seen += walk(reader->globalDataSymbols());
        if (seen == 1) std::memset(&seen, 0, sizeof seen);
        delete reader;
    }
    module->destroy();
    return 0;
}
