// The PowerPC disassembler and its decoded instructions.
#ifndef PPC_DISASSEMBLER_H
#define PPC_DISASSEMBLER_H

#include "ppc/decode_table.h"
#include "ppc/hsl_disassembler.h"

class IHSL_Machine_Expression;

// The plug-in's one disassembler: fixed 4-byte instructions, named "PowerPC".
class PowerPCdisasm : public IHSL_Disassembler {
public:
    PowerPCdisasm();

    // One new instruction per whole word of bytes from offset on, and one
    // decoded from the word 0 for a trailing part word; the list owns them.
    void disassemble(List<HSL_Instruction*>& out, const Byte_String& bytes,
                     const Unsigned_Bits& address, unsigned limit, unsigned offset, Mode mode,
                     Optimization optimization, const HSL_Instruction* previous,
                     int addressSize) const override;
    HSL_Instruction_Map* make_instruction_map(const Byte_String& bytes,
                                              const Unsigned_Bits& address, unsigned offset,
                                              Mode mode) const override;
    HSL_Instruction_Map* make_instruction_map(unsigned length, const Unsigned_Bits& address,
                                              unsigned offset, Mode mode) const override;
};

// Defaults of the instruction interface.
class IHSL_Instruction : public HSL_Instruction {
public:
    bool is_branch_transfer() const override { return is_branch(); }
    bool is_call_transfer() const override { return is_call(); }
    bool is_prolog_instruction() const override { return false; }
    bool is_literal() const override { return false; }
    bool transfer_location_indirect() const override { return false; }
};

// One decoded PowerPC instruction word.
class PowerPCInstruction : public IHSL_Instruction {
public:
    // bytes: the four code bytes, most significant first; addressSize 4 or 8.
    PowerPCInstruction(const char* bytes, Unsigned_Bits address, int addressSize);
    ~PowerPCInstruction() override;
    PowerPCInstruction(const PowerPCInstruction&) = delete;
    PowerPCInstruction& operator=(const PowerPCInstruction&) = delete;

    const Unsigned_Bits& address() const override { return address_; }
    const char* bytes() const override { return bytes_; }
    bool can_fall_thru() const override { return !(flags_ & kFlagNoFallThrough); }
    EncodedString& hex_values(EncodedString& out) const override;
    EncodedString& instruction(EncodedString& out) const override;
    bool is_branch() const override;
    bool is_call() const override;
    bool is_epilog_instruction() const override;
    bool is_trap() const override { return (flags_ & (kFlagTrap | kFlagSystemCall)) != 0; }
    bool is_trap_valid() const override { return !(flags_ & kFlagInvalid); }
    bool is_valid() const override { return !(flags_ & kFlagInvalid); }
    EncodedString& mnemonic(EncodedString& out) const override;
    EncodedString& operand(EncodedString& out) const override;
    unsigned size() const override { return 4; }
    const Unsigned_Bits* transfer_location() const override;
    const HSL_Machine_Expression* transfer_location_expression() const override;

    // A call through CTR or LR.
    bool is_indirect_branch() const;
    unsigned word() const { return word_; }

private:
    bool linkBit() const { return (word_ & 1) != 0; }
    bool anyBranch() const {
        return (flags_ & (kFlagBranch24 | kFlagBranch14 | kFlagBranchCTR | kFlagBranchLR)) != 0;
    }

    Unsigned_Bits address_;
    unsigned word_;
    const InstructionTable* row_;
    int addressSize_;
    mutable EncodedString text_;
    mutable Unsigned_Bits* transferLocation_;
    mutable IHSL_Machine_Expression* transferExpression_;
    unsigned flags_;
    char bytes_[4];  // the code bytes as they stand in memory
};

#endif
