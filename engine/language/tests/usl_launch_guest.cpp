// The launcher in the test machine, through usl_launch_probe: 32- and
// 64-bit programs started through the starter, a listed program started
// itself, a wrapper whose child execs a listed program, and an attach to a
// running program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"

namespace {

using linux_guest::kData;

std::vector<std::string> probe(const std::vector<std::string>& arguments) {
    return linux_guest::runProgram("usl_launch_probe", arguments);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// The line that begins with the prefix, or empty.
std::string lineWith(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return "";
}

class UslLaunchGuest : public ::testing::TestWithParam<int> {
protected:
    std::string target() const { return kData + "usl_target" + std::to_string(GetParam()); }
    std::string wrapper() const { return kData + "usl_wrapper" + std::to_string(GetParam()); }
    std::string running() const { return "target " + std::to_string(GetParam()) + "-bit running"; }
};

TEST_P(UslLaunchGuest, AStartedProgramComesWithStartedOneAndRunsToItsEnd) {
    const std::vector<std::string> lines = probe({"load", target()});
    SCOPED_TRACE(joined(lines));
    EXPECT_NE(lineWith(lines, "created ").find(" started 1 program usl_target"), std::string::npos);
    EXPECT_TRUE(has(lines, running()));
    EXPECT_TRUE(has(lines, "completed"));
    EXPECT_TRUE(has(lines, "end"));
    EXPECT_FALSE(has(lines, "timeout"));
}

TEST_P(UslLaunchGuest, AWrappersChildThatExecsAListedProgramIsHandedOver) {
    const std::vector<std::string> lines = probe({"load", wrapper() + " " + target(), target()});
    SCOPED_TRACE(joined(lines));
    const std::string created = lineWith(lines, "created ");
    EXPECT_NE(created.find(" started 1 program usl_target"), std::string::npos);
    EXPECT_TRUE(has(lines, running()));
    EXPECT_TRUE(has(lines, "completed"));
    // The wrapper was let go: it saw its child end with the target's code
    // and no tracer held it any more.
    EXPECT_TRUE(has(lines, "wrapper: child ended 5, tracer 0"));
    EXPECT_FALSE(has(lines, "timeout"));
}

TEST_P(UslLaunchGuest, AListedProgramStartedItselfIsHandedOverAtOnce) {
    const std::vector<std::string> lines = probe({"load", target(), target()});
    SCOPED_TRACE(joined(lines));
    EXPECT_NE(lineWith(lines, "created ").find(" started 1 program usl_target"), std::string::npos);
    EXPECT_TRUE(has(lines, running()));
    EXPECT_TRUE(has(lines, "completed"));
    EXPECT_FALSE(has(lines, "timeout"));
}

TEST_P(UslLaunchGuest, AnAttachComesWithStartedZero) {
    const std::vector<std::string> lines = probe({"attach", target()});
    SCOPED_TRACE(joined(lines));
    EXPECT_TRUE(has(lines, running()));
    EXPECT_NE(lineWith(lines, "created ").find(" started 0 program usl_target"), std::string::npos);
    EXPECT_TRUE(has(lines, "removed 0"));
    EXPECT_TRUE(has(lines, "end"));
}

INSTANTIATE_TEST_SUITE_P(Widths, UslLaunchGuest, ::testing::Values(32, 64));

}  // namespace
