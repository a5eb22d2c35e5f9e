/*
 * Reads, writes and describes one machine register by passing its id to the engine through SVC,
 * each time with the context that context_start() gives. The width is the shared piece:
 * typeAndSize turns the engine's bits into bytes, size() keeps the answer in size_, and read and
 * write accept only a buffer of exactly that many bytes. No value is cached, so each read asks the
 * engine again. Widths and kinds that have no match raise InvalidOp.
 */
#include "evaluator/runtime/register.h"

#include <cstdio>
#include <cstring>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "symbols/rdr_type_entry.h"

UBYTEP Register::id(const char* name) {
    return SVC::ExprQueryRegisterId(context_start(), reinterpret_cast<const UBYTE1*>(name));
}

unsigned Register::typeAndSize(UBYTE2& kind) const {
    static const char* const where = "unsigned int Register::typeAndSize(UBYTE2&) const";
    UBYTE2 bits = 0;
    // bits starts at 0, so a query that leaves it unset is refused just like a reported width of
    // 0.
    SVC::ExprQueryRegisterInfo(context_start(), id_, &kind, &bits);
    if (bits == 0) throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    // Widths of 1 to 8 bits take one byte, so a 1-bit register has size 1. Wider ones must be
    // whole bytes: 80 bits give 10, while 12 bits raise.
    if (bits <= 8) return 1;
    if (bits % 8 != 0) throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    return bits / 8u;
}

unsigned Register::size() const {
    // 0 marks a width not asked yet; typeAndSize returns at least 1 or raises, so the mark is
    // unambiguous.
    if (size_ == 0) {
        UBYTE2 kind = 0;
        size_ = typeAndSize(kind);
    }
    return size_;
}

_TYPE_INDEX Register::datatype() const {
    UBYTE2 kind = 0;
    const unsigned bytes = typeAndSize(kind);
    if (size_ == 0) size_ = bytes;
    unsigned code = 0;
    if (kind == 1) {
        switch (bytes) {
            case 1: code = TE_Primitive::UBYTE1; break;
            case 2: code = TE_Primitive::UBYTE2; break;
            case 4: code = TE_Primitive::UBYTE4; break;
            case 8: code = TE_Primitive::UBYTE8; break;
            default: break;
        }
    } else if (kind == 2) {
        if (bytes == 4) code = TE_Primitive::REAL32;
        if (bytes == 8) code = TE_Primitive::REAL64;
    }
    // Reached with code 0 for kind 3, and for widths without a primitive, such as a 10-byte
    // floating point register.
    if (code == 0) throw InvalidOp(InvalidOp::RTRC_NotSupported, "_TYPE_INDEX Register::datatype() const", __LINE__);
    return _TYPE_INDEX(nullptr, code);
}

unsigned Register::read(void* buffer, unsigned count) const {
    static const char* const where = "unsigned int Register::read(void*, unsigned int) const";
    if (buffer == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    const unsigned bytes = size();
    if (count != bytes) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    // Codes 10 and 12 copy nothing: the value is then zero, not old bytes.
    std::memset(buffer, 0, bytes);
    SVC::ExprGetRegisterValue(context_start(), id_, static_cast<UBYTE1*>(buffer));
    return bytes;
}

void Register::write(const void* buffer, unsigned count) const {
    static const char* const where = "void Register::write(const void*, unsigned int) const";
    if (buffer == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    if (count != size()) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    SVC::ExprSetRegisterValue(context_start(), id_, static_cast<const UBYTE1*>(buffer));
}

const char* Register::format(char* buffer) const {
    // The next call with a null buffer overwrites this text.
    static char shared[32];
    char* out = buffer != nullptr ? buffer : shared;
    if (id_ == 0)
        std::snprintf(out, sizeof shared, "Invalid Register");
    else
        std::snprintf(out, sizeof shared, "register %ld", static_cast<long>(id_));
    return out;
}
