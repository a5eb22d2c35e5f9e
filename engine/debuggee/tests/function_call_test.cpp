// Function calls and heap checks on the toy machine: a call runs with every
// trap out and the other threads frozen and leaves everything as it was;
// failures put everything back; exec, fork and the calling thread's end stop
// and end the process; a trap stop during a call is an internal fault. The
// heap-check command over a checker that answers what the test sets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/cmdt_execute_function.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/heap_checker.h"
#include "engine/debuggee/machine_trap.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/tests/toy_cpu.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/cul_exception.h"

namespace {

// Runs calls and heap checks on a toy process with two threads, without a real debuggee. The
// fixture writes kProgram into toy memory, plants two traps in it and leaves the main thread
// stopped with known registers. A test then starts a command through the thread, and either lets
// toy::drive execute instructions until the machine goes idle or hands an event straight to
// process->current_command(). What happened is read back from the logging handlers, from counters
// on the toy thread and process, and from raw memory. Since a command stays current until it ends,
// noCurrentCommand() tells the two phases apart.
constexpr unsigned long long kStack = 0x8000;
// The second nop of the main code. The next instruction, at 0x1002, carries a trap, so one step
// from here ends on that trap.
constexpr unsigned long long kStopped = 0x1001;

// 1000 nop; nop; nop; jmp self.
// f (1100): dec; dec; ret.
// g (1200): call f; ret.
// h (1300): nop; nop; ret.
// k (1400): nop; a trap word compiled in; nop; ret.
const std::vector<std::pair<unsigned long long, std::vector<unsigned char>>> kProgram = {
    {0x1000, {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x03}},
    {0x1100, {0x03, 0x03, 0x13}},
    {0x1200, {0x12, 0x00, 0x00, 0x11, 0x00, 0x13}},
    {0x1300, {0x00, 0x00, 0x13}},
    {0x1400, {0x00, 0x01, 0x00, 0x13}},
};

class Call_Log : public DSL_Function_Call_Handler {
public:
    void function_call_failed(const CUL_Message& message) override { failures.push_back(message.id()); }
    void function_call_ended() override {
        ++ended;
        // Runs inside the notice itself, after the count has gone up, so a test can start a
        // further call from within it.
        if (next) next();
    }
    std::vector<int> failures;
    int ended = 0;
    std::function<void()> next;
};

struct FunctionCallTest : ::testing::Test {
    FunctionCallTest() {
        // The special traps hang on the system object, not on the process, so the list is emptied
        // before the process of this test is built.
        toy::system().set_special_traps(List<Special_Trap*>());
        process = new toy::Process();
        process->add_process_event_handler(log);
        thread = add_thread("main");
        other = add_thread("other");
        memory().fill(kStack - 0x100, 0x100, 0);
        for (const auto& code : kProgram) memory().put(code.first, code.second);
        // Traps go in after the program is written, since writing the code later would overwrite
        // their trap words. The bytes under them are 0x03, the second dec of f, and 0x00, the
        // third nop of the main code; trapsOut looks for just these.
        inFunction = process->address_space().set_trap(Unsigned_Bits(0x1101), nullptr);
        inMain = process->address_space().set_trap(Unsigned_Bits(0x1002), nullptr);
        thread->set_location(Unsigned_Bits(kStopped));
        thread->r = 7;
    }
    ~FunctionCallTest() override {
        // Threads go before the process they were built on. Counting down keeps the remaining
        // indexes valid if a thread leaves the list as it is deleted, and an empty list ends the
        // loop at once.
        for (unsigned i = process->threads().count(); i-- > 0;) delete process->threads()[i];
        delete process;
    }
    // The process's thread list holds the new thread, and the fixture's destructor deletes it from
    // there.
    toy::Cpu_Thread* add_thread(const char* name) {
        auto* made = new toy::Cpu_Thread(*process, name);
        made->set_location(Unsigned_Bits(0x1000));
        made->sp = kStack;
        process->add_thread(made);
        return made;
    }
    toy::Memory& memory() { return process->toy_space().memory; }
    // Reads the raw bytes, so it tells whether the trap words are in memory, not whether the traps
    // exist. With one trap in and one out, both this and trapsOut are false.
    bool trapsIn() { return memory().at(0x1101) == toy::kTrapByte && memory().at(0x1002) == toy::kTrapByte; }
    bool trapsOut() { return memory().at(0x1101) == 0x03 && memory().at(0x1002) == 0x00; }
    bool callCurrent() {
        // Asked first because current_command() gives a reference and needs a command to refer to.
        // The cast then tells a function call from another kind of command, such as a heap check.
        return !process->noCurrentCommand() &&
               dynamic_cast<CmdT_Execute_Function*>(&process->current_command()) != nullptr;
    }
    // The thread is where it stopped, with its registers.
    void expectAsBefore() {
        EXPECT_EQ(thread->pc, kStopped);
        EXPECT_EQ(thread->sp, kStack);
        EXPECT_EQ(thread->r, 7u);
        EXPECT_TRUE(trapsIn());
        EXPECT_EQ(other->enabled(), 1);
        EXPECT_FALSE(other->internally_frozen());
        // During a call these are 2 and the return address 0x1000; both must be back at 0 once it
        // is over.
        EXPECT_EQ(thread->function_call_state(), 0);
        EXPECT_EQ(thread->function_call_return(), Unsigned_Bits(0));
    }

    toy::Process* process;
    toy::Cpu_Thread* thread;
    toy::Cpu_Thread* other;
    User_Trap* inFunction;
    User_Trap* inMain;
    // Registered with the process by reference. Members are destroyed after the destructor's body,
    // so the log is still there while the process is deleted.
    toy::Stop_Log log;
    Call_Log heard;
};

TEST_F(FunctionCallTest, TheCallRunsWithTrapsOutAndOthersFrozenAndLeavesAllAsItWas) {
    // A trap on the function's entry too: the call does not step over it.
    process->address_space().set_trap(Unsigned_Bits(0x1100), nullptr);
    // An answer of 2 means the call is under way. A refusal answers 1, and a failed set-up answers
    // 3 or 1, as the tests below show. Nothing has executed yet, so the checks up to the drive see
    // the state that the set-up made.
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), heard));
    EXPECT_TRUE(trapsOut());
    EXPECT_EQ(memory().at(0x1100), 0x03);
    EXPECT_EQ(other->enabled(), 0);
    EXPECT_TRUE(other->internally_frozen());
    EXPECT_TRUE(callCurrent());
    EXPECT_EQ(thread->function_call_state(), 2);
    // The function returns to 0x1000, not to kStopped. Only three instructions are executed, so
    // the nop there does not run, and pc comes back to 0x1001 with the saved registers.
    EXPECT_EQ(thread->function_call_return(), Unsigned_Bits(0x1000));
    EXPECT_EQ(thread->pc, 0x1100u);
    // The value passed to the call, in place of the 7 the fixture set. Finding 7 again at the end
    // shows that the registers were put back.
    EXPECT_EQ(thread->r, 5u);
    unsigned long executed = 0;
    // The trap planted in the function does not stop it: dec, dec, ret.
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process, 1000, &executed));
    EXPECT_EQ(executed, 3u);
    EXPECT_EQ(heard.ended, 1);
    EXPECT_TRUE(heard.failures.empty());
    EXPECT_EQ(process->noCurrentCommand(), 1);
    expectAsBefore();
    // expectAsBefore looks at the traps at 0x1101 and 0x1002 only, so the extra one at the entry
    // needs its own check.
    EXPECT_EQ(memory().at(0x1100), toy::kTrapByte);
    EXPECT_TRUE(log.messages.empty());
    // The thread goes on from where it stopped.
    ASSERT_EQ(0, thread->step_instruction());
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    EXPECT_EQ(thread->pc, 0x1002u);
}

// g calls f, so the command must tell the return of the inner function from that of the outer one.
// The second call also shows that the notice comes when the process can take a new command.
TEST_F(FunctionCallTest, ACallThatCallsOnAndASecondCallFromTheEndedNotice) {
    bool again = true;
    heard.next = [&] {
        if (!again) return;
        // Cleared before the second call starts, because next stays set and runs at that call's
        // end too. Without the flag each ended call would start another.
        again = false;
        EXPECT_EQ(2, thread->execute_function(Unsigned_Bits(0x1300), Unsigned_Bits(9), heard));
    };
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1200), Unsigned_Bits(5), heard));
    unsigned long executed = 0;
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process, 1000, &executed));
    // call, dec, dec, ret, ret; then nop, nop, ret.
    EXPECT_EQ(executed, 8u);
    EXPECT_EQ(heard.ended, 2);
    EXPECT_EQ(process->noCurrentCommand(), 1);
    expectAsBefore();
}

// Each row is turned down with the answer 1 and one message, before the set-up runs, a command is
// made or the thread is started.
TEST_F(FunctionCallTest, RefusedBeforeAnythingChanges) {
    struct Row {
        const char* title;
        unsigned long long function, value;
        CUL_Status::Code save;
        int message;
    } rows[] = {
        {"no function address", 0, 5, 0, 233},
        {"no value", 0x1100, 0, 0, 233},
        {"the registers cannot be saved", 0x1100, 5, 1, 236},
    };
    for (const Row& row : rows) {
        Call_Log calls;
        // Set in each row, so that a save failure stays with the row that asks for it.
        thread->cpuRegisters.saveResult = row.save;
        EXPECT_EQ(1, thread->execute_function(Unsigned_Bits(row.function), Unsigned_Bits(row.value), calls))
            << row.title;
        EXPECT_EQ(calls.failures, std::vector<int>{row.message}) << row.title;
        EXPECT_EQ(thread->callSetUps, 0) << row.title;
        EXPECT_EQ(process->noCurrentCommand(), 1) << row.title;
        EXPECT_EQ(thread->goes, 0) << row.title;
        expectAsBefore();
    }
}

// The set-up writes r before it fails: restored registers show the old r.
TEST_F(FunctionCallTest, AFailedSetUpPutsTrapsAndThreadsBackAtOnce) {
    // In the first row the registers are restored: the answer is 3 and r is 7 again. In the second
    // the restore fails as well: the answer is 1 and r keeps 5, the value the set-up wrote.
    struct Row {
        CUL_Status::Code restore;
        int answer;
        unsigned r;
    } rows[] = {{0, 3, 7}, {1, 1, 5}};
    for (const Row& row : rows) {
        Call_Log calls;
        thread->callSetUp = false;
        thread->cpuRegisters.restoreResult = row.restore;
        thread->r = 7;
        EXPECT_EQ(row.answer, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), calls));
        // Only 234 is heard, even when the restore fails too; 235 belongs to a restore that fails
        // at the end of a call.
        EXPECT_EQ(calls.failures, std::vector<int>{234});
        EXPECT_EQ(thread->r, row.r);
        // Spelled out instead of calling expectAsBefore, which wants r to be 7 and would fail in
        // the second row. Traps and threads must be back even when the registers are not.
        EXPECT_TRUE(trapsIn());
        EXPECT_EQ(other->enabled(), 1);
        EXPECT_FALSE(other->internally_frozen());
        EXPECT_EQ(process->noCurrentCommand(), 1);
        EXPECT_EQ(thread->function_call_state(), 0);
        EXPECT_EQ(thread->function_call_return(), Unsigned_Bits(0));
        EXPECT_EQ(thread->goes, 0);
    }
}

TEST_F(FunctionCallTest, SignalsAndLoadsDuringTheCallLetItGoOn) {
    // The trap word compiled into k reaches the program, which moves past it.
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1400), Unsigned_Bits(5), heard));
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    // The trap word at 0x1401 belongs to no planted trap, so taking the traps out leaves it in
    // place. It is handled as a signal, which is given back to the thread once.
    EXPECT_EQ(thread->recreates, 1);
    EXPECT_EQ(heard.ended, 1);
    expectAsBefore();

    // The toy thread reports a load on reaching the second dec of f, in the middle of the call.
    thread->loadAt = 0x1101;
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), heard));
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    EXPECT_TRUE(thread->loaded);
    EXPECT_EQ(process->deferredModules, 1);
    // Both calls report to the same handler, so the count is two here.
    EXPECT_EQ(heard.ended, 2);
    expectAsBefore();
    // Neither the signal nor the load was shown to the process event handler as a stop.
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(FunctionCallTest, TrapAndWatchpointStopsDuringTheCallAreInternalFaults) {
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), heard));
    // One reference serves all rows, because a fault leaves the command in place; the last check
    // of the test relies on the same rule.
    Command& command = process->current_command();
    struct Row {
        std::function<void()> stop;
        const char* file;
        // Compared exactly, together with the function signature that file() gives instead of a
        // path. Raising the fault from another line or signature means changing these rows.
        unsigned line;
        const char* text;
    } rows[] = {
        {[&] { command.trap(*thread, 0); }, "virtual void CmdT_Execute_Function::trap(Thread&, int)", 87,
         "Unexpected call of trap()"},
        {[&] { command.trap(*thread, 1); }, "virtual void CmdT_Execute_Function::trap(Thread&, int)", 87,
         "Unexpected call of trap()"},
        {[&] { command.watchpoint(*thread, 0); }, "virtual void CmdT_Execute_Function::watchpoint(Thread&, int)", 94,
         "Unexpected call of watchpoint()"},
    };
    for (const Row& row : rows) {
        try {
            row.stop();
            // Reached only when the stop returns without throwing.
            ADD_FAILURE() << row.text;
        } catch (const CUL_Exception& fault) {
            EXPECT_STREQ(fault.text(), row.text);
            EXPECT_STREQ(fault.file(), row.file);
            EXPECT_EQ(fault.line(), row.line);
        }
    }
    EXPECT_TRUE(callCurrent());
}

// exec and fork are handed to the command directly. The third row drives the machine and lets the
// thread exit at 0x1101, after the first dec of f.
TEST_F(FunctionCallTest, ExecForkAndTheCallingThreadsEndEndTheProcess) {
    struct Row {
        const char* title;
        std::function<void(Command&)> event;
        int message;
    } rows[] = {
        {"exec", [&](Command& c) { c.exec_occurred(*thread); }, 238},
        {"fork", [&](Command& c) { c.fork_occurred(*thread); }, 239},
        {"the calling thread exits", [&](Command&) {
             thread->exitAt = 0x1101;
             EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
         }, 237},
    };
    for (const Row& row : rows) {
        // A fresh log for each row, so that it holds one message. It is taken off the process
        // again below, before it goes out of scope.
        toy::Stop_Log stops;
        process->add_process_event_handler(stops);
        // The counter runs on through the rows, so each row checks for one more than it found.
        const int before = process->terminates;
        ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), heard)) << row.title;
        row.event(process->current_command());
        EXPECT_EQ(stops.messages, std::vector<int>{row.message}) << row.title;
        EXPECT_EQ(process->terminates, before + 1) << row.title;
        EXPECT_EQ(process->noCurrentCommand(), 1) << row.title;
        EXPECT_EQ(other->enabled(), 1) << row.title;
        process->remove_process_event_handler(stops);
        // The call was cut short, so the thread is put back by hand for the next row. The program
        // does not reach the address ~0, which turns the exit off.
        thread->exitAt = ~0ull;
        thread->set_location(Unsigned_Bits(kStopped));
    }
}

// Another thread's end during the call: the thread goes and the call runs on.
TEST_F(FunctionCallTest, AnotherThreadsEndLetsTheCallGoOn) {
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), heard));
    // The other thread leaves the process's list here. The test does not touch it afterwards,
    // which is why it checks pc alone and not expectAsBefore.
    process->current_command().thread_exited(*other);
    EXPECT_EQ(process->threads().count(), 1u);
    EXPECT_EQ(process->terminates, 0);
    EXPECT_TRUE(callCurrent());
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    EXPECT_EQ(heard.ended, 1);
    EXPECT_EQ(thread->pc, kStopped);
}

// Registers that cannot be restored at the end: the handler hears 235.
TEST_F(FunctionCallTest, RegistersNotRestoredAtTheEnd) {
    ASSERT_EQ(2, thread->execute_function(Unsigned_Bits(0x1100), Unsigned_Bits(5), heard));
    // Set after the call has started, so the set-up goes well and only the restore at the end
    // meets the failure.
    thread->cpuRegisters.restoreResult = 1;
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*process));
    EXPECT_EQ(heard.failures, std::vector<int>{235});
    // A call ends with one notice or the other: after a failure, function_call_ended is not sent.
    EXPECT_EQ(heard.ended, 0);
}

// Turns each notice into a string, so one comparison covers the kind, the content and the order of
// what was heard.
class Heap_Log : public DSL_Heap_Check_Event_Handler {
public:
    void heap_check_failed(DSL_Process&, const CUL_Message& message) override {
        seen.push_back("failed " + std::to_string(message.id()));
    }
    void heap_error(DSL_Process&, const DSL_Absolute_Location* location, const Unsigned_Bits& value,
                    const EncodedString& text) override {
        // A null location is written as 0. Numbers come out in decimal: address 0x2040 and value
        // 0x55 give "error 8256 85 bad block".
        seen.push_back("error " + std::to_string(location != nullptr ? location->address().value() : 0) + " " +
                       std::to_string(value.value()) + " " + std::string(static_cast<const char*>(text)));
    }
    void heap_check_done(DSL_Process&) override { seen.push_back("done"); }
    std::vector<std::string> seen;
};

// Answers from public fields that a test may change between two steps. The defaults describe a
// checker that is ready and whose check finished without an error.
class Test_Checker : public Heap_Checker {
public:
    explicit Test_Checker(DSL_Address_Space& space) : space_(space) {}
    bool ready() override { return isReady; }
    void reset() override { ++resets; }
    bool result_readable() override { return readable; }
    int result() override { return code; }
    int finished() override { return done; }
    Unsigned_Bits failure_value() override { return Unsigned_Bits(0x55); }
    // Makes a new location at each call and keeps no pointer to it, so the receiver owns it.
    DSL_Absolute_Location* take_failure_location() override { return space_.make_location(Unsigned_Bits(0x2040)); }
    EncodedString failure_text() override { return EncodedString("bad block", EncodedString::kUTF8); }

    bool isReady = true;
    bool readable = true;
    int code = 0;
    int done = 1;
    int resets = 0;

private:
    DSL_Address_Space& space_;
};

TEST_F(FunctionCallTest, HeapChecksWithoutAndWithAChecker) {
    Heap_Log heapLog;
    process->add_heap_check_handler(heapLog);
    // The process cannot check: 265 at once, no command.
    process->heap_check();
    // The first thread check has no checker at all, the second below has one that is not ready.
    // Both answer 117 and leave no command behind.
    thread->start_heap_check();
    Test_Checker checker(process->address_space());
    checker.isReady = false;
    process->checker = &checker;
    thread->start_heap_check();
    EXPECT_EQ(heapLog.seen, (std::vector<std::string>{"failed 265", "failed 117", "failed 117"}));
    EXPECT_EQ(process->noCurrentCommand(), 1);

    checker.isReady = true;
    thread->start_heap_check();
    ASSERT_FALSE(process->noCurrentCommand());
    EXPECT_TRUE(process->current_command().is_heap_check());
    EXPECT_EQ(thread->goes, 1);
    // While the heap check is the current command, asking the process to stop answers 0 and no
    // stop is counted.
    EXPECT_EQ(process->stop_for_command(), 0);
    EXPECT_EQ(process->stops, 0);
    process->remove_heap_check_handler(heapLog);
}

TEST_F(FunctionCallTest, HeapCheckTrapReactions) {
    // An unreadable result gives 118. Codes 0 and 1 restart the thread silently while the checker
    // is not finished, and otherwise give "done" and 116. Code 2 reports the error, and code 7 is
    // met with no notice.
    struct Row {
        bool readable;
        int code, done;
        std::vector<std::string> seen;
        bool restarted;
    } rows[] = {
        {false, 0, 1, {"failed 118"}, false},
        {true, 0, 1, {"done"}, false},
        {true, 0, 0, {}, true},
        {true, 1, 1, {"failed 116"}, false},
        {true, 1, 0, {}, true},
        {true, 2, 1, {"error 8256 85 bad block"}, false},
        {true, 7, 1, {}, false},
    };
    Test_Checker checker(process->address_space());
    process->checker = &checker;
    for (const Row& row : rows) {
        Heap_Log heapLog;
        process->add_heap_check_handler(heapLog);
        checker.readable = row.readable;
        checker.code = row.code;
        checker.done = row.done;
        checker.resets = 0;
        thread->start_heap_check();
        // Read after the start, which makes the thread go once by itself, so only a restart caused
        // by the trap is counted.
        const int goes = thread->goes;
        process->current_command().trap(*thread, 0);
        EXPECT_EQ(heapLog.seen, row.seen) << row.code;
        EXPECT_EQ(checker.resets, 1) << row.code;
        EXPECT_EQ(thread->goes, row.restarted ? goes + 1 : goes) << row.code;
        // Code 7 neither restarts the thread nor ends the check, so the command stays current
        // there too.
        const bool current = row.restarted || row.code == 7;
        EXPECT_EQ(process->noCurrentCommand(), current ? 0 : 1) << row.code;
        // Clears the command for the next row; in the rows where the check is already over there
        // is none left at this point.
        process->end_command();
        process->remove_heap_check_handler(heapLog);
    }
}

// Unlike a function call, a heap check takes a watchpoint stop without a fault and continues. The
// start makes the first go, and the signal and the load add one each; the watchpoint has a counter
// of its own.
TEST_F(FunctionCallTest, HeapCheckOtherStops) {
    Test_Checker checker(process->address_space());
    process->checker = &checker;
    thread->start_heap_check();
    Command& command = process->current_command();
    command.signal(*thread, Signal_Event{0, nullptr, 4, 0});
    EXPECT_EQ(thread->signalsNoted, 1);
    EXPECT_EQ(thread->recreates, 1);
    EXPECT_EQ(thread->goes, 2);
    command.load_event(*thread, nullptr);
    EXPECT_EQ(thread->goes, 3);
    command.watchpoint(*thread, 0);
    EXPECT_EQ(thread->watchpointContinues, 1);
    EXPECT_FALSE(process->noCurrentCommand());
}

}  // namespace
