// Fuzz target of the call-frame reader: the first input byte says whether
// the module is 64-bit (bit 0) and where the pcs start, the rest is the
// ".debug_frame" section, in a buffer of exactly its size. Every FDE is
// unwound at the pcs of its start and up to 16 words into its range, and at
// pcs taken from the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_unwind_rules.h"
#include "symbols/dwarf/tests/frame_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool is64 = (data[0] & 1) != 0;
    const unsigned displacement = (data[0] >> 1) * 4u;
    std::vector<unsigned char> section(data + 1, data + size);
    const unsigned char* bytes = section.empty() ? nullptr : section.data();
    const Dwarf_UnwindRules rules(bytes, static_cast<unsigned>(section.size()), is64 ? 1 : 0);
    const Frame_Pattern_Context memory;
    std::vector<unsigned long long> pcs;
    const SearchArray<Dwarf_FDE>& fdes = rules.fdes();
    for (unsigned i = 0; i < fdes.count() && pcs.size() < 256; ++i) {
        const unsigned long long start = fdes[i]->initialLocation();
        const unsigned long long range = fdes[i]->addressRange();
        for (unsigned long long k = 0; k < 16 && k * 4 <= range; ++k) pcs.push_back(start + k * 4 + displacement);
    }
    for (std::size_t at = 1; at + 4 <= size && at < 64; at += 4) pcs.push_back(target_bytes::readU32(data + at));
    unsigned long seen = 0;
    for (unsigned long long pc : pcs) {
        std::unique_ptr<HSL_Register_Context> callee = memory.callee(pc);
        std::unique_ptr<HSL_Register_Context> caller(rules.unwind(*callee, displacement));
        if (caller != nullptr) seen += caller->stackPointerValid + caller->returnAddressValid;
    }
    return seen == 0xffffffff ? 1 : 0;
}
