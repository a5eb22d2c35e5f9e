// The toy machine's decoder: big-endian, 32-bit addresses, instructions of
// one to five bytes, no pre-read. 00 nop, 01 the trap word, 02 a nop that
// may not carry a trap, 03 r-=1, 04 x a two-byte nop, 05 n r=n, 10 a32 jmp,
// 11 a32 branch if r!=0, 12 a32 call, 13 ret, 14 a32 jmp to the word stored
// at a32, 15 a32 jmp through a register expression that evaluates to a32,
// 16 a32 sp=the word at a32+4; any other byte is invalid.
#ifndef ENGINE_DEBUGGEE_TESTS_TOY_MACHINE_H
#define ENGINE_DEBUGGEE_TESTS_TOY_MACHINE_H

#include <memory>
#include <vector>

#include "ppc/hsl_disassembler.h"

namespace toy {

class Instruction : public HSL_Instruction {
public:
    // The bytes at the address (at least the instruction's size of them).
    Instruction(const Unsigned_Bits& address, const unsigned char* bytes, unsigned available);

    const Unsigned_Bits& address() const override { return address_; }
    const char* bytes() const override { return bytes_; }
    bool can_fall_thru() const override { return op_ != kJmp && op_ != kRet && op_ != kJmpStored && op_ != kJmpExpr; }
    EncodedString& hex_values(EncodedString& out) const override { return out; }
    EncodedString& instruction(EncodedString& out) const override { return out; }
    bool is_branch() const override {
        return op_ == kJmp || op_ == kBnz || op_ == kRet || op_ == kJmpStored || op_ == kJmpExpr;
    }
    bool is_branch_transfer() const override { return is_branch(); }
    bool is_call() const override { return op_ == kCall; }
    bool is_call_transfer() const override { return op_ == kCall; }
    bool is_epilog_instruction() const override { return op_ == kRet; }
    bool is_prolog_instruction() const override { return false; }
    bool is_trap() const override { return op_ == kTrap; }
    bool is_trap_valid() const override { return op_ != kNoTrapNop; }
    bool is_valid() const override { return valid_; }
    bool is_literal() const override { return false; }
    EncodedString& mnemonic(EncodedString& out) const override { return out; }
    EncodedString& operand(EncodedString& out) const override { return out; }
    unsigned size() const override { return size_; }
    bool transfer_location_indirect() const override { return op_ == kRet || op_ == kJmpStored; }
    const Unsigned_Bits* transfer_location() const override {
        return hasTarget_ && op_ != kJmpExpr ? &target_ : nullptr;
    }
    const HSL_Machine_Expression* transfer_location_expression() const override;

    enum Op { kNop = 0x00, kTrap = 0x01, kNoTrapNop = 0x02, kDec = 0x03, kNop2 = 0x04, kSet = 0x05,
              kJmp = 0x10, kBnz = 0x11, kCall = 0x12, kRet = 0x13, kJmpStored = 0x14, kJmpExpr = 0x15,
              kLoadSp = 0x16 };
    int op() const { return op_; }

private:
    Unsigned_Bits address_;
    char bytes_[5] = {};
    int op_;
    unsigned size_ = 1;
    bool valid_ = true;
    bool hasTarget_ = false;
    Unsigned_Bits target_;
    mutable std::unique_ptr<HSL_Machine_Expression> expression_;
};

class Disassembler : public HSL_Disassembler {
public:
    void disassemble(List<HSL_Instruction*>& out, const Byte_String& bytes, const Unsigned_Bits& address,
                     unsigned limit, unsigned offset, Mode mode, Optimization optimization,
                     const HSL_Instruction* previous, int addressSize) const override;
    bool is_fixed_instruction() const override { return false; }
    HSL_Instruction_Map* make_instruction_map(const Byte_String&, const Unsigned_Bits&, unsigned,
                                              Mode) const override {
        return nullptr;
    }
    HSL_Instruction_Map* make_instruction_map(unsigned, const Unsigned_Bits&, unsigned, Mode) const override {
        return nullptr;
    }
    unsigned maximum_instruction_length() const override { return 5; }
    unsigned preread_length(const Unsigned_Bits&) const override { return 0; }
    unsigned postread_length(const Unsigned_Bits&) const override { return 0; }
    EncodedString& name(EncodedString& out) const override { return out; }

    // The decodes asked for: address, bytes given and whether a previous
    // instruction came with them.
    struct Decode {
        unsigned long long address;
        unsigned length;
        bool previous;
    };
    mutable std::vector<Decode> decodes;
};

Disassembler& disassembler();

}  // namespace toy

#endif
