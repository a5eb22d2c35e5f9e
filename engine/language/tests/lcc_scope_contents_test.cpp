// A unit's function scopes and what lies in a scope, over the real symbol
// reader plug-in and the scope fixtures, against readelf's subprogram
// entries with code.
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcc_scope_contents.h"
#include "engine/language/tests/die_oracle.h"
#include "engine/language/tests/line_fixture.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

class Contents : public testing::TestWithParam<const char*> {};

TEST_P(Contents, FunctionScopesAreTheSubprogramsWithCode) {
    const std::string file = line_fixture::path(GetParam());
    line_fixture::Module module(file);
    ASSERT_TRUE(module.valid()) << file;
    const die_oracle::Entries entries(file);
    std::multiset<std::string> expected;
    for (const die_oracle::Die& d : entries.all)
        if (d.tag == "DW_TAG_subprogram" && d.hasLow && d.hasHigh) expected.insert(d.name);
    ASSERT_FALSE(expected.empty());
    std::multiset<std::string> got;
    unsigned count = 0;
    for (const RDR_Compiled_Unit* u : module.reader().compiled_units()) {
        if (u == nullptr || u->object_module_reader() == nullptr) continue;
        LCC_Compiled_Unit unit(module.module(), *u);
        const List<LCC_Scope*>& functions = unit.functions();
        EXPECT_EQ(&unit.functions(), &functions);
        count += functions.count();
        for (LCC_Scope* f : functions) {
            EXPECT_TRUE(LCC_Scope_Contents::isFunction(*f));
            got.insert(f->name() != nullptr ? f->name() : "");
            // Nothing starts inside a function of these programs but its blocks.
            const LCC_Scope_Contents inside(*f);
            EXPECT_EQ(inside.functions().count(), 0u) << f->name();
            unsigned children = 0;
            for (LCC_Scope* c = f->first_child(); c != nullptr; c = c->next_sibling()) ++children;
            EXPECT_EQ(inside.items().count(), children);
        }
        // The outermost scope holds every function of its unit.
        LCC_Scope* root = unit.root_scope();
        const LCC_Scope_Contents all(*root);
        EXPECT_EQ(all.functions().count(), functions.count());
        EXPECT_FALSE(LCC_Scope_Contents::isFunction(*root));
    }
    EXPECT_EQ(count, expected.size());
    // Every name readelf gives an entry itself is a function scope's (an
    // entry that takes its name from another has none here).
    for (const std::string& name : expected)
        if (!name.empty()) EXPECT_EQ(got.count(name), expected.count(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Contents, testing::Values("scopes_c32", "scopes_c64", "scopes_cpp32", "scopes_cpp64"));

}  // namespace
