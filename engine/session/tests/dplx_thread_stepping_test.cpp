// The session's execute requests stepping real threads of the toy platform:
// the toy CPU runs the program the test writes, the debuggee model's
// commands stop it, and the stop processing answers. Where each step ends
// is what the plain CPU reaches from the same state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/tests/toy_cpu.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_execute.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/session/tests/recording_dispatcher.h"

namespace {

// Builds a toy process with two threads over one small program, lets a debug session step one of
// them, and compares the end point with a plain run of the same CPU. Rig sets up process, threads
// and session; a test places a thread with reach, finds its unit with unitOf, starts an execution
// and then calls toy::drive. The threads move during drive, so values read before it describe the
// start of the step.
constexpr unsigned long long kEntry = 0x1000;
constexpr unsigned long long kStack = 0x8000;

// 1000 nop; r=3; dec; call 1100; nop; jmp self.  1100 (f): nop; dec; ret.
const std::vector<std::pair<unsigned long long, std::vector<unsigned char>>> kProgram = {
    {0x1000, {0x00, 0x05, 0x03, 0x03, 0x12, 0x00, 0x00, 0x11, 0x00, 0x00, 0x10, 0x00, 0x00, 0x10, 0x0a}},
    {0x1100, {0x00, 0x03, 0x13}},
};

struct Rig {
    Rig() {
        for (const auto& piece : kProgram) process->toy_space().memory.put(piece.first, piece.second);
        process->toy_space().memory.fill(kStack - 0x100, 0x100, 0);
        for (const char* name : {"101", "102"}) {
            auto* t = new toy::Cpu_Thread(*process, name);
            t->pc = kEntry;
            t->sp = kStack;
            process->add_thread(t);
            threads.push_back(t);
        }
        session.setReplyDispatcher(&dispatcher);
        session.processCreated(*new USL_Process(*process, nullptr), 1);
    }
    // The session is told of the end first, while the threads and the toy process still exist, and
    // these are deleted afterwards. The null test covers a session that has no process.
    ~Rig() {
        // The process object and the language services' process go with it.
        if (session.process() != nullptr) session.process()->languageProcess().process_removed(
            DSL_Process_Event_Handler::kEnded);
        for (toy::Cpu_Thread* t : threads) delete t;
        delete process;
    }
    // Runs the plain CPU from the entry until pc is at.
    void reach(toy::Cpu_Thread& t, unsigned long long at) {
        toy::Cpu_State s;
        s.pc = kEntry;
        s.sp = kStack;
        // The program never jumps back to 0x1000, so a run waiting to arrive there would not end.
        // Other targets run on the process's own memory, which keeps the return address that the
        // call pushed; the row starting at 0x1101 needs it for its ret.
        if (at != kEntry)
            ASSERT_TRUE(toy::plain_run(process->toy_space().memory, s, [at](const toy::Cpu_State& x) { return x.pc == at; }));
        t.set_state(s);
    }
    // The unit of a thread.
    int unitOf(toy::Cpu_Thread& t) {
        for (DPLX_DU* u : session.process()->threadManager().debugUnits())
            if (u != nullptr && &u->thread().dsl_thread() == &t) return u->id();
        ADD_FAILURE() << "no unit";
        return 0;
    }

    toy::Process* process = new toy::Process();
    std::vector<toy::Cpu_Thread*> threads;
    // Declared before the session, which is given its address, so that it is destroyed after it.
    RecordingDispatcher dispatcher;
    DPLX_Session session{true};
};

using Done = std::function<bool(const toy::Cpu_State&)>;

TEST(ThreadStepping, EachStepKindEndsWhereThePlainCpuDoes) {
    const struct {
        const char* name;
        int code;
        unsigned long long from;
        unsigned view;  // 1: the source view (no line is known here)
        int steps;
        // Depth counts calls from the start of the step: stepping over the call at 0x1004 goes to
        // 1 inside the function and back to 0 at 0x1009, while returning from 0x1101 gives -1,
        // also at 0x1009. A predicate that is true at once ends the run after one instruction, so
        // 0x1001 leads to 0x1003.
        Done done;
    } rows[] = {
        {"instruction step over r=n", 2, 0x1001, 2, 1, [](const toy::Cpu_State&) { return true; }},
        {"instruction step over a call", 2, 0x1004, 2, 1, [](const toy::Cpu_State& s) { return s.depth == 0; }},
        {"step into a call", 3, 0x1004, 2, 1, [](const toy::Cpu_State&) { return true; }},
        {"step return out of the function", 4, 0x1101, 2, 1, [](const toy::Cpu_State& s) { return s.depth == -1; }},
        {"step into from the source view without a line", 3, 0x1004, 1, 1,
         [](const toy::Cpu_State&) { return true; }},
    };
    for (const auto& row : rows) {
        for (int which : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + ", thread " + std::to_string(which));
            Rig rig;
            toy::Cpu_Thread& stepping = *rig.threads[which];
            toy::Cpu_Thread& other = *rig.threads[1 - which];
            rig.reach(stepping, row.from);
            const toy::Cpu_State before = other.state();
            toy::Cpu_State expected = stepping.state();
            // The expected run works on a copy, because its call would otherwise write to the
            // stack memory that the real step is about to use.
            toy::Memory image = rig.process->toy_space().memory;
            ASSERT_TRUE(toy::plain_run(image, expected, row.done));

            const int unit = rig.unitOf(stepping);
            Std_Context context;
            context.view = row.view;
            rig.session.setState(0);
            int returnCode = -1;
            int refusal = -1;
            std::unique_ptr<DPLX_Execute> execution(
                rig.session.startExecution(row.code, unit, context, row.steps, returnCode, refusal));
            ASSERT_NE(nullptr, execution);
            EXPECT_EQ(0, returnCode);
            EXPECT_EQ(0, refusal);
            EXPECT_EQ(0, rig.session.state()) << "nothing answered while the thread runs";
            EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*rig.process));

            EXPECT_EQ(expected.pc, stepping.pc) << std::hex << "pc 0x" << stepping.pc;
            EXPECT_EQ(expected.sp, stepping.sp);
            EXPECT_EQ(before.pc, other.pc) << "the other thread stays";
            EXPECT_EQ(1, rig.session.state()) << "the stop answers";
            EXPECT_EQ(std::vector<int>{0}, rig.dispatcher.replies(rig.session));
            const DPLX_Stop_Facts facts = rig.session.stopFacts();
            EXPECT_EQ(unsigned(unit), facts.unitId) << "the stepped unit is current";
            EXPECT_FALSE(facts.processEnded);
            // The session deletes the execution, so release must give up ownership or the
            // unique_ptr would delete it a second time.
            rig.session.deleteExecution(execution.release());
        }
    }
}

TEST(ThreadStepping, AUnitThatDoesNotExistIsRefusedAndNothingRuns) {
    Rig rig;
    rig.session.setState(0);
    int returnCode = -1;
    int refusal = -1;
    Std_Context context;
    context.view = 2;
    // With two threads in the rig, unit 9 matches none. An execution object still comes back, with
    // 314 as the return code, and it goes through deleteExecution like a successful one.
    std::unique_ptr<DPLX_Execute> execution(rig.session.startExecution(2, 9, context, 1, returnCode, refusal));
    ASSERT_NE(nullptr, execution);
    EXPECT_EQ(314, returnCode);
    EXPECT_EQ(toy::Drive_End::kIdle, toy::drive(*rig.process));
    for (toy::Cpu_Thread* t : rig.threads) EXPECT_EQ(kEntry, t->pc);
    rig.session.deleteExecution(execution.release());
}

}  // namespace
