/*
 * Chooses and allocates the stack item class that fits a type. A type with an engine record is
 * decided by the record's node type alone. Without one, the type's number is looked up in a fixed
 * table, and a number missing there is accepted only if the type's kind is pointer. Refusals are
 * thrown, so a caller never receives null. The stack's load and convert operations hold the new
 * item in an owner, fill it and then push it.
 */
#include "evaluator/runtime/runtime_stack.h"

#include "evaluator/runtime/stack_item_address.h"
#include "evaluator/runtime/stack_item_complex.h"
#include "evaluator/runtime/stack_item_compound.h"
#include "evaluator/runtime/stack_item_float.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/services/invalid_op.h"

namespace {

// The zero item of a predefined number, or null.
StackItem* predefined(HandleState& rep, unsigned number) {
    // Several numbers share one item class, so the class alone does not tell which number was
    // asked for.
    switch (number) {
        case 128: return new StackItemS1(rep, 0);
        case 129: return new StackItemS2(rep, 0);
        case 130: return new StackItemS4(rep, 0);
        case 155: return new StackItemS8(rep, 0);
        case 132:
        case 144:
        case 148: return new StackItemU1(rep, 0);
        case 133:
        case 145:
        case 149: return new StackItemU2(rep, 0);
        case 134:
        case 146:
        case 150: return new StackItemU4(rep, 0);
        case 156:
        case 157: return new StackItemU8(rep, 0);
        case 136: return new StackItemF(rep, 0.0f);
        case 137: return new StackItemD(rep, 0.0);
        case 138: return new StackItemLD(rep, 0.0);
        case 140: return new StackItemComplexF(rep, ComplexF{0, 0});
        case 141: return new StackItemComplexD(rep, ComplexD{0, 0});
        case 142: return new StackItemComplexLD(rep, ComplexLD{0, 0});
        case 151: return new StackItemNull(rep);
        default: return nullptr;
    }
}

}  // namespace

StackItem* RuntimeStack::makeStackItem(const TypeItem& type) {
    static const char* const where = "RuntimeStack::makeStackItem";
    HandleState* rep = HandleState::current();
    // Checked before anything else because each item is constructed with the handle.
    if (rep == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    if (const TYPE_ENTRY* e = type.typeEntry()) {
        switch (e->NodeType) {
            case TE_ARRAY: return new StackItemArray(*rep, type);
            case TE_POINTER:
            case TE_REFERENCE: return new StackItemAddress(*rep, type);
            case TE_BITSTRING:
            case TE_CLASS:
            case TE_ENUM:
            case TE_STRUCTURE: return new StackItemCompound(*rep, type);
            default: throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
        }
    }
    if (type.index().isEmpty()) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    const unsigned number = type.index().code;
    if (number == 152 || number == 153 || number == 154) throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    StackItem* item = predefined(*rep, number);
    if (item == nullptr) {
        // Stays false when kind() throws, so such a number ends in RTRC_NotSupported below.
        bool pointer = false;
        try {
            pointer = type.kind() == t_pointer;
        } catch (const InvalidOp&) {
            // A number without a kind is no pointer.
        }
        if (!pointer) throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
        return new StackItemAddress(*rep, type);
    }
    // Restores the exact type asked for: 132, 144 and 148 all yield a StackItemU1.
    item->setType(type);
    return item;
}
