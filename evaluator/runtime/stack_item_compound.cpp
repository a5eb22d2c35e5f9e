/*
 * Holds a value that has no arithmetic item of its own, in one of two ways. An enumeration
 * delegates to an inner item of its underlying type, and every access is passed on to that item.
 * Other types keep raw bytes in a buffer that is made when first asked for, and a bit field is
 * decoded from those bytes each time it is read. Numeric access to anything else ends in
 * incompatible().
 */
#include "evaluator/runtime/stack_item_compound.h"

#include <cstring>

#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/services/invalid_op.h"
#include "foundation/target_bytes.h"

StackItemCompound::StackItemCompound(HandleState& rep, const TypeItem& type) : StackItem(rep, type, nullptr) {
    const TYPE_ENTRY* e = this->type().typeEntry();
    if (e != nullptr && e->NodeType == TE_ENUM) enumValue_.reset(RuntimeStack::makeStackItem(TypeItem(e->enumType.type)));
}

StackItemCompound::StackItemCompound(const StackItemCompound& other)
    : StackItem(other), enumValue_(other.enumValue_ ? other.enumValue_->clone() : nullptr) {
    // An enumeration's bytes were already copied with the cloned inner item, so only raw bytes are
    // left to copy. resultBuffer() allocates this item's own buffer first, so the two copies never
    // share storage.
    if (other.data_ && !enumValue_) std::memcpy(resultBuffer(), other.data_.get(), size());
}

StackItem* StackItemCompound::clone() const { return new StackItemCompound(*this); }

unsigned StackItemCompound::size() const { return type().typeSize(); }

// Returns the inner item's buffer for an enumeration and null for a type of size 0. Otherwise the
// buffer is zeroed on its first use, so a value that was never loaded reads as zeros.
void* StackItemCompound::resultBuffer() const {
    if (enumValue_) return enumValue_->resultBuffer();
    const unsigned n = size();
    if (n == 0) return nullptr;
    if (!data_) {
        data_.reset(new unsigned char[n]);
        std::memset(data_.get(), 0, n);
    }
    return data_.get();
}

void StackItemCompound::load(const DebuggeeLocation& location) {
    if (enumValue_) {
        ReadDebuggeeData(enumValue_->resultBuffer(), enumValue_->size(), location);
        return;
    }
    StackItem::load(location);
}

void StackItemCompound::genConvert(const StackItem& source) {
    if (!enumValue_) incompatible("StackItemCompound::genConvert", __LINE__);
    enumValue_->genConvert(source);
    forgetLocation();
}

const TYPE_ENTRY* StackItemCompound::bitField() const {
    const TYPE_ENTRY* e = type().typeEntry();
    return e != nullptr && e->NodeType == TE_BITSTRING ? e : nullptr;
}

// Callers must have checked that bitField() is not null, because the entry is used here without a
// test.
std::uint64_t StackItemCompound::bitstringValue(bool signExtend) const {
    const TYPE_ENTRY* e = bitField();
    const unsigned width = e->bitstring.numBits.low, offset = e->bitstring.offset;
    if (width < 1 || width > 32 || offset + width > 32) {
        throw InvalidOp(InvalidOp::RTRC_NotSupported, "StackItemCompound::bitstringValue", __LINE__);
    }
    const unsigned char* p = static_cast<const unsigned char*>(resultBuffer());
    const unsigned n = size();
    std::uint32_t first = 0;
    // The first four bytes are joined with the lowest address as the most significant, and bytes
    // past the type's size count as 0.
    for (unsigned i = 0; i < 4; ++i) first = (first << 8) | (p != nullptr && i < n ? p[i] : 0u);
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    // Offsets count from the most significant bit. With offset 5, width 3 and a first byte of
    // 0x05, the shift is 32 - 5 - 3 = 24 and v is 5; for a signed field the top bit of 101 is set,
    // so the result becomes -3.
    std::uint64_t v = (std::uint64_t(first) >> (32 - offset - width)) & mask;
    if (signExtend && (e->bitstring.flags & TNbitstring::kSigned) != 0 && (v >> (width - 1)) != 0) v |= ~mask;
    return v;
}

int StackItemCompound::isZero() const {
    if (enumValue_) return enumValue_->isZero();
    if (bitField() != nullptr) return bitstringValue(false) == 0;
    incompatible("StackItemCompound::isZero", __LINE__);
}

std::uint64_t StackItemCompound::asUnsigned() const {
    if (enumValue_) return enumValue_->asUnsigned();
    if (bitField() != nullptr) return bitstringValue(false);
    incompatible("StackItemCompound::asUnsigned", __LINE__);
}

std::int64_t StackItemCompound::asSigned() const {
    if (enumValue_) return enumValue_->asSigned();
    if (bitField() != nullptr) return target_bytes::toSigned64(bitstringValue(true));
    incompatible("StackItemCompound::asSigned", __LINE__);
}

FloatNumber StackItemCompound::asLongDouble() const {
    if (enumValue_) return enumValue_->asLongDouble();
    // Going through asSigned() also suits unsigned fields: they are at most 32 bits wide and are
    // not sign-extended, so they stay non-negative.
    if (bitField() != nullptr) return FloatNumber(static_cast<long long>(asSigned()));
    incompatible("StackItemCompound::asLongDouble", __LINE__);
}

FloatNumber StackItemCompound::realPart() const {
    if (enumValue_) return enumValue_->realPart();
    if (bitField() != nullptr) return asLongDouble();
    incompatible("StackItemCompound::realPart", __LINE__);
}

FloatNumber StackItemCompound::imaginaryPart() const {
    if (enumValue_ || bitField() != nullptr) return FloatNumber::zero();
    incompatible("StackItemCompound::imaginaryPart", __LINE__);
}
