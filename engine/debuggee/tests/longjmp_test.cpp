// Longjmp handling on the toy machine: the exit search (also over the
// longjmp code of the PowerPC C libraries, whose exit objdump gives), the
// routine's exit traps and their condition, the target trap, the special
// trap that follows a thread through longjmp, and a step over a call that
// ends in a long jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/longjmp_routine.h"
#include "engine/debuggee/longjmp_trap.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_cpu.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/trap_tag.h"
#include "engine/debuggee/user_trap.h"
#include "ppc/hsl_disassembler.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

#include "longjmp_exits.h"

using testing_support::es;
using testing_support::TraceMark;

namespace {

// The file is made on the first call and shared by the tests here. The fixture's constructor calls
// this before it makes a process, so the file exists before the process can trace anything.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("debuggee-longjmp", "DSL,EXCPTN");
    return file;
}

// Spaces are dropped before the digits are paired, so "00 1200001100" gives the six bytes 00 12 00
// 00 11 00. A last digit without a partner is left out, and an empty string gives no bytes, which
// some cases below use to leave 0x3000 unwritten.
std::vector<unsigned char> bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The addresses come in the manager's own order. Comparing the whole list with the expected one
// also shows that no further trap is planted.
std::vector<unsigned long long> trapAddresses(Trap_Manager& manager) {
    std::vector<unsigned long long> out;
    for (User_Trap* t : manager.user_traps()) out.push_back(t->machine_trap().address().value());
    return out;
}

// The stack grows down from here: a smaller sp means a deeper frame, a larger one an outer frame.
// The tests that run calls map the 0x100 bytes just below it for the return addresses.
constexpr unsigned long long kStack = 0x8000;

struct LongjmpTest : ::testing::Test {
    LongjmpTest() {
        trace();
        process = new toy::Process();
        thread = add_thread("main");
    }
    ~LongjmpTest() override {
        // Going from the last index down keeps the indices still to come valid when a thread
        // leaves the list as it is deleted. The threads go before the process they refer to.
        for (unsigned i = process->threads().count(); i-- > 0;) delete process->threads()[i];
        delete process;
        // The operating system object is shared between tests, so its special traps are emptied
        // here and none carries over into the next test.
        toy::system().set_special_traps(List<Special_Trap*>());
    }
    toy::Cpu_Thread* add_thread(const char* name) {
        auto* made = new toy::Cpu_Thread(*process, name);
        // The pc starts where load() puts the code, so a test can run the thread without placing
        // it first.
        made->pc = 0x1000;
        made->sp = kStack;
        process->add_thread(made);
        return made;
    }
    toy::Memory& memory() { return process->toy_space().memory; }
    // A module whose text holds the code at 0x1000 and the named functions.
    using Pieces = std::vector<std::pair<unsigned long long, const char*>>;
    // Symbols are given by address and turned into offsets from the start of .text: 0x1200 becomes
    // 0x200. The module is loaded at base 0, so section addresses are also memory addresses. With
    // wide set the module is a 64-bit one, which makes a stored jump target eight bytes long
    // instead of four.
    Loaded_Module* load(const std::string& code, const std::vector<std::pair<const char*, unsigned long long>>& symbols,
                        bool wide = false, const Pieces& more = {}) {
        const unsigned long long size = 0x1000;
        modules.emplace_back(wide ? "lib64.so" : "lib.so", wide);
        toy::Fake_Module& module = modules.back();
        module.section(1, ".text", 0x1000, size);
        for (const auto& s : symbols) module.symbol(s.first, 1, s.second - 0x1000);
        // The fill comes first because it would wipe the code. Zero is the toy machine's nop, so a
        // search that runs past the given code goes on over readable nops up to the end of the
        // section.
        memory().fill(0x1000, size, 0);
        memory().put(0x1000, bytes(code));
        for (const auto& piece : more) memory().put(piece.first, bytes(piece.second));
        // Loading comes last: the longjmp exits are searched for while the module is added, so the
        // code must already be in memory.
        return toy::load_module(*process, module, 0);
    }
    LongjmpRoutine& routine() { return process->longjmp_routine(); }
    Trap_Manager& traps() { return process->trap_manager(); }

    // A deque keeps references to its elements valid when more are appended, and the loaded
    // modules go on using theirs. The destructor's body deletes the process before this member
    // goes.
    std::deque<toy::Fake_Module> modules;
    toy::Process* process;
    toy::Cpu_Thread* thread;
};

TEST_F(LongjmpTest, TheExitIsTheFirstBranchThroughARegisterPastCallsAndDirectBranches) {
    struct Case {
        const char* code;  // at 0x1000
        unsigned long long exit;  // 0: none
        const char* traced;
    };
    // In the first row the nop takes one byte, the call and the direct jump five each, so the ret
    // is at 0x1000 + 11 = 0x100b. The search passes over the call and the jump and does not follow
    // them. The last row has just a direct jump back, so there is no exit to find.
    const Case cases[] = {
        {"00 1200001100 1000001000 13", 0x100b, nullptr},
        {"00 1100001000 1500002000", 0x1006, nullptr},
        {"1400003000 13", 0x1000, nullptr},
        {"00 00 1000001000", 0, "Cannot determine exit location of longjmp routine starting at location 0x1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case gets a new process, so neither memory nor exits of the case before remain.
        // Both pointers are set again at once, as the fixture's destructor deletes what they point
        // to.
        delete thread;
        delete process;
        process = new toy::Process();
        thread = add_thread("main");
        load(c.code, {});
        TraceMark mark(trace());
        // The caller owns the returned address; null means that no exit was found.
        std::unique_ptr<Unsigned_Bits> exit(getLongjmpEnd(*process, Unsigned_Bits(0x1000)));
        if (c.exit == 0) {
            EXPECT_EQ(nullptr, exit);
            EXPECT_NE(std::string::npos, mark.since().find(c.traced));
        } else {
            ASSERT_NE(nullptr, exit);
            EXPECT_EQ(c.exit, exit->value());
        }
    }
}

TEST_F(LongjmpTest, AnExitSearchWithoutMemoryOrSectionIsTraced) {
    load("13", {});
    TraceMark mark(trace());
    EXPECT_EQ(nullptr, getLongjmpEnd(*process, Unsigned_Bits(0x9000)));
    EXPECT_NE(std::string::npos, mark.since().find("Cannot read memory starting at location 0x9000"));
    // With a ret at 0x9000 the memory can be read, but the module's section ends at 0x2000. The
    // second search therefore gets past the first check and fails at the section lookup.
    memory().put(0x9000, bytes("13"));
    EXPECT_EQ(nullptr, getLongjmpEnd(*process, Unsigned_Bits(0x9000)));
    EXPECT_NE(std::string::npos, mark.since().find("Cannot determine section for memory starting at location 0x9000"));
}

// The C libraries' longjmp calls its clean-up and restore routines, loops
// back after sigprocmask and leaves through the restore routine's blr,
// some 590 bytes in.
TEST_F(LongjmpTest, TheExitOfTheCLibrariesLongjmpIsTheRestoreRoutinesBlr) {
    for (const Libc_Longjmp& libc : kLibcLongjmps) {
        SCOPED_TRACE(libc.name);
        delete thread;
        delete process;
        process = new toy::Process();
        // The real disassembler must be in place before the module is loaded, because loading runs
        // the exit search over PowerPC code, which the toy decoder does not read.
        process->decoder = &IHSL_Disassembler::instance();
        thread = add_thread("main");
        modules.emplace_back("libc.so.6", libc.bits == 64);
        modules.back().section(1, ".text", libc.entry, 0x400);
        modules.back().symbol("longjmp", 1, 0);
        memory().put(libc.entry, bytes(libc.code));
        TraceMark mark(trace());
        toy::load_module(*process, modules.back(), 0);
        ASSERT_EQ(1u, routine().exits().count()) << mark.since();
        EXPECT_EQ(libc.exit, routine().exits()[0].address.value());
        EXPECT_GT(libc.exit - libc.entry, 400u);  // beyond the first hundred words
    }
}

TEST_F(LongjmpTest, EveryLongjmpOfAModuleGetsAnExitThatFollowsTheModule) {
    // The first longjmp is a nop and a ret, so its exit is 0x1001. Two nops follow, and the second
    // one starts at 0x1004 with the jump through memory, which is itself the exit. Two symbols of
    // the same name must therefore give two exits.
    Loaded_Module* first = load("00 13 0000 1400003000", {{"longjmp", 0x1000}, {"longjmp", 0x1004}});
    ASSERT_EQ(2u, routine().exits().count());
    std::vector<unsigned long long> exits{routine().exits()[0].address.value(), routine().exits()[1].address.value()};
    // Sorting keeps the test independent of the order in which the exits are found.
    std::sort(exits.begin(), exits.end());
    EXPECT_EQ((std::vector<unsigned long long>{0x1001, 0x1004}), exits);
    modules.emplace_back("plain.so");
    modules.back().section(1, ".text", 0x5000, 0x10);
    memory().fill(0x5000, 0x10, 0);
    Loaded_Module* plain = toy::load_module(*process, modules.back(), 0);
    EXPECT_EQ(2u, routine().exits().count());
    process->module_removed(*plain);
    process->module_removed(*first);
    EXPECT_EQ(0u, routine().exits().count());
}

TEST_F(LongjmpTest, ArmingPlantsEachExitOnceAndTheStopTakesThemOut) {
    load("1400003000", {{"longjmp", 0x1000}});
    EXPECT_TRUE(trapAddresses(traps()).empty());
    // Arming twice, the second time strictly, must not plant a second trap at the same exit.
    process->arm_longjmp_routine(*thread, 0);
    process->arm_longjmp_routine(*thread, 1);
    EXPECT_EQ(std::vector<unsigned long long>{0x1000}, trapAddresses(traps()));
    // A module loaded while armed gets its trap at once.
    modules.emplace_back("other.so");
    modules.back().section(1, ".text", 0x6000, 0x10);
    modules.back().symbol("longjmp", 1, 0);
    memory().put(0x6000, bytes("00 13"));
    toy::load_module(*process, modules.back(), 0);
    EXPECT_EQ((std::vector<unsigned long long>{0x1000, 0x6001}), trapAddresses(traps()));
    // The stop of the threads disarms the routine by itself; the count of planted traps has to
    // return to zero, or a later arming would take the traps to be in place.
    process->all_threads_stopped(thread, CUL_Message());
    EXPECT_TRUE(trapAddresses(traps()).empty());
    EXPECT_EQ(0, routine().traps_planted());
}

TEST_F(LongjmpTest, TheExitTrapsConditionPlantsTheTargetTrapForTheSteppingThreadOnly) {
    // 1000: jmp [3000]; the stored target is 2000.
    load("1400003000", {{"longjmp", 0x1000}});
    memory().put(0x3000, bytes("00002000"));
    memory().put(0x2000, bytes("00"));
    toy::Cpu_Thread* other = add_thread("other");
    struct Case {
        const char* what;
        int strict;
        unsigned long long sp;
        bool armedThread;
        bool stops;
        bool target;
    };
    // What counts is the sp at arming, 0x8000 here, against the sp at the exit. A lower sp means a
    // longjmp within deeper calls, which does not concern the step. An equal sp is accepted unless
    // strict is set, which asks for a frame further out. No row stops the thread at the exit: the
    // condition plants the target trap as a side effect and answers false.
    const Case cases[] = {
        {"another thread", 0, kStack + 0x10, false, false, false},
        {"a deeper frame", 0, kStack - 4, true, false, false},
        {"strict, the same frame", 1, kStack, true, false, false},
        {"the same frame", 0, kStack, true, false, true},
        {"an outer frame", 1, kStack + 0x10, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have moved this thread's sp, and arming must see the starting
        // value again.
        thread->sp = kStack;
        process->arm_longjmp_routine(*thread, c.strict);
        toy::Cpu_Thread& hit = c.armedThread ? *thread : *other;
        hit.pc = 0x1000;
        hit.sp = c.sp;
        hit.set_location(Unsigned_Bits(0x1000));
        TraceMark mark(trace());
        EXPECT_EQ(c.stops, routine().is_true(hit)) << mark.since();
        EXPECT_EQ(c.target, traps().has_trap(Unsigned_Bits(0x2000), false));
        // The target trap is temporary and not among the routine's exit traps, so it is cleared
        // apart from the disarming; otherwise the next case would find it at 0x2000.
        traps().clear_temp_traps(true);
        process->disarm_longjmp_routine();
    }
}

TEST_F(LongjmpTest, TheTargetTrapFailuresStopTheThreadAtTheExit) {
    struct Case {
        const char* code;  // the exit at 1000
        bool wide;
        const char* stored;  // at 3000
        bool planted;
        unsigned long long target;
        const char* traced;
    };
    // A 64-bit module needs eight bytes at 0x3000, so the six in the fourth row are a failed read.
    // The ret takes its target from the stack, and nothing is mapped at 0x8000. A direct jump is a
    // branch but gives no target here. In the last row the target is known, but 0x9000 is unmapped
    // and cannot take a trap.
    const Case cases[] = {
        {"1500002000", false, "", true, 0x2000, nullptr},
        {"1500000000", false, "", false, 0, "Failed to add DEST trap (expression evaluates to 0)"},
        {"1400003000", true, "0000000000002000", true, 0x2000, nullptr},
        {"1400003000", true, "000000000000", false, 0, "Cannot read indirect transfer address"},
        {"1400003000", false, "", false, 0, "Cannot read indirect transfer address"},
        {"13", false, "", false, 0, "Cannot read indirect transfer address"},
        {"00", false, "", false, 0, "Instruction is not branch transfer"},
        {"1000002000", false, "", false, 0, "Cannot determine transfer address"},
        {"1500009000", false, "", false, 0, "Failed to add DEST trap (expression provided)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        delete thread;
        delete process;
        process = new toy::Process();
        thread = add_thread("main");
        load(c.code, {}, c.wide);
        // The target needs a byte in memory, since planting replaces it with the trap.
        memory().put(0x2000, bytes("00"));
        memory().put(0x3000, bytes(c.stored));
        thread->set_location(Unsigned_Bits(0x1000));
        TraceMark mark(trace());
        EXPECT_EQ(c.planted ? 1 : 0, routine().setBpAtLongjmpTgt(*thread));
        if (c.planted) {
            EXPECT_TRUE(traps().has_trap(Unsigned_Bits(c.target), false));
        } else {
            EXPECT_NE(std::string::npos, mark.since().find(c.traced));
            EXPECT_NE(std::string::npos, mark.since().find("LongjmpRoutine::setBpAtLongjmpTgt("));
        }
    }
}

// 1000 call f; nop; jmp self.  100b: the setjmp return; jmp self.
// f (1100): nop; call longjmp; nop; ret.  longjmp (1200): nop; sp from 3004;
// jmp [3000].
// The jump buffer at 3000 resumes at 100b with the outer sp.
const char* const kJumpingMain = "1200001100 00 1000001006 00 100000100b";
// The exit of longjmp is at 0x1206: the nop takes one byte and the load of sp five.
const LongjmpTest::Pieces kJumpingRest = {{0x1100, "00 1200001200 00 13"}, {0x1200, "00 1600003000 1400003000"}};

TEST_F(LongjmpTest, AStepOverACallThatEndsInLongjmpStopsWhereTheJumpLands) {
    for (int strict : {0, 1}) {
        SCOPED_TRACE(strict);
        delete thread;
        delete process;
        process = new toy::Process();
        thread = add_thread("main");
        load(kJumpingMain, {{"longjmp", 0x1200}}, false, kJumpingRest);
        // The first word is the address to resume at, the second the sp to restore, 0x8000, the
        // value main had before the call.
        memory().put(0x3000, bytes("0000100b 00008000"));
        memory().fill(kStack - 0x100, 0x100, 0);
        thread->pc = 0x1000;
        thread->sp = kStack;
        if (strict) {
            // Out of f from its first instruction: the jump lands in main.
            toy::Cpu_State s;
            s.pc = 0x1000;
            s.sp = kStack;
            // One instruction executes the call, so the state stands at 0x1100 with the return
            // address pushed. step_return(1) then has to leave f, although f's own ret is not
            // reached.
            ASSERT_TRUE(toy::execute(memory(), s) == 0);
            thread->set_state(s);
            ASSERT_EQ(0, thread->step_return(1));
        } else {
            ASSERT_EQ(0, thread->step_instruction());
        }
        TraceMark mark(trace());
        // Both ends of main jump to themselves, so a missed trap would leave the thread spinning;
        // the limit of 50 ends the drive in that case. A pc of 0x100b shows that the thread
        // stopped at the landing place and not at 0x1005 after the call.
        EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process, 50)) << mark.since();
        EXPECT_EQ(0x100bu, thread->pc);
        EXPECT_EQ(kStack, thread->sp);
        EXPECT_TRUE(trapAddresses(traps()).empty());
    }
}

TEST_F(LongjmpTest, TheLongjmpTrapFollowsAThreadToTheTarget) {
    load(kJumpingMain, {{"longjmp", 0x1200}}, false, kJumpingRest);
    memory().put(0x3000, bytes("0000100b 00008000"));
    memory().fill(kStack - 0x100, 0x100, 0);
    toy::Cpu_Thread* other = add_thread("other");
    LongjmpTrap trap;
    EXPECT_EQ(2, trap.default_state());
    // The thread stands at the entry of longjmp inside f.
    toy::Cpu_State s;
    s.pc = 0x1000;
    s.sp = kStack;
    // The three instructions are the call of f, f's nop and the call of longjmp.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, toy::execute(memory(), s));
    ASSERT_EQ(0x1200u, s.pc);
    thread->set_state(s);
    thread->begin_command(Thread::kStepOver, thread);
    // The trap answers the arrival at longjmp by planting a trap at its exit and freezing the
    // other thread, so that this one runs through longjmp alone.
    trap.stop(*thread);
    EXPECT_EQ(std::vector<unsigned long long>{0x1206}, trapAddresses(traps()));
    EXPECT_TRUE(other->internally_frozen());
    EXPECT_EQ(toy::Cpu_Thread::kRun, thread->mode);
    // One drive covers both halves: the stop at 0x1206, where the target is read and trapped, and
    // the stop at 0x100b, where the trap finishes, removes its traps and thaws the other thread.
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    EXPECT_EQ(0x100bu, thread->pc);
    EXPECT_EQ(kStack, thread->sp);
    EXPECT_TRUE(trap.is_finished());
    EXPECT_TRUE(trapAddresses(traps()).empty());
    EXPECT_FALSE(other->internally_frozen());
}

TEST_F(LongjmpTest, WithoutAnExitTheLongjmpTrapStopsTheThreadAtLongjmp) {
    toy::Stop_Log stops;
    process->add_process_event_handler(stops);
    load("00 00 ff", {});
    LongjmpTrap trap;
    thread->set_location(Unsigned_Bits(0x1000));
    // Without an exit there is nowhere to wait for the thread, so the stop is reported at once and
    // no exit trap is kept.
    trap.stop(*thread);
    EXPECT_EQ(std::vector<int>{0}, stops.messages);
    EXPECT_EQ(nullptr, trap.exit_trap());
    // The log is a local and the process outlives it, so it is taken off before it goes.
    process->remove_process_event_handler(stops);
}

}  // namespace
