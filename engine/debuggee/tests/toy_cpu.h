// The toy machine's CPU and the driver loop of the step tests: a thread
// whose go and single step only mark it, and a loop that runs the CPU over
// the toy memory to a planted trap or over one instruction and hands the
// stop to the process's current command. The same CPU, run plainly without
// the engine, gives the tests their expected stops.
#ifndef ENGINE_DEBUGGEE_TESTS_TOY_CPU_H
#define ENGINE_DEBUGGEE_TESTS_TOY_CPU_H

#include <string>
#include <vector>

#include "engine/debuggee/tests/toy_platform.h"

namespace toy {

// Signals the toy CPU raises.
constexpr int kSignalIllegal = 4;
constexpr int kSignalTrap = 5;
constexpr int kSignalMemory = 11;

// One call the CPU made and has not returned from.
struct Call {
    unsigned long long call, resume, stack;  // stack: the sp the caller resumes with
};

struct Cpu_State {
    unsigned long long pc = 0;
    unsigned long long sp = 0;
    unsigned r = 0;
    std::vector<Call> calls;
    int depth = 0;  // calls made less returns, from the start of a run
};

// Executes the instruction at pc: 0 done, else the signal it raises (the
// state is then unchanged).
int execute(Memory& memory, Cpu_State& state);

// Runs the plain CPU until the predicate holds after an instruction (at
// least one runs), a signal or the limit; false unless the predicate held.
// A trap word compiled into the program raises a signal that the program
// gets, which moves it past the word.
template <typename Done>
bool plain_run(Memory& memory, Cpu_State& state, Done done, unsigned long limit = 100000) {
    for (unsigned long n = 0; n < limit; ++n) {
        const int signal = execute(memory, state);
        if (signal == kSignalTrap) {
            state.pc += 1;
        } else if (signal != 0) {
            return false;
        }
        if (done(state)) return true;
    }
    return false;
}

class Cpu_Thread : public Thread {
public:
    enum Mode { kIdle, kRun, kStep };

    explicit Cpu_Thread(::Process& process, const char* name = "cpu");

    // Frame 0 {pc, 0, sp}; frame n {the call, its resume address, the sp
    // the caller resumes with}.
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override;
    void system_go() override;
    int system_machine_step(int hop, HSL_Instruction* instruction, const Unsigned_Bits& stack) override;
    void recreate_signal_state() override;

    Register_Manager& register_manager() override { return cpuRegisters; }
    // Unless callSetUp is cleared: the argument in r, the return address
    // (returnAt) pushed as a call pushes it, pc at the function. Without
    // callSetUp only r changes and the answer is 0.
    int set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* returnAddress) override;

    Cpu_State state() const;
    void set_state(const Cpu_State& state);

    // Saves and restores the CPU state; a result other than 0 fails.
    class Cpu_Registers : public Registers {
    public:
        explicit Cpu_Registers(Cpu_Thread& thread) : thread_(thread) {}
        CUL_Status::Code save_all() override;
        CUL_Status::Code restore_all() override;
        CUL_Status::Code saveResult = 0;
        CUL_Status::Code restoreResult = 0;
        int saves = 0;
        int restores = 0;

    private:
        Cpu_Thread& thread_;
        Cpu_State saved_;
    };
    Cpu_Registers cpuRegisters{*this};
    bool callSetUp = true;
    unsigned long long returnAt = 0x1000;
    int callSetUps = 0;

    Mode mode = kIdle;
    unsigned r = 0;
    std::vector<Call> calls;
    bool passSignal = false;  // the signal reaches the program: it moves past the trap word
    // Reaching these addresses while running: the thread exits, or a load
    // event comes (once).
    unsigned long long exitAt = ~0ull;
    unsigned long long loadAt = ~0ull;
    bool loaded = false;
};

// Hears the process stop.
class Stop_Log : public DSL_Process_Event_Handler {
public:
    void process_stopped(const CUL_Message& message, Process_Stop_Reason) override { messages.push_back(message.id()); }
    std::vector<int> messages;
};

enum class Drive_End { kIdle, kRunaway };

// Runs the marked threads until none is marked or the limit of instructions
// is reached; every stop goes to the process's current command, without
// recursion. A running thread that reaches the return address of the
// function it calls ends the call, as the platform's stop processing does. Counts the instructions run into executed when given.
Drive_End drive(::Process& process, unsigned long limit = 100000, unsigned long* executed = nullptr);

}  // namespace toy

#endif
