// Decode tables and formatting: rows, flags, generation and width checks,
// and the texts of typical words.
#include <gtest/gtest.h>

#include <string>

#include "ppc/decode_table.h"
#include "ppc/instruction_format.h"

namespace {

std::string mnemonicOf(unsigned word, int mode64 = 0, int generation = 0) {
    char buffer[256];
    mnemonic(word, findTable(word, mode64, generation), buffer);
    return buffer;
}

// The address matters only to words whose text shows a relative target, so most cases leave it 0.
std::string operandOf(unsigned word, unsigned long long address = 0, int mode64 = 0) {
    char buffer[256];
    operand(findTable(word, mode64, 0), buffer, word, address, mode64);
    return buffer;
}

// One word with the two texts it must produce. A nonzero mode64 admits the 64-bit rows and also
// widens the printed branch targets.
struct TextCase {
    unsigned word;
    // Where the instruction is taken to stand: a displacement of 0xC at 0x100 prints as 0x10C.
    unsigned long long address;
    int mode64;
    const char* mnemonic;
    const char* operands;
};

// Covers the choices made while formatting. For 0x4186000C the option is 12 and the condition bit
// 6, which is 4 * 1 + 2, so the text is beq with cr1; 0x4182000C has bit 2 and leaves cr0 out.
// 0x4200FFF8 at 0x100 goes back 8 to 0xF8, while 0x4200FFFA has the absolute bit and prints
// 0xFFFFFFF8.
TEST(DecodeTable, TextsOfTypicalWords) {
    // Several operands are joined from split fields. In 0x7C75FAA6 the low half of the special
    // register number is 21 and the high half 31, giving 31 * 32 + 21 = 1013, DABR. In 0x7C631E76
    // the shift is 3 plus 32 for the separate high bit, so sradi shows 35. In 0xE8610012 the low
    // two bits select lwa and are left out of the displacement, which is 16.
    const TextCase cases[] = {
        {0x00000000, 0, 0, "illegal", ""},
        {0x7FE00008, 0, 0, "tw", "31,r0,r0"},
        {0x4E800020, 0, 0, "blr", ""},
        {0x4E800021, 0, 0, "blrl", ""},
        {0x4E800420, 0, 0, "bctr", ""},
        {0x4E800421, 0, 0, "bctrl", ""},
        {0x4182000C, 0x100, 0, "beq", "0x10C"},
        {0x4186000C, 0x100, 0, "beq", "cr1,0x10C"},
        {0x4200FFF8, 0x100, 0, "bdnz", "0xF8"},
        {0x4200FFF9, 0x100, 0, "bdnzl", "0xF8"},
        {0x4200FFFA, 0x100, 0, "bdnza", "0xFFFFFFF8"},
        {0x409E0010, 0x100, 0, "bne", "cr7,0x110"},
        {0x40810008, 0x100, 0, "ble", "0x108"},
        {0x419C0008, 0x100, 0, "blt", "cr7,0x108"},
        {0x4D9E0020, 0, 0, "beqlr", "cr7"},
        {0x4C820020, 0, 0, "bnelr", ""},
        {0x4E000020, 0, 0, "bdnzlr", ""},
        {0x4D800420, 0, 0, "bltctr", ""},
        {0x4EA00420, 0, 0, "bctr", ""},          // BO 21: branch always as well
        {0x4E810020, 0, 0, "bclr", "20,1"},      // always, but with a condition bit
        {0x4E000420, 0, 0, "bcctr", "16,0"},     // decrementing bcctr: generic form
        {0x42810008, 0x100, 0, "bc", "20,1,0x108"},
        {0x41C20008, 0x100, 0, "bc", "14,2,0x108"},  // hinted option: generic form
        {0x429F0005, 0x100, 0, "bcl", "20,31,0x104"},
        {0x48000010, 0x1000, 0, "b", "0x1010"},
        {0x4BFFFFF0, 0x1000, 0, "b", "0xFF0"},
        {0x4BFFFFF2, 0x1000, 0, "ba", "0xFFFFFFF0"},
        {0x4BFFFFF2, 0x1000, 1, "ba", "0xFFFFFFFFFFFFFFF0"},
        {0x4BFFFFF0, 0x8, 0, "b", "0xFFFFFFF8"},          // wraps at 32 bits
        {0x4BFFFFF0, 0x8, 1, "b", "0xFFFFFFFFFFFFFFF8"},  // a 64-bit sum
        {0x48000011, 0x1000, 0, "bl", "0x1010"},
        {0x7C6802A6, 0, 0, "mfspr", "r3,LR"},
        {0x7C0103A6, 0, 0, "mtspr", "XER,r0"},
        {0x7C0903A6, 0, 0, "mtspr", "CTR,r0"},
        {0x7C75FAA6, 0, 0, "mfspr", "r3,DABR"},
        {0x7C7042A6, 0, 0, "mfspr", "r3,SPRG0"},
        {0x7C0002A6, 0, 0, "mfspr", "r0,??"},
        {0x7C6C42E6, 0, 0, "mftb", "r3,TBL"},
        {0x7C6D42E6, 0, 0, "mftb", "r3,TBU"},
        {0x44000002, 0, 0, "sc", ""},
        {0x44000022, 0, 0, "sc", "1"},
        {0x7C632214, 0, 0, "add", "r3,r3,r4"},
        {0x7C632215, 0, 0, "add.", "r3,r3,r4"},
        {0x7C632614, 0, 0, "addo", "r3,r3,r4"},
        {0x7C632615, 0, 0, "addo.", "r3,r3,r4"},
        {0x7C831B78, 0, 0, "or", "r3,r4,r3"},
        {0x70630001, 0, 0, "andi.", "r3,r3,0x1"},
        {0x7463FFFF, 0, 0, "andis.", "r3,r3,0xffff"},
        {0x60000000, 0, 0, "ori", "r0,r0,0x0"},
        {0x3860FFFF, 0, 0, "addi", "r3,r0,-1"},
        {0x38630005, 0, 0, "addi", "r3,r3,+5"},
        {0x9421FFF0, 0, 0, "stwu", "r1,-16(r1)"},
        {0x80010014, 0, 0, "lwz", "r0,+20(r1)"},
        {0xC8210008, 0, 0, "lfd", "r1,+8(r1)"},
        {0xE8610012, 0, 1, "lwa", "r3,+16(r1)"},
        {0xF821FF91, 0, 1, "stdu", "r1,-112(r1)"},
        {0x2F830000, 0, 0, "cmpi", "7,0,r3,+0"},
        {0x2B830009, 0, 0, "cmpli", "7,0,r3,9"},
        {0x7F832000, 0, 0, "cmp", "crf7,0,r3,r4"},
        {0x7C032040, 0, 0, "cmpl", "crf0,0,r3,r4"},
        {0x5463103A, 0, 0, "rlwinm", "r3,r3,2,0x0,0x1D"},
        {0x5C63203E, 0, 0, "rlwnm", "r3,r3,r4,0x0,0x1F"},
        {0x78630020, 0, 1, "rldicl", "r3,r3,0,0x20"},
        {0x786307C6, 0, 1, "rldicr", "r3,r3,32,0x1F"},
        {0x78832810, 0, 1, "rldcl", "r3,r4,r5,0x0"},
        {0x78832FF1, 0, 1, "rldcl.", "r3,r4,r5,0x3F"},
        {0x781F01D2, 0, 1, "rldcr", "r31,r0,r0,0x7"},
        {0x78832C13, 0, 1, "rldcr.", "r3,r4,r5,0x10"},
        {0x78832814, 0, 1, "????", ""},  // MDS extended opcode 10: no row
        {0x78832810, 0, 0, "????", ""},  // 64-bit only
        {0x7C631E76, 0, 1, "sradi", "r3,r3,35"},
        {0x7C631670, 0, 0, "srawi", "r3,r3,2"},
        {0x7C0004AC, 0, 0, "sync", ""},
        {0x4C00012C, 0, 0, "isync", ""},
        {0x7D800026, 0, 0, "mfcr", "r12"},
        {0x7D8FF120, 0, 0, "mtcrf", "0xff,r12"},
        {0x4FDEF182, 0, 0, "crxor", "crb30,crb30,crb30"},
        {0x4C421242, 0, 0, "creqv", "crb2,crb2,crb2"},
        {0x4F9C0000, 0, 0, "mcrf", "crf7,crf7"},
        {0x7C000400, 0, 0, "mcrxr", "crf0"},
        {0xFC000890, 0, 0, "fmr", "fr0,fr1"},
        {0xFC000891, 0, 0, "fmr.", "fr0,fr1"},
        {0xFC21102A, 0, 0, "fadd", "fr1,fr1,fr2"},
        {0xFC2100B2, 0, 0, "fmul", "fr1,fr1,fr2"},
        {0xFC2110FA, 0, 0, "fmadd", "fr1,fr1,fr3,fr2"},
        {0xEC21102A, 0, 0, "fadds", "fr1,fr1,fr2"},
        {0xFF801000, 0, 0, "fcmpu", "7,fr0,fr2"},
        {0xFC00048E, 0, 0, "mffs", "r0"},
        {0xFDFE058E, 0, 0, "mtfsf", "0xff,fr0"},
        {0xFC20001E, 0, 0, "fctiwz", "fr1,fr0"},
        {0xFC20069C, 0, 1, "fcfid", "fr1,fr0"},
        {0xFF80010C, 0, 0, "mtfsfi", "crf7,0x0"},
        {0xFC60008C, 0, 0, "mtfsb0", "crb3"},
        {0x10011000, 0, 0, "vaddubm", "v0,v1,v2"},
        {0x10011406, 0, 0, "vcmpequb.", "v0,v1,v2"},
        {0x100110EE, 0, 0, "vmaddfp", "v0,v1,v3,v2"},
        {0x100110E6, 0, 0, "vmsumuhm", "v0,v1,v2,v3"},
        {0x100111AC, 0, 0, "vsldoi", "v0,v1,v2,6"},
        {0x101F030C, 0, 0, "vspltisb", "v0,-1"},
        {0x1003120C, 0, 0, "vspltb", "v0,v2,3"},
        {0x10000604, 0, 0, "mfvscr", "v0"},
        {0x10000E44, 0, 0, "mtvscr", "v1"},
        {0x7C0018CE, 0, 0, "lvx", "v0,r0,r3"},
        {0x7C0312AC, 0, 0, "dst", "r3,r2,0"},
        {0x7E0312AC, 0, 0, "dstt", "r3,r2,0"},
        {0x7C60066C, 0, 0, "dss", "3"},
        {0x7E00066C, 0, 0, "dssall", "0"},
        {0x7C0007EC, 0, 0, "dcbz", "r0,r0"},
        {0x7C6004A6, 0, 0, "mfsr", "r3,0"},
        {0x7C6101A4, 0, 0, "mtsr", "1,r3"},
        {0x7C04192D, 0, 0, "stwcx.", "r0,r4,r3"},
        {0x0C830008, 0, 0, "twi", "4,r3,0x8"},
        {0x08830008, 0, 1, "tdi", "4,r3,0x8"},
        {0x7C6300D0, 0, 0, "neg", "r3,r3"},
        {0x7C630034, 0, 0, "cntlzw", "r3,r3"},
        {0x7C6307B4, 0, 1, "extsw", "r3,r3"},
        {0x7C6504AA, 0, 0, "lswi", "r3,r5,0"},
    };
    for (const TextCase& c : cases) {
        // Adds the word, in decimal, to a failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.word);
        EXPECT_EQ(mnemonicOf(c.word, c.mode64), c.mnemonic);
        EXPECT_EQ(operandOf(c.word, c.address, c.mode64), c.operands);
    }
}

// Null is a valid row for all three functions and stands for a word that does not decode. Most of
// the words differ from a good one in a single reserved or required bit: 0x7C01102E is lwzx, and
// 0x7C01102F sets the record bit that lwzx does not have.
TEST(DecodeTable, MissingRowGivesQuestionMarksAndInvalidFlags) {
    const unsigned words[] = {
        0x04000000,  // primary opcode 1: no row
        0x00000001,  // opcode 0 other than the all-zero word
        0x7C000002,  // opcode 31, extended opcode 1: no row
        0x7C000009,  // tw with the record bit (reserved)
        0x4C002020,  // bclr with a reserved bit (0x2000) set
        0x7C01102F,  // lwzx with the record bit (reserved)
        0x7C00212C,  // stwcx. without its record bit
        0xFC21106A,  // fadd with the unused frC field set
    };
    for (unsigned w : words) {
        SCOPED_TRACE(w);
        const InstructionTable* row = findTable(w, 0, 0);
        EXPECT_EQ(row, nullptr);
        EXPECT_EQ(instructionFlags(row), unsigned{kFlagInvalid});
        char buffer[256];
        // The result is the length of the text without its terminator, hence 4 here and 0 for the
        // empty operands.
        EXPECT_EQ(mnemonic(w, row, buffer), 4);
        EXPECT_STREQ(buffer, "????");
        EXPECT_EQ(operand(row, buffer, w, 0, 0), 0);
        EXPECT_STREQ(buffer, "");
    }
}

// Flags describe the row, not every bit of the word. 0x7C632214 carries kFlagRecord although its
// record bit is clear, and 0x4E800020 carries kFlagLinkCall without its link bit, so code that
// needs to know must also look at the word. For the direct branches the link bit does choose the
// flags: 0x48000001 has kFlagCall and 0x48000000 does not. The all-zero word has a row, named
// "illegal", and is still flagged invalid.
TEST(DecodeTable, FlagsOfTellingRows) {
    struct Case {
        unsigned word;
        int mode64;
        unsigned flags;
    } const cases[] = {
        {0x00000000, 0, kFlagInvalid},
        {0x7FE00008, 0, kFlagTrap},
        {0x0C830008, 0, kFlagTrap},
        {0x08830008, 1, kFlagTrap | kFlag64Only},
        {0x44000002, 0, kFlagSystemCall},
        {0x48000000, 0, kFlagBranch24 | kFlagNoFallThrough},
        {0x48000001, 0, kFlagBranch24 | kFlagCall | kFlagNoFallThrough},
        {0x41820008, 0, kFlagBranch14},
        {0x42800008, 0, kFlagBranch14 | kFlagNoFallThrough},
        {0x42800009, 0, kFlagBranch14 | kFlagCall | kFlagNoFallThrough},
        {0x4280000B, 0, kFlagBranch14 | kFlagCall},  // bcla always: no 0x400 in its table
        {0x41820009, 0, kFlagBranch14 | kFlagCall},
        {0x4E800020, 0, kFlagBranchLR | kFlagLinkCall | kFlagNoFallThrough},
        {0x4D820020, 0, kFlagBranchLR | kFlagLinkCall},
        {0x4E800420, 0, kFlagBranchCTR | kFlagLinkCall | kFlagNoFallThrough},
        {0x4D820420, 0, kFlagBranchCTR | kFlagLinkCall},
        {0x7C632214, 0, kFlagRecord},
        {0x7C6101A4, 0, kFlag32Only},
        {0xE8610000, 1, kFlag64Only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Compares the whole set, so an extra flag fails as well as a missing one.
        EXPECT_EQ(instructionFlags(findTable(c.word, c.mode64, 0)), c.flags);
    }
}

TEST(DecodeTable, GenerationAndWidthDecideTheMarkedRows) {
    // doz and dozi are accepted only for generation 1 here, while ld and mtsr are refused for it
    // and otherwise depend on the width.
    const unsigned doz = 0x7C632210, dozi = 0x24630005, ld = 0xE8610008, mtsr = 0x7C6101A4;
    // The two words differ only in bit 0x2, which sc must have set except on generation 1.
    const unsigned scWithoutBit = 0x44000000, sc = 0x44000002;
    // The loop holds the checks whose outcome is the same in both widths; those that the width
    // decides follow after it.
    for (int mode64 = 0; mode64 < 2; ++mode64) {
        EXPECT_EQ(findTable(doz, mode64, 0), nullptr);
        EXPECT_EQ(findTable(doz, mode64, 2), nullptr);
        EXPECT_EQ(mnemonicOf(doz, mode64, 1), "doz");
        EXPECT_EQ(mnemonicOf(dozi, mode64, 1), "dozi");
        EXPECT_EQ(findTable(dozi, mode64, 4), nullptr);
        EXPECT_EQ(findTable(ld, mode64, 1), nullptr);  // never on generation 1
        EXPECT_EQ(findTable(mtsr, mode64, 1), nullptr);
        EXPECT_EQ(mnemonicOf(scWithoutBit, mode64, 1), "sc");
        EXPECT_EQ(findTable(scWithoutBit, mode64, 0), nullptr);
        EXPECT_EQ(findTable(scWithoutBit, mode64, 3), nullptr);
        EXPECT_EQ(mnemonicOf(sc, mode64, 3), "sc");
    }
    EXPECT_EQ(findTable(ld, 0, 0), nullptr);
    // ld and mtsr mirror each other: ld is found only in 64-bit mode, mtsr only in 32-bit mode.
    EXPECT_EQ(mnemonicOf(ld, 1, 0), "ld");
    EXPECT_EQ(mnemonicOf(mtsr, 0, 0), "mtsr");
    EXPECT_EQ(findTable(mtsr, 1, 0), nullptr);
    // Record forms of generation-1 rows print their dot there.
    EXPECT_EQ(mnemonicOf(doz | 1, 0, 1), "doz.");
}

TEST(DecodeTable, ThePublicLookupUsesTheMachinesGeneration) {
    // On the build and test machines the generation is not 1: doz is refused,
    // the later rows are taken.
    EXPECT_EQ(findTable(0x7C632210, 0), nullptr);
    // sc with its bit set serves as the accepted example because it needs no particular width.
    EXPECT_NE(findTable(0x44000002, 0), nullptr);
    char buffer[256];
    // This overload is given no row and finds it from the word itself; 3 is the length of "add".
    EXPECT_EQ(mnemonic(0x7C632214, buffer), 3);
    EXPECT_STREQ(buffer, "add");
}

// A chain of inner rows: each level's row points at the next table.
struct Chain {
    // Forty levels leave room for the deepest chain built below, whose leaf lies in table 33.
    InstructionTable tables[40][64];
};

TEST(DecodeTable, DescentEndsAfterThirtyTwoLevels) {
    // Static storage keeps the 2560 rows off the stack, and lets the lambda use the chain without
    // capturing it.
    static Chain chain;
    // Links row 0 of tables 0 to depth - 1 to the next table and puts the leaf in table depth, so
    // depth must stay below 40. The word looked up is 0, so whatever bits a level uses as index,
    // they select row 0.
    auto build = [](int depth) {
        // Clearing everything first keeps rows of an earlier build out of the next one.
        for (int level = 0; level < 40; ++level)
            for (int i = 0; i < 64; ++i) chain.tables[level][i] = InstructionTable{};
        for (int level = 0; level < depth; ++level)
            chain.tables[level][0] = InstructionTable{nullptr, nullptr, chain.tables[level + 1], 0, 40, 0};
        chain.tables[depth][0] =
            InstructionTable{"leaf", ppc_format::none, nullptr, 0, 0, 0};
    };
    // 32 links lead from table 0 to the leaf in table 32, the longest descent that still succeeds.
    build(32);
    const InstructionTable* row = findTable(chain.tables[0], 0x00000000, 0, 0);
    // Ends the test on null, since the next line reads through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->mnemonic, "leaf");
    // One link more gives null although a leaf exists, so the limit decides and not the content.
    // The same limit ends the descent in a table that leads back to itself.
    build(33);
    EXPECT_EQ(findTable(chain.tables[0], 0x00000000, 0, 0), nullptr);
}

}  // namespace
