/*
 * Runs real child processes against a relay that carries standard input, output and error over a
 * pseudo-terminal, or over a pipe when none can be opened. Each such test builds the relay first
 * and forks afterwards, so that both processes hold its descriptors. The child attaches itself and
 * reports what it sees, and the parent reads the report, may send a line and read the answer, then
 * collects the exit code. Tests that need a terminal skip themselves where the relay fell back to
 * the pipe.
 */
#include "foundation/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/std_exception.h"

namespace {

std::string text(const ByteString& b) {
    // Takes the length from the byte string, so the data needs no terminating null and may contain
    // null bytes.
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// A relay with chosen master devices.
class TestPipes : public UNIXStdioPipes {
public:
    // Paths that cannot be opened force the pipe fallback even on a machine that has
    // pseudo-terminals.
    TestPipes(const char* master, const char* oldPrefix) : UNIXStdioPipes(master, oldPrefix) {}
};

// The child's side as the debuggee loader sets it up: input from the pipe,
// output and error on the relay's descriptor. Writes a report line and
// echoes one input line. Never returns.
[[noreturn]] void runChild(StdioPipes& pipes) {
    const int in = pipes.childReadHandle(StdioPipes::kStdInput);
    const int out = pipes.childWriteHandle(StdioPipes::kStdOutput);
    const int err = pipes.childWriteHandle(StdioPipes::kStdError);
    // Leaves with _exit, as a plain exit would flush the stdio buffers copied from the test
    // program and run its exit handlers a second time. Code 3 reaches the parent through waitExit.
    if (in < 0 || out < 0) _exit(3);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    struct winsize size {};
    // The request fails on a pipe, so hasSize is 0 there and the zero-initialized size is printed
    // as 0:0.
    const int hasSize = ioctl(1, TIOCGWINSZ, &size) == 0;
    // Plain writes: the stdio buffers are the test program's.
    dprintf(1, "tty=%d same=%d sid=%d size=%d:%u:%u\n", isatty(1), out == err, getsid(0) == getpid(), hasSize,
            size.ws_row, size.ws_col);
    std::string line;
    char c;
    // Reads single bytes so as to take nothing beyond the line feed. The limit of 64 bytes, end of
    // input and a read error end the loop too.
    while (line.size() < 64 && read(0, &c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    // Goes to descriptor 2 while the parent reads standard output, which shows that error output
    // arrives through the same relay.
    dprintf(2, "got %s", line.c_str());
    _exit(0);
}

// Reads the relay until the text holds n line feeds or the output ends.
std::string readLines(const StdioPipes& pipes, unsigned n) {
    std::string got;
    ByteString data;
    // Counts over everything gathered, since one read may bring half a line or several lines. With
    // n = 1 and the pieces "got pi" and "ng\n" it reads twice. A result of 0 or less ends the
    // loop, so the caller then gets a shorter text to compare.
    while (static_cast<unsigned>(std::count(got.begin(), got.end(), '\n')) < n &&
           pipes.read(StdioPipes::kStdOutput, data, 4096) > 0)
        got += text(data);
    return got;
}

// A terminal normally turns each line feed into carriage return and line feed on output; dropping
// the returns lets the expected texts be written with plain line feeds.
std::string withoutCarriageReturns(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Gives the exit code, or 128 plus the signal number for a killed child, so signal 9 gives 137. It
// is -1 if the wait itself fails.
int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(UNIXStdioPipes, ChildOutputReachesTheMasterThroughATerminal) {
    UNIXStdioPipes pipes;
    if (pipes.usesPipe()) GTEST_SKIP() << "no pseudo-terminal could be opened here (fallback pipe in use)";
    EXPECT_EQ(text(pipes.slaveName()).compare(0, 5, "/dev/"), 0) << text(pipes.slaveName());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runChild(pipes);
    const std::string first = withoutCarriageReturns(readLines(pipes, 1));
    // The size is cut off because it depends on the terminal the tests run in. sid=1 means the
    // child leads a session of its own; runChild never asks for one, so fetching the child handles
    // has to bring it about.
    EXPECT_EQ(first.substr(0, first.find(" size=")), "tty=1 same=1 sid=1") << first;
    EXPECT_EQ(pipes.write("ping\n", 5), 5);
    EXPECT_EQ(withoutCarriageReturns(readLines(pipes, 1)), "got ping\n");
    EXPECT_EQ(waitExit(pid), 0);
    // Once the child has ended the terminal reads as ended.
    ByteString data;
    while (pipes.read(StdioPipes::kStdOutput, data, 10) > 0) {
    }
    // The read that reports the end must also empty the buffer, not leave the bytes of the read
    // before it.
    EXPECT_EQ(data.length(), 0u);
}

// Modes and window size of the first terminal among 0, 1 and 2 carry over
// to the child's terminal, with 80 columns.
TEST(UNIXStdioPipes, TerminalModesAndSizeCarryOver) {
    {
        // The probe lives in a block of its own, so it is gone before the cases build their
        // relays.
        UNIXStdioPipes probe;
        if (probe.usesPipe()) GTEST_SKIP() << "no pseudo-terminal could be opened here (fallback pipe in use)";
    }
    // In the last case 0 and 1 are the null device and only 2 is a terminal, so the search has to
    // go on past the first two. The terminal is made 132 columns wide, and the expected 80 shows
    // that the rows are taken over but the width is not.
    const struct {
        int terminalFd;  // -1: no terminal on 0, 1 or 2
        const char* size;
    } cases[] = {
        {-1, "size=1:0:0"},
        {0, "size=1:40:80"},
        {2, "size=1:40:80"},
    };
    for (const auto& c : cases) {
        // Three processes take part: the test, a child with replaced standard handles that owns
        // the relay, and that child's own child on the terminal. This pipe brings the result back
        // to the test, since the middle process has given up its standard handles.
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A process of its own whose standard handles are replaced.
            close(report[0]);
            const int null = open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
            int echoOff = -1;
            if (c.terminalFd >= 0) {
                const int master = posix_openpt(O_RDWR | O_NOCTTY);
                // The slave side can be opened only after grantpt and unlockpt. Each setup step
                // that can fail has its own exit code, from 10 up, so the code waitExit returns
                // names the step.
                if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(10);
                const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
                if (slave < 0) _exit(11);
                struct winsize size {};
                size.ws_row = 40;
                size.ws_col = 132;
                struct termios modes {};
                if (ioctl(slave, TIOCSWINSZ, &size) != 0 || tcgetattr(slave, &modes) != 0) _exit(12);
                // A new terminal normally has echo on, so switching it off makes a copied mode
                // distinguishable from a default one.
                modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                if (tcsetattr(slave, TCSANOW, &modes) != 0) _exit(13);
                dup2(slave, c.terminalFd);
                echoOff = 1;
            }
            // Built only after descriptors 0 to 2 are in place, because the relay takes modes and
            // size from them.
            UNIXStdioPipes pipes;
            const pid_t child = fork();
            if (child == 0) {
                const int out = pipes.childWriteHandle(StdioPipes::kStdOutput);
                if (out < 0) _exit(3);
                struct winsize size {};
                struct termios modes {};
                const int hasSize = ioctl(out, TIOCGWINSZ, &size) == 0;
                const int echo = tcgetattr(out, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
                dprintf(out, "size=%d:%u:%u echo=%d\n", hasSize, size.ws_row, size.ws_col, echo);
                _exit(0);
            }
            const std::string got = withoutCarriageReturns(readLines(pipes, 1));
            const int rc = waitExit(child);
            // Sends the expected flag along with the observed one, as only this process knows
            // whether it switched echo off. A case with a terminal gives expect-echo=0, the one
            // without gives 1.
            const std::string line = got + "expect-echo=" + std::to_string(echoOff == 1 ? 0 : 1) + "\n";
            if (write(report[1], line.data(), line.size()) < 0) _exit(14);
            // Passes on the inner child's exit code, so a failure there also fails the check in
            // the test process.
            _exit(rc);
        }
        // The parent's copy of the write end must be closed, or the read loop below would never
        // see the end of the data.
        close(report[1]);
        std::string got;
        char buffer[256];
        ssize_t n;
        while ((n = read(report[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
        close(report[0]);
        EXPECT_EQ(waitExit(pid), 0) << got;
        EXPECT_NE(got.find(c.size), std::string::npos) << c.terminalFd << ": " << got;
        // The child's echo flag is that of the terminal found (echo on by
        // default without one).
        const std::string::size_type at = got.find("echo=");
        const std::string::size_type expect = got.find("expect-echo=");
        ASSERT_NE(at, std::string::npos) << got;
        ASSERT_NE(expect, std::string::npos) << got;
        // The labels are 5 and 12 characters long, so both indexes land on the digit. The first
        // echo= in the text is the child's, as its line is sent ahead of the expectation.
        EXPECT_EQ(got[at + 5], got[expect + 12]) << c.terminalFd << ": " << got;
    }
}

TEST(UNIXStdioPipes, FallsBackToAPipeWithoutPseudoTerminals) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/vxr_pty_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // An old-style name that opens but is no terminal master.
    const std::string oldPrefix = std::string(dir) + "/ptyp000";
    const std::string notAMaster = oldPrefix + "c";
    FILE* f = std::fopen(notAMaster.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The cases are: neither name can be opened, the old-style name is an ordinary file, and the
    // main device is an ordinary file. Opening successfully is therefore not enough; the relay has
    // to notice that the file is no terminal master.
    const struct {
        const char* master;
        std::string oldPrefix;
    } cases[] = {
        {"/nonexistent/ptmx", "/nonexistent/ptyp000"},
        {"/nonexistent/ptmx", oldPrefix},
        {notAMaster.c_str(), "/nonexistent/ptyp000"},
    };
    for (const auto& c : cases) {
        TestPipes pipes(c.master, c.oldPrefix.c_str());
        ASSERT_TRUE(pipes.usesPipe());
        EXPECT_EQ(pipes.slaveName().length(), 0u);
        struct stat st {};
        ASSERT_EQ(fstat(pipes.readHandle(StdioPipes::kStdOutput), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        // Output and error share one handle in the fallback as well, which is why the child
        // reports same=1.
        EXPECT_EQ(pipes.readHandle(StdioPipes::kStdError), pipes.readHandle(StdioPipes::kStdOutput));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) runChild(pipes);
        const std::string first = readLines(pipes, 1);
        // Over a pipe the child sees no terminal and stays in the session it was forked in, hence
        // tty=0 and sid=0.
        EXPECT_EQ(first.substr(0, first.find(" size=")), "tty=0 same=1 sid=0") << first;
        EXPECT_EQ(pipes.write("pong\n", 5), 5);
        // Compared without removing carriage returns, since a pipe passes bytes through unchanged.
        EXPECT_EQ(readLines(pipes, 1), "got pong\n");
        EXPECT_EQ(waitExit(pid), 0);
    }
    // The file goes first, because rmdir removes only an empty directory.
    unlink(notAMaster.c_str());
    rmdir(dir);
}

TEST(UNIXStdioPipes, InputHandleHasNoReadSide) {
    TestPipes pipes("/nonexistent/ptmx", "/nonexistent/ptyp000");
    ByteString data;
    // Lambdas without captures convert to plain function pointers, so three calls with different
    // signatures fit into one table.
    const struct {
        const char* what;
        void (*call)(TestPipes&, ByteString&);
    } cases[] = {
        {"readHandle", [](TestPipes& p, ByteString&) { p.readHandle(StdioPipes::kStdInput); }},
        {"childWriteHandle", [](TestPipes& p, ByteString&) { p.childWriteHandle(StdioPipes::kStdInput); }},
        {"read", [](TestPipes& p, ByteString& d) { p.read(StdioPipes::kStdInput, d, 10); }},
    };
    for (const auto& c : cases) {
        try {
            c.call(pipes, data);
            // Reached only if the call returned normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no exception from " << c.what;
        } catch (const StdException& e) {
            EXPECT_STREQ(e.text(), "invalid call") << c.what;
        }
    }
    // The refused calls must leave the relay working: its write handle is still open and its
    // output does not count as ended.
    EXPECT_GE(pipes.writeHandle(), 0);
    EXPECT_FALSE(pipes.ended(StdioPipes::kStdOutput));
}

// Holds for a terminal and for the fallback pipe alike, so there is no skip here.
TEST(UNIXStdioPipes, InstanceIsOneObject) {
    UNIXStdioPipes* pipes = UNIXStdioPipes::instance();
    ASSERT_NE(pipes, nullptr);
    EXPECT_EQ(UNIXStdioPipes::instance(), pipes);
    EXPECT_GE(pipes->readHandle(StdioPipes::kStdOutput), 0);
}

}  // namespace
