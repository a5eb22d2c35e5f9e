// The ways into expression creation over a cross-compiled program read by
// the real symbol reader: at a unit, at a source line, for a symbol, and in
// a copied context; the evaluator is the fake plug-in beside this program.
#include <memory>

#include <gtest/gtest.h>

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/tests/evaluator_test_support.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/message.h"

using testing_support::es;
using testing_support::str;

namespace {

// Checks the expression interface against a real compiled module, loaded into a doubled process
// with one announced thread. SetUp finds the code of sum_to and derives from it the location, unit
// and innermost scope that the tests share. Each test then creates expressions by one route and
// compares the resulting context, source location and text with what the unit or scope itself
// reports. Two of them also pass an input that cannot work and check that nothing is created.
class Places : public testing::Test {
protected:
    // The steps depend on each other. The USL_Process must exist before thread_created is told,
    // because the thread is announced by hand here and thread() relies on the result. The location
    // needs the function address, the unit needs the location, and the scope needs both.
    void SetUp() override {
        evaluator_test::setMode("ok");
        fixture.reset(new line_fixture::Module(line_fixture::path("usl_lines32")));
        ASSERT_TRUE(fixture->valid());
        for (const line_fixture::Function& f : line_fixture::functions(line_fixture::path("usl_lines32")))
            if (f.name == "sum_to") sumCode = f.address;
        ASSERT_NE(sumCode, 0u);
        dsl.load(&fixture->module(), 0, true);
        usl = new USL_Process(dsl, nullptr);
        auto* t = new usl_double::Thread(dsl, 1);
        dsl.threads().append(t);
        dsl.handlers.tell([t](DSL_Process_Event_Handler& h) { h.thread_created(*t); });
        USL_Module* module = usl->find_module_named(fixture->name());
        ASSERT_NE(module, nullptr);
        // Twelve bytes past the entry is inside the body of sum_to, so the innermost scope found
        // there may be a block nested in the function.
        inSum = std::make_unique<CUL_Relocatable_Location>(fixture->at(sumCode + 12));
        unit = module->compiled_unit_at(*inSum);
        ASSERT_NE(unit, nullptr);
        sumScope = LCC_Scope::find_innermost(*module, *unit, *inSum);
        ASSERT_NE(sumScope, nullptr);
    }
    // Runs even when an assertion in SetUp stops it early, so it uses dsl, a plain member, and not
    // the usl pointer, which may still be null.
    void TearDown() override { dsl.removed(DSL_Process_Event_Handler::kEnded); }
    USL_Thread& thread() { return *usl->threads()[0]; }

    // Declared first, so it is built before the interface and the fixture module and destroyed
    // after them.
    evaluator_test::DemanglerListMark demanglers;
    LCC_Expression_Interface expressions;
    std::unique_ptr<line_fixture::Module> fixture;
    usl_double::Process dsl{"/fixture/program"};
    USL_Process* usl = nullptr;
    USL_Compiled_Unit* unit = nullptr;
    std::unique_ptr<CUL_Relocatable_Location> inSum;
    LCC_Scope* sumScope = nullptr;
    // Zero means that the function was not found; SetUp stops on it before anything is computed
    // from the address.
    unsigned long long sumCode = 0;
};

TEST_F(Places, AtTheUnitInItsOutermostScope) {
    CUL_Message message;
    std::unique_ptr<LCC_Expression> e(expressions.create_expression_at_unit(es("x"), *unit, thread(), message));
    ASSERT_NE(nullptr, e) << str(message.text());
    EXPECT_EQ(unit->lcc_unit().root_scope(), e->context()->scope());
    // An expression made at a unit has a thread but no stack frame.
    EXPECT_EQ(0, e->context()->has_frame());
    EXPECT_EQ(&thread(), &e->context()->thread());
    EXPECT_EQ(unit, e->compiled_unit());
    ASSERT_NE(nullptr, e->source_location());
    EXPECT_EQ(unit->lcc_unit().primary_file(), &e->source_location()->inclusion());
    EXPECT_EQ(nullptr, e->source_location()->location());
    // The reader's language, C, chose the evaluator.
    EXPECT_EQ(expressions.expression_evaluator(1), e->evaluator());
    // The name contains the expression's text, which shows that the text reached the evaluator.
    EXPECT_EQ("value of x", str(e->evaluate()->name()));
}

TEST_F(Places, AtASourceLineInItsInnermostScope) {
    std::unique_ptr<LCC_Expanded_Source_Location> line(unit->lcc_unit().line_at(*inSum));
    ASSERT_NE(nullptr, line);
    CUL_Message message;
    std::unique_ptr<LCC_Expression> e(
        expressions.create_expression_at_line(*line, es("total"), *unit, thread(), message));
    ASSERT_NE(nullptr, e) << str(message.text());
    EXPECT_EQ(line->scope(), e->context()->scope());
    EXPECT_EQ(line->line(), e->source_location()->line());

    // In a copy of that context.
    std::unique_ptr<LCC_Expression> copied(
        expressions.create_expression_in_context(*line, es("i"), *unit, e->context(), message));
    ASSERT_NE(nullptr, copied);
    // The context is a separate object with the same scope, so each expression can have its own.
    EXPECT_NE(e->context(), copied->context());
    EXPECT_EQ(e->context()->scope(), copied->context()->scope());
    // The 40 is a marker: without a context to copy, the call returns null and leaves the caller's
    // message as it was.
    CUL_Message kept(40);
    EXPECT_EQ(nullptr, expressions.create_expression_in_context(*line, es("i"), *unit, nullptr, kept));
    EXPECT_EQ(40, kept.id());
}

// Evaluated where the symbol's scope starts: the line addr2line gives for
// the function's address.
TEST_F(Places, ForASymbolAtTheStartOfItsScope) {
    // Climbs outwards from the innermost scope, since nested blocks may have no name or another
    // one. The null check on the name comes before the string is built from it.
    LCC_Scope* function = sumScope;
    while (function != nullptr && (function->name() == nullptr || std::string(function->name()) != "sum_to"))
        function = function->enclosing_scope();
    ASSERT_NE(nullptr, function);
    ASSERT_NE(nullptr, function->own_symbol());
    LCCI_Symbol symbol(function, function->own_symbol()->record());
    CUL_Message message;
    std::unique_ptr<LCC_Expression> e(expressions.create_expression_for_symbol(symbol, *unit, thread(), message));
    ASSERT_NE(nullptr, e) << str(message.text());
    EXPECT_EQ(str(symbol.qualified_name()), str(e->text()));
    EXPECT_EQ("sum_to()", str(e->text()));
    EXPECT_EQ(function, e->context()->scope());
    const auto lines = line_fixture::addr2line(line_fixture::path("usl_lines32"));
    // The map is keyed by code address, and the second part of its value pair is the line number.
    auto at = lines.find(sumCode);
    ASSERT_NE(lines.end(), at);
    EXPECT_EQ(at->second.second, e->source_location()->line());

    // The outermost scope has no own symbol: nothing is made.
    LCCI_Symbol outer(unit->lcc_unit().root_scope(), function->own_symbol()->record());
    // Again a marker: a refused symbol must not overwrite the message.
    CUL_Message kept(40);
    EXPECT_EQ(nullptr, expressions.create_expression_for_symbol(outer, *unit, thread(), kept));
    EXPECT_EQ(40, kept.id());
}

}  // namespace
