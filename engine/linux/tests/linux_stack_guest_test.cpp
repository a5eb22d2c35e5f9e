// The stack walk in the test machine: a 32- and a 64-bit program stopped in
// the innermost of three nested calls unwinds to the bl instructions that
// the PowerPC objdump shows for those calls, at each of three stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "stack_addresses.h"

namespace {

struct Program {
    const char* file;
    unsigned long long stop;
    std::vector<unsigned long long> sites;  // the calls of inner, middle and outer
};

std::string frameLine(unsigned n, unsigned long long address) {
    char text[64];
    std::snprintf(text, sizeof text, "frame %u 0x%llx", n, address);
    return text;
}

class LinuxStackWalkGuest : public ::testing::TestWithParam<Program> {};

TEST_P(LinuxStackWalkGuest, UnwindsToTheCallSites) {
    const Program& p = GetParam();
    char stop[32];
    std::snprintf(stop, sizeof stop, "0x%llx", p.stop);
    const std::vector<std::string> lines = linux_guest::runProbe({"stack", stop, "3", linux_guest::kData + p.file});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 3");
    unsigned stops = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("stop ", 0) != 0) continue;
        ++stops;
        SCOPED_TRACE(lines[i]);
        ASSERT_GT(lines.size(), i + 4);
        EXPECT_EQ(lines[i + 1], frameLine(0, p.stop));
        for (unsigned n = 0; n < 3; ++n) EXPECT_EQ(lines[i + 2 + n], frameLine(n + 1, p.sites[n]));
    }
    EXPECT_EQ(stops, 3u);
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxStackWalkGuest,
                         ::testing::Values(Program{"stack_target32", VXR_STACK32_STOP, VXR_STACK32_SITES},
                                           Program{"stack_target64", VXR_STACK64_STOP, VXR_STACK64_SITES}));

}  // namespace
