// Binding stubs of the symbol reader plug-in vxrsymbols. Every binding also
// hands the reader the process's demangler list, and the first one the
// process's trace object.
#include <cstdlib>

#include "foundation/demangler.h"
#include "foundation/file_system.h"
#include "foundation/module_loader.h"
#include "foundation/trace.h"
#include "symbols/rdr_entries.h"

namespace {

// Shared by all bindings: once a load has succeeded, later getEntry calls reuse the module and
// skip the search for it.
void* readerModule = nullptr;
bool traceHandedOver = false;

// One cached address per stub, null until bound() fills it. The fq pointers have the same types as
// their plain partners but hold different entries, so the compiler would not notice if the two
// were swapped.
RDR_Module3_Entry module3Entry = nullptr;
RDR_Module1_Entry module1Entry = nullptr;
RDR_Module3_Entry fqModule3Entry = nullptr;
RDR_Module1_Entry fqModule1Entry = nullptr;
RDR_SearchPath_Entry searchPathEntry = nullptr;
RDR_Event_Dispatcher_Entry dispatcherEntry = nullptr;
RDR_TypeSize_Entry typeSizeEntry = nullptr;

// Resolves a name in dependent steps: load the module, find its main, then use main as a lookup
// that stores an address through its second argument and returns 0 for an unknown name. The trace
// object and the demanglers go over before the requested entry is looked up, so the reader has
// them before a stub calls that entry. A missing module, main or entry gives null; a missing
// setter is reported and the binding goes on.
void* getEntry(const char* entryName) {
    TraceImplementation* trace = TraceImplementation::instance();
    CUL_File_System* fs = CUL_File_System::instance();
    if (readerModule == nullptr)
        readerModule = fs->get_quen_module(CUL_File_Name(EncodedString("vxrsymbols", EncodedString::kUTF8)));
    if (readerModule == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot load module vxrsymbols");
        return nullptr;
    }
    void* mainAddress = fs->get_procedure_entry(readerModule, EncodedString("main", EncodedString::kUTF8));
    if (mainAddress == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find main entry to module vxrsymbols");
        return nullptr;
    }
    const CUL_PluginMain main = entryAs<CUL_PluginMain>(mainAddress);

    if (!traceHandedOver) {
        traceHandedOver = true;  // once, even when the entry is missing
        void* setTrace = nullptr;
        if (main("RDR_SetTrace", &setTrace) != 0)
            entryAs<RDR_SetTrace_Entry>(setTrace)(trace);
        else
            traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find RDR_SetTrace entry to module vxrsymbols");
    }
    // No flag guards this step, so it runs for every entry that gets bound. The address of the
    // list is passed, not a copy of it.
    void* setDemanglers = nullptr;
    if (main("RDR_SetDemanglers", &setDemanglers) != 0)
        entryAs<RDR_SetDemanglers_Entry>(setDemanglers)(&CUL_Demangler::demanglerList());
    else
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find RDR_SetDemanglers entry to module vxrsymbols");

    void* entry = nullptr;
    if (main(entryName, &entry) == 0) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find entry %s in module vxrsymbols", entryName);
        return nullptr;
    }
    return entry;
}

// The cached entry, bound on first use; ends the program when it cannot be.
template <typename F>
F bound(F& cached, const char* entryName, const char* stub) {
    // cached refers to the stub's file-level pointer, so the address stored here lasts and the
    // next call skips getEntry.
    if (cached == nullptr) cached = entryAs<F>(getEntry(entryName));
    if (cached == nullptr) {
        traceError(stub, __LINE__, "Cannot get entry point! - exiting");
        // Exiting here lets the stubs call the result without a null check.
        std::exit(16);
    }
    return cached;
}

}  // namespace

// Pattern of all the stubs: bind, then call through the returned pointer with the stub's own
// arguments. __PRETTY_FUNCTION__ is expanded here and not in bound(), so the failure message names
// the public function.
unsigned int _TYPE_INDEX::typeSize(const _TYPE_INDEX& type) {
    return bound(typeSizeEntry, "RDR_TypeSize", __PRETTY_FUNCTION__)(type);
}

// The overload decides the entry: with fd it is RDR_Module3, without it RDR_Module1. Each is bound
// on its own first call.
RDR_Module_Reference RDR_Module::module(const CUL_File_Name& name, int fd) {
    return bound(module3Entry, "RDR_Module3", __PRETTY_FUNCTION__)(name, fd);
}

RDR_Module_Reference RDR_Module::module(const CUL_File_Name& name) {
    return bound(module1Entry, "RDR_Module1", __PRETTY_FUNCTION__)(name);
}

RDR_Module_Reference RDR_Module::fully_qualified_module(const CUL_File_Name& name, int fd) {
    return bound(fqModule3Entry, "RDR_FQModule3", __PRETTY_FUNCTION__)(name, fd);
}

RDR_Module_Reference RDR_Module::fully_qualified_module(const CUL_File_Name& name) {
    return bound(fqModule1Entry, "RDR_FQModule1", __PRETTY_FUNCTION__)(name);
}

const EncodedString& RDR_Module::search_path() {
    return bound(searchPathEntry, "RDR_SearchPath", __PRETTY_FUNCTION__)();
}

RDR_Event_Dispatcher* RDR_Event_Dispatcher::instance() {
    return bound(dispatcherEntry, "RDR_Event_Dispatcher_Instance", __PRETTY_FUNCTION__)();
}
