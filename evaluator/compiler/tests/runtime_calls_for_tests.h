// Test-only run-time calls: each records its name and operands as one line,
// so that a test can compare what an instruction stream ran.
#ifndef EVALUATOR_COMPILER_TESTS_RUNTIME_CALLS_FOR_TESTS_H
#define EVALUATOR_COMPILER_TESTS_RUNTIME_CALLS_FOR_TESTS_H

#include <string>
#include <vector>

namespace recorded_calls {

// The calls since the last clear(), one line each ("genLabel 7").
std::vector<std::string>& lines();
void clear();
// The call whose line equals this text raises InvalidOp RTRC_Other.
void failOn(const std::string& line);

}  // namespace recorded_calls

#endif
