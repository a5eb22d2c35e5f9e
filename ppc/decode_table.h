// The PowerPC decode tables: one walk from the primary opcode down to the row
// that names an instruction's mnemonic, formatter and flags.
#ifndef PPC_DECODE_TABLE_H
#define PPC_DECODE_TABLE_H

struct InstructionTable;

// Writes kind 0: the mnemonic; kind 1: the operands with 64-bit addresses;
// kind 2: the operands with 32-bit addresses. Returns the characters written
// (the text is zero-terminated; the buffer holds 256 bytes).
using InstructionFormatter = int (*)(const InstructionTable* row, char* buffer, unsigned word,
                                     unsigned long long address, int kind);

// One row. An inner row has a sub-table indexed by (word & mask) >> shift;
// a leaf row requires (word & mask) == match when mask is not 0.
struct InstructionTable {
    const char* mnemonic;
    InstructionFormatter formatter;
    const InstructionTable* subTable;
    unsigned mask;
    unsigned shift;  // inner row: shift; leaf row: match
    unsigned flags;
};

// Flag bits of a leaf row.
enum InstructionFlag : unsigned {
    kFlagBranch24 = 0x1,       // direct branch, 24-bit displacement
    kFlagBranch14 = 0x2,       // conditional direct branch, 14-bit displacement
    kFlagBranchCTR = 0x4,
    kFlagBranchLR = 0x8,
    kFlagCall = 0x10,          // always a call
    kFlagLinkCall = 0x20,      // a call when the link bit is set
    kFlagRecord = 0x80,        // "." form when the record bit is set
    kFlagTrap = 0x100,
    kFlagSystemCall = 0x200,
    kFlagNoFallThrough = 0x400,
    kFlagInvalid = 0x800,
    kFlagGeneration1 = 0x1000,  // only on processor generation 1
    kFlag64Only = 0x2000,
    kFlag32Only = 0x4000,
};

// The row of a word, or null; mode64 non-zero for 64-bit code. The processor
// generation is asked once per process.
const InstructionTable* findTable(unsigned word, int mode64);
// The same for a given processor generation (0 to 4).
const InstructionTable* findTable(unsigned word, int mode64, int generation);
// The row's flags; kFlagInvalid for null.
unsigned instructionFlags(const InstructionTable* row);

// The walk itself, from a given table of 64 rows indexed by word >> 26.
const InstructionTable* findTable(const InstructionTable* root, unsigned word, int mode64,
                                  int generation);

#endif
