// Disassembly rate of the PowerPC disassembler: decode a block of code and
// build the full text of every instruction. The code is the file named by
// VXR_DISASM_TEXT (raw big-endian bytes), else a block of typical words.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_disassembler.h"

namespace {

std::string code() {
    if (const char* path = std::getenv("VXR_DISASM_TEXT")) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // stwu, mflr, stw, lwz, addi, cmpwi, beq, bl, or, rlwinm, lfd, fadd, mtlr, blr
    const unsigned typical[] = {0x9421FFE0, 0x7C0802A6, 0x93E1001C, 0x813F0008, 0x38630001,
                                0x2F830000, 0x419E0010, 0x4BFFFF81, 0x7C7F1B78, 0x5463103A,
                                0xC8210010, 0xFC21102A, 0x7C0803A6, 0x4E800020};
    std::string bytes(4 * 65536, '\0');
    for (unsigned i = 0; i < 65536; ++i)
        target_bytes::writeU32(&bytes[4 * i], typical[i % 14] ^ ((i & 7) << 21));
    return bytes;
}

void BM_DisassembleWholeText(benchmark::State& state) {
    const std::string bytes = code();
    if (bytes.size() < 4) {
        state.SkipWithError("no code to disassemble");
        return;
    }
    Byte_String text(bytes.data(), static_cast<unsigned>(bytes.size()));
    const HSL_Disassembler& disassembler = IHSL_Disassembler::instance();
    unsigned long long instructions = 0;
    for (auto _ : state) {
        List<HSL_Instruction*> list;
        disassembler.disassemble(list, text, Unsigned_Bits(0x10000000ull), 0, 0,
                                 HSL_Disassembler::Mode(), HSL_Disassembler::Optimization(), nullptr, 4);
        for (HSL_Instruction* instruction : list) {
            EncodedString line;
            instruction->instruction(line);
            benchmark::DoNotOptimize(line.length());
            delete instruction;
        }
        instructions += list.count();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(instructions));
}
BENCHMARK(BM_DisassembleWholeText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
