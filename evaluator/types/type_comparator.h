// TypeComparator: structural equality of two types across type tables,
// walking both records in step; pairs under comparison end recursion.
#ifndef EVALUATOR_TYPES_TYPE_COMPARATOR_H
#define EVALUATOR_TYPES_TYPE_COMPARATOR_H

#include "evaluator/types/type_item.h"

class TypeComparator : public TypeItem {
public:
    // One cell pairs an index of the first type with one of the second; next links to further
    // pairs, so a caller can put a cell in front of the list it was given without changing that
    // list.
    struct TypesList {
        TypesList* next;
        _TYPE_INDEX first;
        _TYPE_INDEX second;
    };

    // Goes through TypeItem's copy constructor: index, record, name and flags come along, the
    // function information block does not.
    explicit TypeComparator(const TypeItem& item) : TypeItem(item) {}
    // Starts from the index alone; the record is fetched when a TypeItem method first needs it.
    explicit TypeComparator(const _TYPE_INDEX& index) : TypeItem(index) {}
    ~TypeComparator() override;

    // 1 equal, 0 different.
    static int compareTypeIndex(const TypeItem& a, const TypeItem& b);
    static int compareTypeIndex(const EvaluatorTypeIndex& a, const EvaluatorTypeIndex& b);
    static int compareTypeIndex(_TYPE_INDEX a, _TYPE_INDEX b);
    static int compareTypeIndex(_TYPE_INDEX a, _TYPE_INDEX b, TypesList* list);
    int compareTypeIndex(TypeComparator& other, TypesList* list);
    int compareTypeIndexFast(TypeComparator& other, TypesList* list);

    static int stringCompare(const char* a, const char* b);

private:
    static int compareBodies(const TYPE_ENTRY& a, const TYPE_ENTRY& b, TypesList* list);
    static int compareLists(const TYPE_ENTRY& a, const TYPE_ENTRY& b, TypesList* list);
};

#endif
