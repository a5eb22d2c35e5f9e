// LCC_Expression_Evaluator: what the engine asks of an expression evaluator
// plug-in; LCC_Data_Type, a data type it offers, and LCC_Evaluator_Demangler,
// the demangler it lends to the rest of the system.
#ifndef ENGINE_LANGUAGE_LCC_EXPRESSION_EVALUATOR_H
#define ENGINE_LANGUAGE_LCC_EXPRESSION_EVALUATOR_H

#include "engine/language/evaluator_plugin_types.h"
#include "engine/language/lcc_classification.h"
#include "engine/language/lcc_type.h"
#include "foundation/critical_section.h"
#include "foundation/demangler.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class LCC_Eval_Context_Info;
class LCC_Expanded_Source_Location;
// Declared early because the two classes below point back to the evaluator that owns them.
class LCC_Expression_Evaluator;

// Handles owned by the plug-in, opaque to the engine.
struct LCC_Eval_Internal_Representation;
// Comes from validate; the node, classification and full-name calls work from it.
struct LCC_Eval_Validate_Result_Info;
// Comes from evaluate and is needed wherever a node's value or address is asked for.
struct LCC_Eval_Evaluate_Result_Info;
// Describes one node of the result tree. Like the other handles it is an incomplete type here, so
// it goes back through the evaluator's matching free call, not through delete.
struct LCC_Eval_Node_Info;

// A data type's number with the representations it can be shown in and the one used by default.
// The evaluator keeps a default too, so a change has to reach both sides.
class LCC_Data_Type {
public:
    // The list is copied into the object, while the evaluator is only pointed to. The interface's
    // built-in type, for example, passes a null evaluator, type 2, default 8 and the list 8, 1.
    LCC_Data_Type(LCC_Expression_Evaluator* evaluator, DBG_TYPE type, DBG_REPS defaultRepresentation,
                  const List<DBG_REPS>& representations)
        : evaluator_(evaluator), type_(type), default_(defaultRepresentation), representations_(representations) {}

    LCC_Expression_Evaluator* evaluator() const { return evaluator_; }
    DBG_TYPE type() const { return type_; }
    DBG_REPS default_representation() const { return default_; }
    const List<DBG_REPS>& representations() const { return representations_; }
    // Tells the evaluator (when there is one), then keeps rep as the default.
    void set_default_representation(DBG_REPS rep);

private:
    // Null for the interface's built-in types, so it must be tested before use.
    LCC_Expression_Evaluator* evaluator_;
    DBG_TYPE type_;
    // After construction this changes only through set_default_representation.
    DBG_REPS default_;
    List<DBG_REPS> representations_;
};

// Presents a plug-in's name demangling as an ordinary system demangler. The evaluator makes it,
// owns it and must take it off the demangler list before deleting it, since other threads reach
// the evaluator through that list.
class LCC_Evaluator_Demangler : public CUL_Demangler {
public:
    LCC_Evaluator_Demangler(LCC_Expression_Evaluator& evaluator, int language)
        : evaluator_(&evaluator), language_(language) {}
    // Under the evaluator's lock; an empty name answers 0 at once.
    int demangle(int scheme, const char* name, ByteString& full, ByteString& base) override;
    int remangle(int scheme, int kind, const char* name, ByteString& mangled, ByteString& remangled,
                 ByteString& demangled) override;
    int language() override { return language_; }

private:
    // Not owned: the evaluator deletes this object, so the pointer holds for its whole life.
    LCC_Expression_Evaluator* evaluator_;
    int language_;
};

// The engine's side of a plug-in, built around handles that depend on each other. Expression text
// becomes an internal representation, which validate and evaluate each turn into a result. The
// validation result yields the root node and, from there, types, names and child nodes; the
// evaluation result supplies the values and addresses of those nodes. Each handle goes back to the
// evaluator that made it. Subclasses fill in the calls for their plug-in's interface version.
class LCC_Expression_Evaluator {
public:
    // 1, 2, 3, 4, 5, 6, 7, 10 and 11 are known languages; others give 0.
    explicit LCC_Expression_Evaluator(int language);
    // A copy would leave two owners for the same data types and demangler, and both destructors
    // would delete them.
    LCC_Expression_Evaluator(const LCC_Expression_Evaluator&) = delete;
    LCC_Expression_Evaluator& operator=(const LCC_Expression_Evaluator&) = delete;
    // Deletes the data types and the demangler, taking it off the demangler list.
    virtual ~LCC_Expression_Evaluator();

    int language() const { return language_; }
    // Gives 0 for a number outside the known set, such as 128, so compare with this one when
    // special handling depends on a language the engine knows.
    int known_language() const { return knownLanguage_; }

    virtual int evaluate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                         EncodedString& text, LCC_Eval_Evaluate_Result_Info*& info) = 0;
    // The first step for any expression: the calls that validate, test or evaluate need the
    // representation made here. It is released with free_internal_representation.
    virtual int make_internal_representation(const EncodedString& expression, const LCC_Eval_Context_Info* context,
                                             LCC_Eval_Internal_Representation*& rep) = 0;
    virtual int test(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context) = 0;
    virtual int result_address_possible(LCC_Eval_Internal_Representation* rep,
                                        const LCC_Eval_Context_Info* context) = 0;
    virtual int result_address(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                               Unsigned_Bits& address) = 0;
    // Fills info with the handle that make_root_node starts from. Nodes are later queried together
    // with it, so it has to outlive them.
    virtual int validate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context,
                         LCC_Eval_Validate_Result_Info*& info) = 0;
    virtual const unsigned char* extended_error_info(LCC_Eval_Internal_Representation* rep) = 0;
    virtual void free_internal_representation(LCC_Eval_Internal_Representation* rep) = 0;
    virtual void free_evaluate_result_info(LCC_Eval_Evaluate_Result_Info* info) = 0;
    virtual void free_validate_result_info(LCC_Eval_Validate_Result_Info* info) = 0;
    // Takes back a node from make_root_node or from any of the four child calls.
    // LCC_Expression_Node does this in its destructor, one node at a time.
    virtual void free_node_info(LCC_Eval_Node_Info* node) = 0;
    virtual EncodedString& make_declaration_name(const LCC_Eval_Context_Info* context, const TYPE_INDEX& type,
                                                 EncodedString& out) = 0;
    // This and the other full-name calls extend the parent's name to an expression that reaches
    // the child. They write into out and return it, so a call can be used directly as a value.
    virtual EncodedString& make_structure_element_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                            LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                            const EncodedString& member) = 0;
    // An element has no name of its own, so its index takes the place of the member text.
    virtual EncodedString& make_array_element_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                        LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                        int index) = 0;
    virtual EncodedString& make_class_data_member_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                            LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                            const EncodedString& member) = 0;
    virtual EncodedString& make_class_base_class_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                           LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                           const EncodedString& baseClass) = 0;
    virtual EncodedString& make_dereference_item_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                           LCC_Eval_Node_Info* node, const EncodedString& parent) = 0;
    virtual EncodedString& make_unambiguous_full_name(EncodedString& out, const EncodedString& name) = 0;
    // Needs only the validation result, so the tree's shape and types can be asked for separately
    // from the values, which need an evaluation result.
    virtual LCC_Eval_Node_Info* make_root_node(LCC_Eval_Validate_Result_Info* info) = 0;
    // The node's classification under the representation (the caller's),
    // or null.
    virtual LCC_Classification* query_classification(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                                     const LCC_Type& type, DBG_REPS rep) = 0;
    // The node's type (the caller's); a type of the error kind when the
    // evaluator reports no representations; null when it cannot be asked.
    virtual LCC_Type* query_type(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node) = 0;
    // The four child calls each serve one kind of parent, so the caller picks by the node's
    // classification. The node returned is a separate handle, to be freed on its own.
    virtual LCC_Eval_Node_Info* get_array_element(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                                  int index, EncodedString* name) = 0;
    virtual LCC_Eval_Node_Info* get_baseclass(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                              int index, EncodedString& name, int* flag) = 0;
    virtual LCC_Eval_Node_Info* get_datamember(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                               int index, EncodedString& name) = 0;
    virtual LCC_Eval_Node_Info* get_struct_element(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                                   int index, EncodedString& name) = 0;
    // Formats under the representation passed in, so one node can be shown in several ways without
    // a new evaluation. LCC_Expression_Node does not show text longer than its kLongestValue,
    // 4096.
    virtual int format_node_value(LCC_Eval_Evaluate_Result_Info* info, LCC_Eval_Node_Info* node, DBG_REPS rep,
                                  EncodedString& out) = 0;
    virtual int update_node_value(const LCC_Eval_Context_Info* context, LCC_Eval_Node_Info* node, DBG_REPS rep,
                                  LCC_Eval_Evaluate_Result_Info* info, const EncodedString& value) = 0;
    // The address comes back as a pointer of the engine's own width, so a 32-bit engine could not
    // hold a 64-bit debuggee address in it; the next call returns a 64-bit number whatever the
    // engine's width.
    virtual int calc_item_address(const LCC_Eval_Context_Info* context, LCC_Eval_Evaluate_Result_Info* info,
                                  LCC_Eval_Node_Info* node, void*& address, TYPE_INDEX& type) = 0;
    virtual int calc_item_address2(const LCC_Eval_Context_Info* context, LCC_Eval_Evaluate_Result_Info* info,
                                   LCC_Eval_Node_Info* node, std::uint64_t* address, TYPE_INDEX& type) = 0;
    // The list and its types stay the evaluator's. The interface hands the same pointers on, so a
    // default set through one of them is seen by all who hold it.
    virtual const List<LCC_Data_Type*>& get_datatypes() = 0;
    // The evaluator's half of a change of default. Go through
    // LCC_Data_Type::set_default_representation, which calls this and then keeps the value, or the
    // two sides will differ.
    virtual void set_default_representation(DBG_TYPE type, DBG_REPS rep) = 0;
    // Compares identity: two evaluators for the same language are still different.
    bool operator==(const LCC_Expression_Evaluator& other) const { return this == &other; }
    bool operator!=(const LCC_Expression_Evaluator& other) const { return this != &other; }
    virtual int member_function_address(const char* name, LCC_Eval_Node_Info* node, EE_ADDR* address) = 0;
    // Does the same as the call above that takes a context, but for callers that have only a
    // source location.
    virtual EncodedString& make_declaration_name(const LCC_Expanded_Source_Location& where, const TYPE_INDEX& type,
                                                 EncodedString& out) = 0;
    virtual int _demangle_name(int scheme, const char* name, char** full, char** base) = 0;
    virtual int _remangle_name(int scheme, int kind, const char* name, char** mangled, char** remangled,
                               char** demangled) = 0;
    // Made on the first call, with this evaluator and its language.
    virtual CUL_Demangler* demangler();
    virtual void reset_internal_representation(LCC_Eval_Internal_Representation* rep) = 0;

    // Held around every call of the demangler.
    UNIX_Critical_Section& lock() { return lock_; }

protected:
    // Left to subclasses to fill; the base destructor deletes the elements, so a subclass must
    // not.
    List<LCC_Data_Type*> dataTypes_;

private:
    int language_;
    int knownLanguage_;
    // Made when demangler is first called and owned from then on.
    LCC_Evaluator_Demangler* demangler_;
    // Taken after the demangler list's own lock, never before it: code that holds this one must
    // not register a demangler, or two threads could each wait for the other.
    UNIX_Critical_Section lock_;
};

#endif
