// An instruction for tests that carries only its word and address, as the
// register contexts read it.
#ifndef PPC_TESTS_WORD_INSTRUCTION_H
#define PPC_TESTS_WORD_INSTRUCTION_H

#include "foundation/target_bytes.h"
#include "ppc/hsl_disassembler.h"

class WordInstruction : public HSL_Instruction {
public:
    // The address may be left out where only the word matters, as in the prologue walk; the
    // epilogue walk passes the address the instruction was read from.
    explicit WordInstruction(unsigned word, unsigned long long address = 0) : address_(address) {
        target_bytes::writeU32(bytes_, word);
    }
    const Unsigned_Bits& address() const override { return address_; }
    const char* bytes() const override { return bytes_; }
    bool can_fall_thru() const override { return true; }
    // The text functions hand back the caller's string unchanged, so they add no text.
    EncodedString& hex_values(EncodedString& out) const override { return out; }
    EncodedString& instruction(EncodedString& out) const override { return out; }
    bool is_branch() const override { return false; }
    bool is_branch_transfer() const override { return false; }
    bool is_call() const override { return false; }
    bool is_call_transfer() const override { return false; }
    // False for every word, even one that does belong to an epilogue. Code under test has to judge
    // from bytes() and not from these answers.
    bool is_epilog_instruction() const override { return false; }
    bool is_prolog_instruction() const override { return false; }
    bool is_trap() const override { return false; }
    bool is_trap_valid() const override { return true; }
    bool is_valid() const override { return true; }
    bool is_literal() const override { return false; }
    EncodedString& mnemonic(EncodedString& out) const override { return out; }
    EncodedString& operand(EncodedString& out) const override { return out; }
    unsigned size() const override { return 4; }
    bool transfer_location_indirect() const override { return false; }
    // Null even when the word is a branch; the target is not decoded.
    const Unsigned_Bits* transfer_location() const override { return nullptr; }
    const HSL_Machine_Expression* transfer_location_expression() const override { return nullptr; }

private:
    // Kept as a member because address() returns a reference, which is good only while this object
    // lives.
    Unsigned_Bits address_;
    char bytes_[4];
};

#endif
