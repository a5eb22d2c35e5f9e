// LCCI_Expression_Evaluator1 and LCCI_Expression_Evaluator2: the evaluator
// over a version-1 (36 entries) or version-2 (43 entries) plug-in table.
// Every call into the plug-in runs under the thread's fault guard.
#ifndef ENGINE_LANGUAGE_LCCI_EXPRESSION_EVALUATOR_H
#define ENGINE_LANGUAGE_LCCI_EXPRESSION_EVALUATOR_H

#include <type_traits>

#include "engine/language/lcc_expression_evaluator.h"

// The operations of both versions over a copy of the table, kept in
// version-2 numbering (version-1 entry k is entry k + 2 here).
class LCCI_Table_Evaluator : public LCC_Expression_Evaluator {
public:
    ~LCCI_Table_Evaluator() override;

    // Tells the two tables apart after construction, since table_ uses one numbering for both.
    int version() const { return version_; }
    // 0 native code page, 1 UTF-8.
    int text_encoding() const { return encoding_; }

    int evaluate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context, EncodedString& text,
                 LCC_Eval_Evaluate_Result_Info*& info) override;
    // The new representation comes back through a reference to the caller's pointer. The other
    // methods take that pointer as rep, and free_internal_representation accepts the same type at
    // the end.
    int make_internal_representation(const EncodedString& expression, const LCC_Eval_Context_Info* context,
                                     LCC_Eval_Internal_Representation*& rep) override;
    int test(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context) override;
    int result_address_possible(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context) override;
    int result_address(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                       Unsigned_Bits& address) override;
    int validate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                 LCC_Eval_Validate_Result_Info*& info) override;
    const unsigned char* extended_error_info(LCC_Eval_Internal_Representation* rep) override;
    // The free methods take their pointer by value, so the caller's own variable still holds the
    // old address afterwards and must not be used again.
    void free_internal_representation(LCC_Eval_Internal_Representation* rep) override;
    void free_evaluate_result_info(LCC_Eval_Evaluate_Result_Info* info) override;
    void free_validate_result_info(LCC_Eval_Validate_Result_Info* info) override;
    void free_node_info(LCC_Eval_Node_Info* node) override;
    EncodedString& make_declaration_name(const LCC_Eval_Context_Info* context, const TYPE_INDEX& type,
                                         EncodedString& out) override;
    // Parent and member have the same type, so swapping them compiles without complaint; check the
    // order at each call.
    EncodedString& make_structure_element_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                    LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                    const EncodedString& member) override;
    EncodedString& make_array_element_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                int index) override;
    EncodedString& make_class_data_member_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                    LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                    const EncodedString& member) override;
    EncodedString& make_class_base_class_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                   LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                   const EncodedString& baseClass) override;
    EncodedString& make_dereference_item_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                   LCC_Eval_Node_Info* node, const EncodedString& parent) override;
    EncodedString& make_unambiguous_full_name(EncodedString& out, const EncodedString& name) override;
    LCC_Eval_Node_Info* make_root_node(LCC_Eval_Validate_Result_Info* info) override;
    LCC_Classification* query_classification(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                             const LCC_Type& type, DBG_REPS rep) override;
    LCC_Type* query_type(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node) override;
    // The name is passed by pointer here, whereas the base class, data member and structure
    // element lookups take it by reference.
    LCC_Eval_Node_Info* get_array_element(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                          EncodedString* name) override;
    LCC_Eval_Node_Info* get_baseclass(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                      EncodedString& name, int* flag) override;
    LCC_Eval_Node_Info* get_datamember(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                       EncodedString& name) override;
    LCC_Eval_Node_Info* get_struct_element(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                           EncodedString& name) override;
    int format_node_value(LCC_Eval_Evaluate_Result_Info* info, LCC_Eval_Node_Info* node, DBG_REPS rep,
                          EncodedString& out) override;
    int update_node_value(const LCC_Eval_Context_Info* context, LCC_Eval_Node_Info* node, DBG_REPS rep,
                          LCC_Eval_Evaluate_Result_Info* info, const EncodedString& value) override;
    int calc_item_address(const LCC_Eval_Context_Info* context, LCC_Eval_Evaluate_Result_Info* info,
                          LCC_Eval_Node_Info* node, void*& address, TYPE_INDEX& type) override;
    // Takes a 64-bit address whatever the host's pointer size, whereas calc_item_address returns a
    // void*, which in a 32-bit process cannot hold an address above 4 GB.
    int calc_item_address2(const LCC_Eval_Context_Info* context, LCC_Eval_Evaluate_Result_Info* info,
                           LCC_Eval_Node_Info* node, std::uint64_t* address, TYPE_INDEX& type) override;
    // The list is returned by const reference, so the caller reads it in place and must not delete
    // it.
    const List<LCC_Data_Type*>& get_datatypes() override;
    void set_default_representation(DBG_TYPE type, DBG_REPS rep) override;
    int member_function_address(const char* name, LCC_Eval_Node_Info* node, EE_ADDR* address) override;
    // Overload that identifies the place by source location instead of by evaluation context; the
    // type of the first argument selects it.
    EncodedString& make_declaration_name(const LCC_Expanded_Source_Location& where, const TYPE_INDEX& type,
                                         EncodedString& out) override;
    int _demangle_name(int scheme, const char* name, char** full, char** base) override;
    int _remangle_name(int scheme, int kind, const char* name, char** mangled, char** remangled,
                       char** demangled) override;
    void reset_internal_representation(LCC_Eval_Internal_Representation* rep) override;

protected:
    // Protected, so an evaluator is built through a derived class that knows its table's layout.
    // With the shift of two, the 36 entries of version 1 (0 to 35) belong in slots 2 to 37,
    // leaving slots 0, 1 and 38 to 42 without a source. Those slots must be null, because entry()
    // reports a missing operation that way.
    LCCI_Table_Evaluator(int language, int version, const EvaluatorEntry* entries, unsigned count);

    // Only the function pointers are copied. The code they point to still belongs to the plug-in,
    // which must stay loaded as long as this object may call it.
    EvaluatorEntry table_[kEvaluator2Entries];
    int version_;
    // Holds the value text_encoding() returns. A version-1 table cannot be asked for it: its last
    // entry, 35, lands in slot 37, below the encoding query in slot 40.
    int encoding_;

private:
    // The entry in version-2 numbering, null when the plug-in left it empty
    // or the version has none.
    template <class F>
    F entry(unsigned number) const {
        // The cast checks nothing. F must match the plug-in function's exact signature and calling
        // convention, number must be below kEvaluator2Entries, and the result needs a null test
        // before it is called. Always pass the version-2 number: version-1 entry 3, for example,
        // is read as entry 5.
        return reinterpret_cast<F>(table_[number]);
    }
    EncodedString::Encoding encoding() const;
    // The services' text encoding for the coming call.
    void prepare() const;
    EncodedString& nameFrom(EncodedString& out, const unsigned char* text) const;
};

// Adds no state or overrides; only the constructor differs, and the operations are those of the
// base class.
class LCCI_Expression_Evaluator1 : public LCCI_Table_Evaluator {
public:
    LCCI_Expression_Evaluator1(int language, const DBG_EVALUATOR_FUNCTIONS& table);
};

// Uses the same base operations; its table is already in version-2 numbering, so entry k stays in
// slot k.
class LCCI_Expression_Evaluator2 : public LCCI_Table_Evaluator {
public:
    // Asks entry 40, when there is one, whether texts are exchanged in UTF-8.
    LCCI_Expression_Evaluator2(int language, const DBG2_EVALUATOR_FUNCTIONS& table);
};

// Runs call() under the calling thread's fault guard; a fault in it raises
// SignalOccurred.
void callPluginGuarded(void (*call)(void*), void* data);
// Takes the callable by forwarding reference and does not copy it. Anything it returns is dropped,
// so a result has to leave through a captured reference.
template <class F>
void callPlugin(F&& f) {
    // A lambda without captures converts to the plain function pointer that callPluginGuarded
    // expects, while the address of f travels as the void* and is cast back inside. For an lvalue
    // argument F is deduced as a reference type, and a pointer to a reference is ill-formed, hence
    // remove_reference. A const callable does not compile, because its address does not convert to
    // void*.
    callPluginGuarded([](void* data) { (*static_cast<typename std::remove_reference<F>::type*>(data))(); }, &f);
}

#endif
