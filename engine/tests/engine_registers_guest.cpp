// Registers, storage monitors and raw storage of a real debuggee in the test
// machine, as a user interface sees them: the engine program prepares 32-
// and 64-bit builds of registers_target.c and runs it to the line after it
// loaded known values into GPR14-16 and FPR14. The register packet shows
// them and the r1, r2 and r13 the debuggee printed, at its width, and IAR
// at the line's first address (readelf's line table); written registers
// are what the debuggee reads next; a storage monitor of the global table
// (readelf's address) shows its bytes and after a step exactly the line
// that changed; without an evaluator a monitor of a global int is
// address-only at readelf's address; get-block across the end of a mapping gives the readable
// bytes, then unreadable blocks summing to the count; put-block and update
// are what the debuggee prints.
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/guest_session.h"

namespace {

using namespace guest_session;

constexpr uint32_t kMonitorCreate = 3;
constexpr uint32_t kExpressionType = 4;
constexpr uint32_t kRunTo = 8;
constexpr uint32_t kLocals = 40;
constexpr uint32_t kLocalsFree = 41;
constexpr uint32_t kStorageCreate = 18;
constexpr uint32_t kStorageUpdate = 23;
constexpr uint32_t kRegisterMonitor = 54;
constexpr uint32_t kRegisterSet = 57;
constexpr uint32_t kGetBlock = 71;
constexpr uint32_t kPutBlock = 72;
constexpr uint32_t kRegisterGroups = 216;
constexpr uint32_t kRegisterType = 14;
constexpr uint32_t kStorageType = 9;

std::string dataFile(const std::string& name) { return "/opt/vxr-tests/data/" + name; }
std::string program(int bits) { return dataFile("registers_target" + std::to_string(bits)); }

// readelf's data objects and line-table rows of the program.
struct Oracle {
    std::map<std::string, unsigned long long> objects;
    std::multimap<unsigned, unsigned long long> rows;  // line -> address
    explicit Oracle(const std::string& path) {
        std::ifstream in(path + ".oracle");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind, a, b;
            words >> kind >> a >> b;
            if (kind == "object") objects[a] = std::stoull(b, nullptr, 16);
            if (kind == "row") rows.emplace(unsigned(std::stoul(a)), std::stoull(b, nullptr, 16));
        }
    }
    // The first address of a line.
    unsigned long long lineAddress(unsigned line) const {
        unsigned long long lowest = 0;
        for (auto it = rows.lower_bound(line); it != rows.upper_bound(line); ++it)
            if (lowest == 0 || it->second < lowest) lowest = it->second;
        return lowest;
    }
};

unsigned lineWith(const std::string& mark) {
    std::ifstream in(dataFile("registers_target.c"));
    unsigned n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.find(mark) != std::string::npos) return n;
    }
    return 0;
}

std::string hex(unsigned long long v, unsigned digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", int(digits), v);
    return text;
}
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    return s;
}
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::vector<uint32_t> items(const Packet& p) {
    const uint32_t count = p.u32(16);
    if (count == 1) return {20};
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < count; ++i) at.push_back(p.u32(20 + 4 * i));
    return at;
}

struct Register {
    uint32_t group, id;
    std::string value;
};

struct StorageLine {
    uint32_t number;
    std::string text;
};
struct StorageItem {
    uint32_t id, count, flags;
    std::vector<StorageLine> lines;
};

class RegistersSession : public GuestSession {
protected:
    void SetUp() override {
        GuestSession::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(begin());
        const Packet reply = call(kPrepare, prepareRequest(program(GetParam()), ""));
        ASSERT_EQ(reply.returnCode(), 0u) << reply.message() << " stderr: " << err();
        // The process id as a string behind the date bytes, word and program.
        const std::string pid = reply.text(reply.u32(24 + 20));
        ASSERT_FALSE(pid.empty());
        pid_ = std::stoi(pid);
        ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
        settle();
        const Packet found = call(kEntrySearch, searchRequest(0, "main"));
        ASSERT_EQ(found.returnCode(), 0u) << found.message();
        const std::vector<EntryRecord> records = entryRecords(found);
        ASSERT_EQ(records.size(), 1u);
        main_ = records[0];
    }
    void settle() { call(kProcessDetails, request(kProcessDetails)); }
    // The register values and storage items of the packets since the last call.
    void take() {
        settle();
        for (const Packet& p : changes_) {
            types_ += " " + std::to_string(p.u32(4)) + "/" + std::to_string(p.u32(16));
            for (uint32_t o : items(p)) {
                if (p.u32(4) == kRegisterType)
                    registers_[p.text(p.u32(o + 12))] = Register{p.u32(o + 4), p.u32(o + 8), p.text(p.u32(o + 16))};
                if (p.u32(4) == kStorageType) {
                    StorageItem s{p.u16(o), p.u32(o + 54), p.u16(o + 58), {}};
                    const uint32_t lines = p.u32(o + 60);
                    for (uint32_t i = 0; s.flags != 0x8000 && i < s.count; ++i)
                        s.lines.push_back(StorageLine{p.u32(lines + 8 * i), p.text(p.u32(lines + 8 * i + 4))});
                    storage_.push_back(s);
                }
            }
        }
        changes_.clear();
    }
    void runTo(unsigned line) {
        const Packet reply = call(kExecute, executeRequest(kRunTo, uint16_t(main_.partId), main_.file, line));
        ASSERT_EQ(reply.returnCode(), 0u) << reply.message();
        take();
    }
    // Waits for a line of the debuggee's output that starts with `head`.
    std::string printed(const std::string& head) {
        std::string found;
        within(60, [&] {
            std::istringstream in(out());
            for (std::string line; std::getline(in, line);)
                if (line.rfind(head, 0) == 0) found = line;
            return !found.empty();
        });
        return found;
    }
    // The numbers after each word of a printed line.
    std::map<std::string, std::string> fields(const std::string& line) {
        std::map<std::string, std::string> out;
        std::istringstream in(line);
        for (std::string name, value; in >> name >> value;) out[name] = value;
        return out;
    }

    EntryRecord main_{};
    int pid_ = -1;
    std::string types_;  // of the change packets read, for the failure messages
    std::map<std::string, Register> registers_;
    std::vector<StorageItem> storage_;
};

TEST_P(RegistersSession, RegistersStorageMonitorsAndBlocksOfAStoppedDebuggee) {
    const int bits = GetParam();
    const unsigned digits = unsigned(bits / 4);
    const Oracle oracle(program(bits));
    const unsigned stop = lineWith("/* stop */");
    ASSERT_NE(stop, 0u);
    ASSERT_EQ(oracle.objects.count("table"), 1u);
    const unsigned long long table = oracle.objects.at("table");
    ASSERT_NO_FATAL_FAILURE(runTo(stop));
    const std::map<std::string, std::string> early = fields(printed("r1 "));
    ASSERT_EQ(early.size(), 3u) << out();

    // No evaluator beside the engine: a monitor of the global int is
    // address-only, at readelf's address.
    ASSERT_EQ(oracle.objects.count("counter"), 1u);
    const std::string monitor = std::string{char(0x80), 0} + be16(0) + bigEndian32(28) + bigEndian32(0) +
                                bigEndian32(0) + bigEndian32(0) + bigEndian32(44) + bigEndian32(56) +
                                bigEndian32(1) + bigEndian32(0) + be16(uint16_t(main_.partId)) + be16(1) +
                                bigEndian32(main_.file) + bigEndian32(stop) + string16("counter");
    const Packet created = call(kMonitorCreate, request(kMonitorCreate, monitor));
    ASSERT_EQ(created.returnCode(), 0u) << created.message();
    settle();
    std::string expressions;
    for (const Packet& p : changes_)
        if (p.u32(4) == kExpressionType) expressions += p.bytes;
    changes_.clear();
    char counterText[24];
    std::snprintf(counterText, sizeof counterText, "%llX", oracle.objects.at("counter"));
    EXPECT_NE(expressions.find("counter"), std::string::npos);
    EXPECT_NE(upper(expressions).find(counterText), std::string::npos) << "readelf's address " << counterText;

    // The groups, then every register of the general, floating-point and
    // special-purpose groups.
    const Packet groups = call(kRegisterGroups, request(kRegisterGroups));
    ASSERT_EQ(groups.returnCode(), 0u);
    const uint32_t count = groups.u32(24), table16 = groups.u32(28);
    std::map<std::string, uint32_t> groupIds;
    for (uint32_t g = 0; g < count; ++g) groupIds[groups.text(groups.u32(table16 + 8 * g + 4))] = groups.u32(table16 + 8 * g);
    for (const char* name : {"General", "Floating Point", "Special Purpose"}) {
        ASSERT_EQ(groupIds.count(name), 1u) << name;
        const Packet monitor =
            call(kRegisterMonitor, request(kRegisterMonitor, bigEndian32(1) + bigEndian32(groupIds[name]) +
                                                                 bigEndian32(0x80000000u)));
        ASSERT_EQ(monitor.returnCode(), 0u) << name << ": " << monitor.message();
    }
    take();
    const std::map<std::string, unsigned long long> known = {{"GPR14", 0x1414}, {"GPR15", 0x1515},
                                                             {"GPR16", 0x1616}};
    for (const auto& k : known) {
        ASSERT_EQ(registers_.count(k.first), 1u) << k.first;
        EXPECT_EQ(upper(registers_[k.first].value), hex(k.second, digits)) << k.first;
    }
    const std::map<std::string, std::string> printedRegisters = {{"GPR1", "r1"}, {"GPR2", "r2"}, {"GPR13", "r13"}};
    for (const auto& k : printedRegisters) {
        ASSERT_EQ(registers_.count(k.first), 1u) << k.first;
        EXPECT_EQ(upper(registers_[k.first].value), upper(hex(std::stoull(early.at(k.second), nullptr, 16), digits)))
            << k.first;
    }
    ASSERT_EQ(registers_.count("FPR14"), 1u);
    EXPECT_EQ(std::stod(trimmed(registers_["FPR14"].value)), 2.5) << registers_["FPR14"].value;
    ASSERT_EQ(registers_.count("IAR"), 1u);
    EXPECT_EQ(upper(registers_["IAR"].value), hex(oracle.lineAddress(stop), digits));

    // Written: the debuggee reads them next.
    for (const auto& write : std::vector<std::pair<std::string, std::string>>{{"GPR15", "2A2A"}, {"FPR14", "3.25"}}) {
        const std::string body = bigEndian32(1) + bigEndian32(0) + bigEndian32(registers_[write.first].id) +
                                 bigEndian32(24) + string16(write.second);
        const Packet set = call(kRegisterSet, request(kRegisterSet, body));
        EXPECT_EQ(set.returnCode(), 0u) << write.first << ": " << set.message();
    }
    // Read back: the written values, every other register as it was.
    const std::map<std::string, Register> before = registers_;
    registers_.clear();
    for (const auto& name : groupIds) {
        if (name.first != "General" && name.first != "Floating Point" && name.first != "Special Purpose") continue;
        call(kRegisterMonitor, request(kRegisterMonitor, bigEndian32(1) + bigEndian32(name.second) + bigEndian32(0x80000000u)));
    }
    take();
    std::map<std::string, Register> after = before;
    for (const auto& r : registers_) after[r.first] = r.second;
    EXPECT_EQ(upper(after["GPR15"].value), hex(0x2A2A, digits));
    EXPECT_EQ(std::stod(trimmed(after["FPR14"].value)), 3.25) << after["FPR14"].value;
    for (const auto& r : before)
        if (r.first != "GPR15" && r.first != "FPR14")
            EXPECT_EQ(after[r.first].value, r.second.value) << r.first << " changed by the writes";

    // A storage monitor of the table: four lines of sixteen bytes.
    const std::string address = "0x" + hex(table, digits);
    const std::string create = bigEndian32(0) + bigEndian32(3) + be16(1) + be16(1) + bigEndian32(16) +
                               bigEndian32(0x80000000u) + bigEndian32(32) + bigEndian32(48) + bigEndian32(60) +
                               bigEndian32(0) + bigEndian32(0) + std::string(12, '\0') + string16(address);
    const Packet made = call(kStorageCreate, request(kStorageCreate, create));
    ASSERT_EQ(made.returnCode(), 0u) << made.message();
    take();
    ASSERT_EQ(storage_.size(), 1u) << types_;
    ASSERT_EQ(storage_[0].lines.size(), 4u);
    const StorageItem first = storage_[0];
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(upper(first.lines[i].text.substr(1, digits)), hex(table + 16 * i, digits)) << i;
    EXPECT_NE(first.lines[0].text.find("05"), std::string::npos) << first.lines[0].text;
    storage_.clear();

    // A step to the line that changes table[5] reports nothing of the
    // monitor; the step over it exactly the first line.
    const Packet step = call(kExecute, executeRequest(kStep));
    ASSERT_EQ(step.returnCode(), 0u) << step.message();
    take();
    EXPECT_TRUE(storage_.empty()) << types_;
    const Packet over = call(kExecute, executeRequest(kStep));
    ASSERT_EQ(over.returnCode(), 0u) << over.message();
    take();
    ASSERT_EQ(storage_.size(), 1u) << types_;
    EXPECT_EQ(storage_[0].id, first.id);
    ASSERT_EQ(storage_[0].lines.size(), 1u);
    EXPECT_EQ(upper(storage_[0].lines[0].text.substr(1, digits)), hex(table, digits));
    EXPECT_NE(upper(storage_[0].lines[0].text).find("5A"), std::string::npos) << storage_[0].lines[0].text;
    storage_.clear();

    // Get-block across the end of a readable mapping: its last bytes, then
    // unreadable blocks that sum to the count.
    // The table's mapping when nothing follows it closely, else the first
    // readable one with room behind it.
    struct Mapping {
        unsigned long long from, to;
        bool readable;
    };
    std::vector<Mapping> mappings;
    std::istringstream maps(procText(pid_, "maps"));
    for (std::string entry; std::getline(maps, entry);) {
        unsigned long long from = 0, to = 0;
        char permissions[8] = {};
        if (std::sscanf(entry.c_str(), "%llx-%llx %7s", &from, &to, permissions) != 3) continue;
        mappings.push_back(Mapping{from, to, permissions[0] == 'r'});
    }
    unsigned long long mappingEnd = 0;
    for (int pass = 0; pass < 2 && mappingEnd == 0; ++pass)
        for (size_t i = 0; i < mappings.size() && mappingEnd == 0; ++i) {
            const bool room = i + 1 == mappings.size() || mappings[i + 1].from >= mappings[i].to + 0x2000;
            const bool wanted = pass == 1 || (table >= mappings[i].from && table < mappings[i].to);
            if (mappings[i].readable && room && wanted) mappingEnd = mappings[i].to;
        }
    ASSERT_NE(mappingEnd, 0u) << procText(pid_, "maps");
    const unsigned long long start = mappingEnd - 0x40;
    const uint32_t wanted = 0x40 + 0x2000;
    const Packet got = call(kGetBlock, request(kGetBlock, bigEndian32(16) + bigEndian32(wanted) +
                                                                string16("0x" + hex(start, digits))));
    ASSERT_EQ(got.returnCode(), 0u) << got.message();
    uint32_t at = got.u32(28), total = 0, readable = 0;
    for (uint32_t i = 0; i < got.u32(24) && at + 16 <= got.bytes.size(); ++i) {
        const uint32_t length = got.u32(at);
        const uint8_t flag = uint8_t(got.bytes[at + 4]);
        at += 16;
        if ((flag & 1) != 0) {
            EXPECT_EQ(i, 0u) << "the readable bytes first";
            readable += length;
            at += length;
        } else {
            EXPECT_EQ(flag, 0u);
        }
        total += length;
    }
    EXPECT_EQ(readable, 0x40u);
    EXPECT_EQ(total, wanted);

    // Put-block into table[10..13]; update of table[20] through the monitor
    // (line 1, unit 4).
    const std::string where = "0x" + hex(table + 10, digits);
    const std::string data{char(0xA1), char(0xA2), char(0xA3), char(0xA4)};
    const uint32_t dataAt = 8 + 12 + 2 + uint32_t(where.size());
    const Packet put = call(kPutBlock, request(kPutBlock, bigEndian32(20) + bigEndian32(uint32_t(data.size())) +
                                                               bigEndian32(dataAt) + string16(where) + data));
    EXPECT_EQ(put.returnCode(), 0u) << put.message();
    const std::string lineZero = hex(table, digits);
    const uint32_t textAt = 8 + 2 + 24 + 2 + uint32_t(lineZero.size());
    const Packet update = call(kStorageUpdate, request(kStorageUpdate, be16(uint16_t(first.id)) + bigEndian32(34) +
                                                                           bigEndian32(1) + bigEndian32(4) +
                                                                           bigEndian32(1) + bigEndian32(0) +
                                                                           bigEndian32(textAt) + string16(lineZero) +
                                                                           string16("77")));
    EXPECT_EQ(update.returnCode(), 0u) << update.message();
    take();

    // To the end: the debuggee prints what it read.
    const Packet end = call(kExecute, executeRequest(kGo), 60000);
    EXPECT_EQ(end.u16(24 + 4), kStoppedAtEnd) << stopNames(end);
    const std::map<std::string, std::string> late = fields(printed("r15 "));
    ASSERT_EQ(late.count("r15"), 1u) << out();
    EXPECT_EQ(std::stoull(late.at("r15"), nullptr, 16), 0x2A2Aull);
    EXPECT_EQ(std::stod(late.at("f14")), 3.25);
    std::istringstream bytes(printed("table ").substr(6));
    std::vector<unsigned> shown;
    for (std::string b; bytes >> b;) shown.push_back(unsigned(std::stoul(b, nullptr, 16)));
    ASSERT_EQ(shown.size(), 24u) << out();
    for (unsigned i = 0; i < 24; ++i) {
        unsigned expected = i;
        if (i == 5) expected = 0x5A;
        if (i >= 10 && i <= 13) expected = 0xA1 + (i - 10);
        if (i == 20) expected = 0x77;
        EXPECT_EQ(shown[i], expected) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, RegistersSession, testing::Values(32, 64));

// The same program with the test-only fake evaluator beside the engine (it
// reads 32-bit addresses): a monitor of the global int typed "global
// counter" shows the value, is reported changed after the step that
// changes it; main's locals come with the local-variable request and go
// with its free.
class EvaluatedSession : public RegistersSession {
protected:
    std::string engineBinary() const override { return engine_peer::runTimePath(VXR_EVALUATED_ENGINE_PROGRAM); }
    struct Monitor {
        uint32_t id, flags, type;
        std::string text;
    };
    // The expression items (level 308) of the packets since the last call,
    // and their bytes.
    std::vector<Monitor> monitors(std::string* bytes = nullptr) {
        settle();
        std::vector<Monitor> out;
        for (const Packet& p : changes_) {
            if (p.u32(4) != kExpressionType) continue;
            if (bytes != nullptr) *bytes += p.bytes;
            for (uint32_t o : items(p)) out.push_back(Monitor{p.u16(o), p.u16(o + 24), p.u16(o + 28), p.text(p.u32(o + 14))});
        }
        changes_.clear();
        return out;
    }
};

TEST_P(EvaluatedSession, AGlobalIntFollowedAndTheLocalsOfMain) {
    const unsigned stop = lineWith("/* stop */");
    ASSERT_NO_FATAL_FAILURE(runTo(stop));
    const std::string text = "global counter";
    const std::string body = std::string{char(0x80), 0} + be16(0) + bigEndian32(28) + bigEndian32(0) +
                             bigEndian32(0) + bigEndian32(0) + bigEndian32(44) + bigEndian32(56) + bigEndian32(1) +
                             bigEndian32(0) + be16(uint16_t(main_.partId)) + be16(1) + bigEndian32(main_.file) +
                             bigEndian32(stop) + string16(text);
    const Packet created = call(kMonitorCreate, request(kMonitorCreate, body));
    ASSERT_EQ(created.returnCode(), 0u) << created.message();
    std::string bytes;
    std::vector<Monitor> shown = monitors(&bytes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].flags & 0x5000u, 0x5000u) << "new, enabled";
    EXPECT_NE(bytes.find(string16("5")), std::string::npos) << "the value before the stop line ran";
    const uint32_t id = shown[0].id;

    // The step runs "counter = 6": the monitor is reported changed.
    const Packet step = call(kExecute, executeRequest(kStep));
    ASSERT_EQ(step.returnCode(), 0u) << step.message();
    bytes.clear();
    shown = monitors(&bytes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, id);
    EXPECT_NE(shown[0].flags & 0x0880u, 0u) << std::hex << shown[0].flags;
    EXPECT_NE(bytes.find(string16("6")), std::string::npos);

    // Main's locals, then none.
    const Packet locals = call(kLocals, request(kLocals, bigEndian32(1) + be16(0)));
    ASSERT_EQ(locals.returnCode(), 0u) << locals.message();
    std::set<std::string> names;
    std::set<uint32_t> ids;
    for (const Monitor& m : monitors()) {
        EXPECT_EQ(m.type, 3u) << m.text;
        names.insert(m.text);
        ids.insert(m.id);
    }
    EXPECT_EQ(names, (std::set<std::string>{"f14", "i", "r1", "r13", "r15", "r2"}));
    EXPECT_EQ(ids.count(id), 0u);
    const Packet freed = call(kLocalsFree, request(kLocalsFree, bigEndian32(1) + be16(0)));
    ASSERT_EQ(freed.returnCode(), 0u) << freed.message();
    std::set<uint32_t> gone;
    for (const Monitor& m : monitors()) {
        EXPECT_EQ(m.flags, 0x8000u) << m.text;
        gone.insert(m.id);
    }
    EXPECT_EQ(gone, ids);
}

INSTANTIATE_TEST_SUITE_P(Widths, EvaluatedSession, testing::Values(32));

}  // namespace
