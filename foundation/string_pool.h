// StringPoolManager: the process-wide pools of small string blocks. Requests
// of up to 64 bytes are served from six free lists of fixed-size blocks,
// larger ones from the heap. Blocks carry no header: the size is given again
// when a block is returned.
#ifndef FOUNDATION_STRING_POOL_H
#define FOUNDATION_STRING_POOL_H

#include <cstddef>
#include <vector>

#include "foundation/critical_section.h"

class StringPoolManager {
public:
    // Largest request served from the pools.
    static constexpr unsigned kMaxPooled = 64;
    // Size of the smallest class: 4 bytes, or a pointer where that is wider
    // (a free cell holds the link to the next one).
    static constexpr unsigned kCellSize = sizeof(void*) > 4 ? unsigned(sizeof(void*)) : 4u;
    // Refill arrays of the two classes that take memory from the heap.
    static constexpr unsigned kBlocks64 = 127;  // 8128 bytes
    static constexpr unsigned kBlocks48 = 170;  // 8160 bytes

    // The process-wide manager, made at the first call and never destroyed.
    static StringPoolManager* instance();

    // A manager of its own, with empty lists; the process uses instance().
    StringPoolManager();
    // Gives the refill arrays back; the process-wide manager is never destroyed.
    ~StringPoolManager();
    StringPoolManager(const StringPoolManager&) = delete;
    StringPoolManager& operator=(const StringPoolManager&) = delete;

    // A block of at least `size` bytes, contents not initialised. Above 64
    // bytes it comes from the heap; exhausted memory throws std::bad_alloc.
    void* getBuffer(unsigned size);
    // Returns a block to the list that `size` selects (the heap above 64
    // bytes); null does nothing.
    void freeBuffer(void* p, unsigned size);

    // Pop with refill of the 64-byte, 48-byte and smallest classes; the pool
    // lock must be held.
    void* getPool64();
    void* getPool48();
    void* getPoolMin();

private:
    void* getPool32();
    void* getPool24();
    void* getPool16();
    void* takeArray(unsigned bytes);

    void* poolMin_;  // cells of kCellSize bytes (requests of 0 to 4 bytes)
    void* pool16_;   // 5 to 16 bytes
    void* pool24_;   // 17 to 24
    void* pool32_;   // 25 to 32
    void* pool48_;   // 33 to 48
    void* pool64_;   // 49 to 64
    UNIX_Critical_Section lock_;
    std::vector<void*> arrays_;  // refill arrays, under the lock
};

#endif
