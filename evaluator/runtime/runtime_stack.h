// RuntimeStack: the stack machine that runs one expression's byte code over
// stack items: it fetches operands, lets the left item compute, moves
// results and ownership, carries the register flags and skips forward to
// labels for jumps.
#ifndef EVALUATOR_RUNTIME_RUNTIME_STACK_H
#define EVALUATOR_RUNTIME_RUNTIME_STACK_H

#include <cstdint>

class StackItem;
class SymbolItem;
class TypeItem;

class RuntimeStack {
public:
    RuntimeStack() = default;
    ~RuntimeStack();
    RuntimeStack(const RuntimeStack&) = delete;
    RuntimeStack& operator=(const RuntimeStack&) = delete;

    // A new zero item for the type, belonging to the current handle: by the
    // kind of its record, else by its predefined number. RTRC_Other for a
    // type with neither, RTRC_NotSupported for numbers without an item.
    static StackItem* makeStackItem(const TypeItem& type);

    // Takes ownership; RTRC_StackPush for an item already on a stack.
    void push(StackItem* item);
    // The caller owns the item; RTRC_Empty_Stack when empty.
    StackItem* pop();
    // Deletes every item and clears skipping and the not-allocated flag.
    void popAll();
    // False while skipping; else pops the top value and answers isZero().
    bool ValueOnStackIsZero();
    StackItem* top() const { return top_; }
    bool skipping() const { return skipping_; }
    unsigned skipLabel() const { return skipLabel_; }
    bool notAllocated() const { return notAllocated_; }

    void genPointerAdd();
    void genAdd();
    void genPointerSubtract();
    void genSubtract();
    void genMult();
    void genDivide();
    void genModulus();
    void genBitAnd();
    void genBitOr();
    void genBitXor();
    void genConcatenate();
    void genLogicalShiftLeft();
    void genLogicalShiftRight();
    void genArithmeticShiftRight();
    void genIndex(long long offset);
    void genEQ();
    void genNE();
    void genLT();
    void genLE();
    void genGT();
    void genGE();
    void genNegate();
    void genComplement();
    void genNot();
    void genRealPart();
    void genImaginaryPart();
    void genDupValue();
    void genConvert(const TypeItem& target);
    void genJump(unsigned label);
    void genLabel(unsigned label);
    // A symbol's value (enumeration constants and the imaginary unit as
    // constants of its type); RTRC_NotAllocated there sets notAllocated().
    void genLoad(const SymbolItem& symbol);
    // The address of a symbol in debuggee memory, typed as pointer to its type.
    void genLoadAddress(const SymbolItem& symbol);
    // A member's offset as a signed integer of the address width.
    void genLoadMemberOffset(const SymbolItem& symbol);
    // "this" of the nearest member-function scope around the handle's context.
    void genLoadThis();
    void genLoadIndirect(long long offset, const TypeItem& type);
    void genLoadBaseAddress(const TypeItem& target, const TypeItem& current);
    void genLoadIntegralConstant(std::uint64_t value, int isSigned, short size);
    void genLoadIntegralValue(const char* text);
    void genLoadRealConstant(double value, short size);
    void genLoadRealValue(const char* text);
    void genLoadI(short size);
    void genLoadWChar(unsigned value);
    void genLoadNULL();
    void genString(const char* bytes, unsigned length);
    void genWideString(const char* bytes, unsigned length);
    // RTRC_NotSupported: the byte code neither calls the debuggee nor
    // writes its storage.
    void genCall(unsigned count);
    void genStore();
    void genStoreMember(const SymbolItem& symbol);

private:
    using Binary = void (StackItem::*)(const StackItem&);
    using Relation = int (StackItem::*)(const StackItem&) const;
    void binary(Binary operation);
    void relation(Relation operation, bool rightAsks);
    void pushBoolean(bool value, const StackItem& a, const StackItem* b);
    void convertTop(const TypeItem& target, unsigned depth);
    StackItem& topItem() const;

    bool notAllocated_ = false;
    bool skipping_ = false;
    unsigned skipLabel_ = 0;
    StackItem* top_ = nullptr;
};

#endif
