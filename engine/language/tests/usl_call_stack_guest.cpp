// The call-stack cache in the test machine, through usl_call_stack_probe: a
// 32- and a 64-bit program stopped three calls deep gives one entry per
// frame, each with the context of a scope, at the bl instructions objdump
// shows for the calls, and each frame's frame base is its caller's stack
// pointer: with readelf's DW_OP_fbreg offset it gives the address the
// program printed for its local.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "call_stack_addresses.h"
#include "engine/linux/tests/linux_probe_runner.h"
#include "stack_addresses.h"

namespace {

struct Program {
    const char* file;
    unsigned long long stop;
    std::vector<unsigned long long> sites;  // the calls of inner, middle and outer
    std::vector<long> fbreg;                // the local's offset in inner, middle and outer
};

struct Entry {
    unsigned long long base = 0, sp = 0, code = 0;
    unsigned count = 0;
    std::string scope;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class UslCallStackGuest : public ::testing::TestWithParam<Program> {};

TEST_P(UslCallStackGuest, EntriesGiveTheFramesWithTheCallerStackPointerAsFrameBase) {
    const Program& p = GetParam();
    char stop[32];
    std::snprintf(stop, sizeof stop, "%llx", p.stop);
    const std::vector<std::string> lines =
        linux_guest::runProgram("usl_call_stack_probe", {linux_guest::kData + p.file, stop});
    SCOPED_TRACE(joined(lines));
    std::map<std::string, unsigned long long> locals;
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        char name[64];
        unsigned long long address = 0;
        unsigned k = 0;
        Entry e;
        if (std::sscanf(line.c_str(), "local %15s %llx", name, &address) == 2) locals[name] = address;
        if (std::sscanf(line.c_str(), "entry %u base %llx sp %llx code %llx count %u scope %63s", &k, &e.base, &e.sp,
                        &e.code, &e.count, name) == 6 &&
            k == entries.size()) {
            e.scope = name;
            entries.push_back(e);
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end");
    ASSERT_GE(entries.size(), 4u);  // inner, middle, outer, main and what called main
    EXPECT_EQ(entries[0].code, p.stop);
    EXPECT_EQ(entries[3].scope, "main");
    const char* functions[] = {"inner", "middle", "outer"};
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(functions[k]);
        // Each entry has the context of a scope.
        EXPECT_NE(entries[k].scope, "-");
        EXPECT_EQ(entries[k + 1].code, p.sites[k]);
        // The canonical frame address: the caller's stack pointer.
        EXPECT_EQ(entries[k].base, entries[k + 1].sp);
        ASSERT_EQ(locals.count(functions[k]), 1u);
        EXPECT_EQ(entries[k].base + static_cast<unsigned long long>(p.fbreg[k]), locals[functions[k]]);
    }
    for (unsigned k = 0; k < entries.size(); ++k) EXPECT_EQ(entries[k].count, k + 1) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, UslCallStackGuest,
    ::testing::Values(Program{"call_stack_target32", VXR_STACK32_STOP, VXR_STACK32_SITES, VXR_FBREG32},
                      Program{"call_stack_target64", VXR_STACK64_STOP, VXR_STACK64_SITES, VXR_FBREG64}));

}  // namespace
