/*
 * Checks an array of pointers that stays sorted as elements are added and deletes the objects it
 * holds. addElement places each object where a binary search puts it, using operator< or a compare
 * function given to the constructor. Among equal keys the position depends on which one the search
 * meets first.
 */
#include "foundation/search_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    Item(int k, int t, int* d = nullptr) : key(k), tag(t), deleted(d) {}
    ~Item() {
        // Counts destructions in the test's own variable, which outlives the items; a null pointer
        // means not counted.
        if (deleted != nullptr) ++*deleted;
    }
    bool operator<(const Item& o) const { return key < o.key; }
    int key;
    int tag;
    int* deleted;
};

// A negative result puts a first: keys 9 and 5 give 5 - 9 = -4, so 9 precedes 5.
int byKeyDescending(const Item& a, const Item& b) { return b.key - a.key; }

std::vector<int> tags(const SearchArray<Item>& a) {
    std::vector<int> out;
    for (unsigned i = 0; i < a.count(); ++i) out.push_back(a[i]->tag);
    return out;
}

}  // namespace

TEST(SearchArray, InsertPoints) {
    struct Case {
        const char* what;
        std::vector<int> keys;  // already in the array
        int key;
        unsigned point;
    } cases[] = {
        {"an empty array", {}, 5, 0},
        {"below all", {10, 20, 30}, 5, 0},
        {"above all", {10, 20, 30}, 35, 3},
        {"between", {10, 20, 30}, 25, 2},
        {"in front of the first equal probe", {10, 20, 30}, 20, 1},
        {"equal keys: the probe that meets one first", {10, 20, 20, 20, 20, 30}, 20, 3},
        {"equal at the first probe of an even count", {1, 2, 3, 4}, 3, 2},
        {"equal found on the way down", {1, 2, 3, 4, 5, 6, 7}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchArray<Item> array;
        for (int k : c.keys) array.addElement(new Item(k, 0));
        // The probe is only compared and never added, so it can live on the stack.
        Item probe(c.key, 0);
        EXPECT_EQ(c.point, array.findInsertPoint(&probe));
    }
}

TEST(SearchArray, KeepsItsOrderAndOwnsItsObjects) {
    int deleted = 0;
    {
        SearchArray<Item> array(4);
        int tag = 0;
        for (int k : {5, 1, 9, 3, 7}) array.addElement(new Item(k, tag++, &deleted));
        // Tags follow insertion order, so keys 1, 3, 5, 7, 9 show tags 1, 3, 0, 4, 2.
        EXPECT_EQ((std::vector<int>{1, 3, 0, 4, 2}), tags(array));
        array.deleteAll();
        EXPECT_EQ(5, deleted);
        EXPECT_EQ(0u, array.count());
        array.addElement(new Item(1, 0, &deleted));
        array.addElement(new Item(2, 1, &deleted));
    }
    // Five objects went with deleteAll and two with the array, so none is deleted twice.
    EXPECT_EQ(7, deleted) << "the destructor deletes what is left";
}

TEST(SearchArray, CompareFunction) {
    SearchArray<Item> array(0, byKeyDescending);
    int tag = 0;
    for (int k : {5, 1, 9, 3, 7}) array.addElement(new Item(k, tag++));
    EXPECT_EQ((std::vector<int>{2, 4, 0, 3, 1}), tags(array));
    // An equal element goes in front of the one the search meets.
    EXPECT_EQ(2u, array.addElement(new Item(5, 9)));
    EXPECT_EQ(9, array[2]->tag);
    EXPECT_EQ(0, array[3]->tag);
}
