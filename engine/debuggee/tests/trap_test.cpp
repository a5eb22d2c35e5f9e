// Machine traps shared by user traps, their installation and removal, and
// special traps on named functions planted by the process's states.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/named_function_trap.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/cul_exception.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// Turns trap and process notices into text lines in one shared list, so a test can compare the
// order across both kinds of handler. The list is held by reference and must outlive the log.
class Log : public DSL_Trap_Event_Handler, public DSL_Process_Event_Handler {
public:
    explicit Log(std::vector<std::string>& lines) : lines_(lines) {}
    void trap_removed(Trap_User& trap) override {
        EncodedString at;
        trap.location()->text(at);
        lines_.push_back("trap_removed " + str(at));
    }
    void trap_hit(Trap_User&, DSL_Thread&) override {
        lines_.push_back("trap_hit");
        // Leaves the trap's handler list while that trap is still telling its handlers, which puts
        // the walk over that list to the test.
        if (removeOnHit != nullptr) removeOnHit->remove_handler(*this);
    }
    void module_removed(const DSL_Loaded_Module& module) override {
        lines_.push_back("module_removed " + str(module.file_name().text()));
    }
    // Null keeps the log registered; otherwise it must be a trap that has this log as a handler.
    Trap_User* removeOnHit = nullptr;

private:
    std::vector<std::string>& lines_;
};

// A condition whose two answers the test sets by hand: holds decides whether a hit counts, done
// lets remove_disowned_traps take the trap away.
class Finished : public CUL_Condition {
public:
    bool is_finished() const override { return done; }
    bool is_true(DSL_Thread&) override { return holds; }
    bool done = false;
    bool holds = true;
};

// Puts three special traps in the toy system's table, in the order exitTrap, guarded, signal,
// which gives them the indices 0, 1 and 2. The fixture keeps bare pointers to them and does not
// delete them itself.
struct TrapTest : ::testing::Test {
    TrapTest() {
        List<Special_Trap*> traps;
        // Default state 2 plants nothing, so a test has to move this trap to state 3 or 5 before
        // traps appear in the code.
        exitTrap = new Named_Function_Trap(CUL_Message(219), es("exit _exit"), es("libc.so*"), 2,
                                           OperatingSystem::stopOrPassStates(), nullptr);
        // The empty pattern text matches every module and the default state 5 plants at once, so
        // loading a module with pthread_exit already adds one trap.
        guarded = new Named_Function_Trap(CUL_Message(215), es("pthread_exit"), es(""), 5,
                                          OperatingSystem::allStates(), &guard);
        signal = new Special_Trap(5, 11, CUL_Message(288), 0, OperatingSystem::allStates(), Special_Trap::kSignalKind);
        traps.append(exitTrap);
        traps.append(guarded);
        traps.append(signal);
        toy::system().set_special_traps(traps);
    }
    // Empties the table while guard still exists, because the trap in guarded points to it.
    // Processes made in a test body or in a derived fixture are gone by then.
    ~TrapTest() override { toy::system().set_special_traps(List<Special_Trap*>()); }

    // With the default base the functions lie at 0x1010 (exit), 0x1020 (_exit) and 0x1030
    // (pthread_exit). The test must fill the memory there itself, or no trap can be planted.
    toy::Fake_Module& libc(const char* file = "/lib/libc.so.6", unsigned long long at = 0x1000) {
        modules.emplace_back(file);
        toy::Fake_Module& module = modules.back();
        module.section(1, ".text", at, 0x100);
        module.symbol("exit", 1, 0x10);
        module.symbol("_exit", 1, 0x20);
        module.symbol("pthread_exit", 1, 0x30);
        return module;
    }

    Finished guard;
    Named_Function_Trap* exitTrap;
    Named_Function_Trap* guarded;
    Special_Trap* signal;
    // A deque, because libc() hands out references and adding at the end of a deque leaves the
    // earlier elements where they are.
    std::deque<toy::Fake_Module> modules;
    std::vector<std::string> lines;
};

// Adds a process without modules and with readable bytes of 0x60 from 0x1000 to 0x1fff. The two
// references are bound to process, so process has to be declared before them.
struct PlainTrapTest : TrapTest {
    PlainTrapTest() { space.memory.fill(0x1000, 0x1000, 0x60); }
    toy::Process process;
    toy::Address_Space& space = process.toy_space();
    Trap_Manager& traps = process.trap_manager();
};

TEST_F(PlainTrapTest, UserTrapsShareOneMachineTrap) {
    // The counters are static and run on from test to test, so only the differences mean anything.
    const int made = toy::Machine_Trap::made;
    const int deleted = toy::Machine_Trap::deleted;
    Log log(lines);
    User_Trap* first = space.set_trap(0x1040, nullptr);
    User_Trap* second = space.set_trap(0x1040, nullptr);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(&first->machine_trap(), &second->machine_trap());
    EXPECT_EQ(made + 1, toy::Machine_Trap::made);
    EXPECT_EQ(2u, first->machine_trap().user_traps().count());
    // With true as the second argument only a usable trap counts; with false one that could not be
    // planted counts too.
    EXPECT_TRUE(traps.has_trap(0x1040, true));
    EXPECT_FALSE(traps.has_trap(0x1041, false));
    EXPECT_EQ(7, first->type());
    EXPECT_EQ("USER", std::string(first->name()));
    EXPECT_EQ(Unsigned_Bits(0x1040), first->location()->address());

    first->add_handler(log);
    space.remove_trap(first);
    EXPECT_EQ(std::vector<std::string>{"trap_removed 0x00001040"}, lines);
    // The second user trap still needs the machine trap, so the trap byte stays. Removing that
    // last user puts 0x60 back and deletes the machine trap.
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1040));
    space.remove_trap(second);
    EXPECT_EQ(0x60, space.memory.at(0x1040));
    EXPECT_EQ(deleted + 1, toy::Machine_Trap::deleted);
    EXPECT_FALSE(traps.has_trap(0x1040, false));
}

// A machine trap is remembered even when it could not be written, but set_trap returns null until
// it has been planted once.
TEST_F(PlainTrapTest, AnUnusableMachineTrapIsNeverHandedOut) {
    EXPECT_EQ(nullptr, space.set_trap(0x9000, nullptr));  // no memory there
    EXPECT_TRUE(traps.has_trap(0x9000, false));
    EXPECT_FALSE(traps.has_trap(0x9000, true));

    User_Trap* planted = space.set_trap(0x1010, nullptr);
    ASSERT_NE(nullptr, planted);
    // Writes the original bytes back but keeps the machine traps in the manager, so that
    // install_all can plant them again.
    traps.uninstall_all(nullptr);
    EXPECT_EQ(0, traps.installed());
    EXPECT_EQ(0x60, space.memory.at(0x1010));
    // The refused request still leaves a machine trap at 0x1020 behind, which is why install_all
    // writes a trap byte there below.
    EXPECT_EQ(nullptr, space.set_trap(0x1020, nullptr));  // new, not installed, not usable
    User_Trap* again = space.set_trap(0x1010, nullptr);   // planted before: still usable
    ASSERT_NE(nullptr, again);
    traps.install_all(0);
    EXPECT_EQ(1, traps.installed());
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1010));
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1020));  // planted now, and usable from here on
    EXPECT_NE(nullptr, space.set_trap(0x1020, nullptr));
}

// The saved bytes are written into the child's memory, while the parent's traps stay planted and
// still count as installed.
TEST_F(PlainTrapTest, UninstallingFromAnotherAddressSpaceKeepsTheMark) {
    toy::Process child(43);
    // The filler 0x01 differs from the parent's 0x60, so the saved byte written at 0x1008 can be
    // told from the child's own.
    child.toy_space().memory.fill(0x1000, 0x100, 0x01);
    ASSERT_NE(nullptr, space.set_trap(0x1008, nullptr));
    traps.uninstall_all(&child.toy_space());
    EXPECT_EQ(1, traps.installed());
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1008));
    EXPECT_EQ(0x60, child.toy_space().memory.at(0x1008));
}

TEST_F(PlainTrapTest, HitsCountWhenTheConditionHoldsAndDisownedTrapsGo) {
    toy::Thread thread(process);
    Log log(lines);
    Finished condition;
    User_Trap* trap = space.set_trap(0x1030, &condition);
    trap->add_handler(log);
    condition.holds = false;
    // A condition that does not hold makes hit return false, and the handlers hear nothing.
    EXPECT_FALSE(trap->hit(thread));
    EXPECT_TRUE(lines.empty());
    condition.holds = true;
    log.removeOnHit = trap;  // a handler leaves during the notice
    Log other(lines);
    trap->add_handler(other);
    EXPECT_TRUE(trap->hit(thread));
    // Both handlers are told, although the first one removed itself during the notice.
    EXPECT_EQ((std::vector<std::string>{"trap_hit", "trap_hit"}), lines);
    lines.clear();
    // The condition is not done yet, so the trap has to survive this call.
    traps.remove_disowned_traps();
    EXPECT_EQ(1u, traps.user_traps().count());
    condition.done = true;
    traps.remove_disowned_traps();
    EXPECT_EQ(0u, traps.user_traps().count());
    // One line only: log left during the hit, so other alone hears of the removal.
    EXPECT_EQ(std::vector<std::string>{"trap_removed 0x00001030"}, lines);
    EXPECT_EQ(0x60, space.memory.at(0x1030));
}

TEST_F(TrapTest, RemovingAModuleRemovesItsTrapsAndTheyStayOutOfNewCode) {
    toy::Process process;
    toy::Address_Space& space = process.toy_space();
    space.memory.fill(0x1000, 0x100, 0x60);
    // Lies outside the module's section, which covers 0x1000 to 0x10ff, so the trap at 0x5004 has
    // to outlive the module.
    space.memory.fill(0x5000, 0x10, 0x60);
    toy::Fake_Module& module = libc();
    Loaded_Module* loaded = toy::load_module(process, module, 0);
    Log log(lines);
    process.add_process_event_handler(log);
    User_Trap* inside = space.set_trap(0x1080, nullptr);
    inside->add_handler(log);
    User_Trap* outside = space.set_trap(0x5004, nullptr);
    ASSERT_NE(nullptr, outside);
    ASSERT_EQ(1, process.set_special_trap_state(*exitTrap, 5));
    // One for exit and one for _exit; pthread_exit belongs to guarded.
    EXPECT_EQ(2u, exitTrap->installed_traps().count());
    EXPECT_EQ(1u, guarded->installed_traps().count());  // in the stop state by default
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1010));
    const int deleted = toy::Machine_Trap::deleted;

    space.remove_module(loaded);
    // Process handlers hear that the module has gone before its traps report their own removal.
    EXPECT_EQ((std::vector<std::string>{"module_removed /lib/libc.so.6", "trap_removed 0x00001080"}), lines);
    EXPECT_EQ(0u, exitTrap->installed_traps().count());
    EXPECT_EQ(0u, guarded->installed_traps().count());
    ASSERT_EQ(1u, process.trap_manager().user_traps().count());
    EXPECT_EQ(outside, process.trap_manager().user_traps()[0]);
    EXPECT_EQ(1u, process.trap_manager().machine_traps().count());
    // The four are at 0x1010, 0x1020, 0x1030 and 0x1080; the machine trap at 0x5004 is the one
    // left.
    EXPECT_EQ(deleted + 4, toy::Machine_Trap::deleted);
    EXPECT_EQ(0x60, space.memory.at(0x1010));
    EXPECT_EQ(0x60, space.memory.at(0x1080));

    // After an exec new code lies there; putting the traps back leaves it alone.
    process.trap_manager().uninstall_all(nullptr);
    space.memory.fill(0x1000, 0x100, 0x70);
    process.trap_manager().install_all(0);
    // A machine trap still listed for the old module would write its trap byte over the 0x70 here.
    for (unsigned long long a : {0x1010ull, 0x1020ull, 0x1080ull}) EXPECT_EQ(0x70, space.memory.at(a));
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x5004));
    // log is declared after process and so is destroyed first; the process must not keep a handler
    // that no longer exists.
    process.remove_process_event_handler(log);
}

TEST_F(TrapTest, TheTableFindsTrapsAndRefusesStrangers) {
    Special_Trap_Table& table = toy::system().special_trap_table();
    EXPECT_EQ(0u, table.index_of(*exitTrap));
    EXPECT_EQ(2u, table.index_of(*signal));
    // Only the named function traps are looked up module by module, so the signal trap's index 2
    // is missing.
    EXPECT_EQ((std::vector<int>{0, 1}), std::vector<int>(table.per_module_indices().begin(),
                                                          table.per_module_indices().end()));
    EXPECT_EQ((std::vector<int>{2, 5, 5}),
              std::vector<int>(table.default_states().begin(), table.default_states().end()));
    // Built like a table entry but not put in the table, so index_of has no index to give and
    // raises status 999.
    Special_Trap stranger(2, 0, CUL_Message(), 0, OperatingSystem::passOnlyStates(), 0);
    try {
        table.index_of(stranger);
        ADD_FAILURE() << "no fault";
    } catch (const CUL_Exception& e) {
        EXPECT_EQ(999, e.status());
    }
    // allows checks the trap's own set of states: stopOrPassStates has 3 but not 1, while
    // allStates has 0 as well.
    EXPECT_TRUE(table.allows(*exitTrap, 3));
    EXPECT_FALSE(table.allows(*exitTrap, 1));
    EXPECT_TRUE(table.allows(*signal, 0));
}

// A pattern without a slash is compared with the file's base name, one with a slash with the whole
// path. A star counts as a wildcard only at the end and after other text, and it must stand for at
// least one character.
TEST_F(TrapTest, ModulePatterns) {
    struct Row {
        const char* patterns;
        const char* module;
        bool matches;
    };
    const Row rows[] = {
        {"libc.so*", "/lib/libc.so.6", true},
        {"libc.so*", "/lib/libc.so", false},  // the text before the star alone
        {"libc.so*", "/lib/libc.so6", true},
        {"libc.so", "/lib/libc.so", true},
        {"libc.so", "/lib/libc.so.6", false},
        {"libc*so", "/lib/libc.so", false},   // a star elsewhere is a plain character
        {"libc*so", "/lib/libc*so", true},
        {"*", "/lib/libc.so", false},
        {"*", "*", true},
        {"", "/lib/libc.so", true},           // no patterns: every module
        {"/lib/libc.so*", "/lib/libc.so.6", true},
        {"/usr/lib/libc.so*", "/lib/libc.so.6", false},
        {"libm.so* libc.so*", "/lib/libc.so.6", true},
        {"libstdc++.so*", "libstdc++.so.6.0.30", true},
        {"libc.a(shr.o)", "/lib/libc.a(shr.o)", true},
        {"libc.a(shr.o)", "/lib/libc.a(other.o)", false},
        {"toolongname*", "short", false},
    };
    for (const Row& row : rows) {
        Named_Function_Trap trap(CUL_Message(1), es("f"), es(row.patterns), 2, OperatingSystem::passOnlyStates(),
                                 nullptr);
        // The failure text names the row, since all rows fail on the same source line.
        EXPECT_EQ(row.matches, trap.matches(FileName(es(row.module)))) << row.patterns << " / " << row.module;
    }
    // Runs of blanks separate names without making empty ones, and an empty module text gives an
    // empty pattern list, the case that matches every module.
    Named_Function_Trap words(CUL_Message(1), es("  exit   _exit "), es(""), 2, OperatingSystem::passOnlyStates(),
                              nullptr);
    ASSERT_EQ(2u, words.function_names().count());
    EXPECT_EQ("exit", str(*words.function_names()[0]));
    EXPECT_EQ("_exit", str(*words.function_names()[1]));
    EXPECT_EQ(0u, words.module_patterns().count());
}

TEST_F(TrapTest, StatesPlantAndRemoveTheNamedFunctionTraps) {
    toy::Process process;
    toy::Address_Space& space = process.toy_space();
    space.memory.fill(0x1000, 0x100, 0x60);
    space.memory.fill(0x8000, 0x100, 0x60);
    toy::load_module(process, libc(), 0);
    toy::load_module(process, libc("/lib/libm.so.6", 0x8000), 0);
    EXPECT_EQ(2, process.special_trap_state(*exitTrap));
    EXPECT_EQ(0u, exitTrap->installed_traps().count());

    // A state outside the allowed set returns 0 and changes neither the state nor the traps.
    EXPECT_EQ(0, process.set_special_trap_state(*exitTrap, 1));  // not allowed
    EXPECT_EQ(2, process.special_trap_state(*exitTrap));
    EXPECT_EQ(0u, exitTrap->installed_traps().count());

    EXPECT_EQ(1, process.set_special_trap_state(*exitTrap, 5));
    ASSERT_EQ(2u, exitTrap->installed_traps().count());  // two names, libc only
    Special_User_Trap* trap = exitTrap->installed_traps()[0];  // the names are walked last to first
    EXPECT_EQ(8, trap->type());
    // Function names are walked from the end, so the first trap is the one on _exit at 0x1020.
    EXPECT_EQ("SYSTEMHI - exit() called trap at location 0x00001020", std::string(trap->name()));
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1010));
    EXPECT_EQ(toy::kTrapByte, space.memory.at(0x1020));
    // The second module has an exit too, at 0x8010, but its file name does not match libc.so*.
    EXPECT_EQ(0x60, space.memory.at(0x8010));

    // States 3 and 5 both keep the traps planted, so the count stays at 2 and does not grow to 4.
    EXPECT_EQ(1, process.set_special_trap_state(*exitTrap, 3));  // within the planted group
    EXPECT_EQ(3, process.special_trap_state(*exitTrap));
    EXPECT_EQ(2u, exitTrap->installed_traps().count());

    EXPECT_EQ(1, process.set_special_trap_state(*exitTrap, 2));
    EXPECT_EQ(0u, exitTrap->installed_traps().count());
    EXPECT_EQ(0x60, space.memory.at(0x1010));
    EXPECT_EQ(0x60, space.memory.at(0x1020));
    // guarded matches both modules and is planted by default, which gives one trap at 0x1030 and
    // one at 0x8030.
    EXPECT_EQ(2u, process.trap_manager().user_traps().count());  // those of the other trap

    // A trap with a condition plants type 2 traps in every module.
    EXPECT_EQ(5, process.special_trap_state(*guarded));
    EXPECT_EQ(1, process.set_special_trap_state(*guarded, 0));
    EXPECT_EQ(0u, guarded->installed_traps().count());
    EXPECT_EQ(1, process.set_special_trap_state(*guarded, 1));
    ASSERT_EQ(2u, guarded->installed_traps().count());
    EXPECT_EQ(2, guarded->installed_traps()[0]->type());
    EXPECT_EQ(&guard, guarded->installed_traps()[0]->extra_condition());
    // A result of 0 means that the name begins with this text.
    EXPECT_EQ(0, std::string(guarded->installed_traps()[0]->name()).find("SYSTEMLO - Thread terminating trap at"));

    // Signal traps plant nothing.
    EXPECT_EQ(1, process.set_special_trap_state(*signal, 0));
    EXPECT_EQ(0, process.special_trap_state(*signal));
}

TEST_F(TrapTest, NewModulesGetTheTrapsInTheStopStateUnlessDeferred) {
    toy::Process process(42, 0);
    process.toy_space().memory.fill(0x1000, 0x100, 0x60);
    // The state is set before a module exists; the load that follows plants the traps from it.
    process.set_special_trap_state(*exitTrap, 5);
    toy::load_module(process, libc(), 0);
    EXPECT_EQ(2u, exitTrap->installed_traps().count());
    EXPECT_EQ(1u, guarded->installed_traps().count());  // default state 5, no module pattern

    // The second argument 1 defers planting: loading a module then writes no traps until
    // installDeferredSpecialTraps is called.
    toy::Process deferred(43, 1);
    deferred.toy_space().memory.fill(0x1000, 0x100, 0x60);
    deferred.set_special_trap_state(*exitTrap, 5);
    EXPECT_TRUE(deferred.special_traps_deferred());
    toy::load_module(deferred, libc(), 0);
    // installed_traps is kept by the special trap, which both processes share, so these two belong
    // to the first process. Installing the deferred ones makes it 2 + 2 = 4.
    EXPECT_EQ(2u, exitTrap->installed_traps().count());
    EXPECT_EQ(0x60, deferred.toy_space().memory.at(0x1010));
    deferred.installDeferredSpecialTraps();
    EXPECT_FALSE(deferred.special_traps_deferred());
    EXPECT_EQ(4u, exitTrap->installed_traps().count());
    EXPECT_EQ(toy::kTrapByte, deferred.toy_space().memory.at(0x1010));

    // Leaving the planted group in one process keeps the other's traps.
    deferred.set_special_trap_state(*exitTrap, 2);
    EXPECT_EQ(2u, exitTrap->installed_traps().count());
    EXPECT_EQ(toy::kTrapByte, process.toy_space().memory.at(0x1010));
    EXPECT_EQ(0x60, deferred.toy_space().memory.at(0x1010));
}

TEST_F(TrapTest, OneShotSpecialTrapsServeOneThreadOnce) {
    toy::Process process;
    process.toy_space().memory.fill(0x1000, 0x100, 0x60);
    toy::Thread thread(process), other(process);
    // The last two arguments make the trap one-shot and bind it to one thread.
    Special_User_Trap* trap = process.trap_manager().add_special_trap(0x1010, *exitTrap, true, &thread);
    ASSERT_NE(nullptr, trap);
    EXPECT_EQ(&thread, trap->bound_thread());
    // A hit by another thread does not count and does not use up the one shot, so the cleanup
    // below leaves the trap in place.
    EXPECT_FALSE(trap->hit(other));
    EXPECT_FALSE(trap->claimed_one_shot());
    process.trap_manager().remove_disowned_traps();
    EXPECT_EQ(1u, process.trap_manager().user_traps().count());
    EXPECT_TRUE(trap->hit(thread));
    EXPECT_TRUE(trap->claimed_one_shot());
    process.trap_manager().remove_disowned_traps();
    EXPECT_EQ(0u, process.trap_manager().user_traps().count());

    // Without a bound thread any thread's hit counts, and without the one-shot flag the cleanup
    // keeps the trap after hits.
    Special_User_Trap* lasting = process.trap_manager().add_special_trap(0x1020, *exitTrap, false, nullptr);
    EXPECT_TRUE(lasting->hit(other));
    EXPECT_TRUE(lasting->hit(thread));
    process.trap_manager().remove_disowned_traps();
    EXPECT_EQ(1u, process.trap_manager().user_traps().count());
}

TEST_F(TrapTest, StoppingAtANamedFunctionStopsTheProcess) {
    toy::Process process;
    toy::Thread thread(process);
    Log log(lines);
    struct Stops : DSL_Process_Event_Handler {
        void process_stopped(const CUL_Message&, Process_Stop_Reason reason) override { reasons.push_back(reason); }
        std::vector<int> reasons;
    } stops;
    process.add_process_event_handler(stops);
    exitTrap->stop(thread);
    EXPECT_EQ(std::vector<int>{0}, stops.reasons);
    EXPECT_EQ(&thread, process.stopping_thread());
    // stops is destroyed before process, so it has to leave the handler list first.
    process.remove_process_event_handler(stops);
}

class WatchLog : public Watchpoint_Handler {
public:
    void watchpoint_removed(Watchpoint&) override { ++removed; }
    int removed = 0;
};

// Goes through the refusals in turn: a platform that cannot watch gives status 4, a width of 16
// gives 11, and a failure while making the watchpoint also returns null. Only then is a watchpoint
// kept.
TEST_F(PlainTrapTest, WatchpointsThePlatformRefusesOrKeeps) {
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0x1000));
    CUL_Status::Code status = 0;
    CUL_Message message;
    EXPECT_EQ(nullptr, space.set_watchpoint(status, message, *at, 4, 1, nullptr));
    EXPECT_EQ(4, status);
    space.watcher.canWatch = true;
    EXPECT_EQ(nullptr, space.set_watchpoint(status, message, *at, 16, 1, nullptr));
    EXPECT_EQ(11, status);
    space.watcher.makeStatus = 11;
    EXPECT_EQ(nullptr, space.set_watchpoint(status, message, *at, 4, 1, nullptr));
    space.watcher.makeStatus = 0;
    Watchpoint* watched = space.set_watchpoint(status, message, *at, 4, 2, nullptr);
    ASSERT_NE(nullptr, watched);
    EXPECT_EQ(0, status);
    EXPECT_EQ(2, watched->watch_kind());
    EXPECT_EQ(1u, space.watchpoints().count());
    WatchLog log;
    watched->add_handler(log);
    // Removal tells the handler once, takes the watchpoint out of the platform once and empties
    // the list.
    space.remove_watchpoint(watched);
    EXPECT_EQ(1, log.removed);
    EXPECT_EQ(1, space.watcher.takenOut);
    EXPECT_EQ(0u, space.watchpoints().count());
    EXPECT_EQ(-1, space.hardware_watchpoints(*at, 4, 1));
    EXPECT_EQ(0u, space.watch_kinds().count());
}

}  // namespace
