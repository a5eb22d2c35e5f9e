// The binding over the real evaluator module from this program's bin
// folder: C and C++ supported, its demangler lent to the symbol reader,
// whose demangled names of a g++ DWARF 2 fixture are c++filt's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcci_expression_evaluator.h"
#include "engine/language/tests/evaluator_test_support.h"
#include "engine/language/tests/line_fixture.h"
#include "foundation/demangler.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_object_module_reader.h"

using namespace evaluator_test;

namespace {

std::map<std::string, std::string> cxxfilt(const std::string& fixture) {
    std::map<std::string, std::string> out;
    for (const std::string& line : line_fixture::lines(fixture + ".cxxfilt")) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

TEST(RealEvaluator, BindsCAndCxxAndLendsItsDemanglerToTheReader) {
    DemanglerListMark mark;
    LCC_Expression_Interface expressions;
    const std::vector<int> languages = items(expressions.supported_languages());
    EXPECT_NE(languages.end(), std::find(languages.begin(), languages.end(), 1));
    EXPECT_NE(languages.end(), std::find(languages.begin(), languages.end(), 2));
    LCC_Expression_Evaluator* cxx = expressions.expression_evaluator(2);
    ASSERT_NE(nullptr, cxx);
    EXPECT_EQ(2, adapter(cxx)->version());
    const List<CUL_Demangler*> registered = CUL_Demangler::registeredDemanglers();
    EXPECT_NE(0u, registered.findItem(cxx->demangler()));
    ByteString full, base;
    EXPECT_EQ(66, cxx->demangler()->demangle(0, "_ZN6shapes5Point4moveEii", full, base));
    EXPECT_EQ("shapes::Point::move(int, int)", plainText(full));
    EXPECT_EQ("move", plainText(base));

    // The reader demangles through the list: every C++ link symbol of the
    // fixture comes out as c++filt writes it.
    const std::string fixture = line_fixture::path("evaluator_names32");
    const std::map<std::string, std::string> wanted = cxxfilt(fixture);
    ASSERT_GT(wanted.size(), 10u);
    line_fixture::Module module(fixture);
    ASSERT_TRUE(module.valid()) << fixture;
    unsigned checked = 0;
    for (const RDR_Compiled_Unit* unit : module.reader().compiled_units()) {
        List<const RDR_Link_Symbol*> symbols;
        module.reader().link_symbols(symbols, *unit);
        for (const RDR_Link_Symbol* s : symbols) {
            const std::string name = s->name.text() != nullptr ? s->name.text() : "";
            if (name.compare(0, 2, "_Z") != 0) continue;
            const auto it = wanted.find(name);
            ASSERT_NE(wanted.end(), it) << name;
            EXPECT_EQ(it->second, std::string(s->demangledName.text())) << name;
            ++checked;
        }
    }
    EXPECT_GE(checked, 10u);
    (void)mark;
}

// The reader's thread walks the list and demangles while the dispatcher
// binds the evaluators and registers their demanglers (run it under TSan).
TEST(RealEvaluator, DemanglersJoinWhileAReaderDemangles) {
    DemanglerListMark mark;
    std::atomic<bool> bound{false};
    std::atomic<unsigned> demangled{0};
    std::atomic<bool> started{false};
    std::thread reader([&] {
        // A unit reader of a module read on this thread demangles through
        // the list, walking it until a demangler of its language joins.
        line_fixture::Module module(line_fixture::path("scopes_cpp32"));
        const RDR_Object_Module_Reader* unitReader = nullptr;
        if (module.valid())
            for (const RDR_Compiled_Unit* unit : module.reader().compiled_units())
                if (unit != nullptr && unit->object_module_reader() != nullptr && unitReader == nullptr)
                    unitReader = unit->object_module_reader();
        started = true;
        if (unitReader == nullptr) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (unsigned round = 0; std::chrono::steady_clock::now() < until; ++round) {
            if (round >= 20 && bound.load() && demangled.load() != 0) break;
            ByteString full, base;
            unitReader->demangle_name("_ZN6shapes5Point4moveEii", full, base);
            if (plainText(full) == "shapes::Point::move(int, int)") ++demangled;
            std::this_thread::yield();
        }
    });
    while (!started.load()) std::this_thread::yield();
    LCC_Expression_Interface expressions;
    expressions.supported_languages();
    bound = true;
    reader.join();
    EXPECT_GE(mark.added(), 2u);
    EXPECT_NE(0u, demangled.load());
}

}  // namespace
