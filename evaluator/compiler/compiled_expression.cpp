/*
 * Turns the text of an expression into byte code, runs that code and releases it. exprBuild parses
 * the text to a tree, has the tree analysed, then walks the analysed tree to emit instructions
 * into a new stream, with one services object shared by all three steps. The result lands in the
 * caller's CompiledExpression, which exprEval runs and exprFree empties. What parsing, analysis or
 * emission throws is translated into a heap-allocated ParseError.
 */
#include "evaluator/compiler/compiled_expression.h"

#include <string>

#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_parser.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/ee_vxrui_type_descriptor.h"
#include "evaluator/compiler/instruction_stream.h"
#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/services/invalid_op.h"

namespace {

ParseError::ErrorType parseKind(std::uint32_t code) {
    switch (code) {
    case EE_ParseException::k_notPointer: return ParseError::t_notPointer;
    case EE_ParseException::k_notClassScope: return ParseError::t_notClassScope;
    case EE_ParseException::k_noSymbol: return ParseError::t_noSymbol;
    case EE_ParseException::k_badLiteral: return ParseError::t_badLiteral;
    case EE_ParseException::k_errorAt: return ParseError::t_errorAt;
    default: return ParseError::t_unspecified;
    }
}

// The code is the index into the table, so the order of the entries matters: code 2, which
// constant folding throws for a division by zero, gives t_unexpectedOperation. A new entry also
// needs the bound of 6 raised.
ParseError::ErrorType analysisKind(int code) {
    static const ParseError::ErrorType kinds[] = {
        ParseError::t_unexpectedType,      ParseError::t_unexpectedOperator, ParseError::t_unexpectedOperation,
        ParseError::t_unsupportedOperator, ParseError::t_invalidOperand,     ParseError::t_noType,
        ParseError::t_noSymbol};
    return code >= 0 && code <= 6 ? kinds[code] : ParseError::t_unspecified;
}

// The name of the offending node, copied out before the arena goes.
std::string offendingName(const EE_Exception& e) {
    EE_Expression* node = e.node();
    EE_NameExpression* name = node != nullptr ? node->asNameExpression() : nullptr;
    if (name == nullptr) return std::string();
    EE_String s = name->name().signature();
    return std::string(s.text() != nullptr ? s.text() : "", s.length());
}

}  // namespace

int exprInit() { return 1; }

void exprTerm() {}

const TypeItem* exprBuild(const char* text, const ScopeItem* scope, CompiledExpression* out) {
    // Declared outside the try block, so it is still alive while a handler reads the offending
    // node's name.
    EE_VxruiServices services(scope, scopeFilescope());
    try {
        EE_Parser parser(services);
        EE_Expression* tree = parser.parseTheExpression(text != nullptr ? text : "", 0);
        EE_ExpressionEvaluator evaluator(services);
        EE_Expression& analysed = evaluator.analyze(*tree);
        // A tree left without a type is reported as code 0, which analysisKind maps to
        // t_unexpectedType.
        if (analysed.typeDescriptor() == nullptr) throw EE_Exception(0, &analysed);
        out->resultType = EE_VxruiTypeDescriptor::of(*analysed.typeDescriptor()).typeItem();
        // Stored in out before any code is emitted, so that exprFree can still delete the stream
        // when evaluate throws.
        out->code = new EE_InstructionStream();
        services.setInstructionStream(out->code);
        evaluator.evaluate(analysed);
        out->code->genEnd();
        services.setInstructionStream(nullptr);
    } catch (const char* t) {
        throw new ParseError(ParseError::t_unspecified, t);
    } catch (const EE_ParseException& e) {
        throw new ParseError(parseKind(e.kind), e.position);
    } catch (const EE_Exception& e) {
        throw new ParseError(analysisKind(e.code()), offendingName(e).c_str());
    } catch (const EE_TraceBackInformation&) {
        throw new ParseError(ParseError::t_unspecified, "Traceback");
    } catch (...) {
        throw new ParseError(ParseError::t_unspecified, "Undefined");
    }
    return out->resultType;
}

const TypeItem* exprEval(CompiledExpression* c) {
    if (c->code != nullptr) c->code->execute();
    return c->resultType;
}

// Clearing the pointer makes a second call harmless and a later exprEval run nothing; resultType
// stays set.
void exprFree(CompiledExpression* c) {
    delete c->code;
    c->code = nullptr;
}
