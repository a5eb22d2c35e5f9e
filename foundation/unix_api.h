// UNIX_Api: the POSIX part of the system-call layer: working directory,
// path rationalising, absolute file positions and stat.
#ifndef FOUNDATION_UNIX_API_H
#define FOUNDATION_UNIX_API_H

#include "foundation/cul_api.h"

class UNIX_Api : public CUL_Api {
public:
    UNIX_Api() = default;
    UNIX_Api(ApiType type, int flag) : CUL_Api(type, flag) {}
    ~UNIX_Api() override;

    // The working directory. Throws UNIX_ApiFailure(kErrno, errno).
    static EncodedString getcwd();
    // Absolute against the working directory, without "." and ".."
    // components; nothing when the working directory is unreadable or empty.
    static void rationalize(FileName& name);
    static int setFilePosition(int fd, unsigned long long position);
    static int stat(const char* path, struct stat* buffer);
};

#endif
