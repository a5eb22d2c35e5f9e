/*
 * Checks the generic half of a unit reader, the part that derives answers from a few primitive
 * overrides such as the first symbol, the children of a node and the type at an index. Each test
 * fills a TestObjectReader with nodes and type records, then calls the public operation and
 * compares the result. Many answers are built on the first question and kept, so nodes must be in
 * place before that question, and the request counters and trace marks show whether work was
 * repeated. Nodes come from the pool behind UnitHolder and are valid only while it lives.
 */
#include "symbols/irdr_object_module_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "symbols/tests/object_reader_fixtures.h"
#include "testing/test_trace.h"

using namespace reader_fixtures;

namespace {

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("omr-trace", "RDR");
    return file;
}

// A missing node, a missing entry and a null name all read "-", so a chain with a gap in its names
// can still be printed and compared.
std::string nameOf(const RDR_Symbol* s) {
    const SYMBOL_ENTRY* e = s == nullptr ? nullptr : s->symbol_entry();
    return e == nullptr || e->name == nullptr ? "-" : e->name;
}

std::string chain(const RDR_Symbol* s) {
    std::string out;
    for (; s != nullptr; s = s->next_sibling()) out += (out.empty() ? "" : " ") + nameOf(s);
    return out;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The type is set before the node is linked in, so a scan of the top level never meets it half
// filled. Call order is sibling order, which decides the order of the resulting chain.
IRDR_Symbol_Static* global(TestObjectReader& r, const char* name, _TYPE_INDEX type) {
    auto* s = r.named<IRDR_Symbol_Static>(name);
    s->entry().body.staticVariable.type = type;
    r.addTopLevel(*s);
    return s;
}

}  // namespace

// Two chains are in play: the siblings at top level, used only to find the first function, and the
// separate next-function links followed from there. That is why m, e and n are listed though they
// are never added at top level.
TEST(ObjectModuleReader, AllFunctionsTakeTheFunctionKindsWithTheirSections) {
    UnitHolder u;
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    TestObjectReader& r = *u.omr;

    // No function symbols: empty, and asked again next time.
    EXPECT_EQ(r.allFunctions().count(), 0u);
    EXPECT_EQ(r.allFunctions().count(), 0u);
    // One request for each call shows that an empty list is not kept as final, so functions that
    // turn up later are still found.
    EXPECT_EQ(r.firstFunctionRequests, 2);

    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    setPlace(f->entry(), 1, 0x10, 0x20);
    auto* v = r.named<IRDR_Symbol_Static>("v");
    auto* e = r.function<IRDR_Symbol_Procedure>("e");
    // The kind is changed before setPlace, which chooses the fields to fill by kind. An entry
    // point shares the procedure layout, so its place lands in the same fields.
    e->entry().kind = SE_ENTRY;
    setPlace(e->entry(), 1, 0x30, 4);
    auto* m = r.function<IRDR_Symbol_MemberFunction>("m");
    setPlace(m->entry(), 1, 0x40, 8);
    auto* n = r.function<IRDR_Symbol_NamespaceProc>("n");
    // A section number that the module does not know still gives a function entry, only with a
    // null section. Dropping the function would leave three entries instead of four.
    setPlace(n->entry(), 7, 0x50, 8);  // no section 7
    // The chain starts at the first top-level symbol; a variable leads on
    // to its sibling and is passed over.
    r.addTopLevel(*v);
    r.addTopLevel(*f);
    f->setNextFunction(*m);
    m->setNextFunction(*e);
    e->setNextFunction(*n);
    const List<const RDR_Link_Symbol*>& all = r.allFunctions();
    ASSERT_EQ(all.count(), 4u);
    const char* names[] = {"f", "m", "e", "n"};
    const RDR_Section* sections[] = {text, text, text, nullptr};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_STREQ(all[i]->baseName, names[i]);
        EXPECT_EQ(all[i]->section, sections[i]) << names[i];
    }
    EXPECT_EQ(all[0]->offset.value(), 0x10u);
    EXPECT_EQ(all[0]->size.value(), 0x20u);
    const int requests = r.firstFunctionRequests;
    // Comparing addresses shows the same list object is returned, and the unchanged counter shows
    // that the chain was not walked again.
    EXPECT_EQ(&r.allFunctions(), &all);
    EXPECT_EQ(r.firstFunctionRequests, requests);  // kept
}

// A variable is chained only if its type is valid, can be found where it names a table, and is not
// a function type. That leaves A, B and C. A is the head, B goes behind it, and C then goes
// between them, giving "A C B".
TEST(ObjectModuleReader, GlobalVariableChainIsBuiltOnceFirstThenLatestFirst) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    r.addType(5, TE_PROCEDURE);
    r.addType(6, TE_STRUCTURE);
    r.addType(7, TE_FUNCTION);
    const RDR_Debug_Type_Table* table = r.debug_type_table();
    global(r, "A", _TYPE_INDEX(nullptr, 0x82));
    global(r, "fnptr", _TYPE_INDEX(table, 5));
    auto* b = r.named<IRDR_Symbol_Public>("B");
    b->entry().body.staticVariable.type = _TYPE_INDEX(table, 6);
    r.addTopLevel(*b);
    global(r, "bad", _TYPE_INDEX());
    global(r, "missing", _TYPE_INDEX(table, 99));
    global(r, "fn", _TYPE_INDEX(table, 7));
    // This procedure has the same name as the variable added next. It must neither appear in the
    // chain nor keep that variable out of it.
    auto* proc = r.function<IRDR_Symbol_Procedure>("C");  // not a variable
    r.addTopLevel(*proc);
    global(r, "C", _TYPE_INDEX(nullptr, 0x86));

    testing_support::TraceMark mark(trace());
    const RDR_Symbol* first = r.global_variables();
    EXPECT_EQ(chain(first), "A C B");
    EXPECT_EQ(r.global_variables(), first);
    EXPECT_EQ(countOf(mark.since(), "Error: discovered invalid type for symbol bad."), 1) << mark.since();
    // Each node stands for the scanned symbol of this unit.
    const SYMBOL_ENTRY* e = first->symbol_entry();
    EXPECT_EQ(e->kind, SE_EXPORT_SYMBOL);
    EXPECT_EQ(e->body.linkSymbol.unit, u.unit);
    ASSERT_NE(e->body.linkSymbol.resolved, nullptr);
    // The chain's node is a link entry made for the purpose, and the static's own data is reached
    // through resolved. The type code 0x82 identifies it as the entry of A.
    EXPECT_EQ(e->body.linkSymbol.resolved->body.staticVariable.type.code, 0x82u);

    // A unit without globals: null, built once.
    UnitHolder none;
    EXPECT_EQ(none.omr->global_variables(), nullptr);
    // Added after the chain was first asked for, so it is not seen: a null result counts as built
    // too. This differs from the function list, which is asked for again while it is empty.
    global(*none.omr, "late", _TYPE_INDEX(nullptr, 0x82));
    EXPECT_EQ(none.omr->global_variables(), nullptr);
}

// A location is in a prolog when its section matches and its offset lies in the half-open range
// from the function's start. For f that is 0x100 up to but not including 0x110. On a miss the
// range is still filled with the last function looked at, here inner with 0x300 and 8, so callers
// must test the return value first.
TEST(ObjectModuleReader, PrologTest) {
    UnitHolder u;
    TestReader& emr = *u.holder.reader;
    const RDR_Section* text = emr.addSection(1, ".text", 0x1000, RDR_Section::kCode);
    const RDR_Section* other = emr.addSection(2, ".other", 0x1000, RDR_Section::kCode);
    TestObjectReader& r = *u.omr;
    auto* f = r.function<IRDR_Symbol_Procedure>("f");
    setPlace(f->entry(), 1, 0x100, 0x40, 0x10);
    auto* g = r.function<IRDR_Symbol_Procedure>("g");
    setPlace(g->entry(), 1, 0x200, 0x40, 0);
    auto* inner = r.function<IRDR_Symbol_MemberFunction>("inner", 9);
    setPlace(inner->entry(), 1, 0x300, 0x40, 8);
    r.addTopLevel(*f);
    r.addTopLevel(*g);
    r.setChildren(9, nullptr);
    g->add_child(*inner);  // reached by the pre-order walk

    struct Case {
        const RDR_Section* section;
        unsigned long long offset;
        int in;
        unsigned long long start, length;
    };
    // 0x10f is the last byte of f's prolog and 0x110 the first one after it. At 0x200 the prolog
    // of g has length zero and so contains nothing. The null section leaves the range at its
    // zeros, unlike the other misses.
    for (const Case& c : {Case{text, 0x100, 1, 0x100, 0x10}, Case{text, 0x10f, 1, 0x100, 0x10},
                          Case{text, 0x110, 0, 0x300, 8}, Case{text, 0x200, 0, 0x300, 8},
                          Case{text, 0x304, 1, 0x300, 8}, Case{other, 0x100, 0, 0x300, 8},
                          Case{nullptr, 0x100, 0, 0, 0}}) {
        RDR_Source_Range range{nullptr, 0, 0};
        const RDR_Source_Relative_Location at{c.section, c.offset};
        EXPECT_EQ(r.location_is_in_prolog(range, at), c.in) << std::hex << c.offset;
        EXPECT_EQ(range._offset.value(), c.start) << std::hex << c.offset;
        EXPECT_EQ(range._length.value(), c.length) << std::hex << c.offset;
        if (c.in) {
            EXPECT_EQ(range._section, c.section);
        }
    }
}

// C and C++ need two leading underscores, COBOL needs one, and Fortran and an unknown language
// have no such names. Underscores at the end do not count, and "_" or an empty name must be
// handled without a second character to look at.
TEST(ObjectModuleReader, CompilerGeneratedNamesByLanguage) {
    struct Case {
        RDR_Language language;
        const char* name;
        int generated;
    };
    UnitHolder u;
    for (const Case& c : {Case{RDR_C, "__x", 1}, Case{RDR_C, "_x", 0}, Case{RDR_CPlusPlus, "__vtbl", 1},
                          Case{RDR_CPlusPlus, "x__", 0}, Case{RDR_COBOL, "_x", 1}, Case{RDR_COBOL, "x", 0},
                          Case{RDR_Fortran, "__x", 0}, Case{RDR_NoLanguage, "__x", 0}, Case{RDR_C, "", 0},
                          Case{RDR_C, "_", 0}}) {
        // One reader serves all the cases, which works because the language is asked for anew at
        // each call and not remembered.
        u.omr->setLanguage(c.language);
        EXPECT_EQ(u.omr->is_compiler_generated_name(EncodedString(c.name, EncodedString::kNative)), c.generated)
            << c.language << " " << c.name;
    }
}

TEST(ObjectModuleReader, GenericAnswers) {
    UnitHolder u(RDR_CPlusPlus);
    TestObjectReader& r = *u.omr;
    List<const RDR_Link_Symbol*> found;
    List<const RDR_Section*> sections;
    EXPECT_EQ(r.read_public_symbols(found, sections), 0);
    EXPECT_EQ(found.count(), 0u);
    EXPECT_EQ(r.lookup_missing_type(3), nullptr);
    EXPECT_EQ(r.nosource_location_range(RDR_Source_Relative_Location{nullptr, 0}), nullptr);
    EXPECT_EQ(&r.compiled_unit(), u.unit);
    EXPECT_EQ(r.__is_64bit(), 0);
    EXPECT_EQ(r.language(), RDR_CPlusPlus);
    // Names interned for a unit reader land in the module's string heap.
    RDR_String s;
    s.setString(r, "shared");
    EXPECT_EQ(s.text(), IRDR_Allocator::makeString(*u.unit, "shared"));
    // The public operations wait for the module mutex.
    expectEachWaitsForTheMutex(r.getModuleMutex(), {{"language", [&] { r.language(); }},
                                                    {"first_symbol_entry", [&] { r.first_symbol_entry(); }},
                                                    {"global_variables", [&] { r.global_variables(); }},
                                                    {"root_file_inclusion", [&] { r.root_file_inclusion(); }}});
}

// The constants become sibling nodes directly behind the given node, in list order, and a flag in
// the enum's own record stops a second round. The list is reached by index through the type table,
// so the list record and the enum record can be added in either order.
TEST(ObjectModuleReader, EnumConstantsAreMadeOncePerRecord) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    _TN_INDEXLIST cells[3] = {};
    const char* names[] = {"RED", "GREEN", "BLUE"};
    for (unsigned i = 0; i < 3; ++i) {
        cells[i].name = names[i];
        cells[i].value.low = i + 10;
        cells[i].next = i < 2 ? &cells[i + 1] : nullptr;
    }
    TestType* list = r.addType(4, TE_LIST);
    list->record().list.kind = TNlist::kIndexList;
    list->record().list.first.indexes = cells;
    TestType* e = r.addType(3, TE_ENUM);
    e->record().enumType.ndxList = _TYPE_INDEX(r.debug_type_table(), 4);
    const _TYPE_INDEX enumIndex(r.debug_type_table(), 3);

    auto* head = r.named<IRDR_Symbol_Tag>("colour");
    auto* after = r.named<IRDR_Symbol_Static>("after");
    head->add_sibling(*after);
    // Passed by reference and moved along: it goes in as the node to insert behind and comes out
    // as the last constant made. The caller can continue from there, and "after" stays at the end
    // of the chain.
    IRDR_SymbolEntry* last = head;
    r.buildEnumConstants(e->record().enumType, enumIndex, last);
    EXPECT_EQ(chain(head), "colour RED GREEN BLUE after");
    EXPECT_STREQ(last->symbol_entry()->name, "BLUE");
    const SYMBOL_ENTRY* green = head->next_sibling()->next_sibling()->symbol_entry();
    EXPECT_EQ(green->kind, SE_ENUM_CONST);
    // The entry points at the list cell itself and holds no copy, so the cells must outlive the
    // symbols made from them.
    EXPECT_EQ(green->body.enumConst.enumerator, &cells[1]);
    EXPECT_EQ(green->body.enumConst.type.code, 3u);
    EXPECT_NE(e->record().enumType.word & TNenum::kConstantsMade, 0u);

    // A second time: nothing.
    IRDR_SymbolEntry* again = head;
    r.buildEnumConstants(e->record().enumType, enumIndex, again);
    EXPECT_EQ(again, head);
    EXPECT_EQ(chain(head), "colour RED GREEN BLUE after");

    // A list of another kind, or a missing one, makes nothing; the flag is set.
    TestType* names2 = r.addType(8, TE_LIST);
    names2->record().list.kind = TNlist::kNameList;
    TestType* other = r.addType(9, TE_ENUM);
    other->record().enumType.ndxList = _TYPE_INDEX(r.debug_type_table(), 8);
    TestType* lost = r.addType(10, TE_ENUM);
    lost->record().enumType.ndxList = _TYPE_INDEX(r.debug_type_table(), 77);
    for (TestType* t : {other, lost}) {
        // The insertion point must come back unchanged when nothing is made. The flag is set all
        // the same, so an enum with an unusable list is not tried again.
        IRDR_SymbolEntry* l = after;
        r.buildEnumConstants(t->record().enumType, enumIndex, l);
        EXPECT_EQ(l, after);
        EXPECT_NE(t->record().enumType.word & TNenum::kConstantsMade, 0u);
    }
}

TEST(ObjectModuleReader, BuildAllSymbolInfoMakesEveryNodeOnce) {
    UnitHolder u;
    TestObjectReader& r = *u.omr;
    auto* f = r.function<IRDR_Symbol_Procedure>("f", 1);
    auto* g = r.function<IRDR_Symbol_Procedure>("g", 2);
    auto* block = r.make<IRDR_Symbol_Block>(*u.omr, 3u);
    auto* x = r.named<IRDR_Symbol_Auto>("x");
    auto* y = r.named<IRDR_Symbol_Auto>("y");
    r.addTopLevel(*f);
    r.addTopLevel(*g);
    // f's chain: block, x; block's children: y.
    block->add_sibling(*x);
    r.setChildren(1, block);
    r.setChildren(3, y);
    r.__build_all_symbol_info();
    // Only nodes that can have children ask for them, so x and y do not count. The block is
    // reached as a child of f, which shows that the walk goes down as well as along. g has no
    // chain in the table but is still asked once, and its empty answer is remembered.
    EXPECT_EQ(r.childBuilds.load(), 3);  // f, block, g
    r.__build_all_symbol_info();
    EXPECT_EQ(r.childBuilds.load(), 3);
}

TEST(ObjectModuleReader, DemangleNameUsesTheUnitLanguage) {
    UnitHolder u(RDR_CPlusPlus);
    ByteString full, base;
    // The name is not mangled, so there is nothing to split and both the full and the base name
    // come back as given.
    u.omr->demangle_name("plain", full, base);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<const unsigned char*>(full)), "plain");
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<const unsigned char*>(base)), "plain");
}
