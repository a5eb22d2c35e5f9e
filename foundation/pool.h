// Pool: an arena of chained areas for many small objects of one owner that
// live and die together. Memory is handed out by bumping a counter and is
// given back only all at once.
#ifndef FOUNDATION_POOL_H
#define FOUNDATION_POOL_H

#include <cstddef>

// One area of a pool: a heap array handed out from its start.
class PoolArea {
public:
    PoolArea(int size, PoolArea* previous);
    // Frees the data and every area chained after this one.
    ~PoolArea();
    PoolArea(const PoolArea&) = delete;
    PoolArea& operator=(const PoolArea&) = delete;

    // Fills the part not yet handed out with 0x44, for debugging.
    void dirtymemory();
    // Makes the next area current: a kept one that is large enough, or a new
    // one after the last. Called on the current area.
    void grow(unsigned need, PoolArea*& current, int& total, int& areaSize, int growth);
    // grow(), then hands out `need` bytes at the start of the new current area.
    void* growAndGet(unsigned need, PoolArea*& current, int& total, int& areaSize, int growth);

    PoolArea* previous;
    PoolArea* next;
    char* data;
    int size;  // bytes of data
    int used;  // bytes handed out from the start of data
};

class Pool {
public:
    // Each allocation is preceded by a header whose first 32-bit word holds
    // the bytes the allocation takes; results stay 8-byte aligned.
    static constexpr unsigned kHeaderSize = 8;

    // An empty pool; the first area (areaSize bytes) is made by the first get.
    // Later areas take `growth` percent of the area size.
    Pool(int areaSize, int growth, const char* name);
    // The same with an area size for `count` items of `itemSize` bytes.
    Pool(int count, int itemSize, int growth, const char* name);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // `size` bytes, 8-byte aligned; they go with the pool.
    void* get(unsigned size);
    // Gives all memory back at once; the areas stay for reuse.
    void clear();
    // Frees all areas; the pool is empty as if new.
    void destroy();

    // Bytes that one allocation of `size` bytes takes, header included.
    static unsigned allocationSize(unsigned size);

    int total() const { return total_; }
    int growth() const { return growth_; }
    int areaSize() const { return areaSize_; }
    PoolArea* firstArea() const { return first_; }
    PoolArea* currentArea() const { return current_; }
    const char* name() const { return name_; }

private:
    int total_;     // bytes in all areas
    int growth_;    // size of a later area in percent of areaSize_
    int areaSize_;  // size of the first area, base of later ones
    PoolArea* first_;
    PoolArea* current_;
    const char* name_;
};

// Objects and arrays in a pool; a null pool means the general heap, where
// they are given back with delete and delete[] as usual.
void* operator new(std::size_t size, Pool* pool);
void* operator new[](std::size_t size, Pool* pool);
// Used only when a constructor throws.
void operator delete(void* p, Pool* pool) noexcept;
void operator delete[](void* p, Pool* pool) noexcept;

#endif
