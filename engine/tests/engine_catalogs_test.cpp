// The message catalogs of the engine's install tree, seen from outside: the
// engine opens the installed catalogs of <install>/msg, and the locale of
// its environment chooses the catalog its messages come from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"

namespace {

using engine_peer::bigEndian32;
using engine_peer::EngineProcess;
using engine_peer::UiPeer;
using engine_peer::word;
using testing_support::readFile;
using testing_support::TempDir;

std::string engineProgram() { return engine_peer::runTimePath(VXR_ENGINE_PROGRAM); }
std::string emulator() { return engine_peer::runTimeEmulator(VXR_ENGINE_EMULATOR); }

// <install> of the engine program <install>/bin/<name>.
std::string installRoot() {
    std::string root = engineProgram();
    root.erase(root.rfind('/'));
    root.erase(root.rfind('/'));
    return root;
}

// Whether the process maps this file (the mapping list names it by its
// path without links or "..").
bool mapped(int pid, const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return false;
    const std::string file = resolved;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
            return true;
    }
    return false;
}

// Runs a session without -qquiet (so that the engine prints its connection
// messages) with these settings: version, then terminate. Standard output
// goes to <dir>/stdout; `whileServing` runs between the two requests.
template <typename F>
void serveOnce(const TempDir& dir, const std::vector<std::string>& settings, F whileServing) {
    UiPeer peer;
    ASSERT_TRUE(peer.listening());
    EngineProcess engine;
    ASSERT_TRUE(engine.start(engineProgram(), {peer.hostOption(), "prog"}, dir / "stdout", dir / "stderr",
                             settings, emulator()));
    ASSERT_FALSE(peer.acceptAndRegister().empty()) << readFile(dir / "stderr");
    EXPECT_EQ(word(peer.call(66, bigEndian32(308)), 0), 66u);
    whileServing(engine.pid());
    EXPECT_EQ(word(peer.call(42), 0), 42u);
    peer.closeConnection();
    EXPECT_EQ(engine.finish(), 0) << readFile(dir / "stderr");
}

// The engine catalog is opened from the install tree for en_US, whatever
// the environment's locale: the installed file is the one mapped.
TEST(EngineCatalogs, TheInstalledEngineCatalogIsTheOneOpened) {
    const std::string root = installRoot();
    for (const char* catalog : {"/msg/en_US/vxrdmg1.cat", "/msg/en_US/vxrdcc1.cat"}) {
        struct stat st {};
        EXPECT_EQ(stat((root + catalog).c_str(), &st), 0) << root + catalog << " is not in the test tree";
    }
    TempDir dir("engine_catalogs");
    bool found = false;
    serveOnce(dir, {"LC_ALL=", "LANG=", "LC_MESSAGES="},
              [&](int pid) { found = mapped(pid, root + "/msg/en_US/vxrdmg1.cat"); });
    EXPECT_TRUE(found) << "the engine did not open " << root << "/msg/en_US/vxrdmg1.cat";
}

// With LC_MESSAGES naming the test locale the connection messages come from
// <install>/msg/de_DE: a text of that catalog, which differs from the
// compiled-in one, reaches standard output; a message the catalog lacks
// keeps its compiled-in text.
TEST(EngineCatalogs, TheEnvironmentsLocaleChoosesTheCatalogOfTheInstallTree) {
    const std::string locale = VXR_ENGINE_TEST_LOCALE;
    if (locale.empty()) GTEST_SKIP() << "no test locale was built (localedef or its sources missing)";
    TempDir dir("engine_catalogs");
    serveOnce(dir, {"LC_ALL=", "LANG=", "LC_MESSAGES=" + locale, "LOCPATH=" + installRoot() + "/locale"},
              [](int) {});
    const std::string text = readFile(dir / "stdout");
    EXPECT_NE(text.find("Kommunikation wird eingerichtet:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDie Verbindung ist hergestellt\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Initializing communication:"), std::string::npos) << text;
    EXPECT_NE(text.find("\nThe connection was closed\n"), std::string::npos) << text;

    // In the C locale the same session prints the compiled-in texts.
    TempDir plain("engine_catalogs");
    serveOnce(plain, {"LC_ALL=", "LANG=", "LC_MESSAGES="}, [](int) {});
    const std::string english = readFile(plain / "stdout");
    EXPECT_NE(english.find("Initializing communication:\n"), std::string::npos) << english;
    EXPECT_NE(english.find("\nThe connection was established\n"), std::string::npos) << english;
}

}  // namespace
