/*
 * Exercises an id allocator that hands out the lowest free id at or above a base, while ids
 * between zero and the base are obtained by claiming them by number. Each test builds its own
 * IdList and alternates claims, allocations and releases, so the expected numbers depend on the
 * order of the calls. Id 0 counts as used throughout and doubles as the result of a claim that
 * fails.
 */
#include "foundation/id_list.h"

#include <gtest/gtest.h>

namespace {

TEST(IdList, ReservedIdsAndAllocation) {
    IdList ids(3);
    EXPECT_EQ(ids.allocate(), 3u);
    EXPECT_EQ(ids.allocate(), 4u);
    EXPECT_TRUE(ids.isAvailable(1));
    EXPECT_EQ(ids.claim(1), 1u);
    EXPECT_FALSE(ids.isAvailable(1));
    EXPECT_TRUE(ids.isAvailable(2));
    EXPECT_FALSE(ids.isAvailable(0));
    EXPECT_FALSE(ids.isAvailable(3));
    EXPECT_FALSE(ids.isAvailable(4));
    ids.release(3);
    // The released 3 is handed out again before the list moves on. With 3 and 4 both taken, the
    // next id is 5.
    EXPECT_EQ(ids.allocate(), 3u);
    EXPECT_EQ(ids.allocate(), 5u);
    ids.release(1);
    EXPECT_TRUE(ids.isAvailable(1));
}

TEST(IdList, IdZeroIsAlwaysUsed) {
    for (unsigned base : {0u, 1u, 5u}) {
        IdList ids(base);
        EXPECT_TRUE(ids.isUsed(0)) << base;
        // With base 0 the first id is 1, because 0 is already taken. Bases 1 and 5 start at the
        // base itself.
        EXPECT_EQ(ids.allocate(), base == 0 ? 1u : base) << base;
        ids.release(0);
        EXPECT_EQ(ids.claim(0), 0u) << base;
        EXPECT_TRUE(ids.isUsed(0)) << base;
        ids.releaseAll();
        EXPECT_TRUE(ids.isUsed(0)) << base;
        EXPECT_EQ(ids.allocate(), base == 0 ? 1u : base) << base;
    }
}

TEST(IdList, AllocationGrowsOneEntryPerNewId) {
    IdList ids(0);
    for (unsigned want = 1; want <= 11; ++want) EXPECT_EQ(ids.allocate(), want);
    for (unsigned id = 0; id <= 11; ++id) EXPECT_TRUE(ids.isUsed(id)) << id;
    EXPECT_FALSE(ids.isUsed(12));
    ids.release(5);
    ids.release(10);
    EXPECT_EQ(ids.allocate(), 5u);  // lowest first
    EXPECT_EQ(ids.allocate(), 10u);
    EXPECT_EQ(ids.allocate(), 12u);
}

TEST(IdList, ClaimBeyondTheEntriesKeepsIdOrder) {
    IdList ids(3);  // entries for ids 0 to 12
    EXPECT_EQ(ids.claim(20), 20u);
    EXPECT_TRUE(ids.isUsed(20));
    EXPECT_EQ(ids.claim(20), 20u);
    // Claiming 20 must leave 13 to 19 free, and 16 then has to land between existing ids. The
    // allocations below therefore run 3 to 15, skip 16, give 17 to 19, skip 20 and continue at 21.
    EXPECT_EQ(ids.claim(16), 16u);  // between 12 and 20
    // allocate still fills the lowest free ids, then the gaps.
    for (unsigned want = 3; want <= 15; ++want) EXPECT_EQ(ids.allocate(), want);
    EXPECT_EQ(ids.allocate(), 17u);
    EXPECT_EQ(ids.allocate(), 18u);
    EXPECT_EQ(ids.allocate(), 19u);
    EXPECT_EQ(ids.allocate(), 21u);
    ids.release(16);
    EXPECT_FALSE(ids.isUsed(16));
    EXPECT_EQ(ids.allocate(), 16u);
}

TEST(IdList, ReleaseAndLookupOfUnknownIds) {
    IdList ids(3);
    ids.release(50);  // no entry: nothing happens
    EXPECT_FALSE(ids.isUsed(50));
    EXPECT_FALSE(ids.isUsed(13));
    EXPECT_FALSE(ids.isUsed(2));
    // A number above kMaxId cannot be claimed. The result is 0, and the following allocation still
    // starts at the base.
    EXPECT_EQ(ids.claim(IdList::kMaxId + 1u), 0u);
    EXPECT_EQ(ids.allocate(), 3u);
}

TEST(IdList, CopiesCarryBaseAndEntries) {
    IdList a(3);
    a.claim(2);
    a.allocate();
    a.claim(30);
    IdList b(a);
    b.release(30);
    EXPECT_TRUE(a.isUsed(30));
    EXPECT_FALSE(b.isUsed(30));
    EXPECT_FALSE(b.isAvailable(2));
    EXPECT_EQ(b.allocate(), 4u);

    IdList c(100);
    c = a;
    EXPECT_EQ(c.base(), 3u);
    EXPECT_TRUE(c.isUsed(30));
    EXPECT_EQ(c.allocate(), 4u);
    // Self-assignment must keep the entries: 3 and 4 are still in use, so 5 comes next.
    c = c;
    EXPECT_EQ(c.allocate(), 5u);
}

TEST(IdList, ReleaseAllFreesEverything) {
    IdList ids(101);
    ids.claim(7);
    // These allocations take 101 to 300, which puts 150 in use before the release.
    for (int i = 0; i < 200; ++i) ids.allocate();
    ids.releaseAll();
    EXPECT_TRUE(ids.isAvailable(7));
    EXPECT_FALSE(ids.isUsed(150));
    EXPECT_EQ(ids.allocate(), 101u);
}

}  // namespace
