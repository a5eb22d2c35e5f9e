/*
 * Turns DWARF entries into type records on request. createMissingType finds the entry at a unit
 * offset and picks a builder by tag; the builder fills a record and adds it to the table, as a
 * rule under that same offset. Helper records without an entry of their own, such as lists and
 * bitfields, take synthetic indices counted down from the top of the range. Records mostly name
 * other types by index instead of building them, which lets types refer to each other in circles.
 * Recursion is bounded by kMaxBuildDepth, and the module mutex is held while the reader looks up
 * entries.
 */
#include "symbols/dwarf/dwarf_omr_type_table.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/dwarf/dwarf_omr_location.h"
#include "symbols/dwarf/dwarf_symbol_tree.h"
#include "symbols/module_heap.h"
#include "symbols/rdr_symbol.h"

namespace {

constexpr unsigned int DW_ATE_boolean = 2;
constexpr unsigned int DW_ATE_complex_float = 3;
constexpr unsigned int DW_ATE_float = 4;
constexpr unsigned int DW_ATE_signed = 5;
constexpr unsigned int DW_ATE_signed_char = 6;
constexpr unsigned int DW_ATE_unsigned = 7;
constexpr unsigned int DW_ATE_unsigned_char = 8;
// This encoding lies in the range DWARF leaves to vendors. primitiveCode tests it apart from the
// others because void needs no size.
constexpr unsigned int DW_ATE_void = 0x81;
constexpr unsigned int DW_TAG_restrict_type = 0x37;
constexpr unsigned int DW_TAG_shared_type = 0x3e;
constexpr unsigned int DW_ACCESS_public = 1;
constexpr unsigned int DW_ACCESS_protected = 2;
constexpr unsigned int DW_ACCESS_private = 3;

const char* tagText(unsigned int tag) { return tagName(static_cast<DWARF_TAG>(tag)); }

// Null and zero-length names count alike, since name() yields "" for a nameless entry while the
// raw fields of an entry may be null.
bool empty(const char* s) { return s == nullptr || s[0] == '\0'; }

// The builders need to write through the const view, also after a record was added, for example
// when a procedure is linked into an existing member function record.
TYPE_ENTRY& body(RDR_Debug_Type* type) { return const_cast<TYPE_ENTRY&>(*type->type_entry()); }

// The access of a class's child: its DW_AT_accessibility, else the DWARF 2
// default, private for a base class and public for every other child.
unsigned int protection(const DWARF_DIEdata& child) {
    // An accessibility value outside the three known codes falls out of the switch and takes the
    // default, as if the attribute were missing. The default depends on the child's tag alone, so
    // a base of a struct is private too unless its entry says otherwise.
    if (child.hasAccessibility) {
        switch (child.accessibility) {
            case DW_ACCESS_public: return TE_PUBLIC;
            case DW_ACCESS_protected: return TE_PROTECTED;
            case DW_ACCESS_private: return TE_PRIVATE;
        }
    }
    return child.tag == DW_TAG_inheritance ? TE_PRIVATE : TE_PUBLIC;
}

// The primitive code of a base type; 0 for none.
unsigned int primitiveCode(unsigned int encoding, bool hasSize, unsigned int size) {
    // Void comes first because it has no size to check. For the other encodings the pair of
    // encoding and byte size decides: a signed encoding of 4 bytes gives SBYTE4, while a float of
    // 12 bytes has no code and yields 0, on which buildBaseType builds nothing.
    if (encoding == DW_ATE_void) return TE_Primitive::VOID;
    if (!hasSize) return 0;
    switch (encoding) {
        case DW_ATE_boolean:
            switch (size) {
                case 1: return TE_Primitive::BOOL8;
                case 2: return TE_Primitive::BOOL16;
                case 4: return TE_Primitive::BOOL32;
                case 8: return TE_Primitive::BOOL64;
            }
            return 0;
        case DW_ATE_complex_float:
            switch (size) {
                case 8: return TE_Primitive::COMPLEX64;
                case 16: return TE_Primitive::COMPLEX128;
                case 32: return TE_Primitive::COMPLEX160;  // a complex long double
            }
            return 0;
        case DW_ATE_float:
            switch (size) {
                case 4: return TE_Primitive::REAL32;
                case 8: return TE_Primitive::REAL64;
                case 16: return TE_Primitive::REAL80;  // the platform's long double
            }
            return 0;
        // Character encodings share the integer codes of their size, so a signed char and a signed
        // integer of 1 byte become the same primitive.
        case DW_ATE_signed:
        case DW_ATE_signed_char:
            switch (size) {
                case 1: return TE_Primitive::SBYTE1;
                case 2: return TE_Primitive::SBYTE2;
                case 4: return TE_Primitive::SBYTE4;
                case 8: return TE_Primitive::SBYTE8;
            }
            return 0;
        case DW_ATE_unsigned:
        case DW_ATE_unsigned_char:
            switch (size) {
                case 1: return TE_Primitive::UBYTE1;
                case 2: return TE_Primitive::UBYTE2;
                case 4: return TE_Primitive::UBYTE4;
                case 8: return TE_Primitive::UBYTE8;
            }
            return 0;
    }
    return 0;
}

// Walks the children of an entry: each gathered child goes to visit; the
// walk stops at the closing null entry, where the list cannot go on, or
// where a visit that answers a bool answers false.
template <class Visit>
void forEachChild(const DWARF_OMR& omr, const DWARF_Entry& parent, Visit visit) {
    if (!parent.hasChildren) return;
    const DebugInfo* p = parent.firstChild();
    while (p != nullptr) {
        DWARF_Entry child(omr);
        if (child.gatherAt(p) == 0) return;
        // The visitor's return type picks the form at compile time: one that returns bool can end
        // the walk early, as the search for the first parameter does, and one that returns nothing
        // sees each gathered child.
        if constexpr (std::is_same_v<decltype(visit(child)), bool>) {
            if (!visit(child)) return;
        } else {
            visit(child);
        }
        const DebugInfo* next = child.nextSibling();
        // Siblings must lie at higher addresses. A link that points back or to itself would make
        // the walk repeat forever, so it ends the list instead.
        if (next == nullptr || next <= p) return;
        p = next;
    }
}

TN_NUMBER offsetNumber(long long offset) {
    // The low 32 bits are kept, and the second field records whether the offset is non-negative:
    // 12 becomes {12, 1} and -4 becomes {0xfffffffc, 0}.
    return TN_NUMBER{static_cast<unsigned int>(offset), offset >= 0 ? 1u : 0u};
}

}  // namespace

// Marks an entry as being built for the time of its build; a build that
// comes back to it, or nests too deep, is refused.
class DWARF_OMRtypeTable::Building {
public:
    // Scans the stack of indices now being built. The caller must test entered() and give up when
    // it is false, since the index was not pushed in that case.
    Building(DWARF_OMRtypeTable& table, unsigned int index) : table_(table), entered_(false) {
        for (unsigned int i = 0; i < table.buildDepth_; ++i)
            if (table.building_[i] == index) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Type at offset %llu refers back to itself",
                         static_cast<unsigned long long>(index));
                return;
            }
        if (table.buildDepth_ >= kMaxBuildDepth) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Type at offset %llu nests deeper than %u types",
                     static_cast<unsigned long long>(index), kMaxBuildDepth);
            return;
        }
        table.building_[table.buildDepth_++] = index;
        entered_ = true;
    }
    ~Building() {
        // Only a build that pushed its index may pop one; a refused one would otherwise remove the
        // index of a build still running around it. Scopes end in reverse order, so the index
        // popped is this object's own.
        if (entered_) --table_.buildDepth_;
    }
    bool entered() const { return entered_; }

private:
    DWARF_OMRtypeTable& table_;
    bool entered_;
};

// maxTypeIndex_ starts at 0, and createMissingType refuses indices not below it, so nothing is
// built there until it is raised. nextSyntheticIndex_ starts at 0 because it is decremented before
// use.
DWARF_OMRtypeTable::DWARF_OMRtypeTable(DWARF_OMR& reader)
    : Debug_Type_Table(reader), omr_(reader), maxTypeIndex_(0), nextSyntheticIndex_(0), building_(), buildDepth_(0) {}

DWARF_OMRtypeTable::~DWARF_OMRtypeTable() = default;

unsigned int DWARF_OMRtypeTable::get_max_type_index() const { return maxTypeIndex_; }

const char* DWARF_OMRtypeTable::name(const DWARF_Entry& entry) {
    // The plain name wins, then the linkage name. The result is never null, so it can be stored in
    // records and printed as it is.
    if (entry.name != nullptr) return entry.name;
    if (entry.linkageName != nullptr) return entry.linkageName;
    return "";
}

unsigned int DWARF_OMRtypeTable::entryIndex(const DWARF_Entry& entry) const {
    CUL_Section_Hold lock(omr_.getModuleMutex());
    // A type's index is the distance of its entry from the start of the unit, the same kind of
    // offset that createMissingType hands to entryAt.
    return static_cast<unsigned int>(entry.start() - omr_.unitStart());
}

const char* DWARF_OMRtypeTable::definitionLinkageName(unsigned int declarationIndex) {
    if (!definitionsRead_) {
        // Set before the walk, so the unit is searched at most once even if it holds no matching
        // definition.
        definitionsRead_ = true;
        CUL_Section_Hold lock(omr_.getModuleMutex());
        addDefinitions(omr_.firstEntry(), 0);
    }
    // The key is the unit offset of the declaration. If a variable entry with a linkage name
    // points back at a declaration at offset 0x40, asking for 0x40 returns that name; otherwise
    // the result is null.
    const auto found = definitions_.find(declarationIndex);
    return found == definitions_.end() ? nullptr : found->second;
}

// The definitions of one sibling list, namespaces walked into.
void DWARF_OMRtypeTable::addDefinitions(const unsigned char* first, unsigned int depth) {
    // Each nested namespace costs one recursion, so the cap bounds the stack used. Namespaces
    // below it are left out.
    if (depth >= kMaxBuildDepth) return;
    const DebugInfo* p = first;
    while (p != nullptr && omr_.contains(p)) {
        DWARF_Entry entry(omr_);
        if (entry.gatherAt(p) == 0) return;
        if (entry.tag == DW_TAG_variable && entry.hasDeclarationRef && !empty(entry.linkageName))
            definitions_.emplace(entry.declarationRef, entry.linkageName);
        else if (entry.tag == DW_TAG_namespace && entry.hasChildren)
            addDefinitions(entry.firstChild(), depth + 1);
        const DebugInfo* next = entry.nextSibling();
        if (next == nullptr || next <= p) return;
        p = next;
    }
}

// Counts down from 0, so the first index is 0xffffffff and the next 0xfffffffe, at the far end
// from the entry offsets that count up from the start of the unit.
unsigned int DWARF_OMRtypeTable::nextSyntheticIndex() { return --nextSyntheticIndex_; }

bool DWARF_OMRtypeTable::is64() const {
    CUL_Section_Hold lock(omr_.getModuleMutex());
    return omr_.__is_64_bit();
}

IRDR_TypeEntry* DWARF_OMRtypeTable::makeRecord(unsigned int nodeType, TYPE_ENTRY*& entry) {
    RDR_Debug_Type* type = IRDR_TypeEntry::createDebugType(nodeType, omr_);
    // entry refers to the record's own body. Builders rely on this when they add the record first
    // and fill in the rest later.
    entry = type != nullptr ? &body(type) : nullptr;
    return static_cast<IRDR_TypeEntry*>(type);
}

_TYPE_INDEX DWARF_OMRtypeTable::registerList(unsigned int kind, void* first) {
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* list = makeRecord(TE_LIST, e);
    // kind tells readers how to take the untyped cells, so it must fit the chain passed in. The
    // head is copied here, which means the chain must already have its first cell: call this after
    // the walk that builds it.
    e->list.kind = kind;
    e->list.first.cell = first;
    const unsigned int index = nextSyntheticIndex();
    add_type(list, index);
    return _TYPE_INDEX(this, index);
}

void DWARF_OMRtypeTable::buildTypeIndex(const DWARF_Entry& entry, _TYPE_INDEX& out) {
    // Only a reference is made; the target is neither looked up nor built. A structure with a
    // pointer to itself can therefore be built without recursion. Callers check hasType first.
    out = _TYPE_INDEX(this, static_cast<unsigned int>(entry.type));
}

RDR_Debug_Type* DWARF_OMRtypeTable::createMissingType(unsigned int index) {
    if (index >= maxTypeIndex_) return nullptr;
    const DebugInfo* at;
    RDR_Language language;
    {
        // The entry and the language are fetched under one hold of the mutex. It is released
        // before the build, whose helpers take it again for their own lookups.
        CUL_Section_Hold lock(omr_.getModuleMutex());
        at = omr_.entryAt(index);
        language = omr_.__language();
    }
    if (at == nullptr) return nullptr;
    // The guard lives until the function returns, so it covers the whole build, including a nested
    // call that a builder sets off for another type.
    Building building(*this, index);
    if (!building.entered()) return nullptr;
    DWARF_Entry entry(omr_);
    if (entry.gatherAt(at) == 0) return nullptr;
    switch (entry.tag) {
        case DW_TAG_array_type:
            return build_TN_Array(entry);
        case DW_TAG_class_type:
            return build_TN_Class(entry);
        case DW_TAG_enumeration_type:
            return build_TN_Enum(entry);
        case DW_TAG_pointer_type:
            return build_TN_Pointer(entry);
        case DW_TAG_reference_type:
            return build_TN_Reference(entry);
        case DW_TAG_structure_type:
        case DW_TAG_union_type:
            // The same tags give two record shapes. For C, C++ and Java the class form is used,
            // which can hold bases, functions and nested types; other languages get the plainer
            // form with parallel type and name lists. DW_TAG_class_type does not depend on the
            // language.
            if (language == RDR_C || language == RDR_CPlusPlus || language == RDR_Java) return build_TN_Class(entry);
            return build_TN_Structure(entry);
        case DW_TAG_subroutine_type:
        case DW_TAG_subprogram:
            return build_TN_Procedure(entry);
        case DW_TAG_typedef:
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
            return build_TN_Userdef(entry);
        case DW_TAG_base_type:
            return buildBaseType(entry);
        // These kinds have no record form and are traced, so that a missing type can be explained.
        // Other tags fall to the default and give null silently.
        case DW_TAG_string_type:
        case DW_TAG_ptr_to_member_type:
        case DW_TAG_set_type:
        case DW_TAG_file_type:
        case DW_TAG_packed_type:
        case DW_TAG_thrown_type:
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "WARNING: DIE TAG %s (%d) does not generate a type",
                     tagText(entry.tag), static_cast<int>(entry.tag));
            return nullptr;
        default:
            return nullptr;
    }
}

IRDR_TypeEntry* DWARF_OMRtypeTable::buildBaseType(const DWARF_Entry& entry) {
    if (!entry.hasEncoding) return nullptr;
    // A base type becomes a named alias of a primitive: "int" with a signed encoding and 4 bytes
    // gives a TE_USERDEF named int whose type is SBYTE4. A type index without a table, as used
    // below, stands for a primitive code.
    const unsigned int code = primitiveCode(entry.encoding, entry.hasByteSize != 0, entry.byteSize);
    if (code == 0) return nullptr;
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_USERDEF, e);
    e->userdef.type = _TYPE_INDEX(nullptr, code);
    e->userdef.name = name(entry);
    add_type(record, entryIndex(entry));
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Userdef(const DWARF_Entry& entry) {
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_USERDEF, e);
    // Without a type the alias or qualifier is one of void.
    if (entry.hasType)
        buildTypeIndex(entry, e->userdef.type);
    else
        e->userdef.type = _TYPE_INDEX(nullptr, TE_Primitive::VOID);
    // A const or volatile entry normally has no name, so it ends up as an alias with an empty
    // name; which qualifier it was is not stored.
    e->userdef.name = name(entry);
    add_type(record, entryIndex(entry));
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Pointer(const DWARF_Entry& entry) {
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_POINTER, e);
    e->pointer.flags = is64() ? TNpointer::k64Bit : TNpointer::k32Bit;
    // A pointer without a type is a void pointer, and its name is then made up here instead of
    // taken from the entry.
    if (entry.hasType) {
        buildTypeIndex(entry, e->pointer.type);
        e->pointer.name = name(entry);
    } else {
        e->pointer.type = _TYPE_INDEX(nullptr, TE_Primitive::VOID);
        e->pointer.name = "void";
    }
    add_type(record, entryIndex(entry));
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Reference(const DWARF_Entry& entry) {
    // There is no reference to void, so a missing type makes the entry unusable, whereas a pointer
    // without one is accepted.
    if (!entry.hasType) return nullptr;
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_REFERENCE, e);
    buildTypeIndex(entry, e->reference.type);
    e->reference.flags = is64() ? TNreference::k64BitUnit : TNreference::k32BitUnit;
    add_type(record, entryIndex(entry));
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Array(const DWARF_Entry& entry) {
    if (!entry.hasChildren || !entry.hasType) return nullptr;
    // DWARF describes all dimensions in one entry, with one subrange child each, while a record
    // here holds a single dimension. The counts are therefore gathered first and turned into a
    // chain of records afterwards.
    std::vector<unsigned int> counts;
    forEachChild(omr_, entry, [&](const DWARF_Entry& child) {
        // A stray child is traced and skipped; the remaining dimensions still count.
        if (child.tag != DW_TAG_subrange_type) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "Debug information error: %s found instaed of DW_TAG_subrange_type", tagText(child.tag));
            return;
        }
        const unsigned int upper = child.hasUpperBound ? static_cast<unsigned int>(child.upperBound) : 0;
        const unsigned int lower = child.hasLowerBound ? static_cast<unsigned int>(child.lowerBound) : 0;
        // Bounds are inclusive: 0 to 2 gives 3 elements. A missing bound counts as 0, so a
        // subrange without either gives 1. The arithmetic is unsigned and wraps, so an upper bound
        // of -1 with a lower bound of 0 gives 0 elements.
        counts.push_back(upper - lower + 1);
    });
    // The code below depends on this check: counts.size() - 1 would wrap for an empty vector, and
    // counts[0] would not exist.
    if (counts.empty()) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Debug information error: No appropriate children found to build array type");
        return nullptr;
    }
    _TYPE_INDEX element;
    buildTypeIndex(entry, element);
    // Each record stores its size in bytes, so the element's size must be known now and cannot be
    // left for later.
    unsigned int size = get_type_size(element);
    // Runs from the last dimension to the second, wrapping the element in one more array record
    // each time. For int a[2][3] with 4-byte elements the counts are {2, 3}: the pass for 3 makes
    // an inner array of 12 bytes, and the record after the loop holds 2 of those, 24 bytes.
    for (std::size_t i = counts.size() - 1; i > 0; --i) {
        size *= counts[i];
        TYPE_ENTRY* e = nullptr;
        IRDR_TypeEntry* inner = makeRecord(TE_ARRAY, e);
        e->array.bytes = size;
        e->array.type = element;
        const unsigned int index = nextSyntheticIndex();
        add_type(inner, index);
        element = _TYPE_INDEX(this, index);
    }
    size *= counts[0];
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_ARRAY, e);
    e->array.bytes = size;
    e->array.type = element;
    // The outermost dimension takes the entry's own offset as its index, so references to the
    // array find the whole of it and not an inner row.
    add_type(record, entryIndex(entry));
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Enum(const DWARF_Entry& entry) {
    if (!entry.hasByteSize) return nullptr;
    unsigned int code;
    // The size alone picks the underlying type, and it is a signed one in each case. Any other
    // size leaves the enumeration unbuilt.
    switch (entry.byteSize) {
        case 1: code = TE_Primitive::SBYTE1; break;
        case 2: code = TE_Primitive::SBYTE2; break;
        case 4: code = TE_Primitive::SBYTE4; break;
        case 8: code = TE_Primitive::SBYTE8; break;
        default: return nullptr;
    }
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_ENUM, e);
    e->enumType.type = _TYPE_INDEX(nullptr, code);
    e->enumType.name = name(entry);
    const unsigned int index = entryIndex(entry);
    add_type(record, index);

    // The list is registered and linked before the enumerators are looked at, so even an
    // enumeration without any has a list to refer to.
    TYPE_ENTRY* listBody = nullptr;
    IRDR_TypeEntry* list = makeRecord(TE_LIST, listBody);
    listBody->list.kind = TNlist::kIndexList;
    const unsigned int listIndex = nextSyntheticIndex();
    add_type(list, listIndex);
    e->enumType.ndxList = _TYPE_INDEX(this, listIndex);

    if (!entry.hasChildren) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Enumeration type with no enumerators at offset %llu",
                 static_cast<unsigned long long>(index));
        return record;
    }
    // Points straight at the head field inside the list record, which is why this list can be
    // registered before it is filled, unlike the chains passed to registerList.
    _TN_INDEXLIST** tail = &listBody->list.first.indexes;
    long long lowest = 0;
    long long highest = 0;
    bool any = false;
    forEachChild(omr_, entry, [&](const DWARF_Entry& child) {
        // An enumerator needs both a name and a value; others are dropped without a trace.
        if (empty(child.name) || !child.hasConstValue) return;
        const long long value = static_cast<long long>(child.constValue);
        _TN_INDEXLIST* cell = new (static_cast<const RDR_Object_Module_Reader&>(omr_)) _TN_INDEXLIST();
        cell->name = child.name;
        // The 64-bit value is split into two halves: -1 becomes 0xffffffff in both, and
        // 0x100000002 becomes low 2 and high 1.
        cell->value = TN_NUMBER{static_cast<unsigned int>(value), 0};
        cell->valueHigh = static_cast<unsigned int>(static_cast<unsigned long long>(value) >> 32);
        *tail = cell;
        tail = &cell->next;
        // The first enumerator sets both limits, whatever its value. Starting from 0 instead would
        // turn the range of {5, 9} into 0 to 9. The comparison is signed.
        if (!any || value < lowest) lowest = value;
        if (!any || value > highest) highest = value;
        any = true;
    });
    // The range is written only if at least one enumerator was usable; otherwise those fields stay
    // as makeRecord left them.
    if (!any) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Enumeration type with no valid enumerators at offset %llu",
                 static_cast<unsigned long long>(index));
        return record;
    }
    e->enumType.minNdx = TN_NUMBER{static_cast<unsigned int>(lowest), 0};
    e->enumType.minNdxHigh = static_cast<unsigned int>(static_cast<unsigned long long>(lowest) >> 32);
    e->enumType.maxNdx = TN_NUMBER{static_cast<unsigned int>(highest), 0};
    e->enumType.maxNdxHigh = static_cast<unsigned int>(static_cast<unsigned long long>(highest) >> 32);
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Procedure(const DWARF_Entry& entry) {
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_PROCEDURE, e);
    if (!is64()) e->procedure.flags = TNprocedure::k32Bit;
    if (entry.hasType)
        buildTypeIndex(entry, e->procedure.retType);
    else
        e->procedure.retType = _TYPE_INDEX(nullptr, TE_Primitive::VOID);
    unsigned int args = 0;
    forEachChild(omr_, entry, [&](const DWARF_Entry& child) {
        // Artificial parameters such as this are left out, so void A::f(int) counts one argument.
        if (child.tag == DW_TAG_formal_parameter && !child.artificial) ++args;
    });
    e->procedure.args = static_cast<unsigned short>(args);
    e->procedure.maxArgs = static_cast<unsigned short>(args);

    // The slot for this offset may be taken. If it is free, the procedure goes there. If a member
    // function record holds it, the state build_TN_MemberFunction sets up, the procedure moves to
    // a synthetic index and is linked through fcnInfo. If a procedure is there, that older record
    // is returned and the new one stays unregistered. Anything else is traced and gives null.
    const unsigned int index = entryIndex(entry);
    RDR_Debug_Type* there = lookup_type(index);
    const TYPE_ENTRY* old = there != nullptr ? there->type_entry() : nullptr;
    if (old == nullptr) {
        add_type(record, index);
        return record;
    }
    if (old->NodeType == TE_MEMBERFUNCTION) {
        const unsigned int procIndex = nextSyntheticIndex();
        add_type(record, procIndex);
        body(there).memberfunction.fcnInfo = _TYPE_INDEX(this, procIndex);
        return record;
    }
    if (old->NodeType == TE_PROCEDURE) return static_cast<IRDR_TypeEntry*>(there);
    traceRDR(__PRETTY_FUNCTION__, __LINE__,
             "Debug information error: TypeEntry for DIE for %s at offset %llu is already built but is not a "
             "TE_MEMBERFUNCTION as expected",
             tagText(entry.tag), static_cast<unsigned long long>(index));
    return nullptr;
}

IRDR_Type_Memberfunction* DWARF_OMRtypeTable::build_TN_MemberFunction(const DWARF_Entry& entry,
                                                                      unsigned int classIndex) {
    const unsigned int index = entryIndex(entry);
    // One of the two names is enough. The fields are tested directly because name() would hide
    // their absence behind an empty string.
    if (entry.name == nullptr && entry.linkageName == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "DIE for %s at offset %llu is missing a required attribute",
                 tagText(entry.tag), static_cast<unsigned long long>(index));
        return nullptr;
    }
    // A function built before is returned unchanged, so asking twice makes no duplicate. If
    // another kind of record sits at this offset, for example a plain procedure, the result is
    // null and the class gets no item for the function.
    if (RDR_Debug_Type* there = lookup_type(index)) {
        const TYPE_ENTRY* old = there->type_entry();
        if (old != nullptr && old->NodeType == TE_MEMBERFUNCTION) return static_cast<IRDR_Type_Memberfunction*>(there);
        return nullptr;
    }
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_MEMBERFUNCTION, e);
    e->memberfunction.classIndex = classIndex;
    e->memberfunction.prot = protection(entry);
    if (entry.hasInline && (entry.inlineCode == 1 || entry.inlineCode == 3)) e->memberfunction.flags |= TNmemberfunction::kInline;
    // The attribute can be present with the value 0, which means not virtual, so the value is
    // tested too.
    if (entry.hasVirtuality && entry.virtuality != 0) e->memberfunction.flags |= TNmemberfunction::kVirtual;

    // Only the first parameter tells: the walk ends there.
    bool found = false;
    forEachChild(omr_, entry, [&](const DWARF_Entry& child) -> bool {
        // Returning true goes on to the next child; the first formal parameter ends the walk in
        // each branch below.
        if (child.tag != DW_TAG_formal_parameter) return true;
        found = true;
        // A function called on an object has this as an artificial first parameter. An ordinary
        // first parameter therefore marks a static function, as in static int A::f(int).
        if (!child.artificial) {
            e->memberfunction.flags |= TNmemberfunction::kStatic;
            return false;
        }
        if (!child.hasType) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "DIE for the this pointer formal parameter at offset %llu of the function named %s at offset "
                     "%llu is missing the dw_at_type attribute",
                     static_cast<unsigned long long>(entryIndex(child)), name(entry),
                     static_cast<unsigned long long>(index));
            return false;
        }
        // The qualifiers of what `this` points to; a chain that comes back
        // on itself ends after a bounded number of steps.
        unsigned long long next = child.type;
        // Follows the type of this until it meets a const. For const A* the steps are pointer,
        // then const, and kConst is set; for A* they are pointer, then the class, which ends the
        // search without it.
        for (unsigned int step = 0; step < kMaxBuildDepth; ++step) {
            const DebugInfo* p;
            {
                CUL_Section_Hold lock(omr_.getModuleMutex());
                p = omr_.entryAt(next);
            }
            DWARF_Entry target(omr_);
            // A target that cannot be found or read leaves the flags as they are; the function
            // itself is still built.
            if (p == nullptr || target.gatherAt(p) == 0) return false;
            if (target.tag == DW_TAG_const_type) {
                e->memberfunction.flags |= TNmemberfunction::kConst;
                return false;
            }
            const bool through = target.tag == DW_TAG_pointer_type || target.tag == DW_TAG_reference_type ||
                                 target.tag == DW_TAG_packed_type || target.tag == DW_TAG_volatile_type ||
                                 target.tag == DW_TAG_shared_type;
            if (!through || !target.hasType) return false;
            next = target.type;
        }
        return false;
    });
    // With no parameters at all there is no this either, so the function counts as static.
    if (!found) e->memberfunction.flags |= TNmemberfunction::kStatic;

    // The order matters: build_TN_Procedure looks up this offset and must find the member function
    // there to link the signature into it. Called first, it would take the offset for the
    // procedure itself.
    add_type(record, index);
    build_TN_Procedure(entry);

    // Names of the member function's symbol when the unit's tree has one.
    const RDR_Symbol* match = nullptr;
    {
        // The tree is searched under the mutex. Without a tree or a match the entry's own names
        // are used below.
        CUL_Section_Hold lock(omr_.getModuleMutex());
        if (DWARF_OMRsymtree* tree = omr_.symbolTree()) match = tree->memberFunctionOfType(this, index);
    }
    if (match != nullptr) {
        const SYMBOL_ENTRY& se = *match->symbol_entry();
        e->memberfunction.demangledName = se.body.memberFunction.demangledName;
        e->memberfunction.mangledName = se.body.memberFunction.linkageName;
        e->memberfunction.name = se.name;
    } else {
        // Either name may be null here, since only one of them had to be present.
        e->memberfunction.mangledName = entry.linkageName;
        e->memberfunction.demangledName = entry.name;
        e->memberfunction.name = entry.name;
    }
    return static_cast<IRDR_Type_Memberfunction*>(record);
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Bitstring(const DWARF_Entry& member, long long& byteOffset) {
    // Null tells the caller that the member is no bitfield and keeps its plain type; byteOffset is
    // untouched in that case.
    if (!member.hasBitSize || !member.hasBitOffset) return nullptr;
    unsigned int bits = member.bitOffset;
    // Whole bytes of the bit offset move into the byte offset, leaving 0 to 7 bits: a bit offset
    // of 19 at byte 4 becomes bit 3 at byte 6. Callers must therefore store the offset after this
    // call, not before.
    if (bits / 8 != 0) {
        byteOffset += bits / 8;
        bits %= 8;
    }
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_BITSTRING, e);
    e->bitstring.offset = static_cast<unsigned char>(bits);
    e->bitstring.numBits = TN_NUMBER{member.bitSize, 1};
    bool hasEncoding = member.hasEncoding != 0;
    unsigned int encoding = member.encoding;
    // The sign comes from the member's own encoding or, failing that, from the entry its type
    // names. If neither has one, kSigned is not set.
    if (!hasEncoding && member.hasType) {
        const DebugInfo* p;
        {
            CUL_Section_Hold lock(omr_.getModuleMutex());
            p = omr_.entryAt(member.type);
        }
        DWARF_Entry target(omr_);
        if (p != nullptr && target.gatherAt(p) != 0 && target.hasEncoding) {
            hasEncoding = true;
            encoding = target.encoding;
        }
    }
    if (hasEncoding && (encoding == DW_ATE_signed || encoding == DW_ATE_signed_char))
        e->bitstring.flags |= TNbitstring::kSigned;
    // The record has no index yet; the caller registers it.
    return record;
}

IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Class(const DWARF_Entry& entry) { return buildClass(entry, 0); }

// Works in two stages: the record goes into the table first, then one walk over the children
// collects items in a chain that becomes the item list at the end. Nested classes are built by
// direct recursion, which does not pass through the Building guard, so depth bounds it here; it is
// 0 for the class that was asked for.
IRDR_TypeEntry* DWARF_OMRtypeTable::buildClass(const DWARF_Entry& entry, unsigned int depth) {
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_CLASS, e);
    TNclass& cls = e->classType;
    if (entry.tag == DW_TAG_structure_type) cls.flags = TNclass::kStruct;
    cls.mangledName = name(entry);
    cls.name = name(entry);
    if (entry.hasByteSize) cls.bytes = entry.byteSize;
    const unsigned int classIndex = entryIndex(entry);
    // Registered before the children are read, because they refer to the class by classIndex and a
    // lookup during the walk must find this record.
    add_type(record, classIndex);
    // A forward declaration stays in the table as a class without items.
    if (entry.declaration || !entry.hasChildren) return record;

    const bool isUnion = entry.tag == DW_TAG_union_type;
    _TN_TYPELIST* first = nullptr;
    _TN_TYPELIST** tail = &first;
    // Keeps the chain and the item count in step. addAnonymousMembers does the same by hand for
    // the items it adds through the same tail.
    auto append = [&](unsigned int index) {
        _TN_TYPELIST* cell = new (static_cast<const RDR_Object_Module_Reader&>(omr_)) _TN_TYPELIST();
        cell->type = _TYPE_INDEX(this, index);
        *tail = cell;
        tail = &cell->next;
        ++cls.items;
    };
    // For items that have no index yet. Member functions are appended directly, because they are
    // already registered under their entry's offset.
    auto addItem = [&](IRDR_TypeEntry* item) {
        const unsigned int index = nextSyntheticIndex();
        add_type(item, index);
        append(index);
    };
    auto missing = [&](const DWARF_Entry& child, const char* what) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "DIE for %s at offset %llu of the class named %s at offset %llu %s",
                 tagText(child.tag), static_cast<unsigned long long>(entryIndex(child)), cls.name,
                 static_cast<unsigned long long>(classIndex), what);
    };
    // The member's offset, or false (traced) when it cannot be had.
    auto memberOffset = [&](const DWARF_Entry& child, long long& offset) {
        // Zero is the answer for a union member without a location, since the members of a union
        // all start at its beginning.
        offset = 0;
        if (!child.hasType) {
            missing(child, "is missing the dw_at_type attribute");
            return false;
        }
        // A location that is present is decoded for unions too. Only the DW_OP_plus_uconst form is
        // accepted: the bytes 0x23 0x0c give an offset of 12.
        if (child.dataMemberLocation.data != nullptr) {
            DWARF_OMRLocation location(child.dataMemberLocation.length, child.dataMemberLocation.data);
            if (location.convertToFixedOffset(offset) != 0) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "DIE for the class member named \"%s\" at offset %llu of the class at offset %llu has an "
                         "unsupported dw_at_data_member_location string",
                         empty(child.name) ? "<unnamed>" : child.name,
                         static_cast<unsigned long long>(entryIndex(child)),
                         static_cast<unsigned long long>(classIndex));
                return false;
            }
        } else if (!isUnion) {
            missing(child, "is missing the dw_at_data_member_location attribute");
            return false;
        }
        return true;
    };

    auto addStatic = [&](const DWARF_Entry& child, bool needsLinkageName) {
        // A declared member may lack a linkage name, because one can be found through its
        // definition; a variable entry must bring its own.
        if (child.name == nullptr || (needsLinkageName && child.linkageName == nullptr) || !child.hasType) {
            missing(child, "is missing a required attribute");
            return;
        }
        // A static member is stored outside the objects of the class, so a bit position within an
        // object makes no sense for it.
        if (child.hasBitSize || child.hasBitOffset) {
            missing(child, "is an invalid static bitfield");
            return;
        }
        TYPE_ENTRY* m = nullptr;
        IRDR_TypeEntry* member = makeRecord(TE_CLASSMEMBER, m);
        m->classmember.flags = TNclassmember::kStatic;
        m->classmember.prot = protection(child);
        m->classmember.name = child.name;
        // Without a linkage name of its own (DW_AT_name stands in for it)
        // the member is found by its definition's.
        const char* definition = child.hasLinkageName ? nullptr : definitionLinkageName(entryIndex(child));
        m->classmember.staticName = definition != nullptr ? definition : child.linkageName;
        buildTypeIndex(child, m->classmember.type);
        addItem(member);
    };

    forEachChild(omr_, entry, [&](const DWARF_Entry& child) {
        // Children made by the compiler, such as a virtual table pointer, get no item.
        if (child.artificial) return;
        switch (child.tag) {
            case DW_TAG_member: {
                // A declared member is a static one: the form the compilers
                // give a static data member in DWARF 2, without a linkage name.
                if (child.declaration && !empty(child.name)) {
                    addStatic(child, false);
                    return;
                }
                long long offset = 0;
                if (!memberOffset(child, offset)) return;
                // The members of a nameless struct or union are lifted into this class, so that
                // they can be reached directly. tail goes by reference, so later items follow the
                // lifted ones.
                if (empty(child.name)) {
                    addAnonymousMembers(child, *e, classIndex, offset, tail);
                    return;
                }
                TYPE_ENTRY* m = nullptr;
                IRDR_TypeEntry* member = makeRecord(TE_CLASSMEMBER, m);
                m->classmember.prot = protection(child);
                m->classmember.name = child.name;
                // Must come before offset is stored below, because the call may move whole bytes
                // of the bit offset into it.
                if (IRDR_TypeEntry* bits = build_TN_Bitstring(child, offset)) {
                    const unsigned int index = nextSyntheticIndex();
                    add_type(bits, index);
                    m->classmember.type = _TYPE_INDEX(this, index);
                } else {
                    buildTypeIndex(child, m->classmember.type);
                }
                m->classmember.offset = offsetNumber(offset);
                addItem(member);
                return;
            }
            case DW_TAG_variable:
                addStatic(child, true);
                return;
            case DW_TAG_inheritance: {
                if (!child.hasType || child.dataMemberLocation.data == nullptr) {
                    missing(child, "is missing a required attribute");
                    return;
                }
                TYPE_ENTRY* b = nullptr;
                IRDR_TypeEntry* base = makeRecord(TE_BASECLASS, b);
                b->baseclass.prot = protection(child);
                if (child.hasVirtuality && child.virtuality != 0) b->baseclass.flags |= TNbaseclass::kVirtual;
                buildTypeIndex(child, b->baseclass.type);
                DWARF_OMRLocation location(child.dataMemberLocation.length, child.dataMemberLocation.data);
                long long offset = 0;
                // A constant offset is stored as a number. Any other expression, as a virtual base
                // may need, is kept undecoded with a flag that tells readers to use the expression
                // instead of the offset.
                if (location.convertToFixedOffset(offset) == 0) {
                    b->baseclass.offset = TN_NUMBER{static_cast<unsigned int>(offset), 1};
                } else {
                    b->baseclass.expression.bytes = child.dataMemberLocation.data;
                    b->baseclass.expression.length = child.dataMemberLocation.length;
                    b->baseclass.flags |= TNbaseclass::kOffsetExpression;
                }
                addItem(base);
                return;
            }
            case DW_TAG_subprogram:
                // Appended by entry offset, the index under which the function was registered. A
                // null result leaves the function out of the items.
                if (build_TN_MemberFunction(child, classIndex) != nullptr) append(entryIndex(child));
                return;
            case DW_TAG_enumeration_type: {
                if (empty(child.name)) {
                    missing(child, "is missing a required attribute");
                    return;
                }
                TYPE_ENTRY* d = nullptr;
                IRDR_TypeEntry* def = makeRecord(TE_CLASSDEF, d);
                d->classdef.prot = protection(child);
                // The enumeration is named by its offset and not built here.
                d->classdef.type = _TYPE_INDEX(this, entryIndex(child));
                d->classdef.defClass = _TYPE_INDEX(this, classIndex);
                d->classdef.name = child.name;
                addItem(def);
                return;
            }
            case DW_TAG_class_type:
            case DW_TAG_structure_type:
            case DW_TAG_union_type: {
                const unsigned int childIndex = entryIndex(child);
                // Refuses one level too many before recursing. The nested class is then missing
                // from the items, but the outer class is still completed.
                if (depth + 1 >= kMaxBuildDepth) {
                    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Type at offset %llu nests deeper than %u types",
                             static_cast<unsigned long long>(childIndex), kMaxBuildDepth);
                    return;
                }
                // Unlike a nested enumeration or typedef, a nested class is built at once.
                IRDR_TypeEntry* nested = buildClass(child, depth + 1);
                add_type(nested, childIndex);
                TYPE_ENTRY* d = nullptr;
                IRDR_TypeEntry* def = makeRecord(TE_CLASSDEF, d);
                d->classdef.prot = protection(child);
                d->classdef.type = _TYPE_INDEX(this, childIndex);
                d->classdef.defClass = _TYPE_INDEX(this, classIndex);
                // A nameless nested class is kept under an empty name, whereas a nameless
                // enumeration or typedef is dropped.
                d->classdef.name = child.name != nullptr ? child.name : "";
                addItem(def);
                return;
            }
            case DW_TAG_typedef: {
                if (empty(child.name)) {
                    missing(child, "is missing a required attribute");
                    return;
                }
                // A typedef of the class itself makes no item. It supplies a name when the class
                // has none; a class already named keeps its own.
                if (child.hasType && child.type == classIndex) {
                    if (empty(cls.mangledName)) cls.mangledName = child.name;
                    if (empty(cls.name)) cls.name = child.name;
                    return;
                }
                TYPE_ENTRY* d = nullptr;
                IRDR_TypeEntry* def = makeRecord(TE_CLASSDEF, d);
                d->classdef.prot = protection(child);
                if (child.hasType)
                    buildTypeIndex(child, d->classdef.type);
                else
                    d->classdef.type = _TYPE_INDEX(nullptr, TE_Primitive::VOID);  // a typedef of void
                d->classdef.defClass = _TYPE_INDEX(this, classIndex);
                d->classdef.name = child.name;
                addItem(def);
                return;
            }
            default:
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "FIXME - DIE for the class member at offset %llu of the class named %s at offset %llu has "
                         "the unexpected tag %s (%d)",
                         static_cast<unsigned long long>(entryIndex(child)), cls.name,
                         static_cast<unsigned long long>(classIndex), tagText(child.tag),
                         static_cast<int>(child.tag));
                return;
        }
    });
    // Comes after the walk, since registerList copies the head of the chain. A class without items
    // gets no list.
    if (cls.items != 0) cls.itemList = registerList(TNlist::kTypeList, first);
    return record;
}

void DWARF_OMRtypeTable::addAnonymousMembers(const DWARF_Entry& child, TYPE_ENTRY& cls, unsigned int classIndex,
                                             long long offset, _TN_TYPELIST**& tail) {
    const unsigned int childIndex = entryIndex(child);
    const unsigned int typeIndex = static_cast<unsigned int>(child.type);
    // The items of the member's type are needed now, so the type itself is requested, not just
    // referred to by index.
    RDR_Debug_Type* type = get_type(typeIndex);
    const TYPE_ENTRY* inner = type != nullptr ? type->type_entry() : nullptr;
    if (inner == nullptr) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Type %d for the DIE for the class member at offset %llu of the class at offset %llu cannot be found",
                 static_cast<int>(typeIndex), static_cast<unsigned long long>(childIndex),
                 static_cast<unsigned long long>(classIndex));
        return;
    }
    if (inner->NodeType != TE_CLASS) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Type %d for the DIE for the class member at offset %llu of the class at offset %llu is of type %d; "
                 "not structure or class",
                 static_cast<int>(typeIndex), static_cast<unsigned long long>(childIndex),
                 static_cast<unsigned long long>(classIndex), static_cast<int>(inner->NodeType));
        return;
    }
    // An anonymous member of the class being built names the record that
    // is still being filled: it brings nothing.
    if (inner == &cls || inner->classType.items == 0) return;
    const _TYPE_INDEX listIndex = inner->classType.itemList;
    RDR_Debug_Type* listType = listIndex.table != nullptr ? lookup_type(listIndex.code) : nullptr;
    const TYPE_ENTRY* list = listType != nullptr ? listType->type_entry() : nullptr;
    // The cells are read as type cells below, so the index must belong to this table and lead to a
    // list record.
    if (listIndex.table != this || list == nullptr || list->NodeType != TE_LIST) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find item list type %d.%d",
                   static_cast<int>(reinterpret_cast<unsigned long>(listIndex.table)), static_cast<int>(listIndex.code));
        return;
    }
    // Takes over named data members and type definitions; other items, such as member functions
    // and bases, are passed over. What the inner class itself lifted from an anonymous member is
    // already in its list, so deeper levels come along.
    for (const _TN_TYPELIST* cell = list->list.first.types; cell != nullptr; cell = cell->next) {
        RDR_Debug_Type* item = cell->type.table == this ? lookup_type(cell->type.code) : nullptr;
        const TYPE_ENTRY* source = item != nullptr ? item->type_entry() : nullptr;
        if (source == nullptr) continue;
        RDR_Debug_Type* copy = nullptr;
        // The copies are reached with the access of the anonymous member.
        if (source->NodeType == TE_CLASSMEMBER && !empty(source->classmember.name)) {
            // A copy is needed because the inner class keeps the original, with its own offset and
            // access.
            copy = IRDR_TypeEntry::createDebugType(*source, omr_);
            if (copy != nullptr) {
                // Offsets in the inner class count from its start: a member at 4 in an anonymous
                // struct at 8 ends up at 12.
                body(copy).classmember.offset.low += static_cast<unsigned int>(offset);
                body(copy).classmember.prot = protection(child);
            }
        } else if (source->NodeType == TE_CLASSDEF) {
            copy = IRDR_TypeEntry::createDebugType(*source, omr_);
            // A type definition has no place in the object, so only its access changes.
            if (copy != nullptr) body(copy).classdef.prot = protection(child);
        }
        if (copy == nullptr) continue;
        const unsigned int index = nextSyntheticIndex();
        add_type(copy, index);
        _TN_TYPELIST* out = new (static_cast<const RDR_Object_Module_Reader&>(omr_)) _TN_TYPELIST();
        out->type = _TYPE_INDEX(this, index);
        *tail = out;
        tail = &out->next;
        ++cls.classType.items;
    }
}

// Fills two parallel lists: the cells at the same position in the type list and the name list
// describe one member, its type in the first and its name and offset in the second.
IRDR_TypeEntry* DWARF_OMRtypeTable::build_TN_Structure(const DWARF_Entry& entry) {
    TYPE_ENTRY* e = nullptr;
    IRDR_TypeEntry* record = makeRecord(TE_STRUCTURE, e);
    TNstructure& st = e->structure;
    st.name = name(entry);
    if (entry.hasByteSize) st.size = entry.byteSize;
    const unsigned int index = entryIndex(entry);
    // Added before the members are read, so a lookup of this offset during the walk finds the
    // record.
    add_type(record, index);
    if (entry.declaration) return record;
    st.type = _TYPE_INDEX(this, index);
    const bool isUnion = entry.tag == DW_TAG_union_type;
    _TN_TYPELIST* types = nullptr;
    _TN_TYPELIST** typeTail = &types;
    _TN_NAMELIST* names = nullptr;
    _TN_NAMELIST** nameTail = &names;
    forEachChild(omr_, entry, [&](const DWARF_Entry& child) {
        // Nameless members are left out in this form; nothing is lifted from them as in a class.
        if (empty(child.name)) return;
        const unsigned long long childIndex = entryIndex(child);
        if (!child.hasType) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "DIE for the structure member named \"%s\" at offset %llu of the structure at offset %llu has "
                     "no type",
                     child.name, childIndex, static_cast<unsigned long long>(index));
            return;
        }
        long long offset = 0;
        // Union members get offset 0 without a look at their location, while the class form
        // decodes one if present.
        if (!isUnion) {
            if (child.dataMemberLocation.data == nullptr) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "DIE for the structure member named \"%s\" at offset %llu of the structure at offset %llu "
                         "has no data_memberlocation",
                         child.name, childIndex, static_cast<unsigned long long>(index));
                return;
            }
            DWARF_OMRLocation location(child.dataMemberLocation.length, child.dataMemberLocation.data);
            if (location.convertToFixedOffset(offset) != 0) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "DIE for the structure member named \"%s\" at offset %llu of the structure at offset %llu "
                         "has an unsupported data_member_location string",
                         child.name, childIndex, static_cast<unsigned long long>(index));
                return;
            }
        }
        // Cells are made only after the last check that can drop the member, so the two lists keep
        // the same length.
        _TN_TYPELIST* typeCell = new (static_cast<const RDR_Object_Module_Reader&>(omr_)) _TN_TYPELIST();
        // Called before the name cell is filled, since it may raise offset.
        if (IRDR_TypeEntry* bits = build_TN_Bitstring(child, offset)) {
            const unsigned int bitsIndex = nextSyntheticIndex();
            add_type(bits, bitsIndex);
            typeCell->type = _TYPE_INDEX(this, bitsIndex);
        } else {
            buildTypeIndex(child, typeCell->type);
        }
        *typeTail = typeCell;
        typeTail = &typeCell->next;
        _TN_NAMELIST* nameCell = new (static_cast<const RDR_Object_Module_Reader&>(omr_)) _TN_NAMELIST();
        nameCell->name = name(child);
        nameCell->offset = offsetNumber(offset);
        *nameTail = nameCell;
        nameTail = &nameCell->next;
        ++st.n;
    });
    // Both chains are registered once complete; st.n is the length of each. A structure without
    // usable members gets neither list.
    if (st.n != 0) {
        st.typeList = registerList(TNlist::kTypeList, types);
        st.nameList = registerList(TNlist::kNameList, names);
    }
    return record;
}
