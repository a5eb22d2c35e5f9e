/*
 * Copies bytes out of and into the address space of a traced process. A read opens /proc/<pid>/mem
 * on first use, seeks to the address and reads; the descriptor then stays open for later calls
 * until a seek or read fails, the pid changes or reopen is called. Writes do not use that
 * descriptor for storing: they are cut into 4-byte words for pokeWord. A word that is changed only
 * in part is first fetched with read, so such a write needs both paths to work.
 */
#include "engine/linux/linux_memory_handle.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/std_exception.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/linux/linux_memory_handle";
// 2^63, the first address that a signed 64-bit offset cannot hold.
constexpr unsigned long long kHalf = 0x8000000000000000ull;
constexpr off64_t kLargest = 0x7FFFFFFFFFFFFFFFll;

// The kernel's poke-text request of a 32-bit tracer for a 64-bit task.
constexpr int kPokeText3264 = 147;

}  // namespace

bool LINUX_MemoryHandle::ReadHandle::open(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/mem";
    // Close-on-exec: no started program may keep a debuggee's memory open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fd_ < 0) {
        traceError(kSource, __LINE__, "Failed to open file %s; errno = %d", path.c_str(), errno);
        return false;
    }
    return true;
}

void LINUX_MemoryHandle::ReadHandle::close() {
    // The -1 stored afterwards makes a second close, or the destructor's, do nothing instead of
    // closing a reused descriptor number.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long long LINUX_MemoryHandle::ReadHandle::seek(unsigned long long address) {
    // Positions from 2^63 on do not fit one signed offset.
    off64_t steps[3];
    int whence[3];
    unsigned count = 0;
    if (address < kHalf) {
        steps[count] = static_cast<off64_t>(address);
        whence[count++] = SEEK_SET;
    } else if (address == ~0ull) {
        // Halving ~0 would leave a second step of 2^63, one too large, so three steps are used:
        // (2^63 - 1) + (2^63 - 1) + 1 = 2^64 - 1.
        steps[count] = kLargest;
        whence[count++] = SEEK_SET;
        steps[count] = kLargest;
        whence[count++] = SEEK_CUR;
        steps[count] = 1;
        whence[count++] = SEEK_CUR;
    } else {
        // Both halves fit: 0x8000000000000001 becomes 0x4000000000000000 and then
        // 0x4000000000000001 from there.
        const unsigned long long half = address / 2;
        steps[count] = static_cast<off64_t>(half);
        whence[count++] = SEEK_SET;
        steps[count] = static_cast<off64_t>(address - half);
        whence[count++] = SEEK_CUR;
    }
    off64_t reached = -1;
    for (unsigned i = 0; i < count; ++i) {
        // Address ~0 is reached as -1, the same value lseek64 returns on failure; only a cleared
        // errno lets read tell them apart.
        errno = 0;
        reached = lseek64(fd_, steps[i], whence[i]);
        if (reached == -1) break;
    }
    return static_cast<long long>(reached);
}

LINUX_MemoryHandle::LINUX_MemoryHandle(pid_t pid, int addressSize)
    : pid_(pid), addressSize_(addressSize == 8 ? 8 : 4) {}

void LINUX_MemoryHandle::setProcess(pid_t pid, int addressSize) {
    // A new address size for the same pid keeps the file open.
    if (pid != pid_) handle_.close();
    pid_ = pid;
    addressSize_ = addressSize == 8 ? 8 : 4;
}

int LINUX_MemoryHandle::read(void* buffer, const Unsigned_Bits& address, unsigned length) {
    const unsigned long long where = address.value();
    bool failed = false;
    if (!handle_.isOpen() && !handle_.open(pid_)) {
        failed = true;
    } else {
        const long long reached = handle_.seek(where);
        // A -1 with errno 0 is address ~0 itself and passes the comparison below.
        if (reached == -1 && errno != 0) {
            traceError(kSource, __LINE__, "Failed to seek file %d; errno = %d", handle_.fd(), errno);
            failed = true;
        } else if (static_cast<unsigned long long>(reached) != where) {
            traceError(kSource, __LINE__,
                       "Invalid seek on memory file /proc/%d/mem to location 0x%llx resulted in %lld",
                       static_cast<int>(pid_), where, reached);
            return -1;
        } else {
            errno = 0;
            ssize_t got;
            // A signal that arrives before any byte is read gives EINTR, which is no failure of
            // the address.
            do {
                got = ::read(handle_.fd(), buffer, length);
            } while (got < 0 && errno == EINTR);
            // A short count, even 0, is returned as it is; callers that need a whole word compare
            // with 4.
            if (got >= 0) return static_cast<int>(got);
            if (errno == 0) return -1;
            traceError(kSource, __LINE__, "Failed to read file %d; errno = %d", handle_.fd(), errno);
            failed = true;
        }
    }
    if (failed) {
        traceError(kSource, __LINE__,
                   "Read failure on memory file /proc/%d/mem at location 0x%llx reading %d bits.  errno = %d",
                   static_cast<int>(pid_), where, static_cast<int>(length), errno);
        handle_.close();
    }
    return -1;
}

int LINUX_MemoryHandle::pokeWord(unsigned long long address, const unsigned char bytes[4]) {
#if defined(__powerpc__) && !defined(__powerpc64__)
    const unsigned long word = target_bytes::readU32(bytes);
    long rc;
    // A 32-bit pointer cannot carry a 64-bit address, so the two address sizes need different
    // requests.
    if (addressSize_ == 8) {
        // The address word points at the 8-byte debuggee address.
        unsigned char where[8];
        target_bytes::writeU64(where, address);
        rc = ::ptrace(static_cast<enum __ptrace_request>(kPokeText3264), pid_, where,
                      reinterpret_cast<void*>(word));
    } else {
        rc = ::ptrace(PTRACE_POKETEXT, pid_, reinterpret_cast<void*>(static_cast<unsigned long>(address)),
                      reinterpret_cast<void*>(word));
    }
    return rc == 0 ? 4 : -1;
#else
    // The word pokes are those of the PowerPC engine.
    (void)address;
    (void)bytes;
    (void)kPokeText3264;
    // Set so that a caller that looks at errno finds a reason for the -1.
    errno = EIO;
    return -1;
#endif
}

// The address must be a multiple of 4. Ten bytes go out as 4, 4 and 2; if a later piece fails, the
// earlier ones stay written although the result is -1.
int LINUX_MemoryHandle::writeAligned(const unsigned char* buffer, unsigned long long address, unsigned length) {
    for (unsigned done = 0; done < length;) {
        const unsigned piece = length - done < 4 ? length - done : 4;
        if (piece == 4) {
            if (pokeWord(address + done, buffer + done) != 4) return -1;
        } else {
            unsigned char word[4];
            // The tail shares its word with bytes outside the range; reading the word first lets
            // the poke put those back unchanged.
            if (read(word, Unsigned_Bits(address + done), 4) != 4) return -1;
            std::memcpy(word, buffer + done, piece);
            if (pokeWord(address + done, word) != 4) return -1;
        }
        done += piece;
    }
    return static_cast<int>(length);
}

int LINUX_MemoryHandle::write(const void* buffer, const Unsigned_Bits& address, unsigned length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    const unsigned long long where = address.value();
    // For 6 bytes at 0x1003 the misalignment is 3: one byte goes into the word at 0x1000, and
    // writeAligned stores the other five from 0x1004.
    const unsigned misalignment = static_cast<unsigned>(where & 3);
    if (misalignment == 0) return writeAligned(bytes, where, length);
    // The word that holds the first byte, changed from the misalignment on.
    const unsigned long long aligned = where - misalignment;
    unsigned char word[4];
    if (read(word, Unsigned_Bits(aligned), 4) != 4) return -1;
    unsigned first = 4 - misalignment;
    // Keeps a short write inside its word: 2 bytes at 0x1001 change only offsets 1 and 2, not the
    // 3 bytes up to the word's end.
    if (first > length) first = length;
    std::memcpy(word + misalignment, bytes, first);
    if (pokeWord(aligned, word) != 4) return -1;
    if (first < length && writeAligned(bytes + first, aligned + 4, length - first) < 0) return -1;
    return static_cast<int>(length);
}
