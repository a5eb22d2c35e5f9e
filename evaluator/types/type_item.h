// TypeItem: the evaluator's handle of one debuggee type. Names the type by
// an EvaluatorTypeIndex, fetches the reader's record lazily through the
// engine, resolves typedef chains, classifies, sizes and spells the type.
#ifndef EVALUATOR_TYPES_TYPE_ITEM_H
#define EVALUATOR_TYPES_TYPE_ITEM_H

#include <cstdint>
#include <string>

#include "symbols/rdr_type_entry.h"

// A type index as the evaluator keeps it: the reader's table pointer at
// pointer width, or none (a predefined number), or the created-type marker.
struct EvaluatorTypeIndex : _TYPE_INDEX {
    // No table pointer can be all ones: the marker of the evaluator's own types.
    static const RDR_Debug_Type_Table* createdTable() {
        return reinterpret_cast<const RDR_Debug_Type_Table*>(~std::uintptr_t(0));
    }

    EvaluatorTypeIndex() = default;
    EvaluatorTypeIndex(unsigned int number) : _TYPE_INDEX(nullptr, number) {}
    EvaluatorTypeIndex(const _TYPE_INDEX& other) : _TYPE_INDEX(other) {}
    EvaluatorTypeIndex(const RDR_Debug_Type_Table* t, unsigned int c) : _TYPE_INDEX(t, c) {}

    EvaluatorTypeIndex& operator=(const _TYPE_INDEX& other) {
        table = other.table;
        code = other.code;
        return *this;
    }
    bool operator==(const _TYPE_INDEX& other) const { return table == other.table && code == other.code; }
    bool operator!=(const _TYPE_INDEX& other) const { return !(*this == other); }
    bool operator==(unsigned int number) const { return table == nullptr && code == number; }
    bool operator!=(unsigned int number) const { return !(*this == number); }

    bool isEmpty() const { return table == nullptr && code == 0; }
    bool isPredefined() const { return table == nullptr; }
    bool isCreated() const { return table == createdTable(); }
};

enum TypeKind {
    t_bool,
    t_char,
    t_signedChar,
    t_unsignedChar,
    t_signedShortInt,
    t_unsignedShortInt,
    t_signedInt,
    t_unsignedInt,
    t_signedLongInt,
    t_unsignedLongInt,
    t_signedLongLongInt,
    t_unsignedLongLongInt,
    t_float,
    t_double,
    t_longDouble,
    t_complexFloat,
    t_complexDouble,
    t_complexLongDouble,
    t_pointer,
    t_array,
    t_enum,
    t_reference,
    t_namedType,
    t_void,
    t_wchar_t,
    t_function
};

// The name of a kind ("t_pointer").
const char* typeKindName(TypeKind kind);

class TypeItem;

// What the front end knows of a function type: its return type; the
// parameters are not described here.
struct FunctionInfoBlock {
    const TypeItem* returnType = nullptr;
    unsigned parameterCount = 0;
    const TypeItem** parameterTypes = nullptr;
    bool flag = false;
};

// The classification flags, computed by setTypeFlags().
struct TypeFlags {
    unsigned nameKnown : 1;
    unsigned flagsSet : 1;
    unsigned isBool : 1;
    unsigned isChar : 1;
    unsigned isReal : 1;
    unsigned isEnum : 1;
    unsigned isPointer : 1;
    unsigned isGenericPointer : 1;
    unsigned isArray : 1;
    unsigned isReference : 1;
    unsigned isVoid : 1;
    unsigned isComplex : 1;
    unsigned isCreated : 1;
    unsigned isNamed : 1;
    unsigned isFunction : 1;
};

class TypeItem {
public:
    TypeItem();
    TypeItem(unsigned int number);
    TypeItem(const _TYPE_INDEX& index);
    TypeItem(const EvaluatorTypeIndex& index);
    TypeItem(const TypeItem& other);  // the function information is not copied
    virtual ~TypeItem();

    TypeItem& operator=(const EvaluatorTypeIndex& index);
    TypeItem& operator=(const _TYPE_INDEX& index);
    TypeItem& operator=(const TypeItem& other);

    // Structural equality (TypeComparator).
    bool operator==(const TypeItem& other) const;
    bool operator!=(const TypeItem& other) const { return !(*this == other); }

    const EvaluatorTypeIndex& index() const { return index_; }
    const TypeFlags& flags() const { return flags_; }

    // The record after the typedef chain, or null.
    const TYPE_ENTRY* typeEntry() const;
    TypeKind kind() const;
    static const TypeItem* simpleType(TypeKind kind);
    // The current handle's wchar_t: the unit's typedef of that name, else
    // the 4-byte predefined type; kept by the handle.
    static const TypeItem* wcharType();
    unsigned typeSize() const;

    void setTypeFlags() const;
    void resetTypeFlags();

    const char* demangledTypeName() const;
    const char* shortTypeName() const;
    // A trace text in one static buffer that the next call overwrites.
    const char* format() const;

    TypeItem dereference() const;
    TypeItem referent() const;
    const TypeItem* enumType() const;
    const TypeItem* reduce() const;
    FunctionInfoBlock* functionInfoBlock() const;

    int isBaseClass() const;
    int isClassOrStruct() const;
    int isEmptyClassOrStruct() const;
    int isUnion() const;
    int isWChar() const;

    // fallback for a null or empty text and for one beginning with "__".
    const char* makeName(const char* text, const char* fallback) const;

    // Strips typedef and class-definition records, turns floating-point
    // records into predefined numbers; 1 when it passed a typedef or class
    // definition or made the wide-character change. A chain that comes back
    // to an index it passed ends unresolved.
    int simplify() const;

    // Size, spelling and kind of a predefined number (pointer bit clear);
    // size 0 and "??" for a number without one.
    static unsigned predefinedSize(unsigned number);
    static const char* predefinedSpelling(unsigned number);

    // The record of a table or created index as the engine gives it (no
    // typedef followed); null for a predefined number or a failed request.
    static const TYPE_ENTRY* rawEntry(const _TYPE_INDEX& index);

    // The pointer width of the current handle: 4 or 8.
    static unsigned pointerSize();

    // No record to consult: a predefined number, or a table index whose
    // record the engine did not give.
    bool predefinedOrUnresolved() const;

protected:
    void setEntry(const TYPE_ENTRY* entry) const { entry_ = entry; }
    void markCreated() { flags_.isCreated = 1; }
    void setName(const std::string& name) const {
        name_ = name;
        shortNameOffset_ = 0;
        flags_.nameKnown = 1;
    }
    void markNamed() { flags_.isNamed = 1; }

private:
    const char* demangledTypeNameInt() const;
    void setShortNameOffset() const;
    void clearName() const;

    mutable FunctionInfoBlock* functionInfo_ = nullptr;
    mutable EvaluatorTypeIndex index_;
    mutable const TYPE_ENTRY* entry_ = nullptr;
    mutable std::string name_;
    mutable unsigned short shortNameOffset_ = 0;
    mutable TypeFlags flags_{};
};

#endif
