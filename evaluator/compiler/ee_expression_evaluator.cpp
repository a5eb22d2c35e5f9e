/*
 * Gives expression nodes their types and rewrites the tree, putting in casts where operands need
 * conversion. The general analyze passes each node to the overload for its class, which analyses
 * the children in a load context, checks and converts them, and records the result through
 * analyzed(). The node returned may not be the one passed in, so a parent has to store it back
 * with its setter before going on. The conversion helpers at the end expect operands that already
 * have a type. A refusal is thrown as an exception and may leave the tree partly rewritten.
 */
#include "evaluator/compiler/ee_expression_evaluator.h"

#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/compiler/ee_depth_first_visitor.h"
#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_token.h"
#include "evaluator/compiler/ee_vxrui_type_descriptor.h"
#include "evaluator/runtime/runtime_calls.h"

using TD = EE_TypeDescriptor;
using U = EE_UnaryExpression;
using B = EE_BinaryExpression;

namespace {

bool isPointer(const TD& t) { return t.kind() == TD::k_pointer; }

// Stops at the first increment, decrement or assignment.
class CheckForSideEffects : public EE_FastDepthFirstVisitor {
public:
    void visitUnaryExpression(EE_UnaryExpression& e) override {
        // found() also sets the stop flag, so the operand is not walked: the answer is already
        // known. Other unary kinds go on to the base walk, which can find an increment deeper
        // down, as in -(i++).
        if (e.kind() >= U::k_preIncrement && e.kind() <= U::k_postDecrement) return found();
        EE_FastDepthFirstVisitor::visitUnaryExpression(e);
    }
    void visitBinaryExpression(EE_BinaryExpression& e) override {
        // Covers plain and compound assignment by the order of the enum, 22 to 32.
        if (e.kind() >= B::k_assign && e.kind() <= B::k_orAssign) return found();
        EE_FastDepthFirstVisitor::visitBinaryExpression(e);
    }
    int result() const { return result_; }

private:
    void found() {
        // The result is kept here because the base's stop flag only ends the walk; both are set
        // together.
        result_ = 1;
        stop();
    }
    int result_ = 0;
};

}  // namespace

// Helpers.

EE_TypeDescriptor& EE_ExpressionEvaluator::typeOf(EE_Expression& e) {
    // Only a refused node stays untyped; never dereference a missing type.
    if (e.typeDescriptor() == nullptr) throw EE_Exception(0, &e);
    return *e.typeDescriptor();
}

EE_TypeDescriptor& EE_ExpressionEvaluator::arithmeticTypeOf(const EE_TypeDescriptor& type) {
    // A call node keeps the callee's function type as its own type, so arithmetic on f() has to
    // look at the result type, which is the function type's base. Other types come back unchanged.
    // The const_cast lets one function serve const and non-const callers; nothing is modified
    // here.
    TD& t = const_cast<TD&>(type);
    if (t.kind() == TD::k_function && t.base() != nullptr) return *t.base();
    return t;
}

EE_TypeDescriptor& EE_ExpressionEvaluator::decayed(EE_TypeDescriptor& type, EE_Expression& e) {
    // The reference is removed before the array is tested, so both steps can apply to one type: a
    // reference to int[3] becomes int[3] and then int*. A missing base is refused with e as the
    // node concerned.
    TD* t = &type;
    if (t->kind() == TD::k_reference) {
        if (t->base() == nullptr) throw EE_Exception(0, &e);
        t = t->base();
    }
    if (t->kind() == TD::k_array) {
        if (t->base() == nullptr) throw EE_Exception(0, &e);
        t = &services_.findOrCreatePointerTypeDescriptor(*t->base(), 0);
    }
    return *t;
}

EE_Expression& EE_ExpressionEvaluator::castTo(const EE_TypeDescriptor& type, EE_Expression& e) {
    // The cast is marked at once so that a later analyze() returns it as it is. For that reason e
    // has to be analysed already, since nothing will descend into it through this cast again.
    EE_Expression& cast = services_.createCastExpression(EE_CastExpression::k_cCast, type, e);
    cast.setAnalyzed(1);
    return cast;
}

EE_Expression& EE_ExpressionEvaluator::analyzed(EE_Expression& e, EE_TypeDescriptor& type) {
    // Common last step of the overloads. It comes after the operands are stored, because once the
    // mark is set analyze() does not look at the node again.
    e.setTypeDescriptor(&type);
    e.setAnalyzed(1);
    return e;
}

bool EE_ExpressionEvaluator::sideEffectChecks() {
    // word starts at 0, so the checks are on unless debuggerEnvironment sets the top bit. The
    // value is read afresh for each operator that asks.
    unsigned word = 0;
    debuggerEnvironment(&word);
    return (word & 0x80000000u) == 0;
}

// A condition of &&, || or ?: : a pointer as it is, else promoted and made bool.
EE_Expression& EE_ExpressionEvaluator::condition(EE_Expression& e) {
    // For a short operand s the result is s cast to int and then to bool; an int gets the bool
    // cast alone. An operand that is neither a pointer nor arithmetic is refused.
    EE_Expression& operand = analyze(e, c_value);
    if (isPointer(typeOf(operand))) return operand;
    if (!services_.isArithmetic(arithmeticTypeOf(typeOf(operand)))) throw EE_Exception(0, &operand);
    return castTo(services_.boolTypeDescriptor(), integralPromotion(operand));
}

// Returns false when neither operand is a pointer, with a and b untouched, and the caller then
// does the arithmetic conversions. With one pointer the other operand is cast to its type, so in p
// == 0 the 0 becomes a null of p's type. The caller's pointers are redirected to the casts, and it
// still has to store them in the node.
bool EE_ExpressionEvaluator::pointerOperands(EE_Expression*& a, EE_Expression*& b) {
    // Both types are taken before either pointer is redirected, so the second conversion does not
    // see the result of the first.
    TD& x = typeOf(*a);
    TD& y = typeOf(*b);
    if (isPointer(x) && isPointer(y)) {
        // Each to the other's type as it was before.
        a = &pointerConversion(*a, y);
        b = &pointerConversion(*b, x);
    } else if (isPointer(y)) {
        a = &castTo(y, *a);
    } else if (isPointer(x)) {
        b = &castTo(x, *b);
    } else {
        return false;
    }
    return true;
}

int EE_ExpressionEvaluator::hasSideEffects(EE_Expression& e) {
    // A new visitor for each question, because the stop flag and the result are not reset.
    CheckForSideEffects check;
    check.visitExpression(e);
    return check.result();
}

// Dispatch.

EE_Expression& EE_ExpressionEvaluator::analyze(EE_Expression& e) {
    // Entry for a whole expression. The root is analysed as a whole value, so a name that denotes
    // an array keeps its array type instead of becoming a pointer. The mark makes a second call on
    // the same node harmless.
    if (e.isAnalyzed()) return e;
    return analyze(e, c_wholeValue);
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_Expression& e, LoadContext context) {
    if (e.isAnalyzed()) return e;
    // Name, cast and member overloads get the context as it is, since keeping a whole array
    // matters to them or to their operand. The others get a whole value reduced to a plain value,
    // which is why their tests for c_value do not refuse it.
    const LoadContext value = context == c_wholeValue ? c_value : context;
    switch (e.nodeClass()) {
    case EE_Expression::c_name:
        if (EE_NameExpression* n = e.asNameExpression()) return analyze(*n, context);
        break;
    case EE_Expression::c_this:
        if (EE_ThisExpression* n = e.asThisExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_literal:
        if (EE_LiteralExpression* n = e.asLiteralExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_unary:
        if (EE_UnaryExpression* n = e.asUnaryExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_binary:
        if (EE_BinaryExpression* n = e.asBinaryExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_conditional:
        if (EE_ConditionalExpression* n = e.asConditionalExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_cast:
        if (EE_CastExpression* n = e.asCastExpression()) return analyze(*n, context);
        break;
    case EE_Expression::c_sizeofType:
        // Analysed, where the analyser used to be skipped: sizeof(int) is 4.
        if (EE_SizeofTypeExpression* n = e.asSizeofTypeExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_member:
        if (EE_MemberExpression* n = e.asMemberExpression()) return analyze(*n, context);
        break;
    case EE_Expression::c_parentheses:
        if (EE_ParenthesesExpression* n = e.asParenthesesExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_imaginary:
        if (EE_ImaginaryExpression* n = e.asImaginaryExpression()) return analyze(*n, value);
        break;
    case EE_Expression::c_functionCall:
        if (EE_FunctionCallExpression* n = e.asFunctionCallExpression()) return analyze(*n, value);
        break;
    default:
        break;  // typeid of a type, offsetof
    }
    // Also reached when a node's tag has a case but its as-method returned null.
    throw EE_Exception(3, &e);
}

// Leaves.

EE_Expression& EE_ExpressionEvaluator::analyze(EE_NameExpression& e, LoadContext context) {
    EE_Declaration* declaration = e.name().declaration();
    if (declaration == nullptr) throw EE_Exception(3, &e);
    // Has to come before typeDescriptor() is read below; the declaration is asked to set its type
    // at this point.
    declaration->setTypeDescriptor();
    if (EE_MemberLookupChainComponent* chain = e.name().memberLookupChain()) {
        // A non-static member found through a lookup chain also needs the type of the object that
        // holds it, so the declaration behind the chain's store is prepared too. A static member
        // needs no such object.
        if (!declaration->isStaticMember() && chain->store != nullptr && chain->store->name() != nullptr) {
            if (EE_Declaration* owner = chain->store->name()->declaration()) owner->setTypeDescriptor();
        }
    }
    if (declaration->typeDescriptor() == nullptr) throw EE_Exception(0, &e);
    TD& type = *declaration->typeDescriptor();
    // Only a whole value keeps references and arrays as declared. For int a[3] the type is int[3]
    // as a whole value and int* in the other contexts.
    return analyzed(e, context == c_wholeValue ? type : decayed(type, e));
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_ThisExpression& e, LoadContext context) {
    // this is a value without an address of its own, so &this is refused here; literals and the
    // imaginary unit are treated alike.
    if (context != c_value) throw EE_Exception(2, &e);
    TD& type = typeOf(e);
    // The node has had its pointer type since it was made, but the class it points to may still
    // need its type set for a later member access.
    if (type.base() != nullptr && type.base()->declaration() != nullptr) type.base()->declaration()->setTypeDescriptor();
    return analyzed(e, type);
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_LiteralExpression& e, LoadContext context) {
    if (context != c_value) throw EE_Exception(2, &e);
    TD* type = e.value().typeDescriptor();
    if (type == nullptr) throw EE_Exception(0, &e);
    return analyzed(e, *type);
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_ImaginaryExpression& e, LoadContext context) {
    if (context != c_value) throw EE_Exception(2, &e);
    return analyzed(e, services_.complexFloatTypeDescriptor());
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_SizeofTypeExpression& e, LoadContext context) {
    // The measured type plays no part in the result type, which is size_t for any of them.
    if (context == c_address) throw EE_Exception(2, &e);
    return analyzed(e, services_.sizetTypeDescriptor());
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_ParenthesesExpression& e, LoadContext context) {
    // The context is passed through, so &(x) analyses x as an address just as &x does. A whole
    // value has become a plain value by now, so an array in parentheses decays.
    EE_Expression& inner = analyze(e.inner(), context);
    e.setInner(inner);
    return analyzed(e, typeOf(inner));
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_MemberExpression& e, LoadContext context) {
    // A dot needs to know where the object is, so its object is analysed as an address; an arrow
    // needs the pointer's value. For (*p).m the inner *p therefore keeps p's pointer type.
    EE_Expression& object = analyze(e.object(), e.kind() == EE_MemberExpression::k_dot ? c_address : c_value);
    e.setObject(object);
    EE_Declaration* member = e.member().declaration();
    if (member == nullptr) throw EE_Exception(3, &e);
    member->setTypeDescriptor();
    if (member->typeDescriptor() == nullptr) throw EE_Exception(0, &e);
    TD& type = *member->typeDescriptor();
    // Same rule as for a name: an array member becomes a pointer to its first element unless the
    // whole value is wanted.
    return analyzed(e, context == c_wholeValue ? type : decayed(type, e));
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_CastExpression& e, LoadContext context) {
    // The target was given when the node was made. A reference or class target works on the object
    // itself, so its operand is analysed as an address; other targets hand on the context they
    // were given.
    TD& target = typeOf(e);
    const bool object = target.kind() == TD::k_reference || target.kind() == TD::k_class;
    e.setOperand(analyze(e.operand(), object ? c_address : context));
    return analyzed(e, target);
}

// Unary operators.

EE_Expression& EE_ExpressionEvaluator::analyze(EE_UnaryExpression& e, LoadContext context) {
    switch (e.kind()) {
    case U::k_complement: {
        if (context != c_value) throw EE_Exception(2, &e);
        // Promotion comes before the integral test, so ~c on a char works on an int and has type
        // int. A double passes promotion unchanged and is refused by the test.
        EE_Expression& operand = integralPromotion(analyze(e.operand(), c_wholeValue));
        e.setOperand(operand);
        if (!services_.isIntegral(arithmeticTypeOf(typeOf(operand)))) throw EE_Exception(2, &e);
        return analyzed(e, arithmeticTypeOf(typeOf(operand)));
    }
    case U::k_not:
        if (context != c_value) throw EE_Exception(2, &e);
        e.setOperand(integralPromotion(analyze(e.operand(), c_wholeValue)));
        return analyzed(e, services_.boolTypeDescriptor());
    case U::k_negate:
    case U::k_plus:
    case U::k_preIncrement:
    case U::k_postIncrement:
    case U::k_preDecrement:
    case U::k_postDecrement: {
        EE_Expression& operand = integralPromotion(analyze(e.operand(), c_wholeValue));
        e.setOperand(operand);
        return analyzed(e, arithmeticTypeOf(typeOf(operand)));
    }
    case U::k_addressOf: {
        if (context != c_value) throw EE_Exception(2, &e);
        // Analysing the operand as an address refuses those without one: &5 throws from the
        // literal's overload.
        EE_Expression& operand = analyze(e.operand(), c_address);
        e.setOperand(operand);
        EE_Declaration* declaration = nullptr;
        // The declared type is needed because the operand's own type has already decayed and no
        // longer shows that it is an array.
        if (EE_NameExpression* n = operand.asNameExpression()) declaration = n->name().declaration();
        if (EE_MemberExpression* m = operand.asMemberExpression()) declaration = m->member().declaration();
        TD* declared = declaration != nullptr ? declaration->typeDescriptor() : nullptr;
        if (declared != nullptr && declared->kind() == TD::k_array && declared->base() != nullptr) {
            // The address of an array is the address of its first element.
            EE_Expression& cast = services_.createCastExpression(
                EE_CastExpression::k_cCast, services_.findOrCreatePointerTypeDescriptor(*declared->base(), 0), operand);
            // Here the cast takes the place of the & node, so the caller gets a different node
            // back. The operand is already marked and is not analysed again. For int a[3], &a
            // becomes a cast of a to int*.
            return analyze(cast, c_value);
        }
        TD* type = &typeOf(operand);
        // As an address, *p already has p's pointer type: &*p is p.
        EE_Expression* inner = &operand;
        while (EE_ParenthesesExpression* p = inner->asParenthesesExpression()) inner = &p->inner();
        EE_UnaryExpression* unary = inner->asUnaryExpression();
        if (unary != nullptr && unary->kind() == U::k_dereference) return analyzed(e, *type);
        // A reference stands for the object it refers to: the address of an int& is an int*, not a
        // pointer to a reference.
        if (type->kind() == TD::k_reference && type->base() != nullptr) type = type->base();
        return analyzed(e, services_.findOrCreatePointerTypeDescriptor(*type, 0));
    }
    case U::k_dereference: {
        EE_Expression& operand = analyze(e.operand(), c_value);
        e.setOperand(operand);
        TD& type = typeOf(operand);
        // Only a pointer or an array has something to dereference.
        if ((type.kind() != TD::k_pointer && type.kind() != TD::k_array) || type.base() == nullptr) {
            // This is an EE_ParseException, unlike the EE_Exception of the other refusals, so a
            // caller has to be ready for both.
            throw EE_ParseException(EE_ParseException::k_notPointer, "");
        }
        // As an address the node takes the operand's own type; as a value it takes the pointed-to
        // type. For int* p, *p is an int when read and an int* when its address is wanted.
        return analyzed(e, context == c_address ? type : *type.base());
    }
    case U::k_sizeof: {
        if (context != c_value) throw EE_Exception(2, &e);
        // Parentheses are dropped from the tree here, because their overload would analyse the
        // operand as a plain value and an array would decay. With int a[10], sizeof((a)) still
        // sees int[10].
        EE_Expression* operand = &e.operand();
        while (EE_ParenthesesExpression* p = operand->asParenthesesExpression()) operand = &p->inner();
        e.setOperand(analyze(*operand, c_wholeValue));
        return analyzed(e, services_.sizetTypeDescriptor());
    }
    case U::k_creal:
    case U::k_cimag: {
        if (context != c_value) throw EE_Exception(2, &e);
        EE_Expression& operand = analyze(e.operand(), c_value);
        e.setOperand(operand);
        if (!services_.isComplex(typeOf(operand))) throw EE_Exception(2, &e);
        // The result is the real type of the same precision: creal of a complex double is a
        // double.
        return analyzed(e, services_.findOrCreatePredefinedTypeDescriptor(services_.nonComplexKind(typeOf(operand)), 0));
    }
    default:
        // typeid of an expression has no type to give.
        throw EE_Exception(3, &e);
    }
}

// Binary operators.

EE_Expression& EE_ExpressionEvaluator::analyze(EE_BinaryExpression& e, LoadContext context) {
    switch (e.kind()) {
    case B::k_logicalOr:
    case B::k_logicalAnd:
        return analyzeLogicalOperators(e, context);
    case B::k_equal:
    case B::k_notEqual:
    case B::k_greaterOrEqual:
    case B::k_lessOrEqual:
    case B::k_greater:
    case B::k_less:
        return analyzeComparisonOperators(e, context);
    case B::k_bitOr:
    case B::k_bitXor:
    case B::k_bitAnd:
    case B::k_shiftLeft:
    case B::k_shiftRight:
    case B::k_add:
    case B::k_subtract:
    case B::k_multiply:
    case B::k_divide:
    case B::k_remainder:
        return analyzeArithmeticOperators(e, context);
    case B::k_subscript:
        return analyzeSubscriptOperator(e, context);
    case B::k_concatenate:
        return analyzeConcatOperator(e, context);
    case B::k_comma:
        return analyzeCommaOperator(e, context);
    default:
        if (e.kind() >= B::k_assign && e.kind() <= B::k_orAssign) return analyzeAssignOperators(e, context);
        throw EE_Exception(3, &e);  // pointer-to-member operators
    }
}

EE_Expression& EE_ExpressionEvaluator::analyzeLogicalOperators(EE_BinaryExpression& e, LoadContext context) {
    if (context == c_address) throw EE_Exception(2, &e);
    // The conditions are stored before the check below, so hasSideEffects walks the converted left
    // operand. The casts do not hide anything from it, since the walk passes through them.
    e.setLeft(condition(e.left()));
    e.setRight(condition(e.right()));
    // Only the left operand is checked. In i++ && x it is refused while the checks are on; x &&
    // i++ passes.
    if (sideEffectChecks() && hasSideEffects(e.left())) throw EE_Exception(2, &e);
    return analyzed(e, services_.boolTypeDescriptor());
}

EE_Expression& EE_ExpressionEvaluator::analyzeComparisonOperators(EE_BinaryExpression& e, LoadContext context) {
    if (context == c_address) throw EE_Exception(2, &e);
    EE_Expression& left = analyze(e.left(), c_value);
    EE_Expression& right = analyze(e.right(), c_value);
    TD& l = typeOf(left);
    TD& r = typeOf(right);
    // Complex numbers have no order, so they can be compared only with == and !=.
    if (e.kind() != B::k_equal && e.kind() != B::k_notEqual && (services_.isComplex(l) || services_.isComplex(r))) {
        throw EE_Exception(2, &e);
    }
    EE_Expression* a = &left;
    EE_Expression* b = &right;
    // Pointers are handled first, because integralPromotion throws for a type that is not
    // arithmetic.
    if (pointerOperands(a, b)) {
        e.setLeft(*a);
        e.setRight(*b);
    } else {
        EE_Expression& pl = integralPromotion(left);
        EE_Expression& pr = integralPromotion(right);
        TD& tl = typeOf(pl);
        TD& tr = typeOf(pr);
        // Each side is converted against the other's promoted type, taken before either
        // conversion. For a short and a double, the short is first cast to int and then to double,
        // and the double stays as it is.
        e.setLeft(arithmeticConversion(pl, tr, 0, nullptr));
        e.setRight(arithmeticConversion(pr, tl, 0, nullptr));
    }
    // The result is bool whatever common type the operands were brought to.
    return analyzed(e, services_.boolTypeDescriptor());
}

EE_Expression& EE_ExpressionEvaluator::analyzeArithmeticOperators(EE_BinaryExpression& e, LoadContext context) {
    if (context == c_address) throw EE_Exception(2, &e);
    EE_Expression* left = &analyze(e.left(), c_value);
    EE_Expression* right = &analyze(e.right(), c_value);
    // Puts the pointer on the left so that the code below handles one layout: 2 + p becomes p + 2.
    // This is done for + alone, so 2 - p still has its pointer on the right and is refused below.
    if (e.kind() == B::k_add && isPointer(typeOf(*right))) {
        EE_Expression* pointer = right;
        right = left;
        left = pointer;
    }
    TD& l = typeOf(*left);
    TD& r = typeOf(*right);
    const bool integralOnly = e.kind() == B::k_bitOr || e.kind() == B::k_bitXor || e.kind() == B::k_bitAnd ||
                              e.kind() == B::k_shiftLeft || e.kind() == B::k_shiftRight ||
                              e.kind() == B::k_remainder;
    if (!isPointer(l)) {
        if (isPointer(r)) throw EE_Exception(0, right);
        // Tested on the types before promotion. A call counts by its result type, so f() & 1 is
        // accepted when f returns an int.
        if (integralOnly &&
            (!services_.isIntegral(arithmeticTypeOf(l)) || !services_.isIntegral(arithmeticTypeOf(r)))) {
            throw EE_Exception(2, &e);
        }
        EE_Expression& pl = integralPromotion(*left);
        EE_Expression& pr = integralPromotion(*right);
        if (e.kind() == B::k_shiftLeft || e.kind() == B::k_shiftRight) {
            // Each operand is promoted on its own; the left one gives the type.
            e.setLeft(pl);
            e.setRight(pr);
            // For a short s, s << 2L has type int: s is promoted to int, and the long on the right
            // does not widen the result.
            return analyzed(e, arithmeticTypeOf(typeOf(pl)));
        }
        TD& tl = typeOf(pl);
        TD& tr = typeOf(pr);
        // The left operand after conversion has the common type and gives the node its type. In 1
        // + 2.5 the left becomes a double and the right stays; in 2.5 + 1 it is the other way
        // round, and both are doubles.
        EE_Expression& cl = arithmeticConversion(pl, tr, 0, nullptr);
        e.setLeft(cl);
        e.setRight(arithmeticConversion(pr, tl, 0, nullptr));
        return analyzed(e, arithmeticTypeOf(typeOf(cl)));
    }
    if (e.kind() == B::k_add || (e.kind() == B::k_subtract && !isPointer(r))) {
        // Also refuses p + q: with two pointers the right one is not integral.
        if (!services_.isIntegral(arithmeticTypeOf(r))) throw EE_Exception(0, right);
        e.setLeft(*left);
        // The offset is promoted but not scaled here, and the result keeps the pointer's type.
        e.setRight(integralPromotion(*right));
        return analyzed(e, l);
    }
    if (e.kind() == B::k_subtract) {
        e.setLeft(pointerConversion(*left, r));
        e.setRight(pointerConversion(*right, l));
        return analyzed(e, services_.ptrdifftTypeDescriptor());
    }
    // The left operand is a pointer and the operator is neither + nor -, as in p * 2.
    throw EE_Exception(1, &e);
}

EE_Expression& EE_ExpressionEvaluator::analyzeSubscriptOperator(EE_BinaryExpression& e, LoadContext) {
    EE_Expression* base = &analyze(e.left(), c_value);
    EE_Expression* index = &analyze(e.right(), c_value);
    // Arrays are accepted beside pointers because some operands keep an array type even as a
    // value, such as an array that is an element of another array.
    auto addressable = [](const TD& t) { return t.kind() == TD::k_pointer || t.kind() == TD::k_array; };
    // C allows the index to come first, so 2[a] is turned into a[2]. If neither operand can be
    // indexed the node is refused.
    if (!addressable(typeOf(*base))) {
        if (!addressable(typeOf(*index))) throw EE_Exception(2, &e);
        EE_Expression* swapped = base;
        base = index;
        index = swapped;
    }
    if (!services_.isIntegral(arithmeticTypeOf(typeOf(*index)))) throw EE_Exception(2, &e);
    e.setLeft(*base);
    e.setRight(*index);
    // The base of a pointer or array type is the element type, and it becomes the type of the
    // node.
    TD* element = typeOf(*base).base();
    if (element == nullptr) throw EE_Exception(2, &e);
    return analyzed(e, *element);
}

EE_Expression& EE_ExpressionEvaluator::analyzeConcatOperator(EE_BinaryExpression& e, LoadContext) {
    EE_Expression& left = analyze(e.left(), c_value);
    EE_Expression& right = analyze(e.right(), c_value);
    e.setLeft(left);
    e.setRight(right);
    TD& l = typeOf(left);
    // Concatenation takes two char* or two wchar_t* operands. Testing the left against both and
    // the right against the left rules out a mix of the two.
    const bool string = services_.isSameAs(l, services_.pointerToCharTypeDescriptor()) ||
                        services_.isSameAs(l, services_.pointerToWchartTypeDescriptor());
    if (!string || !services_.isSameAs(typeOf(right), l)) throw EE_Exception(2, &e);
    return analyzed(e, l);
}

EE_Expression& EE_ExpressionEvaluator::analyzeAssignOperators(EE_BinaryExpression& e, LoadContext) {
    // The target is taken out of its parentheses, so (x) = 1 is stored as x = 1 and later steps
    // find the target directly.
    EE_Expression* target = &e.left();
    while (EE_ParenthesesExpression* p = target->asParenthesesExpression()) target = &p->inner();
    EE_Expression& left = analyze(*target, c_address);
    // The right operand is stored as analysed; no cast to the target's type is put in here.
    EE_Expression& right = analyze(e.right(), c_value);
    e.setLeft(left);
    e.setRight(right);
    return analyzed(e, typeOf(left));
}

EE_Expression& EE_ExpressionEvaluator::analyzeCommaOperator(EE_BinaryExpression& e, LoadContext) {
    // The left operand is analysed even though its value is dropped, so an error in it is still
    // refused.
    e.setLeft(analyze(e.left(), c_value));
    e.setRight(analyze(e.right(), c_value));
    return analyzed(e, typeOf(e.right()));
}

EE_Expression& EE_ExpressionEvaluator::analyze(EE_ConditionalExpression& e, LoadContext context) {
    e.setCondition(condition(e.condition()));
    // As with && and ||, what is refused is a side effect in the part that decides which operand
    // is evaluated. The branches themselves may have one.
    if (sideEffectChecks() && hasSideEffects(e.condition())) throw EE_Exception(2, &e);
    EE_Expression& second = analyze(e.second(), context);
    EE_Expression& third = analyze(e.third(), context);
    // Both types are read first, so that each branch is converted against the other's original
    // type.
    TD& x = typeOf(second);
    TD& y = typeOf(third);
    EE_Expression* a = &second;
    EE_Expression* b = &third;
    if (pointerOperands(a, b)) {
        e.setSecond(*a);
        e.setThird(*b);
    } else {
        e.setSecond(arithmeticConversion(second, y, 0, nullptr));
        e.setThird(arithmeticConversion(third, x, 0, nullptr));
    }
    // Read back from the node, because the second operand may have been replaced by a cast. For 1
    // : 2.5 the int branch becomes a double, and so does the whole expression.
    return analyzed(e, typeOf(e.second()));
}

// Calls.

namespace {

// Same result and the same parameters, pairwise and equal in number.
bool sameFunction(EE_DebuggerServices& services, const EE_VxruiTypeDescriptor& a, const EE_VxruiTypeDescriptor& b) {
    // The result types are compared first; a missing result type counts as different.
    if (a.base() == nullptr || b.base() == nullptr || !services.isSameAs(*a.base(), *b.base())) return false;
    // The counts are compared before the lists are walked, and a parameter without a type makes
    // the functions differ.
    if (a.parameterCount() != b.parameterCount()) return false;
    const EE_ParamType* p = a.parameters();
    const EE_ParamType* q = b.parameters();
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next) {
        if (p->type == nullptr || q->type == nullptr || !services.isSameAs(*p->type, *q->type)) return false;
    }
    return p == nullptr && q == nullptr;
}

}  // namespace

EE_Expression& EE_ExpressionEvaluator::analyze(EE_FunctionCallExpression& e, LoadContext) {
    // Analysed as an address, because a call needs the function itself; a callee whose type is not
    // a function type is refused.
    EE_Expression& callee = analyze(e.function(), c_address);
    e.setFunction(callee);
    TD& type = typeOf(callee);
    if (type.kind() != TD::k_function) throw EE_Exception(3, &e);
    const EE_VxruiTypeDescriptor& function = EE_VxruiTypeDescriptor::of(type);
    unsigned long n = 0;
    for (EE_Parameter* a = e.arguments(); a != nullptr; a = a->next()) ++n;
    const unsigned long p = function.parameterCount();
    // The count has to match exactly unless the function has an ellipsis, where more are allowed.
    // After this test n is at least p, so the unsigned n - p below cannot wrap round.
    if (n != p && !(function.hasEllipsis() && n >= p)) throw EE_Exception(0, &e);
    unsigned long i = 0;
    const EE_ParamType* parameter = function.parameters();
    for (EE_Parameter* a = e.arguments(); a != nullptr; a = a->next(), ++i) {
        EE_Expression& argument = analyze(a->argument(), c_value);
        // The list starts at the last argument, so the extra ones come first. With one parameter
        // and three arguments n - p is 2: positions 0 and 1 go to the ellipsis, and position 2,
        // the first argument in the source, meets the parameter.
        if (i < n - p) {
            // An argument that the ellipsis takes.
            a->setArgument(integralPromotion(argument));
            continue;
        }
        if (parameter == nullptr || parameter->type == nullptr) throw EE_Exception(0, &argument);
        TD& wanted = *parameter->type;
        // Parameters advance in step with the arguments, so their list has to run from last to
        // first as well. Arguments for the ellipsis skip this line and use up no parameter.
        parameter = parameter->next;
        TD& given = typeOf(argument);
        // A function named as an argument stands for its address. The parameter has to be a
        // pointer to a function with the same result and parameters, and the name is kept without
        // a cast.
        if (argument.asNameExpression() != nullptr && given.kind() == TD::k_function) {
            if (wanted.kind() != TD::k_pointer || wanted.base() == nullptr || wanted.base()->kind() != TD::k_function ||
                !sameFunction(services_, EE_VxruiTypeDescriptor::of(given), EE_VxruiTypeDescriptor::of(*wanted.base()))) {
                throw EE_Exception(0, &argument);
            }
            a->setArgument(argument);
        } else if (!services_.isSameAs(given, wanted)) {
            // The 1 marks a function argument: the parameter decides, so the conversion may also
            // narrow, as when a double is passed for an int.
            a->setArgument(arithmeticConversion(argument, wanted, 1, nullptr));
        } else {
            a->setArgument(argument);
        }
    }
    // The node gets the function type, not the result type; arithmeticTypeOf takes the result out
    // of it when an operator needs it.
    return analyzed(e, type);
}

// Conversions.

EE_TypeDescriptor* EE_ExpressionEvaluator::typeToPromoteTo(const EE_TypeDescriptor& type) {
    // Null means that the type needs no promotion. Types narrower than int go to signed int, so in
    // c + c with char operands both sides are cast to int; enum and wchar_t go to their underlying
    // type instead.
    switch (type.kind()) {
    case TD::k_enum:
    case TD::k_wchar_t:
        return &services_.underlyingTypeDescriptor(type);
    case TD::k_bool:
    case TD::k_char:
    case TD::k_signedChar:
    case TD::k_unsignedChar:
    case TD::k_short:
    case TD::k_unsignedShort:
        return &services_.signedIntTypeDescriptor();
    default:
        return nullptr;
    }
}

EE_Expression& EE_ExpressionEvaluator::integralPromotion(EE_Expression& e) {
    TD& type = arithmeticTypeOf(typeOf(e));
    // Pointers, classes and other non-arithmetic types stop here, so callers that may meet a
    // pointer have to deal with it first. A float or double passes and is returned without a cast.
    if (!services_.isArithmetic(type)) throw EE_Exception(0, &e);
    TD* target = typeToPromoteTo(type);
    return target != nullptr ? castTo(*target, e) : e;
}

EE_Expression& EE_ExpressionEvaluator::arithmeticConversion(EE_Expression& e, const EE_TypeDescriptor& otherType,
                                                            int functionArgument, const EE_TypeDescriptor* given) {
    // given, when not null, stands in for the operand's own type; the calls in this code pass null
    // and use the type of e.
    TD& T = arithmeticTypeOf(given != nullptr ? *given : typeOf(e));
    if (!services_.isArithmetic(T)) throw EE_Exception(0, &e);
    TD& O = arithmeticTypeOf(otherType);
    const bool otherComplex = services_.isComplex(O) != 0;
    const bool ownComplex = services_.isComplex(T) != 0;
    // Either side complex: a real floating target takes the complex form,
    // so that a complex operand never loses its imaginary part.
    const bool complex = otherComplex || ownComplex;
    // Precision is compared on the real kinds, so a complex float ranks as a float here and the
    // complex part is decided separately.
    const TD::Kind o = otherComplex ? services_.nonComplexKind(O) : O.kind();
    const TD::Kind t = ownComplex ? services_.nonComplexKind(T) : T.kind();
    const bool floating = t == TD::k_float || t == TD::k_double || t == TD::k_longDouble;
    // Where long is no larger than int, a long cannot hold every unsigned int, and the pair then
    // has to meet in unsigned long.
    const bool longAsInt = services_.sizeOfLongInt() == services_.sizeOfInt();
    // The other operand's own type where the target is of its kind: a
    // debuggee int that the run time classifies long keeps its size.
    TD* same = otherComplex ? nullptr : &O;
    TD* R = nullptr;
    // Works out what this one operand has to become; null leaves it alone. Operators call the
    // function once for each side with the types exchanged, so the cases for a pair have to agree:
    // either one side moves to the other's type, or both move to the same third type.
    switch (o) {
    case TD::k_int:
        // In an operator an int never pulls the other side towards it. Only an int parameter does.
        if (functionArgument) R = same;
        break;
    case TD::k_unsignedInt:
        // An unsigned int beside a long. With both 4 bytes wide the long becomes unsigned long,
        // and the k_long case below sends the unsigned int there too. With an 8-byte long this
        // side stays as it is.
        if (t == TD::k_long) R = longAsInt ? &services_.unsignedLongIntTypeDescriptor() : nullptr;
        else if (t == TD::k_int || functionArgument) R = same;
        break;
    case TD::k_long:
        if (t == TD::k_unsignedInt) {
            // The other half of that pair: with an 8-byte long the unsigned int becomes a long,
            // which can hold all its values.
            R = services_.sizeOfLongInt() <= services_.sizeOfInt() ? &services_.unsignedLongIntTypeDescriptor() : same;
        } else if (t == TD::k_unsignedLong && !functionArgument) {
            // Mixed signedness of one rank: the unsigned side converts only
            // when the signed one is larger.
            if (services_.sizeOf(O) > services_.sizeOf(T)) R = same;
        } else if (t == TD::k_int || functionArgument) {
            R = same;
        }
        break;
    case TD::k_unsignedLong:
        if (t == TD::k_int || t == TD::k_unsignedInt || functionArgument) R = same;
        // Mixed signedness of one rank converts to unsigned, as in C,
        // unless the signed side is the larger.
        else if (t == TD::k_long && services_.sizeOf(T) <= services_.sizeOf(O)) R = same;
        // A long long no wider than the unsigned long: both unsigned long long.
        else if (t == TD::k_longLong && services_.sizeOf(T) <= services_.sizeOf(O))
            R = &services_.unsignedLongLongIntTypeDescriptor();
        break;
    case TD::k_longLong:
        // An unsigned long as wide as the long long, say 8 bytes each, goes to unsigned long long,
        // and the k_unsignedLong case sends the long long there as well. A 4-byte unsigned long
        // falls to the next branch and becomes a long long.
        if (t == TD::k_unsignedLong && !functionArgument && services_.sizeOf(T) >= services_.sizeOf(O))
            R = &services_.unsignedLongLongIntTypeDescriptor();
        else if (functionArgument || !(t == TD::k_longLong || t == TD::k_unsignedLongLong || floating)) R = same;
        break;
    case TD::k_unsignedLongLong:
        if (functionArgument || !(t == TD::k_unsignedLongLong || floating)) R = same;
        break;
    case TD::k_float:
        // Integers become float and floating operands stay, since a double beside a float makes
        // the float move instead.
        if (functionArgument || !floating) {
            R = complex ? &services_.complexFloatTypeDescriptor() : &services_.floatTypeDescriptor();
        }
        break;
    case TD::k_double:
        // A float or an integer goes up to double; a double or long double is already wide enough.
        // With a complex operand on either side the target is the complex double.
        if (functionArgument || !(t == TD::k_double || t == TD::k_longDouble)) {
            R = complex ? &services_.complexDoubleTypeDescriptor() : &services_.doubleTypeDescriptor();
        }
        break;
    case TD::k_longDouble:
        if (functionArgument || t != TD::k_longDouble) {
            R = complex ? &services_.complexLongDoubleTypeDescriptor() : &services_.longDoubleTypeDescriptor();
        }
        break;
    // Kinds without a case ask for no conversion, so the operand is returned unchanged unless the
    // complex rule below applies.
    default:
        break;
    }
    if (R == nullptr && otherComplex && !ownComplex) {
        // A real of at least the other's precision meets a complex.
        if (t == TD::k_float) R = &services_.complexFloatTypeDescriptor();
        else if (t == TD::k_double) R = &services_.complexDoubleTypeDescriptor();
        else if (t == TD::k_longDouble) R = &services_.complexLongDoubleTypeDescriptor();
    }
    // No cast node is made when nothing has to change, so the operand keeps its place in the tree.
    if (R == nullptr) return e;
    EE_Expression& cast = services_.createCastExpression(EE_CastExpression::k_cCast, *R, e);
    cast.setAnalyzed(1);
    return cast;
}

EE_Expression& EE_ExpressionEvaluator::pointerConversion(EE_Expression& e, const EE_TypeDescriptor& pointer) {
    // An operand that already has this pointer type is returned itself, which spares the tree a
    // cast that does nothing.
    if (services_.isSameAs(typeOf(e), pointer)) return e;
    return castTo(pointer, e);
}
