/*
 * Implements pointer and array values on top of one debuggee address. Arithmetic first checks that
 * an address is present, then changes it and drops the recorded location, since the result was
 * computed and not read. Conversion between class pointers searches the type records, first for a
 * base of the source class and then for a class derived from it, and copies the address unchanged
 * if neither search applies. Arrays reuse all of this: loading one takes the address of its
 * storage, and its type turns into a pointer type before any arithmetic.
 */
#include "evaluator/runtime/stack_item_address.h"

#include <string>
#include <vector>

#include "evaluator/runtime/base_class_location.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/created_type_item.h"
#include "foundation/target_bytes.h"

namespace {

// Damaged records whose classes derive from themselves end the search here.
const unsigned kDeepestBase = 200;

// The direct bases of a class, in declaration order: their TE_BASECLASS
// items. Empty when the class has no type list of items.
std::vector<TypeItem> directBases(const TypeItem& cls) {
    std::vector<TypeItem> bases;
    const TYPE_ENTRY* e = cls.typeEntry();
    if (e == nullptr || e->NodeType != TE_CLASS) return bases;
    const TYPE_ENTRY* list = TypeItem(e->classType.itemList).typeEntry();
    if (list == nullptr || list->NodeType != TE_LIST || list->list.kind != TNlist::kTypeList) return bases;
    unsigned walked = 0;
    // The node count bounds the walk, so a list linked back to itself still ends.
    for (const _TN_TYPELIST* node = list->list.first.types; node != nullptr && walked < 100000; node = node->next, ++walked) {
        TypeItem item(node->type);
        const TYPE_ENTRY* b = item.typeEntry();
        // Keeping just TE_BASECLASS items lets callers read typeEntry()->baseclass without
        // checking the node type again.
        if (b != nullptr && b->NodeType == TE_BASECLASS) bases.push_back(item);
    }
    return bases;
}

// A type that cannot be examined counts as "not a class pointer", so genConvert falls back to
// copying the address instead of failing.
bool pointsToClass(const TypeItem& t) {
    try {
        if (t.kind() != t_pointer) return false;
        const TYPE_ENTRY* e = t.dereference().typeEntry();
        return e != nullptr && e->NodeType == TE_CLASS;
    } catch (const InvalidOp&) {
        return false;
    }
}

}  // namespace

// The address flag is set even when no address is given. Whether a value is present is a separate
// question, answered by validateAddress.
StackItemAddress::StackItemAddress(HandleState& rep, const TypeItem& type, const DebuggeeAddress& address)
    : StackItem(rep, type, nullptr), address_(address) {
    setIsAddress(true);
}

StackItem* StackItemAddress::clone() const { return new StackItemAddress(*this); }

unsigned StackItemAddress::debuggeeAddressSize() const { return rep()._addr32 != 0 ? 4 : 8; }

void StackItemAddress::validateAddress() const {
    if (!address_.isValid()) throw InvalidOp(InvalidOp::RTRC_Other, "StackItemAddress::validateAddress", __LINE__);
}

// Gives the width of the address held, which can differ from debuggeeAddressSize after setAddress.
// It throws while there is no address, so load takes its byte count from debuggeeAddressSize
// instead.
unsigned StackItemAddress::size() const {
    validateAddress();
    return address_.bytes();
}

void StackItemAddress::load(const DebuggeeLocation& location) {
    unsigned char bytes[8];
    const unsigned n = debuggeeAddressSize();
    ReadDebuggeeData(bytes, n, location);
    // Decoded after the read has succeeded; if ReadDebuggeeData throws, address_ keeps its former
    // value.
    address_.setAddr(bytes, static_cast<int>(n));
}

// Rebuilds the bytes from address_ on each call, so writing into the returned buffer does not
// change the item. A 32-bit address fills the first four bytes and leaves the other four zero. The
// buffer belongs to the item and is overwritten by the next call.
void* StackItemAddress::resultBuffer() const {
    for (unsigned char& b : buffer_) b = 0;
    if (address_.bits() == 64) target_bytes::writeU64(buffer_, address_.addr());
    if (address_.bits() == 32) target_bytes::writeU32(buffer_, static_cast<std::uint32_t>(address_.addr()));
    return buffer_;
}

void StackItemAddress::set(std::uint64_t value) {
    address_.setAddr(static_cast<unsigned long long>(value), static_cast<int>(debuggeeAddressSize()));
    setIsAddress(true);
    forgetLocation();
}

void StackItemAddress::setAddress(const DebuggeeAddress& address) {
    address_ = address;
    forgetLocation();
}

void StackItemAddress::genPointerAdd(const StackItem& operand) {
    validateAddress();
    // The sum of two addresses has no meaning. The operand is a count of bytes; scaling by element
    // size happens in genIndex.
    if (operand.isAddress()) throw InvalidOp(InvalidOp::RTRC_Other, "StackItemAddress::genPointerAdd", __LINE__);
    address_ += operand.asUnsigned();
    forgetLocation();
}

// Unlike genPointerAdd, this accepts an address as operand; the subtraction is in bytes, with no
// division by an element size.
void StackItemAddress::genPointerSubtract(const StackItem& operand) {
    validateAddress();
    address_ -= operand.asUnsigned();
    forgetLocation();
}

void StackItemAddress::genIndex(const StackItem& index, int elementSize) {
    validateAddress();
    // The product wraps modulo 2^64, which makes negative steps work: an index of 2^64-1 (that is,
    // -1) times an elementSize of 4 gives 2^64-4, the two's complement form of -4.
    address_ += index.asUnsigned() * static_cast<std::uint64_t>(static_cast<std::int64_t>(elementSize));
    forgetLocation();
}

// Three-way result behind the six comparison operators. Addresses compare as unsigned 64-bit
// numbers, and with < and > because a subtraction would not fit an int.
int StackItemAddress::compare(const StackItem& operand) const {
    validateAddress();
    if (!isAddress() || !operand.isAddress()) {
        throw InvalidOp(InvalidOp::RTRC_Other, "StackItemAddress::compare", __LINE__);
    }
    const std::uint64_t l = address_.addr(), r = operand.asUnsigned();
    return l < r ? -1 : l > r ? 1 : 0;
}

int StackItemAddress::genEQ(const StackItem& operand) const { return compare(operand) == 0; }
int StackItemAddress::genNE(const StackItem& operand) const { return compare(operand) != 0; }
int StackItemAddress::genLT(const StackItem& operand) const { return compare(operand) < 0; }
int StackItemAddress::genLE(const StackItem& operand) const { return compare(operand) <= 0; }
int StackItemAddress::genGT(const StackItem& operand) const { return compare(operand) > 0; }
int StackItemAddress::genGE(const StackItem& operand) const { return compare(operand) >= 0; }

// An item without an address answers 0 here, where asUnsigned would throw.
int StackItemAddress::isZero() const { return address_.isValid() && address_.addr() == 0; }

std::uint64_t StackItemAddress::asUnsigned() const {
    validateAddress();
    return address_.addr();
}

std::int64_t StackItemAddress::asSigned() const {
    return static_cast<std::int64_t>(asUnsigned());
}

void StackItemAddress::genConvert(const StackItem& source) {
    if (SVC::tracing()) {
        std::string from = source.type().format();
        SVC::fTrace("StackItemAddress::genConvert", __LINE__, "Converting type %s to type %s", from.c_str(),
                    type().format());
    }
    const std::uint64_t v = source.asUnsigned();
    // Through a qualifier or typedef of the source pointer (this is T *const).
    const TypeItem& from = *source.type().reduce();
    // Null must stay null: moving it by a base offset would produce a non-null pointer. Identical
    // types need no adjustment, so they skip the search too.
    if (v != 0 && type() != from && pointsToClass(type()) && pointsToClass(from)) {
        if (toBase(v, from.dereference(), type(), 0)) return;
        // Tried second, and it can throw when a virtual base is in the way; that exception leaves
        // genConvert with the item's address unchanged.
        if (toDerived(v, from, type().dereference(), 0)) return;
    }
    // Reached for null, for non-class pointers and for classes where neither search found a
    // relation; the address is kept as it is.
    if (SVC::tracing()) {
        std::string from = source.type().format();
        SVC::fTrace("StackItemAddress::genConvert", __LINE__, "Default conversion of %s to %s", from.c_str(),
                    type().format());
    }
    set(v);
}

// Sets the item and returns true once the target class is found among the bases. An InvalidOp from
// the type or location lookup ends the search at this level with false, which the caller treats as
// "not found here".
bool StackItemAddress::toBase(std::uint64_t value, const TypeItem& derivedClass, const TypeItem& targetPointer,
                              unsigned depth) {
    if (depth > kDeepestBase) return false;
    try {
        const TypeItem target = targetPointer.dereference();
        const DebuggeeAddress object(static_cast<unsigned long long>(value), static_cast<int>(debuggeeAddressSize()));
        const std::vector<TypeItem> bases = directBases(derivedClass);
        // Direct bases are all compared before any is searched more deeply, so the nearest match
        // wins.
        for (const TypeItem& base : bases) {
            if (TypeItem(base.typeEntry()->baseclass.type) == target) {
                const DebuggeeAddress part = baseClassLocation(object, base, derivedClass);
                if (part.addr() == 0) return false;
                set(part.addr());
                return true;
            }
        }
        // Descends in reverse declaration order. The address found for a base becomes the object
        // address of the next level: if a base of the object at 0x1000 is located at 0x1008, its
        // own bases are looked up from 0x1008.
        for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
            const DebuggeeAddress part = baseClassLocation(object, *it, derivedClass);
            if (part.addr() == 0) continue;
            if (toBase(part.addr(), TypeItem(it->typeEntry()->baseclass.type), targetPointer, depth + 1)) return true;
        }
    } catch (const InvalidOp&) {
    }
    return false;
}

// Works from the derived class towards the source class, subtracting each base offset on the way.
// Say D has B at offset 16 and B has A at offset 8: an A pointer 0x1018 gives candidate 0x1008 for
// B, then 0x1000 inside the recursion, where A matches. That is the start of the D object.
bool StackItemAddress::toDerived(std::uint64_t value, const TypeItem& sourcePointer, const TypeItem& derivedClass,
                                 unsigned depth) {
    if (depth > kDeepestBase) return false;
    const std::vector<TypeItem> bases = directBases(derivedClass);
    bool virtualMet = false;
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
        const TNbaseclass& entry = it->typeEntry()->baseclass;
        const TypeItem baseClass(entry.type);
        const TypeItem* pointer = CreatedPointerTypeItem::findPointerType(baseClass);
        const std::uint64_t candidate = value - entry.offset.low;
        // The entry's offset is not used for a virtual base, so neither a match nor a deeper
        // search is possible through it. The flag remembers that the source class may be there.
        if ((entry.flags & TNbaseclass::kVirtual) != 0) {
            virtualMet = true;
            if (*pointer == sourcePointer) break;
            continue;
        }
        if (*pointer == sourcePointer) {
            set(candidate);
            return true;
        }
        try {
            if (toDerived(candidate, sourcePointer, baseClass, depth + 1)) return true;
        } catch (const InvalidOp&) {
            // A virtual base deeper down does not end the search; the remaining bases may still
            // lead to the source class by fixed offsets.
            virtualMet = true;
        }
    }
    // Throwing keeps genConvert from falling back to the unadjusted address when the source class
    // may sit in a virtual base.
    if (virtualMet) throw InvalidOp(InvalidOp::RTRC_ParserError, "StackItemAddress::genConvertToDerivedPointer", __LINE__);
    return false;
}

// Needed although the class adds no data: the inherited clone would return a plain
// StackItemAddress and lose the array behaviour.
StackItem* StackItemArray::clone() const { return new StackItemArray(*this); }

void StackItemArray::load(const DebuggeeLocation& location) {
    // An array's value is the address of its storage, and just a memory location has one to give.
    if (location.kind() != DebuggeeLocation::kMemory) {
        throw InvalidOp(InvalidOp::RTRC_Other, "StackItemArray::load", __LINE__);
    }
    set(location.address().addr());
}

// May be called repeatedly: an item already turned into a pointer returns at once. Only the type
// changes, for instance from an array of int to a pointer to int; the address stays.
void StackItemArray::convertToPointer() {
    const TypeKind k = type().kind();
    if (k == t_pointer) return;
    if (k != t_array) throw InvalidOp(InvalidOp::RTRC_Other, "StackItemArray::convertToPointer", __LINE__);
    setType(*CreatedPointerTypeItem::findPointerType(*CreatedDereferenceTypeItem::findArrayElement(type())));
}

void StackItemArray::genPointerAdd(const StackItem& operand) {
    // The type changes before the base class checks the address, so the item is a pointer
    // afterwards even if the arithmetic throws.
    convertToPointer();
    StackItemAddress::genPointerAdd(operand);
}

void StackItemArray::genPointerSubtract(const StackItem& operand) {
    convertToPointer();
    StackItemAddress::genPointerSubtract(operand);
}

void StackItemArray::genIndex(const StackItem& index, int elementSize) {
    convertToPointer();
    StackItemAddress::genIndex(index, elementSize);
}
