#include "ppc/cpu_probe.h"

#include <csetjmp>
#include <mutex>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The probes execute PowerPC instructions; 64-bit code with function
// descriptors cannot call a bare code address.
#if defined(__powerpc__) && (!defined(_CALL_ELF) || _CALL_ELF == 2)
#define VXRPPC_PROBES 1
#else
#define VXRPPC_PROBES 0
#endif

#if VXRPPC_PROBES
// Probe A reads special register 131 (present with the vector unit), probe B
// is an instruction of the oldest generation; both return at once.
extern "C" const unsigned int vxrppcProbeVector[2];
extern "C" const unsigned int vxrppcProbeMQ[2];
__asm__(
    "  .pushsection .text\n"
    "  .balign 4\n"
    "  .globl vxrppcProbeVector\n"
    "  .hidden vxrppcProbeVector\n"
    "vxrppcProbeVector:\n"
    "  .long 0x7C0322A6\n"
    "  .long 0x4E800020\n"
    "  .globl vxrppcProbeMQ\n"
    "  .hidden vxrppcProbeMQ\n"
    "vxrppcProbeMQ:\n"
    "  .long 0x7C03002C\n"
    "  .long 0x4E800020\n"
    "  .popsection\n");
#endif

namespace {

int cachedGeneration = 0;
std::once_flag availableOnce;
unsigned availableWord = 0;
sigjmp_buf probeJump;

// The "cpu" names of the four generations, oldest first.
const char* const generationNames[] = {"601", "603", "604", "620"};

}  // namespace

int PowerPCproctype::readGeneration(const char* cpuinfoPath) {
    std::FILE* file = std::fopen(cpuinfoPath, "re");
    if (file == nullptr) return 0;
    int generation = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* rest = nullptr;
        const char* first = strtok_r(line, " \t", &rest);
        if (first == nullptr || std::strcmp(first, "cpu") != 0) continue;
        const char* colon = strtok_r(nullptr, " \t", &rest);
        const char* name = colon != nullptr ? strtok_r(nullptr, " \t", &rest) : nullptr;
        if (name != nullptr) {
            for (unsigned i = 0; i < sizeof generationNames / sizeof generationNames[0]; ++i) {
                if (std::strcmp(name, generationNames[i]) == 0) {
                    generation = static_cast<int>(i) + 1;
                    break;
                }
            }
        }
        break;
    }
    std::fclose(file);
    return generation;
}

int PowerPCproctype::type(const char* cpuinfoPath) {
    if (cachedGeneration == 0) cachedGeneration = readGeneration(cpuinfoPath);
    return cachedGeneration;
}

int PowerPCproctype::type() { return type("/proc/cpuinfo"); }

void PowerPCproctype::call(const unsigned int* code) {
    using Routine = void (*)();
    reinterpret_cast<Routine>(reinterpret_cast<std::uintptr_t>(code))();
}

void PowerPCproctype::sigILLhandler(int) { siglongjmp(probeJump, 1); }

// Probed once: the probe's SIGILL handler and jump buffer are the process's.
unsigned PowerPCproctype::getAvailableRegs() {
    std::call_once(availableOnce, probeAvailableRegs);
    return availableWord;
}

void PowerPCproctype::probeAvailableRegs() {
    volatile unsigned word = 0;
#if VXRPPC_PROBES
    struct sigaction action;
    struct sigaction previous;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &PowerPCproctype::sigILLhandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGILL, &action, &previous);
    // The jump restores the signal mask, so the second probe can fault too.
    if (sigsetjmp(probeJump, 1) == 0) {
        call(vxrppcProbeVector);
        word = word | kVector;
    } else if (sigsetjmp(probeJump, 1) == 0) {
        call(vxrppcProbeMQ);
        word = word | kMQ;
    }
    sigaction(SIGILL, &previous, nullptr);
#endif
    availableWord = word;
}
