/*
 * Supplies memory that is given back all at once. An arena chains the blocks it takes, small
 * requests in fixed-size blocks and larger ones in blocks of their own; deallocate() returns the
 * first kind to the pool's free list for reuse and releases the second. The pool must therefore
 * outlive the use of its arenas. Exhaustion is thrown as a const char*, so a handler for
 * std::exception does not catch it.
 */
#include "evaluator/compiler/storage_arena.h"

#include <cstdlib>
#include <new>

namespace {

// The exception the pools and arenas throw when the heap is exhausted.
const char* const MemoryProblem = "unable to allocate memory";

void* heapAllocate(unsigned int n) { return std::malloc(n); }
void heapRelease(void* p) { std::free(p); }

}  // namespace

EE_StoragePool::EE_StoragePool(Allocate allocate, Release release)
    : free_(nullptr), allocate_(allocate), release_(release) {}

// Releases only what is on the free list; blocks an arena still holds are not reached.
EE_StoragePool::~EE_StoragePool() {
    while (free_ != nullptr) {
        EE_FixedSizeBlock* next = free_->next;
        release_(free_);
        free_ = next;
    }
}

EE_FixedSizeBlock* EE_StoragePool::fixed_allocate() {
    if (free_ != nullptr) {
        EE_FixedSizeBlock* block = free_;
        free_ = block->next;
        block->next = nullptr;
        return block;
    }
    void* memory = allocate_(EE_FixedSizeBlock::kSize);
    if (memory == nullptr) throw MemoryProblem;
    EE_FixedSizeBlock* block = static_cast<EE_FixedSizeBlock*>(memory);
    block->next = nullptr;
    return block;
}

// Puts a whole chain in front of the free list, walking it to find its last block.
void EE_StoragePool::fixed_deallocate(EE_FixedSizeBlock* chain) {
    if (chain == nullptr) return;
    EE_FixedSizeBlock* last = chain;
    while (last->next != nullptr) last = last->next;
    last->next = free_;
    free_ = chain;
}

// Unlike fixed_allocate, passes a null result on; the caller has to check it.
void* EE_StoragePool::allocate(unsigned int size) const { return allocate_(size); }

unsigned EE_StoragePool::freeCount() const {
    unsigned n = 0;
    for (const EE_FixedSizeBlock* b = free_; b != nullptr; b = b->next) ++n;
    return n;
}

EE_StoragePool& EE_StorageArena::DefaultPool() {
    static EE_StoragePool pool(heapAllocate, heapRelease);
    return pool;
}

EE_StorageArena::EE_StorageArena(EE_StoragePool& pool)
    : pool_(&pool), fixed_(nullptr), large_(nullptr), next_(nullptr), end_(nullptr) {}

// A small request takes a fresh block and leaves next_ and end_ around the unused rest of it. A
// large one does not touch them, so the current small block stays in use.
void* EE_StorageArena::allocate(unsigned int n) {
    if (n < EE_FixedSizeBlock::kUsable + 1) {
        EE_FixedSizeBlock* block = pool_->fixed_allocate();
        block->next = fixed_;
        fixed_ = block;
        char* start = reinterpret_cast<char*>(block) + EE_FixedSizeBlock::kHeader;
        end_ = reinterpret_cast<char*>(block) + EE_FixedSizeBlock::kSize;
        next_ = start + round(n);
        return start;
    }
    // n + 15: the header and room to round; a size near the top of the
    // unsigned range cannot be had.
    if (n > 0xffffffffu - 15) throw MemoryProblem;
    // The largest n that gets here is 0xfffffff0, for which n + 15 is exactly 0xffffffff.
    void* memory = pool_->allocate(n + 15);
    if (memory == nullptr) throw MemoryProblem;
    EE_FixedSizeBlock* block = static_cast<EE_FixedSizeBlock*>(memory);
    block->next = large_;
    large_ = block;
    return reinterpret_cast<char*>(block) + kLargeHeader;
}

// No destructors run, and pointers obtained from the arena become invalid. Clearing the fields
// makes a second call harmless.
void EE_StorageArena::deallocate() {
    pool_->fixed_deallocate(fixed_);
    while (large_ != nullptr) {
        EE_FixedSizeBlock* next = large_->next;
        pool_->release(large_);
        large_ = next;
    }
    fixed_ = nullptr;
    next_ = nullptr;
    end_ = nullptr;
}

void* newMemory(EE_StorageArena* arena, unsigned int size) {
    if (arena != nullptr) return arena->alloc(size);
    return ::operator new(size);
}

// Needs the same arena argument as newMemory; arena memory stays until deallocate().
void deleteMemory(EE_StorageArena* arena, void* p) {
    if (arena == nullptr) ::operator delete(p);
}
