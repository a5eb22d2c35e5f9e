// Result tree nodes: construction, links, buffers and loading.
#include "evaluator/results/tree_node.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "evaluator/runtime/base_class_location.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "foundation/target_bytes.h"

namespace {

// Used in the traces of both constructors, the one for base classes included.
const char* const kConstructor = "TreeNode::TreeNode(const TypeItem&, const char*, unsigned int)";
const char* const kLoad = "void TreeNode::loadFromParent()";

const char* orNone(const char* name) { return name != nullptr && *name != '\0' ? name : "<none>"; }
const char* validity(bool loaded) { return loaded ? "Valid" : "Invalid"; }

// Comparing or subtracting pointers into different buffers has no defined result in C++, so the
// bounds checks work on numbers.
std::uintptr_t at(const unsigned char* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// A null name is stored as an empty one. An empty type is only traced and the node is made all the
// same, so later steps have to cope with it.
TreeNode::TreeNode(const TypeItem& type, const char* name, unsigned int offset)
    : type_(type), name_(name != nullptr ? name : "", name != nullptr ? static_cast<unsigned>(std::strlen(name)) : 0u),
      offset_(offset) {
    flags_ &= 0x00ffffffu;
    if (type_.index().isEmpty()) SVC::fTrace(kConstructor, __LINE__, "Null type provided - name = %s", orNone(name));
    const TYPE_ENTRY* entry = type_.typeEntry();
    // For a reference both types are kept: type_ remains the declared one, used for the type name,
    // and typeOfDataItem() returns the referenced one, which sizes and reads the data.
    if (entry != nullptr && entry->NodeType == TE_REFERENCE) {
        flags_ |= isReferenceNode;
        referencedType_ = TypeItem(entry->reference.type);
        if (referencedType_.index().isEmpty())
            SVC::fTrace(kConstructor, __LINE__, "Null referenced type provided - name = %s", orNone(name));
    }
}

// A base class gets no offset here, since its place can depend on the object; loadFromParent fills
// it in when the address of the object is known.
TreeNode::TreeNode(const TypeItem& type, const TypeItem& baseEntryType, const char* name)
    : type_(type), baseEntryType_(baseEntryType),
      name_(name != nullptr ? name : "", name != nullptr ? static_cast<unsigned>(std::strlen(name)) : 0u) {
    flags_ = isBaseClassNode;
    if (type_.index().isEmpty()) SVC::fTrace(kConstructor, __LINE__, "Null type provided - name = %s", orNone(name));
}

// The children go first, and each removes itself from firstChild_, which is what ends the loop.
// The node then leaves its parent's list, so the parent keeps no pointer to it, and frees its
// buffer last.
TreeNode::~TreeNode() {
    // Building the identifiers costs type name lookups, so it is done only for a trace, and before
    // the links to the parent are cut.
    if (SVC::tracing()) {
        const ByteString id = debugNodeIdentifier();
        const char* text = reinterpret_cast<const char*>(static_cast<const unsigned char*>(id));
        if (parent_ != nullptr) {
            const ByteString up = parent_->debugNodeIdentifier();
            SVC::pTrace("Deleting node %s of node %s; (loc = 0x%lx)", text,
                        reinterpret_cast<const char*>(static_cast<const unsigned char*>(up)),
                        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)));
        } else {
            SVC::pTrace("Deleting root node %s; (loc = 0x%lx)", text,
                        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)));
        }
    }
    while (firstChild_ != nullptr) delete firstChild_;
    unlink();
    freeBuffer();
}

void TreeNode::unlink() {
    if (parent_ == nullptr) return;
    // Walks the links and not the nodes, so that the first child needs no special case. With
    // children A, B and C, removing B makes A's link point to C.
    TreeNode** link = &parent_->firstChild_;
    while (*link != nullptr && *link != this) link = &(*link)->nextSibling_;
    if (*link == this) *link = nextSibling_;
    if (parent_->firstChild_ == nullptr && SVC::tracing()) {
        const ByteString up = parent_->debugNodeIdentifier();
        SVC::pTrace("Last child node of %s has been deleted",
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(up)));
    }
    // With the parent cleared, a second call returns at once.
    parent_ = nullptr;
    nextSibling_ = nullptr;
}

DebuggeeLocation TreeNode::debuggeeAddress() const { return location_; }

// Climbs to the nearest root node and asks it. The comparison with this stops the call from
// repeating itself on a root that uses this version; without a root the answer is null.
HandleState* TreeNode::internalRep() const {
    const TreeNode* node = this;
    while (node != nullptr && !node->isRootNode()) node = node->parent_;
    return node != nullptr && node != this ? node->internalRep() : nullptr;
}

int TreeNode::isRootNode() const { return 0; }

// Passes the request up the tree. A node without a parent does nothing in this version.
void TreeNode::setInternalRepresentation() const {
    if (parent_ != nullptr) parent_->setInternalRepresentation();
}

// A node with its own buffer starts there; another one lies inside its parent's data. Offsets add
// up on the way: a member at 4 inside a member at 8 is found 12 bytes into the holder's buffer.
unsigned char* TreeNode::evaluationBuffer() const {
    if (bufferStart_ != nullptr) return bufferStart_;
    if (parent_ == nullptr) return nullptr;
    unsigned char* up = parent_->evaluationBuffer();
    if (up == nullptr) return nullptr;
    // Computed as a number: an offset may point past the holder, which the
    // callers check before any read.
    return reinterpret_cast<unsigned char*>(at(up) + offset_);
}

// Returns the end of the nearest buffer on the way up, which is the node's own if it has one. The
// end and the start are set and cleared together, so both come from the same holder.
unsigned char* TreeNode::evaluationBufferEnd() const {
    for (const TreeNode* node = this; node != nullptr; node = node->parent_)
        if (node->bufferEnd_ != nullptr) return node->bufferEnd_;
    return nullptr;
}

unsigned char* TreeNode::evaluationBufferStart() const {
    for (const TreeNode* node = this; node != nullptr; node = node->parent_)
        if (node->bufferStart_ != nullptr) return node->bufferStart_;
    return evaluationBuffer();
}

unsigned TreeNode::dataLength() const { return 0; }

// A loaded node keeps its data; otherwise the request goes to the parent. In this version a node
// without a parent ignores it.
void TreeNode::loadResult(const StackItem& result) {
    if (has(isLoaded)) return;
    if (parent_ != nullptr) parent_->loadResult(result);
}

// Takes ownership: the node's destructor deletes its children. Appending at the end keeps the
// order of declaration, on which the numbered child queries rely. The child must not be in another
// list, because its links are simply overwritten.
void TreeNode::addChild(TreeNode* child) {
    if (child == nullptr) return;
    child->parent_ = this;
    child->nextSibling_ = nullptr;
    TreeNode** link = &firstChild_;
    while (*link != nullptr) link = &(*link)->nextSibling_;
    *link = child;
}

// Visits a node before its children. For a root with A, which has A1, and B, the order is root, A,
// A1, B, then null. The walk climbs past the node it was started on and so covers the rest of the
// tree.
TreeNode* TreeNode::nextNode() const {
    if (firstChild_ != nullptr) return firstChild_;
    for (const TreeNode* node = this; node != nullptr; node = node->parent_)
        if (node->nextSibling_ != nullptr) return node->nextSibling_;
    return nullptr;
}

// The pointer leads into the node itself, so it is valid only as long as the node is.
const TypeItem* TreeNode::typeOfDataItem() const { return has(isReferenceNode) ? &referencedType_ : &type_; }

const char* TreeNode::shortTypeName() const { return has(hideTypeName) ? "" : type_.shortTypeName(); }

// Clearing the pointers also changes lookups: evaluationBuffer() and its end now come from the
// parent again.
void TreeNode::freeBuffer() {
    std::free(bufferStart_);
    bufferStart_ = nullptr;
    bufferEnd_ = nullptr;
}

// The old buffer goes first, so a failed allocation leaves the node with none. A length of 0 still
// gets one byte, which makes the start non-null while start and end are equal, so no data fits.
unsigned char* TreeNode::allocateBuffer(unsigned n) {
    freeBuffer();
    bufferStart_ = static_cast<unsigned char*>(std::calloc(n != 0 ? n : 1u, 1));
    if (bufferStart_ == nullptr) throw std::bad_alloc();
    bufferEnd_ = bufferStart_ + n;
    return bufferStart_;
}

// Stores an address instead of data, as arrays do. Children read these bytes just as they would
// read a pointer's value, so arrays and pointers share one path for their elements.
void TreeNode::holdAddress(const DebuggeeAddress& address) {
    const unsigned n = TypeItem::pointerSize();
    target_bytes::writeUnsigned(allocateBuffer(n), n, address.addr());
}

bool TreeNode::fitsBuffer(const unsigned char* p, unsigned long long n) const {
    const unsigned char* end = evaluationBufferEnd();
    if (p == nullptr || end == nullptr) return false;
    // The room left is computed by subtraction, because p plus a large n could wrap round. With 16
    // bytes and p at 12, four bytes fit and five do not.
    return at(p) <= at(end) && n <= at(end) - at(p);
}

bool TreeNode::readOwnData() {
    const unsigned n = typeOfDataItem()->typeSize();
    // A buffer of the right size is used again when the node is reloaded.
    if (bufferStart_ == nullptr || static_cast<unsigned>(bufferEnd_ - bufferStart_) != n) allocateBuffer(n);
    try {
        // A short read, a size of 0 or a failed read gives false. The buffer stays in place, so
        // its contents count only while isLoaded is set.
        return n != 0 && location_.read(bufferStart_, n) == n;
    } catch (const InvalidOp&) {
        return false;
    }
}

// Together with loadFromParent, which ends by calling this for the child, it reloads the whole
// subtree from the top down.
void TreeNode::loadChildren() {
    for (TreeNode* child = firstChild_; child != nullptr; child = child->nextSibling_) child->loadFromParent();
}

// Clears only the flags; buffers and locations stay until the next load replaces them.
void TreeNode::invalidate() {
    setFlag(isLoaded, false);
    for (TreeNode* child = firstChild_; child != nullptr; child = child->nextSibling_) child->invalidate();
}

// Works out where the node's data lies and whether it is usable, then does the same for the
// children. It relies on the parent having been loaded first. A node ends up sharing the parent's
// buffer, holding a copy of its own, or, for an array, holding just an address.
void TreeNode::loadFromParent() {
    setFlag(isLoaded, false);
    if (parent_ == nullptr) return;
    setFlag(inEvaluatorMemory, parent_->has(inEvaluatorMemory));
    // Children are loaded from debuggee addresses, so a parent whose value lies in the evaluator's
    // memory cannot be opened this way.
    if (has(inEvaluatorMemory)) throw InvalidOp(InvalidOp::RTRC_Other, kLoad, __LINE__);
    if (SVC::tracing()) {
        const ByteString me = debugNodeIdentifier(), up = parent_->debugNodeIdentifier();
        SVC::pTrace("Loading child %s of %s; parent data is %s",
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(me)),
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(up)),
                    validity(parent_->has(isLoaded)));
    }
    const unsigned pointer = TypeItem::pointerSize();
    // Reading is put off until the location and the flag are settled, so that the read is done in
    // one place for static members, references and plain elements.
    bool readOwn = false;
    bool parentLoaded = true;
    // A static member does not depend on the object and can be loaded even if the parent could
    // not.
    if (has(isStaticMember)) {
        setFlag(isRegisterVariable, false);
        location_ = DebuggeeLocation(ownAddress_);
        // A static reference needs a further step: the bytes at its own address are the address of
        // the target. A short or failed read leaves no location, and the node is then not loaded.
        if (has(isReferenceNode) && location_.kind() == DebuggeeLocation::kMemory) {
            unsigned char bytes[8] = {};
            try {
                if (ownAddress_.read(bytes, pointer) == pointer)
                    location_ = DebuggeeLocation(DebuggeeAddress(bytes, static_cast<int>(pointer)));
                else
                    location_ = DebuggeeLocation();
            } catch (const InvalidOp&) {
                location_ = DebuggeeLocation();
            }
        }
        readOwn = true;
        setFlag(isLoaded, location_.kind() == DebuggeeLocation::kMemory);
    } else {
        setFlag(isLoaded, parent_->has(isLoaded));
        setFlag(isRegisterVariable, parent_->has(isRegisterVariable));
        parentLoaded = parent_->has(isLoaded);
    }
    if (!has(isStaticMember) && parentLoaded) {
        const TypeItem* parentType = parent_->typeOfDataItem();
        parentType->setTypeFlags();
        // A parent of array or pointer type holds the address of its elements, not their data. The
        // two children of an opened pointer are excepted, because they view the pointer's bytes.
        const bool element = childMode_ != kPointerView && (parentType->flags().isArray || parentType->flags().isPointer);
        if (has(isBaseClassNode)) {
            const DebuggeeAddress a = parent_->location_.address();
            const DebuggeeAddress b = baseClassLocation(a, baseEntryType_, *parentType);
            // Has to be set before evaluationBuffer() is called, which adds it to the parent's
            // start. An object at 0x1000 with its base at 0x1010 gives 16.
            offset_ = static_cast<std::uint32_t>(b.addr() - a.addr());
            const unsigned char* mine = evaluationBuffer();
            const unsigned char* start = evaluationBufferStart();
            const unsigned char* end = evaluationBufferEnd();
            // The base can lie outside the bytes that were read for the object. The node then
            // counts as not loaded, although its location is still recorded.
            setFlag(isLoaded, mine != nullptr && start != nullptr && end != nullptr && at(mine) >= at(start) &&
                                  at(mine) < at(end));
            location_ = DebuggeeLocation(b);
        } else if (has(isReferenceNode)) {
            // Starts from the parent's buffer, because after an earlier load this node's own
            // buffer holds the referenced data and not the reference.
            unsigned char* up = parent_->evaluationBuffer();
            const unsigned char* field = up != nullptr ? reinterpret_cast<unsigned char*>(at(up) + offset_) : nullptr;
            if (!parent_->fitsBuffer(field, pointer)) {
                setFlag(isLoaded, false);
            } else {
                location_ = DebuggeeLocation(DebuggeeAddress(field, static_cast<int>(pointer)));
                readOwn = true;
            }
        } else if (element) {
            // A buffer left from an earlier load would make the check below measure against this
            // node's end while the address bytes lie in the parent's.
            freeBuffer();
            const unsigned char* up = parent_->evaluationBuffer();
            if (!fitsBuffer(up, pointer)) {
                setFlag(isLoaded, false);
            } else {
                const DebuggeeAddress base(up, static_cast<int>(pointer));
                // With the first element at 0x2000 and an offset of 8, the element is at 0x2008.
                const DebuggeeAddress address = base + offset_;
                SVC::pTrace("Array Element address is %llx", address.addr());
                location_ = DebuggeeLocation(address);
                type_.setTypeFlags();
                if (type_.flags().isPointer) {
                    // A pointer element keeps its value in its own buffer, where its children will
                    // look for the address to follow.
                    allocateBuffer(pointer);
                    try {
                        setFlag(isLoaded, location_.read(bufferStart_, pointer) == pointer);
                    } catch (const InvalidOp&) {
                        // The flag is cleared before the exception goes on, so the node does not
                        // look loaded afterwards. Unlike in readOwnData, the failure here reaches
                        // the caller.
                        setFlag(isLoaded, false);
                        throw;
                    }
                } else if (type_.flags().isArray) {
                    // For an array inside an array nothing is read; its address is kept as the
                    // starting point for its own elements.
                    holdAddress(address);
                } else {
                    readOwn = true;
                }
            }
        } else {
            type_.setTypeFlags();
            const DebuggeeLocation& up = parent_->location_;
            if (type_.flags().isArray) {
                location_ = DebuggeeLocation(up.address() + offset_);
                // An array member also keeps its address, because its elements are read from the
                // debuggee and not taken from the parent's bytes.
                holdAddress(location_.address());
            } else {
                // Without a memory location in the parent the member gets none, and the test after
                // the branches then marks it as not loaded.
                location_ = up.kind() == DebuggeeLocation::kMemory ? DebuggeeLocation(up.address() + offset_)
                                                                    : DebuggeeLocation();
                // Other members use the parent's bytes in place, so the full size has to fit in
                // what was read.
                if (!fitsBuffer(evaluationBuffer(), type_.typeSize())) setFlag(isLoaded, false);
            }
        }
    }
    // A pointer that is a mere value has no location, yet its two children can still show it, so
    // they are exempt.
    if (childMode_ != kPointerView && location_.kind() == DebuggeeLocation::kNone) setFlag(isLoaded, false);
    if (readOwn && has(isLoaded)) setFlag(isLoaded, readOwnData());
    if (SVC::tracing()) {
        const ByteString me = debugNodeIdentifier(), up = parent_->debugNodeIdentifier();
        char where[64];
        SVC::pTrace("Child %s of %s is at location %s.  Data in node is %s",
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(me)),
                    reinterpret_cast<const char*>(static_cast<const unsigned char*>(up)), location_.format(where),
                    validity(has(isLoaded)));
    }
    // Runs for a node that is not loaded too, so that its children take over that state and do not
    // keep an old one.
    loadChildren();
}

// Works from the location of the given result and not from the node's own. On 57 neither the
// address nor the type index is set.
unsigned short TreeNode::calcStackItemAddress(CONTEXT_INFO*, StackItem& result, EE_ADDR& address,
                                              _TYPE_INDEX& typeIndex) const {
    const DebuggeeLocation& where = result.location();
    if (where.kind() != DebuggeeLocation::kMemory || !where.address().isValid()) return 57;
    // The offset is widened with its sign, so 0xFFFFFFF8 moves the address back by 8: 0x1000
    // becomes 0xFF8.
    const std::uint64_t moved = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(offset_)));
    address = (where.address() + moved).eeAddr();
    typeIndex = type_.index();
    return 56;
}

// Gives the type and the name, such as int x, or the type alone for an unnamed node.
ByteString TreeNode::debugNodeIdentifier() const {
    const char* typeName = nullptr;
    // The text serves traces, also from the destructor, so a type whose name cannot be worked out
    // gives an empty string and no exception.
    try {
        typeName = type_.demangledTypeName();
    } catch (const InvalidOp&) {
        typeName = nullptr;
    }
    if (typeName == nullptr) typeName = "";
    const unsigned n = static_cast<unsigned>(std::strlen(typeName));
    if (name_.length() == 0) return ByteString(typeName, n);
    return ByteString(typeName, n, " ", 1, memberName(), name_.length());
}
