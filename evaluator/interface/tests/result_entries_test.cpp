// The result-tree, data-type, full-name and address entries over trees of
// scripted records and memory: argument checks, codes and texts.
#include <gtest/gtest.h>

#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/result_entries.h"
#include "evaluator/results/debug_type.h"
#include "evaluator/results/tests/results_fixture.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "foundation/target_bytes.h"

using scripted::poke;
using scripted::script;

namespace {

// Calls the result entries directly with trees built by hand: a test describes a type in unit,
// wraps bytes in a StackItem, sets a RootTreeNode over them and passes both as the entries' opaque
// pointers. Codes are compared as plain numbers, so renumbering one breaks the tests here. The
// entries also read shared state, namely the current HandleState, the scripted engine behind
// script() and the compiler set on UpdateTreeNode, so a test that redirects one of these affects
// the calls that follow it.
UBYTE1* u(const char* s) { return reinterpret_cast<UBYTE1*>(const_cast<char*>(s)); }
std::string s(const UBYTE1* p) { return p == nullptr ? std::string("(null)") : std::string(reinterpret_cast<const char*>(p)); }

// number() is handed only a text and a context, so the state its items need reaches it through
// this pointer, which SetUp sets before a test runs.
HandleState* literalState = nullptr;
// Owns its item; the pointer from value() is good only while the expression lives.
struct Literal : UpdateExpression {
    std::unique_ptr<StackItem> item;
    StackItem* value() override { return item.get(); }
};
// Takes the place of the expression compiler for updates: the text goes through atoi and becomes a
// 32-bit signed item of type 130, so "300" gives 300 and a text without leading digits gives 0.
std::unique_ptr<UpdateExpression> number(const unsigned char* text, CONTEXT_INFO*) {
    std::unique_ptr<Literal> e(new Literal);
    e->item.reset(new StackItemS<std::int32_t>(*literalState, std::atoi(reinterpret_cast<const char*>(text)), 130));
    return std::unique_ptr<UpdateExpression>(std::move(e));
}

}  // namespace

class ResultEntriesTest : public ResultsTest {
protected:
    // Installs number() as the compiler, so that DbgUpdateTreeValue can turn a new value's text
    // into an item without the real parser.
    void SetUp() override {
        ResultsTest::SetUp();
        literalState = &state_;
        UpdateTreeNode::setCompiler(number);
    }
    // The compiler is set through a static call and would outlast the fixture, so it is removed
    // before the base class tears down.
    void TearDown() override {
        UpdateTreeNode::setCompiler(nullptr);
        ResultsTest::TearDown();
    }
    TREE_NODE_INFO* node(TreeNode* n) { return reinterpret_cast<TREE_NODE_INFO*>(n); }
    EVAL_RESULT_INFO* eval(StackItem* i) { return reinterpret_cast<EVAL_RESULT_INFO*>(i); }
    TYPE_RESULT_INFO* typed(StackItem* i) { return reinterpret_cast<TYPE_RESULT_INFO*>(i); }
    // Gives a context that is distinct and not null; the address of cell_ serves as its identity.
    CONTEXT_INFO* context() { return reinterpret_cast<CONTEXT_INFO*>(&cell_); }
    int cell_ = 0;
};

TEST_F(ResultEntriesTest, FullNamesAreBuiltExactly) {
    EXPECT_EQ("a.b", s(DbgStructElementFullName(nullptr, nullptr, u("a"), u("b"))));
    // A missing part makes this entry return null, which s() shows as "(null)". Other entries
    // answer differently: the array entry below gives an empty text, and the pointer entry repeats
    // its last one.
    EXPECT_EQ("(null)", s(DbgStructElementFullName(nullptr, nullptr, u("a"), nullptr)));
    EXPECT_EQ("(null)", s(DbgStructElementFullName(nullptr, nullptr, nullptr, u("b"))));
    EXPECT_EQ("obj.m", s(DbgClassDataMemberFullName(nullptr, nullptr, u("obj"), u("m"))));
    EXPECT_EQ("a[2]", s(DbgArrayElementFullName(nullptr, nullptr, u("a"), 3)));
    // The new subscript goes after the existing one: element 1 of (p)[0] is (p)[0][0].
    EXPECT_EQ("(p)[0][0]", s(DbgArrayElementFullName(nullptr, nullptr, u("(p)[0]"), 1)));
    EXPECT_EQ("", s(DbgArrayElementFullName(nullptr, nullptr, nullptr, 3)));
    EXPECT_EQ("*p", s(DbgDerefPointerFullName(nullptr, nullptr, u("p"))));
    EXPECT_EQ("(p->x)", s(DbgMakeUnambiguousFullName(u("p->x"))));
    // The base class's spelling comes from the node, not from the argument.
    const TypeItem base(unit.classType(1, "Base", 4, unit.typeList(2, {}), false, 0));
    UpdateTreeNode baseNode(base, TypeItem(130u), "");
    EXPECT_EQ("(*((Base*)&obj))", s(DbgClassBaseClassFullName(nullptr, node(&baseNode), u("obj"), u("ignored"))));
    // A missing text leaves the entry's last text.
    EXPECT_EQ("(*((Base*)&obj))", s(DbgClassBaseClassFullName(nullptr, node(&baseNode), nullptr, u("x"))));
    // The entry still holds "*p" from the call above, and a null parent leaves it there.
    EXPECT_EQ("*p", s(DbgDerefPointerFullName(nullptr, nullptr, nullptr)));
    // Each entry keeps its own text.
    EXPECT_EQ("a.b", s(DbgStructElementFullName(nullptr, nullptr, u("a"), u("b"))));
    // The array entry was last left empty by its null parent; a valid call fills it again.
    EXPECT_EQ("a[2]", s(DbgArrayElementFullName(nullptr, nullptr, u("a"), 3)));
}

TEST_F(ResultEntriesTest, TypeFullNameThroughTheCurrentHandleOnly) {
    const _TYPE_INDEX p = unit.pointer(1, TypeRecords::pre(130));
    EXPECT_EQ("int*", s(DbgBuildTypeFullName(nullptr, p)));
    HandleState::makeCurrent(nullptr);
    // Without a current handle the type cannot be spelled, and the answer is an empty text, not
    // null.
    EXPECT_EQ("", s(DbgBuildTypeFullName(nullptr, p)));
}

TEST_F(ResultEntriesTest, TreeEntriesCheckTheirArguments) {
    std::vector<unsigned char> bytes(12);
    // Offset 4 is the second 4-byte integer, so 77 is the value of the element that index 2 asks
    // for.
    target_bytes::writeU32(bytes.data() + 4, 77);
    const TypeItem a(unit.array(1, TypeRecords::pre(130), 12));
    std::unique_ptr<StackItem> result = item(a, bytes);
    RootTreeNode root(a, state_);
    root.setExpressionText(ByteString("a", 1));
    root.loadExpressionResult(*result);
    UBYTE4 count = 0;
    std::int32_t bound = -1;
    // Either output pointer being null is enough for code 21. The null first argument is not the
    // reason, since the call with both outputs succeeds with it.
    EXPECT_EQ(21, DbgQueryArrayInfo(nullptr, node(&root), nullptr, &bound));
    EXPECT_EQ(21, DbgQueryArrayInfo(nullptr, node(&root), &count, nullptr));
    ASSERT_EQ(20, DbgQueryArrayInfo(nullptr, node(&root), &count, &bound));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(0, bound);
    TREE_NODE_INFO* child = nullptr;
    EXPECT_EQ(27, Dbg2QueryArrayElementInfo(nullptr, node(&root), 2, nullptr));
    // child is used again by the updates further down. The failing struct and class queries in
    // between also receive &child, and must leave it on element 2.
    ASSERT_EQ(26, Dbg2QueryArrayElementInfo(nullptr, node(&root), 2, &child));
    UBYTE1* text = nullptr;
    ASSERT_EQ(38, DbgFormatTreeValue(child, 2, eval(result.get()), &text));
    EXPECT_EQ("77", s(text));
    // Formatting needs the evaluated result as well as the node; without it the code is 41 instead
    // of 38.
    EXPECT_EQ(41, DbgFormatTreeValue(child, 2, nullptr, &text));
    UBYTE1* name = nullptr;
    EXPECT_EQ(19, DbgQueryStructInfo(nullptr, node(&root), nullptr));
    EXPECT_EQ(19, DbgQueryStructInfo(nullptr, node(&root), &count));
    EXPECT_EQ(25, Dbg2QueryStructElementInfo(nullptr, node(&root), 1, &child, nullptr));
    EXPECT_EQ(29, DbgQueryClassDataMemInfo(nullptr, node(&root), 1, &child, nullptr));
    UBYTE4 flags = 0;
    EXPECT_EQ(31, DbgQueryClassBaseClassInfo(nullptr, node(&root), 1, &child, &name, nullptr));
    UBYTE4 members = 0, bases = 0;
    CONTEXT_INFO* scope = nullptr;
    TYPE_INDEX index{};
    // Here the null first argument does matter: this entry needs the type result and answers 23
    // without it.
    EXPECT_EQ(23, DbgQueryClassInfo(nullptr, node(&root), &members, &bases, &scope, &index));
    // Children exist: they are counted.
    EXPECT_EQ(22, DbgQueryClassInfo(typed(result.get()), node(&root), &members, &bases, &scope, &index));
    // The array has three elements, but the element query above built a node just for index 2, so
    // one child is counted.
    EXPECT_EQ(1u, members);
    (void)flags;

    // A node's address: the result's plus the node's offset.
    std::unique_ptr<StackItem> scalar = item(TypeItem(130u), {0, 0, 0, 1}, 0x2000);
    RootTreeNode scalarRoot(TypeItem(130u), state_);
    // Type 129 and offset 4 differ from the root's 130 and 0, so the checks can tell the member's
    // address and type from the root's.
    UpdateTreeNode* member = new UpdateTreeNode(TypeItem(129u), "m", 4);
    scalarRoot.addChild(member);
    EE_ADDR at{};
    EXPECT_EQ(57, Dbg2CalcStackItemAddress(nullptr, eval(scalar.get()), node(member), &at, &index));
    ASSERT_EQ(56, Dbg2CalcStackItemAddress(context(), eval(scalar.get()), node(member), &at, &index));
    // The result lies at 0x2000 and the member 4 bytes into it: 0x2000 + 4 = 0x2004.
    EXPECT_EQ(0x2004u, DebuggeeAddress(at).addr());
    EXPECT_EQ(129u, index.index);
    RootTreeNode bare(TypeItem(130u), state_);
    // This root has no children and its type is no class, so there is nothing to count.
    EXPECT_EQ(23, DbgQueryClassInfo(typed(scalar.get()), node(&bare), &members, &bases, &scope, &index));

    // Updates: an empty text never reaches the tree; a number is written.
    script().calls[10] = 0;
    EXPECT_EQ(48, DbgUpdateTreeValue(context(), eval(result.get()), child, 2, u("")));
    EXPECT_EQ(48, DbgUpdateTreeValue(nullptr, eval(result.get()), child, 2, u("5")));
    // The counter was cleared before the two refused updates; still 0, it shows that neither
    // reached this engine service.
    EXPECT_EQ(0u, script().calls[10]);
    // The array starts at 0x1000, so element 2 takes the four bytes from 0x1004, which the next
    // check reads back as 300.
    ASSERT_EQ(46, DbgUpdateTreeValue(context(), eval(result.get()), child, 2, u("300")));
    EXPECT_EQ(300u, target_bytes::readU32(std::vector<unsigned char>{script().memory[0x1004], script().memory[0x1005],
                                                                      script().memory[0x1006], script().memory[0x1007]}
                                              .data()));
    // The array result itself has no location: only a string changes it.
    EXPECT_EQ(66, DbgUpdateTreeValue(context(), eval(result.get()), node(&root), 2, u("1")));
}

TEST_F(ResultEntriesTest, ResultTypeAndActions) {
    const TypeItem p(unit.pointer(1, TypeRecords::pre(130)));
    std::unique_ptr<StackItem> result = item(p, {0, 0, 0x10, 0});
    RootTreeNode root(p, state_);
    root.loadExpressionResult(*result);
    UBYTE2 count = 0, defaultIndex = 0, dataType = 0;
    UBYTE2 *classes = nullptr, *reps = nullptr;
    UBYTE1* typeName = nullptr;
    script().lines.clear();
    // With typeName null the entry refuses with 17 and also writes the code and its name to the
    // trace, which the loop below looks for.
    EXPECT_EQ(17, DbgQueryResultType(typed(result.get()), node(&root), &count, &classes, &reps, &defaultIndex, nullptr));
    bool unknown = false;
    for (const std::string& line : script().lines)
        unknown = unknown || line.find("DbgQueryResultType(536) returned 17 (DBG_RESULT_TYPE_UNKNOWN)") != std::string::npos;
    EXPECT_TRUE(unknown);
    // The two entries answer alike, so the trace must name the one that was called and not the
    // other.
    for (const std::string& line : script().lines)
        EXPECT_EQ(std::string::npos, line.find("DbgQueryResultsRepsAndDataType")) << line;
    ASSERT_EQ(16, DbgQueryResultsRepsAndDataType(typed(result.get()), node(&root), &count, &classes, &reps,
                                                 &defaultIndex, &typeName, &dataType));
    EXPECT_EQ(4u, dataType);
    EXPECT_EQ("int*", s(typeName));
    EXPECT_EQ(16, DbgQueryResultType(typed(result.get()), node(&root), &count, &classes, &reps, &defaultIndex, &typeName));

    // Actions need no current handle.
    HandleState::makeCurrent(nullptr);
    UBYTE2 n = 0;
    UBYTE2* list = nullptr;
    // A null count gives 76 even though the list pointer is valid.
    EXPECT_EQ(76, DbgQueryActions(node(&root), nullptr, &list));
    ASSERT_EQ(75, DbgQueryActions(node(&root), &n, &list));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(1u, list[0]);
}

TEST_F(ResultEntriesTest, DataTypeTableAndMemberFunctions) {
    UBYTE4 count = 0;
    UBYTE4* list = nullptr;
    ASSERT_EQ(50, DbgQueryTypes(&count, &list, 2));
    EXPECT_EQ(13u, count);
    ASSERT_EQ(50, DbgQueryTypes(&count, &list, 1));
    EXPECT_EQ(11u, count);
    EXPECT_EQ(53, DbgQueryTypeRepresentations(3, nullptr, &list));
    ASSERT_EQ(52, DbgQueryTypeRepresentations(3, &count, &list));
    EXPECT_EQ(2u, count);
    // Type 3 has two representations: 6 is refused with 55, while 1 and 2 are both accepted.
    EXPECT_EQ(55, DbgSetDefaultRep(3, 6));
    EXPECT_EQ(54, DbgSetDefaultRep(3, 1));
    EXPECT_EQ(54, DbgSetDefaultRep(3, 2));

    EE_ADDR at{};
    at.bits = 32;
    at.value64 = 0x1234;
    // The address is filled beforehand so that the zero afterwards proves the failing call cleared
    // value64; bits must survive.
    EXPECT_EQ(74, DbgQueryMemberFunctionAddr(nullptr, nullptr, &at));
    EXPECT_EQ(0u, at.value64);
    EXPECT_EQ(32u, at.bits);
    // A node of a scalar has no class scope.
    std::unique_ptr<StackItem> result = item(TypeItem(130u), {0, 0, 0, 1});
    RootTreeNode root(TypeItem(130u), state_);
    // Set again because the call above left 0, which would hide a missing clear.
    at.value64 = 0x1234;
    EXPECT_EQ(74, DbgQueryMemberFunctionAddr("show_self", node(&root), &at));
    EXPECT_EQ(0u, at.value64);
}

TEST_F(ResultEntriesTest, TheHandleKeepsOneRootOverItsState) {
    InternalRepresentation handle(2, reinterpret_cast<const unsigned char*>("x"));
    // The handle takes the fixture's address width, so its tree works with the same pointer size
    // as the scripted engine.
    handle._state._addr32 = state_._addr32;
    HandleState::makeCurrent(&handle._state);
    const TypeItem t(130u);
    RootTreeNode* root = handle.getTreeRoot(t);
    ASSERT_NE(nullptr, root);
    // A second request for the same type returns the node already built, not a new tree.
    EXPECT_EQ(root, handle.getTreeRoot(t));
    EXPECT_EQ(&handle._state, root->internalRep());
    // The unnamed root's elements take the expression's text.
    EXPECT_EQ("x", std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(root->expressionText()))));
    root->setFlag(TreeNode::isLoaded, false);
    // After the loaded flag is cleared, setInternalRepresentation must still leave the handle's
    // state as the current one.
    root->setInternalRepresentation();
    EXPECT_EQ(&handle._state, HandleState::current());
    handle.reset();
    // reset() drops the tree, so root must not be used from here on.
    EXPECT_EQ(nullptr, handle._treeRoot);
    // handle is destroyed at the end of the test, so the fixture's own state is made current
    // before TearDown runs.
    HandleState::makeCurrent(&state_);
}

TEST_F(ResultEntriesTest, MemberFunctionAddressFromItsSymbol) {
    // Static, because script() still holds its address after the test has ended.
    static int classCell = 0;
    script().classContext = reinterpret_cast<CONTEXT_INFO*>(&classCell);
    TYPE_ENTRY f(TE_MEMBERFUNCTION);
    f.memberfunction.name = "run";
    f.memberfunction.mangledName = "_ZN1M3runEv";
    f.memberfunction.fcnInfo = unit.function(2, TypeRecords::pre(151));
    // Class M has a data member x and the member function run; the lookup by name has to pick the
    // function's entry.
    const TypeItem m(unit.classType(1, "M", 4, unit.typeList(3, {unit.member(4, "x", TypeRecords::pre(130), 0), unit.add(5, f)}),
                                    false, 2));
    std::unique_ptr<StackItem> result = item(m, {0, 0, 0, 0});
    RootTreeNode root(m, state_);
    root.loadExpressionResult(*result);
    scripted::SymbolRecord symbol;
    symbol->kind = SE_MEMBER_FUNCTION;
    symbol->body.memberFunction.section = 1;
    // The symbol gives an offset in its section, and the scripted engine supplies 0x7000 as the
    // address to add it to: 0x7000 + 0x40 = 0x7040.
    symbol->body.memberFunction.addressLow = 0x40;
    script().symbol = &*symbol;
    script().address = address32() ? DebuggeeAddress(0x7000u).eeAddr() : DebuggeeAddress(0x7000ull).eeAddr();
    // The handle's context is a compilation unit's: the file scope's.
    state_._context = context();
    script().word = 1;
    EE_ADDR at{};
    // The caller states the address width before the call, matching the width of the scripted
    // address.
    at.bits = address32() ? 32 : 64;
    ASSERT_EQ(73, DbgQueryMemberFunctionAddr("run", node(&root), &at));
    EXPECT_EQ(0x7040u, at.value64);
    // A name the class does not have, and a symbol of another kind.
    EXPECT_EQ(74, DbgQueryMemberFunctionAddr("walk", node(&root), &at));
    // at still held 0x7040 from the successful call, so the 0 shows that a failed lookup does not
    // leave an old address behind.
    EXPECT_EQ(0u, at.value64);
    symbol->kind = SE_STATIC;
    EXPECT_EQ(74, DbgQueryMemberFunctionAddr("run", node(&root), &at));
    EXPECT_EQ(0u, at.value64);
    // symbol is a local, so the script's pointer to it is cleared before it goes out of scope.
    script().symbol = nullptr;
}
