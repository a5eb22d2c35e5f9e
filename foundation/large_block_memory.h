// LargeBlockMemory: blocks of a megabyte or more straight from the system,
// marked for large pages, for the arenas and file sections that a big load
// fills and walks (fewer page faults and address-translation misses).
#ifndef FOUNDATION_LARGE_BLOCK_MEMORY_H
#define FOUNDATION_LARGE_BLOCK_MEMORY_H

#include <cstddef>

class LargeBlockMemory {
public:
    // Sizes from this one on are mapped; smaller ones come from the heap.
    static constexpr std::size_t kThreshold = std::size_t(1) << 20;

    // size bytes, 16-byte aligned, or null when the memory cannot be had.
    static void* allocate(std::size_t size) noexcept;
    // Gives back a block of allocate(); null does nothing.
    static void release(void* block) noexcept;
    // Whether blocks of that size are mapped (false in sanitizer builds,
    // which keep every block on the checked heap).
    static bool mapped(std::size_t size) noexcept;
};

#endif
