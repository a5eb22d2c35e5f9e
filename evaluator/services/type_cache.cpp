/*
 * Finds and stores unowned entry pointers in a map keyed by table address and code.
 */
#include "evaluator/services/type_cache.h"

const TYPE_ENTRY* TypeCache::find(const _TYPE_INDEX& index) const {
    const auto found = entries_.find(keyOf(index));
    return found != entries_.end() ? found->second : nullptr;
}

// A repeated index replaces the earlier pointer; the old entry isn't deleted.
void TypeCache::add(const _TYPE_INDEX& index, const TYPE_ENTRY* entry) { entries_[keyOf(index)] = entry; }
