// IdList: hands out and takes back small integer ids. Ids 1 to base - 1 are
// reserved for callers that name them (claim); allocate() hands out the
// lowest free id at or above base. Id 0 is always in use.
#ifndef FOUNDATION_ID_LIST_H
#define FOUNDATION_ID_LIST_H

#include <cstdint>

#include "foundation/list.h"

class IdList {
public:
    // Highest id an entry can hold.
    static constexpr unsigned kMaxId = 0x7FFFFFFFu;

    // Ids 0 to base + 9 to start with, all free but id 0.
    explicit IdList(unsigned base);
    IdList(const IdList& other);
    IdList& operator=(const IdList& other);
    ~IdList();

    // Back to ids 0 to base + 9, all free but id 0.
    void releaseAll();
    // The lowest free id at or above base, marked used.
    unsigned allocate();
    // Marks id used and returns it; 0 when the id cannot be held (id 0 is
    // always used, ids above kMaxId have no entry).
    unsigned claim(unsigned id);
    // Marks id free; an id without an entry does nothing.
    void release(unsigned id);
    // A reserved id (0 < id < base) that is not in use.
    bool isAvailable(unsigned id) const;
    bool isUsed(unsigned id) const;

    unsigned base() const { return base_; }

private:
    // One entry per id: id * 2 + used bit, in ascending id order; entries 0 to
    // base - 1 are the ids 0 to base - 1 at their own index.
    std::uint32_t* entries() const { return static_cast<std::uint32_t*>(items_); }
    void insertEntry(unsigned index, unsigned id);

    unsigned base_;
    ListImplementation list_;
    void* items_;  // set by list_
};

#endif
