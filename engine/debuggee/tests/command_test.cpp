// The command base on the toy platform: the signal reaction through the
// five special-trap states and the flag word, exec and fork stops, a
// thread's exit, load events whose load traps fire or not, and watchpoints.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/debuggee/command.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "testing/test_support.h"

using testing_support::es;

namespace {

// A command that leaves trap stops alone; shows its flag word.
class Probe : public Command {
public:
    explicit Probe(Process& process) : Command(process, "Probe") {}
    void trap(Thread&, int) override {}
    int& flag_word() { return flags_; }
};

// Writes each event as one short string into a single log shared by the thread and process
// handlers, so a test can compare the order across both interfaces as well as the events
// themselves.
class Heard : public DSL_Thread_Event_Handler, public DSL_Process_Event_Handler {
public:
    void thread_removed(Thread_Remove_Reason reason) override { log.push_back("removed " + std::to_string(reason)); }
    void special_trap_hit(const Special_Trap&, int value) override {
        log.push_back("special " + std::to_string(value));
    }
    void thread_stopped(Thread_Stop_Reason reason) override { log.push_back("stopped " + std::to_string(reason)); }
    void register_changed(DSL_Thread&, const HSL_Register&) override {}
    void process_stopped(const CUL_Message& message, Process_Stop_Reason) override {
        log.push_back("process_stopped " + std::to_string(message.id()));
    }
    std::vector<std::string> log;
};

// One process with one thread, "main", and one special trap for signal 11. The Heard member
// listens to both the thread and the process, so a stop shows up as two entries: the thread's
// reason first, then the process message.
struct CommandTest : ::testing::Test {
    CommandTest() {
        List<Special_Trap*> list;
        segv = new Special_Trap(5, 11, CUL_Message(288), 0, OperatingSystem::allStates(), Special_Trap::kSignalKind);
        list.append(segv);
        toy::system().set_special_traps(list);
        process = new toy::Process();
        thread = new toy::Thread(*process, 2, "main");
        process->add_thread(thread);
        thread->add_thread_event_handler(heard);
        process->add_process_event_handler(heard);
        command = new Probe(*process);
    }
    // The command goes first because it was built on the process, then the threads, then the
    // process itself. Counting down keeps the remaining indices valid even if a thread leaves the
    // list as it is deleted. The trap list is emptied last, since toy::system() is shared and
    // would otherwise carry this list into the next test.
    ~CommandTest() override {
        delete command;
        for (unsigned i = process->threads().count(); i-- > 0;) delete process->threads()[i];
        delete process;
        toy::system().set_special_traps(List<Special_Trap*>());
    }

    toy::Fake_Module libx{"/lib/libx.so.2"};  // outlives the process
    Special_Trap* segv;
    toy::Process* process;
    toy::Thread* thread;
    Probe* command;
    // A member, so it is destroyed only after the destructor body has deleted the thread and the
    // process that it is registered with.
    Heard heard;
};

// Sends the same signal once per row and checks the log, the flag word, the counters and the
// freeze state together, so a reaction that does the right thing but forgets to thaw or to clear
// the flag still fails.
TEST_F(CommandTest, TheSignalReactionFollowsTheStateBits) {
    struct Case {
        int state;
        int flagBefore;
        bool told;
        int flagAfter;
        bool passed;  // thawed and the signal recreated
        bool stopped;
    };
    // Read the state as bits: 1 tells the handlers, 2 passes the signal on to the program, 4
    // stops. State 3 is 1 + 2: the handlers are told, the signal is recreated and the flag becomes
    // 1. With the flag already 1 the next arrival is passed without telling and the flag falls
    // back to 0, so a recreated signal is not reported twice. State 5 with the flag set likewise
    // stops untold.
    const Case cases[] = {
        {0, 0, false, 0, false, false}, {1, 0, true, 0, false, false}, {2, 0, false, 0, true, false},
        {3, 0, true, 1, true, false},   {3, 1, false, 0, true, false},  {5, 0, true, 0, false, true},
        {5, 1, false, 0, false, true},
    };
    const Signal_Event event{0, nullptr, 11, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " flag " + std::to_string(c.flagBefore));
        ASSERT_EQ(1, process->set_special_trap_state(*segv, c.state));
        heard.log.clear();
        command->flag_word() = c.flagBefore;
        // A second thread for this round only; its frozen state shows whether the reaction thawed
        // the others.
        toy::Thread frozen(*process, 2, "frozen");
        process->add_thread(&frozen);
        thread->internally_freeze_threads();
        // The counters add up over all rows, so each row compares against the values taken just
        // before its signal.
        const int goes = thread->goes, recreates = thread->recreates, restores = thread->restores;
        const int noted = thread->signalsNoted;

        command->signal(*thread, event);
        EXPECT_EQ(noted + 1, thread->signalsNoted);
        EXPECT_EQ(c.flagAfter, command->flag_word());
        std::vector<std::string> expected;
        if (c.told) expected.push_back("special 0");
        if (c.stopped) expected.insert(expected.end(), {"stopped 3", "process_stopped 0"});
        EXPECT_EQ(expected, heard.log);
        // Every row that does not stop lets the thread go exactly once, whether or not the signal
        // is passed on.
        EXPECT_EQ(c.stopped ? goes : goes + 1, thread->goes);
        EXPECT_EQ(c.passed ? recreates + 1 : recreates, thread->recreates);
        // Only states 0 and 1 restore: there the signal is neither passed to the program nor
        // turned into a stop.
        EXPECT_EQ(!c.passed && !c.stopped ? restores + 1 : restores, thread->restores);
        // Passing or stopping thaws the frozen thread.
        EXPECT_EQ(!(c.passed || c.stopped), frozen.internally_frozen());
        // States 0 and 1 leave the thread frozen, so it is thawed here before the next row freezes
        // again.
        if (frozen.internally_frozen()) thread->thaw_internally_frozen_threads();
    }
}

// The first event carries the trap itself and signal number 0, so the reaction has to take the
// trap from the pointer; the number would not lead to it.
TEST_F(CommandTest, AnEventThatNamesItsTrapAndOneTheTableCannotPlace) {
    ASSERT_EQ(1, process->set_special_trap_state(*segv, 5));
    command->signal(*thread, Signal_Event{Signal_Event::kNamesTrap, segv, 0, 0});
    EXPECT_EQ((std::vector<std::string>{"special 0", "stopped 3", "process_stopped 0"}), heard.log);
    heard.log.clear();
    // No special trap for signal 12: it reaches the program untold.
    command->signal(*thread, Signal_Event{0, nullptr, 12, 0});
    EXPECT_TRUE(heard.log.empty());
    EXPECT_EQ(1, thread->recreates);
    // One go in total: the first event stopped the thread and only signal 12 let it run.
    EXPECT_EQ(1, thread->goes);
}

// Both stops use process message 0, so only the thread's reason, 1 for exec and 2 for fork, tells
// them apart.
TEST_F(CommandTest, ExecAndForkStopTheThreadWithTheirReasons) {
    command->exec_occurred(*thread);
    command->fork_occurred(*thread);
    EXPECT_EQ((std::vector<std::string>{"stopped 1", "process_stopped 0", "stopped 2", "process_stopped 0"}),
              heard.log);
    EXPECT_FALSE(command->is_heap_check());
    EXPECT_EQ(nullptr, command->command_thread_of());
}

// The first worker leaves while "main" is enabled: the worker's handler hears the removal and
// "main" hears nothing. The second leaves when "main", the one thread left, is disabled, so the
// process stops with message 147. The test does not touch a worker after its thread_exited call,
// which takes it out of the process's list.
TEST_F(CommandTest, AThreadExitLetsTheOthersRunOrStopsTheFirstWhenAllAreDisabled) {
    auto* worker = new toy::Thread(*process, 2, "worker");
    process->add_thread(worker);
    Heard workerHeard;
    worker->add_thread_event_handler(workerHeard);
    command->thread_exited(*worker);
    EXPECT_EQ(std::vector<std::string>{"removed 1"}, workerHeard.log);
    EXPECT_TRUE(heard.log.empty());
    EXPECT_EQ(1u, process->threads().count());

    worker = new toy::Thread(*process, 2, "worker");
    process->add_thread(worker);
    thread->disable();
    command->thread_exited(*worker);
    EXPECT_EQ(1u, process->threads().count());
    EXPECT_EQ((std::vector<std::string>{"stopped 0", "process_stopped 147"}), heard.log);
}

// The module stays in deferredLoads while only the traps change. A trap on liby.so does not match,
// so the thread goes on; adding one on libx.so, which matches /lib/libx.so.2, turns the next event
// into a stop.
TEST_F(CommandTest, ALoadEventStopsWithReason4OnlyWhenALoadTrapFires) {
    libx.section(1, ".text", 0x1000, 0x100);
    process->toy_space().memory.fill(0x1000, 0x100, 0);
    Loaded_Module* loaded = toy::load_module(*process, libx, 0);
    process->deferredLoads.push_back(loaded);
    process->add_load_trap(FileName(es("liby.so")), nullptr);
    heard.log.clear();
    command->load_event(*thread, nullptr);
    EXPECT_TRUE(heard.log.empty());
    EXPECT_EQ(1, thread->goes);
    process->add_load_trap(FileName(es("libx.so")), nullptr);
    command->load_event(*thread, nullptr);
    EXPECT_EQ((std::vector<std::string>{"stopped 4", "process_stopped 0"}), heard.log);
    // Still 1 from the first event: the event that stopped did not resume the thread.
    EXPECT_EQ(1, thread->goes);
}

// The continue is counted in watchpointContinues, and neither handler hears of it.
TEST_F(CommandTest, AStopThatIsNoWatchpointHitContinues) {
    command->watchpoint(*thread, 0);
    EXPECT_EQ(1, thread->watchpointContinues);
    EXPECT_TRUE(heard.log.empty());
}

}  // namespace
