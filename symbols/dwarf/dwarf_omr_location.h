// DWARF_OMRLocation: a view of one DWARF location block that converts the
// blocks of exactly one simple operation (an address, a member offset, an
// offset from the frame base or r31, a register; or such an offset whose
// slot holds the address) into plain values. It
// reads only inside the block and owns nothing.
#ifndef SYMBOLS_DWARF_DWARF_OMR_LOCATION_H
#define SYMBOLS_DWARF_DWARF_OMR_LOCATION_H

#include "foundation/unsigned_bits.h"

class DWARF_OMR;
class HSL_Register;

class DWARF_OMRLocation {
public:
    DWARF_OMRLocation(unsigned int length, const unsigned char* data) : length_(length), data_(data) {}

    // Each answers 0 when the block is exactly that one operation and
    // non-zero otherwise; the out value is set as soon as the opcode and
    // its operand could be read, also when more bytes follow.
    // DW_OP_addr with an address of the unit's size (taken from reader).
    int convertToAddress(Unsigned_Bits& address, DWARF_OMR& reader) const;
    // The same with the address size given: 8 bytes when is64, else 4.
    int convertToAddress(Unsigned_Bits& address, bool is64) const;
    // DW_OP_plus_uconst.
    int convertToFixedOffset(long long& offset) const;
    // DW_OP_fbreg or DW_OP_breg31 (not told apart).
    int convertToBaseRegOffset(long long& offset) const;
    // The same followed by DW_OP_deref: the place is the address held at
    // that offset.
    int convertToIndirectBaseRegOffset(long long& offset) const;
    // DW_OP_reg0..31 or DW_OP_regx: the register of that DWARF number on
    // HSL_Processor::instance(0); null otherwise.
    const HSL_Register* convertToRegister() const;
    // The DWARF register number of such a block; false for any other block.
    bool registerNumber(unsigned long long& number) const;

    unsigned int length() const { return length_; }
    const unsigned char* data() const { return data_; }

private:
    unsigned int length_;
    const unsigned char* data_;
};

#endif
