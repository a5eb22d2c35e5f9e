// The debuggee's standard handles when it uses the debugger's console: input
// through a pipe, output and error through a pseudo-terminal (or, when none
// can be had, a second pipe).
#ifndef FOUNDATION_PSEUDO_TERMINAL_H
#define FOUNDATION_PSEUDO_TERMINAL_H

#include "foundation/byte_string.h"
#include "foundation/pipe.h"

struct termios;
struct winsize;

class StdioPipes {
public:
    enum StdFileHandle {
        kStdInput = 0,
        kStdOutput = 1,
        kStdError = 2,
    };

    // The engine's side: where output and error are read.
    virtual HANDLE readHandle(StdFileHandle which) const = 0;
    // The engine's side: where input is written.
    virtual HANDLE writeHandle() = 0;
    // The child's side, between fork and exec.
    virtual HANDLE childReadHandle(StdFileHandle which) = 0;
    virtual HANDLE childWriteHandle(StdFileHandle which) = 0;
    virtual int write(const void* data, unsigned int length) = 0;
    virtual int read(StdFileHandle which, ByteString& data, unsigned int maximum) const = 0;
    virtual ~StdioPipes();

    // Set once a handle had nothing to read from.
    bool ended(StdFileHandle which) const { return ended_[which] != 0; }

protected:
    StdioPipes();

    mutable unsigned ended_[3];
};

class UNIXStdioPipes : public StdioPipes {
public:
    // The process's relay, made on first use.
    static UNIXStdioPipes* instance();

    UNIXStdioPipes();
    UNIXStdioPipes(const UNIXStdioPipes&) = delete;
    UNIXStdioPipes& operator=(const UNIXStdioPipes&) = delete;
    ~UNIXStdioPipes() override;

    // The master side; "invalid call" for the input handle.
    HANDLE readHandle(StdFileHandle which) const override;
    HANDLE writeHandle() override;
    HANDLE childReadHandle(StdFileHandle which) override;
    // Output and error share one descriptor: on a pseudo-terminal the child
    // leads a new session with the slave as its controlling terminal. -1
    // when that fails.
    HANDLE childWriteHandle(StdFileHandle which) override;
    int write(const void* data, unsigned int length) override;
    // At most 512 bytes from a pseudo-terminal; 0 with data empty at its end.
    int read(StdFileHandle which, ByteString& data, unsigned int maximum) const override;

    // The slave device; empty when output goes through a pipe.
    const ByteString& slaveName() const { return slaveName_; }
    bool usesPipe() const { return output_ != nullptr; }

protected:
    // The same with other master devices: masterDevice first, then
    // oldMasterPrefix followed by one of 0-9a-f.
    UNIXStdioPipes(const char* masterDevice, const char* oldMasterPrefix);

private:
    void openMaster(const char* masterDevice, const char* oldMasterPrefix);

    StdPipe input_;
    StdPipe* output_;
    HANDLE master_;
    HANDLE childOutput_;
    ByteString slaveName_;
    struct termios* modes_;
    struct winsize* size_;
};

#endif
