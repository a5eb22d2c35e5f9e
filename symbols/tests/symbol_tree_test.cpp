/*
 * Checks the tree of symbol nodes of a unit: linking and moving nodes, building children on
 * demand, and drawing types and link records from them. In each test a UnitHolder supplies the
 * object reader that makes the nodes; a numeric key given to a function node names the children
 * that the reader is to build when the node is first asked for them. Trees are compared as strings
 * of names. The messages of failed checks are read from one shared trace file, from a mark set
 * before the calls in question.
 */
#include "symbols/irdr_symbol.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "symbols/tests/object_reader_fixtures.h"
#include "testing/test_trace.h"

using namespace reader_fixtures;

namespace {

// Made on first use and kept for the process, so the tests share one file; a TraceMark lets a test
// see just the lines written after it.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("symbol-tree-trace", "RDR");
    return file;
}

std::string nameOf(const RDR_Symbol* s) {
    if (s == nullptr) return "-";
    const SYMBOL_ENTRY* e = s->symbol_entry();
    return e == nullptr || e->name == nullptr ? "?" : e->name;
}

// Names in pre-order from the first node.
std::string preorder(const RDR_Symbol* s) {
    std::string out;
    // The walk is not bounded by the first node: it goes on into that node's siblings, so starting
    // at f lists g as well.
    for (; s != nullptr; s = s->get_next_symbol()) out += (out.empty() ? "" : " ") + nameOf(s);
    return out;
}

// Besides listing the names it checks that each child points back to s, so every use of it tests
// the parent links too.
std::string children(const RDR_Symbol& s) {
    std::string out;
    for (const RDR_Symbol* c = s.first_child(); c != nullptr; c = c->next_sibling()) {
        out += (out.empty() ? "" : " ") + nameOf(c);
        EXPECT_EQ(c->parent(), &s) << nameOf(c);
    }
    return out;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SymbolTree, PreorderWalkAddAndAdopt) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    auto* g = r.function<IRDR_Symbol_Procedure>("g");
    auto* block = r.named<IRDR_Symbol_Block>("block");
    auto* a = r.named<IRDR_Symbol_Auto>("a");
    auto* b = r.named<IRDR_Symbol_Auto>("b");
    auto* c = r.named<IRDR_Symbol_Auto>("c");
    auto* x = r.named<IRDR_Symbol_Auto>("x");
    r.addTopLevel(*f);
    r.addTopLevel(*g);
    // add_child makes the node the first child if there is none, and otherwise links it directly
    // behind the first. Adding block, b and c in that order therefore gives "block c b".
    f->add_child(*block);
    block->add_child(*a);
    f->add_child(*b);  // after the first child
    g->add_child(*x);
    // From a the walk climbs to block and takes its sibling b; from b it climbs to f and takes g.
    EXPECT_EQ(preorder(f), "f block a b g x");
    EXPECT_EQ(children(*f), "block b");
    // A leaf whose parent has a next sibling continues there; the last leaf
    // of the last function ends the walk.
    EXPECT_EQ(a->get_next_symbol(), b);
    EXPECT_EQ(x->get_next_symbol(), nullptr);
    // A node added to a node with two children goes between them.
    f->add_child(*c);
    EXPECT_EQ(children(*f), "block c b");

    // add_sibling inserts a whole chain after the node, with its parent.
    auto* s1 = r.named<IRDR_Symbol_Static>("s1");
    auto* s2 = r.named<IRDR_Symbol_Static>("s2");
    // Joined before either has a parent; the next call places both behind block and in front of c,
    // and children() confirms that both then have f as parent.
    s1->add_sibling(*s2);
    block->add_sibling(*s1);
    EXPECT_EQ(children(*f), "block s1 s2 c b");

    // Adopting moves the children; orphaning clears their parent.
    auto* h = r.function<IRDR_Symbol_Procedure>("h");
    h->adoptChildren(*f);
    EXPECT_EQ(f->first_child(), nullptr);
    EXPECT_EQ(children(*h), "block s1 s2 c b");
    // Returns the first of the former children. Parents are cleared along the whole chain, so both
    // its first and its last node are checked.
    IRDR_SymbolEntry* former = h->orphanChildren();
    EXPECT_EQ(former, block);
    EXPECT_EQ(h->first_child(), nullptr);
    EXPECT_EQ(block->parent(), nullptr);
    EXPECT_EQ(b->parent(), nullptr);
}

TEST(SymbolTree, AssertionsTraceAndGoOn) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    testing_support::TraceMark mark(trace());
    auto* leaf = r.named<IRDR_Symbol_Static>("leaf");
    auto* other = r.named<IRDR_Symbol_Auto>("other");
    // A static takes no children: the call is traced and changes neither node.
    leaf->add_child(*other);
    EXPECT_EQ(leaf->first_child(), nullptr);
    EXPECT_EQ(other->parent(), nullptr);
    EXPECT_EQ(leaf->canHaveChildren(), 0);

    auto* withChildren = r.named<IRDR_Symbol_Block>("b1");
    auto* donor = r.named<IRDR_Symbol_Block>("b2");
    auto* kept = r.named<IRDR_Symbol_Auto>("kept");
    auto* moved = r.named<IRDR_Symbol_Auto>("moved");
    withChildren->add_child(*kept);
    donor->add_child(*moved);
    // The moved children replace those already there: kept drops out of the list instead of being
    // joined to it.
    withChildren->adoptChildren(*donor);  // traced; still takes the children
    EXPECT_EQ(children(*withChildren), "moved");

    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    auto* ns = r.function<IRDR_Symbol_NamespaceProc>("ns");
    auto* m = r.function<IRDR_Symbol_MemberFunction>("m");
    f->setNextFunction(*m);  // allowed
    // ns has neither of the two accepted types, yet it takes the place of m as the next function.
    f->setNextFunction(*ns);  // traced, kept in the chain
    EXPECT_EQ(f->next_function_symbol(), ns);

    const std::string text = mark.since();
    EXPECT_EQ(countOf(text, "Attempt to add illegal child symbol"), 1) << text;
    EXPECT_EQ(countOf(text, "!_firstChild"), 1) << text;
    EXPECT_EQ(countOf(text, "!_nextFunction || entry.type() == SE_PROCEDURE || entry.type() == SE_MEMBER_FUNCTION"),
              1)
        << text;
}

TEST(SymbolTree, ChildrenAreBuiltOnceUnderTheModuleMutex) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    auto* f = r.function<IRDR_Symbol_Procedure>("f", 0x40);
    auto* a = r.named<IRDR_Symbol_Auto>("a");
    auto* b = r.named<IRDR_Symbol_Auto>("b");
    // The reader is given only the first node, so the siblings must be chained beforehand.
    a->add_sibling(*b);
    r.setChildren(0x40, a);
    // Makes the reader note whether the module's mutex is held while it builds; the count read
    // below must be 1.
    r.checkHeld = true;
    EXPECT_EQ(f->first_child(), a);
    EXPECT_EQ(f->first_child(), a);
    EXPECT_EQ(r.childBuilds.load(), 1);
    EXPECT_EQ(r.heldDuringBuild.load(), 1);
    // A node made without a reader reports only what was added.
    auto* plain = r.named<IRDR_Symbol_Block>("plain", 0x40);
    EXPECT_EQ(plain->first_child(), nullptr);
    EXPECT_EQ(r.childBuilds.load(), 1);
    EXPECT_EQ(plain->canHaveChildren(), 1);
}

TEST(SymbolTree, ThreadsMeetingAFreshNodeBuildItsChildrenOnce) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    std::vector<IRDR_Symbol_Procedure*> nodes;
    for (unsigned i = 0; i < 20; ++i) {
        // The key i, not the shared name, ties a node to its children.
        nodes.push_back(r.function<IRDR_Symbol_Procedure>("f", i));
        r.setChildren(i, r.named<IRDR_Symbol_Auto>("a"));
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong(0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (IRDR_Symbol_Procedure* n : nodes)
                if (n->first_child() == nullptr) ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // One build per node: 20, not the 80 of four threads each building for itself.
    EXPECT_EQ(r.childBuilds.load(), 20);
}

// Asking a Fortran function for its next one first builds the functions nested in it: key 1 gives
// inner, key 2 gives x, hence 2 builds. The second request adds none, and the C function builds
// nothing.
TEST(SymbolTree, FortranFunctionsBuildTheirChildrenBeforeTheNextFunction) {
    UnitHolder u(RDR_Fortran);
    TestObjectReader& r = *u.omr;
    auto* f = r.function<IRDR_Symbol_Procedure>("f", 1);
    auto* inner = r.function<IRDR_Symbol_Procedure>("inner", 2);
    auto* g = r.function<IRDR_Symbol_Procedure>("g", 3);
    r.setChildren(1, inner);
    r.setChildren(2, r.named<IRDR_Symbol_Auto>("x"));
    f->setNextFunction(*g);
    EXPECT_EQ(f->next_function_symbol(), g);
    EXPECT_EQ(r.childBuilds.load(), 2);
    EXPECT_EQ(f->next_function_symbol(), g);
    EXPECT_EQ(r.childBuilds.load(), 2);

    UnitHolder c(RDR_C);
    auto* h = c.omr->function<IRDR_Symbol_Procedure>("h", 1);
    c.omr->setChildren(1, c.omr->named<IRDR_Symbol_Auto>("y"));
    EXPECT_EQ(h->next_function_symbol(), nullptr);
    EXPECT_EQ(c.omr->childBuilds.load(), 0);
}

TEST(SymbolTree, TypeIndexByClassAndName) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    const _TYPE_INDEX t(nullptr, 0x82);
    struct Case {
        IRDR_SymbolEntry* node;
        bool typed;
    };
    auto* td = r.named<IRDR_Symbol_Typedef>("td");
    td->entry().body.typeDefinition.type = t;
    auto* based = r.named<IRDR_Symbol_Based>("based");
    based->entry().body.based.type = t;
    auto* reg = r.named<IRDR_Symbol_Register>("reg");
    reg->entry().body.registerVariable.type = t;
    auto* label = r.named<IRDR_Symbol_Label>("label");
    auto* member = r.named<IRDR_Symbol_Member>("member");
    auto* block = r.named<IRDR_Symbol_Block>("block");
    auto* fn = r.function<IRDR_Symbol_MemberFunction>("fn");
    fn->entry().body.memberFunction.type = t;
    // A class type of another code: were it returned in place of the function's own type, the loop
    // would see 0x86 instead of 0x82.
    fn->entry().body.memberFunction.classType = _TYPE_INDEX(nullptr, 0x86);
    for (const Case& c : {Case{td, true}, Case{based, true}, Case{reg, true}, Case{label, false},
                          Case{member, false}, Case{block, false}, Case{fn, true}}) {
        const _TYPE_INDEX& got = c.node->type_index(nullptr);
        EXPECT_EQ(got.code, c.typed ? 0x82u : 0u) << nameOf(c.node);
        EXPECT_EQ(got.table, nullptr);
    }
    // A different name gives the null index; an empty or missing name the type.
    EXPECT_EQ(&td->symbolTypeEntry("other", nullptr), &_nullIndex);
    EXPECT_EQ(&td->symbolTypeEntry("", nullptr), &td->entry().body.typeDefinition.type);
    EXPECT_EQ(&td->symbolTypeEntry(nullptr, nullptr), &td->entry().body.typeDefinition.type);
    EXPECT_EQ(&td->symbolTypeEntry("td", nullptr), &td->entry().body.typeDefinition.type);
    EXPECT_EQ(td->nodeType(), unsigned(SE_TYPEDEF));
    EXPECT_EQ(td->type(), unsigned(SE_TYPEDEF));

    const HSL_Register* fp = reinterpret_cast<const HSL_Register*>(&t);
    EXPECT_EQ(fn->frameBase(), nullptr);
    fn->setFrameBase(fp);
    EXPECT_EQ(fn->frameBase(), fp);
}

TEST(SymbolTree, LinkSymbolNodesTakeTheTypeOfWhatTheyResolveTo) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    auto* counter = r.named<IRDR_Symbol_Static>("counter");
    counter->entry().body.staticVariable.type = _TYPE_INDEX(nullptr, 0x86);
    r.addTopLevel(*counter);
    const RDR_Executable_Module_Reader& emr = *u.holder.reader;

    auto* found = r.make<IRDR_Symbol_LinkSymbol>(0u, static_cast<unsigned short>(SE_LINK_SYMBOL), u.unit);
    found->setName(emr, "counter");
    // The first request looks the name up through emr and keeps the record found in resolved,
    // which is why a null reader is enough afterwards.
    EXPECT_EQ(found->type_index(&emr).code, 0x86u);
    EXPECT_EQ(found->entry().body.linkSymbol.resolved, counter->symbol_entry());
    EXPECT_EQ(&found->type_index(nullptr), &counter->entry().body.staticVariable.type);  // kept

    // Unresolvable: the null index every time, and the reader asked each time.
    auto* missing = r.make<IRDR_Symbol_LinkSymbol>(0u, static_cast<unsigned short>(SE_EXPORT_SYMBOL), u.unit);
    missing->setName(emr, "nowhere");
    testing_support::TraceMark mark(trace());
    EXPECT_EQ(&missing->type_index(&emr), &_nullIndex);
    EXPECT_EQ(&missing->type_index(&emr), &_nullIndex);
    // Without a reader there is no such message, so three requests trace two lines.
    EXPECT_EQ(&missing->type_index(nullptr), &_nullIndex);
    EXPECT_EQ(countOf(mark.since(), "Unable to locate symbol in module /test/dir/libtest.so, cu unit.c, with name nowhere"),
              2)
        << mark.since();
}

TEST(SymbolTree, ExternalDataSymbolsStandForTheGlobalOfTheirName) {
    UnitHolder u(RDR_CPlusPlus, "a.cpp");
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x100, RDR_Section::kCode);
    u.unit->addSubsection(text, 0, 0x100);
    u.unit->addLinkSymbol("_ZN5Shape4areaEv", text, 0, 8, "Shape::area()", "area");
    auto* tag = u.omr->named<IRDR_Symbol_Tag>("Shape");
    tag->entry().body.tag.type = _TYPE_INDEX(nullptr, 0x97);
    u.omr->addTopLevel(*tag);

    auto* ext = u.omr->make<IRDR_Symbol_ExternalDataSymbol>(0u, emr);
    ext->setName(emr, "Shape");
    // The node passes on the tag's own record, while nodeType still reports the node's own kind.
    EXPECT_EQ(ext->symbol_entry(), tag->symbol_entry());
    EXPECT_EQ(ext->nodeType(), unsigned(SE_EXPORT_SYMBOL));

    auto* lone = u.omr->make<IRDR_Symbol_ExternalDataSymbol>(0u, emr);
    lone->setName(emr, "Circle");
    // No global is called Circle, so the node falls back on a record of its own and gives the same
    // one when asked again.
    const SYMBOL_ENTRY* own = lone->symbol_entry();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->name, "Circle");
    EXPECT_EQ(lone->symbol_entry(), own);
}

TEST(SymbolTree, LinkSymbolRecordsOfNodes) {
    UnitHolder u;
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    TestObjectReader& r = *u.omr;
    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    // Both values need more than 32 bits; cut to 32 they would read 0x20 and 0x30.
    setPlace(f->entry(), 1, 0x100000020ull, 0x200000030ull, 4);
    f->entry().body.procedure.linkageName = "_Z1fv";
    f->entry().body.procedure.demangledName = "f()";
    auto* m = r.function<IRDR_Symbol_MemberFunction>("m");
    setPlace(m->entry(), 1, 0x40, 0x10, 4);
    m->entry().body.memberFunction.linkageName = "_ZN1C1mEv";
    m->entry().body.memberFunction.demangledName = "C::m()";
    auto* v = r.named<IRDR_Symbol_Public>("v");
    setPlace(v->entry(), 1, 0x80, 0);
    // No demangled name is set, so the link record is to hold an empty text; EXPECT_STREQ would
    // tell a null pointer from it.
    v->entry().body.staticVariable.linkageName = "v";
    auto* td = r.named<IRDR_Symbol_Typedef>("td");

    struct Case {
        const RDR_Symbol* node;
        unsigned long long offset, size;
        const char *name, *demangled, *base;
    };
    // The typedef has neither place nor linkage name, so only its base name is filled; a null node
    // leaves numbers at zero and names empty.
    for (const Case& c : {Case{f, 0x100000020ull, 0x200000030ull, "_Z1fv", "f()", "f"},
                          Case{m, 0x40, 0x10, "_ZN1C1mEv", "C::m()", "m"}, Case{v, 0x80, 0, "v", "", "v"},
                          Case{td, 0, 0, "", "", "td"}, Case{nullptr, 0, 0, "", "", ""}}) {
        IRDR_Link_Symbol l(*u.unit, c.node, text);
        EXPECT_EQ(l.offset.value(), c.offset) << c.base;
        EXPECT_EQ(l.size.value(), c.size) << c.base;
        EXPECT_STREQ(l.name, c.name);
        EXPECT_STREQ(l.demangledName, c.demangled);
        EXPECT_STREQ(l.baseName, c.base);
        // The section comes from the argument and the reader from the unit, so both are set even
        // for the null node.
        EXPECT_EQ(l.section, text);
        EXPECT_EQ(l.symbol, c.node);
        EXPECT_EQ(l.reader, &emr);
    }
}
