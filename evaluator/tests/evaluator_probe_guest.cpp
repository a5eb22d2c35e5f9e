// evaluator_probe --run in the test machine: a 32- and a 64-bit C++ program
// stopped three calls deep in a member function. The program's own
// printout, run on its own first, is the probe's command list: the frame
// each function is and expressions over its parameters, locals, register
// variable, pointers into the stack, this, members, base members and casts
// to base pointers with their values; at the stop each must test equal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "probe_frames_stops.h"

namespace {

struct Program {
    const char* file;
    const char* stop;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class EvaluatorProbeGuest : public ::testing::TestWithParam<Program> {};

TEST_P(EvaluatorProbeGuest, ExpressionsOfAStoppedProgramAreWhatItPrints) {
    const Program& p = GetParam();
    const std::vector<std::string> printed = linux_guest::runProgram("../data/" + std::string(p.file), {});
    std::vector<std::string> commands;
    int tests = 0, frames = 0;
    for (const std::string& line : printed) {
        if (line.rfind("test\t(", 0) == 0) ++tests;
        else if (line.rfind("frame\t", 0) == 0) ++frames;
        else continue;
        commands.push_back(line);
    }
    ASSERT_GE(tests, 30) << joined(printed);
    EXPECT_EQ(frames, 3);
    const std::string list = "/tmp/" + std::string(p.file) + ".commands";
    {
        std::ofstream out(list);
        out << joined(commands);
    }

    const std::vector<std::string> lines =
        linux_guest::runProgram("evaluator_probe", {"--run", linux_guest::kData + p.file, p.stop, "--commands", list});
    SCOPED_TRACE(joined(lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end");
    // The answers come at the stop, one per command, before the program's
    // own printout (its frame lines look like answers, so only the first
    // ones are taken).
    std::vector<std::string> answers;
    int removed = 0, ends = 0;
    for (const std::string& line : lines) {
        const bool answer = line.rfind("frame\t", 0) == 0 || (line.rfind("test\t", 0) == 0 && line.rfind("test\t(", 0) != 0);
        if (answer && answers.size() < commands.size()) answers.push_back(line);
        if (line.rfind("removed ", 0) == 0) ++removed;
        if (line == printed.back()) ++ends;
    }
    ASSERT_EQ(answers.size(), commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::string& command = commands[i];
        const std::string expected = command.rfind("frame\t", 0) == 0 ? command : "test\t1";
        EXPECT_EQ(answers[i], expected) << command;
    }
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ends, 1) << "the program's own output passes through";
}

INSTANTIATE_TEST_SUITE_P(Programs, EvaluatorProbeGuest,
                         ::testing::Values(Program{"probe_frames32", VXR_PROBE_FRAMES32_STOP},
                                           Program{"probe_frames64", VXR_PROBE_FRAMES64_STOP}),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.file); });

}  // namespace
