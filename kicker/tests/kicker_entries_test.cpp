// The kicker's entries on their own: this program defines the nine anchors,
// and the library's calls reach them through their exported symbols, so the
// tests count which anchor each entry calls and see what it stored first.
#include "kicker/kicker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// kAnchors comes last and so equals the number of anchors; a new anchor has to go before it to get
// its own counter.
enum Anchor { kBegin, kEnd, kSuspend, kResume, kDetach, kBeginMsg, kRunTo, kStopAt, kStopHere, kAnchors };
int calls[kAnchors];
// What the engine would store at debug_end / debug_suspend; -1 stores nothing.
int engineFlowAnswer = -1;

// The debug_ variables belong to the library and outlive a test, so each one is put back by hand.
// Tests also call this between cases to start the counters at 0 again.
void resetState() {
    std::memset(calls, 0, sizeof calls);
    engineFlowAnswer = -1;
    debug_attached = 0;
    debug_started = 0;
    debug_call_depth = 0;
    debug_flow_value = 0;
    debug_msg_type = 0;
    debug_msgCP = nullptr;
    debug_msgCP_length = 0;
    debug_msg = nullptr;
    debug_msg_length = 0;
    debug_stop_at_list = nullptr;
    debug_run_to_list = nullptr;
}

}  // namespace

extern "C" {
// C linkage keeps the names unmangled; otherwise they would not match the symbols that the library
// calls.
void debug_begin(void) { ++calls[kBegin]; }
// Writes the answer while the entry is waiting in the anchor call, as an engine stopped there
// would. The entry must therefore read debug_flow_value after the call, not before.
void debug_end(void) {
    ++calls[kEnd];
    if (engineFlowAnswer != -1) debug_flow_value = engineFlowAnswer;
}
void debug_suspend(void) {
    ++calls[kSuspend];
    if (engineFlowAnswer != -1) debug_flow_value = engineFlowAnswer;
}
void debug_resume(void) { ++calls[kResume]; }
void debug_detach(void) { ++calls[kDetach]; }
void debug_begin_msg(void) { ++calls[kBeginMsg]; }
void debug_run_to(void) { ++calls[kRunTo]; }
void debug_stop_at(void) { ++calls[kStopAt]; }
void debug_stop_here(void) { ++calls[kStopHere]; }
}

class KickerEntries : public ::testing::Test {
protected:
    void SetUp() override { resetState(); }
    void TearDown() override { resetState(); }
};

// Zero and positive depths grow by 2 and negative ones shrink by 2, so the sign is kept: 3 becomes
// 5 and -1 becomes -3. All three entries that take a depth here must agree.
TEST_F(KickerEntries, CallDepthMovesTwoAwayFromZero) {
    struct Case {
        int callDepth;
        int stored;
    } cases[] = {{0, 2}, {3, 5}, {-1, -3}, {-5, -7}, {100, 102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callDepth);
        resetState();
        _debug_start(0, c.callDepth);
        EXPECT_EQ(c.stored, debug_call_depth);
        EXPECT_EQ(1, calls[kBegin]);
        resetState();
        // No answer is set and resetState left debug_flow_value at 0, so a result of -1 shows that
        // the entry stores -1 itself before it calls the anchor.
        EXPECT_EQ(-1, _debug_stop(0, c.callDepth));
        EXPECT_EQ(c.stored, debug_call_depth);
        EXPECT_EQ(1, calls[kEnd]);
        resetState();
        EXPECT_EQ(-1, _debug_suspend(0, c.callDepth));
        EXPECT_EQ(c.stored, debug_call_depth);
        EXPECT_EQ(1, calls[kSuspend]);
    }
}

TEST_F(KickerEntries, StopAndSuspendReturnTheEnginesAnswer) {
    // A leftover value that neither call may return.
    debug_flow_value = 7;
    engineFlowAnswer = 1;
    EXPECT_EQ(1, _debug_stop(0, 0));
    // 0 is a real answer, distinct from the -1 that means "store nothing".
    engineFlowAnswer = 0;
    EXPECT_EQ(0, _debug_suspend(0, 0));
    // Other languages than Java take the native path.
    engineFlowAnswer = 1;
    EXPECT_EQ(1, _debug_stop(5, 0));
    EXPECT_EQ(2, calls[kEnd]);
    EXPECT_EQ(1, calls[kSuspend]);
}

TEST_F(KickerEntries, JavaPathOnlyLogs) {
    // 42 and 9 are marks that no call below would produce: depth 3 would be stored as 5, and the
    // resume would store 5 as the flow value.
    debug_call_depth = 42;
    debug_flow_value = 9;
    _debug_start(1, 3);
    EXPECT_EQ(-1, _debug_stop(1, 3));
    EXPECT_EQ(-1, _debug_suspend(1, 3));
    _debug_resume(1, 3, 1, 5);
    _debug_start_msg(1, 3, 2, "cp", "msg");
    _debug_startabs(1, "C", "m");
    EXPECT_EQ(0, _debug_detach(1));
    // Language 0 appears here as well: with no engine attached, a native detach also returns 0 and
    // calls no anchor.
    EXPECT_EQ(0, _debug_detach(0));
    EXPECT_EQ(0, _debug_attach(1, 0, nullptr));
    // The counters have run since SetUp, so one loop at the end covers all the calls above.
    for (int i = 0; i < kAnchors; ++i) EXPECT_EQ(0, calls[i]) << "anchor " << i;
    EXPECT_EQ(42, debug_call_depth);
    EXPECT_EQ(9, debug_flow_value);
    EXPECT_EQ(nullptr, debug_msg);
    EXPECT_EQ(0, debug_started);
}

// The ignored pairs of initial and return value are (1, 0), (0, -1) and (-1, -1). Both values
// decide: (0, 0) and (-1, 0) resume although (1, 0) does not.
TEST_F(KickerEntries, ResumeIgnoresThreePairs) {
    struct Case {
        int initialValue;
        int returnValue;
        bool resumes;
    } cases[] = {{1, 0, false}, {0, -1, false}, {-1, -1, false}, {1, 5, true},
                 {0, 0, true},  {1, 1, true},   {-1, 0, true},   {0, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.initialValue << ", " << c.returnValue);
        resetState();
        // 77 differs from every value a resume could store here, so an ignored pair is seen to
        // leave both variables untouched.
        debug_flow_value = 77;
        debug_call_depth = 77;
        _debug_resume(0, 4, c.initialValue, c.returnValue);
        EXPECT_EQ(c.resumes ? 1 : 0, calls[kResume]);
        // A resume hands the return value on, not the initial one: (1, 5) stores 5. The depth 4
        // becomes 6 by the usual step of two.
        EXPECT_EQ(c.resumes ? c.returnValue : 77, debug_flow_value);
        EXPECT_EQ(c.resumes ? 6 : 77, debug_call_depth);
    }
}

TEST_F(KickerEntries, MessageLengths) {
    static const char cp[] = "IBM-1047";
    static const char hi[] = "hi";
    _debug_start_msg(0, 0, 2, nullptr, hi);
    EXPECT_EQ(1, calls[kBeginMsg]);
    EXPECT_EQ(2, debug_msg_type);
    EXPECT_EQ(nullptr, debug_msgCP);
    EXPECT_EQ(0, debug_msgCP_length);
    // Compares addresses, not characters: the entry stores the caller's pointer, so the text has
    // to stay alive while the variable is in use.
    EXPECT_EQ(hi, debug_msg);
    EXPECT_EQ(2, debug_msg_length);
    EXPECT_EQ(2, debug_call_depth);

    // Runs without a reset, so the null message must actively clear the pointer and the length 2
    // left by the call before.
    _debug_start_msg(0, -1, 3, cp, nullptr);
    EXPECT_EQ(cp, debug_msgCP);
    EXPECT_EQ(8, debug_msgCP_length);
    EXPECT_EQ(nullptr, debug_msg);
    EXPECT_EQ(0, debug_msg_length);
    EXPECT_EQ(-3, debug_call_depth);

    // Only the native language hands a message over.
    resetState();
    _debug_start_msg(2, 0, 2, cp, hi);
    EXPECT_EQ(0, calls[kBeginMsg]);
    EXPECT_EQ(nullptr, debug_msg);
}

TEST_F(KickerEntries, RunToAndStopAtCountTheList) {
    int a = 0, b = 0;
    // The count ends at the first null, so this list counts 2 although another pointer follows it.
    void* two[] = {&a, &b, nullptr, &a};
    void* none[] = {nullptr};
    struct Case {
        const char* name;
        int (*entry)(int, void**);
        // The address of the library's variable, which is itself volatile; reading through it sees
        // what the entry just stored.
        void** volatile* variable;
        Anchor anchor;
    } cases[] = {{"run_to", _debug_run_to, &debug_run_to_list, kRunTo},
                 {"stop_at", _debug_stop_at, &debug_stop_at_list, kStopAt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        // Not attached: nothing stored, no anchor.
        EXPECT_EQ(-3, c.entry(0, two));
        EXPECT_EQ(nullptr, *c.variable);
        EXPECT_EQ(0, calls[c.anchor]);

        // -1 is the value that means attached. From here on the entry returns the number of list
        // elements instead of -3.
        debug_attached = -1;
        EXPECT_EQ(2, c.entry(0, two));
        EXPECT_EQ(two, *c.variable);
        EXPECT_EQ(1, calls[c.anchor]);
        EXPECT_EQ(0, c.entry(0, none));
        EXPECT_EQ(none, *c.variable);
        // A null list counts 0 and is stored as null.
        EXPECT_EQ(0, c.entry(0, nullptr));
        EXPECT_EQ(nullptr, *c.variable);
        // One call for each of the three lists: an empty or null list still reaches the anchor.
        EXPECT_EQ(3, calls[c.anchor]);

        // Other languages are not supported and set nothing.
        EXPECT_EQ(-9, c.entry(1, two));
        EXPECT_EQ(-9, c.entry(7, two));
        EXPECT_EQ(nullptr, *c.variable);
        EXPECT_EQ(3, calls[c.anchor]);
    }
}

// Uses the same codes as the list entries: -3 when not attached, -9 for a language other than 0,
// and 0 once the anchor was called. The -9 cases run while attached, so only the language can
// cause them.
TEST_F(KickerEntries, StopHere) {
    EXPECT_EQ(-3, _debug_stop_here(0));
    EXPECT_EQ(0, calls[kStopHere]);
    debug_attached = -1;
    EXPECT_EQ(0, _debug_stop_here(0));
    EXPECT_EQ(1, calls[kStopHere]);
    EXPECT_EQ(-9, _debug_stop_here(1));
    EXPECT_EQ(-9, _debug_stop_here(3));
    EXPECT_EQ(1, calls[kStopHere]);
}

// Needs both language 0 and exactly -1; another non-zero value such as 1 does not count as
// attached.
TEST_F(KickerEntries, AttachedIsOnlyMinusOneForNative) {
    struct Case {
        int attachedValue;
        int language;
        int expected;
    } cases[] = {{0, 0, 0}, {-1, 0, 1}, {1, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {-1, 2, 0}};
    for (const Case& c : cases) {
        debug_attached = c.attachedValue;
        EXPECT_EQ(c.expected, _debug_attached(c.language)) << c.attachedValue << " " << c.language;
    }
}

TEST_F(KickerEntries, AttachWhenAlreadyAttachedStartsNothing) {
    // Attached by an engine the library did not start: 0 whatever the arguments.
    debug_attached = -1;
    const unsigned block[2] = {0x0100007fu, 8001};
    EXPECT_EQ(0, _debug_attach(0, sizeof block, block));
    // debug_started still at 0 shows that the early return came before any start of an engine.
    EXPECT_EQ(0, debug_started);
}

TEST_F(KickerEntries, AddressToHostName) {
    struct Case {
        unsigned char bytes[4];
        const char* text;
    } cases[] = {{{127, 0, 0, 1}, "127.0.0.1"},
                 {{0, 0, 0, 0}, "0.0.0.0"},
                 {{255, 255, 255, 255}, "255.255.255.255"},
                 {{10, 1, 200, 3}, "10.1.200.3"}};
    for (const Case& c : cases) {
        unsigned address;
        // Copying the bytes puts them in memory in the order of the text whatever the machine's
        // byte order, so the same cases hold on PowerPC and on little-endian machines.
        std::memcpy(&address, c.bytes, 4);
        char buffer[16];
        // Filled with "x" so that a short text without its terminating null would show trailing
        // letters instead of passing by luck.
        std::memset(buffer, 'x', sizeof buffer);
        addr_to_hostname(address, buffer);
        EXPECT_STREQ(c.text, buffer);
    }
}
