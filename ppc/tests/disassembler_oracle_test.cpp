// The disassembler against the reference disassembler (powerpc-linux-gnu-
// objdump) on the same bytes: the .text of cross-compiled programs, every
// decode-table position and one million pseudo-random words. The listings
// are made at build time (tests/CMakeLists.txt); here they are parsed and
// compared word by word: valid or not, mnemonic, and the numbers of the
// register, immediate and branch-target operands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/target_bytes.h"
#include "ppc/decode_table.h"
#include "ppc/instruction_format.h"

namespace {

// The fixture names are built on this prefix: NAME.bin holds the raw words, NAME.raw.txt the
// listing with unsimplified mnemonics and NAME.ext.txt the one with extended mnemonics.
const std::string kOracleDir = std::string(VXR_FIXTURE_DIR) + "/disasm_oracle/";
constexpr unsigned long long kListingBase = 0x10000000;  // where the listings put the bytes

// A file that cannot be opened gives an empty string, not an error, so callers have to notice
// missing input themselves. compareSet does so by asserting that the word list is not empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Word i belongs to address kListingBase + 4 * i, the same index readListing uses. A tail shorter
// than four bytes is dropped: 10 bytes give 2 words.
std::vector<unsigned> readWords(const std::string& path) {
    std::string bytes = readFile(path);
    std::vector<unsigned> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = target_bytes::readU32(&bytes[4 * i]);
    return words;
}

// One instruction of the reference listing, still as text. Both fields stay empty for an address
// that the listing has no line for, and refValid counts that as not decoded.
struct Line {
    std::string mnemonic;  // ".long" for a word the reference cannot decode
    std::string operands;
};

// Lines "   1c:\tc8 01 00 08 \tlfd     f0,8(r1)", indexed by address / 4.
std::vector<Line> readListing(const std::string& path, std::size_t count) {
    // Sized by the word count of the binary and not by the listing, so that lines[i] can be read
    // for every word index even if the listing is short or empty.
    std::vector<Line> lines(count);
    std::string text = readFile(path);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const char* line = text.c_str() + pos;
        std::size_t length = end - pos;
        pos = end + 1;
        const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
        // An instruction line has a tab right after its first colon. Headings such as "Disassembly
        // of section .data:" end at the colon and are passed over here.
        if (!colon || colon + 1 >= line + length || colon[1] != '\t') continue;
        char* after = nullptr;
        unsigned long long address = std::strtoull(line, &after, 16);
        // The text before the colon has to be one hexadecimal number and nothing else. The
        // comparison with kListingBase must come before the subtraction, which would wrap around
        // for a smaller unsigned address.
        if (after != colon || address % 4 != 0 || address < kListingBase) continue;
        address -= kListingBase;
        // For example 0x1000001c becomes offset 0x1c and index 7. Addresses past the last word are
        // ignored, which keeps the write below within the vector.
        if (address / 4 >= count) continue;
        // The search starts behind the tab that follows the colon, so it finds the second tab, the
        // one between the hex bytes and the instruction text.
        const char* tab = static_cast<const char*>(std::memchr(colon + 2, '\t', line + length - colon - 2));
        if (!tab) continue;
        std::string instruction(tab + 1, line + length);
        std::size_t space = instruction.find(' ');
        Line& l = lines[address / 4];
        // Without a space the whole text is the mnemonic and the operands stay empty. With one,
        // the run of padding blanks is skipped: "lfd     f0,8(r1)" gives "lfd" and "f0,8(r1)".
        l.mnemonic = instruction.substr(0, space);
        if (space != std::string::npos) {
            std::size_t start = instruction.find_first_not_of(' ', space);
            if (start != std::string::npos) l.operands = instruction.substr(start);
        }
    }
    return lines;
}

// Special-register numbers by name, from the published register numbers.
const std::map<std::string, long long>& specialRegisterNumbers() {
    // Used in both directions: operandNumbers looks up a name, and sameNumbers searches for a
    // number that has a name. Lookup is by exact upper-case spelling, so these names cannot
    // collide with the lower-case register and condition-bit names.
    static const std::map<std::string, long long> numbers = {
        {"XER", 1},      {"LR", 8},       {"CTR", 9},      {"DSISR", 18},   {"DAR", 19},
        {"DEC", 22},     {"SDR1", 25},    {"SRR0", 26},    {"SRR1", 27},    {"SPRG0", 272},
        {"SPRG1", 273},  {"SPRG2", 274},  {"SPRG3", 275},  {"ASR", 280},    {"EAR", 282},
        {"PVR", 287},    {"IBAT0U", 528}, {"IBAT0L", 529}, {"IBAT1U", 530}, {"IBAT1L", 531},
        {"IBAT2U", 532}, {"IBAT2L", 533}, {"IBAT3U", 534}, {"IBAT3L", 535}, {"DBAT0U", 536},
        {"DBAT0L", 537}, {"DBAT1U", 538}, {"DBAT1L", 539}, {"DBAT2U", 540}, {"DBAT2L", 541},
        {"DBAT3U", 542}, {"DBAT3L", 543}, {"DABR", 1013}, {"TBL", 268},    {"TBU", 269}};
    return numbers;
}
// Pushed in place of a number when the operand text names no register. It lies outside the range
// of a signed 16-bit immediate; sameNumbers gives it its special meaning.
constexpr long long kUnnamed = -1000000;  // "??"

// The numbers of an operand text: registers without their prefix, condition
// bits as 4 * field + bit, numbers in decimal or hexadecimal.
bool operandNumbers(const std::string& text, std::vector<long long>& out) {
    std::string token;
    // Turns the collected token into one number and empties it. It returns false for text it
    // cannot read, and then the numbers found earlier remain in `out`, so a caller must not use
    // `out` after a failure.
    auto flush = [&]() -> bool {
        // An empty token is normal: in "8(r1)" the closing parenthesis flushes "r1" and the final
        // flush finds nothing left. Empty operand text therefore succeeds with no numbers.
        if (token.empty()) return true;
        std::string t = token;
        token.clear();
        // Whole names are tried before any prefix is stripped or number parsed.
        auto it = specialRegisterNumbers().find(t);
        if (it != specialRegisterNumbers().end()) {
            out.push_back(it->second);
            return true;
        }
        if (t == "??") {
            out.push_back(kUnnamed);
            return true;
        }
        static const char* const bits[] = {"lt", "gt", "eq", "so", "un"};
        long long base = 0;
        // "4*cr1+eq" gives base 4 from the digit after "*cr" and leaves "eq", which is bit 2, so
        // the result is 6. A bare "eq" has base 0 and gives 2.
        std::size_t star = t.find("*cr");
        if (star != std::string::npos) {
            base = 4 * std::strtoll(t.c_str() + star + 3, nullptr, 10);
            std::size_t plus = t.find('+');
            if (plus == std::string::npos) return false;
            t = t.substr(plus + 1);
        }
        for (unsigned b = 0; b < 5; ++b)
            if (t == bits[b]) {
                // "un" is a second name for the bit that "so" names, so index 4 maps to 3.
                out.push_back(base + (b == 4 ? 3 : b));
                return true;
            }
        static const char* const prefixes[] = {"crf", "crb", "cr", "fr", "r", "f", "v"};
        for (const char* p : prefixes) {
            std::size_t n = std::strlen(p);
            // A prefix counts only if a digit follows it. That is why "crf2" is not cut at "cr"
            // and "fr1" is not cut at "f", and at most one prefix is removed.
            if (t.compare(0, n, p) == 0 && t.size() > n && std::isdigit(static_cast<unsigned char>(t[n]))) {
                t = t.substr(n);
                break;
            }
        }
        char* end = nullptr;
        long long v;
        // Branch targets can use all 64 bits. Above the signed maximum strtoll would saturate, so
        // text without a minus sign goes through strtoull and keeps its bit pattern:
        // 0xFFFFFFFFFFFFFFFC becomes -4. Base 0 accepts both 0x numbers and decimal ones.
        if (t[0] == '-')
            v = std::strtoll(t.c_str(), &end, 0);
        else
            v = static_cast<long long>(std::strtoull(t.c_str(), &end, 0));
        // The token must be consumed completely; trailing text makes the operand unreadable
        // instead of being cut off silently.
        if (end == t.c_str() || *end != '\0') return false;
        out.push_back(v);
        return true;
    };
    // Commas and parentheses separate operands, and blanks are dropped, so layout differences
    // between the two disassemblers do not matter.
    for (char c : text) {
        if (c == ',' || c == '(' || c == ')') {
            if (!flush()) return false;
        } else if (c != ' ') {
            token += c;
        }
    }
    return flush();
}

// "??" stands for any special register without a name (the time-base names
// are mftb's only).
bool sameNumbers(const std::vector<long long>& ours, const std::vector<long long>& ref) {
    if (ours.size() != ref.size()) return false;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == ref[i]) continue;
        if (ours[i] != kUnnamed) return false;
        for (const auto& named : specialRegisterNumbers())
            if (named.second == ref[i] && named.first != "TBL" && named.first != "TBU") return false;
    }
    return true;
}

// Our decoding of one word. The code below tests `valid` before it reads the flags through `row`,
// and new matchers should keep that order.
struct Ours {
    const InstructionTable* row;
    bool valid;
    std::string mnemonic;
    std::string operands;
};

// The address is passed on because branch operands are compared as target addresses, not as
// displacements. The one buffer serves both texts, so the mnemonic has to be copied out before
// operand() overwrites it.
Ours decode(unsigned word, unsigned long long address, bool mode64) {
    Ours o;
    o.row = findTable(word, mode64, 0);
    o.valid = !(instructionFlags(o.row) & kFlagInvalid);
    char buffer[256];
    mnemonic(word, o.row, buffer);
    o.mnemonic = buffer;
    operand(o.row, buffer, word, address, mode64);
    o.operands = buffer;
    return o;
}

// A class of words where this system deliberately differs from the
// reference, with the reason; `matches` says whether a word is of it.
struct Difference {
    const char* name;
    const char* reason;
    // Asked only about words on which the comparison has already failed, so it may describe its
    // class more broadly than the actual disagreements. It must still be narrow enough not to hide
    // a real decoding error.
    std::function<bool(unsigned word, const Ours& ours, const Line& ref, bool mode64)> matches;
};

// Totals for one set of words. `explained` counts by Difference name, `unexplainedCount` counts
// every remaining word, and `unexplained` keeps sample messages, at most one for each key of
// `unexplainedPairs`.
struct Comparison {
    std::map<std::string, unsigned> explained;
    std::vector<std::string> unexplained;
    unsigned unexplainedCount = 0;
    std::map<std::string, unsigned> unexplainedPairs;
};

// The reference prints a conditional branch as bc BO,BI,target; this system
// prints the simplified form (beq cr1,target) for most options.
bool sameConditionalBranch(unsigned word, const Ours& ours, const Line& ref,
                           unsigned long long targetMask = ~0ull, bool ignoreHint = false) {
    std::vector<long long> r, o;
    if (!operandNumbers(ref.operands, r) || !operandNumbers(ours.operands, o)) return false;
    // Only the forms with an encoded target end in an address; for the register forms the last
    // operand is something else and must not be masked.
    if (!o.empty() && !(ours.row->flags & (kFlagBranchLR | kFlagBranchCTR)))
        o.back() = static_cast<long long>(static_cast<unsigned long long>(o.back()) & targetMask);
    bool link = word & 1, absolute = (word & 2) != 0;
    bool toRegister = (ours.row->flags & (kFlagBranchLR | kFlagBranchCTR)) != 0;
    std::string family = toRegister ? ((ours.row->flags & kFlagBranchLR) ? "bclr" : "bcctr") : "bc";
    // Rebuilds the raw name from the word's two low bits: 1 adds "l" and 2 adds "a", giving bc,
    // bcl, bca or bcla. The register forms take no "a".
    if (ref.mnemonic != family + (link ? "l" : "") + (absolute && !toRegister ? "a" : "")) return false;
    if (r.size() != 3) return false;
    // A printed hint other than 0 counts as a disagreement at first. The "branch hint field" class
    // then calls again with ignoreHint set, so such words are counted instead of passing
    // unnoticed.
    if (toRegister && r[2] != 0 && !ignoreHint) return false;  // branch hint field
    // Options without a simplified name are printed here in the raw form too, so both option
    // numbers are compared directly. Our register forms have two operands, as they leave out the
    // hint.
    if (ours.mnemonic == ref.mnemonic) return o.size() >= 2 && o[0] == r[0] && o[1] == r[1] &&
                                               (toRegister ? o.size() == 2 : o.size() == 3 && o[2] == r[2]);
    // BI is 4 * field + bit. For BI 6 the field is 1, so "beq cr1,target" must start with 1. Field
    // 0 is left out of our text, and the target comes first. The bit itself shows only in the
    // mnemonic, which compareBranchMnemonics checks.
    long long field = r[1] >> 2;
    std::size_t next = 0;
    if (field != 0) {
        if (o.empty() || o[0] != field) return false;
        next = 1;
    }
    if (toRegister) return o.size() == next;
    return o.size() == next + 1 && o[next] == r[2];
}

// Returns an empty string if the word agrees or falls into a known class, otherwise the message.
// The checks go from validity to mnemonic to operands, and the first that fails names the problem.
std::string compareWord(unsigned word, unsigned long long address, bool mode64, const Line& ref,
                        const std::vector<Difference>& differences, Comparison& result) {
    Ours ours = decode(word, address, mode64);
    bool refValid = !ref.mnemonic.empty() && ref.mnemonic != ".long";
    std::string problem;
    if (ours.valid != refValid) {
        problem = "validity";
    } else if (ours.valid) {
        // Conditional branches skip the plain mnemonic test, since a simplified name would differ
        // from the raw one on nearly every branch.
        if (ours.row->flags & (kFlagBranch14 | kFlagBranchLR | kFlagBranchCTR)) {
            if (!sameConditionalBranch(word, ours, ref)) problem = "branch";
        } else if (ours.mnemonic != ref.mnemonic) {
            problem = "mnemonic";
        } else {
            std::vector<long long> o, r;
            if (!operandNumbers(ours.operands, o) || !operandNumbers(ref.operands, r))
                problem = "operand text";
            else if (!sameNumbers(o, r))
                problem = "operands";
        }
    }
    if (problem.empty()) return problem;
    // The first matching class gets the word, so the order of the list decides the counts when
    // classes overlap, but not whether a word is explained.
    for (const Difference& d : differences)
        if (d.matches(word, ours, ref, mode64)) {
            ++result.explained[d.name];
            return std::string();
        }
    char text[512];
    std::snprintf(text, sizeof text, "%s: %08X at 0x%llX: here \"%s %s\", reference \"%s %s\"",
                  problem.c_str(), word, address, ours.mnemonic.c_str(), ours.operands.c_str(),
                  ref.mnemonic.c_str(), ref.operands.c_str());
    ++result.unexplainedCount;
    unsigned& pairCount = result.unexplainedPairs[problem + " " + (ours.valid ? ours.mnemonic : "-") + " / " + ref.mnemonic];
    // Only the first word of each problem and mnemonic pair is kept, so one systematic error does
    // not flood the output. The counter is on the left of the && and therefore still advances once
    // the limit of 400 is reached.
    if (pairCount++ == 0 && result.unexplained.size() < 400) result.unexplained.push_back(text);
    return text;
}

// Drops the partial result of a failed parse, so the size checks in the matchers reject unreadable
// operand text.
std::vector<long long> numbers(const std::string& text) {
    std::vector<long long> v;
    if (!operandNumbers(text, v)) v.clear();
    return v;
}

bool isOneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

bool refValid(const Line& ref) { return !ref.mnemonic.empty() && ref.mnemonic != ".long"; }

std::vector<Difference> knownDifferences() {
    return {
        {"invalid register forms",
         "the reference refuses the invalid operand forms of the update, load-multiple and "
         "load-string instructions (rA = 0, rA = rD, rA inside the loaded registers); the decode "
         "rows check fields only against fixed masks, so here they decode",
         [](unsigned word, const Ours& ours, const Line& ref, bool) {
             if (!ours.valid || refValid(ref)) return false;
             unsigned d = (word >> 21) & 31, a = (word >> 16) & 31;
             // lmw loads registers d to 31, so rA is among them exactly when a >= d: with d = 29,
             // a base of 30 would be overwritten.
             if (ours.mnemonic == "lmw") return a >= d;
             if (isOneOf(ours.mnemonic, {"lswi", "lswx"})) return true;
             return isOneOf(ours.mnemonic,
                            {"lbzu", "lhzu", "lhau", "lwzu", "lfsu", "lfdu", "ldu", "lwaux",
                             "lbzux", "lhzux", "lhaux", "lwzux", "ldux", "lfsux", "lfdux", "stbu",
                             "sthu", "stwu", "stfsu", "stfdu", "stdu", "stbux", "sthux", "stwux",
                             "stdux", "stfsux", "stfdux"}) &&
                    (a == 0 || a == d);
         }},
        {"trap immediates",
         "twi and tdi print their immediate unsigned in hexadecimal, the reference signed",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             if (!isOneOf(ours.mnemonic, {"twi", "tdi"}) || ours.mnemonic != ref.mnemonic) return false;
             std::vector<long long> o = numbers(ours.operands), r = numbers(ref.operands);
             // Compares the low 16 bits only: 0xFFFF here and -1 there differ by 0x10000, whose
             // low half is 0.
             return o.size() == 3 && r.size() == 3 && o[0] == r[0] && o[1] == r[1] &&
                    ((o[2] - r[2]) & 0xFFFF) == 0;
         }},
        {"compare reserved bit",
         "the cmpi and cmpli rows require the reserved bit value 0x400000 to be clear and the "
         "reference ignores it; the cmp and cmpl rows ignore it and the reference requires it clear",
         [](unsigned word, const Ours& ours, const Line& ref, bool) {
             if (!(word & 0x400000)) return false;
             return (!ours.valid && isOneOf(ref.mnemonic, {"cmpi", "cmpli"})) ||
                    (!refValid(ref) && isOneOf(ours.mnemonic, {"cmp", "cmpl"}));
         }},
        {"branch options",
         "the reference refuses branch-option values whose reserved bits are set and bcctr forms "
         "that decrement CTR; the branch tables have a row for every value",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             return ours.valid && !refValid(ref) &&
                    (ours.row->flags & (kFlagBranch14 | kFlagBranchLR | kFlagBranchCTR));
         }},
        {"64-bit absolute targets",
         "listing raw bytes, the reference prints 64-bit absolute branch targets modulo 2^32",
         [](unsigned word, const Ours& ours, const Line& ref, bool mode64) {
             if (!mode64 || !(word & 2) || !ours.valid || !refValid(ref)) return false;
             // Masks our target to its low 32 bits and repeats the full branch check, so the
             // options and the condition field still have to agree.
             if (ours.row->flags & kFlagBranch14) return sameConditionalBranch(word, ours, ref, 0xFFFFFFFFull);
             if (!(ours.row->flags & kFlagBranch24) || ours.mnemonic != ref.mnemonic) return false;
             std::vector<long long> o = numbers(ours.operands), r = numbers(ref.operands);
             // 0xFFFFFFFFFFFFFFF0 against 0xFFFFFFF0 differs only in the upper half, so the masked
             // difference is 0.
             return o.size() == 1 && r.size() == 1 && ((o[0] - r[0]) & 0xFFFFFFFFll) == 0;
         }},
        {"branch hint field",
         "bclr and bcctr do not print the branch-hint field (bit values 0x1800); the reference "
         "does",
         [](unsigned word, const Ours& ours, const Line& ref, bool) {
             return ours.valid && refValid(ref) && (ours.row->flags & (kFlagBranchLR | kFlagBranchCTR)) &&
                    (word & 0x1800) && sameConditionalBranch(word, ours, ref, ~0ull, true);
         }},
        {"optional operands",
         "without extended mnemonics the reference also prints optional operands (L, EH, TH, FXM, "
         "LEV fields and the like) at their default values; these formats do not have them",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             if (!ours.valid || ours.mnemonic != ref.mnemonic) return false;
             std::vector<long long> o = numbers(ours.operands), r;
             // Requiring more numbers on the reference side also keeps std::equal, which takes its
             // length from `o`, from reading past the end of `r`.
             if (!operandNumbers(ref.operands, r) || r.size() <= o.size()) return false;
             if (!std::equal(o.begin(), o.end(), r.begin())) return false;
             // The extra operands must be 0 or -1. Any other value carries information that our
             // text lacks, and the word stays unexplained.
             for (std::size_t i = o.size(); i < r.size(); ++i)
                 if (r[i] != 0 && r[i] != -1) return false;
             return true;
         }},
        {"string byte count",
         "lswi and stswi print a byte count of 0 as the field's 0; the reference prints the 32 it "
         "means",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             if (!isOneOf(ours.mnemonic, {"lswi", "stswi"}) || ours.mnemonic != ref.mnemonic) return false;
             std::vector<long long> o = numbers(ours.operands), r = numbers(ref.operands);
             return o.size() == 3 && r.size() == 3 && o[0] == r[0] && o[1] == r[1] && o[2] == 0 &&
                    r[2] == 32;
         }},
        {"time-base field",
         "mftb decodes with any time-base field and prints ?? for those other than TBL and TBU; "
         "the reference refuses them",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             return ours.mnemonic == "mftb" && !refValid(ref) &&
                    ours.operands.find("??") != std::string::npos;
         }},
        {"segment registers in 64-bit code",
         "the tables refuse only mtsr and mtsrin in 64-bit decoding; the reference's 64-bit model "
         "has no segment-register moves at all",
         [](unsigned, const Ours& ours, const Line& ref, bool mode64) {
             return mode64 && ours.valid && !refValid(ref) &&
                    isOneOf(ours.mnemonic, {"mfsr", "mfsrin"});
         }},
        {"outside the reference model",
         "instructions of the tables that the reference's model (32-bit or 64-bit PowerPC with "
         "AltiVec) does not have",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             return ours.valid && !refValid(ref) && isOneOf(ours.mnemonic, {"dcba"});
         }},
        {"reserved fields required clear",
         "the vector, floating-point and system-call rows require their unused fields to be 0 "
         "(L and W of mtfsf, the reserved bits of dst, dss and sc, the A field of fres and "
         "frsqrte); the reference accepts those forms",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             // Our side did not decode these words, so the class is recognised by the reference's
             // mnemonic.
             return !ours.valid &&
                    isOneOf(ref.mnemonic, {"dst", "dstt", "dstst", "dststt", "dss", "dssall",
                                           "mtfsf", "mtfsf.", "sc", "fres", "fres.", "frsqrte",
                                           "frsqrte."});
         }},
        {"fields of later processors",
         "rows whose unused fields later processors gave a meaning (L of sync, tlbie, mtmsr and "
         "mtmsrd, the one-field bit of mfcr and mtcrf, the hints of dcbt, dcbtst, dcbf, lwarx and "
         "ldarx) do not check them and decode such words as the row; the reference shows the "
         "later meaning (mtocrf, an extra operand) or refuses the reserved forms",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             if (!ours.valid || !isOneOf(ours.mnemonic, {"sync", "tlbie", "mtmsr", "mtmsrd", "mfcr",
                                                         "mtcrf", "dcbt", "dcbtst", "dcbf", "lwarx",
                                                         "ldarx"}))
                 return false;
             // Three outcomes are accepted: the reference refuses the word, it uses the one-field
             // name with the same numbers, or it keeps the name and adds operands after ours.
             if (!refValid(ref)) return true;
             std::vector<long long> o = numbers(ours.operands), r = numbers(ref.operands);
             if (ref.mnemonic == "mtocrf" || ref.mnemonic == "mfocrf") return o == r;
             return ref.mnemonic == ours.mnemonic && r.size() > o.size() &&
                    std::equal(o.begin(), o.end(), r.begin());
         }},
        {"not in the tables",
         "instructions of later or other processors that the decode tables do not carry "
         "(segment look-aside buffer moves, software TLB loads)",
         [](unsigned, const Ours& ours, const Line& ref, bool) {
             return !ours.valid &&
                    isOneOf(ref.mnemonic, {"slbmte", "slbmfee", "slbmfev", "tlbld", "tlbli"});
         }},
    };
}

// The simplified branch mnemonics against the reference's extended listing
// (without its prediction suffixes + and -).
void compareBranchMnemonics(const std::string& name, bool mode64, const std::vector<unsigned>& words) {
    // Closes a gap in sameConditionalBranch, which accepts a simplified name without checking
    // which condition it stands for. The extended listing spells that condition out, so beq and
    // bne can be told apart.
    std::vector<Line> extended = readListing(kOracleDir + name + ".ext.txt", words.size());
    unsigned compared = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        Ours ours = decode(words[i], kListingBase + 4ull * i, mode64);
        if (!ours.valid || !(ours.row->flags & (kFlagBranch14 | kFlagBranchLR | kFlagBranchCTR))) continue;
        std::string ref = extended[i].mnemonic;
        while (!ref.empty() && (ref.back() == '+' || ref.back() == '-')) ref.pop_back();
        EXPECT_EQ(ours.mnemonic, ref) << name << ": " << std::hex << words[i] << " at 0x" << 4 * i;
        ++compared;
    }
    // Without this, a set that contains no conditional branch would pass without having compared
    // anything.
    EXPECT_GT(compared, 0u) << name;
}

void compareSet(const std::string& name, bool mode64, bool compiled = false) {
    std::vector<unsigned> words = readWords(kOracleDir + name + ".bin");
    // The assertion leaves only this function; the calling test goes on with its next statement.
    ASSERT_FALSE(words.empty()) << name;
    std::vector<Line> listing = readListing(kOracleDir + name + ".raw.txt", words.size());
    std::vector<Difference> differences = knownDifferences();
    Comparison result;
    for (std::size_t i = 0; i < words.size(); ++i)
        compareWord(words[i], kListingBase + 4ull * i, mode64, listing[i], differences, result);
    // Explained classes are printed but do not fail the test. A sudden jump in one of these counts
    // is the sign that a matcher has started to cover something new.
    for (const auto& e : result.explained)
        std::printf("  %s: %u words of the class \"%s\"\n", name.c_str(), e.second, e.first.c_str());
    for (const std::string& u : result.unexplained) ADD_FAILURE() << name << ": " << u;
    // Checked apart from the messages above, because those are limited in number and show one word
    // per pair, while this is the full total.
    EXPECT_EQ(result.unexplainedCount, 0u) << name;
    if (compiled) compareBranchMnemonics(name, mode64, words);
}

}  // namespace

// Runs the 2 * 2 * 2 = 8 sets from disasm_c_32_O0 to disasm_cpp_64_O2. The first digit of the
// width selects 64-bit decoding, and `true` adds the check of the simplified branch names.
TEST(DisassemblerOracle, CompiledPrograms) {
    for (const char* lang : {"c", "cpp"})
        for (const char* bits : {"32", "64"})
            for (const char* opt : {"O0", "O2"})
                compareSet(std::string("disasm_") + lang + "_" + bits + "_" + opt, bits[0] == '6', true);
}

// The rotates by a register amount, word by word against both listings: the
// raw one spells every word rldcl or rldcr, the extended one writes rldcl
// with mask 0 as rotld, which this system prints as rldcl with 0x0.
TEST(DisassemblerOracle, RotatesByRegister) {
    const std::string name = "disasm_rotate_64";
    compareSet(name, true);
    std::vector<unsigned> words = readWords(kOracleDir + name + ".bin");
    std::vector<Line> raw = readListing(kOracleDir + name + ".raw.txt", words.size());
    std::vector<Line> extended = readListing(kOracleDir + name + ".ext.txt", words.size());
    std::map<std::string, unsigned> seen;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& rawName = raw[i].mnemonic;
        // Picks the rotates by register and leaves out the immediate ones, whose names start with
        // "rldi".
        if (rawName.compare(0, 4, "rldc") != 0) continue;
        ++seen[extended[i].mnemonic];
        const unsigned long long address = kListingBase + 4ull * i;
        Ours ours = decode(words[i], address, true);
        EXPECT_EQ(ours.mnemonic, rawName) << std::hex << words[i];
        EXPECT_EQ(numbers(ours.operands), numbers(raw[i].operands)) << std::hex << words[i];
        std::vector<long long> ext = numbers(extended[i].operands);
        if (extended[i].mnemonic.compare(0, 5, "rotld") == 0) {
            // The tail after "rotld" is either empty or ".", so "rotld." must pair with "rldcl.".
            // The 0 appended next supplies the mask operand that rotld leaves out, which makes the
            // lists equally long.
            EXPECT_EQ(rawName, "rldcl" + extended[i].mnemonic.substr(5)) << std::hex << words[i];
            ext.push_back(0);
        } else {
            EXPECT_EQ(extended[i].mnemonic, rawName) << std::hex << words[i];
        }
        EXPECT_EQ(numbers(ours.operands), ext) << std::hex << words[i];
        // The same words are not 32-bit instructions.
        EXPECT_FALSE(decode(words[i], address, false).valid) << std::hex << words[i];
    }
    // Makes sure the loop met every spelling at least once. It also fails if the files were
    // missing, because indexing the map with an absent name yields 0.
    for (const char* form : {"rldcl", "rldcl.", "rldcr", "rldcr.", "rotld", "rotld."})
        EXPECT_GT(seen[form], 0u) << form;
}

// These sets have no check against an extended listing, so for simplified branches only the
// condition field and the target are compared. The same holds for the random words below.
TEST(DisassemblerOracle, EveryTablePosition) {
    compareSet("sweep_32", false);
    compareSet("sweep_64", true);
}

TEST(DisassemblerOracle, MillionRandomWords) {
    compareSet("random_32", false);
    compareSet("random_64", true);
}
