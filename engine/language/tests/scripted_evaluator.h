// A test evaluator whose answers the test scripts: a tree of values, the
// answers of evaluate and validate in turn, a log of the calls that matter,
// and a check that every handle handed to it is one it made and has not
// freed yet.
#ifndef ENGINE_LANGUAGE_TESTS_SCRIPTED_EVALUATOR_H
#define ENGINE_LANGUAGE_TESTS_SCRIPTED_EVALUATOR_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/usl_thread.h"

namespace scripted {

// One value of the result tree.
struct Value {
    std::string typeName = "int";
    // query_type copies reps, kinds and actions into a new LCC_Type, so a change made here shows
    // from the next query on.
    std::vector<int> reps{2};
    std::vector<int> kinds{0};
    std::vector<int> actions;
    int defaultIndex = 0;
    int dataType = 3;
    bool noType = false;  // query_type answers null
    // Formatting: the answer, and the text by representation ("v<rep>" when
    // none is set).
    int formatAnswer = 38;
    std::map<int, std::string> texts;
    // Structures and classes: the members (data members first, then the
    // bases of a class); arrays: elements copies of element.
    std::vector<Value*> members;
    // Runs parallel to members and must be at least as long, since the lookups index it by member
    // position without checking its size.
    std::vector<std::string> memberNames;
    // Splits members in two: with five members and a value of 3, get_datamember answers for 1 to 3
    // and get_baseclass finds its 1 and 2 at positions 3 and 4. It must not exceed the size of
    // members.
    unsigned dataMembers = 0;
    // May be shorter than the list of bases; a base without an entry reports 0.
    std::vector<int> baseFlags;  // per base class
    // One value stands for all elements; while it is null, get_array_element gives none whatever
    // elements says.
    Value* element = nullptr;
    unsigned elements = 0;
    // Addresses.
    int address2Answer = 57;
    std::uint64_t address = 0;
    TYPE_INDEX addressType{};
    int address1Answer = 57;
    std::uint32_t address32 = 0;
    int updateAnswer = 46;
    // Returned as it stands; unlike the item addresses, memberFunction is copied out whatever this
    // answer is.
    int memberFunctionAnswer = 74;
    EE_ADDR memberFunction{};
};

class Evaluator : public LCC_Expression_Evaluator {
public:
    // The real object behind each opaque pointer given to the caller. The what string records its
    // kind, so that a node passed where a validation is due is caught; value is borrowed from the
    // test's tree, and text is filled for a rep with its expression.
    struct Handle {
        std::string what;
        const Value* value;
        std::string text;
    };

    explicit Evaluator(int language = 2) : LCC_Expression_Evaluator(language) {}
    // Deletes handles the caller left unfreed, so a test that wants to find leaks must ask live or
    // liveNodes before this runs. The Values belong to the test and are not touched.
    ~Evaluator() override {
        for (Handle* h : live_) delete h;
    }

    // The result tree's root, the name evaluate gives back, queued answers.
    Value* root = nullptr;
    std::string resultName = "x";
    std::deque<int> evaluateAnswers;  // 32 when empty
    std::deque<int> validateAnswers;  // 2 when empty
    // A non-zero answer makes no handle, so the caller has nothing to free.
    int buildAnswer = 0;
    // Called by test, with its context, before it answers.
    std::function<void(const LCC_Eval_Context_Info*)> onTest;
    // Entries are a word and its details, such as "format 2" or "element 3". Not all calls are
    // logged: freeing, queries of type or classification and the full-name builders leave no
    // entry.
    std::vector<std::string> log;
    // Uses of handles that were never made or already freed.
    std::vector<std::string> misuse;

    unsigned liveNodes() const { return count("node"); }
    unsigned live(const std::string& what) const { return count(what); }
    // Every call the test is interested in, in order.
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> out;
        // Compares only the start of each entry, so "member" also finds "member function f" and
        // "member 1" also finds "member 10".
        for (const std::string& l : log)
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }

    int evaluate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info*, EncodedString& text,
                 LCC_Eval_Evaluate_Result_Info*& info) override {
        // Misuse is recorded but does not stop the call, so the scripted answer is used up and
        // returned in any case.
        check(rep, "rep", "evaluate");
        const int answer = next(evaluateAnswers, 32);
        log.push_back("evaluate " + std::to_string(answer));
        // Any answer but 32 leaves text and info as they were, and there is no evaluation handle
        // to free.
        if (answer != 32) return answer;
        text = EncodedString(resultName.c_str(), EncodedString::kUTF8);
        info = reinterpret_cast<LCC_Eval_Evaluate_Result_Info*>(make("evaluation", nullptr, ""));
        return 32;
    }
    int make_internal_representation(const EncodedString& expression, const LCC_Eval_Context_Info*,
                                     LCC_Eval_Internal_Representation*& rep) override {
        log.push_back("build");
        if (buildAnswer != 0) return buildAnswer;
        // Keeps a copy of the expression in the handle, where test later reads it.
        rep = reinterpret_cast<LCC_Eval_Internal_Representation*>(
            make("rep", nullptr, std::string(static_cast<const char*>(expression), expression.length())));
        return 0;
    }
    // Only the expression "1" holds. The callback runs before the entry is logged, so anything it
    // adds to the log comes first. Testing "1" on a thread with id 5 logs "test 1 T5"; without a
    // context the thread part is left out, and a dead handle logs "?".
    int test(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info* context) override {
        Handle* h = check(rep, "rep", "test");
        if (onTest) onTest(context);
        const std::string thread =
            context != nullptr ? " T" + std::to_string(context->thread().dsl_thread().id()) : std::string();
        log.push_back("test " + (h != nullptr ? h->text : std::string("?")) + thread);
        return h != nullptr && h->text == "1" ? 1 : 0;
    }
    int result_address_possible(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info*) override {
        check(rep, "rep", "result_address_possible");
        return 60;
    }
    // The address is always 0x1000, whatever the expression, and the call is not logged.
    int result_address(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info*,
                       Unsigned_Bits& address) override {
        check(rep, "rep", "result_address");
        address = Unsigned_Bits(0x1000ull);
        return 61;
    }
    int validate(LCC_Eval_Internal_Representation* rep, const LCC_Eval_Context_Info*,
                 LCC_Eval_Validate_Result_Info*& info) override {
        check(rep, "rep", "validate");
        const int answer = next(validateAnswers, 2);
        log.push_back("validate " + std::to_string(answer));
        // Made whatever the answer is, so the caller has to free a validation handle even after a
        // failed validate.
        info = reinterpret_cast<LCC_Eval_Validate_Result_Info*>(make("validation", nullptr, ""));
        return answer;
    }
    const unsigned char* extended_error_info(LCC_Eval_Internal_Representation*) override { return nullptr; }
    // The free functions share release, which checks the kind as well: a node given to
    // free_evaluate_result_info is recorded as misuse and stays alive.
    void free_internal_representation(LCC_Eval_Internal_Representation* rep) override { release(rep, "rep"); }
    void free_evaluate_result_info(LCC_Eval_Evaluate_Result_Info* info) override { release(info, "evaluation"); }
    void free_validate_result_info(LCC_Eval_Validate_Result_Info* info) override { release(info, "validation"); }
    void free_node_info(LCC_Eval_Node_Info* node) override { release(node, "node"); }
    EncodedString& make_declaration_name(const LCC_Eval_Context_Info*, const TYPE_INDEX&, EncodedString& out) override {
        return out = EncodedString();
    }
    // Joins parent and member: "a" and "b" give "a.b". As in the other name builders, the handles
    // are only checked for misuse; the name comes from the texts alone, even when a handle is
    // dead.
    EncodedString& make_structure_element_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                    LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                    const EncodedString& member) override {
        uses(info, node, "structure name");
        return out = text(s(parent) + "." + s(member));
    }
    EncodedString& make_array_element_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                int index) override {
        uses(info, node, "array name");
        return out = text(s(parent) + "[" + std::to_string(index) + "]");
    }
    EncodedString& make_class_data_member_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                    LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                    const EncodedString& member) override {
        uses(info, node, "member name");
        return out = text(s(parent) + "." + s(member));
    }
    // The base goes in front as a cast: base "B" of "x" gives "(B)x".
    EncodedString& make_class_base_class_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                   LCC_Eval_Node_Info* node, const EncodedString& parent,
                                                   const EncodedString& base) override {
        uses(info, node, "base name");
        return out = text("(" + s(base) + ")" + s(parent));
    }
    EncodedString& make_dereference_item_full_name(EncodedString& out, LCC_Eval_Validate_Result_Info* info,
                                                   LCC_Eval_Node_Info* node, const EncodedString& parent) override {
        uses(info, node, "dereference name");
        return out = text("*" + s(parent));
    }
    EncodedString& make_unambiguous_full_name(EncodedString& out, const EncodedString& name) override {
        return out = text("::" + s(name));
    }
    // Each call makes a new node handle on the same root value, and each one needs its own free.
    // Without a root it answers null and makes none.
    LCC_Eval_Node_Info* make_root_node(LCC_Eval_Validate_Result_Info* info) override {
        check(info, "validation", "make_root_node");
        if (root == nullptr) return nullptr;
        return reinterpret_cast<LCC_Eval_Node_Info*>(make("node", root, "root"));
    }
    // Returns a new object at each call, chosen by the kind the type gives for rep, not by the
    // shape of the value. The value supplies only the sizes, so a test must set kinds to match its
    // members. A dead node or an unlisted kind gives null.
    LCC_Classification* query_classification(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node,
                                             const LCC_Type& type, DBG_REPS rep) override {
        const Value* v = uses(info, node, "query_classification");
        if (v == nullptr) return nullptr;
        switch (type.kind_of(rep)) {
        case 0: return new LCC_Scalar_Classification();
        case 1: return new LCC_Pointer_Classification();
        case 2: return new LCC_Struct_Classification(static_cast<std::uint32_t>(v->members.size()));
        case 3: return new LCC_Array_Classification(0, v->elements);
        case 4:
            // The number of bases is what remains after the data members: five members with
            // dataMembers 3 give two. The subtraction is unsigned and would wrap if dataMembers
            // were the larger.
            return new LCC_Class_Classification(nullptr, static_cast<std::uint32_t>(v->members.size()) - v->dataMembers,
                                                v->dataMembers, TYPE_INDEX{});
        default: return nullptr;
        }
    }
    // Builds a fresh type at each call; a dead node and a value marked noType both give null.
    LCC_Type* query_type(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node) override {
        const Value* v = uses(info, node, "query_type");
        if (v == nullptr || v->noType) return nullptr;
        return new LCC_Type(list(v->reps), list(v->kinds), list(v->actions), v->defaultIndex,
                            text(v->typeName), v->dataType, language());
    }
    LCC_Eval_Node_Info* get_array_element(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                          EncodedString*) override {
        const Value* v = uses(info, node, "get_array_element");
        // Logged before the range check, so refused indexes show up too; the other child lookups
        // do the same.
        log.push_back("element " + std::to_string(index));
        // Indexes start at 1. Values below 1 are refused before the conversion to unsigned, which
        // would turn -1 into a huge number.
        if (v == nullptr || v->element == nullptr || index < 1 || unsigned(index) > v->elements) return nullptr;
        return reinterpret_cast<LCC_Eval_Node_Info*>(make("node", v->element, ""));
    }
    LCC_Eval_Node_Info* get_baseclass(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                      EncodedString& name, int* flag) override {
        const Value* v = uses(info, node, "get_baseclass");
        log.push_back("base " + std::to_string(index));
        if (v == nullptr || index < 1) return nullptr;
        // Base 1 comes right after the data members: with dataMembers 3 it is members[3].
        const unsigned at = v->dataMembers + unsigned(index) - 1;
        if (at >= v->members.size()) return nullptr;
        name = text(v->memberNames[at]);
        // The flag pointer may be null; otherwise it is always written, with 0 for a base that
        // baseFlags does not reach.
        if (flag != nullptr) *flag = unsigned(index) <= v->baseFlags.size() ? v->baseFlags[unsigned(index) - 1] : 0;
        return reinterpret_cast<LCC_Eval_Node_Info*>(make("node", v->members[at], ""));
    }
    LCC_Eval_Node_Info* get_datamember(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                       EncodedString& name) override {
        const Value* v = uses(info, node, "get_datamember");
        log.push_back("member " + std::to_string(index));
        // Stops at dataMembers, so a base class cannot be reached through this call.
        if (v == nullptr || index < 1 || unsigned(index) > v->dataMembers) return nullptr;
        name = text(v->memberNames[unsigned(index) - 1]);
        return reinterpret_cast<LCC_Eval_Node_Info*>(make("node", v->members[unsigned(index) - 1], ""));
    }
    LCC_Eval_Node_Info* get_struct_element(LCC_Eval_Validate_Result_Info* info, LCC_Eval_Node_Info* node, int index,
                                           EncodedString& name) override {
        const Value* v = uses(info, node, "get_struct_element");
        log.push_back("field " + std::to_string(index));
        // Runs over all members and ignores dataMembers, unlike the lookup for class data members.
        if (v == nullptr || index < 1 || unsigned(index) > v->members.size()) return nullptr;
        name = text(v->memberNames[unsigned(index) - 1]);
        return reinterpret_cast<LCC_Eval_Node_Info*>(make("node", v->members[unsigned(index) - 1], ""));
    }
    int format_node_value(LCC_Eval_Evaluate_Result_Info* info, LCC_Eval_Node_Info* node, DBG_REPS rep,
                          EncodedString& out) override {
        // The evaluation may be absent, so null is accepted here and not noted as misuse; the node
        // is required.
        if (info != nullptr) check(info, "evaluation", "format_node_value");
        Handle* h = check(node, "node", "format_node_value");
        log.push_back("format " + std::to_string(rep));
        if (h == nullptr) return 41;
        const Value* v = h->value;
        // Any answer but 38 is returned without a text, so out keeps its old content.
        if (v->formatAnswer != 38) return v->formatAnswer;
        auto t = v->texts.find(rep);
        // With nothing set for representation 2 the text is "v2".
        out = text(t != v->texts.end() ? t->second : "v" + std::to_string(rep));
        return 38;
    }
    // Logs the representation and the new text, as in "update 2 5", but changes no value: a later
    // format gives the same text as before. A dead node answers 48.
    int update_node_value(const LCC_Eval_Context_Info*, LCC_Eval_Node_Info* node, DBG_REPS rep,
                          LCC_Eval_Evaluate_Result_Info*, const EncodedString& value) override {
        Handle* h = check(node, "node", "update_node_value");
        log.push_back("update " + std::to_string(rep) + " " + s(value));
        return h != nullptr ? h->value->updateAnswer : 48;
    }
    int calc_item_address(const LCC_Eval_Context_Info*, LCC_Eval_Evaluate_Result_Info*, LCC_Eval_Node_Info* node,
                          void*& address, TYPE_INDEX& type) override {
        Handle* h = check(node, "node", "calc_item_address");
        if (h == nullptr || h->value->address1Answer != 56) return h != nullptr ? h->value->address1Answer : 57;
        // Widened to pointer size first, as a direct cast from 32 bits to a wider pointer draws a
        // compiler warning.
        address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(h->value->address32));
        type = h->value->addressType;
        return 56;
    }
    int calc_item_address2(const LCC_Eval_Context_Info*, LCC_Eval_Evaluate_Result_Info*, LCC_Eval_Node_Info* node,
                           std::uint64_t* address, TYPE_INDEX& type) override {
        Handle* h = check(node, "node", "calc_item_address2");
        // Only this form is logged; calc_item_address leaves no trace, so the log shows which of
        // the two was asked only when it was this one.
        log.push_back("address2");
        if (h == nullptr || h->value->address2Answer != 56) return h != nullptr ? h->value->address2Answer : 57;
        *address = h->value->address;
        type = h->value->addressType;
        return 56;
    }
    // Returns the inherited list itself, to which this class adds nothing.
    const List<LCC_Data_Type*>& get_datatypes() override { return dataTypes_; }
    void set_default_representation(DBG_TYPE, DBG_REPS) override {}
    // The address is copied before the answer is returned, so a test can pair an address with a
    // failing answer. A dead node answers 74 and writes nothing.
    int member_function_address(const char* name, LCC_Eval_Node_Info* node, EE_ADDR* address) override {
        Handle* h = check(node, "node", "member_function_address");
        log.push_back(std::string("member function ") + name);
        if (h == nullptr) return 74;
        *address = h->value->memberFunction;
        return h->value->memberFunctionAnswer;
    }
    EncodedString& make_declaration_name(const LCC_Expanded_Source_Location&, const TYPE_INDEX&,
                                         EncodedString& out) override {
        return out = EncodedString();
    }
    // Answers 0 and leaves the output pointers untouched, as does _remangle_name.
    int _demangle_name(int, const char*, char**, char**) override { return 0; }
    int _remangle_name(int, int, const char*, char**, char**, char**) override { return 0; }
    void reset_internal_representation(LCC_Eval_Internal_Representation*) override {}

private:
    // Takes the length along, so a text holding a zero byte is copied whole.
    static std::string s(const EncodedString& e) { return std::string(static_cast<const char*>(e), e.length()); }
    static EncodedString text(const std::string& t) { return EncodedString(t.c_str(), EncodedString::kUTF8); }
    static List<int> list(const std::vector<int>& v) {
        List<int> out;
        for (int i : v) out.append(i);
        return out;
    }
    // Takes answers from the front, one a call, and falls back to otherwise once they run out:
    // with 34 and 32 queued for evaluate, the first call gives 34 and later ones 32.
    static int next(std::deque<int>& answers, int otherwise) {
        if (answers.empty()) return otherwise;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    unsigned count(const std::string& what) const {
        unsigned n = 0;
        for (Handle* h : live_) n += h->what == what ? 1 : 0;
        return n;
    }
    // The new handle belongs to live_ until release or the destructor deletes it.
    Handle* make(const std::string& what, const Value* value, const std::string& t) {
        Handle* h = new Handle{what, value, t};
        live_.insert(h);
        return h;
    }
    Handle* check(const void* handle, const std::string& what, const std::string& op) {
        auto* h = static_cast<Handle*>(const_cast<void*>(handle));
        // The set is searched by address before the handle is read, so a freed pointer is never
        // followed; swapping the two tests would break that. A null handle is not in the set and
        // counts as misuse.
        if (live_.count(h) == 0 || h->what != what) {
            misuse.push_back(op + " got a " + what + " that is not live");
            return nullptr;
        }
        return h;
    }
    const Value* uses(const void* validation, const void* node, const std::string& op) {
        // Its result is ignored on purpose: a bad validation is recorded, but the value depends on
        // the node alone.
        check(validation, "validation", op);
        Handle* h = check(node, "node", op);
        return h != nullptr ? h->value : nullptr;
    }
    void release(const void* handle, const std::string& what) {
        Handle* h = check(handle, what, "free " + what);
        // A second free ends here with a misuse entry instead of deleting twice.
        if (h == nullptr) return;
        live_.erase(h);
        delete h;
    }

    // Owns the handles that are made and not yet freed; count, check and the destructor all work
    // from it.
    std::set<Handle*> live_;
};

}  // namespace scripted

#endif
