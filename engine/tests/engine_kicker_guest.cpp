// A program that loads the kicker library, under the engine program in the
// PowerPC test machine: the library is told the debugger is attached, the
// program stops in the library's debug_stop_here, and none of the engine's
// own breakpoints reaches the user interface.
#include <string>
#include <vector>

#include "engine/tests/guest_session.h"

namespace {

using namespace guest_session;

constexpr uint32_t kBreakpointType = 2;

std::string dataFile(const std::string& name) { return "/opt/vxr-tests/data/" + name; }
std::string program(int bits) { return dataFile("kicker_target" + std::to_string(bits)); }
// The library of the program's word size: the installed one for 32 bits.
std::string library(int bits) { return bits == 32 ? "/opt/vxr/bin/vxrddbg1.so" : dataFile("ppc64/vxrddbg1.so"); }

std::vector<uint32_t> items(const Packet& p) {
    const uint32_t count = p.u32(16);
    if (count == 1) return {20};
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < count; ++i) at.push_back(p.u32(20 + 4 * i));
    return at;
}

class KickerSession : public GuestSession {
protected:
    // Every change packet of the last reply.
    void settle() { call(kProcessDetails, request(kProcessDetails)); }
    // The unit's part, from the program-state items since the last call;
    // counts the breakpoint items.
    void take() {
        settle();
        for (const Packet& p : changes_) {
            for (uint32_t o : items(p)) {
                if (p.u32(4) == kPStateType && p.u32(o + 12) == 1) partId_ = p.u16(o + 16 + 3 * 12);
                if (p.u32(4) == kBreakpointType) ++breakpointItems_;
            }
        }
        changes_.clear();
    }
    uint32_t partId_ = 0;
    unsigned breakpointItems_ = 0;
};

TEST_P(KickerSession, TheProgramStopsInDebugStopHereAndTheEnginesBreakpointsStayHidden) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const Packet prepared = call(kPrepare, prepareRequest(program(GetParam()), library(GetParam())));
    ASSERT_EQ(prepared.returnCode(), 0u) << prepared.message() << " stderr: " << err();
    const Packet started = call(kStart, request(kStart), 30000);
    ASSERT_EQ(started.returnCode(), 0u) << started.message();
    take();
    const Packet stop = run(kGo);
    ASSERT_EQ(stop.returnCode(), 0u) << stop.message();
    EXPECT_NE(stop.u16(24 + 4), kStoppedAtEnd) << "the program stops in the library: " << stopNames(stop) << err();
    take();
    // The part of the stop is the library's unit debug, where the anchor is.
    const Packet found = call(kEntrySearch, searchRequest(0, "debug_stop_here"));
    ASSERT_EQ(found.returnCode(), 0u) << found.message();
    const std::vector<EntryRecord> records = entryRecords(found);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(partId_, records[0].partId);
    // The program goes on; the library answered 0 (attached).
    const Packet end = run(kGo);
    EXPECT_EQ(end.u16(24 + 4), kStoppedAtEnd) << stopNames(end);
    take();
    EXPECT_EQ(breakpointItems_, 0u) << "engine-made breakpoints are never reported";
    EXPECT_NE(out().find("stop here answered 0"), std::string::npos) << out() << err();
}

INSTANTIATE_TEST_SUITE_P(Bits, KickerSession, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "ppc" + std::to_string(info.param);
                         });

}  // namespace
