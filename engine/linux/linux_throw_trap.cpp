/*
 * Makes a named-function trap on the C++ throw functions that does not hold the thread at a hit.
 * Its condition asks the virtual counts_hit(), so a derived class can leave hits out.
 */
#include "engine/linux/linux_throw_trap.h"

#include "engine/debuggee/operating_system.h"
#include "engine/linux/linux_catch_tracker.h"
#include "engine/linux/linux_thread.h"
#include "foundation/message.h"

namespace {

constexpr int kThrowMessage = 209;

}  // namespace

// The base keeps the condition's address only; it is made right after.
LINUX_ThrowTrap::LINUX_ThrowTrap()
    : Named_Function_Trap(CUL_Message(kThrowMessage),
                          EncodedString("__throw __cxa_throw __cxa_rethrow", EncodedString::kUTF8), EncodedString(), 2,
                          OperatingSystem::stopOrPassStates(), &hitCondition_, kFollowingKind),
      hitCondition_(*this) {}

LINUX_ThrowTrap::~LINUX_ThrowTrap() = default;

void LINUX_ThrowTrap::stop(DSL_Thread& thread) {
    auto& linuxThread = static_cast<LINUX_Thread&>(thread);
    // Armed while the thread is still stopped; once system_go() lets it run, it may reach the
    // catch.
    linuxThread.catchTracker().arm();
    linuxThread.system_go();
}
