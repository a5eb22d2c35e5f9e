// LCC_Expression: one expression of the user's (a monitored expression, a
// breakpoint condition, an address expression) bound to its language's
// evaluator and an evaluation context, with the tree of result nodes
// (LCC_Expression_Node) that mirrors the evaluator's result. Node actions
// run as LCC_Node_Action_Events on the dispatcher thread.
#ifndef ENGINE_LANGUAGE_LCC_EXPRESSION_H
#define ENGINE_LANGUAGE_LCC_EXPRESSION_H

#include <vector>

#include "engine/debuggee/dsl_thread.h"
#include "engine/language/evaluator_plugin_types.h"
#include "engine/language/lcc_keyed_list.h"
#include "engine/language/lcc_type.h"
#include "foundation/encoded_string.h"
#include "foundation/event.h"
#include "foundation/unsigned_bits.h"

class CUL_Message;
class LCC_Classification;
class LCC_Eval_Context_Info;
class LCC_Expanded_Source_Location;
class LCC_Expression;
class LCC_Expression_Evaluator;
class LCC_Expression_Interface;
class LCC_Node_Action_Event;
class USL_Compiled_Unit;
class USL_Thread;
struct LCC_Eval_Internal_Representation;
struct LCC_Eval_Validate_Result_Info;
struct LCC_Eval_Evaluate_Result_Info;
struct LCC_Eval_Node_Info;

// The protocol request that asked for a node action; a "show_self" call
// reports to it as the thread's function-call handler.
class LCC_Node_Action_Handler : public DSL_Function_Call_Handler {
public:
    virtual void failed(int code) = 0;
    virtual void done() = 0;
    // Its actions still queued report to no one.
    ~LCC_Node_Action_Handler() override;

private:
    friend class LCC_Node_Action_Event;
    std::vector<LCC_Node_Action_Event*> queued_;
};

class LCC_Expression_Node {
public:
    // The node actions.
    static constexpr int kDereference = 1;
    static constexpr int kShowSelf = 2;
    // Formatted values longer than this are not shown.
    static constexpr unsigned kLongestValue = 4096;
    // An array makes at most this many children at once.
    static constexpr int kMostArrayChildren = 1000;

    // Root: asks the evaluator for its node information, then refreshes its
    // value text.
    LCC_Expression_Node(LCC_Expression& expression, const EncodedString& text, const EncodedString& name);
    // Child: takes the node information over; its maker refreshes its value.
    LCC_Expression_Node(LCC_Expression& expression, LCC_Eval_Node_Info* info, const EncodedString& text,
                        const EncodedString& name);
    LCC_Expression_Node(const LCC_Expression_Node&) = delete;
    LCC_Expression_Node& operator=(const LCC_Expression_Node&) = delete;
    // Deletes the made children, gives the node information back and
    // leaves the parent's list; queued actions of the node fail.
    ~LCC_Expression_Node();

    // Runs a node action now, reporting to the handler.
    void perform_action(int action, LCC_Node_Action_Handler& handler);
    // 0 done (childrenDeleted set when a representation of another kind
    // deleted the made children), 1 refused.
    int set_representation(DBG_REPS representation, bool& childrenDeleted);
    // Switches a pointer node to representation 19; false for other nodes.
    bool show_pointer_and_target();
    // 0, or the return code 1, 130 or 131 with the message.
    int update_value(const EncodedString& text, CUL_Message& message);
    // Makes the missing children first .. first + count - 1 (at most 1000
    // at once for an array), within the child count.
    void make_children(int first, int count);
    // Deletes the made children of the range.
    void free_children(int first, int count);
    EncodedString& full_name(EncodedString& out);
    // For a pointer node, the text that dereferences it; else empty.
    EncodedString& dereference_name(EncodedString& out);
    // The value's address as lower-case hexadecimal; with dereference, a
    // pointer's or reference's target. False (type cleared, out alone)
    // when the evaluator has no address.
    bool item_address(EncodedString& out, TYPE_INDEX& type, bool dereference);

    LCC_Expression& expression() const { return *expression_; }
    LCC_Eval_Node_Info* node_info() const { return info_; }
    const LCC_Type* type() const { return type_; }
    const LCC_Classification* classification() const { return classification_; }
    unsigned node_number() const { return number_; }
    DBG_REPS representation() const { return representation_; }
    unsigned child_count() const { return childCount_; }
    const EncodedString& text() const { return text_; }
    const EncodedString& name() const { return name_; }
    const EncodedString& value_text() const { return valueText_; }
    bool updatable() const { return updatable_; }
    bool shown() const { return shown_; }
    bool value_changed() const { return valueChanged_; }
    bool name_changed() const { return nameChanged_; }
    bool error_node() const { return errorNode_; }
    bool action_done() const { return actionDone_; }

    // The place among the parent's children (1 up) and the tree links.
    unsigned key() const { return link_.key(); }
    LCC_Expression_Node* parent() const { return nodeOf(link_.parent()); }
    // The made child of that index, or null.
    LCC_Expression_Node* child(unsigned index) const { return nodeOf(link_.find(index)); }
    unsigned made_children() const { return link_.count(); }
    LCC_Expression_Node* first_child() const { return nodeOf(link_.first()); }
    LCC_Expression_Node* next_sibling() const { return nodeOf(link_.next()); }
    LCC_Expression_Node* previous_sibling() const { return nodeOf(link_.previous()); }

private:
    friend class LCC_Expression;
    friend class LCC_Node_Action_Event;

    static LCC_Expression_Node* nodeOf(LCC_Keyed_Link* link) {
        return link != nullptr ? link->owner<LCC_Expression_Node>() : nullptr;
    }
    void set_type();
    void refresh_classification();
    // Whether the value text changed.
    bool refresh_value();
    // Pre-order over the made nodes: whether any value text changed.
    bool refresh_tree();
    bool rename(const EncodedString& name);
    void make_child(unsigned index);
    void delete_children();
    int classification_kind() const;
    std::uint32_t data_members() const;
    // Follows a pointer in the debuggee, by the process's address size.
    std::uint64_t dereference(std::uint64_t address) const;

    LCC_Expression* expression_;
    LCC_Eval_Node_Info* info_;
    LCC_Type* type_;
    LCC_Classification* classification_;
    unsigned number_;
    DBG_REPS representation_;
    unsigned childCount_;
    EncodedString text_;
    EncodedString name_;
    EncodedString valueText_;
    bool updatable_;
    bool shown_;
    bool valueChanged_;
    bool nameChanged_;
    bool errorNode_;
    bool actionDone_;
    LCC_Keyed_Link link_;
    unsigned queuedActions_;
};

class LCC_Expression {
public:
    // The evaluator's answers the expression keeps.
    static constexpr int kEvaluated = 32;
    static constexpr int kEvaluationFailed = 33;
    static constexpr int kStale = 59;

    // Made by the expression interface; takes over the context, the
    // internal representation and the validation result, copies where.
    LCC_Expression(LCC_Expression_Interface& maker, USL_Compiled_Unit* unit, const EncodedString& text,
                   LCC_Expression_Evaluator& evaluator, LCC_Eval_Context_Info* context,
                   const LCC_Expanded_Source_Location& where, LCC_Eval_Internal_Representation* rep,
                   LCC_Eval_Validate_Result_Info* validation);
    // An expression made from its text alone: no evaluator; it evaluates
    // to one error node.
    explicit LCC_Expression(const EncodedString& text);
    LCC_Expression(const LCC_Expression&) = delete;
    LCC_Expression& operator=(const LCC_Expression&) = delete;
    virtual ~LCC_Expression();

    // Evaluates now; the root node.
    LCC_Expression_Node* evaluate();
    // In that thread and frame.
    LCC_Expression_Node* evaluate_in(USL_Thread& thread, int frame);
    // In a copy of the context.
    LCC_Expression_Node* set_context(const LCC_Eval_Context_Info& context);
    // Evaluates in the thread's frame 0: true when the value is not zero.
    bool test(USL_Thread& thread);
    int result_address_possible(USL_Thread& thread);
    // False when the evaluator produced the address.
    bool result_address(USL_Thread& thread, Unsigned_Bits& address);

    USL_Compiled_Unit* compiled_unit() const { return unit_; }
    LCC_Eval_Context_Info* context() const { return context_; }
    LCC_Eval_Evaluate_Result_Info* evaluation_result() const { return evaluation_; }
    const LCC_Expanded_Source_Location* source_location() const { return where_; }
    LCC_Expression_Evaluator* evaluator() const { return evaluator_; }
    const EncodedString& result_name() const { return resultName_; }
    const EncodedString& text() const { return text_; }
    bool invalid() const { return invalid_; }
    unsigned node_counter() const { return nodeCounter_; }
    LCC_Eval_Internal_Representation* internal_representation() const { return rep_; }
    bool values_changed() const { return valuesChanged_; }
    bool tree_changed() const { return treeChanged_; }
    bool revalidated() const { return revalidated_; }
    LCC_Expression_Node* root() const { return root_; }
    LCC_Eval_Validate_Result_Info* validation_result() const { return validation_; }
    int last_result() const { return lastResult_; }
    const EncodedString& error_text() const { return errorText_; }
    LCC_Expression_Interface* maker() const { return maker_; }

private:
    friend class LCC_Expression_Node;

    // Whether nodes may go to the evaluator: not after a failed re-validation.
    bool usable() const { return !invalid_ && rep_ != nullptr && validation_ != nullptr; }
    void free_handles();
    // Rebuilds the handles from the text: true when they validate.
    bool revalidate();
    void aim(USL_Thread& thread, int frame);
    static void carry_over(LCC_Expression_Node& from, LCC_Expression_Node& to);

    USL_Compiled_Unit* unit_;
    LCC_Eval_Context_Info* context_;
    LCC_Eval_Evaluate_Result_Info* evaluation_;
    LCC_Expanded_Source_Location* where_;
    LCC_Expression_Evaluator* evaluator_;
    EncodedString resultName_;
    EncodedString text_;
    bool invalid_;
    unsigned nodeCounter_;
    LCC_Eval_Internal_Representation* rep_;
    bool valuesChanged_;
    bool treeChanged_;
    bool revalidated_;
    LCC_Expression_Node* root_;
    LCC_Eval_Validate_Result_Info* validation_;
    int lastResult_;
    EncodedString errorText_;
    LCC_Expression_Interface* maker_;
};

// A node action asked for by a protocol request, run on the dispatcher
// thread. An event deleted unrun (its node went first) fails the action.
class LCC_Node_Action_Event : public CUL_Event {
public:
    LCC_Node_Action_Event(LCC_Expression_Node& node, int action, LCC_Node_Action_Handler& handler);
    ~LCC_Node_Action_Event() override;

    // Posts an action to the standard dispatcher.
    static void post(LCC_Expression_Node& node, int action, LCC_Node_Action_Handler& handler);
    void handle_it() override;

private:
    friend class LCC_Node_Action_Handler;
    void leaveHandler();

    LCC_Expression_Node* node_;
    int action_;
    LCC_Node_Action_Handler* handler_;  // null once it went
};

#endif
