/*
 * Tests a growable array that works on items as plain bytes, with its storage on the heap or in a
 * Pool. Appending one item grows in generous steps, while bulk appends and inserts can grow to
 * just what is needed. The tests compare contents through a vector copy and check capacity
 * separately, since both are part of the expected behaviour. Several cases pass the list
 * references into its own array, which must survive reallocation and shifting.
 */
#include "foundation/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

template <typename T>
std::vector<T> itemsOf(const List<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

// Capacity 0 starts the list without an array, so its first append allocates one. Any other value
// sets the room available before growth.
List<int> listOf(std::initializer_list<int> items, unsigned capacity) {
    List<int> list(capacity);
    for (int i : items) list.append(i);
    return list;
}

TEST(List, SingleAppendsGrowToEightThenDouble) {
    List<int> list;
    EXPECT_EQ(list.items(), nullptr);
    EXPECT_EQ(list.capacity(), 0u);
    const struct {
        unsigned afterAppends, capacity;
    } steps[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 128}};
    unsigned appended = 0;
    // Each step continues from the previous one. The ninth item overflows 8 and leads to 16, and
    // the seventeenth leads to 32.
    for (const auto& s : steps) {
        while (appended < s.afterAppends) list.append(int(appended++));
        EXPECT_EQ(list.capacity(), s.capacity) << s.afterAppends << " items";
    }
    for (unsigned i = 0; i < list.count(); ++i) ASSERT_EQ(list[i], int(i));
}

TEST(List, GrowthSteps) {
    const struct {
        const char* name;
        unsigned capacity, count, append, insert;
        unsigned expectedCapacity;
    } cases[] = {
        {"5 items onto 3 of 4", 4, 3, 5, 0, 8},
        {"2 items into free room", 8, 3, 2, 0, 8},
        {"3 items onto an empty list without array", 0, 0, 3, 0, 3},
        {"insert into a full list of 10", 10, 10, 0, 1, 11},
        {"insert into an empty list without array", 0, 0, 0, 1, 1},
        {"insert into a list with room", 12, 10, 0, 1, 12},
    };
    for (const auto& c : cases) {
        List<std::uint16_t> list(c.capacity);
        std::vector<std::uint16_t> expected;
        for (unsigned i = 0; i < c.count; ++i) {
            expected.push_back(std::uint16_t(i));
            list.append(std::uint16_t(i));
        }
        // Filling to the given count must not grow the list, or the capacity expected after the
        // operation would say nothing about that operation.
        ASSERT_EQ(list.capacity(), c.capacity) << c.name;
        std::vector<std::uint16_t> more;
        for (unsigned i = 0; i < c.append; ++i) more.push_back(std::uint16_t(100 + i));
        // Cases with nothing to append still make this call. It must not allocate: the insert into
        // an empty list expects a capacity of 1 afterwards.
        list.appendItems(more.data(), c.append);
        expected.insert(expected.end(), more.begin(), more.end());
        for (unsigned i = 0; i < c.insert; ++i) {
            // Inserting into a full list adds room for one item, so 10 becomes 11, whereas a
            // single append would go from 8 to 16.
            list.insert_at(0, std::uint16_t(500 + i));
            expected.insert(expected.begin(), std::uint16_t(500 + i));
        }
        EXPECT_EQ(list.capacity(), c.expectedCapacity) << c.name;
        EXPECT_EQ(itemsOf(list), expected) << c.name;
    }
}

TEST(List, InsertRemoveAndFindByIndex) {
    List<int> list = listOf({10, 20, 30}, 0);
    list.insert_at(1, 15);
    list.insert_at(4, 40);   // at the count: appends
    list.insert_at(99, 50);  // beyond the count: appends too
    EXPECT_EQ(itemsOf(list), (std::vector<int>{10, 15, 20, 30, 40, 50}));

    // Positions are one-based so that 0 can mean not found. The item 30 is at index 3 and gives 4.
    // Subtract one before indexing with the result.
    const struct {
        int item;
        unsigned position;
    } finds[] = {{10, 1}, {30, 4}, {50, 6}, {99, 0}};
    for (const auto& f : finds) EXPECT_EQ(list.findItem(f.item), f.position) << f.item;

    list.remove(6);  // at the count: nothing
    // Indexes refer to the list as it stands after the previous removal. Without 10 the list is
    // 15, 20, 30, 40, 50, so index 2 removes 30.
    list.remove(0);
    list.remove(2);
    EXPECT_EQ(itemsOf(list), (std::vector<int>{15, 20, 40, 50}));
    list.remove(3);
    EXPECT_EQ(itemsOf(list), (std::vector<int>{15, 20, 40}));
}

TEST(List, RemoveAtOrBeyondTheCountDoesNothing) {
    List<int> list;
    for (int i = 0; i < 10; ++i) list.append(i);
    list.remove(10);
    // The largest 32-bit index would wrap to 0 if one were added to it, so the bound has to hold
    // without such a sum.
    list.remove(0xFFFFFFFF);
    EXPECT_EQ(list.count(), 10u);
    EXPECT_EQ(list.findItem(0), 1u);
    EXPECT_EQ(list.findItem(9), 10u);
}

TEST(List, FindComparesTheBytesOfWholeItems) {
    // The struct has no equality operator and its two 32-bit members leave no padding, so equal
    // values have equal bytes.
    struct Pair {
        std::uint32_t a, b;
    };
    List<Pair> list;
    list.append({1, 2});
    list.append({1, 3});
    EXPECT_EQ(list.findItem({1, 3}), 2u);
    // Both numbers occur in the list, but in the other order within an item, so no whole item
    // matches.
    EXPECT_EQ(list.findItem({3, 1}), 0u);
}

TEST(List, ItemsOfTheListItselfSurviveGrowth) {
    List<int> list = listOf({1, 2, 3, 4, 5, 6, 7, 8}, 0);
    ASSERT_EQ(list.capacity(), 8u);
    list.append(list[2]);  // grows: the source moves with the array
    // Nine items are appended to nine, and 18 exceed the capacity of 16. The array being read is
    // therefore replaced during the call.
    list.appendItems(list.items(), list.count());
    EXPECT_EQ(itemsOf(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 3, 1, 2, 3, 4, 5, 6, 7, 8, 3}));

    List<int> full = listOf({1, 2, 3}, 3);
    // The argument refers to the last item of a full array. Its value 3 has to arrive at the front
    // even though the array is replaced and its items move up.
    full.insert_at(0, full[2]);  // grows and shifts the source
    EXPECT_EQ(itemsOf(full), (std::vector<int>{3, 1, 2, 3}));
    full.insert_at(1, full[3]);  // room left: the shift alone moves it
    full.insert_at(4, full[0]);  // the source lies below the insertion point
    EXPECT_EQ(itemsOf(full), (std::vector<int>{3, 3, 1, 2, 3, 3}));
}

TEST(List, CopiesAreIndependent) {
    List<int> a = listOf({1, 2, 3}, 0);
    List<int> b(a);
    // Changing an item and then appending covers both ways in which a shared array would show up
    // in a.
    b[0] = 9;
    b.append(4);
    EXPECT_EQ(itemsOf(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(itemsOf(b), (std::vector<int>{9, 2, 3, 4}));
    a = b;
    EXPECT_EQ(itemsOf(a), itemsOf(b));
    a = a;
    EXPECT_EQ(itemsOf(a), (std::vector<int>{9, 2, 3, 4}));
    a.removeAll();
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(b.count(), 4u);
}

TEST(List, ItemSizeIsTheSizeOfT) {
    struct Wide {
        double d;
        void* p;
    };
    // Room for two makes the third append grow the list, so the items must be moved by the full
    // size of the struct and not by that of a pointer.
    List<Wide> wide(2);
    List<void*> pointers;
    int x = 0, y = 0;
    pointers.append(&x);
    pointers.append(&y);
    EXPECT_EQ(pointers[1], &y);
    EXPECT_EQ(pointers.findItem(&y), 2u);
    wide.append({1.5, &x});
    wide.append({2.5, &y});
    wide.append({3.5, nullptr});
    EXPECT_EQ(wide[1].p, &y);
    EXPECT_EQ(wide[2].d, 3.5);
}

TEST(List, PoolListsTakeTheirArraysFromThePool) {
    // The pool is declared before the lists so that it is destroyed after them, as their arrays
    // lie in its memory.
    Pool pool(4096, 100, "list test");
    List<int> list(4, &pool);
    ASSERT_NE(pool.firstArea(), nullptr);
    const char* area = pool.firstArea()->data;
    // The check covers the first area only. The arrays made here are small compared with its 4096
    // bytes, so growth is expected to stay inside.
    auto inArea = [&](const void* p) {
        const char* c = static_cast<const char*>(p);
        return c >= area && c < area + pool.firstArea()->size;
    };
    EXPECT_TRUE(inArea(list.items()));
    for (int i = 0; i < 20; ++i) list.append(i);  // grows in the pool; old arrays stay there
    EXPECT_TRUE(inArea(list.items()));
    EXPECT_EQ(list[19], 19);
    List<int> copy(list);
    // A copy takes over the pool pointer as well as the items, so its own array also comes from
    // the pool.
    EXPECT_EQ(copy.pool(), &pool);
    EXPECT_TRUE(inArea(copy.items()));
}

}  // namespace
