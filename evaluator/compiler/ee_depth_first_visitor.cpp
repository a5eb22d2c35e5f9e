/*
 * Walks an expression tree by double dispatch: visitExpression picks the visit method for the
 * node's class, and that method hands each child expression back to visitExpression. Both calls
 * are virtual, so a subclass can act on one node class and inherit the walk for the rest, or
 * override visitExpression to filter every descent at a single point. Nodes without child
 * expressions have empty methods, which is where the recursion ends. A subclass that overrides an
 * inner node's method has to call the base method if it still wants the children visited.
 */
#include "evaluator/compiler/ee_depth_first_visitor.h"

void EE_DepthFirstVisitor::visitExpression(EE_Expression& e) {
    // The tag chooses the case and the matching as-method supplies the typed pointer. If the two
    // disagree the pointer is null and the node is passed over without an error; a tag with no
    // case is passed over too.
    switch (e.nodeClass()) {
    case EE_Expression::c_name:
        if (EE_NameExpression* node = e.asNameExpression()) visitNameExpression(*node);
        break;
    case EE_Expression::c_this:
        if (EE_ThisExpression* node = e.asThisExpression()) visitThisExpression(*node);
        break;
    case EE_Expression::c_literal:
        if (EE_LiteralExpression* node = e.asLiteralExpression()) visitLiteralExpression(*node);
        break;
    case EE_Expression::c_unary:
        if (EE_UnaryExpression* node = e.asUnaryExpression()) visitUnaryExpression(*node);
        break;
    case EE_Expression::c_binary:
        if (EE_BinaryExpression* node = e.asBinaryExpression()) visitBinaryExpression(*node);
        break;
    case EE_Expression::c_conditional:
        if (EE_ConditionalExpression* node = e.asConditionalExpression()) visitConditionalExpression(*node);
        break;
    case EE_Expression::c_cast:
        if (EE_CastExpression* node = e.asCastExpression()) visitCastExpression(*node);
        break;
    case EE_Expression::c_sizeofType:
        if (EE_SizeofTypeExpression* node = e.asSizeofTypeExpression()) visitSizeofTypeExpression(*node);
        break;
    case EE_Expression::c_typeidOfType:
        if (EE_TypeidOfTypeExpression* node = e.asTypeidOfTypeExpression()) visitTypeidOfTypeExpression(*node);
        break;
    case EE_Expression::c_offsetof:
        if (EE_OffsetofExpression* node = e.asOffsetofExpression()) visitOffsetofExpression(*node);
        break;
    case EE_Expression::c_member:
        if (EE_MemberExpression* node = e.asMemberExpression()) visitMemberExpression(*node);
        break;
    case EE_Expression::c_parentheses:
        if (EE_ParenthesesExpression* node = e.asParenthesesExpression()) visitParenthesesExpression(*node);
        break;
    case EE_Expression::c_imaginary:
        if (EE_ImaginaryExpression* node = e.asImaginaryExpression()) visitImaginaryExpression(*node);
        break;
    case EE_Expression::c_functionCall:
        if (EE_FunctionCallExpression* node = e.asFunctionCallExpression()) visitFunctionCallExpression(*node);
        break;
    }
}

void EE_DepthFirstVisitor::visitUnaryExpression(EE_UnaryExpression& e) { visitExpression(e.operand()); }

void EE_DepthFirstVisitor::visitBinaryExpression(EE_BinaryExpression& e) {
    // Left goes before right, so a visitor that stops at its first match finds the leftmost one.
    visitExpression(e.left());
    visitExpression(e.right());
}

void EE_DepthFirstVisitor::visitConditionalExpression(EE_ConditionalExpression& e) {
    // All three operands are walked, whichever branch would be chosen at run time.
    visitExpression(e.condition());
    visitExpression(e.second());
    visitExpression(e.third());
}

void EE_DepthFirstVisitor::visitCastExpression(EE_CastExpression& e) { visitExpression(e.operand()); }

void EE_DepthFirstVisitor::visitParenthesesExpression(EE_ParenthesesExpression& e) { visitExpression(e.inner()); }

// The operand is a name and not an expression, so there is nothing to descend into.
void EE_DepthFirstVisitor::visitOffsetofExpression(EE_OffsetofExpression&) {}

// Only the object is an expression; the member is an EE_Name and a subclass has to read it from
// the node.
void EE_DepthFirstVisitor::visitMemberExpression(EE_MemberExpression& e) { visitExpression(e.object()); }

void EE_DepthFirstVisitor::visitNameExpression(EE_NameExpression&) {}

void EE_DepthFirstVisitor::visitThisExpression(EE_ThisExpression&) {}

void EE_DepthFirstVisitor::visitLiteralExpression(EE_LiteralExpression&) {}

void EE_DepthFirstVisitor::visitSizeofTypeExpression(EE_SizeofTypeExpression&) {}

void EE_DepthFirstVisitor::visitTypeidOfTypeExpression(EE_TypeidOfTypeExpression&) {}

void EE_DepthFirstVisitor::visitImaginaryExpression(EE_ImaginaryExpression&) {}

void EE_DepthFirstVisitor::visitFunctionCallExpression(EE_FunctionCallExpression& e) {
    visitExpression(e.function());
    // Follows the list's own links, so the order is that of the list and not of the source text. A
    // call without arguments has a null list and the loop does not run.
    for (EE_Parameter* p = e.arguments(); p != nullptr; p = p->next()) visitParameter(*p);
}

void EE_DepthFirstVisitor::visitParameter(EE_Parameter& p) { visitExpression(p.argument()); }
