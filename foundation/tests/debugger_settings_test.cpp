/*
 * Checks how debugger settings get their text and number from defaults, from VXR_DBG_ environment
 * variables and from direct assignment. Tests that build settings first create an Environment,
 * which clears those variables, then set what they need, and construct the settings last, because
 * the environment seen at construction decides the result. Two tables, one of defaults and one of
 * set variables, run through expectEntry; the other tests walk small tables of edge cases. The
 * variables are shared by the whole process, so Environment puts them back when it goes out of
 * scope. The last test needs to be the first user of instance() in its process.
 */
#include "foundation/debugger_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Kind = DebuggerSettings::Setting::SettingType;

// Passing the length keeps a zero byte inside the text, where a plain C string copy would stop.
std::string str(const EncodedString& s) { return std::string(s, s.length()); }

// Cuts each wide character to one char, which loses nothing for the ASCII setting names compared
// here. The text must not be null and must end in a zero.
std::string narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s += static_cast<char>(*w);
    return s;
}

// Sets environment variables for one test and puts the old values back.
class Environment {
public:
    Environment() {
        // No setting of the test's own environment may leak in.
        std::vector<std::string> names;
        // Names are copied out before anything is unset, because unsetenv changes the environ
        // array and would upset a walk in progress. The part before '=' is the name, so
        // VXR_DBG_TAB=4 yields 11 characters.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "VXR_DBG_", 8) == 0) names.emplace_back(*e, std::strchr(*e, '=') - *e);
        // Clearing through set() records the old values, so the destructor brings these variables
        // back too.
        for (const auto& n : names) set(n, nullptr);
    }
    // Undoes the changes newest first, so that for a name set twice the oldest saved state is
    // written last and wins. In the instance test PORT goes to 1234 and then 4321; the undo puts
    // back 1234 first and then the state before it.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // A null value removes the variable, while an empty string leaves it defined but empty. The
    // old text is copied before the change, since the pointer from getenv may not survive setenv
    // or unsetenv.
    void set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        // The flag separates a variable that was unset from one that was empty; the saved string
        // is "" in both cases, so the destructor could not tell them apart without it.
        saved_.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
        if (value != nullptr)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    void setting(const std::string& name, const char* value) { set("VXR_DBG_" + name, value); }

private:
    // Holds one record for each call of set(), repeated names included. The order matters, as the
    // destructor depends on walking it backwards.
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// Expected state of one setting. Text entries have number 0; for a flag, value is "0" or "1" and
// number is the same digit as an int.
struct Entry {
    unsigned index;
    const char* name;
    Kind kind;
    const char* value;
    int number;
};

// Every entry with no variable set.
const Entry kDefaults[] = {
    {DebuggerSettings::kADDR, "ADDR", Kind::kText, "", 0},
    {DebuggerSettings::kLOCAL_PATH, "LOCAL_PATH", Kind::kText, "", 0},
    {DebuggerSettings::kOVERRIDE, "OVERRIDE", Kind::kText, "", 0},
    {DebuggerSettings::kPATH, "PATH", Kind::kText, "", 0},
    {DebuggerSettings::kQUENDUMP, "QUENDUMP", Kind::kText, "", 0},
    {DebuggerSettings::kTRACE, "TRACE", Kind::kText, "", 0},
    {DebuggerSettings::kPLATFORM_ID, "PLATFORM_ID", Kind::kUnsigned, "0", 0},
    {DebuggerSettings::kPORT, "PORT", Kind::kUnsigned, "8001", 8001},
    {DebuggerSettings::kTAB, "TAB", Kind::kUnsigned, "8", 8},
    {DebuggerSettings::kTABGRID, "TABGRID", Kind::kUnsigned, "8", 8},
    {DebuggerSettings::kALWAYS_FOLLOW_PARENT, "ALWAYS_FOLLOW_PARENT", Kind::kFlag, "0", 0},
    {DebuggerSettings::kBACKGROUND_READ, "BACKGROUND_READ", Kind::kFlag, "1", 1},
    {DebuggerSettings::kDEEP_STEP_DEBUG, "DEEP_STEP_DEBUG", Kind::kFlag, "0", 0},
    {DebuggerSettings::kDISASM_NOHEX, "DISASM_NOHEX", Kind::kFlag, "0", 0},
    {DebuggerSettings::kKERNEL_OVERRIDE, "KERNEL_OVERRIDE", Kind::kFlag, "0", 0},
    {DebuggerSettings::kNOASSERT, "NOASSERT", Kind::kFlag, "0", 0},
    {DebuggerSettings::kNOSTEP_OVERRIDE, "NOSTEP_OVERRIDE", Kind::kFlag, "0", 0},
    {DebuggerSettings::kHIDE_SYSTEM_THREADS, "HIDE_SYSTEM_THREADS", Kind::kFlag, "1", 1},
    {DebuggerSettings::kOLD_USER_INTERFACE, "OLD_USER_INTERFACE", Kind::kFlag, "0", 0},
    {DebuggerSettings::kXWINDOW, "XWINDOW", Kind::kFlag, "1", 1},
    {DebuggerSettings::kSTG_ADDR_NEW, "STG_ADDR_NEW", Kind::kFlag, "1", 1},
    {DebuggerSettings::kMULTIPLE_WATCHPOINT, "MULTIPLE_WATCHPOINT", Kind::kFlag, "0", 0},
    {DebuggerSettings::kCONSOLE, "CONSOLE", Kind::kUnsigned, "0", 0},
    {DebuggerSettings::kDISPLAY, "DISPLAY", Kind::kText, "", 0},
    {DebuggerSettings::kTRACE_SHELL, "TRACE_SHELL", Kind::kFlag, "0", 0},
    {DebuggerSettings::kVFORK, "VFORK", Kind::kText, "", 0},
    {DebuggerSettings::kFORK, "FORK", Kind::kText, "", 0},
    {DebuggerSettings::kDEBUG_ARANGE, "DEBUG_ARANGE", Kind::kFlag, "0", 0},
    {DebuggerSettings::kDEBUG_FRAME, "DEBUG_FRAME", Kind::kFlag, "1", 1},
};

// Every entry with its variable set (the environment text, then the result).
const struct {
    // The name in here also selects the variable to set, so the row for TAB sets VXR_DBG_TAB.
    Entry entry;
    // Raw text as the user would type it. It differs from entry.value where reading changes it: "
    // 12  " becomes "12", and for flags "-3" becomes "1" and "off" becomes "0".
    const char* env;
} kSetValues[] = {
    {{DebuggerSettings::kADDR, "ADDR", Kind::kText, "10.1.2.3", 0}, "  10.1.2.3 "},
    {{DebuggerSettings::kLOCAL_PATH, "LOCAL_PATH", Kind::kText, "/opt/bp", 0}, "/opt/bp"},
    {{DebuggerSettings::kOVERRIDE, "OVERRIDE", Kind::kText, "/a:/b", 0}, "/a:/b"},
    {{DebuggerSettings::kPATH, "PATH", Kind::kText, "/src", 0}, "/src"},
    {{DebuggerSettings::kQUENDUMP, "QUENDUMP", Kind::kText, "pkt.log", 0}, "pkt.log"},
    {{DebuggerSettings::kTRACE, "TRACE", Kind::kText, "stderr,CUL", 0}, " stderr,CUL"},
    {{DebuggerSettings::kPLATFORM_ID, "PLATFORM_ID", Kind::kUnsigned, "513", 513}, "513"},
    {{DebuggerSettings::kPORT, "PORT", Kind::kUnsigned, "9000", 9000}, "9000"},
    {{DebuggerSettings::kTAB, "TAB", Kind::kUnsigned, "12", 12}, "  12  "},
    {{DebuggerSettings::kTABGRID, "TABGRID", Kind::kUnsigned, "4", 4}, "4"},
    {{DebuggerSettings::kALWAYS_FOLLOW_PARENT, "ALWAYS_FOLLOW_PARENT", Kind::kFlag, "1", 1}, "yes"},
    {{DebuggerSettings::kBACKGROUND_READ, "BACKGROUND_READ", Kind::kFlag, "0", 0}, "no"},
    {{DebuggerSettings::kDEEP_STEP_DEBUG, "DEEP_STEP_DEBUG", Kind::kFlag, "1", 1}, "Y"},
    {{DebuggerSettings::kDISASM_NOHEX, "DISASM_NOHEX", Kind::kFlag, "1", 1}, "1"},
    {{DebuggerSettings::kKERNEL_OVERRIDE, "KERNEL_OVERRIDE", Kind::kFlag, "1", 1}, "-3"},
    {{DebuggerSettings::kNOASSERT, "NOASSERT", Kind::kFlag, "1", 1}, "y"},
    {{DebuggerSettings::kNOSTEP_OVERRIDE, "NOSTEP_OVERRIDE", Kind::kFlag, "1", 1}, "YES"},
    {{DebuggerSettings::kHIDE_SYSTEM_THREADS, "HIDE_SYSTEM_THREADS", Kind::kFlag, "0", 0}, "0"},
    {{DebuggerSettings::kOLD_USER_INTERFACE, "OLD_USER_INTERFACE", Kind::kFlag, "1", 1}, "7"},
    {{DebuggerSettings::kXWINDOW, "XWINDOW", Kind::kFlag, "0", 0}, "N"},
    {{DebuggerSettings::kSTG_ADDR_NEW, "STG_ADDR_NEW", Kind::kFlag, "0", 0}, "off"},
    {{DebuggerSettings::kMULTIPLE_WATCHPOINT, "MULTIPLE_WATCHPOINT", Kind::kFlag, "1", 1}, "Yes"},
    {{DebuggerSettings::kCONSOLE, "CONSOLE", Kind::kUnsigned, "2", 2}, "2"},
    {{DebuggerSettings::kDISPLAY, "DISPLAY", Kind::kText, ":0.0", 0}, ":0.0"},
    {{DebuggerSettings::kTRACE_SHELL, "TRACE_SHELL", Kind::kFlag, "1", 1}, "1"},
    {{DebuggerSettings::kVFORK, "VFORK", Kind::kText, "child", 0}, "child"},
    {{DebuggerSettings::kFORK, "FORK", Kind::kText, "parent", 0}, "parent"},
    {{DebuggerSettings::kDEBUG_ARANGE, "DEBUG_ARANGE", Kind::kFlag, "1", 1}, "y"},
    {{DebuggerSettings::kDEBUG_FRAME, "DEBUG_FRAME", Kind::kFlag, "0", 0}, "no"},
};

// Both callers loop over a table, so the trace adds the setting's name to a failure that would
// otherwise show just this function's line.
void expectEntry(const DebuggerSettings& s, const Entry& e) {
    SCOPED_TRACE(e.name);
    // A failed ASSERT returns from this function alone: the lookups below are skipped for a bad
    // index, and the caller's loop goes on with the next entry.
    ASSERT_LT(e.index, s.count());
    const DebuggerSettings::Setting& entry = s.setting(e.index);
    EXPECT_EQ(narrow(entry.name), e.name);
    EXPECT_EQ(entry.type, e.kind);
    EXPECT_EQ(str(s.value(e.index)), e.value);
    EXPECT_EQ(s.number(e.index), e.number);
}

TEST(DebuggerSettings, EveryEntryHasItsDefaultWhenNothingIsSet) {
    Environment env;
    DebuggerSettingsLINUX s;
    // The table of defaults has 29 rows as well, so a setting added to the class fails here until
    // it gets a row in the tables.
    ASSERT_EQ(s.count(), 29u);
    for (const Entry& e : kDefaults) expectEntry(s, e);
}

TEST(DebuggerSettings, EveryEntryReadsItsVariable) {
    Environment env;
    // The variables must be in place before s is built. Each row expects something other than the
    // default, such as 9000 instead of 8001 for PORT or "0" instead of "1" for XWINDOW, so a
    // variable that was ignored would show.
    for (const auto& row : kSetValues) env.setting(row.entry.name, row.env);
    DebuggerSettingsLINUX s;
    for (const auto& row : kSetValues) expectEntry(s, row.entry);
}

// Unset, empty and blank text take the default. Other text decides by itself, whatever the
// default: a whole number gives 1 unless it is zero, and the rows starting with y or Y give 1,
// even "y2". The remaining words give 0, among them "true", "on" and "1x".
TEST(DebuggerSettings, FlagsNormaliseToOneOrZero) {
    // One flag with the default "Y", one with an empty default.
    const struct {
        // Null stands for an unset variable and reaches unsetenv through Environment::setting.
        const char* env;
        const char* withDefaultY;
        const char* withEmptyDefault;
    } rows[] = {
        {nullptr, "1", "0"}, {"", "1", "0"},        {"   ", "1", "0"},   {"no", "0", "0"},
        {"-1", "1", "1"},    {"5", "1", "1"},       {"0", "0", "0"},     {"+0", "0", "0"},
        {"Yes", "1", "1"},   {"yes", "1", "1"},     {" y ", "1", "1"},   {"TRUE", "0", "0"},
        {"true", "0", "0"},  {"on", "0", "0"},      {"1x", "0", "0"},    {"N", "0", "0"},
        {"99999999999", "1", "1"}, {"-", "0", "0"}, {"y2", "1", "1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.env ? row.env : "(unset)");
        Environment env;
        env.setting("BACKGROUND_READ", row.env);
        env.setting("NOASSERT", row.env);
        DebuggerSettingsLINUX s;
        EXPECT_EQ(str(s.value(DebuggerSettings::kBACKGROUND_READ)), row.withDefaultY);
        // The expected text is a single digit, so subtracting '0' turns "1" into 1.
        EXPECT_EQ(s.number(DebuggerSettings::kBACKGROUND_READ), row.withDefaultY[0] - '0');
        EXPECT_EQ(str(s.value(DebuggerSettings::kNOASSERT)), row.withEmptyDefault);
        EXPECT_EQ(s.number(DebuggerSettings::kNOASSERT), row.withEmptyDefault[0] - '0');
    }
}

// TAB has the default 8. Text that is not one whole number within 32 bits gives the default for
// both value and number, while accepted text keeps its spelling without the outer blanks: "+7"
// stays "+7" and counts as 7. The number is held as an int, so 4294967295 reads as -1, and
// 4294967296 is out of range and gives 8.
TEST(DebuggerSettings, NumbersThatDoNotReadFallBackToTheDefault) {
    const struct {
        const char* env;
        const char* value;
        int number;
    } rows[] = {
        {"abc", "8", 8},
        {"12x", "8", 8},
        {"  12  ", "12", 12},
        {"+7", "+7", 7},
        {"4294967295", "4294967295", -1},
        {"4294967296", "8", 8},
        {"-1", "-1", -1},  // the unsigned scan takes a sign and wraps
        {"", "8", 8},
        {"1 2", "8", 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.env);
        Environment env;
        env.setting("TAB", row.env);
        DebuggerSettingsLINUX s;
        EXPECT_EQ(str(s.value(DebuggerSettings::kTAB)), row.value);
        EXPECT_EQ(s.number(DebuggerSettings::kTAB), row.number);
    }
}

TEST(DebuggerSettings, SignedEntriesReadTheirWholeRange) {
    const struct {
        const char* value;
        const char* result;
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int, and
        // the minus sign is applied after the literal has been read.
        int number;
    } rows[] = {
        {"-12", "-12", -12},
        {"2147483647", "2147483647", 2147483647},
        {"-2147483648", "-2147483648", -2147483647 - 1},
        {"2147483648", "5", 5},
        {"-2147483649", "5", 5},
        {"x", "5", 5},
    };
    Environment env;
    // None of the entries in the tables is signed, so this kind is tested on a Setting of its own,
    // with the default 5.
    DebuggerSettings::Setting s(L"NO_SUCH_SETTING_H4", Kind::kSigned, L"5");
    EXPECT_EQ(str(s.value), "5");
    EXPECT_EQ(s.number, 5);
    // One object takes the rows in turn, which shows that a rejected text brings back the default
    // and not the previous value: after -2147483648, the text "2147483648" gives 5.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        s.setValue(EncodedString(row.value, EncodedString::kUTF8));
        EXPECT_EQ(str(s.value), row.result);
        EXPECT_EQ(s.number, row.number);
    }
}

TEST(DebuggerSettings, TextEntriesKeepTheirValueAndNoDefault) {
    Environment env;
    // A text entry ignores its default, so "dflt" leaves the value empty.
    DebuggerSettings::Setting s(L"NO_SUCH_SETTING_H4", Kind::kText, L"dflt");
    EXPECT_EQ(str(s.value), "");
    s.setValue(EncodedString(" a b ", EncodedString::kUTF8));
    EXPECT_EQ(str(s.value), " a b ");
    EXPECT_EQ(s.number, 0);
}

TEST(DebuggerSettings, AnUnknownKindBecomesText) {
    Environment env;
    // The stored type itself changes to kText, and the default "3" is then ignored as for other
    // text entries.
    DebuggerSettings::Setting s(L"NO_SUCH_SETTING_H4", static_cast<Kind>(7), L"3");
    EXPECT_EQ(s.type, Kind::kText);
    EXPECT_EQ(str(s.value), "");
}

// The result is 0, 1 or 2, and numbers outside that range give 0. Words match in all upper or all
// lower case, so "GUI" and "gui" give 1 but "Gui" gives 0; blanks around a word do not matter.
TEST(DebuggerSettings, ConsoleTakesNumbersAndExactWords) {
    const struct {
        const char* env;
        int number;
    } rows[] = {
        {nullptr, 0}, {"0", 0},      {"1", 1},       {"2", 2},      {"3", 0},
        {"7", 0},     {"99", 0},     {"-1", 0},      {"GUI", 1},    {"gui", 1},
        {"Gui", 0},   {" GUI ", 1},  {"local", 2},   {"LOCAL", 2},  {"Local", 0},
        {"remote", 0}, {"REMOTE", 0}, {"other", 0},   {"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.env ? row.env : "(unset)");
        Environment env;
        env.setting("CONSOLE", row.env);
        DebuggerSettingsLINUX s;
        EXPECT_EQ(s.number(DebuggerSettings::kCONSOLE), row.number);
        // The stored text is the resulting digit and not the word, so "LOCAL" reads back as "2".
        EXPECT_EQ(str(s.value(DebuggerSettings::kCONSOLE)), std::to_string(row.number));
    }
}

TEST(DebuggerSettings, NamedAccessIsExactAndTakesTheValueAsGiven) {
    Environment env;
    DebuggerSettingsLINUX s;
    // The listing shows the value of each entry, so comparing it before and after proves that a
    // refused name changed nothing.
    const EncodedString before = s.allSettings();

    EXPECT_FALSE(s.setNamedSetting(L"NO_SUCH", EncodedString("x", EncodedString::kUTF8)));
    EXPECT_FALSE(s.setNamedSetting(L"trace", EncodedString("stdout", EncodedString::kUTF8)));
    EXPECT_TRUE(s.allSettings() == before);
    // An unknown name reads as empty text, just like a known text entry without a value. The
    // result of setNamedSetting is what tells the two apart.
    EXPECT_EQ(str(s.getNamedSetting(L"NO_SUCH")), "");
    EXPECT_EQ(str(s.getNamedSetting(L"port")), "");

    // Flags are normalised on this path too, so "YES" is stored as "1".
    EXPECT_TRUE(s.setNamedSetting(L"ALWAYS_FOLLOW_PARENT", EncodedString("YES", EncodedString::kUTF8)));
    EXPECT_EQ(str(s.value(DebuggerSettings::kALWAYS_FOLLOW_PARENT)), "1");
    EXPECT_EQ(s.number(DebuggerSettings::kALWAYS_FOLLOW_PARENT), 1);
    EXPECT_TRUE(s.setNamedSetting(L"ALWAYS_FOLLOW_PARENT", EncodedString("NO", EncodedString::kUTF8)));
    EXPECT_EQ(s.number(DebuggerSettings::kALWAYS_FOLLOW_PARENT), 0);

    EXPECT_TRUE(s.setNamedSetting(L"TRACE", EncodedString(" stdout ", EncodedString::kUTF8)));
    EXPECT_EQ(str(s.getNamedSetting(L"TRACE")), " stdout ");
    // No blank stripping: a trailing blank spoils the number.
    EXPECT_TRUE(s.setNamedSetting(L"TAB", EncodedString("12 ", EncodedString::kUTF8)));
    // The call above returned true because the name was found; the text did not read as a number,
    // so the default 8 was stored.
    EXPECT_EQ(str(s.getNamedSetting(L"TAB")), "8");
    // FORK is also the tail of VFORK, so the next two checks make sure that setting one leaves the
    // other alone.
    EXPECT_TRUE(s.setNamedSetting(L"FORK", EncodedString("A", EncodedString::kUTF8)));
    EXPECT_EQ(str(s.value(DebuggerSettings::kFORK)), "A");
    EXPECT_EQ(str(s.value(DebuggerSettings::kVFORK)), "");
}

TEST(DebuggerSettings, AllSettingsListsEveryEntryInIndexOrder) {
    Environment env;
    env.setting("PATH", "/x y");
    DebuggerSettingsLINUX s;
    std::string expected;
    // The expected text follows the row order of kDefaults, so that table has to stay in index
    // order.
    for (const Entry& e : kDefaults) {
        const std::string value = e.index == DebuggerSettings::kPATH ? "/x y" : e.value;
        expected += std::string(e.name) + " = \"" + value + "\"\n";
    }
    EXPECT_EQ(str(s.allSettings()), expected);
    const std::string all = str(s.allSettings());
    // The newline in the second search keeps it from matching inside "VFORK = ".
    EXPECT_LT(all.find("VFORK = "), all.find("\nFORK = "));
    // The last line has 18 characters: 11 for the name, 3 for " = ", 3 for the quoted digit and 1
    // for the newline. Starting at size - 18, it ends the listing.
    EXPECT_EQ(all.rfind("DEBUG_FRAME = \"1\"\n"), all.size() - 18);
}

// The first letter decides in either case: A gives 3, C gives 1 and P gives 0. Empty text and
// other first characters give 2, and a leading blank is not skipped, so " c" gives 2 as well.
TEST(DebuggerSettings, ForkTypeReadsTheFirstLetter) {
    Environment env;
    DebuggerSettingsLINUX s;
    const struct {
        const char* text;
        int type;
    } rows[] = {
        {"", 2}, {"A", 3}, {"all", 3}, {"C", 1}, {"child", 1}, {"P", 0},
        {"parent", 0}, {"x", 2}, {" c", 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(s.forkType(EncodedString(row.text, EncodedString::kUTF8)), row.type) << row.text;
}

TEST(DebuggerSettings, CompareOrdersByName) {
    Environment env;
    // Both settings share kind and default, which leaves the name as the difference that decides
    // the order.
    DebuggerSettings::Setting a(L"ADDR", Kind::kText, L"");
    DebuggerSettings::Setting b(L"PATH", Kind::kText, L"");
    EXPECT_LT(SettingsCompareFcn(a, b), 0);
    EXPECT_GT(SettingsCompareFcn(b, a), 0);
    EXPECT_EQ(SettingsCompareFcn(a, a), 0);
}

TEST(DebuggerSettings, NamesAreFormedFromTheProductPrefixes) {
    EXPECT_EQ(str(getFilenamePrefix()), "vxr");
    EXPECT_EQ(str(getEnvnamePrefix()), "VXR_DBG_");
    EncodedString result("old", EncodedString::kUTF8);
    // The function returns its first argument by reference, so a call can be used directly as a
    // value. The old content is replaced: "old" is gone, and the result is the file prefix, the
    // given text and a final "1".
    EXPECT_EQ(&fabricateName(result, EncodedString("dcc", EncodedString::kUTF8)), &result);
    EXPECT_EQ(str(result), "vxrdcc1");
    EXPECT_EQ(str(fabricateName(result, L"dmg")), "vxrdmg1");
    EXPECT_EQ(str(fabricateName(result, L"")), "vxr1");
}

// The process object reads the environment once, at its first use, which
// may come from several threads at once.
TEST(DebuggerSettings, InstanceReadsTheEnvironmentOnceAtFirstUse) {
    Environment env;
    // This has to come before the first instance() call in the process, or the object would hold
    // another port.
    env.setting("PORT", "1234");
    // The threads wait on this flag so that their first calls fall close together.
    std::atomic<bool> go{false};
    // The vector has its full size before the threads start, and each thread writes its own
    // element, so no lock is needed. The joins below make the results visible to the checks.
    std::vector<DebuggerSettings*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = DebuggerSettings::instance();
        });
    go = true;
    for (auto& t : threads) t.join();
    for (DebuggerSettings* p : seen) EXPECT_EQ(p, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0]->count(), 29u);
    EXPECT_EQ(seen[0]->number(DebuggerSettings::kPORT), 1234);

    // Changing the variable now has no effect: the same object comes back and still answers 1234.
    env.setting("PORT", "4321");
    EXPECT_EQ(DebuggerSettings::instance(), seen[0]);
    EXPECT_EQ(DebuggerSettings::instance()->number(DebuggerSettings::kPORT), 1234);
}

}  // namespace
