/*
 * Gathers changed and deleted expressions and writes each as one reply item, in one of two layouts
 * that create picks by protocol level. The common class keeps the lists, the item numbering and
 * the walk over an expression's node tree; the 308 and 309 classes supply the record formats.
 * writeChanged writes the fixed part and ends in finishItem, which fills in where the nodes start
 * and hands the buffer to the expression's appendTo. appendNodes writes a whole tree,
 * appendSpecialNode a single node. In the older layout nodes are linked by buffer offsets, in the
 * newer one by the parent's node number.
 */
#include "engine/changes/dplx_expression_packet.h"

#include "engine/language/lcc_classification.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_type.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_session.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Expression_Packet";
using Packet = DPLX_Command_String;
constexpr auto kShort = DPLX_Command_String::kLength16;
constexpr auto kLong = DPLX_Command_String::kLength32;

// Wire codes of the node data.
constexpr int kScalarData = 3;
constexpr int kPointerData = 8;
constexpr int kStructureData = 4;
constexpr int kArrayData = 5;
constexpr int kClassData = 11;

// The 1-based place of n in the list; 0 when absent.
unsigned placeOf(const List<int>& list, int n) {
    for (unsigned i = 0; i < list.count(); ++i)
        if (list[i] == n) return i + 1;
    return 0;
}

const List<int>& noNumbers() {
    // Static, so that repsOf and actionsOf can return a reference for a node without a type as
    // well.
    static const List<int> none;
    return none;
}
const List<int>& repsOf(const LCC_Expression_Node& node) {
    return node.type() != nullptr ? node.type()->representations() : noNumbers();
}
const List<int>& actionsOf(const LCC_Expression_Node& node) {
    return node.type() != nullptr ? node.type()->actions() : noNumbers();
}
EncodedString typeName(const LCC_Expression_Node& node) {
    return node.type() != nullptr ? node.type()->name() : EncodedString();
}
int languageOf(const LCC_Expression_Node& node) {
    return node.type() != nullptr ? DPLX_Engine::languageId(node.type()->language()) : 0;
}

// The type's representation numbers as places in the whole list.
void writeReps(Packet& b, const LCC_Expression_Node& node) {
    // These places refer to the list of all representations, whereas currentRepIndex refers to the
    // type's own list. If all are 3, 5, 8 and the type has 5, 8, this writes 2 and 3, while a
    // current representation of 8 has index 2.
    const List<int>& all = LCC_Expression_Interface::representation_numbers();
    for (int rep : repsOf(node)) b.write_short(static_cast<int>(placeOf(all, rep)));
}

unsigned kindOf(const LCC_Expression_Node& node) {
    // A node without a classification gets a value meant to match no kind, so the switch in
    // appendNodes falls to its default.
    return node.classification() != nullptr ? node.classification()->kind() : 0xFFFFFFFFu;
}
}  // namespace

DPLX_Expression_Packet* DPLX_Expression_Packet::create(DPLX_Session& session) {
    // Levels 309 and up get the newer layout. The choice is made once, so a packet keeps its
    // layout for life.
    if (protocolLevel > 308) return new DPLX_Expression_Packet309(session);
    return new DPLX_Expression_Packet308(session);
}

DPLX_Expression_Packet_Common::~DPLX_Expression_Packet_Common() { clear(); }

void DPLX_Expression_Packet_Common::clear() {
    // The Freed records belong to the packet and are deleted here; the expressions in changed_ are
    // only dropped from the list.
    for (Freed* f : deleted_) delete f;
    deleted_.removeAll();
    changed_.removeAll();
}

void DPLX_Expression_Packet_Common::reserve(unsigned n) {
    // Extends by just the shortfall: with capacity 4, three items and n = 5, the list is extended
    // by 4.
    if (changed_.capacity() < changed_.count() + n) changed_.extend(changed_.count() + n - changed_.capacity());
}

void DPLX_Expression_Packet_Common::forget(DPLX_ExpressionBase* e) {
    const unsigned at = changed_.findItem(e);
    if (at == 0) return;
    changed_.remove(at - 1);
    --pendingCount_;
}

// Takes over an expression marked MonDeleted and destroys it, so the caller must not touch the
// pointer afterwards. Any other expression is listed once, and adding it again changes nothing.
void DPLX_Expression_Packet_Common::add_packet_item(DPLX_ExpressionBase* e) {
    const unsigned at = changed_.findItem(e);
    if ((e->state & DPLX_ExpressionBase::MonDeleted) != 0) {
        if (at != 0) {
            changed_.remove(at - 1);
            --pendingCount_;
            traceDPLX(kSource, __LINE__, "Remove packet item for expression %d - new/change", e->id);
        }
        // A new expression still waiting in the list was never sent, so both its item and its
        // deletion are dropped. One that is not waiting, or not new, gets a deleted record.
        if (at == 0 || (e->state & DPLX_ExpressionBase::MonNew) == 0) {
            deleted_.append(new Freed{e->id, e->duId, e->monitorType});
            ++pendingCount_;
            traceDPLX(kSource, __LINE__, "Add packet item for expression %d - delete", e->id);
        }
        // By now the id, duId and monitor type are copied if needed, and changed_ no longer holds
        // the pointer.
        delete e;
        return;
    }
    if (at != 0) return;
    changed_.append(e);
    ++pendingCount_;
    traceDPLX(kSource, __LINE__, "Add packet item for expression %d - new = %d", e->id,
              (e->state & DPLX_ExpressionBase::MonNew) != 0 ? 1 : 0);
}

void DPLX_Expression_Packet_Common::append_reply(Packet& buffer, unsigned index) {
    // nextNode counts from this value and appendSpecialNode writes it, so each item must start at
    // 0.
    depth_ = 0;
    if (index < deleted_.count()) {
        traceDPLX(kSource, __LINE__, "Add reply item %d - deleted", index);
        writeFreed(buffer, *deleted_[index]);
    } else {
        // Deleted items come first, then the changed ones from last to first. With one deleted and
        // two changed, index 1 gives changed_[1] and index 2 gives changed_[0]. Index 3 wraps to a
        // huge number and is refused by the next test. This relies on pendingCount_ being the sum
        // of both lists.
        const unsigned changedIndex = pendingCount_ - 1 - index;
        if (changedIndex >= changed_.count()) return;
        traceDPLX(kSource, __LINE__, "Add reply item %d - new/changed", index);
        writeChanged(buffer, *changed_[changedIndex]);
    }
    buffer.write_deferred_items();
    traceDPLX(kSource, __LINE__, "Done add reply item");
}

void DPLX_Expression_Packet_Common::finishItem(Packet& buffer, DPLX_ExpressionBase& e, unsigned nodesWord) {
    // The nodes are written right after the fixed part, so the current position is where they
    // start. It must be stored before appendTo moves it.
    buffer.write_integer_at(nodesWord, buffer._buffer_index);
    if (e.state != DPLX_ExpressionBase::MonDeleted) e.appendTo(*this, buffer);
    // writeChanged has already put the full state on the wire; only now may the flags that apply
    // to one report be dropped.
    e.state &= DPLX_ExpressionBase::kKeptAfterWrite;
}

// Walks the tree parent first and keeps depth_ in step. For a root with children A and B, where A
// has a child A1, the order is root, A, A1, B with depths 0, 1, 2, 1.
LCC_Expression_Node* DPLX_Expression_Packet_Common::nextNode(LCC_Expression_Node* node, LCC_Expression_Node* root) {
    if (node->first_child() != nullptr) {
        ++depth_;
        return node->first_child();
    }
    // Climbs until an ancestor has a next sibling. The root is tested before its siblings are
    // looked at, so the walk stays inside the subtree even when the root has siblings of its own.
    while (node != root) {
        if (node->next_sibling() != nullptr) return node->next_sibling();
        node = node->parent();
        --depth_;
        if (node == nullptr) return nullptr;
    }
    return nullptr;
}

// Counts from 1 within the node's own representations; 0 means that the current one is not among
// them or the node has no type.
unsigned DPLX_Expression_Packet_Common::currentRepIndex(const LCC_Expression_Node& node) {
    return placeOf(repsOf(node), node.representation());
}

unsigned DPLX_Expression_Packet_Common::repType(const LCC_Type& type) {
    List<LCC_Data_Type*> types;
    LCC_Expression_Interface::instance()->data_types(types, type.language());
    // Counts down, so the last match wins, and the result is a 0-based index. An empty list skips
    // the loop and gives 0xFF.
    for (unsigned i = types.count(); i-- > 0;)
        if (types[i] != nullptr && types[i]->type() == type.data_type()) return i;
    return 0xFF;
}

// Up to 308.

void DPLX_Expression_Packet308::writeChanged(Packet& b, DPLX_ExpressionBase& e) {
    // This layout has 16 bits for the id, so 0x10005 is sent as 5.
    b.write_short(static_cast<int>(e.id & 0xFFFF));
    const unsigned nodesWord = b._buffer_index;
    // Holds the place of the node offset until finishItem fills it in.
    b.write_integer(0);
    b.write_deferred_context(e.context);
    b.write_integer(0);
    b.write_deferred_string(e.text(), kShort);
    b.write_integer(e.duId);
    b.write_short(0);
    b.write_short(e.state);
    b.write_short(0);
    b.write_short(e.monitorType);
    b.write_integer(e.entryId);
    b.write_deferred_string(e.moduleName, kShort);
    b.write_deferred_string(e.partName, kShort);
    b.write_deferred_string(e.fileName, kShort);
    finishItem(b, e, nodesWord);
}

void DPLX_Expression_Packet308::writeFreed(Packet& b, const Freed& f) {
    b.write_short(static_cast<int>(f.id & 0xFFFF));
    // Four zeros match the node offset, the context, the zero word and the text in writeChanged.
    b.write_repeated_integer(0, 4);
    b.write_integer(f.duId);
    b.write_short(0);
    b.write_short(DPLX_ExpressionBase::MonDeleted);
    b.write_short(0);
    b.write_short(f.monitorType);
    b.write_repeated_integer(0, 4);
}

// Takes two bytes at every level. The link positions computed in appendNodes depend on that fixed
// size.
void DPLX_Expression_Packet308::writeLanguageAndRep(Packet& b, int language, unsigned rep) {
    if (protocolLevel >= 308) {
        b.write_char(language);
        b.write_char(static_cast<int>(rep));
    } else {
        b.write_short(0);
    }
}

void DPLX_Expression_Packet308::appendNodes(Packet& b, DPLX_Expression& e) {
    LCC_Expression_Node* root = e.rootNode();
    if (root == nullptr) return;
    // Parallel lists: offsets[i] is where the record of nodes[i] starts. A node's links may point
    // to records not written yet, so they stay zero in this pass and are patched in a second one.
    List<LCC_Expression_Node*> nodes;
    List<unsigned> offsets;
    for (LCC_Expression_Node* n = root; n != nullptr; n = nextNode(n, root)) {
        nodes.append(n);
        offsets.append(b._buffer_index);
        b.write_integer(n->node_number());
        b.write_short(depth_);
        b.write_short(static_cast<int>(n->key()));
        b.write_short(static_cast<int>(n->child_count()));
        writeLanguageAndRep(b, languageOf(*n), n->type() != nullptr ? repType(*n->type()) : 0xFF);
        b.write_repeated_integer(0, 5);
        b.write_integer(0);
        // Gives the position just behind this word, where the node's data begins. For a record at
        // 100 the word lies at 136 and holds 140.
        b.write_integer(b._buffer_index + 4);
        const unsigned reps = repsOf(*n).count();
        switch (kindOf(*n)) {
        case LCC_Classification::kScalar:
            b.write_short(kScalarData);
            b.write_short(0);
            b.write_deferred_string(n->name(), kShort);
            b.write_deferred_string(typeName(*n), kShort);
            b.write_deferred_string(n->value_text(), kShort);
            b.write_short(static_cast<int>(currentRepIndex(*n)));
            b.write_short(static_cast<int>(reps));
            writeReps(b, *n);
            break;
        case LCC_Classification::kPointer:
            b.write_short(kPointerData);
            b.write_short(0);
            b.write_short(0);
            b.write_deferred_string(n->name(), kShort);
            b.write_deferred_string(typeName(*n), kShort);
            b.write_integer(0);
            b.write_deferred_string(n->value_text(), kShort);
            b.write_short(static_cast<int>(currentRepIndex(*n)));
            b.write_short(static_cast<int>(reps));
            writeReps(b, *n);
            break;
        case LCC_Classification::kStructure:
            b.write_short(kStructureData);
            // The cast relies on kind(), which has just selected this case; the array and class
            // cases do the same.
            b.write_integer(static_cast<const LCC_Struct_Classification*>(n->classification())->member_count());
            b.write_deferred_string(n->name(), kShort);
            b.write_deferred_string(typeName(*n), kShort);
            break;
        case LCC_Classification::kArray: {
            const auto* a = static_cast<const LCC_Array_Classification*>(n->classification());
            b.write_short(kArrayData);
            b.write_short(0);
            b.write_integer(a->element_count());
            b.write_integer(static_cast<unsigned>(a->bound()));
            b.write_integer(0);
            b.write_integer(0);
            b.write_deferred_string(n->name(), kShort);
            b.write_deferred_string(typeName(*n), kShort);
            b.write_integer(0);
            b.write_short(static_cast<int>(currentRepIndex(*n)));
            b.write_short(static_cast<int>(reps));
            writeReps(b, *n);
            break;
        }
        case LCC_Classification::kClass: {
            const auto* c = static_cast<const LCC_Class_Classification*>(n->classification());
            b.write_short(kClassData);
            b.write_char(c->marks());
            b.write_short(0);
            // Base classes count as children next to the data members. Like a structure, a class
            // sends no representations.
            b.write_integer(c->base_class_count() + c->data_member_count());
            b.write_deferred_string(n->name(), kShort);
            b.write_deferred_string(typeName(*n), kShort);
            break;
        }
        // Such a node consists of its header alone.
        default:
            break;
        }
    }
    // The links, now that every record has its place.
    auto offsetOf = [&](const LCC_Expression_Node* node) -> unsigned {
        // 0 stands for no link, both for a null pointer and for a node outside this walk.
        if (node == nullptr) return 0;
        for (unsigned i = 0; i < nodes.count(); ++i)
            if (nodes[i] == node) return offsets[i];
        return 0;
    };
    for (unsigned i = 0; i < nodes.count(); ++i) {
        LCC_Expression_Node* n = nodes[i];
        LCC_Expression_Node* last = nullptr;
        for (LCC_Expression_Node* c = n->first_child(); c != nullptr; c = c->next_sibling())
            if (c->key() == n->child_count()) last = c;
        // Skips the node number (4 bytes), the depth, key and child count (2 each) and the
        // language and representation pair (2), 12 bytes in all. A change to the header must be
        // repeated here.
        const unsigned links = offsets[i] + 4 + 2 + 2 + 2 + 2;
        // The root gets no parent or sibling links, even if it hangs in a larger tree, since those
        // nodes are not part of the item.
        b.write_integer_at(links, n == root ? 0 : offsetOf(n->parent()));
        b.write_integer_at(links + 4, offsetOf(n->first_child()));
        b.write_integer_at(links + 8, offsetOf(last));
        b.write_integer_at(links + 12, n == root ? 0 : offsetOf(n->previous_sibling()));
        b.write_integer_at(links + 16, n == root ? 0 : offsetOf(n->next_sibling()));
    }
}

void DPLX_Expression_Packet308::appendSpecialNode(Packet& b, DPLX_ExpressionSpecial& e) {
    // Same header as in appendNodes, for one node with number 1, key 1, no children and no links.
    b.write_integer(1);
    b.write_short(depth_);
    b.write_short(1);
    b.write_short(0);
    writeLanguageAndRep(b, 1, 1);
    b.write_repeated_integer(0, 5);
    b.write_integer(0);
    b.write_integer(b._buffer_index + 4);
    b.write_short(kScalarData);
    b.write_short(0);
    b.write_deferred_string(e.text(), kShort);
    // A zero word where a scalar node has its type name.
    b.write_integer(0);
    b.write_deferred_string(e.displayText(), kShort);
    // The current index, the number of representations and the single entry of the list are all 1.
    b.write_short(1);
    b.write_short(1);
    b.write_short(1);
}

// Above 308.

void DPLX_Expression_Packet309::writeChanged(Packet& b, DPLX_ExpressionBase& e) {
    // Here the id is sent whole, not cut to 16 bits as in the older layout.
    b.write_integer(e.id);
    b.write_short(e.state);
    b.write_short(e.monitorType);
    b.write_deferred_string(e.text(), kShort);
    b.write_integer(1);
    const unsigned nodesWord = b._buffer_index;
    b.write_integer(0);
    b.write_integer(0);
    b.write_deferred_context(e.context);
    b.write_integer(e.duId);
    b.write_short(0);
    b.write_integer(e.entryId);
    b.write_deferred_string(e.moduleName, kShort);
    b.write_deferred_string(e.partName, kShort);
    b.write_deferred_string(e.fileName, kShort);
    // Every item carries the names of all actions, not just of those its nodes allow. An empty
    // list sends a zero word and makes no block.
    const List<int>& actions = LCC_Expression_Interface::action_numbers();
    b.write_short(static_cast<int>(actions.count()));
    if (actions.count() == 0) {
        b.write_integer(0);
    } else {
        DPLX_Command_String::DeferredBlock* block = b.add_deferred(nullptr);
        for (int action : actions) {
            EncodedString label;
            LCC_Expression_Interface::instance()->action_name(label, action);
            block->add_item(new DPLX_Command_String::DeferredString(label, kShort));
        }
    }
    b.write_short(0);
    b.write_integer(0);
    b.write_integer(0);
    // Must stay last: the nodes begin wherever the fixed part ends.
    finishItem(b, e, nodesWord);
}

void DPLX_Expression_Packet309::writeFreed(Packet& b, const Freed& f) {
    b.write_integer(f.id);
    b.write_short(DPLX_ExpressionBase::MonDeleted);
    b.write_short(f.monitorType);
    // Zeros from the text up to the context; of the whole item only the id, state, monitor type
    // and duId carry values.
    b.write_repeated_integer(0, 5);
    b.write_integer(f.duId);
    b.write_repeated_integer(0, 5);
    b.write_short(0);
    b.write_integer(0);
    b.write_short(0);
    b.write_repeated_integer(0, 2);
}

void DPLX_Expression_Packet309::appendNodes(Packet& b, DPLX_Expression& e) {
    LCC_Expression_Node* root = e.rootNode();
    const List<int>& allReps = LCC_Expression_Interface::representation_numbers();
    const List<int>& allActions = LCC_Expression_Interface::action_numbers();
    // One pass is enough, because a record names its parent by number and needs no later patching.
    // A null root writes nothing.
    for (LCC_Expression_Node* n = root; n != nullptr; n = nextNode(n, root)) {
        b.write_integer(n->node_number());
        b.write_char(0);
        b.write_fill(0, 3);
        // The root reports parent 0 even if it has one outside this item.
        b.write_integer(n == root || n->parent() == nullptr ? 0 : n->parent()->node_number());
        b.write_integer(n->key());
        b.write_integer(n->child_count());
        b.write_integer(0);
        b.write_deferred_string(n->name(), kShort);
        b.write_deferred_string(n->value_text(), kLong);
        b.write_integer(10);
        b.write_deferred_string(typeName(*n), kShort);
        b.write_char(languageOf(*n));
        b.write_char(static_cast<int>(n->type() != nullptr ? repType(*n->type()) : 0xFF));
        const List<int>& reps = repsOf(*n);
        // The count comes before the current index here; the older layout has them the other way
        // round.
        b.write_short(static_cast<int>(reps.count()));
        b.write_short(static_cast<int>(currentRepIndex(*n)));
        if (reps.count() == 0) {
            b.write_integer(0);
        } else {
            DPLX_Command_String::DeferredBlock* block = b.add_deferred(nullptr);
            for (int rep : reps) block->add_item(new DPLX_Command_String::DeferredInteger(placeOf(allReps, rep), 2));
        }
        const List<int>& actions = actionsOf(*n);
        b.write_short(static_cast<int>(actions.count()));
        if (actions.count() == 0) {
            b.write_integer(0);
        } else {
            DPLX_Command_String::DeferredBlock* block = b.add_deferred(nullptr);
            for (int action : actions) {
                const unsigned at = placeOf(allActions, action);
                block->add_item(new DPLX_Command_String::DeferredInteger(0, 4));
                // Action places are sent counting from 0, unlike the representation places above.
                // With all actions 4 and 7, action 7 has place 2 and is sent as 1. The test keeps
                // a missing action's 0 from wrapping below zero.
                block->add_item(new DPLX_Command_String::DeferredInteger(at != 0 ? at - 1 : 0, 2));
                block->add_item(new DPLX_Command_String::DeferredInteger(static_cast<unsigned>(action), 2));
                block->add_item(new DPLX_Command_String::DeferredInteger(0, 4));
            }
        }
        b.write_short(0);
        b.write_integer(0);
    }
}

void DPLX_Expression_Packet309::appendSpecialNode(Packet& b, DPLX_ExpressionSpecial& e) {
    const EncodedString& shown = e.displayText();
    // Follows the field order of appendNodes for a single node with number 1, with zeros for
    // parent, key and child count.
    b.write_integer(1);
    b.write_char(2);
    b.write_fill(0, 3);
    b.write_repeated_integer(0, 4);
    b.write_deferred_string(e.text(), kShort);
    b.write_deferred_string(shown, kLong);
    b.write_integer(shown.length());
    b.write_integer(0);
    b.write_char(1);
    b.write_char(1);
    // One representation, which is also the current one; the block below holds its place, 1.
    b.write_short(1);
    b.write_short(1);
    DPLX_Command_String::DeferredBlock* block = b.add_deferred(nullptr);
    block->add_item(new DPLX_Command_String::DeferredInteger(1, 2));
    // No actions, so a zero count and a zero word take the place of a block.
    b.write_short(0);
    b.write_integer(0);
    b.write_short(0);
    b.write_integer(0);
}
