#include "foundation/pool.h"

#include "foundation/large_block_memory.h"
#include "foundation/trace.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The function the pool-growth warnings name.
const char* const kGrowFunction = "void PoolArea::grow(unsigned int, PoolArea*&, int&, int&, int)";

// Largest request whose allocation size still fits the pool's 32-bit fields.
constexpr unsigned kMaxRequest = unsigned(INT_MAX) - 2 * Pool::kHeaderSize;

int clampToInt(std::int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

// Size of an area that follows the chain: `growth` percent of the area size,
// raised by `need` (and the area size with it) when that is too small, with
// a warning when the chain had no kept area to try first.
int nextAreaSize(unsigned need, int& areaSize, int growth, bool warn) {
    std::int64_t size = std::int64_t(areaSize) * growth / 100;
    if (size < std::int64_t(need)) {
        areaSize = clampToInt(std::int64_t(areaSize) + need);
        size += need;
        if (warn) {
            traceWarning(kGrowFunction, 142, "Initial allocation of pool should be increased!");
        }
    }
    if (size < std::int64_t(need)) size = need;
    if (size > INT_MAX) throw std::bad_alloc();
    return int(size);
}

// An area's bytes; large ones are mapped for large pages.
char* areaData(int size) {
    void* data = LargeBlockMemory::allocate(std::size_t(size));
    if (!data) throw std::bad_alloc();
    return static_cast<char*>(data);
}

// A request size for Pool::get, where size_t is wider than its argument.
unsigned requestSize(std::size_t size) {
    if constexpr (sizeof(std::size_t) > sizeof(unsigned)) {
        if (size > std::size_t(UINT_MAX)) throw std::bad_alloc();
    }
    return unsigned(size);
}

}  // namespace

PoolArea::PoolArea(int size, PoolArea* previous)
    : previous(previous), next(nullptr), data(areaData(size)), size(size), used(0) {}

PoolArea::~PoolArea() {
    LargeBlockMemory::release(data);
    // The chain is freed in a loop, not by recursion.
    PoolArea* area = next;
    while (area) {
        PoolArea* after = area->next;
        area->next = nullptr;
        delete area;
        area = after;
    }
}

void PoolArea::dirtymemory() {
    if (used < size) std::memset(data + used, 0x44, std::size_t(size - used));
}

void PoolArea::grow(unsigned need, PoolArea*& current, int& total, int& areaSize, int growth) {
    PoolArea* last = this;
    if (next) {
        // Areas kept by clear(): the next one, else the first later one that
        // is large enough.
        if (unsigned(next->size) >= need) {
            current = next;
            current->used = 0;
            return;
        }
        traceWarning(kGrowFunction, 160, "Initial allocation of pool should be increased!");
        for (PoolArea* area = next; area; area = area->next) {
            if (unsigned(area->size) >= need) {
                current = area;
                current->used = 0;
                return;
            }
            last = area;
        }
    }
    const int size = nextAreaSize(need, areaSize, growth, last == this);
    PoolArea* area = new PoolArea(size, last);
    last->next = area;
    current = area;
    total = clampToInt(std::int64_t(total) + size);
}

void* PoolArea::growAndGet(unsigned need, PoolArea*& current, int& total, int& areaSize,
                           int growth) {
    grow(need, current, total, areaSize, growth);
    char* header = current->data;
    const std::uint32_t word = need;
    std::memcpy(header, &word, sizeof word);
    current->used = int(need);
    return header + Pool::kHeaderSize;
}

Pool::Pool(int areaSize, int growth, const char* name)
    : total_(0), growth_(growth), areaSize_(areaSize), first_(nullptr), current_(nullptr),
      name_(name) {}

Pool::Pool(int count, int itemSize, int growth, const char* name)
    : Pool(clampToInt(std::int64_t(count) * (std::int64_t(itemSize) + kHeaderSize)), growth, name) {}

Pool::~Pool() { delete first_; }

unsigned Pool::allocationSize(unsigned size) {
    if (size > kMaxRequest) throw std::bad_alloc();
    return (size + kHeaderSize + 7) & ~7u;
}

void* Pool::get(unsigned size) {
    const unsigned need = allocationSize(size);
    if (!first_) {
        // Large enough for the first request.
        const int areaBytes = std::max(int(need), areaSize_);
        first_ = current_ = new PoolArea(areaBytes, nullptr);
        total_ = areaBytes;
    }
    PoolArea* area = current_;
    if (std::int64_t(area->used) + need <= area->size) {
        char* header = area->data + area->used;
        const std::uint32_t word = need;
        std::memcpy(header, &word, sizeof word);
        area->used += int(need);
        return header + kHeaderSize;
    }
    return area->growAndGet(need, current_, total_, areaSize_, growth_);
}

void Pool::clear() {
    if (!first_) return;
    current_ = first_;
    first_->used = 0;
}

void Pool::destroy() {
    delete first_;
    first_ = current_ = nullptr;
    total_ = 0;
}

void* operator new(std::size_t size, Pool* pool) {
    if (!pool) return ::operator new(size);
    return pool->get(requestSize(size));
}

void* operator new[](std::size_t size, Pool* pool) {
    if (!pool) return ::operator new[](size);
    return pool->get(requestSize(size));
}

void operator delete(void* p, Pool* pool) noexcept {
    if (!pool) ::operator delete(p);
}

void operator delete[](void* p, Pool* pool) noexcept {
    if (!pool) ::operator delete[](p);
}
