// RemotePreparePgm: loads a program for debugging and chooses where its
// console goes; answered when the program stops under control or its start
// failed.
#ifndef ENGINE_REQUESTS_REMOTE_PREPARE_PGM_H
#define ENGINE_REQUESTS_REMOTE_PREPARE_PGM_H

#include "engine/protocol/request.h"
#include "foundation/encoded_string.h"

class RemotePreparePgm : public DPLX_Command {
public:
    static constexpr int kCode = 30;
    // Launch options.
    static constexpr unsigned kFollowParent = 0x1;
    static constexpr unsigned kOwnConsole = 0x2;
    static constexpr unsigned kRelayedConsole = 0x4;

    RemotePreparePgm(DPLX_Command_String& request, DPLX_Session& session);
    void prepareReply() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

    // The process id field of the prepare and attach replies: a number up
    // to level 307 (0 when the text is none), a string from 308 on.
    static void writeProcessId(DPLX_Command_String& reply, const EncodedString& processId);

    EncodedString programName;
    unsigned launchOptions = 0;
};

#endif
