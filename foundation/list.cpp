/*
 * Manages an array of fixed-size items as raw bytes. The object holds the counts while the caller
 * holds the array pointer, so a call that may reallocate takes the pointer's address and updates
 * it. Both adding methods go through extend() when room runs out, and each first notes whether its
 * source lies inside the array, since growing moves the items.
 */
#include "foundation/list.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Offset of p in the array when it points into the `bytes` of it, else -1.
std::int64_t offsetIn(const void* array, std::size_t bytes, const void* p) {
    // Compared as integers, because the order of pointers into unrelated arrays is unspecified.
    const auto a = reinterpret_cast<std::uintptr_t>(array);
    const auto q = reinterpret_cast<std::uintptr_t>(p);
    if (!array || q < a || q >= a + bytes) return -1;
    return std::int64_t(q - a);
}

}  // namespace

ListImplementation::ListImplementation(void** items, unsigned capacity, Pool* pool,
                                       unsigned itemSize)
    : count_(0), capacity_(0), itemSize_(itemSize), pool_(pool) {
    *items = capacity ? allocate(capacity) : nullptr;
    capacity_ = capacity;
}

void* ListImplementation::allocate(unsigned capacity) const {
    // The 64-bit product cannot wrap, so an array too large for 32 bits is refused here and never
    // allocated too small.
    const std::uint64_t bytes = std::uint64_t(capacity) * itemSize_;
    if (bytes > 0xFFFFFFFFu) throw std::bad_alloc();
    return operator new[](std::size_t(bytes), pool_);
}

void ListImplementation::extend(unsigned n, void** items) {
    if (capacity_ != 0) {
        const unsigned free = capacity_ - count_;
        if (n <= free) return;
        // Only the shortfall is added: with capacity 10, 7 items and n = 5, three slots are free
        // and the capacity becomes 12.
        n -= free;
    }
    if (n > 0xFFFFFFFFu - capacity_) throw std::bad_alloc();
    const unsigned capacity = capacity_ + n;
    void* array = allocate(capacity);
    if (count_) std::memcpy(array, *items, std::size_t(count_) * itemSize_);
    // The old array goes only after its items are copied; one from a pool is left to the pool.
    if (!pool_) ::operator delete[](*items);
    *items = array;
    capacity_ = capacity;
}

void ListImplementation::appendItems(void** items, const void* src, unsigned n) {
    if (n == 0) return;
    if (n > 0xFFFFFFFFu - count_) throw std::bad_alloc();
    if (count_ + n > capacity_) {
        // Items taken from the list itself move with the array.
        const std::int64_t from = offsetIn(*items, std::size_t(count_) * itemSize_, src);
        // Single appends add at least 8 slots and double the array beyond that: 8 full slots
        // become 16, then 32. For several items extend() gets the whole n and subtracts the free
        // slots itself.
        extend(n == 1 ? (count_ > 8 ? count_ : 8) : n, items);
        if (from >= 0) src = static_cast<char*>(*items) + from;
    }
    std::memmove(static_cast<char*>(*items) + std::size_t(count_) * itemSize_, src,
                 std::size_t(n) * itemSize_);
    count_ += n;
}

void ListImplementation::insert_at(unsigned index, void** items, const void* item) {
    if (index > count_) index = count_;
    // Must be found before extend(), which may free the array that item points into.
    std::int64_t from = offsetIn(*items, std::size_t(count_) * itemSize_, item);
    if (capacity_ == 0 || capacity_ == count_) extend(1, items);
    char* base = static_cast<char*>(*items);
    char* at = base + std::size_t(index) * itemSize_;
    // With items A B C and index 1, B and C move to slots 2 and 3; if item pointed at B, its bytes
    // must then be read from slot 2.
    std::memmove(at + itemSize_, at, std::size_t(count_ - index) * itemSize_);
    // An item of the list itself has moved with the array and the shift.
    if (from >= 0 && std::uint64_t(from) >= std::uint64_t(index) * itemSize_) from += itemSize_;
    std::memcpy(at, from >= 0 ? base + from : item, itemSize_);
    ++count_;
}

void ListImplementation::remove(unsigned index, void* items) {
    if (index >= count_) return;
    char* at = static_cast<char*>(items) + std::size_t(index) * itemSize_;
    // For the last item the length is 0 and only the count changes.
    std::memmove(at, at + itemSize_, std::size_t(count_ - index - 1) * itemSize_);
    --count_;
}

// Whole items are compared, padding bytes included, so records with equal fields may still differ.
// The result is one more than the index that remove() and insert_at() take.
unsigned ListImplementation::findItem(const void* items, const void* item) const {
    const char* p = static_cast<const char*>(items);
    for (unsigned i = 0; i < count_; ++i, p += itemSize_)
        if (std::memcmp(p, item, itemSize_) == 0) return i + 1;
    return 0;
}

void ListImplementation::deleteItems(void* items) {
    if (!pool_) ::operator delete[](items);
    count_ = 0;
    capacity_ = 0;
}
