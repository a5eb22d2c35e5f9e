// The runtime stack's operations (the item making is in runtime_stack.cpp).
#include <cstring>
#include <memory>
#include <string>

#include "evaluator/runtime/literal_conversion.h"
#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item_address.h"
#include "evaluator/runtime/stack_item_complex.h"
#include "evaluator/runtime/stack_item_float.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/runtime/stack_item_string.h"
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/scope_item.h"
#include "foundation/target_bytes.h"

namespace {

using Owned = std::unique_ptr<StackItem>;

// Flags are only added, never cleared, so a result counts as coming from a register as soon as one
// operand does.
void orFlags(StackItem& into, const StackItem& from) {
    if (from.fromRegisterVariable()) into.setFromRegisterVariable();
    if (from.readFromRegister()) into.setReadFromRegister();
}

// Looks the current handle up on each call and throws when there is none, so callers can use the
// reference unchecked.
HandleState& handle() {
    HandleState* h = HandleState::current();
    if (h == nullptr) throw InvalidOp(InvalidOp::RTRC_Other, "RuntimeStack", __LINE__);
    return *h;
}

// A type without an engine record that is no pointer.
bool basicNonPointer(const TypeItem& t) {
    try {
        return t.typeEntry() == nullptr && t.kind() != t_pointer;
    } catch (const InvalidOp&) {
        // A type whose kind cannot be found counts as unsuitable, which makes genRealPart and
        // genImaginaryPart refuse it.
        return false;
    }
}

// Asks the kind, not the record, so a type without an engine record can qualify too. A failing
// kind() means no address.
bool isAddressType(const TypeItem& t) {
    try {
        const TypeKind k = t.kind();
        return k == t_pointer || k == t_array;
    } catch (const InvalidOp&) {
        return false;
    }
}

}  // namespace

RuntimeStack::~RuntimeStack() { popAll(); }

// A non-null link marks an item that is still chained to another one. The item becomes the new
// top, and the stack deletes it unless pop hands it out again.
void RuntimeStack::push(StackItem* item) {
    if (item->next() != nullptr) throw InvalidOp(InvalidOp::RTRC_StackPush, "RuntimeStack::push", __LINE__);
    item->setNext(top_);
    top_ = item;
}

StackItem* RuntimeStack::pop() {
    if (top_ == nullptr) throw InvalidOp(InvalidOp::RTRC_Empty_Stack, "RuntimeStack::pop", __LINE__);
    StackItem* item = top_;
    top_ = item->next();
    // The link must be cleared, or a later push of the same item would be refused with
    // RTRC_StackPush.
    item->setNext(nullptr);
    return item;
}

void RuntimeStack::popAll() {
    while (top_ != nullptr) delete pop();
    // skipLabel_ keeps its old value, which does no harm in genLabel because that looks at it only
    // while skipping_ is set.
    skipping_ = false;
    notAllocated_ = false;
}

// Lends the top item without removing it; the stack remains its owner. It gives operations that
// work in place the same empty-stack error as pop.
StackItem& RuntimeStack::topItem() const {
    if (top_ == nullptr) throw InvalidOp(InvalidOp::RTRC_Empty_Stack, "RuntimeStack", __LINE__);
    return *top_;
}

bool RuntimeStack::ValueOnStackIsZero() {
    // While skipping, the operations that would have produced the condition pushed nothing, so a
    // pop here would remove an unrelated item.
    if (skipping_) return false;
    const Owned v(pop());
    return v->isZero() != 0;
}

// A jump met while skipping is itself skipped, so the label of the first jump taken stays the
// target. After genJump(3), a genJump(5) changes nothing, genLabel(5) is passed over and
// genLabel(3) resumes execution.
void RuntimeStack::genJump(unsigned label) {
    if (skipping_) return;
    skipLabel_ = label;
    skipping_ = true;
}

// Labels have no effect in normal execution, and while skipping only the awaited one counts.
void RuntimeStack::genLabel(unsigned label) {
    if (skipping_ && label == skipLabel_) skipping_ = false;
}

// The right operand was pushed last and so is on top. It is popped, while the left one stays on
// the stack and is changed into the result, leaving one item fewer. With 7 and then 2 pushed,
// genSubtract calls the method on 7 with 2 as its argument. If the operation throws, the right
// item is already gone and the left one is still on the stack.
void RuntimeStack::binary(Binary operation) {
    if (skipping_) return;
    const Owned right(pop());
    StackItem& left = topItem();
    (left.*operation)(*right);
    orFlags(left, *right);
}

void RuntimeStack::genPointerAdd() { binary(&StackItem::genPointerAdd); }
void RuntimeStack::genAdd() { binary(&StackItem::genAdd); }
void RuntimeStack::genSubtract() { binary(&StackItem::genSubtract); }
void RuntimeStack::genMult() { binary(&StackItem::genMult); }
void RuntimeStack::genDivide() { binary(&StackItem::genDivide); }
void RuntimeStack::genModulus() { binary(&StackItem::genModulus); }
void RuntimeStack::genBitAnd() { binary(&StackItem::genBitAnd); }
void RuntimeStack::genBitOr() { binary(&StackItem::genBitOr); }
void RuntimeStack::genBitXor() { binary(&StackItem::genBitXor); }
void RuntimeStack::genConcatenate() { binary(&StackItem::genConcatenate); }
void RuntimeStack::genLogicalShiftLeft() { binary(&StackItem::genLogicalShiftLeft); }
void RuntimeStack::genLogicalShiftRight() { binary(&StackItem::genLogicalShiftRight); }
void RuntimeStack::genArithmeticShiftRight() { binary(&StackItem::genArithmeticShiftRight); }

void RuntimeStack::genIndex(long long offset) {
    if (skipping_) return;
    const Owned right(pop());
    StackItem& left = topItem();
    // Only the low 32 bits of the offset reach the item: 0x100000004 arrives as 4.
    left.genIndex(*right, target_bytes::toSigned32(static_cast<std::uint32_t>(offset)));
    orFlags(left, *right);
}

void RuntimeStack::genPointerSubtract() {
    if (skipping_) return;
    // The operand types must be read before binary() runs, because it deletes the right item and
    // lets the left one change. With fewer than two items this is false, and binary() reports the
    // empty stack.
    const bool addresses = top_ != nullptr && top_->next() != nullptr && isAddressType(top_->type()) &&
                           isAddressType(top_->next()->type());
    binary(&StackItem::genPointerSubtract);
    if (!addresses) return;
    // The difference of two addresses is replaced by a signed int item. Both items have owners
    // here, so a failing conversion frees them and leaves neither on the stack.
    const Owned difference(pop());
    Owned n(makeStackItem(*TypeItem::simpleType(t_signedInt)));
    n->genConvert(*difference);
    orFlags(*n, *difference);
    push(n.release());
}

// Builds the result of comparisons and of genNot, which has a single operand and passes null for
// b. The truth value is a new item, so the operands' register flags have to be copied onto it.
void RuntimeStack::pushBoolean(bool value, const StackItem& a, const StackItem* b) {
    Owned result(new StackItemB1(handle(), value ? 1 : 0));
    orFlags(*result, a);
    if (b != nullptr) orFlags(*result, *b);
    push(result.release());
}

// Unlike binary(), this pops both operands, since the answer is a new boolean item and not a
// changed left one. With rightAsks set, the right item's method is called with the left item as
// argument.
void RuntimeStack::relation(Relation operation, bool rightAsks) {
    if (skipping_) return;
    const Owned right(pop());
    const Owned left(pop());
    const int answer = rightAsks ? ((*right).*operation)(*left) : ((*left).*operation)(*right);
    // Only the low byte of the answer counts: 0x100 gives false, 0x101 gives true.
    pushBoolean((answer & 0xFF) != 0, *left, right.get());
}

void RuntimeStack::genEQ() { relation(&StackItem::genEQ, false); }
// The one relation in which the right item is asked, so its class decides which genNE runs.
void RuntimeStack::genNE() { relation(&StackItem::genNE, true); }
void RuntimeStack::genLT() { relation(&StackItem::genLT, false); }
void RuntimeStack::genLE() { relation(&StackItem::genLE, false); }
void RuntimeStack::genGT() { relation(&StackItem::genGT, false); }
void RuntimeStack::genGE() { relation(&StackItem::genGE, false); }

void RuntimeStack::genNegate() {
    // Works in place, so the item keeps its position and its register flags need no copying.
    if (!skipping_) topItem().genNegate();
}

void RuntimeStack::genComplement() {
    if (!skipping_) topItem().genComplement();
}

void RuntimeStack::genNot() {
    if (skipping_) return;
    const Owned v(pop());
    // The zero test already is the logical negation: an operand of 0 pushes 1, an operand of 5
    // pushes 0.
    pushBoolean(v->isZero() != 0, *v, nullptr);
}

void RuntimeStack::genDupValue() {
    if (skipping_) return;
    const StackItem& original = topItem();
    // The address-space mark and the register flags are set on the copy explicitly, so the
    // duplicate does not depend on clone() for them. The reference to the original stays valid,
    // because push only links the new item above it.
    Owned copy(original.clone());
    if (original.inDebuggerAddressSpace()) copy->setInDebuggerAddressSpace();
    orFlags(*copy, original);
    push(copy.release());
}

void RuntimeStack::genRealPart() {
    if (skipping_) return;
    const Owned v(pop());
    // Types with an engine record and pointers are refused. The operand has been popped by then,
    // so it is gone after the error.
    if (!basicNonPointer(v->type())) {
        throw InvalidOp(InvalidOp::RTRC_IncompatTypes, "RuntimeStack::genRealPart", __LINE__);
    }
    // The result is a StackItemLD whatever the width of the operand.
    Owned result(new StackItemLD(handle(), v->realPart()));
    orFlags(*result, *v);
    push(result.release());
}

void RuntimeStack::genImaginaryPart() {
    if (skipping_) return;
    const Owned v(pop());
    if (!basicNonPointer(v->type())) {
        throw InvalidOp(InvalidOp::RTRC_IncompatTypes, "RuntimeStack::genImaginaryPart", __LINE__);
    }
    push(new StackItemLD(handle(), v->imaginaryPart()));
}

// Wraps convertTop to trace a failed conversion before passing the same exception on. The top must
// be tested for null because an empty stack is one of the failures that arrive here.
void RuntimeStack::genConvert(const TypeItem& target) {
    if (skipping_) return;
    try {
        convertTop(target, 0);
    } catch (const InvalidOp&) {
        if (SVC::tracing() && top_ != nullptr) {
            // Copied into a string so that the first name does not depend on what the second
            // demangledTypeName call does.
            const std::string from = top_->type().demangledTypeName();
            SVC::fTrace("RuntimeStack::genConvert", __LINE__, "Illegal Attempt to convert type %s to type %s",
                        from.c_str(), target.demangledTypeName());
        }
        throw;
    }
}

// Takes one of three routes: array to array only changes the type, a bit string goes through an
// integer container, and anything else is converted into a new item. The depth is 0 for the outer
// call and 1 for the container steps, which keeps the bit string route from being entered again.
void RuntimeStack::convertTop(const TypeItem& target, unsigned depth) {
    static const char* const where = "RuntimeStack::genConvert";
    StackItem& t = topItem();
    const TYPE_ENTRY* entry = target.typeEntry();
    if (entry != nullptr && entry->NodeType == TE_ARRAY) {
        const TYPE_ENTRY* own = t.type().typeEntry();
        if (own != nullptr && own->NodeType == TE_ARRAY) {
            // The same item stays on the stack and merely gets the new type; no item is made or
            // converted.
            t.setType(target);
            return;
        }
    }
    if (entry != nullptr && entry->NodeType == TE_BITSTRING && depth == 0) {
        const unsigned width = entry->bitstring.numBits.low;
        const bool isSigned = (entry->bitstring.flags & TNbitstring::kSigned) != 0;
        // Containers exist here for 1 to 32 bits, so a width of 0 or of 33 and more is refused
        // before the stack is changed.
        if (width == 0 || width > 32) throw InvalidOp(InvalidOp::RTRC_IncompatTypes, where, __LINE__);
        // A single bit passes through number 132 first, even when it is signed and then goes on to
        // 128.
        if (width == 1) convertTop(TypeItem(132u), depth + 1);
        // Picks the smallest container that holds the width: 5 signed bits give 128, 12 unsigned
        // bits give 133 and 20 signed bits give 130. The item ends up with the container's type,
        // not the bit string's.
        const unsigned container = width <= 8 ? (isSigned ? 128u : 132u) : width <= 16 ? (isSigned ? 129u : 133u)
                                                                                    : (isSigned ? 130u : 134u);
        convertTop(TypeItem(container), depth + 1);
        return;
    }
    // The new item is filled while the old one is still on the stack. A failing conversion
    // therefore leaves the old item on top, where genConvert reads its type for the trace. Popping
    // earlier would also remove what t refers to from the stack's ownership before it has been
    // read.
    Owned n(makeStackItem(target));
    n->genConvert(t);
    n->setScope(t.scope());
    const Owned old(pop());
    orFlags(*n, *old);
    push(n.release());
}

void RuntimeStack::genLoad(const SymbolItem& symbol) {
    if (skipping_) return;
    if (symbol.isConstant()) {
        // The constant goes through the widest unsigned item and is then converted: -1 is pushed
        // as 18446744073709551615 before genConvert applies the symbol's type. If that conversion
        // fails, the eight-byte item is left on the stack.
        genLoadIntegralConstant(static_cast<std::uint64_t>(symbol.constantValue()), 0, 8);
        genConvert(symbol.type());
        return;
    }
    if (symbol.isImaginaryUnit()) {
        genLoadI(4);
        genConvert(symbol.type());
        return;
    }
    try {
        const DebuggeeLocation& location = symbol.debuggeeAddress();
        if (SVC::tracing()) {
            SVC::fTrace("RuntimeStack::genLoad", __LINE__, "genLoad(%.200s) from location %.63s", symbol.name(),
                        location.format(nullptr));
        }
        // Pushed only after load succeeds, so a symbol that cannot be read adds nothing to the
        // stack.
        Owned n(makeStackItem(symbol.type()));
        n->setScope(symbol.scope());
        n->load(location);
        if (symbol.isRegisterVariable()) n->setFromRegisterVariable();
        push(n.release());
    } catch (const InvalidOp& e) {
        // The flag outlives the exception, so a caller that catches it can still ask
        // notAllocated(). It stays set until popAll.
        if (e.code() == InvalidOp::RTRC_NotAllocated) notAllocated_ = true;
        throw;
    }
}

void RuntimeStack::genLoadAddress(const SymbolItem& symbol) {
    if (skipping_) return;
    static const char* const where = "RuntimeStack::genLoadAddress";
    const DebuggeeLocation& location = symbol.debuggeeAddress();
    // Only a symbol in debuggee memory has an address to push. A register, a debugger location and
    // any other kind each get their own error code.
    switch (location.kind()) {
        case DebuggeeLocation::kMemory: break;
        case DebuggeeLocation::kRegister: throw InvalidOp(InvalidOp::RTRC_IncompatTypes, where, __LINE__);
        case DebuggeeLocation::kDebugger: throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
        default: throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    }
    Owned n(new StackItemAddress(handle(), *CreatedPointerTypeItem::findPointerType(symbol.type()),
                                 location.address()));
    n->setScope(symbol.scope());
    push(n.release());
}

void RuntimeStack::genLoadMemberOffset(const SymbolItem& symbol) {
    if (skipping_) return;
    // Member information is filled when the member's symbol is made.
    const SymbolItem::SymInfo* info = const_cast<SymbolItem&>(symbol).makeSymInfo();
    genLoadIntegralConstant(info->offset, 1, handle()._addr32 != 0 ? 4 : 8);
}

void RuntimeStack::genLoadThis() {
    if (skipping_) return;
    HandleState& rep = handle();
    const ScopeItem* scope = nullptr;
    if (rep._context != nullptr) {
        // Looks for an existing scope of this context first and makes a new one only if there is
        // none. Class and struct scopes are passed over even when their context matches.
        for (ScopeItem* s = rep._scopes; s != nullptr && scope == nullptr; s = s->nextScope()) {
            if (s->context() == rep._context && !s->isClass() && !s->isStruct()) scope = s;
        }
        if (scope == nullptr) scope = new ScopeItem(rep._context, 0);  // the handle owns its scopes
    }
    while (scope != nullptr && !scope->isMemberFunction() && !scope->isFile()) scope = scope->container();
    // The walk outward ends at a member function, at file scope or at the outermost container.
    // Only the first can supply "this"; in the other cases self stays null and the parser error
    // follows.
    const SymbolItem* self = scope != nullptr && scope->isMemberFunction() ? scope->findVariable("this", 1) : nullptr;
    if (self == nullptr) throw InvalidOp(InvalidOp::RTRC_ParserError, "RuntimeStack::genLoadThis", __LINE__);
    genLoad(*self);
}

void RuntimeStack::genLoadIndirect(long long offset, const TypeItem& type) {
    if (skipping_) return;
    const Owned p(pop());
    // The sum wraps modulo 2^64, which makes negative offsets work: 0x1000 with an offset of -8
    // gives 0xFF8.
    const std::uint64_t a = p->asUnsigned() + static_cast<std::uint64_t>(offset);
    DebuggeeLocation location;
    // A pointer into the debugger's own memory becomes a host pointer. Any other value is taken as
    // a debuggee address of the handle's address width. Mixing the two up would read from the
    // wrong process.
    if (p->inDebuggerAddressSpace()) {
        location = DebuggeeLocation(reinterpret_cast<void*>(static_cast<std::uintptr_t>(a)));
    } else {
        const int size = handle()._addr32 != 0 ? 4 : 8;
        location = DebuggeeLocation(DebuggeeAddress(static_cast<unsigned long long>(a), size));
    }
    Owned n(makeStackItem(type));
    n->setScope(p->scope());
    try {
        n->load(location);
    } catch (const InvalidOp& e) {
        if (e.code() == InvalidOp::RTRC_NotAllocated) notAllocated_ = true;
        throw;
    }
    // A value reached through a pointer inherits the pointer's register flags, although it was
    // itself loaded from the location computed above.
    orFlags(*n, *p);
    push(n.release());
}

// Checks that both types are class records and that the top item points to the current class, then
// leaves the work to genConvert. The top item is not popped here, so it is still there after a
// refusal.
void RuntimeStack::genLoadBaseAddress(const TypeItem& target, const TypeItem& current) {
    if (skipping_) return;
    static const char* const where = "RuntimeStack::genLoadBaseAddress";
    const StackItem& t = topItem();
    const TYPE_ENTRY* c = current.typeEntry();
    const TYPE_ENTRY* g = target.typeEntry();
    bool suitable = c != nullptr && g != nullptr && c->NodeType == TE_CLASS && g->NodeType == TE_CLASS;
    try {
        // Through a qualifier or typedef of the pointer (this is T *const).
        const TypeItem& pointer = *t.type().reduce();
        // The order matters: dereference() is reached only for a pointer. An exception from any of
        // these calls counts as unsuitable and ends in the same RTRC_Other.
        suitable = suitable && pointer.kind() == t_pointer && pointer.dereference() == current;
    } catch (const InvalidOp&) {
        suitable = false;
    }
    if (!suitable) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    genConvert(*CreatedPointerTypeItem::findPointerType(target));
}

// Keeps the low bytes that fit the size and reads them by signedness: 0x1FF with size 1 becomes -1
// when signed and 255 when unsigned. Sizes other than 1, 2, 4 and 8 are refused before anything is
// pushed.
void RuntimeStack::genLoadIntegralConstant(std::uint64_t value, int isSigned, short size) {
    if (skipping_) return;
    HandleState& rep = handle();
    StackItem* item = nullptr;
    switch (size) {
        // The cast gives both arms of the conditional a common pointer type; two unrelated item
        // classes would not compile.
        case 1: item = isSigned ? static_cast<StackItem*>(new StackItemS1(rep, static_cast<std::int8_t>(value & 0xFF)))
                                : new StackItemU1(rep, static_cast<std::uint8_t>(value)); break;
        case 2: item = isSigned ? static_cast<StackItem*>(new StackItemS2(rep, target_bytes::toSigned16(static_cast<std::uint16_t>(value))))
                                : new StackItemU2(rep, static_cast<std::uint16_t>(value)); break;
        case 4: item = isSigned ? static_cast<StackItem*>(new StackItemS4(rep, target_bytes::toSigned32(static_cast<std::uint32_t>(value))))
                                : new StackItemU4(rep, static_cast<std::uint32_t>(value)); break;
        case 8: item = isSigned ? static_cast<StackItem*>(new StackItemS8(rep, target_bytes::toSigned64(value)))
                                : new StackItemU8(rep, value); break;
        default: throw InvalidOp(InvalidOp::RTRC_NotSupported, "RuntimeStack::genLoadIntegralConstant", __LINE__);
    }
    push(item);
}

void RuntimeStack::genLoadIntegralValue(const char* text) {
    if (skipping_) return;
    if (text == nullptr || *text == '\0') {
        throw InvalidOp(InvalidOp::RTRC_ParserError, "RuntimeStack::genLoadIntegralValue", __LINE__);
    }
    int isSigned = 0, size = 0;
    const std::uint64_t value = readIntegralValue(text, static_cast<int>(std::strlen(text)), isSigned, size);
    // The size found while reading is not used: the constant is always pushed with eight bytes,
    // and only its signedness is kept.
    genLoadIntegralConstant(value, isSigned, 8);
}

void RuntimeStack::genLoadRealConstant(double value, short size) {
    if (skipping_) return;
    if (size == 4) {
        unsigned char bytes[4];
        // Writing the value into four bytes and reading it back reduces it to what single
        // precision can hold before the item is made.
        FloatNumber(value).format(FloatNumber::native, bytes, 4);
        push(new StackItemF(handle(), FloatNumber(bytes, 4, FloatNumber::native)));
    } else if (size == 8) {
        push(new StackItemD(handle(), value));
    } else {
        throw InvalidOp(InvalidOp::RTRC_NotSupported, "RuntimeStack::genLoadRealConstant", __LINE__);
    }
}

void RuntimeStack::genLoadRealValue(const char* text) {
    if (skipping_) return;
    static const char* const where = "RuntimeStack::genLoadRealValue";
    if (text == nullptr || *text == '\0') throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    const char* end = nullptr;
    const FloatNumber n = FloatNumber::read(text, end);
    if (n.numberFormat() != FloatNumber::native) throw InvalidOp(InvalidOp::RTRC_ParserError, where, __LINE__);
    // At most one character may follow the number, so "1.5f" passes and "1.5fl" is refused.
    // Testing end[0] first keeps end[1] from being read past the terminator.
    if (end[0] != '\0' && end[1] != '\0') throw InvalidOp(InvalidOp::RTRC_ParserError, where, __LINE__);
    const double v = n.value();
    switch (end[0]) {
        case '\0':
        case 'l':
        case 'L': break;
        case 'f':
        case 'F': {
            const double a = v < 0 ? -v : v;
            // The suffix demands zero or a magnitude within the normal single-precision range, so
            // "1e39f" is refused. The negated range test also rejects a value that is not a
            // number, since its comparisons are false.
            if (v != 0 && !(a >= 1.1754943508222875e-38 && a <= 3.4028234663852886e+38)) {
                throw InvalidOp(InvalidOp::RTRC_ParserError, where, __LINE__);
            }
            break;
        }
        default: throw InvalidOp(InvalidOp::RTRC_ParserError, where, __LINE__);
    }
    // Every accepted literal is pushed with eight bytes, including one with an f suffix.
    genLoadRealConstant(v, 8);
}

void RuntimeStack::genLoadI(short size) {
    if (skipping_) return;
    if (size == 4) {
        // The real part is 0 and the imaginary part 1. genLoad takes this four-byte form and
        // converts it to the symbol's type.
        push(new StackItemComplexF(handle(), ComplexF{0.0f, 1.0f}));
    } else if (size == 8) {
        push(new StackItemComplexD(handle(), ComplexD{0.0, 1.0}));
    } else {
        throw InvalidOp(InvalidOp::RTRC_NotSupported, "RuntimeStack::genLoadI", __LINE__);
    }
}

void RuntimeStack::genLoadWChar(unsigned value) {
    if (skipping_) return;
    // The item's width follows the wide character type, not the value. With a width of 2, only the
    // low 16 bits are kept: 0x12345 becomes 0x2345.
    const unsigned width = TypeItem::wcharType()->typeSize();
    if (width == 2) {
        push(new StackItemW2(handle(), static_cast<std::uint16_t>(value)));
    } else if (width == 4) {
        push(new StackItemW4(handle(), value));
    } else {
        throw InvalidOp(InvalidOp::RTRC_Other, "RuntimeStack::genLoadWChar", __LINE__);
    }
}

void RuntimeStack::genLoadNULL() {
    if (!skipping_) push(new StackItemNull(handle()));
}

void RuntimeStack::genString(const char* bytes, unsigned length) {
    // The length is passed along with the bytes instead of being searched for, and the last
    // argument is the only difference from genWideString.
    if (!skipping_) push(new StackItemString(handle(), ByteString(bytes, length), false));
}

void RuntimeStack::genWideString(const char* bytes, unsigned length) {
    if (!skipping_) push(new StackItemString(handle(), ByteString(bytes, length), true));
}

void RuntimeStack::genCall(unsigned) {
    // Refused only when actually reached: a call in a branch that is being skipped does not stop
    // the expression from being evaluated.
    if (!skipping_) throw InvalidOp(InvalidOp::RTRC_NotSupported, "RuntimeStack::genCall", __LINE__);
}

void RuntimeStack::genStore() {
    // As with genCall, a store in a skipped branch passes silently.
    if (!skipping_) throw InvalidOp(InvalidOp::RTRC_NotSupported, "RuntimeStack::genStore", __LINE__);
}

void RuntimeStack::genStoreMember(const SymbolItem&) {
    if (!skipping_) throw InvalidOp(InvalidOp::RTRC_NotSupported, "RuntimeStack::genStoreMember", __LINE__);
}
