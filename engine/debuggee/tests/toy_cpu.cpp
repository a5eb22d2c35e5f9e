/*
 * Runs small programs for the toy platform: execute carries out one instruction on a copied CPU
 * state, and drive picks a thread, lets it run or step, and reports what happens to the process's
 * current command. Cpu_Thread joins the two, since its go and step calls only set a mode that
 * drive later acts on. Nothing therefore moves until drive is called. The state travels from the
 * thread through execute and back through set_state, which happens only when the instruction
 * succeeded.
 */
#include "engine/debuggee/tests/toy_cpu.h"

#include "engine/debuggee/command.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/tests/toy_machine.h"

namespace toy {

namespace {

// Addresses are 32 bits wide but held in 64, so sums and differences are masked to wrap: an sp of
// 0 less 4 becomes 0xfffffffc.
constexpr unsigned long long kAddressMask = 0xffffffffull;

bool byteAt(const Memory& memory, unsigned long long address, unsigned char& out) {
    if (!memory.mapped(address)) return false;
    out = memory.at(address);
    return true;
}

// Reads four bytes with the highest first, so 00 00 10 20 gives 0x1020. On false, out may hold
// part of the word and must not be used. The address is taken by value, so a caller may pass the
// same variable as address and result, as kJmpStored does.
bool wordAt(const Memory& memory, unsigned long long address, unsigned long long& out) {
    out = 0;
    for (unsigned i = 0; i < 4; ++i) {
        unsigned char b;
        if (!byteAt(memory, (address + i) & kAddressMask, b)) return false;
        out = (out << 8) | b;
    }
    return true;
}

}  // namespace

// Returns 0 or a signal number. Operands are read before the state is touched, so on a signal the
// pc still points at the instruction that failed.
int execute(Memory& memory, Cpu_State& s) {
    unsigned char op;
    if (!byteAt(memory, s.pc, op)) return kSignalMemory;
    unsigned long long word = 0;
    unsigned char operand = 0;
    switch (op) {
        case Instruction::kNop:
        case Instruction::kNoTrapNop:
            s.pc += 1;
            break;
        case Instruction::kTrap:
            return kSignalTrap;
        case Instruction::kDec:
            // Wraps within a byte: 0 becomes 255.
            s.r = (s.r - 1) & 0xff;
            s.pc += 1;
            break;
        case Instruction::kNop2:
            // The operand's value is ignored, but reading it makes an instruction cut off by
            // unmapped memory fail.
            if (!byteAt(memory, s.pc + 1, operand)) return kSignalMemory;
            s.pc += 2;
            break;
        case Instruction::kSet:
            if (!byteAt(memory, s.pc + 1, operand)) return kSignalMemory;
            s.r = operand;
            s.pc += 2;
            break;
        case Instruction::kJmp:
        case Instruction::kBnz:
        case Instruction::kCall:
            if (!wordAt(memory, s.pc + 1, word)) return kSignalMemory;
            if (op == Instruction::kJmp || (op == Instruction::kBnz && s.r != 0)) {
                s.pc = word;
            } else if (op == Instruction::kBnz) {
                s.pc += 5;
            } else {
                // A call at 0x1000 with sp 0x8000 stores 0x1005 at 0x7FFC and records the call
                // with the caller's sp, 0x8000. The pc is set last because the record needs its
                // old value.
                const unsigned long long back = (s.pc + 5) & kAddressMask;
                const unsigned long long sp = (s.sp - 4) & kAddressMask;
                memory.put(sp, {static_cast<unsigned char>(back >> 24), static_cast<unsigned char>(back >> 16),
                                static_cast<unsigned char>(back >> 8), static_cast<unsigned char>(back)});
                s.calls.push_back({s.pc, back, s.sp});
                ++s.depth;
                s.sp = sp;
                s.pc = word;
            }
            break;
        case Instruction::kRet:
            if (!wordAt(memory, s.sp, word)) return kSignalMemory;
            s.pc = word;
            s.sp = (s.sp + 4) & kAddressMask;
            // A return with no recorded call is allowed, as after set_function_call, which stacks
            // a return address but adds no record.
            if (!s.calls.empty()) s.calls.pop_back();
            --s.depth;
            break;
        case Instruction::kJmpExpr:
            if (!wordAt(memory, s.pc + 1, word)) return kSignalMemory;
            s.pc = word;
            break;
        case Instruction::kJmpStored:
            if (!wordAt(memory, s.pc + 1, word) || !wordAt(memory, word, word)) return kSignalMemory;
            s.pc = word;
            break;
        case Instruction::kLoadSp: {
            // The sp of a long jump: the calls it leaves are gone.
            unsigned long long stack = 0;
            if (!wordAt(memory, s.pc + 1, word) || !wordAt(memory, word + 4, stack)) return kSignalMemory;
            // Records hold the sp from before the call. Loading 0x8000 drops calls made at 0x8000
            // or below and keeps one made at 0x8010.
            while (!s.calls.empty() && s.calls.back().stack <= stack) {
                s.calls.pop_back();
                --s.depth;
            }
            s.sp = stack;
            s.pc += 5;
            break;
        }
        default:
            return kSignalIllegal;
    }
    s.pc &= kAddressMask;
    return 0;
}

Cpu_Thread::Cpu_Thread(::Process& process, const char* name) : Thread(process, 2, name) {}

// Rebuilds the list on each request: the current position first, then the recorded calls from the
// innermost outwards, so index 1 is the direct caller.
CUL_Status::Code Cpu_Thread::frame(Stack_Frame& out, unsigned int index) {
    frames.clear();
    frames.push_back({pc, 0, sp, 0});
    for (std::size_t i = calls.size(); i-- > 0;) frames.push_back({calls[i].call, calls[i].resume, calls[i].stack, 0});
    return Thread::frame(out, index);
}

void Cpu_Thread::system_go() {
    Thread::system_go();
    // A signal the program gets moves it past a trap word compiled in.
    Memory& memory = static_cast<Process&>(owner()).toy_space().memory;
    if (passSignal && memory.mapped(pc) && memory.at(pc) == kTrapByte) set_location(Unsigned_Bits(pc + 1));
    // Cleared on every go, so a recreated signal affects one resume only.
    passSignal = false;
    mode = kRun;
}

int Cpu_Thread::system_machine_step(int hop, HSL_Instruction* instruction, const Unsigned_Bits& stack) {
    const int result = Thread::system_machine_step(hop, instruction, stack);
    // A step the base refuses leaves the mode as it was, so drive does not carry it out.
    if (result == 0) mode = kStep;
    return result;
}

void Cpu_Thread::recreate_signal_state() {
    Thread::recreate_signal_state();
    passSignal = true;
}

// Returns 1 with the thread placed at the function and the return address stacked the way kCall
// does it, for kRet to find. A refusal returns 0 with returnAddress unset, though r already holds
// the argument's low byte.
int Cpu_Thread::set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* returnAddress) {
    ++callSetUps;
    r = static_cast<unsigned>(argument & 0xff);
    if (!callSetUp) return 0;
    Memory& memory = static_cast<Process&>(owner()).toy_space().memory;
    sp = (sp - 4) & kAddressMask;
    memory.put(sp, {static_cast<unsigned char>(returnAt >> 24), static_cast<unsigned char>(returnAt >> 16),
                    static_cast<unsigned char>(returnAt >> 8), static_cast<unsigned char>(returnAt)});
    set_location(Unsigned_Bits(function));
    *returnAddress = returnAt;
    return 1;
}

// The counter includes failed attempts, but a failure keeps the earlier saved state.
CUL_Status::Code Cpu_Thread::Cpu_Registers::save_all() {
    ++saves;
    if (saveResult == 0) saved_ = thread_.state();
    return saveResult;
}

CUL_Status::Code Cpu_Thread::Cpu_Registers::restore_all() {
    ++restores;
    if (restoreResult == 0) thread_.set_state(saved_);
    return restoreResult;
}

Cpu_State Cpu_Thread::state() const {
    Cpu_State s;
    s.pc = pc;
    s.sp = sp;
    s.r = r;
    s.calls = calls;
    return s;
}

void Cpu_Thread::set_state(const Cpu_State& s) {
    // Goes through set_location rather than assigning pc, so that the location kept for the stop
    // is dropped too.
    set_location(Unsigned_Bits(s.pc));
    sp = s.sp;
    r = s.r;
    calls = s.calls;
}

// Takes the first enabled thread in list order that is not idle, so a running thread keeps its
// turn until it stops. The limit counts executed instructions: with 3, a fourth one is not started
// and the result is kRunaway. Reports do not count.
Drive_End drive(::Process& process, unsigned long limit, unsigned long* executed) {
    Memory& memory = static_cast<Process&>(process).toy_space().memory;
    Trap_Manager& traps = process.trap_manager();
    unsigned long count = 0;
    Drive_End end = Drive_End::kIdle;
    for (;;) {
        Cpu_Thread* thread = nullptr;
        List<DSL_Thread*>& threads = process.threads();
        for (unsigned i = 0; i < threads.count() && thread == nullptr; ++i) {
            auto* candidate = dynamic_cast<Cpu_Thread*>(threads[i]);
            if (candidate != nullptr && candidate->mode != Cpu_Thread::kIdle && candidate->enabled() != 0)
                thread = candidate;
        }
        if (thread == nullptr) break;
        if (count >= limit) {
            end = Drive_End::kRunaway;
            break;
        }
        const Cpu_Thread::Mode mode = thread->mode;
        // Set before anything is reported, because the command may resume the thread from inside
        // the report and a later reset would undo that.
        thread->mode = Cpu_Thread::kIdle;
        if (process.noCurrentCommand()) continue;  // nobody to hand a stop to: it stays put
        Command& command = process.current_command();
        const unsigned long long at = thread->current_address().value();
        if (mode == Cpu_Thread::kRun) {
            // These checks come before the instruction at the address runs, and only for a running
            // thread; a step always goes straight to execute.
            if (thread->at_function_call_return()) {
                thread->end_function_call();
                continue;
            }
            if (at == thread->exitAt) {
                command.thread_exited(*thread);
                continue;
            }
            if (at == thread->loadAt && !thread->loaded) {
                // Marked before the report, so resuming from the same address runs on instead of
                // reporting the load again.
                thread->loaded = true;
                command.load_event(*thread, nullptr);
                continue;
            }
            unsigned char op = 0;
            // Only a trap byte the trap manager knows is reported as a trap. Another one falls
            // through to execute and arrives as a signal.
            if (byteAt(memory, at, op) && op == kTrapByte && traps.has_trap(Unsigned_Bits(at), true)) {
                command.trap(*thread, 0);
                continue;
            }
        }
        Cpu_State state = thread->state();
        const int signal = execute(memory, state);
        ++count;
        if (signal != 0) {
            command.signal(*thread, Signal_Event{0, nullptr, signal, 0});
            continue;
        }
        thread->set_state(state);
        if (mode == Cpu_Thread::kStep) {
            command.trap(*thread, 1);
        } else {
            // Only a running thread is made ready again; after a step it stays idle unless the
            // command resumed it.
            thread->mode = Cpu_Thread::kRun;
        }
    }
    if (executed != nullptr) *executed = count;
    return end;
}

}  // namespace toy
