// The installed vxrengine as a new user meets it: the program that the
// install put into <prefix>/bin with its plug-ins beside it (in the test
// machine the installed /opt/vxr/bin/vxrengine). Its help and usage exits,
// a session from the registration text to terminate and close, and a user
// interface that vanishes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"

namespace {

using engine_peer::be16;
using engine_peer::bigEndian32;
using engine_peer::EngineProcess;
using engine_peer::frame;
using engine_peer::initializeRequest;
using engine_peer::request;
using engine_peer::UiPeer;
using engine_peer::word;
using testing_support::readFile;
using testing_support::TempDir;

std::string installedEngine() {
    return engine_peer::inGuest() ? std::string("/opt/vxr/bin/vxrengine") : std::string(VXR_INSTALLED_ENGINE_PROGRAM);
}

std::string text16(const std::string& packet, uint32_t at) {
    if (at == 0 || size_t(at) + 2 > packet.size()) return "";
    const size_t n = size_t(uint8_t(packet[at])) << 8 | uint8_t(packet[at + 1]);
    return packet.substr(at + 2, n);
}

class InstalledEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = installedEngine();
        struct stat st {};
        ASSERT_EQ(stat(program.c_str(), &st), 0) << program << " is not installed";
        const std::string bin = program.substr(0, program.rfind('/') + 1);
        for (const char* beside : {"vxrsymbols.so", "vxrppc.so", "vxrdecx1.so", "vxrstarter"})
            EXPECT_EQ(stat((bin + beside).c_str(), &st), 0) << beside << " is not beside the engine";
    }
    bool start(const std::vector<std::string>& args) {
        return engine_.start(installedEngine(), args, dir_ / "stdout", dir_ / "stderr", {},
                             engine_peer::runTimeEmulator(VXR_ENGINE_EMULATOR));
    }
    // Starts the engine against the peer; the registration text it sends.
    std::string connect() {
        if (!peer_.listening() || !start({"-qquiet", peer_.hostOption(), "prog"})) return "";
        return peer_.acceptAndRegister();
    }
    std::string out() const { return readFile(dir_ / "stdout"); }
    std::string err() const { return readFile(dir_ / "stderr"); }

    TempDir dir_{"engine_installed"};
    UiPeer peer_;
    EngineProcess engine_;
};

TEST_F(InstalledEngineTest, HelpExitsWith0AndNoArgumentsWith1) {
    ASSERT_TRUE(start({"-help"}));
    EXPECT_EQ(engine_.finish(), 0);
    EXPECT_NE(out().find("\nUsage:\n  vxrengine <debugger options> <application name>"), std::string::npos) << out();

    EngineProcess bare;
    ASSERT_TRUE(bare.start(installedEngine(), {}, dir_ / "bare.out", dir_ / "bare.err", {},
                           engine_peer::runTimeEmulator(VXR_ENGINE_EMULATOR)));
    EXPECT_EQ(bare.finish(), 1);
    EXPECT_NE(readFile(dir_ / "bare.out").find("You must specify either a program to run, or a process to attach to."),
              std::string::npos);
}

// Registration, version 310 answered with 308, an unknown code, a truncated
// request, initialize with its exception table and capability packet,
// terminate, close: exit 0.
TEST_F(InstalledEngineTest, SessionFromRegistrationToTerminateEndsWith0) {
    const std::string registration = connect();
    ASSERT_NE(registration, "") << err();
    // Engine host (empty where the machine has no name), port 0 (the user
    // interface connected), no title, two lines: the separator and the
    // program.
    const size_t host = registration.find('\n');
    ASSERT_NE(host, std::string::npos);
    EXPECT_EQ(registration.substr(host), "\n0\n\n2\n--\n\"prog\"\n");

    const std::string version = peer_.call(66, bigEndian32(310));
    EXPECT_EQ(version, bigEndian32(66) + bigEndian32(24) + bigEndian32(0) + bigEndian32(308) + bigEndian32(0) +
                           bigEndian32(0));

    const std::string unknown = peer_.call(59);
    EXPECT_EQ(word(unknown, 0), 59u);
    EXPECT_EQ(text16(unknown, word(unknown, 12)), "Unsupported DPLX Command: 59");

    // A status request without its kind has no reply; the next one has.
    ASSERT_TRUE(peer_.sendBytes(frame(request(228))));
    const std::string status = peer_.call(228, be16(1));
    EXPECT_EQ(word(status, 0), 228u);
    EXPECT_EQ(word(status, 4), 0u);

    const std::string init = peer_.call(29, initializeRequest(0x40, 0, "", "").substr(8));
    ASSERT_EQ(word(init, 0), 29u);
    EXPECT_EQ(word(init, 4), 0u);
    EXPECT_EQ(word(init, 8), 0x00008000u) << "the capability packet follows";
    const std::vector<engine_peer::ExceptionEntry> exceptions = engine_peer::exceptionTable(init);
    ASSERT_FALSE(exceptions.empty());
    EXPECT_EQ(exceptions.size(), word(init, 60));
    bool segv = false;
    for (const auto& e : exceptions) segv = segv || e.name.find("SIGSEGV") != std::string::npos;
    EXPECT_TRUE(segv);
    const std::string fct = peer_.readPacket();
    EXPECT_EQ(word(fct, 0), 0u);
    EXPECT_EQ(word(fct, 4), 17u);
    EXPECT_EQ(word(fct, 8), fct.size());

    const std::string terminate = peer_.call(42);
    EXPECT_EQ(terminate, bigEndian32(42) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) +
                             bigEndian32(24));
    peer_.closeConnection();
    EXPECT_EQ(engine_.finish(), 0) << err();
}

TEST_F(InstalledEngineTest, UserInterfaceThatVanishesAfterTheRegistrationEndsItWith1) {
    ASSERT_NE(connect(), "") << err();
    peer_.closeConnection();
    EXPECT_EQ(engine_.finish(), 1);
}

}  // namespace
