/*
 * Serves small blocks from free lists and refills an empty list by splitting a block of a larger
 * class. The chain runs 64 to 32 to 16 to the smallest cells, and 48 to 24; only the 64 and 48
 * classes take arrays from the heap. Returned blocks go to the front of their list and split
 * halves are never joined again. The lists and arrays_ are shared by all threads, so getBuffer and
 * freeBuffer hold lock_ around them.
 */
#include "foundation/string_pool.h"

#include <cstdlib>
#include <new>

namespace {

// A free block's first word links it to the next one of its class.
inline void* nextOf(void* block) { return *static_cast<void**>(block); }
inline void setNext(void* block, void* next) { *static_cast<void**>(block) = next; }

inline void* pop(void*& list) {
    void* block = list;
    list = nextOf(block);
    return block;
}

// Chains `count` blocks of `size` bytes from `first` in address order.
void* chain(char* first, unsigned size, unsigned count) {
    // count must be at least 1, because the last block is always written as the end of the list.
    for (unsigned k = 0; k + 1 < count; ++k) setNext(first + k * size, first + (k + 1) * size);
    setNext(first + (count - 1) * size, nullptr);
    return first;
}

// The heap for requests above the pooled sizes, with the behaviour of
// operator new when memory is exhausted.
void* heapBlock(unsigned size) {
    // Each round gives the new-handler a chance to free memory; the loop ends with a block or an
    // exception.
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

StringPoolManager* StringPoolManager::instance() {
    // Held by pointer, so no destructor runs at exit and static strings can still return their
    // blocks then.
    static StringPoolManager* const manager = new StringPoolManager;
    return manager;
}

StringPoolManager::StringPoolManager()
    : poolMin_(nullptr), pool16_(nullptr), pool24_(nullptr), pool32_(nullptr),
      pool48_(nullptr), pool64_(nullptr) {}

StringPoolManager::~StringPoolManager() {
    for (void* a : arrays_) ::operator delete(a);
}

void* StringPoolManager::takeArray(unsigned bytes) {
    // Reserving first means push_back cannot throw and lose the new array.
    arrays_.reserve(arrays_.size() + 1);
    void* a = ::operator new(bytes);
    arrays_.push_back(a);
    return a;
}

void* StringPoolManager::getPool64() {
    if (!pool64_) pool64_ = chain(static_cast<char*>(takeArray(64 * kBlocks64)), 64, kBlocks64);
    return pop(pool64_);
}

void* StringPoolManager::getPool48() {
    if (!pool48_) pool48_ = chain(static_cast<char*>(takeArray(48 * kBlocks48)), 48, kBlocks48);
    return pop(pool48_);
}

void* StringPoolManager::getPool32() {
    if (pool32_) return pop(pool32_);
    char* block = static_cast<char*>(getPool64());
    // The lower half is handed out and the upper half becomes the whole new list.
    pool32_ = chain(block + 32, 32, 1);
    return block;
}

void* StringPoolManager::getPool24() {
    if (pool24_) return pop(pool24_);
    char* block = static_cast<char*>(getPool48());
    pool24_ = chain(block + 24, 24, 1);
    return block;
}

void* StringPoolManager::getPool16() {
    if (pool16_) return pop(pool16_);
    char* block = static_cast<char*>(getPool32());
    pool16_ = chain(block + 16, 16, 1);
    return block;
}

void* StringPoolManager::getPoolMin() {
    if (poolMin_) return pop(poolMin_);
    char* block = static_cast<char*>(getPool16());
    // With 8-byte pointers the 16 bytes give one cell to return and one to list; with 4-byte
    // pointers, one and three.
    poolMin_ = chain(block + kCellSize, kCellSize, 16 / kCellSize - 1);
    return block;
}

void* StringPoolManager::getBuffer(unsigned size) {
    if (size > kMaxPooled) return heapBlock(size);
    CUL_Section_Hold hold(lock_);
    if (size <= 4) return getPoolMin();
    if (size <= 16) return getPool16();
    if (size <= 24) return getPool24();
    if (size <= 32) return getPool32();
    if (size <= 48) return getPool48();
    return getPool64();
}

void StringPoolManager::freeBuffer(void* p, unsigned size) {
    if (!p) return;
    if (size > kMaxPooled) {
        std::free(p);
        return;
    }
    CUL_Section_Hold hold(lock_);
    // The size must not select a larger class than the block was taken from, or a later user would
    // write past its end. A smaller class is fine.
    void*& list = size <= 4    ? poolMin_
                  : size <= 16 ? pool16_
                  : size <= 24 ? pool24_
                  : size <= 32 ? pool32_
                  : size <= 48 ? pool48_
                               : pool64_;
    setNext(p, list);
    list = p;
}
