/*
 * Checks how Pool cuts allocations from a chain of areas, looking at the areas' sizes, fill levels
 * and links as well as the returned pointers. A request is enlarged by a header and rounded up to
 * a multiple of eight, then taken from the current area, from a later one kept after clear(), or
 * from a new one at the end of the chain. The tests work out the expected sizes from the area size
 * and the growth percentage given to the constructor. The last ones cover freeing long chains,
 * filling unused memory and operator new with a pool or a null pointer.
 */
#include "foundation/pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Reads the first word of the header in front of an allocation, which holds its whole size, header
// included: 24 for a request of 10. memcpy avoids reading the bytes through a pointer of another
// type.
std::uint32_t headerOf(const void* p) {
    std::uint32_t word;
    std::memcpy(&word, static_cast<const char*>(p) - Pool::kHeaderSize, sizeof word);
    return word;
}

bool aligned8(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 8 == 0; }

int areaCount(const Pool& pool) {
    int n = 0;
    // Walks the next links from the first area, so a pool without areas gives 0.
    for (PoolArea* a = pool.firstArea(); a; a = a->next) ++n;
    return n;
}

// The header takes 8 bytes: 9 + 8 = 17 rounds up to 24, while 8 + 8 = 16 stays. In the overflow
// case the sum 0xFFFFFFF8 would still fit 32 unsigned bits, so it takes a limit below wrap-around
// to refuse it.
TEST(Pool, AllocationSizeAddsTheHeaderAndRoundsToEight) {
    const struct {
        unsigned size, bytes;
    } cases[] = {{0, 8}, {1, 16}, {7, 16}, {8, 16}, {9, 24}, {10, 24}, {16, 24}, {17, 32}};
    for (const auto& c : cases) EXPECT_EQ(Pool::allocationSize(c.size), c.bytes) << c.size;
    EXPECT_THROW(Pool::allocationSize(0xFFFFFFF0u), std::bad_alloc);
}

TEST(Pool, FirstGetMakesTheFirstArea) {
    Pool pool(4096, 4096, "first");
    // Constructing a pool reserves nothing; the first area comes with the first get().
    EXPECT_EQ(pool.firstArea(), nullptr);
    EXPECT_EQ(pool.total(), 0);
    void* p = pool.get(10);
    PoolArea* area = pool.firstArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(pool.currentArea(), area);
    EXPECT_EQ(area->size, 4096);
    EXPECT_EQ(pool.total(), 4096);
    EXPECT_EQ(p, area->data + Pool::kHeaderSize);
    EXPECT_EQ(area->used, 24);
    EXPECT_EQ(headerOf(p), 24u);
    EXPECT_EQ(std::string(pool.name()), "first");
    // Even an empty request takes its 8-byte header, so it gets an address of its own and the fill
    // level moves from 24 to 32.
    void* q = pool.get(0);
    EXPECT_EQ(q, area->data + 24 + Pool::kHeaderSize);
    EXPECT_EQ(area->used, 32);
}

TEST(Pool, AllocationsStayEightByteAlignedAcrossAreas) {
    // An area size that is not a multiple of eight shows that alignment does not depend on the
    // size chosen.
    Pool pool(100, 100, "aligned");
    const unsigned sizes[] = {0, 1, 3, 4, 5, 7, 8, 12, 13, 31, 64, 90, 200, 2};
    std::vector<std::pair<char*, unsigned>> got;
    for (int round = 0; round < 20; ++round)
        for (unsigned size : sizes) {
            char* p = static_cast<char*>(pool.get(size));
            EXPECT_TRUE(aligned8(p)) << "size " << size;
            // Each block is filled with its own size as the byte value, so a neighbour of another
            // size writing into it shows up in the final pass.
            std::memset(p, int(size & 0xFF), size);
            got.emplace_back(p, size);
        }
    EXPECT_GT(areaCount(pool), 1);
    for (const auto& g : got)  // nothing overlapped
        for (unsigned i = 0; i < g.second; ++i) ASSERT_EQ(g.first[i], char(g.second & 0xFF));
}

TEST(Pool, ARequestThatDoesNotFitAddsAGrownArea) {
    Pool pool(4096, 4096, "grow");
    pool.get(10);
    // The first area has 4096 - 24 = 4072 bytes left. The new one is sized by growth, 4096 percent
    // of 4096, which is 167772 after integer division and ample for the request.
    void* big = pool.get(4090);  // 4104 bytes: not in the rest of 4096
    PoolArea* first = pool.firstArea();
    PoolArea* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(second->size, 4096 * 4096 / 100);
    EXPECT_EQ(pool.currentArea(), second);
    EXPECT_EQ(big, second->data + Pool::kHeaderSize);
    EXPECT_EQ(second->used, 4104);
    EXPECT_EQ(first->used, 24);
    EXPECT_EQ(pool.total(), 4096 + 4096 * 4096 / 100);
    // The growth was large enough, so the pool's area size stays as it was.
    EXPECT_EQ(pool.areaSize(), 4096);
}

// When the grown size cannot hold the request, the request is added to it: 32 + 112 = 144 for the
// new area. The pool's area size rises by the same 112, from 64 to 176.
TEST(Pool, TooSmallGrowthRaisesTheAreaSize) {
    Pool pool(64, 50, "small");
    pool.get(1);
    pool.get(100);  // 112 bytes; 64 * 50 / 100 = 32 is too small
    PoolArea* second = pool.firstArea()->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size, 32 + 112);
    EXPECT_EQ(pool.areaSize(), 64 + 112);

    Pool none(64, 0, "no growth");
    none.get(60);
    none.get(60);
    // Growth of 0 percent leaves just the request: 60 + 8 = 68, rounded up to 72.
    EXPECT_EQ(none.firstArea()->next->size, 72);
}

// The first area is enlarged to the rounded request, 100 + 8 = 108 and so 112, and the pool does
// not start with a 16-byte area it could not use.
TEST(Pool, FirstRequestLargerThanTheAreaSizeFitsItsArea) {
    Pool pool(16, 100, "large first");
    void* p = pool.get(100);
    EXPECT_EQ(areaCount(pool), 1);
    EXPECT_EQ(pool.firstArea()->size, 112);
    EXPECT_EQ(p, pool.firstArea()->data + Pool::kHeaderSize);
}

TEST(Pool, ClearReusesTheAreasFromTheStart) {
    Pool pool(64, 100, "clear");
    pool.get(40);   // area 1 (64): 48 used
    pool.get(40);   // area 2 (64)
    pool.get(200);  // area 3: 64 is too small for 208, so 272
    ASSERT_EQ(areaCount(pool), 3);
    PoolArea* a1 = pool.firstArea();
    PoolArea* a2 = a1->next;
    PoolArea* a3 = a2->next;
    EXPECT_EQ(a3->size, 272);
    const int total = pool.total();

    pool.clear();
    // Clearing keeps the areas and only goes back to the first, so pointers handed out earlier
    // must no longer be used.
    EXPECT_EQ(pool.currentArea(), a1);
    EXPECT_EQ(pool.get(40), a1->data + Pool::kHeaderSize);
    EXPECT_EQ(pool.get(40), a2->data + Pool::kHeaderSize);  // next kept area, from its start
    EXPECT_EQ(pool.get(100), a3->data + Pool::kHeaderSize);
    EXPECT_EQ(pool.total(), total);

    // A kept area that is too small is passed over for a later one.
    pool.clear();
    pool.get(40);
    // The request needs 160 bytes. The rest of the first area and all 64 bytes of the second are
    // too small, so the 272-byte third one serves it.
    EXPECT_EQ(pool.get(150), a3->data + Pool::kHeaderSize);
    EXPECT_EQ(pool.currentArea(), a3);
    EXPECT_EQ(pool.total(), total);

    // None of the kept areas is large enough: a new one after the last.
    pool.clear();
    pool.get(40);
    void* p = pool.get(300);  // 312 bytes
    ASSERT_EQ(areaCount(pool), 4);
    EXPECT_EQ(p, a3->next->data + Pool::kHeaderSize);
    EXPECT_EQ(a3->next->previous, a3);
    EXPECT_EQ(pool.total(), total + a3->next->size);
    // Just a lower bound, as the exact size depends on how far earlier growth has raised the area
    // size.
    EXPECT_GE(a3->next->size, 312);
}

// Each request takes 32 bytes, so a 128-byte area holds four and the 50 requests build a chain.
// Unlike clear(), destroy() gives the areas up, and the pool can be used again from nothing.
TEST(Pool, DestroyEmptiesThePool) {
    Pool pool(128, 100, "destroy");
    for (int i = 0; i < 50; ++i) pool.get(20);
    pool.destroy();
    EXPECT_EQ(pool.firstArea(), nullptr);
    EXPECT_EQ(pool.currentArea(), nullptr);
    EXPECT_EQ(pool.total(), 0);
    void* p = pool.get(8);
    EXPECT_EQ(p, pool.firstArea()->data + Pool::kHeaderSize);
}

TEST(Pool, ManyAreasAreFreedWithoutDeepRecursion) {
    // A request of 8 takes 16 bytes and fills an area exactly, and without growth each request
    // adds another area. The real test is the destructor at the end of the scope: one nested call
    // per area could exhaust the stack.
    Pool pool(16, 0, "chain");
    for (int i = 0; i < 50000; ++i) pool.get(8);
    EXPECT_EQ(areaCount(pool), 50000);
}

TEST(Pool, ItemCountConstructorSizesTheArea) {
    // Ten items of 8 bytes plus their headers make 160 bytes, which the ten requests use up
    // without needing a second area.
    Pool pool(10, 8, 100, "items");
    EXPECT_EQ(pool.areaSize(), 10 * (8 + int(Pool::kHeaderSize)));
    for (int i = 0; i < 10; ++i) pool.get(8);
    EXPECT_EQ(areaCount(pool), 1);
}

TEST(Pool, DirtyMemoryFillsWhatIsNotHandedOut) {
    Pool pool(64, 100, "dirty");
    char* p = static_cast<char*>(pool.get(4));
    // Zeroed so that the handed-out bytes differ from the 0x44 fill, which must begin at the used
    // mark and run to the end of the area.
    std::memset(p, 0, 4);
    PoolArea* area = pool.firstArea();
    area->dirtymemory();
    for (int i = area->used; i < area->size; ++i) ASSERT_EQ(area->data[i], 0x44) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0);
}

// Fails on demand in its constructor, after the memory has been obtained, which is when the
// matching operator delete is needed.
struct Throws {
    explicit Throws(bool fail) {
        if (fail) throw std::runtime_error("ctor");
    }
    char payload[24];
};

TEST(Pool, OperatorNewUsesThePoolOrTheHeap) {
    Pool pool(256, 100, "new");
    struct Rec {
        double d;
        int i;
    };
    // The first object starts right after the header of the first area, which shows that the
    // memory came from the pool and not from the heap.
    Rec* r = new (&pool) Rec{1.5, 2};
    const char* data = pool.firstArea()->data;
    EXPECT_EQ(reinterpret_cast<char*>(r), data + Pool::kHeaderSize);
    int* arr = new (&pool) int[5];
    EXPECT_TRUE(aligned8(arr));
    EXPECT_GT(reinterpret_cast<char*>(arr), data);
    EXPECT_LT(reinterpret_cast<char*>(arr), data + 256);

    // A null pool is the heap, given back as usual.
    Rec* h = new (static_cast<Pool*>(nullptr)) Rec{2.5, 3};
    // Ordinary delete must work here, so the null-pool form has to return plain heap memory with
    // no pool header in front.
    delete h;
    int* ha = new (static_cast<Pool*>(nullptr)) int[7];
    delete[] ha;

    // A throwing constructor gives heap memory back (the leak checker sees it).
    EXPECT_THROW(new (static_cast<Pool*>(nullptr)) Throws(true), std::runtime_error);
    // The exception must reach the caller in the pool form as well.
    EXPECT_THROW(new (&pool) Throws(true), std::runtime_error);
}

}  // namespace
