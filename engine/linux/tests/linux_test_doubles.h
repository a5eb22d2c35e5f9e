// Test-only definitions for the Linux process-control tests: the debuggee
// loader (a child that waits for SIGFPE, then executes the program), the
// throw and longjmp traps, and the operating system's calls into its
// processes, which only record what they were asked.
#ifndef ENGINE_LINUX_TESTS_LINUX_TEST_DOUBLES_H
#define ENGINE_LINUX_TESTS_LINUX_TEST_DOUBLES_H

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

class LINUX_Process;
class LINUX_Thread;

namespace linux_test {

struct Routed {
    LINUX_Process* process;
    int status;
    int pid;
    LINUX_Thread* thread;
};

struct Made {
    bool loaded;
    int pid;
    int parentPid;
    int starterPid;
    std::string program;
    int flag;
};

// What the doubles were asked, in order.
std::vector<Routed>& routed();
std::vector<Made>& made();
// Called by the routing double after it recorded the event (may be empty).
extern void (*onRoute)(const Routed&);

// The loader double: the pid of the last "starter" it made (a child that
// sleeps), 0 before the first load; whether loads make one.
extern pid_t lastStarter;
extern bool makeStarter;
// Arguments of the program that the waiting child executes, after its name.
extern std::vector<std::string> programArguments;

}  // namespace linux_test

#endif
