/*
 * Finds the function entry holding an offset without walking the whole list. The entries are
 * sorted by section, start and list position, and each item also carries the greatest last offset
 * seen so far in its section. use must run before find, as it rebuilds the items when the list,
 * its count or its array has changed.
 */
#include "symbols/function_entry_index.h"

#include <algorithm>

#include "symbols/rdr_executable_module_reader.h"

namespace {

// An entry at 0x10 of size 4 holds 0x10 to 0x13; one of size 0 holds just its start. Comparing the
// distance with the size avoids start + size, which could overflow.
bool holdsEntry(const RDR_Link_Symbol& symbol, const Unsigned_Bits& offset) {
    if (symbol.offset == offset) return true;
    return symbol.offset < offset && offset - symbol.offset < symbol.size;
}

// The last offset the entry holds, start + size - 1 at most 2^64 - 1; the
// start itself for size 0.
unsigned long long lastOf(const RDR_Link_Symbol& symbol) {
    const unsigned long long start = symbol.offset.value();
    const unsigned long long size = symbol.size.value();
    if (size == 0) return start;
    const unsigned long long last = start + (size - 1);
    return last < start ? ~0ULL : last;
}

}  // namespace

void IRDR_Function_Entry_Index::use(const List<const RDR_Link_Symbol*>& entries) {
    if (list_ == &entries && count_ == entries.count() && array_ == entries.begin()) return;
    list_ = &entries;
    count_ = entries.count();
    array_ = entries.begin();
    items_.clear();
    for (unsigned i = 0; i < entries.count(); ++i) {
        const RDR_Link_Symbol* entry = entries[i];
        if (entry == nullptr || entry->section == nullptr) continue;
        items_.push_back(Item{entry->section->id, entry->offset.value(), lastOf(*entry), i, entry});
    }
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        if (a.section != b.section) return a.section < b.section;
        if (a.start != b.start) return a.start < b.start;
        return a.position < b.position;
    });
    // With entries covering 0 to 99 and 10 to 19, the second item's reach becomes 99, so a search
    // for 50 does not stop there but goes on to the first.
    for (std::size_t i = 1; i < items_.size(); ++i)
        if (items_[i].section == items_[i - 1].section) items_[i].reach = std::max(items_[i].reach, items_[i - 1].reach);
}

const RDR_Link_Symbol* IRDR_Function_Entry_Index::find(unsigned int section, const Unsigned_Bits& offset) const {
    const unsigned long long at = offset.value();
    // Past the last item of the section starting at or below the offset.
    auto end = std::upper_bound(items_.begin(), items_.end(), std::make_pair(section, at),
                                [](const std::pair<unsigned, unsigned long long>& key, const Item& item) {
                                    return key.first < item.section ||
                                           (key.first == item.section && key.second < item.start);
                                });
    const Item* best = nullptr;
    for (auto it = end; it != items_.begin();) {
        --it;
        if (it->section != section) break;
        // Items from here down start below the offset and none reaches it.
        if (it->start < at && it->reach < at) break;
        // The walk goes by start, not by list position, so a hit does not end it: an item further
        // down may come later in the list and then wins.
        if ((best == nullptr || it->position > best->position) && holdsEntry(*it->entry, offset)) best = &*it;
    }
    return best != nullptr ? best->entry : nullptr;
}
