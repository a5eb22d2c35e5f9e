// The debuggee loader with the real starter program (installed beside this
// test in its bin directory) and real child processes: the starter's
// command line with and without a terminal program (a fake xterm that
// records its arguments and runs the rest), the library and message paths
// and their fallbacks, the split arguments, a terminal that dies at once,
// and a pid on the queue that the started child did not report.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/shell_message.h"
#include "engine/linux/unix_debuggee_loader.h"
#include "foundation/environment.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TempDir;

// Shared by the tests and kept open to the end of the program. Besides being checked, the trace
// tells two of the tests which queue id the loader has made.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("vxr-loader-test", "DSL,ERROR");
    return file;
}

// Reads until the end of the stream, since files under /proc report a size of 0. A file that
// cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The kernel ends each argument with a zero, so "a", zero, "bc", zero gives {"a", "bc"}, and an
// empty argument stays an empty word. A process that has gone gives no words.
std::vector<std::string> commandLine(pid_t pid) {
    const std::string text = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t zero = text.find('\0'); zero != std::string::npos; zero = text.find('\0', start)) {
        words.push_back(text.substr(start, zero - start));
        start = zero + 1;
    }
    return words;
}

std::string selfPath() {
    char path[PATH_MAX] = {};
    // Resolved to a real path because the tests find the starter's directory from it and check the
    // queue keys against it.
    return realpath("/proc/self/exe", path) != nullptr ? path : "";
}

std::string binDirectory() {
    const std::string self = selfPath();
    return self.substr(0, self.rfind('/'));
}

EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

bool waitForText(const std::string& path, const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (readAll(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The second field of stat is the program name in parentheses, which may itself hold blanks or a
// parenthesis. Reading therefore starts behind the last ")": "12 (a b) S 7" gives state S and
// parent 7. A process that has gone gives -1.
pid_t parentOf(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    int parent = -1;
    char state = 0;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return -1;
    return parent;
}

// Gives each test its own directory with fake terminals, restores PATH afterwards and kills the
// processes that load() noted. A test picks its terminal by putting one of the directories first
// on PATH and setting DISPLAY in the environment it passes.
class Loader : public testing::Test {
protected:
    void SetUp() override {
        trace();
        savedPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // A fake terminal program: records its arguments, then runs what
        // follows -e.
        dir_.file("term/xterm",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                  "while [ \"$1\" != -e ]; do shift; done\nshift\nexec \"$@\"\n");
        chmod((dir_ / "term/xterm").c_str(), 0755);
        dir_.file("dying/xterm", "#!/bin/sh\nexit 1\n");
        chmod((dir_ / "dying/xterm").c_str(), 0755);
        // Some tests copy the process environment for the debuggee; a display from the user's
        // session would come along and could bring in a terminal.
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        for (const pid_t p : cleanup_) kill(p, SIGKILL);
        // Reaps the children that have ended. WNOHANG returns 0 while others still run and -1 when
        // none are left, and either ends the loop without waiting.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Starts the probe shell through the loader; its output goes to "out".
    UNIX_DebuggeeLoader::Load_Debuggee_Status load(const std::string& arguments, const CUL_Environment* environment,
                                                   int flags, pid_t& debuggee, pid_t& shell, EncodedString& insert) {
        // The first name has no directory and is looked up on PATH, which is how the fakes get
        // chosen.
        const UNIX_DebuggeeLoader loader("xterm /usr/bin/xterm /usr/X11R6/bin/xterm");
        const EncodedString workingDirectory = es(dir_.path());
        const auto status = loader.loadDebuggee(FileName(es("/bin/sh")), es(arguments), debuggee, shell, insert,
                                                &workingDirectory, environment, flags, nullptr);
        // Noted whatever the status was, so a failed check in the test still leaves nothing
        // running. Only positive pids may go in: TearDown passes them to kill, where 0 means the
        // test's own process group and -1 nearly every process of the user.
        if (shell > 0) cleanup_.push_back(shell);
        if (debuggee > 0) cleanup_.push_back(debuggee);
        return status;
    }

    // Builds the expected command line in the exact order the starter gets it: its own options,
    // the path options, "--", then the program and its arguments. The key is a "?" because it
    // varies; compare it with a line that went through withoutKey.
    std::vector<std::string> starterLine(pid_t engine, const std::vector<std::string>& paths,
                                         const std::vector<std::string>& program, int flags) const {
        std::vector<std::string> line = {binDirectory() + "/vxrstarter", "-FLAGS=" + std::to_string(flags)};
        line.push_back("-KEY=?");
        line.push_back("-DEBUGGER_PID=" + std::to_string(engine));
        line.insert(line.end(), paths.begin(), paths.end());
        line.push_back("--");
        line.push_back("/bin/sh");
        line.insert(line.end(), program.begin(), program.end());
        return line;
    }

    // The key of the line, which must be one of this program's, replaced
    // by "?".
    static std::vector<std::string> withoutKey(std::vector<std::string> line) {
        for (std::string& w : line) {
            if (w.rfind("-KEY=", 0) != 0) continue;
            const int key = std::atoi(w.c_str() + 5);
            bool ours = false;
            // Which id the loader got depends on the queues that already exist, so any key made
            // from this program's path with an id from 1 to 255 is accepted.
            for (int id = 1; id <= 255; ++id) ours = ours || key == static_cast<int>(ftok(selfPath().c_str(), id));
            EXPECT_TRUE(ours) << w;
            w = "-KEY=?";
        }
        return line;
    }

    TempDir dir_{"vxr-loader-test"};
    std::string savedPath_;
    std::vector<pid_t> cleanup_;
};

// The arguments text: double quotes group, a backslash takes the next
// character.
const char kArguments[] = "-c \"exit 3\" \"two  words\" with\\\"quote";
// The two blanks inside the quotes stay, and the escaped quote becomes part of its word. For
// /bin/sh the command is "exit 3" and the last two words are only its parameters, so the debuggee
// ends with status 3.
const std::vector<std::string> kSplit = {"-c", "exit 3", "two  words", "with\"quote"};

// Runs the loader for each mix of the engine's and the debuggee's paths and compares the real
// command line of the starter. A path of the debuggee wins when it is not empty, then the engine's
// is used, and with neither the option is left out.
TEST_F(Loader, StartsTheStarterWithItsCommandLine) {
    struct Case {
        const char* what;
        std::vector<std::string> own;    // the engine's environment
        std::vector<std::string> given;  // the debuggee's environment; none when empty
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"none anywhere", {}, {}, {}},
        {"the engine's", {"LD_LIBRARY_PATH=/engine/lib", "NLSPATH=/engine/%N"}, {},
         {"-LD_LIBRARY_PATH=/engine/lib", "-NLSPATH=/engine/%N"}},
        {"the given ones win", {"LD_LIBRARY_PATH=/engine/lib", "NLSPATH=/engine/%N"},
         {"LD_LIBRARY_PATH=/given/lib", "NLSPATH=/given/%N"}, {"-LD_LIBRARY_PATH=/given/lib", "-NLSPATH=/given/%N"}},
        {"an empty given one falls back", {"LD_LIBRARY_PATH=/engine/lib"}, {"LD_LIBRARY_PATH=", "NLSPATH=/given/%N"},
         {"-LD_LIBRARY_PATH=/engine/lib", "-NLSPATH=/given/%N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Values from the shell that runs the test must not show up in a case that sets none.
        unsetenv("LD_LIBRARY_PATH");
        unsetenv("NLSPATH");
        for (const std::string& e : c.own) {
            const std::size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        UNIX_Environment given;
        given.loadProcessEnvironment();
        // The copy has just taken in the engine's values set above. They are removed so that a
        // path the case does not give is really missing and the fallback is what supplies it.
        given.removeVariable(es("LD_LIBRARY_PATH"));
        given.removeVariable(es("NLSPATH"));
        for (const std::string& e : c.given) {
            const std::size_t eq = e.find('=');
            given.setVariable(es(e.substr(0, eq)), es(e.substr(eq + 1)));
        }
        testing_support::TraceMark mark(trace());
        pid_t debuggee = 0;
        pid_t shell = 0;
        EncodedString insert;
        // Without given variables the loader gets no environment at all, which is a different
        // input from an environment that lacks the paths.
        const auto status = load(kArguments, c.given.empty() ? nullptr : &given, 0, debuggee, shell, insert);
        // Done before the first ASSERT, which would leave the test and pass the values on to the
        // next one.
        unsetenv("LD_LIBRARY_PATH");
        unsetenv("NLSPATH");
        ASSERT_EQ(status, UNIX_DebuggeeLoader::kLoaded) << mark.since();
        EXPECT_EQ(insert.length(), 0u);
        // The loader returns two processes: shell is the starter, and debuggee must be the child
        // it forked.
        EXPECT_EQ(parentOf(debuggee), shell) << "the starter's child";
        EXPECT_EQ(withoutKey(commandLine(shell)), starterLine(getpid(), c.paths, kSplit, 0));
        const std::string traced = mark.since();
        for (const std::string& line : std::vector<std::string>{"Not using a terminal program", "SHELL_PGM type DBGSHELL",
                                       "SHELL_PGM type NO_PGM", "Debuggee pid = " + std::to_string(debuggee)})
            EXPECT_NE(traced.find(line), std::string::npos) << line << "\n" << traced;
        kill(shell, SIGKILL);
    }
}

// All cases have a display. A terminal is used only when flag 2 is set, flag 4 is not, and an
// xterm can be found; otherwise the starter is run directly and the load still succeeds.
TEST_F(Loader, TerminalProgramOnlyWithADisplayAndWithoutPipes) {
    struct Case {
        const char* what;
        std::string path;
        int flags;
        bool terminal;
        const char* traced;
    };
    // 6 is 2 and 4 together. The last case puts a directory without an xterm first, but the saved
    // PATH still follows it, so it counts on there being none in that either.
    const Case cases[] = {
        {"found on PATH", dir_ / "term", 2, true, "Terminal program = "},
        {"flags 2 and 4", dir_ / "term", 6, false, "Not using a terminal program"},
        {"not found", dir_.path(), 2, false, "Cannot find xterm.  Not using a terminal program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("PATH", (c.path + ":" + savedPath_).c_str(), 1);
        // A record left by an earlier case must not pass for the one of this case.
        unlink((dir_ / "term/args").c_str());
        UNIX_Environment given;
        // Loaded after the change of PATH, so the engine's and the debuggee's environments name
        // the same directories.
        given.loadProcessEnvironment();
        given.setVariable(es("DISPLAY"), es(":7"));
        testing_support::TraceMark mark(trace());
        pid_t debuggee = 0;
        pid_t shell = 0;
        EncodedString insert;
        const auto status = load(kArguments, &given, c.flags, debuggee, shell, insert);
        ASSERT_EQ(status, UNIX_DebuggeeLoader::kLoaded) << mark.since();
        const std::string traced = mark.since();
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        // The starter does not simply get the loader's flags: it sees 4 when it runs in a terminal
        // and 0 when not, also for the case with 6.
        const std::vector<std::string> starter = starterLine(getpid(), {}, kSplit, c.terminal ? 4 : 0);
        if (c.terminal) {
            // The terminal gets the display, the debuggee's path as its title and, behind -e, the
            // whole starter command.
            std::vector<std::string> expected = {":7", "-T", "/bin/sh", "-e"};
            expected.insert(expected.begin(), "-display");
            expected.insert(expected.end(), starter.begin(), starter.end());
            std::vector<std::string> recorded;
            std::istringstream lines(readAll(dir_ / "term/args"));
            // One line is one argument, which holds because none of the arguments contains a
            // newline.
            for (std::string l; std::getline(lines, l);) recorded.push_back(l);
            EXPECT_EQ(withoutKey(recorded), expected);
            EXPECT_NE(traced.find("SHELL_PGM type XSHELL"), std::string::npos);
        } else {
            // With no terminal in between, shell is the starter itself and its command line can be
            // read from /proc.
            EXPECT_EQ(withoutKey(commandLine(shell)), starter);
            EXPECT_NE(traced.find("SHELL_PGM type DBGSHELL"), std::string::npos);
        }
        kill(shell, SIGKILL);
    }
}

TEST_F(Loader, TerminalThatDiesEndsTheWaitAtTheNextPing) {
    setenv("PATH", (dir_ / "dying" + ":" + savedPath_).c_str(), 1);
    UNIX_Environment given;
    given.loadProcessEnvironment();
    given.setVariable(es("DISPLAY"), es(":7"));
    // With the engine's child collector running, the dead child is reaped
    // before the loader looks.
    for (const bool collector : {false, true}) {
        SCOPED_TRACE(collector ? "reaped by a collector" : "no collector");
        std::atomic<bool> done{false};
        // Stands in for the collector: waitpid with -1 takes any child of the process, whichever
        // thread forked it. In the round without a collector the loop ends at once.
        std::thread reaper([&] {
            while (collector && !done) {
                waitpid(-1, nullptr, WNOHANG);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        testing_support::TraceMark mark(trace());
        pid_t debuggee = 0;
        pid_t shell = 0;
        EncodedString insert;
        const auto start = Clock::now();
        const auto status = load(kArguments, &given, 2, debuggee, shell, insert);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        // Must come before the join, or the collecting loop would never stop.
        done = true;
        reaper.join();
        EXPECT_EQ(status, UNIX_DebuggeeLoader::kNoTerminal);
        // On this failure insert carries the display that was tried.
        EXPECT_EQ(std::string(static_cast<const char*>(insert), insert.length()), ":7");
        EXPECT_LT(took, 8.0);
        // The loader notices the death when it pings and not at once, so the time has to lie
        // between 4 and 8 seconds. These bounds go with the interval of its pings.
        EXPECT_GT(took, 4.0) << "seen at the first ping";
        EXPECT_NE(mark.since().find("Shell process " + std::to_string(shell) + " has died"), std::string::npos);
    }
}

// The fake terminal sleeps and never runs the starter, so no pid can arrive and the loader stays
// in its receive. Another thread then removes the queue, which has to end the wait with a failure
// and take the forked child down too.
TEST_F(Loader, RemovedQueueEndsTheWaitAndTheChild) {
    // A terminal program that never runs the starter.
    dir_.file("stuck/xterm", "#!/bin/sh\nexec sleep 600\n");
    chmod((dir_ / "stuck/xterm").c_str(), 0755);
    setenv("PATH", (dir_ / "stuck" + ":" + savedPath_).c_str(), 1);
    UNIX_Environment given;
    given.loadProcessEnvironment();
    given.setVariable(es("DISPLAY"), es(":7"));
    testing_support::TraceMark mark(trace());
    std::thread remover([&] {
        const std::string created = "message queue ";
        // A limit, so that the thread ends and can be joined even if the expected lines never
        // appear.
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            const std::string traced = mark.since();
            const std::size_t at = traced.find(created);
            // Waits for the XSHELL line as well, so the queue is not taken away before the loader
            // has got as far as the terminal's kind message.
            if (at != std::string::npos && traced.find("SHELL_PGM type XSHELL") != std::string::npos) {
                // The queue's id stands right behind the found words; atoi stops at the first
                // character that is not a digit.
                msgctl(std::atoi(traced.c_str() + at + created.size()), IPC_RMID, nullptr);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    pid_t debuggee = 0;
    pid_t shell = 0;
    EncodedString insert;
    const auto status = load(kArguments, &given, 2, debuggee, shell, insert);
    remover.join();
    EXPECT_EQ(status, UNIX_DebuggeeLoader::kOtherFailure);
    EXPECT_NE(mark.since().find("Received null message"), std::string::npos);
    // Signal 0 only asks whether the pid exists. A killed child that nobody reaped would still
    // exist, so a failure here shows both.
    EXPECT_NE(kill(shell, 0), 0) << "the forked child is killed and reaped";
    // The watcher wakes, finds the queue gone and ends without harm.
    std::this_thread::sleep_for(std::chrono::seconds(6));
}

// A thread watches the trace for the new queue and sends a pid message before the starter can. The
// loader must refuse it, go on waiting, and return the pid that its own starter reports.
TEST_F(Loader, PidThatTheStartedChildDidNotReportIsRefused) {
    // Another process of the user puts its own pid on the queue first.
    testing_support::TraceMark mark(trace());
    std::atomic<bool> done{false};
    std::thread intruder([&] {
        const std::string created = "message queue ";
        while (!done) {
            const std::string traced = mark.since();
            const std::size_t at = traced.find(created);
            // Looks for the word behind the number too, so that a half-written line cannot give a
            // shortened id.
            if (at != std::string::npos && traced.find(" created", at) != std::string::npos) {
                const int queue = std::atoi(traced.c_str() + at + created.size());
                // The parent of this test is a live process but no child of the starter, so a
                // check for existence alone would let it through.
                ShellMessage(1, static_cast<int>(getppid())).send(queue, IPC_NOWAIT);
                return;
            }
            // Kept short because the message has to be on the queue ahead of the starter's own.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    pid_t debuggee = 0;
    pid_t shell = 0;
    EncodedString insert;
    const auto status = load(kArguments, nullptr, 0, debuggee, shell, insert);
    // Lets the thread end if it never saw the queue.
    done = true;
    intruder.join();
    ASSERT_EQ(status, UNIX_DebuggeeLoader::kLoaded);
    EXPECT_NE(debuggee, getppid());
    EXPECT_EQ(parentOf(debuggee), shell);
    EXPECT_NE(mark.since().find("Refused debuggee pid " + std::to_string(getppid())), std::string::npos)
        << mark.since();
}

// The descriptors a process has open.
std::vector<std::string> descriptorsOf(pid_t pid) {
    std::vector<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    // Each entry of the directory is named after an open descriptor. A directory that cannot be
    // opened gives an empty list, which differs from the expected three and so fails the test.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, and the lists are compared element by element.
    std::sort(names.begin(), names.end());
    return names;
}

// Follows a debuggee from its held start to its end: the loader returns while the program still
// waits, SIGFPE sets it going, and its exit status is read from /proc because it is the starter's
// child and cannot be waited for here.
TEST_F(Loader, StartedDebuggeeRunsTheProgramAtTheStartSignal) {
    // A descriptor of the engine that is not close-on-exec stays out of the
    // started programs all the same.
    int leak[2];
    // Plain pipe sets no close-on-exec flag, so both ends would pass through fork and exec unless
    // they are closed on the way.
    ASSERT_EQ(pipe(leak), 0);
    pid_t debuggee = 0;
    pid_t shell = 0;
    EncodedString insert;
    const auto status = load(kArguments, nullptr, 0, debuggee, shell, insert);
    // The children have been forked by now, so closing here does not change what they inherited.
    close(leak[0]);
    close(leak[1]);
    ASSERT_EQ(status, UNIX_DebuggeeLoader::kLoaded);
    const std::vector<std::string> standard = {"0", "1", "2"};
    EXPECT_EQ(descriptorsOf(shell), standard);
    EXPECT_EQ(descriptorsOf(debuggee), standard);
    ASSERT_EQ(kill(debuggee, SIGFPE), 0);
    // The program runs and ends with 3; the starter leaves its end unreaped
    // (field 52 of /proc/<pid>/stat is the exit code).
    const auto end = Clock::now() + std::chrono::seconds(20);
    std::vector<std::string> fields;
    while (Clock::now() < end) {
        const std::string stat = readAll("/proc/" + std::to_string(debuggee) + "/stat");
        // Starts two characters behind the last ")", at the state. Element 0 is thus field 3 of
        // stat, and field 52 is element 52 - 3 = 49.
        std::istringstream words(stat.substr(stat.rfind(')') + 2));
        fields.clear();
        for (std::string w; words >> w;) fields.push_back(w);
        // State Z is a process that has ended and was not reaped; only then is the exit code
        // final.
        if (!fields.empty() && fields[0] == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Guards the access to element 49 below.
    ASSERT_GE(fields.size(), 50u);
    EXPECT_EQ(fields[0], "Z");
    // The field has the form of a wait status, with the exit code in the second byte: 3 << 8 is
    // 768.
    EXPECT_EQ(std::atoi(fields[49].c_str()), 3 << 8);
    kill(shell, SIGKILL);
}

}  // namespace
