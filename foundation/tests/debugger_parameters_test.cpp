/*
 * Runs made-up command lines through the debugger's parameter parser and checks how they are
 * divided into debugger options, options passed on to the remote side, plus arguments, and the
 * debuggee's name and arguments. A helper builds an argv and parses it, and others turn the result
 * into plain strings and letters that a table can hold. Further tests take the building blocks one
 * at a time: option matching, unquoting, lookup by name, masked dumps and the single shared
 * instance. The last test uses a fixture with a scratch tree, because resolving the program's own
 * path depends on real links, PATH and the working directory.
 */
#include "foundation/debugger_parameters.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string text(const EncodedString& s) { return std::string(s, s.length()); }
std::string text(const CharString& s) { return text(s.encoded()); }

std::vector<std::string> entries(const DebuggerArgList& list) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.count(); ++i) out.push_back(text(list[i]));
    return out;
}

// Parses argv[0] = a path that is no link, then args.
std::unique_ptr<UNIXDebuggerParameters> parse(std::vector<std::string> args,
                                              const char* program = "/opt/vxr/bin/vxrengine") {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // The pointers are taken after the program name is inserted, since the insertion may move the
    // strings. They are gone when this function returns, so the parsed object must keep its own
    // copies.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return std::unique_ptr<UNIXDebuggerParameters>(
        new UNIXDebuggerParameters(static_cast<int>(args.size()), argv.data()));
}

// Flag letters: q quiet, h help, d daemon, a attach, g address, k startup key.
std::string flags(const DebuggerParameters& p) {
    // The letters come in this fixed order, not in that of the command line: "-a" followed by
    // "-qquiet" gives "qa".
    std::string f;
    if (p.quiet()) f += 'q';
    if (p.helpRequested()) f += 'h';
    if (p.daemonMode()) f += 'd';
    if (p.attachRequested()) f += 'a';
    if (p.addressGiven()) f += 'g';
    if (p.startupKeyGiven()) f += 'k';
    return f;
}

struct ParseCase {
    // Also becomes the test's name, so it must remain unique once everything but letters and
    // digits is replaced.
    const char* what;
    std::vector<std::string> args;
    // Recognised options appear under their full name in its standard spelling, so -qaddr=x is
    // expected as -qaddress=x. Unknown ones stay as typed.
    std::vector<std::string> debuggerArgs;
    // In these cases attach, the startup key and unknown options are passed on, while recognised
    // ones such as -qhost are not.
    std::vector<std::string> remoteArgs;
    std::vector<std::string> plusArgs;
    // The first argument that is neither an option nor a plus argument. After "--" even -x is
    // taken as the name.
    const char* debuggeeName;
    // One string with blanks between the arguments. An argument with a blank, a quote or a bar is
    // quoted again, so b c becomes "b c", and an empty last argument leaves just the blank before
    // it.
    const char* debuggeeArgs;
    const char* flags;
};

// A bare -a takes the number that follows, but stays alone before an option or a plus argument.
// -qpid never reaches for the next argument, so in "-qpid 77" the 77 becomes the debuggee's name.
// Each option has its own shortest form: -qquie is accepted and -qqui is unknown. A session value
// of mul turns daemon mode on, while mu turns it off even after -qdaemon.
const ParseCase kParseCases[] = {
    {"options then program and arguments",
     {"-qquiet", "-qhost=h", "prog", "a", "b c"}, {"-qquiet", "-qhost=h"}, {}, {}, "prog", "a \"b c\"", "q"},
    {"upper case flag", {"-QQUIET"}, {"-qquiet"}, {}, {}, "", "", "q"},
    {"shortest abbreviation", {"-qquie"}, {"-qquiet"}, {}, {}, "", "", "q"},
    {"too short an abbreviation is unknown", {"-qqui"}, {"-qqui"}, {"-qqui"}, {}, "", "", ""},
    {"abbreviated value option", {"-qaddr=x"}, {"-qaddress=x"}, {}, {}, "", "", "g"},
    {"port sets address given", {"-QPORT=8001"}, {"-qport=8001"}, {}, {}, "", "", "g"},
    {"attach with the next argument", {"-a", "1234"}, {"-a1234"}, {"-a1234"}, {}, "", "", "a"},
    {"attach before an option", {"-a", "-qquiet"}, {"-a", "-qquiet"}, {"-a"}, {}, "", "", "qa"},
    {"attach before a plus argument", {"-A", "+x"}, {"-a"}, {"-a"}, {"+x"}, "", "", "a"},
    {"attach with trailing blank", {"-a ", "99", "prog"}, {"-a99"}, {"-a99"}, {}, "prog", "", "a"},
    {"attach joined", {"-a1234"}, {"-a1234"}, {"-a1234"}, {}, "", "", "a"},
    {"attach with a bad number is unknown", {"-a12x"}, {"-a12x"}, {"-a12x"}, {}, "", "", ""},
    {"pid with value", {"-qpid=77"}, {"-a77"}, {"-a77"}, {}, "", "", "a"},
    {"pid without value leaves the next argument", {"-qpid", "77"}, {"-a"}, {"-a"}, {}, "77", "", "a"},
    {"options end", {"--", "-x", "-qquiet"}, {"--"}, {}, {}, "-x", "-qquiet", ""},
    {"session multi", {"-qsession=mul"}, {"-qsession=mul"}, {}, {}, "", "", "d"},
    {"session other clears daemon", {"-qdaemon", "-qsess=mu"}, {"-qdaemon", "-qsession=mu"}, {}, {}, "", "", ""},
    {"plus argument", {"+plus", "prog"}, {}, {}, {"+plus"}, "prog", "", ""},
    {"quoted value", {"-qtitle=\"my title\""}, {"-qtitle=my title"}, {}, {}, "", "", ""},
    {"escaped quote in value", {"-qtitle=\"say \\\"hi\\\" \\\\ \"", "x\\y"},
     {"-qtitle=say \"hi\" \\ "}, {}, {}, "x\\y", "", ""},
    {"value option without a value is recorded by its name", {"-qtitle"}, {"-qtitle"}, {}, {}, "", "", ""},
    {"abbreviated value option without a value", {"-QHOST", "-qtitl"}, {"-qhost", "-qtitle"}, {}, {}, "", "", ""},
    {"startup key without a value", {"-startupKey"}, {"-startupKey"}, {"-startupKey"}, {}, "", "", "k"},
    {"startup key", {"-startupk=abc"}, {"-startupKey=abc"}, {"-startupKey=abc"}, {}, "", "", "k"},
    {"help forms", {"-h", "-?"}, {"-help", "-?"}, {}, {}, "", "", "h"},
    {"run-to abbreviation", {"-qrun=main", "-qr=x"}, {"-qrunTo=main", "-qr=x"}, {"-qr=x"}, {}, "", "", ""},
    {"protocol level needs the full name", {"-qdplxleve=1", "-qdplxlevel=306"},
     {"-qdplxleve=1", "-qdplxlevel=306"}, {"-qdplxleve=1"}, {}, "", "", ""},
    {"flag with a value is unknown", {"-qquiet=1"}, {"-qquiet=1"}, {"-qquiet=1"}, {}, "", "", ""},
    {"empty arguments are skipped", {"", "-qquiet", ""}, {"-qquiet"}, {}, {}, "", "", "q"},
    {"debuggee arguments are tokens, not unquoted", {"prog", "-qquiet", "\"x\"", "a|b", ""},
     {}, {}, {}, "prog", "-qquiet \"\\\"x\\\"\" \"a|b\" ", ""},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SplitsTheCommandLine) {
    const ParseCase& c = GetParam();
    const auto p = parse(c.args);
    EXPECT_EQ(entries(p->debuggerArgs()), c.debuggerArgs);
    EXPECT_EQ(entries(p->remoteArgs()), c.remoteArgs);
    EXPECT_EQ(entries(p->plusArgs()), c.plusArgs);
    EXPECT_EQ(text(p->debuggeeName()), c.debuggeeName);
    EXPECT_EQ(text(p->debuggeeArgs()), c.debuggeeArgs);
    EXPECT_EQ(flags(*p), c.flags);
    EXPECT_EQ(text(p->debuggerName()), "/opt/vxr/bin/vxrengine");
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             std::string name;
                             // Test names may not contain blanks or punctuation, so "attach
                             // joined" becomes attach_joined. The cast is needed because isalnum
                             // is undefined for negative characters.
                             for (const char* s = info.param.what; *s; ++s)
                                 name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             return name;
                         });

struct ValueCase {
    std::vector<std::string> args;
    const char* name;
    const char* value;
};

TEST(DebuggerParameters, ValueByName) {
    // The last setting wins, and an option without a value counts as "1". An empty value does not
    // replace an earlier one: -qhost=a followed by -qhost= still gives a. The value starts after
    // the first equals sign, and the lookup wants the full name in exact case.
    const ValueCase cases[] = {
        {{"-qaddr=x"}, "-qaddress", "x"},
        {{"-qtrace=a", "-qtrace=b"}, "-qtrace", "b"},
        {{"-qtrace=stderr:ALL=1"}, "-qtrace", "stderr:ALL=1"},
        {{"-qquiet"}, "-qquiet", "1"},
        {{"-qtitle"}, "-qtitle", "1"},
        {{"-qhost=a", "-qhost"}, "-qhost", "1"},
        {{"-qhost", "-qhost=a"}, "-qhost", "a"},
        {{"-foo=bar", "-foo"}, "-foo", "1"},
        {{"-foo", "-foo=bar"}, "-foo", "bar"},
        {{"-qhost=a", "-qhost="}, "-qhost", "a"},
        {{"-qhost=a"}, "-QHOST", ""},
        {{"-qhost=a"}, "-qhos", ""},
        {{}, "-qtrace", ""},
    };
    for (const ValueCase& c : cases) {
        const auto p = parse(c.args);
        EXPECT_EQ(text(p->valueByName(c.name)), c.value) << c.name << " after " << c.args.size() << " args";
        EXPECT_EQ(text(p->valueByName(EncodedString(c.name, EncodedString::kUTF8))), c.value);
    }
    const auto p = parse({"-qtrace=t"});
    // The constant must name the same option as the text "-qtrace".
    EXPECT_EQ(text(p->valueByName(EncodedString(DebuggerParameters::kTrace))), "t");
}

TEST(DebuggerParameters, CheckParameter) {
    struct Case {
        const char* arg;
        const wchar_t* name;
        // The number of characters that must be present: with 4, -QHo is enough for -qhost, with 6
        // it would not be.
        unsigned minimum;
        // Characters that may stand between name and value. With null no value is allowed, so
        // -qhost=h does not match.
        const wchar_t* separators;
        int match;
        // The argument after the call: cut down to its value if a separator was found, otherwise
        // unchanged, whether it matched or not.
        const char* after;
    } const cases[] = {
        {"-qhost=h", L"-qhost", 6, L"=", 1, "h"},
        {"-QHo", L"-qhost", 4, L"=", 1, "-QHo"},
        {"-qho", L"-qhost", 6, L"=", 0, "-qho"},
        {"-qhx=h", L"-qhost", 3, L"=", 0, "-qhx=h"},
        {"-qhost:h", L"-qhost", 6, L"=", 0, "-qhost:h"},
        {"-qhost:h", L"-qhost", 6, L"=:", 1, "h"},
        {"-qhost=h", L"-qhost", 6, nullptr, 0, "-qhost=h"},
        {"-qhost=", L"-qhost", 6, L"=", 1, ""},
        {"mul", L"multi", 3, L" ", 1, "mul"},
        {"mu", L"multi", 3, L" ", 0, "mu"},
        {"multix", L"multi", 3, L" ", 0, "multix"},
    };
    for (const Case& c : cases) {
        CharString arg;
        arg.loadFrom(c.arg, EncodedString::kUTF8);
        EXPECT_EQ(checkParameter(arg, c.name, c.minimum, 0, c.separators), c.match) << c.arg;
        EXPECT_EQ(text(arg), c.after) << c.arg;
    }
    CharString arg(L"-QHOST");
    // The 1 in fourth place makes letter case count. With 0, as in the table, upper case matches
    // too.
    EXPECT_EQ(checkParameter(arg, L"-qhost", 2, 1, nullptr), 0);
}

TEST(DebuggerParameters, Unquote) {
    // Outside quotes a backslash is special only before a quote, so a\\b keeps both backslashes.
    // Inside quotes the same pair shrinks to one. A missing closing quote is tolerated, and a
    // backslash at the end stays.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"plain", L"plain"},
        {L"\"a b\"c", L"a bc"},
        {L"a\\\"b", L"a\"b"},
        {L"\"a\\\\b\"", L"a\\b"},
        {L"a\\\\b", L"a\\\\b"},
        {L"a\\b", L"a\\b"},
        {L"\"open", L"open"},
        {L"end\\", L"end\\"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(DebuggerParameters::unquote(CharString(c.in))), text(CharString(c.out)));
}

TEST(DebuggerParameters, AddDebuggerArgTakesTheNameFirst) {
    DebuggerParameters p;
    // The result is the number of arguments used up. An empty argument uses one and leaves the
    // program name still to be filled, so the next call supplies it.
    EXPECT_EQ(p.addDebuggerArg(CharString(L""), CharString(L"x")), 1);
    EXPECT_EQ(p.addDebuggerArg(CharString(L"/bin/prog"), CharString(L"-a")), 1);
    EXPECT_EQ(text(p.debuggerName()), "/bin/prog");
    // Returns 2 because -a took the 42 with it; the caller must skip both.
    EXPECT_EQ(p.addDebuggerArg(CharString(L"-a"), CharString(L"42")), 2);
    EXPECT_TRUE(p.isDebuggerArg(CharString(L"+p")));
    EXPECT_FALSE(p.isDebuggerArg(CharString(L"p")));
    EXPECT_EQ(p.addDebuggerArg(CharString(L"prog"), CharString()), 1);
    // The debuggee's name was set by the call before, and from then on even a known option belongs
    // to the debuggee.
    EXPECT_FALSE(p.isDebuggerArg(CharString(L"-qquiet")));
    EXPECT_EQ(p.addDebuggerArg(CharString(L"a b"), CharString()), 1);
    EXPECT_EQ(text(p.debuggeeName()), "prog");
    EXPECT_EQ(text(p.debuggeeArgs()), "\"a b\"");
    EXPECT_EQ(entries(p.debuggerArgs()), std::vector<std::string>{"-a42"});
}

TEST(DebuggerParameters, DumpMasksTheStartupKey) {
    const auto p = parse({"-qquiet", "-startupKey=s3cret", "-x", "prog", "a"});
    // The mask has eight stars whatever the length of the key, here six characters, so the dump
    // does not tell how long it is.
    EXPECT_EQ(text(p->dump()),
              "Debugger Program Name: >/opt/vxr/bin/vxrengine<\n"
              "Debugger Args:\n"
              "   >-qquiet<\n"
              "   >-startupKey=********<\n"
              "   >-x<\n"
              "   --\tend --\n"
              "Debuggee Name: >prog<\n"
              "Debuggee Args: >a<\n");
    // The key itself is kept for the debuggee side.
    EXPECT_EQ(text(p->valueByName("-startupKey")), "s3cret");
    EXPECT_EQ(entries(p->remoteArgs()), (std::vector<std::string>{"-startupKey=s3cret", "-x"}));
    EXPECT_EQ(text(DebuggerParameters::traceForm(p->remoteArgs()[0])), "-startupKey=********");
    // With nothing after the equals sign there is nothing to mask, and no stars are shown.
    EXPECT_EQ(text(DebuggerParameters::traceForm(CharString(L"-startupKey="))), "-startupKey=");
    EXPECT_EQ(text(DebuggerParameters::traceForm(CharString(L"-qhost=k"))), "-qhost=k");
}

TEST(DebuggerParameters, ArgListIsNullTerminated) {
    DebuggerArgList list;
    // The closing null pointer must be there even before anything is added, and must move along
    // with each addArg.
    EXPECT_EQ(list.args()[0], nullptr);
    list.addArg(EncodedString("a=1", EncodedString::kUTF8));
    list.addArg(CharString(L"b"));
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(text(*list.args()[1]), "b");
    EXPECT_EQ(list.args()[2], nullptr);
}

TEST(DebuggerParameters, InstanceIsBuiltOnce) {
    char prog[] = "/opt/x/bin/first";
    char opt[] = "-qquiet";
    char* argv[] = {prog, opt, nullptr};
    // The first call parses and later calls return the same object whatever they pass, even 0 and
    // null. Another test calling instance earlier in this process would fix the contents and break
    // the checks below.
    DebuggerParameters* p = DebuggerParameters::instance(2, argv);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DebuggerParameters::_instance, p);
    EXPECT_TRUE(p->quiet());
    EXPECT_EQ(DebuggerParameters::instance(0, nullptr), p);
    EXPECT_EQ(text(p->debuggerName()), "/opt/x/bin/first");
}

TEST(DebuggerParameters, NoArgumentsReadsNothing) {
    // With a count of 0 not even argv[0] may be read, as argv is null.
    UNIXDebuggerParameters p(0, nullptr);
    EXPECT_EQ(p.debuggerName().length(), 0u);
    EXPECT_EQ(p.debuggerArgs().count(), 0u);
}

// The program's own path, resolved in a scratch tree.
class DebuggerName : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/vxr_params_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[PATH_MAX];
        // The directory for temporary files may itself be reached through a link. The expected
        // paths are free of links, so the root must be too.
        ASSERT_NE(realpath(tmpl, real), nullptr);
        root_ = real;
        ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0755), 0);
        FILE* f = std::fopen((root_ + "/bin/prog").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(chmod((root_ + "/bin/prog").c_str(), 0755), 0);
        // A relative link text, which has to be resolved from the bin directory although the tests
        // run one level above it.
        ASSERT_EQ(symlink("prog", (root_ + "/bin/link").c_str()), 0);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        const char* path = getenv("PATH");
        oldPath_ = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        // TearDown runs even when an assertion stopped SetUp, and then there may be no directory
        // to go back to.
        if (!oldCwd_.empty()) {
            EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        }
        // rmdir removes only empty directories, so the files go first, then bin, then the root.
        unlink((root_ + "/bin/link").c_str());
        unlink((root_ + "/bin/prog").c_str());
        rmdir((root_ + "/bin").c_str());
        rmdir(root_.c_str());
    }
    std::string root_;
    std::string oldCwd_;
    std::string oldPath_;
};

TEST_F(DebuggerName, ResolvedToAnAbsoluteLinkFreePath) {
    const std::string prog = root_ + "/bin/prog";
    setenv("PATH", (root_ + "/bin").c_str(), 1);
    // The working directory is the root of the tree, and PATH holds only its bin. The third path
    // climbs out and comes back in through the root's own name. An empty result means the name
    // could not be resolved, and climbing above "/" counts as that.
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"./bin/../bin/prog", prog},
        {"./bin/link", prog},
        {"../" + root_.substr(root_.rfind('/') + 1) + "/bin//./link", prog},
        {root_ + "/bin/../bin/link", prog},
        {"link", prog},             // found on PATH
        {"bin/prog", prog},         // found under the working directory
        {"/../bin/prog", ""},       // climbs above the root
        {"no-such-program-vxr", ""},
    };
    for (const auto& c : cases) {
        // An empty program name would normally be filled by the next argument, which here is
        // -qquiet. The checks below make sure that this does not happen when resolving fails.
        const auto p = parse({"-qquiet", "prog"}, c.given.c_str());
        EXPECT_EQ(text(p->debuggerName()), c.expected) << c.given;
        // An unresolved name never swallows the first option.
        EXPECT_TRUE(p->quiet()) << c.given;
        EXPECT_EQ(text(p->debuggeeName()), "prog") << c.given;
    }
}

}  // namespace
