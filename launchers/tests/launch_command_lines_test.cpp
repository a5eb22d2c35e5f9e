// The command lines and search paths of the programs that vxrlaunch and
// vxrui start, built from parsed command lines, as tables.
#include "launchers/command_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// Copies the texts out, so the comparison works on plain strings and a mismatch prints readably.
Strings texts(const LAUNCH_Arguments& args) {
    Strings out;
    for (const EncodedString* a : args) out.push_back(text(*a));
    return out;
}
Strings texts(const std::vector<EncodedString>& list) {
    Strings out;
    for (const EncodedString& a : list) out.push_back(text(a));
    return out;
}

// The command line parsed as the launchers' application base parses it.
struct Parsed {
    // The program name must come first, as in a real argv. The pointers are taken only after that
    // insert, because inserting can move the strings; words_ must not change afterwards.
    explicit Parsed(Strings words) : words_(std::move(words)) {
        words_.insert(words_.begin(), "/opt/dbg/bin/vxrlaunch");
        for (std::string& w : words_) argv_.push_back(&w[0]);
        argv_.push_back(nullptr);
        // The count comes from words_, not argv_, so the closing null pointer is left out of argc.
        parameters_ = new UNIXDebuggerParameters(static_cast<int>(words_.size()), argv_.data());
    }
    // The destructor body runs before the members go, so words_ and argv_ still exist while
    // parameters_ is deleted.
    ~Parsed() { delete parameters_; }
    const DebuggerParameters& operator*() const { return *parameters_; }

    Strings words_;
    std::vector<char*> argv_;
    DebuggerParameters* parameters_;
};

}  // namespace

// Each row feeds one install directory to all three builders. The engine's path is PATH, then the
// install's bin, then /usr/bin/. The executables' path puts the install's two directories before
// PATH. With install and PATH both empty, the two colons around PATH remain in the latter, which
// gives "::/usr/bin/".
TEST(LaunchCommandLines, SearchPathsAndClassPath) {
    struct Case {
        const char* install;
        const char* path;
        const char* classPath;
        const char* engine;
        const char* executables;
        const char* classes;
    } cases[] = {
        {"/opt/dbg", "/bin", "/cp", "/bin:/opt/dbg/bin/:/usr/bin/", "/opt/dbg/jdk/jre/bin/:/opt/dbg/bin/:/bin:/usr/bin/",
         "/opt/dbg/eclipse/startup.jar:/opt/dbg/eclipse:/opt/dbg/eclipse/plugins:/cp"},
        // PATH and CLASSPATH unset: their separators stay.
        {"/opt/dbg", "", "", ":/opt/dbg/bin/:/usr/bin/", "/opt/dbg/jdk/jre/bin/:/opt/dbg/bin/::/usr/bin/",
         "/opt/dbg/eclipse/startup.jar:/opt/dbg/eclipse:/opt/dbg/eclipse/plugins:"},
        // No install directory: its elements go with their separators.
        {"", "/bin:/sbin", "/cp", "/bin:/sbin:/usr/bin/", ":/bin:/sbin:/usr/bin/", ":/cp"},
        {"", "", "", ":/usr/bin/", "::/usr/bin/", ":"},
        // Blanks and quotes stay as they are: the class path is one
        // argument of its own.
        {"/opt/my dbg", "/b in", "a \"b\"", "/b in:/opt/my dbg/bin/:/usr/bin/",
         "/opt/my dbg/jdk/jre/bin/:/opt/my dbg/bin/:/b in:/usr/bin/",
         "/opt/my dbg/eclipse/startup.jar:/opt/my dbg/eclipse:/opt/my dbg/eclipse/plugins:a \"b\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.engine, text(LAUNCH_CommandLines::engineSearchPath(utf8(c.install), utf8(c.path)))) << c.install;
        EXPECT_EQ(c.executables, text(LAUNCH_CommandLines::executableSearchPath(utf8(c.install), utf8(c.path))))
            << c.install;
        EXPECT_EQ(c.classes, text(LAUNCH_CommandLines::classPath(utf8(c.install), utf8(c.classPath)))) << c.install;
    }
}

// Pins how far an option may differ from its name: letter case is ignored, the last letter may be
// missing, and only "=" starts a value. So "-qhos" matches "-qhost", while "-qho", "-qhostx" and
// "-qhost:1" do not.
TEST(LaunchCommandLines, OptionMatching) {
    struct Case {
        const wchar_t* option;
        const wchar_t* name;
        bool matches;
    } cases[] = {
        {L"-qhost", L"-qhost", true},     {L"-qhost=h:1", L"-qhost", true}, {L"-QHOST=x", L"-qhost", true},
        {L"-qhos", L"-qhost", true},      {L"-qhos=x", L"-qhost", true},    {L"-qho", L"-qhost", false},
        {L"-qhostx", L"-qhost", false},   {L"-qhostx=1", L"-qhost", false}, {L"-qhost:1", L"-qhost", false},
        {L"-quidaemo=x", L"-quidaemon", true}, {L"-?", L"-?", true},        {L"-hel", L"-help", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, LAUNCH_matches(CharString(c.option), c.name)) << EncodedString(c.option);
}

TEST(LaunchCommandLines, EngineArguments) {
    // These three stand in every expected result, after the options that are passed on and before
    // "--". Their values are the host "ctl" and the port "9000" given to engineArguments() below.
    const Strings tail = {"-qquiet", "-qhost=ctl", "-quiport=9000"};
    // Takes before by value, so the fixed part is added to the row's own copy and tail stays as it
    // is.
    auto with = [&](Strings before, Strings after) {
        before.insert(before.end(), tail.begin(), tail.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    // In the first row "-qlang=cpp" passes, "-qhost=h:1" is refused, and "prog" keeps its own
    // place while "a" and "b" are joined into the single argument "a b". An argument that contains
    // a blank is quoted before joining, so "a b" and "c" give "\"a b\" c". Without a program no
    // "--" is written, even when the command line had one.
    struct Case {
        Strings words;
        Strings args;
        Strings refused;
    } cases[] = {
        {{"-qlang=cpp", "-qhost=h:1", "--", "prog", "a", "b"}, with({"-qlang=cpp"}, {"--", "prog", "a b"}), {"-qhost"}},
        // The launcher's own options go without a word, abbreviated too.
        {{"-quidaemon=u1:9000", "-qdmnctrlr=x:1", "-qquiet", "-?", "-help", "-quidaemo=x", "-QDMNCTRLR", "prog"},
         with({}, {"--", "prog"}),
         {}},
        // The connection options go with their names; a longer name passes.
        {{"-qport=5", "-qhos=x", "-QHOST=y", "-qhostname=z", "-qsession=multi", "-qdaemon", "-qconnect=1",
          "-qenginehost=e", "-quiaddress=a", "-quiport=3", "-qaddress=b", "-qtrace=t"},
         with({"-qhostname=z", "-qtrace=t"}, {}),
         {"-qport", "-qhos", "-qhost", "-qsession", "-qdaemon", "-qconnect", "-qenginehost", "-quiaddress", "-quiport",
          "-qaddress"}},
        // "--" never comes before -qquiet: the engine writes it once, before
        // the program.
        {{"-qlang=c", "--", "-prog", "x"}, with({"-qlang=c"}, {"--", "-prog", "x"}), {}},
        {{"--"}, with({}, {}), {}},
        {{"-a123"}, with({"-a123"}, {}), {}},
        {{"prog"}, with({}, {"--", "prog"}), {}},
        {{"prog", "a b", "c"}, with({}, {"--", "prog", "\"a b\" c"}), {}},
        {{}, tail, {}},
    };
    for (const Case& c : cases) {
        const Parsed p(c.words);
        LAUNCH_Arguments args;
        std::vector<EncodedString> refused;
        LAUNCH_CommandLines::engineArguments(*p, utf8("ctl"), utf8("9000"), args, refused);
        // The first word labels the row in a failure; the row without words has none to index,
        // hence the empty label.
        EXPECT_EQ(c.args, texts(args)) << (c.words.empty() ? "" : c.words[0]);
        // A refused option is listed as it was written, without its value and in lower case:
        // "-QHOST=y" appears as "-qhost", but "-qhos=x" stays "-qhos".
        EXPECT_EQ(c.refused, texts(refused)) << (c.words.empty() ? "" : c.words[0]);
        // args belongs to this turn of the loop, and its strings have to be released before it
        // goes out of scope.
        LAUNCH_clear(args);
    }
}

TEST(LaunchCommandLines, UserInterfaceArguments) {
    LAUNCH_Arguments args;
    const DMNCTRLR_DaemonId ui(utf8("u1")), controller(utf8("my host:8001"));
    LAUNCH_CommandLines::uiArguments(utf8("/opt/my dbg/eclipse/startup.jar:x"), utf8("/home/a b/.dbgprof"), ui,
                                     controller, args);
    // The order matters to java: whatever follows the main class goes to the program, so "-cp" has
    // to come before it. Both identifiers are written with all their separators, so "u1" becomes
    // "u1:::" and "my host:8001" becomes "my host:8001::". Blanks need no quotes because each
    // value is an argument of its own.
    EXPECT_EQ((Strings{"-cp", "/opt/my dbg/eclipse/startup.jar:x", "org.eclipse.core.launcher.Main", "-data",
                       "/home/a b/.dbgprof", "-application", "com.orvisk.debug.vxrui.platform.VxruiApplication",
                       "-quidaemon", "u1:::", "-qdmnctrlr", "my host:8001::"}),
              texts(args));
    LAUNCH_clear(args);
}

// Each "platform:/base" gives way to the install directory, and the rest of the value stays, its
// slash included. Inserted text is not searched again: with the install directory
// "/x/platform:/base", the value "platform:/base/y" ends as "/x/platform:/base/y" instead of
// growing further. A shortened marker such as "platform:/bas" is left alone.
TEST(VxruiCommandLines, ReplaceBase) {
    struct Case {
        const char* value;
        const char* install;
        const char* result;
    } cases[] = {
        {"platform:/base/bin/vxrengine", "/opt/dbg", "/opt/dbg/bin/vxrengine"},
        {"platform:/base/a:platform:/base/b", "/opt/dbg", "/opt/dbg/a:/opt/dbg/b"},
        {"platform:/base/y", "/x/platform:/base", "/x/platform:/base/y"},
        {"platform:/baseplatform:/base", "platform:/", "platform:/platform:/"},
        {"no marker", "/opt", "no marker"},
        {"platform:/bas", "/opt", "platform:/bas"},
        {"", "/opt", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, text(VXRUI_CommandLines::replaceBase(utf8(c.value), utf8(c.install)))) << c.value;
}

// Checks two steps in a row: the option list, then its packing into one argument. Packing puts a
// blank after each option, also after the last, and a backslash before each inner quote. An empty
// list gives the bare "-debuggercommandline=" without quotes. Unlike the launcher's engine
// arguments, the program's arguments stay separate here: "prog" and "arg" remain two entries.
TEST(VxruiCommandLines, EngineOptionsAndTheirCommandLine) {
    // An engine path of blanks only counts as none; any other path becomes "-qengine=" at the head
    // of the list. The refused names keep their order and repetitions, one for each refused word,
    // so "-qhost" appears three times in its row.
    struct Case {
        Strings words;
        const char* enginePath;
        Strings options;
        Strings refused;
        const char* commandLine;
    } cases[] = {
        {{"-qtrace=x", "prog", "arg"}, "", {"-qtrace=x", "--", "prog", "arg"}, {},
         "-debuggercommandline=\"-qtrace=x -- prog arg \""},
        {{}, "", {}, {}, "-debuggercommandline="},
        {{}, "   ", {}, {}, "-debuggercommandline="},
        {{}, "/opt/dbg/bin/vxrengine", {"-qengine=/opt/dbg/bin/vxrengine"}, {},
         "-debuggercommandline=\"-qengine=/opt/dbg/bin/vxrengine \""},
        {{"-qlang=c"}, " /opt/my dbg/e", {"-qengine=\" /opt/my dbg/e\"", "-qlang=c"}, {},
         "-debuggercommandline=\"-qengine=\\\" /opt/my dbg/e\\\" -qlang=c \""},
        // Connection options are refused by their names; a longer name
        // passes; help goes without a word; "--" is written once.
        {{"-qhost=h", "-QHOST=h", "-qhos=h", "-qhostx=1", "-qhost", "-qport=1", "-?", "-help", "-qlang=c", "--", "p"},
         "",
         {"-qhostx=1", "-qlang=c", "--", "p"},
         {"-qhost", "-qhost", "-qhos", "-qhost", "-qport"},
         "-debuggercommandline=\"-qhostx=1 -qlang=c -- p \""},
        // Values become one token; an option without "=" stays as it is.
        {{"-qworkspace=/my ws", "-qworkspace", "-qtitle=it's"}, "",
         {"-qworkspace=\"/my ws\"", "-qworkspace", "-qtitle=\"it's\""}, {},
         "-debuggercommandline=\"-qworkspace=\\\"/my ws\\\" -qworkspace -qtitle=\\\"it's\\\" \""},
        {{"prog", "a b"}, "", {"--", "prog", "\"a b\""}, {}, "-debuggercommandline=\"-- prog \\\"a b\\\" \""},
    };
    for (const Case& c : cases) {
        const Parsed p(c.words);
        LAUNCH_Arguments options;
        std::vector<EncodedString> refused;
        VXRUI_CommandLines::engineOptions(*p, utf8(c.enginePath), options, refused);
        // Rows without words are told apart by their engine path, since there is no first word to
        // use.
        const std::string what = c.words.empty() ? c.enginePath : c.words[0];
        EXPECT_EQ(c.options, texts(options)) << what;
        EXPECT_EQ(c.refused, texts(refused)) << what;
        // Works on the list that engineOptions() has just filled, so the list may be cleared only
        // after this check.
        EXPECT_EQ(c.commandLine, text(VXRUI_CommandLines::commandLineArgument(options))) << what;
        LAUNCH_clear(options);
    }
}

// The expected list is a fixed head, the same for each row, followed by the row's own part. JVM
// arguments of blanks only add nothing. Otherwise their text follows "-vmargs" as a single
// argument with its blanks untouched. That pair stands last because Eclipse takes everything after
// "-vmargs" as meant for the Java machine.
TEST(VxruiCommandLines, UserInterfaceOptions) {
    const Strings platform = {"-application", "com.orvisk.debug.vxrui.platform.VxruiApplication",
                              "-os", "linux", "-ws", "gtk", "-arch", "ppc"};
    struct Case {
        const char* workspace;
        const char* javaw;
        const char* jvmArgs;
        Strings rest;
    } cases[] = {
        {"/home/u/.dbgprof", "/jdk/bin/javaw", "", {"-data", "/home/u/.dbgprof", "-vm", "/jdk/bin/javaw"}},
        {"/home/u/.dbgprof", "/jdk/bin/javaw", "   ", {"-data", "/home/u/.dbgprof", "-vm", "/jdk/bin/javaw"}},
        // Paths with blanks and quotes go unchanged, one argument each.
        {"/home/a b/\"q\"/.dbgprof", "/my jdk/bin/javaw", " -Xmx1g  -Dx=1 ",
         {"-data", "/home/a b/\"q\"/.dbgprof", "-vm", "/my jdk/bin/javaw", "-vmargs", " -Xmx1g  -Dx=1 "}},
    };
    for (const Case& c : cases) {
        LAUNCH_Arguments options;
        VXRUI_CommandLines::uiOptions(utf8(c.workspace), utf8(c.javaw), utf8(c.jvmArgs), options);
        // A fresh copy for each row, so that one row's part does not run into the next.
        Strings expected = platform;
        expected.insert(expected.end(), c.rest.begin(), c.rest.end());
        EXPECT_EQ(expected, texts(options)) << c.workspace;
        LAUNCH_clear(options);
    }
}
