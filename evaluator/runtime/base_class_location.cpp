/*
 * Finds where a base class part lies inside an object, from the object's address and the type
 * records of the base and the derived class. The base record decides the way: a location
 * expression is computed, a plain base is a fixed offset, and a virtual base is looked up through
 * the derived class's member list and the object's memory. Type queries and the pointer width
 * depend on the current handle, so the right one must be current before the call. Records that do
 * not fit and InvalidOp failures give a zero address instead of an exception.
 */
#include "evaluator/runtime/base_class_location.h"

#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/type_item.h"
#include "foundation/target_bytes.h"
#include "symbols/rdr_type_entry.h"

namespace {

// The failure result: zero, in the same width as the object's address when that is valid.
DebuggeeAddress none(const DebuggeeAddress& object) {
    DebuggeeAddress zero;
    if (object.isValid()) zero.setAddr(0ull, static_cast<int>(object.bytes()));
    return zero;
}

// Without a current handle the debuggee counts as 32-bit.
unsigned pointerWidth() {
    const HandleState* state = HandleState::current();
    return state == nullptr || state->_addr32 != 0 ? 4u : 8u;
}

// The member record of a list cell; null for any other record or when the
// engine has none.
const TNclassmember* memberOf(const TN_TYPELIST& cell) {
    try {
        const TYPE_ENTRY* e = TypeItem(cell.type).typeEntry();
        if (e != nullptr && e->NodeType == TE_CLASSMEMBER) return &e->classmember;
    } catch (const InvalidOp&) {
    }
    return nullptr;
}

// The pointer record the member's type names, or null.
const TNpointer* pointerOf(const TNclassmember& member) {
    const TYPE_ENTRY* e = TypeItem(member.type).typeEntry();
    return e != nullptr && e->NodeType == TE_POINTER ? &e->pointer : nullptr;
}

// Equal indexes settle the question at once; otherwise the types are compared, since two indexes
// may stand for the same type.
bool pointsTo(const TNclassmember& member, const _TYPE_INDEX& base) {
    const TNpointer* p = pointerOf(member);
    if (p == nullptr) return false;
    if (p->type.table == base.table && p->type.code == base.code) return true;
    return TypeItem(p->type) == TypeItem(base);
}

// The object's pointer member at offset: the address it holds.
DebuggeeAddress pointerAt(const DebuggeeAddress& at) {
    DebuggeeLocation location(at);
    location.dereference();
    return location.address();
}

// Without kVbaseOffsetsInVtable the object holds a pointer straight to the base. With it, the
// member list gives the vtable pointer and a slot, and the slot in the vtable holds the base's
// distance from the object.
DebuggeeAddress virtualBase(const DebuggeeAddress& object, const TNbaseclass& base, const TNclass& derived) {
    const TYPE_ENTRY* items = TypeItem(derived.itemList).typeEntry();
    if (items == nullptr || items->NodeType != TE_LIST || items->list.kind != TNlist::kTypeList) return none(object);
    const TN_TYPELIST* first = items->list.first.types;
    if ((derived.flags & TNclass::kVbaseOffsetsInVtable) == 0) {
        for (const TN_TYPELIST* cell = first; cell != nullptr; cell = cell->next) {
            try {
                const TNclassmember* m = memberOf(*cell);
                if (m == nullptr || (m->flags & TNclassmember::kVbasePointer) == 0 || !pointsTo(*m, base.type))
                    continue;
                return pointerAt(object + m->offset.low);
            } catch (const InvalidOp&) {
                // This member does not serve; another may.
            }
        }
        return none(object);
    }
    const TNclassmember* table = nullptr;
    const TNclassmember* slot = nullptr;
    // The two members may come in either order; the first of each kind is kept and the search ends
    // once both are found.
    for (const TN_TYPELIST* cell = first; cell != nullptr && (table == nullptr || slot == nullptr); cell = cell->next) {
        const TNclassmember* m = memberOf(*cell);
        if (m == nullptr) continue;
        if (table == nullptr && (m->flags & TNclassmember::kVtablePointer) != 0 && pointerOf(*m) != nullptr)
            table = m;
        else if (slot == nullptr && (m->flags & TNclassmember::kVbasePointer) != 0 && pointsTo(*m, base.type))
            slot = m;
    }
    if (table == nullptr || slot == nullptr) return none(object);
    // For an object at 0x2000 whose vtable pointer holds 0x5000, a slot offset of 16 reads the
    // word at 0x5010; if that is 0x18, the base lies at 0x2018.
    const DebuggeeAddress vtable = pointerAt(object + table->offset.low);
    const unsigned width = pointerWidth();
    unsigned char bytes[8] = {};
    if (DebuggeeLocation(vtable + slot->offset.low).read(bytes, width) < width) return none(object);
    return object + target_bytes::readUnsigned(bytes, width);
}

}  // namespace

DebuggeeAddress baseClassLocation(const DebuggeeAddress& object, const TypeItem& base, const TypeItem& derived) {
    try {
        const TYPE_ENTRY* b = base.typeEntry();
        const TYPE_ENTRY* d = derived.typeEntry();
        if (b == nullptr || b->NodeType != TE_BASECLASS || d == nullptr || d->NodeType != TE_CLASS)
            return none(object);
        const TNbaseclass& record = b->baseclass;
        // Tested before the virtual flag, so a base with both flags is located by its expression.
        if ((record.flags & TNbaseclass::kOffsetExpression) != 0) {
            if (record.expression.bytes == nullptr || record.expression.length == 0) return none(object);
            return DebuggeeAddress(SVC::Expr2ComputeDWARFaddress(context_start(), record.expression.bytes,
                                                                 record.expression.length, object.eeAddr()));
        }
        if ((record.flags & TNbaseclass::kVirtual) == 0) return object + record.offset.low;
        return virtualBase(object, record, d->classType);
    } catch (const InvalidOp&) {
        return none(object);
    }
}
