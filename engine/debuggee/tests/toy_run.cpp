// debuggee_toy_run: drives one toy thread of a toy process (no loaded
// module) with the step commands, from lines on standard input:
//   mem A HEX   bytes at A          pc A / sp A / r N   the thread's registers
//   start A     the toy CPU runs without the engine until pc is A (over
//               the memory as it is: give it before any trap)
//   trap A      a user trap at A
//   step | stepi | return N | run K B S [B S...] | go   a command
// Numbers are hex. After each command: "stop PC SP", "refused C",
// "fault S" (the status raised) or, after 100,000 toy instructions without
// a stop, "runaway". A line it cannot read ends the run with status 2.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/tests/toy_cpu.h"
#include "engine/debuggee/trap_manager.h"
#include "foundation/cul_exception.h"

namespace {

constexpr unsigned long kLimit = 100000;

bool hexNumber(const std::string& text, unsigned long long& out) {
    if (text.empty() || text.size() > 16) return false;
    out = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        out = out * 16 + static_cast<unsigned long long>(digit);
    }
    return true;
}

bool hexBytes(const std::string& text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned long long value;
        if (!hexNumber(text.substr(i, 2), value)) return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

struct Session {
    Session() {
        List<Special_Trap*> traps;
        // An invalid instruction or a bad address stops the thread.
        traps.append(new Special_Trap(5, toy::kSignalIllegal, CUL_Message(0), 0, OperatingSystem::allStates(),
                                      Special_Trap::kSignalKind));
        traps.append(new Special_Trap(5, toy::kSignalMemory, CUL_Message(0), 0, OperatingSystem::allStates(),
                                      Special_Trap::kSignalKind));
        toy::system().set_special_traps(traps);
        process = new toy::Process();
        process->add_process_event_handler(log);
        thread = new toy::Cpu_Thread(*process, "main");
        process->add_thread(thread);
    }

    ~Session() {
        for (unsigned i = process->threads().count(); i-- > 0;) delete process->threads()[i];
        delete process;
        toy::system().set_special_traps(List<Special_Trap*>());
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the command's stops; prints the outcome.
    void finish(CUL_Status::Code rc) {
        if (rc != 0) {
            std::printf("refused %d\n", static_cast<int>(rc));
            return;
        }
        const std::size_t before = log.messages.size();
        if (toy::drive(*process, kLimit) == toy::Drive_End::kRunaway) {
            std::printf("runaway\n");
        } else if (log.messages.size() != before) {
            std::printf("stop %08llx %08llx\n", thread->pc & 0xffffffffull, thread->sp & 0xffffffffull);
        } else {
            std::printf("idle\n");
        }
    }

    toy::Process* process;
    toy::Cpu_Thread* thread;
    toy::Stop_Log log;
};

}  // namespace

int main() {
    Session session;
    toy::Cpu_Thread& thread = *session.thread;
    std::string line;
    unsigned lineNumber = 0;
    while (std::getline(std::cin, line)) {
        ++lineNumber;
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty() || words[0][0] == '#') continue;
        const std::string& op = words[0];
        std::vector<unsigned long long> numbers;
        bool ok = true;
        std::vector<unsigned char> data;
        for (std::size_t i = 1; i < words.size() && ok; ++i) {
            unsigned long long value;
            if (op == "mem" && i == 2) {
                ok = hexBytes(words[i], data);
            } else {
                ok = hexNumber(words[i], value);
                numbers.push_back(value);
            }
        }
        const std::size_t n = numbers.size();
        const bool one = n == 1;
        if (ok && op == "mem" && one && !data.empty()) {
            session.process->toy_space().memory.put(numbers[0], data);
        } else if (ok && op == "pc" && one) {
            thread.set_location(Unsigned_Bits(numbers[0]));
        } else if (ok && op == "sp" && one) {
            thread.sp = numbers[0];
        } else if (ok && op == "r" && one && numbers[0] < 256) {
            thread.r = static_cast<unsigned>(numbers[0]);
        } else if (ok && op == "start" && one) {
            toy::Cpu_State state = thread.state();
            const unsigned long long target = numbers[0];
            if (state.pc != target &&
                !toy::plain_run(session.process->toy_space().memory, state,
                                [target](const toy::Cpu_State& s) { return s.pc == target; }, kLimit))
                std::printf("runaway\n");
            else
                thread.set_state(state);
        } else if (ok && op == "trap" && one) {
            if (session.process->toy_space().set_trap(Unsigned_Bits(numbers[0]), nullptr) == nullptr)
                std::printf("refused 1\n");
        } else if (ok && (op == "step" || op == "stepi" || op == "go") && n == 0) {
            try {
                session.finish(op == "step" ? thread.step() : op == "stepi" ? thread.step_instruction() : thread.go());
            } catch (const StdException& e) {
                std::printf("fault %d\n", e.status());
            }
        } else if (ok && op == "return" && one) {
            try {
                session.finish(thread.step_return(static_cast<unsigned>(numbers[0])));
            } catch (const StdException& e) {
                std::printf("fault %d\n", e.status());
            }
        } else if (ok && op == "run" && n >= 3 && n % 2 == 1) {
            List<DSL_Address_Range*> ranges;
            for (std::size_t i = 1; i + 1 < n; i += 2)
                ranges.append(session.process->toy_space().make_range(Unsigned_Bits(numbers[i]),
                                                                      Unsigned_Bits(numbers[i + 1])));
            try {
                session.finish(thread.run_to(ranges, static_cast<int>(numbers[0]), 0, nullptr));
            } catch (const StdException& e) {
                std::printf("fault %d\n", e.status());
            }
            for (unsigned i = ranges.count(); i-- > 0;) delete ranges[i];
        } else {
            std::fprintf(stderr, "line %u: cannot read: %s\n", lineNumber, line.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
