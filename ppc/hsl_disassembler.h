// The processor plug-in's disassembler interfaces: HSL_Disassembler turns code
// bytes into HSL_Instruction objects and builds HSL_Instruction_Map objects.
// The plug-in's entry "HSL_Disassembler" is IHSL_Disassembler::instance().
#ifndef PPC_HSL_DISASSEMBLER_H
#define PPC_HSL_DISASSEMBLER_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/target_byte_string.h"
#include "foundation/unsigned_bits.h"

#include "foundation/cul_status.h"

class HSL_Instruction;
class HSL_Instruction_Map;
class HSL_Machine_Expression;

class HSL_Disassembler {
public:
    // Numbers chosen by the caller; the PowerPC disassembler does not look at them.
    enum Mode : int {};
    enum Optimization : int {};

    // The binding stub of the hosts (foundation library); inside the plug-in
    // use IHSL_Disassembler::instance().
    static HSL_Disassembler& instance();

    virtual void disassemble(List<HSL_Instruction*>& out, const Byte_String& bytes,
                             const Unsigned_Bits& address, unsigned limit, unsigned offset,
                             Mode mode, Optimization optimization,
                             const HSL_Instruction* previous, int addressSize) const = 0;
    virtual bool is_fixed_instruction() const = 0;
    virtual HSL_Instruction_Map* make_instruction_map(const Byte_String& bytes,
                                                      const Unsigned_Bits& address,
                                                      unsigned offset, Mode mode) const = 0;
    virtual HSL_Instruction_Map* make_instruction_map(unsigned length,
                                                      const Unsigned_Bits& address,
                                                      unsigned offset, Mode mode) const = 0;
    virtual unsigned maximum_instruction_length() const = 0;
    virtual unsigned preread_length(const Unsigned_Bits& address) const = 0;
    virtual unsigned postread_length(const Unsigned_Bits& address) const = 0;
    virtual EncodedString& name(EncodedString& out) const = 0;
    virtual ~HSL_Disassembler() = default;
};

// One decoded instruction; owned by whoever asked for it.
class HSL_Instruction {
public:
    virtual const Unsigned_Bits& address() const = 0;
    virtual const char* bytes() const = 0;
    virtual bool can_fall_thru() const = 0;
    virtual EncodedString& hex_values(EncodedString& out) const = 0;
    // Appends mnemonic and operands.
    virtual EncodedString& instruction(EncodedString& out) const = 0;
    virtual bool is_branch() const = 0;
    virtual bool is_branch_transfer() const = 0;
    virtual bool is_call() const = 0;
    virtual bool is_call_transfer() const = 0;
    virtual bool is_epilog_instruction() const = 0;
    virtual bool is_prolog_instruction() const = 0;
    virtual bool is_trap() const = 0;
    virtual bool is_trap_valid() const = 0;
    virtual bool is_valid() const = 0;
    virtual bool is_literal() const = 0;
    virtual EncodedString& mnemonic(EncodedString& out) const = 0;
    virtual EncodedString& operand(EncodedString& out) const = 0;
    virtual unsigned size() const = 0;
    virtual bool transfer_location_indirect() const = 0;
    // Target of a direct branch, or null.
    virtual const Unsigned_Bits* transfer_location() const = 0;
    // Target of a branch through a register, or null.
    virtual const HSL_Machine_Expression* transfer_location_expression() const = 0;
    virtual ~HSL_Instruction() = default;
};

// Converts between addresses and instruction indexes of one code range.
class HSL_Instruction_Map {
public:
    virtual Unsigned_Bits address(CUL_Status::Code& status, unsigned index) const = 0;
    virtual HSL_Instruction_Map* clone() const = 0;
    virtual bool contains(const Unsigned_Bits& address) const = 0;
    virtual unsigned index(CUL_Status::Code& status, const Unsigned_Bits& address) const = 0;
    virtual unsigned instruction_count() const = 0;
    virtual unsigned max_instruction_size() const = 0;
    virtual HSL_Disassembler::Mode mode() const = 0;
    virtual void offset_list(List<unsigned>& out, unsigned first, unsigned last) const = 0;
    virtual unsigned size() const = 0;
    virtual const Unsigned_Bits& start_address() const = 0;
    virtual ~HSL_Instruction_Map() = default;
};

// The table-free part of a disassembler; PowerPCdisasm (ppc/disassembler.h)
// is the plug-in's one disassembler.
class IHSL_Disassembler : public HSL_Disassembler {
public:
    // The plug-in's entry "HSL_Disassembler": the PowerPC disassembler, made
    // on the first call.
    static HSL_Disassembler& instance();

    bool is_fixed_instruction() const override { return fixedLength_; }
    HSL_Instruction_Map* make_instruction_map(const Byte_String&, const Unsigned_Bits&, unsigned,
                                              Mode) const override {
        return nullptr;
    }
    HSL_Instruction_Map* make_instruction_map(unsigned, const Unsigned_Bits&, unsigned,
                                              Mode) const override {
        return nullptr;
    }
    unsigned maximum_instruction_length() const override { return maximumLength_; }
    unsigned preread_length(const Unsigned_Bits&) const override { return prereadLength_; }
    unsigned postread_length(const Unsigned_Bits&) const override { return 0; }
    EncodedString& name(EncodedString& out) const override { return out = name_; }

protected:
    IHSL_Disassembler(const char* name, unsigned maximumLength, unsigned prereadLength)
        : maximumLength_(maximumLength), prereadLength_(prereadLength),
          name_(name, EncodedString::kUTF8) {}

    bool fixedLength_ = false;
    unsigned maximumLength_;
    unsigned prereadLength_;
    EncodedString name_;
};

#endif
