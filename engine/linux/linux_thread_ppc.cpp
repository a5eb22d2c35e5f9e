#include "engine/linux/linux_thread_ppc.h"

#include <csignal>
#include <cstdio>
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

std::string hexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

constexpr int kSigTrap = 5;
constexpr std::uint64_t kCallFrame = 0x200;
constexpr unsigned kInstructionLength = 4;

}  // namespace

LINUX_ThreadPPC::LINUX_ThreadPPC(LINUX_Process& process, pid_t tid, bool stopped)
    : LINUX_Thread(process, tid, stopped) {}

LINUX_ThreadPPC::LINUX_ThreadPPC(LINUX_Process& process, pid_t tid) : LINUX_Thread(process, tid) {}

LINUX_ThreadPPC::~LINUX_ThreadPPC() = default;

unsigned LINUX_ThreadPPC::syscallNumber() {
    std::uint64_t number = 0;
    registers().gpr(0, number);
    cachedSyscall_ = static_cast<unsigned>(number);
    return cachedSyscall_;
}

bool LINUX_ThreadPPC::syscallFailed() {
    std::uint64_t cr = 0;
    return registers().readById(PowerPCProcessor::kCR, cr) == 0 && (cr & kCr0SummaryOverflow) != 0;
}

void LINUX_ThreadPPC::machineSingleStep(int signal) { linux_process().debugApi().singleStep(threadId(), signal); }

std::uint64_t LINUX_ThreadPPC::entry_return_address() {
    std::uint64_t lr = 0;
    if (registers().readById(PowerPCProcessor::kLR, lr) != 0) return 0;
    return lr;
}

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
    if (pc.value() >= kInstructionLength &&
        linux_process().address_space().read(before, pc - Unsigned_Bits(kInstructionLength), kInstructionLength) ==
            kInstructionLength &&
        target_bytes::readU32(before.data()) == kSystemCall) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Stop at 0x%llx - preceeding instruction is 0x%8.8x (SC)", pc.value(),
                 kSystemCall);
        std::uint64_t cr = 0;
        entryCandidate = registers().readById(PowerPCProcessor::kCR, cr) == 0 && (cr & kCrSummaryOverflow) == 0;
    }
    SyscallStatus answer = kNotSyscall;
    bool inside = inSyscall() != 0;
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
    if (answer == kNotSyscall) inside = false;
    setInSyscall(inside);
    return answer;
}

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
        delete location;
        return true;
    }
    return false;
}

int LINUX_ThreadPPC::set_function_call(std::uint64_t argument, std::uint64_t function, std::uint64_t* stackPointer) {
    if (function == 0 || argument == 0 || stackPointer == nullptr) return 0;
    LINUX_RegisterManagerPPC& regs = registers();
    if (linux_process().addr_size() == 8) {
        std::uint64_t toc = 0;
        if (!tocPointer(function, toc)) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot locate a TOC pointer for the address %s",
                     ("0x" + hexText(function)).c_str());
            return 0;
        }
        if (regs.setGpr(2, toc) != 0) return 0;
    }
    if (regs.setInstructionAddress(function) != 0 || regs.setGpr(3, argument) != 0) return 0;
    std::uint64_t sp = 0;
    if (regs.stackPointer(sp) != 0) return 0;
    const std::uint64_t frame = sp - kCallFrame;
    *stackPointer = frame;
    const Byte_String& trap = trapInstructionBytes().trap;
    if (linux_process().address_space().write(trap, Unsigned_Bits(frame), trap.length(), '\0') != trap.length())
        return 0;
    if (regs.setGpr(1, frame) != 0 || regs.setById(PowerPCProcessor::kLR, frame) != 0) return 0;
    return 1;
}
