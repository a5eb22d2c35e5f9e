// vxrlaunch end to end in a scratch install tree: the real vxrbroker, and
// stubs for java (a user-interface daemon that registers and takes the
// relayed engine), vxrengine (first on PATH) and a vxrbroker that reports
// a failed start. Messages, exit codes and the argument lists that each
// program received.
#include <gtest/gtest.h>

#include <string>

#include "daemon/common/daemon_id.h"
#include "daemon/tests/loopback_socket.h"
#include "launchers/tests/launch_program.h"

namespace {

const std::string kVxrlaunch = "/bin/vxrlaunch";

// A tree with vxrlaunch, the controller (real or stub, or none), the java
// stub under <tmp>/jdk/jre/bin and the engine stub on PATH.
struct LaunchTree : ScratchTree {
    enum Broker { kReal, kStub, kNone };
    explicit LaunchTree(unsigned port, Broker broker = kReal, const std::string& initTimeout = "15") : port(port) {
        install(VXR_VXRLAUNCH, kVxrlaunch);
        if (broker == kReal) install(VXR_VXRBROKER, "/bin/vxrbroker");
        if (broker == kStub) install(VXR_LAUNCH_STUB, "/bin/vxrbroker");
        install(VXR_LAUNCH_STUB, "/jdk/jre/bin/java");
        install(VXR_LAUNCH_STUB, "/path/vxrengine");
        properties(initTimeout);
    }
    void properties(const std::string& initTimeout) const {
        write("/bin/dmnctrlr.properties", "server_default_port = " + std::to_string(port) +
                                              "\nserver_default_host = 127.0.0.1\nserver_read_timeout = 5\n"
                                              "server_init_timeout = 10\nclient_read_timeout = 5\n"
                                              "client_init_timeout = " + initTimeout +
                                              "\nheart_beat_interval = 2\n");
    }
    unsigned port;
};

std::string controllerLine(const std::string& host, unsigned port) {
    return "Debugger daemon controller service: host = " + host + ", port = " + std::to_string(port) + "\n";
}

const Strings kHelp = {
    "Usage:",
    "  vxrlaunch <debugger options> <application name> <application parameters>",
    "",
    "Common debugger options:",
    "-quidaemon=<name>[:<port>] UI daemon identifier.",
    "-qdmnctrlr=<host>[:<port>] Location of the daemon controller server.",
    "-a<process id>             Attach to process",
    "-qpid=<process id>         Attach to process",
    "-help or -?                Display this help",
    "-qlang=<c|kv|cobol|cpp|fortran|pli|tolvar> Source language",
    "--                         The next parameter is the aplication name.",
    "                           Must be the last debugger option.",
};

}  // namespace

TEST(LaunchProgram, StartsTheControllerTheUserInterfaceAndTheEngine) {
    const unsigned P = freePort();
    ASSERT_NE(8001u, P);
    LaunchTree tree(P);
    const std::string id = loginName() + ":::";

    // 1. Nothing runs: vxrbroker, then java, then the engine.
    ScratchTree::Run r =
        tree.run(kVxrlaunch, {"-qlang=cpp", "-qhost=h:1", "--", "prog", "a", "b"}, {"CLASSPATH=/cp dir"});
    EXPECT_EQ(0, r.status) << r.out;
    const std::vector<Strings> java = tree.records("java");
    ASSERT_EQ(1u, java.size()) << r.out;
    const DMNCTRLR_DaemonId registered(EncodedString(tree.log("java.events").substr(11).c_str(), EncodedString::kUTF8));
    const std::string daemonPort = std::string(static_cast<const char*>(registered.getPort()));
    EXPECT_TRUE(inOrder(r.out, {"Warning: Ignoring invalid debugger option: -qhost\n", controllerLine("127.0.0.1", P),
                                "Attempting to start a local debugger UI daemon ...\n",
                                "Debugger UI daemon: name = " + loginName() + ", port = " + daemonPort + "\n"}))
        << r.out;

    const std::map<int, Strings> brokers = tree.processesOf("/bin/vxrbroker");
    ASSERT_EQ(1u, brokers.size());
    const Strings& brokerArgs = brokers.begin()->second;
    ASSERT_EQ(3u, brokerArgs.size());
    EXPECT_EQ("-qport=" + std::to_string(P), brokerArgs[1]);
    ASSERT_EQ(0u, brokerArgs[2].find("-qconnect="));
    const int back = std::atoi(brokerArgs[2].c_str() + 10);
    EXPECT_GT(back, 0);
    EXPECT_NE(static_cast<int>(P), back);

    const Strings javaArgs(java[0].begin() + 1, java[0].end());
    EXPECT_EQ((Strings{"-cp", tree.root + "/eclipse/startup.jar:" + tree.root + "/eclipse:" + tree.root +
                                  "/eclipse/plugins:/cp dir",
                       "org.eclipse.core.launcher.Main", "-data", homeDirectory() + "/.dbgprof", "-application",
                       "com.orvisk.debug.vxrui.platform.VxruiApplication", "-quidaemon", id, "-qdmnctrlr",
                       "127.0.0.1:" + std::to_string(P) + "::"}),
              javaArgs);

    std::vector<Strings> engines = tree.records("vxrengine");
    ASSERT_EQ(1u, engines.size());
    EXPECT_EQ((Strings{"-qlang=cpp", "-qquiet", "-qhost=127.0.0.1", "-quiport=" + std::to_string(P), "--", "prog",
                       "a b"}),
              Strings(engines[0].begin() + 1, engines[0].end()));
    // The daemon got the engine's registration text through the relay.
    EXPECT_NE(std::string::npos, tree.log("java.events").find(" 0\nengine unchanged\n")) << tree.log("java.events");

    // 2. Everything runs: no java, straight to the engine.
    r = tree.run(kVxrlaunch, {"-qlang=cpp", "--", "prog"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(1u, tree.records("java").size());
    EXPECT_EQ(std::string::npos, r.out.find("Attempting")) << r.out;
    EXPECT_TRUE(inOrder(r.out, {controllerLine("127.0.0.1", P), "Debugger UI daemon: name = " + loginName()})) << r.out;
    engines = tree.records("vxrengine");
    ASSERT_EQ(2u, engines.size());
    EXPECT_EQ((Strings{"-qlang=cpp", "-qquiet", "-qhost=127.0.0.1", "-quiport=" + std::to_string(P), "--", "prog"}),
              Strings(engines[1].begin() + 1, engines[1].end()));
    EXPECT_EQ(1u, tree.processesOf("/bin/vxrbroker").size());

    // Neither a program nor a process: no engine, exit 0 after message 14.
    r = tree.run(kVxrlaunch, {"-qquiet"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(controllerLine("127.0.0.1", P) + "Debugger UI daemon: name = " + loginName() + ", port = " + daemonPort +
                  "\n",
              r.out);
    EXPECT_EQ(2u, tree.records("vxrengine").size());

    // 22: no engine anywhere on its path.
    r = tree.run(kVxrlaunch, {"-qquiet", "prog"}, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_TRUE(inOrder(r.out, {"Debugger UI daemon: name = ", "Error: Failed to start the debugger engine\n"})) << r.out;

    // 18: the controller reached as 127.0.0.2, which is not this host's
    // name, knows no such daemon.
    r = tree.run(kVxrlaunch, {"-qquiet", "-qdmnctrlr=127.0.0.2:" + std::to_string(P), "-quidaemon=nobody", "prog"});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_EQ(controllerLine("127.0.0.2", P) + "Error: Debugger UI daemon not found: nobody:::\n", r.out);
    EXPECT_EQ(1u, tree.records("java").size());
}

TEST(LaunchProgram, ErrorsEndWithOne) {
    const unsigned P = freePort();
    const std::string id = loginName() + ":::";

    // 17: nothing at 127.0.0.2, which is not this machine: nothing started.
    {
        LaunchTree tree(P);
        const unsigned Q = freePort();
        ScratchTree::Run r = tree.run(kVxrlaunch, {"-qquiet", "-qdmnctrlr=127.0.0.2:" + std::to_string(Q), "prog"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(inOrder(r.out, {"refused", "Error: Debugger controller service communication failure: host = "
                                               "127.0.0.2, port = " + std::to_string(Q) + "\n"}))
            << r.out;
        EXPECT_TRUE(tree.processesOf("/bin/vxrbroker").empty());
        EXPECT_TRUE(tree.records("java").empty());
    }
    // 19: a user interface that ends at once is noticed long before the
    // 30 turns of the time-out (a loaded machine starts programs slowly);
    // then 20: one that never registers.
    {
        LaunchTree tree(P, LaunchTree::kReal, "30");
        ScratchTree::Run r = tree.run(kVxrlaunch, {"-qquiet", "prog"}, {"LAUNCH_STUB_JAVA=exit"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(inOrder(r.out, {"Attempting to start a local debugger UI daemon ...\n",
                                    "Error: Failed to start the debugger UI daemon: " + id + "\n"}))
            << r.out;
        EXPECT_LT(r.seconds, 15.0);
        EXPECT_EQ(1u, tree.records("java").size());
        EXPECT_TRUE(tree.records("vxrengine").empty());
    }
    {
        LaunchTree tree(P, LaunchTree::kReal, "4");
        ScratchTree::Run r = tree.run(kVxrlaunch, {"-qquiet", "prog"}, {"LAUNCH_STUB_JAVA=silent"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(inOrder(r.out, {"Attempting", "Error: Timed out waiting for the debugger UI daemon: " + id + "\n"}))
            << r.out;
        EXPECT_GT(r.seconds, 2.5) << r.out;  // four turns of up to a second
        EXPECT_TRUE(tree.records("vxrengine").empty());
    }
    // 24: a time-out that is a word, or empty, before any request.
    {
        for (const std::string value : {"word", ""}) {
            LaunchTree tree(P, LaunchTree::kReal, value);
            ScratchTree::Run r = tree.run(kVxrlaunch, {"-qquiet", "prog"});
            EXPECT_EQ(1, r.status) << r.out;
            EXPECT_EQ("Error: Invalid debugger property value: client_init_timeout = " + value + "\n", r.out);
            EXPECT_TRUE(tree.processesOf("/bin/vxrbroker").empty());
        }
    }
    // 25: no vxrbroker anywhere, and one that reports a failed start.
    {
        LaunchTree tree(P, LaunchTree::kNone);
        ScratchTree::Run r = tree.run(kVxrlaunch, {"-qquiet", "prog"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(inOrder(r.out, {"Error: Failed to start the debugger controller service: host = 127.0.0.1, port = " +
                                    std::to_string(P) + "\n"}))
            << r.out;
        EXPECT_TRUE(tree.records("java").empty());
    }
    {
        LaunchTree tree(P, LaunchTree::kStub);
        ScratchTree::Run r = tree.run(kVxrlaunch, {"-qquiet", "prog"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(inOrder(r.out, {"Error: Failed to start the debugger controller service: host = 127.0.0.1, port = " +
                                    std::to_string(P) + "\n"}))
            << r.out;
        const std::vector<Strings> brokers = tree.records("vxrbroker");
        ASSERT_EQ(1u, brokers.size());
        ASSERT_EQ(3u, brokers[0].size());
        EXPECT_EQ("-qport=" + std::to_string(P), brokers[0][1]);
        EXPECT_EQ(0u, brokers[0][2].find("-qconnect="));
        EXPECT_TRUE(tree.records("java").empty());
        // Any report but 0 counts as started; this controller then answers
        // nothing.
        r = tree.run(kVxrlaunch, {"-qquiet", "prog"}, {"LAUNCH_STUB_REPORT=2"});
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_TRUE(inOrder(r.out, {controllerLine("127.0.0.1", P),
                                    "Error: Debugger controller service communication failure: host = 127.0.0.1, "
                                    "port = " + std::to_string(P) + "\n"}))
            << r.out;
        EXPECT_EQ(2u, tree.records("vxrbroker").size());
    }
}

TEST(LaunchProgram, Help) {
    LaunchTree tree(freePort());
    ScratchTree::Run r = tree.run(kVxrlaunch, {"-help"});
    EXPECT_EQ(0, r.status) << r.out;
    // No banner: the engine's lines are not this program's.
    EXPECT_EQ(kHelp, lines(r.out));
    r = tree.run(kVxrlaunch, {"-qquiet", "-?"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kHelp, lines(r.out));
    EXPECT_TRUE(tree.processesOf("/bin/vxrbroker").empty());
}
