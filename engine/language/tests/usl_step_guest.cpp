// Steps by source line in the test machine, 32- and 64-bit: usl_step_probe
// starts the debuggee through the launcher and the starter, runs it to
// main's body and steps over, into the call, over the callee's prolog, over
// its current line (on into the next call) and over to the end of main. At
// every stop the thread's line is addr2line's line for the stopped address
// and the line the source marks for that step; the debuggee prints what it
// prints undebugged.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"

namespace {

struct StepLine {
    unsigned long long pc;
    int line;
};

#include "usl_step_lines.h"

using linux_guest::kData;
using linux_guest::runProgram;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct Stop {
    std::string operation;
    unsigned long long pc;
    int line;
};

struct Case {
    const char* program;
    const StepLine* table;
    std::size_t size;
};

class LineSteps : public testing::TestWithParam<Case> {};

TEST_P(LineSteps, EveryStopIsAtTheExpectedLine) {
    const Case& c = GetParam();
    std::map<unsigned long long, int> addr2line;
    for (std::size_t i = 0; i < c.size; ++i) addr2line[c.table[i].pc] = c.table[i].line;
    ASSERT_FALSE(addr2line.empty());

    const std::vector<std::string> undebugged = runProgram("../data/" + std::string(c.program), {});
    ASSERT_EQ(undebugged, std::vector<std::string>{"square 9"});

    const std::vector<std::string> lines = runProgram("usl_step_probe", {kData + c.program});
    const std::string all = joined(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "started 1") << all;
    EXPECT_EQ(lines.back(), "ended") << all;

    std::vector<Stop> stops;
    std::vector<std::string> output;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string word, pc;
        int answer = 0;
        in >> word;
        if (word == "stop") {
            Stop s;
            in >> s.operation >> pc >> s.line;
            s.pc = std::stoull(pc, nullptr, 16);
            stops.push_back(s);
        } else if (word == "started" || word == "ended") {
        } else if (in >> answer && (word == "run_to_main" || word.compare(0, 5, "step_") == 0)) {
            // Every step started: 0 from the line steps, 1 from the prolog step.
            EXPECT_EQ(answer, word == "step_to_entry_body" ? 1 : 0) << line << "\n" << all;
        } else {
            output.push_back(line);
        }
    }
    EXPECT_EQ(output, undebugged) << all;

    // The stops, and the line the source marks for each: the run to main
    // stops after its prolog; the step into the call stops at the callee's
    // entry, the prolog step at its first statement; stepping the current
    // line goes on until a call lands, at the entry of twice; each step
    // over a function's closing line returns into the middle of the calling
    // line; the last one leaves main where no line is known.
    const std::vector<std::pair<std::string, int>> expected = {
        {"run_to_main", STEP_LINE_MAIN_BODY},
        {"step_over", STEP_LINE_CALL},
        {"step_into", STEP_LINE_SQUARE_ENTRY},
        {"step_to_entry_body", STEP_LINE_SQUARE_BODY},
        {"step_current_line", STEP_LINE_TWICE_ENTRY},
        {"step_over", STEP_LINE_TWICE_BODY},
        {"step_over", STEP_LINE_TWICE_EXIT},
        {"step_over", STEP_LINE_SQUARE_BODY},
        {"step_over", STEP_LINE_SQUARE_RETURN},
        {"step_over", STEP_LINE_SQUARE_EXIT},
        {"step_over", STEP_LINE_CALL},
        {"step_over", STEP_LINE_PRINT},
        {"step_over", STEP_LINE_RETURN},
        {"step_over", STEP_LINE_MAIN_EXIT},
        {"step_over", 0},
    };
    ASSERT_EQ(stops.size(), expected.size()) << all;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + stops[i].operation);
        EXPECT_EQ(stops[i].operation, expected[i].first) << all;
        EXPECT_EQ(stops[i].line, expected[i].second) << all;
        // addr2line's line for the stopped address (none outside the
        // debuggee's own source).
        auto known = addr2line.find(stops[i].pc);
        EXPECT_EQ(known != addr2line.end() ? known->second : 0, stops[i].line) << all;
    }
    // The prolog step left the callee's entry.
    if (stops.size() > 3) {
        EXPECT_GT(stops[3].pc, stops[2].pc);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LineSteps,
                         testing::Values(Case{"usl_step32", kStepLines32, sizeof kStepLines32 / sizeof kStepLines32[0]},
                                         Case{"usl_step64", kStepLines64, sizeof kStepLines64 / sizeof kStepLines64[0]}));

}  // namespace
