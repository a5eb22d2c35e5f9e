// Expressions, their result nodes and the node-action event.
#include "engine/language/lcc_expression.h"

#include <algorithm>
#include <cstdio>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression_evaluator.h"
#include "engine/language/lcc_expression_interface.h"
#include "foundation/event_dispatcher.h"
#include "foundation/message.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_type_entry.h"

namespace {

// Message numbers and evaluator answers are separate numberings: the two tables below turn an
// answer into a message number, and this turns the number into text.
EncodedString catalogue(int message) { return CUL_Message(message).text(); }

// The message of an evaluation's answer.
int evaluationMessage(int answer) {
    // The same answer can mean different things to different calls: 36 gives message 4 here, while
    // formatMessage gives 4 for answer 39. An answer not listed falls to 43.
    switch (answer) {
    case 33: return 42;
    case 34: return 40;
    case 35: return 41;
    case 36: return 4;
    case 37: return 2;
    case 58: return 44;
    case 73: return 50;
    default: return 43;
    }
}

// The value text of a formatting answer other than 38.
int formatMessage(int answer) {
    switch (answer) {
    case 39: return 4;
    case 40: return 40;
    case 42: return 47;
    case 43: return 2;
    case 44: return 48;
    case 45: return 41;
    case 60: return 49;
    case 73: return 50;
    default: return 46;
    }
}

// These answers belong to different evaluator calls: 38 and 60 come from format_node_value, 56
// from the address queries, 73 from member_function_address and 2 from validate. The last two
// constants are a representation and a type index bit.
constexpr int kFormatted = 38;
constexpr int kInvalidData = 60;
constexpr int kAddressFound = 56;
constexpr int kMemberFunctionFound = 73;
constexpr int kValidated = 2;
constexpr int kPointerAndTarget = 19;
constexpr std::uint32_t kPredefinedPointer = 0x20;

// Any width other than 64 takes value32 with a zero beside it, so the caller must rule out other
// widths first, as perform_action does.
Unsigned_Bits fromAddress(const EE_ADDR& address) {
    return address.bits == 64 ? Unsigned_Bits(address.value64) : Unsigned_Bits(0, address.value32);
}

}  // namespace

// ---- result nodes ----

LCC_Expression_Node::LCC_Expression_Node(LCC_Expression& expression, const EncodedString& text,
                                         const EncodedString& name)
    : expression_(&expression), info_(nullptr), type_(nullptr), classification_(nullptr),
      number_(++expression.nodeCounter_), representation_(0), childCount_(0), text_(text), name_(name),
      updatable_(false), shown_(false), valueChanged_(false), nameChanged_(false), errorNode_(!expression.usable()),
      actionDone_(false), link_(this), queuedActions_(0) {
    if (!errorNode_) info_ = expression.evaluator_->make_root_node(expression.validation_);
    // Without node information nothing may be asked about the node.
    if (info_ == nullptr) errorNode_ = true;
    // The type comes before the value: refresh_value needs the classification to decide whether
    // the node has a value text, and the representation to format it.
    set_type();
    refresh_value();
}

// Takes over info, which the destructor gives back to the evaluator. The value text is not fetched
// here; make_child does that once the node is linked under its parent.
LCC_Expression_Node::LCC_Expression_Node(LCC_Expression& expression, LCC_Eval_Node_Info* info,
                                         const EncodedString& text, const EncodedString& name)
    : expression_(&expression), info_(info), type_(nullptr), classification_(nullptr),
      number_(++expression.nodeCounter_), representation_(0), childCount_(0), text_(text), name_(name),
      updatable_(false), shown_(false), valueChanged_(false), nameChanged_(false), errorNode_(!expression.usable()),
      actionDone_(false), link_(this), queuedActions_(0) {
    set_type();
}

LCC_Expression_Node::~LCC_Expression_Node() {
    // An action still queued for this node would find it gone.
    if (queuedActions_ != 0) {
        // purge is a member of CUL_EventDispatcher, hence the cast. Each purged event still
        // reaches this node to lower queuedActions_ and tells its handler that the action failed,
        // so this has to come before the node is taken apart.
        auto* dispatcher = dynamic_cast<CUL_EventDispatcher*>(CUL_StandardDispatcher::instance());
        if (dispatcher != nullptr) dispatcher->purge(this);
    }
    delete_children();
    delete classification_;
    delete type_;
    // The evaluator is null for an expression built from its text alone, and info_ is null when no
    // root information could be made; neither case has anything to give back.
    if (info_ != nullptr && expression_->evaluator_ != nullptr) expression_->evaluator_->free_node_info(info_);
    link_.clear();
}

// Gives the node its type, default representation and classification, in that order, since the
// classification is asked for with the representation. An error node gets an empty type without
// asking the evaluator. If the evaluator returns no type, the representation stays 0 and there is
// no classification.
void LCC_Expression_Node::set_type() {
    if (errorNode_) type_ = new LCC_Type();
    else type_ = expression_->evaluator_->query_type(expression_->validation_, info_);
    if (type_ != nullptr) representation_ = type_->default_representation();
    refresh_classification();
}

// The -1 for a missing classification matches no real kind, so callers can compare the result
// directly; refresh_value tests for it as a negative number.
int LCC_Expression_Node::classification_kind() const {
    return classification_ != nullptr ? static_cast<int>(classification_->kind()) : -1;
}

// For a class this is also the highest key of a data member; larger keys belong to base classes.
// Any other kind gives 0.
std::uint32_t LCC_Expression_Node::data_members() const {
    auto* c = dynamic_cast<const LCC_Class_Classification*>(classification_);
    return c != nullptr ? c->data_member_count() : 0;
}

// Rebuilds the classification for the current type and representation and derives the child count
// from it. Child nodes already made are not touched, so a caller that changes the kind has to
// delete them itself, as set_representation does.
void LCC_Expression_Node::refresh_classification() {
    delete classification_;
    classification_ = nullptr;
    childCount_ = 0;
    if (type_ == nullptr) return;
    if (errorNode_)
        classification_ = new LCC_Scalar_Classification();
    else
        classification_ =
            expression_->evaluator_->query_classification(expression_->validation_, info_, *type_, representation_);
    if (classification_ == nullptr) return;
    switch (classification_->kind()) {
    case LCC_Classification::kStructure: {
        auto* s = dynamic_cast<const LCC_Struct_Classification*>(classification_);
        childCount_ = s != nullptr ? s->member_count() : 0;
        break;
    }
    case LCC_Classification::kArray: {
        auto* a = dynamic_cast<const LCC_Array_Classification*>(classification_);
        childCount_ = a != nullptr ? a->element_count() : 0;
        break;
    }
    case LCC_Classification::kClass: {
        auto* c = dynamic_cast<const LCC_Class_Classification*>(classification_);
        if (c == nullptr) break;
        // Added in 64 bits and then capped: 0xFFFFFFFF data members and 1 base class make
        // 0x100000000, which would become 0 in the 32-bit child count.
        const std::uint64_t all = std::uint64_t{c->base_class_count()} + c->data_member_count();
        childCount_ = all > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(all);
        break;
    }
    default: break;
    }
}

// Returns whether the text differs from the one of the previous refresh. Structures, arrays and
// classes have no text of their own, so they, like a node without classification, leave before any
// flag is changed.
bool LCC_Expression_Node::refresh_value() {
    const int kind = classification_kind();
    if (kind < 0 || kind == LCC_Classification::kStructure || kind == LCC_Classification::kArray ||
        kind == LCC_Classification::kClass)
        return false;
    updatable_ = false;
    shown_ = false;
    EncodedString text;
    if (errorNode_) {
        text = catalogue(38);
        shown_ = true;
    } else if (expression_->lastResult_ != LCC_Expression::kEvaluated) {
        // When the whole evaluation failed, each node with a value text shows the expression's
        // error, and both updatable_ and shown_ stay false.
        text = expression_->errorText_;
    } else {
        // Representation 0 means there is nothing to format with; the preset answer 40 then goes
        // through formatMessage and gives message 40.
        int answer = 40;
        EncodedString formatted;
        if (representation_ != 0)
            answer = expression_->evaluator_->format_node_value(expression_->evaluation_, info_, representation_,
                                                                formatted);
        // A value that formats well but is longer than kLongestValue is replaced by message 45 and
        // cannot be edited, since updatable_ stays false.
        if (answer == kFormatted && formatted.length() <= kLongestValue) {
            text = formatted;
            updatable_ = shown_ = true;
        } else if (answer == kFormatted) {
            text = catalogue(45);
        } else {
            text = catalogue(formatMessage(answer));
            // Answer 60 shows message 49 instead of a value, yet the node can still be written to;
            // shown_ remains false.
            updatable_ = answer == kInvalidData;
        }
    }
    const bool changed = text != valueText_;
    if (changed) valueText_ = text;
    valueChanged_ = changed;
    return changed;
}

// Visits this node and its descendants parent first, without recursion. Every node is refreshed
// even after a change is found, because each keeps its own valueChanged_.
bool LCC_Expression_Node::refresh_tree() {
    bool changed = false;
    LCC_Expression_Node* node = this;
    while (node != nullptr) {
        if (node->refresh_value()) changed = true;
        if (node->first_child() != nullptr) {
            node = node->first_child();
            continue;
        }
        // The next sibling, climbing while a list ends; never above this node.
        while (node != this && node->next_sibling() == nullptr) node = node->parent();
        // Climbing back to this node ends the walk, so its own siblings are left alone. With
        // children A (holding A1) and B the order is this, A, A1, B, and then the climb from B
        // arrives here and stops.
        node = node == this ? nullptr : node->next_sibling();
    }
    return changed;
}

// Returns whether the name changed and records the same in nameChanged_. The display text, text_,
// stays as it was.
bool LCC_Expression_Node::rename(const EncodedString& name) {
    if (name == name_) {
        nameChanged_ = false;
        return false;
    }
    name_ = name;
    nameChanged_ = true;
    // An array element's stored name contains the array's name, so it is rebuilt, and the
    // recursive call carries the change into nested arrays. Structure and class children store
    // just the member name, which full_name joins to the parent's on request.
    if (classification_kind() == LCC_Classification::kArray && !errorNode_) {
        for (LCC_Expression_Node* c = first_child(); c != nullptr; c = c->next_sibling()) {
            EncodedString childName;
            expression_->evaluator_->make_array_element_full_name(childName, expression_->validation_, info_, name,
                                                                  static_cast<int>(c->key()));
            c->rename(childName);
        }
    }
    return true;
}

// Makes the child with the given 1-based key and links it under this node, which then owns it. An
// index out of range, an error node or a missing classification makes nothing.
void LCC_Expression_Node::make_child(unsigned index) {
    if (classification_ == nullptr || errorNode_ || index < 1 || index > childCount_) return;
    LCC_Expression_Evaluator& evaluator = *expression_->evaluator_;
    LCC_Eval_Validate_Result_Info* validation = expression_->validation_;
    const int i = static_cast<int>(index);
    LCC_Eval_Node_Info* info = nullptr;
    EncodedString text;
    EncodedString name;
    bool baseClass = false;
    int flag = 0;
    switch (classification_->kind()) {
    case LCC_Classification::kArray:
        info = evaluator.get_array_element(validation, info_, i, nullptr);
        evaluator.make_array_element_full_name(text, validation, info_, text_, i);
        evaluator.make_array_element_full_name(name, validation, info_, name_, i);
        break;
    case LCC_Classification::kStructure: {
        EncodedString member;
        info = evaluator.get_struct_element(validation, info_, i, member);
        text = name = member;
        break;
    }
    case LCC_Classification::kClass: {
        const std::uint32_t members = data_members();
        EncodedString member;
        // Data members take the first keys and base classes follow. With 3 data members and 2 base
        // classes, key 3 is the last member, and key 4 becomes 4 - 3 = base class 1. full_name
        // splits the keys in the same way.
        if (index <= members) {
            info = evaluator.get_datamember(validation, info_, i, member);
        } else {
            info = evaluator.get_baseclass(validation, info_, static_cast<int>(index - members), member, &flag);
            baseClass = true;
        }
        text = name = member;
        break;
    }
    default: return;
    }
    // An element the evaluator cannot supply leaves a gap at this key; a later make_children over
    // the range tries it again.
    if (info == nullptr) return;
    auto* child = new LCC_Expression_Node(*expression_, info, text, name);
    link_.insert(child->link_, index);
    child->refresh_value();
    // The marks go on the child's own classification, so they are lost whenever
    // refresh_classification replaces it.
    if (baseClass) {
        auto* c = dynamic_cast<LCC_Class_Classification*>(child->classification_);
        if (c != nullptr)
            c->set_marks(flag != 0 ? LCC_Class_Classification::kBaseFlagged : LCC_Class_Classification::kBaseClass);
    }
}

// Makes the children with keys first to first + count - 1, cut to the child count. The cap of
// kMostArrayChildren applies per call and to arrays alone, so a large array is opened in several
// calls.
void LCC_Expression_Node::make_children(int first, int count) {
    if (first < 1 || count < 1 || static_cast<unsigned>(first) > childCount_) return;
    if (classification_kind() == LCC_Classification::kArray && count > kMostArrayChildren)
        count = kMostArrayChildren;
    // Computed in 64 bits because first + count can exceed an int. For first 1 and count 50 the
    // end is 50, and a node with 3 children stops at 3.
    const std::uint64_t end = std::uint64_t(first) + unsigned(count) - 1;
    const unsigned last = end < childCount_ ? static_cast<unsigned>(end) : childCount_;
    for (unsigned i = static_cast<unsigned>(first); i <= last && i != 0; ++i) {
        // A child that already exists is kept together with everything opened below it.
        if (link_.find(i) == nullptr) make_child(i);
    }
}

// Deletes the made children whose keys lie in the range. It walks the existing links rather than
// the keys, so a wide range over a large array costs no more than the children actually made.
void LCC_Expression_Node::free_children(int first, int count) {
    if (first < 1 || count < 1 || static_cast<unsigned>(first) > childCount_) return;
    const std::uint64_t end = std::uint64_t(first) + unsigned(count) - 1;
    const unsigned last = end < childCount_ ? static_cast<unsigned>(end) : childCount_;
    LCC_Keyed_Link* l = link_.first();
    while (l != nullptr) {
        // The successor is fetched first because the link lives inside the node being deleted.
        LCC_Keyed_Link* next = l->next();
        if (l->key() >= static_cast<unsigned>(first) && l->key() <= last) delete nodeOf(l);
        l = next;
    }
}

void LCC_Expression_Node::delete_children() {
    while (link_.first() != nullptr) delete nodeOf(link_.first());
}

// Returns 0 when the representation is in force and 1 when it is refused, which includes one the
// type has no kind for. childrenDeleted is set to true but not cleared, so the caller must start
// it at false.
int LCC_Expression_Node::set_representation(DBG_REPS representation, bool& childrenDeleted) {
    if (type_ == nullptr || classification_ == nullptr) return 1;
    if (representation == representation_) return 0;
    const int kind = type_->kind_of(representation);
    if (kind == LCC_Type::kNoKind) return 1;
    const int oldKind = type_->kind_of(representation_);
    // Stored before the two refreshes, since both read representation_.
    representation_ = representation;
    refresh_classification();
    refresh_value();
    // Children are tied to the kind they were made for. Two representations of the same kind can
    // share them; otherwise they go, and the caller has to make new ones.
    if (kind == oldKind) return 0;
    delete_children();
    childrenDeleted = true;
    return 0;
}

bool LCC_Expression_Node::show_pointer_and_target() {
    if (type_ == nullptr) return false;
    const DBG_TYPE data = type_->data_type();
    // The switch needs both the offer of representation 19 and one of these three data types;
    // anything else is refused with the node unchanged.
    if (!type_->offers(kPointerAndTarget) || (data != 4 && data != 5 && data != 20)) return false;
    if (representation_ != kPointerAndTarget) {
        bool deleted = false;
        set_representation(kPointerAndTarget, deleted);
    }
    return true;
}

// Returns 0 when the value was written; other results come with a message for the user. The stored
// text is not refreshed here, so it shows the old value until the next refresh_value.
int LCC_Expression_Node::update_value(const EncodedString& text, CUL_Message& message) {
    // updatable_ is the verdict of the last refresh_value: an overlong value, for example, is
    // turned away here with message 55 and result 131, without asking the evaluator.
    if (!updatable_ || errorNode_) {
        message = CUL_Message(55);
        return 131;
    }
    const int answer = expression_->evaluator_->update_node_value(expression_->context_, info_, representation_,
                                                                  expression_->evaluation_, text);
    switch (answer) {
    case 46: message = CUL_Message(); return 0;
    case 47: message = CUL_Message(52); return 131;
    case 48: message = CUL_Message(53); return 130;
    case 49: message = CUL_Message(54); return 1;
    case 66: message = CUL_Message(55); return 1;
    default: message = CUL_Message(53); return 1;
    }
}

// Builds the name from the root downwards: each level first gets its parent's full name by
// recursion and then adds its own part. The root's name is made unambiguous where there is an
// evaluator. A child whose name cannot be formed gives an empty one.
EncodedString& LCC_Expression_Node::full_name(EncodedString& out) {
    LCC_Expression_Evaluator* evaluator = expression_->evaluator_;
    LCC_Expression_Node* up = parent();
    if (up == nullptr) {
        if (evaluator == nullptr) return out = name_;
        return evaluator->make_unambiguous_full_name(out, name_);
    }
    EncodedString parentName;
    up->full_name(parentName);
    out = EncodedString();
    if (errorNode_ || evaluator == nullptr) return out;
    LCC_Eval_Validate_Result_Info* validation = expression_->validation_;
    switch (up->classification_kind()) {
    // The parent's kind decides how this node is appended: array elements go by their key, members
    // and base classes by their stored name.
    case LCC_Classification::kArray:
        return evaluator->make_array_element_full_name(out, validation, info_, parentName, static_cast<int>(key()));
    case LCC_Classification::kStructure:
        return evaluator->make_structure_element_full_name(out, validation, info_, parentName, name_);
    case LCC_Classification::kClass:
        if (key() <= up->data_members())
            return evaluator->make_class_data_member_full_name(out, validation, info_, parentName, name_);
        return evaluator->make_class_base_class_full_name(out, validation, info_, parentName, name_);
    default: return out;
    }
}

// Gives the name of what a pointer points to, and an empty name for a node of any other kind.
EncodedString& LCC_Expression_Node::dereference_name(EncodedString& out) {
    out = EncodedString();
    if (classification_kind() != LCC_Classification::kPointer || errorNode_) return out;
    LCC_Expression_Evaluator& evaluator = *expression_->evaluator_;
    EncodedString name;
    full_name(name);
    // full_name has already made a root's name unambiguous; a child's name is assembled from parts
    // and needs the step here, before the dereference is added.
    if (parent() != nullptr) {
        EncodedString unambiguous;
        evaluator.make_unambiguous_full_name(unambiguous, name);
        name = unambiguous;
    }
    return evaluator.make_dereference_item_full_name(out, expression_->validation_, info_, name);
}

// Reads the pointer stored at the address, in the debuggee's own address size. Without a context,
// with a size other than 4 or 8, or after a short read, it returns the address it was given, so
// the result alone does not tell whether the read worked.
std::uint64_t LCC_Expression_Node::dereference(std::uint64_t address) const {
    if (expression_->context_ == nullptr) return address;
    DSL_Process& process = expression_->context_->debuggee_thread().process();
    const unsigned size = process.addr_size();
    if (size != 4 && size != 8) return address;
    Byte_String bytes;
    const unsigned read = process.address_space().read(bytes, Unsigned_Bits(address), size);
    if (read == 8 && bytes.length() >= 8) return target_bytes::readU64(bytes.data());
    // A 4-byte pointer is widened with zeros to 64 bits.
    if (read == 4 && bytes.length() >= 4) return target_bytes::readU32(bytes.data());
    return address;
}

// Writes the item's address as lower-case hex without a prefix, so 0x1000 becomes "1000". With
// dereference set, pointers and references yield the address and type of their target, and other
// types stay as they are. On failure type is cleared and out keeps its old content.
bool LCC_Expression_Node::item_address(EncodedString& out, TYPE_INDEX& type, bool dereference) {
    LCC_Expression_Evaluator* evaluator = expression_->evaluator_;
    if (errorNode_ || evaluator == nullptr) {
        type = TYPE_INDEX{};
        return false;
    }
    const LCC_Eval_Context_Info* context = expression_->context_;
    std::uint64_t address = 0;
    // The 64-bit query goes first; the older form with a plain pointer is asked when that one
    // finds no address.
    if (evaluator->calc_item_address2(context, expression_->evaluation_, info_, &address, type) != kAddressFound) {
        void* narrow = nullptr;
        if (evaluator->calc_item_address(context, expression_->evaluation_, info_, narrow, type) != kAddressFound) {
            type = TYPE_INDEX{};
            return false;
        }
        // A 32-bit address, widened with zeros like every other here.
        address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(narrow));
    }
    if (dereference) {
        // A non-zero table is the address of the debug type table that index refers to. With table
        // 0 the index itself describes a predefined type.
        if (type.table != 0) {
            auto* table = reinterpret_cast<const RDR_Debug_Type_Table*>(type.table);
            const RDR_Debug_Type* t = table->get_type(type.index);
            const TYPE_ENTRY* entry = t != nullptr ? t->type_entry() : nullptr;
            const _TYPE_INDEX* target = nullptr;
            if (entry != nullptr && entry->NodeType == TE_POINTER) target = &entry->pointer.type;
            if (entry != nullptr && entry->NodeType == TE_REFERENCE) target = &entry->reference.type;
            if (target != nullptr) {
                type.table = reinterpret_cast<std::uintptr_t>(target->table);
                type.index = target->code;
                address = this->dereference(address);
            }
        } else if ((type.index & kPredefinedPointer) != 0) {
            type.index &= ~kPredefinedPointer;
            address = this->dereference(address);
        }
    }
    // 64 bits need at most 16 hex digits and the closing zero, so 24 characters are enough.
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(address));
    out = EncodedString(text, EncodedString::kUTF8);
    return true;
}

// Runs one action and answers through the handler: done() after a dereference, failed(0) for
// whatever cannot be started. For kShowSelf the handler is passed on with the function call, and
// nothing is reported from here.
void LCC_Expression_Node::perform_action(int action, LCC_Node_Action_Handler& handler) {
    if (action == kDereference) {
        if (!show_pointer_and_target()) {
            handler.failed(0);
            return;
        }
        // Under the pointer-and-target representation the target is child 2. If it is a structure
        // or class, its members are made as well, so that one action opens the object itself.
        make_children(1, 2);
        LCC_Expression_Node* target = child(2);
        if (target != nullptr) {
            const int kind = target->classification_kind();
            if (kind == LCC_Classification::kStructure || kind == LCC_Classification::kClass)
                target->make_children(1, static_cast<int>(target->child_count() > 0x7FFFFFFFu ? 0x7FFFFFFFu
                                                                                              : target->child_count()));
        }
        actionDone_ = true;
        handler.done();
        return;
    }
    // The engine offers "show_self" only while the node-actions flag is set;
    // the call starts only when both addresses are known.
    LCC_Expression_Interface* maker = expression_->maker_;
    if (action != kShowSelf || errorNode_ || expression_->context_ == nullptr || maker == nullptr ||
        maker->nodeActions() == 0) {
        handler.failed(0);
        return;
    }
    LCC_Expression_Evaluator& evaluator = *expression_->evaluator_;
    EE_ADDR function{};
    // The width is checked because fromAddress would treat any width other than 64 as 32 bits.
    const bool haveFunction = evaluator.member_function_address("show_self", info_, &function) ==
                                  kMemberFunctionFound &&
                              (function.bits == 32 || function.bits == 64);
    std::uint64_t object = 0;
    TYPE_INDEX type{};
    // The object's address is asked for only once the function is known, and a failure of either
    // ends in the same failed(0).
    const bool haveObject =
        haveFunction &&
        evaluator.calc_item_address2(expression_->context_, expression_->evaluation_, info_, &object, type) ==
            kAddressFound;
    if (!haveFunction || !haveObject) {
        handler.failed(0);
        return;
    }
    expression_->context_->debuggee_thread().execute_function(fromAddress(function), Unsigned_Bits(object), handler);
}

// ---- expressions ----

LCC_Expression::LCC_Expression(LCC_Expression_Interface& maker, USL_Compiled_Unit* unit, const EncodedString& text,
                               LCC_Expression_Evaluator& evaluator, LCC_Eval_Context_Info* context,
                               const LCC_Expanded_Source_Location& where, LCC_Eval_Internal_Representation* rep,
                               LCC_Eval_Validate_Result_Info* validation)
    : unit_(unit), context_(context), evaluation_(nullptr), where_(new LCC_Expanded_Source_Location(where)),
      evaluator_(&evaluator), text_(text), invalid_(false), nodeCounter_(0), rep_(rep), valuesChanged_(false),
      treeChanged_(false), revalidated_(false), root_(nullptr), validation_(validation),
      lastResult_(kEvaluated), maker_(&maker) {}

// An expression that could not be set up: with no evaluator, context or handles, evaluate() can
// give it nothing but a single error node showing the text.
LCC_Expression::LCC_Expression(const EncodedString& text)
    : unit_(nullptr), context_(nullptr), evaluation_(nullptr), where_(nullptr), evaluator_(nullptr), text_(text),
      invalid_(true), nodeCounter_(0), rep_(nullptr), valuesChanged_(false), treeChanged_(false),
      revalidated_(false), root_(nullptr), validation_(nullptr), lastResult_(kEvaluated), maker_(nullptr) {}

LCC_Expression::~LCC_Expression() {
    // The nodes give their information back while the handles they came
    // from still live.
    delete root_;
    root_ = nullptr;
    if (!invalid_) free_handles();
    delete context_;
}

// Gives all handles back and sets them to null, so a second call does nothing and usable() can
// tell that they are gone. The nodes are not touched.
void LCC_Expression::free_handles() {
    if (evaluator_ != nullptr) {
        if (rep_ != nullptr) evaluator_->free_internal_representation(rep_);
        if (validation_ != nullptr) evaluator_->free_validate_result_info(validation_);
        if (evaluation_ != nullptr) evaluator_->free_evaluate_result_info(evaluation_);
    }
    rep_ = nullptr;
    validation_ = nullptr;
    evaluation_ = nullptr;
    delete where_;
    where_ = nullptr;
}

// Makes the internal representation and the validation anew from the text. Both members are
// overwritten, so free_handles must have run before. On failure both are null again.
bool LCC_Expression::revalidate() {
    if (evaluator_->make_internal_representation(text_, context_, rep_) != 0) {
        rep_ = nullptr;
        return false;
    }
    if (evaluator_->validate(rep_, context_, validation_) == kValidated) return true;
    // Nothing half-made stays for the nodes to use.
    evaluator_->free_internal_representation(rep_);
    rep_ = nullptr;
    if (validation_ != nullptr) evaluator_->free_validate_result_info(validation_);
    validation_ = nullptr;
    return false;
}

// Evaluates in the current context and returns the root, which the expression keeps and may
// replace in a later call. An existing tree is refreshed in place, so opened children survive,
// unless the handles turned out to be stale.
LCC_Expression_Node* LCC_Expression::evaluate() {
    if (invalid_) {
        if (root_ == nullptr) {
            resultName_ = text_;
            root_ = new LCC_Expression_Node(*this, text_, resultName_);
            treeChanged_ = valuesChanged_ = true;
        }
        return root_;
    }
    // The flags describe this evaluation alone, so they are cleared before anything can set them.
    valuesChanged_ = treeChanged_ = revalidated_ = false;
    if (evaluation_ != nullptr) evaluator_->free_evaluate_result_info(evaluation_);
    evaluation_ = nullptr;

    LCC_Expression_Node* oldTree = nullptr;
    int answer = kStale;
    // A stale answer drops the handles, validates again and retries. The loop ends with any other
    // answer or when validation fails.
    for (;;) {
        // After a failed re-validation there are no handles: rebuild first.
        if (usable()) {
            EncodedString name;
            LCC_Eval_Evaluate_Result_Info* result = nullptr;
            answer = evaluator_->evaluate(rep_, context_, name, result);
            if (answer == kEvaluated) {
                resultName_ = name;
                evaluation_ = result;
            }
        } else {
            answer = kStale;
        }
        if (answer != kStale) break;
        // The tree from before the call is set aside once; further stale rounds find root_ already
        // null and must not replace it. It is kept to show which children were open.
        if (oldTree == nullptr) oldTree = root_;
        root_ = nullptr;
        free_handles();
        if (revalidate()) {
            revalidated_ = true;
            continue;
        }
        // The new root is an error node: no freed handle reaches the evaluator.
        resultName_ = text_;
        // With the handles gone the node marks itself as an error node and takes message 38 as its
        // value, not errorText_.
        root_ = new LCC_Expression_Node(*this, text_, resultName_);
        treeChanged_ = valuesChanged_ = true;
        errorText_ = catalogue(42);
        lastResult_ = kEvaluationFailed;
        delete oldTree;
        return root_;
    }

    if (answer == kEvaluated) {
        lastResult_ = kEvaluated;
        errorText_ = EncodedString();
    } else {
        resultName_ = text_;
        // errorText_ always belongs to lastResult_, so a repeated failure with the same answer
        // keeps its text without another look in the catalogue.
        if (answer != lastResult_) {
            lastResult_ = answer;
            errorText_ = catalogue(evaluationMessage(answer));
        }
    }

    // The result and error text are settled by now because the new root reads them in its
    // constructor to form its value.
    if (root_ == nullptr) {
        root_ = new LCC_Expression_Node(*this, text_, resultName_);
        treeChanged_ = valuesChanged_ = true;
    } else {
        if (root_->rename(resultName_)) treeChanged_ = true;
        if (root_->refresh_tree()) valuesChanged_ = true;
    }
    if (oldTree != nullptr) {
        carry_over(*oldTree, *root_);
        delete oldTree;
    }
    return root_;
}

// Opens in the new tree what was open in the old one, level by level. Representations are not
// copied: a node whose kind differs from its counterpart's stays closed.
void LCC_Expression::carry_over(LCC_Expression_Node& from, LCC_Expression_Node& to) {
    if (from.classification_ == nullptr || to.classification_ == nullptr ||
        from.classification_->kind() != to.classification_->kind())
        return;
    const unsigned made = from.made_children();
    if (made == 0) return;
    // Up to 50 children are made whatever the old number was. The loop then pairs nodes by key and
    // skips a key that either side lacks; with 3 old children, keys 1 to 3 are compared.
    to.make_children(1, 50);
    for (unsigned i = 1; i <= made; ++i) {
        LCC_Expression_Node* a = from.child(i);
        LCC_Expression_Node* b = to.child(i);
        if (a != nullptr && b != nullptr) carry_over(*a, *b);
    }
}

// Does nothing without a context, which is the case for an invalid expression.
void LCC_Expression::aim(USL_Thread& thread, int frame) {
    if (context_ != nullptr) context_->set_thread_frame(thread, frame);
}

LCC_Expression_Node* LCC_Expression::evaluate_in(USL_Thread& thread, int frame) {
    aim(thread, frame);
    return evaluate();
}

LCC_Expression_Node* LCC_Expression::set_context(const LCC_Eval_Context_Info& context) {
    if (!invalid_) {
        // Copied before the old context is deleted, so the argument may be this expression's own
        // context.
        LCC_Eval_Context_Info* copy = new LCC_Eval_Context_Info(context);
        delete context_;
        context_ = copy;
    }
    return evaluate();
}

// Asks the evaluator about the expression in the thread's frame 0 without evaluating it: nodes and
// values stay as they are, but the context remains aimed at that frame. After a failed validation
// the answer is false until evaluate() has rebuilt the handles.
bool LCC_Expression::test(USL_Thread& thread) {
    if (invalid_) return false;
    aim(thread, 0);
    if (rep_ == nullptr) return false;
    return evaluator_->test(rep_, context_) != 0;
}

int LCC_Expression::result_address_possible(USL_Thread& thread) {
    if (invalid_) return 0;
    aim(thread, 0);
    if (rep_ == nullptr) return 0;
    return evaluator_->result_address_possible(rep_, context_);
}

// The result is inverted: false comes with answer 61 alone. An expression that cannot be asked
// returns true and leaves address unwritten.
bool LCC_Expression::result_address(USL_Thread& thread, Unsigned_Bits& address) {
    if (invalid_) return true;
    aim(thread, 0);
    if (rep_ == nullptr) return true;
    return evaluator_->result_address(rep_, context_, address) != 61;
}

// ---- node actions ----

LCC_Node_Action_Handler::~LCC_Node_Action_Handler() {
    // The events stay in the dispatcher's queue; without a handler, handle_it settles the node's
    // count and skips the action.
    for (LCC_Node_Action_Event* event : queued_) event->handler_ = nullptr;
}

// Registers the event on both sides, so that whichever of node and handler goes first can deal
// with it: the node counts its events, the handler lists them.
LCC_Node_Action_Event::LCC_Node_Action_Event(LCC_Expression_Node& node, int action, LCC_Node_Action_Handler& handler)
    : CUL_Event(&node), node_(&node), action_(action), handler_(&handler) {
    ++node.queuedActions_;
    handler.queued_.push_back(this);
}

// Takes the event off the handler's list but leaves handler_ set, because the destructor still
// needs it to report the failure.
void LCC_Node_Action_Event::leaveHandler() {
    if (handler_ == nullptr) return;
    std::vector<LCC_Node_Action_Event*>& queued = handler_->queued_;
    queued.erase(std::remove(queued.begin(), queued.end(), this), queued.end());
}

LCC_Node_Action_Event::~LCC_Node_Action_Event() {
    leaveHandler();
    // handle_it clears node_, so an event that has run neither lowers the count a second time nor
    // reports again.
    if (node_ == nullptr) return;
    --node_->queuedActions_;
    // Off the list by now, the event is no longer reached by the handler's destructor, even if
    // failed() ends the handler.
    if (purged() && handler_ != nullptr) handler_->failed(0);
}

void LCC_Node_Action_Event::post(LCC_Expression_Node& node, int action, LCC_Node_Action_Handler& handler) {
    CUL_StandardDispatcher::instance()->post(*new LCC_Node_Action_Event(node, action, handler));
}

void LCC_Node_Action_Event::handle_it() {
    // The action may end the node's expression.
    LCC_Expression_Node* node = node_;
    // Settled before the action runs: a node deleted by its own action then does not count this
    // running event as queued, and the event's destructor does not reach for a node that is gone.
    --node->queuedActions_;
    node_ = nullptr;
    // Kept in a local because handler_ is cleared before the action, which may end the handler
    // too; leaveHandler has to come first, since it finds the list through handler_.
    LCC_Node_Action_Handler* handler = handler_;
    leaveHandler();
    handler_ = nullptr;
    // Nobody waits for an action whose handler went.
    if (handler != nullptr) node->perform_action(action_, *handler);
}
