/*
 * Creates an anonymous pipe, moves bytes through it and sets the flags that decide whether a
 * started program inherits an end. The StdPipe owns both ends until they are closed; the child
 * handle calls only lend a descriptor. After a start, the parent has to close its own write end if
 * it wants to see the end of the file, because a pipe ends only when its last writer is gone.
 * Reading turns the read end non-blocking for a moment and back again.
 */
#include "foundation/pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

// Largest read after the first byte; a pipe rarely holds more.
constexpr unsigned kReadChunk = 65536;

// Resetting the caller's variable to -1 makes a second close harmless; the system may have given
// the old number to another file by then.
void closeHandle(HANDLE& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

StdPipe::StdPipe() : read_(-1), write_(-1) {
    int fds[2];
    // Close-on-exec from the start: a program started by another thread
    // meanwhile inherits neither end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // Saved first, as the trace call may change errno.
        const int e = errno;
        traceError(__FILE__, __LINE__, "pipe() failed with errno %d", e);
        StdException::throwException(__FILE__, __LINE__, "pipe() failed");
    }
    read_ = fds[0];
    write_ = fds[1];
    try {
        setNonBlocking(false, read_, __FILE__, __LINE__);
        setNonBlocking(false, write_, __FILE__, __LINE__);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so both ends are
        // closed here.
        closeHandle(read_);
        closeHandle(write_);
        throw;
    }
}

StdPipe::~StdPipe() {
    closeHandle(read_);
    closeHandle(write_);
}

// No duplicate is made: the pipe's own descriptor becomes inheritable and stays so, and the
// StdPipe still closes it.
HANDLE StdPipe::childReadHandle() {
    setNonBlocking(false, read_, __FILE__, __LINE__);
    setClose(1, read_, __FILE__, __LINE__);
    return read_;
}

HANDLE StdPipe::childWriteHandle() {
    setNonBlocking(false, write_, __FILE__, __LINE__);
    setClose(1, write_, __FILE__, __LINE__);
    return write_;
}

void StdPipe::closeReadHandle() { closeHandle(read_); }

void StdPipe::closeWriteHandle() { closeHandle(write_); }

// Takes one byte with a blocking read, then makes one non-blocking read for the rest. With maximum
// 10 and 4 bytes waiting, the first read takes 1, the second asks for 9 and gets 3, and the result
// is 4.
int StdPipe::read(ByteString& data, unsigned int maximum) const {
    data = ByteString();
    setNonBlocking(false, read_, __FILE__, __LINE__);
    unsigned char first;
    ssize_t n;
    for (;;) {
        n = ::read(read_, &first, 1);
        if (n >= 0) break;
        const int e = errno;
        if (e == EAGAIN || e == EINTR) continue;
        traceError(__FILE__, __LINE__, "::read() failed with errno %d.", e);
        StdException::throwException(__FILE__, __LINE__, "read() failed");
    }
    if (n == 0) return 0;
    data = ByteString(&first, 1);
    if (maximum <= 1) return static_cast<int>(data.length());

    const unsigned wanted = maximum - 1 < kReadChunk ? maximum - 1 : kReadChunk;
    std::vector<unsigned char> buffer(wanted);
    // Without this the second read would wait for more data when the first byte was all there was.
    setNonBlocking(true, read_, __FILE__, __LINE__);
    for (;;) {
        n = ::read(read_, buffer.data(), wanted);
        if (n > 0) data = data + ByteString(buffer.data(), static_cast<unsigned>(n));
        // Zero here means the writers have gone. The first byte is still returned, and the next
        // call reports the end.
        if (n >= 0) break;
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN) break;
        traceError(__FILE__, __LINE__, "::read() failed with errno %d.", e);
        // A failure to restore blocking mode is swallowed so that the caller gets the read error.
        try {
            setNonBlocking(false, read_, __FILE__, __LINE__);
        } catch (const StdException&) {
        }
        StdException::throwException(__FILE__, __LINE__, "read() failed");
    }
    setNonBlocking(false, read_, __FILE__, __LINE__);
    return static_cast<int>(data.length());
}

int StdPipe::write(const void* data, unsigned int length) const {
    if (length == 0) return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned written = 0;
    // One ::write() may take only part of the data, so the loop goes on from the first unwritten
    // byte.
    while (written < length) {
        struct sigaction ignore {};
        struct sigaction previous {};
        // With SIGPIPE ignored, a closed read end shows up as a failed write with EPIPE instead of
        // ending the process. The setting is process-wide, so it is put back after each write.
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous);
        const ssize_t n = ::write(write_, bytes + written, length - written);
        // Taken before the next sigaction() call, which could overwrite it.
        const int e = errno;
        if (previous.sa_handler != SIG_IGN) ::sigaction(SIGPIPE, &previous, nullptr);
        // A signal that arrives before anything is written is no failure.
        if (n < 0 && e == EINTR) continue;
        if (n <= 0) {
            traceError(__FILE__, __LINE__, "write() failed with errno %d.  Length = %d", e, static_cast<int>(n));
            StdException::throwException(__FILE__, __LINE__, "write() failed");
        }
        written += static_cast<unsigned>(n);
    }
    return static_cast<int>(written);
}

void StdPipe::setNonBlocking(bool on, HANDLE fd, const char* where, unsigned int line) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) {
        traceError(where, line, "::fcntl(F_GETFL) failed with errno %d.", errno);
        StdException::throwException(where, line, "::fcntl(F_GETFL) failed");
    }
    // Only the O_NONBLOCK bit changes; the other status flags are written back as they were read.
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted == flags) return;
    if (::fcntl(fd, F_SETFL, wanted) == -1) {
        traceError(where, line, "::fcntl(F_SETFL) failed with errno %d.", errno);
        StdException::throwException(where, line, "::fcntl(F_SETFL) failed");
    }
}

void StdPipe::setClose(int mode, HANDLE fd, const char* where, unsigned int line) {
    const int flag = mode == 1 ? 0 : FD_CLOEXEC;
    if (::fcntl(fd, F_SETFD, flag) == -1) {
        traceError(where, line, "::fcntl(F_SETFD, %d) in setClose() failed with errno %d.", flag, errno);
        StdException::throwException(where, line, "::fcntl(F_SETFD) in setClose() failed");
    }
}
