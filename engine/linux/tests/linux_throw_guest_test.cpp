// C++ exceptions in the test machine: a 32- and a 64-bit program. With the
// throw trap stopping, the thread stopped at the throw is followed to the
// catch block in main, right after its call of __cxa_begin_catch (the
// PowerPC objdump); a call of exit at its default state runs on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "throw_addresses.h"

namespace {

struct Program {
    const char* file;
    unsigned long long landing;
};

std::string hexText(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

class LinuxThrowGuest : public ::testing::TestWithParam<Program> {};

TEST_P(LinuxThrowGuest, AThrowIsFollowedToItsCatchBlock) {
    const std::vector<std::string> lines = linux_guest::runProbe({"cxx", "0x0", "0", linux_guest::kData + GetParam().file});
    ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(lines[0], "special C++ exception throw");
    EXPECT_EQ(lines[1].rfind("trap 0x", 0), 0u);
    EXPECT_EQ(lines[2], "landed " + hexText(GetParam().landing));
    EXPECT_EQ(lines[3], "exit 7");
}

TEST_P(LinuxThrowGuest, ExitAtItsDefaultStateRunsOn) {
    const std::vector<std::string> lines = linux_guest::runProbe({"cxx", "0x0", "1", linux_guest::kData + GetParam().file});
    EXPECT_EQ(lines, std::vector<std::string>{"exit 5"});
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxThrowGuest,
                         ::testing::Values(Program{"throw_target32", VXR_CATCH32},
                                           Program{"throw_target64", VXR_CATCH64}));

}  // namespace
