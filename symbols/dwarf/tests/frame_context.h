// A callee frame for call-frame tests and dumps: general register n holds
// 0x7F000000 + 0x100 * n, the instruction pointer the pc, the return address
// 0x0BADBEEF is valid, and memory holds at each 4-aligned address a the
// big-endian word a XOR 0x5A5A5A5A, except in one unreadable range.
#ifndef SYMBOLS_DWARF_TESTS_FRAME_CONTEXT_H
#define SYMBOLS_DWARF_TESTS_FRAME_CONTEXT_H

#include <cstdint>
#include <memory>

#include "foundation/bit_pattern.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_machine_expression_context.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_context.h"

class Frame_Pattern_Context : public HSL_Machine_Expression_Context {
public:
    static unsigned long long gpr(unsigned n) { return 0x7F000000ull + 0x100ull * n; }
    static std::uint32_t word(unsigned long long a) {
        return static_cast<std::uint32_t>((a & ~3ull) ^ 0x5A5A5A5Aull);
    }
    static unsigned char byteAt(unsigned long long a) {
        return static_cast<unsigned char>(word(a) >> (8 * (3 - (a & 3))));
    }
    static const unsigned long long kReturnAddress = 0x0BADBEEF;

    // Bytes in [from, to) cannot be read.
    void unreadable(unsigned long long from, unsigned long long to) {
        holeFrom_ = from;
        holeTo_ = to;
    }

    unsigned read_memory(Byte_String& buffer, const Unsigned_Bits& address, unsigned count) const override {
        char bytes[16];
        unsigned n = 0;
        for (; n < count && n < sizeof bytes; ++n) {
            const unsigned long long a = address.value() + n;
            if (a >= holeFrom_ && a < holeTo_) break;
            bytes[n] = static_cast<char>(byteAt(a));
        }
        if (n > 0) buffer.overlay_with(bytes, n, 0);
        return n;
    }

    Bit_Pattern read_register(const HSL_Register& reg) const override {
        Bit_Pattern pattern;
        pattern.allocate(reg.size());
        if (reg.id() < 32 && reg.size() <= 64)
            target_bytes::writeUnsigned(pattern.bytes(), reg.size() / 8, gpr(reg.id()));
        return pattern;
    }

    // A callee context at pc, owned by the caller.
    std::unique_ptr<HSL_Register_Context> callee(unsigned long long pc) const {
        // Kept in a static of this program, where the leak checker sees the
        // processor, which lives until the process ends.
        static const HSL_Processor* const kept = &HSL_Processor::instance(4);
        const HSL_Processor& processor = *kept;
        std::unique_ptr<HSL_Register_Context> c(processor.createRegisterContext(*this));
        for (unsigned n = 0; n < 32; ++n) c->setRegister(n, gpr(n));
        c->setRegister(processor.instruction_pointer()->id(), pc);
        c->returnAddress = kReturnAddress;
        c->returnAddressValid = true;
        return c;
    }

private:
    unsigned long long holeFrom_ = 0;
    unsigned long long holeTo_ = 0;
};

#endif
