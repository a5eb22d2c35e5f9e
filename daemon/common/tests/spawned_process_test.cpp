// Spawned processes: the child's standard descriptors and inherited ones as
// /proc shows them, waiting with and without a limit, the wait status, and
// the programs that cannot be found or executed.
#include "daemon/common/spawned_process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::readFile;

namespace {

const char kSystemPath[] = "/usr/bin:/bin";

// The arguments as the constructor takes them; owns the texts.
class Arguments {
public:
    // The list holds only pointers, so the texts live on the heap until the destructor frees them.
    Arguments(std::initializer_list<const char*> texts) {
        for (const char* t : texts) {
            texts_.push_back(new EncodedString(es(t)));
            list_.append(texts_.back());
        }
    }
    ~Arguments() {
        for (EncodedString* t : texts_) delete t;
    }
    const List<EncodedString*>& list() const { return list_; }

private:
    std::vector<EncodedString*> texts_;
    List<EncodedString*> list_;
};

// The target of a symbolic link, or an empty string when it cannot be read. The tests rely on the
// latter to see that a descriptor is closed in the child. readlink writes no terminator, so the
// length comes from its result.
std::string link(const std::string& path) {
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
}

// The children of this process, from /proc/<pid>/stat.
std::vector<pid_t> children() {
    std::vector<pid_t> pids;
    const std::string self = std::to_string(getpid());
    DIR* d = opendir("/proc");
    if (d == nullptr) return pids;
    while (dirent* e = readdir(d)) {
        // Entries that are not processes, such as "self", give 0 and are skipped.
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0) continue;
        const std::string stat = readFile("/proc/" + std::string(e->d_name) + "/stat");
        // The command name stands in parentheses and may itself hold blanks or ")", so the fields
        // are counted from the last ")": first the state, then the parent's pid. A text without
        // one, such as an empty one, is skipped.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && std::to_string(ppid) == self)
            pids.push_back(p);
    }
    closedir(d);
    return pids;
}

// The pid of the child running "sleep <marker>", once it has executed it:
// the tests give every child its own marker.
pid_t childRunning(const std::string& marker) {
    // The kernel ends each argument with a zero byte. Comparing only the end of the command line
    // accepts "/usr/bin/sleep" as well as "sleep", and the zero bytes keep marker "3" from
    // matching "31".
    const std::string wanted = std::string("sleep") + '\0' + marker + '\0';
    // Up to 500 rounds with a pause of 10 ms, so roughly five seconds before giving up with 0.
    for (int i = 0; i < 500; ++i) {
        for (pid_t pid : children()) {
            const std::string cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            if (cmdline.size() >= wanted.size() &&
                cmdline.compare(cmdline.size() - wanted.size(), wanted.size(), wanted) == 0)
                return pid;
        }
        usleep(10000);
    }
    return 0;
}

}  // namespace

TEST(DaemonSpawnedProcess, ConsoleFlagDecidesTheStandardDescriptors) {
    for (int console : {0, 1}) {
        SCOPED_TRACE(console);
        // The marker is also the number of seconds to sleep, long enough for the child to be still
        // alive during the checks.
        const std::string marker = console ? "31" : "32";
        Arguments args({marker.c_str()});
        SpawnedProcess child(es("sleep"), es(kSystemPath), args.list(), console, 0);
        EXPECT_EQ(console > 0, child.sharesParentConsoleIO());
        EXPECT_FALSE(child.inheritsFileDescriptors());
        // Between fork and execv the child still shows this program's command line. Once "sleep"
        // appears its descriptors are already arranged, so the links read below are final.
        const pid_t pid = childRunning(marker);
        ASSERT_GT(pid, 0);
        for (int fd = 0; fd <= 2; ++fd) {
            const std::string theirs = link("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
            const std::string ours = link("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd));
            if (console == 0)
                EXPECT_EQ("/dev/null", theirs) << fd;
            else
                EXPECT_EQ(ours, theirs) << fd;
        }
        // A limit of 0 only asks, and true means still running. After the kill, the wait without
        // limit returns false, and only then is the status read.
        EXPECT_TRUE(child.waitFor(0));
        kill(pid, SIGKILL);
        EXPECT_FALSE(child.waitFor(-1));
        EXPECT_TRUE(child.hasEnded());
        EXPECT_TRUE(WIFSIGNALED(child.waitStatus()));
        EXPECT_EQ(SIGKILL, WTERMSIG(child.waitStatus()));
    }
}

TEST(DaemonSpawnedProcess, DescriptorFlagDecidesInheritedSockets) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    // The link of a socket reads "socket:" with its inode number, so equal links mean that both
    // processes hold the same socket.
    const std::string ours = link("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(pair[0]));
    ASSERT_EQ(0u, ours.find("socket:"));
    for (int descriptors : {0, 1}) {
        SCOPED_TRACE(descriptors);
        const std::string marker = descriptors ? "33" : "34";
        Arguments args({marker.c_str()});
        // The console flag stays 1, so the descriptor flag is all that differs between the two
        // rounds.
        SpawnedProcess child(es("sleep"), es(kSystemPath), args.list(), 1, descriptors);
        EXPECT_EQ(descriptors > 0, child.inheritsFileDescriptors());
        const pid_t pid = childRunning(marker);
        ASSERT_GT(pid, 0);
        const std::string theirs = link("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(pair[0]));
        // Without inheritance nothing is open under this number in the child, and link() gives an
        // empty string.
        EXPECT_EQ(descriptors ? ours : "", theirs);
        kill(pid, SIGKILL);
        EXPECT_FALSE(child.waitFor(-1));
    }
    close(pair[0]);
    close(pair[1]);
}

TEST(DaemonSpawnedProcess, WaitsAndKeepsTheStatus) {
    // The second of sleep keeps the shell alive for the checks that expect it to be running; the
    // exit status 3 cannot be mistaken for the 1 of a failed execv.
    Arguments args({"-c", "sleep 1; exit 3"});
    SpawnedProcess child(es("sh"), es(kSystemPath), args.list(), 1, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.waitFor(0));
    EXPECT_FALSE(child.hasEnded());
    // Well under the child's one second: neither waitFor(0) nor hasEnded may wait for its end.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    {
        // A copy shares the waiter; destroying it leaves the original alone.
        SpawnedProcess copy(child);
        EXPECT_EQ(child.getWaiter()->get(), copy.getWaiter()->get());
    }
    EXPECT_FALSE(child.waitFor(-1));
    EXPECT_TRUE(child.hasEnded());
    // Asking again after the end is allowed, and the status remains readable.
    EXPECT_FALSE(child.waitFor(0));
    ASSERT_TRUE(WIFEXITED(child.waitStatus()));
    EXPECT_EQ(3, WEXITSTATUS(child.waitStatus()));
}

TEST(DaemonSpawnedProcess, TimedWaitReportsARunningChild) {
    const std::string marker = "35";
    Arguments args({marker.c_str()});
    SpawnedProcess child(es("sleep"), es(kSystemPath), args.list(), 0, 0);
    // The second passes while "sleep 35" is still running, so the result is true.
    EXPECT_TRUE(child.waitFor(1));
    const pid_t pid = childRunning(marker);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    // The limit keeps the test from hanging should the signal not end the child.
    EXPECT_FALSE(child.waitFor(10));
    EXPECT_EQ(SIGTERM, WTERMSIG(child.waitStatus()));
}

// A name with a directory is not refused by the search, so the constructor succeeds and the child
// is forked. There execv fails and the child exits with 1, which the caller can learn only from
// the wait status.
TEST(DaemonSpawnedProcess, MissingAbsoluteProgramEndsWithStatus1) {
    Arguments args({"x"});
    SpawnedProcess child(es("/nonexistent/vxr-no-such-program"), es(kSystemPath), args.list(), 0, 0);
    EXPECT_FALSE(child.waitFor(-1));
    ASSERT_TRUE(WIFEXITED(child.waitStatus()));
    EXPECT_EQ(1, WEXITSTATUS(child.waitStatus()));
}

// Here the search itself fails, so the constructor throws before the fork and no child is left to
// wait for. The temporary directory stands first in the path, so "plain" and "adir" are met there
// and must be passed over; the "::" adds an empty entry.
TEST(DaemonSpawnedProcess, ProgramNotOnThePath) {
    Arguments args({});
    testing_support::TempDir dir("daemon-path");
    // Found only when executable and regular.
    dir.file("plain", "#!/bin/sh\n");
    mkdir((dir / "adir").c_str(), 0755);
    for (const char* name : {"vxr-no-such-program", "plain", "adir", ""}) {
        try {
            SpawnedProcess child(es(name), es(dir.path() + "::" + kSystemPath), args.list(), 0, 0);
            ADD_FAILURE() << name << " started";
        } catch (const StdException& e) {
            EXPECT_STREQ("File not found.", e.text()) << name;
            // file() carries the constructor's signature as spawned_process.cpp spells it, not a
            // path, so a change to that constant has to be repeated here.
            EXPECT_STREQ("SpawnedProcess::SpawnedProcess(const EncodedString&, const EncodedString&, "
                         "const List<EncodedString*>&, int, int)",
                         e.file());
        }
    }
}
