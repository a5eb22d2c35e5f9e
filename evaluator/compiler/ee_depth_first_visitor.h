// EE_DepthFirstVisitor: walks an expression tree depth first, left to
// right; subclasses override the nodes they care about.
// EE_FastDepthFirstVisitor: the same walk, ended early by a stop flag.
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

// A depth-first visitor that a subclass can stop: once stopped, it descends
// into no further expression.
class EE_FastDepthFirstVisitor : public EE_DepthFirstVisitor {
public:
    void visitExpression(EE_Expression& e) override {
        if (!stop_) EE_DepthFirstVisitor::visitExpression(e);
    }
    int stopped() const { return stop_; }

protected:
    void stop() { stop_ = 1; }

private:
    int stop_ = 0;
};

#endif
