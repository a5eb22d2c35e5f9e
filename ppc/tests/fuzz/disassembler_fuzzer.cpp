// Arbitrary instruction words through the disassembler, as a debuggee's
// memory gives them. Input: one byte choosing 32- or 64-bit decoding, the
// address and the offset into the code, then the code bytes. Every
// instruction is printed, classified and asked for its branch target; the
// decode walk is also taken for the first processor generation and later ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/target_bytes.h"
#include "ppc/decode_table.h"
#include "ppc/disassembler.h"
#include "ppc/hsl_machine_expression.h"
#include "ppc/instruction_format.h"
#include "ppc/instruction_map.h"

namespace {

const unsigned long long kAddresses[] = {0x10000000ull, 0, 0xFFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::size_t textLength(const EncodedString& s) { return std::strlen(static_cast<const char*>(s)); }

// The decode walk and both texts of one word, into buffers of the size the
// formatters are promised.
void decodeEveryWay(unsigned word, unsigned long long address) {
    char* buffer = static_cast<char*>(std::malloc(256));
    for (int generation : {0, 1, 3})
        for (int mode64 = 0; mode64 < 2; ++mode64) {
            const InstructionTable* row = findTable(word, mode64, generation);
            const int m = mnemonic(word, row, buffer);
            check(m > 0 && m < 256 && std::strlen(buffer) == unsigned(m));
            const int o = operand(row, buffer, word, address, mode64);
            check(o >= 0 && o < 256 && std::strlen(buffer) == unsigned(o));
            check((row == nullptr) == ((instructionFlags(row) & kFlagInvalid) != 0) || word == 0);
        }
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;
    const int addressSize = (data[0] & 1) ? 8 : 4;
    const unsigned long long start = kAddresses[(data[0] >> 1) & 3];
    const unsigned offset = (data[0] >> 3) & 3;
    const Byte_String code(reinterpret_cast<const char*>(data + 1), unsigned(size - 1));

    const HSL_Disassembler& disassembler = IHSL_Disassembler::instance();
    List<HSL_Instruction*> instructions;
    disassembler.disassemble(instructions, code, Unsigned_Bits(start), 0, offset, HSL_Disassembler::Mode(),
                             HSL_Disassembler::Optimization(), nullptr, addressSize);
    const unsigned n = size - 1 > offset ? unsigned(size - 1 - offset) : 0;
    check(instructions.count() == (n + 3) / 4);

    HSL_Instruction_Map* map = disassembler.make_instruction_map(code, Unsigned_Bits(start), offset,
                                                                 HSL_Disassembler::Mode());
    check(map->instruction_count() == instructions.count());
    for (unsigned i = 0; i < instructions.count(); ++i) {
        const PowerPCInstruction& in = *static_cast<const PowerPCInstruction*>(instructions[i]);
        const unsigned long long at = start + 4ull * i;
        check(in.address().value() == at);
        if (at >= start) {  // a range that wraps past the top of memory is no map's
            CUL_Status::Code status;
            check(map->address(status, i).value() == at && status == 0);
            check(map->index(status, Unsigned_Bits(at)) == i && status == 0);
        }

        EncodedString text;
        in.instruction(text);
        check(textLength(text) >= 9);
        in.instruction(text);  // from the cache
        EncodedString part;
        check(textLength(in.mnemonic(part)) > 0);
        in.operand(part);
        check(textLength(in.hex_values(part)) == 8);

        check(!(in.is_branch() && in.is_call()));
        check(in.is_valid() == in.is_trap_valid());
        in.is_epilog_instruction();
        in.is_indirect_branch();
        in.can_fall_thru();
        in.is_trap();
        const Unsigned_Bits* target = in.transfer_location();
        if (target != nullptr && addressSize == 4) check(target->high() == 0);
        check(in.transfer_location() == target);
        const HSL_Machine_Expression* expression = in.transfer_location_expression();
        check(in.transfer_location_expression() == expression);
        check(!(target != nullptr && expression != nullptr));

        decodeEveryWay(in.word(), at);
    }
    delete map;
    for (HSL_Instruction* i : instructions) delete i;
    return 0;
}
