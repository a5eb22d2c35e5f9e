// The stack of a real debuggee in the test machine, as a user interface
// sees it: the engine program prepares 32- and 64-bit builds of
// recursion_target.c, halts it in a loop at the bottom of a recursion three
// deep and shows its stack, each frame's view, a return from the innermost
// call, and the source and disassembly views of the unit. Held against addr2line's lines and
// objdump's instructions (the .oracle file beside each program, made on the
// build machine) and the source file itself.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/guest_session.h"

namespace {

using namespace guest_session;

constexpr uint32_t kPartGet = 8;
constexpr uint32_t kStack = 13;
constexpr uint32_t kStackFree = 14;
constexpr uint32_t kStackBuildView = 15;
constexpr uint32_t kStepReturn = 4;
constexpr uint32_t kStackType = 10;
constexpr uint32_t kEntryDelete = 1;

std::string dataFile(const std::string& name) { return "/opt/vxr-tests/data/" + name; }
std::string program(int bits) { return dataFile("recursion_target" + std::to_string(bits)); }
const char kSourceName[] = "recursion_target.c";

// The source file's lines.
std::vector<std::string> sourceLines() {
    std::ifstream in(dataFile(kSourceName));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The number of the source line that holds `mark`; 0 without one.
unsigned lineWith(const std::string& mark) {
    const std::vector<std::string> lines = sourceLines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(mark) != std::string::npos) return unsigned(i + 1);
    return 0;
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The number a text such as "0x10000450" or "10000450" gives; 0 for none.
unsigned long long hexValue(const std::string& text) {
    const size_t at = text.find_first_of("0123456789abcdefABCDEF");
    if (at == std::string::npos) return 0;
    return std::stoull(text.substr(at), nullptr, 16);
}

// What the binutils said of a fixture: addr2line's line at each line-table
// row and objdump's instructions with their function.
struct Oracle {
    struct Instruction {
        std::string function;
        unsigned long long address;
        std::string word, mnemonic, operands;
    };
    std::map<unsigned long long, unsigned> lines;
    std::vector<Instruction> code;

    explicit Oracle(const std::string& fixture) {
        std::ifstream in(fixture + ".oracle");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "row") {
                // "0x<address>\t<file>:<line>[ (discriminator n)]"
                std::string address, place;
                words >> address >> place;
                const std::string number = place.substr(place.rfind(':') + 1);
                if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
                lines[std::stoull(address, nullptr, 16)] = unsigned(std::stoul(number));
            } else if (kind == "insn") {
                Instruction i;
                std::string address;
                words >> i.function >> address >> i.word >> i.mnemonic >> i.operands;
                // 64-bit code labels are ".name".
                if (!i.function.empty() && i.function[0] == '.') i.function.erase(0, 1);
                i.address = std::stoull(address, nullptr, 16);
                code.push_back(i);
            }
        }
    }
    // addr2line's line for an address: the row it lies in.
    unsigned lineAt(unsigned long long address) const {
        auto it = lines.upper_bound(address);
        return it == lines.begin() ? 0 : (--it)->second;
    }
    // The addresses of the calls to `callee` in `caller`.
    std::vector<unsigned long long> calls(const std::string& caller, const std::string& callee) const {
        std::vector<unsigned long long> out;
        for (const Instruction& i : code) {
            if (i.function != caller || i.mnemonic != "bl") continue;
            for (const Instruction& target : code)
                if (target.function == callee && target.address == hexValue(i.operands)) {
                    out.push_back(i.address);
                    break;
                }
        }
        return out;
    }
    // A function's instructions; the data words objdump shows after the
    // code of some (".long") are not its.
    std::vector<const Instruction*> of(const std::string& function) const {
        std::vector<const Instruction*> out;
        for (const Instruction& i : code)
            if (i.function == function && i.mnemonic != ".long") out.push_back(&i);
        return out;
    }
};

// The items of one change packet.
std::vector<uint32_t> items(const Packet& p) {
    const uint32_t count = p.u32(16);
    if (count == 1) return {20};
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < count; ++i) at.push_back(p.u32(20 + 4 * i));
    return at;
}

// One stack item: the unit, its frame count, the first changed entry, the
// status, and the changed frames' rows of column texts, innermost first
// (the packet has them from the outermost changed frame).
struct StackItem {
    uint32_t unit = 0, entries = 0, firstChanged = 0, status = 0;
    struct Frame {
        unsigned number;
        std::vector<std::string> columns;  // entry, name, file, return address, recursion, ...
        unsigned partId;
    };
    std::vector<Frame> frames;
};

StackItem stackItem(const Packet& p, uint32_t o) {
    StackItem s{p.u32(o), p.u32(o + 4), p.u32(o + 8), p.u32(o + 12), {}};
    if (s.entries == 0) return s;
    const uint32_t changed = s.entries - s.firstChanged + 1;
    for (uint32_t i = 0; i < changed; ++i) {
        const uint32_t f = s.entries > 1 ? p.u32(o + 16 + 4 * i) : o + 16;
        StackItem::Frame frame{p.u16(f), {}, 0};
        for (uint32_t c = 0; c < 8; ++c) frame.columns.push_back(p.text(p.u32(f + 2 + 4 * c)));
        // Row 8 is zero; then remaining stack, parameter count, view
        // count and the contexts' offset.
        EXPECT_EQ(p.u32(f + 2 + 4 * 8), 0u);
        EXPECT_EQ(p.u32(f + 2 + 4 * 11), 3u);
        frame.partId = p.u16(p.u32(f + 2 + 4 * 12));
        s.frames.insert(s.frames.begin(), frame);
    }
    return s;
}

// The unit's line in view 1 of a program state item at level 308.
struct UnitLine {
    uint32_t partId = 0, file = 0, line = 0;
};

std::string partGetRequest(uint32_t partId, uint16_t view, uint32_t file, uint32_t first, uint32_t count) {
    return request(kPartGet, be16(uint16_t(partId)) + be16(view) + bigEndian32(file) + bigEndian32(first) +
                                 bigEndian32(count));
}

// The line texts of a part get reply, and their attribute bytes.
std::vector<std::string> partLines(const Packet& p, std::vector<uint8_t>* attributes = nullptr) {
    const uint32_t n = p.u32(24);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = n == 1 ? 28 : p.u32(28 + 4 * i);
        out.push_back(p.text(p.u32(r + 1)));
        if (attributes != nullptr) attributes->push_back(r < p.bytes.size() ? uint8_t(p.bytes[r]) : 0);
    }
    return out;
}

class StackSession : public GuestSession {
protected:
    void SetUp() override {
        GuestSession::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(begin());
        // Counting long enough to be halted in the innermost call, a few
        // seconds in the test machine.
        const Packet reply = call(kPrepare, prepareRequest(program(GetParam()), "400000000"));
        ASSERT_EQ(reply.returnCode(), 0u) << reply.message() << " stderr: " << err();
        ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
        take();
        // On a busy machine the first halt may come before the loop.
        const unsigned stop = lineWith("/* stop */");
        for (int i = 0; i < 5 && unit_.line != stop; ++i) {
            ASSERT_TRUE(peer_.sendBytes(frame(executeRequest(kGo))));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_TRUE(peer_.send(kHalt));
            const Packet halted = readReply(kExecute);
            ASSERT_EQ(halted.returnCode(), 0u) << halted.message();
            take();
            std::printf("halted at part %u file %u line %u\n", unit_.partId, unit_.file, unit_.line);
        }
    }
    // Every change packet of the last reply: the engine writes them before
    // it answers the next request.
    void settle() { call(kProcessDetails, request(kProcessDetails)); }
    // The unit line and stack items read since the last call.
    void take() {
        settle();
        stacks_.clear();
        for (const Packet& p : changes_) {
            for (uint32_t o : items(p)) {
                if (p.u32(4) == kPStateType && p.u32(o + 12) == 1) {
                    const uint32_t views = o + 16 + 3 * 12;
                    unit_ = UnitLine{p.u16(views), p.u32(views + 4), p.u32(views + 8)};
                }
                if (p.u32(4) == kStackType) stacks_.push_back(stackItem(p, o));
            }
        }
        changes_.clear();
    }
    Packet execute(uint32_t kind) {
        const Packet reply = run(kind);
        take();
        std::printf("  at part %u file %u line %u\n", unit_.partId, unit_.file, unit_.line);
        return reply;
    }
    // The build-view reply's context of a stack entry.
    UnitLine frameView(unsigned entry, uint16_t* view) {
        const Packet p = call(kStackBuildView, request(kStackBuildView, bigEndian32(1) + bigEndian32(entry)));
        EXPECT_EQ(p.returnCode(), 0u) << entry << ": " << p.message();
        *view = p.u16(26);
        return UnitLine{p.u16(24), p.u32(28), p.u32(32)};
    }

    UnitLine unit_;
    std::vector<StackItem> stacks_;
};

TEST_P(StackSession, RecursionThreeDeepShowsItsCallChainAndAReturnRewritesTheNewInnermostFrameAndItsCaller) {
    const Oracle oracle(program(GetParam()));
    const unsigned stop = lineWith("/* stop */");
    const unsigned callLine = lineWith("/* call */");
    const unsigned outerLine = lineWith("/* outer call */");
    ASSERT_NE(stop, 0u);
    ASSERT_EQ(oracle.calls("depth", "depth").size(), 1u);
    ASSERT_EQ(oracle.calls("main", "depth").size(), 1u);
    const unsigned long long innerCall = oracle.calls("depth", "depth")[0];
    const unsigned long long outerCall = oracle.calls("main", "depth")[0];
    EXPECT_EQ(oracle.lineAt(innerCall), callLine);
    EXPECT_EQ(oracle.lineAt(outerCall), outerLine);

    // Halted in depth(0)'s loop.
    ASSERT_EQ(unit_.line, stop);
    const UnitLine stopped = unit_;

    // The stack: depth three times, then main; entries counted from the
    // outermost frame, recursion numbers by scope, return addresses after
    // each call.
    ASSERT_EQ(call(kStack, request(kStack, bigEndian32(1))).returnCode(), 0u);
    take();
    ASSERT_EQ(stacks_.size(), 1u);
    const StackItem built = stacks_[0];
    EXPECT_EQ(built.unit, 1u);
    EXPECT_EQ(built.status, 6u);
    ASSERT_GE(built.entries, 4u);
    ASSERT_EQ(built.frames.size(), built.entries);
    const struct {
        const char* name;
        const char* recursion;
        unsigned long long returnAddress;  // 0: none shown
        unsigned viewLine;
    } chain[] = {{"depth", "2", 0, stop},
                 {"depth", "1", innerCall + 4, callLine},
                 {"depth", "0", innerCall + 4, callLine},
                 {"main", "0", outerCall + 4, outerLine}};
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const StackItem::Frame& f = built.frames[i];
        std::printf("frame %u:", f.number);
        for (const std::string& c : f.columns) std::printf(" [%s]", c.c_str());
        std::printf("\n");
        EXPECT_EQ(f.number, built.entries - i);
        EXPECT_EQ(f.columns[0], std::to_string(built.entries - i));
        EXPECT_EQ(f.columns[1].substr(0, f.columns[1].find('(')), chain[i].name);
        EXPECT_EQ(f.columns[2], "recursion_target");
        EXPECT_EQ(f.columns[4], chain[i].recursion);
        EXPECT_EQ(f.partId, stopped.partId);
        if (chain[i].returnAddress == 0)
            EXPECT_EQ(f.columns[3], "  ");
        else
            EXPECT_EQ(hexValue(f.columns[3]), chain[i].returnAddress) << f.columns[3];
        // The frame's view: the disassembly line of its call, or of the
        // stop for the innermost frame.
        uint16_t view = 0;
        const UnitLine at = frameView(built.entries - i, &view);
        EXPECT_EQ(at.partId, stopped.partId);
        EXPECT_EQ(view, 2u);
        const std::vector<std::string> shown =
            partLines(call(kPartGet, partGetRequest(at.partId, 2, 1, at.line, 1)));
        ASSERT_EQ(shown.size(), 1u);
        std::printf("  view line %u: %s\n", at.line, shown[0].c_str());
        const unsigned long long address = hexValue(shown[0]);
        if (chain[i].returnAddress != 0)
            EXPECT_EQ(address, chain[i].returnAddress - 4) << shown[0];
        EXPECT_EQ(oracle.lineAt(address), chain[i].viewLine) << shown[0];
    }

    // A return from depth(0): the new innermost frame, standing where the
    // return stopped, and its caller. The innermost frame has no return
    // location or size of its own, so it never matches the record it had
    // as a caller; without option 0x400 the matched frame next to it
    // counts as changed too.
    const Packet back = execute(kStepReturn);
    ASSERT_EQ(back.returnCode(), 0u) << back.message();
    EXPECT_EQ(unit_.line, callLine);
    ASSERT_EQ(stacks_.size(), 1u);
    const StackItem returned = stacks_[0];
    EXPECT_EQ(returned.entries, built.entries - 1);
    EXPECT_EQ(returned.status, 4u);
    ASSERT_EQ(returned.frames.size(), 2u);
    EXPECT_EQ(returned.frames[0].number, returned.entries);
    EXPECT_EQ(returned.frames[0].columns[1], "depth()");
    EXPECT_EQ(returned.frames[0].columns[3], "  ");
    EXPECT_EQ(returned.frames[0].columns[4], "1");
    EXPECT_EQ(returned.frames[1].columns[1], "depth()");
    EXPECT_EQ(hexValue(returned.frames[1].columns[3]), innerCall + 4);
    EXPECT_EQ(returned.frames[1].columns[4], "0");
    uint16_t view = 0;
    const UnitLine now = frameView(returned.entries, &view);
    const std::vector<std::string> shown = partLines(call(kPartGet, partGetRequest(now.partId, view, 1, now.line, 1)));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(hexValue(shown[0]), innerCall + 4) << shown[0];

    // A line step in the same function at the same depth: no stack item.
    const Packet next = execute(kStep);
    ASSERT_EQ(next.returnCode(), 0u) << next.message();
    EXPECT_EQ(unit_.line, lineWith("/* back */"));
    EXPECT_TRUE(stacks_.empty());

    // The stack freed: its deleted item.
    ASSERT_EQ(call(kStackFree, request(kStackFree, bigEndian32(1))).returnCode(), 0u);
    take();
    ASSERT_EQ(stacks_.size(), 1u);
    EXPECT_EQ(stacks_[0].unit, 1u);
    EXPECT_EQ(stacks_[0].entries, 0u);
    EXPECT_NE(stacks_[0].status & kEntryDelete, 0u);

    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
}

TEST_P(StackSession, SourceAndDisassemblyViewsOfTheUnitShowTheFileAndObjdumpsWords) {
    const Oracle oracle(program(GetParam()));
    // Halted in the unit's part.
    ASSERT_NE(unit_.partId, 0u);
    ASSERT_EQ(unit_.line, lineWith("/* stop */"));
    const std::vector<std::string> file = sourceLines();
    ASSERT_FALSE(file.empty());

    const Packet source = call(kPartGet, partGetRequest(unit_.partId, 1, unit_.file, 1, uint32_t(file.size())));
    ASSERT_EQ(source.returnCode(), 0u) << source.message();
    std::vector<uint8_t> attributes;
    const std::vector<std::string> shown = partLines(source, &attributes);
    ASSERT_EQ(shown.size(), file.size());
    std::set<unsigned> codeLines;
    for (const auto& row : oracle.lines) codeLines.insert(row.second);
    for (size_t i = 0; i < file.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The line number five wide, a blank, the line.
        char number[16];
        std::snprintf(number, sizeof number, "%5zu ", i + 1);
        ASSERT_GE(shown[i].size(), 6u) << shown[i];
        EXPECT_EQ(shown[i].substr(0, 6), number);
        EXPECT_EQ(withoutTrailingBlanks(shown[i].substr(6)), withoutTrailingBlanks(file[i]));
        // The code mark exactly on the line table's lines.
        EXPECT_EQ((attributes[i] & 0x80) != 0, codeLines.count(unsigned(i + 1)) == 1);
    }

    // The disassembly view: each line with an address has objdump's word
    // there; every instruction of depth and main is shown.
    std::vector<const Oracle::Instruction*> expected = oracle.of("depth");
    for (const Oracle::Instruction* i : oracle.of("main")) expected.push_back(i);
    ASSERT_FALSE(expected.empty());
    std::map<unsigned long long, std::string> words;
    for (const Oracle::Instruction& i : oracle.code) words[i.address] = i.word;
    std::map<unsigned long long, bool> seen;
    for (uint32_t first = 1; first < 2000; first += 100) {
        const Packet part = call(kPartGet, partGetRequest(unit_.partId, 2, 1, first, 100));
        if (part.returnCode() != 0) break;
        const std::vector<std::string> lines = partLines(part);
        for (const std::string& line : lines) {
            // "0x<address> [<label>] <word> <instruction>", the address as
            // wide as the debuggee's.
            std::istringstream in(line);
            std::string address, word;
            in >> address;
            if (address.rfind("0x", 0) != 0) continue;
            EXPECT_EQ(address.size(), 2u + GetParam() / 4) << line;
            while (in >> word && (word.size() != 8 || word.find_first_not_of("0123456789ABCDEF") != std::string::npos)) {
            }
            const unsigned long long at = hexValue(address);
            auto it = words.find(at);
            if (it == words.end()) continue;
            std::transform(word.begin(), word.end(), word.begin(), [](char c) { return char(std::tolower(c)); });
            EXPECT_EQ(word, it->second) << line;
            seen[at] = true;
        }
        if (lines.size() < 100) break;
    }
    for (const Oracle::Instruction* i : expected) EXPECT_TRUE(seen[i->address]) << std::hex << i->address;

    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bits, StackSession, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "ppc" + std::to_string(info.param);
                         });

}  // namespace
