/*
 * Turns a node type into the debug type class that represents it, using one switch for every
 * question about that mapping. Both createDebugType overloads and hasClass call withClass, which
 * hands the chosen class to a callback as a typed null pointer; the callback takes the type from
 * the pointer's declaration and builds the object through make or copy. A kind added to the switch
 * is therefore known to all three at once, and a kind left out of it is refused by all three.
 */
#include "symbols/irdr_type_entry.h"

#include <cstdio>
#include <type_traits>

#include "foundation/assertion.h"
#include "symbols/module_heap.h"

namespace {

template <typename C>
RDR_Debug_Type* make(const RDR_Object_Module_Reader& reader) {
    // The reader as placement argument selects the operator new that draws from the module's pool,
    // so the object needs no delete of its own.
    return new (reader) C();
}

template <typename C>
RDR_Debug_Type* copy(const TYPE_ENTRY& entry, const RDR_Object_Module_Reader& reader) {
    // C was chosen from entry.NodeType, so the node type check in its constructor passes here; it
    // matters to code that constructs a class directly.
    return new (reader) C(entry);
}

// Calls f with a null pointer of the class of the node type; false when the
// node type has none.
template <typename F>
bool withClass(unsigned int nodeType, F f) {
    // Only the static type of the pointer carries information. With TE_ARRAY, f receives an
    // IRDR_Type_Array*, from which make<IRDR_Type_Array> follows. The body of f is instantiated
    // for each class listed, so it must compile for all of them and must not dereference its
    // argument.
    switch (nodeType) {
        case TE_AREA: f(static_cast<IRDR_Type_Area*>(nullptr)); return true;
        case TE_ARRAY: f(static_cast<IRDR_Type_Array*>(nullptr)); return true;
        case TE_BASECLASS: f(static_cast<IRDR_Type_Baseclass*>(nullptr)); return true;
        case TE_BITSTRING: f(static_cast<IRDR_Type_Bitstring*>(nullptr)); return true;
        case TE_CHARSTRING: f(static_cast<IRDR_Type_Charstring*>(nullptr)); return true;
        case TE_CLASS: f(static_cast<IRDR_Type_Class*>(nullptr)); return true;
        case TE_CLASSDEF: f(static_cast<IRDR_Type_Classdef*>(nullptr)); return true;
        case TE_CLASSMEMBER: f(static_cast<IRDR_Type_Classmember*>(nullptr)); return true;
        case TE_CODELABEL: f(static_cast<IRDR_Type_Codelabel*>(nullptr)); return true;
        case TE_ENUM: f(static_cast<IRDR_Type_Enum*>(nullptr)); return true;
        case TE_FILE: f(static_cast<IRDR_Type_File*>(nullptr)); return true;
        case TE_GRAPHIC: f(static_cast<IRDR_Type_Graphic*>(nullptr)); return true;
        case TE_LIST: f(static_cast<IRDR_Type_List*>(nullptr)); return true;
        case TE_LOGICAL: f(static_cast<IRDR_Type_Logical*>(nullptr)); return true;
        case TE_MEMBERFUNCTION: f(static_cast<IRDR_Type_Memberfunction*>(nullptr)); return true;
        case TE_MEMBERPOINTER: f(static_cast<IRDR_Type_Memberpointer*>(nullptr)); return true;
        case TE_PICTURE: f(static_cast<IRDR_Type_Picture*>(nullptr)); return true;
        case TE_POINTER: f(static_cast<IRDR_Type_Pointer*>(nullptr)); return true;
        case TE_PROCEDURE: f(static_cast<IRDR_Type_Procedure*>(nullptr)); return true;
        case TE_REFERENCE: f(static_cast<IRDR_Type_Reference*>(nullptr)); return true;
        case TE_SCALAR: f(static_cast<IRDR_Type_Scalar*>(nullptr)); return true;
        case TE_SET: f(static_cast<IRDR_Type_Set*>(nullptr)); return true;
        case TE_STACK: f(static_cast<IRDR_Type_Stack*>(nullptr)); return true;
        case TE_STRUCTURE: f(static_cast<IRDR_Type_Structure*>(nullptr)); return true;
        case TE_SUBRANGE: f(static_cast<IRDR_Type_Subrange*>(nullptr)); return true;
        case TE_USERDEF: f(static_cast<IRDR_Type_Userdef*>(nullptr)); return true;
        case TE_COMPILEOPT: f(static_cast<IRDR_Type_Compileopt*>(nullptr)); return true;
        case TE_USING_DECLARATION: f(static_cast<IRDR_Type_UsingDeclaration*>(nullptr)); return true;
        case TE_FLOATING_POINT: f(static_cast<IRDR_Type_FloatingPoint*>(nullptr)); return true;
        case TE_MULTIOCCUR: f(static_cast<IRDR_Type_Multioccur*>(nullptr)); return true;
        case TE_FORTRAN_F90_POINTER: f(static_cast<IRDR_Type_FortranF90Pointer*>(nullptr)); return true;
        case TE_FORTRAN_POINTEE: f(static_cast<IRDR_Type_FortranPointee*>(nullptr)); return true;
        case TE_FORTRAN_EXP_ARRAY: f(static_cast<IRDR_Type_FortranExpArray*>(nullptr)); return true;
        case TE_FORTRAN_DSCR_ARRAY: f(static_cast<IRDR_Type_FortranDscrArray*>(nullptr)); return true;
        case TE_FORTRAN_ASSUMED_SHAPE_ARRAY:
            f(static_cast<IRDR_Type_FortranAssumedShapeArray*>(nullptr));
            return true;
        case TE_FORTRAN_PADDED_TYPE: f(static_cast<IRDR_Type_FortranPaddedType*>(nullptr)); return true;
        case TE_LOOKUP_BY_SYMBOL: f(static_cast<IRDR_Type_LookupBySymbol*>(nullptr)); return true;
        // f is not called here, so whatever result the caller prepared beforehand stays as it was.
        default: return false;
    }
}

}  // namespace

bool IRDR_TypeEntry::hasClass(unsigned int nodeType) {
    // The empty callback leaves just the switch's answer, so asking allocates nothing.
    return withClass(nodeType, [](auto*) {});
}

RDR_Debug_Type* IRDR_TypeEntry::createDebugType(unsigned int nodeType, const RDR_Object_Module_Reader& reader) {
    RDR_Debug_Type* made = nullptr;
    // decltype(kind) is a pointer type, hence the remove_pointer_t before it can name the class to
    // make.
    if (!withClass(nodeType, [&](auto* kind) { made = make<std::remove_pointer_t<decltype(kind)>>(reader); }))
        CUL_assert(__FILE__, __LINE__, "Bad type entry");
    // Still null if the node type had no class and the assertion returned, so callers must be
    // ready for null.
    return made;
}

RDR_Debug_Type* IRDR_TypeEntry::createDebugType(const TYPE_ENTRY& entry, const RDR_Object_Module_Reader& reader) {
    RDR_Debug_Type* made = nullptr;
    if (!withClass(entry.NodeType,
                   [&](auto* kind) { made = copy<std::remove_pointer_t<decltype(kind)>>(entry, reader); }))
        CUL_assert(__FILE__, __LINE__, "Bad type entry");
    return made;
}

void IRDR_TypeEntry::checkNodeType(const TYPE_ENTRY& a, unsigned int kind) {
    if (a.NodeType == kind) return;
    char text[32];
    // The text names the expected kind, not the one found. It takes at most 14 characters plus 10
    // digits and the final zero, 25 of the 32 bytes.
    std::snprintf(text, sizeof text, "a.NodeType == %u", kind);
    CUL_assert(__FILE__, __LINE__, text);
}
