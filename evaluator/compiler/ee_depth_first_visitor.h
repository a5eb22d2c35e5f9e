// EE_DepthFirstVisitor: walks an expression tree depth first, left to
// right; subclasses override the nodes they care about.
#ifndef EVALUATOR_COMPILER_EE_DEPTH_FIRST_VISITOR_H
#define EVALUATOR_COMPILER_EE_DEPTH_FIRST_VISITOR_H

#include "evaluator/compiler/ee_expression.h"

class EE_DepthFirstVisitor {
public:
    // Calls the visit operation of the node's class.
    virtual void visitExpression(EE_Expression& e);
    virtual void visitUnaryExpression(EE_UnaryExpression& e);
    virtual void visitBinaryExpression(EE_BinaryExpression& e);
    virtual void visitConditionalExpression(EE_ConditionalExpression& e);
    virtual void visitCastExpression(EE_CastExpression& e);
    virtual void visitParenthesesExpression(EE_ParenthesesExpression& e);
    virtual void visitOffsetofExpression(EE_OffsetofExpression& e);
    virtual void visitMemberExpression(EE_MemberExpression& e);
    virtual void visitNameExpression(EE_NameExpression& e);
    virtual void visitThisExpression(EE_ThisExpression& e);
    virtual void visitLiteralExpression(EE_LiteralExpression& e);
    virtual void visitSizeofTypeExpression(EE_SizeofTypeExpression& e);
    virtual void visitTypeidOfTypeExpression(EE_TypeidOfTypeExpression& e);
    virtual void visitImaginaryExpression(EE_ImaginaryExpression& e);
    virtual void visitFunctionCallExpression(EE_FunctionCallExpression& e);
    // Visits the argument.
    virtual void visitParameter(EE_Parameter& p);
    virtual ~EE_DepthFirstVisitor() {}
};

#endif
