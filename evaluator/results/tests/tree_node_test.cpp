// Result trees: members read in place from the parent's data, references,
// static members, base classes inside and outside the object, elements of
// arrays and pointers, values the evaluator holds, links and destruction,
// and each node's data type and representations.
#include <gtest/gtest.h>

#include "evaluator/results/debug_type.h"
#include "evaluator/results/tests/results_fixture.h"
#include "evaluator/runtime/stack_item_string.h"
#include "foundation/target_bytes.h"

namespace {

using scripted::poke;
using scripted::script;

// Each test pairs a scripted result with a node tree built by hand, then checks the text, address
// and loaded flag of single nodes. Where members are formatted, the root is formatted or loaded
// with the same result first, since that step carries the new data down to the children.
class TreeNodeTest : public ResultsTest {
protected:
    // Returns the text only for return code 38; any other code comes back as decimal digits. An
    // expected "41" in these tests is therefore a return code and not a value, which is why no
    // test datum formats as 41. The text is copied at once, so the string does not depend on the
    // node's buffer.
    std::string value(FormatTreeNode& node, StackItem& result, int rep = 2) {
        const char* text = nullptr;
        const unsigned short rc = node.FormatValue(rep, result, text);
        return rc == 38 ? std::string(text) : std::to_string(rc);
    }
    // Comparing this counter before and after a step shows whether the step went to the debuggee
    // or was served from data already held.
    unsigned reads() const { return script().calls[9]; }
    // The node is handed to its parent, and callers keep only a borrowed pointer that must not
    // outlive the tree. Only the destruction test deletes such nodes itself. The offset is
    // relative to the parent, not to the root.
    FormatTreeNode* child(TreeNode& parent, const TypeItem& t, const char* name, unsigned offset) {
        FormatTreeNode* node = new FormatTreeNode(t, name, offset);
        parent.addChild(node);
        return node;
    }
    // struct holder { int a; char b; int& r; long double ld; unsigned f : 3 at the last byte; } of 32 bytes.
    TypeItem holderType() {
        // The reference's target is the primitive with code 130, the same code the tests use for
        // int members.
        const _TYPE_INDEX ref = unit.add(2, [] {
            TYPE_ENTRY e(TE_REFERENCE);
            e.reference.type = TypeRecords::pre(130);
            return e;
        }());
        // Besides returning the class, the method fills refType and fieldType, so a test must call
        // it before using either of them.
        refType = TypeItem(ref);
        // Three bits counted from the most significant end of the byte: 0xA0 is 1010 0000, whose
        // top three bits 101 format as 5.
        fieldType = TypeItem(unit.bitstring(3, 3, 0, 0));
        // The member list is empty on purpose of the layout being set elsewhere: the tests attach
        // members as child nodes with explicit offsets, and the class record contributes its name
        // and its size of 32, against which those offsets are checked.
        return TypeItem(unit.classType(1, "holder", 32, unit.typeList(4, {}), true, 0));
    }
    // Lays out a 32-bit holder in big-endian order: a at 0, b at 4, the reference's address at 8,
    // the long double at 12 to 27 and the bit field in byte 31. Bytes 28 to 30 stay zero.
    std::vector<unsigned char> holderBytes(int a, unsigned refTarget) {
        std::vector<unsigned char> b(32, 0);
        target_bytes::writeS32(b.data(), a);
        b[4] = 'x';
        target_bytes::writeU32(b.data() + 8, refTarget);
        // The long double is a pair of doubles, 1.5 followed by 2 to the power -54. The second
        // half is too small to alter the sum when rounded to a double, so the value shows as 1.5
        // while the hexadecimal form still shows all sixteen bytes.
        target_bytes::writeU64(b.data() + 12, 0x3FF8000000000000ull);
        target_bytes::writeU64(b.data() + 20, 0x3C90000000000000ull);
        b[31] = 0xA0;  // the field's bits 101
        return b;
    }
    // Both stay empty until holderType() has run.
    TypeItem refType, fieldType;
};

TEST_F(TreeNodeTest, MembersAreReadInPlaceFromTheParentsData) {
    const TypeItem holder = holderType();
    poke(0x3000, {0, 0, 0, 42});
    // No address is given, so the item sits at the fixture's default, 0x1000, from which the
    // member addresses below are counted.
    std::unique_ptr<StackItem> result = item(holder, holderBytes(7, 0x3000));
    RootTreeNode root(holder, state_);
    FormatTreeNode* a = child(root, TypeItem(130u), "a", 0);
    FormatTreeNode* b = child(root, TypeItem(128u), "b", 4);
    FormatTreeNode* r = child(root, refType, "r", 8);
    FormatTreeNode* ld = child(root, TypeItem(138u), "ld", 12);
    FormatTreeNode* f = child(root, fieldType, "f", 31);
    EXPECT_EQ("41", value(root, *result));  // a structure has no text of its own
    // Taken after the root has been formatted, so reads made for the root do not count. The
    // members formatted up to the second check must leave the number unchanged.
    const unsigned before = reads();
    EXPECT_EQ("7", value(*a, *result));
    EXPECT_EQ("'x'", value(*b, *result, 5));
    EXPECT_EQ("0x3FF80000000000003C90000000000000", value(*ld, *result, 1));
    EXPECT_EQ("1.5", value(*ld, *result, 8));
    // A field in the holder's last byte: no byte past the holder is read.
    EXPECT_EQ("5", value(*f, *result));
    EXPECT_EQ(before, reads());
    // A field whose bits would reach past the holder has no text.
    FormatTreeNode* wide = child(root, TypeItem(unit.bitstring(5, 12, 4, 0)), "w", 31);
    // Twelve bits starting in byte 31 need at least one more byte, but the holder ends there. The
    // node answers with code 41 instead of fetching the rest.
    EXPECT_EQ("41", value(*wide, *result));
    // The reference reads four bytes at the address stored in the parent.
    EXPECT_TRUE(r->has(TreeNode::isReferenceNode));
    EXPECT_EQ("42", value(*r, *result));
    // A reference node's location is the object referred to, 0x3000, not the slot at 0x1008 that
    // stores the address. An ordinary member such as b is located at holder address plus offset.
    EXPECT_EQ(0x3000u, r->location().address().addr());
    EXPECT_EQ(0x1000u + 4, b->location().address().addr());
    // A new result: formatting again reloads the members from its buffer.
    script().memory.clear();
    poke(0x3000, {0, 0, 0, 43});
    std::unique_ptr<StackItem> second = item(holder, holderBytes(-9, 0x3000), 0x1800);
    EXPECT_EQ("41", value(root, *second));
    EXPECT_EQ("-9", value(*a, *second));
    EXPECT_EQ("43", value(*r, *second));
    EXPECT_EQ(0x1800u + 4, b->location().address().addr());
    // A member that would lie past its holder stays unloaded.
    FormatTreeNode* past = child(root, TypeItem(130u), "past", 30);
    past->loadFromParent();
    EXPECT_FALSE(past->has(TreeNode::isLoaded));
}

TEST_F(TreeNodeTest, StaticMembersAndBaseClasses) {
    const TypeItem holder = holderType();
    std::unique_ptr<StackItem> result = item(holder, holderBytes(1, 0));
    poke(0x5000, {0, 0, 0, 99});
    RootTreeNode root(holder, state_);
    FormatTreeNode* count = child(root, TypeItem(130u), "count", 0);
    // The static address takes precedence over the offset: at offset 0 the holder contains 1, so
    // the expected 99 proves that the value came from 0x5000.
    count->setStaticAddress(DebuggeeAddress(0x5000u));
    TYPE_ENTRY inside(TE_BASECLASS), outside(TE_BASECLASS);
    // The base is 4 bytes long. At offset 4 it covers bytes 4 to 7 and lies within the holder; at
    // offset 100 it starts past the 32 bytes, so that node must stay unloaded.
    inside.baseclass.offset.low = 4;
    outside.baseclass.offset.low = 100;
    const TypeItem base(unit.classType(20, "base", 4, unit.typeList(21, {}), false, 0));
    // The base class must already be in the unit, as both records refer to it by index, and the
    // index has to be set before the records themselves are added.
    inside.baseclass.type = base.index();
    outside.baseclass.type = base.index();
    // This constructor gets no offset argument; the node takes it from the base class record, as
    // the check for 4 confirms.
    FormatTreeNode* in = new FormatTreeNode(base, TypeItem(unit.add(22, inside)), "base");
    FormatTreeNode* out = new FormatTreeNode(base, TypeItem(unit.add(23, outside)), "far");
    root.addChild(in);
    root.addChild(out);
    // Offsets add up through the levels: 4 for the base plus 0 for the member gives holder byte 4,
    // which contains 'x'.
    FormatTreeNode* inMember = child(*in, TypeItem(128u), "c", 0);
    EXPECT_EQ("41", value(root, *result));
    EXPECT_EQ("99", value(*count, *result));
    EXPECT_EQ(0x5000u, count->location().address().addr());
    EXPECT_TRUE(in->has(TreeNode::isLoaded));
    EXPECT_EQ(4u, in->offset());
    EXPECT_EQ(0x1004u, in->location().address().addr());
    EXPECT_EQ("'x'", value(*inMember, *result, 5));
    EXPECT_FALSE(out->has(TreeNode::isLoaded));
    EXPECT_EQ("41", value(*out, *result));
}

TEST_F(TreeNodeTest, ElementsOfArraysAndPointers) {
    const TypeItem ints(unit.array(30, TypeRecords::pre(130), 12));
    poke(0x2000, {0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12});
    // The item carries no bytes, only the address 0x2000. Elements are read from debuggee memory,
    // unlike structure members, which come from the parent's buffer.
    std::unique_ptr<StackItem> array = item(ints, {}, 0x2000);
    RootTreeNode root(ints, state_);
    FormatTreeNode* e1 = child(root, TypeItem(130u), "(0)[1]", 4);
    EXPECT_EQ("0x00002000", value(root, *array, 9));
    // Element 1 lies at 0x2000 + 4, where the scripted bytes 0, 0, 0, 11 stand.
    EXPECT_EQ("11", value(*e1, *array));
    EXPECT_EQ(0x2004u, e1->location().address().addr());

    // A pointer opened as an array: the target's elements; a pointer element
    // keeps its own copy of the pointer.
    const TypeItem intPointer(130u | TE_Primitive::kPointer);
    // Two 4-byte pointers, 0x2000 and 0x2008, into the integers scripted above.
    poke(0x2100, {0, 0, 0x20, 0x00, 0, 0, 0x20, 0x08});
    const TypeItem pointers(unit.array(31, intPointer.index(), 8));
    std::unique_ptr<StackItem> table = item(pointers, {}, 0x2100);
    RootTreeNode tableRoot(pointers, state_);
    FormatTreeNode* p1 = child(tableRoot, intPointer, "(0)[1]", 4);
    // The child's offset counts from the pointer's value, not from the place where the pointer is
    // stored. Element 1 at 0x2104 holds 0x2008, and the third integer there is 12.
    FormatTreeNode* target = child(*p1, TypeItem(130u), "(1)[0]", 0);
    EXPECT_EQ("0x00002100", value(tableRoot, *table, 9));
    EXPECT_EQ("0x00002008", value(*p1, *table, 9));
    EXPECT_EQ("12", value(*target, *table));
    EXPECT_EQ(0x2008u, target->location().address().addr());

    // A two-dimensional array: a row holds its own address.
    const TypeItem row(unit.array(32, TypeRecords::pre(130), 8));
    const TypeItem grid(unit.array(33, row.index(), 16));
    poke(0x2200, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4});
    std::unique_ptr<StackItem> g = item(grid, {}, 0x2200);
    RootTreeNode gridRoot(grid, state_);
    FormatTreeNode* row1 = child(gridRoot, row, "(0)[1]", 8);
    // Row 1 starts at 0x2200 + 8 = 0x2208, and its cell 1 at 0x2208 + 4 = 0x220C, which holds 4.
    FormatTreeNode* cell = child(*row1, TypeItem(130u), "(1)[1]", 4);
    EXPECT_EQ("0x00002200", value(gridRoot, *g, 9));
    EXPECT_EQ("0x00002208", value(*row1, *g, 9));
    EXPECT_EQ("4", value(*cell, *g));

    // An element whose read fails has no value.
    std::unique_ptr<StackItem> far = item(ints, {}, 0x9000);
    RootTreeNode farRoot(ints, state_);
    FormatTreeNode* missing = child(farRoot, TypeItem(130u), "(0)[0]", 0);
    EXPECT_EQ("0x00009000", value(farRoot, *far, 9));
    EXPECT_EQ("41", value(*missing, *far));
}

TEST_F(TreeNodeTest, ElementsInASixtyFourBitDebuggee) {
    // Switched before any item is built, so that pointers and references are taken as 8 bytes
    // wide.
    width64();
    const TypeItem intPointer(130u | TE_Primitive::kPointer);
    const TypeItem pointers(unit.array(34, intPointer.index(), 16));
    // All addresses lie above 4 GB, so cutting one down to 32 bits would miss the scripted memory.
    // The second pointer, at offset 8, is 0x100003004, where 0xFFFFFFFE reads as -2.
    poke(0x100002100ull, {0, 0, 0, 1, 0, 0, 0x30, 0x00, 0, 0, 0, 1, 0, 0, 0x30, 0x04});
    poke(0x100003004ull, {0xff, 0xff, 0xff, 0xfe});
    std::unique_ptr<StackItem> table = item(pointers, {}, 0x100002100ull);
    RootTreeNode root(pointers, state_);
    FormatTreeNode* p1 = child(root, intPointer, "(0)[1]", 8);
    FormatTreeNode* target = child(*p1, TypeItem(130u), "(1)[0]", 0);
    EXPECT_EQ("0x0000000100002100", value(root, *table, 9));
    EXPECT_EQ("0x0000000100003004", value(*p1, *table, 9));
    EXPECT_EQ("-2", value(*target, *table));
    // A reference member holds an 8-byte address.
    const TypeItem holder = holderType();
    // The bytes are built by hand because holderBytes() stores a 4-byte reference. An 8-byte one
    // fills bytes 8 to 15 and overlaps the long double's place, so that member is not attached
    // here.
    std::vector<unsigned char> bytes(32, 0);
    target_bytes::writeU64(bytes.data() + 8, 0x100003004ull);
    std::unique_ptr<StackItem> object = item(holder, bytes, 0x100004000ull);
    RootTreeNode objectRoot(holder, state_);
    FormatTreeNode* r = child(objectRoot, refType, "r", 8);
    EXPECT_EQ("-2", value(*r, *object));
}

// A string literal lives in the evaluator and has no debuggee address from which elements could be
// read. Loading raises an error, and the child must not be left marked as loaded.
TEST_F(TreeNodeTest, ChildrenOfValuesTheEvaluatorHoldsFail) {
    StackItemString literal(state_, ByteString("ab", 2), false);
    RootTreeNode root(literal.type(), state_);
    FormatTreeNode* c = child(root, TypeItem(128u), "(0)[0]", 0);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { root.loadExpressionResult(literal); }));
    EXPECT_FALSE(c->has(TreeNode::isLoaded));
}

TEST_F(TreeNodeTest, LinksWalkAndDestruction) {
    RootTreeNode root(TypeItem(130u), state_);
    TreeNode* a = child(root, TypeItem(130u), "a", 0);
    TreeNode* a1 = child(*a, TypeItem(130u), "a1", 0);
    TreeNode* b = child(root, TypeItem(130u), nullptr, 4);
    TreeNode* c = child(root, TypeItem(130u), "c", 8);
    // Adding null changes nothing: the walk below still visits exactly the four named nodes.
    root.addChild(nullptr);
    EXPECT_STREQ("", b->memberName());
    // nextNode() walks in pre-order: a node's children come before its next sibling, and after the
    // last child the walk climbs back up, here from a1 to b. It ends with null after c.
    EXPECT_EQ(a, root.nextNode());
    EXPECT_EQ(a1, a->nextNode());
    EXPECT_EQ(b, a1->nextNode());
    EXPECT_EQ(c, b->nextNode());
    EXPECT_EQ(nullptr, c->nextNode());
    // a1 was constructed without the state and gets it from the tree it hangs in.
    EXPECT_EQ(&state_, a1->internalRep());
    // Deleting a node must unlink it from its siblings, or the walk would run into freed memory.
    // First a middle node goes, then the first one, which still has a child; after that a, a1 and
    // b must not be used.
    delete b;
    EXPECT_EQ(c, a->nextSibling());
    delete a;
    EXPECT_EQ(c, root.firstChild());
    EXPECT_EQ("int c", str(c->debugNodeIdentifier()));
    // invalidate unloads a whole subtree.
    TreeNode* d = child(*c, TypeItem(128u), "d", 0);
    const TypeItem holder = holderType();
    std::unique_ptr<StackItem> result = item(holder, std::vector<unsigned char>(32, 0));
    RootTreeNode full(holder, state_);
    TreeNode* e = child(full, TypeItem(130u), "e", 8);
    TreeNode* e1 = child(*e, TypeItem(128u), "e1", 0);
    // One call on the root loads both levels, so e1 is known to be loaded before invalidate() is
    // tested.
    full.loadExpressionResult(*result);
    EXPECT_TRUE(e1->has(TreeNode::isLoaded));
    full.invalidate();
    EXPECT_FALSE(full.has(TreeNode::isLoaded));
    EXPECT_FALSE(e->has(TreeNode::isLoaded));
    EXPECT_FALSE(e1->has(TreeNode::isLoaded));
    EXPECT_EQ(c, d->parent());
}

// The address is plain arithmetic, 0x1000 + 8 = 0x1008, and is given with code 56 even though the
// int at 0x1000 is only 4 bytes long. The type index returned is the member's.
TEST_F(TreeNodeTest, StackItemAddress) {
    std::unique_ptr<StackItem> result = item(TypeItem(130u), {0, 0, 0, 1});
    RootTreeNode root(TypeItem(130u), state_);
    TreeNode* member = child(root, TypeItem(130u), "m", 8);
    EE_ADDR address{};
    _TYPE_INDEX index(nullptr, 0);
    EXPECT_EQ(56, member->calcStackItemAddress(nullptr, *result, address, index));
    EXPECT_EQ(0x1008u, address.value32);
    EXPECT_EQ(130u, index.code);
    StackItemString literal(state_, ByteString("ab", 2), false);
    // Cleared so that the earlier 0x1008 cannot linger; with code 57 for a value held by the
    // evaluator the address must be zero.
    address = EE_ADDR{};
    EXPECT_EQ(57, member->calcStackItemAddress(nullptr, literal, address, index));
    EXPECT_EQ(0u, address.value32);
}

TEST_F(TreeNodeTest, DataTypesOfNodes) {
    const TypeItem holder = holderType();
    TYPE_ENTRY refToClass(TE_REFERENCE);
    refToClass.reference.type = holder.index();
    TYPE_ENTRY structure(TE_STRUCTURE);
    TYPE_ENTRY charString(TE_CHARSTRING);
    TYPE_ENTRY function(TE_FUNCTION);
    // In each row reps and classes run in parallel, and defaultIndex is a position in reps, not a
    // representation number. For char* index 4 selects representation 6; for int index 1 selects
    // 2.
    const struct {
        const char* what;
        TypeItem type;
        int rc;
        UBYTE2 dataType;
        std::vector<UBYTE2> reps, classes;
        UBYTE2 defaultIndex;
    } cases[] = {
        {"int", TypeItem(130u), 16, 3, {1, 2}, {0, 0}, 1},
        {"char*", TypeItem(128u | TE_Primitive::kPointer), 16, 5, {9, 10, 11, 19, 6}, {1, 1, 3, 2, 0}, 4},
        {"wchar_t*", TypeItem(150u | TE_Primitive::kPointer), 16, 20, {9, 10, 11, 19, 6}, {1, 1, 3, 2, 0}, 0},
        {"void*", TypeItem(151u | TE_Primitive::kPointer), 16, 22, {9, 10}, {0, 0}, 0},
        {"int*", TypeItem(130u | TE_Primitive::kPointer), 16, 4, {9, 10, 11, 19}, {1, 1, 3, 2}, 0},
        {"char[4]", TypeItem(unit.array(40, TypeRecords::pre(128), 4)), 16, 7, {9, 10, 11, 6}, {0, 0, 3, 0}, 3},
        {"wchar_t[4]", TypeItem(unit.array(41, TypeRecords::pre(150), 16)), 16, 7, {9, 10, 11, 6}, {0, 0, 3, 0}, 3},
        {"int[4]", TypeItem(unit.array(42, TypeRecords::pre(130), 16)), 16, 6, {9, 10, 11}, {0, 0, 3}, 2},
        {"bool", TypeItem(144u), 16, 18, {17, 2, 1}, {0, 0, 0}, 0},
        {"char", TypeItem(128u), 16, 1, {5, 2, 1}, {0, 0, 0}, 0},
        {"wchar_t", TypeItem(150u), 16, 1, {5, 2, 1}, {0, 0, 0}, 0},
        {"double", TypeItem(137u), 16, 2, {8, 1}, {0, 0}, 0},
        {"complex", TypeItem(141u), 16, 2, {8}, {0}, 0},
        {"bit field", fieldType, 16, 3, {2, 1}, {0, 0}, 0},
        {"char string", TypeItem(unit.add(43, charString)), 16, 0, {6}, {0}, 0},
        {"class", holder, 16, 15, {12, 13, 14, 15}, {4, 4, 4, 4}, 0},
        {"reference to class", TypeItem(unit.add(44, refToClass)), 16, 15, {12, 13, 14, 15}, {4, 4, 4, 4}, 0},
        {"structure", TypeItem(unit.add(45, structure)), 16, 0, {0}, {2}, 0},
        {"function", TypeItem(unit.add(46, function)), 17, 0, {}, {}, 0},
        {"empty", TypeItem(), 17, 0, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RootTreeNode root(c.type, state_);
        // The 99s are markers that no row expects, so an output the call failed to set shows up as
        // a mismatch.
        UBYTE2 count = 0, defaultIndex = 99, dataType = 99;
        UBYTE2 *classes = nullptr, *reps = nullptr;
        UBYTE1* name = nullptr;
        ASSERT_EQ(c.rc, root.QueryResultType(c.type, count, classes, reps, defaultIndex, name, 0, dataType));
        // Function and empty types give code 17 and have no representations, so their outputs are
        // not examined.
        if (c.rc != 16) continue;
        EXPECT_EQ(c.dataType, dataType);
        ASSERT_EQ(c.reps.size(), count);
        EXPECT_EQ(c.reps, std::vector<UBYTE2>(reps, reps + count));
        EXPECT_EQ(c.classes, std::vector<UBYTE2>(classes, classes + count));
        EXPECT_EQ(c.defaultIndex, defaultIndex);
        // The index is meant as a subscript into reps and must stay below count.
        EXPECT_LT(defaultIndex, count);
    }
    // A reference to a class reports the class's name.
    RootTreeNode ref(TypeItem(unit.add(47, refToClass)), state_);
    UBYTE2 count = 0, defaultIndex = 0, dataType = 0;
    UBYTE2 *classes = nullptr, *reps = nullptr;
    UBYTE1* name = nullptr;
    StackItemString literal(state_, ByteString("ab", 2), false);
    std::unique_ptr<StackItem> plain = item(TypeItem(130u), {0, 0, 0, 1});
    // The item passed in is an int, yet the name is that of the class: it comes from the node's
    // own type, followed through the reference.
    ASSERT_EQ(16, ref.QueryResultType(*plain, count, classes, reps, defaultIndex, name, dataType));
    EXPECT_STREQ("struct holder", reinterpret_cast<const char*>(name));
    // Values read from a register; hidden type names.
    RootTreeNode fromRegister(TypeItem(130u), state_);
    fromRegister.setFlag(TreeNode::fromRegister, true);
    fromRegister.QueryResultType(*plain, count, classes, reps, defaultIndex, name, dataType);
    EXPECT_STREQ("register int", reinterpret_cast<const char*>(name));
    // Both flags are now set and hiding wins: the name becomes an empty string, not a null pointer
    // and not a bare "register".
    fromRegister.setFlag(TreeNode::hideTypeName, true);
    fromRegister.QueryResultType(*plain, count, classes, reps, defaultIndex, name, dataType);
    EXPECT_STREQ("", reinterpret_cast<const char*>(name));
    // Pointers and arrays held by the evaluator cannot be shown.
    RootTreeNode held(literal.type(), state_);
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] {
                  held.QueryResultType(literal, count, classes, reps, defaultIndex, name, dataType);
              }));
}

// The DebugType instance is shared by the whole process, and the default indexes in the node tests
// depend on it. Every default changed here therefore has to be put back, except for type 22, which
// starts without one.
TEST(DebugTypeTest, TypesRepresentationsAndDefaults) {
    DebugType& d = DebugType::instance();
    UBYTE4 count = 0;
    UBYTE4* types = nullptr;
    EXPECT_EQ(50, d.QueryTypes(count, types, 2));
    EXPECT_EQ((std::vector<UBYTE4>{1, 19, 3, 2, 4, 22, 5, 20, 6, 7, 21, 18, 15}),
              std::vector<UBYTE4>(types, types + count));
    EXPECT_EQ(50, d.QueryTypes(count, types, 1));
    EXPECT_EQ(11u, count);
    EXPECT_EQ(11u, d.numTypes(1));
    // The row number is the data type and the order within a row is part of the contract. Empty
    // rows are numbers without representations, and the last two rows probe beyond the highest
    // type in use, 22.
    const std::vector<std::vector<UBYTE4>> table = {
        {}, {5, 2, 1}, {8, 1}, {2, 1}, {9, 10, 11, 19}, {9, 10, 11, 19, 6}, {11, 9, 10}, {6, 11, 9, 10},
        {}, {}, {}, {}, {}, {}, {}, {12, 13, 14, 15}, {}, {}, {17, 2, 1}, {2, 5, 1}, {9, 10, 11, 19, 6},
        {11, 6, 9, 10}, {9, 10}, {}, {}};
    // Starting defaults by data type, as representation numbers; 0 means none. Type 22 offers 9
    // and 10 but has no default.
    const std::vector<unsigned> defaults = {0, 5, 8, 2, 9, 6, 11, 6, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 17, 2, 9, 11, 0};
    for (unsigned t = 0; t < table.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "type " << t);
        UBYTE4* reps = nullptr;
        const UBYTE2 rc = d.QueryTypeRepresentations(t, count, reps);
        EXPECT_EQ(table[t].empty() ? 53 : 52, rc);
        // For an empty row the call must reset count to 0, since the variable still holds the
        // number from the previous query.
        EXPECT_EQ(table[t], std::vector<UBYTE4>(reps, reps + count));
        if (t < defaults.size()) {
            EXPECT_EQ(defaults[t], d.defaultRep(t));
        }
        // Tries each number from 0 to 20, so refusals are tested as well as the offered ones. The
        // highest offered representation remains set afterwards.
        for (unsigned rep = 0; rep <= 20; ++rep) {
            const bool offered = std::find(table[t].begin(), table[t].end(), rep) != table[t].end();
            EXPECT_EQ(offered ? 54 : 55, d.SetDefaultRep(t, rep)) << "rep " << rep;
            if (offered) {
                EXPECT_EQ(rep, d.defaultRep(t));
            }
        }
        // Pointer to void keeps the last one set: no default is none again.
        if (t < defaults.size() && defaults[t] != 0) d.SetDefaultRep(t, defaults[t]);
    }
    EXPECT_EQ(55, d.SetDefaultRep(3, 9));
    // The class filter follows the Class default.
    const struct {
        unsigned rep;
        std::uint32_t filter;
    } filters[] = {{15, 0xC000}, {13, 0x8000}, {14, 0x4000}, {12, 0}};
    for (const auto& f : filters) {
        EXPECT_EQ(54, d.SetDefaultRep(15, f.rep));
        EXPECT_EQ(f.filter, d.classFilter());
    }
    // A filter stays when another type's default changes or a request fails.
    d.SetDefaultRep(15, 15);
    d.SetDefaultRep(3, 1);
    // Class types do not offer representation 5, so this request is refused and the filter from 15
    // must survive it.
    d.SetDefaultRep(15, 5);
    EXPECT_EQ(0xC000u, d.classFilter());
    // Puts back the starting defaults for types 15 and 3, which later tests rely on.
    d.SetDefaultRep(15, 12);
    d.SetDefaultRep(3, 2);
}

// QueryResultType() must look up the current default in the node's own list each time. The int
// list is 1, 2, so default 1 gives index 0, where the usual default 2 gives index 1.
TEST_F(TreeNodeTest, DefaultIndexFollowsTheDefaultsAndStaysInsideTheList) {
    DebugType& d = DebugType::instance();
    RootTreeNode node(TypeItem(130u), state_);
    UBYTE2 count = 0, defaultIndex = 0, dataType = 0;
    UBYTE2 *classes = nullptr, *reps = nullptr;
    UBYTE1* name = nullptr;
    ASSERT_EQ(54, d.SetDefaultRep(3, 1));
    node.QueryResultType(TypeItem(130u), count, classes, reps, defaultIndex, name, 0, dataType);
    EXPECT_EQ(0, defaultIndex);
    d.SetDefaultRep(3, 2);
    // A Character default that the Boolean list lacks; wchar_t shares char's.
    ASSERT_EQ(54, d.SetDefaultRep(1, 1));
    node.QueryResultType(TypeItem(150u), count, classes, reps, defaultIndex, name, 0, dataType);
    // The list for wchar_t is 5, 2, 1, so default 1 is found at index 2.
    EXPECT_EQ(2, defaultIndex);
    // Restores the shared default for characters, so that the order in which the tests run does
    // not matter.
    d.SetDefaultRep(1, 5);
}

}  // namespace
