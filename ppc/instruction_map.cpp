/*
 * Converts between addresses and instruction indexes over a code range cut into 4-byte steps from
 * its start address. A failed conversion returns zero, which is also a valid index, so callers
 * have to look at the status first.
 */
#include "ppc/instruction_map.h"

namespace {

constexpr CUL_Status::Code kIndexBeyondMap = static_cast<CUL_Status::Code>(1);
constexpr CUL_Status::Code kAddressOutsideMap = static_cast<CUL_Status::Code>(6);

}  // namespace

bool IHSL_Instruction_Map::contains(const Unsigned_Bits& address) const {
    // Written as a difference so that a range ending at 2^64 still works.
    return address.value() >= start_.value() && address.value() - start_.value() < size_;
}

Unsigned_Bits PowerPCInstMap::address(CUL_Status::Code& status, unsigned index) const {
    if (index >= instruction_count()) {
        status = kIndexBeyondMap;
        return Unsigned_Bits();
    }
    status = static_cast<CUL_Status::Code>(0);
    return start_.value() + 4ull * index;
}

HSL_Instruction_Map* PowerPCInstMap::clone() const {
    return new PowerPCInstMap(start_, size_, mode_);
}

unsigned PowerPCInstMap::index(CUL_Status::Code& status, const Unsigned_Bits& address) const {
    if (!contains(address)) {
        status = kAddressOutsideMap;
        return 0;
    }
    status = static_cast<CUL_Status::Code>(0);
    // An address in the middle of an instruction gives that instruction's index: with start
    // 0x1000, address 0x1006 gives 6 / 4 = 1.
    return static_cast<unsigned>((address.value() - start_.value()) / 4);
}

// A partial word at the end counts as an instruction: size 10 gives 2 + 1 = 3.
unsigned PowerPCInstMap::instruction_count() const { return size_ / 4 + (size_ % 4 != 0); }

void PowerPCInstMap::offset_list(List<unsigned>& out, unsigned first, unsigned last) const {
    unsigned count = instruction_count();
    if (count == 0 || first >= count || last <= first) return;
    // The count is not 0 here, so count - 1 cannot wrap. With 4 instructions, first 1 and last 9
    // append 4, 8 and 12.
    if (last > count - 1) last = count - 1;
    for (unsigned i = first; i <= last; ++i) out.append(4 * i);
}
