/*
 * Moves one frame's registers across single instructions: forwards through an epilog until the
 * return leaves the frame, and backwards through a prolog towards the values the caller had. Both
 * directions split the word into Fields, shift IAR by 4 first and then work on the entries kept by
 * the base class. As a rule a result is computed only from valid entries, and its destination is
 * marked invalid otherwise. An instruction without a rule may have changed anything, so it clears
 * the whole context.
 */
#include "ppc/register_context_powerpc.h"

#include <cstdint>
#include <cstring>

#include "foundation/target_bytes.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/processor_powerpc.h"

namespace {

constexpr unsigned kIAR = PowerPCProcessor::kIAR;
constexpr unsigned kCR = PowerPCProcessor::kCR;
constexpr unsigned kLR = PowerPCProcessor::kLR;
constexpr unsigned kCTR = PowerPCProcessor::kCTR;
constexpr unsigned kXER = PowerPCProcessor::kXER;
constexpr unsigned kFPR0 = PowerPCProcessor::kFPR0;

// The fields of an instruction word.
struct Fields {
    // For 0x9421FFF0 (stwu r1,-16(r1)) this gives opcode 37, rD 1, rA 1 and d 0xFFFFFFFFFFFFFFF0.
    // Widening d with its sign lets unsigned additions and subtractions wrap to the right address.
    explicit Fields(unsigned w)
        : word(w), opcode(w >> 26), rD((w >> 21) & 31), rA((w >> 16) & 31), rB((w >> 11) & 31),
          extended((w >> 1) & 0x3FF), record((w & 1) != 0),
          d(static_cast<unsigned long long>(static_cast<long long>(target_bytes::toSigned16(w & 0xFFFF)))),
          ds(d & ~3ull) {}

    // The special register of mfspr and mtspr when it is XER, LR or CTR, else 0.
    unsigned specialRegister() const {
        // mfspr and mtspr carry the low five bits of the register number in the place of rA and
        // the high five in that of rB. The numbers used here, 1, 8 and 9, are below 32, so a
        // nonzero high half means another register.
        if (rB != 0) return 0;  // the high half of the encoded field
        switch (rA) {
        case 1: return kXER;
        case 8: return kLR;
        case 9: return kCTR;
        default: return 0;
        }
    }

    unsigned word;
    unsigned opcode;
    unsigned rD;  // also rS and frS - 32
    unsigned rA;
    unsigned rB;
    unsigned extended;
    bool record;
    // Has to stay declared before ds: members are initialised in declaration order, and ds is
    // computed from d.
    unsigned long long d;   // sign-extended displacement
    // The DS forms keep part of their opcode in those two bits: 0xF821FF91 (stdu) has d -111 and
    // ds -112.
    unsigned long long ds;  // d with the two low bits cleared
};

unsigned instructionWord(const HSL_Instruction& instruction) {
    return target_bytes::readU32(instruction.bytes());
}

}  // namespace

PowerPC_Register_Context::PowerPC_Register_Context(const HSL_Machine_Expression_Context& context,
                                                   const PowerPCProcessor& processor)
    : IHSL_Register_Context(context, 106) {
    // Each entry starts invalid with size 0, and only the ids picked here are loaded, so the
    // floating-point registers, MSR and XER begin as unknown.
    for (unsigned id = 0; id <= 105; ++id) {
        if (id < 32 || id == kIAR || id == kCR || id == kLR || id == kCTR) {
            initializeRegister(processor.find_register(id));
        }
    }
}

unsigned long long PowerPC_Register_Context::instructionPointer() const {
    // Going through the pattern keeps a 32-bit IAR to its low four bytes: 0xFFFFFFFC + 4 comes
    // back as 0, not as 0x100000000.
    return static_cast<unsigned long long>(readRegister(kIAR));
}

// Undoing stfs needs this because a floating-point entry holds the image of a double: 0x3F800000
// (1.0) becomes 0x3FF0000000000000. memcpy moves the bits without breaking the aliasing rules.
unsigned long long PowerPC_Register_Context::singleToDouble(unsigned long long word) {
    const std::uint32_t bits = static_cast<std::uint32_t>(word);
    float single;
    std::memcpy(&single, &bits, sizeof single);
    const double value = single;
    std::uint64_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

// Plays one epilog instruction forwards. kFrameLeft comes only from the return, with IAR at its
// target. After kNotEpilog all registers are invalid, so a caller that still needs them must have
// kept a copy.
int PowerPC_Register_Context::doEpilogInstruction(const HSL_Instruction& instruction) {
    const Fields f(instructionWord(instruction));
    // An instruction pointer that is not known stays unknown.
    if (valid(kIAR)) set(kIAR, instructionPointer() + 4);
    switch (f.opcode) {
    case 14:  // addi rD,rA,d
        // In addi, lwz and ld an rA field of 0 means the number 0 and not r0, so no register has
        // to be valid.
        if (f.rA == 0) {
            set(f.rD, f.d);
        } else if (!valid(f.rA)) {
            invalidate(f.rD);
        } else {
            set(f.rD, value(f.rA) + f.d);
        }
        return kEpilogContinues;
    case 19:
        if (f.extended == 16) {
            int result;
            epilogReturn(f.word, result);
            return result;
        }
        break;
    case 31:
        if (f.extended == 444) {  // or rA,rS,rB
            if (valid(f.rD) && valid(f.rB)) {
                set(f.rA, value(f.rD) | value(f.rB));
            } else {
                invalidate(f.rA);
            }
            // The record form also sets CR from the result, which is not worked out here.
            if (f.record) invalidate(kCR);
            return kEpilogContinues;
        }
        if (f.extended == 467) {  // mtspr spr,rS
            const unsigned special = f.specialRegister();
            if (special != 0) {
                if (valid(f.rD)) {
                    set(special, value(f.rD));
                } else {
                    invalidate(special);
                }
                return kEpilogContinues;
            }
        }
        break;
    case 32:  // lwz rD,d(rA)
        if (f.rA == 0) {
            set(f.rD, readInteger(f.d, 4));
        } else if (!valid(f.rA)) {
            invalidate(f.rD);
        } else {
            set(f.rD, readInteger(value(f.rA) + f.d, 4));
        }
        return kEpilogContinues;
    case 58:  // ld rD,ds(rA)
        if ((f.word & 3) == 0) {
            if (f.rA == 0) {
                set(f.rD, readInteger(f.ds, 8));
            } else if (!valid(f.rA)) {
                invalidate(f.rD);
            } else {
                set(f.rD, readInteger(value(f.rA) + f.ds, 8));
            }
            return kEpilogContinues;
        }
        break;
    default:
        break;
    }
    invalidateAll();
    return kNotEpilog;
}

// Only the plain unconditional return leaves the frame.
void PowerPC_Register_Context::epilogReturn(unsigned word, int& result) {
    const unsigned options = (word >> 21) & 31;
    const unsigned conditionBit = (word >> 16) & 31;
    const unsigned hint = (word >> 11) & 3;
    const unsigned link = word & 1;
    // 0x4E800020 (blr) passes with options 20, which has both bits of 0x14, the branch-always
    // pattern. 0x4D820020 (beqlr) has options 12 and is refused, since whether it returns depends
    // on CR.
    if (!valid(kLR) || (options & 0x14) != 0x14 || conditionBit != 0 || hint != 0 || link != 0) {
        invalidateAll();
        result = kNotEpilog;
        return;
    }
    unsigned long long target = value(kLR);
    if (registerSize(kLR) != 64) target &= 0xFFFFFFFFull;
    // Instructions lie on word boundaries and a branch to LR ignores the low two bits: 0x10001237
    // leads to 0x10001234.
    target &= ~3ull;
    returnAddress = target;
    returnAddressValid = true;
    set(kIAR, target);
    result = kFrameLeft;
}

// Takes back one prolog instruction, so a prolog is fed in from last to first. For mflr r0; stwu
// r1,-16(r1); stw r0,20(r1), undoing stw reloads r0 from r1 + 20, undoing stwu reloads r1 from the
// slot at r1, and undoing mflr hands r0 on to LR.
HSL_Register_Context& PowerPC_Register_Context::undoPrologInstruction(const HSL_Instruction& instruction) {
    const Fields f(instructionWord(instruction));
    if (valid(kIAR)) set(kIAR, instructionPointer() - 4);

    // Reloads target from the slot at base + displacement (no base for rA 0).
    auto reload = [this, &f](unsigned target, unsigned long long displacement, unsigned count,
                             bool single) {
        if (f.rA != 0 && !valid(f.rA)) {
            invalidate(target);
            return;
        }
        const unsigned long long base = f.rA == 0 ? 0 : value(f.rA);
        const unsigned long long v = readInteger(base + displacement, count);
        set(target, single ? singleToDouble(v) : v);
    };
    // Reloads target from the slot at rA and takes the update back off rA.
    auto reloadUpdate = [this, &f](unsigned target, unsigned long long displacement, unsigned count,
                                   bool single) {
        if (!valid(f.rA)) {
            invalidate(target);
            return;
        }
        // Read before target is set, because target may be rA itself, as in stwu r1,-16(r1).
        const unsigned long long address = value(f.rA);
        const unsigned long long v = readInteger(address, count);
        set(target, single ? singleToDouble(v) : v);
        // When rA was also the stored register, the slot has already given back its old value, and
        // subtracting would spoil it.
        if (f.rA != target) set(f.rA, address - displacement);
    };

    switch (f.opcode) {
    case 12:  // addic rD,rA,d
        // An addition in place is reversed by subtracting the immediate. With a different source
        // register the old content of rD is lost.
        if (f.rD == f.rA) {
            if (valid(f.rA)) set(f.rA, value(f.rA) - f.d);
        } else {
            invalidate(f.rD);
        }
        // addic writes its carry into XER, whose former value cannot be recovered.
        invalidate(kXER);
        break;
    case 14:    // addi rD,rA,d
    case 15: {  // addis rD,rA,d
        const unsigned long long immediate = f.opcode == 14 ? f.d : f.d << 16;
        // With rA 0 the instruction loads a constant, so subtracting would not bring back even r0.
        if (f.rD == f.rA && f.rA != 0) {
            if (valid(f.rA)) set(f.rA, value(f.rA) - immediate);
        } else {
            invalidate(f.rD);
        }
        break;
    }
    case 24:  // ori rA,rS,ui
        invalidate(f.rA);
        break;
    case 31:
        undoIndexed(f.word);
        break;
    case 36:  // stw rS,d(rA)
        reload(f.rD, f.d, 4, false);
        break;
    case 37:  // stwu rS,d(rA)
        reloadUpdate(f.rD, f.d, 4, false);
        break;
    case 47:  // stmw rS,d(rA)
        if (f.rA != 0 && !valid(f.rA)) {
            for (unsigned r = f.rD; r < 32; ++r) invalidate(r);
        } else {
            // The base is taken once, before the loop, since the loop may overwrite rA. For stmw
            // r29 the slots of r29, r30 and r31 are base, base + 4 and base + 8.
            const unsigned long long base = (f.rA == 0 ? 0 : value(f.rA)) + f.d;
            for (unsigned r = f.rD; r < 32; ++r) set(r, readInteger(base + 4ull * (r - f.rD), 4));
        }
        break;
    case 52:  // stfs frS,d(rA)
        reload(kFPR0 + f.rD, f.d, 4, true);
        break;
    case 53:  // stfsu frS,d(rA)
        reloadUpdate(kFPR0 + f.rD, f.d, 4, true);
        break;
    case 54:  // stfd frS,d(rA)
        reload(kFPR0 + f.rD, f.d, 8, false);
        break;
    case 55:  // stfdu frS,d(rA)
        reloadUpdate(kFPR0 + f.rD, f.d, 8, false);
        break;
    case 62:
        if ((f.word & 3) == 0) {  // std rS,ds(rA)
            reload(f.rD, f.ds, 8, false);
        } else if ((f.word & 3) == 1) {  // stdu rS,ds(rA)
            reloadUpdate(f.rD, f.ds, 8, false);
        } else {
            invalidateAll();
        }
        break;
    default:
        invalidateAll();
        break;
    }
    return *this;
}

// The prolog rules of primary opcode 31.
void PowerPC_Register_Context::undoIndexed(unsigned word) {
    const Fields f(word);
    const unsigned frS = kFPR0 + f.rD;
    // The indexed store forms: target reloaded from rA + rB (rB alone for rA 0).
    auto reloadIndexed = [this, &f](unsigned target, unsigned count, bool single) {
        if (!valid(f.rB) || (f.rA != 0 && !valid(f.rA))) {
            invalidate(target);
            return;
        }
        const unsigned long long address = (f.rA == 0 ? 0 : value(f.rA)) + value(f.rB);
        const unsigned long long v = readInteger(address, count);
        set(target, single ? singleToDouble(v) : v);
    };
    // The indexed update forms: target reloaded from rA, then rA less rB.
    auto reloadIndexedUpdate = [this, &f](unsigned target, unsigned count, bool single) {
        if (!valid(f.rA)) {
            invalidate(target);
            return;
        }
        // Everything is read before the reload, which may replace rA or rB when one of them is
        // also rS.
        const bool indexValid = valid(f.rB);
        const unsigned long long index = value(f.rB);
        const unsigned long long address = value(f.rA);
        const unsigned long long v = readInteger(address, count);
        set(target, single ? singleToDouble(v) : v);
        if (f.rA == target) return;
        if (indexValid) {
            set(f.rA, address - index);
        } else {
            invalidate(f.rA);
        }
    };

    switch (f.extended) {
    case 444:  // or rA,rS,rB
        invalidate(f.rA);
        if (f.record) invalidate(kCR);
        break;
    case 183:  // stwux rS,rA,rB
        reloadIndexedUpdate(f.rD, 4, false);
        break;
    case 181:  // stdux rS,rA,rB
        reloadIndexedUpdate(f.rD, 8, false);
        break;
    case 339: {  // mfspr rD,spr
        // rD held the special register, which the instruction left as it
        // was; what the walk has reloaded into rD goes back into it.
        const unsigned special = f.specialRegister();
        if (special != 0 && valid(f.rD)) set(special, value(f.rD));
        // Comes after the copy above, which still needs the value; what rD held before the
        // instruction is gone.
        invalidate(f.rD);
        break;
    }
    case 663:  // stfsx frS,rA,rB
        reloadIndexed(frS, 4, true);
        break;
    case 695:  // stfsux frS,rA,rB
        reloadIndexedUpdate(frS, 4, true);
        break;
    case 727:  // stfdx frS,rA,rB
        reloadIndexed(frS, 8, false);
        break;
    case 759:  // stfdux frS,rA,rB
        reloadIndexedUpdate(frS, 8, false);
        break;
    default:
        invalidateAll();
        break;
    }
}
