// linux_probe: drives a real debuggee through the engine's Linux process
// control in the test machine.
//   linux_probe run <addr> <count> <program>
// starts the program, attaches once its exec is done, plants a breakpoint
// at addr (a code address, 0x and hex) and prints the registers at each of
// count stops, then removes the breakpoint, lets the program end and
// prints its exit status.
//   linux_probe stack <addr> <count> <program>
// the same, with "frame <n> <code location>" per frame of the call stack
// after each stop line.
//   linux_probe bench <addr> <cycles> <program>
// times the breakpoint cycle through the engine against a bare ptrace loop
// on the same program, in alternating rounds.
//   linux_probe longjmp <addr> <mode> <program>
// with mode 0 stops at addr and steps over the call there; with mode 1 the
// longjmp trap stops the program in longjmp (printing "trap 0x<address>")
// and the thread is followed through it. Prints "landed 0x<address>" where
// the step or the follow ends, then the exit status.
//   linux_probe cxx <addr> <mode> <program>
// runs a C++ program printing "special <message>" at each special-trap hit:
// mode 0 with the throw trap stopping, follows the thread from the throw
// ("trap 0x<address>", then "landed 0x<address>"); mode 1 gives the program
// the argument "exit", mode 2 the argument "pure", and prints "stopped
// 0x<address>" at a stop, after which the program is ended; mode 3 gives
// it the argument "catch", stops at addr and steps over the call there
// ("landed 0x<address>"). Modes 0 and 3 end with the exit status.
//   linux_probe call <addr> <mode> <program> <function>
// stops at addr and calls the function (a code address or, in a 64-bit
// program, a descriptor) on the stopped thread: mode 0 with the argument
// 42, printing "answer <n>", "ended" (or "failed <message>"), "same
// registers" (or "changed <register ids>"), then "stepped 0x<address>"
// after one instruction, and the exit status after the program ran on;
// mode 1 with the argument 9 on the second thread of the program started
// with the argument "thread", printing "answer <n>", "message <stop
// message>" and "removed <reason>"; mode 2 runs a heap check instead,
// printing "heap failed <message>" for each failure heard.
//   linux_probe load <addr> <count> <program>...
// loads each program in turn through the operating system (the real
// loader and starter), prints "module <file> <load address>" per module at
// the load and "module+ <file>" / "module- <file>" as modules come and go,
// the stop line and the frames at each of count stops at addr (0x0: no
// breakpoint, any stop counts; else other stops go on uncounted), and
// "exit <status>" when the program ends;
// "fork <pid>", "exec <file>" and "thread <tid>" as forks (whose children
// are followed to their end), execs and new threads come.
//   linux_probe dl <function> <0xsite> <program>
// loads the program as load does; in each module that comes later it looks
// for the function ("code <file> 0x<address>") and plants a breakpoint
// there; at its hit ("hit 0x<address>") it runs on to site bytes into the
// function, steps over the instruction there ("landed +0x<offset>") and
// lets the program end ("exit <status>").
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/absolute_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/longjmp_trap.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_thread.h"
#include "engine/linux/linux_throw_trap.h"
#include "engine/linux/tests/linux_guest_session.h"
#include "foundation/bit_pattern.h"
#include "foundation/target_bytes.h"

namespace {

using linux_guest::Observed;
using linux_guest::onDispatcher;

int usage() {
    std::fprintf(stderr, "usage: linux_probe run|stack|bench|longjmp|cxx ADDR COUNT PROGRAM | load ADDR COUNT PROGRAM... | dl FUNCTION SITE PROGRAM | call ADDR MODE "
                 "PROGRAM FUNCTION\n");
    return 2;
}

bool number(const char* text, int base, unsigned long long& out) {
    if (text == nullptr || *text == 0 || *text == '-') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, base);
    return *end == 0 && errno == 0;
}

// Starts the program; answers once its exec is done (the close-on-exec
// pipe reaches its end), or -1.
pid_t startProgram(const char* program, const char* argument = nullptr) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close(fds[0]);
        execl(program, program, argument, static_cast<char*>(nullptr));
        const char failed = 1;
        (void)!write(fds[1], &failed, 1);
        _exit(127);
    }
    close(fds[1]);
    char byte = 0;
    const ssize_t got = pid > 0 ? read(fds[0], &byte, 1) : -1;
    close(fds[0]);
    return pid > 0 && got == 0 ? pid : -1;
}

// Hears the process and its first thread; keeps the thread's last status
// and the last stop's message.
class Probe : public linux_guest::Handler, public DSL_Thread_Event_Handler {
public:
    explicit Probe(Observed& seen) : linux_guest::Handler(seen), seen_(seen) {}
    void process_stopped(const CUL_Message& message, Process_Stop_Reason reason) override {
        const int id = message.id();
        seen_.note([&] { lastMessage = id; });
        linux_guest::Handler::process_stopped(message, reason);
    }
    void thread_removed(Thread_Remove_Reason) override {
        const int status = thread_ != nullptr ? thread_->lastStatus() : -1;
        seen_.note([&] { exitStatus = status; });
    }
    void special_trap_hit(const Special_Trap& trap, int) override {
        if (printSpecial) std::printf("special %s\n", static_cast<const char*>(trap.stop_message().text()));
    }
    void thread_stopped(Thread_Stop_Reason) override {}
    void register_changed(DSL_Thread&, const HSL_Register&) override {}
    void watch(LINUX_Thread& thread) {
        thread_ = &thread;
        thread.add_thread_event_handler(*this);
    }

    int exitStatus = -1;
    int lastMessage = -1;
    bool printSpecial = false;

private:
    Observed& seen_;
    LINUX_Thread* thread_ = nullptr;
};

// Starts the process or a thread command on the dispatcher and waits for
// the next stop; false when the process ended instead (or nothing came in
// time).
template <typename Start>
bool untilStop(Observed& seen, Start start) {
    int before = 0;
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        before = seen.stops;
    }
    onDispatcher(start);
    return seen.waitFor([&] { return seen.stops > before || seen.completed || seen.removed >= 0; }) &&
           !seen.completed && seen.removed < 0;
}

struct Session {
    Observed seen;
    Probe probe{seen};
    LINUX_Process* process = nullptr;

    // The dispatcher may still be telling the handlers of the event the
    // caller waited for (the program's end): it finishes that before the
    // handlers go.
    ~Session() { onDispatcher([] {}); }

    bool attach(pid_t pid) {
        onDispatcher([&] {
            LINUX_OperatingSystem::linuxInstance().attach(probe, pid, EncodedString(), EncodedString(), 1, nullptr);
        });
        if (!seen.waitFor([&] { return seen.stops >= 1 || !seen.failure.empty(); }) || !seen.failure.empty())
            return false;
        process = static_cast<LINUX_Process*>(seen.process);
        onDispatcher([&] { probe.watch(*process->firstThread()); });
        return true;
    }
    // Runs to the next stop; false when the process ended instead.
    bool cycle() {
        return until([this] { process->go(); });
    }
    template <typename Start>
    bool until(Start start) {
        return untilStop(seen, start);
    }
};

std::string hex(const Bit_Pattern& value) {
    std::string text;
    char digits[3];
    for (unsigned i = 0; i < value.byte_count(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", value.bytes()[i]);
        text += digits;
    }
    return text;
}

std::string reg(LINUX_RegisterManagerPPC& regs, unsigned id, int* status = nullptr) {
    Bit_Pattern value;
    int s = 0;
    regs.value(id, value, s);
    if (status != nullptr) *status = s;
    return hex(value);
}

// The stop line: the registers of the first thread, and with frames one
// "frame <n> <code location>" line per frame of its call stack.
std::string stopLine(LINUX_Process& process, unsigned long long k, bool frames) {
    std::string line;
    onDispatcher([&] {
        LINUX_RegisterManagerPPC& regs = process.firstThread()->registers();
        int f1s = 0;
        const std::string f1 = reg(regs, PowerPCProcessor::kFPR0 + 1, &f1s);
        line = "stop " + std::to_string(k) + " iar=" + reg(regs, PowerPCProcessor::kIAR) + " r3=" + reg(regs, 3) +
               " r4=" + reg(regs, 4) + " f1=" + f1 + " f1s=" + std::to_string(f1s) +
               " fpscr=" + reg(regs, PowerPCProcessor::kFPSCR) + " vrsave=" + reg(regs, PowerPCProcessor::kVRSAVE) +
               " v2=" + reg(regs, PowerPCProcessor::kV0 + 2);
        Stack_Frame frame;
        char text[64];
        for (unsigned n = 0; frames && process.firstThread()->frame(frame, n) == 0; ++n) {
            std::snprintf(text, sizeof text, "\nframe %u 0x%llx", n, frame.code_location()->address().value());
            line += text;
        }
    });
    return line;
}

void printExit(int status) {
    if (WIFEXITED(status))
        std::printf("exit %d\n", WEXITSTATUS(status));
    else
        std::printf("exit signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    std::fflush(stdout);
}

int run(unsigned long long addr, unsigned long long count, const char* program, bool frames = false) {
    const pid_t pid = startProgram(program);
    if (pid < 0) return 1;
    Session session;
    if (!session.attach(pid)) {
        std::printf("attach failed: %s\n", session.seen.failure.c_str());
        ::kill(pid, SIGKILL);
        return 1;
    }
    LINUX_Process* process = session.process;
    User_Trap* trap = nullptr;
    onDispatcher([&] { trap = process->address_space().set_trap(Unsigned_Bits(addr), nullptr); });
    if (trap == nullptr) {
        std::printf("no breakpoint at 0x%llx\n", addr);
        onDispatcher([&] { process->terminate(); });
        return 1;
    }
    for (unsigned long long k = 1; k <= count; ++k) {
        if (!session.cycle()) {
            std::printf("ended before stop %llu\n", k);
            return 1;
        }
        std::printf("%s\n", stopLine(*process, k, frames).c_str());
    }
    onDispatcher([&] { process->address_space().remove_trap(trap); });
    session.cycle();
    session.seen.waitFor([&] { return session.seen.completed; });
    printExit(session.probe.exitStatus);
    return 0;
}

unsigned long long iar(LINUX_Process& process) {
    unsigned long long at = 0;
    onDispatcher([&] { at = process.firstThread()->current_address().value(); });
    return at;
}

int longjmpRun(unsigned long long addr, unsigned long long mode, const char* program) {
    const pid_t pid = startProgram(program);
    if (pid < 0) return 1;
    Session session;
    if (!session.attach(pid)) {
        std::printf("attach failed: %s\n", session.seen.failure.c_str());
        ::kill(pid, SIGKILL);
        return 1;
    }
    LINUX_Process* process = session.process;
    LINUX_Thread* thread = nullptr;
    onDispatcher([&] { thread = process->firstThread(); });
    bool stopped = false;
    if (mode == 0) {
        User_Trap* trap = nullptr;
        onDispatcher([&] { trap = process->address_space().set_trap(Unsigned_Bits(addr), nullptr); });
        if (trap == nullptr || !session.cycle()) {
            std::printf("no stop at 0x%llx\n", addr);
            onDispatcher([&] { process->terminate(); });
            return 1;
        }
        onDispatcher([&] { process->address_space().remove_trap(trap); });
        stopped = session.until([&] { thread->step_instruction(); });
    } else {
        onDispatcher([&] {
            const List<Special_Trap*>& traps = OperatingSystem::instance().special_trap_table().traps();
            for (unsigned i = 0; i < traps.count(); ++i)
                if (dynamic_cast<LongjmpTrap*>(traps[i]) != nullptr) process->set_special_trap_state(*traps[i], 5);
        });
        if (!session.cycle()) {
            std::printf("no stop in longjmp\n");
            return 1;
        }
        std::printf("trap 0x%llx\n", iar(*process));
        stopped = session.until([&] { thread->step_to_signal_handler(); });
    }
    if (stopped) std::printf("landed 0x%llx\n", iar(*process));
    session.cycle();
    session.seen.waitFor([&] { return session.seen.completed; });
    printExit(session.probe.exitStatus);
    return 0;
}

int cxxRun(unsigned long long addr, unsigned long long mode, const char* program) {
    const char* const arguments[] = {nullptr, "exit", "pure", "catch"};
    const pid_t pid = startProgram(program, arguments[mode]);
    if (pid < 0) return 1;
    Session session;
    session.probe.printSpecial = true;
    if (!session.attach(pid)) {
        std::printf("attach failed: %s\n", session.seen.failure.c_str());
        ::kill(pid, SIGKILL);
        return 1;
    }
    LINUX_Process* process = session.process;
    LINUX_Thread* thread = nullptr;
    onDispatcher([&] { thread = process->firstThread(); });
    if (mode == 0) {
        onDispatcher([&] {
            const List<Special_Trap*>& traps = OperatingSystem::instance().special_trap_table().traps();
            for (unsigned i = 0; i < traps.count(); ++i)
                if (dynamic_cast<LINUX_ThrowTrap*>(traps[i]) != nullptr) process->set_special_trap_state(*traps[i], 5);
        });
        if (!session.cycle()) {
            std::printf("no stop at the throw\n");
            return 1;
        }
        std::printf("trap 0x%llx\n", iar(*process));
        if (session.until([&] { thread->step_to_signal_handler(); }))
            std::printf("landed 0x%llx\n", iar(*process));
        session.cycle();
    } else if (mode == 3) {
        User_Trap* trap = nullptr;
        onDispatcher([&] { trap = process->address_space().set_trap(Unsigned_Bits(addr), nullptr); });
        if (trap == nullptr || !session.cycle()) {
            std::printf("no stop at 0x%llx\n", addr);
            onDispatcher([&] { process->terminate(); });
            return 1;
        }
        onDispatcher([&] { process->address_space().remove_trap(trap); });
        if (session.until([&] { thread->step_instruction(); })) std::printf("landed 0x%llx\n", iar(*process));
        session.cycle();
    } else if (session.cycle()) {
        std::printf("stopped 0x%llx\n", iar(*process));
        std::fflush(stdout);
        onDispatcher([&] { process->terminate(); });
        session.seen.waitFor([&] { return session.seen.completed || session.seen.removed >= 0; });
        std::printf("ended\n");
        return 0;
    }
    std::fflush(stdout);
    session.seen.waitFor([&] { return session.seen.completed; });
    printExit(session.probe.exitStatus);
    return 0;
}

// Hears how a called function went.
class CallLog : public DSL_Function_Call_Handler {
public:
    explicit CallLog(Observed& seen) : seen_(seen) {}
    void function_call_failed(const CUL_Message& message) override {
        const int id = message.id();
        seen_.note([&] { failures.push_back(id); });
    }
    void function_call_ended() override {
        seen_.note([&] { ended = true; });
    }
    std::vector<int> failures;
    bool ended = false;

private:
    Observed& seen_;
};

class HeapLog : public DSL_Heap_Check_Event_Handler {
public:
    void heap_check_failed(DSL_Process&, const CUL_Message& message) override {
        std::printf("heap failed %d\n", message.id());
    }
    void heap_error(DSL_Process&, const DSL_Absolute_Location*, const Unsigned_Bits&, const EncodedString&) override {
        std::printf("heap error\n");
    }
    void heap_check_done(DSL_Process&) override { std::printf("heap done\n"); }
};

// The thread's registers the calling convention touches: the general and
// floating-point registers, IAR, CR, LR, CTR and XER.
std::vector<std::string> callRegisters(LINUX_Thread& thread) {
    std::vector<std::string> values;
    onDispatcher([&] {
        LINUX_RegisterManagerPPC& regs = thread.registers();
        for (unsigned id = 0; id <= PowerPCProcessor::kXER; ++id)
            values.push_back(id == PowerPCProcessor::kMSR ? std::string() : reg(regs, id));
    });
    return values;
}

int callRun(unsigned long long addr, unsigned long long mode, const char* program, unsigned long long function) {
    const pid_t pid = startProgram(program, mode == 1 ? "thread" : nullptr);
    if (pid < 0) return 1;
    Session session;
    if (!session.attach(pid)) {
        std::printf("attach failed: %s\n", session.seen.failure.c_str());
        ::kill(pid, SIGKILL);
        return 1;
    }
    LINUX_Process* process = session.process;
    User_Trap* trap = nullptr;
    onDispatcher([&] { trap = process->address_space().set_trap(Unsigned_Bits(addr), nullptr); });
    if (trap == nullptr || !session.cycle()) {
        std::printf("no stop at 0x%llx\n", addr);
        onDispatcher([&] { process->terminate(); });
        return 1;
    }
    LINUX_Thread* thread = nullptr;
    unsigned long long at = 0;
    onDispatcher([&] {
        thread = static_cast<LINUX_Thread*>(process->stopping_thread());
        if (thread == nullptr) thread = process->firstThread();
        at = thread->current_address().value();
    });
    std::printf("stopped 0x%llx\n", at);
    if (mode == 2) {
        HeapLog heard;
        onDispatcher([&] {
            process->add_heap_check_handler(heard);
            process->heap_check();
            process->remove_heap_check_handler(heard);
        });
    } else {
        const std::vector<std::string> before = callRegisters(*thread);
        CallLog heard(session.seen);
        // Printed before the thread runs, ahead of what the function prints.
        onDispatcher([&] {
            std::printf("answer %d\n",
                        thread->execute_function(Unsigned_Bits(function), Unsigned_Bits(mode == 0 ? 42 : 9), heard));
        });
        if (mode == 1) {
            session.seen.waitFor([&] { return session.seen.removed >= 0; });
            std::printf("message %d\nremoved %d\n", session.probe.lastMessage, session.seen.removed);
            return 0;
        }
        if (!session.seen.waitFor([&] { return heard.ended || !heard.failures.empty(); })) {
            std::printf("no end of the call\n");
            onDispatcher([&] { process->terminate(); });
            return 1;
        }
        for (int id : heard.failures) std::printf("failed %d\n", id);
        if (heard.ended) std::printf("ended\n");
        const std::vector<std::string> after = callRegisters(*thread);
        std::string changed;
        for (std::size_t id = 0; id < before.size(); ++id)
            if (before[id] != after[id]) changed += " " + std::to_string(id);
        std::printf("%s\n", changed.empty() ? "same registers" : ("changed" + changed).c_str());
        if (session.until([&] { thread->step_instruction(); })) std::printf("stepped 0x%llx\n", iar(*process));
    }
    onDispatcher([&] { process->address_space().remove_trap(trap); });
    session.cycle();
    session.seen.waitFor([&] { return session.seen.completed; });
    printExit(session.probe.exitStatus);
    return 0;
}

// The bare loop, in a process of its own (the engine's SIGCHLD handler
// would take its statuses): its program runs under PTRACE_TRACEME with the
// trap word at addr; each round it is told a number of cycles and answers
// the microseconds they took.
[[noreturn]] void bareLoop(unsigned long long addr, const char* program, const char* calls, int orders, int answers) {
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execl(program, program, calls, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);  // the exec stop
    void* at = reinterpret_cast<void*>(static_cast<unsigned long>(addr));
    errno = 0;
    const long original = ptrace(PTRACE_PEEKTEXT, pid, at, nullptr);
    unsigned char trap[4];
    target_bytes::writeU32(trap, 0x7C918808);
    long trapWord = 0;
    std::memcpy(&trapWord, trap, sizeof trap);  // the word whose memory image is the trap bytes
    ptrace(PTRACE_POKETEXT, pid, at, reinterpret_cast<void*>(trapWord));
    unsigned long long cycles = 0;
    while (read(orders, &cycles, sizeof cycles) == sizeof cycles) {
        const auto start = std::chrono::steady_clock::now();
        for (unsigned long long i = 0; i < cycles; ++i) {
            ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            waitpid(pid, &status, 0);
            errno = 0;
            ptrace(PTRACE_PEEKUSER, pid, reinterpret_cast<void*>(32 * 4), nullptr);  // IAR
            ptrace(PTRACE_POKETEXT, pid, at, reinterpret_cast<void*>(original));
            ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr);
            waitpid(pid, &status, 0);
            ptrace(PTRACE_POKETEXT, pid, at, reinterpret_cast<void*>(trapWord));
        }
        const long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start).count();
        (void)!write(answers, &us, sizeof us);
    }
    ::kill(pid, SIGKILL);
    _exit(0);
}

int bench(unsigned long long addr, unsigned long long cycles, const char* program) {
    constexpr unsigned long long kRounds = 4;
    const unsigned long long perRound = cycles / kRounds > 0 ? cycles / kRounds : 1;
    const std::string calls = std::to_string(perRound * kRounds + 8);
    int orders[2];
    int answers[2];
    if (pipe(orders) != 0 || pipe(answers) != 0) return 1;
    const pid_t bare = fork();
    if (bare == 0) {
        close(orders[1]);
        close(answers[0]);
        bareLoop(addr, program, calls.c_str(), orders[0], answers[1]);
    }
    close(orders[0]);
    close(answers[1]);

    const pid_t pid = startProgram(program, calls.c_str());
    Session session;
    if (pid < 0 || !session.attach(pid)) return 1;
    LINUX_Process* process = session.process;
    User_Trap* trap = nullptr;
    onDispatcher([&] { trap = process->address_space().set_trap(Unsigned_Bits(addr), nullptr); });
    if (trap == nullptr) return 1;
    long long bareUs = 0;
    long long engineUs = 0;
    for (unsigned long long round = 0; round < kRounds; ++round) {
        long long us = 0;
        if (write(orders[1], &perRound, sizeof perRound) != sizeof perRound ||
            read(answers[0], &us, sizeof us) != sizeof us)
            return 1;
        bareUs += us;
        const auto start = std::chrono::steady_clock::now();
        for (unsigned long long i = 0; i < perRound; ++i) {
            if (!session.cycle()) return 1;
            onDispatcher([&] { process->firstThread()->current_address(); });
        }
        engineUs += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
    }
    close(orders[1]);
    const unsigned long long total = perRound * kRounds;
    const double b = static_cast<double>(bareUs) / static_cast<double>(total);
    const double e = static_cast<double>(engineUs) / static_cast<double>(total);
    std::printf("breakpoint cycle %u-bit: bare %.1f us, engine %.1f us, ratio %.2f\n", process->addr_size() * 8, b,
                e, b > 0 ? e / b : 0.0);
    onDispatcher([&] { process->terminate(); });
    int status = 0;
    waitpid(bare, &status, 0);
    return 0;
}

// What a loaded process tells, printed as it comes: its modules at the load
// ("module <file> <load address>") and later ("module+ <file>",
// "module- <file>"), and its forks ("fork <pid>"), execs ("exec <file>")
// and new threads ("thread <tid>").
class Tracker : public Probe {
public:
    explicit Tracker(Observed& seen) : Probe(seen) {}
    void process_loaded(DSL_Process& process) override {
        atLoad_ = true;
        Probe::process_loaded(process);  // tells the modules there are now
        atLoad_ = false;
    }
    void module_added(DSL_Loaded_Module& module) override {
        if (ended_) return;
        char text[64];
        std::snprintf(text, sizeof text, " 0x%llx", module.load_address().value());
        std::printf("%s %s%s\n", atLoad_ ? "module" : "module+", fileOf(module).c_str(), atLoad_ ? text : "");
        if (!atLoad_ && !function_.empty() && functionTrap_ == nullptr) findFunction(module);
    }
    // A function looked for in each module that comes after the load: its
    // code address is printed ("code <file> 0x<address>") and a breakpoint
    // planted there.
    void watchFunction(const std::string& name) { function_ = name; }
    unsigned long long functionAddress() {
        std::lock_guard<std::mutex> hold(childLock_);
        return functionAddress_;
    }
    User_Trap* functionTrap() const { return functionTrap_; }
    // Once the program has ended its modules go with the process: no lines.
    void module_removed(const DSL_Loaded_Module& module) override {
        if (!ended_) std::printf("module- %s\n", fileOf(module).c_str());
    }
    void process_completed() override {
        ended_ = true;
        Probe::process_completed();
    }
    // A followed child: "fork <pid>"; it runs to its end.
    void child_created(DSL_Process& child) override {
        std::printf("fork %d\n", static_cast<LINUX_Process&>(child).pid());
        auto follower = std::make_unique<Child>(child, *this);
        std::lock_guard<std::mutex> hold(childLock_);
        children_.push_back(std::move(follower));
    }
    // A thread made after the load.
    void thread_created(DSL_Thread& thread) override {
        if (!atLoad_) std::printf("thread %d\n", static_cast<LINUX_Thread&>(thread).threadId());
    }
    void thread_stopped(Thread_Stop_Reason reason) override {
        if (reason == kExec && process_ != nullptr) std::printf("exec %s\n", programOf(*process_).c_str());
    }
    void watchProcess(LINUX_Process& process) { process_ = &process; }
    // Whether every followed child has ended (or went).
    bool childrenEnded() {
        std::lock_guard<std::mutex> hold(childLock_);
        for (const auto& child : children_)
            if (!child->ended) return false;
        return true;
    }

private:
    // A forked child, run on from each of its stops until it ends; then it
    // is removed as the session model would. Its own children are followed
    // too.
    class Child : public DSL_Process_Event_Handler {
    public:
        Child(DSL_Process& process, Tracker& owner) : process_(static_cast<LINUX_Process&>(process)), owner_(owner) {
            process.add_process_event_handler(*this);
        }
        void child_created(DSL_Process& child) override { owner_.child_created(child); }
        void process_stopped(const CUL_Message&, Process_Stop_Reason) override { post(false); }
        void process_completed() override {
            owner_.noteChild([&] { ended = true; });
            post(true);
        }
        void process_removed(Process_Remove_Reason) override {
            owner_.noteChild([&] {
                ended = true;
                gone = true;
            });
        }
        bool ended = false;
        bool gone = false;

    private:
        // Later, on the dispatcher thread: the child goes on, or goes.
        void post(bool end) {
            struct Next : CUL_Event {
                Child& child;
                bool end;
                Next(Child& c, bool e) : child(c), end(e) {}
                void handle_it() override {
                    if (child.gone) return;
                    if (end)
                        child.process_.terminate();
                    else
                        child.process_.go();
                }
            };
            CUL_StandardDispatcher::instance()->post(*new Next(*this, end));
        }
        LINUX_Process& process_;
        Tracker& owner_;
    };

    void noteChild(const std::function<void()>& change) {
        std::lock_guard<std::mutex> hold(childLock_);
        change();
    }
    static std::string programOf(LINUX_Process& process) {
        const EncodedString& text = process.executablePath();
        return std::string(static_cast<const char*>(text), text.length());
    }

    void findFunction(DSL_Loaded_Module& module) {
        auto* loaded = dynamic_cast<LINUX_Loaded_Module*>(&module);
        List<DSL_Absolute_Location*> found;
        if (loaded == nullptr) return;
        loaded->find_function_locations(EncodedString(function_.c_str(), EncodedString::kUTF8), found);
        if (found.count() == 0) return;
        const unsigned long long at = found[0]->address().value();
        for (unsigned i = 0; i < found.count(); ++i) delete found[i];
        std::printf("code %s 0x%llx\n", fileOf(module).c_str(), at);
        functionTrap_ = module.address_space().set_trap(Unsigned_Bits(at), nullptr);
        if (functionTrap_ == nullptr) std::printf("no breakpoint at 0x%llx\n", at);
        std::lock_guard<std::mutex> hold(childLock_);
        functionAddress_ = at;
    }

    std::string function_;
    unsigned long long functionAddress_ = 0;  // under childLock_
    User_Trap* functionTrap_ = nullptr;
    LINUX_Process* process_ = nullptr;
    std::mutex childLock_;
    std::vector<std::unique_ptr<Child>> children_;
    static std::string fileOf(const DSL_Loaded_Module& module) {
        const EncodedString& text = module.file_name().text();
        return std::string(static_cast<const char*>(text), text.length());
    }
    bool atLoad_ = false;
    bool ended_ = false;
};

// One loaded program: its handler and what it saw.
struct Loaded {
    Observed seen;
    Tracker tracker{seen};
    LINUX_Process* process = nullptr;

    bool load(const char* program) {
        const CUL_File_Name file(EncodedString(program, EncodedString::kUTF8));
        onDispatcher([&] {
            LINUX_OperatingSystem::linuxInstance().load(tracker, file, EncodedString(), nullptr, 0, EncodedString(),
                                                       nullptr, nullptr);
        });
        if (!seen.waitFor([&] { return (seen.loaded >= 1 && seen.stops >= 1) || !seen.failure.empty(); }) ||
            !seen.failure.empty())
            return false;
        process = static_cast<LINUX_Process*>(seen.process);
        onDispatcher([&] {
            tracker.watch(*process->firstThread());
            tracker.watchProcess(*process);
        });
        return true;
    }
    // Runs to the next stop; false when the process ended instead (or
    // nothing came in time).
    bool cycle() {
        return untilStop(seen, [&] { process->go(); });
    }
    bool ended() {
        std::lock_guard<std::mutex> hold(seen.lock);
        return seen.completed || seen.removed >= 0;
    }
    // Runs on until a stop at the address; false when the process ended
    // or stopped elsewhere too often.
    bool runTo(unsigned long long at) {
        for (int n = 0; n < 1000; ++n) {
            if (!cycle()) return false;
            if (iar(*process) == at) return true;
        }
        return false;
    }
};

// Loads the program, stops count times (at addr when not 0), then lets it
// run to its end. Answers false when the load failed or the program did
// not end.
bool loadOne(unsigned long long addr, unsigned long long count, const char* program) {
    Loaded session;
    if (!session.load(program)) {
        std::printf("load failed: %s\n", session.seen.failure.c_str());
        return false;
    }
    LINUX_Process* process = session.process;
    User_Trap* trap = nullptr;
    if (addr != 0) {
        onDispatcher([&] { trap = process->address_space().set_trap(Unsigned_Bits(addr), nullptr); });
        if (trap == nullptr) {
            std::printf("no breakpoint at 0x%llx\n", addr);
            onDispatcher([&] { process->terminate(); });
            return false;
        }
    }
    // Only stops at addr count (with a breakpoint): others on the way (a
    // fork's stop, signals) go on.
    constexpr int kMaxStops = 1000;
    bool running = true;
    int passed = 0;
    for (unsigned long long k = 1; k <= count && running;) {
        running = session.cycle();
        if (!running) {
            std::printf("ended before stop %llu\n", k);
        } else if (addr == 0 || iar(*process) == addr) {
            std::printf("%s\n", stopLine(*process, k, true).c_str());
            ++k;
        } else if (++passed > kMaxStops) {
            std::printf("no stop %llu at 0x%llx\n", k, addr);
            break;
        }
    }
    if (trap != nullptr && running) onDispatcher([&] { process->address_space().remove_trap(trap); });
    // Other stops on the way (signals the program takes) go on.
    for (int n = 0; running && n < kMaxStops && !session.ended(); ++n) session.cycle();
    // Followed children run to their end.
    for (int n = 0; n < 600 && !session.tracker.childrenEnded(); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        onDispatcher([] {});
    }
    if (!session.tracker.childrenEnded()) std::printf("child with no end\n");
    if (!session.ended()) {
        std::printf("no end\n");
        onDispatcher([&] { process->terminate(); });
        return false;
    }
    printExit(session.tracker.exitStatus);
    // The session model would remove the ended process now; so does this
    // (and with it its starter).
    onDispatcher([&] {
        if (session.seen.removed < 0) process->terminate();
    });
    return true;
}

// Loads the program, which opens a library: the function's code address
// found in it at its arrival, "hit 0x<address>" when the breakpoint there
// is reached, then a step over the call at site bytes into the function
// ("landed +0x<offset from the function>"), and the exit status.
int dlRun(const char* function, unsigned long long site, const char* program) {
    Loaded session;
    session.tracker.watchFunction(function);
    if (!session.load(program)) {
        std::printf("load failed: %s\n", session.seen.failure.c_str());
        return 1;
    }
    LINUX_Process* process = session.process;
    // The program runs to its end whatever was seen; then it is removed as
    // the session model would (and with it its starter).
    auto finish = [&](int rc) {
        for (int n = 0; n < 1000 && !session.ended(); ++n) session.cycle();
        if (session.ended()) {
            printExit(session.tracker.exitStatus);
        } else {
            std::printf("no end\n");
            rc = 1;
        }
        onDispatcher([&] {
            if (session.seen.removed < 0) process->terminate();
        });
        onDispatcher([] {});
        return rc;
    };
    bool hit = false;
    for (int n = 0; n < 1000 && !hit; ++n) {
        if (!session.cycle()) break;
        const unsigned long long code = session.tracker.functionAddress();
        hit = code != 0 && iar(*process) == code;
    }
    const unsigned long long code = session.tracker.functionAddress();
    if (!hit) {
        std::printf("no stop at the function\n");
        return finish(1);
    }
    std::printf("hit 0x%llx\n", code);
    User_Trap* at = nullptr;
    onDispatcher([&] {
        process->address_space().remove_trap(session.tracker.functionTrap());
        at = process->address_space().set_trap(Unsigned_Bits(code + site), nullptr);
    });
    if (at == nullptr || !session.runTo(code + site)) {
        std::printf("no stop at +0x%llx\n", site);
        return finish(1);
    }
    onDispatcher([&] { process->address_space().remove_trap(at); });
    LINUX_Thread* thread = nullptr;
    onDispatcher([&] { thread = process->firstThread(); });
    if (untilStop(session.seen, [&] { thread->step_instruction(); }))
        std::printf("landed +0x%llx\n", iar(*process) - code);
    return finish(0);
}

int load(unsigned long long addr, unsigned long long count, char** programs, int n) {
    int failed = 0;
    for (int i = 0; i < n; ++i)
        if (!loadOne(addr, count, programs[i])) failed = 1;
    // The dispatcher finishes what the programs' ends posted.
    onDispatcher([] {});
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long addr = 0;
    unsigned long long count = 0;
    if (argc == 5 && std::strcmp(argv[1], "dl") == 0) {
        if (std::strncmp(argv[3], "0x", 2) != 0 || !number(argv[3] + 2, 16, addr)) return usage();
        setvbuf(stdout, nullptr, _IOLBF, 0);
        return dlRun(argv[2], addr, argv[4]);
    }
    const bool loading = argc >= 5 && std::strcmp(argv[1], "load") == 0;
    const bool calling = argc == 6 && std::strcmp(argv[1], "call") == 0;
    if ((argc != 5 && !loading && !calling) || std::strncmp(argv[2], "0x", 2) != 0 || !number(argv[2] + 2, 16, addr) ||
        !number(argv[3], 10, count))
        return usage();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (loading) return load(addr, count, argv + 4, argc - 4);
    unsigned long long function = 0;
    if (calling)
        return count <= 2 && std::strncmp(argv[5], "0x", 2) == 0 && number(argv[5] + 2, 16, function)
                   ? callRun(addr, count, argv[4], function)
                   : usage();
    if (std::strcmp(argv[1], "run") == 0) return run(addr, count, argv[4]);
    if (std::strcmp(argv[1], "stack") == 0) return run(addr, count, argv[4], true);
    if (std::strcmp(argv[1], "bench") == 0 && count > 0) return bench(addr, count, argv[4]);
    if (std::strcmp(argv[1], "longjmp") == 0 && count <= 1) return longjmpRun(addr, count, argv[4]);
    if (std::strcmp(argv[1], "cxx") == 0 && count <= 3) return cxxRun(addr, count, argv[4]);
    return usage();
}
