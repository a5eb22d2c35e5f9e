/*
 * Runs a DWARF expression as a small stack machine over 64-bit values. Each constructor calls init
 * and then buildResult, so the object holds its answer once it is built. buildResult calls perform
 * for one operation at a time, and perform takes operands at pos_ and works on stack_. Failures
 * arrive in two ways: perform returns false, or pop and pick set underflow_, which buildResult
 * checks after each operation. result_ counts only when valid_ is 1.
 */
#include "engine/language/dwarf_location_evaluator.h"

#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_eval_context_info.h"
#include "foundation/bit_pattern.h"
#include "foundation/leb128.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_machine_expression_context.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_context.h"

namespace {

// DWARF operation codes. perform computes with them: the eight constant codes must stay
// consecutive, unsigned before signed, and the literal and register groups are runs of 32 of which
// only the ends are named.
enum : unsigned char {
    kAddr = 0x03,
    kDeref = 0x06,
    kConst1u = 0x08,
    kConst1s = 0x09,
    kConst2u = 0x0a,
    kConst2s = 0x0b,
    kConst4u = 0x0c,
    kConst4s = 0x0d,
    kConst8u = 0x0e,
    kConst8s = 0x0f,
    kConstu = 0x10,
    kConsts = 0x11,
    kDup = 0x12,
    kDrop = 0x13,
    kOver = 0x14,
    kPick = 0x15,
    kSwap = 0x16,
    kRot = 0x17,
    kAbs = 0x19,
    kAnd = 0x1a,
    kDiv = 0x1b,
    kMinus = 0x1c,
    kMod = 0x1d,
    kMul = 0x1e,
    kNeg = 0x1f,
    kNot = 0x20,
    kOr = 0x21,
    kPlus = 0x22,
    kPlusUconst = 0x23,
    kShl = 0x24,
    kShr = 0x25,
    kShra = 0x26,
    kXor = 0x27,
    kBra = 0x28,
    kEq = 0x29,
    kGe = 0x2a,
    kGt = 0x2b,
    kLe = 0x2c,
    kLt = 0x2d,
    kNe = 0x2e,
    kSkip = 0x2f,
    kLit0 = 0x30,
    kLit31 = 0x4f,
    kReg0 = 0x50,
    kReg31 = 0x6f,
    kBreg0 = 0x70,
    kBreg31 = 0x8f,
    kRegx = 0x90,
    kFbreg = 0x91,
    kBregx = 0x92,
    kDerefSize = 0x94,
    kNop = 0x96,
};

long long asSigned(unsigned long long v) { return target_bytes::toSigned64(v); }

// Copies the top bit of a value of the given width into the bits above it. For 0xfe and 1 byte,
// sign is 0x80 and the mask ~0xff, which gives -2; 0x7e stays as it is.
unsigned long long signExtend(unsigned long long v, unsigned bytes) {
    const unsigned bits = bytes * 8;
    if (bits >= 64) return v;
    const unsigned long long sign = 1ull << (bits - 1);
    return (v & sign) != 0 ? v | ~((sign << 1) - 1) : v;
}

}  // namespace

DwarfLocationEvaluator::DwarfLocationEvaluator(LCC_Eval_Context_Info& context, const unsigned char* expression,
                                               unsigned length, const Unsigned_Bits& base) {
    DSL_Thread& thread = context.debuggee_thread();
    Stack_Frame& frame = context.fetched_frame();
    // A frame without a frame base counts as base 0, so kFbreg then yields its bare offset.
    const DSL_Absolute_Location* frameBase = frame.frame_base();
    init(expression, length, thread.process().addr_size(), &thread.expression_context(), frame.register_context(),
         frameBase != nullptr ? frameBase->address().value() : 0);
    buildResult(true, base);
}

// With no machine context, an operation that needs a register or memory fails, so only expressions
// made of constants, addresses and arithmetic can succeed. The stack starts empty, and kFbreg
// counts from 0.
DwarfLocationEvaluator::DwarfLocationEvaluator(const unsigned char* expression, unsigned length, int is64) {
    init(expression, length, is64 != 0 ? 8 : 0, nullptr, nullptr, 0);
    buildResult(false, Unsigned_Bits());
}

DwarfLocationEvaluator::DwarfLocationEvaluator(const unsigned char* expression, unsigned length,
                                               unsigned addressSize, const HSL_Machine_Expression_Context* machine,
                                               const HSL_Register_Context* frameRegisters,
                                               const Unsigned_Bits& frameBase, bool pushBase,
                                               const Unsigned_Bits& base) {
    init(expression, length, addressSize, machine, frameRegisters, frameBase.value());
    buildResult(pushBase, base);
}

// Sets every field except stack_, which buildResult clears. It must run first, since buildResult
// relies on begin_, pos_ and end_.
void DwarfLocationEvaluator::init(const unsigned char* expression, unsigned length, unsigned addressSize,
                                  const HSL_Machine_Expression_Context* machine,
                                  const HSL_Register_Context* frameRegisters, unsigned long long frameBase) {
    result_ = 0;
    valid_ = 0;
    frameBaseOnly_ = 0;
    begin_ = pos_ = expression;
    end_ = expression != nullptr ? expression + length : nullptr;
    addressSize_ = addressSize == 8 ? 8 : 4;
    machine_ = machine;
    frameRegisters_ = frameRegisters;
    frameBase_ = frameBase;
    underflow_ = false;
    baseEntries_ = 0;
}

void DwarfLocationEvaluator::buildResult(bool pushBase, const Unsigned_Bits& base) {
    stack_.clear();
    // A null or empty expression is invalid even when a base was given.
    valid_ = begin_ != nullptr && end_ != begin_ ? 1 : 0;
    frameBaseOnly_ = 0;
    if (valid_ == 0) return;
    if (pushBase) {
        push(base.value());
        baseEntries_ = 1;
    }
    bool first = true;
    unsigned performed = 0;
    while (valid_ != 0 && pos_ < end_) {
        // A backward branch may loop; the evaluation ends all the same.
        if (++performed > kMaxOperations) {
            valid_ = 0;
            break;
        }
        // Read before perform, which moves pos_ past the operation.
        const unsigned char op = *pos_;
        if (!perform()) valid_ = 0;
        if (first && op == kFbreg && valid_ != 0) frameBaseOnly_ = 1;
        first = false;
        if (underflow_) valid_ = 0;
        // Anything left after an operation means the expression is more than a single kFbreg, so
        // the mark set above is dropped again.
        if (pos_ < end_) frameBaseOnly_ = 0;
    }
    if (valid_ == 0) {
        frameBaseOnly_ = 0;
        return;
    }
    // Stored before the last checks, so result_ may be non-zero while valid_ is 0.
    result_ = pop();
    // The result is the one entry computed; a base pushed first may stay
    // below it untouched when the expression does not use it (a local's
    // frame-base offset asked for with a base).
    if (underflow_ || pos_ != end_ || stack_.size() != baseEntries_) {
        valid_ = 0;
        frameBaseOnly_ = 0;
    }
}

// An empty stack yields 1 and sets underflow_; the evaluation then ends as invalid, so that value
// never counts as a result.
unsigned long long DwarfLocationEvaluator::pop() {
    if (stack_.empty()) {
        underflow_ = true;
        return 1;
    }
    const unsigned long long v = stack_.back();
    stack_.pop_back();
    // Once the base itself is popped it no longer counts as untouched. With base B, "kPlusUconst
    // 4" pops B, baseEntries_ falls to 0, and B+4 is the only entry. With "kFbreg 8" B stays
    // below, and one entry may remain after the result is popped.
    if (stack_.size() < baseEntries_) baseEntries_ = stack_.size();
    return v;
}

// Copies an entry without removing it, so reading the base this way leaves baseEntries_ alone.
// With three entries, n = 0 is the top, n = 2 the bottom, and n = 3 an underflow.
unsigned long long DwarfLocationEvaluator::pick(unsigned long long n) {
    if (n >= stack_.size()) {
        underflow_ = true;
        return 1;
    }
    return stack_[stack_.size() - 1 - static_cast<std::size_t>(n)];
}

// The remaining length is checked first, so a cut-off operand is neither read nor skipped.
bool DwarfLocationEvaluator::readFixed(unsigned size, unsigned long long& value) {
    if (static_cast<std::size_t>(end_ - pos_) < size) return false;
    value = target_bytes::readUnsigned(pos_, size);
    pos_ += size;
    return true;
}

// The next operation is read at pos_, so the decoder must leave pos_ just past the number. A
// number that runs into end_ is incomplete and fails.
bool DwarfLocationEvaluator::readUleb(unsigned long long& value) {
    ULEB128 number(pos_, end_);
    value = number.value();
    return number.complete();
}

bool DwarfLocationEvaluator::readSleb(long long& value) {
    SLEB128 number(pos_, end_);
    value = number.value();
    return number.complete();
}

bool DwarfLocationEvaluator::branch(long long offset) {
    // The target must lie inside the expression or exactly at its end.
    const long long from = pos_ - begin_;
    // The offset counts from the byte after the operand. In a 10-byte expression with kSkip at 2,
    // pos_ is 5 here: offset -5 restarts at 0, 5 ends the evaluation normally, and 6 is refused.
    const long long target = from + offset;
    if (target < 0 || target > end_ - begin_) return false;
    pos_ = begin_ + target;
    return true;
}

bool DwarfLocationEvaluator::readRegister(unsigned long long number, unsigned long long& value) {
    value = 0;
    // A number beyond 32 bits is refused, because the cast below would cut it down to some other
    // register's number.
    if (machine_ == nullptr || number > 0xFFFFFFFFull) return false;
    const HSL_Register* reg = HSL_Processor::instance(addressSize_).findDWARFregister(static_cast<unsigned>(number));
    if (reg == nullptr) return false;
    // The frame's own registers first: an outer frame's differ from the
    // thread's live ones.
    if (frameRegisters_ != nullptr && frameRegisters_->isRegisterValid(*reg)) {
        value = frameRegisters_->registerValue(*reg);
        return true;
    }
    const Bit_Pattern bits = machine_->read_register(*reg);
    value = target_bytes::readUnsigned(bits.bytes(), bits.bytes() != nullptr ? bits.byte_count() : 0);
    return true;
}

// Reads a value of the given size from the debuggee. A short read fails as a whole, so no value is
// built from part of the bytes.
bool DwarfLocationEvaluator::readMemory(unsigned long long address, unsigned size, unsigned long long& value) {
    value = 0;
    if (machine_ == nullptr) return false;
    Byte_String bytes(size);
    if (machine_->read_memory(bytes, Unsigned_Bits(address), size) < size || bytes.length() < size) return false;
    value = target_bytes::readUnsigned(bytes.data(), size);
    return true;
}

// Takes the operation code first, so every operand read starts at pos_. A missing operand, an
// unreadable register or memory, a zero divisor, a bad branch or an unknown code returns false; an
// underflow does not, and is left to buildResult.
bool DwarfLocationEvaluator::perform() {
    const unsigned char op = *pos_++;
    unsigned long long u = 0;
    long long s = 0;
    // The code itself carries the operand: 0x35 pushes 5.
    if (op >= kLit0 && op <= kLit31) {
        push(op - kLit0);
        return true;
    }
    // Pushes the register's contents, not its number.
    if (op >= kReg0 && op <= kReg31) {
        if (!readRegister(op - kReg0, u)) return false;
        push(u);
        return true;
    }
    if (op >= kBreg0 && op <= kBreg31) {
        if (!readSleb(s) || !readRegister(op - kBreg0, u)) return false;
        // The unsigned sum wraps, so a negative offset subtracts: 0x1000 with -8 gives 0xff8.
        push(u + static_cast<unsigned long long>(s));
        return true;
    }
    switch (op) {
    case kAddr:
        if (!readFixed(addressSize_, u)) return false;
        push(u);
        return true;
    case kDeref: {
        const unsigned long long address = pop();
        if (!readMemory(address, addressSize_, u)) return false;
        push(u);
        return true;
    }
    case kDerefSize: {
        if (!readFixed(1, u)) return false;
        const unsigned size = static_cast<unsigned>(u);
        // The size comes from the expression, so other widths are refused before the address is
        // popped.
        if (size != 1 && size != 2 && size != 4 && size != 8) return false;
        const unsigned long long address = pop();
        if (!readMemory(address, size, u)) return false;
        push(u);
        return true;
    }
    case kConst1u:
    case kConst1s:
    case kConst2u:
    case kConst2s:
    case kConst4u:
    case kConst4s:
    case kConst8u:
    case kConst8s: {
        // Width and sign follow from the code's place in the group: kConst2s is 3 past kConst1u,
        // so 3 / 2 = 1 gives 2 bytes, and the odd remainder means signed.
        const unsigned size = 1u << ((op - kConst1u) / 2);
        if (!readFixed(size, u)) return false;
        push((op - kConst1u) % 2 != 0 ? signExtend(u, size) : u);
        return true;
    }
    case kConstu:
        if (!readUleb(u)) return false;
        push(u);
        return true;
    case kConsts:
        if (!readSleb(s)) return false;
        push(static_cast<unsigned long long>(s));
        return true;
    case kDup:
        push(pick(0));
        return true;
    case kDrop:
        pop();
        return true;
    case kOver:
        push(pick(1));
        return true;
    case kPick:
        if (!readFixed(1, u)) return false;
        push(pick(u));
        return true;
    case kSwap: {
        const unsigned long long a = pop();
        const unsigned long long b = pop();
        push(a);
        push(b);
        return true;
    }
    // The top entry goes below the other two: 1 2 3, with 3 on top, becomes 3 1 2.
    case kRot: {
        const unsigned long long a = pop();
        const unsigned long long b = pop();
        const unsigned long long c = pop();
        push(a);
        push(c);
        push(b);
        return true;
    }
    case kAbs: {
        const unsigned long long a = pop();
        // Negated as unsigned, so the least signed value stays itself without a signed overflow.
        push(asSigned(a) < 0 ? 0 - a : a);
        return true;
    }
    case kNeg:
        push(0 - pop());
        return true;
    case kNot:
        push(~pop());
        return true;
    case kPlusUconst: {
        if (!readUleb(u)) return false;
        push(pop() + u);
        return true;
    }
    case kAnd:
    case kDiv:
    case kMinus:
    case kMod:
    case kMul:
    case kOr:
    case kPlus:
    case kShl:
    case kShr:
    case kShra:
    case kXor:
    case kEq:
    case kGe:
    case kGt:
    case kLe:
    case kLt:
    case kNe: {
        // The top is the right operand and the entry below it the left, so 7 3 kMinus gives 4. The
        // order of these two pops matters for every operation that is not symmetric.
        const unsigned long long a = pop();
        const unsigned long long b = pop();
        const long long sa = asSigned(a);
        const long long sb = asSigned(b);
        const unsigned long long count = a & 0xFFFFFFFFull;
        switch (op) {
        case kAnd: push(b & a); break;
        case kOr: push(b | a); break;
        case kXor: push(b ^ a); break;
        case kPlus: push(b + a); break;
        case kMinus: push(b - a); break;
        case kMul: push(b * a); break;
        // Division is signed and rounds toward zero: -7 by 2 gives -3.
        case kDiv:
            if (a == 0) return false;
            // The least value divided by -1 wraps to itself.
            push(sa == -1 ? 0 - b : static_cast<unsigned long long>(sb / sa));
            break;
        // Unlike kDiv, the remainder is unsigned: -1 by 10 is taken as 18446744073709551615 and
        // gives 5.
        case kMod:
            if (a == 0) return false;
            push(b % a);
            break;
        // Counts of 64 or more shift every bit out.
        case kShl: push(count >= 64 ? 0 : b << count); break;
        // Zeros enter from the left. The limit is needed because C++ leaves a shift by 64 or more
        // undefined.
        case kShr: push(count >= 64 ? 0 : b >> count); break;
        // Sign bits enter from the left, made with unsigned shifts only: for -8 and count 1, ~b is
        // 7, shifted 3, and ~3 is -4.
        case kShra:
            if (count >= 64)
                push(sb < 0 ? ~0ull : 0);
            else
                push(sb < 0 ? ~(~b >> count) : b >> count);
            break;
        // Comparisons: the entry below the top against the top, signed.
        case kEq: push(sb == sa ? 1 : 0); break;
        case kNe: push(sb != sa ? 1 : 0); break;
        case kGe: push(sb >= sa ? 1 : 0); break;
        case kGt: push(sb > sa ? 1 : 0); break;
        case kLe: push(sb <= sa ? 1 : 0); break;
        case kLt: push(sb < sa ? 1 : 0); break;
        }
        return true;
    }
    // The operand is read before the condition is popped, so pos_ is already past it when the
    // branch is not taken. Any non-zero entry branches.
    case kBra: {
        if (!readFixed(2, u)) return false;
        const long long offset = target_bytes::toSigned16(static_cast<std::uint16_t>(u));
        if (pop() != 0) return branch(offset);
        return true;
    }
    case kSkip:
        if (!readFixed(2, u)) return false;
        return branch(target_bytes::toSigned16(static_cast<std::uint16_t>(u)));
    case kRegx:
        // Passing u twice works because readRegister takes the number by value; it clears the
        // output before it looks the register up.
        if (!readUleb(u) || !readRegister(u, u)) return false;
        push(u);
        return true;
    // Needs no register or memory, so it also works without a thread.
    case kFbreg:
        if (!readSleb(s)) return false;
        push(frameBase_ + static_cast<unsigned long long>(s));
        return true;
    case kBregx: {
        unsigned long long number = 0;
        // The operands must be read in this order, register number and then offset, as they lie in
        // the expression.
        if (!readUleb(number) || !readSleb(s) || !readRegister(number, u)) return false;
        push(u + static_cast<unsigned long long>(s));
        return true;
    }
    case kNop:
        return true;
    // Codes without a case, such as 0x18 or 0x93, make the whole expression invalid, since the
    // length of their operands is not known here.
    default:
        return false;
    }
}
