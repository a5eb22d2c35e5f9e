// The console command of the log view with a real debuggee in the test
// machine, typed as a new user would before any version request: help, an
// unknown word, a syntax error, breakpoints in a function and at a line
// (held against objdump's instructions and addr2line's lines, the .oracle
// file beside each program), runs that stop at them, the thread commands, a
// step, the echo of a clear request, quit, and the command gone once a
// version request settled the level. 32- and 64-bit builds of
// recursion_target.c.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/console/tests/console_wire.h"
#include "engine/tests/guest_session.h"

namespace {

using namespace guest_session;

constexpr uint32_t kConsole = 44;
constexpr uint32_t kWindowWord = 20 + 4 * 6;  // in the function table packet
constexpr uint32_t kConsoleWindowBits = 0x01400000;

std::string dataFile(const std::string& name) { return "/opt/vxr-tests/data/" + name; }
std::string programName(int bits) { return "recursion_target" + std::to_string(bits); }

// The number of the source line that holds `mark`; 0 without one.
unsigned lineWith(const std::string& mark) {
    std::ifstream in(dataFile("recursion_target.c"));
    unsigned number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find(mark) != std::string::npos) return number;
    }
    return 0;
}

// addr2line's line of each line-table row and objdump's instruction
// addresses by function, from the program's .oracle file.
struct Places {
    explicit Places(const std::string& program) {
        std::ifstream in(program + ".oracle");
        for (std::string text; std::getline(in, text);) {
            std::istringstream words(text);
            std::string kind, first, second;
            words >> kind >> first >> second;
            if (kind == "row") {
                const std::string number = second.substr(second.rfind(':') + 1);
                if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
                rows[std::stoull(first, nullptr, 16)] = unsigned(std::stoul(number));
            } else if (kind == "insn") {
                // 64-bit code labels are ".name".
                if (!first.empty() && first[0] == '.') first.erase(0, 1);
                code[first].push_back(std::stoull(second, nullptr, 16));
            }
        }
    }
    // The first address of a line.
    unsigned long long lineStart(unsigned line) const {
        for (const auto& row : rows)
            if (row.second == line) return row.first;
        return 0;
    }
    bool inFunction(const std::string& function, unsigned long long address) const {
        auto it = code.find(function);
        if (it == code.end()) return false;
        for (unsigned long long a : it->second)
            if (a == address) return true;
        return false;
    }
    std::map<unsigned long long, unsigned> rows;
    std::map<std::string, std::vector<unsigned long long>> code;
};

// The addresses after " at " in a result line, in the order listed.
std::vector<unsigned long long> resultAddresses(const std::string& line) {
    std::vector<unsigned long long> out;
    size_t at = line.rfind(" at 0x");
    if (at == std::string::npos) return out;
    std::istringstream list(line.substr(at + 4));
    for (std::string one; std::getline(list, one, ',');) out.push_back(std::stoull(one, nullptr, 16));
    return out;
}

class ConsoleSession : public GuestSession {
protected:
    void SetUp() override {
        GuestSession::SetUp();
        if (HasFatalFailure()) return;
        // No version request: the level stays unsettled, as the console needs.
        const Packet init = call(kInitialize, initializeRequest(0x40, 0, "", ""));
        ASSERT_EQ(init.returnCode(), 0u);
        Packet table;
        ASSERT_TRUE(changeOfType(kFCTType, &table));
        window_ = table.u32(kWindowWord);
        const Packet prepared = call(kPrepare, prepareRequest(dataFile(programName(GetParam())), "3"));
        ASSERT_EQ(prepared.returnCode(), 0u) << prepared.message() << " stderr: " << err();
        ASSERT_EQ(call(kStart, request(kStart), 30000).returnCode(), 0u);
        settle();
    }
    // The change packets of the last reply come before the next reply.
    void settle() {
        call(kProcessDetails, request(kProcessDetails));
        changes_.clear();
    }
    struct Typed {
        Packet reply;
        std::vector<std::string> log;
    };
    Typed type(const std::string& line) {
        changes_.clear();
        Typed t{call(kConsole, request(kConsole, console_tests::typed(line))), {}};
        EXPECT_EQ(t.reply.code(), kConsole) << line;
        call(kProcessDetails, request(kProcessDetails));
        std::vector<std::string> frames;
        for (const Packet& p : changes_) frames.push_back(p.bytes);
        changes_.clear();
        t.log = console_tests::logTexts(frames);
        std::printf("%s:", line.c_str());
        for (const std::string& l : t.log) std::printf(" [%s]", l.c_str());
        std::printf("\n");
        return t;
    }
    uint32_t window_ = 0;
};

TEST_P(ConsoleSession, TypedCommandsAsANewUserTriesThem) {
    EXPECT_EQ(window_ & kConsoleWindowBits, kConsoleWindowBits) << std::hex << window_;
    const Typed help = type("help");
    ASSERT_EQ(help.log.size(), 15u);
    EXPECT_EQ(help.log[0], " Commands:");
    EXPECT_EQ(type("bogus").log, std::vector<std::string>{"Command 'bogus' is not recognized"});
    EXPECT_EQ(type("echo on off").log, std::vector<std::string>{"Syntax error.\necho on off\n........^"});

    const Places places(dataFile(programName(GetParam())));
    // A function: inside its code, counted as typed.
    const Typed in = type("stop in depth from 2 to 4 every 2");
    ASSERT_EQ(in.log.size(), 1u);
    EXPECT_EQ(in.log[0].find("Breakpoint ID = 101 Installed; 1 physical breakpoint(s) at 0x"), 0u) << in.log[0];
    ASSERT_EQ(resultAddresses(in.log[0]).size(), 1u);
    EXPECT_TRUE(places.inFunction("depth", resultAddresses(in.log[0])[0])) << in.log[0];
    // A line: without its module and part it is not set at this level; with
    // them, at each run of rows of the loop's line, the first address
    // (addr2line's) listed last.
    const unsigned stop = lineWith("/* stop */");
    ASSERT_NE(stop, 0u);
    const std::string file = "recursion_target.c:" + std::to_string(stop);
    EXPECT_EQ(type("stop at " + file).log, std::vector<std::string>{"The breakpoint is not set."});
    const Typed at = type("stop at " + file + " in " + programName(GetParam()) + ":recursion_target");
    ASSERT_EQ(at.log.size(), 1u);
    EXPECT_EQ(at.log[0].find("Breakpoint ID = 102 Installed; "), 0u) << at.log[0];
    const std::vector<unsigned long long> installed = resultAddresses(at.log[0]);
    ASSERT_FALSE(installed.empty()) << at.log[0];
    EXPECT_EQ(installed.back(), places.lineStart(stop)) << at.log[0];
    for (unsigned long long a : installed) {
        const auto row = places.rows.find(a);
        EXPECT_TRUE(row != places.rows.end() && row->second == stop) << std::hex << a;
    }
    EXPECT_NE(at.log[0].find(" " + std::to_string(installed.size()) + " physical breakpoint(s)"), std::string::npos);

    // The second call of the function stops (from 2), the line after it;
    // each reply is the execute body with the breakpoint hit.
    for (uint32_t id : {101u, 102u}) {
        const Typed cont = type("cont");
        EXPECT_EQ(cont.reply.returnCode(), 0u);
        ASSERT_EQ(cont.reply.u32(24 + 10), 1u) << "one breakpoint hit";
        EXPECT_EQ(cont.reply.u32(24 + 14), id);
        if (id == 102u) {
            const uint32_t unit = cont.reply.u32(24);
            EXPECT_EQ(type("thread").log,
                      std::vector<std::string>{"Current thread number = " + std::to_string(unit) + "."});
        }
    }
    EXPECT_EQ(type("thread 99").log, std::vector<std::string>{"Thread number 99 does not exist."});
    // The step goes round the loop, whose line holds the breakpoint.
    const Typed over = type("step over");
    EXPECT_EQ(over.reply.returnCode(), 0u);
    EXPECT_NE(over.reply.u16(24 + 4), kStoppedAtEnd);
    // With the echo on, a clear request of the user interface shows as the
    // command that does the same.
    EXPECT_EQ(type("echo on").log, std::vector<std::string>{">> echo on"});
    changes_.clear();
    EXPECT_EQ(call(32, request(32, bigEndian32(101))).returnCode(), 0u);
    call(kProcessDetails, request(kProcessDetails));
    std::vector<std::string> frames;
    for (const Packet& p : changes_) frames.push_back(p.bytes);
    changes_.clear();
    EXPECT_EQ(console_tests::logTexts(frames), std::vector<std::string>{">> stop delete 101"});
    EXPECT_EQ(type("stop delete all").log, std::vector<std::string>{">> stop delete all"});
    const Typed quit = type("quit");
    EXPECT_EQ(quit.reply.u16(24 + 4), kStoppedAtEnd);
    // Once a level is settled the console command is gone.
    ASSERT_EQ(call(kVersion, request(kVersion, bigEndian32(308))).u32(8), 0u);
    const Packet gone = call(kConsole, request(kConsole, console_tests::typed("help")));
    EXPECT_EQ(gone.message(), "Unsupported DPLX Command: 44");
}

INSTANTIATE_TEST_SUITE_P(Bits, ConsoleSession, testing::Values(32, 64));

}  // namespace
