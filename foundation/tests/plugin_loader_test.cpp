// Runs from <root>/bin beside the stand-in plug-ins vxrppc.so and
// vxrsymbols.so.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/demangler.h"
#include "foundation/file_system.h"
#include "foundation/install_path.h"
#include "foundation/module_loader.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_processor.h"
#include "symbols/rdr_event_dispatcher.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_type_index.h"

namespace {

// Takes the text through c_str(), so it would end at the first zero byte.
EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }
FileName fn(const std::string& s) { return FileName(es(s)); }

// The program's directory less its final /bin, found independently.
std::string installRoot() {
    // Resolves the running program's link and cuts two path parts: /opt/app/bin/test becomes
    // /opt/app/bin, then /opt/app. If realpath fails, "?" is returned, which makes the comparisons
    // fail with a visible value.
    char exe[PATH_MAX];
    if (realpath("/proc/self/exe", exe) == nullptr) return "?";
    std::string dir(exe);
    dir.erase(dir.rfind('/'));
    return dir.substr(0, dir.rfind('/'));
}

// Kept apart from traceFile() so that the clean-up can look at the path without starting a trace.
// An empty path means no trace file was set up in this process.
std::string& tracePath() {
    static std::string path;
    return path;
}

// Removes the trace file when the tests are done (not in death-test children).
class TraceFileRemover : public ::testing::Environment {
public:
    void TearDown() override {
        if (!tracePath().empty()) unlink(tracePath().c_str());
    }
};
::testing::Environment* const remover = ::testing::AddGlobalTestEnvironment(new TraceFileRemover);

// The trace of this program goes to one file.
std::string traceFile() {
    // The initialiser runs once per process, so later calls just return the path and all tests
    // share one trace. The process id in the name keeps parallel runs apart.
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        const std::string p = std::string(base != nullptr && *base ? base : "/tmp") + "/loader_trace." +
                              std::to_string(getpid());
        tracePath() = p;
        // Never deleted, so the tracer cannot be left holding a destroyed worker while the program
        // shuts down.
        static TraceWorker* const worker = new TraceWorker(es(p));
        TraceImplementation::instance(worker);
        return p;
    }();
    return path;
}

// Opens the file afresh and reads it from the start, so the text includes messages from earlier
// tests too. Counts taken from it are totals for the process.
std::string traceText() {
    std::ifstream in(traceFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searching resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". The text searched for must not be empty.
unsigned occurrences(const std::string& text, const std::string& what) {
    unsigned n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// For death tests: the child's trace on standard error.
void traceToStderr() {
    // EXPECT_EXIT matches the child's standard error, so messages written to the trace file would
    // not reach it.
    static TraceWorker* const worker = new TraceWorker(es("stderr"));
    TraceImplementation::instance(worker);
}

// An entry of a loaded stand-in plug-in, asked through its main.
template <typename F>
F probe(const char* module, const char* entryName) {
    // Goes through the same file system object as the tests, so it asks the already loaded copy of
    // the plug-in and sees the variables that the stubs' calls changed. Returns null if the
    // module, its main or the entry is not found. F must be the entry's real signature, since
    // nothing checks the cast.
    CUL_File_System* fs = CUL_File_System::instance();
    void* handle = fs->get_quen_module(fn(module));
    if (handle == nullptr) return nullptr;
    void* main = fs->get_procedure_entry(handle, es("main"));
    if (main == nullptr) return nullptr;
    void* entry = nullptr;
    if (entryAs<CUL_PluginMain>(main)(entryName, &entry) == 0) return nullptr;
    return entryAs<F>(entry);
}

// Needed only as one more item in the demangler list; the reader plug-in in these tests counts the
// items and does not call them.
class NoDemangler : public CUL_Demangler {
public:
    int demangle(int, const char*, ByteString&, ByteString&) override { return 0; }
    int remangle(int, int, const char*, ByteString&, ByteString&, ByteString&) override { return 0; }
    int language() override { return 0; }
};

TEST(PluginLoader, InstallLocationIsAboveBin) {
    EXPECT_EQ(installRoot(), str(InstallPath::instance()->path()));
}

TEST(PluginLoader, ProcessorStubLoadsFromTheInstallBinAndCallsThrough) {
    // The trace has to be in place before the first load, or the "loaded" message checked at the
    // end would not be in the file.
    traceFile();
    HSL_Processor& p4 = HSL_Processor::instance(4);
    EXPECT_EQ(4u, p4.register_groups().count());
    using LastSize = unsigned (*)();
    const LastSize lastSize = probe<LastSize>("vxrppc", "TestLastSize");
    ASSERT_NE(nullptr, lastSize);
    EXPECT_EQ(4u, lastSize());
    HSL_Processor& p8 = HSL_Processor::instance(8);
    EXPECT_EQ(8u, lastSize());
    EXPECT_EQ(8u, p8.register_groups().count());
    // Size 0 is passed on unchanged, as lastSize() shows next. The plug-in answers every size
    // other than 4 with its 8-group model, so the result is the same object as for 8.
    EXPECT_EQ(&p8, &HSL_Processor::instance(0));
    EXPECT_EQ(0u, lastSize());
    EXPECT_NE(&p4, &p8);
    EXPECT_EQ(&p4, &HSL_Processor::instance(4));

    const std::string text = traceText();
    EXPECT_NE(std::string::npos, text.find("File " + installRoot() + "/bin/vxrppc.so loaded\n")) << text;
    // Two stub calls and the probe all used the module, yet it was loaded once.
    EXPECT_EQ(1u, occurrences(text, "vxrppc.so loaded")) << text;
    EXPECT_EQ(0u, occurrences(text, "failed to load")) << text;
}

TEST(PluginLoader, ModuleHandlesAreCachedByName) {
    traceFile();
    CUL_File_System* fs = CUL_File_System::instance();
    void* handle = fs->get_quen_module(fn("vxrppc"));
    ASSERT_NE(nullptr, handle);
    // The three spellings must share one cache entry and so give the same handle.
    EXPECT_EQ(handle, fs->get_quen_module(fn("vxrppc.so")));
    EXPECT_EQ(handle, fs->get_quen_module(fn("vxrppc.dll")));  // another extension becomes .so
    EXPECT_NE(nullptr, fs->get_procedure_entry(handle, es("main")));
    EXPECT_EQ(nullptr, fs->get_procedure_entry(handle, es("no_such_symbol")));
    // A null handle, as a failed load returns, can be passed on and simply finds no entry.
    EXPECT_EQ(nullptr, fs->get_procedure_entry(nullptr, es("main")));
    EXPECT_EQ(1u, occurrences(traceText(), "vxrppc.so loaded"));
    const unsigned count = static_cast<UNIX_File_System*>(fs)->moduleCount();
    fs->get_quen_module(fn("vxrppc"));
    EXPECT_EQ(count, static_cast<UNIX_File_System*>(fs)->moduleCount());
}

// Each stub hands the demangler list to the reader when it is first used, and later calls do not.
// The exact counts below therefore need these stubs to be unbound when this test starts.
TEST(PluginLoader, SymbolReaderStubsPassThroughAndShareDemanglers) {
    traceFile();
    using Counter = unsigned (*)();
    List<CUL_Demangler*>& demanglers = CUL_Demangler::demanglerList();
    const unsigned before = demanglers.count();

    // This first use binds the search path stub, which passes the list on; that is why the
    // reader's count already equals the length taken before.
    EXPECT_EQ("/reader/lib:/reader/usr", str(RDR_Module::search_path()));
    const Counter calls = probe<Counter>("vxrsymbols", "TestDemanglerCalls");
    const Counter count = probe<Counter>("vxrsymbols", "TestDemanglerCount");
    ASSERT_NE(nullptr, calls);
    ASSERT_NE(nullptr, count);
    // Taken after the search path binding, so the sums below count just the bindings that follow.
    const unsigned callsBefore = calls();
    EXPECT_EQ(before, count());

    // A demangler registered later reaches the reader at the next binding.
    NoDemangler extra;
    demanglers.append(&extra);
    {
        const RDR_Module_Reference m = RDR_Module::module(fn("/x/prog"), 7);
        ASSERT_FALSE(m.isNull());
        // The suffix shows that both the name and the descriptor arrived in the plug-in.
        EXPECT_EQ("/x/prog:7", str(m->name().text()));
        const RDR_Module_Reference copy = m;
        EXPECT_EQ(m.get(), copy.get());
    }
    // Binding the two-argument module stub handed the list over once more, now with the extra
    // demangler in it.
    EXPECT_EQ(callsBefore + 1, calls());
    EXPECT_EQ(before + 1, count());
    EXPECT_EQ("/y/lib.so", str(RDR_Module::module(fn("/y/lib.so"))->name().text()));
    EXPECT_EQ(42u, _TYPE_INDEX::typeSize(_TYPE_INDEX()));
    RDR_Event_Dispatcher* dispatcher = RDR_Event_Dispatcher::instance();
    ASSERT_NE(nullptr, dispatcher);
    dispatcher->block_increment();
    dispatcher->block_decrement();
    // One call for the two-argument module stub, then one each for the one-argument stub, the type
    // size and the dispatcher, makes four. The two block calls go to the object itself and add
    // none.
    EXPECT_EQ(callsBefore + 4, calls());

    // Bound stubs call straight through.
    RDR_Module::search_path();
    RDR_Module::module(fn("/x/prog"), 8);
    EXPECT_EQ(callsBefore + 4, calls());
    // The list outlives this test but the extra demangler is a local object, so its pointer has to
    // go. It was appended last, hence the index.
    demanglers.remove(demanglers.count() - 1);

    const std::string text = traceText();
    // The plug-in has no such entry, and that is not fatal. It is reported once, although several
    // stubs were bound.
    EXPECT_EQ(1u, occurrences(text, "Cannot find RDR_SetTrace entry to module vxrsymbols\n")) << text;
    EXPECT_EQ(0u, occurrences(text, "Cannot find RDR_SetDemanglers")) << text;
    EXPECT_NE(std::string::npos, text.find("File " + installRoot() + "/bin/vxrsymbols.so loaded\n"));
}

// Each statement runs in a child process, so the exit and the stubs bound there leave this process
// untouched. Both the lookup failure and the final message must appear before exit code 16.
TEST(PluginLoaderDeathTest, MissingEntriesEndTheProgramWith16) {
    EXPECT_EXIT(
        {
            traceToStderr();
            HSL_Disassembler::instance();
        },
        ::testing::ExitedWithCode(16),
        "Cannot find entry HSL_Disassembler in module vxrppc\n.*Cannot get entry point! - exiting\n");
    EXPECT_EXIT(
        {
            traceToStderr();
            RDR_Module::fully_qualified_module(fn("/x/prog"));
        },
        ::testing::ExitedWithCode(16),
        "Cannot find entry RDR_FQModule1 in module vxrsymbols\n.*Cannot get entry point! - exiting\n");
    // The form with a descriptor looks up its own entry name, RDR_FQModule3 rather than
    // RDR_FQModule1.
    EXPECT_EXIT(
        {
            traceToStderr();
            RDR_Module::fully_qualified_module(fn("/x/prog"), 3);
        },
        ::testing::ExitedWithCode(16), "Cannot find entry RDR_FQModule3 in module vxrsymbols\n");
}

}  // namespace
