// The string heap of a module: one copy of each distinct text, in the
// module's pool, so that records hold a plain pointer to an interned name.
#ifndef SYMBOLS_STRING_HEAP_H
#define SYMBOLS_STRING_HEAP_H

#include "foundation/list_memory.h"

class IRDR_Module;

// The empty text that every empty or missing name points to.
extern const char IRDR_EmptyString[];

// Bucket counts for the reader's hash tables.
class SearchList_HashPrime {
public:
    // The largest prime of the table not above n; 3 below 3, 19997 above it.
    static unsigned int getPrime(unsigned int n);
};

// One entry of the string heap: the interned text.
class IRDR_StringHeapItem {
public:
    explicit IRDR_StringHeapItem(const char* text) : text_(text) {}
    // The text's length plus its 4-byte groups read big-endian, plus the
    // 2-byte group of a 2- or 3-byte tail and the last byte of a 3-byte
    // tail; modulo 2 to the 32nd.
    unsigned int hashValue() const;
    static unsigned int hashValue(const char* text, unsigned int length);
    bool operator==(const IRDR_StringHeapItem& other) const;
    const char* text() const { return text_; }

private:
    const char* text_;
};

// A chained hash table of interned texts. Its entries and buckets come from
// the module's list heap, the texts from the module's pool; nothing is freed
// before the module goes. The buckets grow fourfold when the texts outnumber
// them, so that a look-up stays short however many names a module has.
class IRDR_StringHeap {
public:
    static constexpr unsigned int kEntriesPerBlock = 100;

    // heap: the module's list heap.
    IRDR_StringHeap(const IRDR_Module& module, ListHeap& heap);
    ~IRDR_StringHeap();
    IRDR_StringHeap(const IRDR_StringHeap&) = delete;
    IRDR_StringHeap& operator=(const IRDR_StringHeap&) = delete;

    // The interned copy of text, made on first sight; IRDR_EmptyString for
    // an empty text. Takes the module's mutex.
    const char* findString(const char* text);

    unsigned int count() const { return count_; }
    unsigned int bucketCount() const { return bucketCount_; }

private:
    // The text's hash and length are kept, so that a look-up compares
    // texts only where both agree and growing never reads a text again.
    struct Entry {
        Entry* next;
        const char* text;
        unsigned int hash;
        unsigned int length;
    };

    // Spreads the entries over about four times as many buckets.
    void grow();

    const IRDR_Module& module_;
    ListHeap& heap_;
    SearchListMemoryManager entries_;
    Entry** buckets_;  // made at the first addition
    unsigned int bucketCount_;
    unsigned int count_;
};

#endif
