#include "evaluator/compiler/ee_debugger_services.h"

#include "evaluator/compiler/ee_exception.h"

using TD = EE_TypeDescriptor;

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

std::int64_t wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace

std::int64_t EE_DebuggerServices::computeIntegralConstant(EE_Expression& e) {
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
        if (e.kind() == B::k_shiftLeft) return wrap(bits(l) << r);
        return l < 0 ? ~wrap(~bits(l) >> r) : wrap(bits(l) >> r);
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
