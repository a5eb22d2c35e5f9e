// RemoteProcessDetach: releases or kills an attached debuggee; answered when
// the process is gone, or at once when the engine cannot do it.
#ifndef ENGINE_REQUESTS_REMOTE_PROCESS_DETACH_H
#define ENGINE_REQUESTS_REMOTE_PROCESS_DETACH_H

#include "engine/protocol/request.h"

class RemoteProcessDetach : public DPLX_Command {
public:
    static constexpr int kCode = 47;
    // Dispositions.
    static constexpr int kProcessRelease = 0;
    static constexpr int kProcessKeep = 1;
    static constexpr int kKillProcess = 2;
    // Bits of the file options word.
    static constexpr unsigned kDetach = 0x04000000u;
    static constexpr unsigned kDetachKill = 0x02000000u;
    static constexpr unsigned kDetachKeep = 0x01000000u;
    static constexpr unsigned kDetachRelease = 0x00800000u;

    RemoteProcessDetach(DPLX_Command_String& request, DPLX_Session& session);
    void echoRequest(Command_Processor& processor) override;
    void writeReplyBody(DPLX_Command_String& reply) override;
};

#endif
