// The application base: install directory from the program's own path, the
// user's login name and home directory, this host's name and addresses (also
// asked from several threads at once), and argument quoting.
#include "daemon/common/debugger_application.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

std::string thisHost() {
    char host[1024];
    if (gethostname(host, sizeof host) != 0) return "";
    // gethostname may leave a cut-off name without its terminator, so the last byte is set in any
    // case.
    host[sizeof host - 1] = '\0';
    return host;
}

// This host's first IPv4 address as the resolver gives it; empty when none.
std::string thisHostAddress() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(thisHost().c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return "";
    // Starts empty, so a failed conversion below gives the same result as a host without an
    // address.
    char text[INET_ADDRSTRLEN] = "";
    // The cast holds because the hints admit AF_INET results only.
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

// Raises every second character, beginning with the first: "localhost" becomes "LoCaLhOsT".
// toupper is undefined for negative values, hence the step through unsigned char.
std::string mixedCase(std::string s) {
    for (std::size_t i = 0; i < s.size(); i += 2) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

// The base's run() is pure virtual, so the constructor can be tested only through a derived class.
// The 7 has no meaning beyond being recognised in the last test.
class Program : public DebuggerApplication {
public:
    Program(int argc, char** argv) : DebuggerApplication(argc, argv) {}
    int run() override { return 7; }
};

struct HostCase {
    std::string host;
    bool expected;
};

std::vector<HostCase> hostCases() {
    std::vector<HostCase> cases = {
        {"127.0.0.1", true},           {"localhost", true},     {"LocalHost", true},
        {"LOCALHOST", true},           {"", false},             {"192.0.2.77", false},
        {"no-such-host.invalid", false}, {"127.0.0.2", false},  {"localhost.", false},
    };
    const std::string host = thisHost();
    if (!host.empty()) {
        cases.push_back({host, true});
        cases.push_back({mixedCase(host), true});
        // One more letter must spoil the match, so a comparison by prefix would be caught.
        cases.push_back({host + "x", false});
    }
    const std::string address = thisHostAddress();
    // Where the host's name resolves to no IPv4 address this case is left out, and the test still
    // passes.
    if (!address.empty()) cases.push_back({address, true});
    return cases;
}

}  // namespace

TEST(DaemonApplication, IsThisHost) {
    for (const HostCase& c : hostCases())
        EXPECT_EQ(c.expected, DebuggerApplication::isThisHost(es(c.host))) << "'" << c.host << "'";
}

// Eight threads each run through the cases five times and then ask for the names and the home
// directory. The cases are only read, and a mismatch just raises the atomic counter, which is
// checked once after the threads are joined.
TEST(DaemonApplication, IsThisHostFromSeveralThreads) {
    const std::vector<HostCase> cases = hostCases();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round)
                for (const HostCase& c : cases)
                    if (DebuggerApplication::isThisHost(es(c.host)) != c.expected) ++wrong;
            // Each thread has its own output strings; only the functions under test are shared
            // between threads.
            EncodedString name, home, login;
            if (DebuggerApplication::hostName(name) != 0 || DebuggerApplication::loginName(login) != 0 ||
                DebuggerApplication::homeDirectory(home) != 0)
                ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(DaemonApplication, UserAndHost) {
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(nullptr, pw);
    // One string serves all the calls below, so each must replace what the former one left in it.
    EncodedString text = es("left over");
    EXPECT_EQ(0, DebuggerApplication::loginName(text));
    EXPECT_EQ(pw->pw_name, str(text));
    EXPECT_EQ(0, DebuggerApplication::homeDirectory(text));
    EXPECT_EQ(pw->pw_dir, str(text));
    EXPECT_EQ(0, DebuggerApplication::hostName(text));
    EXPECT_EQ(thisHost(), str(text));

    EXPECT_EQ(0, DebuggerApplication::hostAddress(es("127.0.0.1"), text));
    EXPECT_EQ("127.0.0.1", str(text));
    EXPECT_EQ(0, DebuggerApplication::hostAddress(es("localhost"), text));
    EXPECT_EQ("127.0.0.1", str(text));
    EXPECT_EQ(1, DebuggerApplication::hostAddress(es("no-such-host.invalid"), text));
    EXPECT_EQ("", str(text));
    EXPECT_EQ(1, DebuggerApplication::hostAddress(es(""), text));
}

// The double quotes are dropped before the result is put in quotes: say "hi" becomes say hi, which
// holds a blank and so ends as "say hi" in one pair of quotes. A tab does not count as a blank,
// and an empty argument stays empty rather than becoming a pair of quotes.
TEST(DaemonApplication, QuoteArgument) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"two words", "\"two words\""},
        {"say \"hi\"", "\"say hi\""},
        {"\"quoted\"", "quoted"},
        {"a\"b", "ab"},
        {"", ""},
        {" ", "\" \""},
        {"\"\"", ""},
        {"tab\there", "tab\there"},
    };
    for (const Case& c : cases) {
        // The earlier content must vanish even when the result is empty.
        EncodedString out = es("junk");
        DebuggerApplication::quoteArgument(out, es(c.in));
        EXPECT_EQ(c.out, str(out)) << c.in;
    }
}

// Two steps up from the program: "/opt/x/bin/vxrbroker" lies in "/opt/x/bin", whose parent is
// "/opt/x". Relative names start at the working directory, so "bin/sub/vxrui" gives its "bin" and
// "../bin/vxrui" gives its parent. The directory need not be called "bin", and ".." inside the
// path is resolved.
TEST(DaemonApplication, InstallDirectoryOfAProgram) {
    const std::string here = cwd();
    const std::string parent = here.substr(0, here.rfind('/'));
    struct Case {
        std::string program;
        int rc;
        std::string dir;
    } cases[] = {
        {"/opt/x/bin/vxrbroker", 0, "/opt/x"},
        {"/opt/x/bin/../bin/vxrbroker", 0, "/opt/x"},
        {"/bin/vxrui", 0, "/"},
        {"bin/vxrui", 0, here},
        {"./bin/vxrui", 0, here},
        {"bin/sub/vxrui", 0, here + "/bin"},
        {"../bin/vxrui", 0, parent},
        {"vxrui", 1, ""},
    };
    for (const Case& c : cases) {
        EncodedString dir = es("unchanged");
        EXPECT_EQ(c.rc, DebuggerApplication::installDirectoryOf(es(c.program), dir)) << c.program;
        // On failure only the return code is checked, not what became of the string.
        if (c.rc == 0) {
            EXPECT_EQ(c.dir, str(dir)) << c.program;
        }
    }
}

TEST(DaemonApplication, ConstructorFixesTheInstallDirectory) {
    // This test program lies in no "bin" directory: the foundation cannot
    // tell its install location. A program started as bin/vxrui from the
    // root of an install tree gets that root.
    EncodedString dir;
    // This must come before a Program is built: the install directory belongs to the process and
    // remains set once the constructor has fixed it.
    ASSERT_EQ(1, DebuggerApplication::installDirectory(dir)) << str(dir);
    testing_support::TempDir root("daemon-install");
    root.file("bin/vxrui", "#!/bin/sh\n");
    ASSERT_EQ(0, chmod((root / "bin/vxrui").c_str(), 0755));
    char resolved[4096];
    // The temporary directory may be reached through a symbolic link, while the expected values
    // below are built from the resolved path.
    ASSERT_NE(nullptr, realpath(root.path().c_str(), resolved));
    // The program name is relative, so the working directory has to be the tree's root before the
    // constructor runs.
    testing_support::InDirectory in(root.path());
    // Arrays rather than literals, because argv is an array of pointers to writable characters.
    char name[] = "bin/vxrui";
    char option[] = "-qquiet";
    char* argv[] = {name, option, nullptr};
    Program program(2, argv);
    EXPECT_EQ(7, program.run());
    ASSERT_NE(nullptr, program.parameters());
    EXPECT_EQ(std::string(resolved) + "/bin/vxrui", str(program.parameters()->debuggerName()));
    EXPECT_EQ(0, DebuggerApplication::installDirectory(dir));
    EXPECT_EQ(resolved, str(dir));
    EXPECT_EQ("/", str(DebuggerApplication::pathSeparator()));
    EXPECT_EQ(":", str(DebuggerApplication::listSeparator()));
    EXPECT_EQ("..", str(DebuggerApplication::parentDirectory()));
    EXPECT_EQ(".", str(DebuggerApplication::currentDirectory()));
}
