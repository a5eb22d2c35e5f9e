// EE_StoragePool and EE_StorageArena: the front end's bump allocation over
// 65,504-byte blocks that a pool hands out and takes back; everything of one
// compilation is released at once with its arena.
#ifndef EVALUATOR_COMPILER_STORAGE_ARENA_H
#define EVALUATOR_COMPILER_STORAGE_ARENA_H

#include <cstddef>
#include <cstdint>

struct EE_FixedSizeBlock {
    static constexpr unsigned kSize = 65504;
    static constexpr unsigned kHeader = 8;
    static constexpr unsigned kUsable = kSize - kHeader;  // 65496
    EE_FixedSizeBlock* next;
};

class EE_StoragePool {
public:
    using Allocate = void* (*)(unsigned int);
    using Release = void (*)(void*);

    EE_StoragePool(Allocate allocate, Release release);
    // Releases every block of the free list.
    ~EE_StoragePool();
    EE_StoragePool(const EE_StoragePool&) = delete;
    EE_StoragePool& operator=(const EE_StoragePool&) = delete;

    // A block from the free list or a new one; throws the C string "unable
    // to allocate memory" when there is none.
    EE_FixedSizeBlock* fixed_allocate();
    // Puts a whole chain in front of the free list.
    void fixed_deallocate(EE_FixedSizeBlock* chain);

    void* allocate(unsigned int size) const;
    void release(void* p) const { release_(p); }
    unsigned freeCount() const;

private:
    EE_FixedSizeBlock* free_;
    Allocate allocate_;
    Release release_;
};

class EE_StorageArena {
public:
    static constexpr unsigned kGranularity = 8;
    static constexpr unsigned kLargeHeader = 8;
    // The process-wide pool over the heap.
    static EE_StoragePool& DefaultPool();

    explicit EE_StorageArena(EE_StoragePool& pool);
    ~EE_StorageArena() { deallocate(); }
    EE_StorageArena(const EE_StorageArena&) = delete;
    EE_StorageArena& operator=(const EE_StorageArena&) = delete;

    // n bytes, 8-byte aligned: a bump in the newest block when they fit.
    void* alloc(unsigned int n) {
        const std::uintptr_t rounded = round(n);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(next_);
        if (n < EE_FixedSizeBlock::kUsable + 1 && next_ != nullptr &&
            rounded <= reinterpret_cast<std::uintptr_t>(end_) - at) {
            next_ = reinterpret_cast<char*>(at + rounded);
            return reinterpret_cast<void*>(at);
        }
        return allocate(n);
    }
    // The slow path: a new fixed block, or a large block of its own.
    void* allocate(unsigned int n);
    // Hands the fixed blocks back to the pool and frees the large ones.
    void deallocate();

    static std::uintptr_t round(unsigned int n) {
        return (static_cast<std::uintptr_t>(n) + kGranularity - 1) & ~std::uintptr_t(kGranularity - 1);
    }

private:
    EE_StoragePool* pool_;
    EE_FixedSizeBlock* fixed_;
    EE_FixedSizeBlock* large_;
    char* next_;
    char* end_;
};

// size bytes from the arena, or from the heap without one; deleteMemory
// frees only heap memory.
void* newMemory(EE_StorageArena* arena, unsigned int size);
void deleteMemory(EE_StorageArena* arena, void* p);

// A base for objects of one compilation: made in its arena with
// new (arena) T(...), never deleted one by one.
struct EE_ArenaObject {
    static void* operator new(std::size_t size, EE_StorageArena& arena) {
        return arena.alloc(static_cast<unsigned int>(size));
    }
    static void operator delete(void*, EE_StorageArena&) {}
    static void operator delete(void*) {}
};

#endif
