/*
 * Decides whether two type indexes, possibly from different tables, describe the same type,
 * answering 1 or 0. The static overloads wrap both indexes in comparators, and the member
 * compareTypeIndex() tries the indexes, simplifies both sides, tries again and only then compares
 * the records. compareBodies() and compareLists() call back for each nested index, so both type
 * graphs are walked in step. The pairs being compared form a TypesList linked through the stack
 * frames, and a pair from different tables that is met again on that path is taken as equal.
 */
#include "evaluator/types/type_comparator.h"

#include <cstring>

namespace {

// Looks at the low part and the kind only; records with a separate high part, such as enum bounds,
// compare that themselves.
bool sameNumber(const TN_NUMBER& a, const TN_NUMBER& b) { return a.low == b.low && a.kind == b.kind; }

}  // namespace

TypeComparator::~TypeComparator() = default;

// Answers 1 for equal, the reverse of strcmp. A missing name and an empty one are the same, so
// nullptr against "" gives 1.
int TypeComparator::stringCompare(const char* a, const char* b) {
    if (a == nullptr) return b == nullptr || *b == '\0';
    if (b == nullptr) return *a == '\0';
    return std::strcmp(a, b) == 0;
}

int TypeComparator::compareTypeIndex(const TypeItem& a, const TypeItem& b) {
    TypeComparator left(a), right(b);
    return left.compareTypeIndex(right, nullptr);
}

int TypeComparator::compareTypeIndex(const EvaluatorTypeIndex& a, const EvaluatorTypeIndex& b) {
    return compareTypeIndex(static_cast<_TYPE_INDEX>(a), static_cast<_TYPE_INDEX>(b), nullptr);
}

int TypeComparator::compareTypeIndex(_TYPE_INDEX a, _TYPE_INDEX b) { return compareTypeIndex(a, b, nullptr); }

// The entry for nested indexes: list carries the pairs already open further up, and null means
// that none are.
int TypeComparator::compareTypeIndex(_TYPE_INDEX a, _TYPE_INDEX b, TypesList* list) {
    TypeComparator left(a), right(b);
    return left.compareTypeIndex(right, list);
}

// A 1 is final, but a 0 only means that the indexes alone do not show equality, so the caller goes
// on to the records.
int TypeComparator::compareTypeIndexFast(TypeComparator& other, TypesList* list) {
    const _TYPE_INDEX& a = index();
    const _TYPE_INDEX& b = other.index();
    // Within one table the code identifies the record. Predefined numbers share the null table, so
    // 130 meets 130 here without any record.
    if (a.table == b.table) return a.code == b.code;
    // Example: a Node in each of two tables holds a pointer to Node. Following that member leads
    // back to the same pair, which is found here and answered 1; the remaining fields still decide
    // the outcome.
    for (const TypesList* node = list; node != nullptr; node = node->next) {
        const bool forward = node->first.table == a.table && node->first.code == a.code &&
                             node->second.table == b.table && node->second.code == b.code;
        // Equality has no direction, so the pair also counts when its sides are swapped.
        const bool backward = node->first.table == b.table && node->first.code == b.code &&
                              node->second.table == a.table && node->second.code == a.code;
        if (forward || backward) return 1;
    }
    return 0;
}

int TypeComparator::compareTypeIndex(TypeComparator& other, TypesList* list) {
    if (compareTypeIndexFast(other, list)) return 1;
    // Asked again whatever simplify() answers: a floating-point record that
    // became a predefined number must meet that number.
    simplify();
    // Both sides are simplified before the second attempt, so a typedef on one side can match its
    // target on the other.
    other.simplify();
    if (compareTypeIndexFast(other, list)) return 1;
    // A null table now means a number, which has no record to compare; equal numbers were already
    // accepted above.
    if (index().table == nullptr || other.index().table == nullptr) return 0;
    const TYPE_ENTRY* left = typeEntry();
    const TYPE_ENTRY* right = other.typeEntry();
    // Without a record on either side the two count as equal; with a record on one side only they
    // differ.
    if (left == nullptr || right == nullptr) return left == nullptr && right == nullptr;
    if (left->NodeType != right->NodeType) return 0;
    // Pushed after simplification, so it holds the resolved indexes. It lives in this frame, which
    // is enough because the nested comparisons finish before the return.
    TypesList node{list, index(), other.index()};
    return compareBodies(*left, *right, &node);
}

// Lists are compared cell by cell in order, so the same members in another order differ. Parameter
// lists compare types only, while name and index lists also compare names.
int TypeComparator::compareLists(const TYPE_ENTRY& a, const TYPE_ENTRY& b, TypesList* list) {
    if (a.list.kind != b.list.kind) return 0;
    switch (a.list.kind) {
        case TNlist::kNameList: {
            const TN_NAMELIST *x = a.list.first.names, *y = b.list.first.names;
            for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
                if (!sameNumber(x->offset, y->offset) || !stringCompare(x->name, y->name)) return 0;
            // The loop stops at the shorter list, so both must have ended: two cells against one
            // leaves x non-null and gives 0. The other list kinds end the same way.
            return x == nullptr && y == nullptr;
        }
        case TNlist::kIndexList: {
            const TN_INDEXLIST *x = a.list.first.indexes, *y = b.list.first.indexes;
            for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
                if (!sameNumber(x->value, y->value) || x->word != y->word || x->valueHigh != y->valueHigh ||
                    !stringCompare(x->name, y->name))
                    return 0;
            return x == nullptr && y == nullptr;
        }
        case TNlist::kTypeList: {
            const TN_TYPELIST *x = a.list.first.types, *y = b.list.first.types;
            for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
                if (!compareTypeIndex(x->type, y->type, list)) return 0;
            return x == nullptr && y == nullptr;
        }
        case TNlist::kParameterList: {
            const TN_PARMLIST *x = a.list.first.parameters, *y = b.list.first.parameters;
            for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
                if (!compareTypeIndex(x->type, y->type, list)) return 0;
            return x == nullptr && y == nullptr;
        }
        default: return 0;
    }
}

// Compares the fields of two records of one node type. Plain fields and names mostly come first,
// so that a mismatch ends the && chain before any nested type is followed.
int TypeComparator::compareBodies(const TYPE_ENTRY& a, const TYPE_ENTRY& b, TypesList* list) {
    if (a.NodeType != b.NodeType) return 0;
    // Hands the open pairs to each nested comparison; without them a cycle across two tables would
    // not be recognized.
    auto same = [list](const _TYPE_INDEX& x, const _TYPE_INDEX& y) { return compareTypeIndex(x, y, list); };
    switch (a.NodeType) {
        case TE_ARRAY: {
            const TNarray &x = a.array, &y = b.array;
            return x.flags == y.flags && x.bytes == y.bytes && x.word == y.word && stringCompare(x.name, y.name) &&
                   same(x.bounds, y.bounds) && same(x.type, y.type);
        }
        case TE_BASECLASS: {
            const TNbaseclass &x = a.baseclass, &y = b.baseclass;
            if (x.flags != y.flags || x.prot != y.prot) return 0;
            // The flag tells whether the base's position is an expression or a number. Testing x
            // alone is enough, as the flags were found equal above.
            if ((x.flags & TNbaseclass::kOffsetExpression) != 0) {
                if (x.expression.length != y.expression.length) return 0;
                // Empty expressions match without touching the bytes, and a null pointer with a
                // nonzero length counts as different, so memcmp never receives null.
                if (x.expression.length != 0 &&
                    (x.expression.bytes == nullptr || y.expression.bytes == nullptr ||
                     std::memcmp(x.expression.bytes, y.expression.bytes, x.expression.length) != 0))
                    return 0;
            } else if (!sameNumber(x.offset, y.offset)) {
                return 0;
            }
            return same(x.type, y.type);
        }
        case TE_BITSTRING: {
            // Field by field: the record's padding carries nothing.
            const TNbitstring &x = a.bitstring, &y = b.bitstring;
            return x.flags == y.flags && x.offset == y.offset && sameNumber(x.numBits, y.numBits);
        }
        case TE_CLASS: {
            const TNclass &x = a.classType, &y = b.classType;
            // The nested item list comes last, since it leads through all members and is the
            // costly part.
            return x.flags == y.flags && x.bytes == y.bytes && x.word == y.word && x.items == y.items &&
                   stringCompare(x.mangledName, y.mangledName) && stringCompare(x.name, y.name) &&
                   stringCompare(x.somName, y.somName) && same(x.itemList, y.itemList);
        }
        case TE_CLASSMEMBER: {
            const TNclassmember &x = a.classmember, &y = b.classmember;
            return x.flags == y.flags && x.prot == y.prot && sameNumber(x.offset, y.offset) &&
                   stringCompare(x.name, y.name) && stringCompare(x.staticName, y.staticName) && same(x.type, y.type);
        }
        // These three node types share the procedure layout; the earlier node type check keeps a
        // function from matching a procedure.
        case TE_ENTRY:
        case TE_FUNCTION:
        case TE_PROCEDURE: {
            const TNprocedure &x = a.procedure, &y = b.procedure;
            return x.flags == y.flags && x.args == y.args && x.maxArgs == y.maxArgs && same(x.retType, y.retType) &&
                   same(x.typeList, y.typeList);
        }
        case TE_ENUM: {
            const TNenum &x = a.enumType, &y = b.enumType;
            return sameNumber(x.minNdx, y.minNdx) && sameNumber(x.maxNdx, y.maxNdx) && x.minNdxHigh == y.minNdxHigh &&
                   x.maxNdxHigh == y.maxNdxHigh && x.word == y.word && stringCompare(x.name, y.name) &&
                   same(x.type, y.type);
        }
        case TE_LIST: return compareLists(a, b, list);
        // Two macro records are equal whatever they contain.
        case TE_MACRO: return 1;
        case TE_MEMBERFUNCTION: {
            const TNmemberfunction &x = a.memberfunction, &y = b.memberfunction;
            // The mangled name identifies the function; the demangled one is not compared.
            return x.flags == y.flags && x.prot == y.prot && x.kind == y.kind && x.virtNo == y.virtNo &&
                   stringCompare(x.mangledName, y.mangledName) && same(x.fcnInfo, y.fcnInfo);
        }
        case TE_MEMBERPOINTER: {
            const TNmemberpointer &x = a.memberpointer, &y = b.memberpointer;
            return x.word == y.word && same(x.type, y.type) && same(x.classType, y.classType) &&
                   same(x.pointerType, y.pointerType);
        }
        case TE_POINTER: {
            const TNpointer &x = a.pointer, &y = b.pointer;
            return x.flags == y.flags && same(x.type, y.type) && same(x.ptrType, y.ptrType);
        }
        case TE_REFERENCE: return a.reference.flags == b.reference.flags && same(a.reference.type, b.reference.type);
        case TE_REF_PARAM: return same(a.fortranType.type, b.fortranType.type);
        case TE_STRUCTURE: {
            const TNstructure &x = a.structure, &y = b.structure;
            return x.word == y.word && x.n == y.n && x.size == y.size && stringCompare(x.name, y.name) &&
                   same(x.type, y.type) && same(x.typeList, y.typeList) && same(x.nameList, y.nameList);
        }
        case TE_USING_DECLARATION: {
            const TNusingDeclaration &x = a.usingDeclaration, &y = b.usingDeclaration;
            return x.prot == y.prot && stringCompare(x.name, y.name) && same(x.baseClass, y.baseClass);
        }
        case TE_FLOATING_POINT:
            return a.floatingPoint.word == b.floatingPoint.word && same(a.floatingPoint.type, b.floatingPoint.type);
        case TE_LOOKUP_BY_SYMBOL:
            return a.lookupBySymbol.flags == b.lookupBySymbol.flags &&
                   stringCompare(a.lookupBySymbol.symName, b.lookupBySymbol.symName);
        // A node type without a case differs even from an identical record in another table;
        // within one table, equal codes were accepted earlier.
        default: return 0;
    }
}
