// InternalRepresentation: an expression handle (EXPR_INT_REP* to the
// engine): the text, language, last error message and the state the run
// time reads through the current handle; the entries that make, free and
// read handles.
#ifndef EVALUATOR_INTERFACE_INTERNAL_REPRESENTATION_H
#define EVALUATOR_INTERFACE_INTERNAL_REPRESENTATION_H

#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/message.h"
#include "evaluator/services/svc.h"
#include "foundation/byte_string.h"

class RootTreeNode;
class TypeItem;
struct CompiledExpression;
class ScopeItem;
class StackItem;

class InternalRepresentation {
public:
    // A null text gives the empty expression.
    InternalRepresentation(int language, const unsigned char* text);
    // Never leaves itself current.
    ~InternalRepresentation();
    InternalRepresentation(const InternalRepresentation&) = delete;
    InternalRepresentation& operator=(const InternalRepresentation&) = delete;

    // Makes this handle current (recording a non-null context); returns the
    // handle that was current before.
    InternalRepresentation* makeCurrent(CONTEXT_INFO* context);
    // Releases what a validation made; text, message, language and context
    // survive.
    void reset();
    // The start of a validation: current, reset, the address width of the
    // context, and a new context scope, which it returns.
    ScopeItem* initializeAndMakeCurrent(CONTEXT_INFO* context);

    static InternalRepresentation* current() { return _currentRep; }
    // The result tree's root for the validation result's type, made on first
    // request over this handle's state; owned, deleted by reset.
    RootTreeNode* getTreeRoot(const TypeItem& resultType);

    RuntimeStack _stack;
    HandleState _state;
    ByteString _expression;
    Message _message;
    int _language;
    RootTreeNode* _treeRoot = nullptr;
    ScopeItem* _contextScope = nullptr;
    CompiledExpression* _compiled = nullptr;
    // Not owned: the engine frees it (see forgetValidationResult).
    StackItem* _validationResult = nullptr;

private:
    static InternalRepresentation* _currentRep;
};

struct EXPR_INT_REP;

// The engine may free a validation result before or after its handle: the
// handle that still refers to the item forgets it.
void rememberValidationResult(InternalRepresentation& handle, StackItem* item);
void forgetValidationResult(const StackItem* item);
// The handle whose validation result the item is, or null.
InternalRepresentation* handleOfValidationResult(const StackItem* item);

// The entry points of slots 2, 3, 4 and 38.
UBYTE2 DbgBuildExprIntRep(unsigned char* text, CONTEXT_INFO* context, unsigned language, unsigned n,
                          EXPR_INT_REP** place);
void DbgResetExprIntRep(EXPR_INT_REP* handle);
void DbgFreeExprIntRep(EXPR_INT_REP* handle);
const UBYTE1* DbgExtendedErrorInfo(EXPR_INT_REP* handle, const char* locale);

#endif
