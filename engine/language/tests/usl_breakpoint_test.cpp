// The language services' breakpoints over the debuggee model's common
// classes on the toy platform: real traps planted by the trap manager in a
// toy memory image, modules loaded and unloaded through the address space,
// load traps fired by the process's load-trap table.
#include <gtest/gtest.h>

#include <memory>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/tests/scripted_evaluator.h"
#include "engine/language/usl_breakpoint.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/message.h"
#include "foundation/relocatable_location.h"
#include "testing/test_support.h"

using testing_support::es;

namespace {

constexpr unsigned long long kMainAt = 0x1000;
constexpr unsigned long long kLibFirst = 0x40000;
constexpr unsigned long long kLibSecond = 0x60000;
constexpr unsigned long long kLibThird = 0x80000;
constexpr unsigned long long kFunction = 0x140;  // offset in the library's code section

// Records every notice with the breakpoint's name.
class Listener : public USL_Breakpoint_Listener {
public:
    explicit Listener(std::vector<std::string>& log, const std::string& name) : log_(&log), name_(name) {}
    void changed(USL_Breakpoint&) override { log_->push_back(name_ + " changed"); }
    void hit(USL_Breakpoint&) override { log_->push_back(name_ + " hit"); }
    void installed(USL_Breakpoint&) override { log_->push_back(name_ + " installed"); }
    void deleted(USL_Breakpoint&) override { log_->push_back(name_ + " deleted"); }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Counts the hits the session would count: the condition decides.
class Condition_Handler : public USL_Breakpoint_Hit_Handler {
public:
    int is_disowned() override { return 0; }
    int is_hit(DSL_Thread& thread, USL_Location_Breakpoint& breakpoint) override {
        return breakpoint.condition_true(&thread);
    }
};

// Runs a check when the breakpoint is deleted.
class On_Delete : public USL_Breakpoint_Listener {
public:
    explicit On_Delete(std::function<void()> check) : check_(std::move(check)) {}
    void deleted(USL_Breakpoint&) override { check_(); }

private:
    std::function<void()> check_;
};

// A toy thread that counts the register-change handlers it holds (a
// call-stack cache registers one).
class Counting_Thread : public toy::Thread {
public:
    Counting_Thread(::Process& process, const char* name) : toy::Thread(process, 2, name) {}
    void add_register_change_handler(DSL_Register_Change_Handler& handler) override {
        ++registerHandlers;
        toy::Thread::add_register_change_handler(handler);
    }
    void remove_register_change_handler(DSL_Register_Change_Handler& handler) override {
        --registerHandlers;
        toy::Thread::remove_register_change_handler(handler);
    }
    int registerHandlers = 0;
};

class Odd_Condition : public CUL_Condition {
public:
    bool is_true(DSL_Thread&) override { return ++calls % 2 == 1; }
    int calls = 0;
};

struct BreakpointTest : ::testing::Test {
    BreakpointTest()
        : program("/bin/demo"), library("/lib/libdemo.so.1"), other("/lib/libother.so"), unit(program.unit("demo.c")),
          lcc(program, unit), file(&lcc, "demo.c", nullptr, 0, nullptr), where(lcc, file, 1, nullptr) {
        program.section(1, ".text", 0x0, 0x1000);
        other.section(1, ".text", 0x0, 0x1000);
        library.section(1, ".text", 0x0, 0x1000);
        library.section(2, ".data", 0x2000, 0x100, 0);
        dsl = new toy::Process();
        for (unsigned long long at : {kMainAt, kLibFirst, kLibSecond, kLibThird})
            dsl->toy_space().memory.fill(at, 0x1000, 0x60);
        first = new toy::Thread(*dsl, 2, "first");
        second = new Counting_Thread(*dsl, "second");
        dsl->add_thread(first);
        dsl->add_thread(second);
        process = new USL_Process(*dsl, nullptr);
        toy::load_module(*dsl, program, kMainAt, 1);
    }
    ~BreakpointTest() override {
        while (process->breakpoints().count() != 0)
            process->remove_breakpoint(process->breakpoints()[process->breakpoints().count() - 1]);
        process->process_removed(DSL_Process_Event_Handler::kEnded);
        delete first;
        delete second;
        delete dsl;
    }

    USL_Thread& uslThread(DSL_Thread* thread) {
        for (USL_Thread* t : process->threads())
            if (&t->dsl_thread() == thread) return *t;
        ADD_FAILURE() << "no USL thread";
        return *process->threads()[0];
    }
    Loaded_Module* loadLibrary(unsigned long long at) { return toy::load_module(*dsl, library, at, 0); }
    void unload(Loaded_Module* module) { dsl->toy_space().remove_module(module); }
    bool planted(unsigned long long address) {
        return dsl->trap_manager().has_trap(Unsigned_Bits(address), true) &&
               dsl->toy_space().memory.at(address) == toy::kTrapByte;
    }
    bool trapAt(unsigned long long address) { return dsl->trap_manager().has_trap(Unsigned_Bits(address), false); }
    Listener& listener(const std::string& name) {
        listeners.emplace_back(log, name);
        return listeners.back();
    }
    CUL_Relocatable_Location inLibrary() const { return CUL_Relocatable_Location(libraryName, 1, kFunction); }
    // A condition over the test evaluator, as the expression interface
    // makes one: it holds for the text "1".
    LCC_Expression* condition(const char* text) {
        LCC_Eval_Internal_Representation* rep = nullptr;
        LCC_Eval_Validate_Result_Info* validation = nullptr;
        EXPECT_EQ(0, evaluator.make_internal_representation(es(text), nullptr, rep));
        EXPECT_EQ(2, evaluator.validate(rep, nullptr, validation));
        auto* context = new LCC_Eval_Context_Info(nullptr, nullptr, *process->threads()[0], -1);
        return new LCC_Expression(expressions, nullptr, es(text), evaluator, context, where, rep, validation);
    }

    toy::Fake_Module program;
    toy::Fake_Module library;
    toy::Fake_Module other;
    toy::Fake_Unit& unit;
    LCC_Compiled_Unit lcc;
    LCC_File_Inclusion file;
    LCC_Expanded_Source_Location where;
    scripted::Evaluator evaluator;
    LCC_Expression_Interface expressions;
    CUL_File_Name libraryName{es("/lib/libdemo.so.1")};
    toy::Process* dsl;
    toy::Thread* first;
    Counting_Thread* second;
    USL_Process* process;
    std::vector<std::string> log;
    std::deque<Listener> listeners;
};

TEST_F(BreakpointTest, RelocatableBreakpointFollowsItsLibrary) {
    // Not loaded yet: nothing is kept.
    EXPECT_EQ(nullptr, process->add_location_breakpoint(inLibrary(), es("lib"), nullptr));
    EXPECT_EQ(0u, process->breakpoints().count());

    Loaded_Module* copy = loadLibrary(kLibFirst);
    USL_Location_Breakpoint* bp;
    {
        // The caller's location and its file name may go at once.
        CUL_File_Name name(es("/lib/libdemo.so.1"));
        bp = process->add_location_breakpoint(CUL_Relocatable_Location(name, 1, kFunction), es("lib"), nullptr);
    }
    ASSERT_NE(nullptr, bp);
    bp->add_listener(listener("bp"));
    ASSERT_EQ(1u, process->breakpoints().count());
    ASSERT_NE(nullptr, bp->absolute_location());
    EXPECT_EQ(kLibFirst + kFunction, bp->absolute_location()->address().value());
    EXPECT_TRUE(planted(kLibFirst + kFunction));
    EXPECT_EQ(0, bp->not_installed());

    // Unloading: changed and waiting; the trap is gone from the manager.
    unload(copy);
    EXPECT_EQ((std::vector<std::string>{"bp changed"}), log);
    EXPECT_EQ(nullptr, bp->trap());
    EXPECT_EQ(nullptr, bp->absolute_location());
    EXPECT_EQ(1, bp->not_installed());
    EXPECT_FALSE(trapAt(kLibFirst + kFunction));
    CUL_Message message;
    EXPECT_EQ(0, bp->enable(message)) << "a waiting breakpoint answers 0";
    EXPECT_EQ(nullptr, bp->trap());

    // Another library in between does not install it; the next load of its
    // own at another address does.
    Loaded_Module* otherCopy = toy::load_module(*dsl, other, kLibFirst, 0);
    EXPECT_EQ(nullptr, bp->trap());
    unload(otherCopy);
    log.clear();
    Loaded_Module* moved = loadLibrary(kLibSecond);
    EXPECT_EQ((std::vector<std::string>{"bp installed"}), log);
    ASSERT_NE(nullptr, bp->absolute_location());
    EXPECT_EQ(kLibSecond + kFunction, bp->absolute_location()->address().value());
    EXPECT_TRUE(planted(kLibSecond + kFunction));
    EXPECT_FALSE(trapAt(kLibFirst + kFunction));

    // A hit by any thread counts without a hit handler.
    log.clear();
    EXPECT_TRUE(bp->trap()->hit(*second));
    EXPECT_EQ((std::vector<std::string>{"bp hit"}), log);

    // A second copy while it is set leaves it in the first; a breakpoint
    // asked for now has two places and is refused.
    unload(moved);
    Loaded_Module* once = loadLibrary(kLibSecond);
    EXPECT_TRUE(planted(kLibSecond + kFunction)) << "waiting, then loaded once";
    loadLibrary(kLibThird);
    EXPECT_TRUE(planted(kLibSecond + kFunction));
    EXPECT_FALSE(trapAt(kLibThird + kFunction));
    // Waiting while two copies are loaded: the next load makes three.
    unload(once);
    EXPECT_EQ(nullptr, bp->trap());
    loadLibrary(kLibSecond);
    EXPECT_EQ(nullptr, bp->trap());
    EXPECT_FALSE(trapAt(kLibSecond + kFunction));
    EXPECT_FALSE(trapAt(kLibThird + kFunction));
    // And a new breakpoint there is refused and not kept.
    EXPECT_EQ(nullptr, process->add_location_breakpoint(inLibrary(), es("lib"), nullptr));
    EXPECT_EQ(1u, process->breakpoints().count());

    log.clear();
    process->remove_breakpoint(bp);
    EXPECT_EQ((std::vector<std::string>{"bp deleted"}), log);
    EXPECT_EQ(0u, process->breakpoints().count());
}

TEST_F(BreakpointTest, LibraryLoadedTwiceAtOnceThenOnceMore) {
    Loaded_Module* a = loadLibrary(kLibFirst);
    Loaded_Module* b = loadLibrary(kLibSecond);
    List<DSL_Absolute_Location*> places;
    process->absolute_locations(inLibrary(), places);
    EXPECT_EQ(2u, places.count());
    for (DSL_Absolute_Location* at : places) delete at;
    EXPECT_EQ(nullptr, process->add_location_breakpoint(inLibrary(), es("lib"), nullptr));
    EXPECT_FALSE(trapAt(kLibFirst + kFunction));
    EXPECT_FALSE(trapAt(kLibSecond + kFunction));
    unload(a);
    USL_Location_Breakpoint* bp = process->add_location_breakpoint(inLibrary(), es("lib"), nullptr);
    ASSERT_NE(nullptr, bp);
    EXPECT_TRUE(planted(kLibSecond + kFunction));
    // Unloading a copy whose sections do not hold it changes nothing.
    bp->add_listener(listener("bp"));
    unload(toy::load_module(*dsl, other, kLibFirst, 0));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(planted(kLibSecond + kFunction));
    unload(b);
    EXPECT_EQ((std::vector<std::string>{"bp changed"}), log);
}

TEST_F(BreakpointTest, ThreadRestrictedBreakpoint) {
    loadLibrary(kLibFirst);
    USL_Location_Breakpoint* bp =
        process->add_thread_location_breakpoint(inLibrary(), es("t"), &uslThread(first), nullptr, nullptr);
    ASSERT_NE(nullptr, bp);
    EXPECT_EQ(first, bp->thread_filter());
    bp->add_listener(listener("bp"));
    EXPECT_FALSE(bp->trap()->hit(*second));
    EXPECT_EQ(0, bp->is_hit(*second));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(bp->trap()->hit(*first));
    EXPECT_EQ((std::vector<std::string>{"bp hit"}), log);

    // Another thread's end leaves it alone.
    log.clear();
    uslThread(second).thread_removed(DSL_Thread_Event_Handler::kEnded);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(planted(kLibFirst + kFunction));
    // Its own thread's end uninstalls it.
    uslThread(first).thread_removed(DSL_Thread_Event_Handler::kEnded);
    EXPECT_EQ((std::vector<std::string>{"bp changed"}), log);
    EXPECT_EQ(nullptr, bp->trap());
    EXPECT_EQ(nullptr, bp->thread_filter());
    EXPECT_EQ(1, bp->not_installed());
    EXPECT_FALSE(trapAt(kLibFirst + kFunction));
    EXPECT_EQ(0u, process->threads().count());
}

TEST_F(BreakpointTest, DisableAndEnable) {
    Loaded_Module* copy = loadLibrary(kLibFirst);
    USL_Location_Breakpoint* bp = process->add_location_breakpoint(inLibrary(), es("d"), nullptr);
    ASSERT_NE(nullptr, bp);
    bp->add_listener(listener("bp"));
    EXPECT_EQ(0, bp->disable());
    EXPECT_EQ((std::vector<std::string>{"bp changed"}), log);
    EXPECT_EQ(1, bp->suspended());
    EXPECT_FALSE(trapAt(kLibFirst + kFunction));
    EXPECT_EQ(0, bp->install()) << "a suspended breakpoint does not install";
    log.clear();
    CUL_Message message;
    EXPECT_EQ(0, bp->enable(message));
    EXPECT_EQ((std::vector<std::string>{"bp installed"}), log);
    EXPECT_EQ(0, bp->suspended());
    EXPECT_TRUE(planted(kLibFirst + kFunction));
    EXPECT_EQ(1, bp->install()) << "already installed";

    // A second breakpoint at the same place: its listeners hear deleted
    // while its trap is still set; the other's trap stays.
    USL_Location_Breakpoint* twin = process->add_location_breakpoint(inLibrary(), es("twin"), nullptr);
    ASSERT_NE(nullptr, twin);
    bool setAtDelete = false;
    On_Delete check([&] { setAtDelete = twin->trap() != nullptr; });
    twin->add_listener(check);
    process->remove_breakpoint(twin);
    EXPECT_TRUE(setAtDelete);
    EXPECT_TRUE(planted(kLibFirst + kFunction));
    EXPECT_EQ(1u, process->breakpoints().count());

    // A suspended relocatable breakpoint does not install at its module's
    // next load; enable waits for the load after that.
    bp->disable();
    unload(copy);
    loadLibrary(kLibSecond);
    EXPECT_FALSE(trapAt(kLibSecond + kFunction));
}

TEST_F(BreakpointTest, TemporaryBreakpointCountsOneHit) {
    Absolute_Location at(dsl->toy_space(), Unsigned_Bits(kMainAt + 0x20));
    USL_Location_Breakpoint* bp = process->add_temporary_breakpoint(at, uslThread(first));
    ASSERT_NE(nullptr, bp);
    bp->add_listener(listener("tmp"));
    EXPECT_FALSE(bp->trap()->hit(*second)) << "restricted to its thread";
    dsl->trap_manager().remove_disowned_traps();
    ASSERT_NE(nullptr, bp->trap());
    EXPECT_TRUE(bp->trap()->hit(*first));
    EXPECT_EQ((std::vector<std::string>{"tmp hit"}), log);
    EXPECT_EQ(1, bp->is_disowned());
    dsl->trap_manager().remove_disowned_traps();
    EXPECT_EQ(nullptr, bp->trap()) << "the trap's removal reached the breakpoint";
    EXPECT_FALSE(trapAt(kMainAt + 0x20));
    EXPECT_EQ(1u, process->breakpoints().count());
    log.clear();
    process->remove_breakpoint(bp);
    EXPECT_EQ((std::vector<std::string>{"tmp deleted"}), log);
}

TEST_F(BreakpointTest, AbsoluteBreakpointUpdatesTheCallersLocation) {
    Absolute_Location at(dsl->toy_space(), Unsigned_Bits(kMainAt + 0x40));
    Absolute_Location asked(dsl->toy_space(), Unsigned_Bits(kMainAt + 0x40));
    USL_Location_Breakpoint* bp = process->add_absolute_breakpoint(at, nullptr);
    ASSERT_NE(nullptr, bp);
    EXPECT_NE(static_cast<DSL_Absolute_Location*>(&at), bp->absolute_location()) << "a clone is kept";
    EXPECT_EQ(bp->trap()->location()->address().value(), at.address().value());
    EXPECT_TRUE(planted(kMainAt + 0x40));
    EXPECT_EQ(nullptr, bp->relocatable_location());

    // Where no trap can be planted: null, nothing kept, the location stays.
    Absolute_Location nowhere(dsl->toy_space(), Unsigned_Bits(0x900000));
    EXPECT_EQ(nullptr, process->add_absolute_breakpoint(nowhere, nullptr));
    EXPECT_EQ(0x900000u, nowhere.address().value());
    EXPECT_EQ(1u, process->breakpoints().count());

    // Unloading the program's module makes even an absolute one wait.
    bp->add_listener(listener("abs"));
    unload(static_cast<Loaded_Module*>(dsl->toy_space().modules()[0]));
    EXPECT_EQ((std::vector<std::string>{"abs changed"}), log);
    ASSERT_NE(nullptr, bp->absolute_location()) << "an absolute breakpoint keeps its location";
    EXPECT_EQ(kMainAt + 0x40, bp->absolute_location()->address().value());

    // Removing a breakpoint the process does not hold changes nothing.
    USL_Location_Breakpoint stranger(*process, asked, nullptr, nullptr, nullptr);
    process->remove_breakpoint(&stranger);
    EXPECT_EQ(1u, process->breakpoints().count());
}

TEST_F(BreakpointTest, ConditionTestedInTheHittingThreadAfterItsCacheWent) {
    struct Case {
        const char* text;
        bool counts;
    };
    // Whether the hitting thread still had its call-stack cache when the
    // condition was tested.
    std::vector<int> cachesAtTest;
    evaluator.onTest = [&](const LCC_Eval_Context_Info*) { cachesAtTest.push_back(second->registerHandlers); };
    for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.text);
        Condition_Handler handler;
        Absolute_Location at(dsl->toy_space(), Unsigned_Bits(kMainAt + 0x80));
        USL_Location_Breakpoint* bp =
            process->add_thread_absolute_breakpoint(at, nullptr, condition(c.text), &handler);
        ASSERT_NE(nullptr, bp);
        log.clear();
        evaluator.log.clear();
        cachesAtTest.clear();
        LCCI_Call_Stack::for_thread(uslThread(second));
        ASSERT_EQ(1, second->registerHandlers) << "the thread has a cache before the hit";
        bp->add_listener(listener("c"));
        EXPECT_EQ(c.counts, bp->trap()->hit(*second));
        const std::string text(c.text);
        EXPECT_EQ((std::vector<std::string>{"test " + text + " T" + std::to_string(second->id())}),
                  evaluator.calls("test"));
        EXPECT_EQ(std::vector<int>{0}, cachesAtTest) << "the cache went before the test";
        EXPECT_EQ(c.counts ? std::vector<std::string>{"c hit"} : std::vector<std::string>{}, log);
        process->remove_breakpoint(bp);
    }

    // A thread the process does not know never meets the condition.
    Absolute_Location at(dsl->toy_space(), Unsigned_Bits(kMainAt + 0x84));
    USL_Location_Breakpoint* bp = process->add_absolute_breakpoint(at, nullptr);
    ASSERT_NE(nullptr, bp);
    EXPECT_EQ(1, bp->condition_true(first)) << "no condition";
    bp->set_condition(condition("1"));
    toy::Thread stranger(*dsl, 2, "stranger");
    evaluator.log.clear();
    EXPECT_EQ(0, bp->condition_true(&stranger));
    EXPECT_EQ(std::vector<std::string>{}, evaluator.calls("test"));
    EXPECT_EQ(1, bp->condition_true(first));
    EXPECT_EQ((std::vector<std::string>{"test 1 T" + std::to_string(first->id())}), evaluator.calls("test"));
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);
}

TEST_F(BreakpointTest, LoadBreakpoint) {
    EXPECT_EQ(nullptr, process->add_load_breakpoint(CUL_File_Name(es("")), nullptr, nullptr));
    Odd_Condition condition;
    USL_Breakpoint* bp = process->add_load_breakpoint(libraryName, nullptr, &condition);
    ASSERT_NE(nullptr, bp);
    ASSERT_NE(nullptr, bp->as_load_breakpoint());
    EXPECT_EQ(nullptr, bp->as_location_breakpoint());
    bp->add_listener(listener("load"));
    EXPECT_EQ(0, bp->not_installed());

    // The program's own load does not fire it; the library's does, when the
    // condition holds.
    Loaded_Module* copy = loadLibrary(kLibFirst);
    List<DSL_Loaded_Module*> loaded;
    loaded.append(dsl->toy_space().modules()[0]);
    EXPECT_EQ(0u, dsl->load_trap_table().fired_load_traps(loaded, *first).count());
    loaded.append(copy);
    EXPECT_EQ(1u, dsl->load_trap_table().fired_load_traps(loaded, *first).count());
    EXPECT_EQ((std::vector<std::string>{"load hit"}), log);
    EXPECT_EQ(0u, dsl->load_trap_table().fired_load_traps(loaded, *first).count()) << "the condition said no";

    // Disabled: the trap leaves the table.
    log.clear();
    EXPECT_EQ(0, bp->disable());
    EXPECT_EQ((std::vector<std::string>{"load changed"}), log);
    EXPECT_EQ(0u, dsl->load_trap_table().traps().count());
    CUL_Message message;
    EXPECT_EQ(0, bp->enable(message));
    EXPECT_EQ(1u, dsl->load_trap_table().traps().count());
    log.clear();
    process->remove_breakpoint(bp);
    EXPECT_EQ((std::vector<std::string>{"load deleted"}), log);
    EXPECT_EQ(0u, dsl->load_trap_table().traps().count());
}

// At the process's removal the load-trap table deletes its traps before
// the session hears of it; the breakpoint forgets its trap then, and its
// later removal touches nothing that is gone.
TEST_F(BreakpointTest, LoadBreakpointForgetsTheTrapsOfARemovedProcess) {
    USL_Breakpoint* bp = process->add_load_breakpoint(libraryName, nullptr, nullptr);
    ASSERT_NE(nullptr, bp);
    bp->add_listener(listener("load"));
    ASSERT_NE(nullptr, bp->as_load_breakpoint()->load_trap());
    dsl->load_trap_table().clear();
    EXPECT_EQ(nullptr, bp->as_load_breakpoint()->load_trap());
    EXPECT_TRUE(log.empty());
    process->remove_breakpoint(bp);
    EXPECT_EQ((std::vector<std::string>{"load deleted"}), log);
}

TEST_F(BreakpointTest, WatchBreakpointRefusedAndNotKept) {
    Absolute_Location at(dsl->toy_space(), Unsigned_Bits(kMainAt + 0x100));
    int result = -1;
    CUL_Message message;
    EXPECT_EQ(0u, dsl->toy_space().watch_kinds().count());
    EXPECT_EQ(nullptr, process->add_watch_breakpoint(result, message, at, 4, nullptr, nullptr));
    EXPECT_EQ(4, result);
    EXPECT_EQ(0u, process->breakpoints().count());
    EXPECT_EQ(0u, dsl->toy_space().watchpoints().count());
    // Made directly, it keeps its own copy of the watched start.
    std::unique_ptr<USL_Watch_Breakpoint> watch(new USL_Watch_Breakpoint(*process, at, 4, 0, nullptr, nullptr));
    EXPECT_NE(&watch->location(), static_cast<const DSL_Absolute_Location*>(&at));
    EXPECT_EQ(kMainAt + 0x100, watch->location().address().value());
}

}  // namespace
