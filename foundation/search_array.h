// SearchArray: an array of T* kept sorted, by a compare function or by T's
// own `<`. The array owns the objects it points to: deleteAll and the
// destructor delete them (releaseAll first when they belong elsewhere).
#ifndef FOUNDATION_SEARCH_ARRAY_H
#define FOUNDATION_SEARCH_ARRAY_H

#include <vector>

template <typename T>
class SearchArray {
public:
    // Negative, 0 or positive as a is below, equal to or above b.
    using Compare = int (*)(const T& a, const T& b);

    // Ordered by T's own `<`.
    explicit SearchArray(unsigned capacity = 0) : compare_(&naturalOrder) { items_.reserve(capacity); }
    SearchArray(unsigned capacity, Compare compare) : compare_(compare) { items_.reserve(capacity); }
    ~SearchArray() { deleteAll(); }
    SearchArray(const SearchArray&) = delete;
    SearchArray& operator=(const SearchArray&) = delete;

    // Inserts at findInsertPoint(item) and answers that position; the array
    // takes the object over.
    unsigned addElement(T* item) {
        const unsigned at = findInsertPoint(item);
        items_.insert(items_.begin() + at, item);
        return at;
    }

    // Binary search over [0, count): the probe is the middle of the current
    // range; the search goes on below a greater element and above a smaller
    // one, and stops at the first element that compares equal, in front of
    // which the item goes. With no equal element, where the range closed.
    unsigned findInsertPoint(const T* item) const {
        unsigned lo = 0;
        unsigned length = static_cast<unsigned>(items_.size());
        while (length > 0) {
            const unsigned probe = lo + length / 2;
            const int order = compare_(*item, *items_[probe]);
            if (order == 0) return probe;
            if (order < 0) {
                length = probe - lo;
            } else {
                length = lo + length - (probe + 1);
                lo = probe + 1;
            }
        }
        return lo;
    }

    // Deletes every object and empties the array.
    void deleteAll() {
        for (T* item : items_) delete item;
        items_.clear();
    }

    // Empties the array without deleting the objects, for objects that
    // belong to someone else.
    void releaseAll() { items_.clear(); }

    unsigned count() const { return static_cast<unsigned>(items_.size()); }
    T* operator[](unsigned index) const { return items_[index]; }

private:
    static int naturalOrder(const T& a, const T& b) {
        if (a < b) return -1;
        if (b < a) return 1;
        return 0;
    }

    std::vector<T*> items_;
    Compare compare_;
};

#endif
