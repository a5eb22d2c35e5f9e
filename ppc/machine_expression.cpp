/*
 * Builds small postfix programs and runs them. The op_ methods append operation objects and track
 * the stack depth the program will have reached, so an operation without enough operands is
 * refused while building. evaluate then runs the list on a fresh stack of heap-allocated values
 * and returns the top one. An operation either pushes a new value or overwrites the top one in
 * place, so the stack owns the values throughout. The expression owns its operations and clones
 * them when copied.
 */
#include "ppc/machine_expression.h"

#include "foundation/cul_exception.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_register.h"

namespace {

// Takes the top two values: returns the popped one, leaves the first on top.
Unsigned_Bits popSecond(Stack<Unsigned_Bits*>& stack, Unsigned_Bits*& first) {
    // Checked before anything is popped, so that on a throw each value is still on the stack for
    // evaluate to free.
    if (stack.count() < 2) throw CUL_Exception(__FILE__, __LINE__, "Machine expression stack underflow");
    Unsigned_Bits* second = stack.pop();
    const Unsigned_Bits value = *second;
    delete second;
    // The first value stays owned by the stack; callers store their result through this pointer
    // and must not delete it.
    first = stack.top();
    return value;
}

}  // namespace

int IHSL_Machine_Push_Value::execute(const HSL_Machine_Expression_Context&,
                                     Stack<Unsigned_Bits*>& stack) const {
    stack.push(new Unsigned_Bits(value_));
    return 1;
}

int IHSL_Machine_Push_Register::execute(const HSL_Machine_Expression_Context& context,
                                        Stack<Unsigned_Bits*>& stack) const {
    // The register is read when the program runs, not when it is built, so the register object has
    // to outlive the expression and its copies. Reading before the allocation means a throwing
    // context leaks nothing.
    const unsigned long long value = context.read_register(*register_);
    stack.push(new Unsigned_Bits(value));
    return 1;
}

int IHSL_Machine_Add::execute(const HSL_Machine_Expression_Context&,
                              Stack<Unsigned_Bits*>& stack) const {
    Unsigned_Bits* first;
    const Unsigned_Bits second = popSecond(stack, first);
    *first = first->value() + second.value();
    return 1;
}

int IHSL_Machine_Subtract::execute(const HSL_Machine_Expression_Context&,
                                   Stack<Unsigned_Bits*>& stack) const {
    Unsigned_Bits* first;
    // Order matters here: pushing 10 and then 3 makes second 3 and leaves 10 - 3 = 7.
    const Unsigned_Bits second = popSecond(stack, first);
    *first = first->value() - second.value();
    return 1;
}

int IHSL_Machine_And::execute(const HSL_Machine_Expression_Context&,
                              Stack<Unsigned_Bits*>& stack) const {
    Unsigned_Bits* first;
    const Unsigned_Bits second = popSecond(stack, first);
    *first = first->value() & second.value();
    return 1;
}

int IHSL_Machine_Shift_Right::execute(const HSL_Machine_Expression_Context&,
                                      Stack<Unsigned_Bits*>& stack) const {
    Unsigned_Bits* first;
    const Unsigned_Bits second = popSecond(stack, first);
    // C++ leaves a shift of a 64-bit value by 64 or more undefined, hence the separate case below.
    // Pushing 0x1234 and then 8 leaves 0x12.
    const unsigned shift = second.low();
    *first = shift >= 64 ? 0ull : first->value() >> shift;
    return 1;
}

int IHSL_Machine_Dereference::execute(const HSL_Machine_Expression_Context& context,
                                      Stack<Unsigned_Bits*>& stack) const {
    if (stack.empty()) throw CUL_Exception(__FILE__, __LINE__, "Machine expression stack underflow");
    char storage[8] = {};
    Byte_String buffer(storage, sizeof storage, 1);
    const unsigned count = context.read_memory(buffer, *stack.top(), byteCount_);
    // A short read is a failure: if only 2 of 4 bytes arrive, the zeros left in storage must not
    // pass for data. The address is still on the stack then, and evaluate frees it.
    if (count < byteCount_ || buffer.data() == nullptr) {
        throw CUL_Exception(__FILE__, __LINE__, "Machine expression cannot read memory");
    }
    *stack.top() = target_bytes::readUnsigned(buffer.data(), byteCount_);
    return 1;
}

// The operations are cloned because each expression deletes its own; shared pointers would be
// deleted twice.
IHSL_Machine_Expression::IHSL_Machine_Expression(const IHSL_Machine_Expression& other)
    : HSL_Machine_Expression(), _final_stack_size(other._final_stack_size) {
    copyOperations(other);
}

IHSL_Machine_Expression& IHSL_Machine_Expression::operator=(const IHSL_Machine_Expression& other) {
    // Without this test, self-assignment would delete the operations it is about to clone.
    if (this != &other) {
        deleteOperations();
        copyOperations(other);
        _final_stack_size = other._final_stack_size;
    }
    return *this;
}

IHSL_Machine_Expression::~IHSL_Machine_Expression() { deleteOperations(); }

void IHSL_Machine_Expression::copyOperations(const IHSL_Machine_Expression& other) {
    for (IHSL_Machine_Operation* operation : other.operations_) operations_.append(operation->clone());
}

void IHSL_Machine_Expression::deleteOperations() {
    for (IHSL_Machine_Operation* operation : operations_) delete operation;
    // The list is emptied because assignment goes on to fill it again; stale pointers would be
    // executed and deleted a second time.
    operations_.removeAll();
}

Unsigned_Bits IHSL_Machine_Expression::evaluate(const HSL_Machine_Expression_Context& context) const {
    // Declared before release and so destroyed after it: the cleanup still finds a live stack.
    Stack<Unsigned_Bits*> stack;
    // Values left on the stack are freed whatever way the evaluation ends.
    struct Release {
        Stack<Unsigned_Bits*>& stack;
        ~Release() {
            while (!stack.empty()) delete stack.pop();
        }
    } release{stack};

    const unsigned count = operations_.count();
    for (unsigned position = 0; position < count;) {
        const int advance = operations_[position]->execute(context, stack);
        // An advance of 0 would repeat the same operation for ever, and a negative one would wrap
        // the unsigned position.
        if (advance <= 0) throw CUL_Exception(__FILE__, __LINE__, "Machine expression does not advance");
        position += static_cast<unsigned>(advance);
    }
    if (stack.empty()) throw CUL_Exception(__FILE__, __LINE__, "Machine expression leaves no value");
    // The result is copied out before release deletes the value it came from.
    return *stack.top();
}

// Takes ownership of operation, even when it is refused. needed is the depth it requires and
// change its net effect on the depth: two pushes raise the depth from 0 to 2, then an add needs 2
// and changes it by -1, leaving 1.
void IHSL_Machine_Expression::append(IHSL_Machine_Operation* operation, int needed, int change) {
    if (_final_stack_size < needed) {
        delete operation;
        throw CUL_Exception(__FILE__, __LINE__, "Machine expression operation lacks operands");
    }
    operations_.append(operation);
    _final_stack_size += change;
}

void IHSL_Machine_Expression::op_push(const HSL_Register& reg) {
    // The stack holds 64-bit values, so a wider register would not fit in one.
    if (reg.size() > 64) throw CUL_Exception(__FILE__, __LINE__, "Machine expression register too wide");
    append(new IHSL_Machine_Push_Register(reg), 0, 1);
}

void IHSL_Machine_Expression::op_push(const Unsigned_Bits& value) {
    append(new IHSL_Machine_Push_Value(value), 0, 1);
}

void IHSL_Machine_Expression::op_add() { append(new IHSL_Machine_Add, 2, -1); }
void IHSL_Machine_Expression::op_subtract() { append(new IHSL_Machine_Subtract, 2, -1); }
void IHSL_Machine_Expression::op_and() { append(new IHSL_Machine_And, 2, -1); }
void IHSL_Machine_Expression::op_shift_right() { append(new IHSL_Machine_Shift_Right, 2, -1); }

void IHSL_Machine_Expression::op_dereference(unsigned byteCount) {
    // The limit of 8 matches the storage buffer in IHSL_Machine_Dereference::execute; raise both
    // together.
    if (byteCount != 1 && byteCount != 2 && byteCount != 4 && byteCount != 8) {
        throw CUL_Exception(__FILE__, __LINE__, "Machine expression byte count not 1, 2, 4 or 8");
    }
    append(new IHSL_Machine_Dereference(byteCount), 1, 0);
}
