// Register: a register operand of an expression (a register named directly
// or holding a register variable): its engine id, width, value type, and
// reads and writes through the engine in the current context.
#ifndef EVALUATOR_RUNTIME_REGISTER_H
#define EVALUATOR_RUNTIME_REGISTER_H

#include <cstdint>

#include "evaluator/services/svc.h"
#include "symbols/rdr_type_index.h"

class Register {
public:
    Register() = default;
    explicit Register(UBYTEP id) : id_(id) {}
    Register(const Register&) = default;
    Register& operator=(const Register&) = default;

    // The engine's id of the named register (RTRC_IntfRoutineFailed when
    // there is none).
    static UBYTEP id(const char* name);
    UBYTEP id() const { return id_; }

    // Width in bytes from the engine's width in bits; kind: 1 integer,
    // 2 floating point, 3 other.
    unsigned typeAndSize(UBYTE2& kind) const;
    // Width in bytes, asked once and kept.
    unsigned size() const;
    // The primitive type of the value (unsigned integers, REAL32, REAL64).
    _TYPE_INDEX datatype() const;

    // count must be size(). A read that the engine answers without copying
    // (codes 10 and 12) leaves zeros.
    unsigned read(void* buffer, unsigned count) const;
    void write(const void* buffer, unsigned count) const;

    // "register N", or "Invalid Register" for id 0; a null buffer means a
    // static one (at least 32 bytes otherwise).
    const char* format(char* buffer) const;

private:
    UBYTEP id_ = 0;
    mutable unsigned size_ = 0;
};

#endif
