// The engine object: capability words for each kind of process and protocol
// level, platform and subtype, the packet-log choice, tab expansion, the
// detail columns and the protocol languages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "engine/session/linux_engine_ppc.h"
#include "foundation/debugger_settings.h"
#include "foundation/message.h"
#include "foundation/product.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;
using testing_support::TempDir;

namespace {

// Sets a setting for the life of the object.
class SettingGuard {
public:
    // The guard keeps the pointer and not a copy of the name, so the name must outlive it; the
    // callers pass string literals. A setting that is refused fails the test, but the test goes
    // on.
    SettingGuard(const wchar_t* name, const std::string& value) : name_(name) {
        EXPECT_TRUE(DebuggerSettings::instance()->setNamedSetting(name, es(value)));
    }
    // Puts back the default and not the value found on entry. Of two nested guards on one setting,
    // the inner one would therefore leave the default in force for the rest of the outer one.
    ~SettingGuard() { DebuggerSettings::instance()->setNamedSetting(name_, es(defaultOf(name_))); }

private:
    // The name is taken as a std::wstring so that the comparisons go by text and not by pointer. A
    // setting missing here goes back to the empty text, so one with another default needs its own
    // line.
    static std::string defaultOf(const std::wstring& name) {
        if (name == L"TAB" || name == L"TABGRID") return "8";
        if (name == L"PLATFORM_ID") return "0";
        return "";
    }
    const wchar_t* name_;
};

// Default-constructed facts stand for a session without a process; process() is what sets present.
DPLX_Process_Facts none() { return DPLX_Process_Facts(); }
// The size is in bytes, 4 or 8. A process that is not attached counts as started by the debugger.
DPLX_Process_Facts process(bool attached, bool kicker, unsigned size, bool postMortem = false) {
    DPLX_Process_Facts f;
    f.present = true;
    f.attached = attached;
    f.kicker = kicker;
    f.addressSize = size;
    f.postMortem = postMortem;
    return f;
}

enum EngineKind { kBase, kLinux };

// One row asks one engine for one word. The whole word is compared, so a bit too many fails just
// as a missing one does.
struct WordCase {
    const char* name;
    EngineKind engine;
    DPLX_Process_Facts facts;
    // The protocol level in force while the engines are built and asked, kUnset included.
    unsigned level;
    int language;
    DPLX_Engine::Capability word;
    unsigned expected;
};

// Unset is a state of its own and not a low level: the window word is 0xF1400000 when unset, but
// 0xF0000000 at 307 and 0xF0200000 at 308.
const unsigned kUnset = kProtocolLevelUnset;

// Neighbouring rows are meant to be read as differences. From 307 to 308 the breakpoint word gains
// 0xD00, and language 4 or 6 adds 0x4000. In the file word a started process loses 0x07800000 from
// 0xCFA00000, an attached one loses 0x40000000, and the kicker takes another 0x08000000 from
// either. In the base storage word 4-byte addresses clear 0x20 and 8-byte ones clear 0x8000, while
// the Linux word is the same with 8-byte addresses as without a process.
const WordCase kWords[] = {
    // Without a process only the level, the language and the session flag count.
    {"linux_breakpoint_unset", kLinux, none(), kUnset, 0, DPLX_Engine::kBreakpointWord, 0xB7F00000},
    {"linux_breakpoint_307", kLinux, none(), 307, 0, DPLX_Engine::kBreakpointWord, 0xB7F00000},
    {"linux_breakpoint_308", kLinux, none(), 308, 0, DPLX_Engine::kBreakpointWord, 0xB7F00D00},
    {"linux_breakpoint_pli", kLinux, none(), 307, 4, DPLX_Engine::kBreakpointWord, 0xB7F04000},
    {"linux_breakpoint_cobol_308", kLinux, none(), 308, 6, DPLX_Engine::kBreakpointWord, 0xB7F04D00},
    {"linux_monitor_307", kLinux, none(), 307, 0, DPLX_Engine::kMonitorWord, 0xC0000000},
    {"linux_monitor_308", kLinux, none(), 308, 0, DPLX_Engine::kMonitorWord, 0xD0000000},
    {"linux_window_307", kLinux, none(), 307, 0, DPLX_Engine::kWindowWord, 0xF0000000},
    {"linux_window_308", kLinux, none(), 308, 0, DPLX_Engine::kWindowWord, 0xF0200000},
    {"linux_window_unset", kLinux, none(), kUnset, 0, DPLX_Engine::kWindowWord, 0xF1400000},
    // Above 308 (only a level set by hand gets there) the log and
    // program-input bits join.
    {"linux_window_309", kLinux, none(), 309, 0, DPLX_Engine::kWindowWord, 0xF1600000},
    {"linux_general_none", kLinux, none(), 308, 0, DPLX_Engine::kGeneralFunctionWord, 0x84640000},
    {"linux_file_none", kLinux, none(), 308, 0, DPLX_Engine::kFileWord, 0xCFA00000},
    {"linux_storage_none", kLinux, none(), 308, 0, DPLX_Engine::kStorageWord, 0x9FE001C3},
    {"linux_startup", kLinux, none(), 308, 0, DPLX_Engine::kStartupWord, 0x40000000},
    {"linux_stack", kLinux, none(), 308, 0, DPLX_Engine::kStackWord, 0x80000000},
    {"linux_run", kLinux, none(), 308, 0, DPLX_Engine::kRunWord, 0xFF000000},
    {"linux_exception", kLinux, none(), 308, 0, DPLX_Engine::kExceptionWord, 0xF0000000},
    // A started process offers restart and no detach; an attached one the
    // reverse.
    {"linux_file_started", kLinux, process(false, false, 4), 308, 0, DPLX_Engine::kFileWord, 0xC8200000},
    {"linux_file_attached", kLinux, process(true, false, 4), 308, 0, DPLX_Engine::kFileWord, 0x8FA00000},
    // Started by the kicker library: no attach, no start-up.
    {"linux_file_kicker_started", kLinux, process(false, true, 4), 308, 0, DPLX_Engine::kFileWord, 0xC0200000},
    {"linux_file_kicker_attached", kLinux, process(true, true, 4), 308, 0, DPLX_Engine::kFileWord, 0x87A00000},
    {"linux_general_kicker", kLinux, process(false, true, 4), 308, 0, DPLX_Engine::kGeneralFunctionWord,
     0x84240000},
    {"linux_general_started", kLinux, process(false, false, 4), 308, 0, DPLX_Engine::kGeneralFunctionWord,
     0x84640000},
    // Address size decides which pointer content goes.
    {"base_storage_32", kBase, process(false, false, 4), 308, 0, DPLX_Engine::kStorageWord, 0x9FF8E1C3},
    {"base_storage_64", kBase, process(false, false, 8), 308, 0, DPLX_Engine::kStorageWord, 0x9FF861E3},
    {"base_storage_none", kBase, none(), 308, 0, DPLX_Engine::kStorageWord, 0x9FF8E1E3},
    {"linux_storage_64", kLinux, process(false, false, 8), 308, 0, DPLX_Engine::kStorageWord, 0x9FE001C3},
    // The base engine's own words.
    {"base_breakpoint_308", kBase, none(), 308, 0, DPLX_Engine::kBreakpointWord, 0xBFF74D00},
    {"base_general", kBase, none(), 308, 0, DPLX_Engine::kGeneralFunctionWord, 0x8C640000},
    {"base_file_attached", kBase, process(true, false, 4), 308, 0, DPLX_Engine::kFileWord, 0x80200000},
    // A post-mortem image: no breakpoints, no running, examine only.
    {"pm_breakpoint", kLinux, process(false, false, 4, true), 308, 0, DPLX_Engine::kBreakpointWord, 0},
    {"pm_exception", kLinux, process(false, false, 4, true), 308, 0, DPLX_Engine::kExceptionWord, 0x40000000},
    {"pm_file", kLinux, process(false, false, 4, true), 308, 0, DPLX_Engine::kFileWord, 0x88200000},
    {"pm_general", kLinux, process(false, false, 4, true), 308, 0, DPLX_Engine::kGeneralFunctionWord,
     0x84740000},
    {"pm_run", kLinux, process(false, false, 4, true), 308, 0, DPLX_Engine::kRunWord, 0x80000000},
};

// The plain tests below use the same suite name without this fixture. That works because the
// parameterized cases run under the prefix Kinds, so gtest sees two separate suites.
class CapabilityWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(CapabilityWords, AsTheGetterGivesThem) {
    const WordCase& c = GetParam();
    // Declared first and so destroyed last: the level holds for the whole life of both engines.
    LevelGuard level(c.level);
    DPLX_Engine base;
    // With a marker path that does not exist the engine takes the 32-bit subtype on whatever
    // machine the test runs.
    LINUX_EnginePPC linux_engine("/nonexistent/ppc64");
    // Both arms are lvalues of the base type, so the reference names one of the two objects and
    // nothing is copied or sliced.
    DPLX_Engine& engine = c.engine == kBase ? base : static_cast<DPLX_Engine&>(linux_engine);
    // Set directly, because setDominantLanguage would also change the shared product descriptor
    // and leave the language behind for later tests.
    engine.dominantLanguage = c.language;
    // The last argument is the session flag, true for the whole table. gtest prints the two words
    // in decimal, so the expected one is added in hexadecimal.
    EXPECT_EQ(c.expected, engine.capability(c.word, c.facts, true)) << std::hex << c.expected;
}

// The row names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CapabilityWords, ::testing::ValuesIn(kWords),
                         [](const ::testing::TestParamInfo<WordCase>& i) { return std::string(i.param.name); });

// The two words differ in 0x10000000, which is there for false and withheld for true.
TEST(CapabilityWords, SessionFlagWithholdsTwoGeneralFunctionBits) {
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    EXPECT_EQ(0x94640000u, engine.capability(DPLX_Engine::kGeneralFunctionWord, none(), false));
    EXPECT_EQ(0x84640000u, engine.capability(DPLX_Engine::kGeneralFunctionWord, none(), true));
}

// These getters take their facts from a session that has no process yet, so the words must equal
// the rows of kWords built with none() at level 308. The session's constructor argument supplies
// the flag.
TEST(CapabilityWords, GettersUseTheSessionWithoutAProcess) {
    LevelGuard level(308);
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    DPLX_Session session(true);
    EXPECT_EQ(0x84640000u, engine.generalFunctionOptions(session));
    EXPECT_EQ(0xCFA00000u, engine.fileOptions(session));
    EXPECT_EQ(0xF0200000u, engine.windowOptions(session));
    EXPECT_EQ(0xB7F00D00u, engine.breakpointOptions(session));
    DPLX_Session unflagged(false);
    EXPECT_EQ(0x94640000u, engine.generalFunctionOptions(unflagged));
}

TEST(EngineObject, ConstructedState) {
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    EXPECT_EQ(308u, engine.maxProtocolLevel());
    EXPECT_EQ(0x9800u, engine.options());
    EXPECT_EQ(-1, engine.optionHighBit());
    EXPECT_EQ(128, engine.frontEndEncoding);
    EXPECT_EQ(-1, engine.frontEndWord);
    EXPECT_EQ(0, engine.initializationReplyWord());
    EXPECT_EQ('.', engine.unprintableChar());
    EXPECT_EQ("ORVISK_MAIN_ECB", str(engine.mainEcbName()));
    EXPECT_EQ(10, engine.platformId());
    EXPECT_EQ(5, engine.platformSubtype());
    EXPECT_EQ(nullptr, engine.session);
}

TEST(EngineObject, SixtyFourBitSubtypeWhenTheMarkerExists) {
    TempDir dir;
    // Made before the engine is built and given no content here, so its being there has to be
    // enough.
    dir.file("ppc64");
    // The path is a temporary that ends with this statement, so the engine cannot go back to the
    // pointer later.
    LINUX_EnginePPC engine((dir / "ppc64").c_str());
    EXPECT_EQ(6, engine.platformSubtype());
    EXPECT_EQ(10, engine.platformId());
}

// The shipped engine asks /proc/ppc64 itself.
TEST(EngineObject, DefaultMarkerIsProcPpc64) {
    struct stat st;
    // The expectation follows the host, so the test holds on 32-bit and 64-bit PowerPC and on
    // other machines too. The shared instance must agree with a newly built engine.
    const bool present = stat("/proc/ppc64", &st) == 0;
    LINUX_EnginePPC engine;
    EXPECT_EQ(present ? 6 : 5, engine.platformSubtype());
    EXPECT_EQ(present ? 6 : 5, DPLX_Engine::instance()->platformSubtype());
}

TEST(EngineObject, PlatformIdSettingOverridesBoth) {
    // Built before either setting is made: the override has to be read when the platform is asked
    // for and not when the engine is constructed.
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    {
        // 2566 is 10 * 256 + 6, and the engine answers with those two parts. The subtype is what
        // shows the override, since the missing marker alone gives 5 and the platform is 10 either
        // way.
        SettingGuard id(L"PLATFORM_ID", "2566");
        EXPECT_EQ(10, engine.platformId());
        EXPECT_EQ(6, engine.platformSubtype());
    }
    {
        // Zero counts as no override, so the subtype falls back to what the marker says.
        SettingGuard id(L"PLATFORM_ID", "0");
        EXPECT_EQ(10, engine.platformId());
        EXPECT_EQ(5, engine.platformSubtype());
    }
}

TEST(EngineObject, CreateSessionKeepsIt) {
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    DPLX_Session* session = engine.createSession(true);
    ASSERT_NE(nullptr, session);
    // The returned pointer and the engine's own are the same object, and the argument true comes
    // back as creation flag 1.
    EXPECT_EQ(session, engine.session);
    EXPECT_EQ(1, session->creationFlag());
    EXPECT_EQ(1, session->state());
}

// Packet-log choice from QUENDUMP.
std::string logOf(const std::string& setting) {
    // In force from before the engine is built until after it is gone, because guards and engine
    // are destroyed in reverse order.
    SettingGuard dump(L"QUENDUMP", setting);
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    // Checked for every setting that passes through here: the option bit is set exactly when there
    // is a log name.
    const bool flagged = (engine.options() & DPLX_Engine::kPacketLogOption) != 0;
    EXPECT_EQ(flagged, engine.packetLogName().length() != 0);
    return str(engine.packetLogName());
}

// Any failure of stat reads as missing, not only an absent file.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ASSERT_EQ needs a void function, and a failure leaves only this helper while the caller goes on.
// Zero microseconds make equal seconds truly equal times, which the tie case relies on.
void setMtime(const std::string& path, time_t seconds) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(0, utimes(path.c_str(), times));
}

TEST(PacketLog, EmptySettingMeansNoLog) { EXPECT_EQ("", logOf("")); }

TEST(PacketLog, PrefixTakesTheFirstFreeDigit) {
    TempDir dir;
    // Digits 0 to 3 are taken, so the setting "run" has to give run4.hex. It names no directory
    // and therefore serves as a prefix.
    for (int n = 0; n <= 3; ++n) dir.file("run" + std::to_string(n) + ".hex", "old");
    EXPECT_EQ(dir / "run4.hex", logOf(dir / "run"));
}

TEST(PacketLog, DirectoryTakesThePidFileAndDeletesAnEarlierOne) {
    TempDir dir;
    const std::string expected = dir / (std::to_string(static_cast<long>(getpid())) + ".hex");
    // The earlier file has to exist first, or its absence afterwards would prove nothing. That
    // absence also shows that choosing a name does not yet create the log.
    dir.file(std::to_string(static_cast<long>(getpid())) + ".hex", "earlier");
    EXPECT_EQ(expected, logOf(dir.path()));
    EXPECT_FALSE(exists(expected));
}

TEST(PacketLog, AllTenPresentTakesTheOldestAndDeletesIt) {
    TempDir dir;
    for (int n = 0; n <= 9; ++n) {
        const std::string name = "q" + std::to_string(n) + ".hex";
        dir.file(name, "x");
        // Digit 6 is the oldest; 2 and 7 share the next time.
        setMtime(dir / name, n == 6 ? 1000000 : n == 2 || n == 7 ? 2000000 : 3000000);
    }
    EXPECT_EQ(dir / "q6.hex", logOf(dir / "q"));
    EXPECT_FALSE(exists(dir / "q6.hex"));
    // The second oldest is still there, so the choice removed the oldest file and did not go on to
    // the next.
    EXPECT_TRUE(exists(dir / "q2.hex"));

    // Equal times: the lower digit wins.
    for (int n = 0; n <= 9; ++n) {
        // A new prefix is needed: q6.hex is gone by now, so asking for q again would find a free
        // digit and never compare times.
        dir.file("e" + std::to_string(n) + ".hex", "x");
        setMtime(dir / ("e" + std::to_string(n) + ".hex"), 5000000);
    }
    EXPECT_EQ(dir / "e0.hex", logOf(dir / "e"));
}

struct TabCase {
    const char* name;
    unsigned grid;
    std::string line;
    std::string expected;
};

// With a grid, a tab after p characters becomes grid - p % grid blanks: seven characters and grid
// 8 give one blank, eight characters give eight. With grid 4 the line "\tx\ty" puts x at position
// 5 and y at position 9. TAB is 3 for all rows but shows only in the last one, where grid 0 puts
// those three blanks in for the first tab.
const TabCase kTabs[] = {
    {"letter_tab_letter", 8, "a\tb", "a       b"},
    {"tab_at_position_8", 8, "1234567\tb", "1234567 b"},
    {"tab_at_position_9", 8, "12345678\tb", "12345678        b"},
    {"two_tabs", 4, "\tx\ty", "    x   y"},
    {"no_tab", 8, "plain", "plain"},
    {"grid_zero_first_tab_only", 0, "a\tb\tc", "a   b\tc"},
};

class ExpandTabs : public ::testing::TestWithParam<TabCase> {};

TEST_P(ExpandTabs, ReplacesInPlace) {
    const TabCase& c = GetParam();
    SettingGuard tab(L"TAB", "3");
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    // The width comes from the TAB setting, so the guard must stand before the engine; the grid is
    // then overwritten in the finished object.
    EXPECT_EQ(3u, engine.tabWidth);
    engine.tabGrid = c.grid;
    EncodedString line = es(c.line);
    engine.expandTabs(line);
    EXPECT_EQ(c.expected, str(line));
}

INSTANTIATE_TEST_SUITE_P(Lines, ExpandTabs, ::testing::ValuesIn(kTabs),
                         [](const ::testing::TestParamInfo<TabCase>& i) { return std::string(i.param.name); });

// TAB 0 counts as 8; TABGRID 0 is a grid of its own: the first tab of a line
// becomes the tab blanks and the others stay.
TEST(EngineObject, ZeroTabCountsAsEightAndZeroGridReplacesTheFirstTab) {
    // With a grid the width has no effect on the line: TAB 0 and grid 4 give three blanks after
    // each letter. With grid 0 the width alone counts, eight blanks for TAB 0 and three for TAB 3.
    const struct {
        const char* tab;
        const char* grid;
        unsigned width;
        unsigned gridWidth;
        const char* expanded;  // of "a\tb\tc"
    } cases[] = {
        {"0", "0", 8, 0, "a        b\tc"},
        {"3", "0", 3, 0, "a   b\tc"},
        {"0", "4", 8, 4, "a   b   c"},
        {"0", "8", 8, 8, "a       b       c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TAB=") + c.tab + " TABGRID=" + c.grid);
        SettingGuard tab(L"TAB", c.tab);
        SettingGuard grid(L"TABGRID", c.grid);
        LINUX_EnginePPC engine("/nonexistent/ppc64");
        EXPECT_EQ(c.width, engine.tabWidth);
        EXPECT_EQ(c.gridWidth, engine.tabGrid);
        EXPECT_EQ(std::string(c.width, ' '), str(engine.tabBlanks));
        EncodedString line = es("a\tb\tc");
        engine.expandTabs(line);
        EXPECT_EQ(c.expanded, str(line));
    }
}

// A tab setting out of range (a negative one reads as a huge number) counts
// as not given instead of making every tab that wide.
TEST(EngineObject, OutOfRangeTabSettingsCountAsNotGiven) {
    // The limit is 256 inclusive, since 256 is kept and 257 becomes 8. Each setting is judged by
    // itself: TAB 4 stays 4 although the grid 100000 beside it falls back to 8.
    const struct {
        const char* tab;
        const char* grid;
        unsigned width;
        unsigned gridWidth;
    } cases[] = {
        {"-1", "-1", 8, 8},
        {"257", "4294967295", 8, 8},
        {"256", "256", 256, 256},
        {"4", "100000", 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + c.grid);
        SettingGuard tab(L"TAB", c.tab);
        SettingGuard grid(L"TABGRID", c.grid);
        LINUX_EnginePPC engine("/nonexistent/ppc64");
        EXPECT_EQ(c.width, engine.tabWidth);
        EXPECT_EQ(c.gridWidth, engine.tabGrid);
        EXPECT_EQ(std::string(c.width, ' '), str(engine.tabBlanks));
        EncodedString line = es("a\tb");
        engine.expandTabs(line);
        // The letter a fills one place of the grid, so a grid of 256 leaves 255 blanks before b.
        EXPECT_EQ("a" + std::string(c.gridWidth - 1, ' ') + "b", str(line));
    }
}

TEST(DetailColumns, TitlesComeFromTheCatalog) {
    LINUX_EnginePPC linux_engine("/nonexistent/ppc64");
    // The count has to stop the test when it is wrong, because the lines below index the table up
    // to it.
    ASSERT_EQ(3, linux_engine.processDetailColumnCount());
    const DPLX_Engine::ProcessDetailColumn* p = linux_engine.processDetailColumns();
    EXPECT_EQ("ProcessID", str(CUL_Message(p[0].message).text()));
    EXPECT_EQ("Executable", str(CUL_Message(p[1].message).text()));
    EXPECT_EQ("ParentPID", str(CUL_Message(p[2].message).text()));
    // The column number is a field of its own: entry 1 of this table has column 2, whereas in the
    // stack table below it equals the index.
    EXPECT_EQ(2, p[1].column);

    ASSERT_EQ(8, linux_engine.stackDetailColumnCount());
    const DPLX_Engine::StackDetailColumn* s = linux_engine.stackDetailColumns();
    const char* titles[] = {"Entry Number", "Function",      "Source",     "Return address",
                            "Recursion",    "Variable Base", "Stack Base", "Size"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(titles[i], str(CUL_Message(s[i].message).text())) << i;
        EXPECT_EQ(i, s[i].column);
        // Only Function and Source are shown unless the user asks for more.
        EXPECT_EQ(i == 1 || i == 2 ? 1 : 0, s[i].shownByDefault) << i;
    }

    DPLX_Engine base;
    // The base engine has no columns and gives null tables, so a caller has to go by the count
    // before touching an entry.
    EXPECT_EQ(0, base.processDetailColumnCount());
    EXPECT_EQ(nullptr, base.processDetailColumns());
    EXPECT_EQ(0, base.stackDetailColumnCount());
    EXPECT_EQ(nullptr, base.stackDetailColumns());
}

TEST(StorageStyles, AddressAndContentStyles) {
    LINUX_EnginePPC linux_engine("/nonexistent/ppc64");
    DPLX_Engine base;
    // Runs past the edges of both ranges: address styles end at 3, and the Linux engine leaves out
    // content styles 11 to 13, which the base engine accepts.
    for (unsigned style = 0; style <= 26; ++style) {
        EXPECT_EQ(style <= 3, linux_engine.storageAddressStyleSupported(style)) << style;
        EXPECT_EQ(style < 11 || style > 13, linux_engine.storageContentStyleSupported(style)) << style;
        EXPECT_TRUE(base.storageContentStyleSupported(style)) << style;
    }
}

TEST(Languages, ProtocolLanguagesOfThisEngine) {
    // The range starts below zero and ends beyond 128, so the gaps and both outer edges are tried.
    // An unknown id gives 0, a known one gives itself.
    for (int id = -1; id <= 130; ++id) {
        const bool known = (id >= 1 && id <= 7) || id == 10 || id == 11 || id == 128;
        EXPECT_EQ(known ? id : 0, DPLX_Engine::supportedLanguage(id)) << id;
        EXPECT_EQ(known ? id : 0, DPLX_Engine::languageId(id)) << id;
    }
}

TEST(Languages, DominantLanguageReachesTheProductDescriptor) {
    LINUX_EnginePPC engine("/nonexistent/ppc64");
    engine.setDominantLanguage(2);
    EXPECT_EQ(2, engine.dominantLanguage);
    EXPECT_EQ(2, productDescriptor->language());
    // The product descriptor is shared by the whole test program, so the language is set back for
    // the tests that follow.
    engine.setDominantLanguage(0);
}

}  // namespace

namespace {

// The -qrunTo texts: module, function and parameters, and whether the
// target is the program's main function.
TEST(RunToTarget, OptionTextsTable) {
    struct Case {
        const char* option;
        const char* module;
        const char* function;
        const char* parameters;
        bool isDefault;  // for a program whose main module is /bin/prog
    };
    // The text is trimmed and split at the first colon, so "a:b:c" gives module a and function
    // "b:c". The parameters run from the parenthesis through the closing one, or to the end if
    // none closes, and what follows is dropped. A target without a function counts as the default,
    // whatever its module. One with main does so if the module is empty, the full path of the
    // program or its last part: prog matches /bin/prog, other does not.
    const Case cases[] = {
        {"", "", "", "", true},
        {"1", "", "", "", true},
        {"  1  ", "", "", "", true},
        {"main", "main", "", "", true},  // no ":": the whole text is the module
        {":main", "", "main", "", true},
        {"prog:main", "prog", "main", "", true},
        {"/bin/prog:main", "/bin/prog", "main", "", true},
        {"other:main", "other", "main", "", false},
        {"libx.so:work", "libx.so", "work", "", false},
        {"  libx.so:work(int, char*)  ", "libx.so", "work", "(int, char*)", false},
        {"libx.so:work(int) trailing", "libx.so", "work", "(int)", false},
        {"libx.so:work(int", "libx.so", "work", "(int", false},
        {":work", "", "work", "", false},
        {"a:b:c", "a", "b:c", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const DPLX_RunTo_Target target = DPLX_Engine::runToTarget(es(c.option));
        EXPECT_EQ(str(target.module), c.module);
        EXPECT_EQ(str(target.function), c.function);
        EXPECT_EQ(str(target.parameters), c.parameters);
        EXPECT_EQ(DPLX_Engine::isDefaultTarget(target, es("/bin/prog")), c.isDefault);
    }
}

}  // namespace
