// DebuggerApplication: the base of the main objects of the daemon controller
// and the launchers: the command line, the process trace and the install
// directory; beside it the user and host operations these programs share.
#ifndef DAEMON_COMMON_DEBUGGER_APPLICATION_H
#define DAEMON_COMMON_DEBUGGER_APPLICATION_H

#include "foundation/debugger_parameters.h"
#include "foundation/encoded_string.h"

class DebuggerApplication {
public:
    // Parses the command line (once per process), arms the trace, and fixes
    // the install directory from the program's own path when the
    // foundation cannot tell it.
    DebuggerApplication(int argc, char** argv);
    virtual ~DebuggerApplication();

    // The program's work; its result is the exit status.
    virtual int run() = 0;

    DebuggerParameters* parameters() const { return parameters_; }

    // These return 0 on success and 1 on failure, and never throw; all may
    // be called from several threads at once.
    // The install directory; 1 while it is unknown (empty).
    static int installDirectory(EncodedString& dir);
    // The effective user's login name; emptied first.
    static int loginName(EncodedString& name);
    // The effective user's home directory; unchanged on failure.
    static int homeDirectory(EncodedString& dir);
    // This host's name; emptied first.
    static int hostName(EncodedString& name);
    // The dotted text of the first IPv4 address of host; emptied first.
    static int hostAddress(const EncodedString& host, EncodedString& address);
    // Whether host (a name in any case, or an address) means this host.
    static bool isThisHost(const EncodedString& host);
    // in without its double quotes, put between double quotes when it holds
    // a blank.
    static void quoteArgument(EncodedString& out, const EncodedString& in);

    // The install directory of a program started under programName (its
    // directory's parent, against the working directory when relative);
    // 1 when the name has no directory.
    static int installDirectoryOf(const EncodedString& programName, EncodedString& dir);

    // Shared path texts: "/", ":", "..", ".".
    static const EncodedString& pathSeparator();
    static const EncodedString& listSeparator();
    static const EncodedString& parentDirectory();
    static const EncodedString& currentDirectory();

protected:
    // Sets the process's install directory.
    static void setInstallDirectory(const EncodedString& dir);

private:
    DebuggerParameters* parameters_;  // process-wide, not owned
};

#endif
