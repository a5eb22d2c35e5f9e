/*
 * Checks StdPipe against real operating system pipes: the flags on its two ends, how much a read
 * returns, writes larger than the pipe's capacity, and the failures reported as StdException. Data
 * goes in through write() and comes back through read() into a ByteString, which text() turns into
 * a std::string for comparison. Where a test needs the end of the data, it closes the write end
 * first, since a read on an empty pipe with an open writer waits. Two tests put one end on a
 * second thread, because a blocking call could not otherwise be met from the other side.
 */
#include "foundation/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "foundation/std_exception.h"

namespace {

// Copies by length rather than up to a terminator, so zero bytes in the data would survive and an
// empty buffer gives an empty string.
std::string text(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool nonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(StdPipe, EndsAreBlockingAndCloseOnExecUntilHandedToAChild) {
    StdPipe pipe;
    ASSERT_GE(pipe.readHandle(), 0);
    ASSERT_GE(pipe.writeHandle(), 0);
    EXPECT_TRUE(closeOnExec(pipe.readHandle()));
    EXPECT_TRUE(closeOnExec(pipe.writeHandle()));
    EXPECT_FALSE(nonBlocking(pipe.readHandle()));

    // Non-blocking mode is switched on first so that the checks after childReadHandle() can show
    // it clears both flags: a child gets a descriptor that survives exec and blocks on read.
    StdPipe::setNonBlocking(true, pipe.readHandle(), __FILE__, __LINE__);
    EXPECT_TRUE(nonBlocking(pipe.readHandle()));
    EXPECT_EQ(pipe.childReadHandle(), pipe.readHandle());
    EXPECT_FALSE(closeOnExec(pipe.readHandle()));
    EXPECT_FALSE(nonBlocking(pipe.readHandle()));
    EXPECT_EQ(pipe.childWriteHandle(), pipe.writeHandle());
    EXPECT_FALSE(closeOnExec(pipe.writeHandle()));
    // The first argument reads as "keep open across exec": 0 sets FD_CLOEXEC and 1 clears it
    // again.
    StdPipe::setClose(0, pipe.writeHandle(), __FILE__, __LINE__);
    EXPECT_TRUE(closeOnExec(pipe.writeHandle()));
    StdPipe::setClose(1, pipe.writeHandle(), __FILE__, __LINE__);
    EXPECT_FALSE(closeOnExec(pipe.writeHandle()));

    pipe.closeReadHandle();
    pipe.closeWriteHandle();
    EXPECT_EQ(pipe.readHandle(), -1);
    EXPECT_EQ(pipe.writeHandle(), -1);
}

TEST(StdPipe, ReadTakesWhatIsWaitingUpToTheMaximum) {
    // A maximum of 0 behaves like 1: with "abc" waiting, the first read gives "a" and leaves "bc".
    // A maximum beyond what is waiting returns just the three bytes without waiting for more.
    const struct {
        const char* waiting;
        unsigned maximum;
        const char* first;
        const char* rest;  // what a second read finds
    } cases[] = {
        {"abc", 2, "ab", "c"},
        {"abc", 0, "a", "bc"},
        {"abc", 1, "a", "bc"},
        {"abc", 3, "abc", ""},
        {"abc", 100000, "abc", ""},
    };
    for (const auto& c : cases) {
        StdPipe pipe;
        const unsigned n = static_cast<unsigned>(std::strlen(c.waiting));
        EXPECT_EQ(pipe.write(c.waiting, n), static_cast<int>(n));
        // With the writer gone, the second read of a drained pipe returns 0 instead of blocking,
        // which the rows with an empty rest depend on.
        pipe.closeWriteHandle();
        ByteString data;
        EXPECT_EQ(pipe.read(data, c.maximum), static_cast<int>(std::strlen(c.first))) << c.maximum;
        EXPECT_EQ(text(data), c.first);
        // Whatever read() does to find out how much is waiting, the descriptor must be back in
        // blocking mode afterwards.
        EXPECT_FALSE(nonBlocking(pipe.readHandle()));
        EXPECT_EQ(pipe.read(data, 10), static_cast<int>(std::strlen(c.rest)));
        EXPECT_EQ(text(data), c.rest);
    }
}

TEST(StdPipe, ReadAtTheEndGivesNothing) {
    StdPipe pipe;
    pipe.closeWriteHandle();
    // Old content is put in so that the check on the length proves read() empties the buffer at
    // end of data, rather than leaving it as it was.
    ByteString data(reinterpret_cast<const unsigned char*>("old"), 3);
    EXPECT_EQ(pipe.read(data, 10), 0);
    EXPECT_EQ(data.length(), 0u);
}

TEST(StdPipe, ReadWaitsForTheFirstByte) {
    StdPipe pipe;
    std::thread writer([&pipe] {
        usleep(50000);
        pipe.write("late", 4);
    });
    ByteString data;
    // Any non-empty prefix of "late" is accepted, as a read promises at least one byte but not the
    // whole message.
    EXPECT_GE(pipe.read(data, 10), 1);
    writer.join();
    EXPECT_EQ(std::string("late").substr(0, data.length()), text(data));
}

TEST(StdPipe, WriteDeliversMoreThanThePipeHolds) {
    StdPipe pipe;
    // Far more than the usual 64 KiB pipe capacity on Linux, so write() has to carry on after
    // partial progress. The repeating alphabet makes lost or reordered pieces show up in the final
    // comparison.
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::string got;
    // The reader must already be running when the write starts; with nobody draining the pipe, a
    // blocking write of this size would never finish.
    std::thread reader([&] {
        ByteString data;
        while (pipe.read(data, 4096) > 0) got += text(data);
    });
    EXPECT_EQ(pipe.write(big.data(), static_cast<unsigned>(big.size())), static_cast<int>(big.size()));
    // Closing ends the reader's loop by giving it end of data, so it has to come before join().
    pipe.closeWriteHandle();
    reader.join();
    EXPECT_EQ(got, big);
    EXPECT_EQ(pipe.write("", 0), 0);
}

TEST(StdPipe, WriteWithoutReaderThrowsAndKeepsSigpipe) {
    // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process.
    // The write must therefore survive the signal, report the error as an exception, and leave the
    // caller's handler as it found it.
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
    StdPipe pipe;
    pipe.closeReadHandle();
    try {
        pipe.write("x", 1);
        ADD_FAILURE() << "no exception";
    } catch (const StdException& e) {
        EXPECT_STREQ(e.text(), "write() failed");
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(StdPipe, FcntlFailuresThrow) {
    // The calls are captureless lambdas, so they convert to plain function pointers. Descriptor -1
    // makes fcntl fail, and the location "here" must come back out of the exception.
    const struct {
        void (*call)();
        const char* text;
    } cases[] = {
        {[] { StdPipe::setNonBlocking(true, -1, "here", 1); }, "::fcntl(F_GETFL) failed"},
        {[] { StdPipe::setClose(0, -1, "here", 2); }, "::fcntl(F_SETFD) in setClose() failed"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const StdException& e) {
            EXPECT_STREQ(e.text(), c.text);
            EXPECT_STREQ(e.file(), "here");
        }
    }
    // After closeReadHandle() the handle is -1, so this read fails rather than reporting end of
    // data.
    StdPipe pipe;
    pipe.closeReadHandle();
    ByteString data;
    EXPECT_THROW(pipe.read(data, 1), StdException);
}

}  // namespace
