// TypeCache: an expression handle's cache of the engine's type entries by
// type index.
#ifndef EVALUATOR_SERVICES_TYPE_CACHE_H
#define EVALUATOR_SERVICES_TYPE_CACHE_H

#include <cstdint>
#include <map>
#include <utility>

#include "symbols/rdr_type_entry.h"

class TypeCache {
public:
    // The entry cached for the index, or null.
    const TYPE_ENTRY* find(const _TYPE_INDEX& index) const;
    void add(const _TYPE_INDEX& index, const TYPE_ENTRY* entry);
    void clearCache() { entries_.clear(); }
    unsigned count() const { return static_cast<unsigned>(entries_.size()); }

private:
    using Key = std::pair<std::uintptr_t, unsigned>;
    static Key keyOf(const _TYPE_INDEX& index) {
        return Key(reinterpret_cast<std::uintptr_t>(index.table), index.code);
    }
    std::map<Key, const TYPE_ENTRY*> entries_;
};

#endif
