// The stack of a real debuggee in the test machine, as a user interface
// sees it: the engine program prepares 32- and 64-bit builds of
// recursion_target.c, runs it to lines down a recursion three deep and
// shows its stack, each frame's view, deeper calls, a return and a step,
// the source, disassembly and mixed views, string finds, conversions,
// qualification and entry-where. Held against addr2line's lines and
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
constexpr uint32_t kRunTo = 8;
constexpr uint32_t kStringFind = 24;
constexpr uint32_t kViewsVerify = 28;
constexpr uint32_t kEntryWhere = 43;
constexpr uint32_t kContextConvert = 50;
constexpr uint32_t kContextQualGet = 211;
constexpr uint32_t kStackType = 10;
constexpr uint32_t kEntryDelete = 1;
constexpr uint32_t kBreakpointLocation = 1;
constexpr uint32_t kBreakpointClear = 32;
constexpr uint32_t kBreakpointType = 2;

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
        // A short count: every stop comes from a run to a line.
        const Packet reply = call(kPrepare, prepareRequest(program(GetParam()), "3"));
        ASSERT_EQ(reply.returnCode(), 0u) << reply.message() << " stderr: " << err();
        const Packet started = call(kStart, request(kStart), 30000);
        ASSERT_EQ(started.returnCode(), 0u) << started.message();
        take();
        atStart_ = unit_;
        // The function of the recursion, found as a user finds it.
        const Packet found = call(kEntrySearch, searchRequest(0, "depth"));
        ASSERT_EQ(found.returnCode(), 0u) << found.message();
        const std::vector<EntryRecord> records = entryRecords(found);
        ASSERT_EQ(records.size(), 1u);
        depth_ = records[0];
        ASSERT_NE(depth_.partId, 0u);
        ASSERT_EQ(depth_.view, 1u);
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
    // Runs to a line of the program's source.
    void runTo(unsigned line) {
        const Packet reply = call(kExecute, executeRequest(kRunTo, uint16_t(depth_.partId), depth_.file, line), 60000);
        ASSERT_EQ(reply.returnCode(), 0u) << reply.message();
        take();
        std::printf("run to line %u: at part %u file %u line %u\n", line, unit_.partId, unit_.file, unit_.line);
        ASSERT_EQ(unit_.line, line);
    }
    // The build-view reply's context of a stack entry.
    UnitLine frameView(unsigned entry, uint16_t* view) {
        const Packet p = call(kStackBuildView, request(kStackBuildView, bigEndian32(1) + bigEndian32(entry)));
        EXPECT_EQ(p.returnCode(), 0u) << entry << ": " << p.message();
        *view = p.u16(26);
        return UnitLine{p.u16(24), p.u32(28), p.u32(32)};
    }
    // The address at the start of a disassembly line.
    unsigned long long lineAddress(uint32_t partId, uint32_t line) {
        const std::vector<std::string> shown = partLines(call(kPartGet, partGetRequest(partId, 2, 1, line, 1)));
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? 0 : hexValue(shown[0]);
    }
    // Every line of a view, read a hundred at a time.
    std::vector<std::string> viewLines(uint16_t view, uint32_t file) {
        std::vector<std::string> all;
        for (uint32_t first = 1;; first += 100) {
            const Packet part = call(kPartGet, partGetRequest(depth_.partId, view, file, first, 100));
            if (part.returnCode() != 0) break;
            const std::vector<std::string> lines = partLines(part);
            all.insert(all.end(), lines.begin(), lines.end());
            if (lines.size() < 100) break;
        }
        return all;
    }

    // The breakpoint items of the change packets read so far: id and the
    // installations' address text.
    std::vector<std::pair<uint32_t, std::string>> breakpointItems() {
        settle();
        std::vector<std::pair<uint32_t, std::string>> out;
        for (size_t i = 0; i < changes_.size();) {
            if (changes_[i].u32(4) != kBreakpointType) {
                ++i;
                continue;
            }
            for (uint32_t o : items(changes_[i]))
                out.emplace_back(changes_[i].u32(o), changes_[i].text(changes_[i].u32(o + 74)));
            changes_.erase(changes_.begin() + long(i));
        }
        return out;
    }

    EntryRecord depth_{};
    UnitLine unit_;
    UnitLine atStart_;
    std::vector<StackItem> stacks_;
};

TEST_P(StackSession, RecursionThreeDeepShowsItsCallChainAndEachStopReportsTheFramesThatChanged) {
    const Oracle oracle(program(GetParam()));
    const unsigned stop = lineWith("/* stop */");
    const unsigned callLine = lineWith("/* call */");
    const unsigned outerLine = lineWith("/* outer call */");
    const unsigned firstLine = lineWith("int below = 0;");
    ASSERT_NE(stop, 0u);
    ASSERT_NE(firstLine, 0u);
    ASSERT_EQ(oracle.calls("depth", "depth").size(), 1u);
    ASSERT_EQ(oracle.calls("main", "depth").size(), 1u);
    const unsigned long long innerCall = oracle.calls("depth", "depth")[0];
    const unsigned long long outerCall = oracle.calls("main", "depth")[0];
    EXPECT_EQ(oracle.lineAt(innerCall), callLine);
    EXPECT_EQ(oracle.lineAt(outerCall), outerLine);

    // depth(2) at its call: the stack switched on there.
    ASSERT_NO_FATAL_FAILURE(runTo(callLine));
    ASSERT_EQ(call(kStack, request(kStack, bigEndian32(1))).returnCode(), 0u);
    take();
    ASSERT_EQ(stacks_.size(), 1u);
    EXPECT_EQ(stacks_[0].status, 6u);
    const unsigned outerEntries = stacks_[0].entries;

    // Deeper calls: the new innermost frame and its caller, whose view is
    // now its call.
    const struct {
        unsigned line;
        const char* recursion;  // of the new innermost frame
        unsigned long long call;
    } deeper[] = {{firstLine, "1", innerCall}, {stop, "2", innerCall}};
    for (unsigned k = 0; k < 2; ++k) {
        SCOPED_TRACE(deeper[k].line);
        ASSERT_NO_FATAL_FAILURE(runTo(deeper[k].line));
        ASSERT_EQ(stacks_.size(), 1u);
        const StackItem& item = stacks_[0];
        EXPECT_EQ(item.entries, outerEntries + 1 + k);
        EXPECT_EQ(item.status, 4u);
        ASSERT_EQ(item.frames.size(), 2u);
        EXPECT_EQ(item.frames[0].columns[3], "  ");
        EXPECT_EQ(item.frames[0].columns[4], deeper[k].recursion);
        EXPECT_EQ(hexValue(item.frames[1].columns[3]), deeper[k].call + 4) << item.frames[1].columns[3];
        uint16_t view = 0;
        const UnitLine caller = frameView(item.entries - 1, &view);
        EXPECT_EQ(view, 2u);
        EXPECT_EQ(lineAddress(caller.partId, caller.line), deeper[k].call);
    }
    const UnitLine stopped = unit_;

    // The whole stack again: depth three times, then main; entries counted
    // from the outermost frame, recursion numbers by scope, return
    // addresses after each call.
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
        const unsigned long long address = lineAddress(at.partId, at.line);
        if (chain[i].returnAddress != 0) {
            EXPECT_EQ(address, chain[i].returnAddress - 4);
        }
        EXPECT_EQ(oracle.lineAt(address), chain[i].viewLine) << std::hex << address;
    }
    // Frames in code without debug information are no recursion of one
    // another.
    for (unsigned i = 4; i < built.frames.size(); ++i) EXPECT_EQ(built.frames[i].columns[4], "0") << i;

    // A return from depth(0): one frame changed, the new innermost one,
    // standing where the return stopped.
    const Packet back = execute(kStepReturn);
    ASSERT_EQ(back.returnCode(), 0u) << back.message();
    EXPECT_EQ(unit_.line, callLine);
    ASSERT_EQ(stacks_.size(), 1u);
    const StackItem returned = stacks_[0];
    EXPECT_EQ(returned.entries, built.entries - 1);
    EXPECT_EQ(returned.status, 4u);
    ASSERT_EQ(returned.frames.size(), 1u);
    EXPECT_EQ(returned.frames[0].number, returned.entries);
    EXPECT_EQ(returned.frames[0].columns[1].substr(0, 5), "depth");
    EXPECT_EQ(returned.frames[0].columns[3], "  ");
    EXPECT_EQ(returned.frames[0].columns[4], "1");
    uint16_t view = 0;
    const UnitLine now = frameView(returned.entries, &view);
    EXPECT_EQ(view, 2u);
    const unsigned long long resumed = lineAddress(now.partId, now.line);
    EXPECT_EQ(resumed, innerCall + 4);
    EXPECT_EQ(oracle.lineAt(resumed), callLine);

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

// String finds, conversions, qualification and entry-where at the stop,
// against the views' own lines, objdump and addr2line.
TEST_P(StackSession, FindsConversionsQualificationAndEntryWhereAgreeWithTheBinutils) {
    const Oracle oracle(program(GetParam()));
    const unsigned stop = lineWith("/* stop */");
    ASSERT_NO_FATAL_FAILURE(runTo(stop));
    const uint16_t part = uint16_t(depth_.partId);
    const uint32_t file = depth_.file;
    const Packet verified = call(kViewsVerify, request(kViewsVerify, be16(part) + bigEndian32(file)));
    ASSERT_EQ(verified.returnCode(), 0u) << verified.message();
    const std::vector<const Oracle::Instruction*> code = oracle.of("depth");
    ASSERT_FALSE(code.empty());
    const unsigned long long entryAddress = code[0]->address;

    // Entry-where: the function's first instruction in the disassembly and
    // its line in the source.
    const Packet where = call(kEntryWhere, request(kEntryWhere, bigEndian32(depth_.id)));
    ASSERT_EQ(where.returnCode(), 0u) << where.message();
    ASSERT_EQ(where.u32(24), 3u);
    struct Context {
        uint32_t partId, view, file, line;
    };
    Context views[3];
    for (unsigned v = 0; v < 3; ++v) {
        const uint32_t o = 28 + 12 * v;
        views[v] = Context{where.u16(o), where.u16(o + 2), where.u32(o + 4), where.u32(o + 8)};
        EXPECT_EQ(views[v].partId, part);
        EXPECT_EQ(views[v].view, v + 1);
    }
    EXPECT_EQ(views[0].line, oracle.lineAt(entryAddress));
    EXPECT_EQ(lineAddress(part, views[1].line), entryAddress);
    const std::vector<std::string> mixed = viewLines(3, file);
    EXPECT_GE(views[2].line, 1u);
    EXPECT_LE(views[2].line, mixed.size());

    // The stop line converts to the disassembly line of its first address
    // and to that address's mixed line; the mixed line converts back.
    unsigned long long first = ~0ull;
    for (const auto& row : oracle.lines)
        if (row.second == stop) first = std::min(first, row.first);
    ASSERT_NE(first, ~0ull);
    auto convert = [&](uint16_t view, uint32_t fileNumber, uint32_t line, uint16_t target) {
        const Packet p = call(kContextConvert, request(kContextConvert, be16(part) + be16(view) +
                                                                            bigEndian32(fileNumber) +
                                                                            bigEndian32(line) + be16(target)));
        EXPECT_EQ(p.returnCode(), 0u) << p.message();
        EXPECT_EQ(p.u16(24), part);
        EXPECT_EQ(p.u16(26), target);
        return p.u32(32);
    };
    const uint32_t d = convert(1, file, stop, 2);
    EXPECT_EQ(lineAddress(part, d), first);
    const uint32_t m = convert(1, file, stop, 3);
    ASSERT_GE(m, 1u);
    ASSERT_LE(m, mixed.size());
    EXPECT_EQ(convert(2, 1, d, 3), m);
    EXPECT_EQ(convert(3, file, m, 2), d);
    EXPECT_EQ(convert(3, file, m, 1), stop);

    // Qualification of the stop line: depth's entry, once per code address
    // of the line.
    const Packet qual = call(kContextQualGet, request(kContextQualGet, be16(part) + be16(1) + bigEndian32(file) +
                                                                           bigEndian32(stop)));
    ASSERT_EQ(qual.returnCode(), 0u) << qual.message();
    const uint32_t ids = qual.u32(24);
    ASSERT_GE(ids, 1u);
    for (uint32_t i = 0; i < ids; ++i) EXPECT_EQ(qual.u32(32 + 4 * i), depth_.id) << i;

    // String finds from the line after a unique text wrap round to it, in
    // the source, disassembly and mixed views.
    const std::string signature = "static int depth(";
    const unsigned definition = lineWith(signature);
    ASSERT_NE(definition, 0u);
    struct Find {
        uint16_t view;
        uint32_t file, line;
        std::string text;
    };
    const std::vector<std::string> disassembly = viewLines(2, 1);
    ASSERT_GE(disassembly.size(), views[1].line);
    // The entry's disassembly line after its address column.
    const std::string entryText = withoutTrailingBlanks(disassembly[views[1].line - 1].substr(2 + GetParam() / 4));
    unsigned mixedDefinition = 0;
    for (unsigned i = 0; i < mixed.size() && mixedDefinition == 0; ++i)
        if (mixed[i].find(signature) != std::string::npos) mixedDefinition = i + 1;
    ASSERT_NE(mixedDefinition, 0u);
    const Find finds[] = {{1, file, definition, signature},
                          {2, 1, views[1].line, entryText},
                          {3, file, mixedDefinition, signature}};
    for (const Find& f : finds) {
        SCOPED_TRACE(f.view);
        const std::vector<std::string> lines = f.view == 2 ? disassembly : f.view == 3 ? mixed : viewLines(1, file);
        ASSERT_GE(lines.size(), f.line);
        // Where the search from the next line finds the text, wrapping.
        unsigned expected = 0;
        for (size_t k = 0; k < lines.size() && expected == 0; ++k) {
            const size_t at = (f.line + k) % lines.size();  // from line f.line + 1
            if (lines[at].find(f.text) != std::string::npos) expected = unsigned(at + 1);
        }
        const uint32_t count = uint32_t(lines.size());
        const Packet found = call(kStringFind, request(kStringFind, be16(part) + be16(f.view) + bigEndian32(f.file) +
                                                                        bigEndian32(f.line + 1) + bigEndian32(36) +
                                                                        bigEndian32(count) + bigEndian32(0) +
                                                                        bigEndian32(1) + string16(f.text)));
        ASSERT_EQ(found.returnCode(), 0u) << found.message();
        EXPECT_EQ(found.u32(24), expected) << f.text;
        EXPECT_NE(found.u32(28), 0u);
    }
    std::printf("stop line %u: disassembly %u, mixed %u; entry-where %u/%u/%u\n", stop, d, m, views[0].line,
                views[1].line, views[2].line);

    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
}

TEST_P(StackSession, SourceAndDisassemblyViewsOfTheUnitShowTheFileAndObjdumpsWords) {
    const Oracle oracle(program(GetParam()));
    ASSERT_NO_FATAL_FAILURE(runTo(lineWith("/* stop */")));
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

// A line breakpoint request for a line of a part's file: new, line kind,
// enabled, every hit from the first.
std::string lineBreakpointRequest(uint32_t partId, uint32_t file, uint32_t line) {
    std::string b = be16(1) + be16(0) + be16(0x8000) + bigEndian32(1) + bigEndian32(0) + bigEndian32(1);
    for (int i = 0; i < 5; ++i) b += bigEndian32(0);  // no texts, no condition
    for (int i = 0; i < 4; ++i) b += bigEndian32(0);  // thread, id, entry id, unused
    b += be16(uint16_t(partId)) + be16(1) + bigEndian32(file) + bigEndian32(line);
    return request(kBreakpointLocation, b);
}

// The start stops where main's second line-table row is (its body, past the
// prolog); a line breakpoint stops at addr2line's first address of its line
// and, deleted, is not hit again.
TEST_P(StackSession, TheStartStopsInMainsBodyAndALineBreakpointStopsUntilDeleted) {
    const Oracle oracle(program(GetParam()));
    std::vector<unsigned long long> mainRows;
    const std::vector<const Oracle::Instruction*> mainCode = oracle.of("main");
    ASSERT_FALSE(mainCode.empty());
    for (const auto& row : oracle.lines)
        if (row.first >= mainCode.front()->address && row.first <= mainCode.back()->address)
            mainRows.push_back(row.first);
    ASSERT_GE(mainRows.size(), 2u);
    std::printf("start: at part %u file %u line %u\n", atStart_.partId, atStart_.file, atStart_.line);
    EXPECT_EQ(atStart_.line, oracle.lineAt(mainRows[1]));
    EXPECT_EQ(atStart_.partId, depth_.partId);

    const unsigned back = lineWith("/* back */");
    ASSERT_NE(back, 0u);
    unsigned long long firstAddress = 0;
    for (const auto& row : oracle.lines)
        if (row.second == back && (firstAddress == 0 || row.first < firstAddress)) firstAddress = row.first;
    ASSERT_NE(firstAddress, 0u);
    const Packet set = call(kBreakpointLocation, lineBreakpointRequest(depth_.partId, depth_.file, back));
    ASSERT_EQ(set.returnCode(), 0u) << set.message();
    const std::vector<std::pair<uint32_t, std::string>> made = breakpointItems();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(hexValue(made[0].second), firstAddress) << made[0].second;
    const uint32_t id = made[0].first;

    execute(kGo);
    EXPECT_EQ(unit_.line, back);
    const Packet cleared = call(kBreakpointClear, request(kBreakpointClear, bigEndian32(id)));
    EXPECT_EQ(cleared.returnCode(), 0u) << cleared.message();
    const Packet end = execute(kGo);
    EXPECT_EQ(end.u16(24 + 4), kStoppedAtEnd) << stopNames(end);
}

INSTANTIATE_TEST_SUITE_P(Bits, StackSession, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "ppc" + std::to_string(info.param);
                         });

}  // namespace
