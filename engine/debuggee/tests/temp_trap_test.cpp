// Temporary traps of the step commands on the toy platform: entries shared
// with user traps on one planted trap, the winner of a hit, stack checks,
// pruning of stale entries, clearing, and stepping over a planted trap.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/debuggee/thread_exit_trap.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/condition.h"
#include "ppc/hsl_disassembler.h"
#include "testing/test_support.h"

using testing_support::es;

namespace {

// Lies inside the block of 0x60 bytes that the fixture fills from 0x1000, so a planted trap shows
// as a changed byte and a lifted one as 0x60 again.
constexpr unsigned long long kAt = 0x1040;
// The toy stack grows downward: a smaller value, such as kSp - 0x40, is a deeper call, and a
// larger one means that the frame at kSp has returned.
constexpr unsigned long long kSp = 0x7000;

// Counts the hits reported for one user trap; removals are ignored, so removing the trap leaves
// the count as it was.
class Hits : public DSL_Trap_Event_Handler {
public:
    void trap_removed(Trap_User&) override {}
    void trap_hit(Trap_User&, DSL_Thread&) override { ++count; }
    int count = 0;
};

// A condition that fails for every thread. A user trap set with it is reached but does not count,
// so it cannot become the winner.
class Never : public CUL_Condition {
public:
    bool is_true(DSL_Thread&) override { return false; }
};

// One process with one command thread stopped at kAt with its stack pointer at kSp. The special
// traps are registered before the process is constructed, and the destructor puts back an empty
// list so that later tests do not inherit this one.
struct TempTrapTest : ::testing::Test {
    TempTrapTest() {
        List<Special_Trap*> list;
        named = new Named_Function_Trap(CUL_Message(219), es("exit"), es(""), 0, OperatingSystem::allStates(), nullptr);
        list.append(named);
        toy::system().set_special_traps(list);
        process = new toy::Process();
        space = &process->toy_space();
        traps = &process->trap_manager();
        space->memory.fill(0x1000, 0x1000, 0x60);
        thread = new toy::Thread(*process, 2, "stepper");
        process->add_thread(thread);
        thread->pc = kAt;
        thread->sp = kSp;
        // Temporary entries take their thread and their default stack from the command thread, so
        // this has to come before a test adds any.
        traps->set_command_thread(thread);
    }
    ~TempTrapTest() override {
        // The thread was constructed on a reference to the process, so it goes first.
        delete thread;
        delete process;
        toy::system().set_special_traps(List<Special_Trap*>());
    }

    unsigned entries(TrapTag::TrapType type) { return traps->tag(type).entries().count(); }
    // The thread stops on the trap at its address.
    std::string hit(int singleStepEnded = 0) {
        // The stop is handled from the thread's location, so that has to be brought in line with
        // the pc the test has set.
        thread->set_location(thread->pc);
        traps->handle_trap_stop(*thread, singleStepEnded);
        const std::string name = traps->winner().name();
        // The name of a high special trap carries more text after its 11-character prefix; cutting
        // it down lets the case table compare one fixed word.
        return name.compare(0, 11, "SYSTEMHI - ") == 0 ? "SYSTEMHI" : name;
    }

    Named_Function_Trap* named;
    toy::Process* process;
    toy::Address_Space* space;
    Trap_Manager* traps;
    toy::Thread* thread;
};

TEST_F(TempTrapTest, UserTrapsAndADestinationShareOnePlantedTrap) {
    // The counter is static and keeps its value between tests, so only the difference says how
    // many traps this test made.
    const int made = toy::Machine_Trap::made;
    User_Trap* first = space->set_trap(kAt, nullptr);
    User_Trap* second = space->set_trap(kAt, nullptr);
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kDestination, kAt, kSp));
    EXPECT_EQ(made + 1, toy::Machine_Trap::made);
    EXPECT_EQ(1u, traps->machine_traps().count());
    // The entry keeps the stack passed in and is bound to the command thread; a hit by a different
    // thread would not trigger it.
    const TrapTag::Entry& entry = *traps->tag(TrapTag::kDestination).entries()[0];
    EXPECT_EQ(Unsigned_Bits(kSp), entry.stack);
    EXPECT_EQ(thread, entry.thread);

    Hits a, b;
    first->add_handler(a);
    second->add_handler(b);
    // The user trap outranks the destination on the same address, and the handlers of both user
    // traps run although only one winner is reported.
    EXPECT_EQ("USER", hit());
    EXPECT_EQ(1, a.count);
    EXPECT_EQ(1, b.count);

    // The trap stays while anybody uses it.
    thread->pc = 0x1100;
    // After the hit the trap at kAt is lifted so that the thread can run on. Nothing is planted at
    // 0x1100, so this call only puts kAt back; without it the byte checks below would read 0x60.
    traps->step_over_trap_at(Unsigned_Bits(0x1100));  // plants the one stepped over again
    traps->remove_trap(first);
    EXPECT_EQ(toy::kTrapByte, space->memory.at(kAt));
    traps->remove_trap(second);
    EXPECT_EQ(toy::kTrapByte, space->memory.at(kAt));
    // The destination entry was the last user of the trap. Dropping it restores the original byte
    // and removes the machine trap itself.
    traps->clear_temp_traps(false);
    EXPECT_EQ(0x60, space->memory.at(kAt));
    EXPECT_EQ(0u, traps->machine_traps().count());
}

TEST_F(TempTrapTest, TheWinnerOfAHit) {
    enum Plant { kUser, kUserNotCounted, kSpecialHigh, kSpecialLow, kDest, kFailsafe, kStep, kReturn, kHop };
    struct Case {
        const char* title;
        // Planted from left to right. The lists put weaker kinds both before and after stronger
        // ones, to show that rank and not planting order decides between them.
        std::vector<Plant> plants;
        int singleStepEnded;
        bool hopStepEnd;  // prepare_single_step with hop before the hit
        std::string winner;
        // A failsafe entry on the trap that was hit is used up even when another kind wins, hence
        // 0 in the rows that plant one.
        unsigned failsafeLeft;
    };
    // Taken together the rows give the order RETURN, STEP, DEST, FAILSAFE, HOP, with type 8
    // special traps above DEST and type 2 below it. The end of a single step counts as DEST or HOP
    // depending on the hop flag, and a real trap at that address can still beat it: a step entry
    // at kAt wins over a step-end DEST.
    const std::vector<Case> cases = {
        {"nothing counted: hop", {kUserNotCounted, kHop}, 0, true, "HOP", 0},
        {"a step ends: the step-end tag", {}, 1, false, "DEST", 0},
        {"a hop step ends: hop", {}, 1, true, "HOP", 0},
        {"user over destination over failsafe", {kFailsafe, kDest, kUser}, 0, true, "USER", 0},
        {"destination over failsafe", {kFailsafe, kDest}, 0, true, "DEST", 0},
        {"failsafe alone", {kFailsafe}, 0, true, "FAILSAFE", 0},
        {"type 8 over destination", {kDest, kSpecialHigh}, 0, true, "SYSTEMHI", 0},
        {"destination over type 2", {kSpecialLow, kDest}, 0, true, "DEST", 0},
        {"return over step over destination", {kDest, kStep, kReturn}, 0, true, "RETURN", 0},
        {"step over destination", {kStep, kDest}, 0, true, "STEP", 0},
        {"step over a step-end destination", {kStep}, 1, false, "STEP", 0},
        {"the last counted user trap wins", {kSpecialLow, kUser}, 0, true, "USER", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<User_Trap*> users;
        Never never;
        for (Plant p : c.plants) {
            switch (p) {
                case kUser:
                    users.push_back(space->set_trap(kAt, nullptr));
                    break;
                case kUserNotCounted:
                    users.push_back(space->set_trap(kAt, &never));
                    break;
                case kSpecialHigh:
                    // The overload with the extra flag yields the trap that outranks a
                    // destination; the shorter one below yields the trap that loses to it.
                    users.push_back(traps->add_special_trap(Unsigned_Bits(kAt), *named, false, nullptr));
                    break;
                case kSpecialLow:
                    users.push_back(traps->add_special_trap(Unsigned_Bits(kAt), *named, nullptr));
                    break;
                case kDest:
                    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kDestination, kAt, kSp));
                    break;
                case kFailsafe:
                    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kFailsafe, kAt, 0));
                    break;
                case kStep:
                    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kStep, kAt, 0));
                    break;
                case kReturn:
                    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kReturn, kAt, 0));
                    break;
                case kHop:
                    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kHop, kAt, 0));
                    break;
            }
        }
        // No trap is planted at 0x1000, so nothing is lifted here; the call only chooses the tag
        // that wins if the step ends on no stronger trap.
        if (c.singleStepEnded) traps->prepare_single_step(Unsigned_Bits(0x1000), c.hopStepEnd);
        EXPECT_EQ(c.winner, hit(c.singleStepEnded));
        EXPECT_EQ(c.failsafeLeft, entries(TrapTag::kFailsafe));
        EXPECT_EQ(0u, entries(TrapTag::kHop));  // hop entries go after every hit
        // Each case must leave nothing behind for the next. User traps are removed one by one,
        // true also clears failsafe entries, and stepping over the empty 0x1FF0 makes the manager
        // let go of kAt, which the next case hits again.
        for (User_Trap* u : users) traps->remove_trap(u);
        traps->clear_temp_traps(true);
        traps->step_over_trap_at(Unsigned_Bits(0x1FF0));
        EXPECT_EQ(0u, traps->machine_traps().count());
    }
}

TEST_F(TempTrapTest, StackChecksOnADownwardStack) {
    struct Live {
        unsigned long long sp, stack;
        bool strict, live;
    };
    // With kSp = 0x7000: a stack of 0 is not live; sp 0x7004 is above the frame, so it has
    // returned; sp equal to the stack is live only in the loose check; sp 0x6FE0 is deeper, so the
    // frame is live even in the strict check.
    for (const Live& c : {Live{kSp, 0, false, false}, Live{kSp + 4, kSp, false, false}, Live{kSp, kSp, true, false},
                          Live{kSp, kSp, false, true}, Live{kSp - 0x20, kSp, true, true}}) {
        SCOPED_TRACE(c.sp);
        thread->sp = c.sp;
        EXPECT_EQ(c.live, thread->frame_is_live(Unsigned_Bits(c.stack), c.strict));
    }
    // Recursion: an outer frame (from frame 1 on) due to resume here.
    thread->sp = kSp - 0x40;
    thread->pc = kAt;
    thread->set_location(kAt);
    // The second field is the address the frame returns to. Frame 0 returns to kAt but is skipped,
    // and frame 1 returns to 0x1200, so there is no recursion until a further frame returning to
    // kAt is pushed.
    thread->frames = {{kAt, kAt, kSp - 0x40, 0x20}, {0x1100, 0x1200, kSp - 0x20, 0x20}};
    EXPECT_FALSE(thread->is_recursive_hit(Unsigned_Bits(kSp)));  // frame 0's return does not count
    thread->frames.push_back({0x1200, kAt, kSp, 0x20});
    EXPECT_TRUE(thread->is_recursive_hit(Unsigned_Bits(kSp)));
    // The frames still name kAt, but sp now equals the planting stack, so the thread is no longer
    // in a deeper call.
    thread->sp = kSp;
    EXPECT_FALSE(thread->is_recursive_hit(Unsigned_Bits(kSp)));  // not deeper
}

TEST_F(TempTrapTest, ADestinationIgnoresDeeperRecursiveCalls) {
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kDestination, kAt, kSp));
    // A deeper invocation whose caller is due back at the address.
    thread->sp = kSp - 0x40;
    // sp is 0x6FC0, below the planting stack 0x7000, and frame 1 returns to kAt. The hit therefore
    // belongs to an inner invocation: hop wins and the destination entry stays for the outer one.
    thread->frames = {{kAt, 0, kSp - 0x40, 0x20}, {0x1100, kAt, kSp - 0x20, 0x20}};
    EXPECT_EQ("HOP", hit());
    EXPECT_EQ(1u, entries(TrapTag::kDestination));
    // The thread moves on, and comes back in the planting frame.
    thread->pc = 0x1FF0;
    // The stop at 0x1FF0 is on no trap, so hop wins again. It also puts back the trap lifted at
    // kAt, which the next stop needs in order to be a hit.
    EXPECT_EQ("HOP", hit(1));
    thread->pc = kAt;
    thread->sp = kSp;
    thread->frames.clear();
    EXPECT_EQ("DEST", hit());
}

TEST_F(TempTrapTest, StaleEntriesArePrunedAfterAHit) {
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kDestination, 0x1100, kSp));
    // Planted from a frame 0x10 deeper than the thread's current sp, so by the time of the hit
    // below that frame counts as gone.
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kDestination, 0x1104, kSp - 0x10));
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kFailsafe, 0x1108, 0));  // the thread's stack pointer
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kStep, 0x110C, kSp));     // no stack check
    EXPECT_EQ(Unsigned_Bits(0), traps->tag(TrapTag::kStep).entries()[0]->stack);
    EXPECT_EQ(Unsigned_Bits(kSp), traps->tag(TrapTag::kFailsafe).entries()[0]->stack);
    // A return entry checks strictly: take a thread-bound one by hand.
    traps->tag(TrapTag::kReturn).entries().append(new TrapTag::Entry{traps->machine_traps()[0], Unsigned_Bits(kSp), thread});
    // add_temp_trap was bypassed, so the machine trap has to be told by hand that this tag uses
    // it; both sides of the link must agree.
    traps->machine_traps()[0]->temporary_users().append(&traps->tag(TrapTag::kReturn));

    // A hit at sp == kSp: the deeper destination is stale, the equal ones
    // are not (loose), the return entry is (strict).
    space->set_trap(0x1200, nullptr);
    thread->pc = 0x1200;
    EXPECT_EQ("USER", hit());
    EXPECT_EQ(1u, entries(TrapTag::kDestination));
    EXPECT_EQ(Unsigned_Bits(0x1100), traps->tag(TrapTag::kDestination).entries()[0]->trap->address());
    EXPECT_EQ(1u, entries(TrapTag::kFailsafe));
    EXPECT_EQ(1u, entries(TrapTag::kStep));
    EXPECT_EQ(0u, entries(TrapTag::kReturn));
    // Pruning also lifts traps that lose their last user: 0x1104 gets its byte back, while 0x1100
    // stays planted for the live destination.
    EXPECT_EQ(toy::kTrapByte, space->memory.at(0x1100));
    EXPECT_EQ(0x60, space->memory.at(0x1104));

    // A stop on no trap prunes nothing; a return above the planting frame does.
    thread->pc = 0x1300;
    thread->sp = kSp + 0x10;
    thread->set_location(0x1300);
    // sp is now above both remaining stacks, yet the entries survive because no trap was hit. The
    // same sp at the user trap on 0x1310 prunes them.
    traps->handle_trap_stop(*thread, 1);
    EXPECT_EQ(1u, entries(TrapTag::kDestination));
    space->set_trap(0x1310, nullptr);
    thread->pc = 0x1310;
    EXPECT_EQ("USER", hit());
    EXPECT_EQ(0u, entries(TrapTag::kDestination));
    EXPECT_EQ(0u, entries(TrapTag::kFailsafe));
    // The step entry has a stack of 0, which frame_is_live would reject. It survives because a
    // step entry is not checked against the stack at all.
    EXPECT_EQ(1u, entries(TrapTag::kStep));
}

TEST_F(TempTrapTest, ClearingKeepsFailsafeEntriesUnlessAskedAndTheAllStopDropsThemAll) {
    // Each kind gets an address of its own, so the five entries need five machine traps and the
    // counts below can be read as entries.
    for (int kind : {TrapTag::kDestination, TrapTag::kFailsafe, TrapTag::kStep, TrapTag::kReturn, TrapTag::kHop})
        ASSERT_EQ(0, traps->add_temp_trap(kind, 0x1100 + 4 * static_cast<unsigned long long>(kind), kSp));
    // An unknown kind still returns 0, so the result does not show that an entry was made; the
    // unchanged count of 5 does.
    EXPECT_EQ(0, traps->add_temp_trap(2, 0x1100, kSp));  // no such kind: nothing
    EXPECT_EQ(5u, traps->machine_traps().count());
    traps->clear_temp_traps(false);
    EXPECT_EQ(1u, traps->machine_traps().count());
    EXPECT_TRUE(traps->has_failsafe_entries());
    // A stop of all threads ends the whole command, so unlike clear_temp_traps(false) it takes the
    // failsafe entry too.
    process->all_threads_stopped(thread, CUL_Message());
    EXPECT_FALSE(traps->has_failsafe_entries());
    EXPECT_EQ(0u, traps->machine_traps().count());
}

TEST_F(TempTrapTest, WithoutACommandThreadEntriesTriggerForAnyThread) {
    traps->set_command_thread(nullptr);
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kDestination, kAt, kSp));
    const TrapTag::Entry& entry = *traps->tag(TrapTag::kDestination).entries()[0];
    // kSp was passed in, but without a command thread there is no frame to compare it with, so
    // stack and thread are both left empty and the entry fits any thread.
    EXPECT_EQ(Unsigned_Bits(0), entry.stack);
    EXPECT_EQ(nullptr, entry.thread);
    toy::Thread other(*process, 2, "other");
    other.pc = kAt;
    // hit() works only on the fixture's thread, so the location is set by hand here.
    other.set_location(kAt);
    traps->handle_trap_stop(other, 0);
    EXPECT_EQ(std::string("DEST"), traps->winner().name());
    // With a command thread, another thread's hit triggers nothing.
    traps->set_command_thread(thread);
    other.set_location(kAt);
    // The first stop left the trap at kAt lifted; this puts it back, so that the second stop
    // differs only in the command thread.
    traps->step_over_trap_at(Unsigned_Bits(0x1FF0));
    traps->handle_trap_stop(other, 0);
    EXPECT_EQ(std::string("HOP"), traps->winner().name());
}

TEST_F(TempTrapTest, NoUsableTrapMeansFailureForEveryKindButHopAndFailsafe) {
    traps->uninstall_all(nullptr);  // a new machine trap cannot be planted now
    EXPECT_EQ(1, traps->add_temp_trap(TrapTag::kDestination, 0x1500, kSp));
    EXPECT_EQ(1, traps->add_temp_trap(TrapTag::kStep, 0x1504, 0));
    EXPECT_EQ(1, traps->add_temp_trap(TrapTag::kReturn, 0x1508, 0));
    // Hop and failsafe entries are optional for a command, so failing to plant them is reported as
    // 0. The last check shows that no failsafe entry was recorded despite that result.
    EXPECT_EQ(0, traps->add_temp_trap(TrapTag::kHop, 0x150C, 0));
    EXPECT_EQ(0, traps->add_temp_trap(TrapTag::kFailsafe, 0x1510, 0));
    EXPECT_FALSE(traps->has_failsafe_entries());
}

TEST_F(TempTrapTest, SteppingOverAPlantedTrap) {
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kStep, kAt, 0));
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kStep, 0x1050, 0));
    // The trap under the pc has to be lifted first, or the step would run into the trap byte
    // instead of the instruction it covers.
    traps->prepare_single_step(Unsigned_Bits(kAt), true);
    EXPECT_EQ(0x60, space->memory.at(kAt));
    EXPECT_EQ(kAt, traps->stepped_over_trap()->address().value());
    traps->step_over_trap_at(Unsigned_Bits(kAt));  // the same: nothing
    EXPECT_EQ(0x60, space->memory.at(kAt));
    // The single step ends elsewhere: the trap goes back; the one there is a hit.
    thread->pc = 0x1050;
    // The step was prepared with hop, but it ends on a planted step trap, and the stronger tag
    // wins.
    EXPECT_EQ("STEP", hit(1));
    EXPECT_EQ(toy::kTrapByte, space->memory.at(kAt));
    EXPECT_EQ(0x60, space->memory.at(0x1050));  // out until the thread moves on
    thread->pc = 0x1060;
    EXPECT_EQ("HOP", hit(1));
    EXPECT_EQ(toy::kTrapByte, space->memory.at(0x1050));
}

TEST_F(TempTrapTest, TheThreadExitTrapMarksTheThreadAndCountsOnlyForTheCommandThread) {
    Thread_Exit_Trap* exit = traps->add_threadexit_trap(Unsigned_Bits(kAt));
    ASSERT_NE(nullptr, exit);
    EXPECT_EQ(8, exit->type());
    EXPECT_EQ(std::string("System - Thread exit trap"), exit->name());
    // No command runs: the hit marks the thread but does not count.
    EXPECT_EQ("HOP", hit());
    EXPECT_TRUE(thread->exiting());
    // Once the thread is marked as exiting, moving it elsewhere fails with 1.
    EXPECT_EQ(1, thread->jump_to(Absolute_Location(process->address_space(), Unsigned_Bits(0x1100))));
    traps->remove_trap(exit);
    traps->uninstall_all(nullptr);
    // With everything uninstalled no machine trap can be planted, and the caller gets null instead
    // of a trap object.
    EXPECT_EQ(nullptr, traps->add_threadexit_trap(Unsigned_Bits(0x1200)));
}

TEST_F(TempTrapTest, ATrapAskedOnAWordThatCannotCarryOneLandsAfterIt) {
    // The first two bytes cannot carry a trap, so requests for 0x1400 and 0x1401 both slide to
    // 0x1402 and share one machine trap. Callers must take the real address from the machine trap
    // and not from what they asked for.
    space->memory.put(0x1400, {0x02, 0x02, 0x05, 0x07, 0x00});
    User_Trap* user = space->set_trap(0x1400, nullptr);
    ASSERT_NE(nullptr, user);
    EXPECT_EQ(Unsigned_Bits(0x1402), user->machine_trap().address());
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kStep, 0x1401, 0));
    EXPECT_EQ(1u, traps->machine_traps().count());
    EXPECT_EQ(0x02, space->memory.at(0x1400));
    EXPECT_EQ(toy::kTrapByte, space->memory.at(0x1402));
    traps->remove_trap(user);
    traps->clear_temp_traps(true);
}

TEST_F(TempTrapTest, InstructionsAreDecodedFromTheThreadsAddressSpace) {
    // The call takes 5 bytes, an opcode and a four-byte target that reads as 0x1500, so the next
    // instruction starts at 0x1405.
    space->memory.put(0x1400, {0x12, 0x00, 0x00, 0x15, 0x00, 0x13});
    HSL_Instruction* call = thread->instruction_at(Unsigned_Bits(0x1400), nullptr);
    ASSERT_NE(nullptr, call);
    EXPECT_TRUE(call->is_call_transfer());
    EXPECT_EQ(5u, call->size());
    ASSERT_NE(nullptr, call->transfer_location());
    EXPECT_EQ(Unsigned_Bits(0x1500), *call->transfer_location());
    // instruction_at hands over a new object that the caller has to delete.
    delete call;
    // A planted trap reads as the instruction under it.
    ASSERT_EQ(0, traps->add_temp_trap(TrapTag::kStep, 0x1405, 0));
    HSL_Instruction* ret = thread->instruction_at(Unsigned_Bits(0x1405), nullptr);
    ASSERT_NE(nullptr, ret);
    EXPECT_TRUE(ret->is_epilog_instruction());
    delete ret;
    // Memory that cannot be read gives none.
    EXPECT_EQ(nullptr, thread->instruction_at(Unsigned_Bits(0x3000), nullptr));
    traps->clear_temp_traps(true);
}

}  // namespace

// A removed module's machine traps also lose their temporary entries, so
// that nothing stays planted in code that is gone.
TEST(TempTrapModuleTest, RemovingAModuleDropsTheTemporaryEntriesOnItsTraps) {
    // An empty list keeps special traps out of the machine trap count checked below.
    toy::system().set_special_traps(List<Special_Trap*>());
    toy::Process process;
    toy::Address_Space& space = process.toy_space();
    space.memory.fill(0x1000, 0x100, 0x60);
    space.memory.fill(0x5000, 0x10, 0x60);
    toy::Fake_Module module("/lib/libm.so.6");
    // The section covers 0x1000 to 0x10FF, so the entries at 0x1010 and 0x1020 belong to the
    // module and the one at 0x5004 does not.
    module.section(1, ".text", 0x1000, 0x100);
    Loaded_Module* loaded = toy::load_module(process, module, 0);
    Trap_Manager& traps = process.trap_manager();
    ASSERT_EQ(0, traps.add_temp_trap(TrapTag::kStep, 0x1010, 0));
    ASSERT_EQ(0, traps.add_temp_trap(TrapTag::kDestination, 0x1020, 0));
    ASSERT_EQ(0, traps.add_temp_trap(TrapTag::kStep, 0x5004, 0));
    space.remove_module(loaded);
    EXPECT_EQ(0x60, space.memory.at(0x1010));
    EXPECT_EQ(0x60, space.memory.at(0x1020));
    EXPECT_EQ(1u, traps.machine_traps().count());
    // Both step entries hang on the same tag, so removal has to go by the trap's address: only the
    // entry outside the module is left, still planted.
    EXPECT_EQ(1u, traps.tag(TrapTag::kStep).entries().count());
    EXPECT_EQ(0u, traps.tag(TrapTag::kDestination).entries().count());
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x5004));
}
