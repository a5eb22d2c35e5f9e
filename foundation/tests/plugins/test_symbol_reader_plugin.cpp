// A stand-in for the symbol reader plug-in: knows "RDR_SetDemanglers",
// "RDR_Module1", "RDR_Module3", "RDR_SearchPath", "RDR_TypeSize",
// "RDR_Event_Dispatcher_Instance" and the probes "TestDemanglerCalls" and
// "TestDemanglerCount", but not "RDR_SetTrace" nor the fully qualified
// module entries.
#include <cstring>

#include "foundation/module_loader.h"
#include "symbols/rdr_entries.h"

namespace {

// Counts its own references and deletes itself when a release brings the count back to zero, so it
// must be created with new. The count starts at zero: the first holder has to add its reference
// before anyone releases.
class TestModule : public RDR_Module {
public:
    TestModule(const CUL_File_Name& name, int fd) : name_(name), fd_(fd) {}
    const CUL_File_Name& name() const override { return name_; }
    void addReference() override { ++references_; }
    void releaseReference() override {
        if (--references_ == 0) delete this;
    }
    int fd() const { return fd_; }

private:
    CUL_File_Name name_;
    int fd_;
    int references_ = 0;
};

// An unmatched decrement is ignored at zero, as the unsigned count would otherwise wrap to a huge
// value.
class TestDispatcher : public RDR_Event_Dispatcher {
public:
    void block_increment() override { ++count_; }
    void block_decrement() override {
        if (count_ != 0) --count_;
    }

private:
    unsigned count_ = 0;
};

// The first tells how often the list was handed over, the second how long it was the last time.
// Both are read back through the probe entries.
unsigned demanglerCalls = 0;
unsigned demanglerCount = 0;

void setDemanglers(List<CUL_Demangler*>* list) {
    // The length is a snapshot: a demangler appended afterwards does not show until the next call.
    ++demanglerCalls;
    demanglerCount = list->count();
}

// The module's name carries the descriptor: name + ":" + fd.
RDR_Module_Reference module3(const CUL_File_Name& name, int fd) {
    // Works on a copy of the name's text, so the caller's name is unchanged: "/x/prog" with 7
    // becomes "/x/prog:7".
    EncodedString text = name.text();
    text += EncodedString(":", EncodedString::kUTF8);
    text += EncodedString::number(fd);
    return RDR_Module_Reference(new TestModule(CUL_File_Name(text), fd));
}

// Without a descriptor, the name is kept as given and -1 is stored.
RDR_Module_Reference module1(const CUL_File_Name& name) {
    return RDR_Module_Reference(new TestModule(name, -1));
}

const EncodedString& searchPath() {
    // Returned by reference, so the string has to outlive the call; it is made once and never
    // freed.
    static const EncodedString* const path = new EncodedString("/reader/lib:/reader/usr", EncodedString::kUTF8);
    return *path;
}

// Ignores its argument; the fixed result shows that the answer came from the plug-in.
unsigned typeSize(const _TYPE_INDEX&) { return 42; }

RDR_Event_Dispatcher* dispatcher() {
    // One object for the life of the process, so callers share its block count.
    static TestDispatcher* const d = new TestDispatcher();
    return d;
}

unsigned testDemanglerCalls() { return demanglerCalls; }
unsigned testDemanglerCount() { return demanglerCount; }

// Addresses are stored untyped so that functions with different signatures fit one table. The
// caller must cast each back to its true type.
struct Entry {
    const char* name;
    void* address;
};

}  // namespace

// Exports the function under the symbol "main", the name the loader asks a plug-in for.
extern "C" int plugin_main(const char* entryName, void** entry) __asm__("main");

extern "C" int plugin_main(const char* entryName, void** entry) {
    // A name must match exactly. An unknown one falls through to 0 with *entry untouched, which is
    // how the tests provoke the "Cannot find entry" messages.
    const Entry entries[] = {
        {"RDR_SetDemanglers", entryAddress(&setDemanglers)},
        {"RDR_Module1", entryAddress(&module1)},
        {"RDR_Module3", entryAddress(&module3)},
        {"RDR_SearchPath", entryAddress(&searchPath)},
        {"RDR_TypeSize", entryAddress(&typeSize)},
        {"RDR_Event_Dispatcher_Instance", entryAddress(&dispatcher)},
        {"TestDemanglerCalls", entryAddress(&testDemanglerCalls)},
        {"TestDemanglerCount", entryAddress(&testDemanglerCount)},
    };
    for (const Entry& e : entries) {
        if (std::strcmp(entryName, e.name) == 0) {
            *entry = e.address;
            return 1;
        }
    }
    return 0;
}
