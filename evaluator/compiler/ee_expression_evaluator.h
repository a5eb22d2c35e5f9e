// EE_ExpressionEvaluator: types an expression tree before code is emitted:
// every node gets its type, implicit conversions become cast nodes, and
// what the evaluator cannot compute is refused with an EE_Exception.
#ifndef EVALUATOR_COMPILER_EE_EXPRESSION_EVALUATOR_H
#define EVALUATOR_COMPILER_EE_EXPRESSION_EVALUATOR_H

#include "evaluator/compiler/ee_debugger_services.h"
#include "evaluator/compiler/ee_expression.h"
#include "evaluator/compiler/ee_type_descriptor.h"

class EE_ExpressionEvaluator {
public:
    // What the parent wants of a node.
    enum LoadContext : int {
        c_value = 0,
        c_wholeValue = 1,  // arrays and references are not decayed
        c_address = 2,     // the node must designate an object
        c_assignTarget = 3,
        c_store = 4,
    };

    explicit EE_ExpressionEvaluator(EE_DebuggerServices& services) : services_(services) {}

    // The node itself when already analysed, else analyze(e, c_wholeValue).
    EE_Expression& analyze(EE_Expression& e);
    // The analysed node, which may be a new one that replaces e.
    EE_Expression& analyze(EE_Expression& e, LoadContext context);

    EE_Expression& analyze(EE_NameExpression& e, LoadContext context);
    EE_Expression& analyze(EE_ThisExpression& e, LoadContext context);
    EE_Expression& analyze(EE_LiteralExpression& e, LoadContext context);
    EE_Expression& analyze(EE_UnaryExpression& e, LoadContext context);
    EE_Expression& analyze(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyze(EE_ConditionalExpression& e, LoadContext context);
    EE_Expression& analyze(EE_CastExpression& e, LoadContext context);
    EE_Expression& analyze(EE_SizeofTypeExpression& e, LoadContext context);
    EE_Expression& analyze(EE_MemberExpression& e, LoadContext context);
    EE_Expression& analyze(EE_ParenthesesExpression& e, LoadContext context);
    EE_Expression& analyze(EE_ImaginaryExpression& e, LoadContext context);
    EE_Expression& analyze(EE_FunctionCallExpression& e, LoadContext context);

    EE_Expression& analyzeLogicalOperators(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyzeComparisonOperators(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyzeArithmeticOperators(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyzeAssignOperators(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyzeSubscriptOperator(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyzeConcatOperator(EE_BinaryExpression& e, LoadContext context);
    EE_Expression& analyzeCommaOperator(EE_BinaryExpression& e, LoadContext context);

    // The operand, or a cast of it to int or to its underlying type.
    EE_Expression& integralPromotion(EE_Expression& e);
    // int for the small integers, the underlying type of an enumeration or
    // wchar_t, none for all others.
    EE_TypeDescriptor* typeToPromoteTo(const EE_TypeDescriptor& type);
    // e converted towards the other operand's type, or e; functionArgument
    // 1 for a call's argument against its parameter; type stands for e's
    // own type when given.
    EE_Expression& arithmeticConversion(EE_Expression& e, const EE_TypeDescriptor& other, int functionArgument,
                                        const EE_TypeDescriptor* type);
    EE_Expression& pointerConversion(EE_Expression& e, const EE_TypeDescriptor& pointer);
    // Code emission over the analysed tree: evaluate(e) is evaluate(e,
    // c_wholeValue, 0); onStack 1 says the node's object address is already
    // on the stack, so only the access through it is emitted.
    void evaluate(EE_Expression& e);
    void evaluate(EE_Expression& e, LoadContext context, int onStack);
    void evaluate(EE_NameExpression& e, LoadContext context, int onStack);
    // A variable named on its own (a static member too) of the given type.
    void evaluateVariable(EE_Declaration& d, EE_TypeDescriptor& type, LoadContext context, int onStack);
    void evaluate(EE_MemberExpression& e, LoadContext context, int onStack);
    void evaluate(EE_CastExpression& e, LoadContext context, int onStack);
    void evaluate(EE_UnaryExpression& e, LoadContext context, int onStack);
    void evaluate(EE_BinaryExpression& e, LoadContext context, int onStack);
    void evaluate(EE_ConditionalExpression& e, LoadContext context, int onStack);
    void evaluate(EE_FunctionCallExpression& e, LoadContext context, int onStack);
    void evaluateLogicalOperators(EE_BinaryExpression& e, LoadContext context, int onStack);
    void evaluateComparisonOperators(EE_BinaryExpression& e, LoadContext context, int onStack);
    void evaluateArithmeticOperators(EE_BinaryExpression& e, LoadContext context, int onStack);
    void evaluateAssignOperators(EE_BinaryExpression& e, LoadContext context, int onStack);

    // Whether the subtree increments, decrements or assigns.
    int hasSideEffects(EE_Expression& e);

    EE_DebuggerServices& services() const { return services_; }

private:
    EE_TypeDescriptor& typeOf(EE_Expression& e);
    // A call's result type in place of its function type.
    EE_TypeDescriptor& arithmeticTypeOf(const EE_TypeDescriptor& type);
    EE_TypeDescriptor& decayed(EE_TypeDescriptor& type, EE_Expression& e);
    EE_Expression& castTo(const EE_TypeDescriptor& type, EE_Expression& e);
    EE_Expression& analyzed(EE_Expression& e, EE_TypeDescriptor& type);
    EE_Expression& condition(EE_Expression& e);
    // With a pointer among the two: each pointer converted to the other's
    // type, or the other operand cast to the pointer's; false without one.
    bool pointerOperands(EE_Expression*& a, EE_Expression*& b);
    bool sideEffectChecks();

    EE_DebuggerServices& services_;
};

#endif
