#include "evaluator/compiler/ee_debugger_services.h"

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
