// Dwarf_UnwindRules: the caller's registers computed from the callee's with
// the call-frame information of a module's ".debug_frame" (version 1 CIEs
// and their FDEs), with the entries and rule rows that it reads.
#ifndef SYMBOLS_DWARF_DWARF_UNWIND_RULES_H
#define SYMBOLS_DWARF_DWARF_UNWIND_RULES_H

#include "foundation/list.h"
#include "foundation/search_array.h"
#include "foundation/unsigned_bits.h"

class File_Debug_Section;
class HSL_Register_Context;

namespace DwarfPPC {
namespace GCC {
// The compiler's register number as the processor's DWARF number.
unsigned int convertRegToDwarf(unsigned int reg);
}  // namespace GCC
}  // namespace DwarfPPC

// Call-frame opcodes.
enum Dwarf_CFA_Opcode : unsigned char {
    DW_CFA_nop = 0x00,
    DW_CFA_set_loc = 0x01,
    DW_CFA_advance_loc1 = 0x02,
    DW_CFA_advance_loc2 = 0x03,
    DW_CFA_advance_loc4 = 0x04,
    DW_CFA_offset_extended = 0x05,
    DW_CFA_restore_extended = 0x06,
    DW_CFA_undefined = 0x07,
    DW_CFA_same_value = 0x08,
    DW_CFA_register = 0x09,
    DW_CFA_remember_state = 0x0A,
    DW_CFA_restore_state = 0x0B,
    DW_CFA_def_cfa = 0x0C,
    DW_CFA_def_cfa_register = 0x0D,
    DW_CFA_def_cfa_offset = 0x0E,
    DW_CFA_def_cfa_expression = 0x0F,
    DW_CFA_expression = 0x10,
    DW_CFA_offset_extended_sf = 0x11,
    DW_CFA_def_cfa_sf = 0x12,
    DW_CFA_def_cfa_offset_sf = 0x13,
    DW_CFA_advance_loc = 0x40,
    DW_CFA_offset = 0x80,
    DW_CFA_restore = 0xC0,
};

// One FDE: its first byte in the section and its address size.
struct Dwarf_FDE {
    const unsigned char* data;
    int is64;

    unsigned int length() const;
    unsigned int ciePointer() const;
    unsigned long long initialLocation() const;
    unsigned long long addressRange() const;
    // The instructions after the address range, up to the entry's end.
    const unsigned char* instructions() const;
    unsigned int instructionsLength() const;
    // By initial location.
    bool operator<(const Dwarf_FDE& other) const { return initialLocation() < other.initialLocation(); }
};

struct Dwarf_FDE32 {
    // The FDE at p, which moves past it, or null (p unchanged) when the
    // bytes there are no 32-bit FDE.
    static const unsigned char* create_Dwarf_FDE32(const unsigned char*& p, unsigned int remaining);
};

struct Dwarf_FDE64 {
    static const unsigned char* create_Dwarf_FDE64(const unsigned char*& p, unsigned int remaining);
};

class Dwarf_CIE {
public:
    // The CIE at p, within remaining bytes.
    Dwarf_CIE(const unsigned char* p, unsigned int remaining);
    // Every field 0, the pointers at an empty byte.
    void invalidate();

    unsigned int length;
    int id;
    unsigned char version;
    const unsigned char* augmentation;
    Unsigned_Bits codeAlignment;
    long long dataAlignment;
    Unsigned_Bits returnAddressRegister;  // the compiler's number
    const unsigned char* initialInstructions;
    unsigned int initialInstructionsLength;
    int valid;
};

// One row of rules: per DWARF register the instruction that set its rule,
// and the CFA.
class Dwarf_CFA_rule {
public:
    // The processor's DWARF register map: a rule for a higher number names
    // no register and is not kept.
    static const unsigned int kMaxRules = 110;

    Dwarf_CFA_rule();
    Dwarf_CFA_rule(const Dwarf_CFA_rule& other);
    Dwarf_CFA_rule& operator=(const Dwarf_CFA_rule& other);

    // Grows the list with null entries until reg fits (never beyond
    // kMaxRules) and sets entry reg. A rule beyond the map is dropped; for
    // the return-address column it marks the row as lost.
    void setRule(unsigned int reg, const unsigned char* instruction);
    // Entry reg; beyond the list a one-byte DW_CFA_undefined instruction.
    const unsigned char* rule(unsigned int reg) const;
    unsigned int ruleCount() const { return rules.count(); }

    List<const unsigned char*> rules;
    Unsigned_Bits cfaOffset;
    unsigned int cfaRegister;  // DWARF number; 0xFFFFFFFF for an expression
    // The return-address column (DWARF number; 0, inside the map, until the
    // CIE gives it) and whether a rule for it was beyond the map.
    unsigned int returnColumn;
    bool returnRuleLost;
};

// The rows saved by DW_CFA_remember_state; it owns and deletes them.
class RuleStack {
public:
    RuleStack() = default;
    ~RuleStack();
    RuleStack(const RuleStack&) = delete;
    RuleStack& operator=(const RuleStack&) = delete;

    void push(Dwarf_CFA_rule* row) { rows_.append(row); }
    // The top row, now the caller's; null when empty.
    Dwarf_CFA_rule* pop();
    unsigned int count() const { return rows_.count(); }

private:
    List<Dwarf_CFA_rule*> rows_;
};

class Dwarf_UnwindRules {
public:
    explicit Dwarf_UnwindRules(const File_Debug_Section& frameSection, int is64);
    Dwarf_UnwindRules(const unsigned char* data, unsigned int size, int is64);
    virtual ~Dwarf_UnwindRules();
    Dwarf_UnwindRules(const Dwarf_UnwindRules&) = delete;
    Dwarf_UnwindRules& operator=(const Dwarf_UnwindRules&) = delete;

    // A new context of the calling frame, the caller's, or null.
    virtual HSL_Register_Context* unwind(const HSL_Register_Context& callee, unsigned long long displacement) const;

    void buildFDEarray() const;
    const Dwarf_FDE* findFDE(unsigned long long address) const;
    // Reads instructions into row until their end (null) or the first one
    // that it does not process (its position): a location instruction, an
    // unknown opcode or one cut short by the end.
    const unsigned char* genRules(Dwarf_CFA_rule& row, const unsigned char* instructions, unsigned int length,
                                  RuleStack& saved) const;
    HSL_Register_Context* executeRules(const HSL_Register_Context& callee, Dwarf_CFA_rule& row,
                                       const Dwarf_CIE& cie) const;

    // The FDE table, for tests and dumps; built on first use.
    const SearchArray<Dwarf_FDE>& fdes() const;
    bool is64() const { return is64_; }

private:
    mutable SearchArray<Dwarf_FDE> fdes_;
    const unsigned char* frameData_;
    unsigned int frameSize_;
    mutable bool fdesBuilt_;
    bool is64_;
    const File_Debug_Section* section_;  // whose buffer frameData_ is; null for bytes in memory
};

#endif
