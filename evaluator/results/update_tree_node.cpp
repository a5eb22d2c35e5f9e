// Changing a node's value: the text's value converted to the node's type and
// written big-endian at the node's location.
#include "evaluator/results/update_tree_node.h"

#include <cstring>

#include "evaluator/runtime/float_number.h"
#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "foundation/target_bytes.h"

// Null until setCompiler() runs. While it is null, update() gets no value from any text and ends
// with 47; only the hexadecimal path for real types, which needs no expression, can still write.
UpdateCompiler UpdateTreeNode::compiler_ = nullptr;

namespace {

// The helpers below trace and throw under this name as well, so their messages read as coming from
// update() and only the line number tells them apart.
const char* const kUpdate = "unsigned short UpdateTreeNode::update(CONTEXT_INFO*, int, unsigned char*, StackItem&)";

const char* text(const ByteString& b) { return reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)); }

// The debuggee's bytes of v in size 4, 8 or 16 (a long double: the value,
// then 0).
void ieee(const FloatNumber& v, unsigned char* out, unsigned size) { v.format(FloatNumber::native, out, size); }

}  // namespace

// Refuses nodes that cannot change, then turns the text into bytes on one of two paths: raw
// hexadecimal digits for a real type, or an evaluated expression whose value goes to
// updatePointer(), updatePrimitive() or updateComplex() by the node's type. Each path ends in
// updateDebuggee(), so nothing is written until the whole value has been converted.
unsigned short UpdateTreeNode::update(CONTEXT_INFO* context, int rep, unsigned char* newText, StackItem& result) {
    setInternalRepresentation();
    const ByteString id = debugNodeIdentifier();
    const TypeItem* t = typeOfDataItem();
    t->setTypeFlags();
    const bool pointerOrArray = t->flags().isPointer || t->flags().isArray;
    const DebuggeeLocation where = debuggeeAddress();
    // Without a location the pointer itself cannot be overwritten, only the data it points to.
    // Such a node therefore goes on only if it is a pointer or array, the representation is 6 and,
    // further down, the value lies in the evaluator's memory.
    const bool constPointer = where.kind() == DebuggeeLocation::kNone;
    if (constPointer) {
        if (!pointerOrArray) return 66;
        if (rep != 6) {
            SVC::fTrace(kUpdate, __LINE__, "Attempt to update const pointer node %s with non-string representation",
                        text(id));
            return 66;
        }
    } else if (where.kind() == DebuggeeLocation::kDebugger) {
        SVC::fTrace(kUpdate, __LINE__, "Attempt to update node %s in debugger space", text(id));
        return 66;
    }
    SVC::fTrace(kUpdate, __LINE__, "Updating node %s with value %s, using representation %d", text(id),
                reinterpret_cast<const char*>(newText), rep);
    unsigned short rc = 48;
    // Here the digits are the bytes of the number, not an expression: 3F800000 sets a four-byte
    // real to 1.0, where the expression path would read a decimal integer or fail.
    if (t->flags().isReal && rep == 1) {
        rc = updateFloatingPointHex(context, newText, result);
    } else {
        static unsigned char one[] = "1", zero[] = "0";
        // The match is exact, so "True" or "true " goes to the compiler unchanged.
        if (rep == 17 && std::strcmp(reinterpret_cast<const char*>(newText), "true") == 0) newText = one;
        if (rep == 17 && std::strcmp(reinterpret_cast<const char*>(newText), "false") == 0) newText = zero;
        std::unique_ptr<UpdateExpression> expression;
        StackItem* value = nullptr;
        try {
            if (compiler_ != nullptr) expression = compiler_(newText, context);
            if (expression) value = expression->value();
        } catch (const InvalidOp&) {
            // A failed evaluation is treated like a missing value and ends as 47. An InvalidOp
            // from the conversion or write further down gives 48 instead.
            value = nullptr;
        }
        // The expression works with its own handle, so the tree's handle has to be made current
        // again before the node's types and location are used.
        setInternalRepresentation();
        if (value != nullptr && constPointer && !value->inDebuggerAddressSpace()) {
            SVC::fTrace(kUpdate, __LINE__, "Attempt to update const pointer node %s with non-string value", text(id));
            rc = 66;
        } else if (value != nullptr && !value->type().index().isEmpty() && !t->index().isEmpty()) {
            try {
                // Pointers and arrays are picked out before the type index is looked at, so a
                // predefined pointer type does not reach updatePrimitive(), which would answer 49
                // for a code it does not list.
                if (pointerOrArray)
                    rc = updatePointer(*value);
                else if (t->predefinedOrUnresolved())
                    rc = updatePrimitive(*value, t->index().code);
                else
                    rc = updateComplex(*value);
            } catch (const InvalidOp&) {
                rc = 48;
            }
        } else {
            SVC::fTrace(kUpdate, __LINE__, "Attempt to update node %s fails with evaluation error", text(id));
            rc = 47;
        }
        // The expression owns the value, so it can be released only after the write, and value
        // must not be used afterwards. Releasing it also frees its handle, which is why the tree's
        // handle is made current once more.
        expression.reset();
        setInternalRepresentation();
    }
    if (rc != 46)
        SVC::fTrace(kUpdate, __LINE__, "Attempt to update node %s failed rc = %d (See preceeding errors)", text(id),
                    static_cast<int>(rc));
    return rc;
}

// The type index code picks both the width and the conversion. Signed values are passed on as
// their 64-bit two's complement pattern, so -2 in a two-byte type becomes FF FE. A code without a
// case gives 49 before anything is written.
unsigned short UpdateTreeNode::updatePrimitive(StackItem& value, unsigned int number) {
    unsigned char bytes[32] = {};
    unsigned n = 0;
    switch (number) {
        case 128: case 148: n = 1; target_bytes::writeUnsigned(bytes, n, static_cast<std::uint64_t>(value.asSigned())); break;
        case 129: n = 2; target_bytes::writeUnsigned(bytes, n, static_cast<std::uint64_t>(value.asSigned())); break;
        case 130: n = 4; target_bytes::writeUnsigned(bytes, n, static_cast<std::uint64_t>(value.asSigned())); break;
        case 155: n = 8; target_bytes::writeUnsigned(bytes, n, static_cast<std::uint64_t>(value.asSigned())); break;
        case 132: case 144: n = 1; target_bytes::writeUnsigned(bytes, n, value.asUnsigned()); break;
        case 133: case 145: case 149: n = 2; target_bytes::writeUnsigned(bytes, n, value.asUnsigned()); break;
        case 134: case 146: case 150: n = 4; target_bytes::writeUnsigned(bytes, n, value.asUnsigned()); break;
        case 156: case 157: n = 8; target_bytes::writeUnsigned(bytes, n, value.asUnsigned()); break;
        case 136: n = 4; ieee(value.asLongDouble(), bytes, 4); break;
        case 137: n = 8; ieee(value.asLongDouble(), bytes, 8); break;
        case 138: n = 16; ieee(value.asLongDouble(), bytes, 16); break;
        // Complex types hold the real part first and the imaginary part right behind it, each
        // taking half of n. The widest, 142, fills all 32 bytes of the buffer.
        case 140: n = 8; ieee(value.realPart(), bytes, 4); ieee(value.imaginaryPart(), bytes + 4, 4); break;
        case 141: n = 16; ieee(value.realPart(), bytes, 8); ieee(value.imaginaryPart(), bytes + 8, 8); break;
        case 142: n = 32; ieee(value.realPart(), bytes, 16); ieee(value.imaginaryPart(), bytes + 16, 16); break;
        default: return 49;
    }
    return updateDebuggee(bytes, n);
}

// A value from the debuggee or a plain number replaces the pointer itself. Data held by the
// evaluator, such as a string literal, is copied over the bytes the pointer refers to, and the
// pointer keeps its value.
unsigned short UpdateTreeNode::updatePointer(StackItem& value) {
    const unsigned pointer = TypeItem::pointerSize();
    if (!value.inDebuggerAddressSpace()) {
        unsigned char bytes[8] = {};
        target_bytes::writeUnsigned(bytes, pointer, value.asUnsigned());
        return updateDebuggee(bytes, pointer);
    }
    // Data the evaluator holds, copied to where the node's data points.
    const TypeItem element = value.type().dereference();
    unsigned elementSize = element.index().isEmpty() ? 1u : element.typeSize();
    if (elementSize == 0) elementSize = 1;
    // One element is added for the terminator: a length of 3 with one-byte elements copies 4
    // bytes, a length of 6 with two-byte elements copies 8.
    const unsigned long long count = static_cast<unsigned long long>(value.stringLength()) + elementSize;
    const TypeItem* t = typeOfDataItem();
    // The terminator counts towards the limit, so "abc" fits an array of 4 bytes and "abcd" is
    // refused with 47.
    if (t->flags().isArray && t->typeSize() != 0 && count > t->typeSize()) {
        SVC::fTrace(kUpdate, __LINE__, "String of %llu bytes does not fit array of %u bytes", count, t->typeSize());
        return 47;
    }
    // The node's loaded data is read as the target address, so it must hold a full pointer. The
    // exceptions thrown here are caught in update() and become 48.
    if (!fitsBuffer(evaluationBuffer(), pointer)) throw InvalidOp(InvalidOp::RTRC_Other, kUpdate, __LINE__);
    const DebuggeeAddress target(evaluationBuffer(), static_cast<int>(pointer));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(value.asUnsigned()));
    // In this branch the value is an address in the evaluator's own memory and can be read
    // directly. The count is limited to 32 bits because updateDebuggee() takes an unsigned int.
    if (bytes == nullptr || count > 0xFFFFFFFFull) throw InvalidOp(InvalidOp::RTRC_Other, kUpdate, __LINE__);
    return updateDebuggee(bytes, static_cast<unsigned>(count), DebuggeeLocation(target));
}

unsigned short UpdateTreeNode::updateComplex(StackItem& value) {
    const TYPE_ENTRY* entry = typeOfDataItem()->typeEntry();
    if (entry == nullptr) return 49;
    switch (entry->NodeType) {
        case TE_BITSTRING: return updateBitstring(value);
        case TE_ENUM:
            // An enumeration is written as the unsigned integer of its size; the bytes are the
            // same for a signed one.
            switch (typeOfDataItem()->typeSize()) {
                case 1: return updatePrimitive(value, 132);
                case 2: return updatePrimitive(value, 133);
                case 4: return updatePrimitive(value, 134);
                case 8: return updatePrimitive(value, 156);
                default: return 49;
            }
        case TE_POINTER:
        case TE_REFERENCE: throw InvalidOp(InvalidOp::RTRC_FIXME, kUpdate, __LINE__);
        default: return 49;
    }
}

// Reads eight bytes, replaces only the field's bits and writes all eight back, so neighbouring
// fields keep their values.
unsigned short UpdateTreeNode::updateBitstring(StackItem& value) {
    const TYPE_ENTRY* entry = typeOfDataItem()->typeEntry();
    if (entry == nullptr || entry->NodeType != TE_BITSTRING) throw InvalidOp(InvalidOp::RTRC_Other, kUpdate, __LINE__);
    const unsigned w = entry->bitstring.numBits.low, o = entry->bitstring.offset;
    // The field must lie within the first 32 bits. A width of at least 1 also keeps the shift by
    // 64 - w below 64, as a shift by 64 is undefined.
    if (w < 1 || w > 32 || w + o > 32) return 49;
    const DebuggeeLocation where = debuggeeAddress();
    unsigned char bytes[8] = {};
    if (where.read(bytes, 8) != 8) throw InvalidOp(InvalidOp::RTRC_ReadMemoryFailed, kUpdate, __LINE__);
    std::uint64_t x = target_bytes::readU64(bytes);
    // Offsets count from the most significant bit. With w = 3 and o = 2, s is 59 and the mask
    // covers 0x38 of the first byte; the value 5 puts 0x28 there. Higher bits of a wider value are
    // cut off by the mask, so 9 is stored as 1.
    const unsigned s = 64 - o - w;
    const std::uint64_t mask = (~0ull >> (64 - w)) << s;
    x = (x & ~mask) | ((value.asUnsigned() << s) & mask);
    target_bytes::writeUnsigned(bytes, 8, x);
    return updateDebuggee(bytes, 8, where);
}

// Takes exactly two digits for each byte of the type, with blanks around them and a 0x prefix
// allowed. For a four-byte type 0x3F800000 gives the bytes 3F 80 00 00, in the order typed. Too
// few digits, too many or a character that is no digit give 47.
unsigned short UpdateTreeNode::updateFloatingPointHex(void*, unsigned char* newText, StackItem&) {
    const char* p = reinterpret_cast<const char*>(newText);
    const char* end = p + std::strlen(p);
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const unsigned n = typeOfDataItem()->typeSize();
    unsigned char bytes[16] = {};
    if (n == 0 || n > sizeof bytes) return 47;
    const DigitConvert& digits = DigitConvert::instance();
    for (unsigned i = 0; i < n; ++i) {
        if (end - p < 2 || !digits.is(static_cast<unsigned char>(p[0]), DigitConvert::hexadecimal) ||
            !digits.is(static_cast<unsigned char>(p[1]), DigitConvert::hexadecimal))
            return 47;
        bytes[i] = digits.convertHex(reinterpret_cast<const unsigned char*>(p));
        p += 2;
    }
    if (p != end) return 47;
    return updateDebuggee(bytes, n);
}

unsigned short UpdateTreeNode::updateDebuggee(const void* bytes, unsigned int count) {
    return updateDebuggee(bytes, count, debuggeeAddress());
}

// The last step of every update: an InvalidOp from the write becomes a return code here, so
// callers can pass the result straight on.
unsigned short UpdateTreeNode::updateDebuggee(const void* bytes, unsigned int count, const DebuggeeLocation& location) {
    try {
        location.write(bytes, count);
    } catch (const InvalidOp&) {
        return 48;
    }
    return 46;
}
