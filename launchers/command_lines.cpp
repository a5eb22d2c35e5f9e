/*
 * Turns parsed debugger parameters, directories and daemon ids into argument lists and search
 * paths for the programs to be started. Debugger options pass through name filters: some are
 * dropped, connection options are reported by name in refused, and the rest are copied in their
 * order, with the program last behind "--". The engine's list takes option values as they are,
 * while the list for the user interface makes each value a token, because commandLineArgument
 * later joins that list into one text. The lists own their elements, so whoever fills one has to
 * empty it with LAUNCH_clear.
 */
#include "launchers/command_lines.h"

#include <string>

#include "daemon/common/debugger_application.h"
#include "foundation/char_string.h"
#include "foundation/trace.h"

namespace {

EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

std::string bytes(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// Text that holds more than blanks.
bool hasText(const EncodedString& s) { return bytes(s).find_first_not_of(' ') != std::string::npos; }

CharString wide(const EncodedString& s) {
    CharString c;
    c.loadFrom(s, EncodedString::kUTF8);
    return c;
}

// The names must end in nullptr, which is the loop's only end mark.
bool matchesAny(const CharString& option, const wchar_t* const* names) {
    for (const wchar_t* const* n = names; *n != nullptr; ++n)
        if (LAUNCH_matches(option, *n)) return true;
    return false;
}

// Options that settle who connects to whom. The launchers choose these themselves, engineArguments
// for instance writes -qhost and -quiport, so a user's own are refused instead of competing with
// them.
const wchar_t* const kConnectionOptions[] = {L"-qsession", L"-qdaemon",  L"-qconnect", L"-qenginehost", L"-quiaddress",
                                             L"-quiport",  L"-qhost",    L"-qaddress", L"-qport",       nullptr};

bool isOptionsEnd(const CharString& option) { return option == CharString(DebuggerParameters::kOptionsEnd); }

// The program and its joined arguments after "--".
void appendProgram(const DebuggerParameters& p, LAUNCH_Arguments& args) {
    // Without a program the "--" is left out too, so the list ends with the options.
    if (p.debuggeeName().length() == 0) return;
    LAUNCH_append(args, "--");
    LAUNCH_append(args, p.debuggeeName());
    // The joined arguments stay one element, blanks included; nothing here splits them.
    if (p.debuggeeArgs().length() != 0) LAUNCH_append(args, p.debuggeeArgs());
}

}  // namespace

// Stores a copy on the heap, so the caller's text may go away afterwards.
void LAUNCH_append(LAUNCH_Arguments& args, const EncodedString& arg) { args.append(new EncodedString(arg)); }

void LAUNCH_append(LAUNCH_Arguments& args, const char* arg) { LAUNCH_append(args, utf8(arg)); }

void LAUNCH_clear(LAUNCH_Arguments& args) {
    // Counting down with the test before the decrement is right for an unsigned index and for an
    // empty list. The pointers are deleted before the list drops them.
    for (unsigned i = args.count(); i-- > 0;) delete args[i];
    args.removeAll();
}

bool LAUNCH_matches(const CharString& option, const wchar_t* name) {
    CharString copy(option);
    const CharString n(name);
    // The least length is the name's length less one: for -qport, with 6 characters, "-qpor" and
    // "-qport=8000" both match, but "-qpo" does not.
    return checkParameter(copy, n, n.length() - 1, 0, L"=") != 0;
}

// Needs both the general switch and the connection flag; without a trace instance the answer is
// no.
bool LAUNCH_connectionTraceOn() {
    const TraceImplementation* t = TraceImplementation::instance();
    return t != nullptr && t->isOn(TraceImplementation::TraceFlags::kOn) &&
           t->isOn(TraceImplementation::TraceFlags::kConnection);
}

// The user's PATH comes first here: "/a" with the install directory "/opt/v" gives
// "/a:/opt/v/bin/:/usr/bin/".
EncodedString LAUNCH_CommandLines::engineSearchPath(const EncodedString& install, const EncodedString& path) {
    EncodedString s = path;
    if (install.length() != 0) s += utf8(":") + install + utf8("/bin/");
    s += utf8(":/usr/bin/");
    return s;
}

// The install directories come before PATH, unlike in engineSearchPath, so a java in the install
// directory wins over the user's: "/a" with "/opt/v" gives
// "/opt/v/jdk/jre/bin/:/opt/v/bin/:/a:/usr/bin/".
EncodedString LAUNCH_CommandLines::executableSearchPath(const EncodedString& install, const EncodedString& path) {
    EncodedString s;
    if (install.length() != 0) s = install + utf8("/jdk/jre/bin/") + utf8(":") + install + utf8("/bin/");
    s += utf8(":") + path + utf8(":/usr/bin/");
    return s;
}

EncodedString LAUNCH_CommandLines::classPath(const EncodedString& install, const EncodedString& classPath) {
    EncodedString s;
    if (install.length() != 0)
        s = install + utf8("/eclipse/startup.jar:") + install + utf8("/eclipse:") + install + utf8("/eclipse/plugins");
    s += utf8(":") + classPath;
    return s;
}

void LAUNCH_CommandLines::engineArguments(const DebuggerParameters& p, const EncodedString& host,
                                          const EncodedString& port, LAUNCH_Arguments& args,
                                          std::vector<EncodedString>& refused) {
    // These are dropped without a report. -qquiet is among them because it is added below in any
    // case and so appears once.
    static const wchar_t* const own[] = {L"-quidaemon", L"-qdmnctrlr", L"-qquiet", L"-?", L"-help", nullptr};
    const DebuggerArgList& options = p.debuggerArgs();
    for (unsigned i = 0; i < options.count(); ++i) {
        const CharString& option = options[i];
        // The launcher writes its own "--" before the program.
        if (isOptionsEnd(option) || matchesAny(option, own)) continue;
        if (matchesAny(option, kConnectionOptions)) {
            // Positions count from 1, and 0 means there is no "=". In "-qhost=x" it is at 7, so
            // the name is the first 6 characters; only the name is reported, not the value.
            const unsigned equals = option.indexOf(L'=');
            refused.push_back(equals >= 2 ? EncodedString(CharString(static_cast<const wchar_t*>(option), equals - 1))
                                          : EncodedString(option));
            continue;
        }
        LAUNCH_append(args, EncodedString(option));
    }
    LAUNCH_append(args, "-qquiet");
    LAUNCH_append(args, utf8("-qhost=") + host);
    LAUNCH_append(args, utf8("-quiport=") + port);
    appendProgram(p, args);
}

// Each option and its value are separate elements. The order is java's: -cp has to precede the
// main class, and all that follows the class goes to the application rather than to java.
void LAUNCH_CommandLines::uiArguments(const EncodedString& classPath, const EncodedString& workspace,
                                      const DMNCTRLR_DaemonId& uiDaemon, const DMNCTRLR_DaemonId& controller,
                                      LAUNCH_Arguments& args) {
    LAUNCH_append(args, "-cp");
    LAUNCH_append(args, classPath);
    LAUNCH_append(args, "org.eclipse.core.launcher.Main");
    LAUNCH_append(args, "-data");
    LAUNCH_append(args, workspace);
    LAUNCH_append(args, "-application");
    LAUNCH_append(args, "com.orvisk.debug.vxrui.platform.VxruiApplication");
    LAUNCH_append(args, "-quidaemon");
    LAUNCH_append(args, uiDaemon.toString());
    LAUNCH_append(args, "-qdmnctrlr");
    LAUNCH_append(args, controller.toString());
}

EncodedString VXRUI_CommandLines::replaceBase(const EncodedString& value, const EncodedString& install) {
    static const std::string marker = "platform:/base";
    const std::string in = bytes(value), with = bytes(install);
    std::string out;
    std::size_t from = 0;
    // Each round copies the text before the marker, adds the directory and moves past the marker
    // in the input. "platform:/base/x:platform:/base" with "/opt" gives "/opt/x:/opt". A directory
    // that itself contains the marker cannot cause an endless loop.
    for (std::size_t at; (at = in.find(marker, from)) != std::string::npos; from = at + marker.size())
        out += in.substr(from, at - from) + with;
    // The rest after the last marker, or the whole value when there was none.
    out += in.substr(from);
    return utf8(out.c_str());
}

void VXRUI_CommandLines::engineOptions(const DebuggerParameters& p, const EncodedString& enginePath,
                                       LAUNCH_Arguments& options, std::vector<EncodedString>& refused) {
    // A shorter list than in engineArguments: -quidaemon, -qdmnctrlr and -qquiet pass through to
    // the user interface here.
    static const wchar_t* const help[] = {L"-?", L"-help", nullptr};
    if (hasText(enginePath))
        LAUNCH_append(options, utf8("-qengine=") + EncodedString(wide(enginePath).makeToken()));
    const DebuggerArgList& args = p.debuggerArgs();
    for (unsigned i = 0; i < args.count(); ++i) {
        const CharString& option = args[i];
        // vxrui writes its own "--" before the program.
        if (isOptionsEnd(option) || matchesAny(option, help)) continue;
        const unsigned equals = option.indexOf(L'=');
        const bool split = equals >= 2;
        const CharString name = split ? CharString(static_cast<const wchar_t*>(option), equals - 1) : option;
        if (matchesAny(option, kConnectionOptions)) {
            refused.push_back(EncodedString(name));
            continue;
        }
        // An option without a value is copied unchanged; only values are made tokens.
        if (equals == 0) {
            LAUNCH_append(options, EncodedString(option));
        } else {
            // The value starts right behind the "=": in "-a=b c" that is at 3, so the value runs
            // from position 4, "b c", and is put back behind the name as one token.
            const CharString value(option, equals + 1);
            LAUNCH_append(options, EncodedString(name + CharString(L"=") + value.makeToken()));
        }
    }
    appendProgram(p, options);
}

EncodedString VXRUI_CommandLines::commandLineArgument(const LAUNCH_Arguments& options) {
    EncodedString line;
    for (const EncodedString* o : options) line += *o + utf8(" ");
    // The whole line is made a token again, on top of the values that engineOptions already
    // converted, so the receiver has two levels to undo.
    return utf8("-debuggercommandline=") + EncodedString(wide(line).makeToken());
}

void VXRUI_CommandLines::uiOptions(const EncodedString& workspace, const EncodedString& javaw,
                                   const EncodedString& jvmArgs, LAUNCH_Arguments& options) {
    for (const char* o : {"-application", "com.orvisk.debug.vxrui.platform.VxruiApplication", "-os", "linux", "-ws",
                          "gtk", "-arch", "ppc"})
        LAUNCH_append(options, o);
    LAUNCH_append(options, "-data");
    LAUNCH_append(options, workspace);
    LAUNCH_append(options, "-vm");
    LAUNCH_append(options, javaw);
    // Must stay last, because the Eclipse launcher passes everything after -vmargs to the Java VM.
    // With blank arguments the option is left out as well.
    if (hasText(jvmArgs)) {
        LAUNCH_append(options, "-vmargs");
        LAUNCH_append(options, jvmArgs);
    }
}
