/*
 * Turns expression nodes back into text. With full 0 a node gives a short word for itself;
 * otherwise most inner nodes call signature on their children with the same full and join the
 * pieces around their operator, so the text is built by recursion over the subtree. Leaves ignore
 * full. Operator spellings come from two static tables indexed by the Kind enums of the header, so
 * a table and its enum have to be changed together.
 */
#include "evaluator/compiler/ee_expression.h"

#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_type_descriptor.h"

// Indexed by EE_UnaryExpression::Kind, so the order has to follow the enum: k_negate is 2 and
// picks "unary -". Entries such as this one are worded for the short form, and signature spells
// those operators itself in the full form.
const char* const EE_UnaryExpression::_info[14] = {
    "~",      "!",     "unary -", "unary +", "&",      "unary *", "sizeof",
    "typeid", "creal", "cimag",   "pre ++",  "post++", "pre --",  "post --",
};

// Indexed by EE_BinaryExpression::Kind; k_add is 13 and picks "+".
const char* const EE_BinaryExpression::_info[34] = {
    "||", "&&", "|", "^", "&", "==", "!=", ">=", "<=", ">", "<", "<<", ">>", "+", "-", "*", "/",
    "%",  "->*", ".*", "[]", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

namespace {

// A node's type may still be null before analysis, and this gives an empty text then instead of
// dereferencing it.
EE_String typeText(const EE_TypeDescriptor* type) { return type != nullptr ? type->signature() : EE_String(); }

}  // namespace

EE_String EE_Expression::signature(int) { return EE_String(); }

EE_String EE_NameExpression::signature(int) { return name_->signature(); }

EE_String EE_ThisExpression::signature(int) { return EE_String("this"); }

EE_String EE_LiteralExpression::signature(int) { return value_->signature(); }

const char* EE_UnaryExpression::unaryExpressionSignature(Kind kind) {
    // The bounds are checked because a Kind can hold a value outside the table; 14 has to stay
    // equal to the size of _info.
    return kind >= 0 && kind < 14 ? _info[kind] : "";
}

EE_String EE_UnaryExpression::signature(int full) {
    EE_String text;
    if (full == 0) {
        text << unaryExpressionSignature(kind_);
        return text;
    }
    // Fetched only after the short form has returned, so full 0 never touches the operand.
    const EE_String operand = operand_->signature(full);
    switch (kind_) {
    case k_negate:
        text << "-" << operand;
        break;
    case k_plus:
        text << "+" << operand;
        break;
    case k_dereference:
        // The parentheses keep the operand together: dereferencing p + 1 gives *(p+1), not *p+1.
        text << "*(" << operand << ")";
        break;
    case k_sizeof:
    case k_typeid:
    case k_creal:
    case k_cimag:
        text << unaryExpressionSignature(kind_) << "(" << operand << ")";
        break;
    case k_preIncrement:
        text << "++" << operand;
        break;
    case k_preDecrement:
        text << "--" << operand;
        break;
    case k_postIncrement:
        text << operand << "++";
        break;
    case k_postDecrement:
        text << operand << "--";
        break;
    // Reached by ~, ! and &, whose table text is already the plain operator and can be put
    // straight before the operand.
    default:
        text << unaryExpressionSignature(kind_) << operand;
        break;
    }
    return text;
}

const char* EE_BinaryExpression::binaryExpressionSignature(Kind kind) {
    return kind >= 0 && kind < 34 ? _info[kind] : "";
}

EE_String EE_BinaryExpression::signature(int full) {
    EE_String text;
    if (full == 0) {
        text << binaryExpressionSignature(kind_);
        return text;
    }
    text << left_->signature(full);
    // Subscript is the one kind that encloses its right operand, so the table text "[]" serves the
    // short form only: a and i give a[i].
    if (kind_ == k_subscript) {
        text << "[" << right_->signature(full) << "]";
    } else {
        text << binaryExpressionSignature(kind_) << right_->signature(full);
    }
    return text;
}

EE_String EE_ConditionalExpression::signature(int full) {
    if (full == 0) return EE_String("?:");
    EE_String text;
    text << condition_->signature(full) << " ? " << second_->signature(full) << " : " << third_->signature(full);
    return text;
}

EE_String EE_CastExpression::signature(int full) {
    if (full == 0) return EE_String("cast");
    EE_String text;
    switch (kind_) {
    case k_staticCast:
        text << "static_cast<";
        break;
    case k_reinterpretCast:
        text << "reinterpret_cast<";
        break;
    case k_constCast:
        text << "const_cast<";
        break;
    // A C cast, and any kind not named above, takes the form (T) (operand); the named casts share
    // the ending below the switch.
    default:
        text << "(" << typeText(typeDescriptor()) << ") (" << operand_->signature(full) << ")";
        return text;
    }
    text << typeText(typeDescriptor()) << "> (" << operand_->signature(full) << ")";
    return text;
}

EE_String EE_SizeofTypeExpression::signature(int full) {
    if (full == 0) return EE_String("sizeof");
    EE_String text;
    text << "sizeof(" << measured_->signature() << ")";
    return text;
}

EE_String EE_TypeidOfTypeExpression::signature(int full) {
    if (full == 0) return EE_String("typeid");
    EE_String text;
    text << "typeid(" << type_->signature() << ")";
    return text;
}

EE_String EE_OffsetofExpression::signature(int) { return EE_String("offsetof"); }

EE_String EE_MemberExpression::signature(int full) {
    if (full == 0) return EE_String(kind_ == k_arrow ? "->" : ".");
    EE_String text;
    if (kind_ == k_arrow) {
        text << object_->signature(full) << "->" << member_->signature();
    } else {
        // The object is bracketed before a dot but not before an arrow, so the two forms read
        // (a).b and p->b.
        text << "(" << object_->signature(full) << ")." << member_->signature();
    }
    return text;
}

EE_String EE_ParenthesesExpression::signature(int full) {
    if (full == 0) return EE_String("()");
    EE_String text;
    text << "(" << inner_->signature(full) << ")";
    return text;
}

EE_String EE_ImaginaryExpression::signature(int) { return EE_String("__I"); }

EE_String EE_Parameter::signature() {
    // Iterative: an argument list may be as long as the text allows.
    EE_String text;
    // The separator goes before each entry but the first, so a single argument gets no comma.
    // Arguments are written in full, whatever form the caller was asked for.
    for (EE_Parameter* p = this; p != nullptr; p = p->next_) {
        if (p != this) text << ", ";
        text << p->argument_->signature(1);
    }
    return text;
}

EE_String EE_FunctionCallExpression::signature(int full) {
    if (full == 0) return EE_String("()");
    EE_String text;
    text << function_->signature(full) << "(";
    // A call without arguments has a null list, and signature must not be called through it; the
    // text is then f().
    if (arguments_ != nullptr) text << arguments_->signature();
    text << ")";
    return text;
}
