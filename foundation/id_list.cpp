/*
 * Keeps ids in a sorted array whose low bit marks use, so that id 5 in use is stored as 11.
 * Releasing clears the bit but leaves the entry, which keeps the reserved ids at their own index
 * and lets a freed id be found again. Allocation and claims insert entries when an id has none
 * yet.
 */
#include "foundation/id_list.h"

#include <stdexcept>

namespace {

constexpr std::uint32_t kUsed = 1;

inline unsigned idOf(std::uint32_t entry) { return entry >> 1; }

// Keeps base + 9, the highest initial id, within kMaxId. It runs before list_ is built because
// base_ is declared first.
unsigned checkedBase(unsigned base) {
    if (base > IdList::kMaxId - 9) throw std::length_error("IdList: base too large");
    return base;
}

}  // namespace

IdList::IdList(unsigned base)
    : base_(checkedBase(base)), list_(&items_, base + 10, nullptr, sizeof(std::uint32_t)) {
    releaseAll();
}

IdList::IdList(const IdList& other)
    : base_(other.base_), list_(&items_, other.list_.count(), nullptr, sizeof(std::uint32_t)) {
    list_.appendItems(&items_, other.items_, other.list_.count());
}

IdList& IdList::operator=(const IdList& other) {
    if (this != &other) {
        base_ = other.base_;
        // The self-assignment test matters here: this would empty the source before it is copied.
        list_.removeAll();
        list_.appendItems(&items_, other.items_, other.list_.count());
    }
    return *this;
}

IdList::~IdList() { list_.deleteItems(items_); }

void IdList::releaseAll() {
    list_.removeAll();
    list_.extend(base_ + 10, &items_);
    for (unsigned id = 0; id < base_ + 10; ++id) {
        const std::uint32_t entry = id * 2;
        list_.appendItems(&items_, &entry, 1);
    }
    entries()[0] |= kUsed;
}

void IdList::insertEntry(unsigned index, unsigned id) {
    const std::uint32_t entry = id * 2 + kUsed;
    list_.insert_at(index, &items_, &entry);
}

// While the ids have no gap, index and id agree. With base 5 and ids 5 to 14 used, i stops at 15;
// if 20 was claimed earlier, it sits at index 15 and 15 is inserted before it.
unsigned IdList::allocate() {
    const unsigned n = list_.count();
    unsigned i = base_;
    for (; i < n && idOf(entries()[i]) == i; ++i) {
        if (!(entries()[i] & kUsed)) {
            entries()[i] |= kUsed;
            return i;
        }
    }
    // The entries end, or a gap before a larger id.
    if (i > kMaxId) throw std::length_error("IdList: no id left");
    insertEntry(i, i);
    return i;
}

unsigned IdList::claim(unsigned id) {
    if (id == 0 || id > kMaxId) return 0;
    if (id < base_) {
        entries()[id] |= kUsed;
        return id;
    }
    const unsigned n = list_.count();
    unsigned i = 1;
    for (; i < n; ++i) {
        const unsigned at = idOf(entries()[i]);
        if (at == id) {
            entries()[i] |= kUsed;
            return id;
        }
        // The first larger id marks the place that keeps the order.
        if (at > id) break;
    }
    insertEntry(i, id);
    return id;
}

void IdList::release(unsigned id) {
    const unsigned n = list_.count();
    // Starts at 1, so id 0 stays in use.
    for (unsigned i = 1; i < n; ++i) {
        const unsigned at = idOf(entries()[i]);
        if (at == id) {
            entries()[i] &= ~kUsed;
            return;
        }
        if (at > id) return;
    }
}

bool IdList::isAvailable(unsigned id) const {
    return id > 0 && id < base_ && !(entries()[id] & kUsed);
}

bool IdList::isUsed(unsigned id) const {
    if (id < base_) return entries()[id] & kUsed;
    const unsigned n = list_.count();
    for (unsigned i = base_; i < n; ++i) {
        const unsigned at = idOf(entries()[i]);
        if (at == id) return entries()[i] & kUsed;
        if (at > id) return false;
    }
    return false;
}
