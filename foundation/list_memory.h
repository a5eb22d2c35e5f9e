// Memory for the elements of the search-list containers: a manager keeps
// fixed-size elements on a free list, taking blocks of them from a ListHeap
// or the general heap and giving the blocks back only when it is destroyed.
#ifndef FOUNDATION_LIST_MEMORY_H
#define FOUNDATION_LIST_MEMORY_H

#include <cstddef>

// Where a container's memory comes from.
class ListHeap {
public:
    virtual void* allocateMemory(unsigned size) = 0;
    virtual void freeMemory(void* p) = 0;

protected:
    ~ListHeap() = default;
};

class SearchListMemoryManager {
public:
    // A free element's (and a block's) first word is a link: 4 bytes, or a
    // pointer where that is wider.
    static constexpr unsigned kCellSize = sizeof(void*) > 4 ? unsigned(sizeof(void*)) : 4u;

    // Elements of elementSize bytes (rounded up to a whole number of cells),
    // elementsPerBlock of them in each block; no block yet.
    SearchListMemoryManager(ListHeap* heap, unsigned short elementSize,
                            unsigned short elementsPerBlock);
    // Gives every block back.
    ~SearchListMemoryManager();
    SearchListMemoryManager(const SearchListMemoryManager&) = delete;
    SearchListMemoryManager& operator=(const SearchListMemoryManager&) = delete;

    // A zeroed element.
    void* getElement();
    // Puts an element back on the free list.
    void releaseElement(void* e);

    unsigned short elementSize() const { return elementSize_; }
    unsigned short elementsPerBlock() const { return elementsPerBlock_; }
    // Bytes of one block: the link word, then the elements.
    unsigned blockSize() const;

private:
    void* blocks_;  // newest block; each block's first word links the one before
    void* free_;    // first free element; each free element's first word links the next
    unsigned short elementSize_;
    unsigned short elementsPerBlock_;
    ListHeap* heap_;  // null for the general heap
};

// Base of search-list elements: they are made in a manager and given back
// to it with releaseElement after their destructor has run.
class SearchListManagedMemory {
public:
    // The manager's getElement() when size is its element size, else null.
    static void* operator new(std::size_t size, SearchListMemoryManager& m) noexcept;
    // Used only when a constructor throws.
    static void operator delete(void* p, SearchListMemoryManager& m) noexcept;
};

#endif
