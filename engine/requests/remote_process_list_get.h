// RemoteProcessDetailsGet describes the columns of the table of processes
// that could be attached; RemoteProcessListGet refreshes the session's list
// of them and sends one row of column texts per process.
#ifndef ENGINE_REQUESTS_REMOTE_PROCESS_LIST_GET_H
#define ENGINE_REQUESTS_REMOTE_PROCESS_LIST_GET_H

#include "engine/protocol/request.h"

class DSL_Process_ID;

class RemoteProcessDetailsGet : public DPLX_Command {
public:
    static constexpr int kCode = 219;
    RemoteProcessDetailsGet(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;
};

class RemoteProcessListGet : public DPLX_Command {
public:
    static constexpr int kCode = 48;
    RemoteProcessListGet(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

    // The text of a column kind for a process; false for a kind without text.
    // debugged is the process id of the program being debugged, or null.
    static bool columnText(int kind, const DSL_Process_ID& process, const EncodedString* debugged,
                           EncodedString& text);

    // The session's list.
    List<DSL_Process_ID*>* processes;
};

#endif
