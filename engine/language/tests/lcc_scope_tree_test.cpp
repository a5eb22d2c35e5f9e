// Scopes, symbol lists and classes over a hand-made symbol tree: the grown
// block, the searches of the innermost scope, the five symbol lists and
// their look-ups, namespace records anywhere in the tree, incomplete tags,
// nested classes, and trees that damaged debug information loops.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/language/lcc_class.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_keyed_list.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/tests/symbol_tree_double.h"
#include "testing/test_trace.h"

namespace {

using tree_double::Node;

// The trace file is created on the first call and kept for the whole run. SetUp() calls this
// before each fixture test, so the file is in place before a unit is built; the tests that check
// messages read it through a TraceMark.
const testing_support::TraceFile& trace() {
    static const testing_support::TraceFile file("scope_tree_trace", "LCC");
    return file;
}

// The length is passed along, so the copy takes length() bytes and does not stop at a zero byte.
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }
EncodedString es(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// Keeps the order of the list, so comparing the result checks order and duplicates as well as
// content.
std::vector<std::string> names(const List<LCCI_Symbol*>& list) {
    std::vector<std::string> out;
    for (LCCI_Symbol* s : list) out.push_back(text(s->name()));
    return out;
}

// Counts the scopes in next_in_tree() order. The limit of 10000 turns an endless walk into a wrong
// count, so a broken loop check fails the test instead of hanging it.
unsigned countTree(LCC_Scope* root) {
    unsigned n = 0;
    for (LCC_Scope* s = root; s != nullptr && n < 10000; s = s->next_in_tree()) ++n;
    return n;
}

class Tree : public testing::Test {
protected:
    void SetUp() override { trace(); }
    // The unit is made on first use, so a test can finish its symbol tree, and its reader
    // settings, before anything reads them. Nodes have to be linked before the first call of
    // unit() or at().
    LCC_Compiled_Unit& unit() {
        if (!unit_) unit_.reset(new LCC_Compiled_Unit(module, module.unit()));
        return *unit_;
    }
    // Turns a bare offset into a location of the module and returns the innermost scope there, or
    // null if the unit has no code at that place.
    LCC_Scope* at(unsigned long long offset) {
        return LCC_Scope::find_innermost(module, unit(), module.at(offset));
    }
    // The unit has to go first: the count of references to the module must be back at zero once
    // the unit is destroyed, so a reference left behind fails every test of this fixture.
    void TearDown() override {
        unit_.reset();
        EXPECT_EQ(module.references, 0);
    }

    // Declared before unit_, so it is destroyed after it: the unit is built on this module and
    // must not outlive it.
    tree_double::Module module;
    std::unique_ptr<LCC_Compiled_Unit> unit_;
};

TEST(KeyedList, ChildrenInKeyOrderEqualKeysAsInserted) {
    LCC_Keyed_Link parent(nullptr);
    // Only the addresses matter, as distinct owner pointers; the values are not read.
    int owners[6];
    LCC_Keyed_Link a(&owners[0]), b(&owners[1]), c(&owners[2]), d(&owners[3]), e(&owners[4]), f(&owners[5]);
    parent.insert(a, 3);
    parent.insert(b, 1);
    parent.insert(c, 2);
    parent.insert(d, 2);
    parent.insert(e, 5);
    parent.insert(f, 4);
    std::vector<LCC_Keyed_Link*> order;
    for (LCC_Keyed_Link* l = parent.first(); l != nullptr; l = l->next()) order.push_back(l);
    // Keys 3, 1, 2, 2, 5, 4 for a to f give b(1), c(2), d(2), a(3), f(4), e(5). c stays ahead of d
    // because it was inserted first.
    EXPECT_EQ(order, (std::vector<LCC_Keyed_Link*>{&b, &c, &d, &a, &f, &e}));
    EXPECT_EQ(parent.count(), 6u);
    EXPECT_EQ(parent.last(), &e);
    // With equal keys find() gives the first in the list, here c rather than d. Key 6 is beyond
    // the last key, 5, and gives null.
    EXPECT_EQ(parent.find(2), &c);
    EXPECT_EQ(parent.find(6), nullptr);
    EXPECT_EQ(d.owner<int>(), &owners[3]);
    EXPECT_EQ(d.parent(), &parent);

    c.unlink();
    // An unlinked record does not keep the key it was inserted with: c had 2 and now reads 1.
    EXPECT_EQ(c.key(), 1u);
    EXPECT_EQ(c.parent(), nullptr);
    // The second record with key 2 takes over, and b and d are joined in both directions.
    EXPECT_EQ(parent.find(2), &d);
    EXPECT_EQ(b.next(), &d);
    EXPECT_EQ(d.previous(), &b);
    EXPECT_EQ(parent.count(), 5u);
    // Inserting moves a record from its list.
    LCC_Keyed_Link other(nullptr);
    other.insert(e, 1);
    // The parent is left with b, d, a and f, so f with key 4 is now its last record.
    EXPECT_EQ(parent.last(), &f);
    EXPECT_EQ(parent.count(), 4u);
    EXPECT_EQ(other.first(), &e);

    parent.clear();
    EXPECT_EQ(parent.count(), 0u);
    EXPECT_EQ(parent.first(), nullptr);
    // Emptying the parent is not enough: each record must lose its own links too, or a later walk
    // from a or b would still run through the old list.
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(a.next(), nullptr);
    EXPECT_EQ(b.next(), nullptr);
}

// The only function (0x100, 0x40) of a unit with one block (0x110, 0x20):
// the block takes one byte more. A block that ends with its function does
// not grow; a variable between functions opens no scope.
TEST_F(Tree, BlockEndingBeforeItsFunctionGrowsByOneByte) {
    Node& f = module.code(SE_PROCEDURE, "f", 0x100, 0x40);
    Node& block = module.code(SE_BLOCK, nullptr, 0x110, 0x20);
    Node& local = module.node(SE_AUTO, "local");
    Node& variable = module.node(SE_STATIC, "variable");
    Node& g = module.code(SE_PROCEDURE, "g", 0x300, 0x20);
    Node& tail = module.code(SE_BLOCK, nullptr, 0x310, 0x10);
    // variable stands between the two functions in the symbol chain, so it has to show up in the
    // symbol list but not among the child scopes.
    module.children(nullptr, {&f, &variable, &g});
    module.children(&f, {&block});
    module.children(&block, {&local});
    module.children(&g, {&tail});

    LCC_Scope* root = unit().root_scope();
    ASSERT_NE(root, nullptr);
    // The tree is built once; later calls give the same root, so scope pointers taken from it can
    // be compared throughout the test.
    EXPECT_EQ(unit().root_scope(), root);
    EXPECT_EQ(root->address_width(), LCC_Scope::kWidth32);
    LCC_Scope* fs = root->first_child();
    ASSERT_NE(fs, nullptr);
    EXPECT_STREQ(fs->name(), "f");
    LCC_Scope* gs = fs->next_sibling();
    ASSERT_NE(gs, nullptr);
    EXPECT_STREQ(gs->name(), "g");
    EXPECT_EQ(gs->next_sibling(), nullptr);
    EXPECT_EQ(names(root->symbols()), (std::vector<std::string>{"f", "variable", "g"}));

    LCC_Scope* bs = fs->first_child();
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->start().value(), 0x110u);
    // The block ends at 0x110 + 0x20 = 0x130, before f ends at 0x140, so its size becomes 0x21 and
    // offset 0x130 belongs to it.
    EXPECT_EQ(bs->size().value(), 0x21u);
    EXPECT_EQ(bs->parent(), fs);
    // This block ends at 0x310 + 0x10 = 0x320, exactly where g ends (0x300 + 0x20), so it keeps
    // its size.
    EXPECT_EQ(gs->first_child()->size().value(), 0x10u);
    EXPECT_EQ(fs->own_symbol()->record(), &f.record);
    // Two calls must give the same symbol object, not a new one each time.
    EXPECT_EQ(fs->own_symbol(), fs->own_symbol());

    // Pre-order: root, f, its block, g, its block.
    std::vector<LCC_Scope*> order;
    for (LCC_Scope* s = root; s != nullptr; s = s->next_in_tree()) order.push_back(s);
    EXPECT_EQ(order, (std::vector<LCC_Scope*>{root, fs, bs, gs, gs->first_child()}));

    // The offsets sit on the edges: 0x12f is the last recorded byte of the block, 0x130 the added
    // one, 0x131 is f's again. 0x13f is f's last byte; 0x140 and 0x200 lie between the functions
    // but inside the unit's code, so the outermost scope answers.
    const struct {
        unsigned long long offset;
        LCC_Scope* scope;
    } cases[] = {{0x12f, bs}, {0x130, bs}, {0x131, fs}, {0x135, fs}, {0x100, fs}, {0x10f, fs},
                 {0x13f, fs}, {0x140, root}, {0x200, root}, {0x31f, gs->first_child()}, {0x305, gs}};
    for (const auto& c : cases) EXPECT_EQ(at(c.offset), c.scope) << std::hex << c.offset;
    // Not the unit's: another module, or no code piece of the unit there.
    const CUL_File_Name other(es("other.so"));
    EXPECT_EQ(LCC_Scope::find_innermost(module, unit(), CUL_Relocatable_Location(other, 1, 0x12f)), nullptr);
    EXPECT_EQ(at(0x2000), nullptr);
    // A function scope shows its own symbols only: no blocks.
    List<LCCI_Symbol*> shown;
    // This adds nothing, so the same list can be used for the block below.
    fs->collect_symbols(shown);
    EXPECT_EQ(shown.count(), 0u);
    bs->collect_symbols(shown);
    EXPECT_EQ(names(shown), (std::vector<std::string>{"local"}));
}

// Code outside its function's range is still found: below the nearest
// function before it, then after it, then anywhere.
TEST_F(Tree, InnermostScopeOutsideItsFunction) {
    Node& h = module.code(SE_PROCEDURE, "h", 0x400, 0x10);
    Node& away = module.code(SE_BLOCK, nullptr, 0x480, 0x10);
    Node& k = module.code(SE_PROCEDURE, "k", 0x600, 0x10);
    Node& early = module.code(SE_BLOCK, nullptr, 0x5f0, 0x8);
    // A member function opens a scope in the same way as a procedure, so it is the third child of
    // the root.
    Node& m = module.code(SE_MEMBER_FUNCTION, "m", 0x800, 0x10);
    Node& lost = module.code(SE_BLOCK, nullptr, 0x50, 0x8);
    module.children(nullptr, {&h, &k, &m});
    module.children(&h, {&away});
    module.children(&k, {&early});
    module.children(&m, {&lost});
    LCC_Scope* root = unit().root_scope();
    LCC_Scope* hs = root->first_child();
    LCC_Scope* ks = hs->next_sibling();
    LCC_Scope* ms = ks->next_sibling();
    // away covers 0x480 to 0x48f, far past h's end at 0x410. h is the nearest function before
    // 0x488, so the first search finds the block.
    EXPECT_EQ(at(0x488), hs->first_child());
    // The nearest function before 0x5f4 is h, which holds nothing there. The next one after it is
    // k, whose block covers 0x5f0 to 0x5f7.
    EXPECT_EQ(at(0x5f4), ks->first_child());
    // No function starts before 0x52, and h, the nearest after it, has no block there. Only the
    // search of the whole tree reaches the block below m.
    EXPECT_EQ(at(0x52), ms->first_child());
    EXPECT_EQ(at(0x805), ms);
    // No function or block holds 0x700, so after all the searches the outermost scope is the
    // answer, not null.
    EXPECT_EQ(at(0x700), root);
}

TEST_F(Tree, SymbolsSortedIntoTheirListsAndLookedUp) {
    Node& directive = module.node(SE_USING_DIRECTIVE, "");
    // The directive carries the same number, 7, as the namespace record ns below; it has no name
    // of its own.
    directive.record.body.usingDirective.namespaceId = 7;
    Node& declaration = module.node(SE_USING_DECLARATION, "used");
    declaration.record.body.usingDeclaration.declaredName = "ns::used";
    Node& ns = module.node(SE_NAMESPACE, "ns");
    ns.record.body.nameSpace.namespaceId = 7;
    ns.record.body.nameSpace.word1 = 1;
    ns.record.body.nameSpace.qualifiedName = "ns";
    Node& alias = module.node(SE_NAMESPACE_ALIAS, "alias");
    alias.record.body.namespaceAlias.namespaceId = 9;
    Node& tag = module.node(SE_TAG, "Tag");
    Node& member = module.node(SE_MEMBER, "member");
    Node& hidden = module.node(SE_STATIC, "__hidden");
    Node& proc = module.code(SE_PROCEDURE, "Proc", 0x100, 0x10);
    proc.record.body.procedure.demangledName = "Proc(int)";
    Node& inner = module.code(SE_NAMESPACE_PROC, "inner", 0x700, 0x10);
    module.children(nullptr, {&directive, &declaration, &ns, &alias, &tag, &member, &hidden, &proc});
    module.children(&ns, {&inner});

    LCC_Scope* root = unit().root_scope();
    // Whatever belongs to none of the four special lists lands here, in the order of the children.
    // __hidden is kept too; it is left out only when symbols are collected for showing.
    EXPECT_EQ(names(root->symbols()), (std::vector<std::string>{"Tag", "member", "__hidden", "Proc"}));
    EXPECT_EQ(root->using_directives().count(), 1u);
    EXPECT_EQ(names(root->using_declarations()), std::vector<std::string>{"used"});
    EXPECT_EQ(names(root->namespaces()), std::vector<std::string>{"ns"});
    EXPECT_EQ(names(root->namespace_aliases()), std::vector<std::string>{"alias"});
    // The unit's list holds namespaces and aliases together, but not using directives or
    // declarations.
    EXPECT_EQ(names(unit().scope_records()), (std::vector<std::string>{"ns", "alias"}));
    EXPECT_EQ(root->namespaces()[0]->namespace_id(), 7u);
    EXPECT_EQ(root->namespace_aliases()[0]->namespace_id(), 9u);
    // A symbol that is no namespace record answers 0 rather than failing.
    EXPECT_EQ(root->symbols()[0]->namespace_id(), 0u);
    // Qualified names by kind; a tag without one gives its name.
    EXPECT_EQ(text(root->symbols()[3]->qualified_name()), "Proc(int)");
    EXPECT_EQ(text(root->symbols()[0]->qualified_name()), "Tag");
    EXPECT_EQ(text(root->using_declarations()[0]->qualified_name()), "ns::used");

    List<LCCI_Symbol*> shown;
    root->collect_symbols(shown);
    // member and __hidden are in symbols() but are not shown.
    EXPECT_EQ(names(shown), (std::vector<std::string>{"Tag", "Proc"}));

    List<LCCI_Symbol*> found, exact, qualified, listed;
    // The second argument chooses the comparison: with 0 case is ignored and "proc" finds Proc,
    // with 1 it must match exactly and finds nothing.
    root->find_symbols(es("proc"), 0, found);
    root->find_symbols(es("proc"), 1, exact);
    // find_symbols() compares the qualified name as well, so "proc(INT)" matches "Proc(int)"
    // without regard to case. find_symbols_in_list() below gets a matching qualified name too and
    // finds nothing.
    root->find_symbols(es("proc(INT)"), 0, qualified);
    root->find_symbols_in_list(es("proc(int)"), 0, listed);
    EXPECT_EQ(names(found), std::vector<std::string>{"Proc"});
    EXPECT_EQ(exact.count(), 0u);
    EXPECT_EQ(names(qualified), std::vector<std::string>{"Proc"});
    EXPECT_EQ(listed.count(), 0u);  // names only
    EXPECT_EQ(root->find_namespace(es("NS"), 0), root->namespaces()[0]);
    EXPECT_EQ(root->find_namespace(es("NS"), 1), nullptr);
    // The same look-up covers aliases, and gives the alias record itself, not the namespace it
    // stands for.
    EXPECT_EQ(root->find_namespace(es("alias"), 1), root->namespace_aliases()[0]);
    EXPECT_EQ(root->find_using_declaration(es("used"), 1), root->using_declarations()[0]);
    EXPECT_EQ(root->find_using_declaration(es("other"), 0), nullptr);

    // A namespace has no range of its own: it holds what its children hold.
    LCC_Scope* nss = root->first_child();
    ASSERT_NE(nss, nullptr);
    EXPECT_TRUE(nss->is_namespace());
    // inner covers 0x700 to 0x70f in section 1, so 0x705 is inside and 0x710 is the first offset
    // past it. The same offset in section 2 does not count.
    EXPECT_TRUE(nss->contains(1, 0x705));
    EXPECT_FALSE(nss->contains(1, 0x710));
    EXPECT_FALSE(nss->contains(2, 0x705));
    EXPECT_EQ(at(0x705), nss->first_child());
    EXPECT_TRUE(root->contains(1, 0x105));
    // The root answers from its children as well: 0x105 lies in Proc, while 0x200 lies in none of
    // them.
    EXPECT_FALSE(root->contains(1, 0x200));

    // The symbols of the scope's section, last first.
    List<LCCI_Symbol*> inSection;
    root->first_child()->next_sibling()->symbols_in_section(module.at(0x100), inSection);
    EXPECT_EQ(inSection.count(), 0u);  // Proc's scope has no symbols
    root->symbols_in_section(module.at(0x100), inSection);
    EXPECT_EQ(inSection.count(), 0u);  // the outermost scope has no section
    // Only the section of the location counts, not its offset: inner starts at 0x700 and is found
    // with 0x100.
    nss->symbols_in_section(module.at(0x100), inSection);
    EXPECT_EQ(names(inSection), std::vector<std::string>{"inner"});
}

// Namespace records are found wherever they are in the tree, also below a
// scope's first child.
TEST_F(Tree, NamespaceRecordsBelowFirstChildrenAreFound) {
    Node& a = module.code(SE_PROCEDURE, "a", 0x100, 0x40);
    Node& body = module.code(SE_BLOCK, nullptr, 0x108, 0x38);
    Node& deep = module.code(SE_BLOCK, nullptr, 0x110, 0x8);
    Node& alias = module.node(SE_NAMESPACE_ALIAS, "deep_alias");
    alias.record.body.namespaceAlias.namespaceId = 42;
    Node& b = module.code(SE_PROCEDURE, "b", 0x200, 0x40);
    Node& later = module.node(SE_NAMESPACE_ALIAS, "later_alias");
    later.record.body.namespaceAlias.namespaceId = 43;
    module.children(nullptr, {&a, &b});
    module.children(&a, {&body});
    module.children(&body, {&deep});
    module.children(&deep, {&alias});
    module.children(&b, {&later});

    // Both aliases lie inside functions, so the unit's list stays empty and find_scope_record()
    // has to search the tree itself.
    EXPECT_EQ(unit().scope_records().count(), 0u);
    LCCI_Symbol* found = unit().find_scope_record(42);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(found->name()), "deep_alias");
    // The symbol's scope is the block that directly holds it, the one at 0x110, not the function
    // or the outer block.
    EXPECT_EQ(found->scope()->start().value(), 0x110u);
    // This record is below the second function, so the search must go on to the next sibling after
    // finishing everything below a.
    EXPECT_EQ(unit().root_scope()->find_scope_record(43)->record(), &later.record);
    EXPECT_EQ(unit().find_scope_record(44), nullptr);
}

// A structure or class that a unit only declares takes the type of the
// first global tag of that name and kind.
TEST_F(Tree, IncompleteTagTakesTheGlobalDefinition) {
    tree_double::Table table(module.unit().objects());
    // Fills one table entry. Size 0 also means no members, which makes the type an incomplete one;
    // any other size makes it a definition with one member.
    auto type = [&](unsigned index, unsigned kind, const char* name, unsigned size) -> TYPE_ENTRY& {
        TYPE_ENTRY& e = table.types[index].entry;
        e.NodeType = kind;
        if (kind == TE_STRUCTURE) {
            e.structure.name = name;
            e.structure.size = size;
            e.structure.n = size != 0 ? 1 : 0;
        } else {
            e.classType.name = e.classType.mangledName = name;
            e.classType.bytes = size;
            e.classType.items = size != 0 ? 1 : 0;
        }
        return e;
    };
    type(1, TE_STRUCTURE, "opaque", 0);
    type(2, TE_CLASS, "opaque", 8);  // another kind: not taken
    type(3, TE_STRUCTURE, "opaque", 16);
    type(4, TE_STRUCTURE, "opaque", 24);
    type(5, TE_CLASS, "shy", 0);
    type(6, TE_CLASS, "shy", 4);
    type(7, TE_STRUCTURE, "alone", 0);
    auto tag = [&](const char* name, unsigned index) -> Node& {
        Node& n = module.node(SE_TAG, name);
        n.record.body.tag.type = _TYPE_INDEX(&table, index);
        return n;
    };
    // Makes a global symbol that carries the definition's name and leads to its tag record through
    // resolved.
    auto global = [&](Node& definition) -> Node& {
        Node& n = module.node(SE_EXPORT_SYMBOL, definition.record.name);
        n.record.body.linkSymbol.resolved = &definition.record;
        return n;
    };
    Node& opaque = tag("opaque", 1);
    Node& shy = tag("shy", 5);
    Node& alone = tag("alone", 7);
    Node& g1 = global(tag("opaque", 2));
    Node& g2 = global(tag("opaque", 3));
    Node& g3 = global(tag("opaque", 4));
    Node& g4 = global(tag("shy", 6));
    module.children(nullptr, {&opaque, &shy, &alone});
    // The globals hang below no node, so they are chained by hand and the reader is given the
    // head. Their order matters, because the first fitting tag wins.
    g1.next = &g2, g2.next = &g3, g3.next = &g4;
    module.reader().globals = &g1;

    // Building the outermost scope rewrites the type index in the unit's own tag records, which is
    // why the records are checked only after this call.
    unit().root_scope();
    // Type 2 has the name but is a class, so it is passed over; 3 is the first structure called
    // opaque, and 4 comes too late.
    EXPECT_EQ(opaque.record.body.tag.type.code, 3u);
    EXPECT_EQ(shy.record.body.tag.type.code, 6u);
    // No global tag has this name, so the tag keeps its incomplete type.
    EXPECT_EQ(alone.record.body.tag.type.code, 7u);
    // The global tags join the outermost scope's symbols.
    EXPECT_EQ(names(unit().root_scope()->symbols()),
              (std::vector<std::string>{"opaque", "shy", "alone", "opaque", "opaque", "opaque", "shy"}));
}

TEST_F(Tree, PublicSymbolsBehindTheOutermostScope) {
    Node& counter = module.node(SE_PUBLIC, "counter");
    RDR_Link_Symbol unresolved{}, resolvable{}, shadowed{};
    unresolved.name.setText("lonely");
    resolvable.name.setText("counter");
    shadowed.name.setText("counter");
    // Two publics share one name. They are searched from the last to the first, so resolvable is
    // met before shadowed.
    module.reader().publics.append(&shadowed);
    module.reader().publics.append(&resolvable);
    module.reader().publics.append(&unresolved);
    // Tells the reader which symbol each public leads to. The one called lonely has no entry, so
    // it cannot be resolved.
    module.reader().resolvable[&resolvable] = &counter;
    module.reader().resolvable[&shadowed] = &counter;
    Node& f = module.code(SE_PROCEDURE, "f", 0x100, 0x10);
    module.children(nullptr, {&f});

    LCC_Scope* root = unit().root_scope();
    List<LCCI_Symbol*> found, exact, none, inner;
    root->find_symbols(es("COUNTER"), 0, found);
    ASSERT_EQ(found.count(), 1u);
    EXPECT_EQ(found[0]->record(), &counter.record);
    EXPECT_EQ(found[0]->scope(), root);
    // The result is stored in the public symbol itself. The search stops at the first match, so
    // shadowed is left unresolved and the name is found once, not twice.
    EXPECT_EQ(resolvable.symbol, &counter);  // resolved once, the last first
    EXPECT_EQ(shadowed.symbol, nullptr);
    root->find_symbols(es("COUNTER"), 1, exact);
    EXPECT_EQ(exact.count(), 0u);
    root->find_symbols(es("lonely"), 1, none);  // no symbol entry
    EXPECT_EQ(none.count(), 0u);
    root->first_child()->find_symbols(es("counter"), 1, inner);  // only the outermost scope looks
    EXPECT_EQ(inner.count(), 0u);
}

TEST_F(Tree, WithoutModuleReaderNoGlobalsAndATrace) {
    module.withReader = false;
    Node& f = module.code(SE_PROCEDURE, "f", 0x100, 0x10);
    module.children(nullptr, {&f});
    // Set before the scopes are built, because the message is written during that step and since()
    // covers only what follows the mark.
    testing_support::TraceMark mark(trace());
    LCC_Scope* root = unit().root_scope();
    // A missing reader is not fatal: the unit's own symbols are still there, and only the globals
    // and the address width are lost.
    EXPECT_EQ(root->symbols().count(), 1u);
    EXPECT_EQ(root->first_child()->address_width(), LCC_Scope::kWidthUnknown);
    EXPECT_NE(mark.since().find("Cannot add link and global symbols for scope"), std::string::npos);
    EXPECT_NE(mark.since().find("tree.so"), std::string::npos);
}

// Damaged debug information: chains that come back on themselves and a
// node below itself are read once, never walked without end.
TEST_F(Tree, LoopingSymbolTreesAreCut) {
    Node& f = module.code(SE_PROCEDURE, "f", 0x100, 0x40);
    Node& g = module.code(SE_PROCEDURE, "g", 0x200, 0x40);
    Node& block = module.code(SE_BLOCK, nullptr, 0x110, 0x10);
    Node& local = module.node(SE_AUTO, "local");
    Node& global = module.node(SE_EXPORT_SYMBOL, "global");
    module.children(nullptr, {&f, &g});
    // Set after children(), which links the nodes itself, so that the loop is not overwritten.
    g.next = &f;  // the top-level chain loops
    module.children(&f, {&block});
    // A node has a single next link, so f leads on to g in this chain as well, and g turns up
    // below the block.
    module.children(&block, {&local, &f});  // f below its own block
    local.next = &f;
    global.next = &global;
    // Both lists start at the same node, which is its own successor. Each is read once and cut, so
    // the name appears twice in the root's symbols.
    module.reader().globals = &global;
    module.reader().exported = &global;

    testing_support::TraceMark mark(trace());
    LCC_Scope* root = unit().root_scope();
    EXPECT_EQ(names(root->symbols()), (std::vector<std::string>{"f", "g", "global", "global"}));
    // root, f, its block, g below the block (its chain runs local, f, g, f
    // ...; f encloses it), g.
    EXPECT_EQ(countTree(root), 5u);
    // The block is still found although the tree below it is damaged.
    EXPECT_EQ(at(0x115), root->first_child()->first_child());
    EXPECT_EQ(at(0x300), root);
    // No record has this number, so the search visits the whole tree and must still come to an
    // end.
    EXPECT_EQ(unit().find_scope_record(1), nullptr);
    // The two kinds of damage have their own messages: a chain that returns to an earlier node,
    // and a node found below itself.
    EXPECT_NE(mark.since().find("loops"), std::string::npos);
    EXPECT_NE(mark.since().find("encloses itself"), std::string::npos);
}

TEST_F(Tree, ClassesNestedClassesAndLoopsAmongThem) {
    tree_double::Table table(module.unit().objects());
    auto entry = [&](unsigned index, unsigned kind) -> TYPE_ENTRY& {
        TYPE_ENTRY& e = table.types[index].entry;
        e.NodeType = kind;
        return e;
    };
    // Class A (1) with members list 10: a definition of A itself, of B (2)
    // and of a compiler-made class C (3). B (2) with list 20 that loops and
    // defines A again.
    TYPE_ENTRY& a = entry(1, TE_CLASS);
    a.classType.name = "A";
    a.classType.mangledName = "1A";
    a.classType.itemList = _TYPE_INDEX(&table, 10);
    entry(2, TE_CLASS).classType.itemList = _TYPE_INDEX(&table, 20);
    entry(3, TE_CLASS);
    // Sized once and not grown afterwards, because the cells and the type entries hold pointers
    // into it.
    std::vector<_TN_TYPELIST> cells(5);
    entry(10, TE_LIST).list.kind = TNlist::kTypeList;
    table.types[10].entry.list.first.types = &cells[0];
    cells[0] = {_TYPE_INDEX(&table, 11), &cells[1]};
    cells[1] = {_TYPE_INDEX(&table, 12), &cells[2]};
    cells[2] = {_TYPE_INDEX(&table, 13), nullptr};
    entry(20, TE_LIST).list.kind = TNlist::kTypeList;
    table.types[20].entry.list.first.types = &cells[3];
    cells[3] = {_TYPE_INDEX(&table, 11), &cells[4]};
    // This cell has no type table, so it defines nothing; it is there to close the loop.
    cells[4] = {_TYPE_INDEX(nullptr, 0), &cells[3]};  // back to the first cell
    auto classdef = [&](unsigned index, const char* name, unsigned type) {
        TYPE_ENTRY& d = entry(index, TE_CLASSDEF);
        d.classdef.name = name;
        d.classdef.type = _TYPE_INDEX(&table, type);
    };
    // The type entries 2 and 3 get no name of their own, so the name B checked below comes from
    // its definition here.
    classdef(11, "A", 1);
    classdef(12, "B", 2);
    classdef(13, "__C", 3);
    Node& tagA = module.node(SE_TAG, "A");
    tagA.record.body.tag.type = _TYPE_INDEX(&table, 1);
    // A tag whose type is a list, not a class, must not become a class of the unit.
    Node& notClass = module.node(SE_TAG, "list");
    notClass.record.body.tag.type = _TYPE_INDEX(&table, 10);
    module.children(nullptr, {&tagA, &notClass});

    testing_support::TraceMark mark(trace());
    const List<LCC_Class*>& top = unit().top_level_classes();
    ASSERT_EQ(top.count(), 1u);
    LCC_Class* ca = top[0];
    EXPECT_STREQ(ca->name(), "A");
    EXPECT_STREQ(ca->second_name(), "1A");
    EXPECT_EQ(ca->parent(), nullptr);
    // Of the three definitions in A's list only B remains: 11 would nest A in itself, and __C is
    // left out.
    ASSERT_EQ(ca->nested_classes().count(), 1u);
    LCC_Class* cb = ca->nested_classes()[0];
    EXPECT_STREQ(cb->name(), "B");
    EXPECT_EQ(cb->parent(), ca);
    // B's list defines A, but A already encloses B. Following it would go round without end, so
    // the definition is dropped and traced.
    EXPECT_EQ(cb->nested_classes().count(), 0u);
    EXPECT_EQ(ca->all_nested_classes().count(), 1u);
    // A and B, each once, although A is reached through the tag and through both lists.
    ASSERT_EQ(unit().classes().count(), 2u);
    EXPECT_EQ(unit().class_of_type(_TYPE_INDEX(&table, 2)), cb);
    EXPECT_EQ(unit().class_of_type(_TYPE_INDEX(&table, 1)), ca);
    // The index alone is not enough: 2 is B's number, but without the table there is no match.
    EXPECT_EQ(unit().class_of_type(_TYPE_INDEX(nullptr, 2)), nullptr);
    EXPECT_NE(mark.since().find("nests a class that encloses it"), std::string::npos);
    EXPECT_NE(mark.since().find("loops"), std::string::npos);
}

}  // namespace
