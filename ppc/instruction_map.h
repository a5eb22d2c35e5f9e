// Instruction maps: addresses and instruction indexes of one code range.
#ifndef PPC_INSTRUCTION_MAP_H
#define PPC_INSTRUCTION_MAP_H

#include "ppc/hsl_disassembler.h"

// The parts every map shares: range, mode and largest instruction size.
class IHSL_Instruction_Map : public HSL_Instruction_Map {
public:
    bool contains(const Unsigned_Bits& address) const override;
    unsigned max_instruction_size() const override { return maxInstructionSize_; }
    HSL_Disassembler::Mode mode() const override { return mode_; }
    unsigned size() const override { return size_; }
    const Unsigned_Bits& start_address() const override { return start_; }

protected:
    IHSL_Instruction_Map(unsigned maxInstructionSize, const Unsigned_Bits& start, unsigned size,
                         HSL_Disassembler::Mode mode)
        : maxInstructionSize_(maxInstructionSize), mode_(mode), size_(size), start_(start) {}

    unsigned maxInstructionSize_;
    HSL_Disassembler::Mode mode_;
    unsigned size_;
    Unsigned_Bits start_;
};

// A range of 4-byte instructions.
class PowerPCInstMap : public IHSL_Instruction_Map {
public:
    PowerPCInstMap(const Unsigned_Bits& start, unsigned size, HSL_Disassembler::Mode mode)
        : IHSL_Instruction_Map(4, start, size, mode) {}

    // Status 1 and address 0 for an index beyond the map.
    Unsigned_Bits address(CUL_Status::Code& status, unsigned index) const override;
    HSL_Instruction_Map* clone() const override;
    // Status 6 and 0 for an address outside the map.
    unsigned index(CUL_Status::Code& status, const Unsigned_Bits& address) const override;
    unsigned instruction_count() const override;
    // Appends 4 * i for i from first to last (last lowered to count - 1);
    // nothing unless count > 0, first < count and last > first.
    void offset_list(List<unsigned>& out, unsigned first, unsigned last) const override;
};

#endif
