// Test-only definitions of the later classes that the operating system and
// the debug API are made with, for the process and thread tests: a loader
// whose child waits for SIGFPE and then executes the program, and throw and
// longjmp traps that never stop.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "engine/debuggee/longjmp_trap.h"
#include "engine/debuggee/operating_system.h"
#include "engine/linux/linux_throw_trap.h"
#include "engine/linux/unix_debuggee_loader.h"
#include "foundation/message.h"

namespace {

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

}  // namespace

UNIX_DebuggeeLoader::UNIX_DebuggeeLoader(const char*) {}
UNIX_DebuggeeLoader::~UNIX_DebuggeeLoader() = default;
UNIX_DebuggeeLoader::Load_Debuggee_Status UNIX_DebuggeeLoader::loadDebuggee(
    const FileName& program, const EncodedString&, pid_t& debuggeePid, pid_t& shellPid, EncodedString& insert,
    const EncodedString*, const CUL_Environment*, int, StdioPipes*) const {
    insert = EncodedString();
    shellPid = 0;
    const std::string path(static_cast<const char*>(program.text()), program.text().length());
    sigset_t start;
    sigemptyset(&start);
    sigaddset(&start, SIGFPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &start, &previous);
    const pid_t child = fork();
    if (child == 0) {
        int signal = 0;
        sigwait(&start, &signal);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) return kForkFailed;
    debuggeePid = child;
    return kLoaded;
}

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
