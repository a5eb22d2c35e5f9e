// LINUX_MemoryHandle: a debuggee's memory: reads through /proc/<pid>/mem,
// writes a word at a time through the tracing requests.
#ifndef ENGINE_LINUX_LINUX_MEMORY_HANDLE_H
#define ENGINE_LINUX_LINUX_MEMORY_HANDLE_H

#include <sys/types.h>

#include "foundation/unsigned_bits.h"

class LINUX_MemoryHandle {
public:
    // The open /proc/<pid>/mem, -1 while closed.
    class ReadHandle {
    public:
        ReadHandle() : fd_(-1) {}
        ~ReadHandle() { close(); }
        ReadHandle(const ReadHandle&) = delete;
        ReadHandle& operator=(const ReadHandle&) = delete;

        // Opens the file read-only and close-on-exec; false on failure.
        bool open(pid_t pid);
        void close();
        bool isOpen() const { return fd_ >= 0; }
        // Positions at a 64-bit address (two or three seeks from 2^63 on);
        // the position reached, or -1 with errno.
        long long seek(unsigned long long address);
        int fd() const { return fd_; }

    private:
        int fd_;
    };

    // The address size becomes 8 when 8 is given, else 4.
    LINUX_MemoryHandle(pid_t pid, int addressSize);
    virtual ~LINUX_MemoryHandle() = default;
    LINUX_MemoryHandle(const LINUX_MemoryHandle&) = delete;
    LINUX_MemoryHandle& operator=(const LINUX_MemoryHandle&) = delete;

    // Bytes read, or -1.
    virtual int read(void* buffer, const Unsigned_Bits& address, unsigned length);
    // length, or -1; works in whole 4-byte words.
    virtual int write(const void* buffer, const Unsigned_Bits& address, unsigned length);
    // Another pid closes the file first.
    void setProcess(pid_t pid, int addressSize);
    // The next read opens the file again: after an exec the open file
    // still shows the memory of the program that was replaced.
    void reopen() { handle_.close(); }

    pid_t pid() const { return pid_; }
    int addressSize() const { return addressSize_; }
    bool isOpen() const { return handle_.isOpen(); }

protected:
    // Stores the 4 bytes at a 4-aligned address: 4, or -1.
    virtual int pokeWord(unsigned long long address, const unsigned char bytes[4]);

private:
    int writeAligned(const unsigned char* buffer, unsigned long long address, unsigned length);

    pid_t pid_;
    int addressSize_;
    ReadHandle handle_;
};

#endif
