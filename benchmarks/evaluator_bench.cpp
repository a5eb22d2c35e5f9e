// Expressions through the engine's evaluator binding, its services and the
// symbol reader over a fixture's static data (a file-image address space):
// each expression made, validated, evaluated and its value formatted, the
// work benchmarks/compare-evaluator.sh sets against gdb printing the same
// expressions on the same file. Beside it: a validated handle evaluated
// again (a breakpoint condition) and 1,000 array elements opened one by one.
// The program is VXR_EVAL_BENCH_IMAGE, else the build's; the expressions,
// one a line, VXR_EVAL_BENCH_EXPRESSIONS, else the list beside this file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "evaluator/tests/probe_world.h"
#include "foundation/message.h"

namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

std::vector<std::string> expressions() {
    std::vector<std::string> out;
    std::ifstream in(setting("VXR_EVAL_BENCH_EXPRESSIONS", VXR_EVAL_BENCH_DEFAULT_EXPRESSIONS));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The fixture loaded once, with the engine's expression interface.
struct World {
    World() {
        ok = world.load(setting("VXR_EVAL_BENCH_IMAGE", VXR_EVAL_BENCH_DEFAULT_IMAGE)) &&
             expressions.expression_evaluator(2) != nullptr;
    }
    // A new expression of the text in main's unit, or null.
    LCC_Expression* make(const std::string& text) {
        const auto* context = reinterpret_cast<const LCC_Eval_Context_Info*>(world.mainContext);
        USL_Compiled_Unit* unit = context->unit();
        const LCC_File_Inclusion* file = unit->lcc_unit().primary_file();
        if (file == nullptr) return nullptr;
        const LCC_Expanded_Source_Location where(unit->lcc_unit(), *file, 0, nullptr);
        CUL_Message message;
        return expressions.create_expression_in_context(where, EncodedString(text.c_str(), EncodedString::kUTF8),
                                                        *unit, context, message);
    }
    ProbeWorld world;
    LCC_Expression_Interface expressions;
    bool ok = false;
};

World& world() {
    static World* w = new World;
    return *w;
}

void evaluateEach(benchmark::State& state) {
    World& w = world();
    const std::vector<std::string> list = expressions();
    if (!w.ok || list.empty()) {
        state.SkipWithError("no fixture, evaluator or expressions");
        return;
    }
    unsigned long shown = 0;
    for (auto _ : state) {
        for (const std::string& text : list) {
            std::unique_ptr<LCC_Expression> e(w.make(text));
            if (!e) continue;
            LCC_Expression_Node* root = e->evaluate();
            if (root != nullptr && root->shown()) ++shown;
        }
    }
    if (shown != list.size() * static_cast<unsigned long>(state.iterations()))
        state.SkipWithError("an expression was not shown");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
    state.counters["expressions"] = static_cast<double>(list.size());
}
BENCHMARK(evaluateEach)->Unit(benchmark::kMicrosecond);

// A breakpoint condition: validated once, tested at every hit.
void testValidated(benchmark::State& state) {
    World& w = world();
    std::unique_ptr<LCC_Expression> e(w.ok ? w.make("counter > 41 && table[2] == 4") : nullptr);
    if (!e) {
        state.SkipWithError("no fixture or evaluator");
        return;
    }
    LCC_Expression_Evaluator& evaluator = *e->evaluator();
    int trues = 0;
    for (auto _ : state) trues += evaluator.test(e->internal_representation(), e->context());
    if (trues != state.iterations()) state.SkipWithError("the condition was not true");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(testValidated)->Unit(benchmark::kMicrosecond);

// Every element query adds a child and reloads all of them (about n*n/2
// reads for n elements).
void openOneByOne(benchmark::State& state) {
    World& w = world();
    const int n = 1000;
    for (auto _ : state) {
        std::unique_ptr<LCC_Expression> e(w.ok ? w.make("thousand") : nullptr);
        LCC_Expression_Node* root = e ? e->evaluate() : nullptr;
        if (root == nullptr || root->child_count() != static_cast<unsigned>(n)) {
            state.SkipWithError("no array of 1,000 elements");
            return;
        }
        for (int i = 1; i <= n; ++i) root->make_children(i, 1);
        if (root->made_children() != static_cast<unsigned>(n)) state.SkipWithError("elements missing");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(openOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
