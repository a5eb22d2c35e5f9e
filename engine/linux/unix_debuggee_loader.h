// UNIX_DebuggeeLoader: starts a program to be debugged through the starter
// program, which holds the new process before its exec until the engine
// sends the start signal, and reports its pid.
#ifndef ENGINE_LINUX_UNIX_DEBUGGEE_LOADER_H
#define ENGINE_LINUX_UNIX_DEBUGGEE_LOADER_H

#include <sys/types.h>

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Environment;
class StdioPipes;
class UNIX_ShellMsgQueue;

class UNIX_DebuggeeLoader {
public:
    enum Load_Debuggee_Status : int {
        kLoaded = 0,
        kForkFailed = 1,
        kExecFailed = 2,
        kNoShell = 3,
        kNoTerminal = 4,
        kNoQueue = 5,
        kOtherFailure = 6,
    };

    // The blank-separated candidate terminal programs, in search order.
    explicit UNIX_DebuggeeLoader(const char* terminals);
    virtual ~UNIX_DebuggeeLoader();
    UNIX_DebuggeeLoader(const UNIX_DebuggeeLoader&) = delete;
    UNIX_DebuggeeLoader& operator=(const UNIX_DebuggeeLoader&) = delete;

    // Starts the starter program; the debuggee's and the starter's pids come
    // back, and the insert of the failure message.
    Load_Debuggee_Status loadDebuggee(const FileName& program, const EncodedString& arguments,
                                      pid_t& debuggeePid, pid_t& shellPid, EncodedString& messageInsert,
                                      const EncodedString* workingDirectory, const CUL_Environment* environment,
                                      int flags, StdioPipes* pipes) const;

    // Waits on the queue for the starter's report of the debuggee's pid
    // while the forked child shellPid lives. Takes the queue over.
    Load_Debuggee_Status startShell(UNIX_ShellMsgQueue* queue, int shellPid, pid_t& debuggeePid) const;

protected:
    List<EncodedString*> terminals_;  // owned
};

#endif
