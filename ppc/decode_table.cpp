// The PowerPC decode tables. Every row sits at the position of its published
// encoding; leaf masks check the reserved fields and, where the table index
// does not cover it, the rest of the extended opcode.
#include "ppc/decode_table.h"

#include <array>

#include "ppc/cpu_probe.h"
#include "ppc/instruction_format.h"

namespace {

namespace f = ppc_format;
using Row = InstructionTable;
using F = InstructionFormatter;

constexpr unsigned kB24 = kFlagBranch24;
constexpr unsigned kB14 = kFlagBranch14;
constexpr unsigned kCTR = kFlagBranchCTR;
constexpr unsigned kLR = kFlagBranchLR;
constexpr unsigned kCall = kFlagCall;
constexpr unsigned kLink = kFlagLinkCall;
// Marks a row whose bit 0 selects the record form. x() and x63() leave that bit unchecked for such
// rows, so add and its record form both end at the row "add".
constexpr unsigned kRc = kFlagRecord;
constexpr unsigned kTrap = kFlagTrap;
constexpr unsigned kSys = kFlagSystemCall;
constexpr unsigned kNoFall = kFlagNoFallThrough;
constexpr unsigned kInv = kFlagInvalid;
constexpr unsigned kG1 = kFlagGeneration1;
constexpr unsigned k64 = kFlag64Only;
constexpr unsigned k32 = kFlag32Only;

// Register fields as masks.
constexpr unsigned kFieldD = 0x03E00000;
// Counted from the top as PowerPC does, D is bits 6 to 10, A 11 to 15, B 16 to 20 and C 21 to 25,
// five bits each.
constexpr unsigned kFieldA = 0x001F0000;
constexpr unsigned kFieldB = 0x0000F800;
constexpr unsigned kFieldC = 0x000007C0;
constexpr unsigned kRcBit = 0x1;
constexpr unsigned kXO10 = 0x7FE;

// Builds an end row. The match value goes into the member that findTable() uses as the shift of an
// inner row; for a leaf it is what (word & mask) must equal. A match bit outside the mask would
// make the row unreachable, and a mask of 0 accepts every word that arrives.
constexpr Row leaf(const char* m, F fmt, unsigned flags = 0, unsigned mask = 0, unsigned match = 0) {
    return Row{m, fmt, nullptr, mask, match, flags};
}
// Builds a row that leads on to sub. The lookup has no bounds check, so (mask >> shift) must stay
// below N: 0x7FE with shift 1 gives up to 1023 and needs 1024 rows. Only the address of sub is
// kept, so it must be a table with static lifetime. Flags are 0 because findTable() reads those of
// the leaf alone.
template <std::size_t N>
constexpr Row inner(const std::array<Row, N>& sub, unsigned mask, unsigned shift,
                    const char* m = nullptr) {
    return Row{m, nullptr, sub.data(), mask, shift, 0};
}

// BO >> 1: the index of a branch table.
constexpr unsigned kBOMask = 0x03C00000;
// BO fills the same five bits as D. The mask drops its lowest bit, a prediction hint, and the
// shift of 22 leaves 0 to 15.
constexpr unsigned kBOShift = 22;

// An index of 10 or 11 means BO 20 to 23, the pattern that tests neither the counter nor a
// condition bit.
constexpr bool alwaysTaken(unsigned boHalf) { return boHalf == 10 || boHalf == 11; }

// bc, bcl, bca, bcla: the tables by BO >> 1.
constexpr std::array<Row, 16> branchTable(const char* m, unsigned flags, bool noFallWhenAlways) {
    // The sixteen rows differ only in kNoFall, which goes to indexes 10 and 11 when asked for. A
    // bc with BO 12 has index 6 and keeps its fall-through; one with BO 20 has index 10 and loses
    // it.
    std::array<Row, 16> t{};
    for (unsigned i = 0; i < 16; ++i)
        t[i] = leaf(m, f::branchConditional,
                    flags | (noFallWhenAlways && alwaysTaken(i) ? kNoFall : 0));
    return t;
}
constexpr auto kBc = branchTable("bc", kB14, true);
constexpr auto kBcl = branchTable("bcl", kB14 | kCall, true);
constexpr auto kBca = branchTable("bca", kB14, true);
constexpr auto kBcla = branchTable("bcla", kB14 | kCall, false);
// Ordered by the low two bits of the word: 1 is the link bit and 2 the absolute-address bit, so
// index 3 is bcla.
constexpr std::array<Row, 4> kBcForms = {
    inner(kBc, kBOMask, kBOShift), inner(kBcl, kBOMask, kBOShift),
    inner(kBca, kBOMask, kBOShift), inner(kBcla, kBOMask, kBOShift)};

constexpr std::array<Row, 4> kBForms = {
    leaf("b", f::branch, kB24 | kNoFall), leaf("bl", f::branch, kB24 | kCall | kNoFall),
    leaf("ba", f::branch, kB24 | kNoFall), leaf("bla", f::branch, kB24 | kCall | kNoFall)};

// bclr: reserved bits 0xE000 clear and extended opcode 16; bcctr: the same
// with extended opcode 528.
constexpr std::array<Row, 16> registerBranchTable(const char* m, F fmt, unsigned flags,
                                                  unsigned match) {
    // The mask 0xE7FE leaves out the hint bits 0x1800 and bit 0, so bclr and its link form share a
    // row. The usual return, 0x4E800020, has BO index 10, and its masked value 0x20 equals 16 <<
    // 1; it gets kNoFall.
    std::array<Row, 16> t{};
    for (unsigned i = 0; i < 16; ++i)
        t[i] = leaf(m, fmt, flags | (alwaysTaken(i) ? kNoFall : 0), 0xE7FE, match);
    return t;
}
constexpr auto kBclr = registerBranchTable("bclr", f::branchConditionalToLR, kLR | kLink, 16 << 1);
constexpr auto kBcctr =
    registerBranchTable("bcctr", f::branchConditionalToCTR, kCTR | kLink, 528 << 1);

// Opcode 19. Leaves check the whole extended opcode.
constexpr Row op19(const char* m, F fmt, unsigned xo, unsigned reserved, unsigned flags = 0) {
    // The index tables see only parts of xo, so the leaf compares all ten bits. Bit 0 must be
    // clear as well: isync, xo 150, accepts 0x4C00012C and refuses 0x4C00012D.
    return leaf(m, fmt, flags, kXO10 | kRcBit | reserved, xo << 1);
}
constexpr unsigned kNoOperands = kFieldD | kFieldA | kFieldB;

// Indexed by the low two bits of the extended opcode: 16 gives 0 and 18 gives 2. kBclr hangs one
// level deeper, where BO splits it.
constexpr std::array<Row, 4> kOp19Group0Row1 = {
    inner(kBclr, kBOMask, kBOShift), Row{}, op19("rfid", f::none, 18, kNoOperands, k64), Row{}};

// The index is (xo >> 4) & 15: crnor 33 lands at 2, isync 150 at 9. Both 16 and 18 land at 1 and
// need the table above.
constexpr std::array<Row, 16> kOp19Group0 = [] {
    std::array<Row, 16> t{};
    // 0x00630000 is the low two bits of the D field and of the A field, unused because a condition
    // field number has three bits.
    t[0] = op19("mcrf", f::crfD_crfS, 0, 0x00630000 | kFieldB);
    t[1] = inner(kOp19Group0Row1, 0x6, 1);
    t[2] = op19("crnor", f::crb3, 33, 0);
    t[3] = op19("rfi", f::none, 50, kNoOperands);
    t[8] = op19("crandc", f::crb3, 129, 0);
    t[9] = op19("isync", f::none, 150, kNoOperands);
    t[12] = op19("crxor", f::crb3, 193, 0);
    t[14] = op19("crnand", f::crb3, 225, 0);
    return t;
}();

constexpr std::array<Row, 16> kOp19Group1 = [] {
    std::array<Row, 16> t{};
    t[0] = op19("crand", f::crb3, 257, 0);
    t[2] = op19("creqv", f::crb3, 289, 0);
    t[10] = op19("crorc", f::crb3, 417, 0);
    t[12] = op19("cror", f::crb3, 449, 0);
    return t;
}();

// The top two bits of the extended opcode choose: 0 to 255, 256 to 511, and the 528 of bcctr at
// index 2.
constexpr std::array<Row, 4> kOp19 = {inner(kOp19Group0, 0x1E0, 5), inner(kOp19Group1, 0x1E0, 5),
                                      inner(kBcctr, kBOMask, kBOShift), Row{}};

// Opcode 30: the MD-form rotates, and at index 4 the MDS-form rotates by a
// register, whose 4-bit extended opcode (8 or 9) takes one more bit.
constexpr std::array<Row, 2> kOp30Mds = {
    leaf("rldcl", f::rA_rS_rB_mb, kRc | k64), leaf("rldcr", f::rA_rS_rB_mb, kRc | k64)};
// In the MD form bit 0x2 is the sixth bit of the shift amount, so the index takes only the three
// bits above it and the leaves do not check it. At index 4 the same bit tells rldcl (0) from rldcr
// (1).
constexpr std::array<Row, 8> kOp30 = {
    leaf("rldicl", f::rA_rS_sh_mb, kRc | k64), leaf("rldicr", f::rA_rS_sh_mb, kRc | k64),
    leaf("rldic", f::rA_rS_sh_mb, kRc | k64),  leaf("rldimi", f::rA_rS_sh_mb, kRc | k64),
    inner(kOp30Mds, 0x2, 1), Row{}, Row{}, Row{}};

// Opcode 31, indexed by the whole 10-bit extended opcode: leaves check the
// unused fields and, for rows without a record form, the record bit.
constexpr Row x(const char* m, F fmt, unsigned flags = 0, unsigned reserved = 0) {
    // The match is 0: the index has already used up the extended opcode, so what is left to check
    // is that unused bits are clear.
    return leaf(m, fmt, flags, reserved | ((flags & kRc) ? 0 : kRcBit), 0);
}

// Rows whose unused fields later processors gave a meaning (the L field of
// sync, the one-field bit of mfcr and mtcrf, hints of the cache and
// reservation instructions): those words decode as the row.
constexpr Row later(const char* m, F fmt, unsigned flags = 0) { return leaf(m, fmt, flags); }

// A lookup of 0x7C632214 takes (word & 0x7FE) >> 1 = 266 and finds add. Numbers not filled in keep
// a null mnemonic, and findTable() returns a null pointer for them.
constexpr std::array<Row, 1024> kOp31 = [] {
    std::array<Row, 1024> t{};
    t[0] = x("cmp", f::cmp);
    t[4] = x("tw", f::trap, kTrap);
    t[6] = x("lvsl", f::vD_rA_rB);
    t[7] = x("lvebx", f::vD_rA_rB);
    t[8] = x("subfc", f::rD_rA_rB, kRc);
    t[9] = x("mulhdu", f::rD_rA_rB, kRc | k64);
    t[10] = x("addc", f::rD_rA_rB, kRc);
    t[11] = x("mulhwu", f::rD_rA_rB, kRc);
    t[19] = later("mfcr", f::rD);
    t[20] = later("lwarx", f::rD_rA_rB);
    t[21] = x("ldx", f::rD_rA_rB, k64);
    t[23] = x("lwzx", f::rD_rA_rB);
    t[24] = x("slw", f::rA_rS_rB, kRc);
    t[26] = x("cntlzw", f::rA_rS, kRc, kFieldB);
    t[27] = x("sld", f::rA_rS_rB, kRc | k64);
    t[28] = x("and", f::rA_rS_rB, kRc);
    t[29] = x("maskg", f::rA_rS_rB, kRc | kG1);
    t[32] = x("cmpl", f::cmp);
    t[38] = x("lvsr", f::vD_rA_rB);
    t[39] = x("lvehx", f::vD_rA_rB);
    t[40] = x("subf", f::rD_rA_rB, kRc);
    t[53] = x("ldux", f::rD_rA_rB, k64);
    t[54] = x("dcbst", f::rA_rB, 0, kFieldD);
    t[55] = x("lwzux", f::rD_rA_rB);
    t[58] = x("cntlzd", f::rA_rS, kRc | k64, kFieldB);
    t[60] = x("andc", f::rA_rS_rB, kRc);
    t[68] = x("td", f::trap, kTrap | k64);
    t[71] = x("lvewx", f::vD_rA_rB);
    t[73] = x("mulhd", f::rD_rA_rB, kRc | k64);
    t[75] = x("mulhw", f::rD_rA_rB, kRc);
    t[82] = x("mtsrd", f::mtsr, k64, 0x00100000 | kFieldB);
    t[83] = x("mfmsr", f::rD, 0, kFieldA | kFieldB);
    t[84] = later("ldarx", f::rD_rA_rB, k64);
    t[86] = later("dcbf", f::rA_rB);
    t[87] = x("lbzx", f::rD_rA_rB);
    t[103] = x("lvx", f::vD_rA_rB);
    t[104] = x("neg", f::rD_rA, kRc, kFieldB);
    t[107] = x("mul", f::rD_rA_rB, kRc | kG1);
    t[114] = x("mtsrdin", f::rD_rB, k64, kFieldA);
    t[118] = x("clf", f::threeNumbers, kG1);
    t[119] = x("lbzux", f::rD_rA_rB);
    t[124] = x("nor", f::rA_rS_rB, kRc);
    t[135] = x("stvebx", f::vD_rA_rB);
    t[136] = x("subfe", f::rD_rA_rB, kRc);
    t[138] = x("adde", f::rD_rA_rB, kRc);
    t[144] = later("mtcrf", f::mtcrf);
    t[146] = later("mtmsr", f::rD);
    t[149] = x("stdx", f::rD_rA_rB, k64);
    // This instruction exists only with bit 0 set, so the bit is in both mask and match; x() would
    // demand the opposite.
    t[150] = leaf("stwcx.", f::rD_rA_rB, 0, kRcBit, kRcBit);
    t[151] = x("stwx", f::rD_rA_rB);
    t[152] = x("slq", f::rA_rS_rB, kRc | kG1);
    t[153] = x("sle", f::rA_rS_rB, kRc | kG1);
    t[167] = x("stvehx", f::vD_rA_rB);
    t[178] = later("mtmsrd", f::rD, k64);
    t[181] = x("stdux", f::rD_rA_rB, k64);
    t[183] = x("stwux", f::rD_rA_rB);
    t[184] = x("sliq", f::rA_rS_sh, kRc | kG1);
    t[199] = x("stvewx", f::vD_rA_rB);
    t[200] = x("subfze", f::rD_rA, kRc, kFieldB);
    t[202] = x("addze", f::rD_rA, kRc, kFieldB);
    t[210] = x("mtsr", f::mtsr, k32, 0x00100000 | kFieldB);
    t[214] = leaf("stdcx.", f::rD_rA_rB, k64, kRcBit, kRcBit);
    t[215] = x("stbx", f::rD_rA_rB);
    t[216] = x("sllq", f::rA_rS_rB, kRc | kG1);
    t[217] = x("sleq", f::rA_rS_rB, kRc | kG1);
    t[231] = x("stvx", f::vD_rA_rB);
    t[232] = x("subfme", f::rD_rA, kRc, kFieldB);
    t[233] = x("mulld", f::rD_rA_rB, kRc | k64);
    t[234] = x("addme", f::rD_rA, kRc, kFieldB);
    t[235] = x("mullw", f::rD_rA_rB, kRc);
    t[242] = x("mtsrin", f::rD_rB, k32, kFieldA);
    t[246] = later("dcbtst", f::rA_rB);
    t[247] = x("stbux", f::rD_rA_rB);
    t[248] = x("slliq", f::rA_rS_sh, kRc | kG1);
    t[264] = x("doz", f::rD_rA_rB, kRc | kG1);
    t[266] = x("add", f::rD_rA_rB, kRc);
    t[277] = x("lscbx", f::rD_rA_rB, kRc | kG1);
    t[278] = later("dcbt", f::rA_rB);
    t[279] = x("lhzx", f::rD_rA_rB);
    t[284] = x("eqv", f::rA_rS_rB, kRc);
    t[306] = later("tlbie", f::rB);
    t[310] = x("eciwx", f::rD_rA_rB);
    t[311] = x("lhzux", f::rD_rA_rB);
    t[316] = x("xor", f::rA_rS_rB, kRc);
    t[331] = x("div", f::rD_rA_rB, kRc | kG1);
    t[339] = x("mfspr", f::mfspr);
    t[341] = x("lwax", f::rD_rA_rB, k64);
    // 0x01800000 is the two bits between the flag at the top of the D field and the two-bit stream
    // number at its low end.
    t[342] = x("dst", f::dst, 0, 0x01800000);
    t[343] = x("lhax", f::rD_rA_rB);
    t[359] = x("lvxl", f::vD_rA_rB);
    t[360] = x("abs", f::rD_rA, kRc | kG1, kFieldB);
    t[363] = x("divs", f::rD_rA_rB, kRc | kG1);
    t[370] = x("tlbia", f::none, 0, kNoOperands);
    t[371] = x("mftb", f::mftb);
    t[373] = x("lwaux", f::rD_rA_rB, k64);
    t[374] = x("dstst", f::dst, 0, 0x01800000);
    t[375] = x("lhaux", f::rD_rA_rB);
    t[407] = x("sthx", f::rD_rA_rB);
    t[412] = x("orc", f::rA_rS_rB, kRc);
    // sradi has a nine-bit extended opcode; the tenth bit is the sixth bit of the shift amount.
    // Both values, 826 and 827, therefore need a row, or shifts by 32 and more would not decode.
    t[413 << 1] = x("sradi", f::rA_rS_sh, kRc | k64);
    t[(413 << 1) | 1] = x("sradi", f::rA_rS_sh, kRc | k64);
    t[434] = x("slbie", f::rB, k64, kFieldD | kFieldA);
    t[438] = x("ecowx", f::rD_rA_rB);
    t[439] = x("sthux", f::rD_rA_rB);
    t[444] = x("or", f::rA_rS_rB, kRc);
    t[457] = x("divdu", f::rD_rA_rB, kRc | k64);
    t[459] = x("divwu", f::rD_rA_rB, kRc);
    t[467] = x("mtspr", f::mtspr);
    t[470] = x("dcbi", f::rA_rB, 0, kFieldD);
    t[476] = x("nand", f::rA_rS_rB, kRc);
    t[487] = x("stvxl", f::vD_rA_rB);
    t[488] = x("nabs", f::rD_rA, kRc | kG1, kFieldB);
    t[489] = x("divd", f::rD_rA_rB, kRc | k64);
    t[491] = x("divw", f::rD_rA_rB, kRc);
    t[498] = x("slbia", f::none, k64, kNoOperands);
    t[502] = x("cli", f::threeNumbers, kG1);
    // The condition field number is the upper three bits of D; the lower two must be clear.
    t[512] = x("mcrxr", f::crfD, 0, 0x00600000 | kFieldA | kFieldB);
    // The overflow forms are rows of their own, 512 above the plain ones: subfc is 8 and subfco
    // 520.
    t[520] = x("subfco", f::rD_rA_rB, kRc);
    t[522] = x("addco", f::rD_rA_rB, kRc);
    t[531] = x("clcs", f::rD_rA, kRc | kG1, kFieldB);
    t[533] = x("lswx", f::rD_rA_rB);
    t[534] = x("lwbrx", f::rD_rA_rB);
    t[535] = x("lfsx", f::rD_rA_rB);
    t[536] = x("srw", f::rA_rS_rB, kRc);
    t[537] = x("rrib", f::rA_rS_rB, kRc | kG1);
    t[539] = x("srd", f::rA_rS_rB, kRc | k64);
    t[541] = x("maskir", f::rA_rS_rB, kRc | kG1);
    t[552] = x("subfo", f::rD_rA_rB, kRc);
    t[566] = x("tlbsync", f::none, 0, kNoOperands);
    t[567] = x("lfsux", f::rD_rA_rB);
    t[595] = x("mfsr", f::mfsr, 0, 0x00100000 | kFieldB);
    t[597] = x("lswi", f::rD_rA_nb);
    t[598] = later("sync", f::none);
    t[599] = x("lfdx", f::rD_rA_rB);
    t[616] = x("nego", f::rD_rA, kRc, kFieldB);
    t[619] = x("mulo", f::rD_rA_rB, kRc | kG1);
    t[627] = x("mfsri", f::threeNumbers, kG1);
    t[630] = x("dclst", f::threeNumbers, kRc | kG1);
    t[631] = x("lfdux", f::rD_rA_rB);
    t[648] = x("subfeo", f::rD_rA_rB, kRc);
    t[650] = x("addeo", f::rD_rA_rB, kRc);
    t[659] = x("mfsrin", f::rD_rB, 0, kFieldA);
    t[661] = x("stswx", f::rD_rA_rB);
    t[662] = x("stwbrx", f::rD_rA_rB);
    t[663] = x("stfsx", f::rD_rA_rB);
    t[664] = x("srq", f::rA_rS_rB, kRc | kG1);
    t[665] = x("sre", f::rA_rS_rB, kRc | kG1);
    t[695] = x("stfsux", f::rD_rA_rB);
    t[696] = x("sriq", f::rA_rS_sh, kRc | kG1);
    t[712] = x("subfzeo", f::rD_rA, kRc, kFieldB);
    t[714] = x("addzeo", f::rD_rA, kRc, kFieldB);
    t[725] = x("stswi", f::rD_rA_nb);
    t[727] = x("stfdx", f::rD_rA_rB);
    t[728] = x("srlq", f::rA_rS_rB, kRc | kG1);
    t[729] = x("sreq", f::rA_rS_rB, kRc | kG1);
    t[744] = x("subfmeo", f::rD_rA, kRc, kFieldB);
    t[745] = x("mulldo", f::rD_rA_rB, kRc | k64);
    t[746] = x("addmeo", f::rD_rA, kRc, kFieldB);
    t[747] = x("mullwo", f::rD_rA_rB, kRc);
    t[758] = x("dcba", f::rA_rB, 0, kFieldD);
    t[759] = x("stfdux", f::rD_rA_rB);
    t[760] = x("srliq", f::rA_rS_sh, kRc | kG1);
    t[776] = x("dozo", f::rD_rA_rB, kRc | kG1);
    t[778] = x("addo", f::rD_rA_rB, kRc);
    t[790] = x("lhbrx", f::rD_rA_rB);
    t[792] = x("sraw", f::rA_rS_rB, kRc);
    t[794] = x("srad", f::rA_rS_rB, kRc | k64);
    t[818] = x("rac", f::threeNumbers, kRc | kG1);
    t[822] = x("dss", f::dss, 0, 0x01800000 | kFieldA | kFieldB);
    t[824] = x("srawi", f::rA_rS_sh, kRc);
    t[843] = x("divo", f::rD_rA_rB, kRc | kG1);
    t[854] = x("eieio", f::none, 0, kNoOperands);
    t[872] = x("abso", f::rD_rA, kRc | kG1, kFieldB);
    t[875] = x("divso", f::rD_rA_rB, kRc | kG1);
    t[918] = x("sthbrx", f::rD_rA_rB);
    t[920] = x("sraq", f::rA_rS_rB, kRc | kG1);
    t[921] = x("srea", f::rA_rS_rB, kRc | kG1);
    t[922] = x("extsh", f::rA_rS, kRc, kFieldB);
    t[952] = x("sraiq", f::rA_rS_sh, kRc | kG1);
    t[954] = x("extsb", f::rA_rS, kRc, kFieldB);
    t[969] = x("divduo", f::rD_rA_rB, kRc | k64);
    t[971] = x("divwuo", f::rD_rA_rB, kRc);
    t[982] = x("icbi", f::rA_rB, 0, kFieldD);
    t[983] = x("stfiwx", f::rD_rA_rB);
    t[986] = x("extsw", f::rA_rS, kRc | k64, kFieldB);
    t[1000] = x("nabso", f::rD_rA, kRc | kG1, kFieldB);
    t[1001] = x("divdo", f::rD_rA_rB, kRc | k64);
    t[1003] = x("divwo", f::rD_rA_rB, kRc);
    t[1014] = x("dcbz", f::rA_rB, 0, kFieldD);
    return t;
}();

// Opcodes 58 and 62: the DS-form doubleword loads and stores.
constexpr std::array<Row, 4> kOp58 = {leaf("ld", f::rD_ds_rA, k64), leaf("ldu", f::rD_ds_rA, k64),
                                      leaf("lwa", f::rD_ds_rA, k64), Row{}};
// The low two bits of the word are the index; a DS-form displacement is a multiple of four, so it
// does not need them.
constexpr std::array<Row, 4> kOp62 = {leaf("std", f::rD_ds_rA, k64),
                                      leaf("stdu", f::rD_ds_rA, k64), Row{}, Row{}};

// Opcode 59: single-precision arithmetic, indexed by the A-form opcode.
constexpr std::array<Row, 32> kOp59 = [] {
    // The index is five bits, (word & 0x3E) >> 1. The bits above it hold frC in the multiply
    // forms, so the rows without an frC check that field for zero instead.
    std::array<Row, 32> t{};
    t[18] = leaf("fdivs", f::frD_frA_frB, kRc, kFieldC);
    t[20] = leaf("fsubs", f::frD_frA_frB, kRc, kFieldC);
    t[21] = leaf("fadds", f::frD_frA_frB, kRc, kFieldC);
    t[22] = leaf("fsqrts", f::frD_frB, kRc, kFieldA | kFieldC);
    t[24] = leaf("fres", f::frD_frB, kRc, kFieldA | kFieldC);
    t[25] = leaf("fmuls", f::frD_frA_frC, kRc, kFieldB);
    t[28] = leaf("fmsubs", f::frD_frA_frC_frB, kRc);
    t[29] = leaf("fmadds", f::frD_frA_frC_frB, kRc);
    t[30] = leaf("fnmsubs", f::frD_frA_frC_frB, kRc);
    t[31] = leaf("fnmadds", f::frD_frA_frC_frB, kRc);
    return t;
}();

// Opcode 63 with extended-opcode bit value 16 clear: the X-form rows.
constexpr Row x63(const char* m, F fmt, unsigned xo, unsigned reserved, unsigned flags = 0) {
    // Compares all ten bits as op19() does, since each subtable index covers a part of them; bit 0
    // is checked just for rows without a record form.
    return leaf(m, fmt, flags, kXO10 | reserved | ((flags & kRc) ? 0 : kRcBit), xo << 1);
}
constexpr std::array<Row, 4> kOp63Compare = {
    x63("fcmpu", f::fcmp, 0, 0x00600000), x63("fcmpo", f::fcmp, 32, 0x00600000),
    x63("mcrfs", f::crfD_crfS, 64, 0x00630000 | kFieldB), Row{}};
// The index is (xo >> 5) & 7: 38, 70 and 134 give 1, 2 and 4. In mtfsfi the mask 0x007F0800 covers
// the low two bits of D, all of A and the lowest bit of B, below the four-bit immediate.
constexpr std::array<Row, 8> kOp63Row6 = {
    Row{}, x63("mtfsb1", f::crb, 38, kFieldA | kFieldB, kRc),
    x63("mtfsb0", f::crb, 70, kFieldA | kFieldB, kRc), Row{},
    x63("mtfsfi", f::mtfsfi, 134, 0x007F0800, kRc), Row{}, Row{}, Row{}};
// Bit value 128 of the extended opcode separates 583 (clear) from 711 (set). 0x02010000 is the
// single bit on either side of the eight-bit field mask of mtfsf.
constexpr std::array<Row, 2> kOp63Row7 = {x63("mffs", f::rD, 583, kFieldA | kFieldB, kRc),
                                          x63("mtfsf", f::mtfsf, 711, 0x02010000, kRc)};
constexpr std::array<Row, 16> kOp63Row8 = [] {
    std::array<Row, 16> t{};
    t[1] = x63("fneg", f::frD_frB, 40, kFieldA, kRc);
    t[2] = x63("fmr", f::frD_frB, 72, kFieldA, kRc);
    t[4] = x63("fnabs", f::frD_frB, 136, kFieldA, kRc);
    t[8] = x63("fabs", f::frD_frB, 264, kFieldA, kRc);
    return t;
}();
// With two index bits, 814 gives (814 >> 5) & 3 = 1 and 846 gives 2. The rest is left to the leaf:
// 46 also arrives at 1 and is refused there.
constexpr std::array<Row, 4> kOp63Row14 = {x63("fctiw", f::frD_frB, 14, kFieldA, kRc),
                                           x63("fctid", f::frD_frB, 814, kFieldA, kRc | k64),
                                           x63("fcfid", f::frD_frB, 846, kFieldA, kRc | k64),
                                           Row{}};
constexpr std::array<Row, 2> kOp63Row15 = {x63("fctiwz", f::frD_frB, 15, kFieldA, kRc),
                                           x63("fctidz", f::frD_frB, 815, kFieldA, kRc | k64)};

// The index is the low four bits of the extended opcode, and rows that share them are split by
// higher bits: fctiw 14, fctid 814 and fcfid 846 all arrive at 14.
constexpr std::array<Row, 16> kOp63Low = [] {
    std::array<Row, 16> t{};
    t[0] = inner(kOp63Compare, 0xC0, 6);
    t[6] = inner(kOp63Row6, 0x1C0, 6);
    t[7] = inner(kOp63Row7, 0x100, 8);
    t[8] = inner(kOp63Row8, 0x3C0, 6);
    t[12] = x63("frsp", f::frD_frB, 12, kFieldA, kRc);
    t[14] = inner(kOp63Row14, 0xC0, 6);
    t[15] = inner(kOp63Row15, 0x40, 6);
    return t;
}();

// Opcode 63 with extended-opcode bit value 16 set: the A-form rows.
constexpr std::array<Row, 16> kOp63High = [] {
    // The index is the A-form opcode less 16: fdiv 18 is at 2, fmadd 29 at 13. The bits above hold
    // frC in some rows, so they cannot take part in the index.
    std::array<Row, 16> t{};
    t[2] = leaf("fdiv", f::frD_frA_frB, kRc, kFieldC);
    t[4] = leaf("fsub", f::frD_frA_frB, kRc, kFieldC);
    t[5] = leaf("fadd", f::frD_frA_frB, kRc, kFieldC);
    t[6] = leaf("fsqrt", f::frD_frB, kRc, kFieldA | kFieldC);
    t[7] = leaf("fsel", f::frD_frA_frC_frB, kRc);
    t[9] = leaf("fmul", f::frD_frA_frC, kRc, kFieldB);
    t[10] = leaf("frsqrte", f::frD_frB, kRc, kFieldA | kFieldC);
    t[12] = leaf("fmsub", f::frD_frA_frC_frB, kRc);
    t[13] = leaf("fmadd", f::frD_frA_frC_frB, kRc);
    t[14] = leaf("fnmsub", f::frD_frA_frC_frB, kRc);
    t[15] = leaf("fnmadd", f::frD_frA_frC_frB, kRc);
    return t;
}();

// The word 0xFC22182A has bit 0x20 set and goes to kOp63High, where (word & 0x1E) >> 1 = 5 is
// fadd.
constexpr std::array<Row, 2> kOp63 = {inner(kOp63Low, 0x1E, 1), inner(kOp63High, 0x1E, 1)};

// The vector instructions, indexed by the 11-bit extended opcode.
constexpr std::array<Row, 2048> kVector = [] {
    std::array<Row, 2048> t{};
    auto vx = [&t](unsigned xo, const char* m, F fmt = f::vD_vA_vB, unsigned reserved = 0) {
        t[xo] = leaf(m, fmt, 0, reserved, 0);
    };
    // VA form: every value of vC.
    auto va = [&t](unsigned xo, const char* m, F fmt) {
        // vC lies inside the index bits, so one instruction needs 32 rows, 64 apart: vsel is at
        // 42, 106 and on to 2026. These opcodes have bit value 32 set and the vx() and vc() rows
        // do not, so the copies overwrite none of them.
        for (unsigned c = 0; c < 32; ++c) t[xo | (c << 6)] = leaf(m, fmt);
    };
    // Compares: the record form is a row of its own.
    auto vc = [&t](unsigned xo, const char* m, const char* dot) {
        t[xo] = leaf(m, f::vD_vA_vB);
        // 0x400 is the record bit of this form: vcmpequb is 6, its record form 1030.
        t[xo | 0x400] = leaf(dot, f::vD_vA_vB);
    };
    constexpr unsigned kNoA = kFieldA;
    vx(0, "vaddubm");
    vx(2, "vmaxub");
    vx(4, "vrlb");
    vc(6, "vcmpequb", "vcmpequb.");
    vx(8, "vmuloub");
    vx(10, "vaddfp");
    vx(12, "vmrghb");
    vx(14, "vpkuhum");
    va(32, "vmhaddshs", f::vD_vA_vB_vC);
    va(33, "vmhraddshs", f::vD_vA_vB_vC);
    va(34, "vmladduhm", f::vD_vA_vB_vC);
    va(36, "vmsumubm", f::vD_vA_vB_vC);
    va(37, "vmsummbm", f::vD_vA_vB_vC);
    va(38, "vmsumuhm", f::vD_vA_vB_vC);
    va(39, "vmsumuhs", f::vD_vA_vB_vC);
    va(40, "vmsumshm", f::vD_vA_vB_vC);
    va(41, "vmsumshs", f::vD_vA_vB_vC);
    va(42, "vsel", f::vD_vA_vB_vC);
    va(43, "vperm", f::vD_vA_vB_vC);
    // The byte count has four bits, so 16 rows are filled, 44 to 1004; the other 16 stay empty
    // because the top bit of the vC field must be clear.
    for (unsigned c = 0; c < 16; ++c) t[44 | (c << 6)] = leaf("vsldoi", f::vsldoi);
    va(46, "vmaddfp", f::vD_vA_vC_vB);
    va(47, "vnmsubfp", f::vD_vA_vC_vB);
    vx(64, "vadduhm");
    vx(66, "vmaxuh");
    vx(68, "vrlh");
    vc(70, "vcmpequh", "vcmpequh.");
    vx(72, "vmulouh");
    vx(74, "vsubfp");
    vx(76, "vmrghh");
    vx(78, "vpkuwum");
    vx(128, "vadduwm");
    vx(130, "vmaxuw");
    vx(132, "vrlw");
    vc(134, "vcmpequw", "vcmpequw.");
    vx(140, "vmrghw");
    vx(142, "vpkuhus");
    vc(198, "vcmpeqfp", "vcmpeqfp.");
    vx(206, "vpkuwus");
    vx(258, "vmaxsb");
    vx(260, "vslb");
    vx(264, "vmulosb");
    vx(266, "vrefp", f::vD_vB, kNoA);
    vx(268, "vmrglb");
    vx(270, "vpkshus");
    vx(322, "vmaxsh");
    vx(324, "vslh");
    vx(328, "vmulosh");
    vx(330, "vrsqrtefp", f::vD_vB, kNoA);
    vx(332, "vmrglh");
    vx(334, "vpkswus");
    vx(384, "vaddcuw");
    vx(386, "vmaxsw");
    vx(388, "vslw");
    vx(394, "vexptefp", f::vD_vB, kNoA);
    vx(396, "vmrglw");
    vx(398, "vpkshss");
    vx(452, "vsl");
    vc(454, "vcmpgefp", "vcmpgefp.");
    vx(458, "vlogefp", f::vD_vB, kNoA);
    vx(462, "vpkswss");
    vx(512, "vaddubs");
    vx(514, "vminub");
    vx(516, "vsrb");
    vc(518, "vcmpgtub", "vcmpgtub.");
    vx(520, "vmuleub");
    vx(522, "vrfin", f::vD_vB, kNoA);
    // An element number needs four bits for 16 bytes, three for 8 halfwords and two for 4 words,
    // so the reserved part of the A field grows from 0x00100000 here to 0x00180000 and 0x001C0000
    // below.
    vx(524, "vspltb", f::vD_vB_uimm, 0x00100000);
    vx(526, "vupkhsb", f::vD_vB, kNoA);
    vx(576, "vadduhs");
    vx(578, "vminuh");
    vx(580, "vsrh");
    vc(582, "vcmpgtuh", "vcmpgtuh.");
    vx(584, "vmuleuh");
    vx(586, "vrfiz", f::vD_vB, kNoA);
    vx(588, "vsplth", f::vD_vB_uimm, 0x00180000);
    vx(590, "vupkhsh", f::vD_vB, kNoA);
    vx(640, "vadduws");
    vx(642, "vminuw");
    vx(644, "vsrw");
    vc(646, "vcmpgtuw", "vcmpgtuw.");
    vx(650, "vrfip", f::vD_vB, kNoA);
    vx(652, "vspltw", f::vD_vB_uimm, 0x001C0000);
    vx(654, "vupklsb", f::vD_vB, kNoA);
    vx(708, "vsr");
    vc(710, "vcmpgtfp", "vcmpgtfp.");
    vx(714, "vrfim", f::vD_vB, kNoA);
    vx(718, "vupklsh", f::vD_vB, kNoA);
    vx(768, "vaddsbs");
    vx(770, "vminsb");
    vx(772, "vsrab");
    vc(774, "vcmpgtsb", "vcmpgtsb.");
    vx(776, "vmulesb");
    vx(778, "vcfux", f::vD_vB_uimm);
    vx(780, "vspltisb", f::vD_simm, kFieldB);
    vx(782, "vpkpx");
    vx(832, "vaddshs");
    vx(834, "vminsh");
    vx(836, "vsrah");
    vc(838, "vcmpgtsh", "vcmpgtsh.");
    vx(840, "vmulesh");
    vx(842, "vcfsx", f::vD_vB_uimm);
    vx(844, "vspltish", f::vD_simm, kFieldB);
    vx(846, "vupkhpx", f::vD_vB, kNoA);
    vx(896, "vaddsws");
    vx(898, "vminsw");
    vx(900, "vsraw");
    vc(902, "vcmpgtsw", "vcmpgtsw.");
    vx(906, "vctuxs", f::vD_vB_uimm);
    vx(908, "vspltisw", f::vD_simm, kFieldB);
    vc(966, "vcmpbfp", "vcmpbfp.");
    vx(970, "vctsxs", f::vD_vB_uimm);
    vx(974, "vupklpx", f::vD_vB, kNoA);
    vx(1024, "vsububm");
    vx(1026, "vavgub");
    vx(1028, "vand");
    vx(1034, "vmaxfp");
    vx(1036, "vslo");
    vx(1088, "vsubuhm");
    vx(1090, "vavguh");
    vx(1092, "vandc");
    vx(1098, "vminfp");
    vx(1100, "vsro");
    vx(1152, "vsubuwm");
    vx(1154, "vavguw");
    vx(1156, "vor");
    vx(1220, "vxor");
    vx(1282, "vavgsb");
    vx(1284, "vnor");
    vx(1346, "vavgsh");
    vx(1408, "vsubcuw");
    vx(1410, "vavgsw");
    vx(1536, "vsububs");
    // mfvscr writes vD and mtvscr reads vB, so each checks the other two register fields for zero.
    vx(1540, "mfvscr", f::vD, kFieldA | kFieldB);
    vx(1544, "vsum4ubs");
    vx(1600, "vsubuhs");
    vx(1604, "mtvscr", f::vB, kFieldD | kFieldA);
    vx(1608, "vsum4shs");
    vx(1664, "vsubuws");
    vx(1672, "vsum2sws");
    vx(1792, "vsubsbs");
    vx(1800, "vsum4sbs");
    vx(1856, "vsubshs");
    vx(1920, "vsubsws");
    vx(1928, "vsumsws");
    return t;
}();

constexpr Row d(const char* m, F fmt, unsigned flags = 0) { return leaf(m, fmt, flags); }

constexpr std::array<Row, 64> kRoot = [] {
    // Indexed by the primary opcode, the top six bits. 1, 5, 6, 56, 57, 60 and 61 stay empty and
    // do not decode.
    std::array<Row, 64> t{};
    // The full mask lets only the word 0 match. It gives a real row with kInv rather than a null
    // pointer; other words with opcode 0 give null.
    t[0] = leaf("illegal", f::none, kInv, 0xFFFFFFFF, 0);
    t[2] = d("tdi", f::trapImmediate, kTrap | k64);
    t[3] = d("twi", f::trapImmediate, kTrap);
    t[4] = inner(kVector, 0x7FF, 0, "altivec");
    t[7] = d("mulli", f::rD_rA_simm);
    t[8] = d("subfic", f::rD_rA_simm);
    t[9] = d("dozi", f::rD_rA_simm, kG1);
    t[10] = leaf("cmpli", f::cmpli, 0, 0x00400000, 0);
    t[11] = leaf("cmpi", f::cmpi, 0, 0x00400000, 0);
    t[12] = d("addic", f::rD_rA_simm);
    // This record form has a primary opcode of its own, so the dot is part of the mnemonic and kRc
    // is not set.
    t[13] = d("addic.", f::rD_rA_simm);
    t[14] = d("addi", f::rD_rA_simm);
    t[15] = d("addis", f::rD_rA_simm);
    t[16] = inner(kBcForms, 0x3, 0);
    // The mask leaves 0xFE0 and 0x2 open; findTable() looks at 0x2 by generation. 0x44000002
    // passes for each generation, 0x44000000 for 1 alone.
    t[17] = leaf("sc", f::sc, kSys, 0x03FFF01D, 0);
    t[18] = inner(kBForms, 0x3, 0);
    t[19] = inner(kOp19, 0x600, 9);
    t[20] = d("rlwimi", f::rA_rS_sh_mb_me, kRc);
    t[21] = d("rlwinm", f::rA_rS_sh_mb_me, kRc);
    t[22] = d("rlmi", f::rA_rS_rB_mb_me, kRc | kG1);
    t[23] = d("rlwnm", f::rA_rS_rB_mb_me, kRc);
    t[24] = d("ori", f::rA_rS_uimm);
    t[25] = d("oris", f::rA_rS_uimm);
    t[26] = d("xori", f::rA_rS_uimm);
    t[27] = d("xoris", f::rA_rS_uimm);
    t[28] = d("andi", f::rA_rS_uimm_dot);
    t[29] = d("andis", f::rA_rS_uimm_dot);
    t[30] = inner(kOp30, 0x1C, 2);
    t[31] = inner(kOp31, 0x7FE, 1);
    const char* const loadStore[] = {"lwz",  "lwzu",  "lbz",  "lbzu",  "stw",  "stwu",
                                     "stb",  "stbu",  "lhz",  "lhzu",  "lha",  "lhau",
                                     "sth",  "sthu",  "lmw",  "stmw",  "lfs",  "lfsu",
                                     "lfd",  "lfdu",  "stfs", "stfsu", "stfd", "stfdu"};
    // The names must stay in opcode order, since the position alone makes the number: stw at 4 is
    // opcode 36, lmw at 14 is 46.
    for (unsigned i = 0; i < 24; ++i) t[32 + i] = d(loadStore[i], f::rD_d_rA);
    t[58] = inner(kOp58, 0x3, 0);
    t[59] = inner(kOp59, 0x3E, 1);
    t[62] = inner(kOp62, 0x3, 0);
    t[63] = inner(kOp63, 0x20, 5);
    return t;
}();

// Asked once per process. A 0 is kept here too, though PowerPCproctype::type() itself would look
// again, and it then counts as a generation other than 1.
int cachedGeneration() {
    static const int generation = PowerPCproctype::type();
    return generation;
}

}  // namespace

// Walks from the primary opcode through the inner rows to a leaf, then applies the leaf's mask and
// the generation and mode limits. A null result means that the word is no instruction under these
// settings. root must have 64 rows, one for each value of the top six bits.
const InstructionTable* findTable(const InstructionTable* root, unsigned word, int mode64,
                                  int generation) {
    const InstructionTable* row = &root[word >> 26];
    for (unsigned level = 0; row->subTable; ++level) {
        // Stops a table that leads back into itself. The tables above need four steps at most, for
        // bclr: kOp19, kOp19Group0, kOp19Group0Row1, kBclr.
        if (level == 32) return nullptr;
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such a row uses index 0.
        unsigned index = row->shift >= 32 ? 0 : (word & row->mask) >> row->shift;
        row = &row->subTable[index];
    }
    if (!row->mnemonic) return nullptr;
    if (row->mask != 0 && (word & row->mask) != row->shift) return nullptr;
    unsigned flags = row->flags;
    if (generation == 1) {
        if (flags & (kFlag64Only | kFlag32Only)) return nullptr;
    } else {
        // An unknown generation, 0, is handled here like 2 to 4.
        if (flags & kFlagGeneration1) return nullptr;
        if ((flags & kFlagSystemCall) && !(word & 2)) return nullptr;
    }
    // For those generations, mtsrd is refused and mtsr accepted when mode64 is 0, and the reverse
    // when it is not.
    if (mode64 ? (flags & kFlag32Only) : (flags & kFlag64Only)) return nullptr;
    return row;
}

const InstructionTable* findTable(unsigned word, int mode64, int generation) {
    return findTable(kRoot.data(), word, mode64, generation);
}

// Decodes for the machine this runs on; words meant for another processor need the form that takes
// a generation.
const InstructionTable* findTable(unsigned word, int mode64) {
    return findTable(kRoot.data(), word, mode64, cachedGeneration());
}

// Takes a findTable() result as it is: a null pointer reads as an invalid instruction.
unsigned instructionFlags(const InstructionTable* row) { return row ? row->flags : kFlagInvalid; }
