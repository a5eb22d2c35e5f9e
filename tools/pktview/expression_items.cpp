/*
 * Decodes monitored expressions, with their nodes and values, from a debugger packet, prints them
 * as labelled text and compares a recorded copy with a live one. Decoding walks the packet's
 * shared read index through the fixed fields, follows offset words to texts and lists placed
 * elsewhere, and then puts the index back. There are two layouts: the older item links tree nodes
 * that each own a value item, while the one from level 309 on holds a flat list of nodes.
 * Comparison throws at the first difference. Ids that may differ between runs go through shared
 * cross-reference tables, so items must be checked in the order they arrived, and the du pair must
 * be known before an item using it is checked.
 */
#include "tools/pktview/expression_items.h"

#include <algorithm>
#include <set>
#include <string>

#include "foundation/byte_string.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

using RO = DPLX_Command_StringRO;

// Reads the process-wide options at each call, so a changed setting takes effect with the next
// check.
bool ignored(unsigned bit) { return (ReaderOptions::instance().ignoreFlags & bit) != 0; }

ByteString bytes(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }
// Passes the length explicitly, so a zero byte inside the text does not cut it short.
std::string plain(const ByteString& s) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(s)), s.length());
}

// A deferred text: its offset word, then the text there; offset 0 is empty.
// The offset is handed back for callers that need to know where it lies.
EncodedString deferred(RO& packet, unsigned* at = nullptr, RO::TextStringType type = RO::kLength16) {
    // The offset word is consumed even when it is 0, which keeps the fields behind it aligned.
    // Callers read their next field straight afterwards, so the read at an offset must leave the
    // index just behind this word.
    const unsigned offset = static_cast<unsigned>(packet.read_integer());
    if (at != nullptr) *at = offset;
    return offset == 0 ? EncodedString() : packet.read_std_string(offset, type);
}

// A deferred int: the offset word, then the int there; offset 0 is 0.
int deferredInt(RO& packet) {
    // Follows the same rule as deferred: one word is consumed from the fixed part, whatever it
    // points to.
    const unsigned offset = static_cast<unsigned>(packet.read_integer());
    return offset == 0 ? 0 : packet.read_integer(offset);
}

// A view context at an offset, the read index kept; null for offset 0.
std::unique_ptr<Rdr_EStdView> viewAt(RO& packet, unsigned offset) {
    // The view's constructor reads from the current index, so the index is moved to the offset for
    // it and set back afterwards. The caller can therefore go on with its own fields.
    if (offset == 0) return nullptr;
    const unsigned behind = packet._buffer_index;
    packet._buffer_index = offset;
    std::unique_ptr<Rdr_EStdView> v(new Rdr_EStdView(packet));
    packet._buffer_index = behind;
    return v;
}

// A count word read as unsigned: a negative count is huge and runs into
// the reader's error one item at a time.
unsigned count16(short n) { return static_cast<unsigned short>(n); }

struct FlagName {
    unsigned bit;
    const char* name;
};
// The table's order is the print order, from the highest bit down. A bit without an entry prints
// nothing.
const FlagName kMonitorFlags[] = {
    {0x8000, " MonDeleted"},          {0x4000, " MonNew"},
    {0x2000, " MonInvalid"},          {0x1000, " MonEnabled"},
    {0x800, " MonValuesChanged"},     {0x400, " MonTreeStructChanged"},
    {0x200, " MonEnablementChanged"}, {0x100, " MonValidityChanged"},
    {0x80, " MonNameChanged"},        {0x40, " MonDeferred"},
    {0x20, " MonReadOnly"}};
// Also read by the check methods, which drop the item's id pair once a deleted monitor has been
// compared.
constexpr unsigned kMonDeleted = 0x8000;
// Not printed from level 309 on.
constexpr unsigned kOlderFlags = 0x2000 | 0x100 | 0x80;

// With flags 0x9080 and kOlderFlags left out, the result is " MonDeleted MonEnabled": 0x8000 and
// 0x1000 are named, and 0x80 is masked.
void printFlags(std::ostream& out, unsigned flags, unsigned leftOut) {
    for (const FlagName& f : kMonitorFlags)
        if ((flags & f.bit) != 0 && (leftOut & f.bit) == 0) out << f.name;
}

// highest limits the names to those a layout knows. Type 6 prints as MonTypeExprAddress when
// highest is 6, but as "Unknown (6)" when it is 5. A negative type passes the comparison and gets
// its null from monitorTypeName.
void printMonitorType(std::ostream& out, const char* indent, short type, int highest) {
    const char* name = type <= highest ? monitorTypeName(type) : nullptr;
    out << indent << "MonitorType: ";
    if (name != nullptr) out << name;
    else out << "Unknown (" << type << ")";
    out << std::endl;
}

// A check failure wrapped under a label and an id: with the inner text on
// the lines below when the failure was a message itself.
[[noreturn]] void rethrowUnder(const char* label, long id) {
    // With the label "Mismatch on Monitor ID ", id 12 and an inner text about node 3, the new
    // message has the monitor line first and the node line below it.
    const std::string head = label + std::to_string(id);
    // The bare throw picks up the exception being handled, so this function may be called only
    // from inside a catch block; elsewhere it would end the program.
    try {
        throw;
    } catch (const ByteString& inner) {
        throw bytes(head + "\n" + plain(inner));
    } catch (...) {
        // Checks also throw plain object pointers. These carry no text, so the label and id alone
        // make up the message.
        throw bytes(head);
    }
}

}  // namespace

// Returns null outside 0 to 6, so callers need a fallback. The bound 7 has to grow along with the
// array.
const char* monitorTypeName(int type) {
    static const char* const names[] = {"MonTypeProgram",      "MonTypePrivate", "MonTypePopup",
                                        "MonTypeLocal",        "MonTypeGlobal",  "MonTypeGlobalSymbol",
                                        "MonTypeExprAddress"};
    return type >= 0 && type < 7 ? names[type] : nullptr;
}

// ---- Value items

Rdr_EStdGenericNode::~Rdr_EStdGenericNode() = default;

// The check methods cast to their own class once this returns true. That holds because
// readTreeItem builds one fixed class for each of these five numbers. Two nodes of an unlisted
// type, say 6, give false even though their numbers match.
bool Rdr_EStdGenericNode::sameType(const Rdr_EStdGenericNode& other) const {
    if (nodeType != other.nodeType) return false;
    switch (nodeType) {
        case 3: case 4: case 5: case 8: case 11: return true;
        default: return false;
    }
}

void Rdr_EStdGenericNode::check(const Rdr_EStdGenericNode& other) const {
    // A node type that names no value class never agrees.
    (void)other;
    // Throws a pointer to the recorded item, not a copy, so a handler that looks at the item needs
    // its owner to be still alive.
    throw this;
}

// The number is all there is to show, since nothing behind an unknown type word is decoded.
void Rdr_EStdGenericNode::print(std::ostream& out) const {
    out << "      Unknown node type " << nodeType << std::endl;
}

// Consumes the type word and lets the chosen constructor read on from there. For an unknown type
// the rest of the item stays unread, which does no harm in a tree because each node sets the index
// anew. A new type needs a case here, the same number in its constructor and an entry in sameType.
std::unique_ptr<Rdr_EStdGenericNode> Rdr_EStdGenericNode::readTreeItem(RO& packet) {
    const unsigned short type = static_cast<unsigned short>(packet.read_short());
    switch (type) {
        case 3: return std::unique_ptr<Rdr_EStdGenericNode>(new Rdr_EStdScalarItem(packet));
        case 4: return std::unique_ptr<Rdr_EStdGenericNode>(new Rdr_EStdStructItem(packet));
        case 5: return std::unique_ptr<Rdr_EStdGenericNode>(new Rdr_EStdArrayItem(packet));
        case 8: return std::unique_ptr<Rdr_EStdGenericNode>(new Rdr_EStdPointerItem(packet));
        case 11: return std::unique_ptr<Rdr_EStdGenericNode>(new Rdr_EStdClassItem(packet));
        default: return std::unique_ptr<Rdr_EStdGenericNode>(new Rdr_EStdGenericNode(type));
    }
}

// The numbers follow the count directly, with no offset word. An item that ends with this list
// therefore leaves the index behind its last entry.
Rdr_EStdRepresentations::Rdr_EStdRepresentations(RO& packet) {
    index = packet.read_short();
    count = packet.read_short();
    for (unsigned i = 0; i < count16(count); ++i) list.push_back(packet.read_short());
}

bool Rdr_EStdRepresentations::operator==(const Rdr_EStdRepresentations& other) const {
    return index == other.index && count == other.count && list == other.list;
}

void Rdr_EStdRepresentations::print(std::ostream& out) const {
    out << "      Representation Index: " << index << std::endl << "      Representations:";
    for (short r : list) out << " " << r;
    out << std::endl;
}

// Members are initialized in the order the class declares them, not in the order written here. The
// declarations must therefore follow the packet's field order, or the reads would land in the
// wrong members. The same goes for the other items built this way.
Rdr_EStdScalarItem::Rdr_EStdScalarItem(RO& packet)
    : Rdr_EStdGenericNode(3),
      attributes(packet.read_short()),
      name(deferred(packet)),
      type(deferred(packet)),
      value(deferred(packet)),
      reps(packet) {}

void Rdr_EStdScalarItem::check(const Rdr_EStdGenericNode& other) const {
    if (!sameType(other)) throw this;
    const auto& o = static_cast<const Rdr_EStdScalarItem&>(other);
    // With kMonitorValues ignored, a changed value passes, while name, type, attributes and
    // representations must still agree.
    if (attributes != o.attributes || name != o.name || type != o.type || !(reps == o.reps) ||
        (!ignored(ReaderOptions::kMonitorValues) && value != o.value))
        throw this;
}

void Rdr_EStdScalarItem::print(std::ostream& out) const {
    out << "      Scalar Node - Name: " << Shown{name} << std::endl;
    out << "      Type: " << Shown{type} << "Value: " << Shown{value} << std::endl;
    reps.print(out);
}

Rdr_EStdStructItem::Rdr_EStdStructItem(RO& packet)
    : Rdr_EStdGenericNode(4), itemCount(packet.read_integer()), name(deferred(packet)), type(deferred(packet)) {}

// The item holds a member count but no members, so this compares the description alone.
void Rdr_EStdStructItem::check(const Rdr_EStdGenericNode& other) const {
    if (!sameType(other)) throw this;
    const auto& o = static_cast<const Rdr_EStdStructItem&>(other);
    if (itemCount != o.itemCount || name != o.name || type != o.type) throw this;
}

void Rdr_EStdStructItem::print(std::ostream& out) const {
    out << "      Structure Node - Name: " << Shown{name} << std::endl;
    out << "      Type: " << Shown{type} << "Item Count: " << itemCount << std::endl;
}

// The two reads within the braces of unnamed run from left to right, as brace initialization
// guarantees, so the first int lands in unnamed[0].
Rdr_EStdArrayItem::Rdr_EStdArrayItem(RO& packet)
    : Rdr_EStdGenericNode(5),
      attributes(packet.read_short()),
      itemsCount(packet.read_integer()),
      baseIndex(packet.read_integer()),
      unnamed{packet.read_integer(), packet.read_integer()},
      name(deferred(packet)),
      type(deferred(packet)),
      itemType(deferred(packet)),
      reps(packet) {}

// attributes and the two unnamed ints are compared although print leaves them out, so two arrays
// that print alike can still fail here.
void Rdr_EStdArrayItem::check(const Rdr_EStdGenericNode& other) const {
    if (!sameType(other)) throw this;
    const auto& o = static_cast<const Rdr_EStdArrayItem&>(other);
    if (attributes != o.attributes || itemsCount != o.itemsCount || baseIndex != o.baseIndex ||
        unnamed[0] != o.unnamed[0] || unnamed[1] != o.unnamed[1] || name != o.name || type != o.type ||
        itemType != o.itemType || !(reps == o.reps))
        throw this;
}

void Rdr_EStdArrayItem::print(std::ostream& out) const {
    out << "      Array Node - Name: " << Shown{name} << std::endl;
    out << "      Type: " << Shown{type} << " Item Type: " << Shown{itemType} << std::endl;
    out << "      ItemsCnt: " << itemsCount << " BaseIndex: " << baseIndex << std::endl;
    reps.print(out);
}

Rdr_EStdPointerItem::Rdr_EStdPointerItem(RO& packet)
    : Rdr_EStdGenericNode(8),
      attributes(packet.read_short()),
      unnamed(packet.read_short()),
      name(deferred(packet)),
      type(deferred(packet)),
      referencedType(deferred(packet)),
      value(deferred(packet)),
      reps(packet) {}

void Rdr_EStdPointerItem::check(const Rdr_EStdGenericNode& other) const {
    if (!sameType(other)) throw this;
    const auto& o = static_cast<const Rdr_EStdPointerItem&>(other);
    // Either option is enough to skip the pointer's value: it is compared only when neither
    // kMonitorValues nor kMonitorPointers is ignored. The referenced type is compared in any case.
    const bool values = !ignored(ReaderOptions::kMonitorValues) && !ignored(ReaderOptions::kMonitorPointers);
    if (attributes != o.attributes || unnamed != o.unnamed || name != o.name || type != o.type ||
        referencedType != o.referencedType || !(reps == o.reps) || (values && value != o.value))
        throw this;
}

void Rdr_EStdPointerItem::print(std::ostream& out) const {
    out << "      Pointer Node - Name: " << Shown{name} << std::endl;
    out << "      Type: " << Shown{type} << " Ref Type: " << Shown{referencedType} << std::endl;
    out << "      Value: " << Shown{value} << std::endl;
    reps.print(out);
}

// attributes is a single byte here, while the scalar, array and pointer items read a short.
// Reading a short would shift all the later fields by one byte.
Rdr_EStdClassItem::Rdr_EStdClassItem(RO& packet)
    : Rdr_EStdGenericNode(11),
      attributes(packet.read_char()),
      classId(packet.read_short()),
      itemCount(packet.read_integer()),
      name(deferred(packet)),
      type(deferred(packet)) {}

void Rdr_EStdClassItem::check(const Rdr_EStdGenericNode& other) const {
    if (!sameType(other)) throw this;
    const auto& o = static_cast<const Rdr_EStdClassItem&>(other);
    if (attributes != o.attributes || classId != o.classId || itemCount != o.itemCount || name != o.name ||
        type != o.type)
        throw this;
}

// attributes is checked but not printed, so a mismatch may not be visible in the output.
void Rdr_EStdClassItem::print(std::ostream& out) const {
    out << "      Class Node - Name: " << Shown{name} << std::endl;
    out << "      Type: " << Shown{type} << std::endl;
    out << "      Class Id: " << classId << " Item Count: " << itemCount << std::endl;
}

// ---- The value tree below level 309

void Rdr_EStdTreeNode::print(std::ostream& out) const {
    out << "    NodeID = " << nodeId << std::endl;
    out << "      Level: " << level << "  Index: " << index << "  WorkSlot: " << workSlot << "  LanguageID: ";
    // The cast makes the byte print as a number instead of a character.
    languageName(languageId, out) << "  RepType: " << unsigned(repType) << std::endl;
    out << "      ParentID: " << parentId << "  NumChildren: " << numChildren;
    // First child and next sibling are links, so their ids come from the nodes themselves; last
    // child and previous sibling are known only by id. An absent relative has its label left out.
    if (firstChild != nullptr) out << "  FirstChildID: " << firstChild->nodeId;
    if (lastChildId != 0) out << "  LastChildID: " << lastChildId;
    if (prevSiblingId != 0) out << "  PrevSiblingID: " << prevSiblingId;
    if (nextSibling != nullptr) out << "  NextSiblingID: " << nextSibling->nodeId;
    out << std::endl;
    // value needs no null test, since readTreeItem returns an object even for an unknown type.
    value->print(out);
}

// Reads the nodes with a work list instead of recursion, so a long sibling chain cannot exhaust
// the call stack. nodes_ owns the nodes and the links between them are plain pointers. The caller
// must pass a real offset, as 0 is not treated as empty here.
Rdr_EStdExprTree::Rdr_EStdExprTree(RO& packet, unsigned rootOffset) {
    static const char* const where = "Rdr_EStdExprTree::Rdr_EStdExprTree(DPLX_Command_StringRO&, unsigned)";
    // The node fields up to the value item's offset.
    static constexpr int kNodeBytes = 40;
    struct Pending {
        // Address of the pointer to fill once the node is read. It stays valid because nodes live
        // on the heap, and moving their unique_ptr into nodes_ does not move them.
        const Rdr_EStdTreeNode** link;
        unsigned offset;
        // Counts steps down to a child; a sibling keeps its elder's depth. kMaxChildDepth thus
        // limits nesting, not the number of siblings.
        unsigned depth;
    };
    const unsigned behind = packet._buffer_index;
    const Rdr_EStdTreeNode* root = nullptr;
    std::vector<Pending> work{{&root, rootOffset, 0}};
    std::set<unsigned> visited;
    while (!work.empty()) {
        // A copy, because the pop and the later pushes would invalidate a reference into the
        // vector.
        const Pending p = work.back();
        work.pop_back();
        // A node met again would make the tree a loop or share a subtree.
        if (!visited.insert(p.offset).second || p.depth > kMaxChildDepth)
            packet.throw_bad_buffer(kNodeBytes, p.offset, where, __LINE__);
        std::unique_ptr<Rdr_EStdTreeNode> n(new Rdr_EStdTreeNode);
        n->offset = p.offset;
        packet._buffer_index = p.offset;
        // The fixed part takes 40 bytes: 12 from nodeId through repType, then seven 4-byte words
        // ending with the value item's offset.
        n->nodeId = packet.read_integer();
        n->level = packet.read_short();
        n->index = packet.read_short();
        n->numChildren = packet.read_short();
        n->languageId = packet.read_char();
        n->repType = packet.read_char();
        // The word is an offset to an int. If it points at a node record, the result is that
        // node's id, because nodeId is the record's first field.
        n->parentId = deferredInt(packet);
        const unsigned childAt = static_cast<unsigned>(packet.read_integer());
        n->lastChildId = deferredInt(packet);
        n->prevSiblingId = deferredInt(packet);
        const unsigned siblingAt = static_cast<unsigned>(packet.read_integer());
        n->workSlot = packet.read_integer();
        // Jumps to the value item: the offset word is read first, then the assignment replaces the
        // index that the read had advanced.
        packet._buffer_index = static_cast<unsigned>(packet.read_integer());
        n->value = Rdr_EStdGenericNode::readTreeItem(packet);
        *p.link = n.get();
        // Children last, so that siblings are read first like they print.
        if (childAt != 0) work.push_back({&n->firstChild, childAt, p.depth + 1});
        if (siblingAt != 0) work.push_back({&n->nextSibling, siblingAt, p.depth});
        // Has to come last, since n is empty after the move and the links above are taken from it.
        nodes_.push_back(std::move(n));
    }
    packet._buffer_index = behind;
}

// Siblings come before children, as the last pushed is the first taken. If node 1 has children 2
// and 3, and 2 has child 4, the order is 1, 2, 3, 4.
void Rdr_EStdExprTree::print(std::ostream& out) const {
    std::vector<const Rdr_EStdTreeNode*> work{&root()};
    while (!work.empty()) {
        const Rdr_EStdTreeNode* n = work.back();
        work.pop_back();
        n->print(out);
        if (n->firstChild != nullptr) work.push_back(n->firstChild);
        if (n->nextSibling != nullptr) work.push_back(n->nextSibling);
    }
}

void Rdr_EStdExprTree::check(const Rdr_EStdExprTree& live) const {
    // Each node: its fields, then its first child's subtree, its next
    // sibling's subtree and last its value item. The frames are the path
    // from the root, which the message names when a check fails.
    struct Frame {
        const Rdr_EStdTreeNode* recorded;
        const Rdr_EStdTreeNode* live;
        // The step to do when the frame is next on top: 0 compares the fields and enters the
        // child, 1 enters the sibling, 2 checks the value and removes the frame.
        int stage;
    };
    std::vector<Frame> path{{&root(), &live.root(), 0}};
    while (!path.empty()) {
        // This reference dies when a push_back reallocates the path. a and b refer to nodes, not
        // frames, and stay valid.
        Frame& f = path.back();
        const Rdr_EStdTreeNode& a = *f.recorded;
        const Rdr_EStdTreeNode& b = *f.live;
        try {
            if (f.stage == 0) {
                // Advanced before the child is pushed, because f may no longer be used after that.
                // On return to this frame, work resumes with the sibling.
                f.stage = 1;
                if (a.level != b.level || a.index != b.index || a.numChildren != b.numChildren ||
                    a.languageId != b.languageId || a.repType != b.repType || a.parentId != b.parentId ||
                    a.lastChildId != b.lastChildId || a.prevSiblingId != b.prevSiblingId ||
                    a.workSlot != b.workSlot)
                    throw &a;
                // Node ids are paired, not compared, so a different numbering in the live run is
                // no mismatch.
                nodeIdXref().add(a.nodeId, b.nodeId);
                if ((a.firstChild == nullptr) != (b.firstChild == nullptr)) throw &a;
                if (a.firstChild != nullptr) path.push_back({a.firstChild, b.firstChild, 0});
            } else if (f.stage == 1) {
                f.stage = 2;
                if ((a.nextSibling == nullptr) != (b.nextSibling == nullptr)) throw &a;
                if (a.nextSibling != nullptr) path.push_back({a.nextSibling, b.nextSibling, 0});
            } else {
                // The frame is popped only after the value agrees, so a failing node is still on
                // the path when the message is built.
                a.value->check(*b.value);
                path.pop_back();
            }
        } catch (...) {
            // Writes one line for each open frame, starting at the root. A sibling sits on top of
            // its elder, so if node 1 has children 2 and 3 and the value of 3 differs, the lines
            // name 1, 2 and 3.
            std::string text;
            for (const Frame& on : path) {
                if (!text.empty()) text += "\n";
                text += "Mismatch on Monitor Node ID " + std::to_string(on.recorded->nodeId);
            }
            throw bytes(text);
        }
    }
}

// ---- Items below level 309

Rdr_ECPMonitorExpr::Rdr_ECPMonitorExpr(RO& packet) : RdrChangeData(kType, 0) {
    // The short is widened without its sign, so ids above 32767 do not turn negative.
    id = static_cast<unsigned short>(packet.read_short());
    const unsigned rootAt = static_cast<unsigned>(packet.read_integer());
    const unsigned contextAt = static_cast<unsigned>(packet.read_integer());
    // Collects the places the item's own data lies at, for the test on rootAt below. A slot left 0
    // cannot match there, since a rootAt of 0 has already been ruled out.
    unsigned at[6] = {contextAt, 0, 0, 0, 0, 0};
    exprStmtNum = deferred(packet, &at[1]);
    exprString = deferred(packet, &at[2]);
    du = packet.read_integer();
    parentNode = packet.read_short();
    flags = static_cast<unsigned short>(packet.read_short());
    stackEntry = packet.read_short();
    monitorType = packet.read_short();
    entryId = packet.read_integer();
    moduleName = deferred(packet, &at[3]);
    partName = deferred(packet, &at[4]);
    fileName = deferred(packet, &at[5]);
    context = viewAt(packet, contextAt);
    // The engine points the tree word behind the item in every case; with
    // no tree there it lands on the item's first text or context, or on
    // the end of the packet.
    bool noTree = rootAt == 0 || rootAt == packet.length();
    // If rootAt is 300 and the expression text also lies at 300, the word marks no tree. Without
    // this test the text's bytes would be read as a node.
    for (unsigned a : at) noTree = noTree || a == rootAt;
    if (!noTree) tree.reset(new Rdr_EStdExprTree(packet, rootAt));
}

void Rdr_ECPMonitorExpr::print(std::ostream& out) const {
    out << "  MonitorExprId = " << id << std::endl;
    out << "    Flags:";
    printFlags(out, flags, 0);
    out << std::endl;
    // This layout accepts type 6, and the call above leaves out no flags;
    // Rdr_ECPMonitorExpr2::print is stricter in both.
    printMonitorType(out, "    ", monitorType, 6);
    if (context) context->print(out);
    out << "    ExprStmtNum: " << Shown{exprStmtNum} << " ExprDU: " << du << std::endl;
    out << "    ExprString: " << Shown{exprString} << std::endl;
    out << "    ParentNode: " << parentNode << " StackEntry: " << stackEntry << " EntryId: " << entryId << std::endl;
    out << "    ModuleName: " << Shown{moduleName} << std::endl;
    out << "    PartName: " << Shown{partName} << std::endl;
    out << "    FileName: " << Shown{fileName} << std::endl;
    if (tree) tree->print(out);
}

void Rdr_ECPMonitorExpr::check(const Rdr_ECPMonitorExpr& live) const {
    try {
        // The plain fields come first, so an item that differs here adds no id pairs to the shared
        // tables. du is translated: if recorded 5 was paired with live 9, live.du has to be 9.
        if (exprStmtNum != live.exprStmtNum || exprString != live.exprString || flags != live.flags ||
            stackEntry != live.stackEntry || monitorType != live.monitorType ||
            !sameFileName(moduleName, live.moduleName) || !sameFileName(partName, live.partName) ||
            !sameFileName(fileName, live.fileName) || duIdXref().secondOf(du) != live.du)
            throw this;
        entryIdXref().add(entryId, live.entryId);
        // Parent and own id go into the same table, as both are monitor ids.
        monitorIdXref().add(parentNode, live.parentNode);
        monitorIdXref().add(id, live.id);
        // A recorded tree demands a live one; a tree found only on the live side is not compared.
        // The context below is handled alike.
        if (tree) {
            if (!live.tree) throw this;
            tree->check(*live.tree);
        }
        if (context) {
            if (!live.context) throw this;
            context->check(*live.context);
        }
        // Done last, after all comparisons have passed, so the pair stays in place if the check
        // fails earlier.
        if ((flags & kMonDeleted) != 0) monitorIdXref().remove(id);
    } catch (...) {
        rethrowUnder("Mismatch on Monitor ID ", id);
    }
}

// ---- Items from level 309 on

Rdr_EStdExprNode::Rdr_EStdExprNode(RO& packet) {
    // Holds the offsets of name, value, type, representations, actions and properties, in that
    // order. The fixed part read below is 62 bytes: 24 through baseIndex, 16 through the type's
    // offset and 22 from langId on.
    unsigned at[6] = {0, 0, 0, 0, 0, 0};
    nodeId = packet.read_integer();
    flags = packet.read_char();
    // Three bytes behind the flags are stepped over without being kept; parentNode starts after
    // them.
    for (int i = 0; i < 3; ++i) packet.read_char();
    parentNode = packet.read_integer();
    nodeIndex = packet.read_integer();
    numChildren = packet.read_integer();
    baseIndex = packet.read_integer();
    nodeName = deferred(packet, &at[0]);
    // The value is read with a 32-bit length, unlike the other texts, which use deferred's 16-bit
    // default.
    nodeValue = deferred(packet, &at[1], RO::kLength32);
    valueLength = packet.read_integer();
    nodeType = deferred(packet, &at[2]);
    langId = packet.read_char();
    repType = packet.read_char();
    repCount = packet.read_short();
    currentRep = packet.read_short();
    // The three list offsets are only noted for now, so that the fixed part is read in one run
    // before the index jumps to the lists.
    at[3] = static_cast<unsigned>(packet.read_integer());
    actionCount = packet.read_short();
    at[4] = static_cast<unsigned>(packet.read_integer());
    propertyCount = packet.read_short();
    at[5] = static_cast<unsigned>(packet.read_integer());
    // Keeps the smallest offset in use. Rdr_ECPMonitorExpr2 takes it as a bound for where the node
    // records end.
    for (unsigned a : at)
        if (a != 0) lowestPayload_ = std::min(lowestPayload_, a);
    // Marks the end of the fixed part. Restoring it at the end lets the next record be read
    // directly behind this one.
    const unsigned behind = packet._buffer_index;
    // With offset 0 the list stays empty, while repCount keeps the number that was read.
    if (at[3] != 0) {
        packet._buffer_index = at[3];
        for (unsigned i = 0; i < count16(repCount); ++i) reps.push_back(packet.read_short());
    }
    if (at[4] != 0) {
        packet._buffer_index = at[4];
        // An action record takes 12 bytes: the flags, three skipped bytes, two shorts and a
        // skipped int.
        for (unsigned i = 0; i < count16(actionCount); ++i) {
            Rdr_EStdAction a;
            a.flags = packet.read_char();
            for (int k = 0; k < 3; ++k) packet.read_char();
            a.labelIndex = packet.read_short();
            a.actionId = packet.read_short();
            packet.read_integer();
            actions.push_back(a);
        }
    }
    if (at[5] != 0) {
        packet._buffer_index = at[5];
        // A property record takes 14 bytes, with a skipped int at either end. Its value is an
        // offset word, and the text itself lies elsewhere.
        for (unsigned i = 0; i < count16(propertyCount); ++i) {
            Rdr_EStdProperty p;
            packet.read_integer();
            p.labelIndex = packet.read_short();
            p.value = deferred(packet);
            packet.read_integer();
            properties.push_back(p);
        }
    }
    packet._buffer_index = behind;
}

void Rdr_EStdExprNode::print(std::ostream& out) const {
    out << "      NodeID = " << nodeId << std::endl;
    out << "      Flags:";
    // The bits are independent: flags 5 prints FORCE_EXPANSION and REPLACE_NODE.
    if ((flags & 1) != 0) out << " FORCE_EXPANSION";
    if ((flags & 2) != 0) out << " READ_ONLY";
    if ((flags & 4) != 0) out << " REPLACE_NODE";
    if ((flags & 8) != 0) out << " UPDATE_NODE";
    out << std::endl;
    out << "      ParentNode: " << parentNode << "  NodeIndex: " << nodeIndex << std::endl;
    out << "      NumChildren: " << numChildren << "  BaseIndex: " << baseIndex << std::endl;
    out << "      NodeName: " << Shown{nodeName} << std::endl;
    out << "      NodeValue: " << Shown{nodeValue} << std::endl;
    out << "      ValueLength: " << valueLength << std::endl;
    out << "      NodeType: " << Shown{nodeType} << " LangID: ";
    languageName(langId, out) << " RepType: " << unsigned(repType) << " CurrentRep: " << currentRep << std::endl;
    out << "      AvailableReps:";
    for (short r : reps) out << " " << r;
    out << std::endl << "      Actions:" << std::endl;
    for (const Rdr_EStdAction& a : actions) {
        out << "          Label Index = " << a.labelIndex << "; Action ID = " << a.actionId;
        if ((a.flags & 1) != 0) out << " DISABLED";
        out << std::endl;
    }
    out << "      Properties:" << std::endl;
    for (const Rdr_EStdProperty& p : properties)
        out << "          Label Index = " << p.labelIndex << "; Value = " << Shown{p.value} << std::endl;
}

namespace {
// A node's fixed part.
constexpr int kNodeBytes = 62;

// A block of texts, each after its 2-byte length, at an offset.
std::vector<EncodedString> labelsAt(RO& packet, unsigned offset, short count) {
    std::vector<EncodedString> labels;
    // Without an offset the list is empty whatever the count says, which is why check compares
    // both the counts and the list sizes.
    if (offset == 0) return labels;
    const unsigned behind = packet._buffer_index;
    packet._buffer_index = offset;
    // Reads at the index, not at an offset, so each text moves it on to the next one's length.
    for (unsigned i = 0; i < count16(count); ++i) labels.push_back(packet.read_std_string(RO::kLength16));
    packet._buffer_index = behind;
    return labels;
}
}  // namespace

Rdr_ECPMonitorExpr2::Rdr_ECPMonitorExpr2(RO& packet) : RdrChangeData(kType, kLevel) {
    // Collects the offsets of the texts, the view and the label lists. The nodes' own offset stays
    // out, since these values serve to find where the nodes end.
    unsigned at[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    id = packet.read_integer();
    flags = static_cast<unsigned short>(packet.read_short());
    monitorType = packet.read_short();
    exprString = deferred(packet, &at[0]);
    nodeLists = packet.read_integer();
    const unsigned nodesAt = static_cast<unsigned>(packet.read_integer());
    stmtNum = deferred(packet, &at[1]);
    at[2] = static_cast<unsigned>(packet.read_integer());
    du = packet.read_integer();
    stackEntryNum = packet.read_short();
    entryId = packet.read_integer();
    moduleName = deferred(packet, &at[3]);
    partName = deferred(packet, &at[4]);
    fileName = deferred(packet, &at[5]);
    actionLabelCount = packet.read_short();
    at[6] = static_cast<unsigned>(packet.read_integer());
    propertyLabelCount = packet.read_short();
    at[7] = static_cast<unsigned>(packet.read_integer());
    engineData = packet.read_integer();
    // The view and labels are read only after the last fixed field; both helpers put the index
    // back.
    view = viewAt(packet, at[2]);
    actionLabels = labelsAt(packet, at[6], actionLabelCount);
    propertyLabels = labelsAt(packet, at[7], propertyLabelCount);
    if (nodesAt == 0) return;
    // An offset beyond the packet is reported here, because the loop below would simply not run
    // and leave an empty list. An offset equal to the length passes and gives no nodes.
    if (nodesAt > packet.length())
        packet.throw_bad_buffer(kNodeBytes, nodesAt, "Rdr_ECPMonitorExpr2::Rdr_ECPMonitorExpr2(DPLX_Command_StringRO&)",
                                __LINE__);
    // The engine writes no node count: its node records lie one after the
    // other from the nodes offset up to the first text or list behind
    // them (the item's own, then the nodes'), or to the end of the packet.
    unsigned limit = packet.length();
    // Data placed before the nodes says nothing about their end and is passed over. With nodes at
    // 100 and other data at 40, 224 and 350, the limit is 224, which leaves room for two 62-byte
    // records.
    auto lower = [&](unsigned a) {
        if (a >= nodesAt) limit = std::min(limit, a);
    };
    for (unsigned a : at)
        if (a != 0) lower(a);
    const unsigned behind = packet._buffer_index;
    packet._buffer_index = nodesAt;
    // The limit is tested afresh each time, since a node just read may have lowered it through its
    // own texts and lists.
    while (packet._buffer_index < limit) {
        nodes.emplace_back(new Rdr_EStdExprNode(packet));
        lower(nodes.back()->lowestPayload());
    }
    packet._buffer_index = behind;
}

void Rdr_ECPMonitorExpr2::print(std::ostream& out) const {
    out << "  MonitorExprId = " << id << std::endl;
    out << "  Flags:";
    // Flags in kOlderFlags are left out of the text, though check still compares the whole flag
    // word.
    printFlags(out, flags, kOlderFlags);
    out << std::endl;
    printMonitorType(out, "  ", monitorType, 5);
    out << "  MonitorExprString: " << Shown{exprString} << std::endl;
    out << "  Nodes:" << std::endl;
    // The nodes form a flat list in packet order; each one's place in the tree shows only in its
    // ParentNode and NodeIndex.
    for (const auto& n : nodes) n->print(out);
    out << "  MonitorExprStmtNum: " << Shown{stmtNum} << std::endl;
    if (view) view->print(out);
    out << "  MonitorExprDU: " << du << std::endl;
    out << "  MonitorStackEntryNum: " << stackEntryNum << std::endl;
    out << "  MonitorEntryId: " << entryId << std::endl;
    out << "  ModuleName: " << Shown{moduleName} << std::endl;
    out << "  PartName: " << Shown{partName} << std::endl;
    out << "  FileName: " << Shown{fileName} << std::endl;
    out << "  ActionLabels: " << std::endl;
    for (const EncodedString& l : actionLabels) out << "     " << Shown{l} << std::endl;
    out << "  PropertyLabels: " << std::endl;
    for (const EncodedString& l : propertyLabels) out << "     " << Shown{l} << std::endl;
    out << "  EngineData: " << engineData << std::endl;
}

void Rdr_ECPMonitorExpr2::check(const Rdr_ECPMonitorExpr2& live) const {
    // Of the nodes only their number is compared. Failures leave as a bare pointer to this item,
    // without the text that the older item's check adds.
    if (flags != live.flags || monitorType != live.monitorType || exprString != live.exprString ||
        nodes.size() != live.nodes.size() || stmtNum != live.stmtNum || stackEntryNum != live.stackEntryNum ||
        actionLabelCount != live.actionLabelCount || propertyLabelCount != live.propertyLabelCount ||
        actionLabels.size() != live.actionLabels.size() || propertyLabels.size() != live.propertyLabels.size() ||
        engineData != live.engineData || !sameFileName(moduleName, live.moduleName) ||
        !sameFileName(partName, live.partName) || !sameFileName(fileName, live.fileName))
        throw this;
    // Tested before the ids are paired, so a wrong du leaves the monitor and entry tables
    // unchanged.
    if (duIdXref().secondOf(du) != live.du) throw this;
    monitorIdXref().add(id, live.id);
    entryIdXref().add(entryId, live.entryId);
    // The negations turn both pointers into booleans: the views must be both present or both
    // absent, which makes the dereference below valid.
    if (!view != !live.view) throw this;
    if (view) view->check(*live.view);
    // Indexing the live list is within bounds because the sizes were found equal above.
    for (size_t i = 0; i < actionLabels.size(); ++i)
        if (actionLabels[i] != live.actionLabels[i]) throw this;
    for (size_t i = 0; i < propertyLabels.size(); ++i)
        if (propertyLabels[i] != live.propertyLabels[i]) throw this;
    // Comes after the last comparison, so a deleted monitor's pair is dropped only when the whole
    // item agreed.
    if ((flags & kMonDeleted) != 0) monitorIdXref().remove(id);
}
