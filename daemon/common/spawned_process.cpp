/*
 * Starts a program as a child process and collects its end on another thread. The constructor
 * resolves the program's path, builds the argument array, forks, and gives the child's pid to a
 * ProcessWaiter run by a ThreadListener, while the child sets up its descriptors and calls execv.
 * waitFor, hasEnded and waitStatus only ask that listener, which a copied object asks too.
 */
#include "daemon/common/spawned_process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/cul_api.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

const char kConstructor[] =
    "SpawnedProcess::SpawnedProcess(const EncodedString&, const EncodedString&, const List<EncodedString*>&, int, int)";

// In the child, before execv: async-signal-safe calls only.
void closeFrom3() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    // Reached when the system call is absent or fails. Numbers that are not open just make close
    // fail, which does no harm.
    for (int fd = getdtablesize() - 1; fd >= 3; --fd) close(fd);
}

[[noreturn]] void runChild(const char* path, char* const* argv, int consoleFlag, int descriptorFlag) {
    if (consoleFlag == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            for (int fd = 0; fd <= 2; ++fd) {
                if (fd == null) continue;
                // F_DUPFD takes the lowest free number from fd upward, and that is fd itself
                // because it has just been closed.
                if (close(fd) == 0) fcntl(null, F_DUPFD, fd);
            }
            // A number from 0 to 2 is itself a standard descriptor now and must stay open.
            if (null > 2) close(null);
        }
    }
    if (descriptorFlag == 0) closeFrom3();
    execv(path, argv);
    // execv returns only on failure. _exit leaves the parent's exit handlers and unflushed stdio
    // buffers, copied by the fork, alone.
    _exit(1);
}

}  // namespace

int ProcessWaiter::work() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

SpawnedProcess::SpawnedProcess(const EncodedString& programName, const EncodedString& searchPath,
                               const List<EncodedString*>& arguments, int consoleFlag, int descriptorFlag)
    : waiter_(nullptr), consoleFlag_(consoleFlag), descriptorFlag_(descriptorFlag) {
    const EncodedString path = ::searchPath(programName, searchPath);
    if (path.length() == 0) throw StdException(kConstructor, __LINE__, "File not found.");

    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    // Two more than the arguments: the path in front and the null pointer that execv needs at the
    // end.
    argv.reserve(arguments.count() + 2);
    argv.push_back(const_cast<char*>(static_cast<const char*>(path)));
    for (const EncodedString* argument : arguments)
        argv.push_back(const_cast<char*>(static_cast<const char*>(*argument)));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) runChild(argv[0], argv.data(), consoleFlag, descriptorFlag);
    if (pid < 0) throw StdException(kConstructor, __LINE__, "Fork failed.");
    traceCONNECTION(kConstructor, __LINE__, "Started %s, pid = %d", static_cast<const char*>(path),
                    static_cast<int>(pid));

    waiter_ = new Reference<ThreadListener>(ThreadListener::instance(*new ProcessWaiter(pid)));
    if (!(*waiter_)->isFinished() && (*waiter_)->threadId() == 0) (*waiter_)->start();
}

SpawnedProcess::SpawnedProcess(const SpawnedProcess& other)
    : waiter_(new Reference<ThreadListener>(*other.waiter_)),
      consoleFlag_(other.consoleFlag_),
      descriptorFlag_(other.descriptorFlag_) {}

SpawnedProcess::~SpawnedProcess() { delete waiter_; }

bool SpawnedProcess::waitFor(int seconds) { return (*waiter_)->waitFinished(seconds) != 0; }

bool SpawnedProcess::hasEnded() { return (*waiter_)->isFinished(); }

int SpawnedProcess::waitStatus() { return (*waiter_)->result(); }
