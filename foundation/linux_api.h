// LINUX_Api: the Linux system-call layer; knows the running kernel's
// version, read from /proc/version.
#ifndef FOUNDATION_LINUX_API_H
#define FOUNDATION_LINUX_API_H

#include "foundation/unix_api.h"

class LINUX_Api : public UNIX_Api {
public:
    LINUX_Api() = default;
    LINUX_Api(ApiType type, int flag) : UNIX_Api(type, flag) {}
    ~LINUX_Api() override;

    // Reads major, minor and micro once (while major is 0); an unreadable
    // version stays 0.0.0.
    void getOsVersion() const;
    // The running kernel against the given version: 0 older, 1 equal, 2 newer.
    int compareOsVersion(int major, int minor, int micro);
    // Stores each number through its pointer when not null.
    void osVersion(int* major, int* minor, int* micro);

    // Parses a /proc/version text into the three numbers (unchanged when it
    // does not match).
    static void parseVersion(const char* text, int& major, int& minor, int& micro);

protected:
    // getOsVersion from another version file.
    void readVersion(const char* file) const;

    mutable int major_ = 0;
    mutable int minor_ = 0;
    mutable int micro_ = 0;
};

#endif
