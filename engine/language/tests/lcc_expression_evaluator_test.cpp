// Binding a version-2 evaluator plug-in (a fake one beside this program,
// built by the tests, whose main reads its mode from the environment) and
// the version-2 adapter over its table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_expression_services.h"
#include "engine/language/tests/evaluator_test_support.h"
#include "engine/language/tests/services_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"

using namespace evaluator_test;
using testing_support::str;

namespace {

// File name handed to the probe helpers, suffix included. The trace messages name the same module
// without the suffix, as vxrdecx1; vxrdxcx1 in the checks below is the version-1 module, which
// must not turn up there.
const char kModule[] = "vxrdecx1.so";

// The plug-in's mode is process-wide state, so each test starts from "ok". A test that needs
// another mode sets it before it first asks an interface for an evaluator, because the module is
// bound at that request and not when the interface is constructed.
class Binding : public ::testing::Test {
protected:
    void SetUp() override { setMode("ok"); }
    // Runs even when a fatal assertion ends the test body early, so a failing mode never reaches
    // the next test.
    void TearDown() override { setMode("ok"); }
    // Marks the demangler list when the fixture is built, which is before any evaluator is bound:
    // in Adapter, too, this base member exists before the interface does. added() and at() count
    // from that mark, so demanglers left by earlier tests do not shift the indexes.
    DemanglerListMark demanglers_;
};

TEST_F(Binding, OneVersion2ModuleBindsCAndCxxWithTheirDemanglers) {
    testing_support::TraceMark mark(trace());
    LCC_Expression_Interface expressions;
    // Asking for the list is what probes the languages, so both evaluators are already bound when
    // they are fetched below. Registers, 128, come first although no evaluator stands behind them.
    EXPECT_EQ((std::vector<int>{128, 1, 2}), items(expressions.supported_languages()));
    EXPECT_EQ(1, expressions.default_language());
    LCC_Expression_Evaluator* c = expressions.expression_evaluator(1);
    LCC_Expression_Evaluator* cxx = expressions.expression_evaluator(2);
    ASSERT_NE(nullptr, c);
    ASSERT_NE(nullptr, cxx);
    // One module serves both languages, yet each language has its own evaluator, and the two must
    // compare as different.
    EXPECT_TRUE(*c != *cxx);
    EXPECT_TRUE(*c == *c);
    EXPECT_EQ(2, adapter(c)->version());
    EXPECT_EQ(2, cxx->language());
    EXPECT_EQ(0, adapter(c)->text_encoding());
    // The plug-in keeps the version-2 service table.
    EXPECT_EQ(static_cast<void*>(LCCI_Expression_Services::instance()->version2_table()), servicesSeen(kModule));
    // Each evaluator's demangler joins the list, in probing order.
    ASSERT_EQ(2u, demanglers_.added());
    EXPECT_EQ(c->demangler(), demanglers_.at(0));
    EXPECT_EQ(cxx->demangler(), demanglers_.at(1));
    EXPECT_EQ(2, demanglers_.at(1)->language());
    const std::string text = mark.since();
    EXPECT_NE(std::string::npos, text.find("Loaded Evaluator version 200 for language C\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Loaded Evaluator version 200 for language C++\n")) << text;
    // The version-1 module was never looked for: version 2 bound.
    EXPECT_EQ(std::string::npos, text.find("vxrdxcx1")) << text;
    // The language handed to the plug-in is the known language.
    LCC_Eval_Internal_Representation* rep = nullptr;
    ASSERT_EQ(0, cxx->make_internal_representation(EncodedString("x", EncodedString::kUTF8), nullptr, rep));
    // probe reads a number the plug-in recorded. Slot 0 is the language of the last call, here 2
    // for C++; slots 1 and 2 are the data type and representation last set as a default, and slot
    // 3 counts terminations.
    EXPECT_EQ(2, probe(kModule, 0));
    cxx->free_internal_representation(rep);
}

struct FailingMain {
    const char* mode;
    // A fragment to be found in the trace, not a whole line.
    const char* traced;
};

class FailingBinding : public Binding, public ::testing::WithParamInterface<FailingMain> {};

// A failing main, a table without its version or initialisation entry, a
// fault in main: no evaluator, version 1 is not tried, nothing is retried.
TEST_P(FailingBinding, GivesNoEvaluatorAndIsNotRetried) {
    // The mode has to be in place before the evaluator is requested, since main reads it while the
    // module is being bound.
    setMode(GetParam().mode);
    testing_support::TraceMark mark(trace());
    LCC_Expression_Interface expressions;
    EXPECT_EQ(nullptr, expressions.expression_evaluator(1));
    const std::string text = mark.since();
    EXPECT_NE(std::string::npos, text.find(GetParam().traced)) << text;
    EXPECT_EQ(std::string::npos, text.find("vxrdxcx1")) << text;
    // With main working again, language 1 still has no evaluator because its failure is
    // remembered. Language 2 has not been asked for yet, so it is probed now and binds from the
    // same module. The memory of a failure therefore belongs to the language, not to the module.
    setMode("ok");
    EXPECT_EQ(nullptr, expressions.expression_evaluator(1));
    EXPECT_NE(nullptr, expressions.expression_evaluator(2));
}

// In mode "fail" the module itself loads and main then refuses, so the trace to look for is the
// successful load. The two incomplete tables share one message, and the fault in main appears as
// the name of its signal.
INSTANTIATE_TEST_SUITE_P(Modes, FailingBinding,
                         ::testing::Values(FailingMain{"fail", "vxrdecx1 successfully loaded"},
                                           FailingMain{"noversion", "has no version or initialisation entry"},
                                           FailingMain{"noinit", "has no version or initialisation entry"},
                                           FailingMain{"faultmain", "failed with SIGSEGV"}));

// A plug-in whose first initialisation fails is bound for no language, also
// when the next language's binding would only count an initialisation.
TEST_F(Binding, PluginWhoseInitialisationFailsIsNotBound) {
    setMode("initfails");
    testing_support::TraceMark mark(trace());
    LCC_Expression_Interface expressions;
    EXPECT_EQ(nullptr, expressions.expression_evaluator(1));
    // The second request must not bind either, and it must not report the failure again: the
    // message is expected exactly once for both languages.
    EXPECT_EQ(nullptr, expressions.expression_evaluator(2));
    const std::string text = mark.since();
    const std::string failed = "module vxrdecx1 failed to initialise";
    const size_t at = text.find(failed);
    EXPECT_NE(std::string::npos, at) << text;
    // Searches on from one character past the first hit. Had the first search failed, npos + 1
    // wraps to 0 and the whole text is searched again, so an absent message is reported by the
    // check above and not by this one.
    EXPECT_EQ(std::string::npos, text.find(failed, at + 1)) << text;
    EXPECT_EQ(std::string::npos, text.find("Loaded Evaluator version")) << text;
    setMode("ok");
}

// Gives each test a bound C evaluator in mode "ok". A test that needs another mode cannot use this
// fixture, because SetUp has bound the plug-in before the test body runs.
class Adapter : public Binding {
protected:
    void SetUp() override {
        // Must come first: it sets the mode that main reads during the binding on the next line.
        Binding::SetUp();
        evaluator_ = expressions_.expression_evaluator(1);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use evaluator_
        // without checking it.
        ASSERT_NE(nullptr, evaluator_);
    }
    // Parses without a context. It returns a value, and gtest's ASSERT macros work only in void
    // functions, so a failed parse is recorded and the test goes on. The caller gives the result
    // back through free_internal_representation.
    LCC_Eval_Internal_Representation* parse(const char* text) {
        LCC_Eval_Internal_Representation* rep = nullptr;
        EXPECT_EQ(0, evaluator_->make_internal_representation(EncodedString(text, EncodedString::kUTF8), nullptr, rep));
        return rep;
    }
    LCC_Expression_Interface expressions_;
    // Borrowed from expressions_ and not deleted by the tests.
    LCC_Expression_Evaluator* evaluator_ = nullptr;
};

TEST_F(Adapter, EvaluatesValidatesAndWalksTheResult) {
    LCC_Eval_Internal_Representation* rep = parse("x");
    LCC_Eval_Validate_Result_Info* info = nullptr;
    // The result numbers tell outcomes apart. For validate, 2 comes with a result and 7 stands for
    // a missing entry. For evaluate, 32 comes with a text and a result, 34 is the plug-in's
    // refusal, and 33 is used for a missing entry as well as for a fault.
    EXPECT_EQ(2, evaluator_->validate(rep, nullptr, info));
    EXPECT_NE(nullptr, info);
    EncodedString text;
    LCC_Eval_Evaluate_Result_Info* result = nullptr;
    EXPECT_EQ(32, evaluator_->evaluate(rep, nullptr, text, result));
    EXPECT_EQ("value of x", str(text));
    EXPECT_NE(nullptr, result);
    // Another answer leaves both outputs alone.
    LCC_Eval_Internal_Representation* unknown = parse("unknown");
    EncodedString kept("kept", EncodedString::kUTF8);
    LCC_Eval_Evaluate_Result_Info* untouched = nullptr;
    EXPECT_EQ(34, evaluator_->evaluate(unknown, nullptr, kept, untouched));
    EXPECT_EQ("kept", str(kept));
    EXPECT_EQ(nullptr, untouched);

    EXPECT_EQ(0, evaluator_->test(rep, nullptr));
    LCC_Eval_Internal_Representation* yes = parse("true");
    EXPECT_EQ(1, evaluator_->test(yes, nullptr));
    EXPECT_EQ(60, evaluator_->result_address_possible(rep, nullptr));
    // A 32-bit address: its high word is zero whatever the record's other bytes hold.
    Unsigned_Bits address(0xdeadbeefcafeull);
    // The starting value has bits above the low 32. If just the low word were stored,
    // 0xdeadbeefcafe would become 0xdead00001000 instead of 0x1000.
    EXPECT_EQ(61, evaluator_->result_address(rep, nullptr, address));
    EXPECT_EQ(0x1000ull, address.value());

    LCC_Eval_Node_Info* root = evaluator_->make_root_node(info);
    EXPECT_NE(nullptr, root);
    EncodedString name("before", EncodedString::kUTF8);
    // The index ends up in the child's name, which shows that it reached the plug-in unchanged: 3
    // gives "member3".
    EXPECT_NE(nullptr, evaluator_->get_struct_element(info, root, 3, name));
    EXPECT_EQ("member3", str(name));
    EncodedString same("before", EncodedString::kUTF8);
    // A refused child is a null node, and the name passed in is not touched. A fresh string is
    // used because name already holds "member3".
    EXPECT_EQ(nullptr, evaluator_->get_struct_element(info, root, -1, same));
    EXPECT_EQ("before", str(same));
    // Array elements write no name, even when the element exists: same still reads "before" after
    // index 5 succeeds and index -5 is refused.
    EXPECT_NE(nullptr, evaluator_->get_array_element(info, root, 5, &same));
    EXPECT_EQ(nullptr, evaluator_->get_array_element(info, root, -5, &same));
    EXPECT_EQ("before", str(same));

    EncodedString value("previous", EncodedString::kUTF8);
    // 38 is a formatted value and 40 a refusal; 41, in the empty table test, is a missing entry.
    // The representation number appears in the text, so 2 gives "formatted 2".
    EXPECT_EQ(38, evaluator_->format_node_value(result, root, 2, value));
    EXPECT_EQ("formatted 2", str(value));
    // Version 2 keeps the previous text on failure.
    EXPECT_EQ(40, evaluator_->format_node_value(result, root, 7, value));
    EXPECT_EQ("formatted 2", str(value));
    // The new value travels as text. The plug-in accepts "1" with 0 and turns down "2" with 47; a
    // missing entry would be 48.
    EXPECT_EQ(0, evaluator_->update_node_value(nullptr, root, 2, result, EncodedString("1", EncodedString::kUTF8)));
    EXPECT_EQ(47, evaluator_->update_node_value(nullptr, root, 2, result, EncodedString("2", EncodedString::kUTF8)));

    void* old = reinterpret_cast<void*>(0x55);
    TYPE_INDEX type{};
    // The older call answers 0 and clears the caller's pointer, so the 0x55 put there beforehand
    // must be gone.
    EXPECT_EQ(0, evaluator_->calc_item_address(nullptr, result, root, old, type));
    EXPECT_EQ(nullptr, old);
    std::uint64_t wide = 0;
    // 0x123456789 needs 33 bits, so a result cut to 32 bits would come back as 0x23456789 and fail
    // the check.
    EXPECT_EQ(56, evaluator_->calc_item_address2(nullptr, result, root, &wide, type));
    EXPECT_EQ(0x123456789ull, wide);
    EXPECT_EQ(7u, type.index);
    EXPECT_EQ(73, evaluator_->member_function_address("f", root, nullptr));
    EncodedString full;
    EXPECT_EQ("::a", str(evaluator_->make_unambiguous_full_name(full, EncodedString("a", EncodedString::kUTF8))));
    EXPECT_EQ("", str(evaluator_->make_unambiguous_full_name(full, EncodedString())));

    LCC_Eval_Internal_Representation* bad = parse("bad name");
    EXPECT_STREQ("no such name", reinterpret_cast<const char*>(evaluator_->extended_error_info(bad)));
    // An expression that parsed without trouble has no message, which is null and not an empty
    // text.
    EXPECT_EQ(nullptr, evaluator_->extended_error_info(rep));
    for (LCC_Eval_Internal_Representation* r : {rep, unknown, yes, bad}) evaluator_->free_internal_representation(r);
}

// The class children and the names the plug-in makes of them; a refused
// child leaves the name as it was.
TEST_F(Adapter, ClassChildrenAndFullNames) {
    // Made-up handles. Neither is a valid address, so the adapter has to hand them on without
    // looking inside. The plug-in returns the node it was given as the child, which lets the test
    // compare pointers.
    LCC_Eval_Validate_Result_Info* info = reinterpret_cast<LCC_Eval_Validate_Result_Info*>(0x10);
    LCC_Eval_Node_Info* node = reinterpret_cast<LCC_Eval_Node_Info*>(0x20);
    EncodedString name("before", EncodedString::kUTF8);
    int flag = 0;
    EXPECT_EQ(node, evaluator_->get_baseclass(info, node, 1, name, &flag));
    EXPECT_EQ("base1", str(name));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(node, evaluator_->get_datamember(info, node, 2, name));
    EXPECT_EQ("data2", str(name));
    EXPECT_EQ(nullptr, evaluator_->get_datamember(info, node, -1, name));
    // The flag output is optional: null is accepted here, while the call above filled it with 1.
    EXPECT_EQ(nullptr, evaluator_->get_baseclass(info, node, -1, name, nullptr));
    EXPECT_EQ("data2", str(name));

    const EncodedString p("p", EncodedString::kUTF8), m("m", EncodedString::kUTF8);
    EncodedString out;
    EXPECT_EQ("p.m", str(evaluator_->make_structure_element_full_name(out, info, node, p, m)));
    EXPECT_EQ("p::m", str(evaluator_->make_class_data_member_full_name(out, info, node, p, m)));
    EXPECT_EQ("(m)p", str(evaluator_->make_class_base_class_full_name(out, info, node, p, m)));
    // The index is signed all the way through, so -3 must arrive as -3 and not as a large unsigned
    // number.
    EXPECT_EQ("p[-3]", str(evaluator_->make_array_element_full_name(out, info, node, p, -3)));
    EXPECT_EQ("*p", str(evaluator_->make_dereference_item_full_name(out, info, node, p)));
    const TYPE_INDEX type{2, 9};
    const LCC_Eval_Context_Info* context = reinterpret_cast<const LCC_Eval_Context_Info*>(0x30);
    // The context also reaches the plug-in as it is. Its presence selects the longer text, and a
    // null context gives the name alone.
    EXPECT_EQ("type 2:9 in context", str(evaluator_->make_declaration_name(context, type, out)));
    EXPECT_EQ("type 2:9", str(evaluator_->make_declaration_name(static_cast<const LCC_Eval_Context_Info*>(nullptr), type, out)));
}

TEST_F(Adapter, DataTypesAreListedOnceAndEndAtAFailedType) {
    const List<LCC_Data_Type*>& types = evaluator_->get_datatypes();
    // 3 with [2, 25 -> 0, 1]; 99 -> 0 with [1]; type 4's failed query ends the list.
    ASSERT_EQ(2u, types.count());
    // Representation numbers run from 1 to 19 and data types up to 22. That is why 25 turns into 0
    // inside the first type's list and 99 turns into type 0, while the entries around them keep
    // their places.
    EXPECT_EQ(3, types[0]->type());
    EXPECT_EQ(2, types[0]->default_representation());
    EXPECT_EQ((std::vector<int>{2, 0, 1}), items(types[0]->representations()));
    EXPECT_EQ(0, types[1]->type());
    // The list is built on the first request and kept. The same object comes back, and its count
    // stays 2, so a repeated request does not append the types again.
    EXPECT_EQ(&types, &evaluator_->get_datatypes());
    EXPECT_EQ(2u, evaluator_->get_datatypes().count());
    // A pending default reaches the evaluator's data type and the plug-in.
    expressions_.set_default_representation(1, 3, 1);
    EXPECT_EQ(1, types[0]->default_representation());
    // Slots 1 and 2 hold the pair the plug-in was last told about: data type 3 and representation
    // 1. The language, 1, only selects the evaluator.
    EXPECT_EQ(3, probe(kModule, 1));
    EXPECT_EQ(1, probe(kModule, 2));
    List<LCC_Data_Type*> listed;
    expressions_.data_types(listed, 1);
    EXPECT_EQ(2u, listed.count());
    List<LCC_Data_Type*> registers;
    // Registers have no evaluator, so the interface itself supplies their one data type: 2, Float,
    // shown as 8, floating point, or 1, hexadecimal. Its default can be changed in the same way as
    // a plug-in type's.
    expressions_.data_types(registers, 128);
    ASSERT_EQ(1u, registers.count());
    EXPECT_EQ(2, registers[0]->type());
    EXPECT_EQ((std::vector<int>{8, 1}), items(registers[0]->representations()));
    expressions_.set_default_representation(128, 2, 1);
    EXPECT_EQ(1, registers[0]->default_representation());
}

TEST_F(Adapter, AFaultInThePluginFailsTheCallAndTheNextCallWorks) {
    // Two different signals, one after the other in the same process. The second round also shows
    // that recovering from the first fault left the handling in working order.
    for (const char* faulting : {"fault", "fpe"}) {
        LCC_Eval_Internal_Representation* rep = parse(faulting);
        EncodedString text("kept", EncodedString::kUTF8);
        LCC_Eval_Evaluate_Result_Info* result = nullptr;
        // A fault gives the same 33 as a missing entry, and the output text is not half written.
        EXPECT_EQ(33, evaluator_->evaluate(rep, nullptr, text, result)) << faulting;
        EXPECT_EQ("kept", str(text));
        // Same evaluator, straight after the fault: it has to answer normally, and the
        // representation that faulted can still be freed.
        LCC_Eval_Internal_Representation* fine = parse("y");
        EXPECT_EQ(32, evaluator_->evaluate(fine, nullptr, text, result));
        EXPECT_EQ("value of y", str(text));
        evaluator_->free_internal_representation(rep);
        evaluator_->free_internal_representation(fine);
    }
}

TEST_F(Adapter, TheDemanglerAnswersThroughTheEvaluator) {
    CUL_Demangler* demangler = evaluator_->demangler();
    // The evaluator keeps one demangler and returns it each time. That identity matters because
    // the pointer is also held in the demangler list.
    EXPECT_EQ(demangler, evaluator_->demangler());
    ByteString full, base;
    // 66 means the name was demangled. 67 below means it was not a mangled name, and the full name
    // is then the input itself.
    EXPECT_EQ(66, demangler->demangle(0, "_Z1fv", full, base));
    EXPECT_EQ("full _Z1fv", plainText(full));
    EXPECT_EQ("base _Z1fv", plainText(base));
    EXPECT_EQ(67, demangler->demangle(0, "main", full, base));
    EXPECT_EQ("main", plainText(full));
    EXPECT_EQ(0, demangler->demangle(0, "", full, base));
    ByteString m, r, d;
    EXPECT_EQ(70, demangler->remangle(0, 0, "f", m, r, d));
    EXPECT_EQ("f", plainText(d));
}

// The symbol reader's thread demangles while the dispatcher evaluates.
TEST_F(Adapter, DemanglingOnAnotherThreadWhileEvaluating) {
    // Prefers the entry from the demangler list and falls back to the evaluator's own when the
    // fixture saw none added.
    CUL_Demangler* demangler = demanglers_.added() > 0 ? demanglers_.at(0) : evaluator_->demangler();
    std::atomic<bool> stop{false};
    std::atomic<int> demangled{0};
    // The thread refers to demangler, stop and demangled by reference, so it has to be joined
    // before this function returns.
    std::thread reader([&] {
        while (!stop) {
            ByteString full, base;
            // Counts an answer only when both the number and the text are right, so text mixed up
            // between the two threads adds nothing to the count.
            if (demangler->demangle(0, "_Z1gv", full, base) == 66 &&
                plainText(full) == "full _Z1gv")
                ++demangled;
        }
    });
    // Indexes 0, 50, 100 and 150 fault and the other 196 evaluate normally, so recovery from a
    // fault also happens while the reader is inside the plug-in's demangler. Keep to EXPECT in
    // this loop: a fatal assertion would return with the thread still joinable, and destroying
    // such a std::thread ends the program.
    for (int i = 0; i < 200; ++i) {
        LCC_Eval_Internal_Representation* rep = parse(i % 50 == 0 ? "fault" : "z");
        EncodedString text;
        LCC_Eval_Evaluate_Result_Info* result = nullptr;
        EXPECT_EQ(i % 50 == 0 ? 33 : 32, evaluator_->evaluate(rep, nullptr, text, result));
        evaluator_->free_internal_representation(rep);
    }
    while (demangled < 10) std::this_thread::yield();
    // Set after the reader has ten good answers, so the test cannot pass without the reader having
    // worked, however quickly the 200 evaluations finish.
    stop = true;
    reader.join();
}

// Derives from Binding and not from Adapter, whose SetUp would bind a complete table before the
// test could choose the mode "empty".
class EmptyTable : public Binding {};

// Main filled only the version and initialisation entries: every operation
// answers its value for a missing entry, never a call through null.
TEST_F(EmptyTable, EveryOperationAnswersItsMissingEntryValue) {
    setMode("empty");
    LCC_Expression_Interface expressions;
    LCC_Expression_Evaluator* e = expressions.expression_evaluator(1);
    ASSERT_NE(nullptr, e);
    LCC_Eval_Internal_Representation* rep = nullptr;
    // Each operation has a fixed answer of its own for a missing entry, often next to the one for
    // a refusal: 41 beside 40 for formatting, 48 beside 47 for updating, 57 where an address would
    // give 56.
    EXPECT_EQ(1, e->make_internal_representation(EncodedString("x", EncodedString::kUTF8), nullptr, rep));
    EncodedString text("kept", EncodedString::kUTF8);
    LCC_Eval_Evaluate_Result_Info* result = nullptr;
    EXPECT_EQ(33, e->evaluate(rep, nullptr, text, result));
    EXPECT_EQ(0, e->test(rep, nullptr));
    EXPECT_EQ(0, e->result_address_possible(rep, nullptr));
    Unsigned_Bits address;
    EXPECT_EQ(62, e->result_address(rep, nullptr, address));
    LCC_Eval_Validate_Result_Info* info = nullptr;
    EXPECT_EQ(7, e->validate(rep, nullptr, info));
    EXPECT_EQ(nullptr, e->extended_error_info(rep));
    EXPECT_EQ(nullptr, e->make_root_node(info));
    EXPECT_EQ(nullptr, e->get_struct_element(info, nullptr, 0, text));
    EXPECT_EQ(nullptr, e->get_baseclass(info, nullptr, 0, text, nullptr));
    EXPECT_EQ(41, e->format_node_value(result, nullptr, 1, text));
    EXPECT_EQ("kept", str(text));
    EXPECT_EQ(48, e->update_node_value(nullptr, nullptr, 1, result, text));
    std::uint64_t wide = 5;
    TYPE_INDEX type{};
    EXPECT_EQ(57, e->calc_item_address2(nullptr, result, nullptr, &wide, type));
    // The output keeps the caller's 5, so a missing entry is not mistaken for an address of 0.
    EXPECT_EQ(5u, wide);
    EXPECT_EQ(74, e->member_function_address("f", nullptr, nullptr));
    EXPECT_EQ(0u, e->get_datatypes().count());
    EncodedString out("x", EncodedString::kUTF8);
    EXPECT_EQ("", str(e->make_declaration_name(nullptr, type, out)));
    char* full = nullptr;
    char* base = nullptr;
    const char* name = "_Z1fv";
    EXPECT_EQ(0, e->_demangle_name(0, name, &full, &base));
    // On char pointers EXPECT_EQ compares addresses, not characters. Both outputs point at the
    // caller's own name; no copy was made.
    EXPECT_EQ(name, full);
    EXPECT_EQ(name, base);
    // The last two calls return nothing to compare. Getting past them shows that the missing
    // entries were not called.
    e->free_internal_representation(rep);
    e->set_default_representation(3, 1);
}

// Entry 40 answering non-zero: texts cross the interface in UTF-8.
TEST_F(Binding, Entry40AsksForUtf8) {
    setMode("utf8");
    LCC_Expression_Interface expressions;
    LCC_Expression_Evaluator* e = expressions.expression_evaluator(1);
    ASSERT_NE(nullptr, e);
    // 1 stands for UTF-8 and 0 for the native code page. The evaluator takes it from the plug-in's
    // entry 40 when it is bound.
    EXPECT_EQ(1, adapter(e)->text_encoding());
    LCC_Eval_Internal_Representation* rep = nullptr;
    ASSERT_EQ(0, e->make_internal_representation(EncodedString("name", EncodedString::kUTF8), nullptr, rep));
    // There is one services object for the process, so its encoding has to follow the evaluator in
    // use: 1 after a call through this evaluator, 0 after one through the native evaluator below.
    EXPECT_EQ(1, LCCI_Expression_Services::instance()->text_encoding());
    EncodedString text;
    LCC_Eval_Evaluate_Result_Info* result = nullptr;
    ASSERT_EQ(32, e->evaluate(rep, nullptr, text, result));
    // Two bytes that form a single character in UTF-8. Read in another code page they could become
    // two characters.
    EXPECT_EQ("\xC3\xA9", utf8(text));
    e->free_internal_representation(rep);

    // Without entry 40 the same bytes are read in the native code page.
    setMode("ok");
    LCC_Expression_Interface native;
    LCC_Expression_Evaluator* n = native.expression_evaluator(1);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(0, adapter(n)->text_encoding());
    ASSERT_EQ(0, n->make_internal_representation(EncodedString("name", EncodedString::kUTF8), nullptr, rep));
    EXPECT_EQ(0, LCCI_Expression_Services::instance()->text_encoding());
    ASSERT_EQ(32, n->evaluate(rep, nullptr, text, result));
    // The expected text is computed by reading the same two bytes as native text, so the check
    // holds whatever the native code page is.
    EXPECT_EQ(utf8(EncodedString("\xC3\xA9", EncodedString::kNative)), utf8(text));
    n->free_internal_representation(rep);
}

TEST_F(Binding, TheAdapterTerminatesThePluginWhenDestroyed) {
    {
        LCC_Expression_Interface loaded;
        ASSERT_NE(nullptr, loaded.expression_evaluator(1));
    }
    // Slot 3 counts terminations over the life of the process, including those of earlier tests
    // and of the block above, so the test compares a difference and not a fixed number. If it
    // reads 4 here, it must read 5 after the second interface is gone.
    const int before = probe(kModule, 3);
    {
        LCC_Expression_Interface expressions;
        ASSERT_NE(nullptr, expressions.expression_evaluator(1));
    }
    EXPECT_EQ(before + 1, probe(kModule, 3));
}

}  // namespace

namespace {

std::vector<int> listed(const List<int>& list) { return std::vector<int>(list.begin(), list.end()); }

// A node's type from entries 39 and 42: numbers past their ranges become
// 0 (representations, actions, data types) and 5 (kinds).
TEST_F(Adapter, NodeTypesAndTheirClassifications) {
    testing_support::TraceMark mark(trace());
    LCC_Eval_Internal_Representation* rep = parse("x");
    LCC_Eval_Validate_Result_Info* info = nullptr;
    ASSERT_EQ(2, evaluator_->validate(rep, nullptr, info));
    LCC_Eval_Node_Info* node = evaluator_->make_root_node(info);
    // query_type hands over a new object that the caller deletes; query_classification below does
    // the same.
    std::unique_ptr<LCC_Type> type(evaluator_->query_type(info, node));
    ASSERT_NE(nullptr, type);
    // Representations and kinds are parallel lists. Entry 2 pairs representation 19 with kind 1,
    // and the default index 2 therefore makes 19 the default representation.
    EXPECT_EQ((std::vector<int>{2, 0, 19, 1}), listed(type->representations()));
    EXPECT_EQ((std::vector<int>{0, 5, 1, 3}), listed(type->kinds()));
    EXPECT_EQ((std::vector<int>{1, 2, 0}), listed(type->actions()));
    EXPECT_EQ((std::vector<int>{0, 5, 1, 3}), listed(type->distinct_kinds()));
    EXPECT_EQ(2, type->default_index());
    EXPECT_EQ(19, type->default_representation());
    EXPECT_EQ(4u, type->representation_count());
    EXPECT_EQ("int", str(type->name()));
    EXPECT_EQ(4, type->data_type());
    EXPECT_EQ(1, type->language());
    // Kind 5 means no kind. It is the answer for a representation the type does not offer as well
    // as for a kind number out of range.
    EXPECT_EQ(5, type->kind_of(7)) << "not offered";

    // Each kind's classification; kind 5 has none.
    std::unique_ptr<LCC_Classification> scalar(evaluator_->query_classification(info, node, *type, 2));
    ASSERT_NE(nullptr, scalar);
    EXPECT_EQ(0u, scalar->kind());
    // The argument is a representation, which the type first turns into its kind: 19 has kind 1, a
    // pointer, and 1 has kind 3, an array. Kind 0 is a scalar, 2 a structure and 4 a class.
    std::unique_ptr<LCC_Classification> pointer(evaluator_->query_classification(info, node, *type, 19));
    EXPECT_EQ(1u, pointer->kind());
    std::unique_ptr<LCC_Classification> array(evaluator_->query_classification(info, node, *type, 1));
    auto* a = dynamic_cast<LCC_Array_Classification*>(array.get());
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(7u, a->element_count());
    EXPECT_EQ(9, a->bound());
    // No classification for two reasons: representation 0 is offered but has kind 5, and 8 is not
    // offered, which also leads to kind 5.
    EXPECT_EQ(nullptr, evaluator_->query_classification(info, node, *type, 0));
    EXPECT_EQ(nullptr, evaluator_->query_classification(info, node, *type, 8));
    // The plug-in's type for "x" has no structure or class, so a type is built by hand that pairs
    // representation 5 with kind 2 and representation 6 with kind 4.
    List<int> reps, kinds;
    for (int r : {5, 6}) reps.append(r);
    for (int k : {2, 4}) kinds.append(k);
    const LCC_Type composite(reps, kinds, List<int>(), -1, EncodedString(), 15, 2);
    EXPECT_EQ(0, composite.default_index()) << "a negative default index is 0";
    std::unique_ptr<LCC_Classification> record(evaluator_->query_classification(info, node, composite, 5));
    auto* s = dynamic_cast<LCC_Struct_Classification*>(record.get());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(3u, s->member_count());
    std::unique_ptr<LCC_Classification> object(evaluator_->query_classification(info, node, composite, 6));
    auto* c = dynamic_cast<LCC_Class_Classification*>(object.get());
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(3u, c->data_member_count());
    EXPECT_EQ(2u, c->base_class_count());
    EXPECT_EQ(reinterpret_cast<void*>(0x40), c->class_context());
    EXPECT_EQ(11u, c->type().index);
    EXPECT_EQ(0, c->marks());

    // A failed structure or class query counts no members.
    LCC_Eval_Internal_Representation* bad = parse("badinfo");
    // The parsed expression itself is passed as the validation result, so the root node made from
    // it carries the text "badinfo" to the plug-in and its queries fail on purpose.
    LCC_Eval_Node_Info* badNode = evaluator_->make_root_node(reinterpret_cast<LCC_Eval_Validate_Result_Info*>(bad));
    std::unique_ptr<LCC_Classification> none(evaluator_->query_classification(nullptr, badNode, composite, 5));
    // The failed query still yields an object of the right class, with counts of 0, and not null.
    EXPECT_EQ(0u, dynamic_cast<LCC_Struct_Classification*>(none.get())->member_count());
    std::unique_ptr<LCC_Classification> empty(evaluator_->query_classification(nullptr, badNode, composite, 6));
    EXPECT_EQ(0u, dynamic_cast<LCC_Class_Classification*>(empty.get())->data_member_count());
    EXPECT_EQ(0u, dynamic_cast<LCC_Class_Classification*>(empty.get())->base_class_count());

    // No representations: the error type; a data type past 22 is 0; no
    // actions when their query fails; no answer at all is the error type too.
    struct Case {
        const char* text;
        unsigned representations;
        int dataType;
        unsigned actions;
        // Null when the case has no trace to look for.
        const char* trace;
    };
    // Each case spoils one part and checks that the rest survives: "wide type" loses its data type
    // but keeps 4 representations and 3 actions, and "noactions" loses its actions but keeps data
    // type 4.
    for (const Case& k : {Case{"zero", 1, 0, 0, "No representations!"}, Case{"none", 1, 0, 0, "No representations!"},
                          Case{"wide type", 4, 0, 3, nullptr}, Case{"noactions", 4, 4, 0, "Error finding actions!"}}) {
        SCOPED_TRACE(k.text);
        // A mark for each case. "zero" and "none" expect the same message, and with a shared mark
        // the first would satisfy the check for the second.
        testing_support::TraceMark since(trace());
        LCC_Eval_Internal_Representation* r = parse(k.text);
        std::unique_ptr<LCC_Type> t(
            evaluator_->query_type(nullptr, reinterpret_cast<LCC_Eval_Node_Info*>(r)));
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(k.representations, t->representation_count());
        EXPECT_EQ(k.dataType, t->data_type());
        EXPECT_EQ(k.actions, t->actions().count());
        // A count of 1 identifies the error type here. Its lists are not empty: they hold one
        // representation, 0, of kind 0.
        if (k.representations == 1) {
            EXPECT_EQ(0, t->representations()[0]);
            EXPECT_EQ(0, t->kinds()[0]);
        }
        if (k.trace != nullptr) EXPECT_NE(std::string::npos, since.since().find(k.trace)) << since.since();
        evaluator_->free_internal_representation(r);
    }
    for (LCC_Eval_Internal_Representation* r : {rep, bad}) evaluator_->free_internal_representation(r);
}

}  // namespace

// The plug-in reads an integer global and evaluates a literal through the
// engine's services (symbol, section, memory and both DWARF services) in a
// context of a process whose module is the scopes fixture.
namespace {

TEST_F(Binding, APluginEvaluatesThroughTheEngineServices) {
    const std::string path = line_fixture::path("scopes_c32");
    services_double::Memory_Process process(4);
    line_fixture::Module fixture(path);
    ASSERT_TRUE(fixture.valid());
    unsigned long long mainCode = 0;
    for (const line_fixture::Function& f : line_fixture::functions(path))
        if (f.name == "main") mainCode = f.address;
    // Looked up separately in the fixture's symbol table, so the test knows the address without
    // asking the services that it is testing.
    const services_double::Sym global = services_double::readelfSymbol(path, "global_count", "OBJECT");
    ASSERT_TRUE(global.found);
    ASSERT_NE(mainCode, 0u);
    process.load(&fixture.module(), 0, true);
    USL_Process* usl = new USL_Process(process, nullptr);
    auto* thread = new services_double::Test_Thread(process, 1);
    thread->module = &fixture;
    // The thread has to be added before the context below takes the first entry of the process's
    // thread list.
    process.add_thread(thread);
    USL_Module* module = usl->find_module_named(fixture.name());
    ASSERT_NE(module, nullptr);
    // Eight bytes past the start of main, which serves to find both the compiled unit and the
    // innermost scope.
    const CUL_Relocatable_Location inMain = fixture.at(mainCode + 8);
    USL_Compiled_Unit* unit = module->compiled_unit_at(inMain);
    ASSERT_NE(unit, nullptr);
    LCC_Scope* scope = LCC_Scope::find_innermost(*module, *unit, inMain);
    while (scope != nullptr && !scope->is_outermost()) scope = scope->enclosing_scope();
    ASSERT_NE(scope, nullptr);
    // Maps the variable's four bytes at the address from the symbol table. The plug-in is given
    // just the name, so it reads this value only if the symbol and memory services lead it to the
    // same place.
    process.image.map(global.value, 4);
    // 74565 is 0x12345, so more than two bytes matter: reading just the low two would give 0x2345,
    // which is 9029.
    process.image.store(global.value, 4, 74565);
    {
        LCC_Eval_Context_Info context(scope, unit, *usl->threads()[0], -1);
        LCC_Expression_Interface expressions;
        LCC_Expression_Evaluator* c = expressions.expression_evaluator(1);
        ASSERT_NE(nullptr, c);
        const struct {
            const char* expression;
            const char* value;
        } cases[] = {{"global global_count", "74565"}, {"literal 300", "300"}, {"global no_such_name", "symbol rc 8"}};
        for (const auto& k : cases) {
            LCC_Eval_Internal_Representation* rep = nullptr;
            ASSERT_EQ(0, c->make_internal_representation(EncodedString(k.expression, EncodedString::kUTF8), &context,
                                                         rep));
            EncodedString text;
            LCC_Eval_Evaluate_Result_Info* result = nullptr;
            EXPECT_EQ(32, c->evaluate(rep, &context, text, result)) << k.expression;
            EXPECT_EQ(std::string(k.value), str(text)) << k.expression;
            c->free_internal_representation(rep);
        }
        // A test of a global holds while the variable is not 0.
        LCC_Eval_Internal_Representation* rep = nullptr;
        ASSERT_EQ(0, c->make_internal_representation(EncodedString("global global_count", EncodedString::kUTF8),
                                                     &context, rep));
        // The same parsed representation is tested before and after the memory changes, so the
        // value has to be read at each test and not kept from the parse.
        EXPECT_EQ(1, c->test(rep, &context));
        process.image.store(global.value, 4, 0);
        EXPECT_EQ(0, c->test(rep, &context));
        c->free_internal_representation(rep);
    }
    // The context was built on one of this process's threads, so the inner block destroys it and
    // the interface before the process is reported as ended.
    process.removed(DSL_Process_Event_Handler::kEnded);
}

}  // namespace
