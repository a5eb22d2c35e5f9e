/*
 * Starts the user interface from a configuration file and waits for it to end. The constructor
 * does the whole search: installation directory, configuration file, platform launcher, workspace,
 * Java runtime and the two option lists, in that order, since later steps use the properties and
 * paths of earlier ones. A failed step prints a message, sets failed_ and ends the constructor, so
 * the members meant for later steps are not filled in. run() therefore looks at failed_ and
 * helpRequested_ before it lets execUserInterface() turn the lists into arguments.
 */
#include "launchers/vxrui.h"

#include <unistd.h>

#include <string>

#include "engine/transport/connection_message.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"
#include "launchers/command_lines.h"

namespace {

constexpr unsigned short kSet = 8;
const char kConstructor[] = "Vxrui::Vxrui(int, char**)";

EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// Passes on one or two inserts; with three or more neither branch is taken and the message is
// printed without any.
void message(unsigned short number, const std::vector<std::string>& inserts = {}) {
    ConnectionMessage m(kSet, number);
    if (inserts.size() == 1) m.addInserts(inserts[0].c_str(), static_cast<const char*>(nullptr));
    if (inserts.size() == 2) m.addInserts(inserts[0].c_str(), inserts[1].c_str(), static_cast<const char*>(nullptr));
    m.print(0);
}

// Gives an empty text when getcwd() fails, for instance on a path longer than the buffer; find()
// skips such an entry.
EncodedString workingDirectory() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? EncodedString(buffer, EncodedString::kNative) : EncodedString();
}

// The text of a path as a validated file name (doubled separators gone).
EncodedString validated(const EncodedString& path) { return FileName(path).text(); }

}  // namespace

Vxrui::Vxrui(int argc, char** argv)
    : DebuggerApplication(argc, argv),
      configurationFile_(utf8("vxrui.cfg"), -1),
      eclipse_(utf8("eclipse"), -1),
      jvm_(utf8("javaw"), -1),
      workspace_(parameters()->valueByName("-qworkspace")),
      helpRequested_(parameters()->helpRequested() ? 1 : 0),
      failed_(0),
      quiet_(parameters()->quiet() ? 1 : 0) {
    // The product banner holds no text of this program's own: nothing is
    // printed for it (the engine's lines are the engine's).
    if (helpRequested_) return;

    if (installDirectory(installDirectory_) != 0) {
        message(2);
        failed_ = 1;
        return;
    }
    // The configuration of the installation first: one in the working
    // directory is taken only when the installation has none.
    FileName bin(installDirectory_ + utf8("/bin"));
    bin.rationalizePath();
    const std::vector<EncodedString> configuration{bin.text(), workingDirectory()};
    if (find(configurationFile_, "vxrui.cfg", configuration) != 0) {
        message(4, {"vxrui.cfg", text(joined(configuration))});
        failed_ = 1;
        return;
    }
    const std::string path = text(configurationFile_.name().text());
    traceCONNECTION(kConstructor, __LINE__, "Loading configuration file: %s", path.c_str());
    // open() reports success with 1, whereas find() reports it with 0.
    if (configurationFile_.open() != 1) {
        message(3, {path});
        failed_ = 1;
        return;
    }
    properties_.set(configurationFile_.name());
    configurationFile_.close();
    traceCONNECTION(kConstructor, __LINE__, "Configuration file loaded.");

    // The platform launcher in its configured directory; the working
    // directory only when none is configured.
    EncodedString value;
    loadProperty(utf8("debugger.eclipse.root"), value);
    eclipseRoot_ = FileName(value);
    const std::vector<EncodedString> eclipseDirs{
        eclipseRoot_.text().length() != 0 ? eclipseRoot_.text() : workingDirectory()};
    if (find(eclipse_, "eclipse", eclipseDirs) != 0) {
        message(4, {"eclipse", text(joined(eclipseDirs))});
        failed_ = 1;
        return;
    }

    workspace_ = FileName(workspace_.text());
    EncodedString workspace = workspace_.text();
    // The text "1" counts as no workspace, like an empty one. A home directory of /home/u then
    // gives /home/u/.dbgprof; the current directory stands in when there is no home.
    if (workspace.length() == 0 || workspace == utf8("1")) {
        if (homeDirectory(workspace) != 0 || workspace.length() == 0) workspace = currentDirectory();
        workspace += pathSeparator() + utf8(".dbgprof");
        workspace_ = FileName(workspace);
    }

    // javaw under the configured runtime; without one, the system's
    // directories and the working directory last.
    loadProperty(utf8("debugger.jvm.root"), value);
    jvmRoot_ = FileName(value);
    const EncodedString root = jvmRoot_.text();
    std::vector<EncodedString> jvmDirs;
    // A root of /opt/java is searched as /opt/java/bin and then /opt/java/jre/bin, so a javaw in
    // the first hides one in the second.
    if (root.length() != 0)
        jvmDirs = {validated(root + utf8("/bin")), validated(root + utf8("/jre/bin"))};
    else
        jvmDirs = {utf8("/bin"), utf8("/jre/bin"), workingDirectory()};
    if (find(jvm_, "javaw", jvmDirs) != 0) {
        message(4, {"javaw", text(joined(jvmDirs))});
        failed_ = 1;
        return;
    }
    loadProperty(utf8("debugger.jvm.linux.args"), jvmArgs_);
    // This has to wait until the workspace is settled and find() has turned the name of jvm_ into
    // the full path, since both go into the options.
    VXRUI_CommandLines::uiOptions(workspace_.text(), jvm_.name().text(), jvmArgs_, uiOptions_);

    loadProperty(utf8("debugger.engine.path"), value);
    enginePath_ = FileName(value);
    std::vector<EncodedString> refused;
    VXRUI_CommandLines::engineOptions(*parameters(), value, engineOptions_, refused);
    // A refused option is reported but does not set failed_, so the start goes on.
    for (const EncodedString& name : refused) message(5, {text(name)});
}

Vxrui::~Vxrui() {
    LAUNCH_clear(engineOptions_);
    LAUNCH_clear(uiOptions_);
}

int Vxrui::find(CUL_File& file, const char* baseName, const std::vector<EncodedString>& directories) {
    for (const EncodedString& dir : directories) {
        // An empty entry would turn into the separator plus the base name, a file in the root
        // directory.
        if (dir.length() == 0) continue;
        file.rename(FileName(dir + pathSeparator() + utf8(baseName)));
        if (file.find(EncodedString()) == 0) return 0;
    }
    // Takes back the last directory tried, so that after a failure the name is the bare one again.
    file.rename(FileName(utf8(baseName)));
    return 1;
}

EncodedString Vxrui::joined(const std::vector<EncodedString>& directories) {
    EncodedString s;
    for (std::size_t i = 0; i < directories.size(); ++i) {
        if (i > 0) s += listSeparator();
        s += directories[i];
    }
    return s;
}

void Vxrui::loadProperty(const EncodedString& key, EncodedString& value) {
    // The old content of value is overwritten even when the key is absent, because getProperty()
    // then gives an empty text.
    value = VXRUI_CommandLines::replaceBase(properties_.getProperty(key), installDirectory_);
    traceCONNECTION("void Vxrui::loadProperty(const EncodedString&, EncodedString&)", __LINE__, "\n%s = %s",
                    text(key).c_str(), text(value).c_str());
}

SpawnedProcess Vxrui::execUserInterface() const {
    static const char origin[] = "const SpawnedProcess Vxrui::execUserInterface() const";
    LAUNCH_Arguments args;
    // The engine options travel together as one argument, the first; the interface options follow
    // one by one.
    LAUNCH_append(args, VXRUI_CommandLines::commandLineArgument(engineOptions_));
    for (const EncodedString* o : uiOptions_) LAUNCH_append(args, *o);
    // This line is built for the trace alone; the process is started from args.
    std::string line = text(eclipse_.name().text());
    for (unsigned i = 0; i < args.count(); ++i) {
        traceCONNECTION(origin, __LINE__, "args[%d] == %s", static_cast<int>(i), text(*args[i]).c_str());
        line += " " + text(*args[i]);
    }
    traceCONNECTION(origin, __LINE__, "commandline == %s", line.c_str());
    try {
        // Never a shell: the arguments go to the program as they are.
        SpawnedProcess ui(eclipse_.name().text(), EncodedString(), args, LAUNCH_connectionTraceOn() ? 1 : 0, 0);
        // The strings in args have to be released here and in the handler below, since the start
        // can throw.
        LAUNCH_clear(args);
        return ui;
    } catch (...) {
        LAUNCH_clear(args);
        throw;
    }
}

int Vxrui::run() {
    // The constructor has already printed what went wrong; message 1 follows it.
    if (failed_) {
        message(1);
        return 1;
    }
    if (helpRequested_) return 0;
    try {
        SpawnedProcess ui = execUserInterface();
        // The way the interface ended is not looked at: run() returns 0 once the wait is over.
        ui.waitFor(-1);
    } catch (const StdException&) {
        message(1);
        return 1;
    }
    return 0;
}
