// C++ exceptions of a program linked with the shared C++ run time, in the
// test machine, 32- and 64-bit, through linux_probe: stepping over the call
// of a function that catches its own exception ends right after the call,
// not in that function's catch block; stepping over a call whose exception
// main catches ends in main's catch block, right after its call of
// __cxa_begin_catch (the PowerPC objdump); a pure virtual call stops at
// the run time's __cxa_pure_virtual with its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catch_addresses.h"
#include "engine/linux/tests/linux_probe_runner.h"

namespace {

using Lines = std::vector<std::string>;

struct Program {
    const char* file;
    unsigned long long insideCall;
    unsigned long long insideReturn;
    unsigned long long outsideCall;
    unsigned long long outsideCatch;
};

std::string hexText(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class LinuxCatchGuest : public ::testing::TestWithParam<Program> {};

TEST_P(LinuxCatchGuest, SteppingOverACallStopsOnlyInTheCallersCatchBlock) {
    const Program& p = GetParam();
    const std::string program = linux_guest::kData + p.file;
    struct Step {
        unsigned long long call;
        unsigned long long landing;
    };
    for (const Step& step : {Step{p.insideCall, p.insideReturn}, Step{p.outsideCall, p.outsideCatch}}) {
        SCOPED_TRACE(hexText(step.call));
        const Lines lines = linux_guest::runProbe({"cxx", hexText(step.call), "3", program});
        EXPECT_EQ(lines, (Lines{"landed " + hexText(step.landing), "exit 9"})) << joined(lines);
    }
}

TEST_P(LinuxCatchGuest, APureVirtualCallStops) {
    const std::string program = linux_guest::kData + GetParam().file;
    // Undebugged, the run time's handler reports the call and aborts.
    const Lines undebugged = linux_guest::runProgram("../data/" + std::string(GetParam().file), {"pure"});
    ASSERT_FALSE(undebugged.empty());
    EXPECT_EQ(undebugged[0], "pure virtual method called") << joined(undebugged);

    const Lines lines = linux_guest::runProbe({"cxx", "0x0", "2", program});
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(lines[0], "special C++ pure virtual function called");
    EXPECT_EQ(lines[1].rfind("stopped 0x", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "ended");
}

INSTANTIATE_TEST_SUITE_P(Widths, LinuxCatchGuest,
                         ::testing::Values(Program{"catch_target32", VXR_INSIDE32_CALL, VXR_INSIDE32_RETURN,
                                                   VXR_OUTSIDE32_CALL, VXR_OUTSIDE32_CATCH},
                                           Program{"catch_target64", VXR_INSIDE64_CALL, VXR_INSIDE64_RETURN,
                                                   VXR_OUTSIDE64_CALL, VXR_OUTSIDE64_CATCH}));

}  // namespace
