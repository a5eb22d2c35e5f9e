/*
 * Cuts blocks into equal elements and chains the unused ones through their own first word, so the
 * lists need no extra memory. getElement() takes the head of the free list and fetches a new block
 * only when the list is empty; releaseElement() puts an element back at the head. Blocks form a
 * second chain, which the destructor walks to free them, so no element may be used after its
 * manager is gone.
 */
#include "foundation/list_memory.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

inline void* linkOf(void* p) { return *static_cast<void**>(p); }
inline void setLink(void* p, void* next) { *static_cast<void**>(p) = next; }

unsigned short roundedSize(unsigned short size) {
    const unsigned cell = SearchListMemoryManager::kCellSize;
    // With 8-byte cells, 20 becomes 24 and 65529 becomes 65536, which is refused. A size of 0
    // becomes one cell, as a free element must hold a link.
    unsigned rounded = (unsigned(size) + cell - 1) / cell * cell;
    if (rounded == 0) rounded = cell;
    if (rounded > 0xFFFFu) throw std::length_error("SearchListMemoryManager: element too large");
    return static_cast<unsigned short>(rounded);
}

}  // namespace

SearchListMemoryManager::SearchListMemoryManager(ListHeap* heap, unsigned short elementSize,
                                                 unsigned short elementsPerBlock)
    : blocks_(nullptr), free_(nullptr), elementSize_(roundedSize(elementSize)),
      elementsPerBlock_(elementsPerBlock ? elementsPerBlock : 1), heap_(heap) {}

SearchListMemoryManager::~SearchListMemoryManager() {
    while (blocks_) {
        void* block = blocks_;
        // The link lies inside the block, so it is read before the block is freed.
        blocks_ = linkOf(block);
        if (heap_)
            heap_->freeMemory(block);
        else
            ::operator delete(block);
    }
}

unsigned SearchListMemoryManager::blockSize() const {
    // Fits 32 bits even at the limits: with 8-byte cells, 65528 * 65535 + 8 is 4294377488.
    return unsigned(elementSize_) * elementsPerBlock_ + kCellSize;
}

void* SearchListMemoryManager::getElement() {
    if (!free_) {
        const unsigned bytes = blockSize();
        char* block = static_cast<char*>(heap_ ? heap_->allocateMemory(bytes) : ::operator new(bytes));
        if (!block) throw std::bad_alloc();
        setLink(block, blocks_);
        blocks_ = block;
        char* first = block + kCellSize;
        // Links each element to the one above it, so a fresh block is handed out in address order.
        // A block of one element skips the loop and gets only the closing null.
        for (unsigned k = 0; k + 1 < elementsPerBlock_; ++k)
            setLink(first + k * elementSize_, first + (k + 1) * elementSize_);
        setLink(first + (elementsPerBlock_ - 1u) * elementSize_, nullptr);
        free_ = first;
    }
    void* e = free_;
    free_ = linkOf(e);
    // Clears the old link along with whatever the previous user left.
    std::memset(e, 0, elementSize_);
    return e;
}

// The element must come from this manager and be given back once. Its first word is overwritten at
// once, and it is the next one handed out.
void SearchListMemoryManager::releaseElement(void* e) {
    if (!e) return;
    setLink(e, free_);
    free_ = e;
}

void* SearchListManagedMemory::operator new(std::size_t size, SearchListMemoryManager& m) noexcept {
    // As this operator is noexcept, a null result makes the new expression skip the constructor
    // and yield null, which callers must test for.
    if (size != m.elementSize()) return nullptr;
    try {
        return m.getElement();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void SearchListManagedMemory::operator delete(void* p, SearchListMemoryManager& m) noexcept {
    m.releaseElement(p);
}
