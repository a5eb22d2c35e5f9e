// TYPE_ENTRY: the plain record of one debug type, which the reader builds and
// the engine, the evaluator and the dumper read field by field: a node type,
// then the body of that node type. List cells chain the members of a
// TE_LIST. Pointer fields are pointer-sized; the offsets of the 32-bit
// target are pinned below.
#ifndef SYMBOLS_RDR_TYPE_ENTRY_H
#define SYMBOLS_RDR_TYPE_ENTRY_H

#include <cstddef>
#include <cstring>

#include "symbols/rdr_type_index.h"

// Node types.
enum TE_NodeType : unsigned int {
    TE_AREA = 0,
    TE_ARRAY = 1,
    TE_BASECLASS = 2,
    TE_BITSTRING = 4,
    TE_CHARSTRING = 5,
    TE_CLASS = 6,
    TE_CLASSDEF = 7,
    TE_CLASSMEMBER = 8,
    TE_CODELABEL = 9,
    TE_ENTRY = 10,
    TE_ENUM = 11,
    TE_FILE = 12,
    TE_FORMATLABEL = 13,
    TE_FUNCTION = 15,
    TE_GRAPHIC = 16,
    TE_LABEL = 17,
    TE_LIST = 18,
    TE_LOGICAL = 19,
    TE_MACRO = 20,
    TE_MEMBERFUNCTION = 21,
    TE_MEMBERPOINTER = 22,
    TE_PICTURE = 24,
    TE_POINTER = 25,
    TE_PROCEDURE = 26,
    TE_REFERENCE = 27,
    TE_SCALAR = 28,
    TE_SET = 29,
    TE_STACK = 30,
    TE_STRUCTURE = 31,
    TE_SUBRANGE = 33,
    TE_TABLE = 34,
    TE_USERDEF = 35,
    TE_COMPILEOPT = 36,
    TE_USING_DECLARATION = 37,
    TE_FLOATING_POINT = 40,
    TE_MULTIOCCUR = 41,
    TE_FORTRAN_F90_POINTER = 42,
    TE_REF_PARAM = 43,
    TE_FORTRAN_POINTEE = 44,
    TE_FORTRAN_EXP_ARRAY = 45,
    TE_FORTRAN_DSCR_ARRAY = 46,
    TE_FORTRAN_ASSUMED_SHAPE_ARRAY = 47,
    TE_FORTRAN_PADDED_TYPE = 48,
    TE_LOOKUP_BY_SYMBOL = 49
};

// Primitive type codes: the index of a handle without a table. The bit
// kPointer marks a pointer to the primitive without it.
struct TE_Primitive {
    enum : unsigned int {
        kPointer = 0x20,
        SBYTE1 = 128,
        SBYTE2 = 129,
        SBYTE4 = 130,
        UBYTE1 = 132,
        UBYTE2 = 133,
        UBYTE4 = 134,
        REAL32 = 136,
        REAL64 = 137,
        REAL80 = 138,
        COMPLEX64 = 140,
        COMPLEX128 = 141,
        COMPLEX160 = 142,
        BOOL8 = 144,
        BOOL16 = 145,
        BOOL32 = 146,
        CHAR8 = 148,
        CHAR16 = 149,
        CHAR32 = 150,
        VOID = 151,
        SBYTE8 = 155,
        UBYTE8 = 156,
        BOOL64 = 157,
        CRAY_PTR = 158
    };
};

// Access codes of the prot fields.
enum TE_Protection : unsigned int { TE_PRIVATE = 0, TE_PROTECTED = 1, TE_PUBLIC = 2 };

// A number: its low 32 bits and its kind (0 signed, 1 unsigned). Where a
// record keeps a high word, it comes later in the record.
struct TN_NUMBER {
    unsigned int low;
    unsigned int kind;
};

// List cells.

// List kind 1.
struct _TN_NAMELIST {
    const char* name;
    TN_NUMBER offset;
    _TN_NAMELIST* next;
};

// List kind 2: an enumerator.
struct _TN_INDEXLIST {
    const char* name;
    TN_NUMBER value;  // low word and kind
    _TN_INDEXLIST* next;
    unsigned int word;
    unsigned int valueHigh;
};

// List kind 3.
struct _TN_TYPELIST {
    _TYPE_INDEX type;
    _TN_TYPELIST* next;
};

// List kind 4.
struct _TN_PARMLIST {
    unsigned int flags;  // 1 by value, else by address; 2 descriptor provided
    _TYPE_INDEX type;
    _TN_PARMLIST* next;
};

using TN_NAMELIST = _TN_NAMELIST;
using TN_INDEXLIST = _TN_INDEXLIST;
using TN_TYPELIST = _TN_TYPELIST;
using TN_PARMLIST = _TN_PARMLIST;

// Bodies by node type.

struct TNarea {  // TE_AREA
    unsigned int size;
    unsigned int word1;
    unsigned int word2;
};

struct TNarray {  // TE_ARRAY
    enum : unsigned int { kColumnMajor = 1, kPacked = 2 };
    unsigned int flags;
    unsigned int bytes;  // total size
    unsigned int word;
    _TYPE_INDEX bounds;
    _TYPE_INDEX type;  // element type
    const char* name;
};

struct TNbaseclass {  // TE_BASECLASS
    enum : unsigned int { kVirtual = 1, kOffsetExpression = 4 };
    unsigned int flags;
    unsigned int prot;
    _TYPE_INDEX type;
    union {
        TN_NUMBER offset;  // without kOffsetExpression
        struct {
            const unsigned char* bytes;  // a location expression
            unsigned int length;
        } expression;  // with kOffsetExpression
    };
};

struct TNbitstring {  // TE_BITSTRING
    enum : unsigned int { kVarying = 1, kSigned = 2, kWordAlign = 4, kDisplayAsValue = 8, kDescriptor = 16 };
    unsigned int flags;
    unsigned char offset;  // bit offset within the first byte
    TN_NUMBER numBits;
};

struct TNcharstring {  // TE_CHARSTRING
    unsigned int size;
    unsigned int word1;
    unsigned int word2;
};

struct TNclass {  // TE_CLASS
    // kVbaseOffsetsInVtable: virtual-base offsets are kept in the virtual
    // table at the virtual-base pointer member's offset, not in the object.
    enum : unsigned int {
        kStruct = 1,
        kDTS = 4,
        kNoPassByValue = 16,
        kVbaseOffsetsInVtable = 0x20,
        kCompletionTried = 0x40
    };
    unsigned int flags;
    unsigned int bytes;
    unsigned int word;
    unsigned short items;  // number of members
    _TYPE_INDEX itemList;  // a TE_LIST
    const char* mangledName;
    const char* name;
    const char* somName;
};

struct TNclassdef {  // TE_CLASSDEF
    unsigned int prot;
    _TYPE_INDEX type;  // the nested type
    _TYPE_INDEX defClass;  // the enclosing class
    const char* name;
};

struct TNclassmember {  // TE_CLASSMEMBER
    enum : unsigned int {
        kStatic = 1,
        kVtablePointer = 2,
        kVbasePointer = 4,
        kConst = 8,
        kVolatile = 16,
        kSelfPointer = 32,
        kBob = 0x40
    };
    unsigned int flags;
    unsigned int prot;
    _TYPE_INDEX type;
    TN_NUMBER offset;
    const char* staticName;  // linkage name of a static member
    const char* name;
};

struct TNlabel {  // TE_CODELABEL, TE_FORMATLABEL, TE_LABEL
    enum : unsigned int { k32Bit = 1, kFar = 2 };
    unsigned int flags;
};

struct TNprocedure {  // TE_ENTRY, TE_FUNCTION, TE_PROCEDURE
    enum : unsigned int { kPushedRightToLeft = 1, kCallerPops = 2, k32Bit = 4, kFar = 8 };
    unsigned int flags;
    unsigned short args;
    unsigned short maxArgs;
    _TYPE_INDEX retType;
    _TYPE_INDEX typeList;  // a TE_LIST
};

struct TNenum {  // TE_ENUM
    // In word: the enumeration constants of the record have been made.
    enum : unsigned int { kConstantsMade = 0x80000000u };
    _TYPE_INDEX type;  // the underlying integer type
    const char* name;
    _TYPE_INDEX ndxList;  // a TE_LIST of enumerators
    TN_NUMBER minNdx;
    TN_NUMBER maxNdx;
    unsigned int minNdxHigh;
    unsigned int maxNdxHigh;
    unsigned int word;
};

struct TNgraphic {  // TE_GRAPHIC
    unsigned int size;
    unsigned int word1;
    unsigned int word2;
};

struct TNlist {  // TE_LIST
    enum : unsigned int { kNameList = 1, kIndexList = 2, kTypeList = 3, kParameterList = 4 };
    unsigned int kind;
    union {
        void* cell;
        _TN_NAMELIST* names;
        _TN_INDEXLIST* indexes;
        _TN_TYPELIST* types;
        _TN_PARMLIST* parameters;
    } first;
};

struct TNlogical {  // TE_LOGICAL
    unsigned int size;
    unsigned int word;
};

struct TNmacro {  // TE_MACRO
    unsigned int word1;
    unsigned int word2;
};

struct TNmemberfunction {  // TE_MEMBERFUNCTION
    enum : unsigned int { kStatic = 1, kInline = 2, kConst = 4, kVolatile = 8, kVirtual = 16 };
    enum : unsigned int { kRegular = 0, kConstructor = 1, kDestructor = 2 };
    unsigned int flags;
    unsigned int prot;
    unsigned int kind;
    _TYPE_INDEX fcnInfo;  // the TE_PROCEDURE
    unsigned int virtNo;
    const char* mangledName;
    const char* demangledName;
    const char* name;
    unsigned int classIndex;  // index of the owning class
};

struct TNmemberpointer {  // TE_MEMBERPOINTER
    unsigned int word;
    _TYPE_INDEX type;
    _TYPE_INDEX classType;
    _TYPE_INDEX pointerType;
};

struct TNpicture {  // TE_PICTURE
    unsigned int length;
    const char* value;  // length bytes
};

struct TNpointer {  // TE_POINTER
    enum : unsigned int { k32Bit = 1, kFar = 2, k64Bit = 4 };
    unsigned int flags;
    _TYPE_INDEX type;  // the pointee
    const char* name;
    _TYPE_INDEX ptrType;
};

struct TNreference {  // TE_REFERENCE
    enum : unsigned int { k64BitUnit = 1, k32BitUnit = 2 };
    _TYPE_INDEX type;
    unsigned int flags;
};

struct TNscalar {  // TE_SCALAR: its second and third words are a handle
    unsigned int word;
    _TYPE_INDEX type;
};

struct TNset {  // TE_SET
    unsigned int word1;
    unsigned int word2;
    const char* name;
};

struct TNstack {  // TE_STACK
    unsigned int size;
    const char* name;
};

struct TNstructure {  // TE_STRUCTURE
    unsigned int word;
    _TYPE_INDEX type;  // the structure's own index
    unsigned short n;  // number of fields
    unsigned int size;
    _TYPE_INDEX typeList;  // a TE_LIST
    _TYPE_INDEX nameList;  // a TE_LIST
    const char* name;
};

struct TNsubrange {  // TE_SUBRANGE
    _TYPE_INDEX type;
    TN_NUMBER start;
    TN_NUMBER end;
    const char* name;
};

struct TNtable {  // TE_TABLE
    unsigned int word1;
    unsigned int word2;
};

struct TNuserdef {  // TE_USERDEF
    _TYPE_INDEX type;
    const char* name;
    const char* mangledName;  // the name the type table knows it by when set
};

struct TNcompileopt {  // TE_COMPILEOPT, and the name probe of the type table
    const char* text;
};

struct TNusingDeclaration {  // TE_USING_DECLARATION
    unsigned int prot;
    _TYPE_INDEX baseClass;
    const char* name;
};

struct TNfloatingPoint {  // TE_FLOATING_POINT
    _TYPE_INDEX type;  // a primitive
    unsigned int word;
};

struct TNmultioccur {  // TE_MULTIOCCUR
    enum : unsigned char { kLength = 0, kValueStackOffset = 4 };
    _TYPE_INDEX type;  // a primitive
    unsigned int length;  // or the offset
    unsigned char storage;
};

struct TNfortranType {  // TE_FORTRAN_F90_POINTER, TE_REF_PARAM, TE_FORTRAN_PADDED_TYPE
    _TYPE_INDEX type;
};

struct TNfortranPointee {  // TE_FORTRAN_POINTEE
    _TYPE_INDEX type;
    const char* name;
};

struct TNfortranExpArray {  // TE_FORTRAN_EXP_ARRAY
    _TYPE_INDEX type;
    int lowBound;
    int highBound;
    unsigned char lowFlag;
    unsigned char highFlag;
};

struct TNfortranDscrArray {  // TE_FORTRAN_DSCR_ARRAY
    enum : unsigned int { kAutomatic = 0, kAllocatable = 1, kPointer = 2 };
    _TYPE_INDEX type;
    unsigned int arrayKind;
    unsigned int rank;
};

struct TNfortranAssumedShapeArray {  // TE_FORTRAN_ASSUMED_SHAPE_ARRAY
    enum : unsigned int { kStackOffset = 0, kStaticOffset = 1 };
    _TYPE_INDEX type;
    int offset;
    unsigned int offsetKind;
    unsigned int rank;
};

struct TNlookupBySymbol {  // TE_LOOKUP_BY_SYMBOL
    enum : unsigned int {
        kFailed = 1,
        kUnitSymbols = 2,
        kGlobalTags = 4,
        kExportedData = 8,
        kClassType = 0x20
    };
    const char* symName;
    unsigned int flags;
    _TYPE_INDEX resolved;  // null until resolved
};

// One debug type. Made zero-filled; copies are plain copies of the bytes.
struct _TYPE_ENTRY {
    _TYPE_ENTRY() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
    explicit _TYPE_ENTRY(unsigned int nodeType) : _TYPE_ENTRY() { NodeType = nodeType; }

    unsigned int NodeType;
    union {
        TNarea area;
        TNarray array;
        TNbaseclass baseclass;
        TNbitstring bitstring;
        TNcharstring charstring;
        TNclass classType;
        TNclassdef classdef;
        TNclassmember classmember;
        TNlabel label;
        TNprocedure procedure;
        TNenum enumType;
        TNgraphic graphic;
        TNlist list;
        TNlogical logical;
        TNmacro macro;
        TNmemberfunction memberfunction;
        TNmemberpointer memberpointer;
        TNpicture picture;
        TNpointer pointer;
        TNreference reference;
        TNscalar scalar;
        TNset set;
        TNstack stack;
        TNstructure structure;
        TNsubrange subrange;
        TNtable table;
        TNuserdef userdef;
        TNcompileopt compileopt;
        TNusingDeclaration usingDeclaration;
        TNfloatingPoint floatingPoint;
        TNmultioccur multioccur;
        TNfortranType fortranType;
        TNfortranPointee fortranPointee;
        TNfortranExpArray fortranExpArray;
        TNfortranDscrArray fortranDscrArray;
        TNfortranAssumedShapeArray fortranAssumedShapeArray;
        TNlookupBySymbol lookupBySymbol;
    };
};

using TYPE_ENTRY = _TYPE_ENTRY;

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
// The record layout of the 32-bit target.
static_assert(sizeof(_TYPE_INDEX) == 8 && offsetof(_TYPE_INDEX, code) == 4, "_TYPE_INDEX");
static_assert(sizeof(TN_NUMBER) == 8, "number pair");
static_assert(offsetof(_TN_NAMELIST, offset) == 4 && offsetof(_TN_NAMELIST, next) == 12, "name list cell");
static_assert(offsetof(_TN_INDEXLIST, value) == 4 && offsetof(_TN_INDEXLIST, next) == 12 &&
                  offsetof(_TN_INDEXLIST, valueHigh) == 20 && sizeof(_TN_INDEXLIST) == 24,
              "index list cell");
static_assert(offsetof(_TN_TYPELIST, next) == 8, "type list cell");
static_assert(offsetof(_TN_PARMLIST, type) == 4 && offsetof(_TN_PARMLIST, next) == 12, "parameter list cell");
static_assert(offsetof(TYPE_ENTRY, area) == 4, "body after the node type");
static_assert(offsetof(TNarray, bounds) == 12 && offsetof(TNarray, type) == 20 && offsetof(TNarray, name) == 28,
              "TE_ARRAY");
static_assert(offsetof(TNbaseclass, type) == 8 && offsetof(TNbaseclass, offset) == 16 &&
                  offsetof(TNbaseclass, expression.length) == 20 && sizeof(TNbaseclass) == 24,
              "TE_BASECLASS");
static_assert(offsetof(TNbitstring, offset) == 4 && offsetof(TNbitstring, numBits) == 8, "TE_BITSTRING");
static_assert(offsetof(TNclass, items) == 12 && offsetof(TNclass, itemList) == 16 &&
                  offsetof(TNclass, mangledName) == 24 && offsetof(TNclass, name) == 28 &&
                  offsetof(TNclass, somName) == 32,
              "TE_CLASS");
static_assert(offsetof(TNclassdef, type) == 4 && offsetof(TNclassdef, defClass) == 12 &&
                  offsetof(TNclassdef, name) == 20,
              "TE_CLASSDEF");
static_assert(offsetof(TNclassmember, type) == 8 && offsetof(TNclassmember, offset) == 16 &&
                  offsetof(TNclassmember, staticName) == 24 && offsetof(TNclassmember, name) == 28,
              "TE_CLASSMEMBER");
static_assert(offsetof(TNprocedure, args) == 4 && offsetof(TNprocedure, maxArgs) == 6 &&
                  offsetof(TNprocedure, retType) == 8 && offsetof(TNprocedure, typeList) == 16,
              "TE_PROCEDURE");
static_assert(offsetof(TNenum, name) == 8 && offsetof(TNenum, ndxList) == 12 && offsetof(TNenum, minNdx) == 20 &&
                  offsetof(TNenum, maxNdx) == 28 && offsetof(TNenum, minNdxHigh) == 36 &&
                  offsetof(TNenum, maxNdxHigh) == 40 && offsetof(TNenum, word) == 44,
              "TE_ENUM");
static_assert(offsetof(TNlist, first) == 4, "TE_LIST");
static_assert(offsetof(TNmemberfunction, fcnInfo) == 12 && offsetof(TNmemberfunction, virtNo) == 20 &&
                  offsetof(TNmemberfunction, mangledName) == 24 &&
                  offsetof(TNmemberfunction, demangledName) == 28 && offsetof(TNmemberfunction, name) == 32 &&
                  offsetof(TNmemberfunction, classIndex) == 36,
              "TE_MEMBERFUNCTION");
static_assert(offsetof(TNmemberpointer, type) == 4 && sizeof(TNmemberpointer) == 28, "TE_MEMBERPOINTER");
static_assert(offsetof(TNpicture, value) == 4, "TE_PICTURE");
static_assert(offsetof(TNpointer, type) == 4 && offsetof(TNpointer, name) == 12 && offsetof(TNpointer, ptrType) == 16,
              "TE_POINTER");
static_assert(offsetof(TNreference, flags) == 8, "TE_REFERENCE");
static_assert(offsetof(TNscalar, type) == 4, "TE_SCALAR");
static_assert(offsetof(TNset, name) == 8 && offsetof(TNstack, name) == 4, "TE_SET, TE_STACK");
static_assert(offsetof(TNstructure, type) == 4 && offsetof(TNstructure, n) == 12 && offsetof(TNstructure, size) == 16 &&
                  offsetof(TNstructure, typeList) == 20 && offsetof(TNstructure, nameList) == 28 &&
                  offsetof(TNstructure, name) == 36,
              "TE_STRUCTURE");
static_assert(offsetof(TNsubrange, start) == 8 && offsetof(TNsubrange, end) == 16 && offsetof(TNsubrange, name) == 24,
              "TE_SUBRANGE");
static_assert(offsetof(TNuserdef, name) == 8 && offsetof(TNuserdef, mangledName) == 12, "TE_USERDEF");
static_assert(offsetof(TNusingDeclaration, baseClass) == 4 && offsetof(TNusingDeclaration, name) == 12,
              "TE_USING_DECLARATION");
static_assert(offsetof(TNfloatingPoint, word) == 8, "TE_FLOATING_POINT");
static_assert(offsetof(TNmultioccur, length) == 8 && offsetof(TNmultioccur, storage) == 12, "TE_MULTIOCCUR");
static_assert(offsetof(TNfortranPointee, name) == 8, "TE_FORTRAN_POINTEE");
static_assert(offsetof(TNfortranExpArray, lowBound) == 8 && offsetof(TNfortranExpArray, highBound) == 12 &&
                  offsetof(TNfortranExpArray, lowFlag) == 16 && offsetof(TNfortranExpArray, highFlag) == 17,
              "TE_FORTRAN_EXP_ARRAY");
static_assert(offsetof(TNfortranDscrArray, arrayKind) == 8 && offsetof(TNfortranDscrArray, rank) == 12,
              "TE_FORTRAN_DSCR_ARRAY");
static_assert(offsetof(TNfortranAssumedShapeArray, offset) == 8 &&
                  offsetof(TNfortranAssumedShapeArray, offsetKind) == 12 &&
                  offsetof(TNfortranAssumedShapeArray, rank) == 16,
              "TE_FORTRAN_ASSUMED_SHAPE_ARRAY");
static_assert(offsetof(TNlookupBySymbol, flags) == 4 && offsetof(TNlookupBySymbol, resolved) == 8,
              "TE_LOOKUP_BY_SYMBOL");
#endif

#endif
