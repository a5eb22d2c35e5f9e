// Expressions and their result nodes over a scripted evaluator, in a
// thread of the debuggee model's toy platform (its memory image serves the
// dereferences, its thread the function calls).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/tests/scripted_evaluator.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_type_entry.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// Drives expressions and their result trees through a scripted evaluator, whose values, answer
// codes and names each test sets before evaluating. The fixture builds a toy process with one
// thread and a loaded module, and its make() produces validated expressions the tests evaluate,
// expand, update and act upon. Beyond the visible texts, the tests read the evaluator's call log,
// its counts of live handles and its misuse list, so a handle used after release or never given
// back shows up. Scripted values are referred to by pointer and must outlive the expressions that
// show them. Some tests run node actions on the dispatcher thread and wait for them through a
// promise.
constexpr unsigned long long kProgramAt = 0x10000;

// Records what a node action reported.
class Handler : public LCC_Node_Action_Handler {
public:
    void failed(int code) override { log.push_back("failed " + std::to_string(code)); }
    void done() override { log.push_back("done"); }
    void function_call_failed(const CUL_Message& m) override { log.push_back("call failed " + str(m.text())); }
    void function_call_ended() override { log.push_back("call ended"); }
    std::vector<std::string> log;
};

// A toy thread that records the function calls asked of it.
class Calling_Thread : public toy::Thread {
public:
    explicit Calling_Thread(::Process& process) : toy::Thread(process, 2, "caller") {}
    // Never calls the handler, so a test can tell a call that was merely started from one that
    // reported its end. The handler's address is kept for comparison.
    int execute_function(Unsigned_Bits function, Unsigned_Bits value, DSL_Function_Call_Handler& handler) override {
        calls.push_back({function.value(), value.value()});
        handlerSeen = &handler;
        return 2;
    }
    std::vector<std::pair<unsigned long long, unsigned long long>> calls;
    DSL_Function_Call_Handler* handlerSeen = nullptr;
};

// The text is stored for representation 2, the one a default value is shown in; the update log
// further down, "update 2 9", names the same number.
scripted::Value scalar(const std::string& text = "1") {
    scripted::Value v;
    v.texts[2] = text;
    return v;
}

// Holds the toy debuggee and the scripted evaluator for one test. The expressions a test makes are
// its own locals, so they are destroyed before the fixture's members.
class ExpressionTest : public ::testing::Test {
protected:
    // With wide set the process has 8-byte addresses, otherwise 4-byte ones. The thread is added
    // before the USL_Process is built, and the module is loaded last, into a process that is
    // already complete.
    explicit ExpressionTest(bool wide = false)
        : program_("/bin/demo", wide), unit_(program_.unit("demo.c")), lcc_(program_, unit_),
          file_(&lcc_, "demo.c", nullptr, 0, nullptr), where_(lcc_, file_, 7, nullptr) {
        program_.section(1, ".text", 0x0, 0x1000);
        dsl_ = new toy::Process();
        thread_ = new Calling_Thread(*dsl_);
        dsl_->add_thread(thread_);
        process_ = new USL_Process(*dsl_, nullptr);
        toy::load_module(*dsl_, program_, kProgramAt, 1);
    }
    // The USL_Process hears of the end first, while the toy thread and process it was built over
    // still exist. The thread goes before the process it was constructed with.
    ~ExpressionTest() override {
        process_->process_removed(DSL_Process_Event_Handler::kEnded);
        delete thread_;
        delete dsl_;
    }

    // The fixture adds one thread, so index 0 is the calling thread.
    USL_Thread& usl() { return *process_->threads()[0]; }

    // A valid expression over the scripted evaluator, as the interface
    // makes one.
    std::unique_ptr<LCC_Expression> make(const char* text) {
        // Builds the representation, validates it (answer 2 means valid) and hands both handles
        // and the context to the expression, which gives them back when it is destroyed. Nothing
        // is evaluated yet.
        LCC_Eval_Internal_Representation* rep = nullptr;
        LCC_Eval_Validate_Result_Info* validation = nullptr;
        EXPECT_EQ(0, evaluator.make_internal_representation(es(text), nullptr, rep));
        EXPECT_EQ(2, evaluator.validate(rep, nullptr, validation));
        // Frame -1 stands for no frame, so has_frame() is 0 until a test or an evaluation aims the
        // context at one.
        auto* context = new LCC_Eval_Context_Info(nullptr, nullptr, usl(), -1);
        return std::unique_ptr<LCC_Expression>(
            new LCC_Expression(interface, nullptr, es(text), evaluator, context, where_, rep, validation));
    }
    // The keys of a node's made children.
    static std::vector<unsigned> keys(const LCC_Expression_Node& node) {
        // Follows the sibling chain, so it lists children that exist, in their order, whereas
        // child_count() also counts those not made yet.
        std::vector<unsigned> out;
        for (LCC_Expression_Node* c = node.first_child(); c != nullptr; c = c->next_sibling()) out.push_back(c->key());
        return out;
    }
    // Both ends are included: range(1, 3) gives 1, 2, 3. The result is empty when first is greater
    // than last.
    static std::vector<unsigned> range(unsigned first, unsigned last) {
        std::vector<unsigned> out;
        for (unsigned i = first; i <= last; ++i) out.push_back(i);
        return out;
    }

    // Declared ahead of the other members, so the evaluator and the interface are destroyed last.
    scripted::Evaluator evaluator;
    LCC_Expression_Interface interface;
    // Plain pointers: the destructor deletes dsl_ and thread_ itself, in the order they need.
    toy::Process* dsl_;
    Calling_Thread* thread_;
    USL_Process* process_;

private:
    // The order of these members matters, since each is initialized from earlier ones: the unit
    // from the program, the compiled unit from both, the inclusion from the compiled unit, and the
    // location from the last two.
    toy::Fake_Module program_;
    toy::Fake_Unit& unit_;
    LCC_Compiled_Unit lcc_;
    LCC_File_Inclusion file_;
    LCC_Expanded_Source_Location where_;
};

// The same fixture over a process with 8-byte addresses.
class WideExpressionTest : public ExpressionTest {
protected:
    WideExpressionTest() : ExpressionTest(true) {}
};

TEST_F(ExpressionTest, AnExpressionOfTextAloneIsOneDeferredErrorNode) {
    LCC_Expression e(es("a + b"));
    EXPECT_TRUE(e.invalid());
    // The last result is already 32, the code of a successful evaluation, although the expression
    // is invalid.
    EXPECT_EQ(32, e.last_result());
    LCC_Expression_Node* root = e.evaluate();
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(root->error_node());
    EXPECT_EQ("Deferred", str(root->value_text()));
    EXPECT_TRUE(root->shown());
    EXPECT_FALSE(root->updatable());
    EXPECT_EQ(0u, root->child_count());
    EXPECT_EQ(1u, root->node_number());
    EXPECT_EQ("a + b", str(root->name()));
    EXPECT_TRUE(e.tree_changed() && e.values_changed());
    EXPECT_EQ(root, e.evaluate()) << "the one root stays";
    // Expanding an error node is allowed and does nothing.
    root->make_children(1, 10);
    EXPECT_EQ(nullptr, root->first_child());

    // Nothing reaches an evaluator it does not have.
    EXPECT_FALSE(e.test(usl()));
    EncodedString text = es("left");
    // Starts with nonzero values so that the reset is visible: on refusal the type is cleared
    // while the text keeps its content.
    TYPE_INDEX type{7, 7};
    EXPECT_FALSE(root->item_address(text, type, true));
    EXPECT_EQ("left", str(text));
    EXPECT_EQ(0u, type.index);
    CUL_Message message;
    // The node refuses by itself, with the code and message used for any field that is not
    // updatable here.
    EXPECT_EQ(131, root->update_value(es("3"), message));
    EXPECT_EQ("The field cannot be updated.", str(message.text()));
    Handler handler;
    // Both actions report their refusal through the handler, with code 0.
    root->perform_action(LCC_Expression_Node::kDereference, handler);
    root->perform_action(LCC_Expression_Node::kShowSelf, handler);
    EXPECT_EQ((std::vector<std::string>{"failed 0", "failed 0"}), handler.log);
    EXPECT_EQ("a + b", str(root->full_name(text)));
}

// Each failing answer's error text, which a repeat of the same answer keeps
// and a success clears; the tree stays and shows the error.
TEST_F(ExpressionTest, FailedEvaluationsAndTheirMessages) {
    // An evaluation answer with the text shown for it. The answer 99 has no text of its own and
    // gets the general one.
    struct Case {
        int answer;
        const char* text;
    };
    const Case cases[] = {{33, "The expression evaluation failed."},
                          {34, "The evaluation is not supported."},
                          {35, "Divide by zero."},
                          {36, "Not allocated."},
                          {37, "Not used."},
                          {58, "The Dravo object was not instantiated."},
                          {73, "Not available; Symbol location not present in debug data"},
                          {99, "The expression was not evaluated"}};
    // Lives outside the loop, as the evaluator refers to it in each round.
    scripted::Value v = scalar("5");
    evaluator.root = &v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto e = make("n");
        LCC_Expression_Node* root = e->evaluate();
        // The name comes from the evaluator's result, "x" by default, and not from the
        // expression's text "n".
        EXPECT_EQ("x", str(root->name()));
        EXPECT_EQ("5", str(root->value_text()));
        // Two scripted answers serve the next two evaluations. When they are used up the evaluator
        // answers 32 again, so the four evaluations of a round give 32, the failure, the same
        // failure, and 32.
        evaluator.evaluateAnswers = {c.answer, c.answer};
        EXPECT_EQ(root, e->evaluate());
        EXPECT_EQ(c.answer, e->last_result());
        EXPECT_EQ(c.text, str(e->error_text()));
        EXPECT_EQ("n", str(e->result_name())) << "the text names a failed result";
        EXPECT_EQ(c.text, str(root->value_text()));
        // Name and value both change here: "x" becomes "n" and "5" becomes the error text.
        EXPECT_TRUE(root->value_changed() && root->name_changed());
        EXPECT_TRUE(e->values_changed() && e->tree_changed());
        // The same failure again keeps the first error text and changes nothing.
        EXPECT_EQ(root, e->evaluate());
        EXPECT_EQ(c.text, str(e->error_text()));
        EXPECT_FALSE(root->value_changed());
        EXPECT_FALSE(e->values_changed() || e->tree_changed());
        // A failed evaluation leaves no result behind, while the root node survives to show the
        // error.
        EXPECT_EQ(nullptr, e->evaluation_result());
        EXPECT_EQ(root, e->evaluate());
        EXPECT_EQ(32, e->last_result());
        EXPECT_EQ("", str(e->error_text()));
        EXPECT_EQ("5", str(root->value_text()));
    }
    // The evaluator's own record of wrong handle use must stay empty over all the cases.
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);
}

// Answer 59: the handles are rebuilt, the evaluation repeated, and the new
// tree keeps the first 50 children of the expanded root and, below them,
// the expansion of the children that match.
TEST_F(ExpressionTest, AStaleRepresentationIsRebuiltAndTheExpansionCarriedOver) {
    // The array has 100 elements, each a structure with members a, b and c, so the tree can be
    // expanded on two levels.
    scripted::Value field = scalar("f");
    scripted::Value element;
    element.reps = {2};
    element.kinds = {2};
    element.members = {&field, &field, &field};
    element.memberNames = {"a", "b", "c"};
    scripted::Value array;
    array.reps = {11};
    array.kinds = {3};
    array.element = &element;
    array.elements = 100;
    evaluator.root = &array;
    auto e = make("list");
    LCC_Expression_Node* root = e->evaluate();
    // Goes past the limit of 50 on purpose, so that the cut shows in the new tree.
    root->make_children(1, 59);
    ASSERT_EQ(range(1, 59), keys(*root));
    root->child(3)->make_children(1, 3);
    // Child 55 lies beyond the first 50, so its expansion must be lost, while that of child 3 must
    // come back.
    root->child(55)->make_children(1, 2);
    const unsigned oldNumber = root->node_number();
    // The counter now covers 65 nodes: the root, 59 elements, 3 members under child 3 and 2 under
    // child 55.
    const unsigned made = e->node_counter();

    evaluator.log.clear();
    // The first answer reports the stale representation, the second lets the repeated evaluation
    // succeed.
    evaluator.evaluateAnswers = {59, 32};
    LCC_Expression_Node* fresh = e->evaluate();
    // The log also records other calls, so it is reduced to the three kinds whose order matters.
    // "evaluate" and "validate" both have 8 letters, hence the common prefix length.
    std::vector<std::string> order;
    for (const std::string& l : evaluator.log)
        if (l == "build" || l.compare(0, 8, "evaluate") == 0 || l.compare(0, 8, "validate") == 0) order.push_back(l);
    EXPECT_EQ((std::vector<std::string>{"evaluate 59", "build", "validate 2", "evaluate 32"}), order);
    EXPECT_TRUE(e->revalidated());
    EXPECT_TRUE(e->tree_changed());
    ASSERT_NE(nullptr, fresh);
    // Numbers tell the two trees apart where addresses could not, since a new root may be
    // allocated where the old one stood.
    EXPECT_GT(fresh->node_number(), oldNumber);
    EXPECT_GT(fresh->node_number(), made) << "node numbers are never reused";
    EXPECT_EQ(range(1, 50), keys(*fresh));
    EXPECT_EQ(range(1, 3), keys(*fresh->child(3)));
    EXPECT_EQ(nullptr, fresh->child(55));
    // Child 4 was never expanded before, so it comes back without children.
    EXPECT_EQ(std::vector<unsigned>{}, keys(*fresh->child(4)));
    // The old tree and its handles are gone; nothing stale was used.
    EXPECT_EQ(1u + 50u + 3u, evaluator.liveNodes());
    // One handle of each sort means that the rebuilt ones replaced the old ones and did not join
    // them. The node count above is 54: the root, 50 elements and 3 members.
    EXPECT_EQ(1u, evaluator.live("rep"));
    EXPECT_EQ(1u, evaluator.live("validation"));
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);

    // Every node number of the new tree is new and distinct.
    std::set<unsigned> numbers;
    // The set drops duplicates, so its size of 51, the root and its 50 children, proves that the
    // numbers differ.
    numbers.insert(fresh->node_number());
    for (LCC_Expression_Node* c = fresh->first_child(); c != nullptr; c = c->next_sibling()) {
        EXPECT_GT(c->node_number(), made);
        numbers.insert(c->node_number());
    }
    EXPECT_EQ(51u, numbers.size());
}

// A re-validation that fails leaves an error node, code 33 and message 42;
// no freed handle reaches the evaluator, and a later evaluation rebuilds.
TEST_F(ExpressionTest, AFailedRevalidationLeavesAnErrorRoot) {
    scripted::Value v = scalar("5");
    evaluator.root = &v;
    auto e = make("n");
    e->evaluate();
    // Scripted after the first evaluation, so that make() and that evaluation still get their
    // normal answers. The stale answer 59 then forces a validation, which answers 6 instead of 2.
    evaluator.evaluateAnswers = {59};
    evaluator.validateAnswers = {6};
    LCC_Expression_Node* root = e->evaluate();
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(root->error_node());
    EXPECT_EQ(nullptr, root->node_info());
    // The caller sees the general failure 33 and not the 59 that started the rebuild.
    EXPECT_EQ(33, e->last_result());
    EXPECT_EQ("The expression evaluation failed.", str(e->error_text()));
    EXPECT_EQ("n", str(root->name()));
    // Every handle was given back at the failure, and the new error root holds none.
    EXPECT_EQ(0u, evaluator.live("rep") + evaluator.live("validation") + evaluator.live("evaluation"));
    EXPECT_EQ(0u, evaluator.liveNodes());
    // Asking the error root anything stays away from the evaluator.
    EXPECT_FALSE(e->test(usl()));
    EncodedString out;
    TYPE_INDEX type{};
    EXPECT_FALSE(root->item_address(out, type, false));
    bool deleted = false;
    // A refused representation change returns 1.
    EXPECT_EQ(1, root->set_representation(2, deleted));
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);

    // Next time the expression validates again and evaluates.
    root = e->evaluate();
    EXPECT_FALSE(root->error_node());
    EXPECT_EQ(32, e->last_result());
    EXPECT_EQ("5", str(root->value_text()));
    // The scripted failure is used up, so this evaluation builds and validates anew before it
    // evaluates.
    EXPECT_TRUE(e->revalidated());
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);
}

// A new result name renames the root and an array's made children; a
// changed value anywhere in the made tree marks the values changed.
TEST_F(ExpressionTest, ReEvaluationRenamesAndRefreshesTheMadeTree) {
    // All three elements share this one value, so a single edit to it changes every child.
    scripted::Value element = scalar("1");
    scripted::Value array;
    array.reps = {11};
    array.kinds = {3};
    array.element = &element;
    array.elements = 3;
    evaluator.root = &array;
    auto e = make("a");
    LCC_Expression_Node* root = e->evaluate();
    root->make_children(1, 3);
    EXPECT_EQ("x[2]", str(root->child(2)->name()));
    // An evaluation that finds the same name and values clears both flags, which gives a quiet
    // starting point for the changes below.
    e->evaluate();
    EXPECT_FALSE(e->tree_changed() || e->values_changed());
    EXPECT_FALSE(root->name_changed());

    // Only the result name changes. Element names are derived from the root's name, so "x[2]"
    // becomes "y[2]", while the text "a[2]" comes from the expression and stays.
    evaluator.resultName = "y";
    EXPECT_EQ(root, e->evaluate());
    EXPECT_TRUE(e->tree_changed());
    EXPECT_FALSE(e->values_changed());
    EXPECT_TRUE(root->name_changed());
    EXPECT_EQ("y", str(root->name()));
    EXPECT_EQ("y[2]", str(root->child(2)->name()));
    EXPECT_TRUE(root->child(3)->name_changed());
    EXPECT_EQ("a[2]", str(root->child(2)->text())) << "the text stays";

    // Now the value changes and the name does not: the values are marked as changed and the tree
    // is not.
    element.texts[2] = "9";
    e->evaluate();
    EXPECT_FALSE(e->tree_changed());
    EXPECT_TRUE(e->values_changed());
    EXPECT_EQ("9", str(root->child(3)->value_text()));
    EXPECT_TRUE(root->child(1)->value_changed());
    // The flags describe the latest evaluation alone, so repeating it without a change clears
    // them.
    e->evaluate();
    EXPECT_FALSE(e->values_changed());
    EXPECT_FALSE(root->child(1)->value_changed());
}

// No root node information: an error node that asks nothing more; no type:
// no classification, no children, representation changes refused.
TEST_F(ExpressionTest, NodesTheEvaluatorCannotDescribe) {
    // The evaluation itself succeeds, but there is no node to describe its result.
    evaluator.root = nullptr;
    auto e = make("r");
    LCC_Expression_Node* root = e->evaluate();
    EXPECT_TRUE(root->error_node());
    EXPECT_EQ("Deferred", str(root->value_text()));
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);

    // Here a node exists but has no type, so it is not an error node, and its value text is simply
    // empty.
    scripted::Value untyped;
    untyped.noType = true;
    evaluator.root = &untyped;
    auto u = make("u");
    root = u->evaluate();
    EXPECT_FALSE(root->error_node());
    EXPECT_EQ(nullptr, root->type());
    EXPECT_EQ(nullptr, root->classification());
    EXPECT_EQ("", str(root->value_text()));
    bool deleted = false;
    EXPECT_EQ(1, root->set_representation(2, deleted));
    EXPECT_FALSE(root->show_pointer_and_target());
    // Without a classification there is nothing to expand, so the request is ignored.
    root->make_children(1, 3);
    EXPECT_EQ(0u, root->made_children());
}

TEST_F(ExpressionTest, ArrayChildrenAreMadeAThousandAtATime) {
    scripted::Value element = scalar();
    scripted::Value array;
    array.reps = {11};
    array.kinds = {3};
    array.element = &element;
    array.elements = 2000;
    evaluator.root = &array;
    auto e = make("big");
    LCC_Expression_Node* root = e->evaluate();
    EXPECT_EQ(2000u, root->child_count());
    EXPECT_EQ(nullptr, root->first_child()) << "children only on request";
    // The request is cut to 1000 children, so keys 1 to 1000 are made although the array has 2000.
    root->make_children(1, 5000);
    EXPECT_EQ(range(1, 1000), keys(*root));
    EXPECT_EQ("x[7]", str(root->child(7)->name()));
    EXPECT_EQ("big[7]", str(root->child(7)->text()));
    // From 1500 a thousand children would reach 2499, but the array ends at 2000, so 501 are added
    // and 1501 exist. The gap from 1001 to 1499 stays unmade.
    root->make_children(1500, 5000);
    EXPECT_EQ(1501u, root->made_children());
    EXPECT_EQ(2000u, keys(*root).back());
    // Keys start at 1, so 0 and -1 are ignored, as are a start behind the last element and a
    // second argument of 0.
    for (int bad : {0, -1}) root->make_children(bad, 5);
    root->make_children(2001, 1);
    root->make_children(5, 0);
    EXPECT_EQ(1501u, root->made_children());
    // Freeing has no cut.
    root->free_children(1, 5000);
    EXPECT_EQ(0u, root->made_children());
    // The root is the one node left in the evaluator after its children are freed.
    EXPECT_EQ(1u, evaluator.liveNodes());
}

TEST_F(ExpressionTest, AClassHasItsDataMembersFirstThenItsBases) {
    // One member value stands for a, b and c. The first three entries are data members, the
    // remaining two are bases, so the bases get the keys 4 and 5.
    scripted::Value member = scalar();
    scripted::Value base;
    base.reps = {2};
    base.kinds = {4};
    scripted::Value object;
    object.reps = {2};
    object.kinds = {4};
    object.members = {&member, &member, &member, &base, &base};
    object.memberNames = {"a", "b", "c", "B1", "B2"};
    object.dataMembers = 3;
    object.baseFlags = {0, 1};
    // From here on the value is reachable by the evaluator and the expression below shows it.
    evaluator.root = &object;
    auto e = make("o");
    LCC_Expression_Node* root = e->evaluate();
    EXPECT_EQ(5u, root->child_count());
    root->make_children(1, 5);
    // Clearing the log between the two requests makes a second creation visible as a new "base"
    // call.
    evaluator.log.clear();
    root->make_children(1, 5);
    EXPECT_EQ(std::vector<std::string>{}, evaluator.calls("base")) << "made children are not made again";
    EXPECT_EQ("B1", str(root->child(4)->name()));
    EXPECT_EQ("c", str(root->child(3)->name()));
    // The cast is valid only for children with a class classification, which the two bases have
    // through their kind 4; the data members must not be passed in.
    auto marks = [&](unsigned key) {
        return static_cast<const LCC_Class_Classification*>(root->child(key)->classification())->marks();
    };
    // Both bases carry 0x80. The second has base flag 1, which adds 0x40 and gives 0xC0.
    EXPECT_EQ(0x80, marks(4));
    EXPECT_EQ(0xC0, marks(5));
    EncodedString name;
    // A data member's full name is appended to the object with a dot, while a base is written as a
    // cast of the whole object.
    EXPECT_EQ("::x.b", str(root->child(2)->full_name(name)));
    EXPECT_EQ("(B1)::x", str(root->child(4)->full_name(name)));
    EXPECT_EQ("", str(root->child(2)->dereference_name(name))) << "not a pointer";
}

TEST_F(ExpressionTest, ValueTextsByFormattingAnswer) {
    // One row gives the evaluator's formatting answer and text, then the text the node shows and
    // its two flags.
    struct Case {
        int answer;
        std::string text;  // the formatted text for answer 38
        std::string shows;
        bool updatable;
        bool shown;
    };
    // The limit is inclusive: 4096 characters are shown in full, and one more replaces the value
    // by a message.
    const std::string longest(4096, 'a');
    const std::string tooLong(4097, 'a');
    // Answer 38 carries a text, and the other answers are turned into fixed messages. Answer 60
    // stands apart: its value is not shown but may still be updated, so a user can replace invalid
    // data.
    const Case cases[] = {{38, longest, longest, true, true},
                          {38, tooLong, "The value is too long to display.", false, false},
                          {39, "", "Not allocated.", false, false},
                          {40, "", "The evaluation is not supported.", false, false},
                          {42, "", "NULL", false, false},
                          {43, "", "Not used.", false, false},
                          {44, "", "Invalid string.", false, false},
                          {45, "", "Divide by zero.", false, false},
                          {60, "", "Invalid data", true, false},
                          {73, "", "Not available; Symbol location not present in debug data", false, false},
                          {41, "", "The format of the value failed.", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(c.text.size()));
        scripted::Value v;
        v.formatAnswer = c.answer;
        v.texts[2] = c.text;
        evaluator.root = &v;
        auto e = make("v");
        LCC_Expression_Node* root = e->evaluate();
        EXPECT_EQ(c.shows, str(root->value_text()));
        EXPECT_EQ(c.updatable, root->updatable());
        EXPECT_EQ(c.shown, root->shown());
    }
    // Representation 0 is never formatted.
    scripted::Value zero;
    // With 0 as the single representation the node supplies the message itself, and the empty
    // "format" log proves it.
    zero.reps = {0};
    evaluator.root = &zero;
    evaluator.log.clear();
    auto e = make("z");
    EXPECT_EQ("The evaluation is not supported.", str(e->evaluate()->value_text()));
    EXPECT_EQ(std::vector<std::string>{}, evaluator.calls("format"));
}

TEST_F(ExpressionTest, RepresentationChangesOfTheSameAndOfAnotherKind) {
    // Representations 12 and 13 are of the same kind, 2, and representation 1 is of kind 0. The
    // kind, not the number, decides whether the children survive a change.
    scripted::Value field = scalar();
    scripted::Value record;
    record.reps = {12, 13, 1};
    record.kinds = {2, 2, 0};
    record.members = {&field, &field};
    record.memberNames = {"p", "q"};
    evaluator.root = &record;
    auto e = make("r");
    LCC_Expression_Node* root = e->evaluate();
    root->make_children(1, 2);
    bool deleted = false;
    // Choosing the current representation succeeds and deletes nothing.
    EXPECT_EQ(0, root->set_representation(12, deleted)) << "the current one";
    // From 12 to 13 the kind stays the same, so both children are kept and the flag stays false.
    EXPECT_EQ(0, root->set_representation(13, deleted));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(13, root->representation());
    EXPECT_EQ(2u, root->made_children());
    // Number 7 is not in the value's list, so the change is refused and 13 stays in force.
    EXPECT_EQ(1, root->set_representation(7, deleted)) << "not offered";
    EXPECT_EQ(13, root->representation());
    // Kind 0 has no children, so the two made ones are freed and the caller learns of it through
    // the flag, which matters to anyone still holding pointers to them.
    EXPECT_EQ(0, root->set_representation(1, deleted));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(0u, root->made_children());
    EXPECT_EQ(0u, root->child_count());
    EXPECT_EQ("v1", str(root->value_text()));
    // Only the root is left, so the evaluator got the children's nodes back.
    EXPECT_EQ(1u, evaluator.liveNodes());
}

TEST_F(ExpressionTest, UpdatingAValue) {
    // The evaluator's update answer, the code the node returns for it and the message text.
    // Answers 48 and 50 share a message but differ in their code, 130 against 1.
    struct Case {
        int answer;
        int code;
        const char* message;
    };
    const Case cases[] = {{46, 0, ""},
                          {47, 131, "Invalid value for update."},
                          {48, 130, "Update of value failed."},
                          {49, 1, "The updated value is not supported."},
                          {66, 1, "The field cannot be updated."},
                          {50, 1, "Update of value failed."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        scripted::Value v = scalar();
        v.updateAnswer = c.answer;
        evaluator.root = &v;
        auto e = make("u");
        LCC_Expression_Node* root = e->evaluate();
        // Starts with an id of its own, so the text checked next must come from the update.
        CUL_Message message(7);
        EXPECT_EQ(c.code, root->update_value(es("9"), message));
        EXPECT_EQ(c.message, str(message.text()));
    }
    // Not updatable: never asked; "Invalid data" is.
    for (int format : {39, 60}) {
        // Both rounds end with code 131, for different reasons: under 39 the node refuses, under
        // 60 the evaluator rejects the value with 47. The message and the log tell them apart.
        SCOPED_TRACE(format);
        scripted::Value v;
        v.formatAnswer = format;
        v.updateAnswer = 47;
        evaluator.root = &v;
        auto e = make("u");
        LCC_Expression_Node* root = e->evaluate();
        // Drops the calls made by the evaluation, so that the log holds just what the update
        // causes.
        evaluator.log.clear();
        CUL_Message message;
        if (format == 39) {
            EXPECT_EQ("Not allocated.", str(root->value_text()));
            EXPECT_EQ(131, root->update_value(es("9"), message));
            EXPECT_EQ("The field cannot be updated.", str(message.text()));
            EXPECT_EQ(std::vector<std::string>{}, evaluator.calls("update"));
        } else {
            EXPECT_EQ("Invalid data", str(root->value_text()));
            EXPECT_EQ(131, root->update_value(es("9"), message));
            EXPECT_EQ("Invalid value for update.", str(message.text()));
            // The request names the representation, 2, and the new text, 9.
            EXPECT_EQ(std::vector<std::string>{"update 2 9"}, evaluator.calls("update"));
        }
    }
}

// A type table whose type 3 points to type 9.
class Pointer_Types : public RDR_Debug_Type_Table, public RDR_Debug_Type {
public:
    // The object is both the table and the entry found in it, and its pointer leads to index 9 of
    // the same table.
    Pointer_Types() : entry_(TE_POINTER) { entry_.pointer.type = _TYPE_INDEX(this, 9); }
    int add_type(RDR_Debug_Type*, unsigned int) override { return 0; }
    // Only index 3 has an entry; for another index the caller gets null and must cope with it.
    RDR_Debug_Type* get_type(unsigned int index) const override {
        return index == 3 ? const_cast<Pointer_Types*>(this) : nullptr;
    }
    void remove_type(unsigned int) override {}
    unsigned int get_type_size(_TYPE_INDEX) const override { return 0; }
    unsigned int get_max_type_index() const override { return 9; }
    // Aborts, as does name(), so a test that came to need one of them would stop at once instead
    // of working with an invented value.
    RDR_Object_Module_Reader& objectModuleReader() const override { std::abort(); }
    const CUL_File_Name& name() const override { std::abort(); }
    const TYPE_ENTRY* type_entry() const override { return &entry_; }

private:
    TYPE_ENTRY entry_;
};

TEST_F(WideExpressionTest, ItemAddressOfA64BitPointerReadsEightBytes) {
    // The bytes are stored with the highest first: 00 00 01 23 45 67 89 ab is read as
    // 0x123456789ab. Reading only four of them would give 0x123.
    dsl_->toy_space().memory.put(0x7fff0000ull, {0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab});
    ASSERT_EQ(8u, dsl_->addr_size());
    scripted::Value p;
    p.reps = {9};
    p.kinds = {1};
    p.dataType = 4;
    // Answer 56 means that the evaluator found an address, here the 64-bit one.
    p.address2Answer = 56;
    p.address = 0x7fff0000ull;
    // The index is 0x25: the pointer bit 0x20 and type 5. No table is involved.
    p.addressType = TYPE_INDEX{0, 0x20 | 5};
    evaluator.root = &p;
    auto e = make("p");
    LCC_Expression_Node* root = e->evaluate();
    EncodedString text;
    TYPE_INDEX type{};
    // With false as the last argument the item's own address is returned and the type keeps its
    // pointer bit. With true the pointer is followed.
    EXPECT_TRUE(root->item_address(text, type, false));
    EXPECT_EQ("7fff0000", str(text));
    EXPECT_EQ(0x25u, type.index);
    EXPECT_TRUE(root->item_address(text, type, true));
    EXPECT_EQ("123456789ab", str(text));
    EXPECT_EQ(5u, type.index) << "the pointer bit is cleared";

    // Through a type table: the pointee's type index replaces the pointer's.
    Pointer_Types table;
    // The type refers to its table by an integer address. The class has two bases, so the pointer
    // is converted to the table base first; the address of the other base would not be that of the
    // table.
    p.addressType = TYPE_INDEX{reinterpret_cast<std::uintptr_t>(static_cast<RDR_Debug_Type_Table*>(&table)), 3};
    // The tree is not evaluated again after these changes, because item_address asks the evaluator
    // anew on each call.
    EXPECT_TRUE(root->item_address(text, type, true));
    EXPECT_EQ("123456789ab", str(text));
    EXPECT_EQ(9u, type.index);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(static_cast<RDR_Debug_Type_Table*>(&table)), type.table);
    // Another entry (none here) leaves address and type alone.
    p.addressType.index = 4;
    // Index 4 has no entry in the table and no pointer bit, so the address is not followed even
    // though that was asked for.
    EXPECT_TRUE(root->item_address(text, type, true));
    EXPECT_EQ("7fff0000", str(text));
    EXPECT_EQ(4u, type.index);
    // Unreadable memory keeps the address.
    p.address = 0x90000000ull;
    // The pointer bit is set again, so the read is really attempted, at an address where the toy
    // memory holds nothing.
    p.addressType = TYPE_INDEX{0, 0x20 | 5};
    EXPECT_TRUE(root->item_address(text, type, true));
    EXPECT_EQ("90000000", str(text));
}

TEST_F(ExpressionTest, ItemAddressOfA32BitProcessAndOfAVersion1Evaluator) {
    // Four bytes, highest first, which are read as 0xdead0010.
    dsl_->toy_space().memory.put(0x2000, {0xde, 0xad, 0x00, 0x10});
    ASSERT_EQ(4u, dsl_->addr_size());
    scripted::Value p;
    p.reps = {9};
    p.kinds = {1};
    // The newer address request goes unanswered, so the node turns to the older one, which
    // delivers 32 bits.
    p.address2Answer = 0;  // a version-1 evaluator
    p.address1Answer = 56;
    p.address32 = 0x80001000u;
    evaluator.root = &p;
    auto e = make("p");
    LCC_Expression_Node* root = e->evaluate();
    EncodedString text;
    TYPE_INDEX type{};
    EXPECT_TRUE(root->item_address(text, type, true));
    // The top bit of 0x80001000 is set, so widening with the sign would have given
    // ffffffff80001000.
    EXPECT_EQ("80001000", str(text)) << "widened with zeros";
    p.address32 = 0x2000;
    p.addressType = TYPE_INDEX{0, 0x20 | 1};
    EXPECT_TRUE(root->item_address(text, type, true));
    EXPECT_EQ("dead0010", str(text));
    // No address at all.
    p.address1Answer = 57;
    text = es("kept");
    type = TYPE_INDEX{5, 5};
    EXPECT_FALSE(root->item_address(text, type, true));
    EXPECT_EQ("kept", str(text));
    EXPECT_EQ(0u, type.table);
    EXPECT_EQ(0u, type.index);
}

TEST_F(ExpressionTest, TheDereferenceAction) {
    // No pointer: fails through the handler with 0.
    scripted::Value plain = scalar();
    evaluator.root = &plain;
    auto e = make("i");
    Handler handler;
    // The action is run directly on the node, without the dispatcher.
    e->evaluate()->perform_action(LCC_Expression_Node::kDereference, handler);
    EXPECT_EQ(std::vector<std::string>{"failed 0"}, handler.log);
    // A refused action does not count as done.
    EXPECT_FALSE(e->root()->action_done());

    // A pointer to a structure: shown with its target, whose members are made.
    scripted::Value field = scalar();
    scripted::Value target;
    target.reps = {2};
    target.kinds = {2};
    target.members = {&field, &field, &field};
    target.memberNames = {"a", "b", "c"};
    scripted::Value address = scalar("0x10");
    // The pointer offers two representations: 9, the plain pointer, and 19, a structure of the
    // pointer and its target. The action succeeds by switching from the first to the second.
    scripted::Value pointer;
    pointer.reps = {9, 19};
    pointer.kinds = {1, 2};
    pointer.dataType = 4;
    pointer.members = {&address, &target};
    pointer.memberNames = {"p", "*p"};
    evaluator.root = &pointer;
    auto p = make("p");
    LCC_Expression_Node* root = p->evaluate();
    EncodedString name;
    EXPECT_EQ("*::x", str(root->dereference_name(name)));
    Handler done;
    // Built on the stack and handled at once, so the event's own path is tested without a queue.
    LCC_Node_Action_Event event(*root, LCC_Expression_Node::kDereference, done);
    event.handle_it();
    EXPECT_EQ(std::vector<std::string>{"done"}, done.log);
    EXPECT_TRUE(root->action_done());
    EXPECT_EQ(19, root->representation());
    // Two levels are made in one action: the pointer and its target below the root, then the
    // target's three members.
    EXPECT_EQ(range(1, 2), keys(*root));
    EXPECT_EQ(range(1, 3), keys(*root->child(2)));

    // Another action number fails.
    Handler other;
    // The node can be dereferenced, so it is the unknown number 7 that causes the failure.
    root->perform_action(7, other);
    EXPECT_EQ(std::vector<std::string>{"failed 0"}, other.log);
}

// Work for the dispatcher thread.
class Step : public CUL_Event {
public:
    // Wraps a function so that a test can run any code in the dispatcher's queue, between the
    // events it posts.
    explicit Step(std::function<void()> work) : work_(std::move(work)) {}
    void handle_it() override { work_(); }

private:
    std::function<void()> work_;
};

// An action posted as an event runs on the dispatcher thread; one still
// queued when its node goes fails through its handler.
TEST_F(ExpressionTest, NodeActionsRunAsEventsOnTheDispatcherThread) {
    scripted::Value field = scalar();
    scripted::Value target;
    target.reps = {2};
    target.kinds = {2};
    target.members = {&field};
    target.memberNames = {"a"};
    scripted::Value pointer;
    pointer.reps = {9, 19};
    pointer.kinds = {1, 2};
    pointer.dataType = 5;
    pointer.members = {&field, &target};
    pointer.memberNames = {"p", "*p"};
    evaluator.root = &pointer;
    // Released from its owner because the expression is deleted by hand, on the dispatcher thread
    // and while an action is still queued.
    LCC_Expression* e = make("p").release();
    CUL_Dispatcher* dispatcher = CUL_StandardDispatcher::instance();
    Handler done;
    Handler dropped;
    bool onDispatcher = false;
    bool madeTarget = false;
    std::promise<void> finished;
    // Everything that touches the expression runs on the dispatcher thread. The lambdas refer to
    // locals of the test, which therefore has to wait for the promise.
    dispatcher->post(*new Step([&] {
        LCC_Node_Action_Event::post(*e->evaluate(), LCC_Expression_Node::kDereference, done);
        // Posted after the action, so it runs once that action is complete and can look at its
        // result.
        dispatcher->post(*new Step([&] {
            onDispatcher = dispatcher->onDispatchThread();
            // Taken before the deletion below, as the nodes do not exist afterwards. The root's
            // child must be checked before its own child is asked for.
            madeTarget = e->root()->child(2) != nullptr && e->root()->child(2)->child(1) != nullptr;
            // This action cannot start before the current step ends, and by then its node is gone.
            LCC_Node_Action_Event::post(*e->root(), LCC_Expression_Node::kDereference, dropped);
            delete e;
            // Comes last, so that the test thread reads the logs and flags only after they are
            // final.
            finished.set_value();
        }));
    }));
    // The time limit makes a lost event a failed test instead of one that hangs.
    ASSERT_EQ(std::future_status::ready, finished.get_future().wait_for(std::chrono::seconds(20)));
    EXPECT_TRUE(onDispatcher);
    EXPECT_EQ(std::vector<std::string>{"done"}, done.log);
    EXPECT_TRUE(madeTarget);
    // Deleting the expression told the handler of the action that never ran.
    EXPECT_EQ(std::vector<std::string>{"failed 0"}, dropped.log);
    // Also confirms that the deletion on the other thread gave the evaluator all its nodes back.
    EXPECT_EQ(0u, evaluator.liveNodes());
}

// A handler that goes while its actions are queued (a request answered
// when its process ended) is told nothing: neither when the node goes
// first nor when the action's turn comes.
TEST_F(ExpressionTest, AHandlerGoneBeforeItsQueuedActionsIsNotTold) {
    // A pointer with a second representation, so the actions below have something they could
    // really do.
    scripted::Value pointer = scalar();
    pointer.reps = {9, 19};
    pointer.kinds = {1, 2};
    pointer.dataType = 5;
    evaluator.root = &pointer;
    LCC_Expression* e = make("p").release();
    // This expression outlives its queued action, so the action's turn does come. The other one is
    // deleted first, which covers the second way for an action to end.
    auto kept = make("q");
    CUL_Dispatcher* dispatcher = CUL_StandardDispatcher::instance();
    std::promise<void> finished;
    // Allocated separately, so that the handlers can be deleted while their actions still wait in
    // the queue.
    Handler* dropped = new Handler;
    Handler* late = new Handler;
    // The whole sequence is one step, so neither action can run before both handlers and the first
    // expression are gone.
    dispatcher->post(*new Step([&] {
        LCC_Node_Action_Event::post(*e->evaluate(), LCC_Expression_Node::kDereference, *dropped);
        LCC_Node_Action_Event::post(*kept->evaluate(), LCC_Expression_Node::kDereference, *late);
        delete dropped;
        delete late;
        // The node goes with its queued action.
        delete e;
        // Queued behind the remaining action, so the promise is fulfilled only after that action's
        // turn.
        dispatcher->post(*new Step([&] { finished.set_value(); }));
    }));
    ASSERT_EQ(std::future_status::ready, finished.get_future().wait_for(std::chrono::seconds(20)));
    EXPECT_FALSE(kept->root()->action_done()) << "nobody waited for it";
}

TEST_F(ExpressionTest, ShowSelfCallsOnlyWithBothAddressesAndTheFlagSet) {
    scripted::Value object;
    object.reps = {2};
    object.kinds = {0};
    // The value offers its actions itself, but the interface's flag must be set as well before the
    // call is made.
    object.actions = {1, 2};
    // For a member function 73 means found and 74 not found; in an evaluation the same 73 reports
    // a missing symbol location.
    object.memberFunctionAnswer = 73;
    object.memberFunction.bits = 64;
    object.memberFunction.value64 = 0x10000400ull;
    object.address2Answer = 56;
    object.address = 0x7ff00010ull;
    evaluator.root = &object;
    auto e = make("o");
    LCC_Expression_Node* root = e->evaluate();

    // The node-actions flag is 0: no "show_self".
    Handler refused;
    // The refusal comes before the evaluator is asked for the function, as the empty log shows.
    root->perform_action(LCC_Expression_Node::kShowSelf, refused);
    EXPECT_EQ(std::vector<std::string>{"failed 0"}, refused.log);
    EXPECT_TRUE(thread_->calls.empty());
    EXPECT_EQ(std::vector<std::string>{}, evaluator.calls("member function"));

    // The flag is read when the action runs, so the node made earlier follows the change without
    // another evaluation.
    interface.setNodeActions(1);
    Handler handler;
    root->perform_action(LCC_Expression_Node::kShowSelf, handler);
    // The function's address is the call target and the object's address its one value.
    ASSERT_EQ(1u, thread_->calls.size());
    EXPECT_EQ(0x10000400ull, thread_->calls[0].first);
    EXPECT_EQ(0x7ff00010ull, thread_->calls[0].second);
    // The node's handler goes straight to the thread, so the end of the call is reported to it
    // without the node in between.
    EXPECT_EQ(&handler, thread_->handlerSeen);
    EXPECT_TRUE(handler.log.empty()) << "the call reports when it ends";
    EXPECT_EQ(std::vector<std::string>{"member function show_self"}, evaluator.calls("member function"));

    // Either address missing: no call, the handler's failed operation.
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        // In the first round the function is missing and the object has its address; in the second
        // it is the other way round.
        object.memberFunctionAnswer = which == 0 ? 74 : 73;
        object.address2Answer = which == 0 ? 56 : 57;
        Handler failing;
        root->perform_action(LCC_Expression_Node::kShowSelf, failing);
        EXPECT_EQ(std::vector<std::string>{"failed 0"}, failing.log);
        // The count is still the one from the successful call.
        EXPECT_EQ(1u, thread_->calls.size());
    }
}

TEST_F(ExpressionTest, TestsAndAddressesInTheThreadsFrameZero) {
    scripted::Value v = scalar();
    evaluator.root = &v;
    for (const char* text : {"1", "0"}) {
        auto e = make(text);
        // Cleared after make(), so the log checked below starts with the test itself.
        evaluator.log.clear();
        // The text "1" holds and "0" does not, which covers both results of a condition.
        EXPECT_EQ(std::string(text) == "1", e->test(usl()));
        EXPECT_EQ((std::vector<std::string>{"test " + std::string(text) + " T" + std::to_string(thread_->id())}),
                  evaluator.calls("test"));
        // make() set no frame, so the test itself must have aimed the context at one.
        EXPECT_EQ(1, e->context()->has_frame());
        EXPECT_EQ(&usl(), &e->context()->thread());
        // The answer is the evaluator's code, passed on as it is.
        EXPECT_EQ(60, e->result_address_possible(usl()));
        Unsigned_Bits address;
        // The address is filled in although the return value is false, so the two must be read
        // separately.
        EXPECT_FALSE(e->result_address(usl(), address)) << "the evaluator produced it";
        EXPECT_EQ(0x1000ull, address.value());
    }
    // evaluate_in and set_context aim the context and evaluate.
    auto e = make("n");
    // Aims at frame 2 first, so that the change to a context without a frame shows below.
    EXPECT_NE(nullptr, e->evaluate_in(usl(), 2));
    EXPECT_EQ(1, e->context()->has_frame());
    // A local object with no frame. The expression copies it, as the differing addresses show, so
    // the caller keeps its own.
    LCC_Eval_Context_Info other(nullptr, nullptr, usl(), -1);
    LCC_Expression_Node* root = e->set_context(other);
    EXPECT_NE(&other, e->context());
    EXPECT_EQ(0, e->context()->has_frame());
    // Setting the context evaluates at once, and the root it returns is the expression's current
    // one.
    EXPECT_EQ(root, e->root());
    // Destroyed here and not at the end of the test, so that the handle counts can still be
    // checked.
    e.reset();
    EXPECT_EQ(0u, evaluator.liveNodes() + evaluator.live("rep") + evaluator.live("validation") +
                      evaluator.live("evaluation"))
        << "destruction gives every handle back";
    EXPECT_EQ(std::vector<std::string>{}, evaluator.misuse);
}

}  // namespace
