// Runs from <root>/bin beside a copy of the built vxrsymbols.so, so that the
// foundation's binding stubs load it as they load the installed module.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/module_loader.h"
#include "foundation/trace.h"
#include "symbols/rdr_entries.h"

namespace {

FileName fn(const std::string& s) { return FileName(EncodedString(s.c_str(), EncodedString::kUTF8)); }
std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// First, before anything binds the reader: the reader's own trace lines
// land in the host's trace target once the stubs hand the trace over.
TEST(SymbolReaderEntries, ReaderTracesIntoTheHostsTrace) {
    // The process id keeps runs at the same time apart. The name is fixed before the child below
    // starts, so child and parent mean the same file.
    const std::string trace = "/tmp/h14-entries-trace." + std::to_string(getpid());
    // The death test runs this block in a child process, so the variable and the binding of the
    // stubs stay out of this one. A child forked after another test had bound the reader would
    // inherit that binding. The exit status carries the result: 0 when the line was found.
    EXPECT_EXIT(
        {
            setenv("VXR_DBG_TRACE", (trace + ",RDR").c_str(), 1);
            const RDR_Module_Reference m = RDR_Module::module(fn("/no/such/traced.so"));
            std::ifstream in(trace);
            std::stringstream text;
            text << in.rdbuf();
            const bool found = text.str().find("IRDR_Module created, ref count = 0, name = /no/such/traced.so") !=
                               std::string::npos;
            if (!found) std::fputs(text.str().c_str(), stderr);
            _exit(found ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unlink(trace.c_str());
}

// The plugin main returns 1 and fills in the address for a name it knows; for another name it
// returns 0 and leaves the caller's pointer alone.
TEST(SymbolReaderEntries, MainAnswersTheNineNamesAndNothingElse) {
    void* handle = dlopen(VXRSYMBOLS_MODULE, RTLD_NOW);
    ASSERT_NE(nullptr, handle) << dlerror();
    const CUL_PluginMain main = entryAs<CUL_PluginMain>(dlsym(handle, "main"));
    ASSERT_NE(nullptr, main);
    for (const char* name : {"RDR_Module1", "RDR_Module3", "RDR_FQModule1", "RDR_FQModule3", "RDR_SearchPath",
                             "RDR_SetDemanglers", "RDR_SetTrace", "RDR_Event_Dispatcher_Instance", "RDR_TypeSize"}) {
        void* entry = nullptr;
        EXPECT_EQ(1, main(name, &entry)) << name;
        EXPECT_NE(nullptr, entry) << name;
    }
    int place = 0;
    // Near misses: the match must be exact, so other case, a shorter or longer name and a trailing
    // space all fail, as do the empty string and a foreign name.
    for (const char* name : {"", "rdr_module1", "RDR_Module", "RDR_Module1 ", "RDR_TypeSizes", "HSL_Processor"}) {
        // Preset to a known address, so that any write on the failing path shows, even of null.
        void* entry = &place;
        EXPECT_EQ(0, main(name, &entry)) << name;
        EXPECT_EQ(&place, entry) << name;
    }
    dlclose(handle);
}

// The reader's own demangler list (that of the module's copy of the
// foundation) becomes a copy of the host's, however often it is handed over.
TEST(SymbolReaderEntries, DemanglerListAndTraceHandOver) {
    void* handle = dlopen(VXRSYMBOLS_MODULE, RTLD_NOW);
    ASSERT_NE(nullptr, handle) << dlerror();
    const CUL_PluginMain main = entryAs<CUL_PluginMain>(dlsym(handle, "main"));
    using ListFunction = List<CUL_Demangler*>& (*)();
    // dlsym wants the mangled name, here of CUL_Demangler::demanglerList(); asking through the
    // handle gives the module's list, not the host's.
    const ListFunction readerList = entryAs<ListFunction>(dlsym(handle, "_ZN13CUL_Demangler13demanglerListEv"));
    ASSERT_NE(nullptr, readerList);
    void* entry = nullptr;
    ASSERT_EQ(1, main("RDR_SetDemanglers", &entry));
    const RDR_SetDemanglers_Entry setDemanglers = entryAs<RDR_SetDemanglers_Entry>(entry);
    int first = 0, second = 0;  // stand-ins, never called
    List<CUL_Demangler*> host;
    host.append(reinterpret_cast<CUL_Demangler*>(&first));
    host.append(reinterpret_cast<CUL_Demangler*>(&second));
    setDemanglers(&host);
    setDemanglers(&host);
    // Two, not four, after two calls: the list is replaced, not extended.
    ASSERT_EQ(2u, readerList().count());
    EXPECT_EQ(host[0], readerList()[0]);
    EXPECT_EQ(host[1], readerList()[1]);
    // Clearing the target before copying would empty the source here, as both are one list.
    setDemanglers(&readerList());  // its own list: unchanged
    EXPECT_EQ(2u, readerList().count());
    // An empty host list empties the reader's too. That also drops the addresses of the two locals
    // before they go out of scope.
    List<CUL_Demangler*> none;
    setDemanglers(&none);
    EXPECT_EQ(0u, readerList().count());

    ASSERT_EQ(1, main("RDR_SetTrace", &entry));
    TraceImplementation* hostTrace = TraceImplementation::instance();
    EXPECT_EQ(hostTrace, entryAs<RDR_SetTrace_Entry>(entry)(hostTrace));
    dlclose(handle);
}

TEST(SymbolReaderEntries, ModulesThroughTheStubs) {
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    const std::string path = VXRSYMBOLS_MODULE;  // a file that is surely there
    // Cuts the path at its last slash, so that the bare name below is found in the working
    // directory; the module path must therefore contain a slash.
    ASSERT_EQ(0, chdir(path.substr(0, path.rfind('/')).c_str()));
    const RDR_Module_Reference a = RDR_Module::module(fn(path));
    const RDR_Module_Reference b = RDR_Module::module(fn("vxrsymbols.so"), -1);
    const RDR_Module_Reference c = RDR_Module::fully_qualified_module(fn(path));
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.get(), b.get()) << "a bare name found in the working directory";
    EXPECT_EQ(a.get(), c.get());
    EXPECT_EQ(path, str(a->name().text()));
    EXPECT_EQ("vxrsymbols.so", str(a->base_name().text()));
    // A path without a file still gives a module, distinct from the others; what is missing is its
    // reader.
    const RDR_Module_Reference other = RDR_Module::fully_qualified_module(fn("/no/such/other.so"), -1);
    EXPECT_NE(a.get(), other.get());
    EXPECT_EQ(nullptr, other->executable_module_reader());
    EXPECT_EQ(str(EncodedString(getenv("LD_LIBRARY_PATH") ? getenv("LD_LIBRARY_PATH") : "", EncodedString::kNative)),
              str(RDR_Module::search_path()));
    EXPECT_EQ(0, chdir(old));
}

// The descriptors of this process open on that file, and whether each is
// close-on-exec.
std::vector<std::pair<int, bool>> descriptorsOn(const std::string& path) {
    std::vector<std::pair<int, bool>> found;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return found;
    while (dirent* e = readdir(d)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminator, so the text is cut by the returned length. The entries
        // "." and ".." are no links, fail with -1 and are skipped below.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // The link holds the resolved path, so the path asked for must be absolute and free of
        // symbolic links to match.
        if (n <= 0 || std::string(target, size_t(n)) != path) continue;
        const int fd = std::atoi(e->d_name);
        found.emplace_back(fd, (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    closedir(d);
    return found;
}

// A module file that the reader keeps open for later reads is no
// descriptor of the programs the engine starts.
TEST(SymbolReaderEntries, ModuleFilesStayOpenCloseOnExec) {
    const std::string object = std::string(VXR_FIXTURE_DIR) + "/ar_a.o";
    // Nothing may have the file open beforehand, or a descriptor found later could not be put down
    // to the reader.
    ASSERT_TRUE(descriptorsOn(object).empty());
    const RDR_Module_Reference m = RDR_Module::fully_qualified_module(fn(object));
    ASSERT_FALSE(m.isNull());
    EXPECT_NE(nullptr, m->executable_module_reader());  // reads the image
    const std::vector<std::pair<int, bool>> open = descriptorsOn(object);
    ASSERT_FALSE(open.empty()) << "the reader keeps the module's file open between reads";
    for (const auto& fd : open) EXPECT_TRUE(fd.second) << "descriptor " << fd.first;
}

TEST(SymbolReaderEntries, TypeSizesThroughTheStub) {
    // Pairs of type code and expected size: {0x99, 3} builds an index with code 0x99 and no table
    // and wants 3. A failure prints the code in decimal, here 153.
    const std::pair<unsigned, unsigned> cases[] = {{0x80, 1}, {0x99, 3}, {0x8E, 32}, {0xA0, 4}, {0x20, 4},  {0x9B, 8},
                                                   {0x8A, 16}, {0x91, 2}, {0x97, 0}, {0x7F, 4}, {0x1F, 0}, {0, 0},
                                                   {0x100, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.second, _TYPE_INDEX::typeSize(_TYPE_INDEX(nullptr, c.first))) << c.first;
}

TEST(SymbolReaderEntries, DispatcherThroughTheStub) {
    RDR_Event_Dispatcher* d = RDR_Event_Dispatcher::instance();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(d, RDR_Event_Dispatcher::instance());
    // The first release undoes the block, the second meets a count of 0. The test passes by
    // getting through.
    d->block_increment();
    d->block_decrement();
    d->block_decrement();  // at 0: nothing
}

}  // namespace
