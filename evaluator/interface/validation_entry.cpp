/*
 * Turns an expression handle's text into code and a result type, then runs that code to test or
 * fetch a value. DbgValidateExpr must succeed first: it leaves the compiled code and the
 * remembered result item in the handle, and HandleEvaluate refuses to run without both. Test and
 * evaluation share HandleEvaluate and take the outcome off the handle's stack. Failures travel
 * inside as exceptions and leave the entries as numbers; the handlers of validation also store a
 * message in the handle. Result items belong to the caller, who gives them back through the two
 * free functions.
 */
#include "evaluator/interface/validation_entry.h"

#include <memory>

#include "evaluator/compiler/compiled_expression.h"
#include "evaluator/interface/entry_trace.h"
#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/results/root_tree_node.h"
#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/message.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_item.h"

namespace {

const char* const kValidate = "UBYTE2 DbgValidateExpr(EXPR_INT_REP*, CONTEXT_INFO*, TYPE_RESULT_INFO**)";
const char* const kTest = "UBYTE2 DbgTestExpr(EXPR_INT_REP*, CONTEXT_INFO*)";
const char* const kEvaluate = "UBYTE2 DbgEvaluateExpr(EXPR_INT_REP*, CONTEXT_INFO*, EVAL_RESULT_INFO**, UBYTE1**)";
const char* const kHandleEvaluate = "const TypeItem* HandleEvaluate(InternalRepresentation&, CONTEXT_INFO*)";

InternalRepresentation* handleOf(EXPR_INT_REP* handle) { return reinterpret_cast<InternalRepresentation*>(handle); }

// An empty expression gives a literal empty string, so the result can go to a trace format or the
// parser without a null test.
const char* textOf(const InternalRepresentation& h) {
    return h._expression.length() != 0 ? reinterpret_cast<const char*>(static_cast<const unsigned char*>(h._expression))
                                        : "";
}

enum { kTE_ARRAY = 1, kTE_BITSTRING = 4, kTE_CLASS = 6, kTE_ENUM = 11, kTE_POINTER = 25, kTE_REFERENCE = 27,
       kTE_STRUCTURE = 31 };

// Throws the message that refuses a result of this type, if any.
void checkResultType(const TypeItem& t) {
    // The messages carry the name of t itself, so a refused referent is reported under the name of
    // the reference type.
    const char* name = t.demangledTypeName();
    if (t.index().isPredefined() || t.typeEntry() == nullptr) {
        if (t.index() == 151u) throw Message(14, name, nullptr);
        return;
    }
    // Judges a type by its entry, which must not be null; both calls below come after a test for
    // that.
    auto judge = [&](const TypeItem& of, bool reference) {
        switch (of.typeEntry()->NodeType) {
        case kTE_ARRAY: case kTE_BITSTRING: case kTE_ENUM: case kTE_POINTER: return;
        case kTE_CLASS: case kTE_STRUCTURE:
            if (of.isEmptyClassOrStruct()) throw Message(15, name, nullptr);
            return;
        case kTE_REFERENCE:
            if (!reference) break;
            [[fallthrough]];
        default: throw Message(14, name, nullptr);
        }
    };
    if (t.typeEntry()->NodeType != kTE_REFERENCE) return judge(t, false);
    // A reference is judged by what it refers to: one to an empty class is refused with message
    // 15, one to an enum passes. The empty type index is refused before the referent's entry is
    // looked at.
    const TypeItem r = t.referent();
    if (r.index() == _TYPE_INDEX(nullptr, 0)) throw Message(14, name, nullptr);
    if (r.index().isPredefined() || r.typeEntry() == nullptr) return;
    judge(r, false);
}

// The message and code of a failure of the front end; deletes it.
UBYTE2 parseFailure(InternalRepresentation& h, ParseError* error) {
    // The error arrives as a bare pointer, so it is owned from the first line and deleted on
    // return, after the last use of its text.
    std::unique_ptr<ParseError> owned(error);
    // Indexed by the error's kind, so the rows must keep the order of the ParseError enumeration.
    static const struct {
        int message;
        int trace;
        const char* format;
        UBYTE2 code;
    } kinds[] = {
        {1, 910, "ParseError::t_errorAt \"%s\"", 3},        {3, 917, "ParseError::t_noSymbol %s", 6},
        {4, 922, "ParseError::t_noType %s", 6},             {5, 927, "ParseError::t_notPointer %s", 3},
        {6, 931, "ParseError::t_notClassScope %s", 3},      {7, 955, "ParseError::t_badLiteral %s", 3},
        {8, 935, "ParseError::t_invalidOperand %s", 3},     {9, 939, "ParseError::t_unexpectedType %s", 3},
        {10, 943, "ParseError::t_unexpectedOperator %s", 3}, {11, 947, "ParseError::t_unexpectedOperation %s", 3},
        {12, 951, "ParseError::t_unsupportedOperator %s", 3}, {0, 959, "Unspecified parser error - %s", 3},
    };
    // A kind outside the enumeration's range takes the unspecified row, whose message number 0
    // leaves the id unset and whose code is 3.
    const int k = error->kind >= ParseError::t_errorAt && error->kind <= ParseError::t_unspecified ? error->kind
                                                                                                  : ParseError::t_unspecified;
    const char* text = error->text != nullptr ? error->text : "";
    Message m;
    m.setInserts(text, nullptr);
    int id = kinds[k].message;
    // A t_errorAt with no text to show takes message 2 in place of 1; the returned code stays 3.
    if (k == ParseError::t_errorAt && *text == '\0') id = 2;
    if (id != 0) m.setId(id);
    h._message = m;
    if (SVC::tracing()) SVC::fTrace("DbgValidateExpr", kinds[k].trace, kinds[k].format, text);
    return kinds[k].code;
}

// Returns 2 or throws; DbgValidateExpr turns the exceptions into codes. The caller's place is
// written only after the type has passed its checks, so a refused expression leaves it untouched.
UBYTE2 validate(InternalRepresentation& h, CONTEXT_INFO* context, TYPE_RESULT_INFO** place) {
    ScopeItem* scope = h.initializeAndMakeCurrent(context);
    h._compiled = new CompiledExpression();
    if (h._language != 1 && h._language != 2) throw InvalidOp(InvalidOp::RTRC_Other, kValidate, 806);
    h._stack.popAll();
    h._stack.genJump(0xFFFFFFFFu);
    const TypeItem* built = exprBuild(textOf(h), scope, h._compiled);
    if (SVC::tracing())
        SVC::fTrace(kValidate, 812, "Type of validation result is \"%s\"",
                    built != nullptr ? built->demangledTypeName() : "<NULL>");
    h._stack.popAll();
    // A missing type and the empty type index both count as failure. The test must precede the
    // copy below, because built may be null.
    if (built == nullptr || built->index() == _TYPE_INDEX(nullptr, 0)) throw Message(16);
    TypeItem type(*built);
    checkResultType(type);
    // A plain variable keeps the typedef name it was declared with.
    for (const ScopeItem* s = scope; s != nullptr; s = scopeContainer(s)) {
        // The whole text is looked up as one variable name, from the inner scope outwards, so a
        // text such as a+b matches nothing and keeps the built type. The first scope with a match
        // ends the search even when its type differs, since an inner declaration hides the outer
        // ones.
        const SymbolItem* symbol = symFindVar(textOf(h), s);
        if (symbol == nullptr) continue;
        const TypeItem* declared = symType(symbol);
        if (declared != nullptr && *declared == type) {
            declared->typeEntry();
            if (declared->flags().isNamed) type = *declared;
        }
        break;
    }
    StackItem* result = RuntimeStack::makeStackItem(type);
    // The handle and the caller share this one item. DbgEvaluateExpr reads it again, so it must
    // not be freed between validation and evaluation.
    rememberValidationResult(h, result);
    *place = reinterpret_cast<TYPE_RESULT_INFO*>(result);
    if (SVC::tracing()) {
        SVC::fTrace("DbgValidateExpr", 886, "Expression = %s", textOf(h));
        SVC::fTrace("DbgValidateExpr", 887, "Validation result type = %s", type.format());
    }
    return 2;
}

// Empties the type cache however validation ends.
struct ClearTypeCache {
    explicit ClearTypeCache(InternalRepresentation& h) : h(h) {}
    ~ClearTypeCache() { h._state._typeCache.clearCache(); }
    InternalRepresentation& h;
};

}  // namespace

UBYTE2 DbgValidateExpr(EXPR_INT_REP* handle, CONTEXT_INFO* context, TYPE_RESULT_INFO** place) {
    EntryTrace trace(kValidate, "(%d)", 784);
    InternalRepresentation* h = handleOf(handle);
    // These refusals store no message, as there may be no handle to hold one.
    if (evaluatorInitCount() == 0 || h == nullptr || context == nullptr || place == nullptr) return 7;
    try {
        // Declared outside the inner try, so the cache is cleared after the handlers have run, not
        // before them.
        ClearTypeCache clear(*h);
        try {
            return validate(*h, context, place);
        } catch (const Message& m) {
            h->_message = m;
            return 7;
        } catch (const InvalidOp& e) {
            h->_message = Message(16);
            // Message 16 is stored for each InvalidOp; only the code tells an unsupported
            // operation, 4, from the others, 7.
            return e.code() == InvalidOp::RTRC_NotSupported ? 4 : 7;
        } catch (ParseError* e) {
            return parseFailure(*h, e);
        } catch (const char* text) {
            h->_message = Message(16);
            if (SVC::tracing()) SVC::fTrace("DbgValidateExpr", 967, "Parser error: %s", text);
            return 3;
        } catch (...) {
            h->_message = Message(16);
            if (SVC::tracing()) SVC::fTrace("DbgValidateExpr", 974, "Unspecified parser error");
            return 7;
        }
    } catch (...) {
        // Reached when a handler itself throws, for example while storing its message.
        return 7;
    }
}

void DbgFreeTypeResultInfo(TYPE_RESULT_INFO* item) {
    EntryTrace trace("void DbgFreeTypeResultInfo(TYPE_RESULT_INFO*)", "(%d)", 374);
    try {
        StackItem* s = reinterpret_cast<StackItem*>(item);
        if (s == nullptr) return;
        // The item must be forgotten before it is deleted, or a handle could still take it for a
        // successful validation.
        forgetValidationResult(s);
        delete s;
    } catch (...) {
    }
}

const TypeItem* HandleEvaluate(InternalRepresentation& handle, CONTEXT_INFO* context) {
    if (evaluatorInitCount() == 0) throw InvalidOp(InvalidOp::RTRC_Other, kHandleEvaluate, 0);
    handle.makeCurrent(context);
    // Leftovers of an earlier run must go, because the callers treat an extra item beside the
    // result as an error.
    handle._stack.popAll();
    if (handle._compiled == nullptr || handle._compiled->code == nullptr || handle._validationResult == nullptr)
        throw InvalidOp(InvalidOp::RTRC_ParserError, kHandleEvaluate, 0);
    // The value stays on the handle's stack; the callers here use the returned type only to test
    // for null.
    return exprEval(handle._compiled);
}

UBYTE2 DbgTestExpr(EXPR_INT_REP* handle, CONTEXT_INFO* context) {
    EntryTrace trace(kTest, "(%d)", 697);
    InternalRepresentation* h = handleOf(handle);
    if (h == nullptr || context == nullptr) return 11;
    try {
        try {
            h->makeCurrent(context);
            if (HandleEvaluate(*h, context) == nullptr) throw InvalidOp(InvalidOp::RTRC_ParserError, kTest, 705);
            const bool zero = h->_stack.ValueOnStackIsZero();
            // The zero test is expected to consume the value, so anything still on the stack means
            // the code left more than one result.
            if (h->_stack.top() != nullptr) throw InvalidOp(InvalidOp::RTRC_Other, kTest, 708);
            return zero ? 9 : 8;
        } catch (const InvalidOp& e) {
            // The stack's not-allocated state is read before the stack is emptied and outranks the
            // exception's code: a divide by zero raised with that state set returns 13, not 12.
            const int code = h->_stack.notAllocated() ? InvalidOp::RTRC_NotAllocated : e.code();
            h->_stack.popAll();
            switch (code) {
            case InvalidOp::RTRC_NotSupported: return 10;
            case InvalidOp::RTRC_DivideByZero: return 12;
            case InvalidOp::RTRC_NotAllocated: return 13;
            default: return 11;
            }
        }
    } catch (...) {
        h->_stack.popAll();
        return 11;
    }
}

// Returns 32 with a value the caller owns, or a failure number. The place is nulled before any
// work, and the not-allocated outcome, 36, is the one failure handler that fills it.
UBYTE2 DbgEvaluateExpr(EXPR_INT_REP* handle, CONTEXT_INFO* context, EVAL_RESULT_INFO** place, UBYTE1** text) {
    EntryTrace trace(kEvaluate, "(%d)", 197);
    InternalRepresentation* h = handleOf(handle);
    if (h == nullptr || context == nullptr || place == nullptr || text == nullptr) return 33;
    *place = nullptr;
    // Declared outside the try blocks so that the handler can delete a value already popped.
    std::unique_ptr<StackItem> value;
    try {
        try {
            h->makeCurrent(context);
            *text = const_cast<UBYTE1*>(static_cast<const unsigned char*>(h->_expression));
            // The tree reads its values again.
            if (h->_treeRoot != nullptr) h->_treeRoot->invalidate();
            if (HandleEvaluate(*h, context) == nullptr) throw InvalidOp(InvalidOp::RTRC_ParserError, kEvaluate, 217);
            if (h->_stack.top() == nullptr) throw InvalidOp(InvalidOp::RTRC_Empty_Stack, kEvaluate, 219);
            value.reset(h->_stack.pop());
            if (h->_stack.top() != nullptr) throw InvalidOp(InvalidOp::RTRC_Other, kEvaluate, 222);
            const StackItem& validation = *h->_validationResult;
            // The caller was told the validated type, so a value of another type is converted into
            // a new item of that type. The old item has to live through genConvert, which reads
            // it; the move then deletes it.
            if (value->type() != validation.type()) {
                if (SVC::tracing()) {
                    SVC::fTrace("DbgEvaluateExpr", 230,
                                "*** WARNING *** Type of result from evaluation does not match type of result from "
                                "validation");
                    SVC::fTrace("DbgEvaluateExpr", 232, "Expression = %s", textOf(*h));
                    SVC::fTrace("DbgEvaluateExpr", 234, "Validation result type = %s", validation.type().format());
                    SVC::fTrace("DbgEvaluateExpr", 236, "Evaluation result type = %s", value->type().format());
                }
                std::unique_ptr<StackItem> converted(RuntimeStack::makeStackItem(validation.type()));
                converted->genConvert(*value);
                value = std::move(converted);
            }
            // The mark is copied to the remembered validation item as well, so both items agree on
            // where the value lives. Nothing here takes it off again.
            if (value->inDebuggerAddressSpace()) h->_validationResult->setInDebuggerAddressSpace();
            *place = reinterpret_cast<EVAL_RESULT_INFO*>(value.release());
            h->_stack.popAll();
            return 32;
        } catch (const InvalidOp& e) {
            const int code = h->_stack.notAllocated() ? InvalidOp::RTRC_NotAllocated : e.code();
            h->_stack.popAll();
            value.reset();
            switch (code) {
            case InvalidOp::RTRC_NotSupported: return 34;
            case InvalidOp::RTRC_DivideByZero: return 35;
            case InvalidOp::RTRC_NotAllocated:
                *place = reinterpret_cast<EVAL_RESULT_INFO*>(new StackItemNull(h->_state));
                // The null item belongs to the caller too and is freed like a value.
                return 36;
            case InvalidOp::RTRC_IncompleteSymbol: return 73;
            default: return 33;
            }
        }
    } catch (...) {
        h->_stack.popAll();
        return 33;
    }
}

void DbgFreeEvalResultInfo(EVAL_RESULT_INFO* item) {
    EntryTrace trace("void DbgFreeEvalResultInfo(EVAL_RESULT_INFO*)", "(%d)", 341);
    try {
        // Deleting null does nothing, so the place of a failed evaluation may be passed here.
        delete reinterpret_cast<StackItem*>(item);
    } catch (...) {
    }
}
