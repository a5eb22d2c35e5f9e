/*
 * Reads the kernel version from a text file on first demand and keeps it in mutable fields;
 * compareOsVersion and osVersion both trigger that read before they use the fields.
 */
#include "foundation/linux_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

LINUX_Api::~LINUX_Api() = default;

void LINUX_Api::getOsVersion() const { readVersion("/proc/version"); }

void LINUX_Api::readVersion(const char* file) const {
    // A major number of 0 doubles as the mark for "not read yet", so a failed read is tried again
    // at the next call.
    if (major_ != 0) return;
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        // sscanf needs a terminator; when the read fills the buffer, the last byte gives way to
        // it.
        buffer[static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1] = '\0';
        parseVersion(buffer, major_, minor_, micro_);
    }
    ::close(fd);
}

void LINUX_Api::parseVersion(const char* text, int& major, int& minor, int& micro) {
    // %d skips white space itself, so "Linux version 5.15.0-91" yields 5, 15 and 0.
    std::sscanf(text, "Linux version%d.%d.%d", &major, &minor, &micro);
}

int LINUX_Api::compareOsVersion(int major, int minor, int micro) {
    getOsVersion();
    const int mine[3] = {major_, minor_, micro_};
    const int theirs[3] = {major, minor, micro};
    // The first number that differs decides: 5.4.0 against 5.10.0 returns 0, because 4 is less
    // than 10.
    for (int i = 0; i < 3; ++i) {
        if (mine[i] < theirs[i]) return 0;
        if (mine[i] > theirs[i]) return 2;
    }
    return 1;
}

void LINUX_Api::osVersion(int* major, int* minor, int* micro) {
    getOsVersion();
    if (major != nullptr) *major = major_;
    if (minor != nullptr) *minor = minor_;
    if (micro != nullptr) *micro = micro_;
}
