/*
 * Hands out blocks from mmap or from the heap, depending on size, and takes either kind back
 * through one function. allocate() stores the mapping's length, or 0 for a heap block, in a header
 * in front of the address it returns. release() steps back to that header, so it needs no size
 * from the caller. Both sides must agree on kHeader, and release() may be given only null or an
 * address that allocate() returned.
 */
#include "foundation/large_block_memory.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Each block starts with this much room, of which the first word holds the
// size of the mapping or 0 for a heap block.
constexpr std::size_t kHeader = 16;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

bool LargeBlockMemory::mapped(std::size_t size) noexcept { return !kSanitized && size >= kThreshold; }

void* LargeBlockMemory::allocate(std::size_t size) noexcept {
    // Leaves room for the header and for rounding up to pages of at most 64 KiB, so the sums below
    // cannot wrap.
    if (size > SIZE_MAX - kHeader - 65536) return nullptr;
    char* block = nullptr;
    std::size_t mapping = 0;
    if (mapped(size)) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, 1048576 bytes plus the header make 1048592, which rounds up to 257
        // pages, or 1052672 bytes.
        mapping = (size + kHeader + page - 1) / page * page;
        void* p = mmap(nullptr, mapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
        // Only advice: a kernel without large pages keeps small ones.
        madvise(p, mapping, MADV_HUGEPAGE);
#endif
        block = static_cast<char*>(p);
    } else {
        block = new (std::nothrow) char[size + kHeader];
        if (block == nullptr) return nullptr;
    }
    std::memcpy(block, &mapping, sizeof mapping);
    return block + kHeader;
}

void LargeBlockMemory::release(void* block) noexcept {
    if (block == nullptr) return;
    char* start = static_cast<char*>(block) - kHeader;
    std::size_t mapping = 0;
    std::memcpy(&mapping, start, sizeof mapping);
    if (mapping != 0)
        munmap(start, mapping);
    else
        delete[] start;
}
