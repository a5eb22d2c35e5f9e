// Test-only definitions of the later classes that the operating system is
// made with, for the process and thread tests: throw and longjmp traps that
// never stop.
#include "engine/debuggee/longjmp_trap.h"
#include "engine/debuggee/operating_system.h"
#include "engine/linux/linux_throw_trap.h"
#include "foundation/message.h"

namespace {

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

}  // namespace

LINUX_ThrowTrap::LINUX_ThrowTrap()
    : Named_Function_Trap(CUL_Message(209), utf8("__throw __cxa_throw __cxa_rethrow"), EncodedString(), 2,
                          OperatingSystem::stopOrPassStates(), nullptr, kFollowingKind) {}
LINUX_ThrowTrap::~LINUX_ThrowTrap() = default;
void LINUX_ThrowTrap::stop(DSL_Thread&) {}

LongjmpTrap::LongjmpTrap()
    : Named_Function_Trap(CUL_Message(218), utf8("longjmp"), EncodedString(), 2, OperatingSystem::stopOrPassStates(),
                          nullptr, kFollowingKind) {}
LongjmpTrap::~LongjmpTrap() = default;
void LongjmpTrap::stop(DSL_Thread&) {}
