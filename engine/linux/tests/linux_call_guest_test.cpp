// Function calls in the test machine, 32- and 64-bit: at a stop in spot the
// engine calls bump (by its code address, and in the 64-bit program also by
// its .opd descriptor), whose output and effect the program shows; the
// registers and the next instruction are as before. A function that ends
// its thread ends the process with message 237; a heap check is refused
// with 265. The addresses come from the PowerPC nm and objdump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call_addresses.h"
#include "engine/linux/tests/linux_probe_runner.h"

namespace {

struct Program {
    const char* file;
    unsigned long long spot, bump, endThread;
};

std::string hexText(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

class LinuxCallGuest : public ::testing::TestWithParam<Program> {};

TEST_P(LinuxCallGuest, TheCalledFunctionRunsAndEverythingIsAsBefore) {
    const Program& p = GetParam();
    const std::vector<std::string> lines =
        linux_guest::runProbe({"call", hexText(p.spot), "0", linux_guest::kData + p.file, hexText(p.bump)});
    EXPECT_EQ(lines, (std::vector<std::string>{"stopped " + hexText(p.spot), "answer 2", "bump 42", "ended",
                                               "same registers", "stepped " + hexText(p.spot + 4),
                                               "counter 42 r 2", "exit 5"}));
}

TEST_P(LinuxCallGuest, AFunctionThatEndsItsThreadEndsTheProcess) {
    const Program& p = GetParam();
    const std::vector<std::string> lines =
        linux_guest::runProbe({"call", hexText(p.spot), "1", linux_guest::kData + p.file, hexText(p.endThread)});
    EXPECT_EQ(lines, (std::vector<std::string>{"stopped " + hexText(p.spot), "answer 2", "message 237",
                                               "removed 2"}));
}

TEST_P(LinuxCallGuest, AHeapCheckIsRefusedAtOnce) {
    const Program& p = GetParam();
    const std::vector<std::string> lines =
        linux_guest::runProbe({"call", hexText(p.spot), "2", linux_guest::kData + p.file, "0x0"});
    EXPECT_EQ(lines, (std::vector<std::string>{"stopped " + hexText(p.spot), "heap failed 265", "counter 0 r 2",
                                               "exit 5"}));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, LinuxCallGuest,
    ::testing::Values(Program{"call_target32", VXR_CALL32_SPOT, VXR_CALL32_BUMP, VXR_CALL32_END_THREAD},
                      Program{"call_target64", VXR_CALL64_SPOT, VXR_CALL64_BUMP, VXR_CALL64_END_THREAD},
                      Program{"call_target64", VXR_CALL64_SPOT, VXR_CALL64_BUMP_DESCRIPTOR,
                              VXR_CALL64_END_THREAD_DESCRIPTOR}));

}  // namespace
