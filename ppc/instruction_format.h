// Mnemonic and operand texts of decoded PowerPC instructions, and the
// formatter functions that the decode-table rows name.
#ifndef PPC_INSTRUCTION_FORMAT_H
#define PPC_INSTRUCTION_FORMAT_H

#include "ppc/decode_table.h"

// Writes the mnemonic of word (four question marks without a row) and
// returns its length.
int mnemonic(unsigned word, const InstructionTable* row, char* buffer);
// The same with the row of 32-bit decoding.
int mnemonic(unsigned word, char* buffer);
// Writes the operand text (empty without a row) and returns its length;
// mode64 non-zero prints branch targets as 64-bit sums.
int operand(const InstructionTable* row, char* buffer, unsigned word, unsigned long long address,
            int mode64);

// The name of an encoded special-register field (the two 5-bit halves as
// they stand in mfspr/mtspr), "??" when it has none.
const char* specialRegisterName(unsigned encodedField);

namespace ppc_format {

#define PPC_FORMATTER(name) \
    int name(const InstructionTable* row, char* buffer, unsigned word, unsigned long long address, int kind)

PPC_FORMATTER(none);
PPC_FORMATTER(rD);
PPC_FORMATTER(rB);
PPC_FORMATTER(rD_rA);
PPC_FORMATTER(rA_rS);
PPC_FORMATTER(rA_rB);
PPC_FORMATTER(rD_rB);
PPC_FORMATTER(rD_rA_rB);
PPC_FORMATTER(rA_rS_rB);
PPC_FORMATTER(rD_d_rA);
PPC_FORMATTER(rD_ds_rA);
PPC_FORMATTER(rD_rA_nb);
PPC_FORMATTER(rD_rA_simm);
PPC_FORMATTER(rA_rS_uimm);
PPC_FORMATTER(rA_rS_uimm_dot);
PPC_FORMATTER(rA_rS_sh);
PPC_FORMATTER(rA_rS_sh_mb);
PPC_FORMATTER(rA_rS_rB_mb);
PPC_FORMATTER(rA_rS_sh_mb_me);
PPC_FORMATTER(rA_rS_rB_mb_me);
PPC_FORMATTER(mfsr);
PPC_FORMATTER(mtsr);
PPC_FORMATTER(mfspr);
PPC_FORMATTER(mtspr);
PPC_FORMATTER(mftb);
PPC_FORMATTER(mtcrf);
PPC_FORMATTER(cmp);
PPC_FORMATTER(cmpi);
PPC_FORMATTER(cmpli);
PPC_FORMATTER(crfD);
PPC_FORMATTER(crfD_crfS);
PPC_FORMATTER(crb3);
PPC_FORMATTER(crb);
PPC_FORMATTER(mtfsfi);
PPC_FORMATTER(mtfsf);
PPC_FORMATTER(fcmp);
PPC_FORMATTER(frD_frA_frB);
PPC_FORMATTER(frD_frA_frC);
PPC_FORMATTER(frD_frA_frC_frB);
PPC_FORMATTER(frD_frB);
PPC_FORMATTER(trap);
PPC_FORMATTER(trapImmediate);
PPC_FORMATTER(sc);
PPC_FORMATTER(threeNumbers);
PPC_FORMATTER(vD);
PPC_FORMATTER(vB);
PPC_FORMATTER(vD_vA_vB);
PPC_FORMATTER(vD_vB);
PPC_FORMATTER(vD_vA_vB_vC);
PPC_FORMATTER(vD_vA_vC_vB);
PPC_FORMATTER(vsldoi);
PPC_FORMATTER(vD_vB_uimm);
PPC_FORMATTER(vD_simm);
PPC_FORMATTER(vD_rA_rB);
PPC_FORMATTER(dst);
PPC_FORMATTER(dss);
PPC_FORMATTER(branch);
PPC_FORMATTER(branchConditional);
PPC_FORMATTER(branchConditionalToLR);
PPC_FORMATTER(branchConditionalToCTR);

#undef PPC_FORMATTER

}  // namespace ppc_format

#endif
