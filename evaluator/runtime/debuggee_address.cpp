/*
 * An address here is a bit width and a 64-bit value, and the width decides how the value is
 * treated. The constructors go through setAddr, the assignment from EE_ADDR or, for symbols, a
 * base address from SVC plus an offset. Arithmetic wraps at the width, and reading, writing and
 * formatting turn the pair back into an EE_ADDR for SVC. With a width other than 32 or 64, addr()
 * gives 0 and the arithmetic leaves the value alone.
 */
#include "evaluator/runtime/debuggee_address.h"

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "foundation/target_bytes.h"
#include "symbols/rdr_symbol.h"

DebuggeeAddress::DebuggeeAddress(const EE_ADDR& address) { *this = address; }

DebuggeeAddress::DebuggeeAddress(unsigned int value) { setAddr(value); }

DebuggeeAddress::DebuggeeAddress(unsigned long long value) { setAddr(value); }

DebuggeeAddress::DebuggeeAddress(unsigned long long value, int size) { setAddr(value, size); }

DebuggeeAddress::DebuggeeAddress(const void* bytes, int size) { setAddr(bytes, size); }

// The base comes first, because it brings the width: += then adds the symbol's 64-bit offset and
// wraps it to that width. If SVC gives an invalid base, += does nothing and the result stays
// invalid.
DebuggeeAddress::DebuggeeAddress(const SYMBOL_ENTRY& entry, CONTEXT_INFO* context) {
    static const char* const where = "DebuggeeAddress::DebuggeeAddress(SYMBOL_ENTRY&, CONTEXT_INFO*)";
    if (context == nullptr) {
        // The file scope fallback is refused for thread-statics, whose base SVC computes from the
        // context given.
        if (entry.kind == SE_THREAD_STATIC) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
        context = fileScopeContext();
    }
    const bool stored = entry.kind == SE_STATIC || entry.kind == SE_PUBLIC || entry.kind == SE_SCOPED_STATIC;
    // Tested before any base is looked up. Symbols of other kinds skip this test and end in the
    // last branch, whatever their flags.
    if (entry.flags == SYMBOL_ENTRY::kNoLocation && (stored || entry.kind == SE_THREAD_STATIC))
        throw InvalidOp(InvalidOp::RTRC_IncompleteSymbol, where, __LINE__);
    if (stored) {
        *this = SVC::Expr2MapSection(context, entry.body.staticVariable.section);
        *this += (static_cast<unsigned long long>(entry.body.staticVariable.addressHigh) << 32) |
                 entry.body.staticVariable.addressLow;
    } else if (entry.kind == SE_THREAD_STATIC) {
        *this = SVC::Expr2ComputeThreadStaticBase(context);
        *this += (static_cast<unsigned long long>(entry.body.autoVariable.frameOffsetHigh) << 32) |
                 static_cast<std::uint32_t>(entry.body.autoVariable.frameOffsetLow);
    } else {
        throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    }
}

unsigned long long DebuggeeAddress::addr() const {
    if (bits_ == 32) return value_ & 0xFFFFFFFFull;
    if (bits_ == 64) return value_;
    return 0;
}

void DebuggeeAddress::clear() {
    bits_ = 0;
    value_ = 0;
}

void DebuggeeAddress::setAddr(unsigned int value) {
    bits_ = 32;
    value_ = value;
}

void DebuggeeAddress::setAddr(unsigned long long value) {
    bits_ = 64;
    value_ = value;
}

void DebuggeeAddress::setAddr(unsigned long long value, int size) {
    // The width is stored before size is checked, so size 2 throws with bits_ at 16, which
    // isValid() rejects.
    bits_ = static_cast<std::uint32_t>(size) * 8u;
    if (size == 4)
        value_ = value & 0xFFFFFFFFull;
    else if (size == 8)
        value_ = value;
    else
        throw InvalidOp(InvalidOp::RTRC_Other, "void DebuggeeAddress::setAddr(unsigned long long, int)", __LINE__);
}

void DebuggeeAddress::setAddr(const void* bytes, int size) {
    static const char* const where = "void DebuggeeAddress::setAddr(const void*, int)";
    bits_ = static_cast<std::uint32_t>(size) * 8u;
    if (bytes == nullptr || (size != 4 && size != 8)) {
        // With null bytes and size 4, bits_ is already 32 and would pass isValid() beside an old
        // value_, so it is reset before the throw.
        if (bits_ == 32 || bits_ == 64) bits_ = 0;  // a null pointer leaves no valid address either
        throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    }
    value_ = size == 4 ? target_bytes::readU32(bytes) : target_bytes::readU64(bytes);
}

// The width is copied unchecked, and each width but 32 takes value64, so an invalid record makes
// an invalid address instead of an error.
DebuggeeAddress& DebuggeeAddress::operator=(const EE_ADDR& address) {
    bits_ = address.bits;
    if (address.bits == 32)
        value_ = address.value32;
    else
        value_ = address.value64;
    return *this;
}

// At 32 bits 0xFFFFFFF0 + 0x20 gives 0x10. A negative offset cast to unsigned works too: 0x1000
// plus -4 adds 0xFFFFFFFC and gives 0xFFC.
DebuggeeAddress& DebuggeeAddress::operator+=(unsigned long long n) {
    if (bits_ == 32)
        value_ = (value_ + (n & 0xFFFFFFFFull)) & 0xFFFFFFFFull;
    else if (bits_ == 64)
        value_ += n;
    return *this;
}

// The mask drops the borrow: at 32 bits 0x10 - 0x20 gives 0xFFFFFFF0.
DebuggeeAddress& DebuggeeAddress::operator-=(unsigned long long n) {
    if (bits_ == 32)
        value_ = (value_ - (n & 0xFFFFFFFFull)) & 0xFFFFFFFFull;
    else if (bits_ == 64)
        value_ -= n;
    return *this;
}

DebuggeeAddress DebuggeeAddress::operator+(unsigned long long n) const {
    DebuggeeAddress copy(*this);
    return copy += n;
}

DebuggeeAddress DebuggeeAddress::operator-(unsigned long long n) const {
    DebuggeeAddress copy(*this);
    return copy -= n;
}

EE_ADDR DebuggeeAddress::eeAddr() const {
    EE_ADDR out{};
    out.bits = bits_;
    if (bits_ == 32)
        out.value32 = static_cast<std::uint32_t>(value_);
    else
        out.value64 = value_;
    return out;
}

// Text in the shared array lasts until the next call with a null buffer, so two such results
// cannot be used side by side.
const char* DebuggeeAddress::format(char* buffer) const {
    static char shared[24];
    return SVC::formatAddress(eeAddr(), buffer != nullptr ? buffer : shared);
}

// A short read is returned, not raised, so a caller that needs all the bytes must compare the
// result with count.
unsigned DebuggeeAddress::read(void* buffer, unsigned int count) const {
    if (buffer == nullptr || count == 0)
        throw InvalidOp(InvalidOp::RTRC_Other, "unsigned int DebuggeeAddress::read(void*, unsigned int) const",
                        __LINE__);
    return SVC::Expr2ReadMemory(context_start(), eeAddr(), count, buffer);
}

void DebuggeeAddress::write(const void* buffer, unsigned int count) const {
    static const char* const where = "void DebuggeeAddress::write(const void*, unsigned int) const";
    if (buffer == nullptr || count == 0) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    // The count is known only after the engine has written, and bytes already changed are not
    // restored before the throw.
    if (SVC::Expr2WriteMemory(context_start(), eeAddr(), count, buffer) < count)
        throw InvalidOp(InvalidOp::RTRC_WriteMemoryFailed, where, __LINE__);
}
