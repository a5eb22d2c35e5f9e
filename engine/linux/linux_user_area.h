// LINUX_UserArea: a thread's registers in the kernel's user area, read and
// written a word at a time at byte offsets; an 8-byte word of a 64-bit
// task is taken in two halves.
#ifndef ENGINE_LINUX_LINUX_USER_AREA_H
#define ENGINE_LINUX_LINUX_USER_AREA_H

#include <sys/types.h>

class LINUX_UserArea {
public:
    // wordSize 8 for a 64-bit debuggee, else 4.
    LINUX_UserArea(pid_t pid, int wordSize);
    virtual ~LINUX_UserArea() = default;
    LINUX_UserArea(const LINUX_UserArea&) = delete;
    LINUX_UserArea& operator=(const LINUX_UserArea&) = delete;

    // Bytes read or length, or -1; -1 with ESRCH for a thread that is gone.
    int read(void* buffer, unsigned offset, unsigned length);
    int write(const void* buffer, unsigned offset, unsigned length);

    pid_t pid() const { return pid_; }
    int wordSize() const { return wordSize_; }

protected:
    // One word at an aligned offset, its bytes in target order: the word
    // size, or -1.
    virtual int peekWord(unsigned offset, unsigned char* word);
    virtual int pokeWord(unsigned offset, const unsigned char* word);
    // Whether the thread still exists.
    virtual bool exists();

private:
    int readWords(unsigned char* buffer, unsigned offset, unsigned length);
    int writeWords(const unsigned char* buffer, unsigned offset, unsigned length);

    pid_t pid_;
    int wordSize_;
};

#endif
