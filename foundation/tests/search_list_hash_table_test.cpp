/*
 * Tests a hash table with chained buckets, an optional ban on duplicates and cursors that notice
 * removals. Elements are copied into storage taken from a replaceable heap, and nothing is taken
 * before the first add. find leaves the table's own cursor on the element it found, and the tests
 * clone that cursor or pass it to remove. Inside a bucket the newest element comes first, which
 * decides what find, key removal and a cursor walk give.
 */
#include "foundation/search_list_hash_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A name key with a value that tells equal keys apart; the hash is chosen
// by the test so that keys share buckets.
struct Item {
    const char* name;
    unsigned hash;
    int value;
    unsigned hashValue() const { return hash; }
    // Leaves out hash and value, so two items with one name are equal even when their hashes send
    // them to different buckets.
    bool operator==(const Item& o) const { return std::strcmp(name, o.name) == 0; }
};

// Counts what the table takes from its heap.
class CountingHeap : public ListHeap {
public:
    void* allocateMemory(unsigned size) override {
        // Goes up here and down in freeMemory, so the counter shows the blocks still held, and 0
        // at the end means all were given back.
        ++blocks;
        return ::operator new(size);
    }
    void freeMemory(void* p) override {
        --blocks;
        ::operator delete(p);
    }
    int blocks = 0;
};

using Table = SearchList_HashTable<Item>;

std::multiset<int> values(Table& t) {
    // A multiset makes the comparison independent of bucket order. The walk uses the table's own
    // cursor, so a position left there by find is lost.
    std::multiset<int> out;
    Cursor<Item>& c = t.cursor();
    for (Item* i = c.first(); i != nullptr; i = c.next()) out.insert(i->value);
    return out;
}

}  // namespace

TEST(SearchListHashTable, EmptyTableAllocatesNothing) {
    CountingHeap heap;
    // The arguments include the bucket count first, the duplicates flag third and the heap last.
    Table t(257, 4, 0, &heap);
    EXPECT_EQ(nullptr, t.find(Item{"a", 1, 0}));
    EXPECT_EQ(0, t.remove(Item{"a", 1, 0}));
    EXPECT_EQ(nullptr, t.cursor().first());
    EXPECT_EQ(nullptr, t.cursor().last());
    EXPECT_FALSE(t.hasBucketArray());
    EXPECT_EQ(0, heap.blocks) << "no bucket array and no element block before the first add";
    EXPECT_EQ(-1, t.currentCookie());
}

TEST(SearchListHashTable, AddFindAndDuplicateRules) {
    struct Case {
        int duplicates;
        int secondAdd;     // result of adding an equal key again
        int foundValue;    // what find answers afterwards
        unsigned count;
    };
    // Without duplicates the second add answers 0 and value 1 stays; with them it answers 1 and
    // find gives the newer value 2.
    const Case cases[] = {{0, 0, 1, 1}, {1, 1, 2, 2}};
    for (const Case& c : cases) {
        // Declared outside the inner block, so it outlives the table and can be checked after the
        // table's destruction.
        CountingHeap heap;
        {
            Table t(7, 2, c.duplicates, &heap);
            EXPECT_EQ(1, t.add(Item{"k", 3, 1}));
            EXPECT_TRUE(t.hasBucketArray());
            EXPECT_EQ(c.secondAdd, t.add(Item{"k", 3, 2})) << c.duplicates;
            EXPECT_EQ(c.count, t.size());
            ASSERT_NE(nullptr, t.find(Item{"k", 3, 0}));
            EXPECT_EQ(c.foundValue, t.find(Item{"k", 3, 0})->value) << "the newest equal element is found first";
            // With 7 buckets, hash 4 leads to bucket 4 while the element sits in bucket 3, so the
            // equal name is never compared.
            EXPECT_EQ(nullptr, t.find(Item{"k", 4, 0})) << "a key is looked for in its own bucket only";
            EXPECT_EQ(nullptr, t.find(Item{"other", 3, 0}));
        }
        EXPECT_EQ(0, heap.blocks) << "destruction gives back the buckets and the element blocks";
    }
}

TEST(SearchListHashTable, CursorWalksEveryElementBothWays) {
    Table t(5, 3, 1, nullptr);
    // Buckets 0, 2 (three elements), 4; bucket 1 and 3 empty.
    const Item items[] = {{"a", 0, 1}, {"b", 2, 2}, {"c", 7, 3}, {"d", 12, 4}, {"e", 4, 5}};
    // The hashes 2, 7 and 12 all leave 2 when divided by 5. Added as values 2, 3, 4, they are
    // walked as 4, 3, 2.
    for (const Item& i : items) t.add(i);
    std::vector<int> forward;
    Cursor<Item>& c = t.cursor();
    for (Item* i = c.first(); i != nullptr; i = c.next()) forward.push_back(i->value);
    EXPECT_EQ((std::vector<int>{1, 4, 3, 2, 5}), forward) << "bucket order, newest first in a bucket";
    EXPECT_FALSE(c.isValid()) << "a cursor that walked off the end is invalid";
    EXPECT_EQ(nullptr, c.element());
    std::vector<int> backward;
    for (Item* i = c.last(); i != nullptr; i = c.previous()) backward.push_back(i->value);
    EXPECT_EQ((std::vector<int>{5, 2, 3, 4, 1}), backward);

    ASSERT_NE(nullptr, t.find(Item{"c", 7, 0}));
    std::unique_ptr<Cursor<Item>> copy(t.cursor().clone());
    EXPECT_TRUE(*copy == t.cursor());
    // Moves only the clone. In bucket 2 the element after value 3 is the older value 2, and the
    // table's cursor stays where it was.
    copy->next();
    EXPECT_TRUE(*copy != t.cursor());
    EXPECT_EQ(2, copy->element()->value);
}

TEST(SearchListHashTable, RemovalsInvalidateCursors) {
    Table t(3, 2, 1, nullptr);
    // Hash and value are both v, so with 3 buckets each one holds two elements, newest first: 3
    // and 0, 4 and 1, 5 and 2.
    for (int v = 0; v < 6; ++v) t.add(Item{v % 2 ? "odd" : "even", unsigned(v), v});
    ASSERT_NE(nullptr, t.find(Item{"odd", 5, 0}));
    // A clone is needed because the next find moves the table's own cursor.
    std::unique_ptr<Cursor<Item>> held(t.cursor().clone());
    ASSERT_TRUE(held->isValid());

    // Remove an element that is not first in its bucket: bucket 2 holds 5, 2.
    ASSERT_NE(nullptr, t.find(Item{"even", 2, 0}));
    EXPECT_EQ(1, t.remove(t.cursor()));
    EXPECT_EQ(5u, t.size());
    EXPECT_FALSE(held->isValid()) << "a removal invalidates the cursors found before it";
    EXPECT_EQ(nullptr, held->element());
    // The held cursor stood on value 5, which is still in the table; it is refused because a
    // removal came after it, not because its element is gone.
    EXPECT_EQ(0, t.remove(*held)) << "an invalid cursor removes nothing";
    EXPECT_EQ((std::multiset<int>{0, 1, 3, 4, 5}), values(t));

    // A key removal takes the element find gives (the newest of that bucket).
    EXPECT_EQ(1, t.remove(Item{"odd", 5, 0}));
    EXPECT_EQ((std::multiset<int>{0, 1, 3, 4}), values(t));

    Table other(3, 2, 1, nullptr);
    other.add(Item{"x", 0, 9});
    // Puts the other table's cursor on a live element, so the refusal below rests on whose cursor
    // it is and not on an empty position.
    other.find(Item{"x", 0, 0});
    EXPECT_EQ(0, t.remove(other.cursor())) << "a cursor of another table removes nothing";

    const int before = t.currentCookie();
    t.removeAll();
    EXPECT_EQ(0u, t.size());
    EXPECT_NE(before, t.currentCookie());
    EXPECT_EQ(nullptr, t.cursor().first());
    // Emptying a table that is already empty has to work as well, and adding must still be
    // possible afterwards.
    t.removeAll();
    EXPECT_EQ(1, t.add(Item{"again", 1, 7})) << "the table is usable after removeAll";
    EXPECT_EQ(7, t.find(Item{"again", 1, 0})->value);
}

TEST(SearchListHashTable, RandomWorkAgainstAMultimap) {
    CountingHeap heap;
    {
        Table t(13, 5, 1, &heap);
        std::multimap<std::string, int> model;
        std::vector<std::string> names;
        for (int k = 0; k < 40; ++k) names.push_back("n" + std::to_string(k));
        // A fixed seed repeats the same sequence of names and actions on every run.
        std::mt19937 random(15);
        // Keeps the values of each name with the newest in front, the order the table promises for
        // equal keys; the front is what find and remove must pick.
        std::map<std::string, std::vector<int>> newestFirst;
        for (int step = 0; step < 3000; ++step) {
            const std::string& name = names[random() % names.size()];
            const unsigned hash = static_cast<unsigned>(std::hash<std::string>()(name));
            // The item only points to the characters. They stay valid because names is not changed
            // after it was filled and outlives every use of the table.
            const Item key{name.c_str(), hash, 0};
            // Two steps out of three add on average, so the table grows while removals still hit
            // filled and empty names.
            if (random() % 3 != 0) {
                t.add(Item{name.c_str(), hash, step});
                newestFirst[name].insert(newestFirst[name].begin(), step);
            } else {
                const int removed = t.remove(key);
                // Indexing the map creates an empty list for a name not seen yet, which is the
                // case where remove must answer 0.
                EXPECT_EQ(newestFirst[name].empty() ? 0 : 1, removed);
                if (!newestFirst[name].empty()) newestFirst[name].erase(newestFirst[name].begin());
            }
            Item* found = t.find(key);
            if (newestFirst[name].empty()) {
                EXPECT_EQ(nullptr, found);
            } else {
                ASSERT_NE(nullptr, found);
                EXPECT_EQ(newestFirst[name].front(), found->value);
            }
        }
        unsigned expected = 0;
        for (const auto& e : newestFirst) expected += static_cast<unsigned>(e.second.size());
        EXPECT_EQ(expected, t.size());
        // Compares the stored count with the number of elements a cursor really reaches, which
        // would reveal a broken chain.
        EXPECT_EQ(expected, static_cast<unsigned>(values(t).size()));
    }
    EXPECT_EQ(0, heap.blocks);
}

TEST(SearchListHashTable, BucketCountAndPrimes) {
    Table t(257, 4, 0, nullptr);
    // Allowed here because nothing has been added yet, so there is no bucket array to rearrange.
    EXPECT_TRUE(t.setBucketCount(61));
    EXPECT_EQ(61u, t.bucketsInUse());
    t.add(Item{"a", 61, 1});
    EXPECT_FALSE(t.setBucketCount(7)) << "the bucket count is fixed once the array exists";
    EXPECT_EQ(61u, t.bucketsInUse());
    EXPECT_NE(nullptr, t.find(Item{"a", 0, 0})) << "hashes 61 and 0 share bucket 0";
    // The answers come from a sparse list and not from all primes: 12 gives 7, not 11, and 256
    // gives 127. A value equal to an entry gives that entry, and 0, which lies below the smallest,
    // still gives 3.
    const std::pair<unsigned, unsigned> primes[] = {{0, 3}, {3, 3}, {12, 7}, {256, 127}, {257, 257},
                                                    {1000, 509}, {5000, 4093}, {0xFFFFFFFFu, 16777213}};
    for (const auto& p : primes) EXPECT_EQ(p.second, Table::primeNotAbove(p.first)) << p.first;
}
