// StackItem: the typed value of the run time (on the runtime stack, as an
// evaluation result, in a result tree): its type, scope, origin, flags and
// stack link, and the operations of every value family, each failing with
// RTRC_IncompatTypes unless the family supports it. Values are held and
// exposed in the debuggee's byte order.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_H
#define EVALUATOR_RUNTIME_STACK_ITEM_H

#include <cstdint>

#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/runtime/float_number.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/types/type_item.h"

class ScopeItem;

class StackItem {
public:
    // A null scope means the file scope of the handle.
    StackItem(HandleState& rep, unsigned typeIndex, const ScopeItem* scope);
    StackItem(HandleState& rep, const TypeItem& type, const ScopeItem* scope);
    // Scope, type, handle, the address and debugger-space flags; no
    // location, no register flags, on no stack.
    StackItem(const StackItem& other);
    StackItem& operator=(const StackItem&) = delete;
    virtual ~StackItem();

    virtual bool isArray() const;
    virtual StackItem* clone() const = 0;
    virtual unsigned size() const = 0;
    // Reads size() bytes into resultBuffer(); RTRC_Other when there is none.
    virtual void load(const DebuggeeLocation& location);
    // The value's bytes (debuggee order), or null.
    virtual void* resultBuffer() const;
    // 0 in debugger space, else RTRC_AssertFail.
    virtual std::uint32_t stringLength() const;
    virtual void genPointerAdd(const StackItem& operand);
    virtual void genAdd(const StackItem& operand);
    virtual void genPointerSubtract(const StackItem& operand);
    virtual void genSubtract(const StackItem& operand);
    virtual void genMult(const StackItem& operand);
    virtual void genDivide(const StackItem& operand);
    virtual void genModulus(const StackItem& operand);
    virtual void genBitAnd(const StackItem& operand);
    virtual void genBitOr(const StackItem& operand);
    virtual void genBitXor(const StackItem& operand);
    virtual void genConcatenate(const StackItem& operand);
    virtual void genIndex(const StackItem& index, int offset);
    virtual void genNegate();
    virtual void genComplement();
    virtual void genNot();
    // This, a fresh zero item of the target type, takes the source's value.
    virtual void genConvert(const StackItem& source);
    virtual void genLogicalShiftLeft(const StackItem& operand);
    virtual void genLogicalShiftRight(const StackItem& operand);
    virtual void genArithmeticShiftRight(const StackItem& operand);
    virtual int genEQ(const StackItem& operand) const;
    virtual int genNE(const StackItem& operand) const;
    virtual int genLT(const StackItem& operand) const;
    virtual int genLE(const StackItem& operand) const;
    virtual int genGT(const StackItem& operand) const;
    virtual int genGE(const StackItem& operand) const;
    virtual int isZero() const;
    virtual std::uint64_t asUnsigned() const;
    virtual std::int64_t asSigned() const;
    virtual FloatNumber asLongDouble() const;
    virtual FloatNumber realPart() const;
    virtual FloatNumber imaginaryPart() const;
    virtual bool mayBeAddress() const;

    bool inDebuggerAddressSpace() const { return _inDebuggerSpace != 0; }
    void setInDebuggerAddressSpace() { _inDebuggerSpace = 1; }
    void setScope(const ScopeItem* scope);
    // Reads n bytes of the location: records it on success, sets the
    // register flag for a register, leaves debugger space; a short read
    // raises RTRC_ReadMemoryFailed, an invalid location RTRC_Other.
    void ReadDebuggeeData(void* buffer, unsigned n, const DebuggeeLocation& location);

    const ScopeItem* scope() const { return _scope; }
    const TypeItem& type() const { return _type; }
    void setType(const TypeItem& type) { _type = type; }
    const DebuggeeLocation& location() const { return _location; }
    HandleState& rep() const { return _rep; }
    bool isAddress() const { return _isAddress != 0; }
    bool fromRegisterVariable() const { return _fromRegisterVariable != 0; }
    bool readFromRegister() const { return _readFromRegister != 0; }
    void setFromRegisterVariable() { _fromRegisterVariable = 1; }
    void setReadFromRegister() { _readFromRegister = 1; }
    StackItem* next() const { return _next; }
    void setNext(StackItem* next) { _next = next; }

protected:
    // RTRC_IncompatTypes, the answer of every unsupported operation.
    [[noreturn]] static void incompatible(const char* where, unsigned line);
    // A computed value has no origin.
    void forgetLocation() { _location = DebuggeeLocation(); }
    void setIsAddress(bool on) { _isAddress = on ? 1 : 0; }

private:
    const ScopeItem* _scope;
    TypeItem _type;
    DebuggeeLocation _location;
    unsigned _isAddress : 1;
    unsigned _inDebuggerSpace : 1;
    unsigned _fromRegisterVariable : 1;
    unsigned _readFromRegister : 1;
    StackItem* _next = nullptr;
    HandleState& _rep;
};

#endif
