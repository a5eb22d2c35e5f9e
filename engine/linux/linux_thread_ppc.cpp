/*
 * Handles what depends on the PowerPC registers and code layout for a traced Linux task. One half
 * classifies a stop as the entry or exit of a system call, from the stop signal, the word before
 * the current address, the condition register and the in-syscall flag kept between stops. The
 * other half prepares a function call in the debuggee: it finds the code address and TOC pointer,
 * plants a trap at the program's entry as the return point, then sets the registers. The saved
 * original bytes link set_function_call to end_function_call, which must follow a successful setup
 * to put the program's code back.
 */
#include "engine/linux/linux_thread_ppc.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_symbol.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_stack_manager.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

namespace {

// A 64-bit value needs at most 16 hex digits and a terminator, so the text is not cut at 24
// characters.
std::string hexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

constexpr int kSigTrap = 5;
// Distance in bytes kept between the interrupted code's stack pointer and the called function's.
// It is a multiple of 16, so the alignment of the stack pointer is unchanged.
constexpr std::uint64_t kCallFrame = 0x200;
constexpr unsigned kInstructionLength = 4;
// A 64-bit function descriptor: the code address and the TOC pointer.
constexpr unsigned kDescriptorLength = 16;
// Descriptors in .opd: the code address, the TOC pointer and an environment
// word each.
constexpr unsigned kDescriptorStride = 24;
// Upper bound of 16 MiB for a descriptor table that is read whole into memory; a larger one is
// skipped.
constexpr unsigned long long kMaxDescriptorTable = 16ull << 20;

}  // namespace

LINUX_ThreadPPC::LINUX_ThreadPPC(LINUX_Process& process, pid_t tid, bool stopped)
    : LINUX_Thread(process, tid, stopped) {}

LINUX_ThreadPPC::LINUX_ThreadPPC(LINUX_Process& process, pid_t tid) : LINUX_Thread(process, tid) {}

LINUX_ThreadPPC::~LINUX_ThreadPPC() = default;

// PowerPC Linux passes the system-call number in r0. The whole low 32 bits are kept, so 258 stays
// 258.
unsigned LINUX_ThreadPPC::syscallNumber() {
    std::uint64_t number = 0;
    registers().gpr(0, number);
    cachedSyscall_ = static_cast<unsigned>(number);
    return cachedSyscall_;
}

// The kernel reports a failed call through the summary-overflow bit of CR0, not through a negative
// result. A condition register that cannot be read counts as no failure.
bool LINUX_ThreadPPC::syscallFailed() {
    std::uint64_t cr = 0;
    return registers().readById(PowerPCProcessor::kCR, cr) == 0 && (cr & kCr0SummaryOverflow) != 0;
}

void LINUX_ThreadPPC::machineSingleStep(int signal) { linux_process().debugApi().singleStep(threadId(), signal); }

// The link register holds the caller's address only until the function saves and reuses it, so the
// answer is meant for a stop at the function's first instruction. 0 means the register could not
// be read.
std::uint64_t LINUX_ThreadPPC::entry_return_address() {
    std::uint64_t lr = 0;
    if (registers().readById(PowerPCProcessor::kLR, lr) != 0) return 0;
    return lr;
}

// Works as a two-state machine over the in-syscall flag: outside a call, a fitting SIGTRAP is an
// entry; inside one, the next SIGTRAP not explained by a trap or a single step is the exit. The
// flag is written back on each path.
LINUX_Thread::SyscallStatus LINUX_ThreadPPC::isAtSyscall() {
    // Only a stop after PTRACE_SYSCALL can be a system-call stop; the words
    // before the address are read only then.
    if (!tracedRestart()) {
        setInSyscall(false);
        return kNotSyscall;
    }
    const Unsigned_Bits pc = current_address();
    bool entryCandidate = false;
    Byte_String before;
    // At a system-call stop the address is already past the sc instruction: for a stop at 0x1004
    // the word at 0x1000 is examined. The lower bound on the address keeps the subtraction from
    // wrapping below zero.
    if (pc.value() >= kInstructionLength &&
        linux_process().address_space().read(before, pc - Unsigned_Bits(kInstructionLength), kInstructionLength) ==
            kInstructionLength &&
        target_bytes::readU32(before.data()) == kSystemCall) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Stop at 0x%llx - preceeding instruction is 0x%8.8x (SC)", pc.value(),
                 kSystemCall);
        // A set summary-overflow bit is what a failed call leaves behind, so it rules out an
        // entry. A successful exit also passes this test, which is why the in-syscall flag is
        // consulted first further down.
        std::uint64_t cr = 0;
        entryCandidate = registers().readById(PowerPCProcessor::kCR, cr) == 0 && (cr & kCrSummaryOverflow) == 0;
    }
    SyscallStatus answer = kNotSyscall;
    bool inside = inSyscall() != 0;
    // A signal other than SIGTRAP is not a system-call stop. Inside a call the flag survives it,
    // so the exit can still be recognised later.
    if (stopSignal() != kSigTrap) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Signal %d received while expecting syscall; _inSyscall = %d",
                 stopSignal(), inSyscall());
        answer = inside ? kSignalInSyscall : kNotSyscall;
    } else if (trapAtPc(true) == 4) {
        if (inside) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Apparent Syscall exit.  Confirm = %d", entryCandidate ? 0 : 1);
            answer = kSyscallExit;
        } else if (entryCandidate) {
            if (TraceImplementation::instance()->isOn(TraceImplementation::TraceFlags::kDSL)) {
                std::uint64_t r[7] = {};
                registers().gpr(0, r[0]);
                // r3 to r8 carry the six arguments and land in r[1] to r[6]; r[0] holds the call
                // number.
                for (unsigned n = 3; n <= 8; ++n) registers().gpr(n, r[n - 2]);
                traceDSL(__PRETTY_FUNCTION__, __LINE__,
                         "Syscall %d. Parms are: 0x%llx, 0x%llx, 0x%llx, 0x%llx, 0x%llx, 0x%llx",
                         static_cast<int>(r[0]), static_cast<unsigned long long>(r[1]),
                         static_cast<unsigned long long>(r[2]), static_cast<unsigned long long>(r[3]),
                         static_cast<unsigned long long>(r[4]), static_cast<unsigned long long>(r[5]),
                         static_cast<unsigned long long>(r[6]));
            }
            inside = true;
            answer = kSyscallEntry;
        } else {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Definitely not syscall entry - insideSyscall = 0");
        }
    } else if (inside) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Non-syscall-exit SIGTRAP received while expecting syscall exit");
    }
    // Any stop judged unrelated to a system call ends the inside state. An exit leaves the flag
    // set here, so it has to be cleared before the next traced entry, or that entry would be taken
    // for an exit.
    if (answer == kNotSyscall) inside = false;
    setInSyscall(inside);
    return answer;
}

// Looks for the TOC symbol of the module that contains the function. The first such symbol
// decides: if its section-relative position cannot be turned into a loaded address, the search
// ends without an answer.
bool LINUX_ThreadPPC::tocPointer(std::uint64_t function, std::uint64_t& toc) {
    DSL_Loaded_Section* section = linux_process().linux_space().section_at(Unsigned_Bits(function));
    if (section == nullptr) return false;
    const DSL_Loaded_Module& module = section->module();
    const RDR_Module* reader = module.reader_module();
    const RDR_Executable_Module_Reader* executable = reader != nullptr ? reader->executable_module_reader() : nullptr;
    if (executable == nullptr) return false;
    for (const RDR_Symbol* node = executable->globalDataSymbols(); node != nullptr; node = node->next_sibling()) {
        const SYMBOL_ENTRY* entry = node->symbol_entry();
        if (entry == nullptr || entry->kind != SE_TOC_PTR) continue;
        const CUL_Relocatable_Location at(module.file_name(), entry->body.tocPtr.section,
                                          Unsigned_Bits(entry->body.tocPtr.addressHigh, entry->body.tocPtr.addressLow));
        DSL_Absolute_Location* location = module.absolute_location(at);
        if (location == nullptr) return false;
        toc = location->address().value();
        // The location object belongs to this function, so its address is copied out first.
        delete location;
        return true;
    }
    return false;
}

// Tells a descriptor from a plain code address by where things lie: the address itself must be
// outside a code section and its first word must point into one. An address already in code is
// refused before either output is touched.
bool LINUX_ThreadPPC::descriptorAt(std::uint64_t function, std::uint64_t& code, std::uint64_t& toc) {
    LINUX_AddressSpace& space = linux_process().linux_space();
    DSL_Loaded_Section* section = space.section_at(Unsigned_Bits(function));
    if (section == nullptr || (section->reader_section().flags & RDR_Section::kCode) != 0) return false;
    Byte_String words;
    if (space.read(words, Unsigned_Bits(function), kDescriptorLength) != kDescriptorLength) return false;
    code = target_bytes::readU64(words.data());
    toc = target_bytes::readU64(words.data() + 8);
    DSL_Loaded_Section* target = space.section_at(Unsigned_Bits(code));
    return target != nullptr && (target->reader_section().flags & RDR_Section::kCode) != 0;
}

// Searches the module's .opd in debuggee memory, where the entries can be compared directly with
// the loaded function address. This serves a caller that has a code address in a module without a
// usable TOC symbol.
bool LINUX_ThreadPPC::ownDescriptorToc(std::uint64_t function, std::uint64_t& toc) {
    LINUX_AddressSpace& space = linux_process().linux_space();
    DSL_Loaded_Section* code = space.section_at(Unsigned_Bits(function));
    if (code == nullptr) return false;
    List<DSL_Loaded_Section*>& sections = code->module().sections();
    for (unsigned i = 0; i < sections.count(); ++i) {
        const RDR_Section& record = sections[i]->reader_section();
        if (std::strcmp(record.name, ".opd") != 0 || record.size > Unsigned_Bits(kMaxDescriptorTable)) continue;
        Byte_String table;
        const unsigned got = space.read(table, sections[i]->begin().address(), static_cast<unsigned>(record.size.value()));
        // Only the first 16 bytes of an entry are needed, so a short read still yields the entries
        // it covers: with 40 bytes, those at 0 and 24 are checked, and the one at 48 is not.
        for (unsigned at = 0; at + kDescriptorLength <= got; at += kDescriptorStride) {
            if (target_bytes::readU64(table.data() + at) != function) continue;
            toc = target_bytes::readU64(table.data() + at + 8);
            return true;
        }
    }
    return false;
}

// The original bytes are recorded only after the whole trap is written, so non-empty saved bytes
// mean that a trap is in place. A partial write is undone at once.
bool LINUX_ThreadPPC::plantReturnTrap(const Unsigned_Bits& at) {
    LINUX_AddressSpace& space = linux_process().linux_space();
    const Byte_String& trap = trapInstructionBytes().trap;
    Byte_String original;
    if (space.system_read(original, at, trap.length()) != trap.length()) return false;
    if (space.system_write(trap, at, trap.length()) != trap.length()) {
        space.system_write(original, at, trap.length());
        return false;
    }
    returnTrapSaved_ = original;
    returnTrap_ = at;
    return true;
}

void LINUX_ThreadPPC::removeReturnTrap() {
    if (returnTrapSaved_.length() == 0) return;
    if (linux_process().linux_space().system_write(returnTrapSaved_, returnTrap_, returnTrapSaved_.length()) !=
        returnTrapSaved_.length())
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot restore the code at 0x%llx after a function call",
                   returnTrap_.value());
    // Emptying the saved bytes makes a second removal do nothing. They are dropped even when the
    // write failed, so it is not tried again.
    returnTrapSaved_ = Byte_String();
}

// Answers 1 when the task is ready to run the function with one argument, 0 otherwise; a zero
// argument is refused. Resuming the task is left to the caller.
int LINUX_ThreadPPC::set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* returnAddress) {
    if (function == 0 || argument == 0 || returnAddress == nullptr) return 0;
    LINUX_RegisterManagerPPC& regs = registers();
    std::uint64_t code = function;
    if (linux_process().addr_size() == 8) {
        // A descriptor gives the code and the TOC pointer; a code address
        // takes the TOC pointer of its module.
        std::uint64_t toc = 0;
        // Three sources are tried in order, stopping at the first success: the address as a
        // descriptor, the module's TOC symbol, then a descriptor in .opd that names this code
        // address.
        if (!descriptorAt(function, code, toc) && !tocPointer(function, toc) && !ownDescriptorToc(function, toc)) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot locate a TOC pointer for the address %s",
                     ("0x" + hexText(function)).c_str());
            return 0;
        }
        // r2 is the TOC register, through which 64-bit code reaches its global data. A 32-bit
        // debuggee skips this block and uses the given address as code.
        if (regs.setGpr(2, toc) != 0) return 0;
    }
    // The function returns onto a trap word at the program's entry, code
    // that never runs again: the stack is not executable.
    Unsigned_Bits back(0);
    std::uint64_t sp = 0;
    if (!linux_process().entryCode(back)) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot locate the entry point for the return of a function call");
        return 0;
    }
    // The stack pointer is read first, so a failure there leaves the program's code untouched.
    if (regs.stackPointer(sp) != 0 || !plantReturnTrap(back)) return 0;
    // r3 takes the first argument, and the link register makes the function's return land on the
    // trap. A stack pointer of 0x7fff1000 becomes 0x7fff0e00, leaving the interrupted frame and
    // the area just below it alone.
    if (regs.setInstructionAddress(code) != 0 || regs.setGpr(3, argument) != 0 || regs.setGpr(1, sp - kCallFrame) != 0 ||
        regs.setById(PowerPCProcessor::kLR, back.value()) != 0) {
        removeReturnTrap();
        return 0;
    }
    *returnAddress = back.value();
    return 1;
}

// The entry code is restored before the common part ends the call. Without a planted trap the
// first step does nothing.
void LINUX_ThreadPPC::end_function_call() {
    removeReturnTrap();
    LINUX_Thread::end_function_call();
}
