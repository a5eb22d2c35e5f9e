#include "foundation/large_block_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/pool.h"

namespace {

// Blocks on both sides of the threshold (and one of an odd size) hold every
// byte they were asked for and go back without complaint.
TEST(LargeBlockMemory, BlocksOfEverySizeHoldTheirBytes) {
    const std::size_t sizes[] = {1, 4096, LargeBlockMemory::kThreshold - 1, LargeBlockMemory::kThreshold,
                                 LargeBlockMemory::kThreshold * 3 + 17, std::size_t(33) << 20};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        unsigned char* block = static_cast<unsigned char*>(LargeBlockMemory::allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[0], 0xA5);
        EXPECT_EQ(block[size - 1], 0xA5);
        LargeBlockMemory::release(block);
    }
    LargeBlockMemory::release(nullptr);
}

TEST(LargeBlockMemory, OnlyLargeBlocksAreMapped) {
    EXPECT_FALSE(LargeBlockMemory::mapped(LargeBlockMemory::kThreshold - 1));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(LargeBlockMemory::mapped(LargeBlockMemory::kThreshold));
#endif
}

TEST(LargeBlockMemory, SizesPastTheAddressSpaceGiveNull) {
    EXPECT_EQ(LargeBlockMemory::allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(LargeBlockMemory::allocate(SIZE_MAX - 8), nullptr);
}

// A pool whose later areas are large fills them all, as with small ones.
TEST(LargeBlockMemory, PoolWithLargeAreasHandsOutDistinctMemory) {
    Pool pool(65504, 1600, "large areas");
    std::uintptr_t previous = 0;
    for (int i = 0; i < 2000; ++i) {
        char* p = static_cast<char*>(pool.get(4000));
        ASSERT_NE(p, nullptr);
        std::memset(p, i & 0xFF, 4000);
        EXPECT_NE(reinterpret_cast<std::uintptr_t>(p), previous);
        previous = reinterpret_cast<std::uintptr_t>(p);
    }
    EXPECT_GE(pool.total(), 2000 * 4000);
}

}  // namespace
