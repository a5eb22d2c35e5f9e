// The expression interface as the maker of expressions, and the call-stack
// discard that condition tests start with.
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/usl_compiled_unit.h"
#include "foundation/message.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"

namespace {

// The one result of validate that create_expression treats as success; its other results are
// passed to creationMessage.
constexpr int kValid = 2;

// The message of a failed creation's result code.
int creationMessage(int code) {
    // Codes 3 to 6 map to code plus 30, so 4 gives message 34. Every other code, including 0 and
    // 1, shares message 37.
    switch (code) {
    case 3: return 33;
    case 4: return 34;
    case 5: return 35;
    case 6: return 36;
    default: return 37;
    }
}

// SE_NAMESPACE is left out although it opens a scope too: LCC_Scope::openChild reads no start
// address for a namespace, and create_expression_for_symbol looks up a source line from the
// scope's start.
bool startsAScope(unsigned kind) {
    return kind == SE_BLOCK || kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_MEMBER_FUNCTION ||
           kind == SE_NAMESPACE_PROC;
}

}  // namespace

void LCC_Expression_Interface::discard_thread_cache(USL_Thread& thread) { LCCI_Call_Stack::discard(&thread); }

LCC_Expression* LCC_Expression_Interface::create_expression(const EncodedString& text, USL_Compiled_Unit* unit,
                                                            const LCC_Expanded_Source_Location& where,
                                                            LCC_Eval_Context_Info* context, CUL_Message& message) {
    // The returned list is not used; the call makes sure the languages have been probed before an
    // evaluator is looked up.
    supported_languages();
    // The language comes from the unit of the source location, not from the unit parameter. The
    // default language is used when that unit has no object module reader.
    const RDR_Object_Module_Reader* reader = where.unit().reader_unit().object_module_reader();
    const int language = reader != nullptr ? static_cast<int>(reader->language()) : default_language();
    LCC_Expression_Evaluator* evaluator = expression_evaluator(language);

    // This code stands unless validate runs, so a missing evaluator and a text that gives no
    // representation both end in message 33.
    int code = 3;
    LCC_Eval_Internal_Representation* rep = nullptr;
    LCC_Eval_Validate_Result_Info* validation = nullptr;
    // After a failed build rep is reset to null, so the cleanup below neither asks for its error
    // text nor frees it.
    if (evaluator != nullptr && evaluator->make_internal_representation(text, context, rep) == 0)
        code = evaluator->validate(rep, context, validation);
    else
        rep = nullptr;
    if (code == kValid) {
        message = CUL_Message();
        // Nothing is freed on this path, because the representation, the validation result and the
        // context all go into the new expression.
        return new LCC_Expression(*this, unit, text, *evaluator, context, where, rep, validation);
    }
    EncodedString explanation;
    if (rep != nullptr) {
        // The evaluator's error text is asked for through the representation, so this must come
        // before the representation is freed.
        const unsigned char* extended = evaluator->extended_error_info(rep);
        if (extended != nullptr) explanation = EncodedString(extended, EncodedString::kUnknown);
        evaluator->free_internal_representation(rep);
    }
    if (validation != nullptr) evaluator->free_validate_result_info(validation);
    message = CUL_Message(creationMessage(code));
    if (explanation.length() != 0) message.suffix() = EncodedString("\n", EncodedString::kUTF8) + explanation;
    // The context belongs to this method from the call on, so callers pass a fresh object and must
    // not delete it after a null result.
    delete context;
    return nullptr;
}

LCC_Expression* LCC_Expression_Interface::create_expression_at_unit(const EncodedString& text, USL_Compiled_Unit& unit,
                                                                    USL_Thread& thread, CUL_Message& message) {
    LCC_Compiled_Unit& lcc = unit.lcc_unit();
    LCC_Scope* outermost = lcc.root_scope();
    const LCC_File_Inclusion* file = lcc.primary_file();
    // Checked before the context is allocated, so this early return has nothing to release.
    if (outermost == nullptr || file == nullptr) return nullptr;
    const LCC_Expanded_Source_Location where(lcc, *file, 0, nullptr);
    return create_expression(text, &unit, where, new LCC_Eval_Context_Info(outermost, &unit, thread, -1), message);
}

LCC_Expression* LCC_Expression_Interface::create_expression_in_context(const LCC_Expanded_Source_Location& where,
                                                                       const EncodedString& text,
                                                                       USL_Compiled_Unit& unit,
                                                                       const LCC_Eval_Context_Info* context,
                                                                       CUL_Message& message) {
    if (context == nullptr) return nullptr;
    // create_expression takes over its context and deletes it on failure, so it gets a copy and
    // the caller's const object stays untouched.
    return create_expression(text, &unit, where, new LCC_Eval_Context_Info(*context), message);
}

LCC_Expression* LCC_Expression_Interface::create_expression_at_line(LCC_Expanded_Source_Location& where,
                                                                    const EncodedString& text, USL_Compiled_Unit& unit,
                                                                    USL_Thread& thread, CUL_Message& message) {
    LCC_Scope* scope = where.scope();
    if (scope == nullptr) return nullptr;
    return create_expression(text, &unit, where, new LCC_Eval_Context_Info(scope, &unit, thread, -1), message);
}

LCC_Expression* LCC_Expression_Interface::create_expression_for_symbol(LCCI_Symbol& symbol, USL_Compiled_Unit& unit,
                                                                       USL_Thread& thread, CUL_Message& message) {
    LCC_Scope* scope = symbol.scope();
    // The symbol's scope may be the one that contains it, so for a local variable the place is the
    // start of its block or function. The outermost scope has no node and therefore no own symbol,
    // which ends in null here.
    LCCI_Symbol* own = scope != nullptr ? scope->own_symbol() : nullptr;
    const SYMBOL_ENTRY* record = own != nullptr ? own->record() : nullptr;
    if (record == nullptr || !startsAScope(record->kind)) return nullptr;
    LCC_Compiled_Unit& lcc = unit.lcc_unit();
    const CUL_Relocatable_Location start(lcc.reader_module().name(), scope->section(), scope->start());
    List<LCC_Expanded_Source_Location*> places;
    lcc.lines_at(places, start);
    if (places.count() == 0) return nullptr;
    // The entries of the list belong to this method. With three places, the second and third go
    // now, and the first is deleted only after create_expression has used it.
    for (unsigned i = 1; i < places.count(); ++i) delete places[i];
    LCC_Expanded_Source_Location* where = places[0];
    LCC_Expression* made = create_expression(symbol.qualified_name(), &unit, *where,
                                             new LCC_Eval_Context_Info(scope, &unit, thread, -1), message);
    delete where;
    return made;
}
