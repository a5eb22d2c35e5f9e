// Prolog undo and epilog forward rules on the functions of cross-compiled
// fixtures: a simple model of the processor in this test runs each function
// from its entry on a synthetic stack, and at every instruction of its
// prologue and epilogue the register context must find the caller's stack
// pointer and return address again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/target_bytes.h"
#include "ppc/hsl_register_context.h"
#include "ppc/processor_powerpc.h"
#include "memory_image_context.h"
#include "word_instruction.h"

namespace {

using target_bytes::readU16;
using target_bytes::readU32;
using target_bytes::readU64;

// The sections and function entries of a big-endian ELF file.
class ElfImage {
public:
    // The type field is only filled in from the header; link is the index of another section,
    // which functions() uses to get from the symbol table to its string table.
    struct Section {
        std::string name;
        std::uint32_t type;
        std::uint64_t address;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t link;
    };
    struct Function {
        std::string name;
        std::uint64_t entry;
        std::uint64_t end;  // by the symbol's size, else the next function's entry
    };

    // Reads the whole file into bytes_ first, so that every later lookup is an offset into memory.
    // The test for 64 bytes comes before the look at bytes 4 and 5, so a short or missing file
    // ends in the exception.
    explicit ElfImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < 64 || std::memcmp(bytes_.data(), "\x7F" "ELF", 4) != 0 || bytes_[5] != 2)
            throw std::runtime_error("not a big-endian ELF file: " + path);
        // Byte 4 is the file class, where 2 means 64-bit. It must be known before the reads below,
        // because the header fields have other offsets and widths in the two classes.
        is64_ = bytes_[4] == 2;
        const std::uint64_t shoff = is64_ ? u64(0x28) : u32(0x20);
        const unsigned shentsize = readU16(at(is64_ ? 0x3A : 0x2E, 2));
        const unsigned shnum = readU16(at(is64_ ? 0x3C : 0x30, 2));
        const unsigned shstrndx = readU16(at(is64_ ? 0x3E : 0x32, 2));
        // Name offsets wait here until all headers are read, because the section holding the names
        // may come after the sections it names.
        std::vector<std::uint32_t> names;
        for (unsigned i = 0; i < shnum; ++i) {
            // File offset of header i. With headers at 0x1000 and an entry size of 40, header 2
            // starts at 0x1050.
            const std::uint64_t h = shoff + std::uint64_t{i} * shentsize;
            Section s;
            names.push_back(u32(h));
            s.type = u32(h + 4);
            s.address = is64_ ? u64(h + 16) : u32(h + 12);
            s.offset = is64_ ? u64(h + 24) : u32(h + 16);
            s.size = is64_ ? u64(h + 32) : u32(h + 20);
            s.link = u32(h + (is64_ ? 40 : 24));
            sections_.push_back(s);
        }
        // Second pass: sections_ is complete now, so the string section can be looked up. A string
        // index outside the table throws from at().
        for (unsigned i = 0; i < shnum; ++i) sections_[i].name = string(sections_.at(shstrndx).offset + names[i]);
    }

    bool is64() const { return is64_; }
    // Gives the first section of that name. The reference points into sections_, so it lasts only
    // as long as this object.
    const Section& section(const std::string& name) const {
        for (const Section& s : sections_)
            if (s.name == name) return s;
        throw std::runtime_error("no section " + name);
    }
    // Copies the bytes out of the file image, so the result does not depend on this object. The
    // section's offset and size must lie inside the file.
    std::vector<unsigned char> contents(const Section& s) const {
        return std::vector<unsigned char>(bytes_.begin() + static_cast<long>(s.offset),
                                          bytes_.begin() + static_cast<long>(s.offset + s.size));
    }

    // Function symbols of .text, by entry; 64-bit symbols name descriptors.
    std::vector<Function> functions() const {
        const Section& symtab = section(".symtab");
        const Section& strtab = sections_.at(symtab.link);
        const Section& text = section(".text");
        // Stays null when the file has no descriptor section; symbol values are then taken as code
        // addresses directly.
        const Section* opd = nullptr;
        for (const Section& s : sections_)
            if (s.name == ".opd") opd = &s;
        const unsigned size = is64_ ? 24 : 16;
        std::vector<Function> result;
        // The condition asks for a whole entry before the end of the table, so a partial entry at
        // the tail is not read.
        for (std::uint64_t p = symtab.offset; p + size <= symtab.offset + symtab.size; p += size) {
            const unsigned info = bytes_.at(p + (is64_ ? 4 : 12));
            if ((info & 0xF) != 2) continue;  // STT_FUNC
            std::uint64_t value = is64_ ? u64(p + 8) : u32(p + 4);
            // The symbol's value is turned into a file offset inside .opd, where the first eight
            // bytes of the descriptor are the code address. A value 24 bytes past the section's
            // address is read 24 bytes past its file offset.
            if (opd != nullptr && value >= opd->address && value < opd->address + opd->size)
                value = u64(opd->offset + (value - opd->address));
            // Checked after the descriptor has been followed, since a descriptor's own address
            // lies outside .text and would drop the function.
            if (value < text.address || value >= text.address + text.size) continue;
            // This size is the function's and hides the entry size only within the loop body; the
            // loop's step still uses the outer one. A size of 0 leaves end at 0, which marks it
            // for the pass after the sort.
            const std::uint64_t size = is64_ ? u64(p + 16) : u32(p + 8);
            result.push_back({string(strtab.offset + u32(p)), value, size != 0 ? value + size : 0});
        }
        // The order matters for the pass below, which takes the next element as the next function
        // in memory.
        std::sort(result.begin(), result.end(),
                  [](const Function& a, const Function& b) { return a.entry < b.entry; });
        // A function without a size reaches to its neighbour's entry, and the last one to the end
        // of .text.
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (result[i].end == 0)
                result[i].end = i + 1 < result.size() ? result[i + 1].entry : text.address + text.size;
        }
        return result;
    }

private:
    // The fixed-width header reads go through this check, so a truncated file throws instead of
    // being read past its end.
    const unsigned char* at(std::uint64_t offset, std::uint64_t n) const {
        if (offset + n > bytes_.size()) throw std::runtime_error("ELF file too short");
        return bytes_.data() + offset;
    }
    std::uint32_t u32(std::uint64_t offset) const { return readU32(at(offset, 4)); }
    std::uint64_t u64(std::uint64_t offset) const { return readU64(at(offset, 8)); }
    // Stops at the zero byte or at the end of the file. An offset past the end gives an empty
    // name.
    std::string string(std::uint64_t offset) const {
        std::string s;
        while (offset < bytes_.size() && bytes_[offset] != 0) s += static_cast<char>(bytes_[offset++]);
        return s;
    }

    std::vector<unsigned char> bytes_;
    bool is64_;
    std::vector<Section> sections_;
};

// The machine the functions run on: the fixture's code and a stack.
struct Image {
    std::uint64_t textAddress;
    std::vector<unsigned char> text;
    bool is64;
    std::uint64_t stackPointer;   // the caller's, at the function's entry
    std::uint64_t returnAddress;  // in the caller
    // An address below the text wraps to a huge index, so at() throws for it just as for one past
    // the end.
    std::uint32_t word(std::uint64_t address) const { return readU32(&text.at(address - textAddress)); }
};

// Room for the frames of the function under test, 128 KiB below the caller's stack pointer. A
// larger frame would put its saved registers outside the mapped stack, where store() drops them.
constexpr std::uint64_t kStackBelow = 0x20000;
// Room for the caller's own frame: the back chain written by freshThread and the stack slots a
// function reaches above its entry stack pointer.
constexpr std::uint64_t kStackAbove = 0x1000;
// Stands for a result the model does not work out. It differs from the starting register values,
// so if it were recovered as one of them the comparison would fail.
constexpr std::uint64_t kGarbage = 0xBAD00000;

// A simple model of the processor: enough of the instruction set for
// prologues, epilogues and the plain code around them. Instructions it
// does not know fail the test, unless they only change a volatile value.
class Model {
public:
    // Gives each general register its own value, so that a restore from the wrong slot shows up.
    // In 32-bit mode r3 starts as 0x3011, in 64-bit mode as 0xFF00003011, whose upper half also
    // reveals a restore of only four bytes.
    Model(const Image& image, MemoryImageContext& memory) : image_(image), memory_(memory) {
        for (unsigned i = 0; i < 32; ++i) {
            gpr[i] = mask(0x1000u * i + 0x11 + (image.is64 ? 0x5500000000ull * i : 0));
            fpr[i] = 0x4000000000000000ull + 0x10000000ull * i;
        }
        // Set after the loop, because the loop gives r1 a pattern value too.
        gpr[1] = image.stackPointer;
        lr = image.returnAddress;
        ctr = 0x4C;
        cr = 0x24000042;
        xer = 0x20000000;
    }

    // One list shared by all models, because a new model is made for every position checked. It
    // outlasts a test, so the test empties it before it starts.
    static std::vector<std::string>& failures() {
        static std::vector<std::string> list;
        return list;
    }

    // Runs the instruction at pc; false for a branch, which ends the run.
    bool step() {
        // For stores and logical operations the field called rD holds the source register, and the
        // result of a logical operation goes to rA.
        const std::uint32_t w = image_.word(pc);
        const unsigned op = w >> 26, rD = (w >> 21) & 31, rA = (w >> 16) & 31, rB = (w >> 11) & 31;
        // Sign-extended to 64 bits, so that unsigned addition also subtracts: 0xFFF0 becomes
        // 0xFFFFFFFFFFFFFFF0, and adding it lowers an address by 16.
        const std::uint64_t d = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(w & 0xFFFF)));
        const std::uint64_t ui = w & 0xFFFF;
        // In these address forms an rA of 0 means the number zero, not r0. The update forms below
        // use gpr[rA] instead, since they write the address back.
        const std::uint64_t base = rA == 0 ? 0 : gpr[rA];
        const unsigned xo = (w >> 1) & 0x3FF;
        switch (op) {
        case 16:
            // This one branch goes to the next instruction, so the run can continue; its effect is
            // that LR receives that address, and the caller's return address is lost from LR.
            if (w == 0x429F0005) {  // bcl 20,31,.+4 reads its own address
                lr = mask(pc + 4);
                break;
            }
            return false;
        case 17: case 18: return false;
        // Returns and jumps through CTR end the run. Other instructions of this opcode are stepped
        // over without changing the model's state.
        case 19: if (xo == 16 || xo == 528) return false; break;
        case 10: case 11: cr = kGarbage; break;                                   // compares
        case 7: setGpr(rD, gpr[rA] * d); break;                                   // mulli
        case 12: setGpr(rD, gpr[rA] + d); xer = kGarbage; break;                  // addic
        case 14: setGpr(rD, base + d); break;                                     // addi
        case 15: setGpr(rD, base + (d << 16)); break;                             // addis
        case 24: setGpr(rA, gpr[rD] | ui); break;                                 // ori
        case 25: setGpr(rA, gpr[rD] | ui << 16); break;                           // oris
        case 28: setGpr(rA, gpr[rD] & ui); cr = kGarbage; break;                  // andi.
        case 20: case 21: case 23: setGpr(rA, kGarbage); break;                   // rotates
        case 32: setGpr(rD, load(base + d, 4)); break;                            // lwz
        // The load comes first because it needs the old rA, which the second call overwrites.
        case 33: setGpr(rD, load(gpr[rA] + d, 4)); setGpr(rA, gpr[rA] + d); break;  // lwzu
        case 34: setGpr(rD, load(base + d, 1)); break;                            // lbz
        case 40: case 42: setGpr(rD, load(base + d, 2)); break;                   // lhz, lha
        case 48: case 50: fpr[rD] = kGarbage; break;                              // lfs, lfd
        case 36: store(base + d, 4, gpr[rD]); break;                              // stw
        // Storing before the update writes the back chain: stwu r1,-32(r1) with r1 at 0x7FFF0000
        // puts 0x7FFF0000 at 0x7FFEFFE0 and then moves r1 to 0x7FFEFFE0.
        case 37: store(gpr[rA] + d, 4, gpr[rD]); setGpr(rA, gpr[rA] + d); break;  // stwu
        case 38: store(base + d, 1, gpr[rD]); break;                              // stb
        case 44: store(base + d, 2, gpr[rD]); break;                              // sth
        case 47:                                                                  // stmw
            // Stores rD up to r31 in consecutive words. With rD 29 the registers r29, r30 and r31
            // go to offsets 0, 4 and 8 from the address.
            for (unsigned r = rD; r < 32; ++r) store(base + d + 4 * (r - rD), 4, gpr[r]);
            break;
        case 52: store(base + d, 4, single(fpr[rD])); break;                      // stfs
        case 54: store(base + d, 8, fpr[rD]); break;                              // stfd
        case 55: store(gpr[rA] + d, 8, fpr[rD]); setGpr(rA, gpr[rA] + d); break;  // stfdu
        case 58:
            // The low two bits of the word choose the instruction, so they are masked out of the
            // displacement.
            if ((w & 3) == 0) setGpr(rD, load(base + (d & ~3ull), 8));            // ld
            else if ((w & 3) == 2) setGpr(rD, load(base + (d & ~3ull), 4));      // lwa
            else return unknown(w);
            break;
        // As for opcode 58, the low two bits select the form. The stdu case keeps the order of
        // stwu: store the old value, then update rA.
        case 62: {
            const std::uint64_t ds = d & ~3ull;
            if ((w & 3) == 0) {                                                   // std
                store(base + ds, 8, gpr[rD]);
            } else if ((w & 3) == 1) {                                            // stdu
                store(gpr[rA] + ds, 8, gpr[rD]);
                setGpr(rA, gpr[rA] + ds);
            } else {
                return unknown(w);
            }
            break;
        }
        case 59: case 63: fpr[rD] = kGarbage; break;                              // floating point
        case 31:
            switch (xo) {
            // Also the register move, which is an or of a register with itself; prologues use it
            // to set up a frame pointer.
            case 444: setGpr(rA, gpr[rD] | gpr[rB]); break;                       // or
            case 28: setGpr(rA, gpr[rD] & gpr[rB]); break;                        // and
            case 316: setGpr(rA, gpr[rD] ^ gpr[rB]); break;                       // xor
            case 266: setGpr(rD, gpr[rA] + gpr[rB]); break;                       // add
            // The operands are in reverse order: with 5 in rA and 12 in rB the result is 7.
            case 40: setGpr(rD, gpr[rB] - gpr[rA]); break;                        // subf
            case 104: setGpr(rD, 0 - gpr[rA]); break;                             // neg
            case 235: case 233: case 491: case 459: case 457: case 489: case 75: case 11:
                setGpr(rD, kGarbage);                                             // multiply, divide
                break;
            case 24: case 536: case 792: case 824: case 27: case 539: case 794: case 26: case 58:
            case 986: case 922: case 954: case 413:
                setGpr(rA, kGarbage);                                             // shifts, extends, counts
                break;
            case 0: case 32: cr = kGarbage; break;                                // cmp, cmpl
            // The width follows from the opcode: 21 loads eight bytes, 87 one byte and 23 four.
            case 23: case 21: case 87: setGpr(rD, load(gpr[rA] + gpr[rB], (xo == 21) ? 8 : (xo == 87 ? 1 : 4))); break;
            case 151: store(base + gpr[rB], 4, gpr[rD]); break;                   // stwx
            case 149: store(base + gpr[rB], 8, gpr[rD]); break;                   // stdx
            case 215: store(base + gpr[rB], 1, gpr[rD]); break;                   // stbx
            case 183:                                                             // stwux
                store(gpr[rA] + gpr[rB], 4, gpr[rD]);
                setGpr(rA, gpr[rA] + gpr[rB]);
                break;
            case 181:                                                             // stdux
                store(gpr[rA] + gpr[rB], 8, gpr[rD]);
                setGpr(rA, gpr[rA] + gpr[rB]);
                break;
            // Takes the whole CR, so it must run before a compare replaces the model's CR with
            // garbage if the entry value is to be saved.
            case 19: setGpr(rD, cr); break;                                       // mfcr
            case 144: cr = kGarbage; break;                                       // mtcrf
            case 339: {                                                           // mfspr
                // The instruction holds the two five-bit halves of the register number swapped,
                // the low half in the rA field. LR has 8 there and 0 in rB, which gives 8.
                const unsigned spr = rA | rB << 5;
                if (spr == 8) setGpr(rD, lr);
                else if (spr == 9) setGpr(rD, ctr);
                else if (spr == 1) setGpr(rD, xer);
                else return unknown(w);
                break;
            }
            case 467: {                                                           // mtspr
                const unsigned spr = rA | rB << 5;
                if (spr == 8) lr = gpr[rD];
                else if (spr == 9) ctr = gpr[rD];
                else if (spr == 1) xer = gpr[rD];
                else return unknown(w);
                break;
            }
            default:
                return unknown(w);
            }
            break;
        default:
            return unknown(w);
        }
        // Reached only by instructions that were carried out. After a branch or an unknown
        // instruction pc still points at it.
        pc += 4;
        return true;
    }

    // Copies the registers into the thread that a context is made from.
    void intoThread(MemoryImageContext& thread) const {
        // The general registers, IAR, LR, CTR and CR are handed over. The model's floating-point
        // registers and XER are not; saved floating-point values reach the context through stack
        // memory.
        for (unsigned i = 0; i < 32; ++i) thread.setRegister(i, gpr[i]);
        thread.setRegister(PowerPCProcessor::kIAR, pc);
        thread.setRegister(PowerPCProcessor::kLR, lr);
        thread.setRegister(PowerPCProcessor::kCTR, ctr);
        thread.setRegister(PowerPCProcessor::kCR, cr);
    }

    std::uint64_t pc = 0;
    std::uint64_t gpr[32];
    std::uint64_t fpr[32];
    std::uint64_t lr, ctr, cr, xer;

private:
    // Cuts values to the register width, so that 32-bit arithmetic wraps as on the processor
    // although the model computes in 64 bits.
    std::uint64_t mask(std::uint64_t v) const { return image_.is64 ? v : v & 0xFFFFFFFFull; }
    void setGpr(unsigned r, std::uint64_t v) { gpr[r] = mask(v); }
    // Memory that cannot be read gives 0, so that code using data outside the mapped text and
    // stack can still run on.
    std::uint64_t load(std::uint64_t address, unsigned n) const {
        std::uint64_t v = 0;
        return memory_.load(mask(address), n, v) ? v : 0;
    }
    // A store whose first or last byte is not mapped is dropped. Only the code and the stack are
    // mapped, and a function writing elsewhere must not stop the run.
    void store(std::uint64_t address, unsigned n, std::uint64_t v) {
        address = mask(address);
        if (memory_.at(address) != nullptr && memory_.at(address + n - 1) != nullptr) memory_.store(address, n, v);
    }
    // Converts the value as a single-precision store does, then returns its four bytes:
    // 0x4000000000000000, the double 2.0, becomes 0x40000000. The copies through memcpy read the
    // bits without converting them.
    static std::uint64_t single(std::uint64_t bits) {
        double value;
        std::memcpy(&value, &bits, 8);
        const float f = static_cast<float>(value);
        std::uint32_t r;
        std::memcpy(&r, &f, 4);
        return r;
    }
    // Returns false just as a branch does, so a caller cannot tell the two apart. The recorded
    // text is what makes the test fail at its end.
    bool unknown(std::uint32_t w) {
        std::ostringstream s;
        s << "model lacks instruction 0x" << std::hex << w << " at 0x" << pc;
        failures().push_back(s.str());
        return false;
    }

    // Both must outlive the model. A copy of a model has its own registers but shares the memory,
    // which is why a copy taken at entry keeps the entry registers while the original runs.
    const Image& image_;
    MemoryImageContext& memory_;
};

// A fresh thread: code and a stack whose caller's frame holds a back chain.
std::unique_ptr<MemoryImageContext> freshThread(const Image& image) {
    auto thread = std::make_unique<MemoryImageContext>();
    thread->map(image.textAddress, image.text);
    thread->map(image.stackPointer - kStackBelow, kStackBelow + kStackAbove);
    // The back chain has the width of a pointer and leads 0x200 bytes up, still inside the mapped
    // part above the stack pointer.
    thread->store(image.stackPointer, image.is64 ? 8 : 4, image.stackPointer + 0x200);
    return thread;
}

constexpr std::uint32_t kReadPosition = 0x429F0005;  // bcl 20,31,.+4

// Counts opcode 17, the system call, as a branch too, and also the position-reading branch, which
// checkPrologue therefore exempts by itself.
bool isBranch(std::uint32_t w) {
    const unsigned op = w >> 26, xo = (w >> 1) & 0x3FF;
    return op == 16 || op == 17 || op == 18 || (op == 19 && (xo == 16 || xo == 528));
}

// The prolog instructions the undo rules know.
bool undoKnown(std::uint32_t w) {
    const unsigned op = w >> 26, xo = (w >> 1) & 0x3FF;
    switch (op) {
    // Additions and ori build addresses and large frame sizes; the others store registers, some of
    // them updating the base register.
    case 12: case 14: case 15: case 24: case 36: case 37: case 47: case 52: case 53: case 54: case 55:
        return true;
    case 62: return (w & 3) < 2;
    // The move, the stores with update that allocate large frames, mfspr and the indexed
    // floating-point stores. The plain indexed stores stwx and stdx and mfcr are not among them,
    // so a prologue walk that must succeed ends before them.
    case 31: return xo == 444 || xo == 183 || xo == 181 || xo == 339 || xo == 663 || xo == 695 ||
                    xo == 727 || xo == 759;
    default: return false;
    }
}

// The epilog instructions the forward rules know.
bool forwardKnown(std::uint32_t w) {
    const unsigned op = w >> 26, xo = (w >> 1) & 0x3FF;
    // Puts the swapped halves of the special register number together, as the model does for
    // mfspr.
    const unsigned spr = ((w >> 16) & 31) | ((w >> 11) & 31) << 5;
    switch (op) {
    case 14: case 32: return true;
    case 58: return (w & 3) == 0;
    // Only the unconditional return through LR; a conditional one has a different word and is not
    // accepted.
    case 19: return w == 0x4E800020;
    // The register move, and moves to XER, LR and CTR, numbers 1, 8 and 9.
    case 31: return xo == 444 || (xo == 467 && (spr == 1 || spr == 8 || spr == 9));
    default: return false;
    }
}

struct Fixture {
    const char* name;
    bool mustRecover;  // false: code outside the rules may leave values unknown, never wrong
};

// Totals over the checked functions of one fixture; the test compares them at its end to see that
// positions were really reached.
struct Counts {
    unsigned prologPositions = 0;
    unsigned prologRecovered = 0;
    unsigned epilogPositions = 0;
};

// Every valid register of the unwound context holds its value at entry.
void expectEntryValues(const HSL_Register_Context& context, const Model& entry, const std::string& where) {
    // The context numbers the general registers from 0 and the floating-point ones from 32.
    // Registers it marks invalid are passed over: the rules may give a value up but must not
    // return a wrong one.
    for (unsigned r = 0; r < 32; ++r) {
        if (context.isRegisterValid(r)) {
            EXPECT_EQ(context.registerValue(r), entry.gpr[r]) << where << " r" << r;
        }
        if (context.isRegisterValid(32 + r)) {
            EXPECT_EQ(context.registerValue(32 + r), entry.fpr[r]) << where << " f" << r;
        }
    }
    if (context.isRegisterValid(PowerPCProcessor::kLR)) {
        EXPECT_EQ(context.registerValue(PowerPCProcessor::kLR), entry.lr) << where << " LR";
    }
    if (context.isRegisterValid(PowerPCProcessor::kCTR)) {
        EXPECT_EQ(context.registerValue(PowerPCProcessor::kCTR), entry.ctr) << where << " CTR";
    }
    if (context.isRegisterValid(PowerPCProcessor::kCR)) {
        EXPECT_EQ(context.registerValue(PowerPCProcessor::kCR), entry.cr) << where << " CR";
    }
}

// For each position the function runs afresh from its entry up to there, a context is made from
// that state, and the executed instructions are undone one by one. The result must match the state
// at entry.
void checkPrologue(const Image& image, const ElfImage::Function& f, PowerPCProcessor& processor,
                   bool mustRecover, Counts& counts) {
    // Up to the first call or branch, and where the walk must succeed, up to
    // the first instruction the undo rules do not know; the position-reading
    // branch of position-independent code is walked over, not undone.
    unsigned length = 0;
    // Asks for a whole instruction before the end: a function of 12 bytes allows a length of 3 at
    // most.
    while (f.entry + 4 * (length + 1) <= f.end) {
        const std::uint32_t w = image.word(f.entry + 4 * length);
        if (w != kReadPosition && isBranch(w)) break;
        if (mustRecover && !undoKnown(w)) break;
        ++length;
    }
    // Includes 0, where nothing has run and nothing is undone, and length, where the whole stretch
    // has run. A length of 3 gives four positions.
    for (unsigned k = 0; k <= length; ++k) {
        const std::string where = f.name + "+" + std::to_string(4 * k);
        std::unique_ptr<MemoryImageContext> thread = freshThread(image);
        Model model(image, *thread);
        // Copied before the first step, so it keeps the register values at entry for the
        // comparison.
        const Model entry = model;
        model.pc = f.entry;
        for (unsigned i = 0; i < k; ++i) ASSERT_TRUE(model.step()) << where;
        // The registers must be in the thread before the context is made from it. The stack needs
        // no copying, because the model wrote straight into the thread's memory.
        model.intoThread(*thread);
        std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(*thread));
        // Last executed, first undone: for k of 3 the instructions at +8, +4 and +0. A saved
        // register can be found only while the stack pointer is as it was right after the store.
        for (unsigned i = k; i > 0; --i)
            context->undoPrologInstruction(WordInstruction(image.word(f.entry + 4 * (i - 1))));

        ++counts.prologPositions;
        const bool recovered = context->isRegisterValid(1u) && context->isRegisterValid(PowerPCProcessor::kLR);
        if (recovered) ++counts.prologRecovered;
        // Here every position must give the stack pointer, the return address and the entry
        // address; for other fixtures the checks below apply only to what is valid.
        if (mustRecover) {
            EXPECT_TRUE(recovered) << where;
            EXPECT_EQ(context->registerValue(PowerPCProcessor::kIAR), f.entry) << where;
        }
        expectEntryValues(*context, entry, where);
        if (context->isRegisterValid(PowerPCProcessor::kIAR)) {
            EXPECT_EQ(context->registerValue(PowerPCProcessor::kIAR), f.entry) << where;
        }
        if (recovered) {
            EXPECT_EQ(context->registerValue(1u), image.stackPointer) << where;
            EXPECT_EQ(context->registerValue(PowerPCProcessor::kLR), image.returnAddress) << where;
        }
    }
}

// For each return, starts at every instruction of the epilogue before it and lets the context run
// forward to the return. It must then show the caller's stack pointer, return address and saved
// registers.
void checkEpilogues(const Image& image, const ElfImage::Function& f, PowerPCProcessor& processor,
                    Counts& counts) {
    for (std::uint64_t ret = f.entry; ret + 4 <= f.end; ret += 4) {
        if (image.word(ret) != 0x4E800020) continue;
        // Goes back to the instruction after the nearest earlier branch, or to the entry. From
        // there to the return the code is straight, so the model can run it without a branch.
        std::uint64_t block = ret;
        while (block > f.entry && !isBranch(image.word(block - 4))) block -= 4;
        // The epilogue is the longest run before the return that the forward rules know, and it
        // stays within the block. If the instruction just before is unknown, only the return
        // itself is checked.
        std::uint64_t first = ret;
        while (first > block && forwardKnown(image.word(first - 4))) first -= 4;

        for (std::uint64_t p = first; p <= ret; p += 4) {
            std::ostringstream where;
            where << f.name << "+" << (p - f.entry) << " (return at +" << (ret - f.entry) << ")";
            std::unique_ptr<MemoryImageContext> thread = freshThread(image);
            Model model(image, *thread);
            const Model entry = model;
            model.pc = f.entry;
            // The branches of the body are not followed. The model runs from the entry to the
            // first branch, by which time the frame must be set up, and then continues at the
            // block with that frame.
            if (block != f.entry) {
                while (model.step()) {
                }
                // LR no longer holds the caller's address, so the check passes only if the
                // epilogue reloads it from the frame.
                model.lr = block;  // a call returned here, or a branch came here
                model.pc = block;
            }
            while (model.pc < p) ASSERT_TRUE(model.step()) << where.str();
            model.intoThread(*thread);
            std::unique_ptr<HSL_Register_Context> context(processor.createRegisterContext(*thread));
            int result = 0;
            // Follows the context's own IAR, so each call must move it on. The limit of 64 ends
            // the loop if the return is not reached.
            for (int steps = 0; steps < 64 && result == 0; ++steps) {
                const std::uint64_t iar = context->registerValue(PowerPCProcessor::kIAR);
                result = context->doEpilogInstruction(WordInstruction(image.word(iar), iar));
            }
            ++counts.epilogPositions;
            ASSERT_EQ(result, 1) << where.str();
            EXPECT_TRUE(context->returnAddressValid);
            EXPECT_EQ(context->returnAddress.value(), image.returnAddress) << where.str();
            ASSERT_TRUE(context->isRegisterValid(1u)) << where.str();
            EXPECT_EQ(context->registerValue(1u), image.stackPointer) << where.str();
            // The calling convention has a function preserve r14 to r31. The lower registers may
            // rightly differ from their values at entry.
            for (unsigned r = 14; r < 32; ++r) {
                if (context->isRegisterValid(r)) {
                    EXPECT_EQ(context->registerValue(r), entry.gpr[r]) << where.str() << " r" << r;
                }
            }
        }
    }
}

class Unwind : public ::testing::TestWithParam<Fixture> {};

TEST_P(Unwind, PrologAndEpilogGiveTheCallersFrame) {
    const Fixture fixture = GetParam();
    const ElfImage elf(std::string(VXR_FIXTURE_DIR) + "/" + fixture.name);
    const ElfImage::Section& text = elf.section(".text");
    // The 64-bit stack lies above 4 GiB, so a stack pointer cut to 32 bits would be noticed. The
    // return address is only compared; no code is run there.
    Image image{text.address, elf.contents(text), elf.is64(),
                elf.is64() ? 0x00003FFFFFFF0000ull : 0x7FFF0000ull, 0x10001234};
    PowerPCProcessor processor(elf.is64() ? 64 : 32, 0);
    Model::failures().clear();

    // Only these functions are checked. Others in .text, such as startup code, may use
    // instructions that the model does not know.
    const char* const names[] = {"leaf", "caller", "many_saved", "float_saved", "big_frame", "sum_args", "main"};
    Counts counts;
    unsigned found = 0;
    for (const ElfImage::Function& f : elf.functions()) {
        if (std::find(std::begin(names), std::end(names), f.name) == std::end(names)) continue;
        ++found;
        SCOPED_TRACE(f.name);
        checkPrologue(image, f, processor, fixture.mustRecover, counts);
        checkEpilogues(image, f, processor, counts);
    }
    // One for each name above, so that a function missing from a fixture's symbols does not pass
    // unnoticed.
    EXPECT_EQ(found, 7u);
    // The message after the macro is evaluated only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Model::failures().empty()) << Model::failures().front();
    EXPECT_GT(counts.epilogPositions, 0u);
    // A fixture excused from full recovery must have at least one position that was not recovered;
    // otherwise it belongs with the strict ones.
    if (!fixture.mustRecover) {
        EXPECT_LT(counts.prologRecovered, counts.prologPositions);
    }
    std::printf("%s: %u prolog positions (%u recovered), %u epilog positions\n", fixture.name,
                counts.prologPositions, counts.prologRecovered, counts.epilogPositions);
}

// The file names also serve as test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, Unwind,
                         ::testing::Values(Fixture{"unwind_32_O0", true}, Fixture{"unwind_32_O2", true},
                                           Fixture{"unwind_32_Os", true}, Fixture{"unwind_32_O2_pic", false},
                                           Fixture{"unwind_64_O0", true}, Fixture{"unwind_64_O2", true}),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace
