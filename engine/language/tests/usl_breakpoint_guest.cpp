// Breakpoints of the language services in the test machine, 32- and 64-bit:
// usl_breakpoint_probe runs a program that opens a library, closes it, opens
// another library (which takes the place the first one left) and the first
// one again. The relocatable breakpoint at the library's dl_work stops at
// the library's load address (the program's own dlinfo) plus the function's
// DW_AT_low_pc (readelf), waits while the library is closed, and stops at
// the new address after the next open; the temporary breakpoint at
// dl_phase stops once of three calls; the load breakpoint stops at each
// load of the library, before the program's dlopen returns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "usl_dl_low_pcs.h"

namespace {

using linux_guest::kData;
using linux_guest::runProgram;
using Lines = std::vector<std::string>;

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

bool startsWith(const std::string& line, const std::string& head) { return line.rfind(head, 0) == 0; }

// The debuggee's own lines, with the load addresses that it prints.
bool fromDebuggee(const std::string& line) {
    return startsWith(line, "opened ") || startsWith(line, "phase ") || startsWith(line, "total ") ||
           startsWith(line, "dlopen");
}

std::string withoutAddress(const std::string& line) {
    return startsWith(line, "opened ") ? line.substr(0, line.rfind(' ')) : line;
}

// The indexes of the lines that start with head.
std::vector<std::size_t> find(const Lines& lines, const std::string& head) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (startsWith(lines[i], head)) at.push_back(i);
    return at;
}

unsigned long long lastNumber(const std::string& line) {
    return std::stoull(line.substr(line.rfind(' ') + 1), nullptr, 16);
}

struct Stop {
    std::size_t index;
    unsigned long long pc;
    std::string state;
    std::vector<std::string> hits;  // the breakpoints heard hit since the last stop
};

struct Case {
    const char* program;
    const char* library;
    unsigned long long workLowPc;
    unsigned long long phaseLowPc;
};

class Breakpoints : public testing::TestWithParam<Case> {};

TEST_P(Breakpoints, RelocatableTemporaryAndLoadBreakpointsFollowTheLibrary) {
    const Case& c = GetParam();
    const Lines undebugged = runProgram("../data/" + std::string(c.program), {});
    ASSERT_EQ(undebugged.size(), 7u) << joined(undebugged);

    const Lines lines = runProgram("usl_breakpoint_probe", {kData + c.program, c.library});
    const std::string all = joined(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "started 1") << all;
    EXPECT_EQ(lines.back(), "ended") << all;
    ASSERT_EQ(find(lines, "temporary 0x").size(), 1u) << all;
    EXPECT_EQ(lines[find(lines, "temporary 0x")[0]], "temporary " + hex(c.phaseLowPc)) << all;
    EXPECT_EQ(find(lines, "load 1").size(), 1u) << all;

    // The debuggee prints what it prints undebugged, but for the addresses.
    Lines output, expectedOutput;
    for (const std::string& line : lines)
        if (fromDebuggee(line)) output.push_back(withoutAddress(line));
    for (const std::string& line : undebugged) expectedOutput.push_back(withoutAddress(line));
    EXPECT_EQ(output, expectedOutput) << all;

    // The work library's two load addresses; the other library took the
    // place of the first one.
    const std::vector<std::size_t> opened = find(lines, "opened dl_work ");
    ASSERT_EQ(opened.size(), 2u) << all;
    const unsigned long long first = lastNumber(lines[opened[0]]);
    const unsigned long long second = lastNumber(lines[opened[1]]);
    EXPECT_NE(first, second) << all;
    const std::vector<std::size_t> loaded = find(lines, "module+ " + std::string(c.library) + " ");
    ASSERT_EQ(loaded.size(), 2u) << all;
    EXPECT_EQ(lastNumber(lines[loaded[0]]), first) << all;
    EXPECT_EQ(lastNumber(lines[loaded[1]]), second) << all;

    std::vector<Stop> stops;
    std::vector<std::string> hits;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string word, what;
        in >> word >> what;
        if (word == "hit") hits.push_back(what);
        if (word != "stop") continue;
        Stop s{i, std::stoull(what, nullptr, 16), "", hits};
        in >> s.state;
        stops.push_back(s);
        hits.clear();
    }
    // A load of the library, its function, the first call of dl_phase, the
    // second load, the function again; then the program runs to its end.
    ASSERT_EQ(stops.size(), 5u) << all;
    const std::vector<std::vector<std::string>> expectedHits = {{"load"}, {"work"}, {"temporary"}, {"load"}, {"work"}};
    const std::vector<std::string> expectedStates = {"none", "installed", "waiting", "installed", "installed"};
    for (std::size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        EXPECT_EQ(stops[i].hits, expectedHits[i]) << all;
        EXPECT_EQ(stops[i].state, expectedStates[i]) << all;
    }
    EXPECT_TRUE(hits.empty()) << all;

    // The load stops come when the library is in, before dlopen returns.
    EXPECT_LT(loaded[0], stops[0].index) << all;
    EXPECT_LT(stops[0].index, opened[0]) << all;
    EXPECT_LT(loaded[1], stops[3].index) << all;
    EXPECT_LT(stops[3].index, opened[1]) << all;

    // The relocatable breakpoint: made at the first load, at the load
    // address plus DW_AT_low_pc.
    const std::vector<std::size_t> made = find(lines, "work 0x");
    ASSERT_EQ(made.size(), 1u) << all;
    EXPECT_EQ(lines[made[0]], "work " + hex(first + c.workLowPc)) << all;
    EXPECT_EQ(stops[1].pc, first + c.workLowPc) << all;
    // The close leaves it waiting: changed between the first hit and the
    // stop at dl_phase.
    const std::vector<std::size_t> changed = find(lines, "changed work");
    ASSERT_GE(changed.size(), 1u) << all;
    EXPECT_LT(stops[1].index, changed[0]) << all;
    EXPECT_LT(changed[0], stops[2].index) << all;
    // The next open of the library installs it at the new address, after the
    // other library was opened.
    const std::vector<std::size_t> installed = find(lines, "installed work ");
    ASSERT_EQ(installed.size(), 1u) << all;
    EXPECT_EQ(lines[installed[0]], "installed work " + hex(second + c.workLowPc)) << all;
    const std::vector<std::size_t> other = find(lines, "opened dl_other ");
    ASSERT_EQ(other.size(), 1u) << all;
    EXPECT_LT(other[0], installed[0]) << all;
    EXPECT_LT(installed[0], stops[3].index) << all;
    EXPECT_EQ(stops[4].pc, second + c.workLowPc) << all;
    // The library's last close makes it wait again.
    ASSERT_EQ(changed.size(), 2u) << all;
    EXPECT_LT(stops[4].index, changed[1]) << all;

    // The temporary breakpoint stops at dl_phase's start once: the program
    // prints its first phase after that stop and the other two untouched.
    EXPECT_EQ(stops[2].pc, c.phaseLowPc) << all;
    const std::vector<std::size_t> phases = find(lines, "phase ");
    ASSERT_EQ(phases.size(), 3u) << all;
    EXPECT_LT(stops[2].index, phases[0]) << all;

    // The session's removal of the ended process's breakpoints tells each
    // one's listener.
    for (const char* name : {"work", "load", "temporary"}) {
        const std::vector<std::size_t> deleted = find(lines, "deleted " + std::string(name));
        ASSERT_EQ(deleted.size(), 1u) << name << "\n" << all;
        EXPECT_GT(deleted[0], stops[4].index) << name << "\n" << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, Breakpoints,
                         testing::Values(Case{"usl_dl_target32", "libdl_work32.so", DL_WORK_LOW_PC32,
                                              DL_PHASE_LOW_PC32},
                                         Case{"usl_dl_target64", "libdl_work64.so", DL_WORK_LOW_PC64,
                                              DL_PHASE_LOW_PC64}));

}  // namespace
