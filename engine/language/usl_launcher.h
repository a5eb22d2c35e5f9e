// USL_Launcher: starts a debuggee program or attaches to a running process
// for the session, and reports the new process or the failure to it.
#ifndef ENGINE_LANGUAGE_USL_LAUNCHER_H
#define ENGINE_LANGUAGE_USL_LAUNCHER_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Api;
class DPLX_DebuggeeConsole;
class DPLX_Session;

class USL_Launcher {
public:
    // Attaches to a process; null when the attach fails during the call.
    // The session later gets processCreated or launchFailed.
    static USL_Launcher* attach(DPLX_Session& session, const EncodedString& processId, const EncodedString& text1,
                                const EncodedString& text2, bool followChild, CUL_Api* api);
    // Loads a program; null when the load fails during the call. word is
    // passed on to the operating system's load unchanged.
    static USL_Launcher* load(DPLX_Session& session, const EncodedString& program, const EncodedString& arguments,
                              int word, const List<FileName*>& modules, unsigned flags,
                              DPLX_DebuggeeConsole* console);
    // Gives the launch up.
    void cancel(bool kill);
};

#endif
