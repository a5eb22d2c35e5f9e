// EE_Token: one pre-token of the scanner or token of the lexer: its kind,
// where it stands in the expression text, the name it was resolved to and a
// literal's type; EE_ParseException: a malformed expression, by kind and
// the position its error text starts at.
#ifndef EVALUATOR_COMPILER_EE_TOKEN_H
#define EVALUATOR_COMPILER_EE_TOKEN_H

#include <cstdint>

class EE_Name;
class EE_TypeDescriptor;

struct EE_Token {
    enum Kind : std::uint32_t {
        k_literal = 0,
        // Keywords 1 to 30, in the order of the keywords without leading
        // underscores and letter case.
        k_bool = 1, k__Bool, k_char, k_cimag, k_class, k__Complex, k_const, k_const_cast, k_creal, k_double,
        k_enum, k_false, k_float, k__Imaginary, k___I, k_int, k_long, k_reinterpret_cast, k_short, k_signed,
        k_sizeof, k_static_cast, k_struct, k_this, k_true, k_typeid, k_union, k_unsigned, k_void, k_wchar_t = 30,
        k_plus = 31, k_minus, k_star, k_slash, k_percent, k_caret, k_ampersand, k_bar, k_tilde, k_exclaim,
        k_less, k_greater, k_comma, k_shiftLeft, k_shiftRight, k_equalEqual, k_notEqual, k_lessEqual,
        k_greaterEqual, k_andAnd, k_orOr = 51,
        k_arrow = 54, k_dot, k_leftParen, k_rightParen, k_leftBracket, k_rightBracket, k_question, k_colon,
        k_plusPlus, k_minusMinus, k_assign, k_starAssign, k_slashAssign, k_percentAssign, k_plusAssign,
        k_minusAssign, k_shiftRightAssign, k_shiftLeftAssign, k_andAssign, k_xorAssign, k_orAssign = 74,
        k_end = 75,
        k_typeName = 76,
        k_name = 77,
        k_identifier = 79,
        k_scope = 80,
        k_reserved = 81,
    };

    std::uint32_t kind = k_reserved;
    EE_Name* name = nullptr;
    const char* spelling = nullptr;
    std::uint32_t length = 0;
    EE_TypeDescriptor* literalType = nullptr;
};

struct EE_ParseException {
    enum Kind : std::uint32_t {
        k_notPointer = 0,
        k_notClassScope = 1,
        k_noSymbol = 2,
        k_badLiteral = 3,
        k_errorAt = 4,
    };
    EE_ParseException(std::uint32_t kind, const char* position) : kind(kind), position(position) {}
    std::uint32_t kind;
    // The text the error shows runs from here to its end.
    const char* position;
};

#endif
