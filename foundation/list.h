// Growable arrays of fixed-size items. ListImplementation is the untyped
// engine: it keeps the count, capacity, item size and an optional Pool, and
// is handed the address of the item array on every call. List<T> is the
// typed wrapper that owns the array. Items are addressed by 0-based index.
#ifndef FOUNDATION_LIST_H
#define FOUNDATION_LIST_H

#include <type_traits>

#include "foundation/pool.h"

class ListImplementation {
public:
    // An array for `capacity` items (none when 0), from `pool` or the heap.
    ListImplementation(void** items, unsigned capacity, Pool* pool, unsigned itemSize);
    ListImplementation(const ListImplementation&) = delete;
    ListImplementation& operator=(const ListImplementation&) = delete;

    // Appends n items copied from src (which may lie in the list itself).
    // One item grows the array by max(count, 8) items, more items by n.
    void appendItems(void** items, const void* src, unsigned n);
    // Inserts a copy of *item at index, moving the items from there up; an
    // index beyond the count appends. A full array grows by one item.
    void insert_at(unsigned index, void** items, const void* item);
    // Removes the item at index, moving the later ones down; an index at or
    // beyond the count does nothing.
    void remove(unsigned index, void* items);
    // 1-based position of the first item whose bytes equal those of *item; 0
    // when none.
    unsigned findItem(const void* items, const void* item) const;
    // Makes room for n more items.
    void extend(unsigned n, void** items);
    // Frees the array of a heap list (pool memory goes with the pool); the
    // list is left with no items and no capacity.
    void deleteItems(void* items);
    // Empties the list; the array is kept.
    void removeAll() { count_ = 0; }

    unsigned count() const { return count_; }
    unsigned capacity() const { return capacity_; }
    unsigned itemSize() const { return itemSize_; }
    Pool* pool() const { return pool_; }

private:
    void* allocate(unsigned capacity) const;

    unsigned count_;
    unsigned capacity_;
    unsigned itemSize_;
    Pool* pool_;  // null for the heap
};

// A list of T, kept by copying bytes: T must be trivially copyable (pointers,
// numbers, plain records).
template <typename T>
class List {
    static_assert(std::is_trivially_copyable<T>::value, "List items are copied as bytes");

public:
    explicit List(unsigned capacity = 0, Pool* pool = nullptr)
        : impl_(&items_, capacity, pool, sizeof(T)) {}
    // A copy of the items, in the same pool.
    List(const List& other) : impl_(&items_, other.count(), other.pool(), sizeof(T)) {
        appendItems(other);
    }
    List& operator=(const List& other) {
        if (this != &other) {
            impl_.removeAll();
            appendItems(other);
        }
        return *this;
    }
    ~List() { impl_.deleteItems(items_); }

    unsigned count() const { return impl_.count(); }
    unsigned capacity() const { return impl_.capacity(); }
    Pool* pool() const { return impl_.pool(); }

    T& operator[](unsigned index) { return items()[index]; }
    const T& operator[](unsigned index) const { return items()[index]; }
    T* items() { return static_cast<T*>(items_); }
    const T* items() const { return static_cast<const T*>(items_); }
    T* begin() { return items(); }
    T* end() { return items() + count(); }
    const T* begin() const { return items(); }
    const T* end() const { return items() + count(); }

    void append(const T& item) { impl_.appendItems(&items_, &item, 1); }
    void appendItems(const T* src, unsigned n) { impl_.appendItems(&items_, src, n); }
    void appendItems(const List& other) { impl_.appendItems(&items_, other.items_, other.count()); }
    void insert_at(unsigned index, const T& item) { impl_.insert_at(index, &items_, &item); }
    void remove(unsigned index) { impl_.remove(index, items_); }
    unsigned findItem(const T& item) const { return impl_.findItem(items_, &item); }
    void extend(unsigned n) { impl_.extend(n, &items_); }
    void removeAll() { impl_.removeAll(); }

private:
    ListImplementation impl_;
    void* items_;  // set by impl_
};

#endif
