/*
 * Checks a manager that cuts heap blocks into equal, zeroed elements and keeps released ones for
 * reuse. Blocks come either from a ListHeap passed in, which records requests here, or from the
 * general heap when that pointer is null. To observe the second route, the global operator new and
 * delete are replaced, and they note blocks of one chosen size while a watch is on. The managers
 * live in inner scopes so that their destructors return the blocks before the tests look.
 */
#include "foundation/list_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

constexpr unsigned kCell = SearchListMemoryManager::kCellSize;

class RecordingHeap : public ListHeap {
public:
    // The heap must outlive the managers using it. They return their blocks on destruction, and a
    // nonzero count here means one was kept.
    ~RecordingHeap() { EXPECT_EQ(live, 0) << "blocks not given back"; }
    void* allocateMemory(unsigned size) override {
        sizes.push_back(size);
        ++live;
        return ::operator new(size);
    }
    void freeMemory(void* p) override {
        --live;
        ::operator delete(p);
    }
    std::vector<unsigned> sizes;
    int live = 0;
};

// The general heap of this program, with the blocks of one size taken and
// given back while it is watched.
struct GeneralHeapWatch {
    void watch(unsigned size) {
        // Resetting the count discards earlier records. Writing watched directly, by contrast,
        // pauses or resumes the watch and keeps them.
        count = 0;
        watched = size;
    }
    std::size_t watched = 0;
    unsigned count = 0;
    char* blocks[8] = {};
    bool freed[8] = {};
} generalHeap;

}  // namespace

// Replacement allocation functions must be at global scope, so the unnamed namespace is closed
// around them. They serve the whole test program, including the test framework.
void* operator new(std::size_t size) {
    // A zero-byte request must still yield a usable non-null pointer, so it asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    // Matching is by size alone, so another allocation of exactly that size is recorded too while
    // the watch is on. The limit of 8 keeps the writes within both arrays.
    if (generalHeap.watched != 0 && size == generalHeap.watched && generalHeap.count < 8) {
        generalHeap.freed[generalHeap.count] = false;
        generalHeap.blocks[generalHeap.count++] = static_cast<char*>(p);
    }
    return p;
}
// The array and sized forms forward to the two functions above, so that memory is obtained and
// freed through one matching malloc and free pair.
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
    if (generalHeap.watched != 0)
        for (unsigned i = 0; i < generalHeap.count; ++i)
            if (generalHeap.blocks[i] == p) generalHeap.freed[i] = true;
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

TEST(SearchListMemory, ElementSizeIsRoundedToWholeCells) {
    EXPECT_EQ(kCell, sizeof(void*) == 4 ? 4u : 8u);
    const struct {
        unsigned short size;
        unsigned rounded;
    } cases[] = {
        {0, kCell}, {1, kCell}, {4, kCell}, {5, 8}, {6, 8}, {8, 8},
        {9, kCell == 4 ? 12u : 16u}, {12, kCell == 4 ? 12u : 16u}, {17, kCell == 4 ? 20u : 24u},
    };
    for (const auto& c : cases) {
        SearchListMemoryManager m(nullptr, c.size, 3);
        EXPECT_EQ(m.elementSize(), c.rounded) << c.size;
        // A block holds its elements plus one cell for a link. With 8-byte cells, size 9 rounds to
        // 16, and three elements need 16 * 3 + 8 = 56 bytes.
        EXPECT_EQ(m.blockSize(), c.rounded * 3 + kCell) << c.size;
    }
}

TEST(SearchListMemory, BlocksAreCutIntoZeroedElements) {
    RecordingHeap heap;
    {
        SearchListMemoryManager m(&heap, 6, 10);
        EXPECT_EQ(m.elementSize(), 8);
        EXPECT_TRUE(heap.sizes.empty());  // no block yet

        std::vector<char*> elements;
        for (int i = 0; i < 10; ++i) {
            char* e = static_cast<char*>(m.getElement());
            for (unsigned b = 0; b < 8; ++b) ASSERT_EQ(e[b], 0) << "element " << i;
            // Dirtying the element makes the later zero check meaningful: a reused element has to
            // be cleared when it is handed out.
            std::memset(e, 0x5A, 8);
            elements.push_back(e);
        }
        ASSERT_EQ(heap.sizes, std::vector<unsigned>{8 * 10 + kCell});  // 84 with 4-byte links
        for (int i = 1; i < 10; ++i) EXPECT_EQ(elements[i], elements[0] + 8 * i);

        m.getElement();  // the eleventh needs a second block
        EXPECT_EQ(heap.sizes.size(), 2u);

        // Released elements come back last in first out, zeroed again.
        m.releaseElement(elements[3]);
        m.releaseElement(elements[7]);
        // Releasing null must not add an entry to the free elements, or the next request would not
        // return elements[7].
        m.releaseElement(nullptr);
        char* again = static_cast<char*>(m.getElement());
        EXPECT_EQ(again, elements[7]);
        for (unsigned b = 0; b < 8; ++b) EXPECT_EQ(again[b], 0);
        EXPECT_EQ(m.getElement(), elements[3]);
        EXPECT_EQ(heap.sizes.size(), 2u);
    }
    EXPECT_EQ(heap.live, 0);
}

TEST(SearchListMemory, GeneralHeapBlocksAreCutAndGivenBack) {
    std::vector<char*> elements;
    unsigned blockSize = 0;
    {
        SearchListMemoryManager m(nullptr, 12, 4);
        blockSize = m.blockSize();
        generalHeap.watch(blockSize);
        for (int i = 0; i < 13; ++i) elements.push_back(static_cast<char*>(m.getElement()));
        // The watch is paused so that allocations made by the checks are not recorded. The count
        // and block addresses stay.
        generalHeap.watched = 0;
        ASSERT_EQ(generalHeap.count, 4u);  // 13 elements, 4 to a block
        for (unsigned i = 0; i < 13; ++i) {
            char* block = generalHeap.blocks[i / 4];
            // Elements start after the link cell. Element 5 is the second of block 1, so with
            // 8-byte cells and 16-byte elements it sits at offset 8 + 16 = 24.
            EXPECT_EQ(elements[i], block + kCell + (i % 4) * m.elementSize()) << "element " << i;
            for (unsigned b = 0; b < m.elementSize(); ++b) ASSERT_EQ(elements[i][b], 0) << "element " << i;
        }
        // Resuming without a reset lets the manager's destructor, which runs at the closing brace,
        // mark the recorded blocks as freed.
        generalHeap.watched = blockSize;
    }
    generalHeap.watched = 0;
    for (unsigned i = 0; i < generalHeap.count; ++i) EXPECT_TRUE(generalHeap.freed[i]) << "block " << i;
}

struct Element : SearchListManagedMemory {
    explicit Element(int k, bool fail = false) : next(nullptr), key(k) {
        if (fail) throw std::runtime_error("element");
    }
    Element* next;
    int key;
};

TEST(SearchListMemory, ManagedMemoryComesFromAManagerOfTheRightSize) {
    RecordingHeap heap;
    {
        SearchListMemoryManager m(&heap, sizeof(Element), 4);
        ASSERT_EQ(m.elementSize(), sizeof(Element));
        Element* e = new (m) Element(7);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->key, 7);
        EXPECT_EQ(heap.sizes.size(), 1u);
        // The destructor is called by hand because the memory goes back to the manager separately.
        e->~Element();
        m.releaseElement(e);

        // A throwing constructor hands its element back.
        EXPECT_THROW(new (m) Element(8, true), std::runtime_error);
        Element* f = new (m) Element(9);
        // The failed construction took e's memory first. Getting the same address again shows that
        // it was returned.
        EXPECT_EQ(f, e);

        // This manager's elements are one cell too large for Element, so the allocation yields
        // null instead of memory of the wrong size.
        SearchListMemoryManager other(&heap, sizeof(Element) + kCell, 4);
        EXPECT_EQ(new (other) Element(1), nullptr);
        EXPECT_EQ(heap.sizes.size(), 1u);  // the other manager took no block
    }
    EXPECT_EQ(heap.live, 0);
}

}  // namespace
