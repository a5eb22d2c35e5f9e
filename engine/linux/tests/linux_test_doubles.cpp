#include "engine/linux/tests/linux_test_doubles.h"

#include <signal.h>
#include <unistd.h>

#include "engine/debuggee/longjmp_trap.h"
#include "engine/debuggee/operating_system.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_throw_trap.h"
#include "engine/linux/unix_debuggee_loader.h"
#include "foundation/message.h"

namespace linux_test {

std::vector<Routed>& routed() {
    static std::vector<Routed> list;
    return list;
}

std::vector<Made>& made() {
    static std::vector<Made> list;
    return list;
}

void (*onRoute)(const Routed&) = nullptr;
pid_t lastStarter = 0;
bool makeStarter = false;
std::vector<std::string> programArguments;

}  // namespace linux_test

namespace {

std::string narrow(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

}  // namespace

UNIX_DebuggeeLoader::UNIX_DebuggeeLoader(const char*) {}

UNIX_DebuggeeLoader::~UNIX_DebuggeeLoader() = default;

UNIX_DebuggeeLoader::Load_Debuggee_Status UNIX_DebuggeeLoader::loadDebuggee(
    const FileName& program, const EncodedString&, pid_t& debuggeePid, pid_t& shellPid, EncodedString& insert,
    const EncodedString*, const CUL_Environment*, int, StdioPipes*) const {
    insert = EncodedString();
    shellPid = 0;
    if (linux_test::makeStarter) {
        const pid_t starter = fork();
        if (starter == 0) {
            for (;;) pause();
        }
        shellPid = starter;
        linux_test::lastStarter = starter;
    }
    const std::string path = narrow(program.text());
    std::vector<std::string> words{path};
    for (const std::string& a : linux_test::programArguments) words.push_back(a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    sigset_t start;
    sigemptyset(&start);
    sigaddset(&start, SIGFPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &start, &previous);
    const pid_t child = fork();
    if (child == 0) {
        int signal = 0;
        sigwait(&start, &signal);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        execv(argv[0], argv.data());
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

void LINUX_OperatingSystem::route(const PidRecord& record, int status, int pid) {
    const linux_test::Routed event{record.process, status, pid, record.thread};
    linux_test::routed().push_back(event);
    if (linux_test::onRoute != nullptr) linux_test::onRoute(event);
}

// The test's processes are tokens, never objects: they stay out of the list.
void LINUX_OperatingSystem::addProcessOf(LINUX_Process*) {}

void LINUX_OperatingSystem::postLoadComplete(DSL_Load_Event_Handler*, LINUX_Process*) {}

void LINUX_OperatingSystem::makeAttachedProcess(int pid, int parentPid, const CUL_File_Name& program, int flag,
                                                DSL_Load_Event_Handler&) {
    linux_test::made().push_back({false, pid, parentPid, 0, narrow(program.text()), flag});
}

void LINUX_OperatingSystem::makeLoadedProcess(int pid, int parentPid, int starterPid, const CUL_File_Name& program,
                                              int flag, DSL_Load_Event_Handler&) {
    linux_test::made().push_back({true, pid, parentPid, starterPid, narrow(program.text()), flag});
}
