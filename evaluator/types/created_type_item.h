// CreatedTypeItem: a type the evaluator makes or keeps itself (a persistent
// copy, a pointer, reference, array or typedef), owned by the current
// handle's list, newest first. Pointers, references and arrays carry a
// record of the reader's shape under a numbered created index.
#ifndef EVALUATOR_TYPES_CREATED_TYPE_ITEM_H
#define EVALUATOR_TYPES_CREATED_TYPE_ITEM_H

#include "evaluator/types/type_item.h"

class CreatedTypeItem : public TypeItem {
public:
    // A copy of type, linked at the head of the current handle's list.
    explicit CreatedTypeItem(const TypeItem& type);
    // Destroys the items after this one too.
    ~CreatedTypeItem() override;
    CreatedTypeItem(const CreatedTypeItem&) = delete;
    CreatedTypeItem& operator=(const CreatedTypeItem&) = delete;

    // The newest item of the current handle, or null.
    static CreatedTypeItem* firstItem();
    CreatedTypeItem* nextItem() const { return next_; }

    // The first item from `from` on whose record has that node type.
    static const CreatedTypeItem* findNode(unsigned int nodeType, const CreatedTypeItem* from);
    // With a name: a named item of the same index spelled name; without:
    // an unnamed item of the same index. Null when none.
    static const CreatedTypeItem* findType(const TypeItem& type, const char* name);

    // The persistent copy of type, found or made (ignoreName 1: named or not).
    static const CreatedTypeItem* findOrCreateType(const TypeItem& type, int ignoreName);
    static const CreatedTypeItem* findOrCreateType(const TypeItem& type) { return findOrCreateType(type, 1); }

    // The number the next numbered item takes; never reset.
    static unsigned int nextIndex() { return _nextIndex; }

protected:
    // A numbered item: index {created marker, next number}, no record yet.
    CreatedTypeItem();
    void setRecord(const TYPE_ENTRY* record, const std::string& spelling);

private:
    void link();

    static unsigned int _nextIndex;
    CreatedTypeItem* next_ = nullptr;
};

class CreatedPointerTypeItem : public CreatedTypeItem {
public:
    // A pointer of the handle's width to pointee: found or made.
    static const TypeItem* findPointerType(const TypeItem& pointee);
    ~CreatedPointerTypeItem() override;

private:
    explicit CreatedPointerTypeItem(const TypeItem& pointee);
    TYPE_ENTRY record_{TE_POINTER};
};

class CreatedReferenceTypeItem : public CreatedTypeItem {
public:
    static const TypeItem* findReferenceType(const TypeItem& referent);
    ~CreatedReferenceTypeItem() override;

private:
    explicit CreatedReferenceTypeItem(const TypeItem& referent);
    TYPE_ENTRY record_{TE_REFERENCE};
};

class CreatedArrayTypeItem : public CreatedTypeItem {
public:
    static const TypeItem* findArrayType(const TypeItem& element, unsigned long long count);
    ~CreatedArrayTypeItem() override;

private:
    CreatedArrayTypeItem(const TypeItem& element, unsigned long long count, unsigned long long size);
    TYPE_ENTRY record_{TE_ARRAY};
};

class CreatedTypedefTypeItem : public CreatedTypeItem {
public:
    // A named copy of type spelled name: found or made.
    static const TypeItem* findTypedef(const TypeItem& type, const char* name);

private:
    CreatedTypedefTypeItem(const TypeItem& type, const char* name);
};

// Persistent types behind arrays, pointers and references.
class CreatedDereferenceTypeItem : public CreatedTypeItem {
public:
    static const TypeItem* findArrayElement(const TypeItem& array);
    static const TypeItem* findDereferencedType(const TypeItem& pointer);
    static const TypeItem* findReferencedType(const TypeItem& reference);

private:
    CreatedDereferenceTypeItem() = delete;
};

#endif
