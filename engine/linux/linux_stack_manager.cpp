/*
 * Serves a thread's frames from a cached list: the first request runs the derived class's
 * buildStack(), and later ones copy from the list until invalidate() empties it. A build that
 * throws CUL_Exception leaves the list empty and unmarked, so the next request builds again. The
 * three register readers bypass the list and ask the thread on each call.
 */
#include "engine/linux/linux_stack_manager.h"

#include "engine/debuggee/stack_frame.h"
#include "engine/linux/linux_register_manager.h"
#include "engine/linux/linux_thread.h"
#include "foundation/cul_exception.h"
#include "foundation/trace.h"

namespace {

constexpr CUL_Status::Code kNoSuchFrame = 6;
constexpr unsigned long long kUnreadable = ~0ull;

}  // namespace

LINUX_StackManager::~LINUX_StackManager() { invalidate(); }

Unsigned_Bits LINUX_StackManager::basePointer() {
    std::uint64_t value = 0;
    if (thread_.registers().basePointer(value) != 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Catastrophic read failure on base pointer");
        return Unsigned_Bits(kUnreadable);
    }
    return Unsigned_Bits(value);
}

Unsigned_Bits LINUX_StackManager::stackPointer() {
    std::uint64_t value = 0;
    if (thread_.registers().stackPointer(value) != 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Catastrophic read failure on stack pointer");
        return Unsigned_Bits(kUnreadable);
    }
    return Unsigned_Bits(value);
}

Unsigned_Bits LINUX_StackManager::instructionPointer() {
    std::uint64_t value = 0;
    if (thread_.registers().instructionPointer(value) != 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Catastrophic read failure on instruction pointer");
        return Unsigned_Bits(kUnreadable);
    }
    return Unsigned_Bits(value);
}

void LINUX_StackManager::invalidate() {
    for (unsigned i = frames_.count(); i-- > 0;) delete frames_[i];
    frames_.removeAll();
    valid_ = false;
}

CUL_Status::Code LINUX_StackManager::frame(Stack_Frame& out, unsigned int n) {
    if (!valid_) {
        try {
            buildStack();
        } catch (const CUL_Exception& e) {
            // Drops frames appended before the throw; otherwise the next build would append after
            // them.
            invalidate();
            return e.status();
        }
        valid_ = true;
    }
    // With three frames n may be 0 to 2; 3 gives kNoSuchFrame, and out is left untouched.
    if (n >= frames_.count()) return kNoSuchFrame;
    out = *frames_[n];
    return 0;
}
