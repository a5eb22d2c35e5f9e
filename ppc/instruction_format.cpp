// Mnemonic and operand texts in the debugger's assembler syntax.
#include "ppc/instruction_format.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kBufferSize = 256;

int put(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int put(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, kBufferSize, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return n < static_cast<int>(kBufferSize) ? n : static_cast<int>(kBufferSize) - 1;
}

int copy(char* buffer, const char* text) {
    std::size_t n = std::strlen(text);
    if (n >= kBufferSize) n = kBufferSize - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// The row's mnemonic, with "." for a record form and "l" for the link form.
int defaultMnemonic(const InstructionTable* row, char* buffer, unsigned word) {
    int n = copy(buffer, row->mnemonic);
    if ((row->flags & kFlagRecord) && (word & 1))
        buffer[n++] = '.';
    else if ((row->flags & kFlagLinkCall) && (word & 1))
        buffer[n++] = 'l';
    buffer[n] = '\0';
    return n;
}

// Instruction fields.
inline int fD(unsigned w) { return static_cast<int>((w >> 21) & 31); }
inline int fA(unsigned w) { return static_cast<int>((w >> 16) & 31); }
inline int fB(unsigned w) { return static_cast<int>((w >> 11) & 31); }
inline int fC(unsigned w) { return static_cast<int>((w >> 6) & 31); }
inline int simm(unsigned w) {
    unsigned v = w & 0xFFFF;
    return v & 0x8000 ? static_cast<int>(v) - 0x10000 : static_cast<int>(v);
}
inline unsigned uimm(unsigned w) { return w & 0xFFFF; }
inline int fCrfD(unsigned w) { return static_cast<int>((w >> 23) & 7); }
inline int fCrfS(unsigned w) { return static_cast<int>((w >> 18) & 7); }
inline int bitL(unsigned w) { return static_cast<int>((w >> 21) & 1); }
inline int sh(unsigned w) { return static_cast<int>((w >> 11) & 31); }
inline int mb(unsigned w) { return static_cast<int>((w >> 6) & 31); }
inline int me(unsigned w) { return static_cast<int>((w >> 1) & 31); }
inline int sh6(unsigned w) { return sh(w) + static_cast<int>((w << 4) & 32); }
inline int mb6(unsigned w) { return mb(w) + static_cast<int>(w & 32); }

constexpr unsigned encodeSpr(unsigned n) { return ((n & 31) << 5) | (n >> 5); }

constexpr std::array<const char*, 1024> kSpecialRegisters = [] {
    std::array<const char*, 1024> t{};
    for (auto& name : t) name = "??";
    struct Named {
        unsigned number;
        const char* name;
    };
    const Named named[] = {
        {1, "XER"},      {8, "LR"},       {9, "CTR"},      {18, "DSISR"},   {19, "DAR"},
        {22, "DEC"},     {25, "SDR1"},    {26, "SRR0"},    {27, "SRR1"},    {272, "SPRG0"},
        {273, "SPRG1"},  {274, "SPRG2"},  {275, "SPRG3"},  {280, "ASR"},    {282, "EAR"},
        {287, "PVR"},    {528, "IBAT0U"}, {529, "IBAT0L"}, {530, "IBAT1U"}, {531, "IBAT1L"},
        {532, "IBAT2U"}, {533, "IBAT2L"}, {534, "IBAT3U"}, {535, "IBAT3L"}, {536, "DBAT0U"},
        {537, "DBAT0L"}, {538, "DBAT1U"}, {539, "DBAT1L"}, {540, "DBAT2U"}, {541, "DBAT2L"},
        {542, "DBAT3U"}, {543, "DBAT3L"}, {1013, "DABR"},
    };
    for (const Named& n : named) t[encodeSpr(n.number)] = n.name;
    return t;
}();

inline unsigned sprField(unsigned w) { return (w >> 11) & 0x3FF; }

const char* timeBaseName(unsigned field) {
    if (field == encodeSpr(268)) return "TBL";
    if (field == encodeSpr(269)) return "TBU";
    return "??";
}

// Branch targets: kind 1 a 64-bit sum, kind 2 a 32-bit one.
int target(char* buffer, long long displacement, unsigned word, unsigned long long address,
           int kind) {
    unsigned long long t = static_cast<unsigned long long>(displacement);
    if (!(word & 2)) t += address;
    if (kind == 1) return put(buffer, "0x%llX", t);
    return put(buffer, "0x%X", static_cast<unsigned>(t));
}

long long displacement14(unsigned w) { return simm(w & 0xFFFC); }
long long displacement24(unsigned w) {
    unsigned v = w & 0x03FFFFFC;
    return v & 0x02000000 ? static_cast<long long>(v) - 0x04000000 : static_cast<long long>(v);
}

inline unsigned fieldBO(unsigned w) { return (w >> 21) & 31; }
inline unsigned fieldBI(unsigned w) { return (w >> 16) & 31; }

const char* branchBase(unsigned bo, unsigned bi) {
    static const char* const ifFalse[] = {"bge", "ble", "bne", "bns"};
    static const char* const ifTrue[] = {"blt", "bgt", "beq", "bso"};
    switch (bo >> 1) {
    case 0: return "bdnzf";
    case 1: return "bdzf";
    case 2:
    case 3: return ifFalse[bi & 3];
    case 4: return "bdnzt";
    case 5: return "bdzt";
    case 6:
    case 7: return ifTrue[bi & 3];
    case 8:
    case 12: return "bdnz";
    case 9:
    case 13: return "bdz";
    default: return "b";
    }
}

// Base name, suffix, then "l" for the link bit and "a" for the absolute bit.
int branchMnemonic(char* buffer, unsigned word, const char* suffix, bool absolute) {
    int n = copy(buffer, branchBase(fieldBO(word), fieldBI(word)));
    n += copy(buffer + n, suffix);
    if (word & 1) buffer[n++] = 'l';
    if (absolute && (word & 2)) buffer[n++] = 'a';
    buffer[n] = '\0';
    return n;
}

bool conditionForm(unsigned boHalf) {
    return boHalf == 0 || boHalf == 1 || boHalf == 2 || boHalf == 4 || boHalf == 5 || boHalf == 6;
}

int registerBranch(const InstructionTable* row, char* buffer, unsigned word, int kind,
                   const char* suffix, bool decrementForms) {
    unsigned bo = fieldBO(word), bi = fieldBI(word), half = bo >> 1;
    if (conditionForm(half)) {
        if (kind == 0) return branchMnemonic(buffer, word, suffix, false);
        if (bi > 3) return put(buffer, "cr%u", bi >> 2);
        buffer[0] = '\0';
        return 0;
    }
    if ((half == 10 || (decrementForms && (half == 8 || half == 9))) && bi == 0) {
        if (kind == 0) return branchMnemonic(buffer, word, suffix, false);
        buffer[0] = '\0';
        return 0;
    }
    if (kind == 0) return defaultMnemonic(row, buffer, word);
    return put(buffer, "%u,%u", bo, bi);
}

}  // namespace

const char* specialRegisterName(unsigned encodedField) {
    return kSpecialRegisters[encodedField & 0x3FF];
}

int mnemonic(unsigned word, const InstructionTable* row, char* buffer) {
    if (!row) return copy(buffer, "????");
    return row->formatter(row, buffer, word, 0, 0);
}

int mnemonic(unsigned word, char* buffer) { return mnemonic(word, findTable(word, 0), buffer); }

int operand(const InstructionTable* row, char* buffer, unsigned word, unsigned long long address,
            int mode64) {
    if (!row) {
        buffer[0] = '\0';
        return 0;
    }
    return row->formatter(row, buffer, word, address, mode64 ? 1 : 2);
}

namespace ppc_format {

#define PPC_FORMATTER(name)                                                                  \
    int name([[maybe_unused]] const InstructionTable* row, char* buffer, unsigned word,                       \
             [[maybe_unused]] unsigned long long address, int kind)

// A formatter whose mnemonic is the default one and whose operands are one
// printf format over the given fields.
#define PPC_SIMPLE_FORMATTER(name, ...)                       \
    PPC_FORMATTER(name) {                                     \
        if (kind == 0) return defaultMnemonic(row, buffer, word); \
        return put(buffer, __VA_ARGS__);                      \
    }

PPC_FORMATTER(none) {
    if (kind == 0) return defaultMnemonic(row, buffer, word);
    buffer[0] = '\0';
    return 0;
}

PPC_SIMPLE_FORMATTER(rD, "r%d", fD(word))
PPC_SIMPLE_FORMATTER(rB, "r%d", fB(word))
PPC_SIMPLE_FORMATTER(rD_rA, "r%d,r%d", fD(word), fA(word))
PPC_SIMPLE_FORMATTER(rA_rS, "r%d,r%d", fA(word), fD(word))
PPC_SIMPLE_FORMATTER(rA_rB, "r%d,r%d", fA(word), fB(word))
PPC_SIMPLE_FORMATTER(rD_rB, "r%d,r%d", fD(word), fB(word))
PPC_SIMPLE_FORMATTER(rD_rA_rB, "r%d,r%d,r%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(rA_rS_rB, "r%d,r%d,r%d", fA(word), fD(word), fB(word))
PPC_SIMPLE_FORMATTER(rD_d_rA, "r%d,%+d(r%d)", fD(word), simm(word), fA(word))
PPC_SIMPLE_FORMATTER(rD_ds_rA, "r%d,%+d(r%d)", fD(word), simm(word & ~3u), fA(word))
PPC_SIMPLE_FORMATTER(rD_rA_nb, "r%d,r%d,%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(rD_rA_simm, "r%d,r%d,%+d", fD(word), fA(word), simm(word))
PPC_SIMPLE_FORMATTER(rA_rS_uimm, "r%d,r%d,0x%x", fA(word), fD(word), uimm(word))
PPC_SIMPLE_FORMATTER(rA_rS_sh, "r%d,r%d,%d", fA(word), fD(word), sh6(word))
PPC_SIMPLE_FORMATTER(rA_rS_sh_mb, "r%d,r%d,%d,0x%X", fA(word), fD(word), sh6(word), mb6(word))
PPC_SIMPLE_FORMATTER(rA_rS_rB_mb, "r%d,r%d,r%d,0x%X", fA(word), fD(word), fB(word), mb6(word))
PPC_SIMPLE_FORMATTER(rA_rS_sh_mb_me, "r%d,r%d,%d,0x%X,0x%X", fA(word), fD(word), sh(word),
                     mb(word), me(word))
PPC_SIMPLE_FORMATTER(rA_rS_rB_mb_me, "r%d,r%d,r%d,0x%X,0x%X", fA(word), fD(word), fB(word),
                     mb(word), me(word))
PPC_SIMPLE_FORMATTER(mfsr, "r%d,%d", fD(word), static_cast<int>((word >> 16) & 15))
PPC_SIMPLE_FORMATTER(mtsr, "%d,r%d", static_cast<int>((word >> 16) & 15), fD(word))
PPC_SIMPLE_FORMATTER(mfspr, "r%d,%s", fD(word), specialRegisterName(sprField(word)))
PPC_SIMPLE_FORMATTER(mtspr, "%s,r%d", specialRegisterName(sprField(word)), fD(word))
PPC_SIMPLE_FORMATTER(mftb, "r%d,%s", fD(word), timeBaseName(sprField(word)))
PPC_SIMPLE_FORMATTER(mtcrf, "0x%x,r%d", (word >> 12) & 255, fD(word))
PPC_SIMPLE_FORMATTER(cmp, "crf%d,%d,r%d,r%d", fCrfD(word), bitL(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(cmpi, "%d,%d,r%d,%+d", fCrfD(word), bitL(word), fA(word), simm(word))
PPC_SIMPLE_FORMATTER(cmpli, "%d,%d,r%d,%u", fCrfD(word), bitL(word), fA(word), uimm(word))
PPC_SIMPLE_FORMATTER(crfD, "crf%d", fCrfD(word))
PPC_SIMPLE_FORMATTER(crfD_crfS, "crf%d,crf%d", fCrfD(word), fCrfS(word))
PPC_SIMPLE_FORMATTER(crb3, "crb%d,crb%d,crb%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(crb, "crb%d", fD(word))
PPC_SIMPLE_FORMATTER(mtfsfi, "crf%d,0x%x", fCrfD(word), (word >> 12) & 15)
PPC_SIMPLE_FORMATTER(mtfsf, "0x%x,fr%d", (word >> 17) & 255, fB(word))
PPC_SIMPLE_FORMATTER(fcmp, "%d,fr%d,fr%d", fCrfD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(frD_frA_frB, "fr%d,fr%d,fr%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(frD_frA_frC, "fr%d,fr%d,fr%d", fD(word), fA(word), fC(word))
PPC_SIMPLE_FORMATTER(frD_frA_frC_frB, "fr%d,fr%d,fr%d,fr%d", fD(word), fA(word), fC(word),
                     fB(word))
PPC_SIMPLE_FORMATTER(frD_frB, "fr%d,fr%d", fD(word), fB(word))
PPC_SIMPLE_FORMATTER(trap, "%d,r%d,r%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(trapImmediate, "%d,r%d,0x%x", fD(word), fA(word), uimm(word))
PPC_SIMPLE_FORMATTER(threeNumbers, "%d,%d,%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(vD, "v%d", fD(word))
PPC_SIMPLE_FORMATTER(vB, "v%d", fB(word))
PPC_SIMPLE_FORMATTER(vD_vA_vB, "v%d,v%d,v%d", fD(word), fA(word), fB(word))
PPC_SIMPLE_FORMATTER(vD_vB, "v%d,v%d", fD(word), fB(word))
PPC_SIMPLE_FORMATTER(vD_vA_vB_vC, "v%d,v%d,v%d,v%d", fD(word), fA(word), fB(word), fC(word))
PPC_SIMPLE_FORMATTER(vD_vA_vC_vB, "v%d,v%d,v%d,v%d", fD(word), fA(word), fC(word), fB(word))
PPC_SIMPLE_FORMATTER(vsldoi, "v%d,v%d,v%d,%d", fD(word), fA(word), fB(word),
                     static_cast<int>((word >> 6) & 15))
PPC_SIMPLE_FORMATTER(vD_vB_uimm, "v%d,v%d,%u", fD(word), fB(word), (word >> 16) & 31)
PPC_SIMPLE_FORMATTER(vD_simm, "v%d,%d", fD(word), fA(word) >= 16 ? fA(word) - 32 : fA(word))
PPC_SIMPLE_FORMATTER(vD_rA_rB, "v%d,r%d,r%d", fD(word), fA(word), fB(word))

PPC_FORMATTER(rA_rS_uimm_dot) {
    if (kind == 0) {
        int n = defaultMnemonic(row, buffer, word);
        buffer[n++] = '.';
        buffer[n] = '\0';
        return n;
    }
    return put(buffer, "r%d,r%d,0x%x", fA(word), fD(word), uimm(word));
}

PPC_FORMATTER(sc) {
    if (kind == 0) return defaultMnemonic(row, buffer, word);
    unsigned level = (word >> 5) & 127;
    if (level == 0) {
        buffer[0] = '\0';
        return 0;
    }
    return put(buffer, "%u", level);
}

PPC_FORMATTER(dst) {
    if (kind == 0) {
        int n = defaultMnemonic(row, buffer, word);
        if (word & 0x02000000) {
            buffer[n++] = 't';
            buffer[n] = '\0';
        }
        return n;
    }
    return put(buffer, "r%d,r%d,%d", fA(word), fB(word), static_cast<int>((word >> 21) & 3));
}

PPC_FORMATTER(dss) {
    if (kind == 0) return copy(buffer, word & 0x02000000 ? "dssall" : "dss");
    return put(buffer, "%d", static_cast<int>((word >> 21) & 3));
}

PPC_FORMATTER(branch) {
    if (kind == 0) return defaultMnemonic(row, buffer, word);
    return target(buffer, displacement24(word), word, address, kind);
}

PPC_FORMATTER(branchConditional) {
    unsigned bo = fieldBO(word), bi = fieldBI(word), half = bo >> 1;
    if (conditionForm(half)) {
        if (kind == 0) return branchMnemonic(buffer, word, "", true);
        int n = bi > 3 ? put(buffer, "cr%u,", bi >> 2) : 0;
        return n + target(buffer + n, displacement14(word), word, address, kind);
    }
    if ((half == 8 || half == 9) && bi == 0) {
        if (kind == 0) return branchMnemonic(buffer, word, "", true);
        return target(buffer, displacement14(word), word, address, kind);
    }
    if (kind == 0) return defaultMnemonic(row, buffer, word);
    int n = put(buffer, "%u,%u,", bo, bi);
    return n + target(buffer + n, displacement14(word), word, address, kind);
}

PPC_FORMATTER(branchConditionalToLR) { return registerBranch(row, buffer, word, kind, "lr", true); }

PPC_FORMATTER(branchConditionalToCTR) {
    return registerBranch(row, buffer, word, kind, "ctr", false);
}

#undef PPC_SIMPLE_FORMATTER
#undef PPC_FORMATTER

}  // namespace ppc_format
