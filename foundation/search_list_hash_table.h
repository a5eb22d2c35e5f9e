// SearchList_HashTable: a chained hash table of copies of T, found by a key
// K, with cursors over its elements. New elements go to the front of their
// bucket, so among equal keys the newest is found first. Elements come from
// a SearchListMemoryManager over a ListHeap, or the general heap; the bucket
// array is allocated at the first add.
//
// T needs `hashValue()` and `a == b` between two elements; a key needs
// `hashValue()` (the same as the elements it finds) and `key == element`.
// Any removal, and the first allocation of the bucket array, changes the
// table's cookie, which invalidates every cursor of the table.
#ifndef FOUNDATION_SEARCH_LIST_HASH_TABLE_H
#define FOUNDATION_SEARCH_LIST_HASH_TABLE_H

#include <new>

#include "foundation/list_memory.h"

template <typename T, typename K>
class SearchList;

// A position in a search list; valid while its cookie is the list's.
template <typename T, typename K = T>
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual T* element() const = 0;
    virtual T* next() = 0;
    virtual T* previous() = 0;
    virtual T* first() = 0;
    virtual T* last() = 0;
    // A new cursor at the same place; the caller deletes it.
    virtual Cursor* clone() const = 0;
    virtual bool operator==(const Cursor& other) const = 0;
    virtual bool operator!=(const Cursor& other) const = 0;

    const SearchList<T, K>* list() const { return table; }
    bool isValid() const;

    static constexpr int kInvalid = -2;

protected:
    explicit Cursor(const SearchList<T, K>* t) : table(t), cookie(kInvalid) {}
    Cursor(const Cursor&) = default;
    Cursor& operator=(const Cursor&) = default;

    const SearchList<T, K>* table;
    int cookie;
};

// The abstract search list: a count of elements and the modification
// counter that cursors compare with.
template <typename T, typename K = T>
class SearchList {
public:
    virtual ~SearchList() = default;
    SearchList(const SearchList&) = delete;
    SearchList& operator=(const SearchList&) = delete;

    // The position of the last find or add.
    virtual Cursor<T, K>& cursor() = 0;
    // 1 when the copy was added; 0 when duplicates are not allowed and an
    // equal element is present.
    virtual int add(const T& item) = 0;
    virtual void removeAll() = 0;
    // 1 when the cursor's element was removed.
    virtual int remove(Cursor<T, K>& c) = 0;
    // Removes the element that find gives; 0 when there is none.
    virtual int remove(const K& key) = 0;
    // The newest element whose key equals, or null.
    virtual T* find(const K& key) = 0;

    unsigned int size() const { return count; }
    int duplicateKeyAllowed() const { return duplicateKeys; }
    int currentCookie() const { return cookie; }

protected:
    explicit SearchList(int duplicatesAllowed) : count(0), duplicateKeys(duplicatesAllowed), cookie(-1) {}
    // cookie + 1, or 1 when that is negative.
    int nextCookie() const {
        const unsigned int next = static_cast<unsigned int>(cookie) + 1u;
        return next > 0x7FFFFFFFu ? 1 : static_cast<int>(next);
    }

    unsigned int count;
    int duplicateKeys;
    int cookie;
};

template <typename T, typename K>
bool Cursor<T, K>::isValid() const {
    return table != nullptr && cookie >= 0 && cookie == table->currentCookie();
}

template <typename T>
class HashTableElement : public SearchListManagedMemory {
public:
    explicit HashTableElement(const T& d) : next(nullptr), data(d) {}
    HashTableElement* next;
    T data;
};

template <typename T, typename K = T>
class SearchList_HashTable;

template <typename T, typename K = T>
class Cursor_HashTable : public Cursor<T, K> {
public:
    using Element = HashTableElement<T>;

    explicit Cursor_HashTable(const SearchList_HashTable<T, K>* t) : Cursor<T, K>(t), bucket(0), element_(nullptr) {}

    T* element() const override { return this->isValid() && element_ != nullptr ? &element_->data : nullptr; }

    T* next() override {
        if (!this->isValid() || element_ == nullptr) return nullptr;
        if (element_->next != nullptr) {
            element_ = element_->next;
            return &element_->data;
        }
        const SearchList_HashTable<T, K>& t = owner();
        for (unsigned int b = bucket + 1; b < t.bucketCount; ++b) {
            if (t.buckets[b] != nullptr) {
                bucket = b;
                element_ = t.buckets[b];
                return &element_->data;
            }
        }
        invalidate();
        return nullptr;
    }

    T* previous() override {
        if (!this->isValid() || element_ == nullptr) return nullptr;
        const SearchList_HashTable<T, K>& t = owner();
        if (t.buckets[bucket] == element_) {
            for (unsigned int b = bucket; b-- > 0;) {
                if (t.buckets[b] != nullptr) {
                    bucket = b;
                    element_ = lastOf(t.buckets[b]);
                    return &element_->data;
                }
            }
            invalidate();
            return nullptr;
        }
        Element* e = t.buckets[bucket];
        while (e->next != element_) e = e->next;
        element_ = e;
        return &element_->data;
    }

    T* first() override {
        const SearchList_HashTable<T, K>& t = owner();
        if (t.count == 0 || t.buckets == nullptr) {
            invalidate();
            return nullptr;
        }
        for (unsigned int b = 0; b < t.bucketCount; ++b)
            if (t.buckets[b] != nullptr) return place(b, t.buckets[b]);
        invalidate();
        return nullptr;
    }

    T* last() override {
        const SearchList_HashTable<T, K>& t = owner();
        if (t.count == 0 || t.buckets == nullptr) {
            invalidate();
            return nullptr;
        }
        for (unsigned int b = t.bucketCount; b-- > 0;)
            if (t.buckets[b] != nullptr) return place(b, lastOf(t.buckets[b]));
        invalidate();
        return nullptr;
    }

    Cursor<T, K>* clone() const override { return new Cursor_HashTable(*this); }

    bool operator==(const Cursor<T, K>& other) const override {
        const Cursor_HashTable* o = dynamic_cast<const Cursor_HashTable*>(&other);
        return o != nullptr && o->table == this->table && o->element_ == element_ && o->cookie == this->cookie &&
               o->bucket == bucket;
    }
    bool operator!=(const Cursor<T, K>& other) const override { return !(*this == other); }

    // Sets every field and takes the table's cookie (invalid while that is
    // negative).
    void setElement(const SearchList_HashTable<T, K>* t, Element* e, unsigned int b) {
        this->table = t;
        element_ = e;
        bucket = b;
        const int c = t->currentCookie();
        this->cookie = c < 0 ? Cursor<T, K>::kInvalid : c;
    }

    unsigned int bucket;

private:
    friend class SearchList_HashTable<T, K>;

    const SearchList_HashTable<T, K>& owner() const {
        return *static_cast<const SearchList_HashTable<T, K>*>(this->table);
    }
    T* place(unsigned int b, Element* e) {
        setElement(&owner(), e, b);
        return &e->data;
    }
    void invalidate() {
        this->cookie = Cursor<T, K>::kInvalid;
        element_ = nullptr;
    }
    static Element* lastOf(Element* e) {
        while (e->next != nullptr) e = e->next;
        return e;
    }

    Element* element_;
};

template <typename T, typename K>
class SearchList_HashTable : public SearchList<T, K> {
public:
    using Element = HashTableElement<T>;

    // duplicatesAllowed 0: add first looks for an equal element. heap null:
    // the general heap.
    SearchList_HashTable(unsigned int bucketCount, unsigned int elementsPerBlock, int duplicatesAllowed,
                         ListHeap* heap)
        : SearchList<T, K>(duplicatesAllowed),
          ownCursor(this),
          memory(heap, static_cast<unsigned short>(sizeof(Element)), blockCount(elementsPerBlock)),
          heap_(heap),
          buckets(nullptr),
          bucketCount(bucketCount == 0 ? 1 : bucketCount) {}

    ~SearchList_HashTable() override {
        destroyElements();
        freeBuckets();
    }

    Cursor<T, K>& cursor() override { return ownCursor; }

    int add(const T& item) override {
        if (!this->duplicateKeys && findElement(item, nullptr) != nullptr) return 0;
        if (buckets == nullptr) {
            void* memoryOfBuckets = heap_ != nullptr ? heap_->allocateMemory(bucketCount * sizeof(Element*))
                                                     : ::operator new(bucketCount * sizeof(Element*));
            if (memoryOfBuckets == nullptr) throw std::bad_alloc();
            buckets = static_cast<Element**>(memoryOfBuckets);
            for (unsigned int b = 0; b < bucketCount; ++b) buckets[b] = nullptr;
            this->cookie = this->nextCookie();
        }
        Element* e = new (memory) Element(item);
        if (e == nullptr) throw std::bad_alloc();
        const unsigned int b = bucketOf(item);
        e->next = buckets[b];
        buckets[b] = e;
        ++this->count;
        ownCursor.setElement(this, e, b);
        return 1;
    }

    void removeAll() override {
        destroyElements();
        this->count = 0;
        this->cookie = this->nextCookie();
    }

    int remove(Cursor<T, K>& c) override {
        Cursor_HashTable<T, K>* hc = dynamic_cast<Cursor_HashTable<T, K>*>(&c);
        if (hc == nullptr || hc->table != this || !hc->isValid() || hc->element_ == nullptr) return 0;
        Element* e = hc->element_;
        const unsigned int b = hc->bucket;
        if (buckets[b] == e) {
            buckets[b] = e->next;
        } else {
            hc->previous();
            hc->element_->next = e->next;
        }
        release(e);
        --this->count;
        this->cookie = this->nextCookie();
        return 1;
    }

    int remove(const K& key) override {
        if (find(key) == nullptr) return 0;
        return remove(ownCursor);
    }

    T* find(const K& key) override {
        unsigned int b = 0;
        Element* e = findElement(key, &b);
        if (e == nullptr) return nullptr;
        ownCursor.setElement(this, e, b);
        return &e->data;
    }

    // The newest element equal to the key, without moving the table's
    // cursor.
    const T* lookup(const K& key) const { return const_cast<SearchList_HashTable*>(this)->findElementData(key); }

    // Sets the bucket count while no bucket array is allocated; false after.
    bool setBucketCount(unsigned int n) {
        if (buckets != nullptr || n == 0) return false;
        bucketCount = n;
        return true;
    }
    unsigned int bucketsInUse() const { return bucketCount; }
    bool hasBucketArray() const { return buckets != nullptr; }

    // The largest prime of the table's list not above n; the smallest listed
    // prime for n below it.
    static unsigned int primeNotAbove(unsigned int n) {
        static const unsigned int primes[] = {3u,      7u,      13u,      31u,      61u,      127u,     257u,
                                              509u,    1021u,   2053u,    4093u,    8191u,    16381u,   32749u,
                                              65521u,  131071u, 262139u,  524287u,  1048573u, 2097143u, 4194301u,
                                              8388593u, 16777213u};
        unsigned int best = primes[0];
        for (unsigned int p : primes)
            if (p <= n) best = p;
        return best;
    }

private:
    friend class Cursor_HashTable<T, K>;

    static unsigned short blockCount(unsigned int n) {
        if (n == 0) return 1;
        return n > 0xFFFFu ? static_cast<unsigned short>(0xFFFFu) : static_cast<unsigned short>(n);
    }

    template <typename Key>
    unsigned int bucketOf(const Key& key) const {
        return static_cast<unsigned int>(key.hashValue()) % bucketCount;
    }

    template <typename Key>
    Element* findElement(const Key& key, unsigned int* bucketFound) const {
        if (this->count == 0 || buckets == nullptr) return nullptr;
        const unsigned int b = bucketOf(key);
        for (Element* e = buckets[b]; e != nullptr; e = e->next) {
            if (key == e->data) {
                if (bucketFound != nullptr) *bucketFound = b;
                return e;
            }
        }
        return nullptr;
    }

    T* findElementData(const K& key) {
        Element* e = findElement(key, nullptr);
        return e == nullptr ? nullptr : &e->data;
    }

    void release(Element* e) {
        e->~Element();
        memory.releaseElement(e);
    }

    void destroyElements() {
        if (buckets == nullptr) return;
        for (unsigned int b = 0; b < bucketCount; ++b) {
            Element* e = buckets[b];
            buckets[b] = nullptr;
            while (e != nullptr) {
                Element* next = e->next;
                release(e);
                e = next;
            }
        }
    }

    void freeBuckets() {
        if (buckets == nullptr) return;
        if (heap_ != nullptr)
            heap_->freeMemory(buckets);
        else
            ::operator delete(buckets);
        buckets = nullptr;
    }

    Cursor_HashTable<T, K> ownCursor;
    SearchListMemoryManager memory;
    ListHeap* heap_;
    Element** buckets;
    unsigned int bucketCount;
};

#endif
