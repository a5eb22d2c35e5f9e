/*
 * Supplies the PowerPC trap bytes, the kernel's word size and a signal aimed at one thread; the
 * first two are worked out at the first call and then kept.
 */
#include "engine/linux/linux_ppc_utilities.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace {

// 0 means not asked yet, which no real answer can be mistaken for, since kernelWordSizeOf gives 4
// or 8.
int wordSize = 0;

}  // namespace

const LINUX_TrapInstruction& trapInstructionBytes() {
    static const LINUX_TrapInstruction* record = [] {
        static const char bytes[4] = {0x7C, static_cast<char>(0x91), static_cast<char>(0x88), 0x08};
        return new LINUX_TrapInstruction{Byte_String(bytes, 4)};
    }();
    return *record;
}

int kernelWordSizeOf(const char* machine) {
    return machine != nullptr && std::strncmp(machine, "ppc64", 5) == 0 ? 8 : 4;
}

int kernelWordSize() {
    if (wordSize == 0) {
        struct utsname name;
        wordSize = kernelWordSizeOf(uname(&name) == 0 ? name.machine : nullptr);
    }
    return wordSize;
}

int tkill(pid_t thread, int signal) {
    // The C library's syscall() already answers -1 with errno on an error.
    return static_cast<int>(::syscall(SYS_tkill, thread, signal));
}
