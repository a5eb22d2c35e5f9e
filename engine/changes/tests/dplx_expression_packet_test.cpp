// The expression change packets at 307, 308 and 309, read back by the
// shared big-endian reader: freed monitors first, changed ones in reverse
// order, a monitor new and freed between replies leaves nothing, the state
// word after writing, a three-member structure (scalar, array, pointer)
// over a scripted evaluator with its 308 links and 309 parent ids, and the
// address-only node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/changes/dplx_expression_packet.h"
#include "engine/changes/tests/big_endian_reader.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/tests/scripted_evaluator.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_session.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

// Bytes before the first item or, with several items, before the table of their offsets.
constexpr unsigned kHeader = 20;

// Builds the pending buffers, copies their bytes out and frees them. The copy goes by length, so
// zero bytes inside a buffer survive. The closing reset ends the reply, which lets a test add
// items to the same packet again and build a second one.
std::vector<std::string> build(DPLX_Expression_Packet& packet) {
    List<DPLX_Command_String*> out;
    packet.buildStrings(out);
    std::vector<std::string> got;
    for (DPLX_Command_String* b : out) {
        got.emplace_back(reinterpret_cast<const char*>(b->data()), b->length());
        delete b;
    }
    packet.reset();
    return got;
}

// The offsets of the items of one buffer.
std::vector<unsigned> items(const std::string& buffer) {
    BigEndianReader r(buffer);
    const unsigned count = r.number(16, 4);
    // A lone item whose buffer has 1 at byte 12 follows the header without a table. Otherwise one
    // four-byte offset per item starts at byte 20, so with 4 items the table covers bytes 20 to
    // 35.
    if (count == 1 && r.number(12, 4) == 1) return {kHeader};
    std::vector<unsigned> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(r.number(kHeader + 4 * i, 4));
    return out;
}

DPLX_Expression* textOnly(const char* text, unsigned id, unsigned short state) {
    Std_Context context;
    context.view = 1;
    context.partId = 3;
    context.fileNumber = 1;
    context.line = 9;
    // The expression is made from its text alone, with no evaluator. The 2 is the unit id that the
    // freed item is checked for below.
    auto* e = new DPLX_Expression(new LCC_Expression(es(text)), nullptr, 2, nullptr, context, id, 0, 0);
    e->state = state;
    return e;
}

// The leading fields of a 309 changed or freed item.
struct Item309 {
    // nodes is the offset of the first node record within the buffer, not a count.
    unsigned id, flags, type;
    std::string text;
    unsigned nodes;
};
// Reads the first 20 bytes of an item: a four-byte id, two shorts, the text's offset, a word that
// is passed over and the offset of the nodes. Starting at byte 20, the nodes offset is read from
// byte 36.
Item309 read309(const std::string& b, unsigned at) {
    BigEndianReader r(b, at);
    Item309 i;
    i.id = r.u32();
    i.flags = r.u16();
    i.type = r.u16();
    i.text = r.deferredText();
    r.u32();
    i.nodes = r.u32();
    return i;
}

// Runs two replies through one packet. The first makes "old" a monitor that has been written, so
// its freeing must appear in the second; "d" is added and freed within the second and must vanish.
// The guard is set up before create so that the packet is made under the level being tested.
TEST(ExpressionPacket, FreedFirstThenChangedLastAddedFirstAndNewThenFreedLeavesNothing) {
    for (unsigned level : {308u, 309u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        DPLX_Session session(true);
        std::unique_ptr<DPLX_Expression_Packet> packet(DPLX_Expression_Packet::create(session));
        // An old monitor, written once, then freed.
        DPLX_Expression* old = textOnly("old", 7, DPLX_ExpressionBase::kAdded);
        packet->add_packet_item(old);
        build(*packet);
        // Writing clears the change bits in the monitor itself, so the state must be read after
        // build and not before.
        EXPECT_EQ(DPLX_ExpressionBase::MonEnabled, old->state) << "only 0x2000, 0x1000 and 0x0040 stay";
        old->state |= DPLX_ExpressionBase::MonDeleted;
        packet->add_packet_item(old);
        // a, b, c changed; a added twice counts once; d new and freed.
        DPLX_Expression* a = textOnly("a", 1, DPLX_ExpressionBase::kAddedDeferred);
        DPLX_Expression* b = textOnly("b", 2, DPLX_ExpressionBase::kAdded);
        DPLX_Expression* c = textOnly("c", 3, DPLX_ExpressionBase::kAdded);
        DPLX_Expression* d = textOnly("d", 4, DPLX_ExpressionBase::kAdded);
        packet->add_packet_item(a);
        packet->add_packet_item(b);
        packet->add_packet_item(a);
        packet->add_packet_item(c);
        packet->add_packet_item(d);
        // d has not been in a reply yet, so freeing it cancels its pending entry instead of adding
        // a freed item.
        d->state |= DPLX_ExpressionBase::MonDeleted;
        packet->add_packet_item(d);
        // The four are old as freed, and a, b and c as changed; the second add of a does not
        // count.
        EXPECT_EQ(4u, packet->pendingCount());
        const std::vector<std::string> got = build(*packet);
        ASSERT_EQ(1u, got.size());
        const std::vector<unsigned> at = items(got[0]);
        ASSERT_EQ(4u, at.size());
        BigEndianReader r(got[0]);
        std::vector<unsigned> ids;
        // The id is four bytes at 309 and two at 308, which shifts the fields behind it.
        for (unsigned offset : at) ids.push_back(level > 308 ? r.number(offset, 4) : r.number(offset, 2));
        // The freed monitor 7 leads, then the changed ones from the last added to the first. Hence
        // at[1] is c and at[3] is a in the checks below.
        EXPECT_EQ((std::vector<unsigned>{7, 3, 2, 1}), ids);
        if (level > 308) {
            EXPECT_EQ(0x8000u, r.number(at[0] + 4, 2));
            EXPECT_EQ(2u, r.number(at[0] + 8 + 20, 4)) << "the freed item's unit id";
            const Item309 first = read309(got[0], at[3]);
            EXPECT_EQ("a", first.text);
            // a was added as deferred, so its word is the 0x5880 of c plus 0x0040. Keeping just
            // 0x2000, 0x1000 and 0x0040 after the write leaves 0x1040 for a and 0x1000 for c.
            EXPECT_EQ(0x58C0u, first.flags);
        } else {
            EXPECT_EQ(2u, r.number(at[0] + 2 + 16, 4)) << "the freed item's unit id";
            // At 308 the state word is at byte 24 of an item, freed or changed: 2 + 16 + 6 here,
            // and 2 + 4 + 4 + 4 + 4 + 4 + 2 for c below.
            EXPECT_EQ(0x8000u, r.number(at[0] + 2 + 16 + 6, 2));
            EXPECT_EQ("c", r.text(r.number(at[1] + 2 + 4 + 4 + 4, 4)));
            EXPECT_EQ(0x5880u, r.number(at[1] + 2 + 4 + 4 + 4 + 4 + 4 + 2, 2));
        }
        EXPECT_EQ(DPLX_ExpressionBase::MonEnabled | DPLX_ExpressionBase::MonDeferred, a->state);
        EXPECT_EQ(DPLX_ExpressionBase::MonEnabled, c->state);
        // old and d are not deleted here: both were handed to the packet with MonDeleted set,
        // unlike a, b and c.
        delete a;
        delete b;
        delete c;
    }
}

// A monitor with an address but no value must still give a node that a reader can show. The
// display text is taken from the monitor first and then looked for in the packet, so the test does
// not depend on its full wording.
TEST(ExpressionPacket, AnAddressOnlyMonitorIsOneReadOnlyScalarNode) {
    for (unsigned level : {307u, 308u, 309u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        DPLX_Session session(true);
        std::unique_ptr<DPLX_Expression_Packet> packet(DPLX_Expression_Packet::create(session));
        Std_Context context;
        auto* special = new DPLX_ExpressionSpecial(nullptr, context, es("counter"), 5, 0, nullptr);
        special->state = DPLX_ExpressionBase::kAdded;
        packet->add_packet_item(special);
        const std::string shown = str(special->displayText());
        EXPECT_NE(std::string::npos, shown.find("<?>")) << shown;
        EXPECT_NE(std::string::npos, shown.find("Address only")) << shown;
        const std::vector<std::string> got = build(*packet);
        ASSERT_EQ(1u, got.size());
        BigEndianReader r(got[0]);
        if (level > 308) {
            const Item309 item = read309(got[0], kHeader);
            EXPECT_EQ("counter", item.text);
            BigEndianReader n(got[0], item.nodes);
            // At 309 a node starts with its id; the other levels also have 1 in the first word.
            EXPECT_EQ(1u, n.u32());
            EXPECT_EQ(2u, n.u8()) << "READ_ONLY";
            // Passes the rest of the flag word and the four words for parent, index, child count
            // and one more, up to the name's offset.
            n.skip(3 + 16);
            EXPECT_EQ("counter", n.deferredText());
            // The value has a four-byte length at 309, while the name keeps two bytes. Below 309
            // the value is read with two as well.
            EXPECT_EQ(shown, n.deferredText(4));
            EXPECT_EQ(shown.size(), n.u32());
            EXPECT_EQ(0u, n.u32());
            EXPECT_EQ(1u, n.u8());
            EXPECT_EQ(1u, n.u8());
            EXPECT_EQ(1u, n.u16());
            EXPECT_EQ(1u, n.u16());
            // The word is an offset; the representation itself is a two-byte number at that place.
            EXPECT_EQ(1u, n.number(n.u32(), 2)) << "the one available representation";
        } else {
            // The item's id takes two bytes below 309, so the offset of its nodes comes right
            // after it.
            const unsigned nodes = r.number(kHeader + 2, 4);
            BigEndianReader n(got[0], nodes);
            EXPECT_EQ(1u, n.u32());
            EXPECT_EQ(0u, n.u16());
            EXPECT_EQ(1u, n.u16());
            EXPECT_EQ(0u, n.u16());
            // Level 308 has two single bytes where 307 has a zero short. The width is the same, so
            // the reads after this branch serve both levels.
            if (level == 308) {
                EXPECT_EQ(1u, n.u8());
                EXPECT_EQ(1u, n.u8());
            } else {
                EXPECT_EQ(0u, n.u16()) << "no language and representation bytes below 308";
            }
            // A lone node has no parent, child or sibling: the five link words and the word after
            // them are zero.
            for (int i = 0; i < 6; ++i) EXPECT_EQ(0u, n.u32());
            // Computed before the read: the data offset must point to the byte right behind its
            // own word.
            const unsigned after = n.at + 4;
            EXPECT_EQ(after, n.u32()) << "the data follows at once";
            EXPECT_EQ(3u, n.u16());
            EXPECT_EQ(0u, n.u16());
            EXPECT_EQ("counter", n.deferredText());
            EXPECT_EQ(0u, n.u32());
            EXPECT_EQ(shown, n.deferredText());
            EXPECT_EQ(1u, n.u16());
            EXPECT_EQ(1u, n.u16());
            EXPECT_EQ(1u, n.u16());
        }
        delete special;
    }
}

// A structure of a scalar, an array of two and a pointer, over the
// scripted evaluator in a toy thread.
class TreePacketTest : public ::testing::Test {
protected:
    // The initializers build on each other: the unit comes from the program, the compiled unit
    // from both, then the file and the location. They run in the order of the member declarations,
    // so those must keep this order.
    TreePacketTest()
        : program_("/bin/demo", false), unit_(program_.unit("demo.c")), lcc_(program_, unit_),
          file_(&lcc_, "demo.c", nullptr, 0, nullptr), where_(lcc_, file_, 7, nullptr) {
        program_.section(1, ".text", 0x0, 0x1000);
        dsl_ = new toy::Process();
        thread_ = new toy::Thread(*dsl_, 2, "main");
        dsl_->add_thread(thread_);
        process_ = new USL_Process(*dsl_, nullptr);
        toy::load_module(*dsl_, program_, 0x10000, 1);
        // texts is keyed by representation number: the scalar shows "5" under representation 2,
        // and the pointer below shows "0x100" under 9.
        scalar_.texts[2] = "5";
        element_.texts[2] = "0";
        array_.reps = {2};
        array_.kinds = {3};
        array_.typeName = "int[2]";
        // One value object serves as both elements of the array, so arr[0] and arr[1] have the
        // same text.
        array_.element = &element_;
        array_.elements = 2;
        target_.texts[2] = "7";
        pointer_.typeName = "int *";
        pointer_.reps = {9, 19};
        pointer_.kinds = {1, 2};
        pointer_.dataType = 4;
        pointer_.actions = {1};
        pointer_.texts[9] = "0x100";
        pointer_.members = {&target_};
        pointer_.memberNames = {"*p"};
        root_.typeName = "struct s";
        root_.reps = {2};
        root_.kinds = {2};
        // The tree refers to its values by address, which is why they are members of the fixture
        // and live as long as the evaluator.
        root_.members = {&scalar_, &array_, &pointer_};
        root_.memberNames = {"n", "arr", "p"};
        root_.dataMembers = 3;
        evaluator.root = &root_;
        evaluator.resultName = "s";
    }
    ~TreePacketTest() override {
        // The process is told of its end while the thread and the toy process it was built over
        // still exist; they are deleted after that.
        process_->process_removed(DSL_Process_Event_Handler::kEnded);
        delete thread_;
        delete dsl_;
    }
    // The monitor of the structure with its three members made.
    DPLX_Expression* monitor() {
        LCC_Eval_Internal_Representation* rep = nullptr;
        LCC_Eval_Validate_Result_Info* validation = nullptr;
        // The representation and the validation result are made first, because the expression is
        // constructed from both.
        EXPECT_EQ(0, evaluator.make_internal_representation(es("s"), nullptr, rep));
        EXPECT_EQ(2, evaluator.validate(rep, nullptr, validation));
        auto* context = new LCC_Eval_Context_Info(nullptr, nullptr, *process_->threads()[0], -1);
        auto* lcc = new LCC_Expression(interface, nullptr, es("s"), evaluator, context, where_, rep, validation);
        Std_Context where;
        auto* e = new DPLX_Expression(lcc, nullptr, 1, nullptr, where, 9, 0, 0);
        e->state = DPLX_ExpressionBase::kAdded;
        // evaluate has to come first: it yields the root node whose number buildSubtree needs. The
        // range 1 to 3 then makes the three members, but not their own children. The caller
        // deletes the monitor.
        LCC_Expression_Node* root = lcc->evaluate();
        e->buildSubtree(root->node_number(), 1, 3);
        return e;
    }

    scripted::Evaluator evaluator;
    LCC_Expression_Interface interface;
    toy::Process* dsl_;
    toy::Thread* thread_;
    USL_Process* process_;
    scripted::Value scalar_, element_, array_, target_, pointer_, root_;

private:
    toy::Fake_Module program_;
    toy::Fake_Unit& unit_;
    LCC_Compiled_Unit lcc_;
    LCC_File_Inclusion file_;
    LCC_Expanded_Source_Location where_;
};

// Reads the four node records in a row and then checks them against the live tree. At 309 a node
// names its parent by id, so no record positions are needed to follow the tree.
TEST_F(TreePacketTest, Level309NodesByIdWithParentsIndexesRepresentationsAndActions) {
    LevelGuard guard(309);
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Expression_Packet> packet(DPLX_Expression_Packet::create(session));
    DPLX_Expression* e = monitor();
    LCC_Expression_Node* root = e->rootNode();
    ASSERT_NE(nullptr, root);
    ASSERT_EQ(3u, root->made_children());
    packet->add_packet_item(e);
    const std::vector<std::string> got = build(*packet);
    ASSERT_EQ(1u, got.size());
    const Item309 item = read309(got[0], kHeader);
    EXPECT_EQ(9u, item.id);
    // The label fields end where the nodes begin, so they are reached backwards: the action count
    // is 16 bytes before the nodes and the offset of the labels 14 bytes before.
    BigEndianReader labels(got[0], item.nodes - 4 - 4 - 2 - 4 - 2);
    EXPECT_EQ(2u, labels.u16()) << "two node actions";
    BigEndianReader block(got[0], labels.u32());
    EXPECT_NE("", block.text(block.at)) << "the first action's label";
    struct Node {
        unsigned id, parent, index, children;
        std::string name, value, type;
        unsigned repCount, current;
        std::vector<unsigned> reps;
        std::vector<unsigned> actionIds;
    };
    std::vector<Node> nodes;
    BigEndianReader n(got[0], item.nodes);
    for (int i = 0; i < 4; ++i) {
        Node x;
        x.id = n.u32();
        n.skip(4);
        x.parent = n.u32();
        x.index = n.u32();
        x.children = n.u32();
        n.skip(4);
        x.name = n.deferredText();
        x.value = n.deferredText(4);
        EXPECT_EQ(10u, n.u32());
        x.type = n.deferredText();
        n.skip(2);
        x.repCount = n.u16();
        x.current = n.u16();
        const unsigned reps = n.u32();
        // Representations are two-byte numbers in a list of their own, so entry 1 is two bytes
        // after the offset.
        for (unsigned k = 0; k < x.repCount; ++k) x.reps.push_back(n.number(reps + 2 * k, 2));
        const unsigned actions = n.u16();
        const unsigned records = n.u32();
        // An action record takes 12 bytes with its id at byte 6: the id of record 0 is at 6 and
        // that of record 1 at 18.
        for (unsigned k = 0; k < actions; ++k) x.actionIds.push_back(n.number(records + 12 * k + 6, 2));
        // These six bytes complete a record of 62, which puts the reader at the start of the next
        // node.
        n.skip(6);
        nodes.push_back(x);
    }
    EXPECT_EQ(root->node_number(), nodes[0].id);
    EXPECT_EQ(0u, nodes[0].parent);
    EXPECT_EQ(3u, nodes[0].children);
    EXPECT_EQ("struct s", nodes[0].type);
    const char* names[] = {"n", "arr", "p"};
    for (unsigned i = 1; i < 4; ++i) {
        SCOPED_TRACE(names[i - 1]);
        EXPECT_EQ(root->node_number(), nodes[i].parent);
        // Indexes count from 1 in member order, so nodes[2] is "arr" with index 2.
        EXPECT_EQ(i, nodes[i].index);
        EXPECT_NE(std::string::npos, nodes[i].name.find(names[i - 1])) << nodes[i].name;
    }
    EXPECT_EQ("5", nodes[1].value);
    // The array tells its element count although monitor() made no element nodes: a reader can
    // learn of children that are not sent yet.
    EXPECT_EQ(2u, nodes[2].children);
    EXPECT_EQ("int *", nodes[3].type);
    EXPECT_EQ("0x100", nodes[3].value);
    EXPECT_EQ((std::vector<unsigned>{9, 19}), nodes[3].reps) << "places in the 1..19 list";
    EXPECT_EQ(1u, nodes[3].current);
    EXPECT_EQ(std::vector<unsigned>{1}, nodes[3].actionIds);
    delete e;
}

// At 308 the links are buffer positions, so the test notes where each record starts and compares
// the links with those places. The record sizes depend on the kind of data, which means the
// records have to be walked in order.
TEST_F(TreePacketTest, Level308RecordsInPreOrderWithTheirLinksPatched) {
    LevelGuard guard(308);
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Expression_Packet> packet(DPLX_Expression_Packet::create(session));
    DPLX_Expression* e = monitor();
    // The array's elements too: a level below.
    LCC_Expression_Node* array = e->rootNode()->child(2);
    ASSERT_NE(nullptr, array);
    // Child 2 of the root is the array; children 1 to 2 of it are its two elements, which brings
    // the tree to six nodes.
    e->buildSubtree(array->node_number(), 1, 2);
    packet->add_packet_item(e);
    const std::vector<std::string> got = build(*packet);
    ASSERT_EQ(1u, got.size());
    BigEndianReader r(got[0]);
    const unsigned first = r.number(kHeader + 2, 4);
    // Records: root, n, arr, arr[0], arr[1], p.
    struct Record {
        unsigned at, level, index, children, parent, firstChild, lastChild, prev, next, kind;
    };
    std::vector<Record> records;
    unsigned at = first;
    for (int i = 0; i < 6; ++i) {
        BigEndianReader n(got[0], at);
        Record x{};
        x.at = at;
        n.u32();
        x.level = n.u16();
        x.index = n.u16();
        x.children = n.u16();
        n.skip(2);
        x.parent = n.u32();
        x.firstChild = n.u32();
        x.lastChild = n.u32();
        x.prev = n.u32();
        x.next = n.u32();
        n.u32();
        const unsigned data = n.u32();
        x.kind = r.number(data, 2);
        records.push_back(x);
        // The data's size by kind, to find the next record.
        const unsigned sizes[] = {0, 0, 0, 2 + 2 + 12 + 4 + 2 * 1, 2 + 4 + 8, 2 + 2 + 16 + 8 + 4 + 4 + 2 * 1, 0, 0,
                                  2 + 2 + 2 + 8 + 4 + 4 + 4 + 2 * 2};
        // A record is 40 bytes and its data follows at once. The root's data takes 14 bytes, so n
        // starts 54 bytes after the root; n's data takes 22, so arr starts at 116.
        at = data + sizes[x.kind];
    }
    // Pre-order puts the elements between arr and p, hence the two 2s before the last 1.
    const std::vector<unsigned> levels{0, 1, 1, 2, 2, 1};
    // The kind follows the value: 4 for the structure, 3 for the scalars, 5 for the array and 8
    // for the pointer.
    const std::vector<unsigned> kinds{4, 3, 5, 3, 3, 8};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(levels[i], records[i].level) << i;
        EXPECT_EQ(kinds[i], records[i].kind) << i;
    }
    EXPECT_EQ(0u, records[0].parent);
    EXPECT_EQ(records[1].at, records[0].firstChild);
    // The last child is p in record 5, not record 4, which lies before it but belongs to the
    // array.
    EXPECT_EQ(records[5].at, records[0].lastChild) << "the child whose index is the child count";
    EXPECT_EQ(records[0].at, records[2].parent);
    EXPECT_EQ(records[1].at, records[2].prev);
    // Sibling links pass over deeper records: from arr at 2 the next one is p at 5, past both
    // elements.
    EXPECT_EQ(records[5].at, records[2].next);
    EXPECT_EQ(records[3].at, records[2].firstChild);
    EXPECT_EQ(records[4].at, records[2].lastChild);
    EXPECT_EQ(records[2].at, records[4].parent);
    EXPECT_EQ(records[3].at, records[4].prev);
    // Zero marks the end of a chain of siblings, at both levels of the tree.
    EXPECT_EQ(0u, records[4].next);
    EXPECT_EQ(0u, records[5].next);
    delete e;
}

}  // namespace
