// Modules, parts and entries of real debuggees in the test machine, as a
// user interface sees them: the engine program prepares 32- and 64-bit
// builds of parts_target.c (with a static library of parts_archive.c),
// which loads, unloads and loads again the library of parts_plugin.c, or
// counts in a loop until it is halted. The
// module items are held against /proc/<pid>/maps and the file system, the
// parts against readelf's DWARF units, the lines against addr2line's (the
// .oracle file beside each program, made on the build machine).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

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

constexpr uint32_t kPartOpen = 17;
constexpr uint32_t kPartType = 1;
constexpr uint32_t kModuleType = 12;
const char kNoSourceFile[] = "Unable to open the requested source file.";

std::string dataFile(const std::string& name) { return "/opt/vxr-tests/data/" + name; }
std::string program(int bits) { return dataFile("parts_target" + std::to_string(bits)); }
std::string library(int bits) { return dataFile("parts_plugin" + std::to_string(bits) + ".so"); }

// The file name without its directories and extension.
std::string rootOf(const std::string& path) {
    std::string base = path.substr(path.rfind('/') + 1);
    return base.substr(0, base.find('.'));
}

std::string canonical(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// What the binutils said of a fixture: its DWARF units, addr2line's file
// and line at each line-table row, objdump's code labels.
struct Oracle {
    struct Row {
        std::string file;
        unsigned line;
    };
    std::vector<std::string> units;
    std::map<unsigned long long, Row> rows;
    std::map<std::string, unsigned long long> labels;

    explicit Oracle(const std::string& fixture) {
        std::ifstream in(fixture + ".oracle");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "unit") {
                std::string name;
                std::getline(words >> std::ws, name);
                units.push_back(name);
            } else if (kind == "row") {
                // "0x<address>\t<file>:<line>[ (discriminator n)]"
                std::string address, place;
                words >> address >> place;
                const size_t colon = place.rfind(':');
                if (colon == std::string::npos) continue;
                const std::string number = place.substr(colon + 1);
                if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
                rows[std::stoull(address, nullptr, 16)] = Row{place.substr(0, colon), unsigned(std::stoul(number))};
            } else if (kind == "label") {
                std::string name, address;
                words >> name >> address;
                labels[name] = std::stoull(address, nullptr, 16);
            }
        }
    }
    // A function's code address (64-bit: objdump's ".name" in the code,
    // the symbol itself names the descriptor); 0 when unknown.
    unsigned long long code(const std::string& name) const {
        for (const std::string& label : {"." + name, name}) {
            auto it = labels.find(label);
            if (it != labels.end()) return it->second;
        }
        return 0;
    }
    // addr2line's answer for an address: the row it lies in.
    const Row* rowAt(unsigned long long address) const {
        auto it = rows.upper_bound(address);
        if (it == rows.begin()) return nullptr;
        return &(--it)->second;
    }
};

struct ModuleItem {
    uint32_t flags, id;
    std::string name, fullName;
    uint32_t last;
};
struct PartItem {
    uint32_t id, flags, module;
    std::string name;
};

// The items of one change packet.
std::vector<uint32_t> itemOffsets(const Packet& p) {
    const uint32_t count = p.u32(16);
    if (count == 1) return {20};
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < count; ++i) at.push_back(p.u32(20 + 4 * i));
    return at;
}

// The module's path, and where "->" says it leads ("" without one).
std::pair<std::string, std::string> splitLink(const std::string& fullName) {
    const size_t arrow = fullName.find("->");
    if (arrow == std::string::npos) return {fullName, ""};
    return {fullName.substr(0, arrow), fullName.substr(arrow + 2)};
}

// The files mapped into the process, canonical, and those mapped executable.
void mappedFiles(int pid, std::set<std::string>& all, std::set<std::string>& code) {
    std::istringstream in(procText(pid, "maps"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string range, perms, offset, device, inode, path;
        words >> range >> perms >> offset >> device >> inode;
        std::getline(words >> std::ws, path);
        if (path.empty() || path[0] != '/') continue;
        all.insert(path);
        if (perms.find('x') != std::string::npos) code.insert(path);
    }
}

// The program counter of a stopped thread: the last word of
// /proc/<pid>/syscall; 0 when it cannot be read.
unsigned long long programCounter(int pid) {
    std::istringstream in(procText(pid, "syscall"));
    std::string word, last;
    while (in >> word) last = word;
    return last.rfind("0x", 0) == 0 ? std::stoull(last, nullptr, 16) : 0;
}

// The part open request: module (0: any), then the file name's offset.
std::string openRequest(unsigned moduleId, const std::string& file) {
    return request(kPartOpen, bigEndian32(moduleId) + bigEndian32(16) + string16(file));
}

// The unit item of a program state packet at level 308 and its view-1
// context: the part, the file number and the line.
struct UnitContext {
    uint32_t unit = 0;
    uint32_t partId = 0, view = 0, file = 0, line = 0;
};
std::vector<UnitContext> unitContexts(const Packet& p) {
    std::vector<UnitContext> out;
    for (uint32_t o : itemOffsets(p)) {
        const uint32_t views = o + 16 + 3 * 12;
        out.push_back(UnitContext{p.u32(o + 12), p.u16(views), p.u16(views + 2), p.u32(views + 4), p.u32(views + 8)});
    }
    return out;
}

class PartsSession : public GuestSession {
protected:
    int prepare(const std::string& parameters) {
        const Packet reply = call(kPrepare, prepareRequest(program(GetParam()), parameters));
        EXPECT_EQ(reply.returnCode(), 0u) << reply.message() << " stderr: " << err();
        const std::string pid = reply.text(reply.u32(24 + 20));
        return pid.empty() ? -1 : std::stoi(pid);
    }
    // Every change packet of the last reply: the engine writes them before
    // it answers the next request.
    void settle() { call(kProcessDetails, request(kProcessDetails)); }
    // The module, part and program state items read since the last call.
    void takeItems() {
        modules_.clear();
        parts_.clear();
        states_.clear();
        settle();
        for (const Packet& p : changes_) {
            for (uint32_t o : itemOffsets(p)) {
                if (p.u32(4) == kModuleType)
                    modules_.push_back(ModuleItem{uint8_t(p.bytes[o]), p.u32(o + 1), p.text(p.u32(o + 5)),
                                                  p.text(p.u32(o + 9)), p.u32(o + 13)});
                if (p.u32(4) == kPartType)
                    parts_.push_back(PartItem{p.u16(o), uint8_t(p.bytes[o + 2]), p.u32(o + 20), p.text(p.u32(o + 8))});
            }
            if (p.u32(4) == kPStateType)
                for (const UnitContext& u : unitContexts(p)) states_.push_back(u);
        }
        changes_.clear();
        for (const PartItem& part : parts_) partNames_[part.id] = part.name;
    }
    const ModuleItem* moduleNamed(const std::string& path) const {
        for (const ModuleItem& m : modules_)
            if (splitLink(m.fullName).first == path) return &m;
        return nullptr;
    }
    std::vector<PartItem> partsOf(uint32_t module) const {
        std::vector<PartItem> out;
        for (const PartItem& p : parts_)
            if (p.module == module) out.push_back(p);
        return out;
    }
    // The module items name mapped files, "->" exactly for a symbolic link
    // and then the file it leads to.
    void checkModuleNames(int pid) {
        std::set<std::string> mapped, code;
        mappedFiles(pid, mapped, code);
        for (const ModuleItem& m : modules_) {
            SCOPED_TRACE(m.fullName);
            const auto named = splitLink(m.fullName);
            struct stat st {};
            ASSERT_EQ(lstat(named.first.c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), !named.second.empty());
            if (!named.second.empty()) {
                EXPECT_EQ(canonical(named.second), canonical(named.first));
            }
            EXPECT_EQ(mapped.count(canonical(named.first)), 1u);
            EXPECT_EQ(m.name, named.first.substr(named.first.rfind('/') + 1));
            EXPECT_EQ(m.last, 0u);
        }
    }

    std::vector<ModuleItem> modules_;
    std::vector<PartItem> parts_;
    std::vector<UnitContext> states_;
    std::map<uint32_t, std::string> partNames_;
};

TEST_P(PartsSession, PrepareReportsTheLoadedModulesAndEachDwarfUnitAsASymbolTablePart) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("spin");
    ASSERT_GT(pid, 0);
    takeItems();
    ASSERT_NO_FATAL_FAILURE(checkModuleNames(pid));
    const ModuleItem* self = moduleNamed(program(GetParam()));
    ASSERT_NE(self, nullptr);
    EXPECT_NE(self->flags & 0x40, 0u);
    EXPECT_NE(self->flags & 0x08, 0u);
    // Each DWARF unit a part with its symbol table, named by its root.
    const Oracle oracle(program(GetParam()));
    ASSERT_GE(oracle.units.size(), 2u);
    std::set<std::string> dwarf, symbolTables;
    for (const std::string& unit : oracle.units) dwarf.insert(rootOf(unit));
    for (const PartItem& part : partsOf(self->id))
        if ((part.flags & 0x02) != 0) symbolTables.insert(part.name);
    EXPECT_EQ(symbolTables, dwarf);
    // Part ids from 1 without a gap, a block of them per module.
    std::set<uint32_t> ids;
    for (const PartItem& part : parts_) EXPECT_TRUE(ids.insert(part.id).second) << part.id;
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), ids.size());
    for (const ModuleItem& m : modules_) {
        std::set<uint32_t> own;
        for (const PartItem& part : partsOf(m.id)) own.insert(part.id);
        if (!own.empty()) {
            EXPECT_EQ(*own.rbegin() - *own.begin() + 1, own.size()) << m.fullName;
        }
    }
    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

TEST_P(PartsSession, LibraryLoadedUnloadedAndLoadedAgainWithItsEntriesAndSource) {
    const int bits = GetParam();
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("dl " + library(bits));
    ASSERT_GT(pid, 0);
    takeItems();
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    // The first raise: the link map is complete, every file mapped as code
    // a module.
    Packet stop = run(kGo);
    ASSERT_TRUE(exceptionStop(stop)) << stopNames(stop);
    std::vector<ModuleItem> known = modules_;
    takeItems();
    ASSERT_NO_FATAL_FAILURE(checkModuleNames(pid));
    for (const ModuleItem& m : modules_) known.push_back(m);
    {
        std::set<std::string> mapped, code, reported;
        mappedFiles(pid, mapped, code);
        for (const ModuleItem& m : known) reported.insert(canonical(splitLink(m.fullName).first));
        for (const std::string& file : code) EXPECT_EQ(reported.count(file), 1u) << file;
    }
    uint32_t highestPart = partNames_.empty() ? 0 : partNames_.rbegin()->first;
    uint32_t highestModule = 0;
    for (const ModuleItem& m : known) highestModule = std::max(highestModule, m.id);

    // After dlopen: the library's module, new, and its parts.
    stop = run(kExceptionRun);
    ASSERT_TRUE(exceptionStop(stop)) << stopNames(stop);
    takeItems();
    const ModuleItem* loaded = moduleNamed(library(bits));
    ASSERT_NE(loaded, nullptr);
    const ModuleItem first = *loaded;
    EXPECT_NE(first.flags & 0x40, 0u);
    EXPECT_GT(first.id, highestModule);
    ASSERT_NO_FATAL_FAILURE(checkModuleNames(pid));
    const std::vector<PartItem> firstParts = partsOf(first.id);
    ASSERT_FALSE(firstParts.empty());
    uint32_t pluginPart = 0;
    for (const PartItem& part : firstParts) {
        EXPECT_GT(part.id, highestPart);
        if (part.name == "parts_plugin") pluginPart = part.id;
    }
    ASSERT_NE(pluginPart, 0u);
    EXPECT_NE(std::find_if(firstParts.begin(), firstParts.end(),
                           [&](const PartItem& p) { return p.id == pluginPart && (p.flags & 0x02) != 0; }),
              firstParts.end());

    // Entry search of main, of the static library's function and of the
    // loaded library's, exported and static: each at addr2line's line for
    // its code address, in its unit's part.
    const struct {
        const char* name;
        std::string fixture;
        std::string part;
    } searches[] = {{"main", program(bits), "parts_target"},
                    {"archive_scale", program(bits), "parts_archive"},
                    {"plugin_value", library(bits), "parts_plugin"},
                    {"plugin_scale", library(bits), "parts_plugin"}};
    for (const auto& s : searches) {
        SCOPED_TRACE(s.name);
        const Oracle oracle(s.fixture);
        const unsigned long long code = oracle.code(s.name);
        ASSERT_NE(code, 0u);
        const Oracle::Row* row = oracle.rowAt(code);
        ASSERT_NE(row, nullptr);
        const Packet found = call(kEntrySearch, searchRequest(0, s.name));
        EXPECT_EQ(found.returnCode(), 0u) << found.message();
        const std::vector<EntryRecord> records = entryRecords(found);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, s.name);
        EXPECT_EQ(records[0].view, 1u);
        EXPECT_EQ(partNames_[records[0].partId], s.part);
        EXPECT_EQ(records[0].line, row->line);
        EXPECT_EQ(rootOf(row->file), s.part);
    }
    // Part open of the library's source: its part, and its item follows.
    const Packet open = call(kPartOpen, openRequest(0, "parts_plugin.c"));
    EXPECT_EQ(open.returnCode(), 0u) << open.message();
    ASSERT_EQ(open.u16(24), 1u);
    EXPECT_EQ(open.u16(26), pluginPart);
    takeItems();
    ASSERT_EQ(parts_.size(), 1u);
    EXPECT_EQ(parts_[0].id, pluginPart);
    EXPECT_EQ(parts_[0].name, "parts_plugin");
    const Packet unknown = call(kPartOpen, openRequest(0, "no_such_source.c"));
    EXPECT_EQ(unknown.returnCode(), 0u);
    EXPECT_EQ(unknown.u16(24), 0u);
    EXPECT_EQ(unknown.message(), kNoSourceFile);
    highestPart = std::max(highestPart, partNames_.rbegin()->first);

    // After dlclose: the module deleted, one deleted item per part.
    stop = run(kExceptionRun);
    ASSERT_TRUE(exceptionStop(stop)) << stopNames(stop);
    takeItems();
    const ModuleItem* gone = moduleNamed(library(bits));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->id, first.id);
    EXPECT_NE(gone->flags & 0x20, 0u);
    EXPECT_EQ(gone->flags & 0x40, 0u);
    std::set<uint32_t> deleted, expected;
    for (const PartItem& part : partsOf(first.id)) {
        EXPECT_NE(part.flags & 0x10, 0u) << part.id;
        EXPECT_TRUE(deleted.insert(part.id).second) << part.id;
    }
    for (const PartItem& part : firstParts) expected.insert(part.id);
    EXPECT_EQ(deleted, expected);

    // Loaded again: a new module id and new part ids.
    stop = run(kExceptionRun);
    ASSERT_TRUE(exceptionStop(stop)) << stopNames(stop);
    takeItems();
    const ModuleItem* again = moduleNamed(library(bits));
    ASSERT_NE(again, nullptr);
    EXPECT_GT(again->id, first.id);
    EXPECT_NE(again->flags & 0x40, 0u);
    const std::vector<PartItem> againParts = partsOf(again->id);
    EXPECT_EQ(againParts.size(), firstParts.size());
    for (const PartItem& part : againParts) EXPECT_GT(part.id, highestPart);

    const Packet end = run(kGoBypass);
    EXPECT_EQ(end.u16(24 + 4), kStoppedAtEnd) << stopNames(end);
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
    EXPECT_NE(out().find("dl done"), std::string::npos) << out();
}

TEST_P(PartsSession, HaltedInTheLoopThenALineStepStandsAtAddr2linesLine) {
    ASSERT_NO_FATAL_FAILURE(begin());
    const int pid = prepare("spin");
    ASSERT_GT(pid, 0);
    takeItems();
    ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
    ASSERT_TRUE(peer_.sendBytes(frame(executeRequest(kGo))));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(peer_.send(kHalt));
    const Packet halted = readReply(kExecute);
    EXPECT_EQ(halted.returnCode(), 0u) << halted.message();
    takeItems();
    const Packet step = run(kStep);
    EXPECT_EQ(step.returnCode(), 0u) << step.message();
    takeItems();
    // The main thread's context after the step: its unit's part and the
    // line addr2line gives for the program counter.
    const unsigned long long pc = programCounter(pid);
    ASSERT_NE(pc, 0u) << procText(pid, "syscall");
    const Oracle oracle(program(GetParam()));
    const Oracle::Row* row = oracle.rowAt(pc);
    ASSERT_NE(row, nullptr) << std::hex << pc;
    const UnitContext* mainThread = nullptr;
    for (const UnitContext& u : states_)
        if (u.unit == 1) mainThread = &u;
    ASSERT_NE(mainThread, nullptr);
    EXPECT_EQ(mainThread->view, 1u);
    EXPECT_EQ(partNames_[mainThread->partId], rootOf(row->file)) << std::hex << pc;
    EXPECT_EQ(mainThread->line, row->line) << std::hex << pc;
    EXPECT_NE(mainThread->file, 0u);
    EXPECT_EQ(call(kTerminatePgm, request(kTerminatePgm)).returnCode(), 0u);
    EXPECT_TRUE(within(30, [&] { return ended(pid); }));
}

INSTANTIATE_TEST_SUITE_P(Bits, PartsSession, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "ppc" + std::to_string(info.param);
                         });

}  // namespace
