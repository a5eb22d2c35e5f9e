/*
 * Turns the text of an expression into an expression tree by recursive descent. EE_Parser
 * preprocesses the text into a token array in the arena, puts a lexer over it and runs the start
 * rule on a Parser_LL_Universe, which carries lexer, services, answer and error position. A
 * grammar rule takes the current token's kind in t, leaves t on the first token it did not use,
 * and returns false on a syntax error; some other errors are thrown as EE_ParseException. Where a
 * parenthesis may open a type or an expression, the type is tried first and the lexer is set back
 * if that fails.
 */
#include "evaluator/compiler/ee_parser.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "evaluator/compiler/ee_debugger_services.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/lexer.h"
#include "evaluator/compiler/preprocessor.h"

using K = EE_Token;
using TD = EE_TypeDescriptor;
using U = EE_UnaryExpression;
using B = EE_BinaryExpression;

EE_Token& Parser_LL_Universe::lex_current() { return lexer.currentToken(); }

// The rules pass the current kind along in t, so they advance through here to keep t equal to the
// kind of the lexer's current token.
void Parser_LL_Universe::getToken(unsigned int& token) {
    lexer.advance();
    token = lexer.currentToken().kind;
}

// Remembers the current token so that a rule can try one reading and come back for another. Nodes
// and depth entries made during an abandoned attempt are not undone; they are just left out of the
// tree.
Parser_LL_BackupInfo* Parser_LL_Universe::backupInformation() {
    return new (services.storageArena()) Parser_LL_BackupInfo(lexer.currentToken(), lexer);
}

// Puts the lexer back on the remembered token and returns that token's kind. The caller must store
// it, as in t = u.backup(*at), or t would still describe the place where the attempt stopped.
unsigned int Parser_LL_Universe::backup(Parser_LL_BackupInfo& info) {
    info.lexer->setCurrentToken(*info.position);
    return info.position->kind;
}

// A later error overwrites an earlier one, so the position left by a failed type attempt gives way
// to an error in the reading that follows it. A token without spelling gives an empty string, so
// the position is non-null once an error has been registered.
void Parser_LL_Universe::registerSyntaxError() {
    const char* at = lexer.currentToken().spelling;
    errorPosition = at != nullptr ? at : "";
}

// An expression without an entry counts as depth 0, just like a null one, so made() can be given
// null for operands a node does not have.
unsigned Parser_LL_Universe::depthOf(const EE_Expression* e) const {
    if (e == nullptr) return 0;
    auto it = depth_.find(e);
    return it == depth_.end() ? 0 : it->second;
}

// Records e one level above its deepest operand: in a + b * c the leaves have depth 1, the product
// 2 and the sum 3. Past kMaxDepth it registers an error and stores nothing. The recursion counter
// cannot replace this test, since a + b + c + d deepens the tree in a loop, without nesting the
// rules further.
bool Parser_LL_Universe::made(EE_Expression* e, const EE_Expression* a, const EE_Expression* b,
                              const EE_Expression* c) {
    unsigned d = depthOf(a);
    if (depthOf(b) > d) d = depthOf(b);
    if (depthOf(c) > d) d = depthOf(c);
    if (d + 1 > kMaxDepth) {
        registerSyntaxError();
        return false;
    }
    depth_[e] = d + 1;
    return true;
}

namespace {

using Universe = Parser_LL_Universe;

// One level of the recursive rules; false when it would exceed the bound.
class Nesting {
public:
    // The level is counted before ok() tests it, and the destructor takes it back on every way
    // out, a refused level and a thrown exception included. A rule must therefore keep this object
    // alive for its whole body.
    explicit Nesting(Universe& u) : u_(u) { ++u_.recursion; }
    ~Nesting() { --u_.recursion; }
    bool ok() {
        if (u_.recursion <= Universe::kMaxDepth) return true;
        u_.registerSyntaxError();
        return false;
    }

private:
    Universe& u_;
};

// The member store made current for a member name; put back however the
// name's reading ends.
class MemberStore {
public:
    // setCurrentStore hands back the store that was current before, and its address is kept for
    // the destructor.
    MemberStore(EE_DebuggerServices& services, EE_DeclarationStore& store)
        : services_(services), saved_(&services.setCurrentStore(store)) {}
    ~MemberStore() { services_.setCurrentStore(*saved_); }

private:
    EE_DebuggerServices& services_;
    EE_DeclarationStore* saved_;
};

// The constant false lets a rule register the error and fail in a single return statement.
bool syntaxError(Universe& u) {
    u.registerSyntaxError();
    return false;
}

// Tokens that can start a type-id, indexed by token kind.
bool startsTypeId(unsigned int token) {
    static const bool table[K::k_reserved + 1] = {
        false, true /*bool*/, true /*_Bool*/, true /*char*/, false, true /*class*/, true /*_Complex*/,
        true /*const*/, false, false, true /*double*/, false, false, true /*float*/, true /*_Imaginary*/,
        false, true /*int*/, true /*long*/, false, true /*short*/, true /*signed*/, false, false,
        true /*struct*/, false, false, false, true /*union*/, true /*unsigned*/, true /*void*/,
        true /*wchar_t*/,
    };
    // A type name is tested apart from the table. The range test must stay in front of the
    // indexing, as kinds above k_reserved would read past the table's end.
    if (token == K::k_typeName) return true;
    return token <= K::k_reserved && table[token];
}

// ---- actions ----

EE_Expression* binary(Universe& u, B::Kind kind, EE_Expression* l, EE_Expression* r) {
    // The node is created first and its depth entered afterwards, here as in unary and cast. A
    // null result means the tree became too deep and the error is already registered, so callers
    // simply return false.
    EE_Expression* e = &u.services.createBinaryExpression(kind, *l, *r);
    return u.made(e, l, r) ? e : nullptr;
}

EE_Expression* unary(Universe& u, U::Kind kind, EE_Expression* o) {
    EE_Expression* e = &u.services.createUnaryExpression(kind, *o);
    return u.made(e, o) ? e : nullptr;
}

EE_Expression* cast(Universe& u, EE_CastExpression::Kind kind, TD* type, EE_Expression* o) {
    EE_Expression* e = &u.services.createCastExpression(kind, *type, *o);
    return u.made(e, o) ? e : nullptr;
}

// A leaf has no operands and enters the depth map with 1.
EE_Expression* leaf(Universe& u, EE_Expression& e) {
    u.made(&e, nullptr);
    return &e;
}

// Reads the current token, so it must run before the caller advances. A null value is thrown
// instead of returned as false, which ends the parse without trying another reading.
EE_Expression* Parser_LL_createLiteralExpr(Universe& u) {
    EE_LiteralValue* value = u.services.findOrCreateLiteralValue(u.lex_current());
    if (value == nullptr) throw EE_ParseException(EE_ParseException::k_badLiteral, u.lex_current().spelling);
    return leaf(u, u.services.createLiteralExpression(*value));
}

TD* Parser_LL_tdSpecified(Universe& u, int flag, TD::Kind kind) {
    return &u.services.findOrCreatePredefinedTypeDescriptor(kind, flag);
}

// The declaration is analysed before it is asked for its type. The result can be null, which both
// callers turn into a syntax error.
TD* Parser_LL_nameIsSpecified(EE_Name& name) {
    EE_Declaration* d = name.declaration();
    d->analyze();
    return d->typeDescriptor();
}

// The flag is 1 once a const has been seen, so const int const throws at its second const. The
// throw also leaves the rules that would otherwise set the lexer back, so no expression reading is
// tried after it.
int Parser_LL_constSpecified(Universe& u, int flag) {
    if (flag == 1) throw EE_ParseException(EE_ParseException::k_noSymbol, u.lex_current().spelling);
    return 1;
}

// Analyses the object of . or -> and makes its class's store current.
EE_DeclarationStore& Parser_LL_pushMemberStore(Universe& u, EE_Expression*& object, bool arrow) {
    // The member name is looked up in the object's class, so the class must be known before that
    // name is read; this is why analysis runs in the middle of parsing. The analysed expression
    // replaces the caller's object and becomes the operand of the member expression.
    EE_ExpressionEvaluator analysis(u.services);
    object = &analysis.analyze(*object);
    const TD* type = object->typeDescriptor();
    // A reference is looked through on both sides of the pointer. For -> on a reference to a
    // pointer to C, the reference goes here, the pointer in the next step, and C remains.
    if (type != nullptr && type->kind() == TD::k_reference) type = type->base();
    if (arrow) {
        if (type == nullptr || type->kind() != TD::k_pointer) throw EE_ParseException(EE_ParseException::k_notPointer, "");
        type = type->base();
    }
    if (type != nullptr && type->kind() == TD::k_reference) type = type->base();
    // The class needs a declaration with a store, because the member is looked up there. For a
    // dot, a missing type also ends here, while for an arrow it has already been thrown as
    // k_notPointer.
    if (type == nullptr || type->kind() != TD::k_class || type->declaration() == nullptr ||
        type->declaration()->declarationStore() == nullptr)
        throw EE_ParseException(EE_ParseException::k_notClassScope, "");
    // The store is handed back without being made current; PostfixExpr does that through
    // MemberStore, for as long as the member name is being read.
    return *type->declaration()->declarationStore();
}

// ---- grammar ----

bool Expression(Universe& u, unsigned int& t, EE_Expression*& out);
bool AssignExpression(Universe& u, unsigned int& t, EE_Expression*& out);
bool CastExpr(Universe& u, unsigned int& t, EE_Expression*& out);
bool UnaryExpr(Universe& u, unsigned int& t, EE_Expression*& out);
bool TypeId(Universe& u, unsigned int& t, TD*& out);

// On a match the token is consumed and t moves on. On a mismatch both stay put, so the error
// position is the token found in place of the wanted one.
bool expect(Universe& u, unsigned int& t, unsigned int kind) {
    if (t != kind) return syntaxError(u);
    u.getToken(t);
    return true;
}

// A tail ends well on a token that may follow it; anything else is an error.
bool endsTail(Universe& u, unsigned int t, std::initializer_list<unsigned int> follow) {
    // The token is looked at but not consumed, so that the enclosing rule can act on it.
    for (unsigned int f : follow)
        if (t == f) return true;
    if (u.appropriateEndToken(t)) return true;
    return syntaxError(u);
}

// One list serves all the binary levels, so a level accepts operators that belong to the others.
// In a * b + c the multiplicative level stops on +, finds it here and leaves it to the additive
// level. A name is not listed, so in a b the second name is refused at the innermost level unless
// it counts as an end token.
const std::initializer_list<unsigned int> kBinaryFollow = {
    K::k_orOr, K::k_andAnd, K::k_bar, K::k_caret, K::k_ampersand, K::k_equalEqual, K::k_notEqual,
    K::k_less, K::k_greater, K::k_lessEqual, K::k_greaterEqual, K::k_shiftLeft, K::k_shiftRight,
    K::k_plus, K::k_minus, K::k_star, K::k_slash, K::k_percent, K::k_question, K::k_colon, K::k_comma,
    K::k_rightParen, K::k_rightBracket, K::k_assign, K::k_starAssign, K::k_slashAssign, K::k_percentAssign,
    K::k_plusAssign, K::k_minusAssign, K::k_shiftRightAssign, K::k_shiftLeftAssign, K::k_andAssign,
    K::k_xorAssign, K::k_orAssign, K::k_end};

// Pairs an operator token with the kind of node it builds; ExprTail uses it for the assignments as
// well.
struct BinaryLevel {
    unsigned int token;
    B::Kind kind;
};

using Operand = bool (*)(Universe&, unsigned int&, EE_Expression*&);

// One level of left-associative binary operators: operand, then a loop.
bool binaryLevel(Universe& u, unsigned int& t, EE_Expression*& out, Operand operand,
                 std::initializer_list<BinaryLevel> ops) {
    // The node built in one round is the left operand of the next, so a - b - c gives
    // subtract(subtract(a, b), c).
    EE_Expression* left = nullptr;
    if (!operand(u, t, left)) return false;
    for (;;) {
        const BinaryLevel* op = nullptr;
        for (const BinaryLevel& o : ops)
            if (o.token == t) op = &o;
        if (op == nullptr) break;
        u.getToken(t);
        EE_Expression* right = nullptr;
        if (!operand(u, t, right)) return false;
        left = binary(u, op->kind, left, right);
        if (left == nullptr) return false;
    }
    if (!endsTail(u, t, kBinaryFollow)) return false;
    out = left;
    return true;
}

// Precedence comes from the operand each level names, which is the next tighter rule. In 1 + 2 * 3
// the additive level asks this one for its right operand, gets multiply(2, 3) whole, and then adds
// 1. Operators put in one list share a precedence, so a new one must go to the level it belongs
// to.
bool MultiplicativeExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, CastExpr,
                       {{K::k_star, B::k_multiply}, {K::k_slash, B::k_divide}, {K::k_percent, B::k_remainder}});
}
bool AdditiveExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, MultiplicativeExpr, {{K::k_plus, B::k_add}, {K::k_minus, B::k_subtract}});
}
bool ShiftExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, AdditiveExpr,
                       {{K::k_shiftLeft, B::k_shiftLeft}, {K::k_shiftRight, B::k_shiftRight}});
}
bool RelationalExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, ShiftExpr,
                       {{K::k_less, B::k_less}, {K::k_greater, B::k_greater}, {K::k_lessEqual, B::k_lessOrEqual},
                        {K::k_greaterEqual, B::k_greaterOrEqual}});
}
bool EqualityExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, RelationalExpr, {{K::k_equalEqual, B::k_equal}, {K::k_notEqual, B::k_notEqual}});
}
bool AndExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, EqualityExpr, {{K::k_ampersand, B::k_bitAnd}});
}
bool ExclusiveOrExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, AndExpr, {{K::k_caret, B::k_bitXor}});
}
bool InclusiveOrExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, ExclusiveOrExpr, {{K::k_bar, B::k_bitOr}});
}
bool LogicalAndExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, InclusiveOrExpr, {{K::k_andAnd, B::k_logicalAnd}});
}
// The loosest binary level, and the one through which AssignExpression enters the ladder. The
// conditional, assignment and comma bind looser still and are read by ExprTail and Expression.
bool LogicalOrExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    return binaryLevel(u, t, out, LogicalAndExpr, {{K::k_orOr, B::k_logicalOr}});
}

// Finishes an expression whose first operand is already read: a question mark makes it a
// conditional, an assignment operator an assignment, and otherwise left itself is the result.
bool ExprTail(Universe& u, unsigned int& t, EE_Expression* left, EE_Expression*& out) {
    static const BinaryLevel assigns[] = {
        {K::k_assign, B::k_assign},           {K::k_starAssign, B::k_multiplyAssign},
        {K::k_slashAssign, B::k_divideAssign}, {K::k_percentAssign, B::k_remainderAssign},
        {K::k_plusAssign, B::k_addAssign},     {K::k_minusAssign, B::k_subtractAssign},
        {K::k_shiftRightAssign, B::k_shiftRightAssign}, {K::k_shiftLeftAssign, B::k_shiftLeftAssign},
        {K::k_andAssign, B::k_andAssign},      {K::k_xorAssign, B::k_xorAssign},
        {K::k_orAssign, B::k_orAssign}};
    // Chains such as a = b = c or a ? b : c ? d : e come back here through AssignExpression, so
    // their length is recursion and has to be counted.
    Nesting nesting(u);
    if (!nesting.ok()) return false;
    if (t == K::k_question) {
        u.getToken(t);
        EE_Expression* second = nullptr;
        EE_Expression* third = nullptr;
        // The middle part is a full Expression, so it may contain commas, and it ends on the
        // colon. The last part is an AssignExpression, so a ? b : c = d is read as a ? b : (c =
        // d).
        if (!Expression(u, t, second)) return false;
        if (!expect(u, t, K::k_colon)) return false;
        if (!AssignExpression(u, t, third)) return false;
        EE_Expression* e = &u.services.createConditionalExpression(*left, *second, *third);
        if (!u.made(e, left, second, third)) return false;
        out = e;
        return true;
    }
    // The right side is read by AssignExpression, which makes a = b = c into assign(a, assign(b,
    // c)). The left side is whatever LogicalOrExpr gave; the grammar does not restrict it.
    for (const BinaryLevel& a : assigns) {
        if (a.token != t) continue;
        u.getToken(t);
        EE_Expression* right = nullptr;
        if (!AssignExpression(u, t, right)) return false;
        out = binary(u, a.kind, left, right);
        return out != nullptr;
    }
    // Without an operator the expression must stop on a token that an enclosing rule can use. The
    // branches above need no such test, as the AssignExpression that ends them has already made
    // it.
    if (!endsTail(u, t, {K::k_comma, K::k_rightParen, K::k_rightBracket, K::k_colon})) return false;
    out = left;
    return true;
}

bool AssignExpression(Universe& u, unsigned int& t, EE_Expression*& out) {
    EE_Expression* left = nullptr;
    if (!LogicalOrExpr(u, t, left)) return false;
    return ExprTail(u, t, left, out);
}

// The comma nests to the right: a, b, c is comma(a, comma(b, c)).
bool Expression(Universe& u, unsigned int& t, EE_Expression*& out) {
    std::vector<EE_Expression*> items;
    EE_Expression* e = nullptr;
    if (!AssignExpression(u, t, e)) return false;
    items.push_back(e);
    while (t == K::k_comma) {
        // Tested before another item is read, because the comma chain built below becomes at least
        // as deep as the list is long.
        if (items.size() >= Universe::kMaxDepth) return syntaxError(u);
        u.getToken(t);
        if (!AssignExpression(u, t, e)) return false;
        items.push_back(e);
    }
    if (!endsTail(u, t, {K::k_rightParen, K::k_rightBracket, K::k_colon})) return false;
    EE_Expression* right = items.back();
    // For a, b, c the loop starts with right = c and i = 2, then builds comma(b, c) at i = 1 and
    // comma(a, comma(b, c)) at i = 0. A single item gives no round at all and is returned without
    // a comma node.
    for (std::size_t i = items.size() - 1; i-- > 0;) {
        right = binary(u, B::k_comma, items[i], right);
        if (right == nullptr) return false;
    }
    out = right;
    return true;
}

// ---- types ----

enum SpecifierState : int {
    // The order matters: the value of a state is its index into kStateType, and s_count is that
    // table's size. A new state needs its type inserted at the same position there.
    s_bool, s_cbool, s_char, s_wchart, s_void, s_short, s_int, s_long, s_signed, s_unsigned, s_float, s_double,
    s_complex, s_imaginary, s_complexLong, s_imaginaryLong, s_signedChar, s_unsignedChar, s_signedShort,
    s_unsignedShort, s_shortInt, s_signedShortInt, s_unsignedShortInt, s_signedInt, s_unsignedInt, s_signedLong,
    s_unsignedLong, s_longInt, s_signedLongInt, s_unsignedLongInt, s_longLong, s_signedLongLong,
    s_unsignedLongLong, s_longLongInt, s_signedLongLongInt, s_unsignedLongLongInt, s_longDouble, s_floatComplex,
    s_complexDouble, s_longComplexDouble, s_floatImaginary, s_imaginaryDouble, s_longImaginaryDouble, s_count
};

// The type each state gives when it ends; -1 for a state that cannot end.
const int kStateType[s_count] = {
    TD::k_bool, TD::k_bool, TD::k_char, TD::k_wchar_t, TD::k_void, TD::k_short, TD::k_int, TD::k_long, TD::k_int,
    TD::k_unsignedInt, TD::k_float, TD::k_double, -1, -1, -1, -1, TD::k_signedChar, TD::k_unsignedChar,
    TD::k_short, TD::k_unsignedShort, TD::k_short, TD::k_short, TD::k_unsignedShort, TD::k_int,
    TD::k_unsignedInt, TD::k_long, TD::k_unsignedLong, TD::k_long, TD::k_long, TD::k_unsignedLong,
    TD::k_longLong, TD::k_longLong, TD::k_unsignedLongLong, TD::k_longLong, TD::k_longLong,
    TD::k_unsignedLongLong, TD::k_longDouble, TD::k_complexFloat, TD::k_complexDouble, TD::k_complexLongDouble,
    TD::k_complexFloat, TD::k_complexDouble, TD::k_complexLongDouble};

struct StateMove {
    SpecifierState from;
    unsigned int word;
    SpecifierState to;
};

// Leads from a state and the next word to a new state; a pair without a row is a syntax error. For
// unsigned long int the states are s_unsigned, s_unsignedLong and s_unsignedLongInt, which ends as
// unsigned long. The words long unsigned reach s_unsignedLong too, so both orders need their own
// rows. bool, void and wchar_t have no rows and must stand alone.
const StateMove kStateMoves[] = {
    {s_char, K::k_signed, s_signedChar}, {s_char, K::k_unsigned, s_unsignedChar},
    {s_short, K::k_int, s_shortInt}, {s_short, K::k_signed, s_signedShort}, {s_short, K::k_unsigned, s_unsignedShort},
    {s_int, K::k_long, s_longInt}, {s_int, K::k_short, s_shortInt}, {s_int, K::k_signed, s_signedInt},
    {s_int, K::k_unsigned, s_unsignedInt},
    {s_long, K::k_double, s_longDouble}, {s_long, K::k_int, s_longInt}, {s_long, K::k_long, s_longLong},
    {s_long, K::k_signed, s_signedLong}, {s_long, K::k_unsigned, s_unsignedLong},
    {s_signed, K::k_char, s_signedChar}, {s_signed, K::k_int, s_signedInt}, {s_signed, K::k_long, s_signedLong},
    {s_signed, K::k_short, s_signedShort},
    {s_unsigned, K::k_char, s_unsignedChar}, {s_unsigned, K::k_int, s_unsignedInt},
    {s_unsigned, K::k_long, s_unsignedLong}, {s_unsigned, K::k_short, s_unsignedShort},
    {s_float, K::k__Complex, s_floatComplex}, {s_float, K::k__Imaginary, s_floatImaginary},
    {s_double, K::k__Complex, s_complexDouble}, {s_double, K::k__Imaginary, s_imaginaryDouble},
    {s_double, K::k_long, s_longDouble},
    {s_complex, K::k_float, s_floatComplex}, {s_complex, K::k_double, s_complexDouble},
    {s_complex, K::k_long, s_complexLong}, {s_complexLong, K::k_double, s_longComplexDouble},
    {s_imaginary, K::k_float, s_floatImaginary}, {s_imaginary, K::k_double, s_imaginaryDouble},
    {s_imaginary, K::k_long, s_imaginaryLong}, {s_imaginaryLong, K::k_double, s_longImaginaryDouble},
    {s_signedShort, K::k_int, s_signedShortInt}, {s_unsignedShort, K::k_int, s_unsignedShortInt},
    {s_shortInt, K::k_signed, s_signedShortInt}, {s_shortInt, K::k_unsigned, s_unsignedShortInt},
    {s_signedInt, K::k_long, s_signedLongInt}, {s_signedInt, K::k_short, s_signedShortInt},
    {s_unsignedInt, K::k_long, s_unsignedLongInt}, {s_unsignedInt, K::k_short, s_unsignedShortInt},
    {s_signedLong, K::k_int, s_signedLongInt}, {s_signedLong, K::k_long, s_signedLongLong},
    {s_unsignedLong, K::k_int, s_unsignedLongInt}, {s_unsignedLong, K::k_long, s_unsignedLongLong},
    {s_longInt, K::k_long, s_longLongInt}, {s_longInt, K::k_signed, s_signedLongInt},
    {s_longInt, K::k_unsigned, s_unsignedLongInt},
    {s_signedLongInt, K::k_long, s_signedLongLongInt}, {s_unsignedLongInt, K::k_long, s_unsignedLongLongInt},
    {s_longLong, K::k_int, s_longLongInt}, {s_longLong, K::k_signed, s_signedLongLong},
    {s_longLong, K::k_unsigned, s_unsignedLongLong},
    {s_signedLongLong, K::k_int, s_signedLongLongInt}, {s_unsignedLongLong, K::k_int, s_unsignedLongLongInt},
    {s_longLongInt, K::k_signed, s_signedLongLongInt}, {s_longLongInt, K::k_unsigned, s_unsignedLongLongInt},
    {s_longDouble, K::k__Complex, s_longComplexDouble}, {s_longDouble, K::k__Imaginary, s_longImaginaryDouble},
    {s_complexDouble, K::k_long, s_longComplexDouble}, {s_imaginaryDouble, K::k_long, s_longImaginaryDouble},
};

// A finished specifier is followed by the start of a declarator, or by the > or ) that closes the
// type-id. The token is left in place for TypeId to judge.
bool endsSpecifier(unsigned int t) {
    return t == K::k_star || t == K::k_ampersand || t == K::k_greater || t == K::k_leftParen ||
           t == K::k_rightParen || t == K::k_leftBracket;
}

// A result of -1 says that the token is no built-in type word, and DeclSpecSeq then looks for a
// named type.
int firstState(unsigned int t) {
    switch (t) {
    case K::k_bool: return s_bool;
    case K::k__Bool: return s_cbool;
    case K::k_char: return s_char;
    case K::k_wchar_t: return s_wchart;
    case K::k_void: return s_void;
    case K::k_short: return s_short;
    case K::k_int: return s_int;
    case K::k_long: return s_long;
    case K::k_signed: return s_signed;
    case K::k_unsigned: return s_unsigned;
    case K::k_float: return s_float;
    case K::k_double: return s_double;
    case K::k__Complex: return s_complex;
    case K::k__Imaginary: return s_imaginary;
    default: return -1;
    }
}

// Reads the base type of a type-id, either a run of built-in words driven through the state table
// or one named type, and stops on the token after it. isConst carries whether a const has already
// been seen.
bool DeclSpecSeq(Universe& u, unsigned int& t, int isConst, TD*& out) {
    while (t == K::k_const) {
        isConst = Parser_LL_constSpecified(u, isConst);
        u.getToken(t);
    }
    TD* named = nullptr;
    int state = firstState(t);
    if (state < 0) {
        EE_Name* name = nullptr;
        if (t == K::k_class || t == K::k_struct || t == K::k_union) {
            // The flag has to be raised before the next token is fetched, since it bears on how
            // that token is read. Both ways out of this part lower it again, so that later names
            // are not affected.
            u.lexer.setClassNameFlag(1);  // lookUpNextNameAsType
            u.getToken(t);
            if (t != K::k_typeName) {
                u.lexer.setClassNameFlag(0);
                return syntaxError(u);
            }
        } else if (t != K::k_typeName) {
            return syntaxError(u);
        }
        // The name hangs on the current token, so it is taken before the getToken below moves on.
        name = u.lex_current().name;
        u.lexer.setClassNameFlag(0);
        named = Parser_LL_nameIsSpecified(*name);
        if (named == nullptr) return syntaxError(u);
    }
    u.getToken(t);
    for (;;) {
        // const may also stand between or after the type words, as in unsigned const long; it
        // leaves the state unchanged.
        if (t == K::k_const) {
            isConst = Parser_LL_constSpecified(u, isConst);
            u.getToken(t);
            continue;
        }
        if (endsSpecifier(t)) break;
        // A named type takes no further type words, so T int is an error where T is a type name.
        if (named != nullptr) return syntaxError(u);
        // _Complex long must be completed by double at once.
        int next = -1;
        for (const StateMove& m : kStateMoves)
            if (m.from == state && m.word == t) next = m.to;
        if (next < 0) return syntaxError(u);
        state = next;
        u.getToken(t);
    }
    if (named != nullptr) {
        out = named;
        return true;
    }
    // Some states are mere beginnings: _Complex alone and _Complex long have -1 and fail here,
    // while signed alone is complete and gives int.
    if (kStateType[state] < 0) return syntaxError(u);
    out = Parser_LL_tdSpecified(u, isConst, static_cast<TD::Kind>(kStateType[state]));
    return true;
}

// One step of an abstract declarator, applied to the type in order.
struct DeclaratorStep {
    // The bound below is set for array steps and null for the others.
    enum Kind { pointer, constPointer, reference, array } kind;
    EE_Expression* bound;
};

bool abstractDeclarator(Universe& u, unsigned int& t, std::vector<DeclaratorStep>& out);

bool arrayBounds(Universe& u, unsigned int& t, std::vector<DeclaratorStep>& bounds) {
    // No bracket at all is accepted, which lets (*) be followed directly by ) or >. An empty pair
    // [] is refused, as Expression needs an operand. The bounds are collected in written order,
    // and the caller reverses them.
    while (t == K::k_leftBracket) {
        u.getToken(t);
        EE_Expression* bound = nullptr;
        if (!Expression(u, t, bound)) return false;
        if (!expect(u, t, K::k_rightBracket)) return false;
        bounds.push_back({DeclaratorStep::array, bound});
        if (bounds.size() > Universe::kMaxDepth) return syntaxError(u);
    }
    if (t != K::k_rightParen && t != K::k_greater) return syntaxError(u);
    return true;
}

// C's reading: the pointer operators written first apply first, then the
// array bounds from the innermost (rightmost) out, then what the
// parentheses enclose.
bool abstractDeclarator(Universe& u, unsigned int& t, std::vector<DeclaratorStep>& out) {
    // Each parenthesis inside a declarator enters this rule again, so (((*))) counts one level for
    // each pair.
    Nesting nesting(u);
    if (!nesting.ok()) return false;
    std::vector<DeclaratorStep> pre;
    while (t == K::k_star || t == K::k_ampersand) {
        if (t == K::k_ampersand) {
            pre.push_back({DeclaratorStep::reference, nullptr});
            u.getToken(t);
        } else {
            // A const after the star belongs to that pointer, so the next token must be seen
            // before it is known which step to add.
            u.getToken(t);
            if (t == K::k_const) {
                pre.push_back({DeclaratorStep::constPointer, nullptr});
                u.getToken(t);
            } else if (t == K::k_star || t == K::k_ampersand || t == K::k_greater || t == K::k_leftParen ||
                       t == K::k_rightParen || t == K::k_leftBracket) {
                pre.push_back({DeclaratorStep::pointer, nullptr});
            } else {
                return syntaxError(u);
            }
        }
        if (pre.size() + out.size() > Universe::kMaxDepth) return syntaxError(u);
    }
    std::vector<DeclaratorStep> inner;
    std::vector<DeclaratorStep> bounds;
    if (t == K::k_leftParen) {
        u.getToken(t);
        // The parenthesis must enclose another declarator. For int(x) the x is refused here, and
        // the rules for casts, sizeof and typeid then go back and read int(x) as an expression.
        if (t != K::k_star && t != K::k_ampersand && t != K::k_leftParen && t != K::k_leftBracket)
            return syntaxError(u);
        if (!abstractDeclarator(u, t, inner)) return false;
        if (!expect(u, t, K::k_rightParen)) return false;
        if (!arrayBounds(u, t, bounds)) return false;
    } else if (t == K::k_leftBracket) {
        if (!arrayBounds(u, t, bounds)) return false;
    } else if (pre.empty()) {
        return syntaxError(u);
    } else if (t != K::k_rightParen && t != K::k_greater) {
        return syntaxError(u);
    }
    // For int*[3] the steps are pointer, array: an array of 3 pointers to int. For int(*)[3] they
    // are array, pointer, because the star is in inner: a pointer to an array of 3 ints. For
    // int[2][3] the bounds are turned round to 3, 2, giving 2 arrays of 3 ints.
    out.insert(out.end(), pre.begin(), pre.end());
    out.insert(out.end(), bounds.rbegin(), bounds.rend());
    out.insert(out.end(), inner.begin(), inner.end());
    // Types have no entries in the depth map, so the number of steps is bounded here, after the
    // parts of the nested declarators have been joined.
    if (out.size() > Universe::kMaxDepth) return syntaxError(u);
    return true;
}

bool TypeId(Universe& u, unsigned int& t, TD*& out) {
    // SizeofExpr calls this without testing the token first, so for sizeof(x) with a variable x
    // the type reading is turned down here, before a token of it is consumed.
    if (!startsTypeId(t)) return syntaxError(u);
    TD* type = nullptr;
    if (!DeclSpecSeq(u, t, 0, type)) return false;
    if (t == K::k_star || t == K::k_ampersand || t == K::k_leftParen || t == K::k_leftBracket) {
        std::vector<DeclaratorStep> steps;
        if (!abstractDeclarator(u, t, steps)) return false;
        // Each step wraps the type made so far, so the list must run from the base type outwards.
        for (const DeclaratorStep& s : steps) {
            switch (s.kind) {
            case DeclaratorStep::pointer: type = &u.services.findOrCreateTypeDescriptor(TD::k_pointer, *type, 0); break;
            case DeclaratorStep::constPointer:
                type = &u.services.findOrCreateTypeDescriptor(TD::k_pointer, *type, 1);
                break;
            case DeclaratorStep::reference:
                type = &u.services.findOrCreateTypeDescriptor(TD::k_reference, *type, 0);
                break;
            case DeclaratorStep::array: type = &u.services.findOrCreateArrayTypeDescriptor(*type, *s.bound); break;
            }
        }
    } else if (t != K::k_greater && t != K::k_rightParen) {
        return syntaxError(u);
    }
    out = type;
    return true;
}

// ---- postfix and primary ----

bool PrimaryExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    // A leaf is built before getToken is called, because the name or literal is taken from the
    // current token.
    switch (t) {
    case K::k_this: out = leaf(u, u.services.createThisExpression()); u.getToken(t); return true;
    case K::k_false: out = leaf(u, u.services.createLiteralExpression(u.services.findOrCreateFalseLiteralValue()));
        u.getToken(t);
        return true;
    case K::k_true: out = leaf(u, u.services.createLiteralExpression(u.services.findOrCreateTrueLiteralValue()));
        u.getToken(t);
        return true;
    case K::k___I: out = leaf(u, u.services.createImaginaryExpression()); u.getToken(t); return true;
    case K::k_name: out = leaf(u, u.services.createNameExpression(*u.lex_current().name)); u.getToken(t); return true;
    case K::k_literal: {
        EE_Expression* left = Parser_LL_createLiteralExpr(u);
        u.getToken(t);
        // Adjacent literals are joined from the left: three in a row give
        // concatenate(concatenate(first, second), third). Each join adds to the depth, so a long
        // run is stopped by made().
        while (t == K::k_literal) {  // LiteralExprTail
            EE_Expression* right = Parser_LL_createLiteralExpr(u);
            left = binary(u, B::k_concatenate, left, right);
            if (left == nullptr) return false;
            u.getToken(t);
        }
        out = left;
        return true;
    }
    case K::k_leftParen: {
        u.getToken(t);
        EE_Expression* inner = nullptr;
        if (!Expression(u, t, inner)) return false;
        if (!expect(u, t, K::k_rightParen)) return false;
        // Parentheses get a node of their own and so count towards the depth: (a) has depth 2.
        EE_Expression* e = &u.services.createParenthesesExpression(*inner);
        if (!u.made(e, inner)) return false;
        out = e;
        return true;
    }
    default: return syntaxError(u);
    }
}

// The operand is a full Expression, so commas are allowed inside. out may be filled although the
// closing parenthesis is missing, so callers must go by the return value.
bool parenthesisedOperand(Universe& u, unsigned int& t, EE_Expression*& out) {
    if (!expect(u, t, K::k_leftParen)) return false;
    if (!Expression(u, t, out)) return false;
    return expect(u, t, K::k_rightParen);
}

// Takes exactly one type word and then a parenthesis. unsigned(x) converts to unsigned int and
// signed(x) to int, but unsigned long(x) fails because long stands where the parenthesis is
// expected.
bool FunctionStyleCast(Universe& u, unsigned int& t, EE_Expression*& out) {
    TD* type = nullptr;
    switch (t) {
    case K::k_bool: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_bool, 0); break;
    case K::k_char: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_char, 0); break;
    case K::k_double: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_double, 0); break;
    case K::k_float: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_float, 0); break;
    case K::k_int:
    case K::k_signed: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_int, 0); break;
    case K::k_long: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_long, 0); break;
    case K::k_short: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_short, 0); break;
    case K::k_unsigned: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_unsignedInt, 0); break;
    case K::k_void: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_void, 0); break;
    case K::k_wchar_t: type = &u.services.findOrCreatePredefinedTypeDescriptor(TD::k_wchar_t, 0); break;
    case K::k_typeName: type = Parser_LL_nameIsSpecified(*u.lex_current().name); break;
    default: return syntaxError(u);
    }
    if (type == nullptr) return syntaxError(u);
    u.getToken(t);
    EE_Expression* operand = nullptr;
    if (!parenthesisedOperand(u, t, operand)) return false;
    out = cast(u, EE_CastExpression::k_cCast, type, operand);
    return out != nullptr;
}

bool PostfixHead(Universe& u, unsigned int& t, EE_Expression*& out) {
    switch (t) {
    case K::k_literal: case K::k_false: case K::k___I: case K::k_this: case K::k_true: case K::k_leftParen:
    case K::k_name:
        return PrimaryExpr(u, t, out);
    case K::k_bool: case K::k_char: case K::k_double: case K::k_float: case K::k_int: case K::k_long:
    case K::k_short: case K::k_signed: case K::k_unsigned: case K::k_void: case K::k_wchar_t: case K::k_typeName:
        return FunctionStyleCast(u, t, out);
    case K::k_const_cast: case K::k_reinterpret_cast: case K::k_static_cast: {
        // The kind is worked out before getToken overwrites t.
        const EE_CastExpression::Kind kind = t == K::k_static_cast      ? EE_CastExpression::k_staticCast
                                             : t == K::k_reinterpret_cast ? EE_CastExpression::k_reinterpretCast
                                                                          : EE_CastExpression::k_constCast;
        u.getToken(t);
        if (!expect(u, t, K::k_less)) return false;
        TD* type = nullptr;
        if (!TypeId(u, t, type)) return false;
        if (!expect(u, t, K::k_greater)) return false;
        EE_Expression* operand = nullptr;
        if (!parenthesisedOperand(u, t, operand)) return false;
        out = cast(u, kind, type, operand);
        return out != nullptr;
    }
    case K::k_typeid: {
        u.getToken(t);
        if (!expect(u, t, K::k_leftParen)) return false;
        EE_Expression* e = nullptr;
        bool typed = false;
        // A token that can start a type does not settle the matter. With a type name T,
        // typeid(T(1)) fails as a type at the 1, the lexer returns to T, and the operand is read
        // as the expression T(1). Reaching a complete type is not enough either: the closing
        // parenthesis must follow.
        if (startsTypeId(t)) {
            Parser_LL_BackupInfo* at = u.backupInformation();
            TD* type = nullptr;
            if (TypeId(u, t, type) && t == K::k_rightParen) {
                e = leaf(u, u.services.createTypeidOfTypeExpression(*type));
                typed = true;
            } else {
                t = u.backup(*at);
            }
        }
        if (!typed) {
            EE_Expression* operand = nullptr;
            if (!Expression(u, t, operand)) return false;
            e = unary(u, U::k_typeid, operand);
            if (e == nullptr) return false;
        }
        if (!expect(u, t, K::k_rightParen)) return false;
        out = e;
        return true;
    }
    default: return syntaxError(u);
    }
}

// Reads a head and then applies the postfix operators in written order, each taking the result so
// far as its operand, so a.b[1] is subscript(member(a, b), 1). The chain grows in a loop without
// recursion, and its length is bounded by the depth that made() records.
bool PostfixExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    EE_Expression* left = nullptr;
    if (!PostfixHead(u, t, left)) return false;
    for (;;) {
        if (t == K::k_arrow || t == K::k_dot) {
            const bool arrow = t == K::k_arrow;
            // The object is analysed while the former store is still current, and the class's
            // store takes over after that, for the member name alone.
            EE_DeclarationStore& store = Parser_LL_pushMemberStore(u, left, arrow);
            EE_Expression* e = nullptr;
            {
                MemberStore current(u.services, store);
                u.getToken(t);  // the member name, read in the class's store
                if (t != K::k_name) return syntaxError(u);
                e = &u.services.createMemberExpression(arrow ? EE_MemberExpression::k_arrow
                                                             : EE_MemberExpression::k_dot,
                                                       *left, *u.lex_current().name);
            }
            if (!u.made(e, left)) return false;
            left = e;
            // Read after the block has put the former store back, so that what follows the member
            // name is looked up in the expression's own scope again.
            u.getToken(t);
        } else if (t == K::k_leftParen) {
            u.getToken(t);
            EE_Parameter* list = nullptr;  // nullParameterList
            std::vector<EE_Expression*> arguments;
            if (t != K::k_rightParen) {
                EE_Expression* a = nullptr;
                // Arguments are AssignExpressions because a comma separates them here: f(a, b) has
                // two arguments, while f((a, b)) has one that contains a comma expression.
                if (!AssignExpression(u, t, a)) return false;
                arguments.push_back(a);
                while (t == K::k_comma) {
                    if (arguments.size() >= Universe::kMaxDepth) return syntaxError(u);
                    u.getToken(t);
                    if (!AssignExpression(u, t, a)) return false;
                    arguments.push_back(a);
                }
            }
            if (!expect(u, t, K::k_rightParen)) return false;
            unsigned deepest = 0;
            const EE_Expression* deepestArgument = nullptr;
            // Parameters are put in front of the list, so for f(a, b, c) its head is c. made()
            // accepts three operands at the most, so the deepest argument stands for the rest: in
            // f(a, b + c) that is b + c with depth 2, and the call gets 3. Without arguments both
            // the list and the deepest argument stay null.
            for (EE_Expression* a : arguments) {
                list = &u.services.createParameter(*a, list);  // prependParm
                if (u.depthOf(a) > deepest) {
                    deepest = u.depthOf(a);
                    deepestArgument = a;
                }
            }
            EE_Expression* e = &u.services.createFunctionCallExpression(*left, list);
            if (!u.made(e, left, deepestArgument)) return false;
            left = e;
        } else if (t == K::k_leftBracket) {
            u.getToken(t);
            EE_Expression* index = nullptr;
            if (!Expression(u, t, index)) return false;
            if (!expect(u, t, K::k_rightBracket)) return false;
            left = binary(u, B::k_subscript, left, index);
            if (left == nullptr) return false;
        } else if (t == K::k_plusPlus || t == K::k_minusMinus) {
            left = unary(u, t == K::k_plusPlus ? U::k_postIncrement : U::k_postDecrement, left);
            if (left == nullptr) return false;
            u.getToken(t);
        } else {
            break;
        }
    }
    out = left;
    return true;
}

bool SizeofExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    // sizeof sizeof x goes from UnaryExpr straight back here without passing CastExpr, so this
    // rule has to count its own levels.
    Nesting nesting(u);
    if (!nesting.ok()) return false;
    // Taken while sizeof itself is the current token; setting the lexer back therefore needs one
    // more getToken to stand on the parenthesis again.
    Parser_LL_BackupInfo* at = u.backupInformation();
    u.getToken(t);
    if (t == K::k_leftParen) {
        u.getToken(t);
        TD* type = nullptr;
        if (TypeId(u, t, type)) {
            if (t == K::k_rightParen) {
                u.getToken(t);
                out = leaf(u, u.services.createSizeofTypeExpression(*type));
                return true;
            }
            u.registerSyntaxError();
        }
        t = u.backup(*at);
        u.getToken(t);
    }
    EE_Expression* operand = nullptr;
    // The operand is a UnaryExpr, so sizeof a + b means (sizeof a) + b. After a failed type
    // reading, sizeof(x) arrives here with its parenthesis unread, and (x) is read as a
    // parenthesised expression.
    if (!UnaryExpr(u, t, operand)) return false;
    out = unary(u, U::k_sizeof, operand);
    return out != nullptr;
}

bool UnaryExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    static const struct {
        unsigned int token;
        U::Kind kind;
    } prefix[] = {{K::k_plus, U::k_plus},         {K::k_minus, U::k_negate},    {K::k_star, U::k_dereference},
                  {K::k_ampersand, U::k_addressOf}, {K::k_tilde, U::k_complement}, {K::k_exclaim, U::k_not},
                  {K::k_plusPlus, U::k_preIncrement}, {K::k_minusMinus, U::k_preDecrement}};
    if (t == K::k_sizeof) return SizeofExpr(u, t, out);
    // Unlike the prefix operators below, these two require parentheses around their operand.
    if (t == K::k_cimag || t == K::k_creal) {
        const U::Kind kind = t == K::k_cimag ? U::k_cimag : U::k_creal;
        u.getToken(t);
        EE_Expression* operand = nullptr;
        if (!parenthesisedOperand(u, t, operand)) return false;
        out = unary(u, kind, operand);
        return out != nullptr;
    }
    for (const auto& p : prefix) {
        if (p.token != t) continue;
        u.getToken(t);
        EE_Expression* operand = nullptr;
        // The operand may be a cast or another prefix operator, as in -(int)x or !*p. Going
        // through CastExpr also counts the nesting of long prefix runs. Postfix operators bind
        // tighter, so -a.b negates the member.
        if (!CastExpr(u, t, operand)) return false;
        out = unary(u, p.kind, operand);
        return out != nullptr;
    }
    return PostfixExpr(u, t, out);
}

// A cast commits once "( type )" is read.
bool CastExpr(Universe& u, unsigned int& t, EE_Expression*& out) {
    Nesting nesting(u);
    if (!nesting.ok()) return false;
    if (t == K::k_leftParen) {
        // Remembers the parenthesis itself, since it belongs to the expression if no cast comes of
        // it. In (int(x) + 1) the type reading fails at x, and the whole is then read again as a
        // parenthesised expression.
        Parser_LL_BackupInfo* at = u.backupInformation();
        u.getToken(t);
        if (startsTypeId(t)) {
            TD* type = nullptr;
            if (TypeId(u, t, type) && t == K::k_rightParen) {
                u.getToken(t);
                EE_Expression* operand = nullptr;
                // The operand is again a CastExpr, so (int)(char)x converts to char first and then
                // to int. If it fails, the parenthesis is not tried as an expression any more.
                if (!CastExpr(u, t, operand)) return false;
                out = cast(u, EE_CastExpression::k_cCast, type, operand);
                return out != nullptr;
            }
        }
        t = u.backup(*at);
    }
    return UnaryExpr(u, t, out);
}

}  // namespace

bool Parser_LL_parse_Interface_Expression(Parser_LL_Universe& u) {
    // The lexer must already stand on the first token, which parseTheExpression sees to with
    // firstToken().
    unsigned int t = u.lex_current().kind;
    EE_Expression* e = nullptr;
    bool ok = Expression(u, t, e);  // Parser_LL_startingNonterminalSymbol_Interface_Expression
    if (ok) u.answer = e;           // setExprAnswer
    // Expression also stops on tokens that would close an outer rule, so for a) it succeeds and
    // leaves the parenthesis; the leftover is refused here. The answer has been set by then, which
    // is why the caller must test the return value as well.
    if (ok && (t == K::k_end || u.appropriateEndToken(t))) return true;
    if (ok) u.registerSyntaxError();
    u.parseFailure();
    return false;
}

// Needs a non-null, terminated text. It must run before the lexer is made, which is given both the
// token array and the count.
void EE_Parser::preprocess(const char* text) {
    const std::size_t length = std::strlen(text);
    // The array has room for one token per character and one more, so x+1 gets 4 slots. The
    // product is formed in 64 bits and held to 0x7FFFFFFF, so the cast to unsigned int for the
    // arena loses nothing.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(length) + 1) * sizeof(EE_Token);
    if (bytes > 0x7FFFFFFFu) throw "unable to allocate memory";
    preTokens_ = static_cast<EE_Token*>(services_.storageArena().alloc(static_cast<unsigned int>(bytes)));
    // The arena returns raw memory, so the tokens are constructed in place, the extra last one
    // included.
    for (std::size_t i = 0; i <= length; ++i) new (&preTokens_[i]) EE_Token();
    Preprocessor(services_, text).preprocess(preTokens_, count_);
}

// Returns a tree or throws, so the result is not null. A syntax error arrives as k_errorAt with
// the last registered position; exceptions thrown inside the rules pass through unchanged.
EE_Expression* EE_Parser::parseTheExpression(const char* text, int mode) {
    preprocess(text);
    lexer_ = new (services_.storageArena().alloc(sizeof(Lexer))) Lexer(preTokens_, services_, count_, mode);
    // The start rule reads the current token at once, so the lexer has to be placed on the first
    // one before that.
    lexer_->firstToken();
    Parser_LL_Universe universe(services_, *lexer_, mode);
    if (Parser_LL_parse_Interface_Expression(universe) && universe.answer != nullptr) return universe.answer;
    throw EE_ParseException(EE_ParseException::k_errorAt, universe.errorPosition != nullptr ? universe.errorPosition : "");
}
