// RDR_Symbol and SYMBOL_ENTRY: a node of a compiled unit's symbol tree as
// hosts see it, and the plain record every node carries, which the engine
// and the evaluator read field by field. The record is a common header
// (flags, kind, name) and a body chosen by the kind.
#ifndef SYMBOLS_RDR_SYMBOL_H
#define SYMBOLS_RDR_SYMBOL_H

#include <cstddef>
#include <cstdint>

#include "foundation/byte_string.h"
#include "foundation/unsigned_bits.h"
#include "symbols/rdr_type_index.h"

class HSL_Register;
class IRDR_SymbolEntry;
class RDR_Compiled_Unit;
class RDR_Executable_Module_Reader;
class RDR_Object_Module_Reader;
struct _TN_INDEXLIST;

// The kinds of a symbol entry.
enum SE_Kind : unsigned short {
    SE_BLOCK = 0,
    SE_PROCEDURE = 1,
    SE_AUTO = 2,
    SE_STATIC = 3,
    SE_PUBLIC = 4,
    SE_LABEL = 5,
    SE_REGISTER = 6,
    SE_CONSTANT = 7,
    SE_ENTRY = 8,
    SE_TYPEDEF = 9,
    SE_MEMBER = 10,
    SE_BASED = 11,
    SE_TAG = 12,
    SE_TABLE = 13,
    SE_MAP = 14,
    SE_CUINFO = 15,
    SE_MEMBER_FUNCTION = 17,
    SE_SCOPED_AUTO = 18,
    SE_SCOPED_STATIC = 19,
    SE_COMPONENT = 20,
    SE_FRAME_AUTO = 22,
    SE_THREAD_STATIC = 23,
    SE_ARRAY = 24,
    SE_NAMESPACE = 25,
    SE_USING_DIRECTIVE = 26,
    SE_USING_DECLARATION = 27,
    SE_NAMESPACE_ALIAS = 28,
    SE_NAMESPACE_PROC = 29,
    SE_LINK_SYMBOL = 30,
    SE_EXPORT_SYMBOL = 31,
    SE_ENUM_CONST = 32,
    SE_TOC_PTR = 33,
    SE_TOC_ENTRY_PTR = 34
};

// Bodies by kind. "address" and "size" are 64-bit values kept as a low
// word and, further on, a high word.

// SE_BLOCK
struct SEblock {
    unsigned int section;
    unsigned int addressLow;
    unsigned int lengthLow;
    unsigned int addressHigh;
    unsigned int lengthHigh;
};

// SE_PROCEDURE, SE_ENTRY, SE_NAMESPACE_PROC
struct SEprocedure {
    unsigned int section;
    unsigned int addressLow;
    _TYPE_INDEX type;  // a TE_PROCEDURE
    unsigned int sizeLow;
    unsigned short prologLength;
    unsigned short word1;
    unsigned int bodyLength;  // size minus prolog length
    unsigned short word2;
    unsigned short namespaceId;  // SE_NAMESPACE_PROC only
    const char* demangledName;
    const char* linkageName;
    unsigned int addressHigh;
    unsigned int sizeHigh;
    unsigned int word3;
    unsigned int word4;
};

// SE_MEMBER_FUNCTION
struct SEmemberFunction {
    unsigned int section;
    unsigned int addressLow;
    _TYPE_INDEX classType;  // the class the function belongs to
    _TYPE_INDEX type;
    unsigned int sizeLow;
    unsigned short prologLength;
    unsigned short word1;
    unsigned int bodyLength;
    unsigned int word2;
    const char* demangledName;
    const char* linkageName;
    unsigned int addressHigh;
    unsigned int sizeHigh;
    unsigned int word3;
};

// SE_AUTO, SE_SCOPED_AUTO, SE_THREAD_STATIC
struct SEauto {
    int frameOffsetLow;
    _TYPE_INDEX type;
    unsigned int frameOffsetHigh;
};

// SE_STATIC, SE_PUBLIC, SE_SCOPED_STATIC
struct SEstatic {
    unsigned int section;
    unsigned int addressLow;
    _TYPE_INDEX type;
    const char* demangledName;
    const char* linkageName;
    unsigned int addressHigh;
};

// SE_TABLE
struct SEtable {
    unsigned int section;
    unsigned int addressLow;
    _TYPE_INDEX type;
    unsigned int addressHigh;
};

// SE_LABEL
struct SElabel {
    unsigned int section;
    unsigned int addressLow;
    unsigned int word;
    unsigned int addressHigh;
};

// SE_REGISTER
struct SEregister {
    _TYPE_INDEX type;
    const char* registerName;  // the processor's name of the register
};

// SE_CONSTANT
struct SEconstant {
    _TYPE_INDEX type;
    const char* value;
};

// SE_TYPEDEF, SE_ARRAY
struct SEtypedef {
    _TYPE_INDEX type;
};

// SE_TAG
struct SEtag {
    _TYPE_INDEX type;
    const char* qualifiedName;
};

// SE_COMPONENT
struct SEcomponent {
    _TYPE_INDEX type;
    unsigned int offsetLow;
    unsigned int offsetHigh;
};

class SYMBOL_ENTRY;

// SE_BASED
struct SEbased {
    _TYPE_INDEX type;
    const SYMBOL_ENTRY* base;
    unsigned int word1;
    unsigned int word2;
    unsigned int offsetLow;
    unsigned int offsetHigh;
};

// SE_LINK_SYMBOL, SE_EXPORT_SYMBOL
struct SElinkSymbol {
    const SYMBOL_ENTRY* resolved;  // null until resolved
    const RDR_Compiled_Unit* unit;
};

// SE_ENUM_CONST
struct SEenumConst {
    _TYPE_INDEX type;  // of the enumeration
    const _TN_INDEXLIST* enumerator;  // its cell, which gives the value
};

// SE_NAMESPACE
struct SEnamespace {
    unsigned short namespaceId;
    unsigned int word1;
    unsigned int word2;
    const char* qualifiedName;
};

// SE_USING_DIRECTIVE
struct SEusingDirective {
    unsigned short namespaceId;
};

// SE_USING_DECLARATION
struct SEusingDeclaration {
    unsigned short namespaceId;
    unsigned int word;
    const char* declaredName;
};

// SE_NAMESPACE_ALIAS
struct SEnamespaceAlias {
    unsigned short namespaceId;
    unsigned short targetId;
};

// SE_TOC_PTR
struct SEtocPtr {
    unsigned int section;
    unsigned int addressLow;
    unsigned int addressHigh;
};

// SE_TOC_ENTRY_PTR
struct SEtocEntryPtr {
    unsigned int section;
    unsigned int addressLow;
    unsigned int addressHigh;
    const char* name1;
    const char* name2;
};

class SYMBOL_ENTRY {
public:
    // Bits of flags.
    static constexpr unsigned short kNoLocation = 1;
    static constexpr unsigned short kCompilerGenerated = 2;

    // All fields zero.
    SYMBOL_ENTRY();

    // The type field of the kinds that have one, else null. withBased: the
    // based kind counts too.
    const _TYPE_INDEX* typeField(bool withBased = true) const;
    // Whether the kind carries a section and an address, and those.
    bool hasAddress() const;
    unsigned int sectionId() const;
    // Inline, so that the engine has it without linking the plug-in.
    Unsigned_Bits address() const;

    unsigned short flags;
    unsigned short kind;  // SE_Kind
    const char* name;  // interned in the module's string heap; may be null
    union Body {
        Body() {}
        SEblock block;
        SEprocedure procedure;
        SEmemberFunction memberFunction;
        SEauto autoVariable;
        SEstatic staticVariable;
        SEtable table;
        SElabel label;
        SEregister registerVariable;
        SEconstant constant;
        SEtypedef typeDefinition;
        SEtag tag;
        SEcomponent component;
        SEbased based;
        SElinkSymbol linkSymbol;
        SEenumConst enumConst;
        SEnamespace nameSpace;
        SEusingDirective usingDirective;
        SEusingDeclaration usingDeclaration;
        SEnamespaceAlias namespaceAlias;
        SEtocPtr tocPtr;
        SEtocEntryPtr tocEntryPtr;
    } body;
};

inline Unsigned_Bits SYMBOL_ENTRY::address() const {
    switch (kind) {
        case SE_BLOCK: return Unsigned_Bits(body.block.addressHigh, body.block.addressLow);
        case SE_LABEL: return Unsigned_Bits(body.label.addressHigh, body.label.addressLow);
        case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC:
            return Unsigned_Bits(body.procedure.addressHigh, body.procedure.addressLow);
        case SE_STATIC: case SE_PUBLIC: case SE_SCOPED_STATIC:
            return Unsigned_Bits(body.staticVariable.addressHigh, body.staticVariable.addressLow);
        case SE_TABLE: return Unsigned_Bits(body.table.addressHigh, body.table.addressLow);
        case SE_MEMBER_FUNCTION: return Unsigned_Bits(body.memberFunction.addressHigh, body.memberFunction.addressLow);
        case SE_TOC_PTR: return Unsigned_Bits(body.tocPtr.addressHigh, body.tocPtr.addressLow);
        case SE_TOC_ENTRY_PTR: return Unsigned_Bits(body.tocEntryPtr.addressHigh, body.tocEntryPtr.addressLow);
        default: return Unsigned_Bits();
    }
}

using _SYMBOL_ENTRY = SYMBOL_ENTRY;

// The layout that 32-bit hosts read.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(SYMBOL_ENTRY, kind) == 2, "SYMBOL_ENTRY layout");
static_assert(offsetof(SYMBOL_ENTRY, name) == 4, "SYMBOL_ENTRY layout");
static_assert(offsetof(SYMBOL_ENTRY, body) == 8, "SYMBOL_ENTRY layout");
static_assert(sizeof(_TYPE_INDEX) == 8, "_TYPE_INDEX layout");
static_assert(offsetof(SEprocedure, type) == 8, "SEprocedure layout");
static_assert(offsetof(SEprocedure, sizeLow) == 16, "SEprocedure layout");
static_assert(offsetof(SEprocedure, prologLength) == 20, "SEprocedure layout");
static_assert(offsetof(SEprocedure, bodyLength) == 24, "SEprocedure layout");
static_assert(offsetof(SEprocedure, namespaceId) == 30, "SEprocedure layout");
static_assert(offsetof(SEprocedure, demangledName) == 32, "SEprocedure layout");
static_assert(offsetof(SEprocedure, linkageName) == 36, "SEprocedure layout");
static_assert(offsetof(SEprocedure, addressHigh) == 40, "SEprocedure layout");
static_assert(offsetof(SEprocedure, sizeHigh) == 44, "SEprocedure layout");
static_assert(sizeof(SEprocedure) == 56, "SEprocedure layout");
static_assert(offsetof(SEmemberFunction, type) == 16, "SEmemberFunction layout");
static_assert(offsetof(SEmemberFunction, sizeLow) == 24, "SEmemberFunction layout");
static_assert(offsetof(SEmemberFunction, prologLength) == 28, "SEmemberFunction layout");
static_assert(offsetof(SEmemberFunction, demangledName) == 40, "SEmemberFunction layout");
static_assert(offsetof(SEmemberFunction, addressHigh) == 48, "SEmemberFunction layout");
static_assert(sizeof(SEmemberFunction) == 60, "SEmemberFunction layout");
static_assert(offsetof(SEauto, type) == 4 && offsetof(SEauto, frameOffsetHigh) == 12, "SEauto layout");
static_assert(offsetof(SEstatic, type) == 8 && offsetof(SEstatic, demangledName) == 16, "SEstatic layout");
static_assert(offsetof(SEstatic, linkageName) == 20 && offsetof(SEstatic, addressHigh) == 24, "SEstatic layout");
static_assert(offsetof(SEtable, addressHigh) == 16, "SEtable layout");
static_assert(offsetof(SElabel, addressHigh) == 12, "SElabel layout");
static_assert(offsetof(SEregister, registerName) == 8, "SEregister layout");
static_assert(offsetof(SEtag, qualifiedName) == 8, "SEtag layout");
static_assert(offsetof(SEcomponent, offsetHigh) == 12, "SEcomponent layout");
static_assert(offsetof(SEbased, base) == 8 && offsetof(SEbased, offsetLow) == 20, "SEbased layout");
static_assert(offsetof(SElinkSymbol, unit) == 4, "SElinkSymbol layout");
static_assert(offsetof(SEenumConst, enumerator) == 8, "SEenumConst layout");
static_assert(offsetof(SEblock, lengthHigh) == 16, "SEblock layout");
static_assert(offsetof(SEnamespace, qualifiedName) == 12, "SEnamespace layout");
static_assert(offsetof(SEtocEntryPtr, name2) == 16, "SEtocEntryPtr layout");
#endif

// A node of a symbol tree. Nodes live in their module's pool and go with
// it; they have no destructor of their own.
class RDR_Symbol {
public:
    // Built on the first call for nodes whose children are read lazily.
    virtual RDR_Symbol* first_child() const = 0;
    // The pre-order successor; null at the end of the tree.
    virtual RDR_Symbol* get_next_symbol() const = 0;
    virtual RDR_Symbol* next_sibling() const = 0;
    virtual RDR_Symbol* parent() const = 0;
    virtual RDR_Symbol* next_function_symbol() const = 0;
    virtual const SYMBOL_ENTRY* symbol_entry() const = 0;
    // type_index(reader), or the null index when name is given and is not
    // the node's name.
    virtual const _TYPE_INDEX& symbolTypeEntry(const char* name, const RDR_Executable_Module_Reader* reader) const = 0;
    // s and the siblings after it go right after this node.
    virtual void add_sibling(IRDR_SymbolEntry& s) = 0;
    virtual void add_child(IRDR_SymbolEntry& s) = 0;
    // The name interned in the owner's module.
    virtual void setName(const RDR_Object_Module_Reader& owner, const char* name) = 0;
    virtual void setName(const RDR_Executable_Module_Reader& owner, const char* name) = 0;
    virtual void setName(const RDR_Object_Module_Reader& owner, const ByteString& name) = 0;
    virtual void setName(const RDR_Executable_Module_Reader& owner, const ByteString& name) = 0;
    virtual unsigned int nodeType() const = 0;
    virtual int canHaveChildren() const = 0;
    // The entry's type field; the null index for kinds without one.
    virtual const _TYPE_INDEX& type_index(const RDR_Executable_Module_Reader* reader) const = 0;

protected:
    ~RDR_Symbol() = default;
};

#endif
