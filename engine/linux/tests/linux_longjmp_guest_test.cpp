// Longjmp in the test machine: a 32- and a 64-bit program whose call of
// middle leaves through longjmp. A step over that call, and a thread
// followed from the longjmp trap, both end at the return of setjmp in
// main, which the PowerPC objdump shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "longjmp_addresses.h"

namespace {

struct Program {
    const char* file;
    unsigned long long call, landing;
};

std::string hexText(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

class LinuxLongjmpGuest : public ::testing::TestWithParam<Program> {};

TEST_P(LinuxLongjmpGuest, AStepOverTheCallEndsAtTheSetjmpReturn) {
    const Program& p = GetParam();
    const std::vector<std::string> lines =
        linux_guest::runProbe({"longjmp", hexText(p.call), "0", linux_guest::kData + p.file});
    EXPECT_EQ(lines, (std::vector<std::string>{"landed " + hexText(p.landing), "exit 7"}));
}

TEST_P(LinuxLongjmpGuest, TheLongjmpTrapFollowsTheThreadToTheSetjmpReturn) {
    const Program& p = GetParam();
    const std::vector<std::string> lines = linux_guest::runProbe({"longjmp", "0x0", "1", linux_guest::kData + p.file});
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(lines[0].rfind("trap 0x", 0), 0u);
    EXPECT_EQ(lines[1], "landed " + hexText(p.landing));
    EXPECT_EQ(lines[2], "exit 7");
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxLongjmpGuest,
                         ::testing::Values(Program{"longjmp_target32", VXR_LONGJMP32_CALL, VXR_LONGJMP32_LANDING},
                                           Program{"longjmp_target64", VXR_LONGJMP64_CALL, VXR_LONGJMP64_LANDING}));

}  // namespace
