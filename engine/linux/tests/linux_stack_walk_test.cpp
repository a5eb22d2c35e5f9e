// The PowerPC stack walk over a debug API that touches no kernel: hand-built
// stacks of 32- and 64-bit tasks (back chains, the LR save word at 4(sp) or
// 16(sp)), a stop in the linkage table, at a function's start, inside and
// beyond its prologue and in an epilog, callers that do not follow a call,
// misaligned stack pointers and the bound of the walk. Call-frame rules are
// off (DEBUG_FRAME=N).
#include <gtest/gtest.h>

#include <vector>

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_catch_tracker.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_stack_manager.h"
#include "engine/linux/linux_thread_ppc.h"
#include "engine/linux/tests/linux_fake_api.h"
#include "foundation/debugger_settings.h"
#include "foundation/target_bytes.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

using linux_fake::Api;

constexpr int kPid = 4343;
constexpr unsigned long long kText = 0x10000000;    // the program's code section
constexpr unsigned long long kPlt = 0x10010000;     // its linkage table
constexpr unsigned long long kLoose = 0x20000000;   // code of no module
constexpr unsigned long long kStack = 0x7f000000;

constexpr unsigned kBl = 0x48000001;       // bl .
constexpr unsigned kNop = 0x60000000;
constexpr unsigned kTrapWord = 0x7C0802A6; // mflr r0: no call

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

class DebugFrameOff {
public:
    DebugFrameOff() { DebuggerSettings::instance()->setNamedSetting(L"DEBUG_FRAME", utf8("N")); }
    ~DebugFrameOff() { DebuggerSettings::instance()->setNamedSetting(L"DEBUG_FRAME", utf8("Y")); }
};

struct Expected {
    unsigned long long code, returnAddress, stack;
    int size;
};

// A stopped task of a program with a code section, a linkage table and one
// function at kText + 0x100.
struct Walk {
    explicit Walk(bool wide) : wide(wide), w(wide ? 8 : 4), module("/fake/program", wide) {
        module.section(1, ".text", kText, 0x1000);
        module.section(2, ".plt", kPlt, 0x100, RDR_Section::kCode | RDR_Section::kLinkageTable);
        const RDR_Link_Symbol& f = module.symbol("work", 1, 0x100);
        toy::Fake_Unit& unit = module.unit("work.c");
        unit.ranges.push_back({1, 0, 0x1000});
        unit.functions.push_back(&f);
        process = new LINUX_ProcessPPC(kPid, 1, CUL_File_Name(utf8("program")), 1, api, handler);
        process->linux_space().add_module(
            new LINUX_Loaded_Module(process->linux_space(), RDR_Module_Reference(&module), 0));
    }
    ~Walk() { delete process; }

    LINUX_ThreadPPC& thread() { return *static_cast<LINUX_ThreadPPC*>(process->firstThread()); }
    void word32(unsigned long long address, unsigned value) {
        unsigned char b[4];
        target_bytes::writeUnsigned(b, 4, value);
        api.map(address, std::vector<unsigned char>(b, b + 4));
    }
    // A word of the task's width.
    void word(unsigned long long address, unsigned long long value) {
        std::vector<unsigned char> b(w);
        target_bytes::writeUnsigned(b.data(), w, value);
        api.map(address, b);
    }
    void code(unsigned long long address, const std::vector<unsigned>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) word32(address + 4 * i, words[i]);
    }
    void registers(unsigned long long iar, unsigned long long sp, unsigned long long lr) {
        api.putWord(kPid, 1 * w, w, sp);
        api.putWord(kPid, 32 * w, w, iar);
        api.putWord(kPid, wide ? 288 : 144, w, lr);
    }
    // A frame at sp whose back chain is chain and whose LR save word holds lr.
    void frame(unsigned long long sp, unsigned long long chain, unsigned long long lr) {
        word(sp, chain);
        word(sp + (wide ? 16 : 4), lr);
    }
    // A return address just behind a call.
    unsigned long long caller(unsigned long long site) {
        word32(site, kBl);
        return site + 4;
    }
    std::vector<Stack_Frame> frames() {
        std::vector<Stack_Frame> out;
        LINUX_StackManager& stack = thread().stackManager();
        stack.invalidate();
        for (unsigned n = 0;; ++n) {
            Stack_Frame f;
            if (stack.frame(f, n) != 0) break;
            out.push_back(f);
        }
        return out;
    }
    void check(const std::vector<Expected>& expected) {
        std::vector<Stack_Frame> got = frames();
        ASSERT_EQ(got.size(), expected.size()) << (wide ? "64-bit" : "32-bit");
        for (std::size_t n = 0; n < got.size(); ++n) {
            SCOPED_TRACE(testing::Message() << (wide ? "64-bit" : "32-bit") << " frame " << n);
            EXPECT_EQ(got[n].code_location()->address().value(), expected[n].code);
            EXPECT_EQ(got[n].return_location()->address().value(), expected[n].returnAddress);
            EXPECT_EQ(got[n].stack_location()->address().value(), expected[n].stack);
            EXPECT_EQ(got[n].frame_size(), expected[n].size);
            EXPECT_EQ(got[n].second_value(), 0);
            EXPECT_NE(got[n].register_context(), nullptr);
        }
    }

    DebugFrameOff frameRulesOff;
    bool wide;
    unsigned w;
    Api api;
    linux_fake::LoadHandler handler;
    toy::Fake_Module module;
    LINUX_ProcessPPC* process;
};

// Frame 0 in code of no module, two callers by back chain; a back chain of
// 0 ends the stack.
TEST(LinuxStackWalk, BackChainsAndSavedLinkRegisters) {
    for (bool wide : {false, true}) {
        Walk t(wide);
        const unsigned long long sp0 = kStack + 0x100, sp1 = kStack + 0x140, sp2 = kStack + 0x200;
        t.code(kLoose, {kBl, kBl});
        const unsigned long long r1 = t.caller(kLoose + 0x400), r2 = t.caller(kLoose + 0x800);
        t.registers(kLoose, sp0, 0x12345678);
        t.frame(sp0, sp1, 0xDEAD0000);
        t.frame(sp1, sp2, r1);
        t.frame(sp2, 0, r2);
        t.check({{kLoose, 0, sp0, 0x40}, {r1 - 4, r1, sp1, 0xC0}, {r2 - 4, r2, sp2, 0}});
    }
}

// A caller whose return address does not follow a call, or whose stack
// pointer is misaligned, ends the stack at the frames already built; so
// does a back chain below the stack pointer.
TEST(LinuxStackWalk, InvalidCallersEndTheStack) {
    enum Fault { kNotACall, kMisaligned, kChainBelow, kUnreadableCode };
    for (bool wide : {false, true}) {
        for (Fault fault : {kNotACall, kMisaligned, kChainBelow, kUnreadableCode}) {
            SCOPED_TRACE(testing::Message() << "fault " << fault);
            Walk t(wide);
            const unsigned long long sp0 = kStack + 0x100, sp1 = kStack + 0x140, sp2 = kStack + 0x200;
            t.code(kLoose, {kBl});
            const unsigned long long r1 = t.caller(kLoose + 0x400);
            unsigned long long r2 = t.caller(kLoose + 0x800);
            if (fault == kNotACall) t.word32(r2 - 4, kTrapWord);
            if (fault == kUnreadableCode) r2 = 0x30000004;
            t.registers(kLoose, sp0, 0);
            t.frame(sp0, sp1, 0);
            t.frame(sp1, fault == kMisaligned ? sp2 + 2 : fault == kChainBelow ? kStack : sp2, r1);
            t.frame(fault == kMisaligned ? sp2 + 2 : sp2, 0, r2);
            if (fault == kChainBelow) {
                t.check({{kLoose, 0, sp0, 0x40}, {r1 - 4, r1, sp1, 0}});
            } else {
                const int size1 = fault == kMisaligned ? 0xC2 : 0xC0;
                t.check({{kLoose, 0, sp0, 0x40}, {r1 - 4, r1, sp1, size1}});
            }
        }
    }
}

// A recursion deeper than the bound gives frame 0 and 256 callers.
TEST(LinuxStackWalk, DeepRecursionIsBounded) {
    for (bool wide : {false, true}) {
        Walk t(wide);
        const unsigned long long ret = t.caller(kLoose + 0x40);
        t.code(kLoose, {kBl});
        t.registers(kLoose, kStack, 0);
        for (unsigned i = 0; i < 300; ++i) t.frame(kStack + 0x20 * i, kStack + 0x20 * (i + 1), ret);
        std::vector<Stack_Frame> frames = t.frames();
        ASSERT_EQ(frames.size(), 257u) << wide;
        EXPECT_EQ(frames[256].stack_location()->address().value(), kStack + 0x20 * 256);
        EXPECT_EQ(frames[256].code_location()->address().value(), ret - 4);
        EXPECT_EQ(frames[256].frame_size(), 0x20);
    }
}

// A stop in the linkage table: frame 1 from LR with frame 0's stack pointer.
TEST(LinuxStackWalk, LinkageTableStubKeepsNoFrame) {
    for (bool wide : {false, true}) {
        Walk t(wide);
        const unsigned long long sp0 = kStack + 0x100, sp1 = kStack + 0x180;
        t.code(kPlt + 0x20, {kNop, kNop});
        const unsigned long long lr = t.caller(kLoose + 0x100), r1 = t.caller(kLoose + 0x200);
        t.registers(kPlt + 0x20, sp0, lr);
        t.frame(sp0, sp1, 0);
        t.frame(sp1, 0, r1);
        t.check({{kPlt + 0x20, 0, sp0, 0}, {lr - 4, lr, sp0, 0x80}, {r1 - 4, r1, sp1, 0}});
    }
}

// At the function's first instruction nothing is undone: frame 1 takes LR
// and runs on frame 0's stack pointer, its caller comes from the back
// chain. Two instructions into the prologue the 32-bit stwu is undone
// (frame 1 at the back chain), the 64-bit mflr and std leave the stack
// pointer. 244 bytes in, the default method (frame 0's size from its back
// chain, frame 1 from the saved LR).
TEST(LinuxStackWalk, PrologueStops) {
    struct Row {
        bool wide;
        unsigned long long offset;
        enum { kNotPushed, kPushed, kDefault } method;
    } rows[] = {{false, 0, Row::kNotPushed}, {true, 0, Row::kNotPushed}, {false, 8, Row::kPushed},
                {true, 8, Row::kNotPushed},  {false, 244, Row::kDefault}, {true, 244, Row::kDefault}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.wide ? "64-bit" : "32-bit") << " +" << row.offset);
        Walk t(row.wide);
        const unsigned long long start = kText + 0x100, sp0 = kStack + 0x100, sp1 = kStack + 0x160;
        if (row.wide)
            t.code(start, {0x7C0802A6, 0xF8010010, 0xF821FF91});  // mflr r0; std r0,16(r1); stdu r1,-112(r1)
        else
            t.code(start, {0x9421FFE0, 0x7C0802A6, 0x90010024});  // stwu r1,-32(r1); mflr r0; stw r0,36(r1)
        for (unsigned long long a = start + 12; a <= start + 248; a += 4) t.word32(a, kNop);
        const unsigned long long lr = t.caller(kText + 0x800), saved = t.caller(kText + 0x900);
        t.registers(start + row.offset, sp0, lr);
        t.frame(sp0, sp1, 0);
        t.frame(sp1, 0, saved);
        const unsigned long long iar = start + row.offset;
        if (row.method == Row::kDefault)
            t.check({{iar, 0, sp0, 0x60}, {saved - 4, saved, sp1, 0}});
        else if (row.method == Row::kPushed)
            t.check({{iar, 0, sp0, 0}, {lr - 4, lr, sp1, 0}});
        else
            t.check({{iar, 0, sp0, 0}, {lr - 4, lr, sp0, 0x60}, {saved - 4, saved, sp1, 0}});
    }
}

// A stop in an epilog: the simulated lwz, addi, mtlr and blr give frame 1
// (32-bit; ld and the 64-bit save word for 64-bit).
TEST(LinuxStackWalk, EpilogStop) {
    for (bool wide : {false, true}) {
        Walk t(wide);
        const unsigned long long sp0 = kStack + 0x100, sp1 = sp0 + 0x20, sp2 = kStack + 0x200;
        if (wide)
            t.code(kLoose, {0xE8010030, 0x38210020, 0x7C0803A6, 0x4E800020});  // ld r0,48(r1); ...
        else
            t.code(kLoose, {0x80010024, 0x38210020, 0x7C0803A6, 0x4E800020});  // lwz r0,36(r1); ...
        const unsigned long long r1 = t.caller(kLoose + 0x400);
        t.registers(kLoose, sp0, 0x11110000);
        t.word(sp0, sp1);
        t.frame(sp1, sp2, r1);  // 36(r1) and 48(r1) are the caller's LR save word
        t.frame(sp2, 0, 0);
        t.check({{kLoose, 0, sp0, 0}, {r1 - 4, r1, sp1, 0xE0}});
    }
}

// A 64-bit library whose functions are known only by their descriptors in
// .opd, with no unit and no rules: a stop at a function's first instruction
// or inside its prologue takes the function's start from the descriptor
// (frame 1 from LR on frame 0's stack pointer), one beyond the prologue
// scan the back chain; a descriptor of a later function does not count.
TEST(LinuxStackWalk, DescriptorFunctionStops) {
    constexpr unsigned long long kLib = 0x40000000, kOpd = 0x2000;
    const unsigned long long offsets[] = {0, 8, 244};
    for (unsigned long long offset : offsets) {
        SCOPED_TRACE(testing::Message() << "+" << offset);
        Walk t(true);
        toy::Fake_Module lib("/lib/libcxx.so", true);
        lib.section(1, ".text", 0, 0x1000);
        lib.section(2, ".opd", kOpd, 0x30, RDR_Section::kData);
        lib.symbol("begin", 2, 0x0, true);
        lib.symbol("later", 2, 0x18, true);
        t.process->linux_space().add_module(
            new LINUX_Loaded_Module(t.process->linux_space(), RDR_Module_Reference(&lib), kLib));
        const unsigned long long start = kLib + 0x100, sp0 = kStack + 0x100, sp1 = kStack + 0x160;
        t.word(kLib + kOpd, start);
        t.word(kLib + kOpd + 8, 0x10008000);
        t.word(kLib + kOpd + 0x10, 0);
        t.word(kLib + kOpd + 0x18, kLib + 0x400);
        t.word(kLib + kOpd + 0x20, 0x10008000);
        t.word(kLib + kOpd + 0x28, 0);
        t.code(start, {0x7C0802A6, 0xF8010010, 0xF821FF91});  // mflr r0; std r0,16(r1); stdu r1,-112(r1)
        for (unsigned long long a = start + 12; a <= start + 248; a += 4) t.word32(a, kNop);
        const unsigned long long lr = t.caller(kText + 0x800), saved = t.caller(kText + 0x900);
        const unsigned long long iar = start + offset;
        t.registers(iar, sp0, lr);
        t.frame(sp0, sp1, 0);
        t.frame(sp1, 0, saved);
        if (offset > 240)
            t.check({{iar, 0, sp0, 0x60}, {saved - 4, saved, sp1, 0}});
        else
            t.check({{iar, 0, sp0, 0}, {lr - 4, lr, sp0, 0x60}, {saved - 4, saved, sp1, 0}});
        delete t.process;
        t.process = nullptr;
    }
}

// The catch tracker over the same stacks: a C++ run time at kCxx whose
// catch entries are traps only while the tracker is armed, and a catch hit
// whose caller (frame 1) runs at or above the armed stack pointer gets the
// return trap in that caller, one below it does not.
constexpr unsigned long long kCxx = 0x40000000;

struct CatchWalk : Walk {
    explicit CatchWalk(bool wide) : Walk(wide), cxx("/lib/libstdc++.so.6", wide) {
        cxx.section(1, ".text", 0, 0x1000);
        cxx.symbol("__cxa_begin_catch", 1, 0x100, true);
        cxx.symbol("__start_cp_handler", 1, 0x200, true);
        code(kCxx + 0x100, {kNop});
        code(kCxx + 0x200, {kNop});
        lib = load(cxx, kCxx);
    }
    // The process goes before the modules its loaded modules read.
    ~CatchWalk() {
        delete process;
        process = nullptr;
    }
    LINUX_Loaded_Module* load(toy::Fake_Module& m, unsigned long long at) {
        auto* loaded = new LINUX_Loaded_Module(process->linux_space(), RDR_Module_Reference(&m), at);
        process->linux_space().add_module(loaded);
        process->module_added(*loaded);
        return loaded;
    }
    LINUX_CatchTracker& tracker() { return thread().catchTracker(); }
    bool trapAt(unsigned long long address) {
        return process->trap_manager().has_trap(Unsigned_Bits(address), false);
    }

    toy::Fake_Module cxx;
    LINUX_Loaded_Module* lib;
    toy::Fake_Module other{"/lib/libother.so", wide};
};

TEST(LinuxCatchTracker, CatchEntriesAreTrapsWhileArmed) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        CatchWalk t(wide);
        ASSERT_EQ(t.tracker().catch_points().count(), 2u);
        t.registers(kText + 0x100, kStack + 0x100, 0);
        EXPECT_FALSE(t.trapAt(kCxx + 0x100));
        t.tracker().arm();
        t.tracker().arm();
        EXPECT_TRUE(t.trapAt(kCxx + 0x100));
        EXPECT_TRUE(t.trapAt(kCxx + 0x200));
        EXPECT_EQ(t.process->trap_manager().user_traps().count(), 2u);
        EXPECT_EQ(t.tracker().armed_stack_pointer(), Unsigned_Bits(kStack + 0x100));
        // A library loaded while armed gets its trap at once.
        t.other.section(1, ".text", 0, 0x100);
        t.other.symbol("__cxa_begin_catch", 1, 0x10, true);
        t.code(0x50000010, {kNop});
        LINUX_Loaded_Module* loaded = t.load(t.other, 0x50000000);
        EXPECT_TRUE(t.trapAt(0x50000010));
        t.process->linux_space().remove_module(loaded);
        EXPECT_EQ(t.tracker().catch_points().count(), 2u);
        t.tracker().disarm();
        EXPECT_EQ(t.tracker().armed(), 0);
        EXPECT_EQ(t.process->trap_manager().user_traps().count(), 0u);
    }
}

TEST(LinuxCatchTracker, ACatchAtOrAboveTheArmedFrameGetsTheReturnTrap) {
    struct Case {
        const char* what;
        unsigned long long armed;
        bool planted;
    };
    // The catch entry runs in a frame of its own at sp0, work's is at sp1.
    const unsigned long long sp0 = kStack + 0x100, sp1 = kStack + 0x140, sp2 = kStack + 0x200;
    const Case cases[] = {
        {"armed in the catching frame", sp1, true},
        {"armed in a deeper frame", sp0, true},
        {"armed in an outer frame", sp2, false},
    };
    for (bool wide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (wide ? "64-bit " : "32-bit ") << c.what);
            CatchWalk t(wide);
            t.registers(kText + 0x100, c.armed, 0);
            t.tracker().arm();
            // Stopped on the catch entry, called from work, which main called.
            const unsigned long long r1 = t.caller(kText + 0x180), r2 = t.caller(kText + 0x400);
            t.registers(kCxx + 0x100, sp0, 0);
            t.frame(sp0, sp1, 0);
            t.frame(sp1, sp2, r1);
            t.frame(sp2, 0, r2);
            t.thread().registers().invalidate();
            t.thread().stackManager().invalidate();
            EXPECT_FALSE(t.tracker().is_true(t.thread()));
            EXPECT_EQ(t.trapAt(r1), c.planted);
            t.tracker().disarm();
        }
    }
}

}  // namespace
