// The executable module reader's symbol work over units with a unit
// reader: global class tags, resolving link entries, the symbol of a link
// symbol, and function entries taken from the unit reader.
#include <gtest/gtest.h>

#include <string>

#include "symbols/tests/object_reader_fixtures.h"
#include "testing/test_trace.h"

using namespace reader_fixtures;

namespace {

// The trace file is made on the first call and stays for the whole run, so the tests here share
// one. A test puts down a TraceMark first and reads only what was written since that mark.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("module-symbols-trace", "RDR");
    return file;
}

// Joins the names with "|" from the given node along next_sibling. An empty name still gets its
// separator, so B, two nameless tags and D read "B|||D". Every entry must have a non-null name,
// since a std::string is built from it.
std::string chain(const RDR_Symbol* s) {
    std::string out;
    for (; s != nullptr; s = s->next_sibling()) out += (out.empty() ? "" : "|") + std::string(s->symbol_entry()->name);
    return out;
}

// Each search starts one character after the last hit, so overlapping hits count too. The tests
// compare with 1, which proves both that a message was written and that it was not repeated.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The expected order follows from two rules: symbols are visited from the last to the first, and
// after the first tag each new one goes directly behind the head. Line becomes the head, then
// Shape gives "Line|Shape", and ns::Box<int>, visited last, goes between them. Shape has three
// member functions but is chained once, while free and main have no class part and give nothing.
TEST(ModuleSymbols, GlobalClassTagsComeFromCppMemberFunctionNames) {
    UnitHolder u(RDR_CPlusPlus, "shapes.cpp");
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    u.unit->addSubsection(text, 0, 0x1000);
    // Link symbols are taken from the last to the first.
    u.unit->addLinkSymbol("_ZN2ns3BoxIiE4sizeEv", text, 0x10, 8, "ns::Box<int>::size()", "size");
    u.unit->addLinkSymbol("_ZN5Shape4areaEv", text, 0x20, 8, "Shape::area()", "area");
    // The blanks around this name must not become part of the tag, or Shape would appear a second
    // time under another spelling.
    u.unit->addLinkSymbol("_ZN5Shape5widthEv", text, 0x30, 8, "  Shape::width()  ", "width");
    u.unit->addLinkSymbol("_ZNK5Shape4nameEv", text, 0x40, 8, "Shape::name() const", "name");
    u.unit->addLinkSymbol("_Z4freev", text, 0x50, 8, "free()", "free");
    u.unit->addLinkSymbol("main", text, 0x60, 8, "main", "main");
    // The return type in front is dropped, so the tag is "Line" and not "int Line". Being the last
    // symbol added, it is also the one that heads the chain.
    u.unit->addLinkSymbol("_ZN4Line3lenEv", text, 0x70, 8, "int Line::len()", "len");

    // A C unit of the same module gives none.
    TestUnit* c = emr.addUnit("plain.c");
    TestObjectReader cReader(*c, RDR_C);
    c->objectReader = &cReader;
    c->addSubsection(text, 0x800, 0x10);
    // This name has the form of a member function, so only the language of its unit keeps "Not"
    // out of the chain.
    c->addLinkSymbol("_ZN3Not1fEv", text, 0x800, 8, "Not::f()", "f");

    // The mark has to come before the first question, because that question builds the chain and
    // writes the traces. The second question must return the same node and leave both counts at 1.
    // The C unit is traced as well, although it adds no tag.
    testing_support::TraceMark mark(trace());
    const RDR_Symbol* tags = emr.globalDataSymbols();
    EXPECT_EQ(chain(tags), "Line|ns::Box<int>|Shape");
    EXPECT_EQ(emr.globalDataSymbols(), tags);
    const SYMBOL_ENTRY* line = tags->symbol_entry();
    EXPECT_EQ(line->kind, SE_EXPORT_SYMBOL);
    EXPECT_EQ(line->body.linkSymbol.unit, u.unit);
    const std::string text2 = mark.since();
    EXPECT_EQ(countOf(text2, "Building global class tags for module /test/dir/libtest.so, cu shapes.cpp"), 1);
    EXPECT_EQ(countOf(text2, "Building global class tags for module /test/dir/libtest.so, cu plain.c"), 1);

    // A stripped module has none.
    UnitHolder s(RDR_CPlusPlus, "s.cpp");
    // The flag is set before anything asks for tags. The C++ unit below holds A::f(), which would
    // otherwise be a candidate for the tag A.
    s.holder.reader->stripped = 1;
    const RDR_Section* st = s.holder.reader->addSection(1, ".text", 0x100, RDR_Section::kCode);
    s.unit->addLinkSymbol("_ZN1A1fEv", st, 0, 8, "A::f()", "f");
    EXPECT_EQ(s.holder.reader->globalDataSymbols(), nullptr);
}

// The return value and the found node say different things. True means the index could answer,
// even when the answer is that no such tag exists and found is null; false means the caller has to
// walk the chain itself.
TEST(ModuleSymbols, GlobalClassTagIndexAnswersTheChainsFirstTagOfAName) {
    UnitHolder u(RDR_CPlusPlus, "shapes.cpp");
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    u.unit->addSubsection(text, 0, 0x1000);
    u.unit->addLinkSymbol("_ZN1A1fEv", text, 0x10, 8, "A::f()", "f");
    u.unit->addLinkSymbol("_ZN1B1gEv", text, 0x20, 8, "B::g()", "g");
    u.unit->addLinkSymbol("_ZN2ns1CIiE1hEv", text, 0x30, 8, "ns::C<int>::h()", "h");
    u.unit->addLinkSymbol("_ZN1B1kEv", text, 0x40, 8, "B::k()", "k");

    const RDR_Symbol* found = nullptr;
    // The tags are built by the first question.
    EXPECT_TRUE(emr.findGlobalClassTag("B", found));
    const RDR_Symbol* tags = emr.globalDataSymbols();
    ASSERT_EQ(chain(tags), "B|A|ns::C<int>");
    for (const RDR_Symbol* s = tags; s != nullptr; s = s->next_sibling()) {
        found = nullptr;
        EXPECT_TRUE(emr.findGlobalClassTag(s->symbol_entry()->name, found));
        EXPECT_EQ(found, s) << s->symbol_entry()->name;
    }
    // Starting from a real node shows that a miss writes null into found and does not merely leave
    // it alone.
    found = tags;
    // Near misses of chained names: the match needs the full qualified name with its template
    // arguments and the same case. The empty name is also a plain miss here, as no nameless tag
    // has been chained yet.
    for (const char* other : {"C", "ns::C", "b", "A::f", ""}) {
        EXPECT_TRUE(emr.findGlobalClassTag(other, found));
        EXPECT_EQ(found, nullptr) << other;
    }
    EXPECT_FALSE(emr.findGlobalClassTag(nullptr, found));

    // A name already chained is not added again; one more goes after the head.
    emr.addGlobalTagSymbol(*u.unit, "A");
    // D goes in behind the head B and ahead of A, which moves one place back. The index must learn
    // of it too, since the tags were already built and asked for by now.
    emr.addGlobalTagSymbol(*u.unit, "D");
    EXPECT_EQ(chain(tags), "B|D|A|ns::C<int>");
    EXPECT_TRUE(emr.findGlobalClassTag("D", found));
    EXPECT_EQ(found, tags->next_sibling());

    // Nameless tags are chained each time: once names repeat, the index
    // leaves the answer to a walk of the chain.
    emr.addGlobalTagSymbol(*u.unit, nullptr);
    // A single nameless tag is still unique, so the index can answer for the empty name. It was
    // put directly behind B, where D stood before.
    EXPECT_TRUE(emr.findGlobalClassTag("", found));
    EXPECT_EQ(found, tags->next_sibling());
    emr.addGlobalTagSymbol(*u.unit, nullptr);
    EXPECT_EQ(chain(tags), "B|||D|A|ns::C<int>");
    // With two empty names in the chain the index gives up for every name asked here, including A,
    // which is itself still unique.
    EXPECT_FALSE(emr.findGlobalClassTag("", found));
    EXPECT_FALSE(emr.findGlobalClassTag("A", found));
}

// Resolving looks the link entry's name up in the unit it belongs to. Statics match by linkage
// name or plain name, and tags by qualified name or plain name. A procedure is found but refused,
// whereas a member function is not found at all, which is why "compute" and "method" expect
// different messages.
TEST(ModuleSymbols, ResolveSymbolAndItsTraces) {
    UnitHolder u(RDR_CPlusPlus, "unit.cpp");
    TestReader& emr = *u.holder.reader;
    TestObjectReader& r = *u.omr;
    auto* counter = r.named<IRDR_Symbol_Static>("counter");
    counter->entry().body.staticVariable.linkageName = "_ZL7counter";
    auto* proc = r.function<IRDR_Symbol_Procedure>("compute");
    auto* tag = r.named<IRDR_Symbol_Tag>("Box");
    tag->entry().body.tag.qualifiedName = "ns::Box";
    auto* method = r.function<IRDR_Symbol_MemberFunction>("method");
    r.addTopLevel(*counter);
    r.addTopLevel(*proc);
    r.addTopLevel(*tag);
    r.addTopLevel(*method);

    // Makes a fresh link symbol for each question, so a result kept in one entry cannot answer for
    // the next. A null name skips setName and leaves the entry nameless.
    auto link = [&](const char* name, const RDR_Compiled_Unit* unit) {
        auto* n = r.make<IRDR_Symbol_LinkSymbol>(0u, static_cast<unsigned short>(SE_LINK_SYMBOL), unit);
        if (name != nullptr) n->setName(emr, name);
        return n;
    };
    struct Case {
        const char* name;
        const SYMBOL_ENTRY* target;
        const char* traced;
    };
    for (const Case& c : {
             Case{"_ZL7counter", counter->symbol_entry(), "Symbol _ZL7counter lookup found in compile unit unit.cpp"},
             Case{"counter", counter->symbol_entry(), "Symbol counter lookup found in compile unit unit.cpp"},
             Case{"ns::Box", tag->symbol_entry(), "Symbol ns::Box lookup found in compile unit unit.cpp"},
             Case{"Box", tag->symbol_entry(), "Symbol Box lookup found in compile unit unit.cpp"},
             Case{"compute", nullptr, "Name compute is not tag or static symbol in module /test/dir/libtest.so, cu unit.cpp"},
             Case{"method", nullptr, "Unable to locate symbol in module /test/dir/libtest.so, cu unit.cpp, with name method"},
             Case{"nothing", nullptr, "Unable to locate symbol in module /test/dir/libtest.so, cu unit.cpp, with name nothing"},
         }) {
        auto* n = link(c.name, u.unit);
        testing_support::TraceMark mark(trace());
        EXPECT_EQ(emr.resolveSymbol(*n->symbol_entry()), c.target) << c.name;
        EXPECT_EQ(countOf(mark.since(), c.traced), 1) << c.name << "\n" << mark.since();
        // The result is also stored in the link entry itself. That stored target is what lets the
        // repeated question below skip the lookup and its trace.
        EXPECT_EQ(n->symbol_entry()->body.linkSymbol.resolved, c.target) << c.name;
        if (c.target != nullptr) {
            // Kept: asked again, no trace.
            testing_support::TraceMark again(trace());
            EXPECT_EQ(emr.resolveSymbol(*n->symbol_entry()), c.target);
            EXPECT_EQ(again.since().find("lookup found"), std::string::npos);
        }
    }

    // No unit: the assertion; no name: null; other kinds are their own.
    testing_support::TraceMark mark(trace());
    EXPECT_EQ(emr.resolveSymbol(*link("orphan", nullptr)->symbol_entry()), nullptr);
    // The text checked is the end of the assertion's trace line, where the failed condition "cu"
    // is printed. The call still returns null afterwards.
    EXPECT_EQ(countOf(mark.since(), "): cu\n"), 1) << mark.since();
    EXPECT_EQ(emr.resolveSymbol(*link(nullptr, u.unit)->symbol_entry()), nullptr);
    EXPECT_EQ(emr.resolveSymbol(*proc->symbol_entry()), proc->symbol_entry());
    // A unit without a unit reader resolves nothing.
    TestUnit* bare = emr.addUnit("bare.c");
    EXPECT_EQ(emr.resolveSymbol(*link("counter", bare)->symbol_entry()), nullptr);
}

// A link symbol is matched by its section and exact start offset. The procedure and the static
// both sit at 0x40, so only the section tells them apart, and the typedef without an address must
// be passed over.
TEST(ModuleSymbols, SetRdrSymbolFindsTheNodeAtTheLinkSymbolsPlace) {
    UnitHolder u;
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    const RDR_Section* data = emr.addSection(2, ".data", 0x1000, RDR_Section::kData);
    u.unit->addSubsection(text, 0, 0x200);
    u.unit->addSubsection(data, 0, 0x200);
    TestObjectReader& r = *u.omr;
    auto* td = r.named<IRDR_Symbol_Typedef>("td");  // no address
    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    setPlace(f->entry(), 1, 0x40, 0x10);
    auto* v = r.named<IRDR_Symbol_Static>("v");
    setPlace(v->entry(), 2, 0x40, 0);
    r.addTopLevel(*td);
    r.addTopLevel(*f);
    r.addTopLevel(*v);

    struct Case {
        const RDR_Section* section;
        unsigned long long offset;
        const RDR_Symbol* node;
    };
    // Offset 0x44 lies inside f, which covers 0x40 up to 0x50, yet gives null because only the
    // start counts. Offset 0x800 is beyond the unit's subsection of 0x200 bytes, and a null
    // section matches nothing.
    for (const Case& c : {Case{text, 0x40, f}, Case{data, 0x40, v}, Case{text, 0x44, nullptr},
                          Case{nullptr, 0x40, nullptr}, Case{text, 0x800, nullptr}}) {
        IRDR_Link_Symbol l(*u.unit, nullptr, c.section);
        l.offset = c.offset;
        emr.setRdrSymbol(l);
        EXPECT_EQ(l.symbol, c.node) << std::hex << c.offset;
    }
}

// The argument picks the source: 0 asks for the reader's own entry list and falls back to the
// unit's code link symbols when that is empty, while 1 gives the functions of the symbol tree.
TEST(ModuleSymbols, FunctionEntriesComeFromTheUnitReaderFirst) {
    UnitHolder u;
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    const RDR_Link_Symbol* own = u.unit->addLinkSymbol("own", text, 0, 4);
    TestObjectReader& r = *u.omr;

    // The reader has none: the unit's own code link symbols.
    const List<const RDR_Link_Symbol*>& fallback = u.unit->function_entries(0);
    ASSERT_EQ(fallback.count(), 1u);
    EXPECT_EQ(fallback[0], own);

    List<const RDR_Link_Symbol*> entries;
    IRDR_Link_Symbol entry(*u.unit, nullptr, text);
    entries.append(&entry);
    r.setFunctionEntries(entries);
    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    setPlace(f->entry(), 1, 0x40, 0x10);
    r.addTopLevel(*f);

    // The same question now gives the reader's entry in place of "own", so the earlier fallback
    // was not kept as the final answer.
    const List<const RDR_Link_Symbol*>& first = u.unit->function_entries(0);
    ASSERT_EQ(first.count(), 1u);
    EXPECT_EQ(first[0], &entry);
    const List<const RDR_Link_Symbol*>& all = u.unit->function_entries(1);
    ASSERT_EQ(all.count(), 1u);
    EXPECT_STREQ(all[0]->baseName, "f");
    // Offset 0x48 is inside f, which starts at 0x40 and is 0x10 long, so the lookup covers the
    // function's whole range and not just its start. It returns the very object held in the list
    // above.
    EXPECT_EQ(u.unit->find_function_entry(1u, Unsigned_Bits(0x48), 1), all[0]);
}
