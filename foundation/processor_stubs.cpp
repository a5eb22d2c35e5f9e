// Binding stubs of the processor plug-in vxrppc: the first call of a stub
// loads the module, asks its main for the entry and keeps the address.
#include <cstdlib>

#include "foundation/file_system.h"
#include "foundation/module_loader.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_processor.h"

namespace {

using ProcessorEntry = HSL_Processor& (*)(unsigned int);
using DisassemblerEntry = HSL_Disassembler& (*)();

// Shared by both stubs: whichever runs first loads the module, and the other only asks for its
// entry.
void* processorModule = nullptr;
ProcessorEntry processorEntry = nullptr;
DisassemblerEntry disassemblerEntry = nullptr;

// Goes from module to main to entry, and returns null after tracing which of the three steps
// failed.
void* getEntry(const char* entryName) {
    CUL_File_System* fs = CUL_File_System::instance();
    if (processorModule == nullptr)
        processorModule = fs->get_quen_module(CUL_File_Name(EncodedString("vxrppc", EncodedString::kUTF8)));
    if (processorModule == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot load module vxrppc");
        return nullptr;
    }
    void* main = fs->get_procedure_entry(processorModule, EncodedString("main", EncodedString::kUTF8));
    if (main == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find main entry to module vxrppc");
        return nullptr;
    }
    void* entry = nullptr;
    // The plug-in's main fills entry only for a name it knows; a result of 0 means it does not.
    if (entryAs<CUL_PluginMain>(main)(entryName, &entry) == 0) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find entry %s in module vxrppc", entryName);
        return nullptr;
    }
    return entry;
}

}  // namespace

// The plug-in's function must have exactly the ProcessorEntry signature, since entryAs() checks
// nothing but the pointer size. The address is kept, but size is passed on at every call.
HSL_Processor& HSL_Processor::instance(unsigned int size) {
    if (processorEntry == nullptr) processorEntry = entryAs<ProcessorEntry>(getEntry("HSL_Processor"));
    if (processorEntry == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot get entry point! - exiting");
        // A reference cannot stand for "none", so there is nothing to return to the caller.
        std::exit(16);
    }
    return processorEntry(size);
}

// Works like HSL_Processor::instance(), with an entry that takes no argument.
HSL_Disassembler& HSL_Disassembler::instance() {
    if (disassemblerEntry == nullptr) disassemblerEntry = entryAs<DisassemblerEntry>(getEntry("HSL_Disassembler"));
    if (disassemblerEntry == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot get entry point! - exiting");
        std::exit(16);
    }
    return disassemblerEntry();
}
