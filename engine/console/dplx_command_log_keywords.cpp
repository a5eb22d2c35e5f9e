#include "engine/console/dplx_command_log_keywords.h"

#include <cstring>

namespace {

constexpr const char* kKeywords[DPLX_CommandLogKeywords::kKeywordCount] = {
    // 0 to 13: command words
    "cont", "detach", "echo", "exception", "fork", "go", "help", "input", "monitor", "quit", "set",
    "step", "stop", "thread",
    // 14 to 20: step
    "over", "into", "debug", "return", "deep", "shallow", "machine",
    // 21: go, 22: cont
    "to", "to",
    // 23 to 35: stop
    "at", "in", "on", "change", "load", "defer", "delete", "enable", "disable", "all", "if", "id",
    "size",
    // 36 to 38: thread
    "freeze", "thaw", "query",
    // 39 to 44: monitor
    "delete", "enable", "disable", "create", "at", "all",
    // 45 to 49: exception
    "stop", "nostop", "go", "step", "ignore",
    // 50 to 53: set
    "register", "at", "to", "expression",
    // 54 to 56: echo
    "on", "pop", "off",
    // 57 to 61: fork
    "follow", "ask", "both", "parent", "child",
    // 62 to 64: count clause
    "from", "to", "every",
    // 65: thread clause, 66: function qualifier
    "thread", "in",
};

constexpr DPLX_CommandLogKeywords::Range kRanges[DPLX_CommandLogKeywords::kRangeCount] = {
    {0, 66},  {0, 13},  {14, 20}, {21, 21}, {22, 22}, {23, 35}, {36, 38}, {39, 44},
    {45, 49}, {50, 53}, {54, 56}, {57, 61}, {62, 64}, {65, 65}, {66, 66},
};

}  // namespace

DPLX_CommandLogKeywords::DPLX_CommandLogKeywords() {
    for (unsigned i = 0; i < kKeywordCount; ++i) keywords[i] = kKeywords[i];
    for (unsigned r = 0; r < kRangeCount; ++r) ranges[r] = kRanges[r];
}

DPLX_CommandLogKeywords* DPLX_CommandLogKeywords::instance() {
    // Never destroyed: echo texts may be built while the process ends.
    static DPLX_CommandLogKeywords* const table = new DPLX_CommandLogKeywords;
    return table;
}

unsigned DPLX_CommandLogKeywords::lookup(const char* word, unsigned range) const {
    if (word == nullptr || range >= kRangeCount) return kNotFound;
    const Range& r = ranges[range];
    if (r.first > r.last) return kNotFound;
    for (unsigned i = r.first; i <= r.last && i < kKeywordCount; ++i)
        if (std::strcmp(word, keywords[i]) == 0) return i;
    return kNotFound;
}
