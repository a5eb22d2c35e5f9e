/*
 * Cuts an expression into pre-tokens by looking at the first character of each and letting one
 * scanner consume the rest. The scanners share a single cursor by reference through SaveSpelling,
 * so whatever a helper steps over becomes part of the token's spelling. Literals are only
 * delimited and given a type here; their values are not computed. Malformed text leaves by
 * exception, carrying a pointer into the expression at the offending place or at the start of the
 * token.
 */
#include "evaluator/compiler/preprocessor.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "evaluator/compiler/ee_debugger_services.h"

namespace {

// These tests compare ranges instead of calling the <cctype> functions, so they do not depend on
// the locale and accept negative char values. A byte outside ASCII is neither letter nor digit and
// can stand only inside quotes.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool startsIdentifier(char c) { return isLetter(c) || c == '_' || c == '@' || c == '#' || c == '$'; }

// The pointer goes into the expression text itself and nothing is copied here, so the reported
// string runs from the error to the end of the text.
[[noreturn]] void syntaxError(const char* at) { throw EE_ParseException(EE_ParseException::k_errorAt, at); }

}  // namespace

bool isWhiteSpace(char c) { return c == ' ' || c == '\t'; }

// A digit continues an identifier but cannot start one: a2 is one identifier, while 2a is the
// literal 2 followed by the identifier a.
bool Preprocessor::isValidCharacter(char c) { return startsIdentifier(c) || isDigit(c); }

// The rows must stay in ascending byte order, because findKeyword searches by halving. In ASCII
// that puts capitals before the underscore and the underscore before small letters, so _Thread
// precedes __FUNCTION__ and _stdcall precedes asm. A word that is the beginning of another comes
// first, as const before const_cast. The length column must equal the length of the text, since
// the comparison relies on it and not on the NUL.
const Preprocessor::Keyword Preprocessor::keywords[126] = {
    {"_Bool", 5, 1, 2},
    {"_Builtin", 8, 0, 81},
    {"_Cdecl", 6, 0, 81},
    {"_Complex", 8, 1, 6},
    {"_Export", 7, 0, 81},
    {"_Far16", 6, 0, 81},
    {"_Far32", 6, 0, 81},
    {"_Fastcall", 9, 0, 81},
    {"_Imaginary", 10, 1, 14},
    {"_Import", 7, 0, 81},
    {"_Optlink", 8, 0, 81},
    {"_Packed", 7, 0, 81},
    {"_Pascal", 7, 0, 81},
    {"_Seg16", 6, 0, 81},
    {"_System", 7, 0, 81},
    {"_Thread", 7, 0, 81},
    {"__FUNCTION__", 12, 0, 81},
    {"__I", 3, 1, 15},
    {"__LINE__", 8, 0, 81},
    {"__align", 7, 0, 81},
    {"__alignof", 9, 0, 81},
    {"__asm", 5, 0, 81},
    {"__builtin", 9, 0, 81},
    {"__callback", 10, 0, 81},
    {"__cdecl", 7, 0, 81},
    {"__declspec", 10, 0, 81},
    {"__export", 8, 0, 81},
    {"__far", 5, 0, 81},
    {"__far16", 7, 0, 81},
    {"__far32", 7, 0, 81},
    {"__fastcall", 10, 0, 81},
    {"__fence", 7, 0, 81},
    {"__import", 8, 0, 81},
    {"__int128", 8, 0, 81},
    {"__int16", 7, 0, 81},
    {"__int32", 7, 0, 81},
    {"__int64", 7, 0, 81},
    {"__int8", 6, 0, 81},
    {"__java", 6, 0, 81},
    {"__offsetof", 10, 0, 81},
    {"__optlink", 9, 0, 81},
    {"__pascal", 8, 0, 81},
    {"__seg16", 7, 0, 81},
    {"__stdcall", 9, 0, 81},
    {"__system", 8, 0, 81},
    {"__thread", 8, 0, 81},
    {"__vastart", 9, 0, 81},
    {"__wsizeof", 9, 0, 81},
    {"_asm", 4, 0, 81},
    {"_cdecl", 6, 0, 81},
    {"_declspec", 9, 0, 81},
    {"_fastcall", 9, 0, 81},
    {"_int128", 7, 0, 81},
    {"_int16", 6, 0, 81},
    {"_int32", 6, 0, 81},
    {"_int64", 6, 0, 81},
    {"_int8", 5, 0, 81},
    {"_pascal", 7, 0, 81},
    {"_stdcall", 8, 0, 81},
    {"asm", 3, 0, 81},
    {"auto", 4, 0, 81},
    {"bool", 4, 1, 1},
    {"break", 5, 0, 81},
    {"case", 4, 0, 81},
    {"catch", 5, 0, 81},
    {"char", 4, 1, 3},
    {"cimag", 5, 1, 4},
    {"class", 5, 1, 5},
    {"const", 5, 1, 7},
    {"const_cast", 10, 1, 8},
    {"continue", 8, 0, 81},
    {"creal", 5, 1, 9},
    {"default", 7, 0, 81},
    {"delete", 6, 0, 81},
    {"do", 2, 0, 81},
    {"double", 6, 1, 10},
    {"dynamic_cast", 12, 0, 81},
    {"else", 4, 0, 81},
    {"enum", 4, 1, 11},
    {"explicit", 8, 0, 81},
    {"export", 6, 0, 81},
    {"extern", 6, 0, 81},
    {"false", 5, 1, 12},
    {"float", 5, 1, 13},
    {"for", 3, 0, 81},
    {"friend", 6, 0, 81},
    {"goto", 4, 0, 81},
    {"if", 2, 0, 81},
    {"inline", 6, 0, 81},
    {"int", 3, 1, 16},
    {"long", 4, 1, 17},
    {"mutable", 7, 0, 81},
    {"namespace", 9, 0, 81},
    {"new", 3, 0, 81},
    {"operator", 8, 0, 81},
    {"private", 7, 0, 81},
    {"protected", 9, 0, 81},
    {"public", 6, 0, 81},
    {"register", 8, 0, 81},
    {"reinterpret_cast", 16, 1, 18},
    {"restrict", 8, 0, 81},
    {"return", 6, 0, 81},
    {"short", 5, 1, 19},
    {"signed", 6, 1, 20},
    {"sizeof", 6, 1, 21},
    {"static", 6, 0, 81},
    {"static_cast", 11, 1, 22},
    {"struct", 6, 1, 23},
    {"switch", 6, 0, 81},
    {"template", 8, 0, 81},
    {"this", 4, 1, 24},
    {"throw", 5, 0, 81},
    {"true", 4, 1, 25},
    {"try", 3, 0, 81},
    {"typedef", 7, 0, 81},
    {"typeid", 6, 1, 26},
    {"typename", 8, 0, 81},
    {"union", 5, 1, 27},
    {"unsigned", 8, 1, 28},
    {"using", 5, 0, 81},
    {"virtual", 7, 0, 81},
    {"void", 4, 1, 29},
    {"volatile", 8, 0, 81},
    {"wchar_t", 7, 1, 30},
    {"while", 5, 0, 81},
    {"wsizeof", 7, 0, 81},
};

// Binary search over the half-open range from low to high. For "int" it probes rows 63 (case), 95
// (private), 79 (explicit), 87 (if), 91 (mutable) and then 89, which matches. The word needs no
// terminator, so it can be passed straight from the middle of the expression.
const Preprocessor::Keyword* Preprocessor::findKeyword(const char* word, unsigned int length) {
    unsigned low = 0;
    unsigned high = sizeof keywords / sizeof keywords[0];
    while (low < high) {
        const unsigned mid = (low + high) / 2;
        const Keyword& k = keywords[mid];
        const unsigned n = k.length < length ? k.length : length;
        int order = std::memcmp(k.text, word, n);
        // When the common part is equal, the shorter text sorts first; without this "do" would
        // match the row of "double".
        if (order == 0) order = k.length < length ? -1 : (k.length > length ? 1 : 0);
        if (order == 0) return &k;
        if (order < 0) low = mid + 1;
        else high = mid;
    }
    return nullptr;
}

// Each get() consumes at least one character or throws, which bounds the number of tokens by the
// length of the text plus the end token. "a + b" gives a count of 4. If get() throws, count is
// left as the caller set it.
void Preprocessor::preprocess(EE_Token* tokens, unsigned int& count) {
    const char* cursor = text_;
    unsigned n = 0;
    while (isWhiteSpace(*cursor)) ++cursor;
    while (*cursor != '\0') {
        get(tokens[n++], cursor);
        while (isWhiteSpace(*cursor)) ++cursor;
    }
    // The end token: an empty text at the end of the expression.
    EE_Token& end = tokens[n++];
    // Clears whatever the slot held before. The spelling then points at the terminating NUL, so an
    // error reported at the end token shows an empty text.
    end = EE_Token();
    end.kind = EE_Token::k_end;
    end.spelling = cursor;
    end.length = 0;
    count = n;
}

// Dispatches on the first character: operators and quotes in the switch, then wide literals, words
// and numbers. It advances the caller's cursor past the token and leaves the white space after it
// to preprocess().
void Preprocessor::get(EE_Token& token, const char*& cursor) {
    // Its destructor writes spelling and length on every way out, the throwing ones included, so
    // no branch below sets them.
    SaveSpelling s(token, cursor);
    const char c = *cursor;
    // The operator of the longest of the spellings that follow.
    auto pick = [&](unsigned single, std::initializer_list<std::pair<const char*, unsigned>> longer) {
        // The first match wins, so a longer spelling must be listed before its own beginning: for
        // "<<=" the entry "<=" has to come before "<", or the text would split into << and =.
        // strncmp stops at the NUL, so nothing is read beyond the end of the text.
        for (const auto& l : longer) {
            const std::size_t n = std::strlen(l.first);
            if (std::strncmp(cursor + 1, l.first, n) == 0) {
                cursor += 1 + n;
                token.kind = l.second;
                return;
            }
        }
        ++cursor;
        token.kind = single;
    };
    switch (c) {
    case '!': return pick(EE_Token::k_exclaim, {{"=", EE_Token::k_notEqual}});
    case '%': return pick(EE_Token::k_percent, {{"=", EE_Token::k_percentAssign}});
    case '&': return pick(EE_Token::k_ampersand, {{"&", EE_Token::k_andAnd}, {"=", EE_Token::k_andAssign}});
    case '*': return pick(EE_Token::k_star, {{"=", EE_Token::k_starAssign}});
    case '+': return pick(EE_Token::k_plus, {{"+", EE_Token::k_plusPlus}, {"=", EE_Token::k_plusAssign}});
    case '-':
        return pick(EE_Token::k_minus,
                    {{">", EE_Token::k_arrow}, {"-", EE_Token::k_minusMinus}, {"=", EE_Token::k_minusAssign}});
    case '/': return pick(EE_Token::k_slash, {{"=", EE_Token::k_slashAssign}});
    case ':': return pick(EE_Token::k_colon, {{":", EE_Token::k_scope}});
    case '<':
        return pick(EE_Token::k_less, {{"<=", EE_Token::k_shiftLeftAssign},
                                       {"<", EE_Token::k_shiftLeft},
                                       {"=", EE_Token::k_lessEqual}});
    case '=': return pick(EE_Token::k_assign, {{"=", EE_Token::k_equalEqual}});
    case '>':
        return pick(EE_Token::k_greater, {{">=", EE_Token::k_shiftRightAssign},
                                          {">", EE_Token::k_shiftRight},
                                          {"=", EE_Token::k_greaterEqual}});
    case '^': return pick(EE_Token::k_caret, {{"=", EE_Token::k_xorAssign}});
    case '|': return pick(EE_Token::k_bar, {{"|", EE_Token::k_orOr}, {"=", EE_Token::k_orAssign}});
    case '(': return pick(EE_Token::k_leftParen, {});
    case ')': return pick(EE_Token::k_rightParen, {});
    case ',': return pick(EE_Token::k_comma, {});
    case '?': return pick(EE_Token::k_question, {});
    case '[': return pick(EE_Token::k_leftBracket, {});
    case ']': return pick(EE_Token::k_rightBracket, {});
    case '~': return pick(EE_Token::k_tilde, {});
    case '.':
        // A point followed by a digit begins a number: .5 is one literal, whereas in a.b the point
        // is an operator.
        if (!isDigit(cursor[1])) return pick(EE_Token::k_dot, {});
        token.kind = EE_Token::k_literal;
        ++cursor;
        floatTail(s);
        return;
    case '"':
        token.kind = EE_Token::k_literal;
        scanSequence(s, '"');
        token.literalType = &services_.pointerToCharTypeDescriptor();
        return;
    case '\'':
        token.kind = EE_Token::k_literal;
        // Exactly one character is required, so both '' and 'ab' are rejected, while '\n' passes
        // because an escape counts as one.
        if (scanSequence(s, '\'') != 1) throw EE_ParseException(EE_ParseException::k_badLiteral, s.start);
        token.literalType = &services_.charTypeDescriptor();
        return;
    default:
        break;
    }
    // The wide forms have to be tested before identifiers, since L also starts a word. Stepping
    // over the L puts the cursor on the quote, where the scanners expect it; s.start still
    // includes the L in the spelling.
    if (c == 'L' && cursor[1] == '\'') {
        token.kind = EE_Token::k_literal;
        ++cursor;
        if (scanMBSequence(s, '\'') != 1) throw EE_ParseException(EE_ParseException::k_badLiteral, s.start);
        token.literalType = &services_.wchar_tTypeDescriptor();
        return;
    }
    if (c == 'L' && cursor[1] == '"') {
        token.kind = EE_Token::k_literal;
        ++cursor;
        scanSequence(s, '"');
        token.literalType = &services_.pointerToWchartTypeDescriptor();
        return;
    }
    if (startsIdentifier(c)) {
        while (isValidCharacter(*cursor)) ++cursor;
        const Keyword* k = findKeyword(s.start, static_cast<unsigned int>(cursor - s.start));
        if (k == nullptr) {
            token.kind = EE_Token::k_identifier;
        } else if (k->kind == EE_Token::k_reserved) {
            // A reserved word is refused here as an unknown symbol and never reaches the lexer.
            // The decision rests on the row's kind; its supported column is not consulted.
            throw EE_ParseException(EE_ParseException::k_noSymbol, s.start);
        } else {
            token.kind = k->kind;
            // true and false are keywords that also stand for a value, so they get a type as the
            // literals do.
            if (k->kind == EE_Token::k_true || k->kind == EE_Token::k_false) {
                token.literalType = &services_.boolTypeDescriptor();
            }
        }
        return;
    }
    if (isDigit(c)) {
        token.kind = EE_Token::k_literal;
        numberTail(s);
        return;
    }
    // Reached for characters that begin no token, such as a semicolon, a brace, a backslash or a
    // line break.
    syntaxError(cursor);
}

// Chooses between hexadecimal, octal, decimal and floating forms with the cursor on the first
// digit. For 12.5e3f it takes 12 and the point, then floatTail takes 5, the exponent e3 and the
// suffix f.
void Preprocessor::numberTail(SaveSpelling& s) {
    const char*& cursor = s.cursor;
    if (cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
        cursor += 2;
        hexNumber(s);
        return;
    }
    if (cursor[0] == '0') {
        ++cursor;
        while (*cursor == '0') ++cursor;
        const char* p = cursor;
        while (isDigit(*p)) ++p;
        // A leading zero means octal unless the digits run up to a point. p looks ahead without
        // moving the cursor: 017 goes to octalNumber, and 017.5 is scanned again from its start as
        // a decimal fraction. For a plain 0 the zero is already consumed and octalNumber finds no
        // more digits.
        if (*p != '.') {
            octalNumber(s);
            return;
        }
        cursor = s.start;
    }
    while (isDigit(*cursor)) ++cursor;
    if (*cursor == '.') {
        ++cursor;
        floatTail(s);
    } else if (*cursor == 'e' || *cursor == 'E') {
        exponentTail(s);
        floatSuffix(s);
    } else {
        integerTail(s);
    }
}

void Preprocessor::hexNumber(SaveSpelling& s) {
    // At least one digit must follow the prefix, so a bare 0x is an error reported just after the
    // x.
    if (!isHex(*s.cursor)) syntaxError(s.cursor);
    hexTail(s);
    integerTail(s);
}

void Preprocessor::hexTail(SaveSpelling& s) {
    while (isHex(*s.cursor)) ++s.cursor;
}

void Preprocessor::octalNumber(SaveSpelling& s) {
    octalTail(s);
    integerTail(s);
}

void Preprocessor::octalTail(SaveSpelling& s) {
    while (isOctal(*s.cursor)) ++s.cursor;
}

// Takes an optional suffix in either order, u before or after one or two l, in any mix of case:
// 10u, 10LL, 10ull and 10llu are each one token. A missing suffix is accepted and means signed.
void Preprocessor::integerTail(SaveSpelling& s) {
    const char*& cursor = s.cursor;
    bool isUnsigned = false;
    auto isL = [](char c) { return c == 'l' || c == 'L'; };
    if (*cursor == 'u' || *cursor == 'U') {
        isUnsigned = true;
        ++cursor;
        for (int i = 0; i < 2 && isL(*cursor); ++i) ++cursor;
    } else if (isL(*cursor)) {
        ++cursor;
        if (isL(*cursor)) ++cursor;
        if (*cursor == 'u' || *cursor == 'U') {
            isUnsigned = true;
            ++cursor;
        }
    }
    // Only the u affects the type; the number of l letters and the size of the value do not, so 1
    // and 1ll are both signed long long.
    s.token.literalType = isUnsigned ? &services_.unsignedLongLongIntTypeDescriptor()
                                     : &services_.signedLongLongIntTypeDescriptor();
}

// After the point: the fraction digits, an exponent, the suffix.
void Preprocessor::floatTail(SaveSpelling& s) {
    while (isDigit(*s.cursor)) ++s.cursor;
    if (*s.cursor == 'e' || *s.cursor == 'E') exponentTail(s);
    floatSuffix(s);
}

// Enters on the e and requires a digit after the optional sign: 1e5 and 1e-5 pass, 1e+ is an
// error.
void Preprocessor::exponentTail(SaveSpelling& s) {
    const char*& cursor = s.cursor;
    ++cursor;
    if (*cursor == '+' || *cursor == '-') ++cursor;
    if (!isDigit(*cursor)) syntaxError(cursor);
    while (isDigit(*cursor)) ++cursor;
}

// Sets the type in every case. Without a suffix a floating literal is long double, the same as
// with l, so 1.5 and 1.5L get one type and only f selects float.
void Preprocessor::floatSuffix(SaveSpelling& s) {
    const char c = *s.cursor;
    if (c == 'f' || c == 'F') {
        ++s.cursor;
        s.token.literalType = &services_.floatTypeDescriptor();
        return;
    }
    if (c == 'l' || c == 'L') ++s.cursor;
    s.token.literalType = &services_.longDoubleTypeDescriptor();
}

// Enters on the backslash and leaves the cursor behind the whole escape; the character it denotes
// is not worked out.
void Preprocessor::scanEscapeSequence(SaveSpelling& s) {
    const char*& cursor = s.cursor;
    ++cursor;  // the backslash
    const char c = *cursor;
    // Must come before the strchr call, which would find the terminating NUL of its own set and
    // let the cursor run past the end of the text.
    if (c == '\0') syntaxError(cursor);
    if (std::strchr("\"'?\\abfnrtv", c) != nullptr) {
        ++cursor;
    } else if (isOctal(c)) {
        // An octal escape ends after three digits, so \1234 is \123 followed by the character 4;
        // the hexadecimal form below takes as many digits as there are.
        for (int i = 0; i < 3 && isOctal(*cursor); ++i) ++cursor;
    } else if (c == 'x') {
        ++cursor;
        if (!isHex(*cursor)) syntaxError(cursor);
        while (isHex(*cursor)) ++cursor;
    } else {
        syntaxError(cursor);
    }
}

// Enters on the opening quote and leaves the cursor after the closing one. A text that ends before
// the terminator is an error. Strings ignore the returned count; the character literal checks it.
unsigned int Preprocessor::scanSequence(SaveSpelling& s, char terminator) {
    const char*& cursor = s.cursor;
    ++cursor;  // the opening quote
    unsigned int n = 0;
    for (;;) {
        const char c = *cursor;
        if (c == '\0') syntaxError(cursor);
        if (c == terminator) {
            ++cursor;
            return n;
        }
        // Escapes are skipped whole, so an escaped quote does not end the literal.
        if (c == '\\') scanEscapeSequence(s);
        else ++cursor;
        ++n;
    }
}

// Works like scanSequence but moves by whole characters, so a wide literal holding one character
// of several bytes still counts as 1. The terminator is looked for only where a character begins,
// so a later byte with the same value as the quote does not end the literal.
unsigned int Preprocessor::scanMBSequence(SaveSpelling& s, char terminator) {
    const char*& cursor = s.cursor;
    ++cursor;
    unsigned int n = 0;
    for (;;) {
        const char c = *cursor;
        if (c == '\0') syntaxError(cursor);
        if (c == terminator) {
            ++cursor;
            return n;
        }
        if (c == '\\') {
            scanEscapeSequence(s);
        } else {
            // A byte that starts no valid character counts as one.
            const int length = services_.mblen(cursor);
            // The step is at least one byte, which keeps the loop moving when mblen returns zero
            // or a negative length.
            cursor += length > 0 ? length : 1;
        }
        ++n;
    }
}
