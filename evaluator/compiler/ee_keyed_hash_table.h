// EE_KeyedHashTable: elements of one build keyed by the address of a run-time
// object (a type, a scope), hashed into buckets over one chain of all
// elements, with a one-entry cache of the last key found or added. The
// elements are the arena's; the table only links them. An element gives its
// key by tableKey() and is chained through tableLink()/setTableLink().
#ifndef EVALUATOR_COMPILER_EE_KEYED_HASH_TABLE_H
#define EVALUATOR_COMPILER_EE_KEYED_HASH_TABLE_H

#include <cstdint>

#include "evaluator/compiler/storage_arena.h"

template <class Element, class Key, unsigned Buckets = 97>
class EE_KeyedHashTable {
public:
    EE_KeyedHashTable() { cleanup(); }
    EE_KeyedHashTable(const EE_KeyedHashTable&) = delete;
    EE_KeyedHashTable& operator=(const EE_KeyedHashTable&) = delete;

    static std::uintptr_t hashsum(Key key) { return reinterpret_cast<std::uintptr_t>(key) >> 3; }

    // Elements of equal keys stay next to each other; a new element goes
    // before the one of its key found after the bucket's first, else to the
    // front of its bucket.
    void add(Element& e) {
        const unsigned b = bucketOf(e.tableKey());
        Bucket& bucket = buckets_[b];
        if (bucket.first == nullptr) {
            e.setTableLink(first());
            if (firstBucket_ >= 0) buckets_[firstBucket_].predecessor = &e;
            bucket.first = &e;
            bucket.predecessor = nullptr;
            firstBucket_ = static_cast<int>(b);
        } else {
            Element* before = nullptr;
            Element* at = bucket.first;
            for (Element* x = bucket.first->tableLink(); x != nullptr && bucketOf(x->tableKey()) == b;
                 at = x, x = x->tableLink()) {
                if (x->tableKey() == e.tableKey()) {
                    before = at;
                    break;
                }
            }
            if (before != nullptr) {
                e.setTableLink(before->tableLink());
                before->setTableLink(&e);
            } else {
                e.setTableLink(bucket.first);
                if (bucket.predecessor != nullptr) bucket.predecessor->setTableLink(&e);
                bucket.first = &e;
            }
        }
        cacheKey_ = e.tableKey();
        cached_ = &e;
    }

    Element* find(Key key) {
        if (cached_ != nullptr && cacheKey_ == key) return cached_;
        const unsigned b = bucketOf(key);
        for (Element* x = buckets_[b].first; x != nullptr && bucketOf(x->tableKey()) == b; x = x->tableLink()) {
            if (x->tableKey() == key) {
                cacheKey_ = key;
                cached_ = x;
                return x;
            }
        }
        return nullptr;
    }

    // The next element of the same key, or none.
    Element* findNext(const Element& e) const {
        Element* next = e.tableLink();
        return next != nullptr && next->tableKey() == e.tableKey() ? next : nullptr;
    }

    Element* first() const { return firstBucket_ >= 0 ? buckets_[firstBucket_].first : nullptr; }

    void remove(Element& e) {
        const unsigned b = bucketOf(e.tableKey());
        Bucket& bucket = buckets_[b];
        Element* previous = bucket.predecessor;
        Element* x = bucket.first;
        while (x != nullptr && x != &e && bucketOf(x->tableKey()) == b) {
            previous = x;
            x = x->tableLink();
        }
        if (x != &e) return;
        Element* next = e.tableLink();
        const bool nextInBucket = next != nullptr && bucketOf(next->tableKey()) == b;
        if (previous != nullptr) previous->setTableLink(next);
        if (bucket.first == &e) {
            if (nextInBucket) {
                bucket.first = next;
            } else {
                bucket.first = nullptr;
                bucket.predecessor = nullptr;
                if (firstBucket_ == static_cast<int>(b)) firstBucket_ = next != nullptr ? bucketOf(next->tableKey()) : -1;
            }
        }
        if (next != nullptr && !nextInBucket) buckets_[bucketOf(next->tableKey())].predecessor = previous;
        e.setTableLink(nullptr);
        if (cached_ != nullptr && cacheKey_ == e.tableKey()) {
            cached_ = nullptr;
            cacheKey_ = Key();
        }
    }

    void cleanup() {
        for (Bucket& b : buckets_) b = Bucket();
        firstBucket_ = -1;
        cached_ = nullptr;
        cacheKey_ = Key();
    }

    // The elements themselves go with the arena.
    void deleteElements(EE_StorageArena&) {
        cached_ = nullptr;
        cacheKey_ = Key();
    }

private:
    struct Bucket {
        Element* first = nullptr;
        Element* predecessor = nullptr;
    };

    static unsigned bucketOf(Key key) { return static_cast<unsigned>(hashsum(key) % Buckets); }

    Bucket buckets_[Buckets];
    int firstBucket_;
    Key cacheKey_;
    Element* cached_;
};

#endif
