// CreatedTypeItem: a type the evaluator makes or keeps itself (a persistent
// copy, a pointer, reference, array or typedef), owned by the current
// handle's list.
#ifndef EVALUATOR_TYPES_CREATED_TYPE_ITEM_H
#define EVALUATOR_TYPES_CREATED_TYPE_ITEM_H

#include "evaluator/types/type_item.h"

class CreatedTypeItem : public TypeItem {
public:
    // The persistent copy of type (ignoreName 1: named or not).
    static const TypeItem* findOrCreateType(const TypeItem& type, int ignoreName);
    static const TypeItem* findOrCreateType(const TypeItem& type) { return findOrCreateType(type, 1); }

protected:
    explicit CreatedTypeItem(const TypeItem& type) : TypeItem(type) { markCreated(); }
};

#endif
