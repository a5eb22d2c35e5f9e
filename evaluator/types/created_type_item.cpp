/*
 * Keeps the types the evaluator makes itself on a list that belongs to the current handle. The
 * functions that hand out a type search this list first and allocate an item when nothing matches;
 * the constructor links it at the head, where later searches find it. Pointers, references and
 * arrays get a new number and a record held inside the object, while copies and typedefs take no
 * number. Making an item needs a current handle. The list owns the results, and deleting one item
 * deletes the older ones behind it, so callers must not delete what they get.
 */
#include "evaluator/types/created_type_item.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/owned_chain.h"
#include "evaluator/services/svc.h"

// Shared by all handles, so items made under different handles do not take the same number one
// after the other.
unsigned int CreatedTypeItem::_nextIndex = 1;

namespace {

[[noreturn]] void fail(const char* where, unsigned line) { throw InvalidOp(InvalidOp::RTRC_Other, where, line); }

// Throws when no handle is current, which lets link() use the reference without a test of its own.
HandleState& handle(const char* where) {
    HandleState* state = HandleState::current();
    if (state == nullptr) fail(where, __LINE__);
    return *state;
}

bool is32Bit() { return TypeItem::pointerSize() == 4; }

// The items of the list whose record has the node type, newest first.
template <class Visit>
const CreatedTypeItem* firstWith(unsigned nodeType, Visit matches) {
    // findNode returns an item only when its record is non-null, so typeEntry() can be
    // dereferenced for the visitor.
    for (const CreatedTypeItem* item = CreatedTypeItem::findNode(nodeType, CreatedTypeItem::firstItem());
         item != nullptr; item = CreatedTypeItem::findNode(nodeType, item->nextItem()))
        if (matches(*item->typeEntry())) return item;
    return nullptr;
}

}  // namespace

CreatedTypeItem::CreatedTypeItem(const TypeItem& type) : TypeItem(type) {
    markCreated();
    link();
}

// Takes the current number and then steps it: the first item gets 1, the next 2. The derived
// class's record_ does not exist yet at this point, so its constructor must call setRecord
// afterwards.
CreatedTypeItem::CreatedTypeItem() : TypeItem(EvaluatorTypeIndex(EvaluatorTypeIndex::createdTable(), _nextIndex)) {
    ++_nextIndex;
    markCreated();
    link();
}

// Pushes the item on the front: with a list B, A, a new C gives C, B, A.
void CreatedTypeItem::link() {
    HandleState& state = handle("CreatedTypeItem::CreatedTypeItem()");
    next_ = state._createdTypes;
    state._createdTypes = this;
}

CreatedTypeItem::~CreatedTypeItem() {
    // The rest of the list goes item by item, so a long list cannot
    // exhaust the stack.
    CreatedTypeItem* rest = next_;
    // Cut first, so this item no longer points at items that are being deleted.
    next_ = nullptr;
    deleteChain<CreatedTypeItem>(rest, &CreatedTypeItem::next_);
}

// Both parts matter to later searches: findNode goes by the record's node type, and
// findPointerType also compares the spelling.
void CreatedTypeItem::setRecord(const TYPE_ENTRY* record, const std::string& spelling) {
    setEntry(record);
    setName(spelling);
}

// Without a handle this gives null where link() throws, so a search just finds nothing and the
// failure comes when an item is made.
CreatedTypeItem* CreatedTypeItem::firstItem() {
    const HandleState* state = HandleState::current();
    return state != nullptr ? state->_createdTypes : nullptr;
}

// The search includes `from` itself, so a caller that wants the next match must pass nextItem() of
// the last one.
const CreatedTypeItem* CreatedTypeItem::findNode(unsigned int nodeType, const CreatedTypeItem* from) {
    for (const CreatedTypeItem* item = from; item != nullptr; item = item->next_) {
        const TYPE_ENTRY* e = item->typeEntry();
        if (e != nullptr && e->NodeType == nodeType) return item;
    }
    return nullptr;
}

const CreatedTypeItem* CreatedTypeItem::findType(const TypeItem& type, const char* name) {
    for (const CreatedTypeItem* item = firstItem(); item != nullptr; item = item->next_) {
        item->typeEntry();
        // The two cases do not mix: a typedef of int is not returned for a request without a name,
        // although both have the same index.
        if (name != nullptr) {
            if (item->flags().isNamed && item->index() == type.index() &&
                std::strcmp(item->demangledTypeName(), name) == 0)
                return item;
        } else if (!item->flags().isNamed && item->index() == type.index()) {
            return item;
        }
    }
    return nullptr;
}

const CreatedTypeItem* CreatedTypeItem::findOrCreateType(const TypeItem& type, int ignoreName) {
    type.typeEntry();
    if (type.index().isEmpty())
        fail("static const CreatedTypeItem* CreatedTypeItem::findOrCreateType(const TypeItem&, int)", __LINE__);
    // Copied into a string of its own, so the text does not depend on later demangledTypeName()
    // calls made during the search.
    const std::string name = ignoreName == 0 && type.flags().isNamed ? type.demangledTypeName() : std::string();
    // Null, not an empty string, is what asks findType for an unnamed item.
    const CreatedTypeItem* found = findType(type, ignoreName == 0 && type.flags().isNamed ? name.c_str() : nullptr);
    return found != nullptr ? found : new CreatedTypeItem(type);
}

// Pointers.

CreatedPointerTypeItem::CreatedPointerTypeItem(const TypeItem& pointee) {
    // The record must be complete before setRecord. The spelling, \"int\" giving \"int*\", has to
    // be built as in findPointerType, which compares the two texts.
    record_.pointer.flags = is32Bit() ? TNpointer::k32Bit : TNpointer::k64Bit;
    record_.pointer.type = pointee.index();
    record_.pointer.name = "";
    setRecord(&record_, std::string(pointee.demangledTypeName()) + "*");
}

// record_ is destroyed before the base class parts, so the item lets go of it here while it still
// exists.
CreatedPointerTypeItem::~CreatedPointerTypeItem() { setEntry(nullptr); }

const TypeItem* CreatedPointerTypeItem::findPointerType(const TypeItem& pointee) {
    if (pointee.index().isEmpty())
        fail("static const TypeItem* CreatedPointerTypeItem::findPointerType(const TypeItem&)", __LINE__);
    if (SVC::tracing())
        SVC::fTrace("findPointerType()", __LINE__, "Find pointer to %s", pointee.demangledTypeName());
    // Brings the flags up to date before isPointer and isNamed are read below.
    pointee.setTypeFlags();
    // A predefined number has its pointer number in a 32-bit context. An
    // index of a table without a record has none.
    if (pointee.index().isPredefined() && pointee.predefinedOrUnresolved() && !pointee.flags().isPointer &&
        !pointee.flags().isNamed && is32Bit())
        return findOrCreateType(TypeItem(EvaluatorTypeIndex(pointee.index().code + TE_Primitive::kPointer)), 0);
    const std::string wanted = std::string(pointee.demangledTypeName()) + "*";
    const bool named = pointee.flags().isNamed != 0;
    for (const CreatedTypeItem* item = findNode(TE_POINTER, firstItem()); item != nullptr;
         item = findNode(TE_POINTER, item->nextItem())) {
        // Equal pointees are not enough, as the spelling must agree too: a pointer spelled \"T*\"
        // is not returned for int, which wants \"int*\". For a named pointee, items without the
        // named flag are passed over.
        if ((!named || item->flags().isNamed) && TypeItem(item->typeEntry()->pointer.type) == pointee &&
            wanted == item->demangledTypeName())
            return item;
    }
    return new CreatedPointerTypeItem(pointee);
}

// References.

CreatedReferenceTypeItem::CreatedReferenceTypeItem(const TypeItem& referent) {
    record_.reference.type = referent.index();
    // The reader's width word, so that a created reference can equal one of
    // the debug information.
    record_.reference.flags = is32Bit() ? TNreference::k32BitUnit : TNreference::k64BitUnit;
    setRecord(&record_, std::string(referent.demangledTypeName()) + "&");
}

CreatedReferenceTypeItem::~CreatedReferenceTypeItem() { setEntry(nullptr); }

const TypeItem* CreatedReferenceTypeItem::findReferenceType(const TypeItem& referent) {
    if (SVC::tracing())
        SVC::fTrace("findReferenceType()", __LINE__, "Find reference to %s", referent.demangledTypeName());
    if (referent.index().isEmpty())
        fail("static const TypeItem* CreatedReferenceTypeItem::findReferenceType(const TypeItem&)", __LINE__);
    // Unlike pointers, references are matched by the referent alone; the spelling is not compared.
    const CreatedTypeItem* found =
        firstWith(TE_REFERENCE, [&](const TYPE_ENTRY& e) { return TypeItem(e.reference.type) == referent; });
    return found != nullptr ? found : new CreatedReferenceTypeItem(referent);
}

// Arrays.

CreatedArrayTypeItem::CreatedArrayTypeItem(const TypeItem& element, unsigned long long count,
                                           unsigned long long size) {
    record_.array.flags = 0;
    record_.array.bytes = static_cast<unsigned int>(size);
    record_.array.type = element.index();
    record_.array.name = "";
    char bound[32];
    // The longest signed 64-bit number has 20 characters, so with brackets and the final zero 23
    // of the 32 bytes are used.
    std::snprintf(bound, sizeof bound, "[%lld]", static_cast<long long>(count));
    // An array of arrays keeps the declarator order: int[3][4] is three int[4].
    std::string spelling = element.demangledTypeName();
    element.setTypeFlags();
    // For three int[4] the element is spelled \"int[4]\" and '[' is at position 3, so \"[3]\" goes
    // in there and gives \"int[3][4]\". Appending would give \"int[4][3]\", another type.
    const std::string::size_type open = element.flags().isArray ? spelling.find('[') : std::string::npos;
    if (open != std::string::npos) spelling.insert(open, bound);
    else spelling += bound;
    setRecord(&record_, spelling);
}

CreatedArrayTypeItem::~CreatedArrayTypeItem() { setEntry(nullptr); }

const TypeItem* CreatedArrayTypeItem::findArrayType(const TypeItem& element, unsigned long long count) {
    if (element.index().isEmpty())
        fail("static const TypeItem* CreatedArrayTypeItem::findArrayType(const TypeItem&, long long unsigned int)",
             __LINE__);
    if (SVC::tracing())
        SVC::fTrace("findArrayType()", __LINE__, "Find array %s[%ull]", element.demangledTypeName(),
                    static_cast<unsigned>(count));
    // The record holds total bytes and no count, so the search compares sizes: three 4-byte
    // elements look for 12.
    const unsigned long long size = count * element.typeSize();
    const CreatedTypeItem* found = firstWith(TE_ARRAY, [&](const TYPE_ENTRY& e) {
        // The record's size has 32 bits. Without the limit, a size of 2^32 + 4 could not be told
        // from the 4 stored after the cut; larger arrays therefore get a new item on each call.
        return size < (1ull << 32) && e.array.bytes == size && TypeItem(e.array.type) == element;
    });
    return found != nullptr ? found : new CreatedArrayTypeItem(element, count, size);
}

// Typedefs.

CreatedTypedefTypeItem::CreatedTypedefTypeItem(const TypeItem& type, const char* name) : CreatedTypeItem(type) {
    // The base constructor has already copied and linked the item; the name and the flag are what
    // findType needs to tell it from a plain copy.
    setName(name);
    markNamed();
}

// An empty or null name is refused, since null would turn the findType call below into a search
// for an unnamed item.
const TypeItem* CreatedTypedefTypeItem::findTypedef(const TypeItem& type, const char* name) {
    if (type.index().isEmpty() || name == nullptr || *name == '\0')
        fail("static const TypeItem* CreatedTypedefTypeItem::findTypedef(const TypeItem&, const char*)", __LINE__);
    if (SVC::tracing())
        SVC::fTrace("findTypedef()", __LINE__, "Find typedef of %s to %s", name, type.demangledTypeName());
    type.typeEntry();
    const CreatedTypeItem* found = findType(TypeItem(type.index()), name);
    return found != nullptr ? found : new CreatedTypedefTypeItem(type, name);
}

// The types behind arrays, pointers and references.

const TypeItem* CreatedDereferenceTypeItem::findArrayElement(const TypeItem& array) {
    const TYPE_ENTRY* e = array.typeEntry();
    if (e == nullptr || e->NodeType != TE_ARRAY)
        fail("static const TypeItem* CreatedDereferenceTypeItem::findArrayElement(const TypeItem&)", __LINE__);
    if (SVC::tracing()) SVC::fTrace("findArrayElement()", __LINE__, "for array %s", array.demangledTypeName());
    // The element keeps its own number and size (an int element stays 4
    // bytes in a 64-bit context, a 4-byte boolean 4 bytes).
    return findOrCreateType(TypeItem(e->array.type), 0);
}

// Tests the flag and not a TE_POINTER record, because findPointerType can answer with a predefined
// number in a 32-bit context.
const TypeItem* CreatedDereferenceTypeItem::findDereferencedType(const TypeItem& pointer) {
    pointer.setTypeFlags();
    if (!pointer.flags().isPointer)
        fail("static const TypeItem* CreatedDereferenceTypeItem::findDereferencedType(const TypeItem&)", __LINE__);
    return findOrCreateType(pointer.dereference(), 0);
}

// References have no predefined form here, so the record itself must say TE_REFERENCE. The
// referent comes back as an item of the list.
const TypeItem* CreatedDereferenceTypeItem::findReferencedType(const TypeItem& reference) {
    const TYPE_ENTRY* e = reference.typeEntry();
    if (e == nullptr || e->NodeType != TE_REFERENCE)
        fail("static const TypeItem* CreatedDereferenceTypeItem::findReferencedType(const TypeItem&)", __LINE__);
    return findOrCreateType(reference.referent(), 0);
}
