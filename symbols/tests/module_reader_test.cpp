// Settings and the search path are read once per process: every case runs
// in a child process of its own, made before this program reads either.
#include "symbols/module_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "symbols/irdr_event_dispatcher.h"
#include "symbols/irdr_module.h"

namespace {

CUL_File_Name fn(const std::string& s) { return CUL_File_Name(EncodedString(s.c_str(), EncodedString::kUTF8)); }
std::string str(const CUL_File_Name& n) { return std::string(static_cast<const char*>(n.text())); }

std::string makeDirectory(const std::string& under) {
    std::string pattern = under + "/h14-reader-XXXXXX";
    return mkdtemp(&pattern[0]);
}

void writeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("contents", f);
    std::fclose(f);
}

// Runs body in a child process; what it writes to `failures` fails the test.
void inChild(const std::function<void(std::ostringstream& failures)>& body) {
    EXPECT_EXIT(
        {
            std::ostringstream failures;
            body(failures);
            std::fputs(failures.str().c_str(), stderr);
            std::fflush(stderr);
            _exit(failures.str().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) failures << __LINE__ << ": " << #cond << "\n"; \
    } while (0)

TEST(ModuleReader, SameFileGivesTheSameModuleUntilItGoes) {
    inChild([](std::ostringstream& failures) {
        const std::string dir = makeDirectory("/tmp");
        const std::string path = dir + "/libtwice.so";
        writeFile(path);
        IRDR_Module_Reader* reader = IRDR_Module_Reader::instance();
        IRDR_Module* first = reader->module(fn(path), -1);
        CHECK(first != nullptr);
        CHECK(reader->module(fn(path), -1) == first);
        CHECK(reader->fully_qualified_module(fn(path), -1) == first);
        CHECK(first->referenceCount() == 0);  // the reader takes none
        {
            RDR_Module_Reference a(first), b(reader->module(fn(path), -1));
            CHECK(first->referenceCount() == 2);
            // An open descriptor for a cached file is closed.
            const int fd = open(path.c_str(), O_RDONLY);
            CHECK(reader->module(fn(path), fd) == first);
            CHECK(fcntl(fd, F_GETFD) == -1);
        }
        // Both handles gone: the module was deleted and left the cache.
        CHECK(reader->cachedCount() == 0);
        IRDR_Module* second = reader->module(fn(path), -1);
        second->clone();
        second->clone();
        CHECK(reader->cachedCount() == 1);
        second->uncache();
        IRDR_Module* third = reader->module(fn(path), -1);
        CHECK(third != second);
        CHECK(reader->cachedCount() == 1);
        second->destroy();
        second->destroy();
        CHECK(reader->cachedCount() == 1);
        // A missing file still gives a module, with nothing to read.
        IRDR_Module* missing = reader->module(fn(dir + "/none.so"), -1);
        CHECK(missing != nullptr && missing != third);
        CHECK(missing->executable_module_reader() == nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    });
}

TEST(ModuleReader, BareNamesAlongTheWorkingDirectoryAndTheLibraryPath) {
    inChild([](std::ostringstream& failures) {
        const std::string root = makeDirectory("/tmp");
        const std::string cwd = root + "/cwd", a = root + "/a", b = root + "/b";
        for (const std::string& d : {cwd, a, b}) mkdir(d.c_str(), 0700);
        writeFile(cwd + "/libboth.so");
        writeFile(a + "/libboth.so");
        writeFile(b + "/libonly.so");
        writeFile(b + "/libarch.a");
        const std::string path = a + ":" + b;
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        CHECK(chdir(cwd.c_str()) == 0);
        IRDR_Module_Reader* reader = IRDR_Module_Reader::instance();
        CHECK(std::string(static_cast<const char*>(reader->search_path())) == path);
        struct Case {
            const char* requested;
            std::string name;
        };
        const Case cases[] = {
            {"libboth.so", cwd + "/libboth.so"},
            {"libonly.so", b + "/libonly.so"},
            {"libarch.a(m.o)", b + "/libarch.a(m.o)"},
            {"libnone.so", "libnone.so"},
        };
        for (const Case& c : cases) {
            RDR_Module_Reference m(reader->module(fn(c.requested), -1));
            CHECK(!m.isNull());
            if (str(m->name()) != c.name) failures << c.requested << " gave " << str(m->name()) << "\n";
        }
        std::system(("rm -rf '" + root + "'").c_str());
    });
}

TEST(ModuleReader, EmptyLibraryPathSearchesTheWorkingDirectoryOnly) {
    inChild([](std::ostringstream& failures) {
        setenv("LD_LIBRARY_PATH", "", 1);
        CHECK(IRDR_Module_Reader::instance()->search_path().length() == 0);
    });
}

// With the gate closed the thread holds the first module's event at the
// gate and the others stay queued.
TEST(ModuleReader, BackgroundReadingPostsOneEventPerNewModule) {
    struct Case {
        const char* setting;
        unsigned queued;
    };
    for (const Case c : {Case{"Y", 2}, Case{"N", 0}}) {
        inChild([c](std::ostringstream& failures) {
            setenv("VXR_DBG_BACKGROUND_READ", c.setting, 1);
            IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
            d->block_increment();
            IRDR_Module_Reader* reader = IRDR_Module_Reader::instance();
            RDR_Module_Reference one(reader->module(fn("/no/such/one.so"), -1));
            RDR_Module_Reference two(reader->module(fn("/no/such/two.so"), -1));
            RDR_Module_Reference again(reader->module(fn("/no/such/two.so"), -1));
            {
                RDR_Module_Reference three(reader->module(fn("/no/such/three.so"), -1));
                usleep(100000);
                if (d->num_events() != c.queued) failures << c.setting << ": " << d->num_events() << " queued\n";
            }
            // The last reference to three went: its queued event went first.
            // The purge let one's event through, and the thread now holds
            // two's at the gate: nothing is left in the queues (three's
            // would still be there without the purge).
            usleep(100000);
            if (d->num_events() != 0) failures << c.setting << ": " << d->num_events() << " left\n";
            CHECK(d->isBlocked());
            d->block_decrement();
        });
    }
}

// Host threads request and give back the same few modules while the
// background thread reads each new one ahead and requests are bracketed:
// no module is used after it went, nothing deadlocks.
TEST(ModuleReader, HostThreadsAndTheBackgroundThread) {
    inChild([](std::ostringstream& failures) {
        IRDR_Module_Reader* reader = IRDR_Module_Reader::instance();
        IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
        auto host = [reader, d](int seed) {
            for (int i = 0; i < 200; ++i) {
                d->block_increment();
                const std::string path = "/no/such/shared" + std::to_string((i + seed) % 3) + ".so";
                RDR_Module_Reference m;
                {
                    CUL_Section_Hold lock(reader->listLock());
                    m = RDR_Module_Reference(reader->module(fn(path), -1));
                }
                if (str(m->name()) != path) std::abort();
                m->executable_module_reader();
                d->block_decrement();
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) threads.emplace_back(host, t);
        for (std::thread& t : threads) t.join();
        CHECK(reader->cachedCount() == 0);
        CHECK(d->blockCount() == 0);
    });
}

}  // namespace
