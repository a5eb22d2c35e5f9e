/*
 * Keeps a string literal in the debugger's own memory and presents it as a pointer that can be
 * moved within the text. The item owns the bytes, and its address points into them, so whatever
 * replaces the buffer must set the address again through point(). Pointer steps and indexing are
 * done by StackItemAddress and then checked against the text's bounds. Operands that point into
 * the debuggee are refused, since the two address spaces do not mix.
 */
#include "evaluator/runtime/stack_item_string.h"

#include <cstdint>

#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/types/created_type_item.h"

namespace {

const TypeItem& literalType(bool wide) {
    return *CreatedPointerTypeItem::findPointerType(wide ? *TypeItem::wcharType() : TypeItem(132u));
}

}  // namespace

StackItemString::StackItemString(HandleState& rep, const ByteString& literal, bool wide)
    : StackItemAddress(rep, literalType(wide)), wide_(wide) {
    const ByteString converted = convertString(literal, wide ? WCHAR_DEBUGGEE : WCHAR_MULTIBYTE);
    const unsigned char* p = converted;
    text_.assign(p, p + converted.length());
    length_ = converted.length();
    // The terminator is added before pointing, because the resize may move the buffer and leave an
    // earlier address dangling.
    terminate();
    point(0);
    setInDebuggerAddressSpace();
}

StackItemString::StackItemString(const StackItemString& other)
    : StackItemAddress(other), wide_(other.wide_), length_(other.length_), text_(other.text_) {
    // The base copy still holds an address in the other item's buffer; the same offset is applied
    // to this item's own text.
    point(other.position());
}

StackItem* StackItemString::clone() const { return new StackItemString(*this); }

void StackItemString::terminate() {
    const unsigned width = wide_ ? TypeItem::wcharType()->typeSize() : 1;
    // length_ counts bytes without the terminator, which is one zero character wide and at least
    // one byte.
    text_.resize(length_ + (width == 0 ? 1 : width), 0);
}

std::uint64_t StackItemString::start() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text_.data()));
}

// Unsigned, so an address below the start wraps to a huge offset.
std::uint64_t StackItemString::position() const { return address().addr() - start(); }

void StackItemString::point(std::uint64_t position) {
    setAddress(DebuggeeAddress(static_cast<unsigned long long>(start() + position), static_cast<int>(sizeof(void*))));
}

void StackItemString::load(const DebuggeeLocation&) {
    throw InvalidOp(InvalidOp::RTRC_Other, "StackItemString::load", __LINE__);
}

void StackItemString::validateAddress() const {
    StackItemAddress::validateAddress();
    // The position just after the text is allowed, where the terminator stands: "abc" accepts 0 to
    // 3 and refuses 4.
    if (address().addr() < start() || position() > length_) {
        throw InvalidOp(InvalidOp::RTRC_NotSupported, "StackItemString::validateAddress", __LINE__);
    }
}

// Counts the bytes left from the current position, also for wide text: "abc" at position 1 gives
// 2.
std::uint32_t StackItemString::stringLength() const {
    validateAddress();
    return length_ - static_cast<std::uint32_t>(position());
}

void StackItemString::refuseDebuggeePointer(const StackItem& operand, const char* where, unsigned line) {
    if (operand.isAddress() && !operand.inDebuggerAddressSpace()) throw InvalidOp(InvalidOp::RTRC_Other, where, line);
}

void StackItemString::genPointerAdd(const StackItem& operand) {
    refuseDebuggeePointer(operand, "StackItemString::genPointerAdd", __LINE__);
    StackItemAddress::genPointerAdd(operand);
    validateAddress();
}

void StackItemString::genPointerSubtract(const StackItem& operand) {
    refuseDebuggeePointer(operand, "StackItemString::genPointerSubtract", __LINE__);
    StackItemAddress::genPointerSubtract(operand);
    validateAddress();
}

void StackItemString::genAdd(const StackItem& operand) {
    refuseDebuggeePointer(operand, "StackItemString::genAdd", __LINE__);
    // Calls StackItem directly and so passes over StackItemAddress.
    StackItem::genAdd(operand);
}

void StackItemString::genSubtract(const StackItem& operand) {
    refuseDebuggeePointer(operand, "StackItemString::genSubtract", __LINE__);
    StackItem::genSubtract(operand);
}

void StackItemString::genIndex(const StackItem& index, int elementSize) {
    StackItemAddress::genIndex(index, elementSize);
    validateAddress();
}

void StackItemString::genConcatenate(const StackItem& operand) {
    const StackItemString* other = dynamic_cast<const StackItemString*>(&operand);
    if (!operand.isAddress() || !operand.inDebuggerAddressSpace() || other == nullptr) {
        throw InvalidOp(InvalidOp::RTRC_Other, "StackItemString::genConcatenate", __LINE__);
    }
    if (other->wide_ != wide_) throw InvalidOp(InvalidOp::RTRC_ParserError, "StackItemString::genConcatenate", __LINE__);
    // The offset must be taken before the swap, while the address still belongs to the current
    // buffer.
    const std::uint64_t kept = position();
    // The left terminator is left out: "ab" and "cd" join to 4 bytes, and terminate() then adds
    // one new end. Building in a separate vector also lets an item be joined to itself.
    std::vector<unsigned char> joined(text_.begin(), text_.begin() + length_);
    joined.insert(joined.end(), other->text_.begin(), other->text_.begin() + other->length_);
    text_.swap(joined);
    length_ += other->length_;
    terminate();
    point(kept);
    validateAddress();
}
