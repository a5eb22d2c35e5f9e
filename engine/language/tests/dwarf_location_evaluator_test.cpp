// DWARF location expressions: every operation and the edge cases in one
// table over a test machine (memory and registers), and every location
// block of cross-compiled C and C++ fixtures evaluated without a thread,
// against readelf's decoding, readelf's symbol values and the offsets and
// addresses the fixtures printed under qemu.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/language/dwarf_location_evaluator.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/tests/eval_context_double.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register_context.h"
#include "ppc/tests/memory_image_context.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The value pushed before the expression when a row asks for a base. It differs from the frame
// base and from the test machine's registers, so a result shows which input it came from.
const unsigned long long kBase = 0x10000;
// The frame base handed to the table rows. ContextFixture also records it in frame 0, where a
// different value is expected to win.
const unsigned long long kFrameBase = 0x7fff1000;

// One row of the operation table, with a column for each evaluator input that varies and for each
// answer. The result column is compared only in valid rows, while frameBaseOnly is compared in all
// of them, so an invalid row must hold 0 there.
struct Case {
    const char* name;
    // Operation codes with their operands in line. Addresses, fixed-size constants and branch
    // distances are big-endian; the u and s constants without a size are LEB128, so e5 8e 26 is
    // 0x65 + (0x0e << 7) + (0x26 << 14) = 624485.
    Bytes expression;
    unsigned addressSize;  // 8, else 4-byte addresses
    bool withThread;
    bool pushBase;
    bool valid;
    unsigned long long result;
    // 1 when the value is purely a frame-base offset: fbreg must be the first and last operation.
    // A nop before it or an addition after it makes this 0.
    int frameBaseOnly;
};

// The test machine: GPRn holds 0x100 * n, FPRs and LR their own values;
// memory at 0x2000 holds 0x11 0x22 ... and at 0x3000 a pointer to 0x2000.
struct Machine {
    MemoryImageContext context;
    Machine() {
        // A different value in each register makes a wrong register number show up in the result:
        // register 3 gives 0x300, register 31 gives 0x1f00.
        for (unsigned i = 0; i < 32; ++i) context.setRegister(i, 0x100ull * i);
        context.setRegister(33, 0x3333333344444444ull);  // FPR1
        // These are the context's own register numbers, not the DWARF ones. LR is 67 here but 108
        // (0x6c) in the "regx LR" row, so that row checks the translation between the two.
        context.setRegister(67, 0x4242);                 // LR
        Bytes data;
        // The bytes run 0x11, 0x22 up to 0xff, and the sixteenth, 0x110, is cut to 0x10. Mapping
        // ends at 0x200f, so a 4-byte read at 0x200e runs off the end, which the short-read rows
        // rely on.
        for (unsigned i = 0; i < 16; ++i) data.push_back(static_cast<unsigned char>(0x11 * (i + 1)));
        context.map(0x2000, data);
        context.map(0x3000, Bytes{0, 0, 0, 0, 0, 0, 0x20, 0x00});
    }
};

// Joins the parts in order; a table row uses it to build an expression too long to write out.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The parentheses matter: Bytes{n, op} would be a list of two bytes instead of n copies of op.
Bytes repeat(unsigned char op, unsigned n) { return Bytes(n, op); }

// The least signed 64-bit value. Its negation does not fit, so abs and division by -1 are expected
// to give it back; it is also what 1 shifted left by 63 gives.
const unsigned long long kMin = 0x8000000000000000ull;

// Without the thread column a register or memory operation is invalid.
std::vector<Case> cases() {
    // Stack values are 64 bits wide at either address size. A valid expression leaves one entry,
    // or one above an untouched base; a base already used in an operation counts as an ordinary
    // entry, so base + 12 with a 1 above it is invalid. Pick counts from the top at 0: with 1 2 3,
    // pick 2 pushes 1 and the sum is 7. In the bounded loop the branch operand ends at byte 7, and
    // 7 - 6 = 1 leads back to lit1, until dup leaves a 0 for the branch and a 0 as the result.
    return {
        // name, bytes, size, thread, base, valid, result, frame-base only
        {"empty", {}, 4, true, false, false, 0, 0},
        {"addr 4 bytes", {0x03, 0x10, 0x02, 0x00, 0x20}, 4, false, false, true, 0x10020020, 0},
        {"addr 8 bytes", {0x03, 0, 0, 0, 1, 0x10, 0x02, 0x00, 0x20}, 8, false, false, true, 0x110020020ull, 0},
        {"addr short", {0x03, 0x10, 0x02, 0x00}, 4, false, false, false, 0, 0},
        {"addr 8 short", {0x03, 0, 0, 0, 1, 0x10}, 8, false, false, false, 0, 0},
        {"const1u", {0x08, 0xff}, 4, false, false, true, 0xff, 0},
        {"const1s", {0x09, 0xff}, 4, false, false, true, ~0ull, 0},
        {"const2u", {0x0a, 0x80, 0x01}, 4, false, false, true, 0x8001, 0},
        {"const2s", {0x0b, 0x80, 0x01}, 4, false, false, true, 0xffffffffffff8001ull, 0},
        {"const4u", {0x0c, 0x80, 0, 0, 1}, 4, false, false, true, 0x80000001ull, 0},
        {"const4s", {0x0d, 0x80, 0, 0, 1}, 4, false, false, true, 0xffffffff80000001ull, 0},
        {"const8u", {0x0e, 0x80, 0, 0, 0, 0, 0, 0, 1}, 4, false, false, true, 0x8000000000000001ull, 0},
        {"const8s", {0x0f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}, 4, false, false, true, ~1ull, 0},
        {"const2u short", {0x0a, 0x80}, 4, false, false, false, 0, 0},
        {"const8s short", {0x0f, 1, 2, 3}, 4, false, false, false, 0, 0},
        {"constu", {0x10, 0xe5, 0x8e, 0x26}, 4, false, false, true, 624485, 0},
        {"consts", {0x11, 0xc0, 0xbb, 0x78}, 4, false, false, true, static_cast<unsigned long long>(-123456), 0},
        {"constu past the end", {0x10, 0xe5, 0x8e}, 4, false, false, false, 0, 0},
        {"consts past the end", {0x11, 0x80}, 4, false, false, false, 0, 0},
        {"constu of 10 bytes", {0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, 4, false, false,
         true, ~0ull, 0},
        {"dup", {0x35, 0x12, 0x22}, 4, false, false, true, 10, 0},
        {"dup empty", {0x12}, 4, false, false, false, 0, 0},
        {"drop", {0x31, 0x32, 0x13}, 4, false, false, true, 1, 0},
        {"drop empty", {0x13, 0x31}, 4, false, false, false, 0, 0},
        {"over", {0x31, 0x32, 0x14, 0x1c, 0x22}, 4, false, false, true, 2, 0},
        {"over short", {0x31, 0x14}, 4, false, false, false, 0, 0},
        {"pick 2", {0x31, 0x32, 0x33, 0x15, 2, 0x22, 0x22, 0x22}, 4, false, false, true, 7, 0},
        {"pick beyond", {0x31, 0x15, 1}, 4, false, false, false, 0, 0},
        {"pick without operand", {0x31, 0x15}, 4, false, false, false, 0, 0},
        {"swap", {0x31, 0x35, 0x16, 0x1c}, 4, false, false, true, 4, 0},
        {"swap short", {0x31, 0x16}, 4, false, false, false, 0, 0},
        // rot: 1 2 3 becomes 3 1 2, so minus, minus gives 3 - (1 - 2).
        {"rot", {0x31, 0x32, 0x33, 0x17, 0x1c, 0x1c}, 4, false, false, true, 4, 0},
        {"rot short", {0x31, 0x32, 0x17}, 4, false, false, false, 0, 0},
        {"abs", {0x11, 0x7b, 0x19}, 4, false, false, true, 5, 0},
        {"abs positive", {0x35, 0x19}, 4, false, false, true, 5, 0},
        {"abs least", {0x0e, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x19}, 4, false, false, true, kMin, 0},
        {"and", {0x3c, 0x3a, 0x1a}, 4, false, false, true, 8, 0},
        {"or", {0x3c, 0x33, 0x21}, 4, false, false, true, 15, 0},
        {"xor", {0x3c, 0x3a, 0x27}, 4, false, false, true, 6, 0},
        {"plus wraps", {0x11, 0x7f, 0x32, 0x22}, 4, false, false, true, 1, 0},
        {"minus", {0x32, 0x35, 0x1c}, 4, false, false, true, ~2ull, 0},
        {"mul wraps", {0x0e, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x32, 0x1e}, 4, false, false, true, 0, 0},
        {"div signed", {0x11, 0x79, 0x32, 0x1b}, 4, false, false, true, static_cast<unsigned long long>(-3), 0},
        {"div by zero", {0x35, 0x30, 0x1b}, 4, false, false, false, 0, 0},
        {"div least by -1", {0x0e, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x7f, 0x1b}, 4, false, false, true, kMin, 0},
        {"mod unsigned", {0x11, 0x79, 0x33, 0x1d}, 4, false, false, true, (0ull - 7) % 3, 0},
        {"mod by zero", {0x35, 0x30, 0x1d}, 4, false, false, false, 0, 0},
        {"neg", {0x35, 0x1f}, 4, false, false, true, static_cast<unsigned long long>(-5), 0},
        {"not", {0x30, 0x20}, 4, false, false, true, ~0ull, 0},
        {"plus_uconst", {0x35, 0x23, 0x80, 0x01}, 4, false, false, true, 133, 0},
        {"plus_uconst empty", {0x23, 0x0c}, 4, false, false, false, 0, 0},
        {"plus_uconst past the end", {0x35, 0x23, 0x80}, 4, false, false, false, 0, 0},
        {"shl", {0x31, 0x3f, 0x24}, 4, false, false, true, 0x8000, 0},
        {"shl 63", {0x31, 0x08, 63, 0x24}, 4, false, false, true, kMin, 0},
        {"shl 64", {0x31, 0x08, 64, 0x24}, 4, false, false, true, 0, 0},
        {"shl low 32 bits of the count", {0x31, 0x0e, 0, 0, 0, 1, 0, 0, 0, 3, 0x24}, 4, false, false, true, 8, 0},
        {"shr", {0x11, 0x70, 0x08, 60, 0x25}, 4, false, false, true, 0xf, 0},
        {"shr 64", {0x11, 0x70, 0x08, 64, 0x25}, 4, false, false, true, 0, 0},
        {"shr 200", {0x11, 0x70, 0x08, 200, 0x25}, 4, false, false, true, 0, 0},
        {"shra", {0x11, 0x70, 0x32, 0x26}, 4, false, false, true, static_cast<unsigned long long>(-4), 0},
        {"shra 64 negative", {0x11, 0x70, 0x08, 64, 0x26}, 4, false, false, true, ~0ull, 0},
        {"shra 64 positive", {0x3f, 0x08, 64, 0x26}, 4, false, false, true, 0, 0},
        // Comparisons push 1 when "second from the top OP top" holds, as
        // signed values: lit1 lit2 lt is 1 < 2.
        {"lit1 lit2 lt", {0x31, 0x32, 0x2d}, 4, false, false, true, 1, 0},
        {"lit2 lit1 lt", {0x32, 0x31, 0x2d}, 4, false, false, true, 0, 0},
        {"lit1 lit2 gt", {0x31, 0x32, 0x2b}, 4, false, false, true, 0, 0},
        {"lit2 lit1 gt", {0x32, 0x31, 0x2b}, 4, false, false, true, 1, 0},
        {"lit1 lit2 le", {0x31, 0x32, 0x2c}, 4, false, false, true, 1, 0},
        {"lit2 lit1 le", {0x32, 0x31, 0x2c}, 4, false, false, true, 0, 0},
        {"lit1 lit2 ge", {0x31, 0x32, 0x2a}, 4, false, false, true, 0, 0},
        {"lit2 lit1 ge", {0x32, 0x31, 0x2a}, 4, false, false, true, 1, 0},
        {"lit2 lit2 ge", {0x32, 0x32, 0x2a}, 4, false, false, true, 1, 0},
        {"lit2 lit2 le", {0x32, 0x32, 0x2c}, 4, false, false, true, 1, 0},
        {"lit2 lit2 lt", {0x32, 0x32, 0x2d}, 4, false, false, true, 0, 0},
        {"lit2 lit2 gt", {0x32, 0x32, 0x2b}, 4, false, false, true, 0, 0},
        {"eq", {0x32, 0x32, 0x29}, 4, false, false, true, 1, 0},
        {"eq differs", {0x31, 0x32, 0x29}, 4, false, false, true, 0, 0},
        {"ne", {0x32, 0x32, 0x2e}, 4, false, false, true, 0, 0},
        {"ne differs", {0x31, 0x32, 0x2e}, 4, false, false, true, 1, 0},
        // -1 < 1 signed (unsigned it would be the largest value).
        {"lt signed", {0x11, 0x7f, 0x31, 0x2d}, 4, false, false, true, 1, 0},
        {"gt signed", {0x31, 0x11, 0x7f, 0x2b}, 4, false, false, true, 1, 0},
        // A location that branches on a comparison: 1 < 2 goes to lit5.
        {"bra on lt", {0x31, 0x32, 0x2d, 0x28, 0x00, 0x04, 0x33, 0x2f, 0x00, 0x01, 0x35}, 4, false, false, true, 5, 0},
        {"bra on gt", {0x31, 0x32, 0x2b, 0x28, 0x00, 0x04, 0x33, 0x2f, 0x00, 0x01, 0x35}, 4, false, false, true, 3, 0},
        {"lit31", {0x4f}, 4, false, false, true, 31, 0},
        {"two entries left", {0x33, 0x35}, 4, false, false, false, 0, 0},
        {"nop", {0x96, 0x33, 0x96}, 4, false, false, true, 3, 0},
        // Branches: to the byte after the operand plus the operand, which
        // is big-endian.
        {"skip", {0x2f, 0x00, 0x01, 0x31, 0x32}, 4, false, false, true, 2, 0},
        {"skip to the end", {0x31, 0x2f, 0x00, 0x00}, 4, false, false, true, 1, 0},
        {"skip exactly to the end", {0x31, 0x2f, 0x00, 0x01, 0x96}, 4, false, false, true, 1, 0},
        {"skip past the end", {0x31, 0x2f, 0x00, 0x02, 0x96}, 4, false, false, false, 0, 0},
        {"skip before the start", {0x31, 0x2f, 0xff, 0xf0}, 4, false, false, false, 0, 0},
        {"skip short", {0x31, 0x2f, 0x00}, 4, false, false, false, 0, 0},
        {"bra taken", {0x31, 0x28, 0x00, 0x01, 0x30, 0x35}, 4, false, false, true, 5, 0},
        {"bra not taken", {0x30, 0x28, 0x00, 0x01, 0x30, 0x35}, 4, false, false, false, 0, 0},
        {"bra not taken leaves 0", {0x30, 0x28, 0x00, 0x01, 0x30}, 4, false, false, true, 0, 0},
        {"bra empty", {0x28, 0x00, 0x00}, 4, false, false, false, 0, 0},
        {"bra before the start", {0x31, 0x28, 0x80, 0x00}, 4, false, false, false, 0, 0},
        // A loop that counts 10 down to 0 ends; one without end is cut.
        {"bounded loop", {0x3a, 0x31, 0x1c, 0x12, 0x28, 0xff, 0xfa}, 4, false, false, true, 0, 0},
        {"endless loop", {0x2f, 0xff, 0xfd}, 4, false, false, false, 0, 0},
        {"endless pushing loop", {0x30, 0x2f, 0xff, 0xfc}, 4, false, false, false, 0, 0},
        // Registers by DWARF number: GPRn is n, FPRn 32 + n, LR 108.
        {"reg3", {0x53}, 4, true, false, true, 0x300, 0},
        {"reg31", {0x6f}, 4, true, false, true, 0x1f00, 0},
        {"reg without a thread", {0x53}, 4, false, false, false, 0, 0},
        {"regx 1", {0x90, 0x01}, 4, true, false, true, 0x100, 0},
        {"regx FPR1", {0x90, 0x21}, 4, true, false, true, 0x3333333344444444ull, 0},
        {"regx LR", {0x90, 0x6c}, 4, true, false, true, 0x4242, 0},
        {"regx without a mapping", {0x90, 0xe7, 0x07}, 4, true, false, false, 0, 0},
        {"regx huge", {0x90, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, 4, true, false, false, 0, 0},
        {"regx past the end", {0x90, 0x81}, 4, true, false, false, 0, 0},
        {"breg1 +32", {0x71, 0x20}, 4, true, false, true, 0x120, 0},
        {"breg31 -8", {0x8f, 0x78}, 4, true, false, true, 0x1ef8, 0},
        {"breg past the end", {0x71}, 4, true, false, false, 0, 0},
        {"breg without a thread", {0x71, 0x20}, 4, false, false, false, 0, 0},
        {"bregx 5 +1", {0x92, 0x05, 0x01}, 4, true, false, true, 0x501, 0},
        {"bregx without offset", {0x92, 0x05}, 4, true, false, false, 0, 0},
        {"64-bit registers", {0x71, 0x00}, 8, true, false, true, 0x100, 0},
        // Memory.
        {"deref 4", {0x0a, 0x20, 0x00, 0x06}, 4, true, false, true, 0x11223344, 0},
        {"deref 8", {0x0a, 0x20, 0x00, 0x06}, 8, true, false, true, 0x1122334455667788ull, 0},
        {"deref twice", {0x0a, 0x30, 0x00, 0x06, 0x06}, 8, true, false, true, 0x1122334455667788ull, 0},
        {"deref unmapped", {0x0a, 0x40, 0x00, 0x06}, 4, true, false, false, 0, 0},
        {"deref short read", {0x0a, 0x20, 0x0e, 0x06}, 4, true, false, false, 0, 0},
        {"deref without a thread", {0x0a, 0x20, 0x00, 0x06}, 4, false, false, false, 0, 0},
        {"deref empty", {0x06}, 4, true, false, false, 0, 0},
        {"deref_size 1", {0x0a, 0x20, 0x01, 0x94, 1}, 4, true, false, true, 0x22, 0},
        {"deref_size 2", {0x0a, 0x20, 0x01, 0x94, 2}, 4, true, false, true, 0x2233, 0},
        {"deref_size 8", {0x0a, 0x20, 0x00, 0x94, 8}, 4, true, false, true, 0x1122334455667788ull, 0},
        {"deref_size 3", {0x0a, 0x20, 0x00, 0x94, 3}, 4, true, false, false, 0, 0},
        {"deref_size 16", {0x0a, 0x20, 0x00, 0x94, 16}, 4, true, false, false, 0, 0},
        {"deref_size short read", {0x0a, 0x20, 0x0f, 0x94, 2}, 4, true, false, false, 0, 0},
        {"deref_size without operand", {0x0a, 0x20, 0x00, 0x94}, 4, true, false, false, 0, 0},
        {"deref_size without a thread", {0x0a, 0x20, 0x00, 0x94, 4}, 4, false, false, false, 0, 0},
        // The frame base.
        {"fbreg -16", {0x91, 0x70}, 4, true, false, true, kFrameBase - 16, 1},
        {"fbreg -16 with a base", {0x91, 0x70}, 4, true, true, true, kFrameBase - 16, 1},
        {"fbreg without a thread", {0x91, 0x70}, 4, false, false, true, kFrameBase - 16, 1},
        {"fbreg deref", {0x91, 0x08, 0x06}, 4, true, false, false, 0, 0},
        {"fbreg then plus", {0x91, 0x08, 0x23, 0x01}, 4, true, false, true, kFrameBase + 9, 0},
        {"fbreg not first", {0x96, 0x91, 0x08}, 4, true, false, true, kFrameBase + 8, 0},
        {"fbreg past the end", {0x91, 0x80}, 4, true, false, false, 0, 0},
        // A base pushed first.
        {"plus_uconst 12 with a base", {0x23, 0x0c}, 4, true, true, true, kBase + 12, 0},
        {"plus_uconst 12 without a base", {0x23, 0x0c}, 4, true, false, false, 0, 0},
        {"addr beside a base", {0x03, 0x10, 0x02, 0x00, 0x20}, 4, true, true, true, 0x10020020, 0},
        {"base used and one more left", {0x23, 0x0c, 0x31}, 4, true, true, false, 0, 0},
        {"base dropped then two", {0x13, 0x31, 0x32}, 4, true, true, false, 0, 0},
        {"base consumed", {0x31, 0x22}, 4, true, true, true, kBase + 1, 0},
        // Unknown and unsupported operations.
        {"piece", {0x31, 0x93, 0x04}, 4, true, false, false, 0, 0},
        {"piece first", {0x93, 0x04, 0x31}, 4, true, false, false, 0, 0},
        {"xderef", {0x31, 0x31, 0x18}, 4, true, false, false, 0, 0},
        {"xderef_size", {0x31, 0x31, 0x95, 4}, 4, true, false, false, 0, 0},
        {"code 0", {0x00}, 4, true, false, false, 0, 0},
        {"code 2", {0x31, 0x02}, 4, true, false, false, 0, 0},
        {"code 4", {0x04}, 4, true, false, false, 0, 0},
        {"code 5", {0x05}, 4, true, false, false, 0, 0},
        {"code 7", {0x07}, 4, true, false, false, 0, 0},
        {"DWARF 3 call_frame_cfa", {0x9c}, 4, true, false, false, 0, 0},
        {"code 0xff", {0x31, 0xff}, 4, true, false, false, 0, 0},
        // Very many entries are fine.
        {"thousand pushes, thousand adds", cat({repeat(0x31, 1000), repeat(0x22, 999)}), 4, false, false, true,
         1000, 0},
    };
}

// Carries no state of its own; it gives the parameterized test and its instantiation a common
// suite name.
class LocationCaseTest : public ::testing::TestWithParam<Case> {};

// Builds a new machine and evaluator for each row, so rows cannot affect one another, then
// compares the three answers of the evaluator with the row.
TEST_P(LocationCaseTest, GivesTheTableValue) {
    const Case& c = GetParam();
    Machine machine;
    // What data() returns for an empty vector is unspecified, so the empty row passes a definite
    // null together with length 0.
    const unsigned char* bytes = c.expression.empty() ? nullptr : c.expression.data();
    // A null machine context stands for having no thread, which leaves registers and memory
    // unavailable. The null after it means that no outer frame overrides the registers. Frame base
    // and base are passed in every row; the flag between them decides whether the base is pushed.
    DwarfLocationEvaluator e(bytes, static_cast<unsigned>(c.expression.size()), c.addressSize,
                             c.withThread ? &machine.context : nullptr, nullptr, Unsigned_Bits(kFrameBase),
                             c.pushBase, Unsigned_Bits(kBase));
    // valid() is compared with the integer 1 or 0, so another nonzero value would fail too.
    EXPECT_EQ(c.valid ? 1 : 0, e.valid());
    if (c.valid) {
        EXPECT_EQ(c.result, e.result()) << std::hex << e.result();
    }
    // Checked outside the condition, so a failed evaluation must report 0 as well: "fbreg deref"
    // starts from the frame base but is invalid and expects 0.
    EXPECT_EQ(c.frameBaseOnly, e.frame_base_only());
}

// Test names may hold only letters, digits and underscores and must be unique. Each other
// character becomes an underscore, "breg1 +32" giving "breg1__32", so two rows must not differ in
// punctuation alone.
INSTANTIATE_TEST_SUITE_P(Operations, LocationCaseTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Exercises the short constructor, whose last argument is a 64-bit flag and not a byte count: 0
// reads 4-byte addresses and 1 reads 8-byte ones.
TEST(LocationEvaluator, WithoutAThreadTakesTheAddressSizeOfTheProcess) {
    const unsigned char addr4[] = {0x03, 0x10, 0x02, 0x00, 0x20};
    DwarfLocationEvaluator e32(addr4, sizeof addr4, 0);
    EXPECT_EQ(1, e32.valid());
    EXPECT_EQ(0x10020020ull, e32.result());
    // The same bytes are too short for an 8-byte address.
    EXPECT_EQ(0, DwarfLocationEvaluator(addr4, sizeof addr4, 1).valid());
    // The same address widened with four leading zero bytes, so both sizes must give the same
    // result.
    const unsigned char addr8[] = {0x03, 0, 0, 0, 0, 0x10, 0x02, 0x00, 0x20};
    DwarfLocationEvaluator e64(addr8, sizeof addr8, 1);
    EXPECT_EQ(1, e64.valid());
    EXPECT_EQ(0x10020020ull, e64.result());
    // Nothing is pushed first and the frame base is 0.
    const unsigned char uconst[] = {0x23, 0x0c};
    // plus_uconst needs an entry to add to. With no base pushed the stack is empty, so the
    // expression is invalid, not 12.
    EXPECT_EQ(0, DwarfLocationEvaluator(uconst, sizeof uconst, 0).valid());
    // The operand 0x10 is signed LEB128 for 16; with a frame base of 0 the result is the bare
    // offset.
    const unsigned char fbreg[] = {0x91, 0x10};
    DwarfLocationEvaluator fb(fbreg, sizeof fbreg, 0);
    EXPECT_EQ(1, fb.valid());
    EXPECT_EQ(16u, fb.result());
    EXPECT_EQ(1, fb.frame_base_only());
    // A null pointer with a nonzero length, and a real pointer with length 0, must both give an
    // invalid result.
    EXPECT_EQ(0, DwarfLocationEvaluator(nullptr, 4, 0).valid());
    EXPECT_EQ(0, DwarfLocationEvaluator(addr4, 0, 0).valid());
}

// Registers valid in the frame's own context come from there; the others
// are the thread's.
TEST(LocationEvaluator, RegistersOfAnOuterFrameComeFromItsContext) {
    // Declared before the frame context that is created from it, so it is destroyed after that
    // context.
    Machine machine;
    std::unique_ptr<HSL_Register_Context> frame(HSL_Processor::instance(4).createRegisterContext(machine.context));
    // Differs from the machine's 0x100 for register 1, so the result shows which context was read:
    // 0xbeef0 + 16 from the frame, where the thread would give 0x110.
    frame->setRegister(1, 0xbeef0ull);
    // Marks register 31 as unknown in this frame, which must make the evaluator fall back to the
    // machine's 31 * 0x100 = 0x1f00 and not fail.
    frame->invalidateRegister(31);
    const unsigned char breg1[] = {0x71, 0x10};
    DwarfLocationEvaluator e(breg1, sizeof breg1, 4, &machine.context, frame.get(), Unsigned_Bits(), false,
                             Unsigned_Bits());
    EXPECT_EQ(1, e.valid());
    EXPECT_EQ(0xbeef0ull + 16, e.result());
    const unsigned char reg31[] = {0x6f};
    DwarfLocationEvaluator f(reg31, sizeof reg31, 4, &machine.context, frame.get(), Unsigned_Bits(), false,
                             Unsigned_Bits());
    EXPECT_EQ(1, f.valid());
    EXPECT_EQ(0x1f00ull, f.result());
}

// A thread of two frames: frame 0 with the machine's live registers,
// frame 1 with GPR1 0x7fff2000 and GPR31 invalid; a context without a
// frame in a process over it.
struct ContextFixture {
    // Declared first and so destroyed last, after the context; the process is ended in the
    // destructor body while this thread still exists.
    eval_context_double::Thread thread;
    // Created in the constructor and ended through process_removed in the destructor; this struct
    // does not delete it.
    USL_Process* process = nullptr;
    std::unique_ptr<LCC_Eval_Context_Info> context;
    // Order matters: the machine's registers and memory are set before register contexts are
    // created from it, both frames exist before the process, and the thread is announced before
    // the process is asked for its first thread.
    explicit ContextFixture(unsigned addrSize) {
        thread.process_record.addrSize = addrSize;
        // The same register values as in Machine, so register 31 read from the live thread is
        // again 0x1f00.
        for (unsigned i = 0; i < 32; ++i) thread.machine.setRegister(i, 0x100ull * i);
        thread.machine.map(0x2000, Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        HSL_Processor& processor = HSL_Processor::instance(addrSize);
        // Frame 0 records kFrameBase, which differs from frame 1's stack pointer 0x7fff2000. A
        // test can therefore tell whether the recorded value or the caller's stack pointer was
        // used. The 0x100 here equals the live GPR1.
        thread.frames.push_back(new Stack_Frame(thread.space, Unsigned_Bits(kFrameBase), Unsigned_Bits(0x10000400),
                                                Unsigned_Bits(0), Unsigned_Bits(0x100), 0, 0, nullptr, nullptr,
                                                processor.createRegisterContext(thread.machine)));
        HSL_Register_Context* outer = processor.createRegisterContext(thread.machine);
        // The same value as the stack pointer given to frame 1 below, so register and frame agree.
        outer->setRegister(1, 0x7fff2000ull);
        outer->invalidateRegister(31);
        // The stack pointer 0x7fff2000 plus the size 64 is 0x7fff2040, the frame base expected for
        // this outermost frame.
        thread.frames.push_back(new Stack_Frame(thread.space, Unsigned_Bits(0x7fff2040), Unsigned_Bits(0x10000500),
                                                Unsigned_Bits(0x10000504), Unsigned_Bits(0x7fff2000), 64, 0,
                                                nullptr, nullptr, outer));
        process = new USL_Process(thread.process_record, nullptr);
        process->thread_created(thread);
        // -1 selects no frame, so the first evaluation has to fetch one itself.
        context.reset(new LCC_Eval_Context_Info(nullptr, nullptr, *process->threads()[0], -1));
    }
    ~ContextFixture() {
        // The context was built on a thread of the process, so it is released before the process
        // is told that it has ended.
        context.reset();
        process->process_removed(DSL_Process_Event_Handler::kEnded);
    }
};

// Runs several expressions through one context and counts frame fetches, to show that the first
// evaluation selects a frame and the later ones reuse it. The order is part of the test: the fbreg
// evaluation has to come first.
TEST(LocationEvaluatorInContext, FetchesFrameZeroWhenTheContextHasNoFrame) {
    ContextFixture f(4);
    const unsigned char fbreg[] = {0x91, 0x70};
    DwarfLocationEvaluator e(*f.context, fbreg, sizeof fbreg, Unsigned_Bits(kBase));
    // Frame 1 gives frame 0's frame base: the caller's stack pointer, not
    // the frame-base register's value the walk recorded.
    EXPECT_EQ(2u, f.thread.frameCalls);
    // Stops the test on null, since the next line dereferences the pointer.
    ASSERT_NE(nullptr, f.context->frame().frame_base());
    EXPECT_EQ(0x7fff2000ull, f.context->frame().frame_base()->address().value());
    EXPECT_EQ(1, e.valid());
    EXPECT_EQ(0x7fff2000ull - 16, e.result());
    EXPECT_EQ(1, e.frame_base_only());
    // The frame is kept: the next evaluation fetches nothing.
    const unsigned char member[] = {0x23, 0x0c};
    // This constructor takes no push flag, yet a bare plus_uconst is valid: the base is on the
    // stack already, and the result is kBase + 12.
    DwarfLocationEvaluator m(*f.context, member, sizeof member, Unsigned_Bits(kBase));
    EXPECT_EQ(2u, f.thread.frameCalls);
    EXPECT_EQ(1, m.valid());
    EXPECT_EQ(kBase + 12, m.result());
    EXPECT_EQ(0, m.frame_base_only());
    // The leading 0x13 drops the pushed base. The rest pushes 0x2000 and reads 4 bytes there in
    // the 32-bit process, giving 0x11223344.
    const unsigned char deref[] = {0x13, 0x0a, 0x20, 0x00, 0x06};
    DwarfLocationEvaluator d(*f.context, deref, sizeof deref, Unsigned_Bits(kBase));
    EXPECT_EQ(1, d.valid());
    EXPECT_EQ(0x11223344ull, d.result());
    // Drops the base, then adds 8 to register 31 of frame 0: 0x1f00 + 8. Frame 1 has no valid
    // register 31, but it was fetched only for the frame base.
    const unsigned char breg31[] = {0x13, 0x8f, 0x08};
    DwarfLocationEvaluator r(*f.context, breg31, sizeof breg31, Unsigned_Bits(kBase));
    EXPECT_EQ(1, r.valid());
    EXPECT_EQ(0x1f08ull, r.result());
}

// Selects frame 1 before evaluating, so frame base and registers must come from that frame and not
// from the live machine.
TEST(LocationEvaluatorInContext, AnOuterFrameGivesItsFrameBaseAndRegisters) {
    ContextFixture f(8);
    f.context->set_thread_frame(f.context->thread(), 1);
    // Cleared after the frame is selected, so that the count below covers the evaluator alone.
    f.thread.frameCalls = 0;
    // The outermost frame's frame base: its stack pointer plus its size.
    const unsigned char fbreg[] = {0x91, 0x08};
    // There is no caller to take a stack pointer from, so the base is 0x7fff2000 + 64 =
    // 0x7fff2040, and the operand 8 gives 0x7fff2048.
    DwarfLocationEvaluator e(*f.context, fbreg, sizeof fbreg, Unsigned_Bits(kBase));
    EXPECT_EQ(0u, f.thread.frameCalls);
    EXPECT_EQ(1, e.valid());
    EXPECT_EQ(0x7fff2048ull, e.result());
    // Register 1 of frame 1 holds 0x7fff2000, so adding 16 gives 0x7fff2010; the live register
    // would give 0x110.
    const unsigned char breg1[] = {0x13, 0x71, 0x10};
    DwarfLocationEvaluator r(*f.context, breg1, sizeof breg1, Unsigned_Bits(kBase));
    EXPECT_EQ(1, r.valid());
    EXPECT_EQ(0x7fff2010ull, r.result());
    // 8-byte addresses in a 64-bit process.
    const unsigned char addr[] = {0x13, 0x03, 0, 0, 0, 1, 0, 0, 0, 8};
    // Address bytes 0 0 0 1 0 0 0 8 make 0x100000008. The value needs more than 32 bits, so a
    // 4-byte read could not produce it.
    DwarfLocationEvaluator a(*f.context, addr, sizeof addr, Unsigned_Bits(kBase));
    EXPECT_EQ(1, a.valid());
    EXPECT_EQ(0x100000008ull, a.result());
}

// One location block of readelf's dump of the debug information.
struct Block {
    // The attribute that held the block; used in failure messages, while the decoded operation
    // decides how the block is checked.
    std::string attribute;
    // Tells members from other entries with the same operation; only members are matched with the
    // printed offsets.
    std::string tag;
    std::string name;    // the entry's, possibly empty
    std::string parent;  // the enclosing entry's name
    std::string linkage;  // the entry's linkage name, possibly empty
    Bytes bytes;
    std::string decoded;  // readelf's decoding, "DW_OP_addr: 100b0018"
};

// Returns a path without a suffix when given a bare fixture name; the callers append .info,
// .layout or .objects.
std::string fixturePath(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

// Works in two passes. The first reads the dump and stores each block with the offset of its
// entry; the second resolves the names. A name can come from a referenced entry anywhere in the
// dump, so it cannot be settled while reading.
std::vector<Block> readBlocks(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    static const std::regex die(R"(^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+)(?: \((DW_TAG_\w+)\))?)");
    static const std::regex attribute(R"(^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*: (.*)$)");
    // Matches a value such as "5 byte block: 3 10 2 0 20 (DW_OP_addr: 10020020)" and captures the
    // count, the hex bytes and the decoding. Attributes of other forms do not match and are
    // skipped.
    static const std::regex block(R"((\d+) byte block: ([0-9a-f ]*?)\s*\((DW_OP_.*)\)\s*$)");
    static const std::regex reference(R"(<0x([0-9a-f]+)>)");
    // Per entry: its name, the entry its name comes from (a definition
    // names its declaration), its parent; blocks name their entry.
    struct Entry {
        std::string name;
        std::string linkage;
        // 0 means that the entry refers to no other, which is what ends the name search.
        unsigned long origin = 0;
        unsigned long parent = 0;
    };
    std::map<unsigned long, Entry> entries;
    std::vector<std::pair<unsigned long, Block>> blocks;
    // The offset of the open entry at each depth; the slot one level up is the parent of a new
    // entry.
    std::vector<unsigned long> path_;
    unsigned long current = 0;
    std::string tag;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, die)) {
            const unsigned depth = static_cast<unsigned>(std::stoul(m[1]));
            current = std::stoul(m[2], nullptr, 16);
            // A closing entry, abbreviation 0, has no tag group, so the tag is cleared and the
            // previous one is not carried over.
            tag = m[3] == "0" ? std::string() : std::string(m[4]);
            // Shrinks when the dump returns to an outer level, dropping entries that can no longer
            // be parents.
            path_.resize(depth + 1);
            path_[depth] = current;
            entries[current].parent = depth > 0 ? path_[depth - 1] : 0;
            continue;
        }
        if (!std::regex_search(line, m, attribute)) continue;
        // Name and value are copied because m is reused by the searches below, which run on value;
        // their matches point into it, so it has to stay alive.
        const std::string name = m[1];
        const std::string value = m[2];
        if (name == "DW_AT_name") {
            // The last ": " is the one before the name: "(indirect string, offset: 0x1c): main"
            // also has one after "offset". Inline names start with "(string) " and are cut by that
            // length, 9.
            const std::string::size_type colon = value.rfind(": ");
            entries[current].name = value.compare(0, 9, "(string) ") == 0 ? value.substr(9)
                                    : colon != std::string::npos             ? value.substr(colon + 2)
                                                                             : value;
            continue;
        }
        if (name == "DW_AT_linkage_name" || name == "DW_AT_MIPS_linkage_name") {
            const std::string::size_type colon = value.rfind(": ");
            entries[current].linkage = colon != std::string::npos ? value.substr(colon + 2) : value;
            continue;
        }
        if (name == "DW_AT_specification" || name == "DW_AT_abstract_origin") {
            // Both kinds of reference go into one field, so out-of-line definitions and concrete
            // copies of inlined entries find their names in the same way.
            if (std::regex_search(value, m, reference)) entries[current].origin = std::stoul(m[1], nullptr, 16);
            continue;
        }
        if (!std::regex_search(value, m, block)) continue;
        Block b;
        b.attribute = name;
        b.tag = tag;
        // m now holds the match of the block pattern, so group 2 is the byte list.
        std::istringstream hex(m[2]);
        // An unsigned int, because extracting into an unsigned char would read one character and
        // not a hex number.
        unsigned byte;
        while (hex >> std::hex >> byte) b.bytes.push_back(static_cast<unsigned char>(byte));
        // Compares with the length readelf stated, so a byte list cut short by the pattern is
        // noticed.
        EXPECT_EQ(std::stoul(m[1]), b.bytes.size()) << line;
        b.decoded = m[3];
        // The entry's offset is kept beside the block as the key for the second pass.
        blocks.emplace_back(current, b);
    }
    // Returns the first nonempty name, or linkage name, along the chain of references. An offset
    // missing from the map gets an empty entry from operator[], whose origin of 0 ends the search.
    auto nameOf = [&entries](unsigned long offset, bool linkage) {
        // Looks at no more than eight entries, so references that form a circle end with an empty
        // name.
        for (unsigned hops = 0; hops < 8 && offset != 0; ++hops) {
            const Entry& e = entries[offset];
            const std::string& name = linkage ? e.linkage : e.name;
            if (!name.empty()) return name;
            offset = e.origin;
        }
        return std::string();
    };
    std::vector<Block> out;
    for (auto& entry : blocks) {
        entry.second.name = nameOf(entry.first, false);
        entry.second.linkage = nameOf(entry.first, true);
        // Goes through the same lookup, so a parent that has only a reference still gets a name.
        entry.second.parent = nameOf(entries[entry.first].parent, false);
        out.push_back(entry.second);
    }
    return out;
}

// "offsetof S.m n" and "address v n" lines as the fixture printed them.
std::map<std::string, unsigned long long> readLayout(const std::string& path) {
    // Maps "offsetof S.m" and "address v" to their decimal values. Reading stops at the first line
    // that does not fit the three fields, and of two lines with the same key the later one wins.
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::map<std::string, unsigned long long> values;
    std::string kind, key;
    unsigned long long value;
    while (in >> kind >> key >> value) {
        // A nested class prints its qualified name; the debug entry's name is
        // the last part.
        const std::string::size_type qualifier = key.rfind("::");
        // "Outer::Inner.m" becomes "Inner.m", the form the test builds from the names of parent
        // and member.
        if (qualifier != std::string::npos) key = key.substr(qualifier + 2);
        values[kind + " " + key] = value;
    }
    return values;
}

// readelf -s: the object symbols by name.
std::multimap<std::string, unsigned long long> readSymbols(const std::string& path) {
    // A multimap, because several local symbols can share a name; the caller needs to see
    // duplicates instead of losing them.
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::multimap<std::string, unsigned long long> symbols;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, value, size, type, bind, visibility, section, name;
        // Lines with fewer than eight fields fail to parse, and the column heading has a different
        // type text, so neither is stored. The value is hex without a prefix, hence the explicit
        // base 16.
        if (fields >> number >> value >> size >> type >> bind >> visibility >> section >> name && type == "OBJECT")
            symbols.emplace(name, std::stoull(value, nullptr, 16));
    }
    return symbols;
}

// The values of the symbols named name, name and a dot and a number (a
// function's static), or a C++ file static's internal name.
std::vector<unsigned long long> symbolValues(const std::multimap<std::string, unsigned long long>& symbols,
                                             const std::string& name) {
    // Collects all matches and does not stop at the first, so that the caller can insist on
    // exactly one. For "count" it accepts "count", "count.12" and "_ZL5count", but not "counter"
    // or "count.x".
    std::vector<unsigned long long> values;
    for (const auto& s : symbols) {
        const std::string& found = s.first;
        // The length test demands at least one character after the dot, so "count." is not
        // accepted as numbered.
        const bool numbered = found.size() > name.size() + 1 && found.compare(0, name.size(), name) == 0 &&
                              found[name.size()] == '.' &&
                              found.find_first_not_of("0123456789", name.size() + 1) == std::string::npos;
        if (found == name || found == "_ZL" + std::to_string(name.size()) + name || numbered)
            values.push_back(s.second);
    }
    return values;
}

struct BlockFixture {
    // The common stem of the .info, .layout and .objects files, and also the test's name.
    const char* name;
    bool is64;
    bool printed;  // it printed offsets and addresses under qemu
};

// An empty suite class; each test instance reads its fixture's files itself.
class FixtureBlocksTest : public ::testing::TestWithParam<BlockFixture> {};

// Every block is one operation as GCC writes them: an address, a member
// offset, a frame-base offset, a virtual-table slot, and at -O2 a register
// or a register plus an offset.
TEST_P(FixtureBlocksTest, EveryBlockEvaluatesWithoutAThread) {
    const std::string fixture = fixturePath(GetParam().name);
    // The short constructor takes this 0 or 1 flag, while the longer one takes the address size, 4
    // or 8.
    const int is64 = GetParam().is64 ? 1 : 0;
    const std::vector<Block> blocks = readBlocks(fixture + ".info");
    std::map<std::string, unsigned long long> layout;
    if (GetParam().printed) {
        // Read only for fixtures that printed a layout. It must not be empty, or the check at the
        // end that each printed line has a block would pass without testing anything.
        layout = readLayout(fixture + ".layout");
        ASSERT_FALSE(layout.empty());
    }
    const std::multimap<std::string, unsigned long long> symbols = readSymbols(fixture + ".objects");
    // Counts the blocks for each operation, to show at the end that the dump really was parsed.
    std::map<std::string, unsigned> kinds;
    // Records which layout lines were confirmed by a block.
    std::map<std::string, bool> matched;
    const unsigned long long base = 0x10000000;
    Machine machine;
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.attribute + " of " + b.parent + "." + b.name + ": " + b.decoded);
        // Cuts at the first space or colon, so "DW_OP_breg1 (r1): 8" gives the operation
        // "DW_OP_breg1"; the operand after ": " is "8".
        const std::string op = b.decoded.substr(0, b.decoded.find_first_of(" :"));
        const std::string::size_type colon = b.decoded.find(": ");
        const std::string operand = colon != std::string::npos ? b.decoded.substr(colon + 2) : std::string();
        ++kinds[op];
        // Each block is evaluated twice without a thread, here with nothing on the stack and below
        // with a base pushed. Which of the two is expected to be valid depends on the operation.
        DwarfLocationEvaluator alone(b.bytes.data(), static_cast<unsigned>(b.bytes.size()), is64);
        DwarfLocationEvaluator withBase(b.bytes.data(), static_cast<unsigned>(b.bytes.size()), is64 ? 8 : 4, nullptr,
                                        nullptr, Unsigned_Bits(), true, Unsigned_Bits(base));
        if (op == "DW_OP_addr") {
            // The address is decoded as hex without a prefix; the other operands are read as
            // decimal.
            const unsigned long long address = std::stoull(operand, nullptr, 16);
            EXPECT_EQ(1, alone.valid());
            EXPECT_EQ(address, alone.result());
            EXPECT_EQ(0, alone.frame_base_only());
            // An address needs no base; the base stays below it.
            EXPECT_EQ(1, withBase.valid());
            EXPECT_EQ(address, withBase.result());
            // The linkage name is preferred because the symbol table lists C++ objects by it;
            // entries without one are searched by their plain name.
            const std::vector<unsigned long long> values =
                b.linkage.empty() ? symbolValues(symbols, b.name) : symbolValues(symbols, b.linkage);
            // Exactly one symbol must match, as with several there is no telling which belongs to
            // the entry. A failure ends the whole test, which also protects the access to
            // values[0].
            ASSERT_EQ(1u, values.size()) << b.name;
            EXPECT_EQ(values[0], alone.result());
            // Having no printed address is allowed here; the check after the loop covers the other
            // direction.
            auto printed = layout.find("address " + b.name);
            if (printed != layout.end()) {
                EXPECT_EQ(printed->second, alone.result());
                matched[printed->first] = true;
            }
        } else if (op == "DW_OP_plus_uconst") {
            const unsigned long long offset = std::stoull(operand);
            // Without a base the stack is empty.
            EXPECT_EQ(0, alone.valid());
            EXPECT_EQ(1, withBase.valid());
            EXPECT_EQ(base + offset, withBase.result());
            auto printed = layout.find("offsetof " + b.parent + "." + b.name);
            // Other entries can use this operation too, so only members are compared with
            // offsetof. The base is subtracted again because the fixture printed the bare offset.
            if (b.tag == "DW_TAG_member" && printed != layout.end()) {
                EXPECT_EQ(printed->second, withBase.result() - base);
                matched[printed->first] = true;
            }
        } else if (op == "DW_OP_fbreg") {
            // Frame base 0 without a thread.
            const long long offset = std::stoll(operand);
            EXPECT_EQ(1, alone.valid());
            // A negative offset wraps in 64 bits: -16 becomes 0xfffffffffffffff0, which is what
            // adding it to a frame base of 0 gives.
            EXPECT_EQ(static_cast<unsigned long long>(offset), alone.result());
            EXPECT_EQ(1, alone.frame_base_only());
            // The pushed base beneath the value must not change this answer.
            EXPECT_EQ(1, withBase.frame_base_only());
        } else if (op == "DW_OP_constu") {
            EXPECT_EQ(1, alone.valid());
            EXPECT_EQ(std::stoull(operand), alone.result());
        } else if (op.compare(0, 9, "DW_OP_reg") == 0 || op.compare(0, 10, "DW_OP_breg") == 0) {
            // Registers need a thread; the test machine's GPRn holds 0x100 * n.
            EXPECT_EQ(0, alone.valid());
            // Character 6 is the first after "DW_OP_", so 'b' tells breg from reg. The register
            // number then starts at 10 or 9, the length of the prefix.
            const bool breg = op[6] == 'b';
            const unsigned number = static_cast<unsigned>(std::stoul(op.substr(breg ? 10 : 9)));
            const long long offset = breg ? std::stoll(operand) : 0;
            // A third evaluation, now with the test machine, since both evaluators above have no
            // registers to read.
            DwarfLocationEvaluator live(b.bytes.data(), static_cast<unsigned>(b.bytes.size()), is64 ? 8 : 4,
                                        &machine.context, nullptr, Unsigned_Bits(), false, Unsigned_Bits());
            EXPECT_EQ(1, live.valid());
            // The sum wraps, so negative offsets work: register 31 with -8 gives 0x1f00 - 8 =
            // 0x1ef8.
            EXPECT_EQ(0x100ull * number + static_cast<unsigned long long>(offset), live.result());
        } else {
            // An operation without a branch above fails the test, so a fixture that brings in a
            // new one needs its own check here.
            ADD_FAILURE() << "unexpected block";
        }
    }
    // A missing key counts as 0. These two lower bounds keep the test from passing when the dump
    // yields no blocks, since the loop would then check nothing.
    EXPECT_GT(kinds["DW_OP_addr"], 0u);
    EXPECT_GT(kinds["DW_OP_plus_uconst"] + kinds["DW_OP_fbreg"] + kinds["DW_OP_breg1"], 2u);
    // The reverse check: each offset or address the fixture printed must have been confirmed by
    // some block. For fixtures without a layout this loop does nothing.
    for (const auto& entry : layout) EXPECT_TRUE(matched[entry.first]) << entry.first << " has no block";
}

// The flags must agree with how each fixture was built: is64 sets the address size, and printed
// requires a .layout file. Fixture names serve directly as test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureBlocksTest,
                         ::testing::Values(BlockFixture{"usl_locations_c32", false, true},
                                           BlockFixture{"usl_locations_c64", true, true},
                                           BlockFixture{"usl_locations_cxx32", false, true},
                                           BlockFixture{"usl_locations_cxx64", true, true},
                                           BlockFixture{"dwarf_c32", false, false},
                                           BlockFixture{"dwarf_c64", true, false},
                                           BlockFixture{"dwarf_cxx32", false, false},
                                           BlockFixture{"dwarf_cxx32_o2", false, false}),
                         [](const ::testing::TestParamInfo<BlockFixture>& info) { return std::string(info.param.name); });

}  // namespace
