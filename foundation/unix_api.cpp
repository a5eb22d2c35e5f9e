/*
 * Wraps POSIX calls with two ways of reporting failure: getcwd throws, while the file position and
 * stat calls return 1 and leave the reason in errno.
 */
#include "foundation/unix_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/api_failure.h"
#include "foundation/file_name.h"

UNIX_Api::~UNIX_Api() = default;

EncodedString UNIX_Api::getcwd() {
    char buffer[4096];
    // A path that does not fit in 4096 bytes with its terminator fails with ERANGE and ends in the
    // same throw.
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        UNIX_ApiFailure::throwException(CUL_ApiFailure::kErrno, static_cast<unsigned>(errno), nullptr);
    return EncodedString(buffer, EncodedString::kNative);
}

void UNIX_Api::rationalize(FileName& name) {
    EncodedString cwd;
    try {
        cwd = getcwd();
    } catch (const CUL_ApiFailure&) {
        return;
    }
    if (cwd.length() == 0) return;
    name.rationalizePath(cwd);
}

int UNIX_Api::setFilePosition(int fd, unsigned long long position) {
    // The whole 64-bit position: a 32-bit offset would wrap beyond 2 GiB.
    return ::lseek64(fd, static_cast<off64_t>(position), SEEK_SET) == static_cast<off64_t>(-1) ? 1 : 0;
}

int UNIX_Api::stat(const char* path, struct stat* buffer) { return ::stat(path, buffer) == 0 ? 0 : 1; }
