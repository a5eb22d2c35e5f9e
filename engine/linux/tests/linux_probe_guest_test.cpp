// linux_probe in the test machine against the probe target, 32- and 64-bit:
// the breakpoint address comes from the PowerPC binutils on the build
// machine (nm, and for the 64-bit program the first doubleword of the .opd
// descriptor), the argument values from the target's own source.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_thread.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "engine/linux/tests/linux_probe_runner.h"
#include "probe_addresses.h"

namespace {

using linux_guest::kData;
using linux_guest::runProbe;

std::string hex(unsigned long long value, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

unsigned long long bitsOf(double value) {
    unsigned long long bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Width {
    const char* program;
    unsigned long long address;
    int digits;
    unsigned long long entry;
};

class LinuxProbe : public ::testing::TestWithParam<Width> {};

TEST_P(LinuxProbe, StopsPrintTheRegistersAndTheExitStatus) {
    const Width& w = GetParam();
    const std::vector<std::string> lines = runProbe({"run", "0x" + hex(w.address, 1), "3", kData + w.program});
    ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? std::string("no output") : lines.back());
    for (int k = 1; k <= 3; ++k) {
        const std::string expected = "stop " + std::to_string(k) + " iar=" + hex(w.address, w.digits) +
                                     " r3=" + hex(k, w.digits) + " r4=" + hex(2 * k, w.digits) +
                                     " f1=" + hex(bitsOf(k + 0.5), 16) + " f1s=0 fpscr=";
        EXPECT_EQ(lines[k - 1].substr(0, expected.size()), expected) << lines[k - 1];
        EXPECT_TRUE(std::regex_match(lines[k - 1].substr(expected.size() < lines[k - 1].size() ? expected.size() : 0),
                                     std::regex("[0-9a-f]{8} vrsave=[0-9a-f]{8} v2=[0-9a-f]{32}")))
            << lines[k - 1];
    }
    EXPECT_EQ(lines[3], "exit 3");
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxProbe,
                         ::testing::Values(Width{"probe_target32", VXR_PROBE32, 8, VXR_ENTRY32},
                                           Width{"probe_target64", VXR_PROBE64, 16, VXR_ENTRY64}));

// The breakpoint cycle timed through the engine and by a bare ptrace loop;
// the figures are reported, the goal (ratio at most 2) is not enforced.
TEST_P(LinuxProbe, BenchPrintsTheRatio) {
    const Width& w = GetParam();
    const std::vector<std::string> lines = runProbe({"bench", "0x" + hex(w.address, 1), "400", kData + w.program});
    ASSERT_FALSE(lines.empty());
    const std::string bits = w.digits == 8 ? "32" : "64";
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("breakpoint cycle " + bits +
                                                          "-bit: bare [0-9.]+ us, engine [0-9.]+ us, ratio [0-9.]+")))
        << lines.back();
    std::printf("%s\n", lines.back().c_str());
}

// A program loaded through the operating system stops at its entry point:
// for the 64-bit program the code address in the entry descriptor.
TEST_P(LinuxProbe, LoadStopsAtTheEntryPoint) {
    const Width& w = GetParam();
    linux_guest::Observed seen;
    linux_guest::Handler handler(seen);
    const CUL_File_Name program(EncodedString((kData + w.program).c_str(), EncodedString::kUTF8));
    linux_guest::onDispatcher([&] {
        LINUX_OperatingSystem::linuxInstance().load(handler, program, EncodedString(), nullptr, 0, EncodedString(),
                                                   nullptr, nullptr);
    });
    ASSERT_TRUE(seen.waitFor([&] { return seen.stops >= 1 || !seen.failure.empty(); }));
    ASSERT_EQ(seen.failure, "");
    auto* process = static_cast<LINUX_Process*>(seen.process);
    unsigned long long iar = 0;
    linux_guest::onDispatcher([&] { iar = process->firstThread()->current_address().value(); });
    EXPECT_EQ(iar, w.entry);
    linux_guest::onDispatcher([&] { process->terminate(); });
    EXPECT_EQ(seen.removed, DSL_Process_Event_Handler::kTerminated);
}

TEST(LinuxProbeUsage, RefusesMalformedArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"run", "1000", "3", "x"}, {"run", "0x", "3", "x"}, {"walk", "0x1000", "3", "x"}, {"run", "0x1000", "-3", "x"},
        {"run", "0x1000", "3", "x", "y"}, {"load", "0x0", "0"}, {"load", "0", "0", "x"}};
    for (const std::vector<std::string>& arguments : cases) {
        const std::vector<std::string> lines = runProbe(arguments);
        ASSERT_FALSE(lines.empty()) << arguments.size();
        EXPECT_EQ(lines.back().rfind("usage:", 0), 0u) << lines.back();
    }
}

}  // namespace
