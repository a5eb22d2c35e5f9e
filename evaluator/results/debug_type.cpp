// The data-type table and the data type of a result-tree node.
#include "evaluator/results/debug_type.h"

#include <cstring>

#include "evaluator/results/tree_node.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"

namespace {

// The first count entries of reps are the representations a data type allows, and initial is the
// default it starts with. A count of 0 marks a number that QueryTypeRepresentations answers with
// 53.
struct Row {
    UBYTE4 count;
    UBYTE4 reps[5];
    UBYTE2 initial;
};

// By data type number 0 to 22.
const Row kRows[kTypeLast + 1] = {
    {0, {}, 0},
    {3, {5, 2, 1}, 5},
    {2, {8, 1}, 8},
    {2, {2, 1}, 2},
    {4, {9, 10, 11, 19}, 9},
    {5, {9, 10, 11, 19, 6}, 6},
    {3, {11, 9, 10}, 11},
    {4, {6, 11, 9, 10}, 6},
    {0, {}, 0}, {0, {}, 0}, {0, {}, 0}, {0, {}, 0}, {0, {}, 0}, {0, {}, 0}, {0, {}, 0},
    {4, {12, 13, 14, 15}, 12},
    {0, {}, 0}, {0, {}, 0},
    {3, {17, 2, 1}, 17},
    {3, {2, 5, 1}, 2},
    {5, {9, 10, 11, 19, 6}, 9},
    {4, {11, 6, 9, 10}, 11},
    {2, {9, 10}, 0},
};

// Gives callers a readable pointer even when the count is 0.
const UBYTE4 kNoReps[1] = {0};

}  // namespace

// Built on the first call and never deleted, so it stays usable while other static objects are
// destroyed.
DebugType& DebugType::instance() {
    static DebugType* one = new DebugType();
    return *one;
}

DebugType::DebugType() {
    // This is the order in which QueryTypes lists the types, not a numeric one. The same array
    // serves every language and only the count differs, so moving an entry can change which
    // languages see it.
    static const UBYTE4 order[13] = {1, 19, 3, 2, 4, 22, 5, 20, 6, 7, 21, 18, 15};
    std::memcpy(types_, order, sizeof types_);
    for (unsigned t = 0; t <= kTypeLast; ++t) defaults_[t] = kRows[t].initial;
}

// The caller gets the object's own array, not a copy, and must neither write to it nor free it.
UBYTE2 DebugType::QueryTypes(UBYTE4& count, UBYTE4*& types, unsigned int language) const {
    count = numTypes(language);
    types = const_cast<UBYTE4*>(types_);
    return 50;
}

UBYTE2 DebugType::QueryTypeRepresentations(unsigned int type, UBYTE4& count, UBYTE4*& reps) const {
    if (type > kTypeLast || kRows[type].count == 0) {
        count = 0;
        reps = const_cast<UBYTE4*>(kNoReps);
        return 53;
    }
    count = kRows[type].count;
    // This points into the constant table; the cast only suits the signature, and writing through
    // it is undefined.
    reps = const_cast<UBYTE4*>(kRows[type].reps);
    return 52;
}

UBYTE2 DebugType::SetDefaultRep(unsigned int type, unsigned int rep) {
    UBYTE4 count = 0;
    UBYTE4* reps = nullptr;
    if (QueryTypeRepresentations(type, count, reps) != 52 || count == 0) return 55;
    // Searches from the end with a 1-based position, where 0 means not found. For type 2, with
    // representations 8 and 1, asking for 1 stops at 2 and is stored, while asking for 5 reaches 0
    // and returns 55 with the old default kept.
    unsigned i = count;
    while (i > 0 && reps[i - 1] != rep) --i;
    if (i == 0) return 55;
    defaults_[type] = static_cast<UBYTE2>(rep);
    if (type == kTypeClass) {
        // Both filter bits are cleared first, so the new choice replaces the former one.
        // kRepNoClasses sets both bits again, and a representation named in neither test leaves
        // both clear.
        classFilter_ &= ~static_cast<std::uint32_t>(noBaseClasses | noClassMembers);
        if (rep == kRepNoBaseClasses || rep == kRepNoClasses) classFilter_ |= noBaseClasses;
        if (rep == kRepNoClassMembers || rep == kRepNoClasses) classFilter_ |= noClassMembers;
    }
    return 54;
}

// Describes the node's own type_; the result item supplies only whether its value lies in debugger
// space.
unsigned short TreeNode::QueryResultType(const StackItem& result, UBYTE2& count, UBYTE2*& classes, UBYTE2*& reps,
                                         UBYTE2& defaultIndex, UBYTE1*& typeName, UBYTE2& dataType) {
    return QueryResultType(type_, count, classes, reps, defaultIndex, typeName,
                           result.inDebuggerAddressSpace() ? 1 : 0, dataType);
}

// Sorts a type into a data type with its representations and returns 16, or 17 when no case fits.
// The two lists are static and shared by all nodes, so the next call overwrites them and callers
// must copy what they want to keep.
unsigned short TreeNode::QueryResultType(const TypeItem& type, UBYTE2& count, UBYTE2*& classes, UBYTE2*& reps,
                                         UBYTE2& defaultIndex, UBYTE1*& typeName, int inDebuggerSpace,
                                         UBYTE2& dataType) {
    static UBYTE2 repList[5];
    static UBYTE2 classList[5];
    setInternalRepresentation();
    const char* name = nullptr;
    try {
        name = type.demangledTypeName();
    } catch (const InvalidOp&) {
        // A type whose name cannot be had is still classified and shows an empty name.
        name = nullptr;
    }
    const char* plain = name != nullptr ? name : "";
    typeName_ = has(fromRegister) ? ByteString("register ", 9, plain, static_cast<unsigned>(std::strlen(plain)))
                                  : ByteString(plain, static_cast<unsigned>(std::strlen(plain)));
    static const UBYTE1 empty[1] = {0};
    typeName = has(hideTypeName) || typeName_.length() == 0
                   ? const_cast<UBYTE1*>(empty)
                   : const_cast<UBYTE1*>(static_cast<const unsigned char*>(typeName_));

    // One outcome of the classification: the first n entries of reps and classes run in parallel,
    // and the rest are zero.
    struct Answer {
        UBYTE2 dataType;
        unsigned n;
        UBYTE2 reps[5];
        UBYTE2 classes[5];
    };
    // Used by the pointer and array cases, which throw for a value in debugger space instead of
    // returning 17, so callers must expect InvalidOp.
    auto refuseDebuggerSpace = [&] {
        if (inDebuggerSpace) throw InvalidOp(InvalidOp::RTRC_Other, "TreeNode::QueryResultType", __LINE__);
    };
    // The flags must be set before they are read, here and for each pointer target and array
    // element below.
    type.setTypeFlags();
    const TypeFlags& f = type.flags();
    const TYPE_ENTRY* entry = type.typeEntry();
    Answer a{};
    // Pointers and arrays are tested before predefined types, so a predefined index that is
    // flagged as a pointer is answered as a pointer, not as an integer.
    if (f.isPointer) {
        refuseDebuggerSpace();
        if (f.isGenericPointer) {
            a = {kTypePointerToVoid, 2, {9, 10}, {0, 0}};
        } else {
            // The target decides the list: character targets add representation 6 to the four of
            // other pointers.
            const TypeItem target = type.dereference();
            target.setTypeFlags();
            if (target.flags().isChar)
                a = {kTypePointerToChar, 5, {9, 10, 11, 19, 6}, {1, 1, 3, 2, 0}};
            else if (target.isWChar())
                a = {kTypePointerToWchar, 5, {9, 10, 11, 19, 6}, {1, 1, 3, 2, 0}};
            else
                a = {kTypePointer, 4, {9, 10, 11, 19}, {1, 1, 3, 2}};
        }
    } else if (f.isArray) {
        refuseDebuggerSpace();
        const TypeItem element = type.dereference();
        element.setTypeFlags();
        if (element.flags().isChar || element.isWChar())
            a = {kTypeArrayOfChar, 4, {9, 10, 11, 6}, {0, 0, 3, 0}};
        else
            a = {kTypeArray, 3, {9, 10, 11}, {0, 0, 3}};
    } else if (type.predefinedOrUnresolved() && !type.index().isEmpty()) {
        // Whatever matches no earlier flag is an integer. The list here is 1, 2 while bit strings
        // and enums use 2, 1, so a default of 2 gives index 1 here and 0 there.
        if (f.isBool)
            a = {kTypeBoolean, 3, {17, 2, 1}, {0, 0, 0}};
        else if (f.isChar || type.isWChar())
            a = {kTypeCharacter, 3, {5, 2, 1}, {0, 0, 0}};
        else if (f.isReal)
            a = {kTypeFloat, 2, {8, 1}, {0, 0}};
        else if (f.isComplex)
            a = {kTypeFloat, 1, {8}, {0}};
        else
            a = {kTypeInteger, 2, {1, 2}, {0, 0}};
    } else if (entry != nullptr && (entry->NodeType == TE_BITSTRING || entry->NodeType == TE_ENUM)) {
        a = {kTypeInteger, 2, {2, 1}, {0, 0}};
    } else if (entry != nullptr && entry->NodeType == TE_CHARSTRING) {
        a = {kTypeNone, 1, {6}, {0}};
    } else if (entry != nullptr && entry->NodeType == TE_CLASS) {
        a = {kTypeClass, 4, {12, 13, 14, 15}, {4, 4, 4, 4}};
    } else if (entry != nullptr && entry->NodeType == TE_STRUCTURE) {
        a = {kTypeNone, 1, {0}, {2}};
    } else if (entry != nullptr && entry->NodeType == TE_REFERENCE) {
        // A reference is answered as its target. The call builds typeName_ again, so the caller
        // sees the target's name and not that of the reference.
        return QueryResultType(TypeItem(entry->reference.type), count, classes, reps, defaultIndex, typeName,
                               inDebuggerSpace, dataType);
    } else {
        // Only the type name has been set by now; the other outputs keep the caller's values.
        return 17;
    }
    // The lists are copied out because a ends with this call.
    std::memcpy(repList, a.reps, sizeof repList);
    std::memcpy(classList, a.classes, sizeof classList);
    count = static_cast<UBYTE2>(a.n);
    reps = repList;
    classes = classList;
    dataType = a.dataType;
    // A default not in this node's list (or none) gives the first position.
    defaultIndex = 0;
    if (a.dataType != kTypeNone) {
        const unsigned wanted = DebugType::instance().defaultRep(a.dataType);
        // With the list 9, 10, 11, 19 a default of 11 gives index 2.
        for (unsigned i = 0; i < a.n; ++i)
            if (a.reps[i] == wanted) defaultIndex = static_cast<UBYTE2>(i);
    }
    return 16;
}
