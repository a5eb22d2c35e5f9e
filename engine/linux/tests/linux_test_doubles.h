// Test-only definitions for the Linux process-control tests: the operating
// system's calls into its processes, which only record what they were
// asked.
#ifndef ENGINE_LINUX_TESTS_LINUX_TEST_DOUBLES_H
#define ENGINE_LINUX_TESTS_LINUX_TEST_DOUBLES_H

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

}  // namespace linux_test

#endif
