// Making expressions through the expression interface, which binds the
// fake version-2 evaluator plug-in beside this program, in a thread of the
// debuggee model's toy platform.
#include <gtest/gtest.h>

#include <memory>

#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/tests/evaluator_test_support.h"
#include "engine/language/usl_process.h"
#include "foundation/message.h"

using namespace evaluator_test;
using testing_support::es;
using testing_support::str;

namespace {

// Creates expressions through LCC_Expression_Interface and checks both the finished expression and
// the message left by a failure. The constructor builds two separate halves: a fake module, unit
// and file that give the source position where_, and a toy process with one thread that context()
// wraps for each call. create_expression joins the two with the expression text, and the texts of
// the tests select the plug-in's success or failure.
class Creation : public ::testing::Test {
protected:
    Creation()
        : program_("/bin/demo"), unit_(program_.unit("demo.c")), lcc_(program_, unit_),
          file_(&lcc_, "demo.c", nullptr, 0, nullptr), where_(lcc_, file_, 3, nullptr) {
        setMode("ok");
        program_.section(1, ".text", 0x0, 0x1000);
        dsl_ = new toy::Process();
        thread_ = new toy::Thread(*dsl_, 2, "main");
        // The thread is added before USL_Process is built over dsl_; context() depends on finding
        // it at threads()[0].
        dsl_->add_thread(thread_);
        process_ = new USL_Process(*dsl_, nullptr);
    }
    ~Creation() override {
        // Has to come first, while the thread and process that process_ was built over still
        // exist.
        process_->process_removed(DSL_Process_Event_Handler::kEnded);
        delete thread_;
        delete dsl_;
    }
    // Makes a new context for each call. No test deletes it, so create_expression is expected to
    // take it over, also when it fails.
    LCC_Eval_Context_Info* context() { return new LCC_Eval_Context_Info(nullptr, nullptr, *process_->threads()[0], -1); }

    // Comes before expressions_, so it is built before the interface and destroyed after it.
    DemanglerListMark demanglers_;
    LCC_Expression_Interface expressions_;
    toy::Fake_Module program_;
    toy::Fake_Unit& unit_;
    // Each of lcc_, file_ and where_ is initialised from members above it, so their order of
    // declaration matters.
    LCC_Compiled_Unit lcc_;
    LCC_File_Inclusion file_;
    LCC_Expanded_Source_Location where_;
    toy::Process* dsl_;
    toy::Thread* thread_;
    USL_Process* process_;
};

// A unit without an object module reader takes the default language.
TEST_F(Creation, AValidExpressionEvaluatesThroughItsLanguagesEvaluator) {
    CUL_Message message(33);
    std::unique_ptr<LCC_Expression> e(expressions_.create_expression(es("x"), nullptr, where_, context(), message));
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(message.isBlank());
    EXPECT_EQ(expressions_.expression_evaluator(expressions_.default_language()), e->evaluator());
    EXPECT_EQ(&expressions_, e->maker());
    EXPECT_FALSE(e->invalid());
    EXPECT_EQ(32, e->last_result());
    ASSERT_NE(nullptr, e->source_location());
    // The expression must not point at the caller's position, which could change or go away before
    // it does.
    EXPECT_NE(&where_, e->source_location()) << "a copy";
    EXPECT_EQ(3, e->source_location()->line());
    LCC_Expression_Node* root = e->evaluate();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("value of x", str(root->name()));
    EXPECT_EQ("x", str(root->text()));
    // The plug-in's type: default representation 19 of kind 1, a pointer.
    EXPECT_EQ(19, root->representation());
    ASSERT_NE(nullptr, root->classification());
    EXPECT_EQ(1u, root->classification()->kind());
    EXPECT_EQ("formatted 19", str(root->value_text()));
    EncodedString name;
    EXPECT_EQ("*::value of x", str(root->dereference_name(name)));
}

TEST_F(Creation, FailuresTellWhyAndDropTheContext) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The third case has the same first line as the second, plus a second line with further
    // detail.
    for (const Case& c : {Case{"bad", "Invalid expression."}, Case{"invalid", "The variable was not found."},
                          Case{"bad name", "The variable was not found.\nno such name"}}) {
        SCOPED_TRACE(c.text);
        // A new message for each case, so no text carries over from the one before.
        CUL_Message message;
        EXPECT_EQ(nullptr, expressions_.create_expression(es(c.text), nullptr, where_, context(), message));
        EXPECT_EQ(c.message, str(message.text()));
    }
}

}  // namespace
