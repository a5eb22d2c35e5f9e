// vxrui end to end in a scratch install tree whose path holds a blank:
// stubs for eclipse and javaw, files planted in the working directory, the
// arguments, descriptors and exit status of the user interface, and the
// messages of the failures.
#include <gtest/gtest.h>

#include <string>

#include "launchers/tests/launch_program.h"

namespace {

const std::string kVxrui = "/bin/vxrui";
const std::string kApplication = "com.orvisk.debug.vxrui.platform.VxruiApplication";

struct VxruiTree : ScratchTree {
    VxruiTree() : ScratchTree("vxrui tree") {
        install(VXR_VXRUI, kVxrui);
        install(VXR_LAUNCH_STUB, "/eclipse/eclipse");
        install(VXR_LAUNCH_STUB, "/jdk/jre/bin/javaw");
        configure("platform:/base/eclipse", "platform:/base/jdk");
        // Planted in the working directory: never taken before the
        // installation's files.
        write("/work/vxrui.cfg", "debugger.eclipse.root =\ndebugger.jvm.root =\n");
        install(VXR_LAUNCH_STUB, "/work/eclipse");
        install(VXR_LAUNCH_STUB, "/work/javaw");
    }
    void configure(const std::string& eclipseRoot, const std::string& jvmRoot) const {
        write("/bin/vxrui.cfg", "# vxrui configuration\ndebugger.eclipse.root = " + eclipseRoot +
                                    "\ndebugger.jvm.root = " + jvmRoot +
                                    "\ndebugger.jvm.linux.args =  -Xmx1g   -Dx=1 \n"
                                    "debugger.engine.path = platform:/base/bin/vxrengine\n");
    }
};

// A record of the eclipse stub: its arguments, and the lines on its
// descriptors and program.
struct Eclipse {
    explicit Eclipse(const Strings& record) {
        for (std::size_t i = 1; i < record.size(); ++i) {
            const std::string& line = record[i];
            if (line.compare(0, 2, "fd") == 0 && line.size() > 3 && line[3] == '=')
                fds.push_back(line);
            else if (line.compare(0, 5, "open=") == 0)
                open = line;
            else if (line.compare(0, 6, "argv0=") == 0)
                program = line.substr(6);
            else
                args.push_back(line);
        }
    }
    Strings args, fds;
    std::string open, program;
};

Strings platform(const std::string& workspace, const std::string& javaw) {
    return {"-application", kApplication, "-os", "linux", "-ws", "gtk", "-arch", "ppc", "-data", workspace, "-vm",
            javaw, "-vmargs", "-Xmx1g   -Dx=1"};
}

}  // namespace

TEST(VxruiProgram, StartsTheUserInterfaceWithItsArguments) {
    VxruiTree tree;
    ScratchTree::Run r = tree.run(
        kVxrui, {"-qtrace=x", "-qhost=h", "-QPORT=1", "-qworkspace=/my ws/space", "--", "prog", "arg"}, {}, true);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(inOrder(r.out, {"Warning: Ignoring invalid debugger option '-qhost'.\n",
                                "Warning: Ignoring invalid debugger option '-qport'.\n"}))
        << r.out;
    const std::vector<Strings> records = tree.records("eclipse");
    ASSERT_EQ(1u, records.size());
    const Eclipse e(records[0]);
    EXPECT_EQ(tree.root + "/eclipse/eclipse", e.program);
    Strings expected = {"-debuggercommandline=\"-qengine=\\\"" + tree.root +
                        "/bin/vxrengine\\\" -qtrace=x -qworkspace=\\\"/my ws/space\\\" -- prog arg \""};
    const Strings rest = platform("/my ws/space", tree.root + "/jdk/jre/bin/javaw");
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, e.args);
    // The console is not shared without CONNECTION tracing, and no other
    // descriptor reaches the user interface.
    EXPECT_EQ((Strings{"fd0=/dev/null", "fd1=/dev/null", "fd2=/dev/null"}), e.fds);
    EXPECT_EQ("open=0,1,2,", e.open);

    // With CONNECTION tracing the user interface keeps the console, and
    // still no other descriptor.
    r = tree.run(kVxrui, {"-qquiet"}, {"VXR_DBG_TRACE=" + tree.root + "/log/vxrui.trace,CONNECTION"}, true);
    EXPECT_EQ(0, r.status) << r.out;
    const std::vector<Strings> traced = tree.records("eclipse");
    ASSERT_EQ(2u, traced.size());
    const Eclipse t(traced[1]);
    ASSERT_EQ(3u, t.fds.size());
    EXPECT_EQ(0u, t.fds[1].find("fd1=pipe:")) << t.fds[1];
    EXPECT_EQ("open=0,1,2,", t.open);
    EXPECT_NE(std::string::npos, tree.log("vxrui.trace").find("commandline == " + tree.root + "/eclipse/eclipse "));
}

TEST(VxruiProgram, ExitStatusAndDefaults) {
    VxruiTree tree;
    // The user interface's own status does not count; the default
    // workspace; no engine options at all.
    for (const Strings& args : {Strings{}, Strings{"-qworkspace"}, Strings{"-qworkspace="}}) {
        ScratchTree::Run r = tree.run(kVxrui, args, {"LAUNCH_STUB_EXIT=3"});
        EXPECT_EQ(0, r.status) << r.out;
    }
    const std::vector<Strings> records = tree.records("eclipse");
    ASSERT_EQ(3u, records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Eclipse e(records[i]);
        ASSERT_FALSE(e.args.empty());
        const char* const workspace[] = {"", "-qworkspace ", "-qworkspace= "};
        EXPECT_EQ("-debuggercommandline=\"-qengine=\\\"" + tree.root + "/bin/vxrengine\\\" " + workspace[i] + "\"",
                  e.args[0]);
        EXPECT_EQ(platform(homeDirectory() + "/.dbgprof", tree.root + "/jdk/jre/bin/javaw"),
                  Strings(e.args.begin() + 1, e.args.end()));
    }
    // Help: the banner has no text of this program's own, so nothing is
    // printed, quiet or not; nothing is looked for.
    ScratchTree::Run r = tree.run(kVxrui, {"-?"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    r = tree.run(kVxrui, {"-qquiet", "-help"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(3u, tree.records("eclipse").size());
}

TEST(VxruiProgram, FilesOfTheWorkingDirectoryComeLastOrNever) {
    VxruiTree tree;
    // Both: the installation's configuration wins.
    ScratchTree::Run r = tree.run(kVxrui, {"-qquiet"});
    EXPECT_EQ(0, r.status) << r.out;
    ASSERT_EQ(1u, tree.records("eclipse").size());
    EXPECT_EQ(tree.root + "/eclipse/eclipse", Eclipse(tree.records("eclipse")[0]).program);
    // Only the working directory's: it is taken (its empty roots find the
    // planted eclipse).
    ::unlink((tree.root + "/bin/vxrui.cfg").c_str());
    r = tree.run(kVxrui, {"-qquiet"});
    EXPECT_EQ(0, r.status) << r.out;
    ASSERT_EQ(2u, tree.records("eclipse").size());
    EXPECT_EQ(tree.root + "/work/eclipse", Eclipse(tree.records("eclipse")[1]).program);
    // None: both directories are named.
    ::unlink((tree.root + "/work/vxrui.cfg").c_str());
    r = tree.run(kVxrui, {"-qquiet"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: Resource location failure. Unable to find file: 'vxrui.cfg'.\nSearch Path = " + tree.root +
                  "/bin:" + tree.root + "/work\nThe debugger user interface could not be started.\n",
              r.out);
    ASSERT_EQ(2u, tree.records("eclipse").size());
    // Help looks for nothing.
    EXPECT_EQ(0, tree.run(kVxrui, {"-?"}).status);
    // Configured directories without the programs: the planted ones are
    // not taken either.
    tree.configure(tree.root + "/nothing", "platform:/base/jdk");
    r = tree.run(kVxrui, {"-qquiet"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: Resource location failure. Unable to find file: 'eclipse'.\nSearch Path = " + tree.root +
                  "/nothing\nThe debugger user interface could not be started.\n",
              r.out);
    tree.configure("platform:/base/eclipse", "platform:/base/nothing");
    r = tree.run(kVxrui, {"-qquiet"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Error: Resource location failure. Unable to find file: 'javaw'.\nSearch Path = " + tree.root +
                  "/nothing/bin:" + tree.root + "/nothing/jre/bin\nThe debugger user interface could not be started.\n",
              r.out);
    EXPECT_EQ(2u, tree.records("eclipse").size());
    // Nothing configured: the working directory, for javaw after /bin and
    // /jre/bin.
    tree.configure("", "");
    r = tree.run(kVxrui, {"-qquiet"});
    EXPECT_EQ(0, r.status) << r.out;
    const std::vector<Strings> records = tree.records("eclipse");
    ASSERT_EQ(3u, records.size());
    const Eclipse e(records[2]);
    EXPECT_EQ(tree.root + "/work/eclipse", e.program);
    const std::string javaw = ::access("/bin/javaw", R_OK) == 0       ? "/bin/javaw"
                              : ::access("/jre/bin/javaw", R_OK) == 0 ? "/jre/bin/javaw"
                                                                      : tree.root + "/work/javaw";
    ASSERT_GE(e.args.size(), 13u);
    EXPECT_EQ(javaw, e.args[12]);
}
