/*
 * Follows a thread from the entry of longjmp to the place it jumps to. stop runs at the entry,
 * finds the exit with getLongjmpEnd and plants a trap there with condition_ attached; that
 * condition leads back to is_true, which has the process's LongjmpRoutine plant the trap at the
 * target. The exit trap's handle and finished_ link the two halves, so each followed entry sets
 * them afresh.
 */
#include "engine/debuggee/longjmp_trap.h"

#include <memory>

#include "engine/debuggee/longjmp_routine.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/trap_manager.h"
#include "foundation/message.h"

namespace {

constexpr int kLongjmpCalled = 218;

}  // namespace

LongjmpTrap::LongjmpTrap()
    : Named_Function_Trap(CUL_Message(kLongjmpCalled), EncodedString("longjmp", EncodedString::kUTF8), EncodedString(),
                          2, OperatingSystem::stopOrPassStates(), nullptr, kFollowingKind) {}

LongjmpTrap::~LongjmpTrap() = default;

void LongjmpTrap::stop(DSL_Thread& dslThread) {
    Thread& thread = static_cast<Thread&>(dslThread);
    Process& process = thread.owner();
    std::unique_ptr<Unsigned_Bits> exit(getLongjmpEnd(process, thread.current_address()));
    if (exit == nullptr) {
        Named_Function_Trap::stop(thread);
        return;
    }
    thread.internally_freeze_threads();
    Trap_Manager& traps = thread.trap_manager();
    // The earlier exit trap, when its manager still holds it (a served one
    // is gone already).
    if (exitTrap_ != nullptr && exitManager_ == &traps && traps.user_traps().findItem(exitTrap_) != 0)
        traps.remove_trap(exitTrap_);
    exitTrap_ = traps.add_trap(*exit, &condition_);
    exitManager_ = &traps;
    finished_ = 0;
    thread.system_go();
}

bool LongjmpTrap::is_true(DSL_Thread& thread) {
    if (finished_) return false;
    finished_ = 1;
    // The handle is forgotten here, so the next stop does not search a manager for a trap that has
    // been served.
    exitTrap_ = nullptr;
    exitManager_ = nullptr;
    Process& process = static_cast<Thread&>(thread).owner();
    return process.longjmp_routine().setBpAtLongjmpTgt(thread) == 0;
}
