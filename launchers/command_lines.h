// The command lines and search paths of the programs that the launchers
// start: for vxrlaunch the search paths of vxrengine, java and vxrbroker,
// the user interface's class path and the argument lists of the engine and
// the user interface; for vxrui the engine options handed to the user
// interface and the user interface's own options.
#ifndef LAUNCHERS_COMMAND_LINES_H
#define LAUNCHERS_COMMAND_LINES_H

#include <vector>

#include "daemon/common/daemon_id.h"
#include "foundation/debugger_parameters.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"

// An argument list of owned texts.
using LAUNCH_Arguments = List<EncodedString*>;
void LAUNCH_append(LAUNCH_Arguments& args, const EncodedString& arg);
void LAUNCH_append(LAUNCH_Arguments& args, const char* arg);
void LAUNCH_clear(LAUNCH_Arguments& args);

// Whether a debugger option names an option: the option agrees with a
// prefix of the name (ASCII case ignored) over all but the name's last
// character at least, and ends there or goes on with "=".
bool LAUNCH_matches(const CharString& option, const wchar_t* name);

// Whether CONNECTION tracing is on: the launched programs keep the console
// only then.
bool LAUNCH_connectionTraceOn();

// vxrlaunch. install: the install directory, empty when unknown; the
// environment values are used as they are (empty when unset). Every
// directory added here ends in "/".
struct LAUNCH_CommandLines {
    // PATH, <install>/bin/, /usr/bin/
    static EncodedString engineSearchPath(const EncodedString& install, const EncodedString& path);
    // <install>/jdk/jre/bin/, <install>/bin/, PATH, /usr/bin/
    static EncodedString executableSearchPath(const EncodedString& install, const EncodedString& path);
    // <install>/eclipse/startup.jar, <install>/eclipse, <install>/eclipse/plugins,
    // CLASSPATH; one argument as it is.
    static EncodedString classPath(const EncodedString& install, const EncodedString& classPath);

    // The engine's arguments: the command line's debugger options less the
    // launcher's own and "--", less the connection options (their names
    // go to refused), then -qquiet, -qhost=host, -quiport=port, and "--"
    // with the program and its joined arguments as one element.
    static void engineArguments(const DebuggerParameters& parameters, const EncodedString& host,
                                const EncodedString& port, LAUNCH_Arguments& args,
                                std::vector<EncodedString>& refused);
    // java's arguments after the program.
    static void uiArguments(const EncodedString& classPath, const EncodedString& workspace,
                            const DMNCTRLR_DaemonId& uiDaemon, const DMNCTRLR_DaemonId& controller,
                            LAUNCH_Arguments& args);
};

// vxrui.
struct VXRUI_CommandLines {
    // Every "platform:/base" replaced by the install directory, left to
    // right; inserted text is not searched again.
    static EncodedString replaceBase(const EncodedString& value, const EncodedString& install);
    // -qengine=<path> when the path holds more than blanks, then the
    // debugger options less -?, -help and "--" (value made one token),
    // less the connection options (their names go to refused), then "--",
    // the program and its joined arguments.
    static void engineOptions(const DebuggerParameters& parameters, const EncodedString& enginePath,
                              LAUNCH_Arguments& options, std::vector<EncodedString>& refused);
    // "-debuggercommandline=" and the options, each followed by a blank,
    // made one token.
    static EncodedString commandLineArgument(const LAUNCH_Arguments& options);
    // The platform options: application, os, ws, arch, -data workspace, -vm
    // javaw, and -vmargs with the JVM arguments when they hold more than
    // blanks; the paths as they are.
    static void uiOptions(const EncodedString& workspace, const EncodedString& javaw, const EncodedString& jvmArgs,
                          LAUNCH_Arguments& options);
};

#endif
