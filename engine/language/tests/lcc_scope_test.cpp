// Scopes, symbol lists and classes of compiled units over the real symbol
// reader plug-in and cross-compiled fixtures (a C program of two units with
// nested blocks, globals and statics; a C++ program with nested classes and
// a member function; the call-stack program; 32 and 64 bits), against
// readelf's debug information entries and decoded line rows.
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/language/lcc_class.h"
#include "engine/language/lcc_class_members.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/tests/die_oracle.h"
#include "engine/language/tests/line_fixture.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_symbol.h"

namespace {

using die_oracle::Die;

// Copies by length, so the result does not depend on a terminating null, and the tests can compare
// it by value.
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// A piece of code with its own symbols and the pieces nested in it: a
// function or block entry, or a scope.
struct Code {
    // Module addresses, low inclusive and high exclusive, as the entries give them, so scopes and
    // entries compare directly.
    unsigned long long low = 0, high = 0;
    std::string name;  // functions only
    // A multiset, so two variables of one name in the same piece both count, while their order
    // does not matter.
    std::multiset<std::string> symbols;
    // Kept in order of low address by the functions that fill it, since compareTrees pairs
    // children by index.
    std::vector<Code> children;
};

// Both a label for failures and the value compared: range and name in one string. A function at
// 0x1000 of 0x40 bytes named main gives "[1000, 1040) main"; a block has an empty name, so a
// nested block and a function never compare equal through it.
std::string describe(const Code& c) {
    std::ostringstream out;
    out << std::hex << "[" << c.low << ", " << c.high << ") " << c.name;
    return out.str();
}

// Walks both trees in step, pairing the pieces by position. Each list must be sorted by low
// address beforehand, or equal trees would be reported as different.
void compareTrees(const std::vector<Code>& scopes, const std::vector<Code>& dies, const std::string& where) {
    // Fatal, because the loop indexes both lists up to the size of dies. It leaves just this level
    // of the recursion: the caller goes on with the next sibling, so one run can report several
    // differences.
    ASSERT_EQ(scopes.size(), dies.size()) << where;
    for (size_t i = 0; i < dies.size(); ++i) {
        const std::string here = where + " / " + describe(dies[i]);
        EXPECT_EQ(describe(scopes[i]), describe(dies[i])) << where;
        EXPECT_EQ(scopes[i].symbols, dies[i].symbols) << here;
        compareTrees(scopes[i].children, dies[i].children, here);
    }
}

// Four symbol kinds open a function scope; a scope of another kind is treated as a block or as the
// unit's root.
bool isFunction(unsigned kind) {
    return kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_MEMBER_FUNCTION || kind == SE_NAMESPACE_PROC;
}

// 0xFFFF stands for a scope without a symbol of its own, such as the unit's root, so callers can
// test the kind without a null check first.
unsigned kindOf(LCC_Scope& s) { return s.own_symbol() != nullptr ? s.own_symbol()->record()->kind : 0xFFFF; }

// The block the reader puts under a function for the code after its prolog.
LCC_Scope* bodyOf(LCC_Scope& function) {
    // The body must be the sole child, be a block, and end where the function ends; its start may
    // be later by the length of the prolog. For a function at offsets 0x100 to 0x140, a single
    // block from 0x10c to 0x140 is the body, while one from 0x10c to 0x130 is a block of the
    // source. Null means the function has no such block.
    LCC_Scope* body = function.first_child();
    if (body == nullptr || kindOf(*body) != SE_BLOCK || body->next_sibling() != nullptr) return nullptr;
    return body->start() + body->size() == function.start() + function.size() ? body : nullptr;
}

// Compares by identity, so it relies on first_child giving the same scope object as the one passed
// in. The parent is tested for null first, as the root has none.
bool isBody(LCC_Scope& s) { return s.parent() != nullptr && isFunction(kindOf(*s.parent())) && bodyOf(*s.parent()) == &s; }

// The names a scope shows through collect_symbols, with repeated names kept, in the form that
// Code::symbols is compared in.
std::multiset<std::string> shownNames(LCC_Scope& s) {
    List<LCCI_Symbol*> shown;
    s.collect_symbols(shown);
    std::multiset<std::string> out;
    for (LCCI_Symbol* symbol : shown) out.insert(text(symbol->name()));
    return out;
}

// Loads one fixture program, named by the test parameter, twice over: as compiled units through
// the reader, and as debug entries from the oracle. Derived classes add nothing but a name, under
// which a test can run on a chosen subset of the programs.
class Fixture : public testing::TestWithParam<const char*> {
protected:
    // The module comes first, since the units are built from it. A fatal failure here keeps the
    // test body from running, so the tests may use module, entries and the first unit without
    // checking them again.
    void SetUp() override {
        file = line_fixture::path(GetParam());
        module.reset(new line_fixture::Module(file));
        ASSERT_TRUE(module->valid()) << file;
        entries.reset(new die_oracle::Entries(file));
        ASSERT_FALSE(entries->all.empty());
        // Units without an object module reader are left out, so the tests see just those whose
        // symbols can be read.
        for (const RDR_Compiled_Unit* u : module->reader().compiled_units())
            if (u != nullptr && u->object_module_reader() != nullptr)
                units[u].reset(new LCC_Compiled_Unit(module->module(), *u));
        ASSERT_FALSE(units.empty());
    }

    // A scope's positions are offsets in its section; this turns one into a module address, the
    // form in which the entries give their ranges.
    unsigned long long address(const LCC_Scope& s, const Unsigned_Bits& offset) const {
        return module->address(CUL_Relocatable_Location(module->name(), s.section(), offset));
    }

    // The scopes below s as pieces of code; a function's body block stands
    // for the function, namespaces are looked through.
    void scopesBelow(LCC_Scope& s, std::vector<Code>& out) const {
        for (LCC_Scope* child = s.first_child(); child != nullptr; child = child->next_sibling()) {
            if (child->is_namespace()) {
                // Recurses into the same list, so functions in a namespace land on the level of
                // the namespace itself. entriesBelow does the same for entries without code, which
                // keeps the two trees the same shape.
                scopesBelow(*child, out);
                continue;
            }
            Code c;
            c.low = address(*child, child->start());
            c.high = address(*child, child->start() + child->size());
            // Symbols and children are read from inner, while the range stays that of child. For a
            // function with a body block, the block's variables are thus credited to the function,
            // as its entry has them, yet the range still includes the prolog. Without a body
            // block, inner stays the function.
            LCC_Scope* inner = child;
            if (isFunction(kindOf(*child))) {
                c.name = child->name() != nullptr ? child->name() : "";
                EXPECT_TRUE(shownNames(*child).empty()) << c.name;  // its blocks are not shown
                if (LCC_Scope* body = bodyOf(*child)) inner = body;
            }
            c.symbols = shownNames(*inner);
            scopesBelow(*inner, c.children);
            out.push_back(c);
        }
        // Siblings are sorted by low address here and in entriesBelow, because compareTrees
        // matches them by index and the two sources need not list them in the same order.
        std::sort(out.begin(), out.end(), [](const Code& a, const Code& b) { return a.low < b.low; });
    }

    // Builds the same kind of tree from the debug entries below the one at index die. An entry
    // that is not code adds no level: its children are taken as if they stood in its place.
    void entriesBelow(int die, std::vector<Code>& out) const {
        for (int i : entries->all[die].children) {
            const Die& d = entries->all[i];
            if (!entries->isCode(d)) {
                entriesBelow(i, out);
                continue;
            }
            Code c;
            c.low = d.low;
            c.high = d.high;
            // nameOf rather than the entry's own name, since an entry can take its name from
            // another. Blocks keep an empty name, as in scopesBelow.
            if (d.tag == "DW_TAG_subprogram") c.name = entries->nameOf(d);
            // Direct children alone are looked at: a variable in a nested block belongs to that
            // block's piece, which the recursive call below builds.
            for (int v : d.children) {
                const Die& var = entries->all[v];
                if (var.tag == "DW_TAG_variable" || var.tag == "DW_TAG_formal_parameter") c.symbols.insert(var.name);
            }
            entriesBelow(i, c.children);
            out.push_back(c);
        }
        std::sort(out.begin(), out.end(), [](const Code& a, const Code& b) { return a.low < b.low; });
    }

    // The compile unit entry of a reader unit (by base name).
    int unitEntry(const RDR_Compiled_Unit& u) const {
        // The reader's base name has no extension, so the entry's name loses its folder and the
        // part from the last dot: a path ending in scopes_main.c matches scopes_main. The first
        // match wins, and -1 means none.
        const std::string base = static_cast<const char*>(u.base_name().text());
        for (size_t i = 0; i < entries->all.size(); ++i) {
            const Die& d = entries->all[i];
            if (d.tag != "DW_TAG_compile_unit") continue;
            std::string name = line_fixture::baseName(d.name);
            // A name without a dot stays whole, as rfind then gives npos, which substr takes as up
            // to the end.
            name = name.substr(0, name.rfind('.'));
            if (name == base) return static_cast<int>(i);
        }
        return -1;
    }

    // The innermost function or block entry that holds the address, or null.
    const Die* innermostEntry(unsigned long long at) const {
        // Ranges nest, so among the entries that hold the address the deepest one is the
        // innermost. The end is exclusive: an address equal to high belongs to whatever follows.
        const Die* best = nullptr;
        for (const Die& d : entries->all)
            if (entries->isCode(d) && d.low <= at && at < d.high && (best == nullptr || d.depth > best->depth))
                best = &d;
        return best;
    }

    // The entry a scope stands for: a function's body block is the function.
    std::string rangeOf(LCC_Scope* s) const {
        // A missing scope and the outermost scope get different words. The entry overload says
        // "outermost" for null, so code outside all functions must yield the unit's root, and a
        // null scope fails the comparison.
        if (s == nullptr) return "no scope";
        if (s->is_outermost()) return "outermost";
        // A body block starts after the prolog, but the entry it stands for starts at the
        // function's first address, so the parent's range is the one to print.
        if (isBody(*s)) s = s->parent();
        std::ostringstream out;
        out << std::hex << address(*s, s->start()) << "-" << address(*s, s->start() + s->size());
        return out.str();
    }
    // Must print in the same form as the scope overload, hex without a prefix, because the tests
    // compare the two strings.
    static std::string rangeOf(const Die* d) {
        if (d == nullptr) return "outermost";
        std::ostringstream out;
        out << std::hex << d->low << "-" << d->high;
        return out.str();
    }

    // Finds the unit by its pieces of code, not by name. Null means that no loaded unit covers the
    // location, which callers must check before use.
    LCC_Compiled_Unit* unitAt(const CUL_Relocatable_Location& at) {
        for (auto& entry : units)
            if (entry.first->find_subsection(at.section(), at.offset()) != nullptr) return entry.second.get();
        return nullptr;
    }

    std::string file;
    std::unique_ptr<line_fixture::Module> module;
    std::unique_ptr<die_oracle::Entries> entries;
    // Declared after module, so destroyed before it: the units are built from the module's
    // objects, and the keys point to reader units reached through it. The order of the map is that
    // of the pointers, not of the program.
    std::map<const RDR_Compiled_Unit*, std::unique_ptr<LCC_Compiled_Unit>> units;
};

TEST_P(Fixture, ScopeTreeIsTheFunctionAndBlockEntriesWithTheirSymbols) {
    for (auto& entry : units) {
        const int cu = unitEntry(*entry.first);
        ASSERT_GE(cu, 0);
        LCC_Scope* root = entry.second->root_scope();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->own_symbol(), nullptr);
        EXPECT_STREQ(root->name(), "Unknown");
        // The expected width comes from the fixture's name: scopes_c64 contains "64" and wants
        // kWidth64, scopes_c32 does not and wants kWidth32. A new fixture's name has to follow
        // this.
        EXPECT_EQ(root->address_width(), std::string(GetParam()).find("64") != std::string::npos
                                             ? LCC_Scope::kWidth64
                                             : LCC_Scope::kWidth32);
        // Variables between the functions open no scope.
        for (LCC_Scope* child = root->first_child(); child != nullptr; child = child->next_sibling())
            EXPECT_TRUE(isFunction(kindOf(*child))) << child->name();

        // Both trees start below the unit, at the root scope and at the compile unit entry, so
        // neither holds a piece for the unit itself.
        std::vector<Code> scopes, dies;
        scopesBelow(*root, scopes);
        entriesBelow(cu, dies);
        compareTrees(scopes, dies, entries->all[cu].name);

        // The unit's own variables, statics and globals, are the outermost
        // scope's; function statics are not.
        std::set<std::string> variables, expected;
        for (LCCI_Symbol* s : root->symbols())
            if (s->record()->kind == SE_STATIC || s->record()->kind == SE_PUBLIC) variables.insert(text(s->name()));
        // Direct children of the unit's entry leave out variables inside functions, and
        // hasLocation leaves out those that are declared without storage here.
        for (int i : entries->all[cu].children) {
            const Die& d = entries->all[i];
            if (d.tag == "DW_TAG_variable" && d.hasLocation) expected.insert(entries->nameOf(d));
        }
        EXPECT_EQ(variables, expected);
    }
}

TEST_P(Fixture, InnermostScopeAtEveryLineRowIsTheInnermostEntry) {
    unsigned checked = 0;
    for (const line_fixture::Row& r : line_fixture::rows(file)) {
        const CUL_Relocatable_Location at = module->at(r.address);
        LCC_Compiled_Unit* unit = unitAt(at);
        // A member function's out-of-line copy lies outside its unit's range.
        if (unit == nullptr) continue;
        // The search takes a location relative to a section, while the oracle takes the plain
        // address of the row; both sides are reduced to a range string to be compared.
        LCC_Scope* scope = LCC_Scope::find_innermost(module->module(), *unit, at);
        EXPECT_EQ(rangeOf(scope), rangeOf(innermostEntry(r.address))) << std::hex << r.address;
        ++checked;
    }
    // Rows without a unit are skipped above, so this makes sure that enough rows were compared for
    // the test to mean something.
    EXPECT_GT(checked, 20u);
}

TEST_P(Fixture, InnermostScopeNeedsTheUnitsModuleAndCode) {
    LCC_Compiled_Unit& unit = *units.begin()->second;
    const RDR_Subsection* piece = unit.reader_unit().subsections()[0];
    // The start of the unit's first piece is an address certain to be the unit's. The two cases
    // below change one thing each, the module's name and then the offset, so each null has a
    // single cause.
    const CUL_Relocatable_Location inside(module->name(), piece->section->id, piece->offset);
    EXPECT_NE(LCC_Scope::find_innermost(module->module(), unit, inside), nullptr);
    const CUL_File_Name elsewhere(EncodedString("elsewhere", EncodedString::kUTF8));
    const CUL_Relocatable_Location otherModule(elsewhere, piece->section->id, piece->offset);
    EXPECT_EQ(LCC_Scope::find_innermost(module->module(), unit, otherModule), nullptr);
    // Lands 0x10000 bytes past the end of the piece: offset 0x1000 and size 0x200 give 0x11200.
    // This has to stay beyond the unit's other pieces too, if a fixture grows.
    const CUL_Relocatable_Location noCode(module->name(), piece->section->id, piece->offset + piece->size + 0x10000);
    EXPECT_EQ(LCC_Scope::find_innermost(module->module(), unit, noCode), nullptr);
}

// A line's scope is the innermost one where its code begins; for a
// function's first line, where its body begins: the next row's address.
TEST_P(Fixture, ScopeOfEveryLineIsWhereItsCodeBegins) {
    std::map<std::pair<std::string, int>, unsigned long long> firstAddress;
    std::set<unsigned long long> addresses;
    for (const line_fixture::Row& r : line_fixture::rows(file)) {
        auto key = std::make_pair(r.unit + ":" + r.file, r.line);
        // The count is tested first, since indexing a missing key would insert address 0, which no
        // later row could go below.
        if (firstAddress.count(key) == 0 || r.address < firstAddress[key]) firstAddress[key] = r.address;
        addresses.insert(r.address);
    }
    std::set<unsigned long long> entryPoints;
    for (const Die& d : entries->all)
        if (d.tag == "DW_TAG_subprogram" && d.hasLow) entryPoints.insert(d.low);
    for (auto& entry : firstAddress)
        if (entryPoints.count(entry.second) != 0 && addresses.upper_bound(entry.second) != addresses.end())
            entry.second = *addresses.upper_bound(entry.second);
    unsigned checked = 0;
    for (const line_fixture::Row& r : line_fixture::rows(file)) {
        const CUL_Relocatable_Location at = module->at(r.address);
        LCC_Compiled_Unit* unit = unitAt(at);
        if (unit == nullptr) continue;
        // The caller owns what line_at returns, so it is held in a unique_ptr and freed at the end
        // of each round.
        std::unique_ptr<LCC_Expanded_Source_Location> position(unit->line_at(at));
        ASSERT_NE(position, nullptr);
        // Several rows can share a line. The scope expected is the one at the line's first
        // address, not at this row's, so all rows of a line want the same answer.
        const unsigned long long first = firstAddress[std::make_pair(r.unit + ":" + r.file, r.line)];
        LCC_Scope* scope = position->scope();
        EXPECT_EQ(rangeOf(scope), rangeOf(innermostEntry(first))) << std::hex << r.address << std::dec << " line "
                                                                   << r.line;
        EXPECT_EQ(position->scope(), scope);  // kept
        // A copy must give the same scope object, not just an equal range.
        LCC_Expanded_Source_Location copy(*position);
        EXPECT_EQ(copy.scope(), scope);
        ++checked;
    }
    EXPECT_GT(checked, 20u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Fixture,
                         testing::Values("scopes_c32", "scopes_c64", "scopes_cpp32", "scopes_cpp64", "scopes_calls32",
                                         "scopes_calls64"));

class CallsProgram : public Fixture {};

// A frame's scope is the innermost one at its code address. In a function
// with parameters or locals (inner, middle, outer, the static show) that is
// the function's body block, which has no name; its parent, the function,
// has the entry's name. In main, which has neither, it is the function.
TEST_P(CallsProgram, FunctionAtEveryAddressAfterItsPrologHasTheEntrysName) {
    std::set<std::string> seen;
    for (const Die& d : entries->all) {
        if (d.tag != "DW_TAG_subprogram" || !d.hasLow || d.low >= d.high) continue;
        // high is the first address after the function, so four bytes less is still inside, near
        // its end and well past the prolog.
        const CUL_Relocatable_Location at = module->at(d.high - 4);
        LCC_Compiled_Unit* unit = unitAt(at);
        ASSERT_NE(unit, nullptr) << d.name;
        LCC_Scope* scope = LCC_Scope::find_innermost(module->module(), *unit, at);
        ASSERT_NE(scope, nullptr) << d.name;
        LCC_Scope* function = scope;
        // An entry with children is one with parameters or locals, which is when a body block is
        // expected. The name is then read from its parent; otherwise the scope found is the
        // function itself.
        if (!d.children.empty()) {
            EXPECT_TRUE(isBody(*scope)) << d.name;
            EXPECT_EQ(scope->name(), nullptr) << d.name;
            function = scope->parent();
            ASSERT_NE(function, nullptr) << d.name;
        }
        EXPECT_TRUE(isFunction(kindOf(*function))) << d.name;
        ASSERT_NE(function->name(), nullptr) << d.name;
        EXPECT_EQ(function->name(), entries->nameOf(d));
        EXPECT_EQ(text(function->own_symbol()->name()), entries->nameOf(d));
        seen.insert(function->name());
    }
    // Comparing the whole set also catches a function that the loop did not meet, and one that
    // should not be there.
    EXPECT_EQ(seen, (std::set<std::string>{"show", "inner", "middle", "outer", "main"}));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CallsProgram, testing::Values("scopes_calls32", "scopes_calls64"));

// The line of the source text that starts with prefix, from 1.
int lineOf(const std::string& source, const std::string& prefix) {
    // The prefix must stand at the very start of the line, so an indented or later mention does
    // not count. The first match wins, and 0 means no line matched.
    const std::vector<std::string> all = line_fixture::lines(std::string(VXR_SOURCE_DIR) + "/" + source);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i) + 1;
    return 0;
}

// A class of its own, so that the tests written for the C sources run on the two C fixtures alone.
class CProgram : public Fixture {};

// Lines before a function (a blank line, the line that names it) take the
// next line with code, whose only code is the function's entry, which is
// dropped: the unit's scope. The function's first line with code has the
// scope of its body.
TEST_P(CProgram, LinesBeforeAFunctionHaveTheUnitsScope) {
    const int line = lineOf("engine/language/tests/fixtures/scopes_main.c", "static int helper(int n)");
    // Greater than 1, not just found, because the test also asks for the line before it.
    ASSERT_GT(line, 1);
    for (auto& entry : units) {
        LCC_Compiled_Unit& unit = *entry.second;
        const LCC_File_Inclusion* primary = unit.primary_file();
        ASSERT_NE(primary, nullptr);
        CUL_File_Name name;
        if (text(primary->file_name(name).base().text()) != "scopes_main.c") continue;
        LCC_Expanded_Source_Location blank(unit, *primary, line - 1, nullptr);
        EXPECT_EQ(blank.scope(), unit.root_scope());
        LCC_Expanded_Source_Location named(unit, *primary, line, nullptr);
        EXPECT_EQ(named.scope(), unit.root_scope());
        LCC_Expanded_Source_Location opening(unit, *primary, line + 1, nullptr);
        LCC_Scope* scope = opening.scope();
        ASSERT_NE(scope, nullptr);
        ASSERT_NE(scope->parent(), nullptr);
        // The name is read from the parent, since the scope of the opening line is the body block.
        EXPECT_STREQ(scope->parent()->name(), "helper");
        EXPECT_TRUE(isBody(*scope));
        // Returns after the one unit that matches, so the failure below is reached when no unit
        // has this primary file.
        return;
    }
    FAIL() << "no unit of scopes_main.c";
}

TEST_P(CProgram, SymbolsByNameWithOrWithoutCase) {
    for (auto& entry : units) {
        LCC_Scope* root = entry.second->root_scope();
        const std::string base = static_cast<const char*>(entry.first->base_name().text());
        if (base != "scopes_main") continue;
        List<LCCI_Symbol*> loose, exact, plain;
        // The second argument chooses the comparison: 0 ignores case, 1 does not. The capital
        // spelling is therefore found once with 0 and not at all with 1.
        root->find_symbols(EncodedString("GLOBAL_COUNT", EncodedString::kUTF8), 0, loose);
        root->find_symbols(EncodedString("GLOBAL_COUNT", EncodedString::kUTF8), 1, exact);
        root->find_symbols(EncodedString("global_count", EncodedString::kUTF8), 1, plain);
        ASSERT_EQ(loose.count(), 1u) << base;
        EXPECT_EQ(text(loose[0]->name()), "global_count");
        EXPECT_EQ(exact.count(), 0u);
        ASSERT_EQ(plain.count(), 1u);
        // findItem gives 0 for an item that is not in the list, so nonzero shows that the symbol
        // found is one of the scope's own.
        EXPECT_NE(root->symbols().findItem(plain[0]), 0u);
        EXPECT_EQ(plain[0]->scope(), root);
        List<LCCI_Symbol*> listed;
        root->find_symbols_in_list(EncodedString("Global_Count", EncodedString::kUTF8), 0, listed);
        EXPECT_EQ(listed.count(), 1u);

        // A structure that this unit only declares is complete.
        for (LCCI_Symbol* s : root->symbols()) {
            if (s->record()->kind != SE_TAG || text(s->name()) != "shape") continue;
            const TYPE_ENTRY* type = LCC_Class::type_entry_of(s->record()->body.tag.type);
            ASSERT_NE(type, nullptr);
            EXPECT_EQ(type->NodeType, TE_CLASS);
            EXPECT_EQ(type->classType.bytes, 8u) << base;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CProgram, testing::Values("scopes_c32", "scopes_c64"));

class CppProgram : public Fixture {};

// Classes and their nesting as the structure and class entries nest.
TEST_P(CppProgram, ClassesNestAsTheirEntries) {
    // A nested class is expected as two pairs. Inner in Outer gives (Inner, "") for its tag at
    // unit level and (Inner, Outer) for its place in the class; an empty second name means no
    // enclosing class.
    std::set<std::pair<std::string, std::string>> expected;  // (class, enclosing class)
    for (const Die& d : entries->all) {
        if (d.tag != "DW_TAG_structure_type" && d.tag != "DW_TAG_class_type") continue;
        const Die* up = d.parent >= 0 ? &entries->all[d.parent] : nullptr;
        const bool nested = up != nullptr && (up->tag == "DW_TAG_structure_type" || up->tag == "DW_TAG_class_type");
        // The reader lists every class's tag at unit level, nested ones too.
        expected.insert(std::make_pair(d.name, std::string()));
        if (nested) expected.insert(std::make_pair(d.name, up->name));
    }
    LCC_Compiled_Unit& unit = *units.begin()->second;
    std::set<std::pair<std::string, std::string>> found;
    for (LCC_Class* c : unit.classes()) {
        found.insert(std::make_pair(c->name(), c->parent() != nullptr ? c->parent()->name() : ""));
        EXPECT_EQ(&c->unit(), &unit);
        LCC_Class* same = unit.class_of_type(c->type_index());
        ASSERT_NE(same, nullptr);
        // Compares type codes rather than pointers: a nested class appears in the list as more
        // than one object, and the lookup by type can return another one than c.
        EXPECT_EQ(same->type_index().code, c->type_index().code);
    }
    EXPECT_EQ(found, expected);

    // Outer's nested classes, then theirs.
    LCC_Class* outer = nullptr;
    for (LCC_Class* c : unit.top_level_classes())
        if (std::string(c->name()) == "Outer") outer = c;
    ASSERT_NE(outer, nullptr);
    std::vector<std::string> all;
    for (LCC_Class* c : outer->all_nested_classes()) all.push_back(c->name());
    // The order is part of the check: Outer's own nested classes come first, then the one nested
    // deeper.
    EXPECT_EQ(all, (std::vector<std::string>{"Inner", "Hidden", "Deepest"}));
    EXPECT_EQ(&outer->all_nested_classes(), &outer->all_nested_classes());
    EXPECT_EQ(unit.class_of_type(_TYPE_INDEX(nullptr, 1)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CppProgram, testing::Values("scopes_cpp32", "scopes_cpp64"));

// A null in the list becomes "(none)", so it shows up as a difference in the comparison and is not
// dereferenced.
std::vector<std::string> classNames(const List<LCC_Class*>& list) {
    std::vector<std::string> out;
    for (LCC_Class* c : list) out.push_back(c != nullptr ? c->name() : "(none)");
    return out;
}

// A diamond and a base named through typedefs: each class's bases, last
// first, and the unit's classes derived from it, as the source declares.
class Hierarchy : public testing::TestWithParam<const char*> {};

TEST_P(Hierarchy, BasesAndDerivedClassesAsDeclared) {
    line_fixture::Module module(line_fixture::path(GetParam()));
    ASSERT_TRUE(module.valid());
    std::unique_ptr<LCC_Compiled_Unit> unit;
    for (const RDR_Compiled_Unit* u : module.reader().compiled_units())
        if (u != nullptr && u->object_module_reader() != nullptr &&
            std::string(static_cast<const char*>(u->base_name().text())) == "classes")
            unit.reset(new LCC_Compiled_Unit(module.module(), *u));
    ASSERT_NE(unit, nullptr);
    std::map<std::string, LCC_Class*> byName;
    // Keeps the first class of each name, as a nested class can be listed again with its enclosing
    // class.
    for (LCC_Class* c : unit->classes())
        if (byName.count(c->name()) == 0) byName[c->name()] = c;
    // Fatal, because the code below indexes byName and dereferences the result; a missing name
    // would insert a null pointer there.
    for (const char* name : {"Root", "Left", "Right", "Diamond", "Plain", "FromTypedef", "Nested", "Deeper"})
        ASSERT_EQ(byName.count(name), 1u) << name;

    const std::map<std::string, std::vector<std::string>> bases = {
        {"Root", {}}, {"Left", {"Root"}}, {"Right", {"Root"}}, {"Diamond", {"Right", "Left"}},
        {"Plain", {}}, {"FromTypedef", {"Plain"}}};
    // Direct derived classes, in alphabetical order because the list found is sorted before the
    // comparison. Root therefore has Left and Right but not Diamond, which derives from it through
    // them.
    const std::map<std::string, std::vector<std::string>> derived = {
        {"Root", {"Left", "Right"}}, {"Left", {"Diamond"}}, {"Right", {"Diamond"}}, {"Diamond", {}},
        {"Plain", {"FromTypedef"}}, {"FromTypedef", {}}};
    for (const auto& entry : bases) {
        LCC_Class_Relations& relations = byName[entry.first]->relations();
        EXPECT_EQ(&relations.class_record(), byName[entry.first]);
        // Asking again must give the same object, so a reference to a class's relations stays good
        // across calls.
        EXPECT_EQ(&byName[entry.first]->relations(), &relations);
        EXPECT_EQ(classNames(relations.bases()), entry.second) << entry.first;
        // In the order of the unit's class list, which is the reader's.
        std::vector<std::string> found = classNames(relations.derived());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, derived.at(entry.first)) << entry.first;
    }
    EXPECT_TRUE(byName["Left"]->has_base(*byName["Root"]));
    EXPECT_TRUE(byName["Diamond"]->has_base(*byName["Right"]));
    EXPECT_FALSE(byName["Diamond"]->has_base(*byName["Root"]));  // not a direct base
    EXPECT_FALSE(byName["Root"]->has_base(*byName["Left"]));
    EXPECT_EQ(&byName["Left"]->members(), &byName["Left"]->members());
    // Nested classes are the unit's classes too.
    bool nested = false;
    // Looks for one match among all classes, since Deeper can also be listed without a parent.
    for (LCC_Class* c : unit->classes())
        nested = nested || (std::string(c->name()) == "Deeper" && c->parent() != nullptr &&
                            std::string(c->parent()->name()) == "Nested");
    EXPECT_TRUE(nested);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Hierarchy, testing::Values("usl_locations_cxx32", "usl_locations_cxx64"));

}  // namespace
