// Test-only definition of the throw trap that the operating system is made
// with, for the event tests, which link no process or thread: it never
// stops.
#include "engine/debuggee/operating_system.h"
#include "engine/linux/linux_throw_trap.h"
#include "foundation/message.h"

namespace {

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

}  // namespace

LINUX_ThrowTrap::LINUX_ThrowTrap()
    : Named_Function_Trap(CUL_Message(209), utf8("__throw __cxa_throw __cxa_rethrow"), EncodedString(), 2,
                          OperatingSystem::stopOrPassStates(), &hitCondition_, kFollowingKind),
      hitCondition_(*this) {}
LINUX_ThrowTrap::~LINUX_ThrowTrap() = default;
void LINUX_ThrowTrap::stop(DSL_Thread&) {}
