// LCC_Expression_Interface: the process-wide way to expression evaluation.
// Knows which languages have an evaluator plug-in, binds one the first time
// a language asks for it, and gives the catalogue names of languages,
// representations, data types and node actions.
#ifndef ENGINE_LANGUAGE_LCC_EXPRESSION_INTERFACE_H
#define ENGINE_LANGUAGE_LCC_EXPRESSION_INTERFACE_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"

class CUL_Message;
class LCC_Data_Type;
class LCC_Eval_Context_Info;
class LCC_Expanded_Source_Location;
class LCC_Expression;
class LCC_Expression_Evaluator;
class LCCI_Symbol;
class USL_Compiled_Unit;
class USL_Thread;

class LCC_Expression_Interface {
public:
    // The register pseudo-language: data types, never an evaluator.
    static constexpr int kRegisterLanguage = 128;

    // The interface, made on first use and never destroyed.
    static LCC_Expression_Interface* instance();

    LCC_Expression_Interface();
    LCC_Expression_Interface(const LCC_Expression_Interface&) = delete;
    LCC_Expression_Interface& operator=(const LCC_Expression_Interface&) = delete;
    ~LCC_Expression_Interface();

    // The node-actions flag.
    unsigned short nodeActions() const;
    void setNodeActions(unsigned short flag);

    // 128, then the languages that have an evaluator; probed once.
    const List<int>& supported_languages();
    // The evaluator of a language, bound on first request; null when none
    // can be had (a failure is not retried).
    LCC_Expression_Evaluator* expression_evaluator(int language);
    int default_language();
    // Makes the language the default when it is supported.
    void set_default_language(int language);

    // Appends the language's data types: the built-in ones for 128, else
    // its evaluator's (bound if need be); nothing without an evaluator.
    void data_types(List<LCC_Data_Type*>& out, int language);
    // For 128 the built-in type takes the default; for another language the
    // pair waits in the language's entry (never binding) and is applied when
    // the entry has an evaluator.
    void set_default_representation(int language, int dataType, int representation);
    // Forgets the thread's call-stack cache, so that the next evaluation
    // in it walks the stack afresh.
    void discard_thread_cache(USL_Thread& thread);

    // A new expression evaluated at where in the context (taken over, and
    // deleted on failure), or null with the reason in message.
    LCC_Expression* create_expression(const EncodedString& text, USL_Compiled_Unit* unit,
                                      const LCC_Expanded_Source_Location& where, LCC_Eval_Context_Info* context,
                                      CUL_Message& message);
    // In the unit's outermost scope; null, message alone, without one or
    // without a primary file.
    LCC_Expression* create_expression_at_unit(const EncodedString& text, USL_Compiled_Unit& unit, USL_Thread& thread,
                                              CUL_Message& message);
    // In a copy of the context; null for none.
    LCC_Expression* create_expression_in_context(const LCC_Expanded_Source_Location& where, const EncodedString& text,
                                                 USL_Compiled_Unit& unit, const LCC_Eval_Context_Info* context,
                                                 CUL_Message& message);
    // In the innermost scope of a source line; null when it has none.
    LCC_Expression* create_expression_at_line(LCC_Expanded_Source_Location& where, const EncodedString& text,
                                              USL_Compiled_Unit& unit, USL_Thread& thread, CUL_Message& message);
    // Names the symbol, evaluated where its scope starts; null, message
    // alone, when that place has no source line.
    LCC_Expression* create_expression_for_symbol(LCCI_Symbol& symbol, USL_Compiled_Unit& unit, USL_Thread& thread,
                                                 CUL_Message& message);

    // Catalogue names; each sets out and returns it.
    EncodedString& language_name(EncodedString& out, int language) const;
    EncodedString& representation_name(EncodedString& out, int representation) const;
    EncodedString& data_type_name(EncodedString& out, int dataType) const;
    EncodedString& action_name(EncodedString& out, int action) const;
    // 1 to 19, ascending.
    static const List<int>& representation_numbers();
    // 1 and 2.
    static const List<int>& action_numbers();

private:
    struct Entry {
        int language;
        LCC_Expression_Evaluator* evaluator;
        List<int> pendingTypes;
        List<int> pendingRepresentations;
    };
    // Loads and binds the evaluator module of a language; null when none.
    LCC_Expression_Evaluator* bind(int language);
    // Gives the entry's evaluator the representations that wait for it.
    static void applyPending(Entry& entry);

    unsigned short nodeActions_;
    int defaultLanguage_;
    List<int> supported_;
    List<Entry*> entries_;
    // Modules whose first initialisation failed: never bound for any language.
    List<void*> failedModules_;
    List<LCC_Data_Type*> builtInTypes_;
};

#endif
