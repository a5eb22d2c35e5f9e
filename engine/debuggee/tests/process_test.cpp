// The process base on the toy platform: notices and their order, removal,
// attach by text, deferred debug events, the address size, heap checks,
// load traps and stack frames.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/condition.h"
#include "foundation/cul_exception.h"
#include "foundation/event.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

using testing_support::es;
using testing_support::str;
using testing_support::TraceMark;

namespace {

// Made on the first call and then shared. The tests look at parts of it through a TraceMark, which
// gives what was written after the mark was set.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("debuggee-process", "DSL,ERROR");
    return file;
}

// Writes every notice it hears into a shared log.
class Recorder : public DSL_Process_Event_Handler, public DSL_Trap_Event_Handler, public DSL_Heap_Check_Event_Handler {
public:
    // The log is held by reference, so several recorders can write into one vector and the test
    // sees the order between them. The name in front tells them apart, as in "a:
    // process_completed".
    Recorder(std::vector<std::string>& log, const std::string& name) : log_(log), name_(name) {}

    void module_added(DSL_Loaded_Module& module) override { note("module_added " + str(module.file_name().text())); }
    void module_removed(const DSL_Loaded_Module& module) override {
        note("module_removed " + str(module.file_name().text()));
    }
    void process_completed() override {
        // The notice is logged before the callback runs, so whatever the callback sets off comes
        // after it in the log.
        note("process_completed");
        if (onCompleted) onCompleted();
    }
    void process_removed(Process_Remove_Reason reason) override {
        note("process_removed " + std::to_string(reason));
        if (onRemoved) onRemoved();
    }
    void process_stopped(const CUL_Message&, Process_Stop_Reason reason) override {
        note("process_stopped " + std::to_string(reason));
    }
    void thread_created(DSL_Thread& thread) override {
        // frameAnswer serves as the thread's label here: tests give each thread a different value
        // to recognise it in the log.
        note("thread_created " + std::to_string(static_cast<toy::Thread&>(thread).frameAnswer));
    }
    void trap_removed(Trap_User& trap) override {
        // The trap is still whole during this notice, so its location can be read. The text has
        // eight digits, for example 0x00008020.
        EncodedString at;
        trap.location()->text(at);
        note("trap_removed " + str(at));
    }
    void heap_check_failed(DSL_Process&, const CUL_Message& message) override {
        note("heap_check_failed " + std::to_string(message.id()));
    }
    void heap_error(DSL_Process&, const DSL_Absolute_Location*, const Unsigned_Bits&, const EncodedString&) override {}
    void heap_check_done(DSL_Process&) override {}

    std::function<void()> onCompleted;
    std::function<void()> onRemoved;

private:
    void note(const std::string& what) { log_.push_back(name_ + ": " + what); }

    std::vector<std::string>& log_;
    std::string name_;
};

struct ProcessTest : ::testing::Test {
    ProcessTest() { trace(); }
    // The modules belong to the fixture and so outlive the processes that the tests make as
    // locals. The deque keeps references returned by fake() valid while more modules are added.
    std::deque<toy::Fake_Module> modules;
    toy::Fake_Module& fake(const std::string& file, bool wide = false) {
        modules.emplace_back(file, wide);
        return modules.back();
    }
    std::vector<std::string> log;
};

TEST_F(ProcessTest, ANewHandlerHearsEveryThreadThenEveryModule) {
    toy::Process process;
    toy::Thread first(process), second(process);
    first.frameAnswer = 1;
    second.frameAnswer = 2;
    process.add_thread(&first);
    process.add_thread(&second);
    for (const char* name : {"a", "b", "c"}) {
        toy::Fake_Module& module = fake(name);
        toy::load_module(process, module, 0);
    }
    // Registered after the threads and modules are there, so what it hears is the replay for a
    // late handler: the threads in the order they were added, then the modules in theirs.
    Recorder recorder(log, "r");
    process.add_process_event_handler(recorder);
    EXPECT_EQ((std::vector<std::string>{"r: thread_created 1", "r: thread_created 2", "r: module_added a",
                                        "r: module_added b", "r: module_added c"}),
              log);
    // The handler is taken off before it goes out of scope, as the process lives longer than it
    // does.
    process.remove_process_event_handler(recorder);
}

TEST_F(ProcessTest, AHiddenThreadIsNotAnnounced) {
    toy::Process process;
    Recorder recorder(log, "r");
    process.add_process_event_handler(recorder);
    toy::Thread hidden(process, 5);
    process.add_thread(&hidden);
    EXPECT_TRUE(log.empty());
    // The hidden thread is still in the list and is removed like another thread; it is just not
    // announced to the handlers.
    EXPECT_EQ(1u, process.threads().count());
    process.remove_thread(&hidden);
    EXPECT_EQ(0u, process.threads().count());
    process.remove_process_event_handler(recorder);
}

TEST_F(ProcessTest, HandlersRemovedDuringANoticeAreNeitherSkippedNorToldTwice) {
    toy::Process process;
    Recorder a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d");
    for (Recorder* r : {&a, &b, &c, &d}) process.add_process_event_handler(*r);
    // A walk by plain index would go wrong here: when b leaves the list at index 1, c moves into
    // its place, and index 2 is already d. When c then takes out a, the list shifts once more. The
    // notice must still reach c and d once each.
    b.onCompleted = [&] { process.remove_process_event_handler(b); };   // itself
    c.onCompleted = [&] { process.remove_process_event_handler(a); };   // an earlier one
    process.process_completed();
    EXPECT_EQ((std::vector<std::string>{"a: process_completed", "b: process_completed", "c: process_completed",
                                        "d: process_completed"}),
              log);
    log.clear();
    // The second notice shows that both removals took effect: just c and d are left. A null
    // stopping thread is allowed.
    process.all_threads_stopped(nullptr, CUL_Message());
    EXPECT_EQ((std::vector<std::string>{"c: process_stopped 0", "d: process_stopped 0"}), log);
    process.remove_process_event_handler(c);
    process.remove_process_event_handler(d);
}

TEST_F(ProcessTest, RemovalAskedDuringCompletionWaitsForEveryHandler) {
    bool deleted = false;
    // On the heap, because the removal deletes the process. deletedFlag lets the test see this
    // without touching the object afterwards.
    toy::Process* process = new toy::Process();
    process->deletedFlag = &deleted;
    Recorder a(log, "a"), b(log, "b");
    process->add_process_event_handler(a);
    process->add_process_event_handler(b);
    // The request comes while handlers are still being told of the completion. Deleting the
    // process at that point would leave b untold and the walk over the handlers without its list,
    // so the request is remembered and carried out once the walk is done.
    a.onCompleted = [&] { process->process_removed(DSL_Process_Event_Handler::kTerminated); };
    TraceMark mark(trace());
    process->process_completed();
    EXPECT_TRUE(deleted);
    EXPECT_EQ((std::vector<std::string>{"a: process_completed", "b: process_completed", "a: process_removed 1",
                                        "b: process_removed 1"}),
              log);
    const std::string traced = mark.since();
    // The states trace the path: completion begins in state 0, the request made by the handler
    // arrives in state 1 and is put off, and the removal proper begins in state 2. The loop looks
    // for each line on its own and does not check their order.
    for (const char* line : {"Entered; state = 0", "Calling process completed handlers", "Entered; state = 1",
                             "Exit.  Process not removed", "Entered; state = 2", "Removing modules",
                             "Removing machine traps", "Removing load traps", "Removing watchpoints",
                             "Calling remove handlers", "Process deleted", "Exit - process removed"})
        EXPECT_NE(std::string::npos, traced.find(line)) << line;
}

TEST_F(ProcessTest, CompletingTwiceRemovesWithReasonOne) {
    bool deleted = false;
    toy::Process* process = new toy::Process();
    process->deletedFlag = &deleted;
    Recorder a(log, "a");
    process->add_process_event_handler(a);
    process->process_completed();
    // One completion leaves the process alive in the completed state, so that its handlers can
    // still look at it.
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Process::kCompleted, process->state());
    // A second completion acts as the removal. The handlers do not hear process_completed again,
    // but process_removed with reason 1, the same as for kTerminated.
    process->process_completed();
    EXPECT_TRUE(deleted);
    EXPECT_EQ((std::vector<std::string>{"a: process_completed", "a: process_removed 1"}), log);
}

TEST_F(ProcessTest, RemovalTellsModulesTrapsAndThenTheRemoval) {
    bool deleted = false;
    toy::Process* process = new toy::Process();
    process->deletedFlag = &deleted;
    toy::Address_Space& space = process->toy_space();
    // The areas must be mapped before traps are set in them. They are filled with zero, the value
    // expected back once the traps are out.
    space.memory.fill(0x1000, 0x100, 0);
    space.memory.fill(0x8000, 0x100, 0);
    toy::Fake_Module& first = fake("first");
    first.section(1, ".text", 0x1000, 0x100);
    toy::Fake_Module& second = fake("second");
    second.section(1, ".text", 0x8000, 0x100);
    toy::load_module(*process, first, 0);
    toy::load_module(*process, second, 0);
    Recorder recorder(log, "r");
    process->add_process_event_handler(recorder);
    // Registering replays module_added for both modules; these notices are dropped so that the log
    // holds the removal alone.
    log.clear();
    space.set_trap(0x1010, nullptr)->add_handler(recorder);
    space.set_trap(0x8020, nullptr)->add_handler(recorder);
    space.memory.fill(0x9000, 4, 0);
    // This trap has no handler and belongs to no module, so its removal leaves no line in the log.
    // It shows that the traps which no module takes along are removed as well.
    ASSERT_NE(nullptr, space.set_trap(0x9000, nullptr));  // outside every module
    process->add_load_trap(FileName(es("lib.so")), nullptr);
    // Every machine trap is out of memory by the last notice.
    std::vector<unsigned char> planted;
    // The process is gone when process_removed() returns, so memory has to be looked at inside the
    // last notice and the bytes copied out.
    recorder.onRemoved = [&] {
        planted = {space.memory.at(0x1010), space.memory.at(0x8020), space.memory.at(0x9000)};
        EXPECT_EQ(0u, process->load_trap_table().traps().count());
    };
    process->process_removed(DSL_Process_Event_Handler::kDetached);
    EXPECT_TRUE(deleted);
    // The modules go in the reverse order of loading. After each one come the traps that lay in
    // it, so a handler hears of the module before it hears of its traps.
    EXPECT_EQ((std::vector<std::string>{"r: module_removed second", "r: trap_removed 0x00008020",
                                        "r: module_removed first", "r: trap_removed 0x00001010",
                                        "r: process_removed 0"}),
              log);
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0}), planted);
}

// Keeps the message numbers of failed loads, in the order they come.
class Loads : public DSL_Load_Event_Handler {
public:
    void process_loaded(DSL_Process&) override {}
    void load_failed(const CUL_Message& message) override { failures.push_back(message.id()); }
    std::vector<int> failures;
};

TEST_F(ProcessTest, AttachByTextTakesOnlyADecimalNumber) {
    Loads loads;
    toy::Operating_System& os = toy::system();
    // The operating system object is shared with other tests, so earlier attaches are cleared
    // first.
    os.attachedPids.clear();
    // The leading 12 must not be taken as the number: the trailing letter makes the whole text
    // invalid. The failure goes to the load handler as message 192, and the platform's attach is
    // not reached.
    os.attach(loads, es("12a"), es(""), es(""), 1, nullptr);
    EXPECT_EQ(std::vector<int>{192}, loads.failures);
    EXPECT_TRUE(os.attachedPids.empty());
    os.attach(loads, es("12"), es(""), es(""), 1, nullptr);
    EXPECT_EQ(std::vector<int>{12}, os.attachedPids);
    EXPECT_EQ(std::vector<int>{1}, os.attachedFlags);
    // Still the one failure from before, so the good attach reported none.
    EXPECT_EQ(1u, loads.failures.size());
}

TEST_F(ProcessTest, EnvironmentIsMadeOnce) {
    toy::Operating_System& os = toy::system();
    // The shared system may already have made its environment in another test, so the count is
    // compared with its earlier value and may grow by one or not at all.
    const int before = os.environmentsMade;
    CUL_Environment* environment = os.environment();
    EXPECT_EQ(environment, os.environment());
    EXPECT_LE(os.environmentsMade - before, 1);
    EXPECT_EQ("Unknown", str(os.name()));
    EXPECT_EQ(nullptr, os.make_signal_trap(11, 0));
}

// Appends its number to a log when the dispatcher runs it.
class Numbered : public CUL_Event {
public:
    Numbered(int n, std::vector<int>& ran, std::mutex& lock, std::condition_variable& done)
        : n_(n), ran_(ran), lock_(lock), done_(done) {}
    void handle_it() override {
        // The event runs on the dispatcher while the test waits, so the shared list is guarded.
        // Notifying with the lock still held also means that the waiting test cannot go on, and
        // let its locals go, before the notification has been made.
        std::lock_guard<std::mutex> hold(lock_);
        ran_.push_back(n_);
        done_.notify_all();
    }

private:
    int n_;
    std::vector<int>& ran_;
    std::mutex& lock_;
    std::condition_variable& done_;
};

TEST_F(ProcessTest, DeferredDebugEventsAreRequeuedOldestFirst) {
    toy::Process process;
    TraceMark empty(trace());
    // With nothing deferred the call returns 0 and leaves no trace line, which is what lets the
    // loop below use the result to end.
    EXPECT_EQ(0, process.requeueDebugEvent());
    EXPECT_EQ("", empty.since());

    std::vector<int> ran;
    std::mutex lock;
    std::condition_variable done;
    TraceMark mark(trace());
    // The process takes over the events. They are queued here and not run, so the count reaches 3
    // whatever the dispatcher is doing.
    for (int n = 1; n <= 3; ++n) process.deferDebugEvent(new Numbered(n, ran, lock, done));
    EXPECT_NE(std::string::npos, mark.since().find("events now on queue"));
    EXPECT_NE(std::string::npos, mark.since().find(".  3 events now on queue"));
    EXPECT_EQ(3u, process.deferred_event_count());
    int requeued = 0;
    while (process.requeueDebugEvent() != 0) ++requeued;
    // The loop ran once for each event and ended on the 0 that an empty queue gives.
    EXPECT_EQ(3, requeued);
    EXPECT_NE(std::string::npos, mark.since().find("Requeued debug event 0x"));
    EXPECT_NE(std::string::npos, mark.since().find(".  0 events now on queue"));
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is checked before waiting as well, so it does not matter if the events have
    // already run. The long limit just keeps a lost event from hanging the test; the predicate
    // decides when the wait ends.
    ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(20), [&] { return ran.size() == 3; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);
}

TEST_F(ProcessTest, EventsStillDeferredGoWithTheProcess) {
    std::vector<int> ran;
    std::mutex lock;
    std::condition_variable done;
    {
        toy::Process process;
        // The event is not requeued, so the process still owns it when the block ends and has to
        // delete it.
        process.deferDebugEvent(new Numbered(1, ran, lock, done));
    }
    EXPECT_TRUE(ran.empty());  // deleted unrun; the leak check sees the rest
}

TEST_F(ProcessTest, AddressSizeIsKeptOnceComputed) {
    toy::Process narrow;
    toy::Fake_Module& a = fake("a");
    toy::load_module(narrow, a, 0);
    // Asking for the size is what fixes it. The wide module loaded afterwards no longer changes
    // the answer from 4.
    EXPECT_EQ(4u, narrow.addr_size());
    toy::Fake_Module& wide = fake("wide", true);
    toy::load_module(narrow, wide, 0);
    EXPECT_EQ(4u, narrow.addr_size());

    // Here both modules are loaded before the first question. One 64-bit module among them is
    // enough for a size of 8, even though the first one loaded is a 32-bit one.
    toy::Process mixed(43);
    toy::load_module(mixed, a, 0);
    toy::load_module(mixed, wide, 0);
    EXPECT_EQ(8u, mixed.addr_size());
}

TEST_F(ProcessTest, DescriptionsCommandsAndHeapChecks) {
    toy::Process process(42);
    EXPECT_EQ("42", str(process.process_id().pid()));
    // The parent is described with pid 1, and the parent's own parent with -1.
    EXPECT_EQ("1", str(process.process_id().parent_pid()));
    EXPECT_EQ("1", str(process.parent_process_id().pid()));
    EXPECT_EQ("-1", str(process.parent_process_id().parent_pid()));
    // The description is kept by the process: two calls return the same object, so a reference to
    // it can be held on to.
    EXPECT_EQ(&process.parent_process_id(), &process.parent_process_id());
    EXPECT_EQ(42, process.pid());

    EXPECT_EQ(0, process.command_running());
    EXPECT_EQ(1, process.noCurrentCommand());
    try {
        // Asking for the command when none is running is a fault with status 999, not a null
        // result. Callers have to check command_running() or noCurrentCommand() first.
        process.current_command();
        ADD_FAILURE() << "no fault";
    } catch (const CUL_Exception& e) {
        EXPECT_EQ(999, e.status());
    }
    EXPECT_EQ(0, process.stop_for_command());
    EXPECT_EQ(1, process.stops);

    Recorder recorder(log, "r");
    process.add_heap_check_handler(recorder);
    // The process base has no heap check of its own. It answers the request with heap_check_failed
    // and message 265, so a handler that waits for a result does get one.
    process.heap_check();
    EXPECT_EQ(std::vector<std::string>{"r: heap_check_failed 265"}, log);
    process.remove_heap_check_handler(recorder);
    process.heap_check();
    // Once the handler is off, a further check adds nothing to the log.
    EXPECT_EQ(1u, log.size());

    EXPECT_EQ(2, process.reserved4());
    EXPECT_EQ(nullptr, process.step_through_range(0));
}

TEST_F(ProcessTest, AnyThreadAsksTheThreadsFromTheLast) {
    toy::Process process;
    toy::Thread first(process), second(process);
    process.add_thread(&first);
    process.add_thread(&second);
    std::unique_ptr<DSL_Absolute_Location> at(process.toy_space().make_location(0x100));
    second.frameAnswer = 1;
    // The last thread says yes, so the search ends there and the first thread is not asked.
    EXPECT_EQ(1, process.any_thread(*at));
    EXPECT_EQ(0, first.frameQueries);
    second.frameAnswer = 0;
    EXPECT_EQ(0, process.any_thread(*at));
    // This time the last thread says no, and the question goes on to the first, which gets its
    // first query.
    EXPECT_EQ(1, first.frameQueries);
}

TEST_F(ProcessTest, AThreadThatGoesIsNoLongerTheStoppingThread) {
    toy::Process process;
    toy::Thread stays(process);
    process.add_thread(&stays);
    {
        toy::Thread goes(process);
        process.add_thread(&goes);
        // The thread that is about to go is made the stopping thread. When the block ends its
        // destructor must clear that pointer, or the process would keep the address of a dead
        // thread.
        process.all_threads_stopped(&goes, CUL_Message());
        EXPECT_EQ(&goes, process.stopping_thread());
    }
    EXPECT_EQ(nullptr, process.stopping_thread());
    process.all_threads_stopped(&stays, CUL_Message());
    // Removing null must leave the stopping thread as it is.
    process.remove_thread(nullptr);
    EXPECT_EQ(&stays, process.stopping_thread());
}

// Holds for the threads it is told.
class Only : public CUL_Condition {
public:
    explicit Only(DSL_Thread* thread) : thread_(thread) {}
    // Compares the objects' addresses, so the condition holds for that one thread and not for
    // another that looks the same.
    bool is_true(DSL_Thread& thread) override { return &thread == thread_; }

private:
    DSL_Thread* thread_;
};

// Counts hits and removals apart, which lets a test show both that a trap did not fire and that
// its handler was still told when it went.
class Hits : public DSL_Trap_Event_Handler {
public:
    void trap_hit(Trap_User&, DSL_Thread&) override { ++hits; }
    void trap_removed(Trap_User&) override { ++removed; }
    int hits = 0;
    int removed = 0;
};

TEST_F(ProcessTest, LoadTrapsFireLastToFirstWhenTheirConditionHolds) {
    // The handlers outlive the process, whose end removes the traps.
    Hits early, late, never;
    toy::Process process;
    toy::Thread thread(process), other(process);
    // The condition is handed over by address and declared before the traps are tested, so it
    // lives as long as they ask it.
    Only forOther(&other);
    Load_Trap* first = process.add_load_trap(FileName(es("/lib/libx.so.2")), nullptr);
    Load_Trap* second = process.add_load_trap(FileName(es("libx.so")), &forOther);
    Load_Trap* third = process.add_load_trap(FileName(es("liby.so")), nullptr);
    first->add_handler(early);
    second->add_handler(late);
    third->add_handler(never);
    // The directory and everything after ".so" are dropped when the trap is made. That is why a
    // trap asked for as /lib/libx.so.2 fires for a module loaded as /usr/lib/libx.so.
    EXPECT_EQ("libx.so", str(first->module_name().text()));
    EXPECT_EQ(8, first->type());
    EXPECT_EQ("Load trap", std::string(first->name()));
    // A load trap waits for a module and not at an address, so callers have to expect a null
    // location.
    EXPECT_EQ(nullptr, first->location());

    toy::Fake_Module& libx = fake("/usr/lib/libx.so");
    toy::Fake_Module& prog = fake("prog");
    toy::load_module(process, libx, 0x100000, 0);
    toy::load_module(process, prog, 0);
    // The traps are tried from the last to the first. The third waits for liby.so, which is not
    // loaded; the second has the right name, but its condition does not hold for this thread; so
    // the first one fires.
    List<Load_Trap*>& fired = process.load_trap_table().fired_load_traps(process.toy_space().modules(), thread);
    ASSERT_EQ(1u, fired.count());
    EXPECT_EQ(first, fired[0]);  // the later trap's condition does not hold for this thread
    EXPECT_EQ(1, early.hits);
    EXPECT_EQ(0, late.hits);
    // For the other thread the second trap's condition holds. It comes before the first in this
    // order, and the result holds it alone, although the first trap matches the module too.
    List<Load_Trap*>& again = process.load_trap_table().fired_load_traps(process.toy_space().modules(), other);
    ASSERT_EQ(1u, again.count());
    EXPECT_EQ(second, again[0]);
    EXPECT_EQ(1, late.hits);
    EXPECT_EQ(0, never.hits);

    // A removed trap tells its handlers, so that none keeps the handle.
    process.remove_load_trap(second);
    EXPECT_EQ(2u, process.load_trap_table().traps().count());
    EXPECT_EQ(1, late.removed);
    EXPECT_EQ(0, early.removed);
    // Clearing tells the handlers of the two traps that are left. The trap removed before is no
    // longer in the table, so its count stays at 1.
    process.load_trap_table().clear();
    EXPECT_EQ(1, early.removed);
    EXPECT_EQ(1, never.removed);
    EXPECT_EQ(1, late.removed);
}

TEST_F(ProcessTest, StackFramesLookUpTheirUnitAndFunctionOnce) {
    toy::Process process;
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x1000);
    const RDR_Link_Symbol& f = module.symbol("f", 1, 0x100);
    const RDR_Link_Symbol& g = module.symbol("g", 1, 0x200);
    toy::Fake_Unit& unit = module.unit("a.c");
    // Offsets within section 1. With the module at 0x10000 and .text at 0x1000, the unit covers
    // 0x11000 to 0x117ff, f begins at 0x11100 and g at 0x11200.
    unit.ranges.push_back({1, 0, 0x800});
    unit.functions = {&f, &g};
    toy::load_module(process, module, 0x10000);
    DSL_Address_Space& space = process.toy_space();

    // Inside g's range: found at once.
    Stack_Frame inside(space, 0x7000, 0x11208, 0x11104, 0x7000, 16, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(&unit, inside.compiled_unit());
    EXPECT_EQ(&g, inside.function_entry());
    EXPECT_EQ(&g, inside.function_entry());
    // Unit and function were asked for three times in all, yet each was looked up once: the frame
    // keeps what it found. The reader is checked for null first because a module need not have
    // one.
    EXPECT_EQ(1, module.executable_module_reader() ? static_cast<toy::Fake_Reader*>(module.executable_module_reader())->unitLookups : 0);
    EXPECT_EQ(1, unit.functionLookups);
    EXPECT_EQ(0, unit.previousLookups);

    // Past g's size: the previous function.
    Stack_Frame after(space, 0x7000, 0x11300, 0, 0x7000, 16, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(&g, after.function_entry());
    EXPECT_EQ(&g, after.function_entry());
    EXPECT_EQ(2, unit.functionLookups);
    EXPECT_EQ(1, unit.previousLookups);

    // Outside every unit and every section.
    Stack_Frame nowhere(space, 0, 0x90000, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    // The function is asked for first here, so it has to cope with a frame that has no unit. Both
    // answers are null and no fault is raised.
    EXPECT_EQ(nullptr, nowhere.function_entry());
    EXPECT_EQ(nullptr, nowhere.compiled_unit());

    // Copying has to carry over everything that equality compares; the assignment to an empty
    // frame at the end checks the same for operator=.
    Stack_Frame copy(inside);
    EXPECT_TRUE(copy == inside);
    EXPECT_FALSE(copy == after);
    EXPECT_FALSE(after.sameFrame(inside));  // the return locations differ
    // The same frame at another place in the code: 0x11000 instead of 0x11208, with the return
    // location and stack values unchanged. sameFrame() accepts this, as a step within a function
    // must not look like a new frame, while == tells the two apart.
    Stack_Frame moved(space, 0x7000, 0x11000, 0x11104, 0x7000, 16, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(moved.sameFrame(inside));
    EXPECT_FALSE(moved == inside);
    Stack_Frame empty;
    empty = inside;
    EXPECT_TRUE(empty == inside);
}

}  // namespace
