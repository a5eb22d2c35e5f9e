// IRDR_TypeEntry and the IRDR_Type_<Kind> classes: the debug type objects of
// a unit, one class per node type, each holding its whole TYPE_ENTRY, and
// the factory that makes them on the heap of the unit's object module
// reader. They are never freed one by one: delete runs the (empty)
// destructor and the memory goes with the reader's heap.
#ifndef SYMBOLS_IRDR_TYPE_ENTRY_H
#define SYMBOLS_IRDR_TYPE_ENTRY_H

#include "symbols/rdr_debug_type.h"

class RDR_Object_Module_Reader;

class IRDR_TypeEntry : public RDR_Debug_Type {
public:
    static void operator delete(void*) noexcept {}

    // The NodeType of the entry.
    unsigned int type() const { return type_entry()->NodeType; }

    // A new object of the class of nodeType on the reader's heap, its entry
    // zero-filled but for its node type; null (assertion "Bad type entry")
    // for a node type without a class.
    static RDR_Debug_Type* createDebugType(unsigned int nodeType, const RDR_Object_Module_Reader& reader);
    // The same, holding a copy of the whole entry.
    static RDR_Debug_Type* createDebugType(const TYPE_ENTRY& entry, const RDR_Object_Module_Reader& reader);

    // Whether a node type has a class.
    static bool hasClass(unsigned int nodeType);

protected:
    IRDR_TypeEntry() = default;
    // Traces "a.NodeType == <kind>" when the entry is of another kind.
    static void checkNodeType(const TYPE_ENTRY& a, unsigned int kind);
};

// The shape every IRDR_Type_<Kind> shares.
template <unsigned int Kind>
class IRDR_Type_Of : public IRDR_TypeEntry {
public:
    static constexpr unsigned int kNodeType = Kind;

    IRDR_Type_Of() : entry_(Kind) {}
    explicit IRDR_Type_Of(const TYPE_ENTRY& a) : entry_(a) { checkNodeType(a, Kind); }
    ~IRDR_Type_Of() override = default;

    const TYPE_ENTRY* type_entry() const override { return &entry_; }

private:
    TYPE_ENTRY entry_;
};

#define IRDR_TYPE_CLASS(name, kind)                 \
    class name final : public IRDR_Type_Of<kind> {  \
    public:                                         \
        using IRDR_Type_Of<kind>::IRDR_Type_Of;     \
    }

IRDR_TYPE_CLASS(IRDR_Type_Area, TE_AREA);
IRDR_TYPE_CLASS(IRDR_Type_Array, TE_ARRAY);
IRDR_TYPE_CLASS(IRDR_Type_Baseclass, TE_BASECLASS);
IRDR_TYPE_CLASS(IRDR_Type_Bitstring, TE_BITSTRING);
IRDR_TYPE_CLASS(IRDR_Type_Charstring, TE_CHARSTRING);
IRDR_TYPE_CLASS(IRDR_Type_Class, TE_CLASS);
IRDR_TYPE_CLASS(IRDR_Type_Classdef, TE_CLASSDEF);
IRDR_TYPE_CLASS(IRDR_Type_Classmember, TE_CLASSMEMBER);
IRDR_TYPE_CLASS(IRDR_Type_Codelabel, TE_CODELABEL);
IRDR_TYPE_CLASS(IRDR_Type_Enum, TE_ENUM);
IRDR_TYPE_CLASS(IRDR_Type_File, TE_FILE);
IRDR_TYPE_CLASS(IRDR_Type_Graphic, TE_GRAPHIC);
IRDR_TYPE_CLASS(IRDR_Type_List, TE_LIST);
IRDR_TYPE_CLASS(IRDR_Type_Logical, TE_LOGICAL);
IRDR_TYPE_CLASS(IRDR_Type_Memberfunction, TE_MEMBERFUNCTION);
IRDR_TYPE_CLASS(IRDR_Type_Memberpointer, TE_MEMBERPOINTER);
IRDR_TYPE_CLASS(IRDR_Type_Picture, TE_PICTURE);
IRDR_TYPE_CLASS(IRDR_Type_Pointer, TE_POINTER);
IRDR_TYPE_CLASS(IRDR_Type_Procedure, TE_PROCEDURE);
IRDR_TYPE_CLASS(IRDR_Type_Reference, TE_REFERENCE);
IRDR_TYPE_CLASS(IRDR_Type_Scalar, TE_SCALAR);
IRDR_TYPE_CLASS(IRDR_Type_Set, TE_SET);
IRDR_TYPE_CLASS(IRDR_Type_Stack, TE_STACK);
IRDR_TYPE_CLASS(IRDR_Type_Structure, TE_STRUCTURE);
IRDR_TYPE_CLASS(IRDR_Type_Subrange, TE_SUBRANGE);
IRDR_TYPE_CLASS(IRDR_Type_Userdef, TE_USERDEF);
IRDR_TYPE_CLASS(IRDR_Type_Compileopt, TE_COMPILEOPT);
IRDR_TYPE_CLASS(IRDR_Type_UsingDeclaration, TE_USING_DECLARATION);
IRDR_TYPE_CLASS(IRDR_Type_FloatingPoint, TE_FLOATING_POINT);
IRDR_TYPE_CLASS(IRDR_Type_Multioccur, TE_MULTIOCCUR);
IRDR_TYPE_CLASS(IRDR_Type_FortranF90Pointer, TE_FORTRAN_F90_POINTER);
IRDR_TYPE_CLASS(IRDR_Type_FortranPointee, TE_FORTRAN_POINTEE);
IRDR_TYPE_CLASS(IRDR_Type_FortranExpArray, TE_FORTRAN_EXP_ARRAY);
IRDR_TYPE_CLASS(IRDR_Type_FortranDscrArray, TE_FORTRAN_DSCR_ARRAY);
IRDR_TYPE_CLASS(IRDR_Type_FortranAssumedShapeArray, TE_FORTRAN_ASSUMED_SHAPE_ARRAY);
IRDR_TYPE_CLASS(IRDR_Type_FortranPaddedType, TE_FORTRAN_PADDED_TYPE);
IRDR_TYPE_CLASS(IRDR_Type_LookupBySymbol, TE_LOOKUP_BY_SYMBOL);

#undef IRDR_TYPE_CLASS

#endif
