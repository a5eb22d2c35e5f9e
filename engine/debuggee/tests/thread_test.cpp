// The thread base on the toy platform: the location read once per stop,
// handlers told from the last to the first, hiding as a system thread,
// jumps, frames, registers, freezing and thawing, and the threads' removal
// with their process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/debuggee/tests/toy_platform.h"
#include "engine/debuggee/trap_manager.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "ppc/hsl_register.h"
#include "testing/test_support.h"

namespace {

using testing_support::es;
using testing_support::str;

// A minimal register that carries only an id and a width in bits, which is what the thread code
// under test asks about. group() throws, so code that starts asking for a register's group makes
// the test fail instead of working on a made-up group.
class Register : public HSL_Register {
public:
    Register(unsigned id, unsigned bits) : id_(id), bits_(bits) {}
    const HSL_Register* containing_register() const override { return nullptr; }
    const HSL_Register_Group& group() const override { throw 0; }
    unsigned id() const override { return id_; }
    bool is_common() const override { return true; }
    bool is_instruction_pointer() const override { return false; }
    bool is_readable() const override { return true; }
    bool is_virtual() const override { return false; }
    bool is_writable() const override { return true; }
    const EncodedString& name() const override { return name_; }
    const EncodedString& physical_name(const HSL_Machine_Expression_Context&) const override { return name_; }
    unsigned size() const override { return bits_; }
    const List<HSL_Register*>& sub_registers() const override { return none_; }
    Type type() const override { return kFixedPoint; }

private:
    unsigned id_;
    unsigned bits_;
    EncodedString name_;
    List<HSL_Register*> none_;
};

using Log = std::vector<std::string>;

// One object serves as both thread handler and register handler. Each event is written with the
// listener's tag into a log that several listeners can share, so one comparison checks both who
// was told and in what order. The log is held by reference and must outlive the listener.
class Listener : public DSL_Thread_Event_Handler, public DSL_Register_Change_Handler {
public:
    Listener(Log& log, const char* tag) : log_(log), tag_(tag) {}
    // The entry is written before the hook runs, so a hook that removes handlers or inspects the
    // process acts in the middle of the notification, after this listener's own line is in the
    // log.
    void thread_removed(Thread_Remove_Reason reason) override {
        note("thread_removed " + std::to_string(reason));
        if (onRemoved) onRemoved();
    }
    void special_trap_hit(const Special_Trap&, int value) override { note("special " + std::to_string(value)); }
    void thread_stopped(Thread_Stop_Reason reason) override { note("thread_stopped " + std::to_string(reason)); }
    void register_changed(DSL_Thread&, const HSL_Register& reg) override {
        note("register " + std::to_string(reg.id()));
    }
    // Empty unless a test sets it; calling an empty std::function would throw, hence the check
    // before the call.
    std::function<void()> onRemoved;

private:
    void note(const std::string& text) { log_.push_back(tag_ + ": " + text); }
    Log& log_;
    std::string tag_;
};

// Writes process-level events into the same kind of log without a tag, so their place relative to
// the thread events can be compared too.
class ProcessListener : public DSL_Process_Event_Handler {
public:
    explicit ProcessListener(Log& log) : log_(log) {}
    void thread_created(DSL_Thread& thread) override {
        log_.push_back("created " + str(thread.name()));
    }
    void module_removed(const DSL_Loaded_Module&) override { log_.push_back("module_removed"); }
    void process_stopped(const CUL_Message&, Process_Stop_Reason reason) override {
        log_.push_back("process_stopped " + std::to_string(reason));
    }
    void process_removed(Process_Remove_Reason reason) override {
        log_.push_back("process_removed " + std::to_string(reason));
    }

private:
    Log& log_;
};

// Sets a setting for one test and puts its default back.
class SettingGuard {
public:
    // Only the pointers are kept, so name and restore must outlive the guard, as string literals
    // do. The value put back is the one the caller passes, not one read beforehand. A rejected
    // setting marks the test as failed but lets it go on.
    SettingGuard(const wchar_t* name, const char* value, const char* restore) : name_(name), restore_(restore) {
        EXPECT_TRUE(DebuggerSettings::instance()->setNamedSetting(name, es(value)));
    }
    ~SettingGuard() { DebuggerSettings::instance()->setNamedSetting(name_, es(restore_)); }

private:
    const wchar_t* name_;
    const char* restore_;
};

class ThreadTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so process and log start fresh. Threads
    // declared in a test body are destroyed before this process, which they refer to.
    toy::Process process;
    Log log;
};

// Three questions about the position cost one platform read, because the first answer is kept.
// set_location must drop that answer as well as move the pc: the next question reads again, which
// brings the counter to 2, and returns 0x2040 rather than the stale 0x1000.
TEST_F(ThreadTest, TheLocationIsReadOncePerStop) {
    toy::Thread thread(process);
    thread.pc = 0x1000;
    EXPECT_EQ(Unsigned_Bits(0x1000), thread.location().address());
    EXPECT_EQ(Unsigned_Bits(0x1000), thread.location().address());
    EXPECT_EQ(Unsigned_Bits(0x1000), thread.current_address());
    EXPECT_EQ(1, thread.locationReads);
    EXPECT_EQ(&process.address_space(), &thread.location().address_space());
    thread.set_location(0x2040);
    EXPECT_EQ(0x2040u, thread.pc);
    EXPECT_EQ(Unsigned_Bits(0x2040), thread.location().address());
    EXPECT_EQ(2, thread.locationReads);
}

TEST_F(ThreadTest, HandlersHearStopsFromTheLastToTheFirstAndMayRemoveThemselves) {
    toy::Thread thread(process, 2, "main");
    Listener a(log, "a"), b(log, "b"), c(log, "c");
    thread.add_thread_event_handler(a);
    thread.add_thread_event_handler(b);
    thread.add_thread_event_handler(c);
    ProcessListener all(log);
    process.add_process_event_handler(all);
    // Anything logged while the handlers were registered is dropped, so the expected list holds
    // the stop alone.
    log.clear();
    thread.thread_stopped(DSL_Thread_Event_Handler::kSignal, CUL_Message());
    EXPECT_EQ((Log{"c: thread_stopped 3", "b: thread_stopped 3", "a: thread_stopped 3", "process_stopped 0"}), log);
    EXPECT_EQ(&thread, process.stopping_thread());

    // c takes a out while it is told: b is still told, nobody twice.
    log.clear();
    // The walk goes c, b, a, so a is still waiting when c removes it and must not be told
    // afterwards. b then removes itself while being told. Both change the list under the running
    // walk, and the log must end up with exactly c and b.
    c.onRemoved = [&] { thread.remove_thread_event_handler(a); };
    b.onRemoved = [&] { thread.remove_thread_event_handler(b); };
    thread.hide_as_system_thread();
    EXPECT_EQ((Log{"c: thread_removed 0", "b: thread_removed 0"}), log);
}

// Runs the same steps with the setting on and off. When on, hiding moves the state from 2 to 5,
// clears the trap manager's command thread and tells the handlers the thread is gone. When off,
// the call changes nothing and register changes are still reported.
TEST_F(ThreadTest, HidingAsASystemThreadFollowsTheSetting) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "HIDE_SYSTEM_THREADS on" : "off");
        SettingGuard hide(L"HIDE_SYSTEM_THREADS", on ? "Y" : "N", "Y");
        Log events;
        toy::Thread thread(process, 2, "worker");
        Listener listener(events, "t");
        thread.add_thread_event_handler(listener);
        thread.add_register_change_handler(listener);
        ProcessListener all(events);
        process.add_process_event_handler(all);
        // Made the command thread beforehand so that the checks below can tell whether hiding
        // cleared it or left it alone.
        process.trap_manager().set_command_thread(&thread);
        events.clear();
        const Register r3(3, 32);

        thread.hide_as_system_thread();
        thread.hide_as_system_thread();  // once only
        // A hidden thread keeps quiet about register changes: its handlers were already told it
        // was removed, so only the run with the setting off logs "register 3".
        thread.notify_register_change(r3);
        if (on) {
            EXPECT_EQ(5, thread.state());
            EXPECT_TRUE(thread.hidden());
            EXPECT_EQ(nullptr, process.trap_manager().command_thread());
            EXPECT_EQ((Log{"t: thread_removed 0"}), events);
        } else {
            EXPECT_EQ(2, thread.state());
            EXPECT_FALSE(thread.hidden());
            EXPECT_EQ(&thread, process.trap_manager().command_thread());
            EXPECT_EQ((Log{"t: register 3"}), events);
        }
        // The first stop shows a hidden thread again before anybody hears of it.
        events.clear();
        // For a hidden thread the process handlers get thread_created first, then the thread's
        // handlers get the stop, then the process handlers get theirs. Without the first step a
        // stop would arrive for a thread already reported as removed.
        thread.thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message());
        EXPECT_EQ(2, thread.state());
        EXPECT_FALSE(thread.hidden());
        if (on) {
            EXPECT_EQ((Log{"created worker", "t: thread_stopped 0", "process_stopped 0"}), events);
        } else {
            EXPECT_EQ((Log{"t: thread_stopped 0", "process_stopped 0"}), events);
        }
        // The process outlives this loop pass while the handler and the thread do not. Both must
        // be taken out here, or the process would keep pointers to destroyed objects into the next
        // pass.
        process.remove_process_event_handler(all);
        process.trap_manager().set_command_thread(nullptr);
    }
}

// Hiding already gave the handlers their thread_removed, so the real end must not send a second
// one. The log is cleared after hiding to separate the two. The thread still has to leave the
// process's list, and the test does not touch it after its removal.
TEST_F(ThreadTest, AHiddenThreadIsRemovedWithoutTellingItsHandlers) {
    SettingGuard hide(L"HIDE_SYSTEM_THREADS", "Y", "Y");
    auto* thread = new toy::Thread(process);
    process.add_thread(thread);
    Listener listener(log, "t");
    thread->add_thread_event_handler(listener);
    thread->hide_as_system_thread();
    log.clear();
    thread->thread_removed(DSL_Thread_Event_Handler::kEnded);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0u, process.threads().count());
}

// A refused jump returns 1, leaves the pc where it was and tells nobody. An accepted one returns
// 0, moves the pc, renews the kept location and reports a plain stop, so that listeners look at
// the new position.
TEST_F(ThreadTest, JumpToIsRefusedAcrossAddressSpacesAndWhileExiting) {
    toy::Process other(43);
    toy::Thread thread(process);
    Listener listener(log, "t");
    thread.add_thread_event_handler(listener);
    thread.pc = 0x1000;

    // The same address 0x3000 is accepted below; only the address space differs here, so the
    // refusal must come from comparing spaces and not from the number.
    EXPECT_EQ(1, thread.jump_to(Absolute_Location(other.address_space(), Unsigned_Bits(0x3000))));
    EXPECT_EQ(0x1000u, thread.pc);
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(0, thread.jump_to(Absolute_Location(process.address_space(), Unsigned_Bits(0x3000))));
    EXPECT_EQ(0x3000u, thread.pc);
    EXPECT_EQ(Unsigned_Bits(0x3000), thread.location().address());
    EXPECT_EQ((Log{"t: thread_stopped 0"}), log);

    thread.set_exiting();
    EXPECT_EQ(1, thread.jump_to(Absolute_Location(process.address_space(), Unsigned_Bits(0x4000))));
    EXPECT_EQ(0x3000u, thread.pc);
}

// find_frame answers 1 when some frame's stack area holds the address and 0 when none does. With
// no frames to give, the count is 0 and every search misses.
TEST_F(ThreadTest, FramesAreCountedAndSearchedByTheirStackArea) {
    toy::Thread thread(process);
    thread.frameAnswer = -1;
    EXPECT_EQ(0u, thread.frame_count());
    EXPECT_EQ(0, thread.find_frame(Absolute_Location(process.address_space(), Unsigned_Bits(0x7000))));
    // The last two numbers of a frame are the start and size of its stack area. The first covers
    // 0x7000 to 0x701F and the second 0x7020 to 0x705F, as 0x7020 + 0x40 = 0x7060 is already
    // outside. The cases below probe both sides of each boundary.
    thread.frames = {{0x1000, 0, 0x7000, 0x20}, {0x2000, 0x1010, 0x7020, 0x40}};
    EXPECT_EQ(2u, thread.frame_count());
    struct Case {
        unsigned long long address;
        int found;
    };
    for (const Case& c : {Case{0x6FFF, 0}, Case{0x7000, 1}, Case{0x701F, 1}, Case{0x7020, 1}, Case{0x705F, 1},
                          Case{0x7060, 0}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.found, thread.find_frame(Absolute_Location(process.address_space(), Unsigned_Bits(c.address))));
    }
}

// Reads go through the expression context and writes through the thread. A write tells the
// register handlers only when it succeeds; a failing one hands its status back to the caller.
TEST_F(ThreadTest, RegistersAreReadAndWrittenThroughTheRegisterManager) {
    toy::Thread thread(process);
    Listener listener(log, "t");
    thread.add_register_change_handler(listener);
    const Register r1(1, 32), r2(2, 64);
    thread.registers.values[1] = Bit_Pattern(32, "0x12345678");

    // The machine-expression context: a value, zero bytes when not available,
    // a fault for any other failure.
    HSL_Machine_Expression_Context& context = thread.expression_context();
    EXPECT_EQ(0x12345678ull, static_cast<unsigned long long>(context.read_register(r1)));
    // r2 was given no value, which counts as not available and yields zero bits instead of an
    // exception. The read of the same register below throws because the manager now reports status
    // 7.
    const Bit_Pattern missing = context.read_register(r2);
    EXPECT_EQ(0ull, static_cast<unsigned long long>(missing));
    EXPECT_TRUE(missing.is_zero());
    thread.registers.readResult = 7;
    try {
        context.read_register(r2);
        ADD_FAILURE() << "no fault";
    } catch (const CUL_Exception& fault) {
        EXPECT_EQ(7, fault.status());
    }

    EXPECT_EQ(0, thread.write_register(Bit_Pattern(64, "0x1"), r2));
    EXPECT_EQ((Log{"t: register 2"}), log);
    thread.registers.writeResult = 15;
    EXPECT_EQ(15, thread.write_register(Bit_Pattern(32, "0x2"), r1));
    // The log still holds only the entry for r2, so the write that failed with 15 announced no
    // change.
    EXPECT_EQ(1u, log.size());

    // Memory through the address space, planted traps hidden.
    process.toy_space().memory.put(0x100, {0xAA, 0xBB, 0xCC});
    Byte_String bytes;
    EXPECT_EQ(3u, context.read_memory(bytes, Unsigned_Bits(0x100), 3));
}

// Five threads cover the cases: the one that steps, a plain one, and one each already disabled,
// exiting and hidden. Only the plain one may be frozen. Thawing must then tell a thread the engine
// froze from one that was disabled before, which is why the frozen mark is kept apart from the
// enabled state.
TEST_F(ThreadTest, FreezingSparesDisabledExitingAndHiddenThreadsAndThawingTakesOnlyTheFrozen) {
    toy::Thread stepper(process, 2, "stepper");
    EXPECT_FALSE(stepper.all_others_disabled());  // one thread: never
    toy::Thread runner(process), disabled(process), exiting(process), hidden(process);
    for (toy::Thread* t : {&stepper, &runner, &disabled, &exiting, &hidden}) process.add_thread(t);
    disabled.disable();
    exiting.set_exiting();
    {
        SettingGuard hide(L"HIDE_SYSTEM_THREADS", "Y", "Y");
        hidden.hide_as_system_thread();
    }
    stepper.internally_freeze_threads();
    EXPECT_TRUE(runner.internally_frozen());
    EXPECT_EQ(0, runner.enabled());
    for (toy::Thread* t : {&stepper, &disabled, &exiting, &hidden}) EXPECT_FALSE(t->internally_frozen());
    // The count stays at 1 from the explicit disable above, so freezing did not disable this
    // thread a second time.
    EXPECT_EQ(1, disabled.disables);
    EXPECT_FALSE(stepper.all_others_disabled());  // exiting and hidden still run
    exiting.disable();
    hidden.disable();
    // Becomes true only once the exiting and the hidden thread are disabled too; runner already
    // counts as disabled because it is frozen.
    EXPECT_TRUE(stepper.all_others_disabled());

    // The all-stop thaws what the engine froze, nothing else.
    process.all_threads_stopped(&stepper, CUL_Message());
    EXPECT_FALSE(runner.internally_frozen());
    EXPECT_EQ(1, runner.enabled());
    EXPECT_EQ(1, runner.enables);
    EXPECT_EQ(0, disabled.enabled());
    EXPECT_EQ(0, disabled.enables);
}

// The threads go from the last added to the first, and process_removed comes after them all. The
// process's reason is translated for the threads: a detach gives them 0, while an end and a
// termination both give 1.
TEST_F(ThreadTest, ThreadsAreRemovedWithTheirProcessBeforeItsModules) {
    struct Case {
        DSL_Process_Event_Handler::Process_Remove_Reason process;
        const char* thread;
    };
    for (const Case& c : {Case{DSL_Process_Event_Handler::kDetached, "0"}, Case{DSL_Process_Event_Handler::kEnded, "1"},
                          Case{DSL_Process_Event_Handler::kTerminated, "1"}}) {
        SCOPED_TRACE(c.process);
        Log events;
        auto* gone = new toy::Process(50);
        auto* first = new toy::Thread(*gone, 2, "first");
        auto* second = new toy::Thread(*gone, 2, "second");
        gone->add_thread(first);
        gone->add_thread(second);
        Listener one(events, "first"), two(events, "second");
        first->add_thread_event_handler(one);
        second->add_thread_event_handler(two);
        ProcessListener all(events);
        gone->add_process_event_handler(all);
        gone->trap_manager().set_command_thread(second);
        // The hooks look at the process in mid-removal. While second is being told, both threads
        // are still listed; when first is told, second has left the list and is no longer the
        // command thread. So a thread leaves the list after its own handlers have heard, not
        // before.
        two.onRemoved = [&] { EXPECT_EQ(2u, gone->threads().count()); };
        one.onRemoved = [&] {
            EXPECT_EQ(1u, gone->threads().count());
            EXPECT_EQ(nullptr, gone->trap_manager().command_thread());
        };
        events.clear();
        gone->process_removed(c.process);
        const std::string reason = std::string(" ") + c.thread;
        EXPECT_EQ((Log{"second: thread_removed" + reason, "first: thread_removed" + reason,
                       "process_removed " + std::to_string(c.process)}),
                  events);
    }
}

}  // namespace
