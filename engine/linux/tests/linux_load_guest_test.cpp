// linux_probe load in the test machine, 32- and 64-bit:
// - shared-library tracking: the modules at the load are the objects that
//   the debuggee's own run-time linker lists (dl_iterate_phdr), at their
//   link-map addresses; the library it opens comes and goes with
//   module+ and module- before the debuggee reports the open and the close;
// - the stack walk with the call-frame rules of .debug_frame: a 10-deep
//   recursion unwinds to the bl instructions that the PowerPC objdump
//   shows, and the trace names the unwind rules; a stop 244 bytes into a
//   long prologue takes the default method, a stop in the linkage table
//   the linkage-table method, each with the callers' call sites;
// - a function of a C++ library that a C program opens (the C++ run time
//   comes with it): its code address found at the library's arrival is
//   what the program's dlsym gives (through the descriptor on 64-bit), a
//   breakpoint there is hit, and stepping over the call that throws ends in
//   the function's catch block (offsets from the PowerPC objdump).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dl_throw_addresses.h"
#include "engine/linux/tests/linux_probe_runner.h"
#include "unwind_addresses.h"

namespace {

using linux_guest::kData;
using linux_guest::runProbe;
using Lines = std::vector<std::string>;

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

std::string frameLine(unsigned n, unsigned long long address) { return "frame " + std::to_string(n) + " " + hex(address); }

bool startsWith(const std::string& line, const std::string& head) { return line.rfind(head, 0) == 0; }

// The index of the first line from `from` on that starts with head, or -1.
int find(const Lines& lines, const std::string& head, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (startsWith(lines[i], head)) return static_cast<int>(i);
    return -1;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The probe run with the engine's DSL trace in a file; answers the trace.
std::string tracedProbe(const Lines& arguments, Lines& lines) {
    const std::string path = "/tmp/linux_load_guest." + std::to_string(getpid()) + ".trace";
    std::remove(path.c_str());
    setenv("VXR_DBG_TRACE", (path + ",DSL").c_str(), 1);
    lines = runProbe(arguments);
    unsetenv("VXR_DBG_TRACE");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Shared-library tracking: both programs loaded one after the other by one
// engine process.
TEST(LinuxLoadGuest, ModulesFollowTheLinkMapsAndTheOpenedLibrary) {
    const Lines lines = runProbe({"load", "0x0", "0", kData + "dl_target32", kData + "dl_target64"});
    SCOPED_TRACE(joined(lines));
    std::size_t from = 0;
    for (const char* bits : {"32", "64"}) {
        SCOPED_TRACE(bits);
        const std::string program = kData + "dl_target" + bits;
        const std::string library = kData + "libdl_module" + bits + ".so";
        const int end = find(lines, "exit ", from);
        ASSERT_GE(end, 0);
        EXPECT_EQ(lines[static_cast<std::size_t>(end)], "exit 7");
        // At the load: one module per object of the run-time linker, the
        // main program (empty name there) under its file name, the vDSO
        // (no file) left out.
        std::map<std::string, std::string> modules;
        std::map<std::string, std::string> objects;
        int opened = -1, closed = -1, added = -1, removed = -1;
        for (int i = static_cast<int>(from); i < end; ++i) {
            std::istringstream words(lines[static_cast<std::size_t>(i)]);
            std::string kind, name, address;
            words >> kind >> name >> address;
            if (kind == "module") {
                EXPECT_EQ(modules.count(name), 0u) << name;
                modules[name] = address;
            } else if (kind == "object") {
                if (address.empty()) {  // the main program: name empty
                    address = name;
                    name = program;
                }
                if (!startsWith(name, "linux-vdso")) objects[name] = address;
            } else if (kind == "module+") {
                EXPECT_EQ(added, -1) << "one module comes";
                EXPECT_EQ(name, library);
                added = i;
            } else if (kind == "module-") {
                EXPECT_EQ(removed, -1) << "one module goes";
                EXPECT_EQ(name, library);
                removed = i;
            } else if (kind == "opened") {
                EXPECT_EQ(name, library);
                opened = i;
            } else if (kind == "closed") {
                closed = i;
            }
        }
        EXPECT_EQ(modules, objects);
        EXPECT_EQ(modules.size(), 3u);
        EXPECT_EQ(modules[program], "0x0");
        EXPECT_EQ(modules.count(std::string(bits) == "32" ? "/lib/ld.so.1" : "/lib64/ld64.so.1"), 1u);
        bool libc = false;
        for (const auto& module : modules) libc = libc || module.first.find("/libc.so.6") != std::string::npos;
        EXPECT_TRUE(libc);
        // The library is there by the time dlopen returns, gone by the
        // time dlclose does.
        EXPECT_GT(added, 0);
        EXPECT_LT(added, opened);
        EXPECT_LT(opened, removed);
        EXPECT_LT(removed, closed);
        from = static_cast<std::size_t>(end) + 1;
    }
    EXPECT_EQ(from, lines.size());
}

struct Opened {
    const char* bits;
    unsigned long long site;
    unsigned long long landing;
};

class LinuxOpenedLibraryGuest : public ::testing::TestWithParam<Opened> {};

TEST_P(LinuxOpenedLibraryGuest, AFunctionOfItIsFoundHitAndItsExceptionFollowed) {
    const Opened& o = GetParam();
    const std::string library = kData + "libdl_throw" + o.bits + ".so";
    const Lines lines = runProbe({"dl", "dl_catching", hex(o.site), kData + "dl_throw_target" + o.bits});
    SCOPED_TRACE(joined(lines));
    const int code = find(lines, "code " + library + " 0x");
    const int dlsym = find(lines, "dlsym 0x");
    ASSERT_GE(code, 0);
    ASSERT_GE(dlsym, 0);
    const std::string found = lines[static_cast<std::size_t>(code)].substr(("code " + library + " ").size());
    EXPECT_EQ(found, lines[static_cast<std::size_t>(dlsym)].substr(6));
    const int hit = find(lines, "hit ");
    ASSERT_GE(hit, 0);
    EXPECT_EQ(lines[static_cast<std::size_t>(hit)], "hit " + found);
    EXPECT_GE(find(lines, "landed +" + hex(o.landing)), 0);
    EXPECT_EQ(lines.back(), "exit 5");
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxOpenedLibraryGuest,
                         ::testing::Values(Opened{"32", VXR_DLTHROW32_SITE, VXR_DLTHROW32_CATCH},
                                           Opened{"64", VXR_DLTHROW64_SITE, VXR_DLTHROW64_CATCH}));

struct Width {
    const char* program;
    unsigned long long stop;
    unsigned long long recurseSite;
    unsigned long long mainRecurse;
    unsigned long long prologueStop;
    unsigned long long mainPrologue;
};

class LinuxUnwindGuest : public ::testing::TestWithParam<Width> {};

// Checks the stop's frames: the stop, then the sites.
void expectFrames(const Lines& lines, unsigned long long stop, const std::vector<unsigned long long>& sites) {
    const int at = find(lines, "stop 1 ");
    ASSERT_GE(at, 0);
    ASSERT_GT(lines.size(), static_cast<std::size_t>(at) + 1 + sites.size());
    EXPECT_EQ(lines[static_cast<std::size_t>(at) + 1], frameLine(0, stop));
    for (unsigned n = 0; n < sites.size(); ++n)
        EXPECT_EQ(lines[static_cast<std::size_t>(at) + 2 + n], frameLine(n + 1, sites[n]));
}

TEST_P(LinuxUnwindGuest, RecursionUnwindsWithTheCallFrameRules) {
    const Width& w = GetParam();
    Lines lines;
    const std::string trace = tracedProbe({"load", hex(w.stop), "1", kData + w.program}, lines);
    SCOPED_TRACE(joined(lines));
    std::vector<unsigned long long> sites(9, w.recurseSite);
    sites.push_back(w.mainRecurse);
    expectFrames(lines, w.stop, sites);
    EXPECT_EQ(lines.back(), "exit 5");
    // Frame 1 and each caller up to main's call from the rules, none from
    // the back chain.
    for (int n = 1; n <= 10; ++n) {
        const std::string head = "Context for frame " + std::to_string(n) + " found using ";
        EXPECT_NE(trace.find(head + "unwind rules."), std::string::npos) << n;
        EXPECT_EQ(trace.find(head + "default method."), std::string::npos) << n;
    }
    EXPECT_NE(trace.find("Context for frame 1 found using unwind rules.  Instruction address = " + hex(w.recurseSite)),
              std::string::npos);
}

TEST_P(LinuxUnwindGuest, DeepInALongPrologueTheBackChainServes) {
    const Width& w = GetParam();
    Lines lines;
    const std::string trace = tracedProbe({"load", hex(w.prologueStop), "1", kData + w.program}, lines);
    SCOPED_TRACE(joined(lines));
    expectFrames(lines, w.prologueStop, {w.mainPrologue});
    EXPECT_EQ(lines.back(), "exit 5");
    EXPECT_NE(trace.find("Context for frame 1 found using default method.  Instruction address = " + hex(w.mainPrologue)),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxUnwindGuest,
                         ::testing::Values(Width{"unwind_target32", VXR_UNWIND32_STOP, VXR_UNWIND32_RECURSE_SITE,
                                                 VXR_UNWIND32_MAIN_RECURSE, VXR_UNWIND32_PROLOGUE_STOP,
                                                 VXR_UNWIND32_MAIN_PROLOGUE},
                                           Width{"unwind_target64", VXR_UNWIND64_STOP, VXR_UNWIND64_RECURSE_SITE,
                                                 VXR_UNWIND64_MAIN_RECURSE, VXR_UNWIND64_PROLOGUE_STOP,
                                                 VXR_UNWIND64_MAIN_PROLOGUE}));

// The 32-bit program's linkage table holds code: a stop at the entry that
// pid_of calls has no frame of its own; its caller comes from LR.
TEST(LinuxUnwindGuestPlt, AStopInTheLinkageTableTakesItsCallerFromLR) {
    Lines lines;
    const std::string trace = tracedProbe({"load", hex(VXR_UNWIND32_PLT_STOP), "1", kData + "unwind_target32"}, lines);
    SCOPED_TRACE(joined(lines));
    expectFrames(lines, VXR_UNWIND32_PLT_STOP, {VXR_UNWIND32_PLT_SITE, VXR_UNWIND32_MAIN_PID});
    EXPECT_EQ(lines.back(), "exit 5");
    EXPECT_NE(trace.find("Context for frame 1 found using PLT method.  Instruction address = " +
                         hex(VXR_UNWIND32_PLT_SITE)),
              std::string::npos);
}

}  // namespace
