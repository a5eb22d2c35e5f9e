// CompiledExpression: the byte code of one validated expression and the
// type analysis gave it; the front-end driver that compiles a text into
// one (every failure leaving as one ParseError*), runs it and frees it.
#ifndef EVALUATOR_COMPILER_COMPILED_EXPRESSION_H
#define EVALUATOR_COMPILER_COMPILED_EXPRESSION_H

class EE_InstructionStream;
class ScopeItem;
class TypeItem;

struct CompiledExpression {
    EE_InstructionStream* code = nullptr;  // owned
    const TypeItem* resultType = nullptr;  // not owned
};

int exprInit();
void exprTerm();
// Compiles the text in the scope (and the current handle's file scope).
const TypeItem* exprBuild(const char* text, const ScopeItem* scope, CompiledExpression* out);
// Runs the code on the current handle's stack; the value stays there.
const TypeItem* exprEval(CompiledExpression* c);
void exprFree(CompiledExpression* c);

#endif
