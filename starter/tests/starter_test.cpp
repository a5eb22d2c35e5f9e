// vxrstarter run whole against a scripted engine: this test creates the
// queue, runs the starter, reads its reports, sends the start signal itself
// and watches the debuggee (a shell that prints its arguments and
// environment) and the starter end. In the target build the starter runs
// under qemu-ppc like the test; its debuggee is the build machine's shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/linux/shell_message.h"
#include "engine/linux/unix_shell_msg_queue.h"
#include "testing/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TempDir;

// Prints its arguments, then the variables that the starter sets or removes.
const char kProbeScript[] =
    "for a in \"$0\" \"$@\"; do printf 'arg >%s<\\n' \"$a\"; done; "
    "for v in LD_BIND_NOW VXR_DBG_TRACE LD_LIBRARY_PATH NLSPATH; do "
    "eval \"printf '%s=%s\\n' $v \\\"\\${$v-(unset)}\\\"\"; done; echo end";

// Only the exact value "target" counts; an unset variable means a native run. start() asks this to
// decide whether the starter needs qemu-ppc in front of it.
bool underEmulator() {
    const char* build = std::getenv("VXR_TEST_BUILD");
    return build != nullptr && std::strcmp(build, "target") == 0;
}

// A file that cannot be opened reads as an empty string, so the polling helpers may ask for a file
// that does not exist yet or a process that is gone.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for the child's end; its wait status, or -1 after the time.
int waitFor(pid_t pid, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        // The clock is looked at only after this call, so a wait of 0 seconds still makes one
        // attempt and reaps a child that has already ended. TearDown relies on that.
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        // A failed waitpid, such as for a child that was reaped before, gives -1 at once, just as
        // a timeout does later; callers cannot tell the two apart.
        if (got < 0 || Clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool waitForText(const std::string& path, const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (readAll(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The parent of a process, from /proc/<pid>/stat; -1 when it is gone.
pid_t parentOf(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    // The command name before this stands in parentheses and may itself hold blanks or
    // parentheses, so the fields are counted from the last one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

// The wait status of the starter's ended child, which the starter leaves
// unreaped (the exit code in /proc/<pid>/stat); -1 when it has not ended
// within the time.
int endedStatus(pid_t pid, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        // Skipping ") " makes words[0] field 3, so field n is words[n - 3] and field 52 is
        // words[49]. The value is a wait status, not a plain exit code: an exit with 99 reads as
        // 99 * 256 = 25344.
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // Field 3 is the state, field 52 the exit code.
        if (words.size() >= 50 && words[0] == "Z") return std::atoi(words[49].c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// The pid of the starter's child, from the starter's trace.
pid_t childOfTrace(const std::string& trace) {
    const std::string mark = "Shell child process... pid = ";
    const std::size_t at = trace.find(mark);
    // Without the mark the result is 0, which must not reach kill(): pid 0 there means the
    // caller's whole process group.
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(trace.c_str() + at + mark.size()));
}

// The bytes are kept with their NULs so that tests can check the exact length sent. Type 0 can
// stand for "nothing came" because a message on a queue must have a positive type.
struct Received {
    long type = 0;
    std::string bytes;  // as on the queue
};

// The next message as it lies on the queue; type 0 after the time.
Received next(int queue, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    struct {
        long mtype;
        char text[200];
    } raw{};
    while (Clock::now() < end) {
        // Type 0 takes the oldest message of whatever type, so the tests see the order of sending.
        // Without MSG_NOERROR a text above 200 bytes is not cut: it stays on the queue and the
        // wait runs out.
        const ssize_t got = msgrcv(queue, &raw, sizeof raw.text, 0, IPC_NOWAIT);
        if (got >= 0) return {raw.mtype, std::string(raw.text, static_cast<std::size_t>(got))};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Gives each test its own directory and queue and keeps track of one starter at a time. start()
// overwrites starter_ and input_, so a test that loops over cases must end the starter and close
// input_ before the next round.
class Starter : public testing::Test {
protected:
    void SetUp() override {
        // The file has to exist before the queue is made from its path; its content does not
        // matter.
        dir_.file("program", "x");
        queue_.reset(new UNIX_ShellMsgQueue((dir_ / "program").c_str(), 0));
    }
    void TearDown() override {
        // Zero seconds means one look: a starter that has ended is reaped here, a running one is
        // killed and then reaped.
        if (starter_ > 0 && waitFor(starter_, 0) == -1) {
            kill(starter_, SIGKILL);
            waitFor(starter_, 10);
        }
        // Collects other ended children of the test without blocking on living ones. Debuggees are
        // not among them, being the starter's children.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    // Runs the starter with the arguments, its output and trace in files.
    void start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        std::vector<std::string> words;
        if (underEmulator()) words = {"qemu-ppc", "-L", "/usr/powerpc-linux-gnu"};
        words.push_back(VXR_STARTER);
        words.insert(words.end(), arguments.begin(), arguments.end());
        int input[2];
        // The test keeps the write end, so a starter that reads its standard input blocks until
        // the test writes to input_.
        ASSERT_EQ(pipe(input), 0);
        input_ = input[1];
        starter_ = fork();
        ASSERT_GE(starter_, 0);
        if (starter_ == 0) {
            dup2(input[0], 0);
            freopen(out().c_str(), "w", stdout);
            freopen(err().c_str(), "w", stderr);
            // The trace goes to the err() file, where the tests look for its lines. Setting this
            // variable and clearing the next two also makes the probe's output meaningful: what it
            // prints for them is then the starter's doing, unless a case's environment sets them
            // again.
            setenv("VXR_DBG_TRACE", "stderr,DSL", 1);
            unsetenv("LD_BIND_NOW");
            unsetenv("NLSPATH");
            // putenv keeps the pointer instead of a copy; the strings live on in this process
            // until the exec.
            for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            // The pointers lead into words, which must not change from here to the exec.
            for (std::string& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            // Reached only when the exec failed. _exit keeps the forked copy from running the test
            // program's exit handlers, and 127 differs from the 255 that the tests expect of a
            // failing starter.
            _exit(127);
        }
        close(input[0]);
    }

    // The order matters to callers: PromptFlagWaitsForEnterBeforeItForks replaces element 0 and
    // FailedReportsEndItAndTakeTheChild replaces element 1.
    std::vector<std::string> engineArguments(pid_t engine) const {
        return {"-FLAGS=0", "-KEY=" + std::to_string(queue_->key()), "-DEBUGGER_PID=" + std::to_string(engine)};
    }

    // The kind report and the debuggee's pid, as the engine receives them.
    pid_t receiveReports() {
        const Received kind = next(queue_->queueId(), 20);
        EXPECT_EQ(kind.type, 3);
        // The length 2 takes in the literal's own terminator, so the expected bytes are 1 and 0.
        EXPECT_EQ(kind.bytes, std::string("\1", 2));
        const Received pid = next(queue_->queueId(), 20);
        EXPECT_EQ(pid.type, 1);
        const pid_t debuggee = static_cast<pid_t>(std::atoi(pid.bytes.c_str()));
        // Building the text again from the number proves that nothing else was sent: pid 1234 must
        // arrive as four digits and one NUL. After a timeout the pid is 0, so callers check it
        // before they pass it to kill().
        EXPECT_EQ(pid.bytes, std::to_string(debuggee) + std::string(1, '\0'));
        return debuggee;
    }

    // Each start() truncates both files, but only once the child runs. In a loop, read them after
    // the new starter has reported or ended, or the text may be the last round's.
    std::string out() const { return dir_ / "out"; }
    std::string err() const { return dir_ / "err"; }

    TempDir dir_{"vxr-starter-test"};
    // Declared after dir_ and so destroyed before it, while the file behind the key still exists.
    std::unique_ptr<UNIX_ShellMsgQueue> queue_;
    pid_t starter_ = 0;
    int input_ = -1;
};

TEST_F(Starter, ParameterErrorsEndItBeforeItForks) {
    const std::string key = "-KEY=" + std::to_string(queue_->key());
    const std::string engine = "-DEBUGGER_PID=" + std::to_string(getpid());
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> traced;
    };
    // Numbers must be whole ("4x" and "12 3" count as missing) and option names match by case.
    // Without "--" the program's path is taken for an unknown option, which is why that case
    // expects two lines.
    const Case cases[] = {
        {{"-FLAGS=4x", key, engine, "--", "/bin/sh"}, {"Missing FLAG parm"}},
        {{"-FLAGS", key, engine, "--", "/bin/sh"}, {"Missing FLAG parm"}},
        {{"-FLAGS=", key, engine, "--", "/bin/sh"}, {"Missing FLAG parm"}},
        {{"-FLAGSX=0", key, engine, "--", "/bin/sh"},
         {"Parmeter \"-FLAGSX=0\" is not recognized", "Missing FLAG parm"}},
        {{"-FLAGS=0", key, engine, "--"}, {"Missing debuggee name"}},
        {{"-FLAGS=0", key, engine, "/bin/sh"},
         {"Parmeter \"/bin/sh\" is not recognized", "Missing debuggee name"}},
        {{"-FLAGS=0", "-KEY=12", "--", "/bin/sh"}, {"Missing master PID or message Key for running a program"}},
        {{"-FLAGS=0", engine, "-KEY=12 3", "--", "/bin/sh"},
         {"Missing master PID or message Key for running a program"}},
        {{"-FLAGS=0", "-key=12", engine, "--", "/bin/sh"},
         {"Parmeter \"-key=12\" is not recognized", "Missing master PID or message Key for running a program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments.back());
        start(c.arguments);
        const int status = waitFor(starter_, 30);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        const std::string traced = readAll(err());
        for (const std::string& line : c.traced) EXPECT_NE(traced.find(line), std::string::npos) << traced;
        EXPECT_EQ(traced.find("Shell child process"), std::string::npos) << "no child";
        msqid_ds state{};
        ASSERT_EQ(msgctl(queue_->queueId(), IPC_STAT, &state), 0);
        // The valid key in most cases would have let the starter send, so an empty queue shows
        // that it gave up before its first report.
        EXPECT_EQ(state.msg_qnum, 0u) << "nothing sent";
        close(input_);
    }
}

TEST_F(Starter, ReportsTheChildAndStartsTheProgramAtTheStartSignal) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        std::vector<std::string> printed;
    };
    // An empty value differs from an absent one: the probe prints "(unset)" only for a variable
    // that does not exist, so "-LD_LIBRARY_PATH=" must yield a bare "LD_LIBRARY_PATH=".
    const Case cases[] = {
        {"inherited paths",
         {},
         {"LD_LIBRARY_PATH=/inherited/lib"},
         {"LD_LIBRARY_PATH=/inherited/lib\n", "NLSPATH=(unset)\n"}},
        {"given paths, one empty",
         {"-LD_LIBRARY_PATH=", "-NLSPATH=/msg/%L/%N:/other"},
         {"LD_LIBRARY_PATH=/inherited/lib"},
         {"LD_LIBRARY_PATH=\n", "NLSPATH=/msg/%L/%N:/other\n"}},
        {"options in another order, unknown ones skipped",
         {"-LD_LIBRARY_PATH=/given lib", "-other"},
         {},
         {"LD_LIBRARY_PATH=/given lib\n", "NLSPATH=(unset)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = engineArguments(getpid());
        // The word "order" in the case's label switches the reversal on, so rewording that label
        // would silently drop this check.
        if (std::string(c.what).find("order") != std::string::npos) std::reverse(arguments.begin(), arguments.end());
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // What follows "--" reaches the program untouched.
        for (const char* a : {"--", "/bin/sh", "-c", kProbeScript, "probe", "-KEY=1", "a  b", "", "--", "-FLAGS=8"})
            arguments.push_back(a);
        start(arguments, c.environment);
        const pid_t debuggee = receiveReports();
        ASSERT_GT(debuggee, 0);
        EXPECT_EQ(parentOf(debuggee), starter_) << "the debuggee is the starter's child";
        // It waits for the start signal and runs nothing before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(readAll(out()).find("arg"), std::string::npos);
        ASSERT_EQ(kill(debuggee, SIGFPE), 0);
        // "end" is the script's last line; once it is there the output is complete and can be
        // compared as a whole.
        ASSERT_TRUE(waitForText(out(), "end\n", 30)) << readAll(out()) << readAll(err());
        // With "sh -c" the word after the script becomes $0, so "probe" is printed first. The
        // words that look like starter options must come through as plain arguments.
        std::string expected = "arg >probe<\narg >-KEY=1<\narg >a  b<\narg ><\narg >--<\narg >-FLAGS=8<\n"
                               "LD_BIND_NOW=YES\nVXR_DBG_TRACE=(unset)\n";
        for (const std::string& line : c.printed) expected += line;
        EXPECT_EQ(readAll(out()), expected + "end\n");
        const std::string traced = readAll(err());
        for (const char* line : {"Sending the debuggee pid (", "Start signal 8 received",
                                 "About to exec with LD_BIND_NOW=YES", "Staying alive as long as process "})
            EXPECT_NE(traced.find(line), std::string::npos) << line << "\n" << traced;
        EXPECT_EQ(endedStatus(debuggee, 10), 0) << "the program ended with 0";
        // Here -1 is the wanted result: the starter is still running although its child has ended.
        EXPECT_EQ(waitFor(starter_, 1.5), -1) << "the starter stays while the engine lives";
        kill(starter_, SIGKILL);
        waitFor(starter_, 10);
        close(input_);
    }
}

TEST_F(Starter, EndsSoonAfterTheEngineAndLeavesTheQueue) {
    // The engine is a separate process here, so that it can be killed while the test goes on
    // watching the starter.
    const pid_t engine = fork();
    ASSERT_GE(engine, 0);
    if (engine == 0) {
        for (;;) pause();
    }
    std::vector<std::string> arguments = engineArguments(engine);
    for (const char* a : {"--", "/bin/sh", "-c", "exit 0"}) arguments.push_back(a);
    start(arguments);
    const pid_t debuggee = receiveReports();
    ASSERT_GT(debuggee, 0);
    ASSERT_EQ(kill(debuggee, SIGFPE), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(engine, SIGKILL);
    // The engine must be reaped too, since as a zombie it would still hold its pid. The time is
    // taken only after that.
    ASSERT_NE(waitFor(engine, 10), -1);
    const auto gone = Clock::now();
    const int status = waitFor(starter_, 10);
    const double took = std::chrono::duration<double>(Clock::now() - gone).count();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, 2.0) << "about one second after the engine";
    msqid_ds state{};
    EXPECT_EQ(msgctl(queue_->queueId(), IPC_STAT, &state), 0) << "the queue stays";
    EXPECT_NE(readAll(err()).find("Process " + std::to_string(engine) + " is no longer available"),
              std::string::npos);
    close(input_);
}

TEST_F(Starter, MissingProgramPrintsTheLoadFailureAndEndsWith99) {
    std::vector<std::string> arguments = engineArguments(getpid());
    for (const char* a : {"--", "/nonexistent/program", "arg"}) arguments.push_back(a);
    start(arguments);
    // Both reports still arrive, because the exec is tried only after the start signal.
    const pid_t debuggee = receiveReports();
    ASSERT_GT(debuggee, 0);
    ASSERT_EQ(kill(debuggee, SIGFPE), 0);
    ASSERT_TRUE(waitForText(out(), "\n", 30)) << readAll(err());
    EXPECT_EQ(readAll(out()),
              "The load of program /nonexistent/program failed because the exec() function failed.  The error code is "
              "2.\n");
    EXPECT_NE(readAll(err()).find("exec() failed with errno 2"), std::string::npos);
    const int status = endedStatus(debuggee, 10);
    ASSERT_NE(status, -1);
    // endedStatus() returns a raw wait status, so the usual macros apply to it.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 99);
    close(input_);
}

TEST_F(Starter, PromptFlagWaitsForEnterBeforeItForks) {
    std::vector<std::string> arguments = engineArguments(getpid());
    arguments[0] = "-FLAGS=12";
    for (const char* a : {"--", "/bin/sh", "-c", "exit 0"}) arguments.push_back(a);
    start(arguments);
    ASSERT_TRUE(waitForText(out(), "Press enter when ready\n", 30));
    EXPECT_EQ(readAll(out()), "Waiting for debugger to attach.  Process id = " + std::to_string(starter_) +
                                  "\nPress enter when ready\n");
    // The starter should still be blocked on its input, so half a second without a message is the
    // expected outcome.
    EXPECT_EQ(next(queue_->queueId(), 0.5).type, 0) << "nothing before Enter";
    ASSERT_EQ(write(input_, "\n", 1), 1);
    const pid_t debuggee = receiveReports();
    ASSERT_GT(debuggee, 0);
    // This child never gets its start signal and would go on waiting, so the test ends it.
    kill(debuggee, SIGKILL);
    close(input_);
}

TEST_F(Starter, FailedReportsEndItAndTakeTheChild) {
    struct Case {
        const char* what;
        bool fill;
        const char* traced;
    };
    const Case cases[] = {
        {"no queue of that key", false, "cannot open message queue; errno="},
        {"a full queue", true, "Message send error, errno = " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = engineArguments(getpid());
        // Another project id gives a key other than the fixture's. 250 is 0xFA in the key's top
        // byte, so the number is negative and the option reads "-KEY=-...".
        if (!c.fill) arguments[1] = "-KEY=" + std::to_string(static_cast<int>(ftok((dir_ / "program").c_str(), 250)));
        int filled = 0;
        if (c.fill) {
            const ShellMessage big(1, 123456789);
            while (big.send(queue_->queueId(), IPC_NOWAIT) == 0) ++filled;
            // Makes sure that sending stopped because the queue is full and not for another
            // reason.
            ASSERT_EQ(errno, EAGAIN);
        }
        for (const char* a : {"--", "/bin/sh", "-c", "exit 0"}) arguments.push_back(a);
        start(arguments);
        const int status = waitFor(starter_, 30);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        const std::string traced = readAll(err());
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        // The forked child, which nobody would start, is gone too.
        const pid_t child = childOfTrace(traced);
        // Signal 0 only asks whether the pid exists, so a failing kill() is the wanted result. The
        // pid is 0 when the trace names no child.
        if (child > 0) EXPECT_NE(kill(child, 0), 0) << "no child left";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Empties the queue again, and only after the starter has ended: room made earlier would
        // have let its report through.
        for (int i = 0; i < filled; ++i) delete ShellMessage::receive(queue_->queueId(), MSG_NOERROR | IPC_NOWAIT);
        close(input_);
    }
}

}  // namespace
