// Opening result-tree nodes over scripted records and memory: structures,
// classes with their filters, arrays, pointers both ways, and actions.
#include <gtest/gtest.h>

#include <deque>

#include "evaluator/results/debug_type.h"
#include "evaluator/results/tests/results_fixture.h"
#include "foundation/target_bytes.h"

using scripted::poke;
using scripted::script;

// Opens result trees over hand-made type records and checks the counts, names, nodes and return
// codes of the queries. root() pokes the bytes, loads an item from them and builds a root over it;
// a test then asks for the number of children and fetches them by an index that starts at 1.
// value() formats a child against the same item, held in result_. Each call of root() replaces
// both item and tree, so references and child pointers from an earlier call must not be used
// afterwards. The last tests ask which actions a node offers, partly through a service put into
// the engine's table.
class ExpansionTest : public ResultsTest {
protected:
    // DebugType's setting outlasts a test. The class test changes it to 13 and 14, and a failed
    // ASSERT there would skip its own way back to 12, so the value is put back here.
    void TearDown() override {
        DebugType::instance().SetDefaultRep(15, 12);
        ResultsTest::TearDown();
    }
    // The counter runs on for the whole test, so callers compare two readings.
    unsigned reads() const { return script().calls[9]; }
    // Returns the text, or the return code as digits, like show(). The cast is unchecked, so node
    // must be an UpdateTreeNode, and result_ must still be the item its root was built from.
    std::string value(TreeNode* node, int rep = 2) {
        const char* text = nullptr;
        const unsigned short rc = static_cast<UpdateTreeNode*>(node)->FormatValue(rep, *result_, text);
        return rc == 38 ? std::string(text) : std::to_string(rc);
    }
    // The root keeps only a pointer to the item, so the fixture owns both. The expression text
    // supplies the names of the children: "p" leads to "*(p)" and "a" to "(a)[2]".
    RootTreeNode& root(const TypeItem& t, const std::vector<unsigned char>& bytes, const char* expression) {
        result_ = item(t, bytes);
        root_.reset(new RootTreeNode(t, state_));
        root_->setExpressionText(ByteString(expression, static_cast<unsigned>(std::strlen(expression))));
        root_->loadExpressionResult(*result_);
        return *root_;
    }
    // Gives a pointer value in the debuggee's width, so state_._addr32 must be set before the
    // call.
    std::vector<unsigned char> address(unsigned long long a) {
        const unsigned w = address32() ? 4 : 8;
        std::vector<unsigned char> b(w);
        target_bytes::writeUnsigned(b.data(), w, a);
        return b;
    }
    // A TE_LIST of names at the given offsets.
    _TYPE_INDEX nameList(unsigned code, std::initializer_list<std::pair<const char*, unsigned>> names) {
        TN_NAMELIST* first = nullptr;
        // link points at the place where the next cell has to be hung in, first the head and then
        // the last cell's next. This keeps the given order without a special case for the first
        // cell; an empty list leaves first null.
        TN_NAMELIST** link = &first;
        for (const auto& n : names) {
            // Cells point at one another, and a deque leaves its elements in place when it grows
            // at the end. A vector could move them and break the chain.
            cells_.push_back(TN_NAMELIST{n.first, {n.second, 0}, nullptr});
            *link = &cells_.back();
            link = &cells_.back().next;
        }
        TYPE_ENTRY e(TE_LIST);
        // The kind tells which pointer of first is in use; here it must go with names.
        e.list.kind = TNlist::kNameList;
        e.list.first.names = first;
        return unit.add(code, e);
    }
    // The type list and the name list run in parallel: the n-th name and offset belong to the n-th
    // type, so both need the same length.
    _TYPE_INDEX structure(unsigned code, unsigned size, _TYPE_INDEX types, _TYPE_INDEX names) {
        TYPE_ENTRY e(TE_STRUCTURE);
        e.structure.size = size;
        e.structure.typeList = types;
        e.structure.nameList = names;
        return unit.add(code, e);
    }
    // Declared before root_, so that at the fixture's end the root is destroyed first, while the
    // item it points to still exists.
    std::unique_ptr<StackItem> result_;
    std::unique_ptr<RootTreeNode> root_;
    // Owns the cells that the type records refer to only by pointer.
    std::deque<TN_NAMELIST> cells_;
};

TEST_F(ExpansionTest, StructureMembersInOrderSkippingEmptyTypes) {
    // The second member has the empty type 0 and is passed over, so "b" becomes child 2 and not 3.
    // Its name cell must be passed over as well, or b would appear as "gone".
    const TypeItem s(structure(1, 8, unit.typeList(2, {TypeRecords::pre(130), TypeRecords::pre(0), TypeRecords::pre(129)}),
                               nameList(3, {{"a", 0}, {"gone", 4}, {"b", 4}})));
    // The bytes hold 7 at offset 0 and FF FE at offset 4, which is -2 as the two-byte type 129.
    RootTreeNode& r = root(s, {0, 0, 0, 7, 0xFF, 0xFE, 0, 0}, "s");
    unsigned count = 0;
    ASSERT_EQ(18, r.QueryStructInfo(count));
    EXPECT_EQ(2u, count);
    UpdateTreeNode* child = nullptr;
    unsigned char* name = nullptr;
    ASSERT_EQ(24, r.QueryStructElementInfo(1, child, name));
    EXPECT_STREQ("a", reinterpret_cast<char*>(name));
    EXPECT_EQ("7", value(child));
    ASSERT_EQ(24, r.QueryStructElementInfo(2, child, name));
    EXPECT_STREQ("b", reinterpret_cast<char*>(name));
    EXPECT_EQ("-2", value(child));
    // Both ends of the range are refused: 3 is above the count of 2, and 0 is below the first
    // index.
    EXPECT_EQ(25, r.QueryStructElementInfo(3, child, name));
    EXPECT_EQ(25, r.QueryStructElementInfo(0, child, name));
    // Asked again: the same children.
    ASSERT_EQ(18, r.QueryStructInfo(count));
    EXPECT_EQ(2u, count);
    // No member with a type, and a record that is no structure.
    const TypeItem empty(structure(4, 4, unit.typeList(5, {TypeRecords::pre(0)}), nameList(6, {{"x", 0}})));
    // A structure whose only member has the empty type answers 19, just as a scalar does.
    EXPECT_EQ(19, root(empty, {0, 0, 0, 0}, "e").QueryStructInfo(count));
    EXPECT_EQ(19, root(TypeItem(130u), {0, 0, 0, 0}, "i").QueryStructInfo(count));
}

TEST_F(ExpansionTest, PointerOpenedAsAStructureShowsItsValueAndTarget) {
    for (int narrow : {1, 0}) {  // 32- and 64-bit debuggees
        SCOPED_TRACE(narrow != 0 ? "32-bit" : "64-bit");
        // Must come before address() and root(), which take the pointer width from it.
        state_._addr32 = narrow;
        script().memory.clear();
        // Drops the tree of the previous turn before the pointer record is added again for the
        // other width.
        root_.reset();
        poke(0x3000, {0, 0, 0, 42});
        const TypeItem p(unit.pointer(1, TypeRecords::pre(130)));
        RootTreeNode& r = root(p, address(0x3000), "p");
        unsigned count = 0;
        // A pointer opened this way has two children: the first stands for the pointer's own value
        // and has a blank for a name, the second is the target.
        ASSERT_EQ(18, r.QueryStructInfo(count));
        ASSERT_EQ(2u, count);
        UpdateTreeNode* child = nullptr;
        unsigned char* name = nullptr;
        ASSERT_EQ(24, r.QueryStructElementInfo(1, child, name));
        EXPECT_STREQ(" ", reinterpret_cast<char*>(name));
        EXPECT_STREQ("", child->shortTypeName());
        EXPECT_EQ(TreeNode::kPointerView, child->childMode());
        ASSERT_EQ(24, r.QueryStructElementInfo(2, child, name));
        EXPECT_STREQ("*(p)", reinterpret_cast<char*>(name));
        EXPECT_TRUE(child->has(TreeNode::isReferenceNode));
        EXPECT_EQ("42", value(child));
        // The root remembers how it was opened; the steps below change that mode and go back.
        EXPECT_EQ(TreeNode::kPointerAsStructure, r.childMode());
        // Opened as an array, then as a structure again: made anew.
        int second = -1;
        // Opening as an array drops the two children at once and makes no new ones; elements
        // appear only when they are asked for.
        ASSERT_EQ(20, r.QueryArrayInfo(count, second));
        EXPECT_EQ(nullptr, r.firstChild());
        ASSERT_EQ(18, r.QueryStructInfo(count));
        EXPECT_EQ(2u, count);
        // A void pointer has nothing to show.
        EXPECT_EQ(19, root(TypeItem(183u), address(0x3000), "v").QueryStructInfo(count));
        EXPECT_EQ(nullptr, root_->firstChild());
    }
}

TEST_F(ExpansionTest, ArrayElementsAreNamedAndEachQueryAddsAChild) {
    std::vector<unsigned char> bytes(40);
    // Element i holds 100 + i, so a value shows which element was read.
    for (unsigned i = 0; i < 10; ++i) target_bytes::writeU32(bytes.data() + 4 * i, 100 + i);
    const TypeItem a(unit.array(1, TypeRecords::pre(130), 40));
    RootTreeNode& r = root(a, bytes, "a");
    unsigned count = 0;
    // Starts at -1, so the 0 expected below shows that the call wrote it.
    int second = -1;
    ASSERT_EQ(20, r.QueryArrayInfo(count, second));
    EXPECT_EQ(10u, count);
    EXPECT_EQ(0, second);
    UpdateTreeNode* child = nullptr;
    // The index starts at 1 but names and offsets start at 0: element 3 is "(a)[2]", at 2 * 4 = 8
    // bytes, with value 102.
    ASSERT_EQ(26, r.QueryArrayElementInfo(3, child));
    EXPECT_STREQ("(a)[2]", child->memberName());
    EXPECT_EQ(8u, child->offset());
    EXPECT_EQ("102", value(child));
    UpdateTreeNode* again = nullptr;
    ASSERT_EQ(26, r.QueryArrayElementInfo(3, again));
    // The node is not looked up among the existing children. Asking twice makes two nodes, and the
    // first stays in the list.
    EXPECT_NE(child, again);
    unsigned children = 0;
    for (TreeNode* c = r.firstChild(); c != nullptr; c = c->nextSibling()) ++children;
    EXPECT_EQ(2u, children);
    // An array without a bound, and types that have no elements.
    EXPECT_EQ(20, root(TypeItem(unit.array(2, TypeRecords::pre(130), 0)), bytes, "u").QueryArrayInfo(count, second));
    // With a size of 0 there is nothing to divide by the element size, and the count is given as
    // 999999.
    EXPECT_EQ(999999u, count);
    EXPECT_EQ(21, root(TypeItem(130u), bytes, "i").QueryArrayInfo(count, second));
    // root_ is the scalar from the line before, which refuses single elements with 27.
    EXPECT_EQ(27, root_->QueryArrayElementInfo(1, child));
    EXPECT_EQ(21, root(TypeItem(unit.array(3, TypeRecords::pre(0), 4)), bytes, "z").QueryArrayInfo(count, second));
}

TEST_F(ExpansionTest, PointerElementsOpenedOneByOneReloadEveryChild) {
    for (int narrow : {1, 0}) {  // 32- and 64-bit debuggees
        SCOPED_TRACE(narrow != 0 ? "32-bit" : "64-bit");
        state_._addr32 = narrow;
        script().memory.clear();
        root_.reset();
        std::vector<unsigned char> data(4 * 12);
        for (unsigned i = 0; i < 12; ++i) target_bytes::writeU32(data.data() + 4 * i, 7 * i);
        poke(0x4000, data);
        const TypeItem p(unit.pointer(1, TypeRecords::pre(130)));
        RootTreeNode& r = root(TypeItem(p), address(0x4000), "");
        // Set after the result was loaded and still used for the name "(ptr)[11]", so the text is
        // taken when a child is made.
        root_->setExpressionText(ByteString("ptr", 3));
        unsigned count = 0;
        int second = 0;
        ASSERT_EQ(20, r.QueryArrayInfo(count, second));
        EXPECT_EQ(999999u, count);
        // Read after QueryArrayInfo, so only the element queries are counted. The first query
        // reads 1 element, the second 2 and the twelfth 12, together 78.
        const unsigned before = reads();
        const unsigned n = 12;
        UpdateTreeNode* child = nullptr;
        for (unsigned i = 1; i <= n; ++i) ASSERT_EQ(26, r.QueryArrayElementInfo(i, child));
        // Every query reloads all children: n (n + 1) / 2 element reads.
        EXPECT_EQ(n * (n + 1) / 2, reads() - before);
        EXPECT_STREQ("(ptr)[11]", child->memberName());
        // The last child is index 11, so its value is 7 * 11 = 77.
        EXPECT_EQ("77", value(child));
    }
}

TEST_F(ExpansionTest, ClassMembersBasesAndTheFilters) {
    // class Base { int b; }; class Inner { int i; }; class C : Base { int x; Inner in; static int s; vptr; }.
    const TypeItem inner(unit.classType(20, "Inner", 4, unit.typeList(21, {unit.member(22, "i", TypeRecords::pre(130), 0)}), false, 1));
    const _TYPE_INDEX baseClass = unit.classType(10, "Base", 4, unit.typeList(11, {unit.member(12, "b", TypeRecords::pre(130), 0)}), false, 1);
    // A base is listed through a record of its own, which refers to the base's class record and
    // gives its offset in the derived object.
    TYPE_ENTRY be(TE_BASECLASS);
    be.baseclass.type = baseClass;
    be.baseclass.offset.low = 0;
    const _TYPE_INDEX baseItem = unit.add(13, be);
    // Flagged as the pointer to the virtual table, this member is never counted below.
    const _TYPE_INDEX vptr = unit.member(14, "_vptr", TypeRecords::pre(183), 12, TNclassmember::kVtablePointer);
    const _TYPE_INDEX stat = unit.member(15, "s", TypeRecords::pre(130), 0, TNclassmember::kStatic);
    // The static member is found through this name and its symbol, not through an offset in the
    // object.
    unit.entry(15).classmember.staticName = "_ZN1C1sE";
    const TypeItem c(unit.classType(1, "C", 16,
                                    unit.typeList(2, {baseItem, unit.member(3, "x", TypeRecords::pre(130), 4),
                                                      unit.member(4, "in", inner.index(), 8), vptr, stat}),
                                    false, 5));
    // Four words: b = 1 in the base, x = 2, in.i = 3, and the virtual table pointer at offset 12.
    const std::vector<unsigned char> bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0};
    script().symbol = nullptr;  // the static member's symbol is not found
    unsigned members = 0, bases = 0;
    void* scope = nullptr;
    _TYPE_INDEX index;
    RootTreeNode& r = root(c, bytes, "obj");
    ASSERT_EQ(22, r.QueryClassInfo(*result_, members, bases, scope, index));
    // Of the five listed items, x and in are the members; the base is counted apart, and the
    // static member is missing as long as it has no symbol.
    EXPECT_EQ(2u, members);
    EXPECT_EQ(1u, bases);
    EXPECT_TRUE(index.table == c.index().table && index.code == c.index().code);
    UpdateTreeNode* child = nullptr;
    unsigned char* name = nullptr;
    ASSERT_EQ(28, r.QueryClassDataMemInfo(1, child, name));
    EXPECT_STREQ("x", reinterpret_cast<char*>(name));
    EXPECT_EQ("2", value(child));
    ASSERT_EQ(28, r.QueryClassDataMemInfo(2, child, name));
    EXPECT_STREQ("in", reinterpret_cast<char*>(name));
    EXPECT_EQ(29, r.QueryClassDataMemInfo(3, child, name));
    // Starts at 9, so the 0 expected below is known to have been written.
    unsigned attributes = 9;
    ASSERT_EQ(30, r.QueryClassBaseClassInfo(1, child, name, attributes));
    EXPECT_STREQ("", reinterpret_cast<char*>(name));
    EXPECT_EQ(0u, attributes);
    EXPECT_TRUE(child->has(TreeNode::isBaseClassNode));
    EXPECT_EQ(31, r.QueryClassBaseClassInfo(2, child, name, attributes));
    // Counted again from the children made.
    ASSERT_EQ(22, r.QueryClassInfo(*result_, members, bases, scope, index));
    EXPECT_EQ(2u, members);
    EXPECT_EQ(1u, bases);

    ASSERT_EQ(54, DebugType::instance().SetDefaultRep(15, 13));  // no base classes
    // Needs a new root, since one already opened counts the children it has and would not show the
    // new setting.
    RootTreeNode& noBases = root(c, bytes, "obj");
    ASSERT_EQ(22, noBases.QueryClassInfo(*result_, members, bases, scope, index));
    EXPECT_EQ(2u, members);
    EXPECT_EQ(0u, bases);
    ASSERT_EQ(54, DebugType::instance().SetDefaultRep(15, 14));  // no class-typed members
    RootTreeNode& noMembers = root(c, bytes, "obj");
    ASSERT_EQ(22, noMembers.QueryClassInfo(*result_, members, bases, scope, index));
    EXPECT_EQ(1u, members);
    // The base is back: 14 replaces 13 instead of adding to it.
    EXPECT_EQ(1u, bases);
    // The static member's symbol found: its data lies at the symbol's address.
    ASSERT_EQ(54, DebugType::instance().SetDefaultRep(15, 12));
    // The symbol gives an offset of 0x100, and the script answers with 0x7000 as the base, so the
    // data is read at 0x7100, where the 9 is poked below.
    scripted::SymbolRecord symbol;
    symbol->kind = SE_STATIC;
    symbol->body.staticVariable.section = 1;
    symbol->body.staticVariable.addressLow = 0x100;
    script().symbol = &*symbol;
    script().address = address32() ? DebuggeeAddress(0x7000u).eeAddr() : DebuggeeAddress(0x7000ull).eeAddr();
    poke(0x7100, {0, 0, 0, 9});
    RootTreeNode& withStatic = root(c, bytes, "obj");
    ASSERT_EQ(22, withStatic.QueryClassInfo(*result_, members, bases, scope, index));
    EXPECT_EQ(3u, members);
    // The static member comes after x and in, as in the type list.
    ASSERT_EQ(28, withStatic.QueryClassDataMemInfo(3, child, name));
    EXPECT_STREQ("s", reinterpret_cast<char*>(name));
    EXPECT_TRUE(child->has(TreeNode::isStaticMember));
    EXPECT_EQ("9", value(child));
    // symbol is local to this test, so the script must not keep its address.
    script().symbol = nullptr;
    // Not a class.
    EXPECT_EQ(23, root(TypeItem(130u), {0, 0, 0, 0}, "i").QueryClassInfo(*result_, members, bases, scope, index));
}

TEST_F(ExpansionTest, ActionsOfPointersAndOthers) {
    // Starts at 9, so that a count of 0 is known to come from the call.
    unsigned short count = 9;
    unsigned short* list = nullptr;
    RootTreeNode& p = root(TypeItem(unit.pointer(1, TypeRecords::pre(130))), address(0x10), "p");
    // The return code is 75 whether or not there are actions; only the count tells the difference.
    EXPECT_EQ(75, p.QueryActions(count, list));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(1u, list[0]);
    // A generic pointer and a scalar offer nothing; without the engine's
    // show_self service a class offers nothing either.
    EXPECT_EQ(75, root(TypeItem(183u), address(0x10), "v").QueryActions(count, list));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(75, root(TypeItem(130u), {0, 0, 0, 0}, "i").QueryActions(count, list));
    EXPECT_EQ(0u, count);
    const TypeItem c(unit.classType(2, "C", 4, unit.typeList(3, {unit.member(4, "x", TypeRecords::pre(130), 0)}), false, 1));
    EXPECT_EQ(75, root(c, {0, 0, 0, 0}, "c").QueryActions(count, list));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0, root_->hasShowSelfAction(c));
}

namespace {
// The service is a plain function without arguments, so the test steers its answer through this
// variable.
UBYTE2 engineOffersShowSelf = 1;
UBYTE2 showSelfService() { return engineOffersShowSelf; }
}  // namespace

TEST_F(ExpansionTest, ShowSelfOnlyForAPlainMemberFunctionWithoutParameters) {
    // The cast fits the function into the table's common entry type; it has to be called with its
    // real signature again.
    SVC::_serviceFunctions.entry[38] = reinterpret_cast<EvaluatorEntry>(&showSelfService);
    static int classCell = 0;
    // Gives the script a class context that is not null; the cell only lends its address.
    script().classContext = reinterpret_cast<CONTEXT_INFO*>(&classCell);
    // The demangled text decides about parameters: the parentheses must hold nothing, blanks, or
    // exactly void, so "voidish" is refused. Inline and static functions are refused by their
    // flags, and so is a function without a demangled name.
    const struct {
        const char* demangled;
        unsigned flags;
        UBYTE2 engine;
        int offered;
    } cases[] = {
        {"C::show_self()", 0, 1, 1},
        {"C::show_self(void)", 0, 1, 1},
        {"C::show_self ( void ) const", TNmemberfunction::kConst, 1, 1},
        {"C::show_self( )", 0, 1, 1},
        {"C::show_self(int)", 0, 1, 0},
        {"C::show_self(voidish)", 0, 1, 0},
        {"C::show_self()", TNmemberfunction::kInline, 1, 0},
        {"C::show_self()", TNmemberfunction::kStatic, 1, 0},
        {nullptr, 0, 1, 0},
        {"C::show_self()", 0, 0, 0},  // the engine does not offer it
    };
    // Each class uses the numbers code to code + 4, and steps of 10 keep the cases apart.
    unsigned code = 100;
    std::deque<std::string> names;  // one class per case: class scopes are shared by type
    for (const auto& c : cases) {
        // The records are given c_str() pointers, so the strings must stay where they are; growing
        // a deque at the end does not move them.
        names.push_back("C" + std::to_string(code));
        SCOPED_TRACE(std::string(c.demangled != nullptr ? c.demangled : "(none)") + " " + std::to_string(c.flags));
        engineOffersShowSelf = c.engine;
        TYPE_ENTRY f(TE_MEMBERFUNCTION);
        f.memberfunction.name = "show_self";
        f.memberfunction.demangledName = c.demangled;
        f.memberfunction.flags = c.flags;
        // This record is the same in every case and has no parameters, so "(int)" is refused
        // because of the demangled name alone.
        f.memberfunction.fcnInfo = unit.function(code + 1, TypeRecords::pre(151));
        const _TYPE_INDEX fn = unit.add(code + 2, f);
        const TypeItem cls(unit.classType(code, names.back().c_str(), 4,
                                          unit.typeList(code + 3, {unit.member(code + 4, "x", TypeRecords::pre(130), 0), fn}),
                                          false, 2));
        RootTreeNode& r = root(cls, {0, 0, 0, 0}, "c");
        EXPECT_EQ(c.offered, r.hasShowSelfAction(cls));
        unsigned short count = 9;
        unsigned short* list = nullptr;
        EXPECT_EQ(75, r.QueryActions(count, list));
        EXPECT_EQ(static_cast<unsigned>(c.offered), count);
        // The list is read only when an action is offered.
        if (c.offered != 0) EXPECT_EQ(2u, list[0]);
        code += 10;
    }
    // The table outlives the test, and the test of pointers and others expects no such service.
    // The loop has no ASSERT that could leave before this line.
    SVC::_serviceFunctions.entry[38] = nullptr;
}
