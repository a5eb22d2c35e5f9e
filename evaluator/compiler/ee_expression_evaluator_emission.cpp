// Code emission of EE_ExpressionEvaluator: one pass over the analysed tree.
#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/runtime/runtime_calls.h"

using TD = EE_TypeDescriptor;
using U = EE_UnaryExpression;
using B = EE_BinaryExpression;
using EV = EE_ExpressionEvaluator;

namespace {

// These four predicates accept null and answer false for it, so callers can pass a declared type
// or a base type without checking that it exists.
bool isReference(const TD* t) { return t != nullptr && t->kind() == TD::k_reference; }
bool isArray(const TD* t) { return t != nullptr && t->kind() == TD::k_array; }
bool isPointer(const TD* t) { return t != nullptr && t->kind() == TD::k_pointer; }
bool isClass(const TD* t) { return t != nullptr && t->kind() == TD::k_class; }

// A node's type, or code 0 for a node analysis left untyped.
TD& typeOf(EE_Expression& e) {
    if (e.typeDescriptor() == nullptr) throw EE_Exception(0, &e);
    return *e.typeDescriptor();
}

// Gives the pointee, referent or element type of t. The node e serves only to report the failure:
// a type without a base ends in code 0 on e.
TD& baseOf(EE_Expression& e, const TD& t) {
    if (t.base() == nullptr) throw EE_Exception(0, &e);
    return *t.base();
}

// Looks through any parentheses to the declaration behind a plain name or a member access, so (a)
// and a give the same result. Every other node, such as a subscript or a cast, gives null, and
// callers must test for it.
EE_Declaration* declarationOf(EE_Expression& e) {
    EE_Expression* inner = &e;
    while (EE_ParenthesesExpression* p = inner->asParenthesesExpression()) inner = &p->inner();
    if (EE_NameExpression* n = inner->asNameExpression()) return n->name().declaration();
    if (EE_MemberExpression* m = inner->asMemberExpression()) return m->member().declaration();
    return nullptr;
}

}  // namespace

void EV::evaluate(EE_Expression& e) { evaluate(e, c_wholeValue, 0); }

void EV::evaluate(EE_Expression& e, LoadContext context, int onStack) {
    // Only names, members and casts tell c_wholeValue from c_value, so they receive the context
    // unchanged. The other nodes get c_value in its place, and their emitters can test for c_value
    // alone when deciding whether to read through an address.
    const LoadContext value = context == c_wholeValue ? c_value : context;
    switch (e.nodeClass()) {
    case EE_Expression::c_name:
        if (EE_NameExpression* n = e.asNameExpression()) return evaluate(*n, context, onStack);
        break;
    case EE_Expression::c_this:
        services_.loadThisPointer();
        return;
    case EE_Expression::c_literal:
        if (EE_LiteralExpression* n = e.asLiteralExpression()) return services_.loadConstant(n->value());
        break;
    case EE_Expression::c_unary:
        if (EE_UnaryExpression* n = e.asUnaryExpression()) return evaluate(*n, value, onStack);
        break;
    case EE_Expression::c_binary:
        if (EE_BinaryExpression* n = e.asBinaryExpression()) return evaluate(*n, value, onStack);
        break;
    case EE_Expression::c_conditional:
        if (EE_ConditionalExpression* n = e.asConditionalExpression()) return evaluate(*n, value, onStack);
        break;
    case EE_Expression::c_cast:
        if (EE_CastExpression* n = e.asCastExpression()) return evaluate(*n, context, onStack);
        break;
    case EE_Expression::c_sizeofType:
        if (EE_SizeofTypeExpression* n = e.asSizeofTypeExpression()) return services_.loadSizeOf(n->measured());
        break;
    case EE_Expression::c_typeidOfType:
    case EE_Expression::c_offsetof:
        return;  // analysis refuses them
    case EE_Expression::c_member:
        if (EE_MemberExpression* n = e.asMemberExpression()) return evaluate(*n, context, onStack);
        break;
    case EE_Expression::c_parentheses:
        if (EE_ParenthesesExpression* n = e.asParenthesesExpression()) return evaluate(n->inner(), value, onStack);
        break;
    case EE_Expression::c_imaginary:
        services_.loadImaginaryILiteral(typeOf(e));
        return;
    case EE_Expression::c_functionCall:
        if (EE_FunctionCallExpression* n = e.asFunctionCallExpression()) return evaluate(*n, value, onStack);
        break;
    default:
        break;
    }
    // Reached for an unknown node class, and also when a node's class and its as...() conversion
    // disagree, since those cases break instead of returning.
    throw EE_Exception(3, &e);
}

void EV::evaluate(EE_NameExpression& e, LoadContext context, int onStack) {
    // An earlier c_assignTarget pass has left the destination address below the value. That
    // address is complete for variables and implicit members alike, so one store serves both and
    // the declaration is not needed.
    if (context == c_store) {
        services_.store();
        return;
    }
    // The declaration is used without a null check, so the name must have been resolved by
    // analysis before emission starts.
    EE_Declaration& d = *e.name().declaration();
    const TD* declared = d.typeDescriptor();
    // A name found through a class is an implicit this->name, so the object comes from the this
    // pointer. Static members have no object, and with onStack set the address is already there;
    // both go on to evaluateVariable.
    if (!onStack && e.name().memberLookupChain() != nullptr && !d.isStaticMember()) {
        services_.loadThisPointer();
        if (context == c_address || context == c_assignTarget)
            services_.loadMemberAddress(e.name(), typeOf(e));
        else
            services_.loadMember(e.name(), typeOf(e));
        if (context == c_value && isReference(declared)) services_.dereference(typeOf(e));
        return;
    }
    evaluateVariable(d, typeOf(e), context, onStack);
}

void EV::evaluateVariable(EE_Declaration& d, TD& type, LoadContext context, int onStack) {
    const TD* declared = d.typeDescriptor();
    if (!onStack) {
        // A reference variable is loaded even when an address is wanted, because its value already
        // is the address of the object it refers to. Taking the variable's own address would give
        // the place of the reference instead.
        if ((context == c_address || context == c_assignTarget) && !isReference(declared) && !isArray(declared))
            services_.loadAddress(d);
        else
            services_.load(d);
    }
    // For int& r, load pushes the address held in r and dereference then replaces it with the int.
    // Under c_wholeValue the address stays. With onStack set nothing was loaded above, and the
    // read goes through the address the caller left.
    if ((context == c_value && isReference(declared)) || onStack) services_.dereference(type);
}

void EV::evaluate(EE_MemberExpression& e, LoadContext context, int onStack) {
    EE_Declaration& m = *e.member().declaration();
    if (m.isStaticMember()) {
        // The class's own variable: the object is neither read nor offset.
        if (context == c_store) services_.store();
        else evaluateVariable(m, typeOf(e), context, onStack);
        return;
    }
    // Pairs with the early return for c_assignTarget below: that pass leaves the address of the
    // object, not of the member, and storeMember applies the member itself. The two must change
    // together.
    if (context == c_store) {
        services_.storeMember(m);
        return;
    }
    // For s.x the object must supply its address, while for p->x the value of p already is that
    // address. After this line both forms look the same to the code below.
    if (!onStack) evaluate(e.object(), e.kind() == EE_MemberExpression::k_dot ? c_address : c_value, 0);
    if (context == c_assignTarget) return;
    TD& objectType = typeOf(e.object());
    // For p->x the object's type is a pointer, so the class is its base. A type without a base is
    // taken as the class itself.
    const TD& classType = objectType.base() != nullptr ? *objectType.base() : objectType;
    const TD* declared = m.typeDescriptor();
    if (context == c_address && !isReference(declared) && !isArray(declared))
        services_.loadMemberAddress(e.member(), classType);
    else
        services_.loadMember(e.member(), classType);
    // The member's slot holds an address when it is declared as a reference, so a value needs this
    // second read. The other contexts keep the address.
    if (context == c_value && isReference(declared)) services_.dereference(typeOf(e));
}

void EV::evaluate(EE_CastExpression& e, LoadContext context, int onStack) {
    TD& target = typeOf(e);
    EE_Expression& operand = e.operand();
    TD& source = typeOf(operand);
    // Conversion to bool is a comparison with zero in the source type, not a narrowing. A source
    // value of 256 gives true, whereas keeping only its low byte would give 0.
    if (target.kind() == TD::k_bool) {
        evaluate(operand, c_value, onStack);
        services_.loadZeroLiteral(source);
        services_.compareNotEqual(source);
        return;
    }
    const bool object = isReference(&target) || isClass(&target);
    // References and classes need the operand's address, since a base part is reached by adjusting
    // an address. Other targets pass context and onStack straight through; compound assignment
    // relies on this when its left side has been wrapped in a conversion.
    evaluate(operand, object ? c_address : context, onStack);
    if (object || (isPointer(&target) && isPointer(&source))) {
        const TD* to = isClass(&target) ? &target : target.base();
        const TD* from = (isPointer(&source) || isReference(&source)) ? source.base() : &source;
        // Between two classes the address may have to move to the base part within the derived
        // object. When lookupBase finds no path, the address stays as it is.
        if (isClass(to) && isClass(from)) {
            if (EE_MemberName* path = services_.lookupBase(*to, *from)) services_.loadBaseAddress(*path, *from);
        }
    }
    // The address now designates the target class part, so reading through it yields the converted
    // object and no further conversion is emitted.
    if (isClass(&target)) {
        services_.dereference(target);
        return;
    }
    services_.convertTo(target);
    // A cast to a reference leaves an address, which the caller keeps unless it asked for the
    // plain value.
    if (isReference(&target) && context == c_value) services_.dereference(baseOf(e, target));
}

// Arguments are pushed in list order and the function's address last, so it lies on top when the
// call is emitted. The count tells the call how many arguments lie below it; an empty list gives
// 0.
void EV::evaluate(EE_FunctionCallExpression& e, LoadContext, int) {
    unsigned long count = 0;
    for (EE_Parameter* a = e.arguments(); a != nullptr; a = a->next(), ++count) {
        EE_Expression& argument = a->argument();
        const TD* type = argument.typeDescriptor();
        // A function has no value to load, so a function named as an argument is passed by its
        // address.
        const bool function = argument.asNameExpression() != nullptr && type != nullptr && type->kind() == TD::k_function;
        evaluate(argument, function ? c_address : c_value, 0);
    }
    evaluate(e.function(), c_address, 0);
    services_.functionCall(count);
}

void EV::evaluate(EE_UnaryExpression& e, LoadContext context, int onStack) {
    EE_Expression& o = e.operand();
    switch (e.kind()) {
    case U::k_complement: evaluate(o, c_value, 0); services_.bitwiseNot(typeOf(o)); return;
    case U::k_not: evaluate(o, c_value, 0); services_.logicalNot(typeOf(o)); return;
    case U::k_negate: evaluate(o, c_value, 0); services_.negate(typeOf(o)); return;
    case U::k_plus: evaluate(o, context, onStack); services_.unaryPlus(typeOf(o)); return;
    case U::k_creal: evaluate(o, c_value, 0); services_.realPart(typeOf(o)); return;
    case U::k_cimag: evaluate(o, c_value, 0); services_.imaginaryPart(typeOf(o)); return;
    // The operand's address is the result, so no operation follows it. For &*p the dereference
    // stops at the value of p and memory is not read.
    case U::k_addressOf: evaluate(o, c_address, 0); return;
    case U::k_dereference:
        if (context == c_store) {
            services_.store();
            return;
        }
        // The operand's value is the address of the designated object. Address and assignment
        // contexts stop there; only c_value reads through it. With onStack set that address is
        // already present, and evaluating the operand again would push a second one.
        if (!onStack) {
            evaluate(o, c_value, 0);
            if (context != c_value) return;
        }
        services_.dereference(baseOf(o, typeOf(o)));
        return;
    // Only the operand's type is used. The operand itself is not emitted, so its side effects do
    // not happen.
    case U::k_sizeof: services_.loadSizeOf(typeOf(o)); return;
    case U::k_typeid: return;
    case U::k_preIncrement:
    case U::k_preDecrement:
    case U::k_postIncrement:
    case U::k_postDecrement: {
        // The environment word asks nothing more: an increment never stores.
        unsigned environment = 0;
        debuggerEnvironment(&environment);
        evaluate(o, c_value, 0);
        // A postfix form yields the value before the change, which is already on the stack. With i
        // equal to 5, i++ leaves 5 and ++i goes on to leave 6; neither writes to i.
        if (e.kind() == U::k_postIncrement || e.kind() == U::k_postDecrement) return;
        const bool up = e.kind() == U::k_preIncrement;
        TD& type = typeOf(e);
        services_.loadOneLiteral(type);
        TD& ot = typeOf(o);
        // A pointer moves by whole elements, so the one is scaled by the element size first: with
        // 4-byte elements, ++p adds 4 to the address.
        if (isPointer(&ot) || isArray(&ot)) {
            TD& element = baseOf(o, ot);
            services_.loadSizeOf(element);
            services_.multiply(services_.signedIntTypeDescriptor());
            if (up) services_.addressAdd(element);
            else services_.addressSubtract(element);
        } else {
            services_.convertTo(type);
            if (up) services_.add(type);
            else services_.subtract(type);
        }
        return;
    }
    default: throw EE_Exception(3, &e);
    }
}

void EV::evaluate(EE_BinaryExpression& e, LoadContext context, int onStack) {
    switch (e.kind()) {
    case B::k_logicalOr:
    case B::k_logicalAnd: return evaluateLogicalOperators(e, context, onStack);
    case B::k_equal: case B::k_notEqual: case B::k_greaterOrEqual: case B::k_lessOrEqual: case B::k_greater:
    case B::k_less:
        return evaluateComparisonOperators(e, context, onStack);
    case B::k_bitOr: case B::k_bitXor: case B::k_bitAnd: case B::k_shiftLeft: case B::k_shiftRight: case B::k_add:
    case B::k_subtract: case B::k_multiply: case B::k_divide: case B::k_remainder:
        return evaluateArithmeticOperators(e, context, onStack);
    case B::k_subscript: {
        EE_Expression& base = e.left();
        TD& element = typeOf(e);
        if (context == c_store) {
            evaluate(base, c_store, 0);
            return;
        }
        if (onStack) {
            evaluate(base, c_assignTarget, 1);
            return;
        }
        // Only an array's base is taken by its address: a pointer's value,
        // however it is reached ((*pp)[i], pp[i][j], ((int *)v)[i]), is the
        // address to index from.
        EE_Declaration* d = declarationOf(base);
        const TD* undecayed = d != nullptr ? d->typeDescriptor() : base.typeDescriptor();
        evaluate(base, isArray(undecayed) ? c_address : c_value, 0);
        evaluate(e.right(), c_value, 0);
        // index leaves the address of the element. Stopping there serves &a[i] and assignment
        // targets, and only a value read continues with the dereference.
        services_.index(element);
        if (context == c_value) services_.dereference(element);
        return;
    }
    case B::k_concatenate:
        evaluate(e.left(), c_value, 0);
        evaluate(e.right(), c_value, 0);
        services_.concatenate(typeOf(e.left()));
        return;
    case B::k_comma:
        evaluate(e.left(), c_value, 0);
        // The left value is dropped before the right operand is emitted, so only the right one
        // remains as the result.
        services_.pop();
        evaluate(e.right(), c_value, 0);
        return;
    case B::k_arrowStar:
    case B::k_dotStar: return;
    default:
        // The range test relies on the assignment kinds being contiguous in the enumeration, from
        // k_assign to k_orAssign. A kind placed between them is taken for an assignment unless it
        // has a case above.
        if (e.kind() >= B::k_assign && e.kind() <= B::k_orAssign) return evaluateAssignOperators(e, context, onStack);
        throw EE_Exception(3, &e);
    }
}

// Emits short-circuit code. For x || y a true x loads one and jumps to b, past y; a false x jumps
// to a, where y is evaluated and its value becomes the result. && mirrors this with zero. The
// result designates no object, so c_address ends in code 2.
void EV::evaluateLogicalOperators(EE_BinaryExpression& e, LoadContext context, int) {
    if (context == c_address) throw EE_Exception(2, &e);
    EE_Label& a = services_.createLabel();
    EE_Label& b = services_.createLabel();
    evaluate(e.left(), c_value, 0);
    if (e.kind() == B::k_logicalOr) {
        services_.skipIfFalseUntil(a);
        services_.loadOneLiteral(services_.boolTypeDescriptor());
    } else {
        services_.skipIfTrueUntil(a);
        services_.loadZeroLiteral(services_.boolTypeDescriptor());
    }
    services_.skipUntil(b);
    services_.defineLabel(a);
    evaluate(e.right(), c_value, 0);
    services_.defineLabel(b);
}

void EV::evaluateComparisonOperators(EE_BinaryExpression& e, LoadContext context, int) {
    if (context == c_address) throw EE_Exception(2, &e);
    evaluate(e.left(), c_value, 0);
    evaluate(e.right(), c_value, 0);
    // Only the left operand's type selects the comparison, so both operands must already have been
    // brought to a common type by the casts that analysis inserts.
    TD& l = typeOf(e.left());
    switch (e.kind()) {
    case B::k_equal: services_.compareEqual(l); break;
    case B::k_notEqual: services_.compareNotEqual(l); break;
    case B::k_greaterOrEqual: services_.compareGreaterOrEqual(l); break;
    case B::k_lessOrEqual: services_.compareLessOrEqual(l); break;
    case B::k_greater: services_.compareGreater(l); break;
    default: services_.compareLess(l); break;
    }
}

void EV::evaluateArithmeticOperators(EE_BinaryExpression& e, LoadContext, int) {
    TD& l = typeOf(e.left());
    evaluate(e.left(), c_value, 0);
    evaluate(e.right(), c_value, 0);
    if (!isPointer(&l)) {
        switch (e.kind()) {
        case B::k_bitOr: services_.bitwiseOr(l); break;
        case B::k_bitXor: services_.bitwiseXor(l); break;
        case B::k_bitAnd: services_.bitwiseAnd(l); break;
        case B::k_shiftLeft: services_.shiftLeft(l); break;
        case B::k_shiftRight: services_.shiftRight(l); break;
        case B::k_add: services_.add(l); break;
        case B::k_subtract: services_.subtract(l); break;
        case B::k_multiply: services_.multiply(l); break;
        case B::k_divide: services_.divide(l); break;
        default: services_.remainder(l); break;
        }
        return;
    }
    TD& element = baseOf(e.left(), l);
    // The difference of two pointers is first a distance in bytes, then divided by the element
    // size: addresses 1012 and 1000 with 4-byte elements give 12 / 4 = 3.
    if (isPointer(e.right().typeDescriptor())) {
        services_.addressSubtract(element);
        services_.loadSizeOf(element);
        services_.divide(services_.signedIntTypeDescriptor());
        return;
    }
    // The integer on top is scaled before it is applied, so p + 3 with 4-byte elements moves the
    // address by 12.
    services_.loadSizeOf(element);
    services_.multiply(services_.signedIntTypeDescriptor());
    if (e.kind() == B::k_add) services_.addressAdd(element);
    else services_.addressSubtract(element);
}

void EV::evaluateAssignOperators(EE_BinaryExpression& e, LoadContext context, int onStack) {
    EE_Expression& l = e.left();
    EE_Expression& r = e.right();
    // Happens when this assignment is itself the target of another, as in (a = b) = c. The store
    // belongs to the innermost left operand, so the request is handed down.
    if (context == c_store) {
        evaluate(l, c_store, 0);
        return;
    }
    evaluate(l, c_assignTarget, 0);
    if (onStack) return;
    // The store uses up one copy of the address; the other stays below for reading the result
    // back, or for an enclosing assignment.
    services_.duplicate();
    TD* target = &typeOf(l);
    EE_Expression* inner = &l;
    while (EE_ParenthesesExpression* p = inner->asParenthesesExpression()) inner = &p->inner();
    EE_UnaryExpression* star = inner->asUnaryExpression();
    if (star != nullptr && star->kind() == U::k_dereference && target->base() != nullptr &&
        (isPointer(target) || isArray(target)))
        target = target->base();
    const bool pointerTarget = isPointer(target) || isArray(target);
    const bool additive = e.kind() == B::k_addAssign || e.kind() == B::k_subtractAssign;
    EE_Expression* value = &r;
    if (e.kind() != B::k_assign) {
        // A pointer target takes only =, += and -=. Any other compound operator ends in code 2.
        if (pointerTarget && !additive) throw EE_Exception(2, &e);
        if (pointerTarget) {
            evaluate(l, c_value, 0);
        } else {
            // A third copy of the address is spent on reading the current value, so the left
            // operand's address is computed once here. The onStack argument of 1 below makes the
            // conversion and the operand beneath it use this copy.
            services_.duplicate();
            EE_Expression& current = arithmeticConversion(l, typeOf(r), 0, target);
            evaluate(current, c_value, 1);
            // For a small integer target the right operand is converted towards int rather than
            // the target's own type. The operation below then runs in the type of the converted
            // right operand.
            TD* promoted = typeToPromoteTo(*target);
            value = &arithmeticConversion(r, promoted != nullptr ? *promoted : *target, 0, nullptr);
        }
    }
    evaluate(*value, c_value, 0);
    TD& vt = typeOf(*value);
    switch (e.kind()) {
    case B::k_multiplyAssign: services_.multiply(vt); break;
    case B::k_divideAssign: services_.divide(vt); break;
    case B::k_remainderAssign: services_.remainder(vt); break;
    case B::k_shiftRightAssign: services_.shiftRight(vt); break;
    case B::k_shiftLeftAssign: services_.shiftLeft(vt); break;
    case B::k_andAssign: services_.bitwiseAnd(vt); break;
    case B::k_xorAssign: services_.bitwiseXor(vt); break;
    case B::k_orAssign: services_.bitwiseOr(vt); break;
    case B::k_addAssign:
    case B::k_subtractAssign:
        if (pointerTarget) {
            TD& element = baseOf(l, *target);
            // As in plain pointer arithmetic, the right operand counts elements: p += 2 with
            // 4-byte elements adds 8 to the address.
            services_.loadSizeOf(element);
            services_.multiply(services_.signedIntTypeDescriptor());
            if (e.kind() == B::k_addAssign) services_.addressAdd(element);
            else services_.addressSubtract(element);
        } else if (e.kind() == B::k_addAssign) {
            services_.add(vt);
        } else {
            services_.subtract(vt);
        }
        break;
    default: break;
    }
    // The operation may have run in a wider type than the target, so its result is converted back
    // before the store. With int i equal to 5, i += 2.5 computes 7.5 as a double and stores 7.
    if (!pointerTarget && !services_.isSameAs(*target, vt)) services_.convertTo(*target);
    evaluate(l, c_store, 0);
    // The result is read back through the remaining address, so it is the value as converted to
    // the target. An enclosing assignment wants the address itself, which is therefore left in
    // place.
    if (context != c_assignTarget) evaluate(l, context, 1);
}

// Only the chosen branch runs: a false condition jumps to a and the third operand, a true one runs
// the second and jumps past the third to b. Both branches get the same context and onStack, so the
// code after b finds the same kind of result, value or address, from either.
void EV::evaluate(EE_ConditionalExpression& e, LoadContext context, int onStack) {
    EE_Label& a = services_.createLabel();
    EE_Label& b = services_.createLabel();
    evaluate(e.condition(), c_value, 0);
    services_.skipIfFalseUntil(a);
    evaluate(e.second(), context, onStack);
    services_.skipUntil(b);
    services_.defineLabel(a);
    evaluate(e.third(), context, onStack);
    services_.defineLabel(b);
}
