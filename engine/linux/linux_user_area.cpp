/*
 * Copies byte ranges, aligned or not, between a buffer and a thread's user area, which ptrace
 * transfers only in whole words. read() and write() check that the thread exists, handle an
 * unaligned start or a piece shorter than a word themselves, and give the aligned rest to
 * readWords() or writeWords(). These go through the virtual peekWord() and pokeWord(), which hold
 * the ptrace requests and the split of 8-byte words.
 */
#include "engine/linux/linux_user_area.h"

#include <signal.h>
#include <sys/ptrace.h>

#include <cerrno>
#include <cstring>

#include "foundation/target_bytes.h"

namespace {

// The kernel's user-area requests of a 32-bit tracer for a 64-bit task:
// byte offsets in the 64-bit area, 4 bytes at a time.
constexpr int kPeekUser3264 = 145;
constexpr int kPokeUser3264 = 144;

#if defined(__powerpc__) && !defined(__powerpc64__)
// One request, repeated while it is interrupted; errno is cleared before each try.
long request(int number, pid_t pid, unsigned long address, unsigned long data) {
    long rc;
    do {
        errno = 0;
        rc = ::ptrace(static_cast<enum __ptrace_request>(number), pid, reinterpret_cast<void*>(address),
                      reinterpret_cast<void*>(data));
    } while (rc == -1 && errno == EINTR);
    return rc;
}
#endif

}  // namespace

// Any size but 8 becomes 4, so the 8-byte word buffers below are large enough.
LINUX_UserArea::LINUX_UserArea(pid_t pid, int wordSize) : pid_(pid), wordSize_(wordSize == 8 ? 8 : 4) {}

bool LINUX_UserArea::exists() { return ::kill(pid_, 0) == 0; }

int LINUX_UserArea::peekWord(unsigned offset, unsigned char* word) {
#if defined(__powerpc__) && !defined(__powerpc64__)
    if (wordSize_ == 4) {
        const long value = request(PTRACE_PEEKUSER, pid_, offset, 0);
        // Any value is possible: -1 fails only with errno set.
        if (value == -1 && errno != 0) return -1;
        target_bytes::writeU32(word, static_cast<std::uint32_t>(value));
        return 4;
    }
    // The kernel stores each half at the data pointer, in its own order,
    // which is the target's.
    if (request(kPeekUser3264, pid_, offset, reinterpret_cast<unsigned long>(word)) == -1) return -1;
    if (request(kPeekUser3264, pid_, offset + 4, reinterpret_cast<unsigned long>(word + 4)) == -1) return -1;
    return 8;
#else
    // The user area is read by the PowerPC engine only.
    (void)offset;
    (void)word;
    (void)kPeekUser3264;
    errno = EIO;
    return -1;
#endif
}

// An 8-byte word is written as two requests; when the second fails, the first half has already
// been changed.
int LINUX_UserArea::pokeWord(unsigned offset, const unsigned char* word) {
#if defined(__powerpc__) && !defined(__powerpc64__)
    if (wordSize_ == 4)
        return request(PTRACE_POKEUSER, pid_, offset, target_bytes::readU32(word)) == -1 ? -1 : 4;
    if (request(kPokeUser3264, pid_, offset, target_bytes::readU32(word)) == -1) return -1;
    if (request(kPokeUser3264, pid_, offset + 4, target_bytes::readU32(word + 4)) == -1) return -1;
    return 8;
#else
    (void)offset;
    (void)word;
    (void)kPokeUser3264;
    errno = EIO;
    return -1;
#endif
}

// Stops at the first word that fails and returns what it has: for 12 bytes in 4-byte words with
// the second failing, the result is 4. Only when nothing was read is it -1, which a length of 0
// would give too; read() does not pass one.
int LINUX_UserArea::readWords(unsigned char* buffer, unsigned offset, unsigned length) {
    const unsigned size = static_cast<unsigned>(wordSize_);
    unsigned done = 0;
    while (done < length) {
        unsigned char word[8];
        if (peekWord(offset + done, word) != static_cast<int>(size)) break;
        const unsigned piece = length - done < size ? length - done : size;
        std::memcpy(buffer + done, word, piece);
        done += piece;
    }
    return done == 0 ? -1 : static_cast<int>(done);
}

// Unlike readWords(), a failure anywhere gives -1, though words before it stay written.
int LINUX_UserArea::writeWords(const unsigned char* buffer, unsigned offset, unsigned length) {
    const unsigned size = static_cast<unsigned>(wordSize_);
    for (unsigned done = 0; done < length;) {
        unsigned char word[8];
        const unsigned piece = length - done < size ? length - done : size;
        // A last piece shorter than a word is merged into the word's present content. For 6 bytes
        // in 4-byte words, the second word is read first, so its last two bytes keep their values.
        if (piece < size && peekWord(offset + done, word) != static_cast<int>(size)) return -1;
        std::memcpy(word, buffer + done, piece);
        if (pokeWord(offset + done, word) != static_cast<int>(size)) return -1;
        done += piece;
    }
    return static_cast<int>(length);
}

int LINUX_UserArea::read(void* buffer, unsigned offset, unsigned length) {
    if (!exists()) {
        errno = ESRCH;
        return -1;
    }
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    const unsigned size = static_cast<unsigned>(wordSize_);
    const unsigned within = offset % size;
    // Only this aligned path can return a count below length; the path below returns all of it or
    // -1.
    if (within == 0 && length >= size) return readWords(bytes, offset, length);
    unsigned char word[8];
    // For offset 6, length 8 and 4-byte words, within is 2: the word at 4 gives its last 2 bytes,
    // and readWords() fetches the other 6 from offset 8.
    if (peekWord(offset - within, word) != static_cast<int>(size)) return -1;
    unsigned first = size - within;
    if (first > length) first = length;
    std::memcpy(bytes, word + within, first);
    if (first < length && readWords(bytes + first, offset - within + size, length - first) !=
                              static_cast<int>(length - first))
        return -1;
    return static_cast<int>(length);
}

int LINUX_UserArea::write(const void* buffer, unsigned offset, unsigned length) {
    if (!exists()) {
        errno = ESRCH;
        return -1;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    const unsigned size = static_cast<unsigned>(wordSize_);
    const unsigned within = offset % size;
    if (within == 0 && length >= size) return writeWords(bytes, offset, length);
    unsigned char word[8];
    // The word is read before it is changed, so the bytes around the range survive: one byte
    // written at offset 6 replaces word[2] of the word at 4 and puts the other three back as they
    // were.
    if (peekWord(offset - within, word) != static_cast<int>(size)) return -1;
    unsigned first = size - within;
    if (first > length) first = length;
    std::memcpy(word + within, bytes, first);
    if (pokeWord(offset - within, word) != static_cast<int>(size)) return -1;
    if (first < length && writeWords(bytes + first, offset - within + size, length - first) < 0) return -1;
    return static_cast<int>(length);
}
