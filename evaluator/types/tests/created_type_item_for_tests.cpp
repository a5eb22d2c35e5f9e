// Test-only persistent copies: every request makes a new copy, kept until
// the test program ends.
#include <memory>
#include <vector>

#include "evaluator/types/created_type_item.h"

const TypeItem* CreatedTypeItem::findOrCreateType(const TypeItem& type, int) {
    type.typeEntry();  // the copy keeps the resolved index, record and name
    static std::vector<std::unique_ptr<CreatedTypeItem>> kept;
    kept.emplace_back(new CreatedTypeItem(type));
    return kept.back().get();
}
