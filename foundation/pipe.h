// StdPipe: an anonymous pipe whose ends are blocking and close-on-exec until
// an end is handed to a child; reads take what is waiting after one byte.
#ifndef FOUNDATION_PIPE_H
#define FOUNDATION_PIPE_H

#include "foundation/byte_string.h"

// A file descriptor; -1 when there is none.
using HANDLE = int;

class StdPipe {
public:
    // Throws StdException "pipe() failed".
    StdPipe();
    StdPipe(const StdPipe&) = delete;
    StdPipe& operator=(const StdPipe&) = delete;
    ~StdPipe();

    HANDLE readHandle() const { return read_; }
    HANDLE writeHandle() const { return write_; }
    // That end made blocking and inheritable by a child.
    HANDLE childReadHandle();
    HANDLE childWriteHandle();
    void closeReadHandle();
    void closeWriteHandle();

    // Waits for one byte, then adds what else is waiting, up to maximum
    // bytes in all; 0 with data empty at the end of the file.
    int read(ByteString& data, unsigned int maximum) const;
    // Writes all bytes (SIGPIPE ignored meanwhile); throws StdException
    // "write() failed" when a write fails.
    int write(const void* data, unsigned int length) const;

    // O_NONBLOCK on or off; failures are traced under where and line and
    // thrown as StdException.
    static void setNonBlocking(bool on, HANDLE fd, const char* where, unsigned int line);
    // Close-on-exec for any mode but 1; mode 1 clears it.
    static void setClose(int mode, HANDLE fd, const char* where, unsigned int line);

private:
    HANDLE read_;
    HANDLE write_;
};

#endif
