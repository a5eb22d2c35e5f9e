// The language-services process and thread over the debuggee model's
// doubles: the order in which handlers hear of threads and modules, handlers
// that leave during a notice, a library loaded twice, and the ends of a
// process and its threads (ASan checks that everything goes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/tests/line_fixture.h"
#include "ppc/hsl_register.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/message.h"

namespace {

using usl_double::Loaded_Module;

// A register passed through untouched.
class Register : public HSL_Register {
public:
    const HSL_Register* containing_register() const override { return nullptr; }
    // No group exists to hand out by reference, so a call here lands in the double's unused().
    // Nothing follows it to return, so unused() must not come back.
    const HSL_Register_Group& group() const override { usl_double::unused(); }
    unsigned id() const override { return 3; }
    bool is_common() const override { return true; }
    bool is_instruction_pointer() const override { return false; }
    bool is_readable() const override { return true; }
    bool is_virtual() const override { return false; }
    bool is_writable() const override { return true; }
    const EncodedString& name() const override { return name_; }
    const EncodedString& physical_name(const HSL_Machine_Expression_Context&) const override { return name_; }
    unsigned size() const override { return 32; }
    const List<HSL_Register*>& sub_registers() const override { return none_; }
    Type type() const override { return kFixedPoint; }

private:
    // Kept as members because name(), physical_name() and sub_registers() return references, which
    // stay good as long as the register itself does.
    EncodedString name_;
    List<HSL_Register*> none_;
};

// Records every notice as one line, with names the test gives threads and
// copies.
class Recorder : public USL_Process_Handler {
public:
    // Only the log's address is kept, so the log must outlive the recorder. Several recorders can
    // share one log, and the order of its lines is then the order in which they were told.
    explicit Recorder(std::vector<std::string>& log, const std::string& name = "") : log_(&log), name_(name) {}
    void module_loaded(USL_Module& m, DSL_Loaded_Module& c) override { say("loaded " + nameOf(m, c)); }
    void module_removed(USL_Module& m, const DSL_Loaded_Module& c) override { say("removed " + nameOf(m, c)); }
    void process_completed() override { say("completed"); }
    void child_created(USL_Process&) override { say("child"); }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason r) override {
        // The reason is written as its enum number, so the expected lines depend on the enum's
        // values: kEnded gives "process removed 1", kTerminated "process removed 2".
        say("process removed " + std::to_string(r));
    }
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
        say("stopped");
        // Runs after the line is logged, so a handler that takes itself out here still shows that
        // it was told. The callback may change the process's handler list while the process is
        // going through it.
        if (onStop) onStop();
    }
    void thread_created(USL_Thread& t) override { say("thread T" + std::to_string(t.dsl_thread().id())); }

    // Names are found by object address at the moment of the notice, so a test fills both tables
    // before it adds the handler or raises the notice.
    std::vector<std::pair<const DSL_Loaded_Module*, std::string>> copyNames;
    std::vector<std::pair<const USL_Module*, std::string>> moduleNames;
    std::function<void()> onStop;

private:
    // Gives "M2,C2" for a module and copy that both have names. An object without a name adds
    // nothing, so a notice about the wrong module or copy shows up as a different line instead of
    // failing here.
    std::string nameOf(const USL_Module& m, const DSL_Loaded_Module& c) const {
        std::string text;
        for (auto& n : moduleNames)
            if (n.first == &m) text = n.second;
        for (auto& n : copyNames)
            if (n.first == &c) text += "," + n.second;
        return text;
    }
    void say(const std::string& text) { log_->push_back(name_.empty() ? text : name_ + ": " + text); }

    std::vector<std::string>* log_;
    std::string name_;
};

// One object takes both kinds of listener, but each has its own registration with the thread:
// add_listener for stops and removal, add_register_listener for register changes.
class ThreadRecorder : public USL_Thread_Listener, public USL_Register_Listener {
public:
    ThreadRecorder(std::vector<std::string>& log, const std::string& name) : log_(&log), name_(name) {}
    void thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason r) override {
        log_->push_back(name_ + " removed " + std::to_string(r));
    }
    void thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason r) override {
        log_->push_back(name_ + " stopped " + std::to_string(r));
        // Leaves from inside the thread's own walk over its listeners. The line is logged first,
        // so the stop that makes it leave is still recorded.
        if (leaveAtStop != nullptr) leaveAtStop->remove_listener(*this);
    }
    void register_changed(USL_Thread&, const HSL_Register&) override { log_->push_back(name_ + " register"); }

    // The thread to leave at the next stop; null means the listener stays.
    USL_Thread* leaveAtStop = nullptr;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// A handler that deletes itself when the process goes, taking itself out
// first, as the session's process object does.
class SelfDeleting final : public USL_Process_Handler {
public:
    // Registers itself, so the caller can drop the pointer that new returns. The object then lives
    // until the process is removed; if that notice never came, it would leak.
    SelfDeleting(USL_Process& process, std::vector<std::string>& log) : process_(&process), log_(&log) {
        process.add_handler(*this);
    }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) override {
        log_->push_back("self-deleting removed");
        // Must come before the delete, or the process would be left with a pointer to a freed
        // handler. It also relies on the process still being alive while it tells its handlers.
        process_->remove_handler(*this);
        // Has to be the last statement, since no member may be touched after it.
        delete this;
    }

private:
    USL_Process* process_;
    std::vector<std::string>* log_;
};

// Tests declare this before the process double, so it is destroyed after it: load() is given
// pointers to these modules. Check valid() before using module().
struct Fixtures {
    line_fixture::Module program{line_fixture::path("usl_lines32")};
    line_fixture::Module library{line_fixture::path("usl_lib32.so")};
};

// One thread and one module exist before the process is made, and one of each arrives afterwards.
// The handler is added last of all and must still hear of all four, which covers both what the
// process picks up when it is made and what it is told later.
TEST(UslProcess, NewHandlerHearsThreadsThenModulesLastToFirst) {
    Fixtures f;
    ASSERT_TRUE(f.program.valid());
    ASSERT_TRUE(f.library.valid());
    usl_double::Process dsl("/fixture/usl_lines32");
    dsl.add_thread(1);
    Loaded_Module& c1 = dsl.load(&f.program.module(), 0, true);
    // Never deleted by the test. The removal notice raised through the double at the end makes the
    // process go, so the pointer must not be used after that.
    auto* process = new USL_Process(dsl, nullptr);
    dsl.add_thread(2);
    Loaded_Module& c2 = dsl.load(&f.library.module(), 0x40000000, false);
    ASSERT_EQ(process->modules().count(), 2u);
    ASSERT_EQ(process->threads().count(), 2u);
    // The program was loaded with true as its last argument and the library with false, so the
    // first module is the main one.
    EXPECT_EQ(process->main_module(), process->modules()[0]);

    std::vector<std::string> log;
    Recorder handler(log);
    handler.moduleNames = {{process->modules()[0], "M1"}, {process->modules()[1], "M2"}};
    handler.copyNames = {{&c1, "C1"}, {&c2, "C2"}};
    process->add_handler(handler);
    EXPECT_EQ(log, (std::vector<std::string>{"thread T2", "thread T1", "loaded M2,C2", "loaded M1,C1"}));

    // Unloading: the copy leaves, the module stays, a thread's last module
    // is forgotten.
    log.clear();
    // Gives the thread something to forget. Without this the null check after the unload could
    // pass on a thread that never had a last module.
    process->threads()[0]->set_last_module(process->modules()[1]);
    dsl.unload(c2);
    EXPECT_EQ(log, (std::vector<std::string>{"removed M2,C2"}));
    EXPECT_EQ(process->modules()[1]->loaded_copies().count(), 0u);
    EXPECT_EQ(process->threads()[0]->last_module(), nullptr);
    // A module with no loaded copies can still be found by name.
    EXPECT_EQ(process->find_module_named(f.library.module().name()), process->modules()[1]);

    process->remove_handler(handler);
    dsl.removed(DSL_Process_Event_Handler::kEnded);
}

TEST(UslProcess, HandlersHearLastToFirstAndMayLeaveDuringANotice) {
    usl_double::Process dsl("/fixture/program");
    auto* process = new USL_Process(dsl, nullptr);
    std::vector<std::string> log;
    Recorder h1(log, "H1"), h2(log, "H2"), h3(log, "H3");
    process->add_handler(h1);
    process->add_handler(h2);
    process->add_handler(h3);
    // The walk goes H3, H2, H1. H3 drops out during its own call, then H2 removes H1, which is
    // still waiting. A walk over a copy of the list made beforehand would wrongly add "H1:
    // stopped".
    h3.onStop = [&] { process->remove_handler(h3); };
    h2.onStop = [&] { process->remove_handler(h1); };
    dsl.stopped();
    // H3 leaves while told, H2 takes H1 out before it is told.
    EXPECT_EQ(log, (std::vector<std::string>{"H3: stopped", "H2: stopped"}));
    log.clear();
    // Only H2 is left, and it must not try to remove H1 again. The second stop shows that both
    // removals lasted beyond the first notice.
    h2.onStop = nullptr;
    dsl.stopped();
    EXPECT_EQ(log, (std::vector<std::string>{"H2: stopped"}));
    // A stop of a process no launcher holds is not resumed.
    EXPECT_TRUE(dsl.calls.empty());

    // An unknown handler is ignored.
    process->remove_handler(h3);
    log.clear();
    // Added last, so told first: it frees itself while H2 is still waiting, and the walk must go
    // on to H2 without touching the freed handler.
    new SelfDeleting(*process, log);
    dsl.removed(DSL_Process_Event_Handler::kTerminated);
    EXPECT_EQ(log, (std::vector<std::string>{"self-deleting removed", "H2: process removed 2"}));
    EXPECT_EQ(dsl.handlers.count(), 0u);
}

// The same file is loaded at two bases. Each load gets its own module with one copy, so a location
// given by module name must resolve once for each base. Neither load is marked as the main one,
// hence the null main module.
TEST(UslProcess, ALibraryLoadedTwiceHasTwoModulesAndTwoLocations) {
    Fixtures f;
    ASSERT_TRUE(f.library.valid());
    usl_double::Process dsl("/fixture/program");
    auto* process = new USL_Process(dsl, nullptr);
    Loaded_Module& first = dsl.load(&f.library.module(), 0x40000000, false);
    Loaded_Module& second = dsl.load(&f.library.module(), 0x50000000, false);
    ASSERT_EQ(process->modules().count(), 2u);
    EXPECT_NE(process->modules()[0], process->modules()[1]);
    EXPECT_EQ(process->modules()[0]->loaded_copies().count(), 1u);
    EXPECT_EQ(process->modules()[0]->loaded_copies()[0], &first);
    EXPECT_EQ(process->modules()[1]->loaded_copies()[0], &second);
    EXPECT_EQ(process->main_module(), nullptr);

    const RDR_Section* text = nullptr;
    // The section's id and virtual address are read from the file, so the expected addresses
    // follow the library as it was built.
    for (const RDR_Section* s : f.library.reader().sections())
        if (std::string(s->name.text()) == ".text") text = s;
    ASSERT_NE(text, nullptr);
    const CUL_Relocatable_Location at(f.library.module().name(), text->id, Unsigned_Bits(0x10));
    List<DSL_Absolute_Location*> locations;
    process->absolute_locations(at, locations);
    ASSERT_EQ(locations.count(), 2u);
    // The address is load base plus section address plus offset. For a section at 0x400, offset
    // 0x10 gives 0x40000410 in the first copy and 0x50000410 in the second.
    EXPECT_EQ(locations[0]->address().value(), 0x40000000 + text->virtualAddress.value() + 0x10);
    EXPECT_EQ(locations[1]->address().value(), 0x50000000 + text->virtualAddress.value() + 0x10);
    // The caller owns the locations it is given. The list is emptied as well, because it is passed
    // in again below and its final count must be 0.
    for (DSL_Absolute_Location* l : locations) delete l;
    locations.removeAll();

    List<DSL_Address_Range*> ranges;
    process->absolute_ranges(CUL_Relocatable_Range(at, Unsigned_Bits(8)), ranges);
    ASSERT_EQ(ranges.count(), 2u);
    // A range begins where the location with the same offset resolves, and its size of 8 is
    // carried over unchanged.
    EXPECT_EQ(ranges[1]->begin().address().value(), 0x50000000 + text->virtualAddress.value() + 0x10);
    EXPECT_EQ(ranges[1]->size().value(), 8u);
    for (DSL_Address_Range* r : ranges) delete r;

    // A section the module lacks and another module's name give nothing.
    process->absolute_locations(CUL_Relocatable_Location(f.library.module().name(), 0xFFFFFFFF, Unsigned_Bits(0)),
                                locations);
    // Paired with a section id that does exist in the library, so only the name can be the cause
    // of the empty result.
    const CUL_File_Name other(EncodedString("/elsewhere/libz.so", EncodedString::kUTF8));
    process->absolute_locations(CUL_Relocatable_Location(other, text->id, Unsigned_Bits(0)), locations);
    EXPECT_EQ(locations.count(), 0u);
    dsl.removed(DSL_Process_Event_Handler::kEnded);
}

TEST(UslProcess, ACopyWithoutAnExecutableReaderGetsNoModule) {
    usl_double::Process dsl("/fixture/program");
    auto* process = new USL_Process(dsl, nullptr);
    std::vector<std::string> log;
    Recorder handler(log);
    process->add_handler(handler);
    // The null argument is the missing reader. The copy is marked as the main one, yet
    // main_module() stays null, and the later unload is as silent as the load.
    Loaded_Module& copy = dsl.load(nullptr, 0x1000, true, "/fixture/program");
    dsl.unload(copy);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(process->modules().count(), 0u);
    EXPECT_EQ(process->main_module(), nullptr);
    dsl.removed(DSL_Process_Event_Handler::kEnded);
}

TEST(UslProcess, CompletionTerminatesAfterTheHandlersAndRemovalEndsThreadsFirst) {
    usl_double::Process dsl("/fixture/program");
    // The test raises the removal itself further down, so the terminate request must not bring it
    // on at once. That leaves the process alive while the first half is checked.
    dsl.removeAtOnce = false;
    auto* process = new USL_Process(dsl, nullptr);
    usl_double::Thread& t1 = dsl.add_thread(1);
    std::vector<std::string> log;
    Recorder handler(log);
    process->add_handler(handler);
    // Shares the handler's log, so the lines also show that the thread's listener is told before
    // the process handler.
    ThreadRecorder listener(log, "L");
    process->threads()[0]->add_listener(listener);
    dsl.completed();
    EXPECT_EQ(log, (std::vector<std::string>{"thread T1", "completed"}));
    EXPECT_EQ(dsl.calls, (std::vector<std::string>{"terminate"}));
    log.clear();
    // The model tells the thread first; the USL thread has gone by then
    // and the process tells the threads it still has with reason 1.
    dsl.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(log, (std::vector<std::string>{"L removed 1", "process removed 1"}));
    // The ended thread and process have also withdrawn from the model's objects, which outlive
    // them and could otherwise call freed handlers.
    EXPECT_EQ(t1.handlers.count(), 0u);
    EXPECT_EQ(dsl.handlers.count(), 0u);
}

TEST(UslProcess, TheProcessEndsItsThreadsWithReasonOne) {
    usl_double::Process dsl("/fixture/program");
    auto* process = new USL_Process(dsl, nullptr);
    dsl.add_thread(1);
    dsl.add_thread(2);
    std::vector<std::string> log;
    ThreadRecorder l1(log, "T1"), l2(log, "T2");
    process->threads()[0]->add_listener(l1);
    process->threads()[1]->add_listener(l2);
    // Told by the process itself, not by the model's threads.
    process->process_removed(DSL_Process_Event_Handler::kDetached);
    EXPECT_EQ(log, (std::vector<std::string>{"T2 removed 1", "T1 removed 1"}));
    EXPECT_EQ(dsl.handlers.count(), 0u);
}

TEST(UslThread, ListenersLastToFirstRegisterListenersFirstToLast) {
    usl_double::Process dsl("/fixture/program");
    auto* process = new USL_Process(dsl, nullptr);
    usl_double::Thread& thread = dsl.add_thread(7);
    USL_Thread& usl = *process->threads()[0];
    EXPECT_EQ(&usl.dsl_thread(), &thread);
    EXPECT_EQ(&usl.process(), process);
    EXPECT_EQ(thread.handlers.count(), 1u);
    std::vector<std::string> log;
    ThreadRecorder a(log, "A"), b(log, "B");
    usl.add_listener(a);
    usl.add_listener(b);
    // B was added last and is told first, so it leaves while A is still waiting. A must hear both
    // stops and B only the first.
    b.leaveAtStop = &usl;
    // handlers[0] is the USL thread's own registration, so calling it stands in for the model
    // reporting a stop. kSignal is logged as 3 and kPlainStop as 0.
    thread.handlers[0]->thread_stopped(DSL_Thread_Event_Handler::kSignal);
    thread.handlers[0]->thread_stopped(DSL_Thread_Event_Handler::kPlainStop);
    EXPECT_EQ(log, (std::vector<std::string>{"B stopped 3", "A stopped 3", "A stopped 0"}));

    log.clear();
    EXPECT_EQ(thread.registerHandlers.count(), 0u);
    usl.add_register_listener(a);
    usl.add_register_listener(b);
    // Two listeners share a single registration with the model's thread. It is made when the first
    // listener arrives and dropped when the last one leaves.
    EXPECT_EQ(thread.registerHandlers.count(), 1u);
    const Register reg;
    thread.registerHandlers[0]->register_changed(thread, reg);
    EXPECT_EQ(log, (std::vector<std::string>{"A register", "B register"}));
    usl.remove_register_listener(b);
    usl.remove_register_listener(a);
    EXPECT_EQ(thread.registerHandlers.count(), 0u);
    // Puts the registration back, so that the thread's end has one to take out.
    usl.add_register_listener(a);

    // The thread's end: listeners told, the thread leaves the process and
    // both registrations with the model's thread.
    log.clear();
    // The USL thread goes here, so usl must not be used afterwards; the checks look at the process
    // and the double instead. The model's reason is passed on as it is, 0 for kLeavesView.
    thread.removed(DSL_Thread_Event_Handler::kLeavesView);
    EXPECT_EQ(log, (std::vector<std::string>{"A removed 0"}));
    EXPECT_EQ(process->threads().count(), 0u);
    EXPECT_EQ(thread.handlers.count(), 0u);
    EXPECT_EQ(thread.registerHandlers.count(), 0u);
    dsl.removed(DSL_Process_Event_Handler::kEnded);
}

// Every callback notes which process it was given. The heap callbacks leave the same trace, so
// seen tells who called and how often, but not which heap notice it was.
class Listener : public USL_Heap_Check_Listener, public USL_Process_Notice_Listener {
public:
    void heap_check_failed(USL_Process& p, const CUL_Message&) override { seen.push_back(&p); }
    void heap_error(USL_Process& p, const DSL_Absolute_Location*, const Unsigned_Bits&, const EncodedString&) override {
        seen.push_back(&p);
    }
    void heap_check_done(USL_Process& p) override { seen.push_back(&p); }
    void process_notice(USL_Process& p, int code, int value) override {
        seen.push_back(&p);
        notices.emplace_back(code, value);
    }
    std::vector<USL_Process*> seen;
    std::vector<std::pair<int, int>> notices;
};

TEST(UslProcess, HeapCheckAndNoticePartsRegisteredWhileListenersRemain) {
    usl_double::Process dsl("/fixture/program");
    auto* process = new USL_Process(dsl, nullptr);
    Listener a, b;
    process->add_heap_check_listener(a);
    process->add_heap_check_listener(b);
    EXPECT_EQ(dsl.heapHandlers.count(), 1u);
    dsl.heapHandlers[0]->heap_check_done(dsl);
    // The double raises the notice with itself as the process, while the listener must receive the
    // USL process that wraps it.
    EXPECT_EQ(a.seen, std::vector<USL_Process*>{process});
    process->remove_heap_check_listener(a);
    // Removing a listener a second time must change nothing. If it were counted again, the
    // registration would be dropped while b still listens.
    process->remove_heap_check_listener(a);
    EXPECT_EQ(dsl.heapHandlers.count(), 1u);
    process->remove_heap_check_listener(b);
    EXPECT_EQ(dsl.heapHandlers.count(), 0u);

    process->add_notice_listener(a);
    ASSERT_EQ(dsl.noticeHandlers.count(), 1u);
    // Code and value must arrive unchanged and in this order, so the single entry is {3, 42}.
    dsl.noticeHandlers[0]->process_notice(dsl, 3, 42);
    EXPECT_EQ(a.notices, (std::vector<std::pair<int, int>>{{3, 42}}));
    // Still registered at the end: taken out by the destructor.
    dsl.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(dsl.noticeHandlers.count(), 0u);
}

}  // namespace
