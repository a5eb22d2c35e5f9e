// The step commands on the toy machine: each row is a program, a start
// reached by running it from its entry, a command and the stop it ends
// at. The expected pc and sp come from a plain run of the toy CPU without
// traps.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuggee/command.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/step_into_stop_finder.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_cpu.h"
#include "engine/debuggee/tests/toy_machine.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/cul_exception.h"
#include "testing/test_support.h"

using testing_support::es;

namespace {

// Every program has a piece at kEntry. The stack grows down from kStack and a call pushes four
// bytes, so a stop one call deep has sp kStack - 4.
constexpr unsigned long long kEntry = 0x1000;
constexpr unsigned long long kStack = 0x8000;

// Bytes from hex digits; blanks are ignored.
std::vector<unsigned char> bytes(const std::string& hex) {
    // Blanks are dropped before the digits are paired, so they may stand anywhere: "00 0503" gives
    // 00, 05, 03.
    std::vector<unsigned char> out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    // Testing i + 1 instead of subtracting from size() keeps an empty string from wrapping round.
    // A single digit left at the end is ignored.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// A program: pieces of code at their addresses.
using Program = std::vector<std::pair<unsigned long long, std::string>>;

// 1000 nop; r=3; dec; call f; nop; jmp self.  f (1100): nop; dec; ret.
const Program kLine = {{0x1000, "00 0503 03 1200001100 00 100000100a"}, {0x1100, "00 03 13"}};
// 1000 call g; nop; jmp self.  f (1100): nop; dec; ret.  g (1200): call f; nop; ret.
const Program kNested = {{0x1000, "1200001200 00 1000001006"},
                         {0x1100, "00 03 13"},
                         {0x1200, "1200001100 00 13"}};
// 1000 r=3; loop: dec; bnz loop; nop; jmp self.
const Program kLoop = {{0x1000, "0503 03 1100001002 00 1000001009"}};
// 1000 r=0; bnz 1100 (not taken); r=1; bnz 1100 (taken); nop.  1100 nop; jmp self.
const Program kForward = {{0x1000, "0500 1100001100 0501 1100001100 00"}, {0x1100, "00 1000001101"}};
// 1000 r=1; bnz 1008, the second byte of the two-byte nop at 1007; nop; nop; jmp self.
const Program kIntoNop2 = {{0x1000, "0501 1100001008 0400 00 00 100000100b"}};
// 1000 nop; jmp 1100.  1100 nop; nop; jmp 1200.  1200 nop; jmp self.
const Program kTwoRanges = {{0x1000, "00 1000001100"}, {0x1100, "00 00 1000001200"}, {0x1200, "00 1000001201"}};
// 1000 r=3; call rec; nop; jmp self.  rec (1100): dec; bnz 1107; ret; 1107 call rec; ret.
const Program kRecursive = {{0x1000, "0503 1200001100 00 1000001008"}, {0x1100, "03 1100001107 13 1200001100 13"}};
// 1000 nop; a trap word compiled in; nop; jmp self.
const Program kCompiledTrap = {{0x1000, "00 01 00 1000001003"}};
// 1000 nop; a nop that cannot carry a trap; nop; jmp self.
const Program kNoTrapWord = {{0x1000, "00 02 00 1000001003"}};
// 1000 call f; a nop that cannot carry a trap; nop; jmp self.  f (1100): nop; ret.
const Program kReturnOnNoTrapWord = {{0x1000, "1200001100 02 00 1000001007"}, {0x1100, "00 13"}};
// 1000 jmp self.
const Program kStuck = {{0x1000, "1000001000 00"}};

// A place in the program together with its frame. The pc alone is not enough: in kRecursive the
// word at 0x110c is reached in several frames, and only sp tells them apart.
struct Stop {
    unsigned long long pc, sp;
    bool operator==(const Stop& o) const { return pc == o.pc && sp == o.sp; }
};

// Lets a failed comparison print both stops in hex, like the addresses in the programs.
std::ostream& operator<<(std::ostream& out, const Stop& s) {
    return out << std::hex << "{pc " << s.pc << ", sp " << s.sp << "}";
}

// Owns one process and its main thread through raw pointers. Tests that loop over cases delete
// both and make new ones; they must store them back in the same members, because the destructor
// works from process.
struct StepTest : ::testing::Test {
    StepTest() {
        List<Special_Trap*> list;
        illegal = new Special_Trap(5, toy::kSignalIllegal, CUL_Message(288), 0, OperatingSystem::allStates(),
                                   Special_Trap::kSignalKind);
        list.append(illegal);
        named = new Named_Function_Trap(CUL_Message(219), es("exit"), es(""), 2, OperatingSystem::allStates(), nullptr);
        list.append(named);
        // The toy system is shared by all tests, so the list set here is taken back in the
        // destructor. It is in place before the process is made.
        toy::system().set_special_traps(list);
        process = new toy::Process();
        process->add_process_event_handler(log);
        thread = add_thread("main");
    }
    ~StepTest() override {
        // Goes by the process's own list and not by the thread member, since a test may add
        // threads or have one exit. Counting down keeps the index valid even if a deletion
        // shortens the list.
        for (unsigned i = process->threads().count(); i-- > 0;) delete process->threads()[i];
        delete process;
        toy::system().set_special_traps(List<Special_Trap*>());
    }

    // The process's list gets the new thread, already standing at the entry with an empty stack.
    // The destructor finds it there and deletes it.
    toy::Cpu_Thread* add_thread(const char* name) {
        auto* made = new toy::Cpu_Thread(*process, name);
        made->pc = kEntry;
        made->sp = kStack;
        process->add_thread(made);
        return made;
    }
    toy::Memory& memory() { return process->toy_space().memory; }
    void load(const Program& program) {
        // Clears the 0x100 bytes below the stack's top, 0x7f00 to 0x8000, so that no pushed
        // address from an earlier run is left there.
        memory().fill(kStack - 0x100, 0x100, 0);
        for (const auto& piece : program) memory().put(piece.first, bytes(piece.second));
    }
    // Runs the plain CPU from the entry until pc is at, for the nth time.
    void reach(toy::Cpu_Thread& t, unsigned long long at, int nth = 1) {
        // The run works on the process's own memory and not on a copy, so the return addresses
        // pushed on the way are there when the thread goes on from this state.
        toy::Cpu_State s;
        s.pc = kEntry;
        s.sp = kStack;
        int seen = 0;
        // The plain run asks its condition after an instruction, so the entry state itself would
        // not be seen. For the entry nothing is run and nth plays no part.
        if (at != kEntry) {
            ASSERT_TRUE(toy::plain_run(memory(), s, [&](const toy::Cpu_State& x) {
                return x.pc == at && ++seen == nth;
            }));
        }
        t.set_state(s);
    }
    // The stop a plain run from the thread's state reaches when done first holds.
    Stop expected(toy::Cpu_Thread& t, const std::function<bool(const toy::Cpu_State&)>& done) {
        // A copy, so that the calls of this run leave the thread's stack alone. It is taken from
        // memory as it stands, which is why the tests ask for the expected stop before they set a
        // trap or start a command.
        toy::Memory copy = memory();
        toy::Cpu_State s = t.state();
        EXPECT_TRUE(toy::plain_run(copy, s, done));
        return {s.pc, s.sp};
    }
    // Runs the whole process, not only t, until it is idle. A process that never comes to rest
    // fails here and not at the comparison of stops.
    Stop drive(toy::Cpu_Thread& t) {
        EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
        return {t.pc, t.sp};
    }
    // The caller owns the ranges and gives them to drop(). The pairs are a begin and a size.
    List<DSL_Address_Range*> ranges(const std::vector<std::pair<unsigned long long, unsigned long long>>& list) {
        List<DSL_Address_Range*> out;
        for (const auto& r : list) out.append(process->toy_space().make_range(Unsigned_Bits(r.first), Unsigned_Bits(r.second)));
        return out;
    }
    static void drop(List<DSL_Address_Range*>& list) {
        // Deletes the ranges but leaves their pointers in the list, so the list must not be used
        // afterwards.
        for (unsigned i = list.count(); i-- > 0;) delete list[i];
    }

    std::deque<toy::Fake_Module> modules;  // outlive the process
    Special_Trap* illegal;
    Named_Function_Trap* named;
    toy::Process* process;
    toy::Cpu_Thread* thread;
    // Collects the message number of each stop. It is a member, so it is still alive when the
    // destructor's body deletes the process that reports to it.
    toy::Stop_Log log;
};

using Done = std::function<bool(const toy::Cpu_State&)>;

// One instruction.
Done once() {
    // The plain run asks after each instruction, so a condition that holds at once stops it after
    // the first one.
    return [](const toy::Cpu_State&) { return true; };
}
// Back in the starting frame or above, outside the ranges; deeper calls
// (kind 4) do not count.
Done outside(std::vector<std::pair<unsigned long long, unsigned long long>> list, bool overCalls) {
    // The list is captured by value because the rows pass temporaries. For kLine with the range
    // 0x1004 to 0x1009, the call leads to 0x1100 one frame deeper: without overCalls that is the
    // stop, with it the run goes on to 0x1009.
    return [list, overCalls](const toy::Cpu_State& s) {
        // The depth counts from the starting frame and is positive inside calls. It is looked at
        // before the ranges, so code in a deeper call never ends the run, wherever it lies.
        if (overCalls && s.depth > 0) return false;
        for (const auto& r : list)
            if (s.pc >= r.first && s.pc < r.first + r.second) return false;
        return true;
    };
}
// Out of n frames.
Done out_of(int n) {
    // With n = 0 this is the return from a call made at the start. In kRecursive from 0x1107, the
    // word 0x110c comes up first at depth 1 and then at depth 0, and only the second one counts.
    return [n](const toy::Cpu_State& s) { return s.depth == -n; };
}
// Holds in any frame, so it fits only places that the run first reaches in the frame wanted.
Done at(unsigned long long pc) {
    return [pc](const toy::Cpu_State& s) { return s.pc == pc; };
}

// Each row is run twice: once on the plain CPU to find the stop, then through the engine, whose
// stop must be the same in pc and sp.
TEST_F(StepTest, StepTable) {
    using Ranges = std::vector<std::pair<unsigned long long, unsigned long long>>;
    enum Kind { kStep, kStepi, kReturn, kRun, kGo };
    struct Row {
        const char* title;
        const Program* program;
        unsigned long long start;
        // Which visit to start to wait for. In kLoop the second visit to 0x1003 has r at 1, so the
        // branch is taken once more before the loop ends at 0x1008.
        int nth;
        Kind command;
        int arg;  // frames, or the run-to kind
        Ranges list;  // run-to ranges, or go's stop locations (size 0)
        unsigned long long userTrap;  // 0: none
        // The row's stop, as a condition for the plain run. It knows nothing of traps; the rows
        // for words that cannot carry one therefore name the word after it, such as 0x1006 for a
        // return to 0x1005.
        Done done;
    };
    // Range sizes follow from the instruction lengths. In kForward the second branch ends at
    // 0x100e, so the range 0x1000 to 0x100e holds both branches, and the taken one leaves it for
    // 0x1100. In kIntoNop2 the branch goes to 0x1008 inside the nop at 0x1007, and the range runs
    // on to 0x100b.
    const std::vector<Row> rows = {
        {"step a nop", &kLine, 0x1000, 1, kStep, 0, {}, 0, once()},
        {"step into a call", &kLine, 0x1004, 1, kStep, 0, {}, 0, once()},
        {"step_instruction over a call", &kLine, 0x1004, 1, kStepi, 0, {}, 0, out_of(0)},
        {"step_instruction over r=n", &kLine, 0x1001, 1, kStepi, 0, {}, 0, once()},
        {"step_return 1 at a function's entry", &kNested, 0x1200, 1, kReturn, 1, {}, 0, out_of(1)},
        {"step_return 1 mid-function", &kNested, 0x1101, 1, kReturn, 1, {}, 0, out_of(1)},
        {"step_return 1 at the function's first word", &kNested, 0x1100, 1, kReturn, 1, {}, 0, out_of(1)},
        {"step_return 2", &kNested, 0x1100, 1, kReturn, 2, {}, 0, out_of(2)},
        {"step_return 1 to a word that cannot carry a trap lands after it", &kReturnOnNoTrapWord, 0x1100, 1, kReturn,
         1, {}, 0, [](const toy::Cpu_State& x) { return x.depth == -1 && x.pc == 0x1006; }},
        {"step_instruction over a call followed by a word that cannot carry a trap", &kReturnOnNoTrapWord, 0x1000, 1,
         kStepi, 0, {}, 0, [](const toy::Cpu_State& x) { return x.depth == 0 && x.pc == 0x1006; }},
        {"run_to 4 straight line", &kLine, 0x1000, 1, kRun, 4, {{0x1000, 4}}, 0, outside({{0x1000, 4}}, true)},
        {"run_to 3 straight line", &kLine, 0x1000, 1, kRun, 3, {{0x1000, 4}}, 0, outside({{0x1000, 4}}, false)},
        {"run_to 4 backward loop", &kLoop, 0x1000, 1, kRun, 4, {{0x1000, 8}}, 0, outside({{0x1000, 8}}, true)},
        {"run_to 4 backward loop mid-range", &kLoop, 0x1003, 2, kRun, 4, {{0x1000, 8}}, 0,
         outside({{0x1000, 8}}, true)},
        {"run_to 4 forward branch out", &kForward, 0x1000, 1, kRun, 4, {{0x1000, 0xe}}, 0,
         outside({{0x1000, 0xe}}, true)},
        {"run_to 3 forward branch out", &kForward, 0x1000, 1, kRun, 3, {{0x1000, 0xe}}, 0,
         outside({{0x1000, 0xe}}, false)},
        {"run_to 4 a branch onto a nop's second byte", &kIntoNop2, 0x1000, 1, kRun, 4, {{0x1000, 0xb}}, 0,
         outside({{0x1000, 0xb}}, true)},
        {"run_to 3 a branch onto a nop's second byte", &kIntoNop2, 0x1000, 1, kRun, 3, {{0x1000, 0xb}}, 0,
         outside({{0x1000, 0xb}}, false)},
        {"run_to 4 starting on a branch onto a nop's second byte", &kIntoNop2, 0x1002, 1, kRun, 4, {{0x1000, 0xb}}, 0,
         outside({{0x1000, 0xb}}, true)},
        {"run_to 4 ret in the range", &kLine, 0x1100, 1, kRun, 4, {{0x1100, 3}}, 0, outside({{0x1100, 3}}, true)},
        {"run_to 3 ret in the range", &kLine, 0x1100, 1, kRun, 3, {{0x1100, 3}}, 0, outside({{0x1100, 3}}, false)},
        {"run_to 4 a call first", &kLine, 0x1004, 1, kRun, 4, {{0x1004, 5}}, 0, outside({{0x1004, 5}}, true)},
        {"run_to 3 a call first", &kLine, 0x1004, 1, kRun, 3, {{0x1004, 5}}, 0, outside({{0x1004, 5}}, false)},
        {"run_to 4 a call mid-range", &kLine, 0x1000, 1, kRun, 4, {{0x1000, 9}}, 0, outside({{0x1000, 9}}, true)},
        {"run_to 3 a call mid-range", &kLine, 0x1000, 1, kRun, 3, {{0x1000, 9}}, 0, outside({{0x1000, 9}}, false)},
        {"run_to 3 a call into the range comes back", &kLine, 0x1000, 1, kRun, 3, {{0x1000, 9}, {0x1100, 3}}, 0,
         outside({{0x1000, 9}, {0x1100, 3}}, false)},
        {"run_to 4 two ranges", &kTwoRanges, 0x1000, 1, kRun, 4, {{0x1000, 6}, {0x1100, 7}}, 0,
         outside({{0x1000, 6}, {0x1100, 7}}, true)},
        {"run_to 3 two ranges", &kTwoRanges, 0x1000, 1, kRun, 3, {{0x1000, 6}, {0x1100, 7}}, 0,
         outside({{0x1000, 6}, {0x1100, 7}}, false)},
        {"step_instruction over a recursive call", &kRecursive, 0x1107, 1, kStepi, 0, {}, 0, out_of(0)},
        {"run_to 4 over a recursive call", &kRecursive, 0x1107, 1, kRun, 4, {{0x1107, 5}}, 0,
         outside({{0x1107, 5}}, true)},
        {"step a compiled-in trap", &kCompiledTrap, 0x1001, 1, kStep, 0, {}, 0, once()},
        {"step_instruction a compiled-in trap", &kCompiledTrap, 0x1001, 1, kStepi, 0, {}, 0, once()},
        {"run_to 4 over a compiled-in trap", &kCompiledTrap, 0x1000, 1, kRun, 4, {{0x1000, 2}}, 0,
         outside({{0x1000, 2}}, true)},
        {"go to a trap asked on a word that cannot carry one", &kNoTrapWord, 0x1000, 1, kGo, 0, {}, 0x1001,
         at(0x1002)},
        {"a user trap in the range", &kLine, 0x1000, 1, kRun, 4, {{0x1000, 9}}, 0x1003, at(0x1003)},
        {"a user trap in a stepped-over call", &kLine, 0x1004, 1, kStepi, 0, {}, 0x1101, at(0x1101)},
        {"a user trap in a call stepped over by the walk", &kLine, 0x1000, 1, kRun, 4, {{0x1000, 9}}, 0x1102,
         at(0x1102)},
        {"go to stop locations", &kLine, 0x1000, 1, kGo, 0, {{0x1101, 0}, {0x1009, 0}}, 0, at(0x1101)},
        {"go to a stop location behind a user trap", &kLine, 0x1000, 1, kGo, 0, {{0x1101, 0}}, 0x1100, at(0x1100)},
    };
    // A fresh process for each row keeps traps, memory and command state from reaching the next
    // one. The log is the fixture's and has to be cleared by hand.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        delete thread;
        delete process;
        process = new toy::Process();
        process->add_process_event_handler(log);
        log.messages.clear();
        thread = add_thread("main");
        load(*row.program);
        reach(*thread, row.start, row.nth);
        // Has to come before the user trap and the command, while memory holds only the program.
        const Stop want = expected(*thread, row.done);
        if (row.userTrap != 0) {
            // The address is where the trap is asked for. For kNoTrapWord it is 0x1001, which
            // cannot carry one, and the thread stops at 0x1002.
            ASSERT_NE(nullptr, process->toy_space().set_trap(Unsigned_Bits(row.userTrap), nullptr));
        }
        CUL_Status::Code rc = 0;
        List<DSL_Address_Range*> list = ranges(row.list);
        List<DSL_Absolute_Location*> stops;
        switch (row.command) {
            case kStep:
                rc = thread->step();
                break;
            case kStepi:
                rc = thread->step_instruction();
                break;
            case kReturn:
                rc = thread->step_return(static_cast<unsigned>(row.arg));
                break;
            case kRun:
                rc = thread->run_to(list, row.arg, 0, nullptr);
                break;
            case kGo:
                // These point into the ranges of list, so list may be dropped only after go has
                // returned.
                for (unsigned i = 0; i < list.count(); ++i) stops.append(&list[i]->begin());
                rc = thread->go(stops);
                break;
        }
        drop(list);
        ASSERT_EQ(0, rc);
        EXPECT_EQ(want, drive(*thread));
        // Exactly one stop is reported, and with message 0. A command that stopped at a place in
        // between and went on by itself must not show up here.
        EXPECT_EQ(std::vector<int>{0}, log.messages);
        EXPECT_EQ(1, process->noCurrentCommand());
        // Only user traps are left planted.
        EXPECT_EQ(row.userTrap != 0 ? 1u : 0u, process->trap_manager().machine_traps().count());
    }
}

// Hears the thread's stops and special-trap hits.
class Thread_Log : public DSL_Thread_Event_Handler {
public:
    // Events are kept as words with the reason's number, so a test can compare the whole sequence,
    // order included, in one go.
    void thread_removed(Thread_Remove_Reason reason) override { log.push_back("removed " + std::to_string(reason)); }
    void special_trap_hit(const Special_Trap&, int) override { log.push_back("special"); }
    void thread_stopped(Thread_Stop_Reason reason) override { log.push_back("stopped " + std::to_string(reason)); }
    void register_changed(DSL_Thread&, const HSL_Register&) override {}
    std::vector<std::string> log;
};

// A stop finder that counts its deletion.
class Counted_Finder : public Step_Into_Stop_Finder {
public:
    // The counter belongs to the test and has to outlive the finder, whose destructor writes to
    // it.
    explicit Counted_Finder(int& deleted) : deleted_(deleted) {}
    ~Counted_Finder() override { ++deleted_; }

private:
    int& deleted_;
};

// A started command does not move the thread until the process is driven, so the first one is
// still under way for all the calls between.
TEST_F(StepTest, ASecondCommandAnswersOneAndTheFirstGoesOn) {
    load(kLine);
    reach(*thread, 0x1004);
    ASSERT_EQ(0, thread->step_instruction());
    EXPECT_EQ(1, thread->step());
    EXPECT_EQ(1, thread->step_instruction());
    EXPECT_EQ(1, thread->step_return(1));
    EXPECT_EQ(1, thread->go());
    int deleted = 0;
    List<DSL_Address_Range*> list = ranges({{0x1004, 5}});
    EXPECT_EQ(1, thread->run_to(list, 4, 0, new Counted_Finder(deleted)));
    EXPECT_EQ(1, deleted);  // a refused run_to deletes its stop condition
    drop(list);
    // The refused commands left no mark on the first: it still steps over the call at 0x1004 and
    // stops at 0x1009 in the same frame.
    EXPECT_EQ((Stop{0x1009, kStack}), drive(*thread));
    EXPECT_EQ(std::vector<int>{0}, log.messages);
    // Zero frames is refused too.
    EXPECT_EQ(1, thread->step_return(0));
    EXPECT_EQ(1, process->noCurrentCommand());
}

// run_to needs one of its ranges to hold the thread's pc. Here it throws status 999, and the
// command must already be over by then, or each later command would be refused.
TEST_F(StepTest, ARangeThatMissesTheThreadEndsTheCommandBeforeTheFault) {
    load(kLine);
    reach(*thread, 0x1004);
    // A failsafe entry from an earlier step must go too.
    process->trap_manager().add_temp_trap(TrapTag::kFailsafe, Unsigned_Bits(0x1009), Unsigned_Bits(0));
    // The thread stands at 0x1004 and this range covers only 0x1100 to 0x1103.
    List<DSL_Address_Range*> list = ranges({{0x1100, 3}});
    // Stays 0 if nothing is thrown, which then fails the comparison with 999.
    int status = 0;
    try {
        thread->run_to(list, 4, 0, nullptr);
    } catch (const CUL_Exception& e) {
        status = e.status();
    }
    drop(list);
    EXPECT_EQ(999, status);
    EXPECT_EQ(1, process->noCurrentCommand());
    // Counts the failsafe trap added above as well: the command takes away all temporary traps,
    // not just its own.
    EXPECT_EQ(0u, process->trap_manager().machine_traps().count());
    EXPECT_EQ(toy::Cpu_Thread::kIdle, thread->mode);
    // The next command runs.
    ASSERT_EQ(0, thread->step_instruction());
    EXPECT_EQ((Stop{0x1009, kStack}), drive(*thread));
}

// Two ways for step_return to find no caller: at once, when it is started on a call in the
// outermost frame, and later, when the thread has come to the ret.
TEST_F(StepTest, AReturnWithNothingToReturnToEndsTheCommand) {
    load(kLine);
    reach(*thread, 0x1004);  // a call: the return traps go at once, and there is no frame 1
    EXPECT_EQ(1, thread->step_return(1));
    EXPECT_EQ(1, process->noCurrentCommand());
    EXPECT_EQ(0u, process->trap_manager().machine_traps().count());
    EXPECT_EQ(toy::Cpu_Thread::kIdle, thread->mode);  // not resumed
    // From the function's middle the return trap waits at its ret; when the
    // thread gets there nothing can be planted and the step stops with 115.
    reach(*thread, 0x1100);
    // The run to 0x1100 went through the call and left a frame behind. Without that frame the
    // command can still start, as the return address is needed only at the ret.
    thread->calls.clear();
    ASSERT_EQ(0, thread->step_return(1));
    // 0x1102 is the ret itself, and sp is still kStack - 4, so the ret has not been run.
    EXPECT_EQ((Stop{0x1102, kStack - 4}), drive(*thread));
    EXPECT_EQ(std::vector<int>{115}, log.messages);
    EXPECT_EQ(1, process->noCurrentCommand());
}

// The stepper goes away inside the call it steps over, so no trap of the command can be reached
// any more. The stop falls to the thread that is left.
TEST_F(StepTest, TheSteppingThreadsExitStopsTheFirstThreadWith157) {
    load(kLine);
    Thread_Log heard;
    thread->add_thread_event_handler(heard);
    toy::Cpu_Thread* stepper = add_thread("stepper");
    reach(*stepper, 0x1004);
    // The exit comes at the second word of f, before the return to 0x1009.
    stepper->exitAt = 0x1101;
    ASSERT_EQ(0, stepper->step_instruction());
    // Drives the process directly, because the fixture's drive() would read the pc of a thread
    // that has left the process.
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    ASSERT_EQ(1u, process->threads().count());
    EXPECT_EQ(thread, process->threads()[0]);
    EXPECT_EQ(std::vector<int>{157}, log.messages);
    EXPECT_EQ(std::vector<std::string>{"stopped 0"}, heard.log);
    EXPECT_EQ(1, process->noCurrentCommand());
    EXPECT_EQ(0u, process->trap_manager().machine_traps().count());
}

// The range 0x1000 to 0x1009 holds a call, so the step takes several stops inside, and the other
// thread must stay frozen through them all.
TEST_F(StepTest, AnotherThreadIsFrozenWhileTheStepRunsAndThawedAtTheStop) {
    load(kLine);
    toy::Cpu_Thread* other = add_thread("other");
    List<DSL_Address_Range*> list = ranges({{0x1000, 9}});
    ASSERT_EQ(0, thread->run_to(list, 4, 0, nullptr));
    drop(list);
    EXPECT_TRUE(other->internally_frozen());
    EXPECT_EQ(0, other->enabled());
    EXPECT_EQ((Stop{0x1009, kStack}), drive(*thread));
    EXPECT_FALSE(other->internally_frozen());
    EXPECT_EQ(1, other->enabled());
    // At least one disable shows that the freeze really reached the thread. Equal counts below
    // show that each was undone.
    EXPECT_GE(other->disables, 1);
    EXPECT_EQ(other->disables, other->enables);
    // A thread the user disabled stays disabled.
    ASSERT_EQ(0, other->disable());
    // The freeze has to pass over a thread that is already disabled. If it marked that thread as
    // its own, the thaw at the stop would enable it against the user's wish.
    ASSERT_EQ(0, thread->step());
    EXPECT_FALSE(other->internally_frozen());
    drive(*thread);
    EXPECT_EQ(0, other->enabled());
}

// The same load is met with two load traps. The trap for libx.so fires for /lib/libx.so.2, so the
// directory and the version do not have to match; the one for liby.so lets the thread go on.
TEST_F(StepTest, ALoadEventStopsWhenALoadTrapFires) {
    toy::Fake_Module& libx = modules.emplace_back("/lib/libx.so.2");
    for (const char* wanted : {"libx.so", "liby.so"}) {
        SCOPED_TRACE(wanted);
        delete thread;
        delete process;
        process = new toy::Process();
        process->add_process_event_handler(log);
        log.messages.clear();
        thread = add_thread("main");
        Thread_Log heard;
        thread->add_thread_event_handler(heard);
        load(kLine);
        process->add_load_trap(FileName(es(wanted)), nullptr);
        process->deferredLoads.push_back(toy::load_module(*process, libx, 0x40000, 0));
        // The load event comes while the thread is in f, one call deep. That is why the stop has
        // sp kStack - 4 when the trap fires.
        thread->loadAt = 0x1101;
        // The range serves only to make the stop location 0x1009, which the thread reaches when
        // the load does not stop it.
        List<DSL_Address_Range*> list = ranges({{0x1009, 1}});
        List<DSL_Absolute_Location*> stops;
        stops.append(&list[0]->begin());
        ASSERT_EQ(0, thread->go(stops));
        drop(list);
        const bool fires = std::string(wanted) == "libx.so";
        EXPECT_EQ(fires ? (Stop{0x1101, kStack - 4}) : (Stop{0x1009, kStack}), drive(*thread));
        EXPECT_EQ(std::vector<std::string>{fires ? "stopped 4" : "stopped 0"}, heard.log);
        // heard ends with this round, while the thread lives on until the next round or the
        // destructor deletes it.
        thread->remove_thread_event_handler(heard);
    }
}

// The thread meets the special trap at 0x1101 on its way to the stop location 0x1009. The table
// shows that states 5, 3 and 1 report the hit, that only 5 also stops there, and that 2 and 0 pass
// without a word.
TEST_F(StepTest, ASpecialUserTrapsHitReachesTheRunningCommand) {
    struct Case {
        int state;
        Stop stop;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {5, {0x1101, kStack - 4}, {"special", "stopped 3"}},
        {3, {0x1009, kStack}, {"special", "stopped 0"}},
        {1, {0x1009, kStack}, {"special", "stopped 0"}},
        {2, {0x1009, kStack}, {"stopped 0"}},
        {0, {0x1009, kStack}, {"stopped 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        delete thread;
        delete process;
        process = new toy::Process();
        process->add_process_event_handler(log);
        thread = add_thread("main");
        Thread_Log heard;
        thread->add_thread_event_handler(heard);
        load(kLine);
        // The state belongs to the process and not to the trap, so each new process has to be
        // given it again.
        process->set_special_trap_state(*named, c.state);
        ASSERT_NE(nullptr, process->trap_manager().add_special_trap(Unsigned_Bits(0x1101), *named, false, nullptr));
        List<DSL_Address_Range*> list = ranges({{0x1009, 1}});
        List<DSL_Absolute_Location*> stops;
        stops.append(&list[0]->begin());
        ASSERT_EQ(0, thread->go(stops));
        drop(list);
        EXPECT_EQ(c.stop, drive(*thread));
        EXPECT_EQ(c.heard, heard.log);
        thread->remove_thread_event_handler(heard);
    }
}

// The kernel module's section covers the whole program, so there is no place for a trap. The
// commands that need one answer 15, and the command is over at once.
TEST_F(StepTest, AStepIsRefusedWhereNoTrapMayGo) {
    toy::Fake_Module& kernel = modules.emplace_back("/boot/kernel");
    kernel.kernel = true;
    kernel.section(1, ".text", 0x1000, 0x1000);
    load(kLine);
    toy::load_module(*process, kernel, 0);
    EXPECT_EQ(15, thread->step());
    EXPECT_EQ(15, thread->step_instruction());
    int deleted = 0;
    // The range does hold the thread, so run_to is refused for the code it stands in and not with
    // the 999 of a range that misses it.
    List<DSL_Address_Range*> list = ranges({{0x1000, 9}});
    EXPECT_EQ(15, thread->run_to(list, 4, 0, new Counted_Finder(deleted)));
    drop(list);
    // run_to owns its stop condition from the call on, and deletes it on this refusal too.
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(1, process->noCurrentCommand());
    // Stop locations there are passed over: go runs as plain go.
    List<DSL_Address_Range*> at = ranges({{0x1009, 1}});
    List<DSL_Absolute_Location*> stops;
    stops.append(&at[0]->begin());
    ASSERT_EQ(0, thread->go(stops));
    drop(at);
    EXPECT_EQ(0u, process->trap_manager().machine_traps().count());
    // No trap is planted at 0x1009, so the thread runs through to the jump to itself at 0x100a and
    // spins there until the limit of 1000 is used up.
    EXPECT_EQ(toy::Drive_End::kRunaway, toy::drive(*process, 1000));
}

// The longest toy instruction is 5 bytes, so a block is 32 * 5 = 160 bytes. While more than 64
// lengths, 320 bytes, are left the walk reads one block, and otherwise all the rest. Hence 400 is
// read as 160 and 240.
TEST_F(StepTest, TheWalkReadsBlocksOfThirtyTwoMaximumLengths) {
    struct Case {
        const char* title;
        unsigned long long size;
        std::string code;  // at 0x1000, after nops up to its place
        unsigned long long codeAt;
        std::vector<toy::Disassembler::Decode> decodes;
        unsigned long long trapAt;  // a destination planted there
    };
    // In the last case the block ends at 0x10a0, but the jump at 0x109e is five bytes long. The
    // walk starts again at 0x109e, and up to the range's end at 0x1150 that makes 178 bytes. In
    // the first two cases the code is all nops, so the trap goes right behind the range: 0x1000 +
    // 400 = 0x1190.
    const std::vector<Case> cases = {
        {"more than 64 lengths: a block of 32, then the rest", 400, "", 0, {{0x1000, 160, false}, {0x10a0, 240, true}},
         0x1190},
        {"less than one length: one length", 3, "", 0, {{0x1000, 5, false}}, 0x1003},
        {"an instruction cut at the block's end is read again", 336, "1000003000", 0x109e,
         {{0x1000, 160, false}, {0x109e, 178, true}}, 0x3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        delete thread;
        delete process;
        process = new toy::Process();
        thread = add_thread("main");
        memory().fill(0x1000, 0x400, 0x00);
        // The jump's target needs readable code, as a trap is placed there.
        memory().fill(0x3000, 0x10, 0x00);
        if (!c.code.empty()) memory().put(c.codeAt, bytes(c.code));
        List<DSL_Address_Range*> list = ranges({{0x1000, c.size}});
        // The list of decodes is kept by the shared disassembler, so it is cleared as late as
        // possible, right before the walk.
        toy::disassembler().decodes.clear();
        ASSERT_EQ(0, thread->run_to(list, 4, 0, nullptr));
        drop(list);
        // Placing the trap decodes the word it goes on, which is not part of the walk. Leaving out
        // that address gives the walk's own reads in order.
        std::vector<toy::Disassembler::Decode> blocks;
        for (const auto& d : toy::disassembler().decodes)
            if (d.address != c.trapAt) blocks.push_back(d);  // that one places the trap
        ASSERT_EQ(c.decodes.size(), blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(c.decodes[i].address, blocks[i].address) << i;
            EXPECT_EQ(c.decodes[i].length, blocks[i].length) << i;
            EXPECT_EQ(c.decodes[i].previous, blocks[i].previous) << i;
        }
        EXPECT_TRUE(process->trap_manager().has_trap(Unsigned_Bits(c.trapAt), true));
    }
}

// A branch that may fall through and a call each need two traps, one behind the instruction and
// one at the target; a plain jump needs only the target. An answer of 1 goes with no trap planted
// at all.
TEST_F(StepTest, TrapsOnEverySuccessorOfAnInstruction) {
    struct Case {
        const char* code;
        int answer;
        std::vector<unsigned long long> traps;
    };
    const Case cases[] = {
        {"00", 0, {0x1001}},
        {"1000001100", 0, {0x1100}},
        {"1100001100", 0, {0x1005, 0x1100}},
        {"1200001100", 0, {0x1005, 0x1100}},
        {"13", 0, {0x1001}},  // no target and no expression: the word after it
        {"ff", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        memory().fill(0x1000, 0x200, 0x00);
        memory().put(0x1000, bytes(c.code));
        // The instruction is read at the thread's location, so this has to be set for each case.
        thread->set_location(Unsigned_Bits(0x1000));
        EXPECT_EQ(c.answer, thread->trap_next_instrs(TrapTag::kStep, nullptr, Unsigned_Bits(0)));
        std::vector<unsigned long long> planted;
        for (Machine_Trap* t : process->trap_manager().machine_traps()) planted.push_back(t->address().value());
        // The order in which the traps are kept does not matter here, and the expected lists are
        // ascending.
        std::sort(planted.begin(), planted.end());
        EXPECT_EQ(c.traps, planted);
        // All cases share one process, so traps left here would be counted in the next case.
        process->trap_manager().clear_temp_traps(true);
    }
}

// A stop finder that answers ranges the test gives (sizes; 0 for none).
class Table_Finder : public Step_Into_Stop_Finder {
public:
    // The two sizes are answered whatever the address is, and the range begins at the address
    // asked for. Each answer is newly made and is the caller's to delete.
    Table_Finder(unsigned long long entry, unsigned long long prolog) : entry_(entry), prolog_(prolog) {}
    DSL_Address_Range* range_after_entry(DSL_Loaded_Section& section, const Unsigned_Bits& address, Thread&) override {
        return entry_ == 0 ? nullptr : section.address_space().make_range(address, Unsigned_Bits(entry_));
    }
    DSL_Address_Range* range_after_prolog(DSL_Loaded_Section& section, const Unsigned_Bits& address,
                                          Thread&) override {
        return prolog_ == 0 ? nullptr : section.address_space().make_range(address, Unsigned_Bits(prolog_));
    }

private:
    unsigned long long entry_, prolog_;
};

// Calls step_ends_at directly on a thread in the middle of a command, without driving it. An
// answer of 0 means that the step goes on, and the ranges and the kind left behind tell how.
TEST_F(StepTest, WhereAStepEnds) {
    struct Case {
        const char* title;
        int kind;
        bool lastCall;
        bool failsafe;
        bool finder;
        unsigned long long entry, prolog;  // the finder's answers
        unsigned long long address;
        int ends;
        // A count of 2 means that a range was added, 0 that the ranges were dropped. 1 means that
        // they were left alone or, for the prologue case, replaced; there the kind also changes
        // from 1 to 4.
        unsigned rangesAfter;  // one range given to run_to
        int kindAfter;
    };
    // The given range is 0x1010 to 0x1030. The case of the call shows that the order of tests
    // matters: its address 0x1010 is inside the range, yet the step ends there, because a line
    // step of kind 0 has just stepped a call.
    const std::vector<Case> cases = {
        {"trap-forbidden, no failsafe", 4, false, false, false, 0, 0, 0x5010, 1, 1, 4},
        {"trap-forbidden, a failsafe waits", 4, false, true, false, 0, 0, 0x5010, 0, 1, 4},
        {"a call stepped by a line step", 0, true, false, false, 0, 0, 0x1010, 1, 1, 0},
        {"inside a range", 1, false, false, false, 0, 0, 0x1010, 0, 1, 1},
        {"outside every section: over calls", 4, false, false, false, 0, 0, 0x9000, 1, 1, 4},
        {"outside every section: into calls", 3, false, false, false, 0, 0, 0x9000, 1, 1, 3},
        {"outside every section: a line step adds a byte", 1, false, false, false, 0, 0, 0x9000, 0, 2, 1},
        {"no-step code while a failsafe waits: kind 0", 0, false, true, false, 0, 0, 0x6010, 0, 1, 0},
        {"no-step code while a failsafe waits: kind 2", 2, false, true, false, 0, 0, 0x6010, 0, 1, 2},
        {"no-step code, kind 3: the finder decides", 3, false, true, true, 0, 0, 0x6010, 1, 0, 3},
        {"a line step takes the section", 0, false, false, false, 0, 0, 0x1800, 0, 2, 0},
        {"a section not of code: into calls ends", 3, false, false, false, 0, 0, 0x3010, 1, 1, 3},
        {"a section not of code: a line step takes it", 1, false, false, false, 0, 0, 0x3010, 0, 2, 1},
        {"no stop condition", 3, false, false, false, 0, 0, 0x1800, 1, 1, 3},
        {"the finder's range", 3, false, false, true, 8, 0, 0x1800, 0, 2, 3},
        {"the prologue's range replaces the ranges", 1, false, false, true, 0, 4, 0x1800, 0, 1, 4},
        {"neither range", 3, false, false, true, 0, 0, 0x1800, 1, 0, 3},
    };
    // The addresses pick the module: 0x1000 to 0x2000 is plain code, 0x3000 to 0x3100 is not code,
    // 0x5000 to 0x5100 takes no traps and 0x6000 to 0x6100 is not stepped in. 0x9000 lies in none
    // of them.
    toy::Fake_Module& prog = modules.emplace_back("prog");
    prog.section(1, ".text", 0x1000, 0x1000);
    prog.section(2, ".data", 0x3000, 0x100, 0);
    toy::Fake_Module& kernel = modules.emplace_back("/boot/kernel");
    kernel.kernel = true;
    kernel.section(1, ".text", 0x5000, 0x100);
    toy::Fake_Module& nostep = modules.emplace_back("/lib/libnostep.so");
    nostep.nostep = true;
    nostep.section(1, ".text", 0x6000, 0x100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        delete thread;
        delete process;
        process = new toy::Process();
        thread = add_thread("main");
        memory().fill(0x1000, 0x1000, 0x00);
        // A call to 0x1800, stepped only in the case whose last step has to be a call.
        memory().put(0x1000, bytes("1200001800"));
        toy::load_module(*process, prog, 0);
        toy::load_module(*process, kernel, 0, 0);
        toy::load_module(*process, nostep, 0, 0);
        // run_to needs the thread inside its range, so it is moved there first.
        thread->set_location(Unsigned_Bits(0x1010));
        List<DSL_Address_Range*> list = ranges({{0x1010, 0x20}});
        ASSERT_EQ(0, thread->run_to(list, c.kind, 0, c.finder ? new Table_Finder(c.entry, c.prolog) : nullptr));
        drop(list);
        Trap_Manager& traps = process->trap_manager();
        // run_to has planted traps for its walk. They go, so that a failsafe entry is there only
        // when the case asks for one.
        traps.clear_temp_traps(true);
        if (c.lastCall) {
            thread->set_location(Unsigned_Bits(0x1000));
            // Done after run_to, since the last step is remembered from here. The traps it may
            // leave are cleared again below, before the failsafe is added.
            thread->single_step(nullptr, false);
            ASSERT_TRUE(thread->last_step_was_call());
            traps.clear_temp_traps(true);
        }
        if (c.failsafe) traps.add_temp_trap(TrapTag::kFailsafe, Unsigned_Bits(0x1005), Unsigned_Bits(0));
        // run_to has set the thread going. Nothing drives it here, so it is put back to rest
        // before step_ends_at is asked.
        thread->mode = toy::Cpu_Thread::kIdle;
        EXPECT_EQ(c.ends, thread->step_ends_at(Unsigned_Bits(c.address)));
        EXPECT_EQ(c.rangesAfter, thread->run_to_ranges().count());
        EXPECT_EQ(c.kindAfter, thread->command_kind());
        traps.clear_temp_traps(true);
        process->end_command();
    }
}

// A trap word that is part of the program raises its signal wherever it is run, so a machine step
// could not get past it. The engine must move the pc over it, from 0x1001 to 0x1002, and still let
// the program have the signal.
TEST_F(StepTest, ACompiledInTrapIsNeverSingleStepped) {
    load(kCompiledTrap);
    reach(*thread, 0x1001);
    for (int stepOver = 0; stepOver < 2; ++stepOver) {
        SCOPED_TRACE(stepOver);
        thread->set_location(Unsigned_Bits(0x1001));
        thread->machineSteps = 0;
        ASSERT_EQ(0, stepOver ? thread->step_instruction() : thread->step());
        EXPECT_EQ((Stop{0x1002, kStack}), drive(*thread));
        EXPECT_EQ(0, thread->machineSteps);
        // The count goes on over both rounds on the same thread: 1 after the first and 2 after the
        // second, so taking off stepOver gives 1 each time.
        EXPECT_EQ(1, thread->recreates - stepOver);  // the signal reached the program
    }
}

// Read in order, the range has instructions at 0x1007 and 0x1009 but none at 0x1008, the branch's
// target. The walk cannot follow the branch there, so it stops the thread on the branch at 0x1002
// and takes it on from that point.
TEST_F(StepTest, ABranchIntoAnInstructionGetsAStepTrapOnTheBranch) {
    load(kIntoNop2);
    List<DSL_Address_Range*> list = ranges({{0x1000, 0xb}});
    ASSERT_EQ(0, thread->run_to(list, 4, 0, nullptr));
    drop(list);
    Trap_Manager& traps = process->trap_manager();
    ASSERT_EQ(1u, traps.tag(TrapTag::kStep).entries().count());
    EXPECT_EQ(0x1002u, traps.tag(TrapTag::kStep).entries()[0]->trap->address().value());
    ASSERT_EQ(1u, traps.tag(TrapTag::kDestination).entries().count());
    // The way out in a straight line, right behind the range: 0x1000 + 0xb.
    EXPECT_EQ(0x100bu, traps.tag(TrapTag::kDestination).entries()[0]->trap->address().value());
    EXPECT_EQ((Stop{0x100b, kStack}), drive(*thread));
}

// The result of the machine step must come back as it is, and the command must be over, or the
// next one would be refused with 1 instead of answering 7.
TEST_F(StepTest, ACommandWhoseSingleStepFailsEnds) {
    load(kLine);
    thread->machineStepResult = 7;
    EXPECT_EQ(7, thread->step());
    EXPECT_EQ(1, process->noCurrentCommand());
    EXPECT_EQ(7, thread->step_instruction());
    EXPECT_EQ(1, process->noCurrentCommand());
    // With no ranges at all run_to does not fault as it does for ranges that miss the thread. It
    // comes to a single step, and so to the same 7.
    List<DSL_Address_Range*> none;
    EXPECT_EQ(7, thread->run_to(none, 4, 0, nullptr));
    EXPECT_EQ(1, process->noCurrentCommand());
    // In the walk: it single-steps the call it stands on.
    reach(*thread, 0x1004);
    List<DSL_Address_Range*> list = ranges({{0x1004, 5}});
    EXPECT_EQ(7, thread->run_to(list, 3, 0, nullptr));
    drop(list);
    EXPECT_EQ(1, process->noCurrentCommand());
    EXPECT_EQ(0u, process->trap_manager().machine_traps().count());
    // The failed attempts did not move the thread. It still stands on the call at 0x1004, and one
    // step takes it to 0x1100.
    thread->machineStepResult = 0;
    ASSERT_EQ(0, thread->step());
    EXPECT_EQ((Stop{0x1100, kStack - 4}), drive(*thread));
}

// Kind 3 would go into f, but f lies in the kernel's section, where no trap can go. The thread is
// caught at the return to 0x1009 instead; that is still in the range, so the step goes on to
// 0x100a.
TEST_F(StepTest, AStepIntoCodeWhereNoTrapMayGoComesBackThroughTheFailsafe) {
    toy::Fake_Module& kernel = modules.emplace_back("/boot/kernel");
    kernel.kernel = true;
    kernel.section(1, ".text", 0x1100, 0x100);
    load(kLine);
    toy::load_module(*process, kernel, 0);
    // Passes over both the range and the kernel's section, as the step has to. outside() does not
    // fit, since the step is not stopped in the call although f is not in its range.
    const Stop want = expected(*thread, [](const toy::Cpu_State& s) {
        return (s.pc < 0x1000 || s.pc >= 0x100a) && (s.pc < 0x1100 || s.pc >= 0x1200);
    });
    List<DSL_Address_Range*> list = ranges({{0x1000, 0xa}});
    ASSERT_EQ(0, thread->run_to(list, 3, 0, nullptr));
    drop(list);
    EXPECT_EQ(want, drive(*thread));
    // Pins the expected stop itself, so that a mistake in the condition above cannot agree with
    // the engine by chance.
    EXPECT_EQ((Stop{0x100a, kStack}), want);
    EXPECT_EQ(std::vector<int>{0}, log.messages);
}

// The trap is met in f, before the step over the call gets back to 0x1009. The command ends there
// with message 158 and not the usual 0, and the thread counts as exiting from then on.
TEST_F(StepTest, TheThreadExitTrapStopsTheStepWith158) {
    load(kLine);
    reach(*thread, 0x1004);
    ASSERT_NE(nullptr, process->trap_manager().add_threadexit_trap(Unsigned_Bits(0x1101)));
    ASSERT_EQ(0, thread->step_instruction());
    EXPECT_EQ((Stop{0x1101, kStack - 4}), drive(*thread));
    EXPECT_EQ(std::vector<int>{158}, log.messages);
    EXPECT_TRUE(thread->exiting());
    // An exiting thread cannot be moved.
    EXPECT_EQ(1, thread->jump_to(thread->location()));
}

}  // namespace
