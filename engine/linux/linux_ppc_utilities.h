// What the Linux PowerPC model shares: the trap instruction every
// breakpoint plants, the kernel's word size and the thread-directed signal.
#ifndef ENGINE_LINUX_LINUX_PPC_UTILITIES_H
#define ENGINE_LINUX_LINUX_PPC_UTILITIES_H

#include <sys/types.h>

#include "foundation/target_byte_string.h"

// The trap instruction: tw 4,r17,r17, which always traps.
struct LINUX_TrapInstruction {
    Byte_String trap;
};

// Made at the first call, kept for the engine's life.
const LINUX_TrapInstruction& trapInstructionBytes();

// 8 when the machine name begins with "ppc64", else 4; uname is asked once.
int kernelWordSize();
// The word size for a machine name.
int kernelWordSizeOf(const char* machine);

// The tkill system call: -1 with errno on failure.
int tkill(pid_t thread, int signal);

#endif
