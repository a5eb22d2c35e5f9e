/*
 * Answers questions about a type from its kind, and folds integral constant expressions to signed
 * 64-bit values. Folding recurses over the tree: the overload for a plain EE_Expression hands the
 * node to foldedValue, which picks the overload for its class, and atType then cuts the result to
 * the node's type. Operands come back through that same plain overload, so a typed operand is
 * already cut when the operator above uses it. Sizes, underlying types and literal values come
 * from virtual methods that a derived class supplies. No state is kept between calls, and a
 * failure leaves as an EE_Exception carrying the node.
 */
#include "evaluator/compiler/ee_debugger_services.h"

#include "evaluator/compiler/ee_exception.h"

using TD = EE_TypeDescriptor;

// Pointers, arrays and enumerations count as arithmetic here too. The range test relies on the
// order of the Kind enumerators: a kind inserted between k_bool and k_complexLongDouble becomes
// arithmetic without a change here.
int EE_DebuggerServices::isArithmetic(const EE_TypeDescriptor& type) {
    const TD::Kind k = type.kind();
    return k == TD::k_pointer || k == TD::k_array || k == TD::k_enum || (k >= TD::k_bool && k <= TD::k_complexLongDouble) ||
                   k == TD::k_wchar_t
               ? 1
               : 0;
}

int EE_DebuggerServices::isIntegral(const EE_TypeDescriptor& type) {
    const TD::Kind k = type.kind();
    return k == TD::k_enum || (k >= TD::k_bool && k <= TD::k_unsignedLongLong) || k == TD::k_wchar_t ? 1 : 0;
}

int EE_DebuggerServices::isSigned(const EE_TypeDescriptor& type) {
    switch (type.kind()) {
    case TD::k_signedChar:
    case TD::k_short:
    case TD::k_int:
    case TD::k_long:
    case TD::k_longLong:
        return 1;
    case TD::k_wchar_t: {
        EE_TypeDescriptor& underlying = underlyingTypeDescriptor(type);
        // The kind test stops an endless recursion when the underlying type of wchar_t is given as
        // wchar_t itself; the answer is then 0.
        return underlying.kind() != TD::k_wchar_t && isSigned(underlying);
    }
    default:
        return 0;
    }
}

int EE_DebuggerServices::isFloatingPoint(const EE_TypeDescriptor& type) {
    const TD::Kind k = type.kind();
    return k == TD::k_float || k == TD::k_double || k == TD::k_longDouble ? 1 : 0;
}

int EE_DebuggerServices::isComplex(const EE_TypeDescriptor& type) {
    const TD::Kind k = type.kind();
    return k == TD::k_complexFloat || k == TD::k_complexDouble || k == TD::k_complexLongDouble ? 1 : 0;
}

EE_TypeDescriptor::Kind EE_DebuggerServices::nonComplexKind(const EE_TypeDescriptor& type) {
    switch (type.kind()) {
    case TD::k_complexFloat:
        return TD::k_float;
    case TD::k_complexDouble:
        return TD::k_double;
    default:
        return TD::k_longDouble;
    }
}

// Integral constant folding, on signed 64-bit values that wrap.

namespace {

using B = EE_BinaryExpression;
using U = EE_UnaryExpression;

// These two change only the signedness, not the 64 bits. Sums, products and negations are done on
// the unsigned form, where overflow wraps, because signed overflow is undefined in C++.
std::int64_t wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace

// The node's type: its own, or a literal's.
const EE_TypeDescriptor* EE_DebuggerServices::foldingType(EE_Expression& e) {
    if (e.typeDescriptor() != nullptr) return e.typeDescriptor();
    if (EE_LiteralExpression* l = e.asLiteralExpression()) return l->value().typeDescriptor();
    // Parentheses may carry no type of their own, so the search goes on inside them. Null means
    // the type is unknown, and the binary operators then treat the operand as signed and 64 bits
    // wide.
    if (EE_ParenthesesExpression* p = e.asParenthesesExpression()) return foldingType(p->inner());
    return nullptr;
}

// The value as the integral type holds it: cut to its size, sign-extended
// when it is signed; other types leave it.
std::int64_t EE_DebuggerServices::atType(std::int64_t value, const EE_TypeDescriptor* type) {
    if (type == nullptr || !isIntegral(*type)) return value;
    // Has to come before the cut by size: 256 cut to one byte would be 0, but as a bool it is 1.
    if (type->kind() == TD::k_bool) return value != 0 ? 1 : 0;
    const std::uint64_t size = sizeOf(*type);
    // Eight bytes already fill the value, and a shift by 64 to build the mask would be undefined.
    if (size == 0 || size >= 8) return value;
    const unsigned width = static_cast<unsigned>(size * 8);
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    std::uint64_t v = bits(value) & mask;
    // With a size of 1, the value 200 is 0xC8. Its top bit is set, so a signed type fills the
    // upper bits and gives -56, while an unsigned type keeps 200. The value 300 is first masked to
    // 44 and stays 44 in both.
    if (isSigned(*type) && (v >> (width - 1)) != 0) v |= ~mask;
    return wrap(v);
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_Expression& e) {
    return atType(foldedValue(e), e.typeDescriptor());
}

std::int64_t EE_DebuggerServices::foldedValue(EE_Expression& e) {
    // Passing the derived node selects its own overload. A class without one would bind to the
    // EE_Expression overload again and recurse without end, so a new case needs an overload of its
    // own.
    switch (e.nodeClass()) {
    case EE_Expression::c_literal:
        if (EE_LiteralExpression* n = e.asLiteralExpression()) return computeIntegralConstant(*n);
        break;
    case EE_Expression::c_unary:
        if (EE_UnaryExpression* n = e.asUnaryExpression()) return computeIntegralConstant(*n);
        break;
    case EE_Expression::c_binary:
        if (EE_BinaryExpression* n = e.asBinaryExpression()) return computeIntegralConstant(*n);
        break;
    case EE_Expression::c_cast:
        // A cast passes its operand on, not itself; the conversion happens when the caller applies
        // atType with the cast's type.
        if (EE_CastExpression* n = e.asCastExpression()) return computeIntegralConstant(n->operand());
        break;
    case EE_Expression::c_parentheses:
        if (EE_ParenthesesExpression* n = e.asParenthesesExpression()) return computeIntegralConstant(*n);
        break;
    case EE_Expression::c_sizeofType:
        if (EE_SizeofTypeExpression* n = e.asSizeofTypeExpression()) return computeIntegralConstant(*n);
        break;
    case EE_Expression::c_offsetof:
        if (EE_OffsetofExpression* n = e.asOffsetofExpression()) return computeIntegralConstant(*n);
        break;
    default:
        break;
    }
    // Reached for node classes that do not fold, and also when the conversion to the expected
    // class gives null.
    throw EE_Exception(3, &e);
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_LiteralExpression& e) {
    const EE_TypeDescriptor* type = e.value().typeDescriptor();
    // Floating and string literals fold to 0.
    if (type == nullptr || type->kind() == TD::k_pointer || isFloatingPoint(*type)) return 0;
    return integerValue(e.value());
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_UnaryExpression& e) {
    switch (e.kind()) {
    case U::k_complement:
        return ~computeIntegralConstant(e.operand());
    case U::k_not:
        return computeIntegralConstant(e.operand()) == 0 ? 1 : 0;
    case U::k_negate:
        // Subtracting in unsigned form lets the lowest 64-bit value negate to itself instead of
        // overflowing.
        return wrap(0 - bits(computeIntegralConstant(e.operand())));
    case U::k_plus:
        return computeIntegralConstant(e.operand());
    case U::k_addressOf:
    case U::k_dereference:
    case U::k_typeid:
    case U::k_creal:
    case U::k_cimag:
        throw EE_Exception(2, &e);
    default:
        return 0;  // sizeof of an expression, increments and decrements
    }
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_BinaryExpression& e) {
    // The logical operators decide from the left where C does, so that
    // 0 && 1 / 0 folds.
    if (e.kind() == B::k_logicalOr) {
        return computeIntegralConstant(e.left()) != 0 || computeIntegralConstant(e.right()) != 0 ? 1 : 0;
    }
    if (e.kind() == B::k_logicalAnd) {
        return computeIntegralConstant(e.left()) != 0 && computeIntegralConstant(e.right()) != 0 ? 1 : 0;
    }
    // Kinds outside this list give 0 before either operand is folded, so an operand that cannot
    // fold raises nothing there.
    switch (e.kind()) {
    case B::k_bitOr:
    case B::k_bitXor:
    case B::k_bitAnd:
    case B::k_equal:
    case B::k_notEqual:
    case B::k_greaterOrEqual:
    case B::k_lessOrEqual:
    case B::k_greater:
    case B::k_less:
    case B::k_shiftLeft:
    case B::k_shiftRight:
    case B::k_add:
    case B::k_subtract:
    case B::k_multiply:
    case B::k_divide:
    case B::k_remainder:
        break;
    default:
        return 0;
    }
    const std::int64_t l = computeIntegralConstant(e.left());
    const std::int64_t r = computeIntegralConstant(e.right());
    // Unsigned operands divide, compare and shift right as unsigned, as in
    // C; a shift by the promoted left operand's width or more has no value.
    const EE_TypeDescriptor* lt = foldingType(e.left());
    const EE_TypeDescriptor* rt = foldingType(e.right());
    // Types narrower than int are left out because they promote to int, which holds all their
    // values, and so they act as signed.
    auto isUnsignedOperand = [&](const EE_TypeDescriptor* t) {
        return t != nullptr && isIntegral(*t) && !isSigned(*t) && t->kind() != TD::k_bool && sizeOf(*t) >= sizeOfInt();
    };
    const bool shift = e.kind() == B::k_shiftLeft || e.kind() == B::k_shiftRight;
    // For a shift only the left operand decides, since the count does not affect the type of the
    // result.
    const bool uns = shift ? isUnsignedOperand(lt) : isUnsignedOperand(lt) || isUnsignedOperand(rt);
    const std::uint64_t ul = bits(l), ur = bits(r);
    if (shift) {
        std::uint64_t width = 64;
        // A two-byte left operand with a four-byte int has a width of 32, so a count of 31 passes
        // and 32 throws.
        if (lt != nullptr && isIntegral(*lt)) width = sizeOf(*lt) < sizeOfInt() ? sizeOfInt() * 8 : sizeOf(*lt) * 8;
        if (r < 0 || static_cast<std::uint64_t>(r) >= width) throw EE_Exception(2, &e);
    }
    // An eight-byte unsigned value with its top bit set is held as a negative number. With l = -1
    // and r = 1, k_greater gives 1 here but would give 0 in the signed switch. Sums, products and
    // bitwise operators yield the same bits either way and fall through.
    if (uns) {
        switch (e.kind()) {
        case B::k_greaterOrEqual: return ul >= ur ? 1 : 0;
        case B::k_lessOrEqual: return ul <= ur ? 1 : 0;
        case B::k_greater: return ul > ur ? 1 : 0;
        case B::k_less: return ul < ur ? 1 : 0;
        case B::k_shiftRight: return wrap(ul >> r);
        case B::k_divide:
        case B::k_remainder:
            if (ur == 0) throw EE_Exception(2, &e);
            return wrap(e.kind() == B::k_divide ? ul / ur : ul % ur);
        default: break;
        }
    }
    switch (e.kind()) {
    case B::k_bitOr:
        return l | r;
    case B::k_bitXor:
        return l ^ r;
    case B::k_bitAnd:
        return l & r;
    case B::k_equal:
        return l == r ? 1 : 0;
    case B::k_notEqual:
        return l != r ? 1 : 0;
    case B::k_greaterOrEqual:
        return l >= r ? 1 : 0;
    case B::k_lessOrEqual:
        return l <= r ? 1 : 0;
    case B::k_greater:
        return l > r ? 1 : 0;
    case B::k_less:
        return l < r ? 1 : 0;
    case B::k_shiftLeft:
    case B::k_shiftRight:
        // No defined result for a count beyond the width (or negative).
        if (r < 0 || r >= 64) throw EE_Exception(2, &e);
    {
        // The promoted left operand's type is the result's.
        const EE_TypeDescriptor* promoted = lt;
        // Without the promotion, a signed char 1 shifted left by 8 would be cut to one byte and
        // give 0 instead of 256.
        if (lt != nullptr && isIntegral(*lt) && sizeOf(*lt) < sizeOfInt()) promoted = &signedIntTypeDescriptor();
        if (e.kind() == B::k_shiftLeft) return atType(wrap(bits(l) << r), promoted);
        // Shifting the complement keeps the sign without relying on how the compiler shifts
        // negative numbers: for -8 >> 1, the complement is 7, shifted it is 3, and its complement
        // is -4.
        return atType(l < 0 ? ~wrap(~bits(l) >> r) : wrap(bits(l) >> r), promoted);
    }
    case B::k_add:
        return wrap(bits(l) + bits(r));
    case B::k_subtract:
        return wrap(bits(l) - bits(r));
    case B::k_multiply:
        return wrap(bits(l) * bits(r));
    case B::k_divide:
    case B::k_remainder:
        if (r == 0) throw EE_Exception(2, &e);
        // The one quotient that does not fit wraps.
        if (r == -1) return e.kind() == B::k_divide ? wrap(0 - bits(l)) : 0;
        // Divisors 0 and -1 are dealt with above, so neither operator can trap here. Both truncate
        // toward zero: -7 / 2 is -3 and -7 % 2 is -1.
        return e.kind() == B::k_divide ? l / r : l % r;
    default:
        return 0;
    }
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_ParenthesesExpression& e) {
    return computeIntegralConstant(e.inner());
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_SizeofTypeExpression& e) {
    return static_cast<std::int64_t>(sizeOf(e.measured()));
}

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_OffsetofExpression&) { return 0; }
