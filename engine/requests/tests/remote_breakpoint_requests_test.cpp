// The breakpoint requests over a scripted process's collection: refusals in
// order with their messages (the next id unchanged after each), event
// breakpoints kept with 328, storage-change breakpoints refused, location
// requests' refusals and a deferred entry breakpoint, and the clear, disable
// and enable selections.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/requests/remote_breakpoint_requests.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"

namespace {

using session_tests::be16;
using session_tests::be32;

// An event request body: the module or address text behind the fields.
std::string eventBody(unsigned action, unsigned type, unsigned every, const std::string& text,
                      unsigned replaced = 0, unsigned from = 1, unsigned to = 0) {
    // The fields take 66 bytes: three shorts and three words make 18, the five offset words 20,
    // and the rest 28. With the 8-byte header the text starts at 74. Note that the end of the
    // range is written before its start.
    std::string body = be16(action) + be16(type) + be16(0x8000) + be32(every) + be32(to) + be32(from);
    const unsigned textAt = text.empty() ? 0 : 74;
    body += be32(textAt) + be32(0) + be32(0) + be32(0) + be32(0);
    body += be32(0xFFFFFFFFu) + std::string(12, '\0') + be32(0) + be32(replaced) + be32(0);
    // Text is preceded by its 16-bit length; an empty one is left out entirely and has offset 0.
    if (!text.empty()) body += be16(static_cast<unsigned>(text.size())) + text;
    return body;
}

// Adds a scripted process to the shared rig. The load trap setting is made before start(), so it
// is in place when the process comes up.
struct Rig : session_tests::Rig {
    explicit Rig(bool withProcess = true) {
        debuggee.makeLoadTraps = true;
        if (withProcess) start();
    }
    template <class Request>
    std::unique_ptr<Request> send(unsigned code, const std::string& body) {
        // Constructing the command carries the request out. The packet is gone when this returns,
        // so tests look only at the command and the session.
        std::unique_ptr<DPLX_Command_String> r = session_tests::request(code, body);
        return std::make_unique<Request>(*r, session);
    }
    // Needs a process; a rig made with false must not call it.
    DPLX_Breakpoint_Manager& breakpoints() { return session.process()->breakpointManager(); }
};

const char kLibrary[] = "/nowhere/libnot_here_anywhere.so";

TEST(BreakpointEventRequest, RefusalsInOrderTakeNoId) {
    Rig rig;
    struct Row {
        const char* what;
        std::string body;
        int returnCode;
        int message;
    };
    // Rows share one rig, so each must leave the collection as it found it. The ids 150 and
    // 0x80000000 try a replace in the engine's own range, which starts at 101, and beyond the
    // largest id.
    const Row rows[] = {
        {"line type", eventBody(1, 0, 1, kLibrary), 309, 106},
        {"every 0", eventBody(1, 5, 0, kLibrary), 310, 113},
        {"replace id 0", eventBody(3, 5, 1, kLibrary, 0), 309, 106},
        {"replace an unused engine id", eventBody(3, 5, 1, kLibrary, 150), 309, 106},
        {"replace above the largest id", eventBody(3, 5, 1, kLibrary, 0x80000000u), 309, 106},
        {"storage change", eventBody(1, 6, 1, "&x"), 315, 183},
        {"empty library name", eventBody(1, 5, 1, ""), 324, 268},
    };
    for (const Row& row : rows) {
        auto r = rig.send<RemoteBreakpointEvent>(35, row.body);
        EXPECT_EQ(r->returnCode, row.returnCode) << row.what;
        EXPECT_EQ(r->replyMessage.id(), row.message) << row.what;
        EXPECT_EQ(rig.breakpoints().breakpoints().count(), 0u) << row.what;
        // Taking the next id and giving it back shows that the refusal used none: had one been
        // used, this would be 102. The release keeps 101 free for the next row.
        const unsigned next = rig.breakpoints().allocate();
        EXPECT_EQ(next, 101u) << row.what;
        rig.breakpoints().release(next);
    }
}

TEST(BreakpointEventRequest, WithoutAProcessAnswers307) {
    Rig rig(false);
    auto r = rig.send<RemoteBreakpointEvent>(35, eventBody(1, 5, 1, kLibrary));
    EXPECT_EQ(r->returnCode, 307);
    EXPECT_EQ(r->replyMessage.id(), 104);
    // The missing process is noticed even for id 0, which selects all breakpoints and so names
    // none that could be unknown.
    for (unsigned code : {32u, 33u, 34u}) {
        std::unique_ptr<DPLX_Command> c;
        if (code == 32) c = rig.send<RemoteBreakpointClear>(code, be32(0));
        if (code == 33) c = rig.send<RemoteBreakpointDisable>(code, be32(0));
        if (code == 34) c = rig.send<RemoteBreakpointEnable>(code, be32(0));
        EXPECT_EQ(c->returnCode, 307) << code;
        EXPECT_EQ(c->replyMessage.id(), 104) << code;
    }
}

TEST(BreakpointEventRequest, ALoadBreakpointWaitsWith328AndAReservedIdIsKept) {
    Rig rig;
    auto r = rig.send<RemoteBreakpointEvent>(35, eventBody(1, 5, 1, kLibrary));
    // A nonzero return code does not mean refusal here: the breakpoint is in the collection all
    // the same, under the first engine id.
    EXPECT_EQ(r->returnCode, 328);
    EXPECT_EQ(r->replyMessage.id(), 269);
    ASSERT_EQ(rig.breakpoints().breakpoints().count(), 1u);
    EXPECT_EQ(rig.breakpoints().breakpoints()[0]->id(), 101u);
    // A free reserved id named by a replace is exactly that id.
    auto named = rig.send<RemoteBreakpointEvent>(35, eventBody(3, 5, 1, kLibrary, 7));
    EXPECT_EQ(named->returnCode, 328);
    ASSERT_NE(rig.breakpoints().find(7), nullptr);
    // Replacing 101 keeps its place; a type mismatch is refused.
    auto replaced = rig.send<RemoteBreakpointEvent>(35, eventBody(3, 5, 3, "/nowhere/libother.so", 101));
    EXPECT_EQ(replaced->returnCode, 328);
    // Still 101 and 7: the replace neither added an entry nor moved 101 from the front.
    ASSERT_EQ(rig.breakpoints().breakpoints().count(), 2u);
    EXPECT_EQ(rig.breakpoints().breakpoints()[0]->id(), 101u);
    EXPECT_EQ(rig.breakpoints().breakpoints()[0]->request().every, 3u);
    // Breakpoint 101 has type 5 and the request type 6. As a new breakpoint, type 6 is refused
    // with 315; 309 here shows that the mismatch is found first.
    auto mismatch = rig.send<RemoteBreakpointEvent>(35, eventBody(3, 6, 1, "&x", 101));
    EXPECT_EQ(mismatch->returnCode, 309);
    // The refused replace has left the old breakpoint as it was, with every still 3.
    EXPECT_EQ(rig.breakpoints().breakpoints()[0]->request().every, 3u);
}

// A location request body: the function or address text and the module
// name behind the fields.
std::string locationBody(unsigned action, unsigned type, unsigned short attributes, unsigned every,
                         const std::string& text, const std::string& module = "", unsigned replaced = 0,
                         unsigned from = 1, unsigned to = 0) {
    // The same 66 bytes of fields as in an event body, so the first text again starts at 74.
    std::string body = be16(action) + be16(type) + be16(attributes) + be32(every) + be32(to) + be32(from);
    const unsigned textAt = text.empty() ? 0 : 74;
    // The module name lies behind the first text and its length: after "plugin_value", 12
    // characters, it is at 74 + 2 + 12 = 88. Without a first text it takes over 74.
    const unsigned moduleAt = module.empty() ? 0 : 74 + (text.empty() ? 0 : 2 + static_cast<unsigned>(text.size()));
    body += be32(textAt) + be32(moduleAt) + be32(0) + be32(0) + be32(0);
    body += be32(0) + be32(replaced) + be32(0) + be32(0) + std::string(12, '\0');
    if (!text.empty()) body += be16(static_cast<unsigned>(text.size())) + text;
    if (!module.empty()) body += be16(static_cast<unsigned>(module.size())) + module;
    return body;
}

TEST(BreakpointLocationRequest, RefusalsInOrderTakeNoIdAndTheirMessages) {
    Rig rig;
    struct Row {
        const char* what;
        std::string body;
        int returnCode;
        int message;
    };
    // The first row also has every 0, yet expects 326 and not 310, which fixes that the range
    // start is checked first. The second has from 3 and to 2, while the default to of 0 is
    // accepted even though it is below from.
    const Row rows[] = {
        {"from 0", locationBody(1, 2, 0x8000, 0, "main", "", 0, 0), 326, 111},
        {"to below from", locationBody(1, 2, 0x8000, 1, "main", "", 0, 3, 2), 327, 112},
        {"every 0", locationBody(1, 2, 0x8000, 0, "main"), 310, 113},
        {"load type", locationBody(1, 5, 0x8000, 1, "main"), 309, 106},
        {"replace id 0", locationBody(1 + 2, 2, 0x8000, 1, "main", "", 0), 309, 106},
        {"replace an unused engine id", locationBody(3, 2, 0x8000, 1, "main", "", 150), 309, 106},
        {"unknown function", locationBody(1, 2, 0x8000, 1, "no_such_function_here"), 321, 106},
        {"deferred without a name", locationBody(1, 2, 0xC000, 1, ""), 321, 106},
    };
    for (const Row& row : rows) {
        auto r = rig.send<RemoteBreakpointLocation>(1, row.body);
        r->prepareReply();
        EXPECT_EQ(r->returnCode, row.returnCode) << row.what;
        EXPECT_EQ(r->replyMessage.id(), row.message) << row.what;
        EXPECT_EQ(rig.breakpoints().breakpoints().count(), 0u) << row.what;
        const unsigned next = rig.breakpoints().allocate();
        EXPECT_EQ(next, 101u) << row.what;
        rig.breakpoints().release(next);
    }
    // A second rig without a process, as the first one cannot lose its own here.
    Rig none(false);
    auto r = none.send<RemoteBreakpointLocation>(1, locationBody(1, 2, 0x8000, 1, "main"));
    r->prepareReply();
    EXPECT_EQ(r->returnCode, 307);
    EXPECT_EQ(r->replyMessage.id(), 104);
}

// A deferred entry breakpoint naming a module not loaded is kept with 0 and
// no installation; its reply body is one zero word; a replace keeps its id.
TEST(BreakpointLocationRequest, ADeferredEntryWaitsForItsModule) {
    Rig rig;
    // 0xC000 is the usual 0x8000 with 0x4000 added, which makes the breakpoint deferred. With
    // 0x8000 alone, an unknown function is refused with 321.
    auto r = rig.send<RemoteBreakpointLocation>(1, locationBody(1, 2, 0xC000, 1, "plugin_value", "libnot_yet.so"));
    r->prepareReply();
    EXPECT_EQ(r->returnCode, 0);
    EXPECT_TRUE(r->replyMessage.isBlank());
    ASSERT_EQ(rig.breakpoints().breakpoints().count(), 1u);
    DPLX_Breakpoint* made = rig.breakpoints().breakpoints()[0];
    EXPECT_EQ(made->id(), 101u);
    EXPECT_EQ(made->type(), 2);
    EXPECT_EQ(made->installations().count(), 0u);
    DPLX_Command_String reply(DPLX_Command_StringRO::REPLY, 64, nullptr);
    // The reply already has a length before the body is written, so only the growth is compared.
    const unsigned before = reply.length();
    r->writeReplyBody(reply);
    EXPECT_EQ(reply.length() - before, 4u);
    auto replaced = rig.send<RemoteBreakpointLocation>(1, locationBody(3, 2, 0xC000, 2, "plugin_value",
                                                                       "libnot_yet.so", 101));
    EXPECT_EQ(replaced->returnCode, 0);
    ASSERT_EQ(rig.breakpoints().breakpoints().count(), 1u);
    EXPECT_EQ(rig.breakpoints().breakpoints()[0]->id(), 101u);
    // The new request has taken effect under the old id: every went from 1 to 2.
    EXPECT_EQ(rig.breakpoints().breakpoints()[0]->request().every, 2u);
}

TEST(BreakpointSelectionRequests, ClearDisableAndEnableByIdAndAll) {
    Rig rig;
    // Three identical requests give three breakpoints, 101 to 103; duplicates are not merged.
    for (int i = 0; i < 3; ++i) rig.send<RemoteBreakpointEvent>(35, eventBody(1, 5, 1, kLibrary));
    DPLX_Breakpoint_Manager& c = rig.breakpoints();
    ASSERT_EQ(c.breakpoints().count(), 3u);
    auto unknown = rig.send<RemoteBreakpointDisable>(33, be32(99));
    // An id that matches nothing gets the same code and message as a missing process.
    EXPECT_EQ(unknown->returnCode, 307);
    EXPECT_EQ(unknown->replyMessage.id(), 104);
    auto one = rig.send<RemoteBreakpointDisable>(33, be32(102));
    EXPECT_EQ(one->returnCode, 0);
    EXPECT_FALSE(c.find(102)->isEnabled());
    // The neighbour must stay enabled, so that selecting one id is told apart from selecting all.
    EXPECT_TRUE(c.find(101)->isEnabled());
    // 0 selects all, and 102, disabled already, does not make it fail.
    auto all = rig.send<RemoteBreakpointDisable>(33, be32(0));
    EXPECT_EQ(all->returnCode, 0);
    for (DPLX_Breakpoint* b : c.breakpoints()) EXPECT_FALSE(b->isEnabled());
    auto enable = rig.send<RemoteBreakpointEnable>(34, be32(0));
    EXPECT_EQ(enable->returnCode, 0);
    for (DPLX_Breakpoint* b : c.breakpoints()) EXPECT_TRUE(b->isEnabled());
    auto clearOne = rig.send<RemoteBreakpointClear>(32, be32(101));
    EXPECT_EQ(clearOne->returnCode, 0);
    EXPECT_EQ(c.find(101), nullptr);
    auto clearAll = rig.send<RemoteBreakpointClear>(32, be32(0));
    EXPECT_EQ(clearAll->returnCode, 0);
    EXPECT_EQ(c.breakpoints().count(), 0u);
}

TEST(BreakpointAutoSetRequest, SetsTheSessionFlagsAndTheDateBreakpointWish) {
    Rig rig;
    // The zero word gives the starting point: neither session flag is set and the manager does not
    // want the date breakpoint.
    rig.send<RemoteBreakpointEntryAutoSet2>(51, be32(0));
    EXPECT_EQ(rig.session.entryAutoSet(), 0);
    EXPECT_EQ(rig.session.dateBreakpoint(), 0);
    EXPECT_EQ(rig.breakpoints().flags() & DPLX_Breakpoint_Manager::kDateWanted, 0u);
    // Both bits are sent in one word, 0x28000000, so the checks below cover their joint effect on
    // the session and on the breakpoint manager.
    rig.send<RemoteBreakpointEntryAutoSet2>(51, be32(0x20000000u | 0x08000000u));
    EXPECT_NE(rig.session.entryAutoSet(), 0);
    EXPECT_NE(rig.session.dateBreakpoint(), 0);
    EXPECT_EQ(rig.breakpoints().addressMode(), 1);
    EXPECT_NE(rig.breakpoints().flags() & DPLX_Breakpoint_Manager::kDateWanted, 0u);
}

}  // namespace
