/*
 * Turns a type index into a record, a kind, a size and a spelling. typeEntry() fetches lazily
 * through simplify(), which walks typedef and class-definition records and overwrites index_ with
 * the end of the chain. setTypeFlags() classifies that result, and typeSize(), dereference(),
 * referent() and enumType() rely on the flags it leaves. Record, name and flags are cached in
 * mutable members, so const calls change the item, and flags_.isNamed is what remembers that a
 * chain was passed. Predefined numbers have a null table and are answered from a static table
 * instead of the engine.
 */
#include "evaluator/types/type_item.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/type_comparator.h"

namespace {

// Indexed by the value of TypeKind, so the order must match the enum: t_pointer is 18 and finds
// the nineteenth string. A kind added to the enum needs its string at the same place.
const char* const kKindNames[] = {
    "t_bool",          "t_char",          "t_signedChar",          "t_unsignedChar",
    "t_signedShortInt", "t_unsignedShortInt", "t_signedInt",        "t_unsignedInt",
    "t_signedLongInt", "t_unsignedLongInt", "t_signedLongLongInt", "t_unsignedLongLongInt",
    "t_float",         "t_double",        "t_longDouble",          "t_complexFloat",
    "t_complexDouble", "t_complexLongDouble", "t_pointer",         "t_array",
    "t_enum",          "t_reference",     "t_namedType",           "t_void",
    "t_wchar_t",       "t_function"};

// One row per predefined number. kind is cast to TypeKind by kind(), which throws for a row
// holding -1.
struct Predefined {
    unsigned number;
    const char* spelling;
    unsigned size;
    int kind;  // -1: none
};

// long double is the target's pair of doubles: 16 bytes, its complex 32.
const Predefined kPredefined[] = {
    {128, "signed char", 1, t_signedChar},
    {129, "short", 2, t_signedShortInt},
    {130, "int", 4, t_signedLongInt},
    {132, "unsigned char", 1, t_unsignedChar},
    {133, "unsigned short", 2, t_unsignedShortInt},
    {134, "unsigned int", 4, t_unsignedLongInt},
    {136, "float", 4, t_float},
    {137, "double", 8, t_double},
    {138, "long double", 16, t_longDouble},
    {140, "float _Complex", 8, t_complexFloat},
    {141, "double _Complex", 16, t_complexDouble},
    {142, "long double _Complex", 32, t_complexLongDouble},
    {144, "boolean", 1, t_bool},
    {145, "boolean", 2, t_bool},
    {146, "boolean", 4, t_bool},
    {149, "wchar_t", 2, t_wchar_t},
    {150, "wchar_t", 4, t_wchar_t},
    {151, "void", 0, t_void},
    {155, "long long", 8, t_signedLongLongInt},
    {156, "unsigned long long", 8, t_unsignedLongLongInt},
    {157, "boolean", 0, -1},
};

// Matches the exact number, so a caller with a pointer number must clear the pointer bit first.
// The result points into the static table and stays valid.
const Predefined* predefined(unsigned number) {
    for (const Predefined& p : kPredefined)
        if (p.number == number) return &p;
    return nullptr;
}

// Reports through InvalidOp and does not return, which lets functions with a result end in this
// call without a return statement.
[[noreturn]] void fail(const char* where, unsigned line) { throw InvalidOp(InvalidOp::RTRC_Other, where, line); }

const TYPE_ENTRY* fetch(const _TYPE_INDEX& index) { return TypeItem::rawEntry(index); }

// Without a current handle the answer is true, so pointers then count 4 bytes and the long kinds
// map to the 4-byte numbers.
bool is32Bit() {
    const HandleState* handle = HandleState::current();
    return handle == nullptr || handle->_addr32 != 0;
}

// The entry of a list record of the given kind, or null.
const TNlist* listOf(const _TYPE_INDEX& index, unsigned kind) {
    // The kind is checked before the list is handed out because callers go on to read either
    // first.types or first.names, and the wrong one would misread the cells.
    const TYPE_ENTRY* list = fetch(index);
    if (list == nullptr || list->NodeType != TE_LIST || list->list.kind != kind) return nullptr;
    return &list->list;
}

// The statics of the predefined types, in the order they are made.
struct Statics {
    // Each number becomes an item through the unsigned constructor. The array size must equal the
    // count of numbers: with fewer initialisers the remaining items would be empty.
    TypeItem items[16] = {151u, 144u, 128u, 132u, 129u, 133u, 130u, 134u,
                          155u, 156u, 136u, 137u, 138u, 140u, 141u, 142u};
    const TypeItem* of(unsigned number) const {
        for (const TypeItem& item : items)
            if (item.index() == number) return &item;
        return nullptr;
    }
};

// Built on first use and kept until the program ends, so the pointers simpleType() hands out stay
// valid and must not be deleted by callers.
const Statics& statics() {
    static const Statics s;
    return s;
}

// Bounds the nesting of spellings and sizes, so that a record that
// contains itself (damaged debug data) ends instead of recursing.
class NestingGuard {
public:
    NestingGuard() { ++depth_; }
    ~NestingGuard() { --depth_; }
    // Depth 200 still passes; the 201st guard alive at once is too deep. The counter is shared by
    // typeSize(), demangledTypeNameInt() and isEmptyClassOrStruct(), so nesting of one inside
    // another adds up.
    bool tooDeep() const { return depth_ > kMaxDepth; }

private:
    static constexpr int kMaxDepth = 200;
    static int depth_;
};
int NestingGuard::depth_ = 0;

}  // namespace

const char* typeKindName(TypeKind kind) {
    // The cast makes a negative value very large, so a single comparison rejects both ends of the
    // range.
    const unsigned k = static_cast<unsigned>(kind);
    return k < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[k] : "??";
}

unsigned TypeItem::predefinedSize(unsigned number) {
    const Predefined* p = predefined(number);
    // Zero is ambiguous here: void (151) has size 0 in the table, and an unknown number gives 0
    // too.
    return p != nullptr ? p->size : 0;
}

const char* TypeItem::predefinedSpelling(unsigned number) {
    const Predefined* p = predefined(number);
    return p != nullptr ? p->spelling : "??";
}

const TYPE_ENTRY* TypeItem::rawEntry(const _TYPE_INDEX& index) {
    if (index.table == nullptr) return nullptr;
    // A failed request becomes null, so callers test a pointer instead of catching. Exceptions of
    // other types still pass through.
    try {
        return SVC::ExprGetTypeEntry(context_start(), index);
    } catch (const InvalidOp&) {
        return nullptr;
    }
}

unsigned TypeItem::pointerSize() { return is32Bit() ? 4 : 8; }

TypeItem::TypeItem() = default;
TypeItem::TypeItem(unsigned int number) : index_(number) {}
TypeItem::TypeItem(const _TYPE_INDEX& index) : index_(index) {}
TypeItem::TypeItem(const EvaluatorTypeIndex& index) : index_(index) {}
// functionInfo_ starts null because each item deletes its own block; sharing the pointer would
// delete it twice. The record pointer is shared, since items do not delete records.
TypeItem::TypeItem(const TypeItem& other)
    : functionInfo_(nullptr),
      index_(other.index_),
      entry_(other.entry_),
      name_(other.name_),
      shortNameOffset_(other.shortNameOffset_),
      flags_(other.flags_) {}

TypeItem::~TypeItem() { delete functionInfo_; }

// Drops the text and the flag together; a nameKnown left at 1 would make the next query return an
// empty name.
void TypeItem::clearName() const {
    name_.clear();
    shortNameOffset_ = 0;
    flags_.nameKnown = 0;
}

// Gives the item a new type and drops everything cached for the old one. The name and isCreated
// must be cleared explicitly, because resetTypeFlags() deliberately preserves nameKnown and
// isCreated.
TypeItem& TypeItem::operator=(const EvaluatorTypeIndex& index) {
    clearName();
    entry_ = nullptr;
    index_ = index;
    flags_.isCreated = 0;
    resetTypeFlags();
    // The block described the previous type.
    delete functionInfo_;
    functionInfo_ = nullptr;
    return *this;
}

// The explicit conversion selects the EvaluatorTypeIndex overload; passing the plain index on
// would call this operator again without end.
TypeItem& TypeItem::operator=(const _TYPE_INDEX& index) { return *this = EvaluatorTypeIndex(index); }

TypeItem& TypeItem::operator=(const TypeItem& other) {
    if (this == &other) return *this;
    // With equal indices both items describe the same type, so the caches are merged in both
    // directions: whichever side lacks the record or the name takes it from the other. other is
    // const, but these members are mutable.
    if (index_ == other.index_) {
        if (entry_ == nullptr) entry_ = other.entry_;
        if (other.entry_ == nullptr) other.entry_ = entry_;
        if (!flags_.nameKnown) {
            name_ = other.name_;
            shortNameOffset_ = other.shortNameOffset_;
            flags_.nameKnown = other.flags_.nameKnown;
        } else if (!other.flags_.nameKnown) {
            other.name_ = name_;
            other.shortNameOffset_ = shortNameOffset_;
            other.flags_.nameKnown = 1;
        }
    } else {
        index_ = other.index_;
        entry_ = other.entry_;
        name_ = other.name_;
        shortNameOffset_ = other.shortNameOffset_;
        flags_.nameKnown = other.flags_.nameKnown;
        flags_.isCreated = other.flags_.isCreated;
        flags_.isNamed = other.flags_.isNamed;
        // The type changes, so the old block goes. It is not taken from other, which still owns
        // its own; the next functionInfoBlock() call builds a new one.
        delete functionInfo_;
        functionInfo_ = nullptr;
    }
    // resetTypeFlags() would clear isNamed, and a resolved index no longer shows that a typedef
    // was passed, so the flag is carried across. Clearing flagsSet makes setTypeFlags() classify
    // anew.
    const unsigned isNamed = flags_.isNamed;
    resetTypeFlags();
    flags_.isNamed = isNamed;
    return *this;
}

bool TypeItem::operator==(const TypeItem& other) const {
    if (this == &other) return true;
    return TypeComparator::compareTypeIndex(*this, other) != 0;
}

// An empty index (null table, code 0) gives false. For a table index typeEntry() may move index_:
// a typedef of int ends as number 130 with no record, and the answer is true.
bool TypeItem::predefinedOrUnresolved() const {
    if (index_.table == nullptr) return index_.code != 0;
    return typeEntry() == nullptr;
}

const TYPE_ENTRY* TypeItem::typeEntry() const {
    // A created item has its record set from outside, so whatever is stored is returned, null
    // included, and the engine is not asked.
    if (entry_ != nullptr || flags_.isCreated) return entry_;
    if (index_.table == nullptr) return nullptr;
    simplify();
    return entry_;
}

// Follows the chain from index_ to the first record that is neither a typedef nor a class
// definition, then normalises floating-point and wide-character types. The starting index is lost
// in the process; the name and isNamed are what remain of the chain.
int TypeItem::simplify() const {
    if (index_.table == nullptr) {
        entry_ = nullptr;
        return 0;
    }
    if (flags_.isCreated) return 0;
    if (entry_ == nullptr) entry_ = fetch(index_);
    int answer = 0;
    bool fromTypedef = false, fromClassDef = false, classDefAfter = false, wchar = false;
    // Indices already visited. Comparing the current index with them before each step is what ends
    // a chain that leads back to itself.
    std::vector<_TYPE_INDEX> passed;
    while (entry_ != nullptr && index_.table != nullptr &&
           (entry_->NodeType == TE_USERDEF || entry_->NodeType == TE_CLASSDEF)) {
        for (const _TYPE_INDEX& p : passed) {
            if (p.table == index_.table && p.code == index_.code) {
                if (SVC::tracing())
                    SVC::fTrace("TypeItem::simplify()", __LINE__, "Type chain loops at %lx(%d)",
                                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(index_.table)),
                                index_.code);
                // The loop is left unresolved: no record, index_ at the repeated entry. At least
                // one step was taken to get here, so the answer is already 1.
                entry_ = nullptr;
                return answer;
            }
        }
        passed.push_back(index_);
        _TYPE_INDEX next;
        if (entry_->NodeType == TE_USERDEF) {
            const char* n = entry_->userdef.name;
            // setName() sets nameKnown, so the first non-empty name on the chain wins. For a
            // typedef A of a typedef B of int the type is called A.
            if (n != nullptr && *n != '\0' && !flags_.nameKnown) {
                setName(n);
                fromTypedef = true;
            }
            // Tested on each typedef passed, not just the one that named the type, so a typedef of
            // wchar_t under another name still gets the wide-character change below.
            if (n != nullptr && std::strcmp(n, "wchar_t") == 0) wchar = true;
            next = entry_->userdef.type;
        } else {
            const char* n = entry_->classdef.name;
            // Set when a further class definition follows the one that gave the name; the keyword
            // is then not put in front of that name.
            if (fromClassDef) classDefAfter = true;
            if (n != nullptr && *n != '\0' && !flags_.nameKnown) {
                setName(n);
                fromClassDef = true;
            }
            next = entry_->classdef.type;
        }
        index_ = next;
        answer = 1;
        // Must be recorded while walking, since index_ now points past the typedef and kind()
        // depends on the flag to answer t_namedType.
        flags_.isNamed = 1;
        entry_ = fetch(index_);
    }
    (void)fromTypedef;
    // The record's size decides within the family given by its base number: base 137 with size 4
    // becomes 136 (float), base 140 with size 16 becomes 141 (double _Complex). Other combinations
    // give number 0, an empty index.
    if (entry_ != nullptr && entry_->NodeType == TE_FLOATING_POINT) {
        const unsigned base = entry_->floatingPoint.type.table == nullptr ? entry_->floatingPoint.type.code : 0;
        const unsigned size = entry_->floatingPoint.word;
        unsigned number = 0;
        if (base >= 136 && base <= 138) number = size == 4 ? 136 : size == 8 ? 137 : size == 16 ? 138 : 0;
        else if (base >= 140 && base <= 142) number = size == 8 ? 140 : size == 16 ? 141 : size == 32 ? 142 : 0;
        index_ = EvaluatorTypeIndex(number);
        entry_ = nullptr;
    }
    // Picks the wide-character number by width: a wchar_t typedef of unsigned short (133, 2 bytes)
    // becomes 149, one of int (130, 4 bytes) becomes 150. This runs after the loop because only
    // then is the underlying number known.
    if (wchar && index_.table == nullptr) {
        const unsigned n = index_.code;
        if (n == 129 || n == 133 || n == 145) index_.code = 149, answer = 1;
        else if (n == 130 || n == 134 || n == 146) index_.code = 150, answer = 1;
    }
    // A class definition supplies a bare name, so the keyword is added here: Foo becomes "class
    // Foo". A name that came from a typedef stays as written. isUnion() reads entry_, which has
    // been resolved by now.
    if (fromClassDef && !classDefAfter && entry_ != nullptr &&
        (entry_->NodeType == TE_CLASS || entry_->NodeType == TE_STRUCTURE)) {
        const char* keyword = isUnion() ? "union"
                              : (entry_->NodeType == TE_CLASS && (entry_->classType.flags & TNclass::kStruct) == 0)
                                  ? "class"
                                  : "struct";
        const std::string n = name_;
        name_ = n.empty() ? std::string(keyword) : std::string(keyword) + " " + n;
    }
    return answer;
}

// Clears the classification but keeps nameKnown and isCreated, which describe the item's cached
// name and origin rather than a computed class.
void TypeItem::resetTypeFlags() {
    const unsigned nameKnown = flags_.nameKnown, isCreated = flags_.isCreated;
    flags_ = TypeFlags{};
    flags_.nameKnown = nameKnown;
    flags_.isCreated = isCreated;
}

void TypeItem::setTypeFlags() const {
    if (flags_.flagsSet) return;
    // Whether a typedef chain was passed stays known: the chain is not
    // walked again once the record is resolved.
    const unsigned isNamed = flags_.isNamed;
    const_cast<TypeItem*>(this)->resetTypeFlags();
    flags_.isNamed = isNamed;
    // Has to precede the tests below, so that a typedef of char or of a pointer is classified by
    // the type it stands for.
    simplify();
    if (predefinedOrUnresolved()) {
        const unsigned n = index_.code;
        if (index_.table == nullptr && (n == 128 || n == 132)) flags_.isChar = 1;
        // The pointer bit is tested before the number ranges: a predefined pointer is a pointer
        // whatever its base, and base 151 (void) makes it generic.
        if (index_.table == nullptr && (n & TE_Primitive::kPointer) != 0) {
            flags_.isPointer = 1;
            if ((n & ~TE_Primitive::kPointer) == 151) flags_.isGenericPointer = 1;
        } else if (n >= 136 && n <= 138) {
            flags_.isReal = 1;
        } else if (n >= 140 && n <= 142) {
            flags_.isComplex = 1;
        } else if (n >= 144 && n <= 146) {
            flags_.isBool = 1;
        } else if (n == 151) {
            flags_.isVoid = 1;
        }
    } else if (entry_ != nullptr) {
        switch (entry_->NodeType) {
            case TE_POINTER: {
                flags_.isPointer = 1;
                // The pointee is classified as an item of its own, so typedefs are followed there
                // too: a pointer to a typedef of void is generic, as is a pointer to a function.
                const TypeItem pointee(entry_->pointer.type);
                pointee.setTypeFlags();
                if (pointee.flags_.isVoid || pointee.flags_.isFunction) flags_.isGenericPointer = 1;
                break;
            }
            case TE_ARRAY: flags_.isArray = 1; break;
            case TE_REFERENCE: flags_.isReference = 1; break;
            case TE_ENUM: flags_.isEnum = 1; break;
            case TE_ENTRY:
            case TE_FUNCTION:
            case TE_PROCEDURE: flags_.isFunction = 1; break;
            default: break;
        }
    }
    // Set last, so that later calls return at once; an exception on the way leaves the flags to be
    // computed again.
    flags_.flagsSet = 1;
}

TypeKind TypeItem::kind() const {
    static const char* const where = "const TypeKind TypeItem::kind() const";
    // Called before isNamed is read, because it is the walk along the chain that sets this flag.
    const TYPE_ENTRY* entry = typeEntry();
    TypeKind k = t_namedType;
    // The chain outranks the resolved type: a typedef of int answers t_namedType, not an integer
    // kind. Callers who want the type behind it go through reduce().
    if (flags_.isNamed) {
        k = t_namedType;
    } else if (index_.isEmpty()) {
        if (SVC::tracing())
            SVC::fTrace("TypeItem::kind()", __LINE__, "No Type Entry for type %s   %lx(%d)", format(), 0ul, 0);
        fail(where, __LINE__);
    } else if (predefinedOrUnresolved()) {
        if (index_.table == nullptr && (index_.code & TE_Primitive::kPointer) != 0) {
            k = t_pointer;
        } else {
            const Predefined* p = predefined(index_.code);
            // A number without a row, or one whose kind is -1 such as 157, has no TypeKind and
            // throws.
            if (p == nullptr || p->kind < 0) fail(where, __LINE__);
            k = static_cast<TypeKind>(p->kind);
        }
    } else {
        switch (entry->NodeType) {
            case TE_ARRAY: k = t_array; break;
            case TE_CLASS:
            case TE_STRUCTURE: k = t_namedType; break;
            case TE_ENTRY:
            case TE_FUNCTION:
            case TE_PROCEDURE: k = t_function; break;
            case TE_ENUM: k = t_enum; break;
            case TE_POINTER: k = t_pointer; break;
            case TE_REFERENCE: k = t_reference; break;
            // A bit string takes the integer kind of its rounded-up byte size. Signed, 3 bits at
            // offset 2 gives (3+2+7)/8 = 1 byte, hence t_signedChar; a single bit counts as
            // unsigned even if marked signed. A size other than 1, 2 or 4 throws.
            case TE_BITSTRING: {
                const bool isSigned = (entry->bitstring.flags & TNbitstring::kSigned) != 0;
                const unsigned size = typeSize();
                if (size == 1)
                    k = (entry->bitstring.numBits.low == 1 || !isSigned) ? t_unsignedChar : t_signedChar;
                else if (size == 2)
                    k = isSigned ? t_signedShortInt : t_unsignedShortInt;
                else if (size == 4)
                    k = isSigned ? t_signedLongInt : t_unsignedLongInt;
                else {
                    if (SVC::tracing())
                        SVC::fTrace("TypeItem::kind()", __LINE__, "Incorrect size (%d) for type %s   %lx(%d)",
                                    static_cast<int>(size), format(),
                                    static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(index_.table)),
                                    index_.code);
                    fail(where, __LINE__);
                }
                break;
            }
            default:
                if (SVC::tracing())
                    SVC::fTrace("TypeItem::kind()", __LINE__, "Unknown type %d for type %s   %lx(%d)",
                                static_cast<int>(entry->NodeType), format(),
                                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(index_.table)),
                                index_.code);
                fail(where, __LINE__);
        }
    }
    if (SVC::tracing()) SVC::fTrace("TypeItem::kind()", __LINE__, "Returns %s for type %s", typeKindName(k), format());
    return k;
}

// Maps a kind to a shared static item. t_char and t_unsignedChar both give 132, and the long kinds
// follow the handle: 4-byte numbers on 32-bit, 155 and 156 on 64-bit. Kinds that need a record,
// such as t_pointer or t_array, throw.
const TypeItem* TypeItem::simpleType(TypeKind kind) {
    const Statics& s = statics();
    switch (kind) {
        case t_bool: return s.of(144);
        case t_char:
        case t_unsignedChar: return s.of(132);
        case t_signedChar: return s.of(128);
        case t_signedShortInt: return s.of(129);
        case t_unsignedShortInt: return s.of(133);
        case t_signedInt: return s.of(130);
        case t_unsignedInt: return s.of(134);
        case t_signedLongInt: return s.of(is32Bit() ? 130 : 155);
        case t_unsignedLongInt: return s.of(is32Bit() ? 134 : 156);
        case t_signedLongLongInt: return s.of(155);
        case t_unsignedLongLongInt: return s.of(156);
        case t_float: return s.of(136);
        case t_double: return s.of(137);
        case t_longDouble: return s.of(138);
        case t_complexFloat: return s.of(140);
        case t_complexDouble: return s.of(141);
        case t_complexLongDouble: return s.of(142);
        case t_void: return s.of(151);
        default: break;
    }
    fail("static const TypeItem* TypeItem::simpleType(TypeKind)", __LINE__);
}

unsigned TypeItem::typeSize() const {
    setTypeFlags();
    // Pointers and references are sized by the current handle, not by the record, so this comes
    // before the record is looked at.
    if (flags_.isPointer || flags_.isReference) return pointerSize();
    if (predefinedOrUnresolved()) return predefinedSize(index_.code);
    const TYPE_ENTRY* e = entry_;
    // Covers the recursion through enum records; a chain nested too deep yields 0, the same answer
    // as a type without a size.
    const NestingGuard nesting;
    if (e == nullptr || nesting.tooDeep()) return 0;
    switch (e->NodeType) {
        case TE_ARRAY: return e->array.bytes;
        case TE_CLASS: return e->classType.bytes;
        // Counts the bytes touched, from the start of the unit to the last bit: 12 bits at offset
        // 6 give (12+6+7)/8 = 3.
        case TE_BITSTRING: return (e->bitstring.numBits.low + e->bitstring.offset + 7u) / 8u;
        case TE_ENUM: return TypeItem(e->enumType.type).typeSize();
        case TE_STRUCTURE: return e->structure.size;
        default: return 0;
    }
}

// The text belongs to the item. The pointer is good until the item is renamed, assigned or
// destroyed, so a name taken from a temporary has to be copied in the same statement.
const char* TypeItem::demangledTypeName() const {
    if (flags_.nameKnown) return name_.c_str();
    return demangledTypeNameInt();
}

const char* TypeItem::shortTypeName() const {
    // Called for its effect: it fills name_ and the offset. An offset of 0 means there is no
    // keyword to skip, and the full name is returned.
    demangledTypeName();
    return shortNameOffset_ == 0 ? name_.c_str() : name_.c_str() + shortNameOffset_ - 1;
}

void TypeItem::setShortNameOffset() const {
    const std::string::size_type blank = name_.find(' ');
    // Stored one higher than the real position so that 0 can mean none. In "class Foo" the blank
    // is at 5, the offset is 7, and shortTypeName() starts at 6, the F.
    shortNameOffset_ = blank == std::string::npos ? 0 : static_cast<unsigned short>(1 + blank + 1);
}

// Builds the spelling once and caches it in name_. Element, pointee and return types are spelled
// by items of their own, while the guard here stays alive and counts the nesting.
const char* TypeItem::demangledTypeNameInt() const {
    if (flags_.nameKnown) return name_.c_str();
    typeEntry();  // a typedef chain may name the type
    if (flags_.nameKnown) return name_.c_str();
    std::string text;
    bool shortName = false;
    const NestingGuard nesting;
    if (nesting.tooDeep()) {
        text = "<Unknown>";
    } else if (predefinedOrUnresolved()) {
        if (index_.table == nullptr && (index_.code & TE_Primitive::kPointer) != 0)
            text = std::string(predefinedSpelling(index_.code & ~TE_Primitive::kPointer)) + "*";
        else
            text = predefinedSpelling(index_.code);
    } else if (entry_ == nullptr) {
        text = "<Unknown>";
    } else {
        const TYPE_ENTRY* e = entry_;
        switch (e->NodeType) {
            // Peels one dimension per round, dividing the array's bytes by the element's. For an
            // int array of 3 by 4, 48 bytes over 16 gives [3], then 16 over 4 gives [4], and the
            // result is int[3][4].
            case TE_ARRAY: {
                std::string brackets;
                const TYPE_ENTRY* array = e;
                TypeItem element(array->array.type);
                // A nested chain that comes back to itself stops at the repeat.
                std::vector<const TYPE_ENTRY*> seen;
                for (;;) {
                    seen.push_back(array);
                    const unsigned elementSize = element.typeSize();
                    // An element without a known size leaves the bound open and avoids a division
                    // by zero.
                    if (elementSize == 0) {
                        brackets += "[]";
                    } else {
                        char buffer[24];
                        std::snprintf(buffer, sizeof buffer, "[%u]", array->array.bytes / elementSize);
                        brackets += buffer;
                    }
                    const TYPE_ENTRY* inner = element.typeEntry();
                    if (inner == nullptr || inner->NodeType != TE_ARRAY) break;
                    bool repeat = false;
                    for (const TYPE_ENTRY* s : seen) repeat = repeat || s == inner;
                    if (repeat) {
                        // An empty item is spelled "<Unknown>", so the repeated chain ends as that
                        // word followed by the brackets gathered so far.
                        element = TypeItem();
                        break;
                    }
                    array = inner;
                    element = TypeItem(array->array.type);
                }
                text = std::string(element.demangledTypeName()) + brackets;
                break;
            }
            case TE_BASECLASS: text = TypeItem(e->baseclass.type).demangledTypeName(); break;
            case TE_BITSTRING: {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer,
                              (e->bitstring.flags & TNbitstring::kSigned) != 0 ? "int:%d" : "unsigned:%d",
                              static_cast<int>(e->bitstring.numBits.low));
                text = buffer;
                break;
            }
            case TE_CLASS:
            case TE_STRUCTURE: {
                // makeName() turns a missing name, or one beginning with two underscores, into an
                // empty one; the spelling is then the keyword alone and has no short form.
                const char* n = makeName(e->NodeType == TE_CLASS ? e->classType.name : e->structure.name, "");
                const char* keyword = isUnion() ? "union"
                                      : (e->NodeType == TE_CLASS && (e->classType.flags & TNclass::kStruct) == 0)
                                          ? "class"
                                          : "struct";
                text = *n != '\0' ? std::string(keyword) + " " + n : std::string(keyword);
                shortName = true;
                break;
            }
            case TE_CLASSMEMBER: text = e->classmember.name != nullptr ? e->classmember.name : ""; break;
            case TE_ENTRY:
            case TE_FUNCTION:
            case TE_PROCEDURE:
                // Spelled as the return type followed by " ()", so a function returning int reads
                // "int ()"; parameters do not appear.
                text = std::string(CreatedTypeItem::findOrCreateType(TypeItem(e->procedure.retType))->demangledTypeName()) +
                       " ()";
                break;
            case TE_ENUM: {
                const char* n = makeName(e->enumType.name, "");
                text = *n != '\0' ? std::string("enum ") + n : std::string("enum");
                shortName = true;
                break;
            }
            case TE_MEMBERFUNCTION: {
                text = makeName(e->memberfunction.demangledName, "memberFunction()");
                // Parentheses are added when the text does not already end in one: f becomes f(),
                // while f(int) and the fallback stay as they are.
                if (text.empty() || text.back() != ')') text += "()";
                break;
            }
            // A pointer record that leads back to itself recurses until the guard reports too
            // deep; the innermost level answers "<Unknown>" and the stars are added on the way
            // out.
            case TE_POINTER: text = std::string(TypeItem(e->pointer.type).demangledTypeName()) + "*"; break;
            case TE_REFERENCE: text = std::string(TypeItem(e->reference.type).demangledTypeName()) + "&"; break;
            default: text = "<Unknown>"; break;
        }
    }
    name_ = text;
    flags_.nameKnown = 1;
    // Needs name_ already stored, because the offset is found by searching it. It runs just for
    // class, structure and enum spellings, where the first blank ends the keyword.
    if (shortName) setShortNameOffset();
    return name_.c_str();
}

const char* TypeItem::format() const {
    static char buffer[512];
    if (index_.isEmpty()) {
        std::snprintf(buffer, sizeof buffer, "<invalid>");
        return buffer;
    }
    // Must come before index_.code is read below: spelling the type may resolve a typedef chain,
    // and the printed code is then that of the resolved index. Text beyond 511 characters is cut
    // off.
    const std::string spelling = demangledTypeName();
    std::snprintf(buffer, sizeof buffer, "\"%s\" = %s[%d]", spelling.c_str(), flags_.isCreated ? ">created<" : "",
                  static_cast<int>(index_.code));
    return buffer;
}

TypeItem TypeItem::dereference() const {
    setTypeFlags();
    if (flags_.isPointer) {
        // A predefined pointer has no record; clearing the pointer bit leaves the pointee's
        // number, so a pointer to 130 yields int.
        if (predefinedOrUnresolved()) return TypeItem(EvaluatorTypeIndex(index_.code & ~TE_Primitive::kPointer));
        return TypeItem(entry_->pointer.type);
    }
    if (flags_.isArray) return TypeItem(entry_->array.type);
    // Reached for types that are neither pointer nor array, references included; those go through
    // referent().
    fail("TypeItem TypeItem::dereference() const", __LINE__);
}

TypeItem TypeItem::referent() const {
    setTypeFlags();
    if (flags_.isReference && entry_ != nullptr) return TypeItem(entry_->reference.type);
    fail("TypeItem TypeItem::referent() const", __LINE__);
}

const TypeItem* TypeItem::enumType() const {
    setTypeFlags();
    if (flags_.isEnum && entry_ != nullptr) {
        const TypeKind k = TypeItem(entry_->enumType.type).kind();
        // Kinds below t_float are the boolean, character and integer ones. Any other underlying
        // kind ends in the exception.
        if (k < t_float) return simpleType(k);
    }
    fail("const TypeItem* TypeItem::enumType() const", __LINE__);
}

const TypeItem* TypeItem::reduce() const {
    // Resolves the chain first, since both isNamed and the resolved index_ used below come from
    // it.
    const TYPE_ENTRY* e = typeEntry();
    if (flags_.isNamed) return CreatedTypeItem::findOrCreateType(TypeItem(index_));
    if (kind() == t_enum) return CreatedTypeItem::findOrCreateType(TypeItem(e->enumType.type));
    // Already in reduced form, so the item itself is returned; the pointer then lives no longer
    // than this object.
    return this;
}

// Built on first request and owned by this item, which deletes it on destruction or when assigned
// a different type. Callers must not delete it. Types other than functions, entries and procedures
// give null.
FunctionInfoBlock* TypeItem::functionInfoBlock() const {
    if (functionInfo_ != nullptr) return functionInfo_;
    const TYPE_ENTRY* e = typeEntry();
    if (e == nullptr ||
        (e->NodeType != TE_FUNCTION && e->NodeType != TE_ENTRY && e->NodeType != TE_PROCEDURE))
        return nullptr;
    FunctionInfoBlock* block = new FunctionInfoBlock();
    try {
        block->returnType = CreatedTypeItem::findOrCreateType(TypeItem(e->procedure.retType));
    } catch (...) {
        delete block;
        throw;
    }
    functionInfo_ = block;
    return functionInfo_;
}

int TypeItem::isBaseClass() const {
    if (index_.table == nullptr || flags_.isCreated) return 0;
    // Reads the record directly instead of through typeEntry(), so index_ is not moved along a
    // typedef chain by the question. The record is cached only if it is a base class.
    const TYPE_ENTRY* e = entry_ != nullptr ? entry_ : fetch(index_);
    if (e == nullptr || e->NodeType != TE_BASECLASS) return 0;
    entry_ = e;
    return 1;
}

int TypeItem::isClassOrStruct() const {
    simplify();
    if (index_.table == nullptr) return 0;
    if (entry_ == nullptr && !flags_.isCreated) entry_ = fetch(index_);
    return entry_ != nullptr && (entry_->NodeType == TE_CLASS || entry_->NodeType == TE_STRUCTURE);
}

// Also answers 1 for a type that is not a class or structure, and when the nesting is too deep, so
// 0 is the answer that means data was found.
int TypeItem::isEmptyClassOrStruct() const {
    const NestingGuard nesting;
    if (nesting.tooDeep() || !isClassOrStruct()) return 1;
    if (entry_->NodeType == TE_CLASS) {
        const TNlist* list = listOf(entry_->classType.itemList, TNlist::kTypeList);
        if (list == nullptr || list->first.types == nullptr) return 1;
        for (const TN_TYPELIST* cell = list->first.types; cell != nullptr; cell = cell->next) {
            const TYPE_ENTRY* item = fetch(cell->type);
            // Items without a record are passed over. A data member settles the matter at once,
            // static or not; a base class counts only if it is not empty itself.
            if (item == nullptr) continue;
            if (item->NodeType == TE_CLASSMEMBER) return 0;
            if (item->NodeType == TE_BASECLASS && !TypeItem(item->baseclass.type).isEmptyClassOrStruct()) return 0;
        }
        return 1;
    }
    const TNlist* names = listOf(entry_->structure.nameList, TNlist::kNameList);
    return names == nullptr || names->first.names == nullptr ? 1 : 0;
}

// Recognises a union by layout: two members that both start at offset 0 with no bit shift. Works
// on entry_ as it stands and does not resolve it, since simplify() itself calls this method; the
// item must be resolved beforehand.
int TypeItem::isUnion() const {
    const TYPE_ENTRY* e = entry_;
    if (e == nullptr) return 0;
    auto shiftedBits = [](const _TYPE_INDEX& type) {
        const TYPE_ENTRY* t = fetch(type);
        return t != nullptr && t->NodeType == TE_BITSTRING && t->bitstring.offset != 0;
    };
    unsigned members = 0;
    if (e->NodeType == TE_CLASS) {
        const TNlist* list = listOf(e->classType.itemList, TNlist::kTypeList);
        if (list == nullptr) return 0;
        for (const TN_TYPELIST* cell = list->first.types; cell != nullptr; cell = cell->next) {
            const TYPE_ENTRY* item = fetch(cell->type);
            if (item == nullptr || item->NodeType != TE_CLASSMEMBER) continue;
            // A static member has no place in the object, so its offset must not count towards the
            // decision.
            if ((item->classmember.flags & TNclassmember::kStatic) != 0) continue;
            // Bit fields share a byte offset, so the bit position is checked as well: fields of 4
            // bits at bit 0 and bit 4 both have offset 0, yet the second shows that this is no
            // union.
            if (item->classmember.offset.low != 0 || shiftedBits(item->classmember.type)) return 0;
            if (++members == 2) return 1;
        }
        return 0;
    }
    if (e->NodeType == TE_STRUCTURE) {
        const TNlist* names = listOf(e->structure.nameList, TNlist::kNameList);
        const TNlist* types = listOf(e->structure.typeList, TNlist::kTypeList);
        if (names == nullptr || types == nullptr) return 0;
        const TN_NAMELIST* name = names->first.names;
        const TN_TYPELIST* type = types->first.types;
        // Names and types are parallel lists, the offset in one and the type in the other, so both
        // advance together and the walk ends with the shorter.
        for (; name != nullptr && type != nullptr; name = name->next, type = type->next) {
            if (name->offset.low != 0 || shiftedBits(type->type)) return 0;
            if (++members == 2) return 1;
        }
    }
    return 0;
}

int TypeItem::isWChar() const {
    // Resolves first, so that a wchar_t typedef has already been turned into 149 or 150 when the
    // code is compared.
    typeEntry();
    return predefinedOrUnresolved() && (index_.code == 149 || index_.code == 150);
}

const char* TypeItem::makeName(const char* text, const char* fallback) const {
    // Testing for an empty text first keeps the look at text[1] inside the string. The result is
    // one of the two arguments, not a copy.
    if (text == nullptr || *text == '\0' || (text[0] == '_' && text[1] == '_')) return fallback;
    return text;
}
