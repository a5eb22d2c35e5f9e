/*
 * Connects the standard handles of a started program to the engine. Input goes through a pipe;
 * output comes back through a pseudo-terminal, or through a second pipe when no terminal can be
 * opened. The constructor makes that choice, and output_ is non-null only when the pipe was
 * chosen. On the terminal path childWriteHandle() changes the session of the process that calls
 * it, so it belongs in the child and not in the engine.
 */
#include "foundation/pseudo_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/std_exception.h"

namespace {

constexpr unsigned kMasterRead = 512;

[[noreturn]] void invalidCall(unsigned line) { StdException::throwException(__FILE__, line, "invalid call"); }

}  // namespace

StdioPipes::StdioPipes() : ended_{0, 0, 0} {}

StdioPipes::~StdioPipes() = default;

// The object is never deleted, so it stays usable while other static objects are being destroyed.
UNIXStdioPipes* UNIXStdioPipes::instance() {
    static UNIXStdioPipes* const pipes = new UNIXStdioPipes();
    return pipes;
}

UNIXStdioPipes::UNIXStdioPipes() : UNIXStdioPipes("/dev/ptmx", "/dev/ptyp000") {}

UNIXStdioPipes::UNIXStdioPipes(const char* masterDevice, const char* oldMasterPrefix)
    : output_(nullptr), master_(-1), childOutput_(-1), modes_(nullptr), size_(nullptr) {
    // The modes and size of the first terminal among the standard handles.
    for (int fd = 0; fd <= 2; ++fd) {
        if (!::isatty(fd)) continue;
        struct termios modes;
        struct winsize size;
        if (::tcgetattr(fd, &modes) == 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0) {
            modes_ = new struct termios(modes);
            size_ = new struct winsize(size);
            // The width is set to 80 columns whatever the real terminal has; the rows are kept.
            size_->ws_col = 80;
        }
        // The search ends at the first terminal even if its modes could not be read; modes_ and
        // size_ then stay null.
        break;
    }
    openMaster(masterDevice, oldMasterPrefix);
    if (master_ < 0) {
        output_ = new StdPipe();
        // Borrowed from output_, which closes it; the destructor closes master_ itself only when
        // output_ is null.
        master_ = output_->readHandle();
    }
}

void UNIXStdioPipes::openMaster(const char* masterDevice, const char* oldMasterPrefix) {
    // The master stays with the engine: a started program does not inherit it.
    master_ = ::open(masterDevice, O_RDWR | O_CLOEXEC);
    // Tries sixteen older names in turn, with the default prefix "/dev/ptyp0000" to
    // "/dev/ptyp000f", until one opens.
    for (const char* c = "0123456789abcdef"; master_ < 0 && *c != '\0'; ++c) {
        const std::string name = std::string(oldMasterPrefix) + *c;
        master_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (master_ < 0) return;
    char name[256];
    if (::grantpt(master_) == 0 && ::unlockpt(master_) == 0 && ::ptsname_r(master_, name, sizeof name) == 0)
        slaveName_ = ByteString(name, static_cast<unsigned>(std::strlen(name)));
    // An empty name means that one of the three steps above failed. A master without a usable
    // slave is given up, which sends the constructor to the pipe.
    if (slaveName_.length() == 0) {
        ::close(master_);
        master_ = -1;
    }
}

UNIXStdioPipes::~UNIXStdioPipes() {
    if (output_ == nullptr && master_ >= 0) ::close(master_);
    delete output_;
    delete modes_;
    delete size_;
}

// There is one channel for all output, so every handle but kStdInput gets the same descriptor.
HANDLE UNIXStdioPipes::readHandle(StdFileHandle which) const {
    if (which == kStdInput) invalidCall(__LINE__);
    return master_;
}

HANDLE UNIXStdioPipes::writeHandle() { return input_.writeHandle(); }

HANDLE UNIXStdioPipes::childReadHandle(StdFileHandle) { return input_.childReadHandle(); }

HANDLE UNIXStdioPipes::childWriteHandle(StdFileHandle which) {
    if (which == kStdInput) invalidCall(__LINE__);
    // A further call, for another output handle, shares the first descriptor. Running the steps
    // below again would fail, as setsid() refuses a process group leader.
    if (childOutput_ >= 0) return childOutput_;
    if (output_ != nullptr) {
        childOutput_ = output_->childWriteHandle();
        return childOutput_;
    }
    int slave = -1;
    try {
        // Has to come before TIOCSCTTY, which only a session leader without a controlling terminal
        // may use.
        if (::setsid() < 0) StdException::throwException(__FILE__, __LINE__, "setsid failed");
        // Opened without O_CLOEXEC so that the descriptor survives the exec.
        slave = ::open(reinterpret_cast<const char*>(static_cast<const unsigned char*>(slaveName_)), O_RDWR);
        if (slave < 0) StdException::throwException(__FILE__, __LINE__, "open failed");
        if (::ioctl(slave, TIOCSCTTY, 0) < 0) StdException::throwException(__FILE__, __LINE__, "ioctl(TIOCSCTTY) failed");
        if (modes_ != nullptr && ::tcsetattr(slave, TCSANOW, modes_) != 0)
            StdException::throwException(__FILE__, __LINE__, "tcsetattr failed");
        if (size_ != nullptr) {
            struct sigaction ignore {};
            struct sigaction previous {};
            // A size change can send SIGWINCH to the terminal's foreground group; ignoring it
            // keeps an inherited handler from running here.
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGWINCH, &ignore, &previous);
            const int rc = ::ioctl(slave, TIOCSWINSZ, size_);
            ::sigaction(SIGWINCH, &previous, nullptr);
            if (rc < 0) StdException::throwException(__FILE__, __LINE__, "ioctl(TIOCSWINSZ) failed");
        }
    } catch (const StdException&) {
        // Failures become -1 rather than an exception, and childOutput_ stays unset.
        if (slave >= 0) ::close(slave);
        return -1;
    }
    childOutput_ = slave;
    return childOutput_;
}

int UNIXStdioPipes::write(const void* data, unsigned int length) { return input_.write(data, length); }

int UNIXStdioPipes::read(StdFileHandle which, ByteString& data, unsigned int maximum) const {
    data = ByteString();
    if (which == kStdInput) invalidCall(__LINE__);
    if (master_ < 0) {
        ended_[which] = 1;
        return 0;
    }
    // The pipe waits for a byte and then drains up to maximum; the terminal path below makes a
    // single read.
    if (output_ != nullptr) return output_->read(data, maximum);
    unsigned char buffer[kMasterRead];
    // A maximum of 2000 still yields at most 512 bytes per call.
    const unsigned wanted = maximum < kMasterRead ? maximum : kMasterRead;
    const ssize_t n = ::read(master_, buffer, wanted);
    // An error leaves data empty and returns 0, just like the end of the file. On Linux the master
    // reports EIO once the last slave is closed, so this is also how a program's end appears.
    if (n > 0) data = ByteString(buffer, static_cast<unsigned>(n));
    return static_cast<int>(data.length());
}
