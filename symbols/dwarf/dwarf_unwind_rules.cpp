/*
 * Finds the register values of a calling function from the DWARF call frame data in a section.
 * unwind looks up the FDE that covers the pc, reads the CIE it points to, and replays the CIE's
 * instructions and then the FDE's through genRules until the location passes the pc. The resulting
 * Dwarf_CFA_rule row holds pointers to instructions, not decoded values, and executeRules decodes
 * them against the callee's registers and memory. Rows and FDEs therefore point into the section
 * bytes, which must outlive them. The FDE array is built once, on first need, and has to exist
 * before findFDE searches it.
 */
#include "symbols/dwarf/dwarf_unwind_rules.h"

#include "foundation/leb128.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "ppc/hsl_machine_expression_context.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_context.h"
#include "symbols/elf/file_debug_section.h"

namespace {

// Gives an invalid CIE's pointers something to point at, so that they are not null.
const unsigned char kEmpty = 0;
// Kept in memory because rules are passed around as instruction pointers. executeRules recognises
// this one by its address.
const unsigned char kUndefinedRule = DW_CFA_undefined;

// A ULEB128 or SLEB128 operand that must end before end.
bool readU(const unsigned char*& p, const unsigned char* end, unsigned long long& value) {
    // The unwinding code relies on the decoder moving p past the operand, so that operands can be
    // read one after another. An operand cut off by end makes the answer false, and the value must
    // then not be used.
    if (p >= end) return false;
    const ULEB128 n(p, end);
    value = n.value();
    return n.complete();
}

bool readS(const unsigned char*& p, const unsigned char* end, long long& value) {
    if (p >= end) return false;
    const SLEB128 n(p, end);
    value = n.value();
    return n.complete();
}

// Brings a register number from the frame data to the numbering the rows use. A number wider than
// 32 bits becomes 0xffffffff instead of being cut, since 0x100000001 would otherwise pass for
// register 1.
unsigned int mapped(unsigned long long reg) {
    return DwarfPPC::GCC::convertRegToDwarf(reg > 0xffffffffull ? 0xffffffffu : static_cast<unsigned int>(reg));
}

// Whether an FDE of the given form starts at p: the fixed fields fit, the
// whole entry lies within remaining, and the CIE pointer is no CIE id.
bool isFDE(const unsigned char* p, unsigned int remaining, bool is64) {
    // The fixed fields are length, CIE pointer, initial location and address range: 4+4+4+4 = 16
    // bytes, or 4+4+8+8 = 24 with 64-bit addresses. The length field does not count itself, hence
    // the smallest lengths of 12 and 20 below.
    if (remaining < (is64 ? 24u : 16u)) return false;
    const unsigned long long length = target_bytes::readU32(p);
    // The length is held in 64 bits, so adding 4 to a value such as 0xfffffffe cannot wrap and
    // slip under remaining.
    if (length + 4 > remaining) return false;
    if (length < (is64 ? 20u : 12u)) return false;
    if (target_bytes::readU32(p + 4) == 0xffffffffu) return false;
    if (is64 && length % 4 != 0) return false;
    return true;
}

// width bytes of memory at address as a big-endian number; 0 when fewer
// could be read.
unsigned long long readMemory(const HSL_Register_Context& callee, unsigned long long address, unsigned int width) {
    // Eight bytes are enough for the widest value, as executeRules asks for 4 or 8.
    char storage[8] = {};
    Byte_String buffer(storage, sizeof storage, 1);
    if (callee.context == nullptr) return 0;
    const unsigned int got = callee.context->read_memory(buffer, Unsigned_Bits(address), width);
    if (got < width || buffer.data() == nullptr) return 0;
    return target_bytes::readUnsigned(buffer.data(), width);
}

}  // namespace

// Numbers above 76 pass unchanged, and several numbers can share one target: 68 to 75 all become
// 64. The mapping must be applied exactly once to a number from the frame data, because a second
// pass changes some results: 70 gives 64, and 64 would then give 100.
unsigned int DwarfPPC::GCC::convertRegToDwarf(unsigned int reg) {
    // A function-local static, so the table is filled on the first call and only read afterwards.
    static const struct Table {
        unsigned int map[77];
        Table() {
            for (unsigned int i = 0; i < 77; ++i) map[i] = i;
            map[64] = 100;
            map[65] = 108;
            map[66] = 109;
            for (unsigned int i = 68; i <= 75; ++i) map[i] = 64;
            map[76] = 101;
        }
    } table;
    return reg > 76 ? reg : table.map[reg];
}

unsigned int Dwarf_FDE::length() const { return target_bytes::readU32(data); }

unsigned int Dwarf_FDE::ciePointer() const { return target_bytes::readU32(data + 4); }

unsigned long long Dwarf_FDE::initialLocation() const {
    return is64 ? target_bytes::readU64(data + 8) : target_bytes::readU32(data + 8);
}

unsigned long long Dwarf_FDE::addressRange() const {
    return is64 ? target_bytes::readU64(data + 16) : target_bytes::readU32(data + 12);
}

const unsigned char* Dwarf_FDE::instructions() const { return data + (is64 ? 24 : 16); }

// Adding 4 turns the length field into the size of the whole entry, from which the fixed fields
// are taken off. In the 32-bit form a length of 20 means 24 bytes, of which 8 are instructions.
// The minimum checked by isFDE keeps the result from going below zero.
unsigned int Dwarf_FDE::instructionsLength() const { return length() + 4 - (is64 ? 24 : 16); }

// On success p moves to the next entry and the start of this one is returned. On failure p stays
// where it is, so that the caller can try the same bytes as a CIE.
const unsigned char* Dwarf_FDE32::create_Dwarf_FDE32(const unsigned char*& p, unsigned int remaining) {
    if (!isFDE(p, remaining, false)) return nullptr;
    const unsigned char* start = p;
    p += target_bytes::readU32(p) + 4ull;
    return start;
}

const unsigned char* Dwarf_FDE64::create_Dwarf_FDE64(const unsigned char*& p, unsigned int remaining) {
    if (!isFDE(p, remaining, true)) return nullptr;
    const unsigned char* start = p;
    p += target_bytes::readU32(p) + 4ull;
    return start;
}

// Starts out invalid and fills the fields only after every check has passed, so an early return
// leaves valid at 0 and no half-read values.
Dwarf_CIE::Dwarf_CIE(const unsigned char* p, unsigned int remaining) {
    invalidate();
    if (p == nullptr || remaining < 4) return;
    const unsigned long long entryLength = target_bytes::readU32(p);
    // Six bytes are the least that hold the id (4), the version (1) and the terminator of an empty
    // augmentation string (1). This makes the fixed reads below stay inside the entry.
    if (entryLength + 4 > remaining || entryLength < 6) return;
    const unsigned char* end = p + entryLength + 4;
    const unsigned char* q = p + 4;
    const unsigned int len = static_cast<unsigned int>(entryLength);
    const int cieId = target_bytes::readS32(q);
    q += 4;
    const unsigned char cieVersion = *q++;
    // Only an empty augmentation is accepted, because a non-empty one can announce further fields
    // that are not decoded here and would shift the start of the instructions.
    const unsigned char* aug = q;
    while (q < end && *q != 0) ++q;
    if (q >= end || q != aug) return;  // not ended, or not empty
    ++q;
    unsigned long long code = 0;
    long long data = 0;
    unsigned long long ra = 0;
    if (!readU(q, end, code) || !readS(q, end, data) || !readU(q, end, ra)) return;
    // The entry must be at least 12 bytes long after its length field, in multiples of 4, and must
    // leave at least one byte of initial instructions after the operands.
    if (len <= 11 || len % 4 != 0 || cieId != -1 || cieVersion != 1 || q >= end) return;
    length = len;
    id = cieId;
    version = cieVersion;
    augmentation = aug;
    codeAlignment = code;
    dataAlignment = data;
    returnAddressRegister = ra;
    initialInstructions = q;
    initialInstructionsLength = static_cast<unsigned int>(end - q);
    valid = 1;
}

void Dwarf_CIE::invalidate() {
    length = 0;
    id = 0;
    version = 0;
    augmentation = &kEmpty;
    codeAlignment = 0;
    dataAlignment = 0;
    returnAddressRegister = 0;
    initialInstructions = &kEmpty;
    initialInstructionsLength = 0;
    valid = 0;
}

Dwarf_CFA_rule::Dwarf_CFA_rule() : cfaOffset(0), cfaRegister(0), returnColumn(0), returnRuleLost(false) {}

// The copied rule list shares the instruction pointers with the original. Rows do not own the
// bytes behind them, so copying and deleting rows leaves the section data alone.
Dwarf_CFA_rule::Dwarf_CFA_rule(const Dwarf_CFA_rule& other)
    : rules(other.rules), cfaOffset(other.cfaOffset), cfaRegister(other.cfaRegister),
      returnColumn(other.returnColumn), returnRuleLost(other.returnRuleLost) {}

Dwarf_CFA_rule& Dwarf_CFA_rule::operator=(const Dwarf_CFA_rule& other) {
    if (this != &other) {
        rules = other.rules;
        cfaOffset = other.cfaOffset;
        cfaRegister = other.cfaRegister;
        returnColumn = other.returnColumn;
        returnRuleLost = other.returnRuleLost;
    }
    return *this;
}

// Records which instruction governs reg, replacing an earlier one. A register beyond the map is
// dropped, but when it is the return column the loss is noted, which makes unwind give up.
// returnColumn must therefore be set before any rules are generated.
void Dwarf_CFA_rule::setRule(unsigned int reg, const unsigned char* instruction) {
    if (reg >= kMaxRules) {
        if (reg == returnColumn) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Rule for return address register %u beyond the register map",
                     reg);
            returnRuleLost = true;
        }
        return;
    }
    // Registers skipped on the way get null, meaning that no rule was given. Setting register 31
    // in an empty row makes 32 entries, with 0 to 30 null; executeRules carries those over from
    // the callee unchanged.
    const unsigned char* none = nullptr;
    while (rules.count() <= reg) rules.append(none);
    rules[reg] = instruction;
}

const unsigned char* Dwarf_CFA_rule::rule(unsigned int reg) const {
    return reg < rules.count() ? rules[reg] : &kUndefinedRule;
}

// Frees the rows that were remembered but never restored.
RuleStack::~RuleStack() {
    for (Dwarf_CFA_rule* row : rows_) delete row;
}

// The caller takes ownership of the returned row and must delete it. An empty stack gives null.
Dwarf_CFA_rule* RuleStack::pop() {
    if (rows_.count() == 0) return nullptr;
    Dwarf_CFA_rule* top = rows_[rows_.count() - 1];
    rows_.remove(rows_.count() - 1);
    return top;
}

Dwarf_UnwindRules::Dwarf_UnwindRules(const File_Debug_Section& frameSection, int is64)
    : fdes_(10), frameData_(frameSection.get_section_buffer()), frameSize_(0), fdesBuilt_(false),
      is64_(is64 != 0), section_(&frameSection) {
    if (frameData_ != nullptr) {
        // section_ stays set only when a buffer was obtained, and the destructor uses it to decide
        // whether there is a buffer to release.
        frameSize_ = static_cast<unsigned int>(frameSection.section_size().low());
    } else {
        section_ = nullptr;
    }
}

// Works on bytes owned by the caller, which have to stay in place as long as this object is used.
// With section_ null the destructor releases nothing.
Dwarf_UnwindRules::Dwarf_UnwindRules(const unsigned char* data, unsigned int size, int is64)
    : fdes_(10), frameData_(data), frameSize_(data != nullptr ? size : 0), fdesBuilt_(false), is64_(is64 != 0),
      section_(nullptr) {}

Dwarf_UnwindRules::~Dwarf_UnwindRules() {
    if (section_ != nullptr) const_cast<File_Debug_Section*>(section_)->free_section_buffer();
}

// Walks the entries from the start of the section, each of which is either an FDE or a CIE. The
// flag is set before the walk, so a section with a bad entry is not parsed again; the FDEs found
// before that entry remain usable.
void Dwarf_UnwindRules::buildFDEarray() const {
    if (fdesBuilt_) return;
    fdesBuilt_ = true;
    const unsigned char* p = frameData_;
    const unsigned char* end = frameData_ + frameSize_;
    while (p != nullptr && p < end) {
        const unsigned int remaining = static_cast<unsigned int>(end - p);
        // The FDE form is tried first. A CIE fails it because its second word is 0xffffffff, where
        // an FDE has its CIE pointer.
        const unsigned char* fde = is64_ ? Dwarf_FDE64::create_Dwarf_FDE64(p, remaining)
                                         : Dwarf_FDE32::create_Dwarf_FDE32(p, remaining);
        if (fde != nullptr) {
            fdes_.addElement(new Dwarf_FDE{fde, is64_ ? 1 : 0});
            continue;
        }
        // Needed here only to check the entry and find its end. unwind reads the CIE again through
        // the FDE's pointer.
        const Dwarf_CIE cie(p, remaining);
        if (cie.valid == 0) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Invalid .dwarf_debug section at offset 0x%x",
                     static_cast<unsigned int>(p - frameData_));
            return;
        }
        p = cie.initialInstructions + cie.initialInstructionsLength;
    }
}

const SearchArray<Dwarf_FDE>& Dwarf_UnwindRules::fdes() const {
    buildFDEarray();
    return fdes_;
}

// Takes a link-time address and searches the array as it stands, so buildFDEarray must have run.
// The binary search needs the FDEs in ascending order of initial location.
const Dwarf_FDE* Dwarf_UnwindRules::findFDE(unsigned long long address) const {
    unsigned int lo = 0;
    unsigned int hi = fdes_.count();
    // The last FDE whose initial location is not above address.
    while (lo < hi) {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (fdes_[mid]->initialLocation() <= address) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // Zero means that address lies below the first FDE.
    if (lo == 0) return nullptr;
    const Dwarf_FDE* fde = fdes_[lo - 1];
    unsigned long long limit = fde->initialLocation() + fde->addressRange();
    if (!is64_) limit &= 0xffffffffull;
    // The range is half open, and an address in a gap between functions gets null. An FDE at
    // 0x1000 with range 0x40 covers 0x1000 to 0x103f, but not 0x1040.
    return address < limit ? fde : nullptr;
}

// Applies instructions to row until one ends the current address range. Null means that all of
// them were used up; otherwise the result points to the instruction it stopped at, which is a
// location advance, an unknown opcode or one whose operands are cut off. The caller tells these
// apart by the opcode and the bytes left.
const unsigned char* Dwarf_UnwindRules::genRules(Dwarf_CFA_rule& row, const unsigned char* instructions,
                                                 unsigned int length, RuleStack& saved) const {
    const unsigned char* p = instructions;
    const unsigned char* end = instructions + length;
    while (p < end) {
        const unsigned char* at = p;
        const unsigned char op = *p++;
        unsigned long long reg = 0;
        unsigned long long u = 0;
        long long s = 0;
        bool ok = true;
        switch (op & 0xC0) {
        case DW_CFA_advance_loc:
            return at;
        // The register sits in the low six bits, so byte 0x9f names register 31. The offset is
        // read here just to check it and step over it; executeRules decodes it again from the
        // stored address.
        case DW_CFA_offset:
            ok = readU(p, end, u);
            if (ok) row.setRule(mapped(op & 0x3F), at);
            break;
        case DW_CFA_restore:
            row.setRule(mapped(op & 0x3F), at);
            break;
        default:
            switch (op) {
            case DW_CFA_nop:
                break;
            case DW_CFA_set_loc:
            case DW_CFA_advance_loc1:
            case DW_CFA_advance_loc2:
            case DW_CFA_advance_loc4:
                return at;
            case DW_CFA_offset_extended:
                ok = readU(p, end, reg) && readU(p, end, u);
                if (ok) row.setRule(mapped(reg), at);
                break;
            case DW_CFA_restore_extended:
            case DW_CFA_undefined:
            case DW_CFA_same_value:
                ok = readU(p, end, reg);
                if (ok) row.setRule(mapped(reg), at);
                break;
            case DW_CFA_register:
                ok = readU(p, end, reg) && readU(p, end, u);
                if (ok) row.setRule(mapped(reg), at);
                break;
            case DW_CFA_remember_state:
                // Saves the whole row, CFA included, so a later restore brings back the CFA
                // register and offset together with the register rules.
                saved.push(new Dwarf_CFA_rule(row));
                break;
            case DW_CFA_restore_state:
                // Without a remembered row the instruction leaves the current one unchanged.
                if (Dwarf_CFA_rule* top = saved.pop()) {
                    row = *top;
                    delete top;
                }
                break;
            case DW_CFA_def_cfa:
                ok = readU(p, end, reg) && readU(p, end, u);
                if (ok) {
                    row.cfaRegister = mapped(reg);
                    row.cfaOffset = Unsigned_Bits(0, static_cast<std::uint32_t>(u));
                }
                break;
            case DW_CFA_def_cfa_register:
                ok = readU(p, end, reg);
                if (ok) row.cfaRegister = mapped(reg);
                break;
            case DW_CFA_def_cfa_offset:
                ok = readU(p, end, u);
                if (ok) row.cfaOffset = Unsigned_Bits(0, static_cast<std::uint32_t>(u));
                break;
            case DW_CFA_def_cfa_expression:
                // The block length is checked against the bytes left before p moves, as p += u
                // could otherwise leave the entry. The block itself is skipped, so the
                // instructions after it still decode.
                ok = readU(p, end, u) && u <= static_cast<unsigned long long>(end - p);
                if (ok) {
                    p += u;
                    row.cfaRegister = 0xffffffffu;
                    traceError(__PRETTY_FUNCTION__, __LINE__,
                               "Cannot handle opcode DW_CFA_def_cfa_expression - CFA reg set to -1");
                }
                break;
            case DW_CFA_expression:
                ok = readU(p, end, reg) && readU(p, end, u) && u <= static_cast<unsigned long long>(end - p);
                if (ok) {
                    p += u;
                    row.setRule(mapped(reg), at);
                }
                break;
            case DW_CFA_offset_extended_sf:
                ok = readU(p, end, reg) && readS(p, end, s);
                if (ok) row.setRule(mapped(reg), at);
                break;
            case DW_CFA_def_cfa_sf:
                ok = readU(p, end, reg) && readS(p, end, s);
                if (ok) {
                    row.cfaRegister = mapped(reg);
                    row.cfaOffset = Unsigned_Bits(0, static_cast<std::uint32_t>(s));
                }
                break;
            case DW_CFA_def_cfa_offset_sf:
                ok = readS(p, end, s);
                if (ok) row.cfaOffset = Unsigned_Bits(0, static_cast<std::uint32_t>(s));
                break;
            default:
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Detected unknown CFA opcode 0x%x", op);
                return at;
            }
        }
        if (!ok) {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "CFA instruction 0x%x at offset 0x%x runs past its entry", op,
                     static_cast<unsigned int>(at - frameData_));
            return at;
        }
    }
    return nullptr;
}

// Computes the CFA from the callee, then applies one rule per register. The result is a new
// context that the caller must delete, or null when a rule cannot be carried out. The callee is
// only read, so the order of the rules does not affect the values they see.
HSL_Register_Context* Dwarf_UnwindRules::executeRules(const HSL_Register_Context& callee, Dwarf_CFA_rule& row,
                                                      const Dwarf_CIE& cie) const {
    const HSL_Processor& processor = HSL_Processor::instance(4);
    // The row's register numbers are already mapped, so the CIE's raw return column has to be
    // mapped too before they can be compared.
    const unsigned int ra = mapped(cie.returnAddressRegister.value());
    const long long daf = cie.dataAlignment;
    const unsigned int width = is64_ ? 8 : 4;
    const unsigned long long mask = is64_ ? ~0ull : 0xffffffffull;
    const unsigned char* sectionEnd = frameData_ + frameSize_;

    HSL_Register_Context* caller = callee.clone();
    // After the clone nothing counts as valid until a rule below supplies it, so callee values
    // cannot pass for the caller's by accident.
    caller->invalidateAll();
    caller->returnAddressValid = false;
    caller->stackPointerValid = false;

    bool haveCfa = false;
    unsigned long long cfa = 0;
    if (const HSL_Register* cfaReg = processor.findDWARFregister(row.cfaRegister)) {
        cfa = (callee.registerValue(*cfaReg) + row.cfaOffset.value()) & mask;
        haveCfa = true;
    } else if (row.cfaRegister == ra && callee.returnAddressValid) {
        // The CFA may also be based on the return address column, whose value is kept apart from
        // the registers in returnAddress.
        cfa = (callee.returnAddress.value() + row.cfaOffset.value()) & mask;
        haveCfa = true;
    }
    if (haveCfa) {
        // The CFA serves as the caller's stack pointer.
        caller->stackPointer = cfa;
        caller->stackPointerValid = true;
    }

    for (unsigned int n = row.ruleCount(); n > 0; --n) {
        const unsigned int number = n - 1;
        const bool isRa = number == ra;
        const HSL_Register* reg = nullptr;
        if (!isRa) {
            reg = processor.findDWARFregister(number);
            if (reg == nullptr) continue;
        }
        auto invalidate = [&]() {
            if (isRa) {
                caller->returnAddressValid = false;
            } else {
                caller->invalidateRegister(*reg);
            }
        };
        // Copies only what is valid in the callee; otherwise the value stays invalid in the
        // caller.
        auto sameValue = [&]() {
            if (isRa) {
                if (callee.returnAddressValid) {
                    caller->returnAddress = callee.returnAddress;
                    caller->returnAddressValid = true;
                }
            } else if (callee.isRegisterValid(*reg)) {
                caller->setRegister(*reg, callee.readRegister(*reg));
            }
        };
        const unsigned char* instruction = row.rule(number);
        if (instruction == nullptr) {
            sameValue();
            continue;
        }
        // The instruction was read whole when its rule was made; its operands
        // are read again within the section.
        const unsigned char op = *instruction;
        const unsigned char* p = instruction + 1;
        // The shared undefined rule is a single byte outside the section, so sectionEnd is no
        // bound for it. It has no operands, and an empty range fits.
        const unsigned char* end = instruction == &kUndefinedRule ? p : sectionEnd;
        unsigned long long skip = 0;
        long long offset = 0;
        bool isOffset = true;
        if ((op & 0xC0) == DW_CFA_offset) {
            unsigned long long u = 0;
            readU(p, end, u);
            offset = static_cast<long long>(u);
        } else if (op == DW_CFA_offset_extended) {
            unsigned long long u = 0;
            readU(p, end, skip);
            readU(p, end, u);
            offset = static_cast<long long>(u);
        } else if (op == DW_CFA_offset_extended_sf) {
            readU(p, end, skip);
            readS(p, end, offset);
        } else {
            isOffset = false;
        }
        if (isOffset) {
            // The saved value's address is relative to the CFA, so without one it cannot be found.
            if (!haveCfa) {
                invalidate();
                continue;
            }
            // Products wrap as the target's would, without signed overflow.
            const unsigned long long scaled = static_cast<unsigned long long>(offset) * static_cast<unsigned long long>(daf);
            // With a CFA of 0x2000, a data alignment of -4 and an offset operand of 18, the value
            // is read at 0x2000 - 72 = 0x1fb8. The mask keeps 32-bit addresses within 32 bits.
            const unsigned long long address = (cfa + scaled) & mask;
            const unsigned long long value = readMemory(callee, address, width);
            if (isRa) {
                caller->returnAddress = value;
                caller->returnAddressValid = true;
            } else {
                caller->setRegister(reg->id(), value);
            }
            continue;
        }
        if ((op & 0xC0) == DW_CFA_restore) continue;  // stays invalid
        switch (op) {
        case DW_CFA_undefined:
            invalidate();
            break;
        case DW_CFA_same_value:
            sameValue();
            break;
        case DW_CFA_register: {
            unsigned long long other = 0;
            readU(p, end, skip);
            readU(p, end, other);
            // The operand is a raw number from the frame data, unlike number, and must be mapped
            // before it is compared with ra.
            const unsigned int source = mapped(other);
            if (source == ra) {
                if (!callee.returnAddressValid) {
                    invalidate();
                } else if (isRa) {
                    caller->returnAddress = callee.returnAddress;
                    caller->returnAddressValid = true;
                } else {
                    caller->setRegister(reg->id(), callee.returnAddress.value());
                }
                break;
            }
            const HSL_Register* from = processor.findDWARFregister(source);
            if (from == nullptr || !callee.isRegisterValid(*from)) {
                invalidate();
            } else if (isRa) {
                caller->returnAddress = callee.registerValue(*from);
                caller->returnAddressValid = true;
            } else {
                caller->setRegister(*reg, callee.readRegister(*from));
            }
            break;
        }
        case DW_CFA_expression:
            traceError(__PRETTY_FUNCTION__, __LINE__, "FIXME! - cannot handle DW_CFA_expression");
            // The new context has no other owner yet, so it is deleted before null is returned.
            delete caller;
            return nullptr;
        default:
            delete caller;
            return nullptr;
        }
    }
    return caller;
}

// displacement is the difference between run-time and link-time addresses: it is subtracted from
// the pc for the FDE lookup and added to locations read from the frame data. Returns a new context
// owned by the caller, or null when no FDE covers the pc or its data cannot be followed.
HSL_Register_Context* Dwarf_UnwindRules::unwind(const HSL_Register_Context& callee,
                                                unsigned long long displacement) const {
    buildFDEarray();
    const HSL_Processor& processor = HSL_Processor::instance(4);
    const HSL_Register* ip = processor.instruction_pointer();
    if (ip == nullptr) return nullptr;
    const unsigned long long pc = callee.registerValue(*ip);
    const Dwarf_FDE* fde = findFDE(pc - displacement);
    if (fde == nullptr) return nullptr;
    const unsigned int pointer = fde->ciePointer();
    // The CIE pointer counts from the start of the section. The check also keeps the subtraction
    // in the next step from wrapping.
    if (pointer >= frameSize_) return nullptr;
    const Dwarf_CIE cie(frameData_ + pointer, frameSize_ - pointer);
    if (cie.valid == 0) return nullptr;

    // Shared by all genRules calls, because each one stops at a location advance, and a state
    // remembered in one range may be restored in a later one.
    RuleStack saved;
    Dwarf_CFA_rule cieRow;
    cieRow.returnColumn = mapped(cie.returnAddressRegister.value());
    // The CIE's instructions set up the starting row for the whole function and must run to their
    // end; stopping at anything, even a location advance, ends the unwind.
    if (genRules(cieRow, cie.initialInstructions, cie.initialInstructionsLength, saved) != nullptr) return nullptr;

    const unsigned long long mask = is64_ ? ~0ull : 0xffffffffull;
    const unsigned long long code = cie.codeAlignment.value();
    unsigned long long location = fde->initialLocation() + displacement;
    Dwarf_CFA_rule row(cieRow);
    const unsigned char* p = fde->instructions();
    const unsigned char* end = p + fde->instructionsLength();
    // Each pass applies the rules that take effect at location, then moves it on. With a start of
    // 0x10100, code alignment 4 and pc 0x10108, an advance of 1 gives 0x10104, whose rules still
    // apply; a further advance of 2 gives 0x1010c and ends the loop with the row for the pc.
    while (location <= pc) {
        const unsigned char* stop = genRules(row, p, static_cast<unsigned int>(end - p), saved);
        // With no instructions left, the current row holds to the end of the function.
        if (stop == nullptr) break;
        const unsigned char op = *stop;
        const unsigned char* q = stop + 1;
        const unsigned long long available = static_cast<unsigned long long>(end - q);
        if ((op & 0xC0) == DW_CFA_advance_loc) {
            // The low six bits hold the distance in units of the code alignment: byte 0x43 with
            // alignment 4 moves 12 bytes.
            location += (op & 0x3Full) * code;
        } else if (op == DW_CFA_advance_loc1 && available >= 1) {
            location += target_bytes::readU8(q) * code;
            q += 1;
        } else if (op == DW_CFA_advance_loc2 && available >= 2) {
            location += target_bytes::readU16(q) * code;
            q += 2;
        } else if (op == DW_CFA_advance_loc4 && available >= 4) {
            location += target_bytes::readU32(q) * code;
            q += 4;
        } else if (op == DW_CFA_set_loc && available >= (is64_ ? 8u : 4u)) {
            // Unlike the advances, this operand is an absolute link-time address, so it replaces
            // location and needs the displacement added.
            location = (is64_ ? target_bytes::readU64(q) : target_bytes::readU32(q)) + displacement;
            q += is64_ ? 8 : 4;
        } else {
            // Reached for an unknown opcode, for operands that were cut off, and for an advance
            // without enough bytes left.
            return nullptr;
        }
        location &= mask;
        p = q;
    }
    // A dropped rule for the return column would leave the caller without its real return address,
    // so no context is made at all.
    if (row.returnRuleLost) return nullptr;
    return executeRules(callee, row, cie);
}
