/*
 * Tests a height-balanced search tree that keeps copies of its elements in order, with or without
 * duplicates. Elements live in blocks taken from a replaceable heap and are destroyed together
 * with the tree. Cursors walk in sorted order, and removing through a cursor moves it on to the
 * following element. Random work is compared with std::multiset, and the height is held to a
 * logarithmic bound.
 */
#include "foundation/search_list_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// An element with a name key and a value that tells duplicates apart.
struct Named {
    const char* name;
    int value;
    // Equality and order both look at the name alone, so they agree with each other and the value
    // never influences where an element goes.
    bool operator==(const Named& o) const { return std::strcmp(name, o.name) == 0; }
    bool operator<(const Named& o) const { return std::strcmp(name, o.name) < 0; }
};

// Counts what the tree takes from its heap.
class CountingHeap : public ListHeap {
public:
    void* allocateMemory(unsigned size) override {
        // Counts blocks still held, as freeMemory takes one off again.
        ++blocks;
        return ::operator new(size);
    }
    void freeMemory(void* p) override {
        --blocks;
        ::operator delete(p);
    }
    int blocks = 0;
};

std::vector<int> inOrder(const SearchList_Tree<int>& tree) {
    std::vector<int> out;
    // cursor() starts at the smallest element, and on an empty tree it is invalid from the start,
    // so the result is empty.
    for (SearchList_Tree<int>::Cursor c = tree.cursor(); c.isValid(); c.setToNext()) out.push_back(c.element());
    return out;
}

// At most about 1.44 log2(n + 2) levels for a height-balanced tree.
int heightBound(unsigned n) { return static_cast<int>(1.45 * std::log2(n + 2.0)) + 1; }

}  // namespace

TEST(SearchListTree, AddAndFindByKey) {
    CountingHeap heap;
    {
        // 0 forbids duplicates, and 4 is the number of elements in a block.
        SearchList_Tree<Named> tree(0, &heap, 4);
        EXPECT_EQ(nullptr, tree.find(Named{"a", 0})) << "an empty tree finds nothing";
        EXPECT_EQ(1, tree.add(Named{"m", 1}));
        EXPECT_EQ(1, tree.add(Named{"c", 2}));
        EXPECT_EQ(1, tree.add(Named{"x", 3}));
        EXPECT_EQ(0, tree.add(Named{"c", 4})) << "no duplicates";
        EXPECT_EQ(3u, tree.count());
        ASSERT_NE(nullptr, tree.find(Named{"c", 0}));
        // The refused add must leave the first element alone, so the value is 2 and not 4.
        EXPECT_EQ(2, tree.find(Named{"c", 0})->value);
        EXPECT_EQ(nullptr, tree.find(Named{"d", 0}));
        // Only the first of these twenty adds succeeds, which makes four elements in all. If
        // refused ones used up space, a second block would be needed.
        for (int i = 0; i < 20; ++i) tree.add(Named{"filler", i});
        EXPECT_EQ(1, heap.blocks) << "one block of 4 elements holds the 4 elements";
    }
    EXPECT_EQ(0, heap.blocks) << "the blocks go back with the tree";
}

TEST(SearchListTree, DuplicatesAllowed) {
    SearchList_Tree<Named> tree(1, nullptr, 8);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(1, tree.add(Named{"same", i}));
    // Neighbours on both sides of the equal elements show that removing those leaves the rest in
    // place.
    tree.add(Named{"a", 9});
    tree.add(Named{"z", 9});
    EXPECT_EQ(7u, tree.count());
    ASSERT_NE(nullptr, tree.find(Named{"same", 0}));
    // Checks only the name, because which of the equal elements is found is left open here.
    EXPECT_EQ(0, std::strcmp("same", tree.find(Named{"same", 0})->name));
    int found = 0;
    while (tree.remove(Named{"same", 0}) == 1) ++found;
    EXPECT_EQ(5, found);
    EXPECT_EQ(nullptr, tree.find(Named{"same", 0}));
    EXPECT_EQ(2u, tree.count());
}

// Names added in order (a symbol table listed by name) keep the tree low.
TEST(SearchListTree, SortedAdditionsStayLogarithmic) {
    const unsigned n = 100000;
    SearchList_Tree<int> ascending(0, nullptr, 100);
    SearchList_Tree<int> descending(1, nullptr, 100);
    for (unsigned i = 0; i < n; ++i) {
        ascending.add(static_cast<int>(i));
        // Runs from n down to 1, the mirror image of the ascending case, so the tree has to
        // rebalance on the other side. This tree allows duplicates and the other does not, which
        // covers both settings.
        descending.add(static_cast<int>(n - i));
    }
    EXPECT_LE(ascending.height(), heightBound(n));
    EXPECT_LE(descending.height(), heightBound(n));
    // Steps of 997 sample about a hundred keys across the whole range.
    for (unsigned i = 0; i < n; i += 997) ASSERT_NE(nullptr, ascending.find(static_cast<int>(i)));
    EXPECT_EQ(nullptr, ascending.find(-1));
}

// Random additions and removals against an ordered multiset.
TEST(SearchListTree, MatchesAnOrderedMultiset) {
    std::mt19937 random(14);
    SearchList_Tree<int> tree(1, nullptr, 16);
    std::multiset<int> oracle;
    for (int step = 0; step < 20000; ++step) {
        // Only 500 different values over 20000 steps, so duplicates are common and many removals
        // find something.
        const int value = static_cast<int>(random() % 500);
        if (random() % 3 != 0) {
            EXPECT_EQ(1, tree.add(value));
            oracle.insert(value);
        } else {
            const int removed = tree.remove(value);
            // Erases through an iterator, which takes out one element; erasing by value would drop
            // all equal ones, while the tree removes a single one.
            auto it = oracle.find(value);
            EXPECT_EQ(it != oracle.end() ? 1 : 0, removed);
            if (it != oracle.end()) oracle.erase(it);
        }
    }
    EXPECT_EQ(oracle.size(), tree.count());
    EXPECT_EQ(std::vector<int>(oracle.begin(), oracle.end()), inOrder(tree));
    EXPECT_LE(tree.height(), heightBound(tree.count()));
}

TEST(SearchListTree, CursorWalksAndRemoves) {
    SearchList_Tree<int> tree(0, nullptr, 4);
    // A cursor on an empty tree is invalid, and removing through it must answer 0.
    SearchList_Tree<int>::Cursor empty = tree.cursor();
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(0, tree.remove(empty));
    for (int v : {50, 20, 80, 10, 30, 70, 90, 60}) tree.add(v);
    EXPECT_EQ((std::vector<int>{10, 20, 30, 50, 60, 70, 80, 90}), inOrder(tree));
    // Remove every other element through the cursor: it moves on to the
    // element that followed, whether the removed node had two children or not.
    std::vector<int> kept;
    SearchList_Tree<int>::Cursor c = tree.cursor();
    bool remove = true;
    while (c.isValid()) {
        if (remove) {
            // No setToNext here: the removal has already moved the cursor on, and a second step
            // would skip an element. Removing 10 leaves it on 20, which the next pass keeps.
            EXPECT_EQ(1, tree.remove(c));
        } else {
            kept.push_back(c.element());
            c.setToNext();
        }
        remove = !remove;
    }
    EXPECT_EQ((std::vector<int>{20, 50, 70, 90}), kept);
    EXPECT_EQ(kept, inOrder(tree));
    // A cursor of another tree removes nothing.
    SearchList_Tree<int> other(0, nullptr, 4);
    // The value 20 is also in the first tree, so the refusal depends on which tree the cursor
    // belongs to and not on the value.
    other.add(20);
    SearchList_Tree<int>::Cursor foreign = other.cursor();
    EXPECT_EQ(0, tree.remove(foreign));
    tree.removeAll();
    EXPECT_EQ(0u, tree.count());
    EXPECT_TRUE(inOrder(tree).empty());
    EXPECT_EQ(1, tree.add(5)) << "usable after removeAll";
    // The old cursor had run off the end before the tree was emptied and refilled; setToFirst
    // makes it usable again.
    EXPECT_TRUE(c.setToFirst());
    EXPECT_EQ(5, c.element());
}

// Elements are copies; a copied element's own copies are destroyed with it.
TEST(SearchListTree, ElementsAreCopiesDestroyedWithTheTree) {
    // Both constructors add one and the destructor takes one off, so live is the number of
    // existing objects. Assignment neither creates nor destroys an object and leaves the count
    // alone.
    struct Counted {
        explicit Counted(int k, int* l) : key(k), live(l) { ++*live; }
        Counted(const Counted& o) : key(o.key), live(o.live) { ++*live; }
        Counted& operator=(const Counted& o) = default;
        ~Counted() { --*live; }
        bool operator==(const Counted& o) const { return key == o.key; }
        bool operator<(const Counted& o) const { return key < o.key; }
        int key;
        int* live;
    };
    int live = 0;
    {
        SearchList_Tree<Counted> tree(0, nullptr, 3);
        // Each temporary is destroyed at the end of its statement, so one stored copy per key
        // remains and live is 10.
        for (int k = 0; k < 10; ++k) tree.add(Counted(k, &live));
        EXPECT_EQ(10, live);
        // The key object is a temporary too; the count drops to 9 only if the tree destroys its
        // stored copy at removal and does not wait until its own end.
        tree.remove(Counted(4, &live));
        EXPECT_EQ(9, live);
    }
    EXPECT_EQ(0, live);
}
