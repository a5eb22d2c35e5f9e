#include "foundation/string_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kCell = StringPoolManager::kCellSize;

std::ptrdiff_t distance(void* from, void* to) {
    return static_cast<char*>(to) - static_cast<char*>(from);
}

TEST(StringPool, CellHoldsAPointer) {
    EXPECT_GE(kCell, sizeof(void*));
    EXPECT_EQ(kCell, sizeof(void*) == 4 ? 4u : 8u);
}

// Two requests of one size on fresh pools: the second block follows the first
// by the size of the class that the request selects.
TEST(StringPool, RequestSizeSelectsTheClass) {
    const struct {
        unsigned size, blockSize;
    } cases[] = {
        {0, kCell}, {1, kCell}, {4, kCell}, {5, 16},  {16, 16}, {17, 24}, {24, 24},
        {25, 32},   {32, 32},   {33, 48},   {48, 48}, {49, 64}, {64, 64},
    };
    for (const auto& c : cases) {
        StringPoolManager pools;
        void* a = pools.getBuffer(c.size);
        void* b = pools.getBuffer(c.size);
        EXPECT_EQ(distance(a, b), std::ptrdiff_t(c.blockSize)) << "size " << c.size;
        pools.freeBuffer(b, c.size);
        pools.freeBuffer(a, c.size);
    }
}

// The smaller classes are carved from the larger ones: offsets of each block
// from the first one handed out on fresh pools.
TEST(StringPool, RefillSplitsLargerBlocks) {
    struct Case {
        const char* name;
        std::vector<unsigned> sizes;
        std::vector<std::ptrdiff_t> offsets;
    };
    std::vector<Case> cases = {
        // A 16-byte request takes one 64-byte block: a 16-byte half goes out,
        // the other 16-byte half and a 32-byte half stay free; then the next
        // 64-byte block of the array.
        {"16 first", {16, 16, 32, 64}, {0, 16, 32, 64}},
        {"32 first", {32, 32, 16, 16, 64}, {0, 32, 64, 80, 128}},
        {"24 first", {24, 24, 48, 17}, {0, 24, 48, 96}},
        {"48 first", {48, 24, 24}, {0, 48, 72}},
    };
    // The smallest class: one 16-byte block cut into cells, then the 16- and
    // 32-byte halves that the first split left.
    Case cells{"cells first", {}, {}};
    for (unsigned k = 0; k < 16 / kCell; ++k) {
        cells.sizes.push_back(k % 2 ? 4 : 0);
        cells.offsets.push_back(std::ptrdiff_t(k * kCell));
    }
    cells.sizes.insert(cells.sizes.end(), {16, 32, 4});
    cells.offsets.insert(cells.offsets.end(), {16, 32, 64});
    cases.push_back(cells);

    for (const auto& c : cases) {
        StringPoolManager pools;
        void* first = nullptr;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            void* p = pools.getBuffer(c.sizes[i]);
            if (i == 0) first = p;
            EXPECT_EQ(distance(first, p), c.offsets[i]) << c.name << ", request " << i;
        }
    }
}

TEST(StringPool, HeapArraysAreCutInAddressOrder) {
    const struct {
        unsigned size, blocks;
    } cases[] = {{64, StringPoolManager::kBlocks64}, {48, StringPoolManager::kBlocks48}};
    EXPECT_EQ(64 * StringPoolManager::kBlocks64, 8128u);
    EXPECT_EQ(48 * StringPoolManager::kBlocks48, 8160u);
    for (const auto& c : cases) {
        StringPoolManager pools;
        char* first = static_cast<char*>(pools.getBuffer(c.size));
        for (unsigned k = 1; k < c.blocks; ++k)
            ASSERT_EQ(pools.getBuffer(c.size), first + k * c.size) << c.size << " block " << k;
        // The array is used up: the next block comes from a new one.
        char* next = static_cast<char*>(pools.getBuffer(c.size));
        EXPECT_TRUE(next < first || next >= first + c.blocks * c.size) << c.size;
    }
}

TEST(StringPool, FreedBlocksAreReusedLastInFirstOut) {
    StringPoolManager pools;
    void* a = pools.getBuffer(20);
    void* b = pools.getBuffer(20);
    pools.freeBuffer(a, 20);
    pools.freeBuffer(b, 24);
    EXPECT_EQ(pools.getBuffer(17), b);
    EXPECT_EQ(pools.getBuffer(24), a);
}

TEST(StringPool, BlockFreedWithASmallerSizeJoinsTheSmallerClass) {
    StringPoolManager pools;
    void* big = pools.getBuffer(64);
    pools.freeBuffer(big, 10);
    EXPECT_EQ(pools.getBuffer(16), big);
    // The 64-byte class was not given the block.
    EXPECT_NE(pools.getBuffer(64), big);
}

TEST(StringPool, LargeRequestsGoToTheHeap) {
    StringPoolManager pools;
    for (unsigned size : {65u, 100u, 5000u}) {
        void* p = pools.getBuffer(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, size);  // the whole size is usable
        pools.freeBuffer(p, size);   // free(): the sanitizer checks it is a heap block
    }
    // No pooled array was touched: the first 64-byte blocks are still adjacent.
    void* a = pools.getBuffer(64);
    EXPECT_EQ(distance(a, pools.getBuffer(64)), 64);
}

TEST(StringPool, FreeingNullDoesNothing) {
    StringPoolManager pools;
    for (unsigned size : {0u, 4u, 16u, 64u, 65u}) pools.freeBuffer(nullptr, size);
    void* a = pools.getBuffer(16);
    EXPECT_EQ(distance(a, pools.getBuffer(16)), 16);
}

TEST(StringPool, InstanceIsOneManagerForAllThreads) {
    StringPoolManager* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = StringPoolManager::instance(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, StringPoolManager::instance());
}

// Threads take and return blocks of all classes at once; every block carries
// its owner's pattern until it is returned, so a block handed out twice shows.
TEST(StringPool, BlocksStayPrivateUnderContention) {
    StringPoolManager* pools = StringPoolManager::instance();
    const int threads = 4, rounds = 20000;
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::mt19937 random(1234 + t);
            struct Held {
                unsigned char* p;
                unsigned size;
                unsigned char mark;
            };
            std::vector<Held> held;
            auto check = [&](const Held& h) {
                for (unsigned i = 0; i < h.size; ++i)
                    if (h.p[i] != h.mark) return false;
                return true;
            };
            for (int i = 0; i < rounds; ++i) {
                if (held.size() < 32 && (held.empty() || random() % 3 != 0)) {
                    unsigned size = random() % 81;
                    auto* p = static_cast<unsigned char*>(pools->getBuffer(size));
                    unsigned char mark = static_cast<unsigned char>(t * 64 + i % 61 + 1);
                    std::memset(p, mark, size);
                    held.push_back({p, size, mark});
                } else {
                    std::size_t k = random() % held.size();
                    if (!check(held[k])) ++failures[t];
                    pools->freeBuffer(held[k].p, held[k].size);
                    held[k] = held.back();
                    held.pop_back();
                }
            }
            for (const auto& h : held) {
                if (!check(h)) ++failures[t];
                pools->freeBuffer(h.p, h.size);
            }
        });
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
