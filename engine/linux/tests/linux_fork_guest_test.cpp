// Forks, execs, clones and threads of real 32- and 64-bit debuggees in the
// test machine, loaded through linux_probe: the debuggee prints what the
// kernel and its children told it (its tasks, its children's exit codes,
// the errno of the calls that must fail); the probe prints what the engine
// followed. The exec's stop is checked against the probe target's entry
// point from the PowerPC binutils.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "fork_addresses.h"
#include "probe_addresses.h"

namespace {

using linux_guest::kData;
using linux_guest::runProbe;

struct Case {
    const char* program;
    unsigned long long entry;
    int digits;
    bool followParent;
};

std::string hex(unsigned long long value, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

// The numbers of the lines that begin with the word.
std::multiset<std::string> valuesOf(const std::vector<std::string>& lines, const std::string& word) {
    std::multiset<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(word + " ", 0) == 0) out.insert(line.substr(word.size() + 1));
    return out;
}

std::size_t indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class LinuxForkGuest : public ::testing::TestWithParam<Case> {};

TEST_P(LinuxForkGuest, ChildrenThreadsAndTheExecAreFollowed) {
    const Case& c = GetParam();
    if (c.followParent)
        setenv("VXR_DBG_ALWAYS_FOLLOW_PARENT", "YES", 1);
    else
        unsetenv("VXR_DBG_ALWAYS_FOLLOW_PARENT");
    // The stops (the forks, the signals of ended children, the exec) are
    // printed up to this many.
    const std::vector<std::string> lines = runProbe({"load", "0x0", "12", kData + c.program});
    unsetenv("VXR_DBG_ALWAYS_FOLLOW_PARENT");
    const std::string all = joined(lines);

    // What the debuggee saw: its children ended as they should, posix_spawn
    // included, and the failing calls failed with EINVAL and ENOENT.
    EXPECT_EQ(valuesOf(lines, "forked"), std::multiset<std::string>{"7"}) << all;
    EXPECT_EQ(valuesOf(lines, "vforked"), std::multiset<std::string>{"8"}) << all;
    EXPECT_EQ(valuesOf(lines, "spawned"), std::multiset<std::string>{"9"}) << all;
    EXPECT_EQ(valuesOf(lines, "clone"), (std::multiset<std::string>{"22", "22"})) << all;
    EXPECT_EQ(valuesOf(lines, "execve"), std::multiset<std::string>{"2"}) << all;

    // The new threads are the tasks the kernel listed; a failed clone made
    // neither a thread nor a child.
    const std::multiset<std::string> tasks = valuesOf(lines, "task");
    EXPECT_EQ(tasks.size(), 2u) << all;
    EXPECT_EQ(valuesOf(lines, "thread"), tasks) << all;
    const std::multiset<std::string> forks = valuesOf(lines, "fork");
    EXPECT_EQ(forks.count("22"), 0u) << all;
    // fork and vfork are followed, posix_spawn's clone is not; with
    // ALWAYS_FOLLOW_PARENT nothing is.
    EXPECT_EQ(forks.size(), c.followParent ? 0u : 2u) << all;

    // The exec stops at the new program's entry point.
    const std::size_t exec = indexOf(lines, "exec ");
    ASSERT_LT(exec, lines.size()) << all;
    const std::string target = "probe_target" + std::string(c.program).substr(std::string("fork_debuggee").size());
    EXPECT_EQ(lines[exec], "exec " + kData + target) << all;
    EXPECT_GT(exec, indexOf(lines, "execve ")) << all;
    std::size_t stop = exec;
    while (stop < lines.size() && lines[stop].rfind("stop ", 0) != 0) ++stop;
    ASSERT_LT(stop, lines.size()) << all;
    EXPECT_EQ(lines[stop].substr(lines[stop].find(" iar=") + 5, c.digits), hex(c.entry, c.digits)) << all;
    EXPECT_EQ(lines.back(), "exit 3") << all;
}

// A breakpoint with a count of one: the stop counted is the one at the
// breakpoint (exitCode, after the first fork), not the parent's stop in the
// C library at the fork.
TEST(LinuxForkGuestBreakpoint, OnlyStopsAtTheAddressCount) {
    for (const auto& c : {std::make_pair("fork_debuggee32", VXR_FORK32_EXIT_CODE),
                          std::make_pair("fork_debuggee64", VXR_FORK64_EXIT_CODE)}) {
        char at[32];
        std::snprintf(at, sizeof at, "0x%llx", c.second);
        const std::vector<std::string> lines = runProbe({"load", at, "1", kData + c.first});
        const std::string all = joined(lines);
        const std::size_t stop = indexOf(lines, "stop 1 ");
        ASSERT_LT(stop + 1, lines.size()) << all;
        EXPECT_EQ(lines[stop + 1], std::string("frame 0 ") + at) << all;
        EXPECT_EQ(indexOf(lines, "stop 2 "), lines.size()) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxForkGuest,
                         ::testing::Values(Case{"fork_debuggee32", VXR_ENTRY32, 8, false},
                                           Case{"fork_debuggee64", VXR_ENTRY64, 16, false},
                                           Case{"fork_debuggee32", VXR_ENTRY32, 8, true},
                                           Case{"fork_debuggee64", VXR_ENTRY64, 16, true}));

}  // namespace
