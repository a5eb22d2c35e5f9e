// evaluator_probe --run's result-tree commands in the test machine: the C
// and C++ tree programs (32 and 64 bits) print their commands with the
// answers their own printf gives, run on their own first; stopped at
// evaluator_stop the probe must give those answers, each child shown again
// by its full name its value, and once the program goes on it must print
// what the probe's changes made.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "probe_tree_classes_stops.h"
#include "probe_trees_stops.h"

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

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    out.push_back(line.substr(start));
    return out;
}

// A wanted line's field "*" matches any text.
bool matches(const std::string& want, const std::string& got) {
    const std::vector<std::string> w = fields(want), g = fields(got);
    if (w.size() != g.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i] != "*" && w[i] != g[i]) return false;
    return true;
}

bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// The probe's answers among its output and the program's own lines ("> ",
// "= ", "changed", "after").
std::vector<std::string> answersOf(const std::vector<std::string>& lines) {
    std::vector<std::string> answers;
    for (const std::string& line : lines) {
        for (const char* kind : {"show\t", "open\t", "child\t", "set\t", "addr\t", "types", "default\t"}) {
            if (startsWith(line, kind)) {
                answers.push_back(line);
                break;
            }
        }
    }
    return answers;
}

std::vector<std::string> runAtStop(const Program& p, const std::vector<std::string>& commands, const char* name) {
    const std::string list = "/tmp/" + std::string(p.file) + name;
    {
        std::ofstream out(list);
        out << joined(commands);
    }
    return linux_guest::runProgram("evaluator_probe",
                                   {"--run", linux_guest::kData + p.file, p.stop, "--commands", list});
}

void expectAnswers(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    ASSERT_EQ(got.size(), want.size()) << joined(got);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(matches(want[i], got[i])) << want[i] << "\n" << got[i];
}

class EvaluatorProbeTreeGuest : public ::testing::TestWithParam<Program> {};

TEST_P(EvaluatorProbeTreeGuest, ResultTreesOfAStoppedProgramAreWhatItPrints) {
    const Program& p = GetParam();
    const std::vector<std::string> printed = linux_guest::runProgram("../data/" + std::string(p.file), {});
    std::vector<std::string> commands, wanted, changed;
    for (const std::string& line : printed) {
        if (startsWith(line, "> ")) commands.push_back(line.substr(2));
        else if (startsWith(line, "= ")) wanted.push_back(line.substr(2));
        else if (startsWith(line, "changed\t")) changed.push_back(line.substr(8));
    }
    ASSERT_GE(commands.size(), 20u) << joined(printed);
    ASSERT_FALSE(changed.empty()) << joined(printed);

    const std::vector<std::string> lines = runAtStop(p, commands, ".commands");
    SCOPED_TRACE(joined(lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end");
    const std::vector<std::string> answers = answersOf(lines);
    expectAnswers(wanted, answers);

    // The program goes on and prints what the changes left.
    std::vector<std::string> after;
    for (const std::string& line : lines)
        if (startsWith(line, "after\t")) after.push_back(line.substr(6));
    EXPECT_EQ(joined(after), joined(changed));

    // Each child with a value, up to the first change, shown again by its
    // full name in a fresh run.
    std::vector<std::string> again, againWanted;
    for (const std::string& answer : answers) {
        if (startsWith(answer, "set\t")) break;
        const std::vector<std::string> f = fields(answer);
        if (f[0] != "child" || f.size() != 7 || f[6].empty() || f[2] == " " || startsWith(f[2], "*(")) continue;
        again.push_back("show\t-\t" + f[3]);
        againWanted.push_back("show\t*\t*\t" + f[6]);
    }
    ASSERT_GE(again.size(), 3u);
    const std::vector<std::string> shown = runAtStop(p, again, ".again");
    SCOPED_TRACE(joined(shown));
    expectAnswers(againWanted, answersOf(shown));
}

INSTANTIATE_TEST_SUITE_P(Programs, EvaluatorProbeTreeGuest,
                         ::testing::Values(Program{"probe_trees32", VXR_PROBE_TREES32_STOP},
                                           Program{"probe_trees64", VXR_PROBE_TREES64_STOP},
                                           Program{"probe_tree_classes32", VXR_PROBE_TREE_CLASSES32_STOP},
                                           Program{"probe_tree_classes64", VXR_PROBE_TREE_CLASSES64_STOP}),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.file); });

}  // namespace
