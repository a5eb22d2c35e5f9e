/*
 * Interns texts for one module: findString hashes a text, walks one bucket's chain and, on a miss,
 * copies the text into the module's pool and links a new entry at the chain's head. All of this
 * runs under the module mutex, including grow, which findString calls last. Growing relinks the
 * entries by their stored hashes and leaves the texts in place, so pointers already handed out
 * stay valid.
 */
#include "symbols/string_heap.h"

#include <cstring>

#include "foundation/critical_section.h"
#include "foundation/target_bytes.h"
#include "symbols/irdr_module.h"

// The header's extern declaration gives this const array external linkage, so all files share one
// address for it.
const char IRDR_EmptyString[] = "";

namespace {

// Must stay in ascending order: getPrime stops at the first prime above n, so 4096 gives 4001
// because 4999 ends the search.
const unsigned int kPrimes[] = {3,    7,    17,    31,    61,    127,   251,   499,   997,   1999,
                                3001, 4001, 4999,  5987,  7001,  7993,  9001,  10007, 11003, 11987,
                                13001, 13999, 14983, 16001, 16993, 17989, 19001, 19997};

// The smallest odd number from n on that no odd number from 3 to its square
// root divides.
unsigned int primeFrom(unsigned int n) {
    for (n |= 1;; n += 2) {
        bool prime = true;
        // Comparing d with n / d avoids the overflow that d * d could have for a large n.
        for (unsigned int d = 3; prime && d <= n / d; d += 2) prime = n % d != 0;
        if (prime) return n;
    }
}

}  // namespace

unsigned int SearchList_HashPrime::getPrime(unsigned int n) {
    unsigned int prime = kPrimes[0];
    for (unsigned int p : kPrimes) {
        if (p > n) break;
        prime = p;
    }
    return prime;
}

unsigned int IRDR_StringHeapItem::hashValue(const char* text, unsigned int length) {
    std::uint32_t h = length;
    unsigned int i = 0;
    for (; i + 4 <= length; i += 4) h += target_bytes::readU32(text + i);
    // A single leftover byte is not added, so "abcde" and "abcdf" hash alike and findString's text
    // comparison has to tell them apart.
    const unsigned int rest = length - i;
    if (rest >= 2) h += target_bytes::readU16(text + i);
    if (rest == 3) h += target_bytes::readU8(text + i + 2);
    return h;
}

unsigned int IRDR_StringHeapItem::hashValue() const {
    return hashValue(text_, static_cast<unsigned int>(std::strlen(text_)));
}

bool IRDR_StringHeapItem::operator==(const IRDR_StringHeapItem& other) const {
    return std::strcmp(text_, other.text_) == 0;
}

IRDR_StringHeap::IRDR_StringHeap(const IRDR_Module& module, ListHeap& heap)
    : module_(module),
      heap_(heap),
      entries_(&heap, sizeof(Entry), kEntriesPerBlock),
      buckets_(nullptr),
      bucketCount_(SearchList_HashPrime::getPrime(4096)),
      count_(0) {}

// The buckets and entries are in the module's pool.
IRDR_StringHeap::~IRDR_StringHeap() = default;

void IRDR_StringHeap::grow() {
    // Keeps the byte size of a fourfold table within 32 bits; beyond that the chains just get
    // longer.
    if (bucketCount_ > 0x3FFFFFFFu / static_cast<unsigned int>(sizeof(Entry*))) return;
    const unsigned int count = primeFrom(bucketCount_ * 4);
    const unsigned int bytes = count * static_cast<unsigned int>(sizeof(Entry*));
    Entry** buckets = static_cast<Entry**>(heap_.allocateMemory(bytes));
    // The old buckets still serve after a failure, and the next new text tries again because
    // count_ still exceeds bucketCount_.
    if (buckets == nullptr) return;
    std::memset(buckets, 0, bytes);
    for (unsigned int b = 0; b < bucketCount_; ++b) {
        for (Entry* e = buckets_[b]; e != nullptr;) {
            Entry* next = e->next;
            const unsigned int to = e->hash % count;
            e->next = buckets[to];
            buckets[to] = e;
            e = next;
        }
    }
    // The old buckets stay in the pool with the module.
    buckets_ = buckets;
    bucketCount_ = count;
}

const char* IRDR_StringHeap::findString(const char* text) {
    if (text == nullptr || text[0] == '\0') return IRDR_EmptyString;
    CUL_Section_Hold lock(module_.getModuleMutex());
    const unsigned int length = static_cast<unsigned int>(std::strlen(text));
    const unsigned int hash = IRDR_StringHeapItem::hashValue(text, length);
    const unsigned int bucket = hash % bucketCount_;
    if (buckets_ != nullptr) {
        for (Entry* e = buckets_[bucket]; e != nullptr; e = e->next)
            if (e->hash == hash && e->length == length && std::memcmp(e->text, text, length) == 0) return e->text;
    } else {
        const unsigned int bytes = bucketCount_ * static_cast<unsigned int>(sizeof(Entry*));
        buckets_ = static_cast<Entry**>(heap_.allocateMemory(bytes));
        std::memset(buckets_, 0, bytes);
    }
    char* copy = static_cast<char*>(module_.__allocateMemory(length + 1));
    std::memcpy(copy, text, length + 1);
    Entry* entry = static_cast<Entry*>(entries_.getElement());
    entry->text = copy;
    entry->hash = hash;
    entry->length = length;
    entry->next = buckets_[bucket];
    buckets_[bucket] = entry;
    ++count_;
    // Growing must follow the linking, since it changes bucketCount_ and would make bucket stale.
    // The 4002nd text is the first to trigger it, taking 4001 buckets to 16007.
    if (count_ > bucketCount_) grow();
    return copy;
}
