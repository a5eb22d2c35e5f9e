// The entry of the symbol reader plug-in: the exported function main hands
// out the reader's nine entries by name.
#include <cstring>

#include "foundation/demangler.h"
#include "foundation/module_loader.h"
#include "foundation/trace.h"
#include "symbols/irdr_event_dispatcher.h"
#include "symbols/irdr_module.h"
#include "symbols/module_reader.h"
#include "symbols/rdr_entries.h"

namespace {

// The handle takes the caller's one reference, under the reader's list
// lock so that the module cannot go in between.
RDR_Module_Reference request(const CUL_File_Name& name, int fd, bool qualified) {
    IRDR_Module_Reader* reader = IRDR_Module_Reader::instance();
    // The return value is built before this lock is destroyed, so the reference is already counted
    // when other threads can reach the list again. The reader takes the same lock inside the call,
    // which it must permit.
    CUL_Section_Hold lock(reader->listLock());
    return RDR_Module_Reference(qualified ? reader->fully_qualified_module(name, fd) : reader->module(name, fd));
}

// -1 stands for no descriptor, so nothing is closed when the module is already cached.
RDR_Module_Reference module1(const CUL_File_Name& name) { return request(name, -1, false); }

RDR_Module_Reference module3(const CUL_File_Name& name, int fd) { return request(name, fd, false); }

RDR_Module_Reference fqModule1(const CUL_File_Name& name) { return request(name, -1, true); }

RDR_Module_Reference fqModule3(const CUL_File_Name& name, int fd) { return request(name, fd, true); }

const EncodedString& searchPath() { return IRDR_Module_Reader::instance()->search_path(); }

void setDemanglers(List<CUL_Demangler*>* host) {
    List<CUL_Demangler*>& own = CUL_Demangler::demanglerList();
    // The own list must be ruled out: removeAll() would empty it before appendItems() could read
    // it. A null host leaves the present demanglers in place.
    if (host == nullptr || host == &own) return;
    own.removeAll();
    own.appendItems(*host);
}

TraceImplementation* setTrace(TraceImplementation* trace) {
    TraceImplementation::instance(trace);
    return TraceImplementation::current();
}

RDR_Event_Dispatcher* dispatcher() { return IRDR_Event_Dispatcher::instance(); }

unsigned int typeSize(const _TYPE_INDEX& index) { return _TYPE_INDEX::__typeSize(index); }

struct Entry {
    const char* name;
    void* address;
};

// Answers 1 and stores the address on an exact, case-sensitive match; otherwise answers 0 and
// leaves *entry untouched. "RDR_FQModule1" stores the address of fqModule1, while "RDR_Module"
// matches no row.
int findEntry(const char* entryName, void** entry) {
    if (entryName == nullptr || entry == nullptr) return 0;
    // Hosts call each address through the alias named in its row, so a function's signature and
    // its alias in rdr_entries.h must change together.
    const Entry entries[] = {
        {"RDR_Module1", entryAddress<RDR_Module1_Entry>(&module1)},
        {"RDR_Module3", entryAddress<RDR_Module3_Entry>(&module3)},
        {"RDR_FQModule1", entryAddress<RDR_Module1_Entry>(&fqModule1)},
        {"RDR_FQModule3", entryAddress<RDR_Module3_Entry>(&fqModule3)},
        {"RDR_SearchPath", entryAddress<RDR_SearchPath_Entry>(&searchPath)},
        {"RDR_SetDemanglers", entryAddress<RDR_SetDemanglers_Entry>(&setDemanglers)},
        {"RDR_SetTrace", entryAddress<RDR_SetTrace_Entry>(&setTrace)},
        {"RDR_Event_Dispatcher_Instance", entryAddress<RDR_Event_Dispatcher_Entry>(&dispatcher)},
        {"RDR_TypeSize", entryAddress<RDR_TypeSize_Entry>(&typeSize)},
    };
    for (const Entry& e : entries) {
        if (std::strcmp(entryName, e.name) == 0) {
            *entry = e.address;
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Exported as "main", the one function the loaders look up.
extern "C" __attribute__((visibility("default"))) int plugin_main(const char* entryName, void** entry)
    __asm__("main");

// The declaration above gives this definition the symbol name main, while its C++ name stays
// plugin_main because C++ reserves a global function called main for program start.
extern "C" int plugin_main(const char* entryName, void** entry) { return findEntry(entryName, entry); }
