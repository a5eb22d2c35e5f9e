// The evaluator's service table in the test machine, through
// usl_services_probe: a 32- and a 64-bit program stopped three calls deep.
// readelf's location block of each function's local, computed in that
// frame's context, gives the address the program printed for it and
// ReadMemory the value it printed; the static's DW_OP_addr block gives its
// readelf -s value; the call-stack entries are the frames, at the bl
// instructions objdump shows; r1 is the innermost stack pointer; a write
// into code answers 2 and changes nothing, a write into the static changes
// what the program prints next.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/linux/tests/linux_probe_runner.h"
#include "services_blocks.h"
#include "services_stack.h"

namespace {

struct Program {
    const char* file;
    unsigned bits;
    unsigned long long stop;
    std::vector<unsigned long long> sites;  // the calls of inner, middle and outer
    std::vector<std::string> locals;        // the blocks of inner's, middle's and outer's local
    const char* markerBlock;
    unsigned long long marker;
};

struct Entry {
    unsigned long long base = 0, sp = 0, code = 0;
    unsigned bits = 0, rc = 99;
    std::string scope;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class UslServicesGuest : public ::testing::TestWithParam<Program> {};

TEST_P(UslServicesGuest, AStoppedProgramSeenThroughTheServiceTable) {
    const Program& p = GetParam();
    char stop[32], code[32];
    std::snprintf(stop, sizeof stop, "%llx", p.stop);
    std::snprintf(code, sizeof code, "%llx", p.sites[0]);
    const long long newValue = 1234567;
    const std::vector<std::string> lines = linux_guest::runProgram(
        "usl_services_probe", {linux_guest::kData + p.file, stop, code, p.markerBlock, p.locals[0], p.locals[1],
                               p.locals[2], std::to_string(newValue)});
    SCOPED_TRACE(joined(lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end");

    std::map<std::string, std::pair<unsigned long long, long long>> printed;  // address, value
    std::vector<long long> markers;
    std::vector<Entry> entries;
    std::map<unsigned, unsigned long long> localAddress;
    std::map<unsigned, long long> localValue;
    unsigned items = 0, itemsRc = 99, staticRc = 99, staticBits = 0, r1Rc = 99, r1Got = 99, top0 = 9, top1 = 9;
    unsigned codeRc = 99, same = 0, dataRc = 99, written = 0;
    unsigned long long staticAddress = 0, r1 = 0;
    for (const std::string& line : lines) {
        char name[64];
        unsigned long long a = 0;
        long long v = 0;
        unsigned k = 0, rc = 0, read = 0;
        Entry e;
        if (std::sscanf(line.c_str(), "local %15s 0x%llx %lld", name, &a, &v) == 3) printed[name] = {a, v};
        if (std::sscanf(line.c_str(), "marker %lld", &v) == 1) markers.push_back(v);
        std::sscanf(line.c_str(), "items %u rc %u", &items, &itemsRc);
        if (std::sscanf(line.c_str(), "entry %u base 0x%llx sp 0x%llx bits %u code 0x%llx scope %63s rc %u", &k,
                        &e.base, &e.sp, &e.bits, &e.code, name, &e.rc) == 7 &&
            k == entries.size()) {
            e.scope = name;
            entries.push_back(e);
        }
        if (std::sscanf(line.c_str(), "local %u address 0x%llx rc %u", &k, &a, &rc) == 3 && rc == 0)
            localAddress[k] = a;
        if (std::sscanf(line.c_str(), "value %u %lld rc %u read %u", &k, &v, &rc, &read) == 4 && rc == 0)
            localValue[k] = v;
        std::sscanf(line.c_str(), "static 0x%llx rc %u bits %u", &staticAddress, &staticRc, &staticBits);
        std::sscanf(line.c_str(), "r1 0x%llx rc %u %u", &r1, &r1Rc, &r1Got);
        std::sscanf(line.c_str(), "top %u %u", &top0, &top1);
        std::sscanf(line.c_str(), "write-code rc %u same %u", &codeRc, &same);
        std::sscanf(line.c_str(), "write-data rc %u written %u", &dataRc, &written);
    }

    // The call stack: inner, middle, outer, main and what called main.
    EXPECT_EQ(itemsRc, 0u);
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(items + 1u, entries.size());
    EXPECT_EQ(entries[0].code, p.stop);
    EXPECT_EQ(entries[3].scope, "main");
    const char* functions[] = {"inner", "middle", "outer"};
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(functions[k]);
        EXPECT_EQ(entries[k].rc, 0u);
        EXPECT_EQ(entries[k].bits, p.bits);
        EXPECT_EQ(entries[k + 1].code, p.sites[k]);
        EXPECT_EQ(entries[k].base, entries[k + 1].sp);
        ASSERT_EQ(printed.count(functions[k]), 1u);
        ASSERT_EQ(localAddress.count(k), 1u);
        EXPECT_EQ(localAddress[k], printed[functions[k]].first);
        ASSERT_EQ(localValue.count(k), 1u);
        EXPECT_EQ(localValue[k], printed[functions[k]].second);
    }
    // The static, the stack pointer and the top of the stack.
    EXPECT_EQ(staticRc, 0u);
    EXPECT_EQ(staticBits, p.bits);
    EXPECT_EQ(staticAddress, p.marker);
    EXPECT_EQ(r1Rc, 0u);
    EXPECT_EQ(r1Got, 0u);
    EXPECT_EQ(r1, entries[0].sp);
    EXPECT_EQ(top0, 1u);
    EXPECT_EQ(top1, 0u);
    // Writes: never into code; into data, seen by the program.
    EXPECT_EQ(codeRc, 2u);
    EXPECT_EQ(same, 1u);
    EXPECT_EQ(dataRc, 0u);
    EXPECT_EQ(written, p.bits / 8);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0], 24301);
    EXPECT_EQ(markers[1], newValue);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, UslServicesGuest,
    ::testing::Values(Program{"services_target32", 32, VXR_STACK32_STOP, VXR_STACK32_SITES, VXR_SERVICES32_LOCALS,
                              VXR_SERVICES32_MARKER_BLOCK, VXR_SERVICES32_MARKER},
                      Program{"services_target64", 64, VXR_STACK64_STOP, VXR_STACK64_SITES, VXR_SERVICES64_LOCALS,
                              VXR_SERVICES64_MARKER_BLOCK, VXR_SERVICES64_MARKER}));

}  // namespace
