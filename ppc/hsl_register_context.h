// HSL_Register_Context: the register values of one stack frame, each valid or
// invalid, with the steps that derive a caller's frame through the prolog or
// the epilog.
#ifndef PPC_HSL_REGISTER_CONTEXT_H
#define PPC_HSL_REGISTER_CONTEXT_H

#include "foundation/bit_pattern.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/unsigned_bits.h"
#include "ppc/hsl_machine_expression_context.h"

class HSL_Instruction;
class HSL_Register;

class HSL_Register_Context {
public:
    // Results of doEpilogInstruction.
    enum EpilogResult : int {
        kEpilogContinues = 0,  // applied; the epilog goes on
        kFrameLeft = 1,        // a return was executed; returnAddress is set
        kNotEpilog = 2,        // not understood; the whole context is invalid
    };

    virtual ~HSL_Register_Context() = default;

    virtual Bit_Pattern readRegister(const HSL_Register& reg) const = 0;
    virtual Bit_Pattern readRegister(unsigned id) const = 0;
    virtual unsigned long long registerValue(const HSL_Register& reg) const = 0;
    virtual unsigned long long registerValue(unsigned id) const = 0;
    virtual unsigned registerSize(const HSL_Register& reg) const = 0;
    virtual unsigned registerSize(unsigned id) const = 0;
    virtual int setRegister(const HSL_Register& reg, const Bit_Pattern& value) = 0;
    virtual int setRegister(unsigned id, const Bit_Pattern& value) = 0;
    virtual int setRegister(unsigned id, unsigned long long value) = 0;
    // Clears the two valid flags. Inline, so that clients outside the
    // plug-in (the symbol reader) have the class's type information.
    virtual int invalidateAll() {
        returnAddressValid = false;
        stackPointerValid = false;
        return 0;
    }
    virtual int invalidateRegister(const HSL_Register& reg) = 0;
    virtual int invalidateRegister(unsigned id) = 0;
    virtual bool isRegisterValid(const HSL_Register& reg) const = 0;
    virtual bool isRegisterValid(unsigned id) const = 0;
    // A new copy, owned by the caller.
    virtual HSL_Register_Context* clone() const = 0;
    // Undoes the instruction just before the current instruction pointer.
    virtual HSL_Register_Context& undoPrologInstruction(const HSL_Instruction& instruction) = 0;
    // Executes the instruction at the current instruction pointer.
    virtual int doEpilogInstruction(const HSL_Instruction& instruction) = 0;

    // count bytes of memory at address as a big-endian number; 0 when count
    // is not 1, 2, 4 or 8 or fewer bytes could be read. Inline, so that the
    // engine's stack manager has it without linking the plug-in.
    unsigned long long readInteger(const Unsigned_Bits& address, unsigned count) const {
        if (count != 1 && count != 2 && count != 4 && count != 8) return 0;
        char storage[8] = {};
        Byte_String buffer(storage, sizeof storage, 1);
        const unsigned read = context->read_memory(buffer, address, count);
        if (read < count || buffer.data() == nullptr) return 0;
        return target_bytes::readUnsigned(buffer.data(), count);
    }

    const HSL_Machine_Expression_Context* context;  // not owned
    Unsigned_Bits returnAddress;
    Unsigned_Bits stackPointer;
    bool returnAddressValid;
    bool stackPointerValid;

protected:
    explicit HSL_Register_Context(const HSL_Machine_Expression_Context& c)
        : context(&c), returnAddressValid(false), stackPointerValid(false) {}
    // Copies the context and the two addresses; the flags start false.
    HSL_Register_Context(const HSL_Register_Context& other)
        : context(other.context), returnAddress(other.returnAddress),
          stackPointer(other.stackPointer), returnAddressValid(false), stackPointerValid(false) {}
    HSL_Register_Context& operator=(const HSL_Register_Context&) = default;
};

#endif
