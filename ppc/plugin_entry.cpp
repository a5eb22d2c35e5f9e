// The entry of the processor plug-in: the exported function main hands out
// the plug-in's named factories.
#include <cstring>

#include "ppc/hsl_disassembler.h"
#include "ppc/processor.h"

namespace {

using ProcessorEntry = HSL_Processor& (*)(unsigned);
using DisassemblerEntry = HSL_Disassembler& (*)();

int findentry(const char* entryName, void** entry) {
    if (entryName == nullptr || entry == nullptr) return 0;
    if (std::strcmp(entryName, "HSL_Processor") == 0) {
        const ProcessorEntry processor = &IHSL_Processor::instance;
        *entry = reinterpret_cast<void*>(processor);
        return 1;
    }
    if (std::strcmp(entryName, "HSL_Disassembler") == 0) {
        const DisassemblerEntry disassembler = &IHSL_Disassembler::instance;
        *entry = reinterpret_cast<void*>(disassembler);
        return 1;
    }
    return 0;
}

}  // namespace

// Exported as "main", the one function the loaders look up.
extern "C" __attribute__((visibility("default"))) int plugin_main(const char* entryName, void** entry)
    __asm__("main");

extern "C" int plugin_main(const char* entryName, void** entry) { return findentry(entryName, entry); }

HSL_Processor& HSL_Processor::instance(unsigned size) { return IHSL_Processor::instance(size); }
